// The preset part of a pipeline controller: the name its stored presets are
// filed under and the presets themselves (344-byte records).
#ifndef ZECAM_PIPELINE_PRESET_H
#define ZECAM_PIPELINE_PRESET_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zecam {

constexpr size_t kPresetRecordSize = 344;
using PresetRecord = std::array<uint8_t, kPresetRecordSize>;

class Preset {
 public:
  // The camera name, with "@WBRGB" in RGB-gain white-balance mode.
  char presetName[64] = {};
  // The configuration key of the stored presets: "pgt" or "pgt@WBRGB".
  const char* presetKey = "pgt";
  std::vector<PresetRecord> presets;
};

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PRESET_H
