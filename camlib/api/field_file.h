// Flat-field and dark-field correction files.
//
// A file (little-endian, no padding) is a 16-byte tag naming its kind, the
// delivered width and height (signed 32-bit each), the layout byte (the
// engine's pixel format 0 to 11 when it was written) and the planes: one
// for the raw formats, three for the packed formats 5 to 8 and 11, each of
// width x height samples.  A flat-field sample is a 32-bit gain with 12
// fraction bits; a dark-field sample is one byte, or two for the wide
// formats (1 to 4 and 10).  The layout byte fixes both the plane count and
// the sample size, so a file is taken only by an engine of the same
// format.
//
// Files come from outside: the decoder checks the whole file against what
// the engine expects before a byte of it is used.
#ifndef ZECAM_API_FIELD_FILE_H
#define ZECAM_API_FIELD_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace zecam {

enum class FieldKind { kFlat, kDark };

constexpr size_t kFieldHeaderBytes = 25;

// Planes of a layout: 1 or 3, 0 for a layout no engine has (12 and above).
int FieldPlaneCount(uint8_t layout);
// Bytes of one sample of `kind` in `layout`.
size_t FieldSampleBytes(FieldKind kind, uint8_t layout);
// Bytes of a whole file; 0 for a layout no engine has or an empty size.
size_t FieldFileBytes(FieldKind kind, int32_t width, int32_t height, uint8_t layout);

// The file of `planes` (FieldFileBytes - 25 bytes of samples in memory
// order).
std::string EncodeFieldFile(FieldKind kind, int32_t width, int32_t height, uint8_t layout,
                            const void* planes);

// What an engine takes: kind, delivered size, its layout and, for flat
// fields, the largest gain its samples may be multiplied by.
struct FieldFileExpect {
  FieldKind kind = FieldKind::kFlat;
  int32_t width = 0, height = 0;
  uint8_t layout = 0;
  uint32_t gain_limit = 0xFFFFFFFFu;
};

enum class FieldFileError {
  kNone,
  kShort,   // the file ends before its header or planes do
  kTag,     // not a file of the expected kind
  kSize,    // written for another width or height
  kLayout,  // written by an engine of another format
  kLong,    // bytes after the last plane
  kGain,    // a gain above the limit
};
const char* FieldFileErrorText(FieldFileError error);

// Checks the `size` bytes at `data` against `expect` and copies the planes
// into `planes` (FieldFileBytes - 25 bytes); on an error `planes` may be
// partly written and must not be used.
FieldFileError DecodeFieldFile(const uint8_t* data, size_t size, const FieldFileExpect& expect,
                               void* planes);

}  // namespace zecam

#endif  // ZECAM_API_FIELD_FILE_H
