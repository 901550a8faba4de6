// Enabling network cameras.
//
// The first DllGigeEnable of a process creates the one network-camera
// manager with the caller's callback, and the manager then lives until the
// process ends (its records are shared with open cameras); later calls leave
// it alone (S_FALSE), so a caller that enables twice neither loses its first
// callback nor leaks a manager.  The manager's thread runs only when it
// found a network adapter to discover cameras on; otherwise the answer is
// 0x80004002 ("no adapter").  Unloading the library stops the thread.

#include "api/gige_enable.h"

#include "api/hresult.h"
#include "api/log.h"
#include "api/thread_annotations.h"
#include "api/zecam.h"
#include "device/gige_manager.h"

namespace zecam {

namespace {

struct GigeSlot {
  Mutex mutex;
  gige::GMngr* manager ZECAM_GUARDED_BY(mutex) = nullptr;
};

GigeSlot& Gige() {
  static GigeSlot slot;
  return slot;
}

}  // namespace

gige::GMngr* GigeManager() {
  GigeSlot& slot = Gige();
  MutexLock lock(slot.mutex);
  return slot.manager;
}

void GigeFini() {
  gige::GMngr* manager = GigeManager();
  if (!manager) return;
  ZLOG_DEBUG("%s", "fini");
  manager->Stop();
}

}  // namespace zecam

HRESULT DllGigeEnable(VexocamGigeCallback callback, void* context) {
  ZLOG_DEBUG("%s", "gige_init");
  zecam::GigeSlot& slot = zecam::Gige();
  zecam::MutexLock lock(slot.mutex);
  if (slot.manager) return zecam::S_FALSE;
  // Never freed: camera records and open cameras refer to it until the
  // process ends.
  slot.manager = new zecam::gige::GMngr([callback, context] {
    if (callback) callback(context);
  });
  ZLOG_DEBUG("%s", "init");
  if (slot.manager->adapters().empty()) return zecam::E_NOINTERFACE;
  slot.manager->Start();
  return zecam::S_OK;
}
