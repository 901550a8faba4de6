// The library's identity exports.

#include "api/library_info.h"

#include <mutex>

#include "api/api_trace.h"
#include "api/hresult.h"
#include "api/startup.h"
#include "api/thread_annotations.h"
#include "api/zecam.h"

namespace zecam {

namespace {

// Answers identity queries from compile-time constants and holds one piece of state, the calling
// program's name. DllAppName writes that name and CallerAppName reads it, both through the slot
// AppName returns and under its mutex. The other exports touch no shared state.
struct AppNameSlot {
  Mutex mutex;
  std::string name ZECAM_GUARDED_BY(mutex);
};

// Built on first use, so even a call made during static initialisation finds a constructed slot.
AppNameSlot& AppName() {
  static AppNameSlot slot;
  return slot;
}

}  // namespace

std::string CallerAppName() {
  AppNameSlot& slot = AppName();
  MutexLock lock(slot.mutex);
  return slot.name;
}

}  // namespace zecam

const char* Zecam_Version(void) { return zecam::kLibraryVersion; }

const char* DllVersion(void) { return zecam::kLibraryVersion; }

const char* DllPrefix(void) { return zecam::kExportPrefix; }

const char* DllCompany(void) { return zecam::kCompanyName; }

const char* DllMmgrName(void) { return zecam::kProductName; }

const char* DllCamName(void) { return zecam::kProductName; }

void DllAppName(const char* name) {
  zecam::AppNameSlot& slot = zecam::AppName();
  zecam::MutexLock lock(slot.mutex);
  // A null name clears the kept one.
  slot.name = name != nullptr ? name : "";
}

HRESULT DllGetDefAE(uint32_t* max_time_us, uint16_t* max_gain_percent) {
  // Either pointer may be null to skip that value.
  if (max_time_us != nullptr) *max_time_us = zecam::kDefaultAeMaxTimeUs;
  if (max_gain_percent != nullptr) *max_gain_percent = zecam::kDefaultAeMaxGainPercent;
  return zecam::S_OK;
}
