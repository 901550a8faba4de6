// Handing libusb control for one slice of library time.
//
// The threads of the library that wait on libusb (bulk frame reads, pipe
// reads, hot-plug notification) handle its events in slices of 250 ms of
// library time, so that each of them sees a stop request or a time-out of
// its own within one slice.  The slice goes through the clock seam, so tests
// that speed library time up shorten it too.
#ifndef ZECAM_DEVICE_USB_EVENTS_H
#define ZECAM_DEVICE_USB_EVENTS_H

#include <libusb.h>

namespace zecam {

// Handles the events of `ctx` for at most one slice, returning early once
// `completed` (may be null) is set by a completion.
void HandleUsbEventSlice(libusb_context* ctx, int* completed);

}  // namespace zecam

#endif  // ZECAM_DEVICE_USB_EVENTS_H
