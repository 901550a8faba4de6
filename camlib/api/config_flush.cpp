// Collecting the camera's current settings into its configuration tree and
// writing the tree back: on request (option DUMP_CFG with -1, dump_to_file)
// and at the stop of a running stream.
//
// The engine's settings are taken under its settings lock: the grab
// thread's exposure step changes them while a stream runs.

#include "api/baseimpl.h"
#include "api/log.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/plbase.h"

namespace zecam {

void BaseImpl::FlushCfg() {
  Implcfg& cfg = *configuration;
  if (!cfg.HasTree()) return;
  if (modelDesc.pub.preview > 1) {
    cfg.PutU32("PreviewSize", currentResolution);
    if (modelDesc.pub.still > 1) cfg.PutU32("StillSize", currentStill);
  }
  ZLOG_DEBUG("%s", "FlushCfg");
  cfg.PutU8("Binning", dev->binning);
  if (modelFlags & kModelBinSkip) cfg.PutInt("Skip", static_cast<int32_t>(pl->readoutMode));
  cfg.PutU16("FrameRate", pl->speed);
  if (modelFlags & kModelPreciseFrameRate) {
    cfg.PutPrecise(pl->precise, pl->resolutionIndex, pl->Engine16() ? 1 : 0);
    cfg.PutU8("Bandwidth", pl->bandwidth);
  }
  if (modelFlags & kModelFan) cfg.PutU16("Fan", pl->fanSpeed);
  if (modelFlags & kModelTecOnOff) {
    cfg.PutInt("TEC", static_cast<int32_t>(pl->tec));
    cfg.PutInt("TECTarget", pl->tecTarget);
  }
  if (modelFlags & kModelHeat) cfg.PutU16("Heat", pl->heat);
  if (modelFlags & kModelLightSource) cfg.PutU16("LightSource", pl->lightSource);
  if (modelFlags & kModelBlackLevel) cfg.PutU16("BlackLevel", pl->blackLevel);
  if (modelFlags & kModelHighFullwell) cfg.PutInt("HighFullwell", pl->highFullwell);
  pl->WithEngine([](auto& e) {
    MutexLock lock(e.settingsLock);
    PL_SaveSettings(&e);
  });
  pl->PlbSaveBlackBalance(pl->pixelFormat);
}

HRESULT BaseImpl::DumpCfg() { return configuration->dump(EepromWriterOf()); }

HRESULT BaseImpl::dump_to_file(const char* path) {
  if (!configuration->HasTree()) return E_NOTIMPL;
  if (path == nullptr) return E_POINTER;
  if (*path == '\0') return E_INVALIDARG;
  FlushCfg();
  // "*" names the camera-stored block at the source's address.
  if (*path == '*') return configuration->dump_to_eeprom(EepromWriterOf());
  return configuration->WriteFile(path);
}

}  // namespace zecam
