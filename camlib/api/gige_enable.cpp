// Enabling network cameras.
//
// The first DllGigeEnable of a process creates the one network-camera
// manager with the caller's callback, and the manager then lives until the
// library is unloaded; later calls leave it alone (S_FALSE), so a caller
// that enables twice neither loses its first callback nor leaks a manager.
// The manager runs only when it finds a network adapter to discover cameras
// on.  The library has no adapter discovery yet, so a manager never finds
// one and the answer is 0x80004002 ("no adapter").

#include <memory>

#include "api/hresult.h"
#include "api/log.h"
#include "api/thread_annotations.h"
#include "api/zecam.h"

namespace zecam {

namespace {

// The network-camera manager: who to tell when network cameras come and go.
struct GigeManager {
  VexocamGigeCallback callback;
  void* context;
  // Adapters it can discover cameras on.
  unsigned adapters = 0;
};

struct GigeSlot {
  Mutex mutex;
  std::unique_ptr<GigeManager> manager ZECAM_GUARDED_BY(mutex);
};

GigeSlot& Gige() {
  static GigeSlot slot;
  return slot;
}

}  // namespace

}  // namespace zecam

HRESULT DllGigeEnable(VexocamGigeCallback callback, void* context) {
  ZLOG_DEBUG("%s", "gige_init");
  zecam::GigeSlot& slot = zecam::Gige();
  zecam::MutexLock lock(slot.mutex);
  if (slot.manager) return zecam::S_FALSE;
  slot.manager.reset(new zecam::GigeManager{callback, context});
  ZLOG_DEBUG("%s", "init");
  return slot.manager->adapters == 0 ? zecam::E_NOINTERFACE : zecam::S_OK;
}
