// The stored form of a camera's preset list.
//
// The list is stored as one blob: a 16-byte format identifier, the 64-byte
// name of the preset set (the camera name, with "@WBRGB" in RGB-gain
// white-balance mode), the 344-byte records in list order and a CRC-32 of
// everything before it (zlib's, little-endian).  The configuration keeps it
// as "x" followed by two lower-case hex digits per byte.
//
// Thirteen older layouts are still read: their blobs name the set in 32
// bytes and hold shorter records, which are widened to the current layout.
// A blob is taken whole or not at all; the reader says why it refused one.
#ifndef ZECAM_PIPELINE_PRESET_BLOB_H
#define ZECAM_PIPELINE_PRESET_BLOB_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/preset.h"

namespace zecam {

// The identifier of the current layout.
extern const uint8_t kPresetBlobId[16];
constexpr size_t kPresetBlobHeaderBytes = 16 + 64;
constexpr size_t kPresetBlobCrcBytes = 4;

// Bytes of a blob of `count` records, counted in 64 bits.
constexpr uint64_t PresetBlobBytes(uint64_t count) {
  return kPresetBlobHeaderBytes + count * kPresetRecordSize + kPresetBlobCrcBytes;
}

// The blob of `records` named `set_name` (at most 63 characters are kept);
// none when it cannot be built (no memory).
std::optional<std::vector<uint8_t>> SerializePresets(const std::vector<PresetRecord>& records,
                                                     const char* set_name);

// What the reader made of a stored text: the records, or none and the
// reason the text was refused.
struct PresetBlobRead {
  std::vector<PresetRecord> records;
  std::string refusal;  // empty when the text was taken
};

// Reads the stored text of a list whose set is named `set_name`.  "x" alone
// (or nothing) is an empty list.  Every record taken is sanitised
// (SanitizePresetRecord); records of an older layout are widened.
PresetBlobRead ReadPresetBlob(std::string_view text, const char* set_name);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PRESET_BLOB_H
