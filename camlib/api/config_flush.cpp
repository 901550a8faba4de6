// Collecting the camera's current settings into its configuration tree and
// writing the tree back to its source (option DUMP_CFG with -1, and the stop
// of a running stream).
//
// The engine's settings are taken under its settings lock: the grab
// thread's exposure step changes them while a stream runs.

#include "api/baseimpl.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/plbase.h"

namespace zecam {

void BaseImpl::FlushCfg() {
  if (!configuration->HasTree()) return;
  pl->WithEngine([](auto& e) {
    MutexLock lock(e.settingsLock);
    PL_SaveSettings(&e);
  });
}

HRESULT BaseImpl::DumpCfg() {
  return configuration->dump([this](uint32_t address, const uint8_t* data, uint32_t length) {
    return write_EEPROM(address, data, length);
  });
}

}  // namespace zecam
