// The first open of a camera instance: what a camera needs once its device
// is open and before it is first used, the stored configuration applied.
//
// With a configuration tree the camera-stored block is read first (when the
// camera is the source); then the stored resolution, the device and
// controller settings the start sequence sends, the pixel format, the
// processing engine (which takes the engine's own keys), the black balance,
// the region of interest of the resolution and the I/O lines are restored.
// Stored values out of range are clamped; absent or unparsable ones leave
// the current value.  A filter wheel has no image and stops after the
// versions.

#include <algorithm>
#include <optional>

#include "api/baseimpl.h"
#include "api/indexed_key.h"
#include "api/io_table.h"
#include "api/log.h"
#include "device/cio.h"
#include "pipeline/pixel_format.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

constexpr uint64_t kTriggerModels = kModelTrigSoft | kModelTrigExt;
constexpr int32_t kTecTargetMin = -300;
constexpr int32_t kTecTargetMax = 400;
// The I/O key of the trigger source, restored for line 0 only.
constexpr uint32_t kIoTriggerSource = 14;
constexpr uint8_t kIoTriggerSourceMax = 5;

// The binning byte of a stored "Binning": absent or not above 0 gives 1;
// above 255 counts as 255; 1 to 8 are factors, 9 to 127 give 1, 128 and
// above the averaging mode 0x81.
uint8_t StoredBinning(std::optional<int32_t> stored) {
  if (!stored || *stored <= 0) return 1;
  const int32_t value = std::min(*stored, 255);
  if (value <= 8) return static_cast<uint8_t>(value);
  return value < 128 ? 1 : 0x81;
}

}  // namespace

void BaseImpl::LogDeviceVersions() {
  LogPrintf("%s: revision = %hu", "FirstOpen", dev->GetRevision());
  char hw[kVersionBytes] = {};
  HRESULT hr = dev->GetHwVersion(hw);
  LogPrintf("%s: 0x%08x, hwver = %s", "FirstOpen", static_cast<unsigned>(hr), hw);
  char fw[kVersionBytes] = {};
  hr = dev->GetFwVersion(fw);
  LogPrintf("%s: 0x%08x, fwver = %s", "FirstOpen", static_cast<unsigned>(hr), fw);
  char fpga[kVersionBytes] = {};
  hr = get_FpgaVersion(fpga);
  if (hr != E_NOTIMPL)
    LogPrintf("%s: 0x%08x, fpgaver = %s", "FirstOpen", static_cast<unsigned>(hr), fpga);
  if (configuration->HasTree())
    LogPrintf("%s: %c, %s", "init", configuration->source_kind, configuration->source_path.c_str());
}

void BaseImpl::FirstOpen() {
  Implcfg& cfg = *configuration;
  if (dev->HrOpen >= 0) {
    if (FlagSet(kLogDebugMask)) LogDeviceVersions();
    // The presets in the block were not there when the controller read them.
    if (cfg.HasTree() && cfg.source_kind == 'e' && cfg.LoadEepromBlock(EepromReaderOf()))
      pl->PlbLoadPresets();
  }
  if (modelFlags & kModelFilterWheel) return;

  const uint32_t resolutions = modelDesc.pub.preview;
  const uint32_t stills = modelDesc.pub.still;
  if (cfg.HasTree() && resolutions > 1) {
    currentResolution = cfg.Get<uint32_t>("PreviewSize", currentResolution, 0, resolutions - 1);
    if (stills > 1) currentStill = cfg.Get<uint32_t>("StillSize", currentStill, 0, stills - 1);
  }
  ZLOG_DEBUG("%s: %u", "First", currentResolution);
  if (!pl->PlbHwDefect() && !pl->defectLoaded) pl->PlbInitDefect();
  if (cfg.HasTree()) RestoreControllerSettings();
  RestorePixelFormat();
  pl->resolutionIndex = static_cast<uint8_t>(currentResolution);
  pl->PlbNew(nullptr);
  if (cfg.HasTree()) {
    uint16_t black[3];
    pl->PlbLoadBlackBalance(black, pl->pixelFormat);
    pl->PL_SetBlackBalance(black);
  }
  LoadRoi();
  RestoreIoLines();
}

