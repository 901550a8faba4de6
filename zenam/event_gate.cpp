// The event gate: the installed callback and a count of its calls.
#include "event_gate.h"

#include <condition_variable>

#include "api/thread_annotations.h"

namespace zenam {
namespace {

using zecam::Mutex;
using zecam::MutexLock;

struct Gate {
  Mutex lock;
  std::condition_variable_any idle;
  VexonamEventCallback callback ZECAM_GUARDED_BY(lock) = nullptr;
  void* context ZECAM_GUARDED_BY(lock) = nullptr;
  int calls ZECAM_GUARDED_BY(lock) = 0;  // in progress, on every thread
};

Gate& TheGate() {
  static Gate gate;
  return gate;
}

// Calls in progress on this thread: a callback that closes the gate must not
// wait for itself.
thread_local int tCallsHere = 0;

}  // namespace

void OpenEventGate(VexonamEventCallback callback, void* context) {
  Gate& g = TheGate();
  MutexLock hold(g.lock);
  g.callback = callback;
  g.context = context;
}

void CloseEventGate() {
  Gate& g = TheGate();
  MutexLock hold(g.lock);
  g.callback = nullptr;
  g.context = nullptr;
  g.idle.wait(g.lock, [&g]() ZECAM_REQUIRES(g.lock) { return g.calls == tCallsHere; });
}

bool EventGateOpen() {
  Gate& g = TheGate();
  MutexLock hold(g.lock);
  return g.callback != nullptr;
}

void RaiseEvent(unsigned event, unsigned value, void* context) {
  Gate& g = TheGate();
  VexonamEventCallback callback = nullptr;
  {
    MutexLock hold(g.lock);
    callback = g.callback;
    if (!callback) return;
    ++g.calls;
  }
  ++tCallsHere;
  callback(event, value, context, nullptr);
  --tCallsHere;
  MutexLock hold(g.lock);
  --g.calls;
  g.idle.notify_all();
}

void RaiseLibraryEvent(unsigned event, unsigned value) {
  void* context = nullptr;
  {
    Gate& g = TheGate();
    MutexLock hold(g.lock);
    context = g.context;
  }
  RaiseEvent(event, value, context);
}

}  // namespace zenam
