// The preset part of a pipeline controller and the layout of one preset.
//
// A preset is a `PresetRecord` of 344 little-endian bytes: a name, the
// processing engine's settings block as a preset keeps it, and the device
// settings the controller holds.  Records are stored byte for byte inside
// the camera's configuration, so the offsets below are a stored format.
#ifndef ZECAM_PIPELINE_PRESET_H
#define ZECAM_PIPELINE_PRESET_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/pl_settings.h"

namespace zecam {

constexpr size_t kPresetRecordSize = 344;
using PresetRecord = std::array<uint8_t, kPresetRecordSize>;

// A name holds at most this many characters and its terminator.
constexpr size_t kPresetNameBytes = 128;

// Where each field of a record lies.
namespace preset_field {
constexpr size_t kName = 0;
constexpr size_t kEngine = 128;  // the 152-byte settings block
constexpr size_t kSpeed = 280;
constexpr size_t kReadoutMode = 281;
constexpr size_t kLightFrequency = 282;
constexpr size_t kFan = 283;
constexpr size_t kTec = 284;
constexpr size_t kBinning = 285;
constexpr size_t kBlackLevel = 286;  // uint16
constexpr size_t kTecTarget = 288;   // int32, 0.1 degrees Celsius
constexpr size_t kTriggerModeTime = 292;
constexpr size_t kVideoModeTime = 296;
constexpr size_t kAeTimeLimit = 300;
constexpr size_t kAeGainLimit = 304;
constexpr size_t kPrecise = 308;
constexpr size_t kBandwidth = 312;
constexpr size_t kDenoise = 313;
constexpr size_t kHeat = 314;
constexpr size_t kGlobalResetMode = 315;
constexpr size_t kUsmStrength = 316;  // uint16
constexpr size_t kUsmRadius = 318;
constexpr size_t kUsmThreshold = 319;
constexpr size_t kLevelRangeMode = 320;
constexpr size_t kLightSource = 321;
constexpr size_t kHighFullwell = 322;
// Inside the engine part.
constexpr size_t kVignetAmount = kEngine + offsetof(PlSettings, vignetAmount);
constexpr size_t kVignetMidPoint = kEngine + offsetof(PlSettings, vignetMidPoint);
constexpr size_t kProcFlags = kEngine + offsetof(PlSettings, procFlags);
constexpr size_t kAePolicy = kEngine + offsetof(PlSettings, aePolicy);
constexpr size_t kAeThreshold = kEngine + offsetof(PlSettings, aeThreshold);
}  // namespace preset_field

static_assert(preset_field::kEngine + sizeof(PlSettings) == preset_field::kSpeed);

// The pixel format a record's flag word carries in bits 16 to 19.
constexpr uint32_t kPresetFormatShift = 16;
constexpr uint32_t kPresetFormatMask = 0xFu << kPresetFormatShift;

// A little-endian field of a record.
template <typename T>
T PresetGet(const PresetRecord& record, size_t offset) {
  T value;
  std::memcpy(&value, record.data() + offset, sizeof value);
  return value;
}

template <typename T>
void PresetPut(PresetRecord& record, size_t offset, T value) {
  std::memcpy(record.data() + offset, &value, sizeof value);
}

inline PlSettings PresetEngine(const PresetRecord& record) {
  return PresetGet<PlSettings>(record, preset_field::kEngine);
}

inline void PresetPutEngine(PresetRecord& record, const PlSettings& settings) {
  PresetPut(record, preset_field::kEngine, settings);
}

inline const char* PresetNameOf(const PresetRecord& record) {
  return reinterpret_cast<const char*>(record.data() + preset_field::kName);
}

// What a record from outside (a stored list, a caller's records) must be
// before it is kept: a name that ends inside its field, and vignetting
// values that are numbers (non-finite ones take their defaults), so that
// one damaged value does not cost the whole record when it is applied.
void SanitizePresetRecord(PresetRecord& record);

class Preset {
 public:
  // The camera name, with "@WBRGB" in RGB-gain white-balance mode.
  char presetName[64] = {};
  // The configuration key of the stored presets: "pgt" or "pgt@WBRGB".
  const char* presetKey = "pgt";
  std::vector<PresetRecord> presets;
  // The stored text of a list that failed its checks at load.  It stays
  // under the preset key until a change of the list replaces it; that store
  // first copies it to the key with "_broken" appended.
  std::optional<std::string> refusedText;
};

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PRESET_H