// Into the controller (and the device's binning byte) as the settings
// operations keep them, so that the start sequence sends them and FlushCfg
// stores them back.
void BaseImpl::RestoreControllerSettings() {
  const Implcfg& cfg = *configuration;
  const VexocamModelV2& pub = modelDesc.pub;
  if (modelFlags & kTriggerModels) {
    pl->PlbLoadModeExpoTime(false, &pl->videoModeTime);
    pl->PlbLoadModeExpoTime(true, &pl->triggerModeTime);
  }
  pl->speed = cfg.Get<uint16_t>("FrameRate", pl->speed, 0, static_cast<uint16_t>(pub.maxspeed));
  if (modelFlags & kModelBinSkip)
    pl->readoutMode = static_cast<uint32_t>(
        cfg.Get<int32_t>("Skip", static_cast<int32_t>(pl->readoutMode), 0, 1));
  dev->binning = StoredBinning(cfg.Find<int32_t>("Binning"));
  if (modelFlags & kModelFan)
    pl->fanSpeed =
        cfg.Get<uint16_t>("Fan", pl->fanSpeed, 0, static_cast<uint16_t>(pub.maxfanspeed));
  if (modelFlags & kModelTecOnOff) {
    pl->tec = static_cast<uint32_t>(cfg.Get<int32_t>("TEC", static_cast<int32_t>(pl->tec), 0, 1));
    pl->tecTarget = cfg.Get<int32_t>("TECTarget", pl->tecTarget, kTecTargetMin, kTecTargetMax);
  }
  if (modelFlags & kModelHeat) {
    if (const std::optional<int16_t> heat = cfg.Find<int16_t>("Heat"))
      pl->heat = *heat < 0 ? 0
                           : static_cast<uint16_t>(std::min<uint32_t>(static_cast<uint32_t>(*heat),
                                                                      modelDesc.heat_max));
  }
  if (modelFlags & kModelLightSource)
    pl->lightSource =
        cfg.Get<uint16_t>("LightSource", pl->lightSource, 0, modelDesc.light_source_count);
  // In sensor units, up to what the black-level setter takes.
  if (modelFlags & kModelBlackLevel)
    pl->blackLevel =
        cfg.Get<uint16_t>("BlackLevel", pl->blackLevel, 0, BlackLevelScaleOf(modelFlags).max);
  if (modelFlags & kModelHighFullwell)
    pl->highFullwell = cfg.Get<uint32_t>("HighFullwell", pl->highFullwell, 0, 1) != 0 ? 1 : 0;
}

// On models with more than one pixel format: the stored format (above the
// last taken as the last) when the controller supports it.
void BaseImpl::RestorePixelFormat() {
  const auto& supported = pl->formatSupported;
  if (std::count_if(supported.begin(), supported.end(), [](uint8_t s) { return s != 0; }) <= 1)
    return;
  constexpr uint8_t kLast = kPixelFormatCount - 1;
  uint8_t candidate = pl->pixelFormat;
  if (const std::optional<uint8_t> stored = configuration->Find<uint8_t>("PixelFormat"))
    candidate = std::min(*stored, kLast);
  if (supported[candidate]) pl->pixelFormat = candidate;
}

void BaseImpl::LoadRoi() {
  const Implcfg& cfg = *configuration;
  if (!cfg.HasTree() || cfg.god_mode) return;
  const uint32_t n = currentResolution;
  if (cfg.Find<int32_t>(IndexedKey("roi", n).text).value_or(-1) != static_cast<int32_t>(n)) return;
  const auto value = [&](const char* name) {
    return cfg.Find<int32_t>(IndexedKey(name, n).text).value_or(0);
  };
  const int32_t x = value("xOffset"), width = value("xWidth");
  const int32_t y = value("yOffset"), height = value("yHeight");
  if (x < 0 || width < 0 || y < 0 || height < 0) return;
  const HRESULT hr = put_Roi(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                             static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  if (Failed(hr)) ZLOG_DEBUG("%s: 0x%08x", "LoadRoi", static_cast<unsigned>(hr));
}

// Every listed I/O control of every line is set, to its stored value or
// its minimum; the camera-wide types go to line 0 only.  A failure ends
// that line's controls.
void BaseImpl::RestoreIoLines() {
  const Implcfg& cfg = *configuration;
  const uint32_t lines = modelDesc.pub.ioctrol;
  if (!cfg.HasTree() || lines == 0 || io == nullptr) return;
  const uint8_t source =
      cfg.Find<uint8_t>(IoKey(0, kIoTriggerSource).text).value_or(kIoTriggerSourceMax);
  io->SetIoCmd8286(std::min(source, kIoTriggerSourceMax));
  for (uint32_t line = 0; line < lines; ++line) {
    for (const IoRestoreEntry& entry : IoRestoreTable) {
      if (!entry.enabled || (line > 0 && IsIoGetCode(entry.type))) continue;
      const uint32_t value = cfg.Get<uint32_t>(IoKey(line, entry.type).text, entry.minimum,
                                               entry.minimum, entry.maximum);
      if (Failed(IoControl(line, entry.type, static_cast<int32_t>(value), nullptr))) break;
    }
  }
}

}  // namespace zecam
