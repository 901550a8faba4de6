// Hot-plug notification: one process-wide callback told when a camera of
// the model table arrives or leaves.
//
// One library thread handles the events of a private libusb context and
// calls the caller's callback once a burst of plug events has been quiet for
// half a second; the callback carries no detail and the caller enumerates
// again.  The caller's callback runs on that thread, never on the caller's.
// It may itself stop notification (or stop and register anew): the thread
// cannot join itself, so from inside the callback a stop only ends the loop
// and the thread is joined by the next start or stop from outside.
#ifndef ZECAM_API_HOTPLUG_H
#define ZECAM_API_HOTPLUG_H

#include "api/zecam.h"

namespace zecam {

// Starts notification with `callback` and `context`; a null callback stops
// it and forgets the stored callback.  A callback while one is registered
// changes nothing.  When libusb cannot start notification nothing is kept,
// so a later call may try again.
void HotPlug(VexocamHotPlugCallback callback, void* context);

// Stops notification and releases its libusb context; the stored callback
// is kept.  Run at unload.
void HotPlugStop();

}  // namespace zecam

#endif  // ZECAM_API_HOTPLUG_H
