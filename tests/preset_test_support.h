// Stored preset texts for the preset tests and the fuzz target's seeds:
// records with recognisable fields, blobs of the current and the older
// layouts with a correct or a damaged checksum, and their hex text.
#ifndef ZECAM_TESTS_PRESET_TEST_SUPPORT_H
#define ZECAM_TESTS_PRESET_TEST_SUPPORT_H

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/implcfg.h"
#include "pipeline/preset.h"
#include "pipeline/preset_blob.h"

namespace zecam::test {

// A record named `name` whose every byte past the name is the low byte of
// its offset plus `seed`, with finite vignetting values.
inline PresetRecord PatternRecord(const char* name, uint8_t seed = 0) {
  PresetRecord r{};
  for (size_t i = kPresetNameBytes; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i + seed);
  PresetPut<double>(r, preset_field::kVignetAmount, 12.5);
  PresetPut<double>(r, preset_field::kVignetMidPoint, 0.0625);
  std::memcpy(r.data(), name, std::strlen(name));
  return r;
}

// A blob: `id`, the set name in a field of `name_bytes`, `records` as they
// are, and the CRC-32 of it all (spoiled when `bad_crc`).
inline std::vector<uint8_t> BlobOf(const uint8_t id[16], const char* set_name, size_t name_bytes,
                                   const std::vector<std::vector<uint8_t>>& records,
                                   bool bad_crc = false) {
  std::vector<uint8_t> blob(id, id + 16);
  std::vector<uint8_t> name(name_bytes, 0);
  std::memcpy(name.data(), set_name, std::min(std::strlen(set_name), name_bytes));
  blob.insert(blob.end(), name.begin(), name.end());
  for (const auto& r : records) blob.insert(blob.end(), r.begin(), r.end());
  uint32_t crc = static_cast<uint32_t>(crc32(0L, blob.data(), static_cast<uInt>(blob.size())));
  if (bad_crc) crc ^= 1;
  for (int i = 0; i < 4; ++i) blob.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return blob;
}

inline std::string HexOf(const std::vector<uint8_t>& blob) {
  return Implcfg::HexText(blob.data(), blob.size());
}

}  // namespace zecam::test

#endif  // ZECAM_TESTS_PRESET_TEST_SUPPORT_H
