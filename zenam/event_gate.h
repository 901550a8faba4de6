// The caller's event callback, and the promise that it ends.
//
// Events come from the threads of the cameras and from the registry.  Every
// call of the callback passes through the gate, which counts the calls in
// progress: closing the gate removes the callback and waits for those calls
// on other threads, so that after it returns the callback never runs again.
#ifndef ZENAM_EVENT_GATE_H
#define ZENAM_EVENT_GATE_H

#include "zenam.h"

namespace zenam {

// Installs the callback and the context of events that belong to no camera.
void OpenEventGate(VexonamEventCallback callback, void* context);
// Removes the callback and waits for its calls in progress (a call that
// closes the gate from inside the callback does not wait for itself).
void CloseEventGate();

// Whether a callback is installed.
bool EventGateOpen();

// Calls the callback with `context`, if one is installed.
void RaiseEvent(unsigned event, unsigned value, void* context);
// The same with the context given when the gate was opened.
void RaiseLibraryEvent(unsigned event, unsigned value);

}  // namespace zenam

#endif  // ZENAM_EVENT_GATE_H
