// Fuzz target: the preset list a camera's configuration stores as hex
// text.  The input is the stored text; the reader takes it or says why not,
// and every record it takes is applied to a test controller of a model with
// every device setting.  A list taken must write and read back unchanged.

#include "pipeline/preset_blob.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/implcfg.h"
#include "pl_test_support.h"

namespace {

constexpr const char* kSetName = "QT99";
constexpr size_t kRecordsApplied = 8;

constexpr uint64_t kEverySetting =
    zecam::test::kFormat0 | zecam::kModelBinSkip | zecam::kModelFan | zecam::kModelTecOnOff |
    zecam::kModelTecTarget | zecam::kModelHeat | zecam::kModelLightSource |
    zecam::kModelBlackLevel | zecam::kModelRaw12 | zecam::kModelCg | zecam::kModelLowNoise |
    zecam::kModelLevelRangeHw | zecam::kModelPreciseFrameRate | zecam::kModelTrigSoft;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zecam::PresetBlobRead read = zecam::ReadPresetBlob(text, kSetName);
  if (!read.refusal.empty()) {
    if (!read.records.empty()) std::abort();
    return 0;
  }
  const auto blob = zecam::SerializePresets(read.records, kSetName);
  if (!blob) std::abort();
  const zecam::PresetBlobRead again =
      zecam::ReadPresetBlob(zecam::Implcfg::HexText(blob->data(), blob->size()), kSetName);
  if (!again.refusal.empty() || again.records != read.records) std::abort();
  if (read.records.empty()) return 0;

  static const zecam::test::TestModel model(kEverySetting, 64, 48);
  zecam::test::Rig rig(model.desc, nullptr, 1);
  rig.cam.has_denoise = rig.cam.has_ae_percent = rig.cam.has_anti_shutter = true;
  rig.cam.has_sharpening = true;
  rig.cam.global_reset_read = zecam::S_OK;
  rig.pl.PlbNew(nullptr);
  rig.pl.deviceReady = 1;
  const size_t count = std::min(read.records.size(), kRecordsApplied);
  if (rig.pl.PlbReplacePresets(read.records.data(), static_cast<uint32_t>(count)) != 0)
    std::abort();
  for (size_t i = 0; i < count; ++i) {
    zecam::PresetRecord record;
    uint8_t format = 0;
    if (rig.pl.PlbPresetToApply(static_cast<int32_t>(i), &record, &format) != 0) continue;
    if (format >= zecam::kPixelFormatCount || !rig.pl.formatSupported[format]) std::abort();
    rig.pl.PlbApplyPreset(record, format);
    rig.cam.binning = record[zecam::preset_field::kBinning];
  }
  return 0;
}
