// Writing and checking flat-field and dark-field correction files.

#include "api/field_file.h"

#include <cstring>

#include "pipeline/pixel_format.h"

namespace zecam {
namespace {

// The encoder writes one of these tags as a file's first 16 bytes and the decoder compares all 16,
// so changing any byte makes files already written fail with kTag.
constexpr uint8_t kFlatTag[16] = {0x16, 0x97, 0x9B, 0x49, 0x41, 0xA2, 0xE8, 0x4E,
                                  0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5, 0x17};
constexpr uint8_t kDarkTag[16] = {0x6C, 0x6A, 0x0A, 0xF6, 0x15, 0x51, 0xA8, 0x4E,
                                  0x9D, 0xB0, 0x30, 0x1F, 0x74, 0xBE, 0xBE, 0x7F};

const uint8_t* TagOf(FieldKind kind) { return kind == FieldKind::kFlat ? kFlatTag : kDarkTag; }

// Shifting byte by byte gives the same file bytes whatever the host's byte order, and p needs no
// alignment.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

int FieldPlaneCount(uint8_t layout) {
  if (layout >= kPixelFormatCount) return 0;
  return (layout >= 5 && layout <= 8) || layout == 11 ? 3 : 1;
}

size_t FieldSampleBytes(FieldKind kind, uint8_t layout) {
  if (kind == FieldKind::kFlat) return 4;
  return PixFmtIsWide(layout) ? 2 : 1;
}

// Four by two pixels in layout 5 have three planes: a dark file takes 25 + 4 * 2 * 3 * 1 = 49
// bytes, a flat one 25 + 4 * 2 * 3 * 4 = 121. Both sides are widened before multiplying, so the
// product is not formed in 32-bit int.
size_t FieldFileBytes(FieldKind kind, int32_t width, int32_t height, uint8_t layout) {
  const int planes = FieldPlaneCount(layout);
  if (planes == 0 || width <= 0 || height <= 0) return 0;
  return kFieldHeaderBytes + static_cast<size_t>(width) * static_cast<size_t>(height) * planes *
                                 FieldSampleBytes(kind, layout);
}

std::string EncodeFieldFile(FieldKind kind, int32_t width, int32_t height, uint8_t layout,
                            const void* planes) {
  const size_t total = FieldFileBytes(kind, width, height, layout);
  // Stopping here also keeps the subtraction of the header size below from wrapping around.
  if (total == 0) return {};
  std::string file(total, '\0');
  auto* p = reinterpret_cast<uint8_t*>(file.data());
  std::memcpy(p, TagOf(kind), 16);
  PutLe32(p + 16, static_cast<uint32_t>(width));
  PutLe32(p + 20, static_cast<uint32_t>(height));
  p[24] = layout;
  std::memcpy(p + kFieldHeaderBytes, planes, total - kFieldHeaderBytes);
  return file;
}

const char* FieldFileErrorText(FieldFileError error) {
  switch (error) {
    case FieldFileError::kNone:
      return "ok";
    case FieldFileError::kShort:
      return "truncated";
    case FieldFileError::kTag:
      return "not a file of this kind";
    case FieldFileError::kSize:
      return "another frame size";
    case FieldFileError::kLayout:
      return "another pixel format";
    case FieldFileError::kLong:
      return "bytes after the planes";
    case FieldFileError::kGain:
      return "gain above the limit";
  }
  return "?";
}

FieldFileError DecodeFieldFile(const uint8_t* data, size_t size, const FieldFileExpect& expect,
                               void* planes) {
  // This must come first, since the checks below read up to byte 24.
  if (size < kFieldHeaderBytes) return FieldFileError::kShort;
  if (std::memcmp(data, TagOf(expect.kind), 16) != 0) return FieldFileError::kTag;
  if (static_cast<int32_t>(Le32(data + 16)) != expect.width ||
      static_cast<int32_t>(Le32(data + 20)) != expect.height)
    return FieldFileError::kSize;
  if (data[24] != expect.layout) return FieldFileError::kLayout;
  // The total comes from the expected values, which the header has just matched.
  const size_t total = FieldFileBytes(expect.kind, expect.width, expect.height, expect.layout);
  if (total == 0) return FieldFileError::kSize;
  if (size < total) return FieldFileError::kShort;
  if (size > total) return FieldFileError::kLong;
  const uint8_t* samples = data + kFieldHeaderBytes;
  const size_t bytes = total - kFieldHeaderBytes;
  // Every gain is checked before the copy, so a refused file leaves the destination untouched.
  // With a limit of 8192 (2.0 at 12 fraction bits), 8192 passes and 8193 is refused; the default
  // limit lets every gain through.
  if (expect.kind == FieldKind::kFlat)
    for (size_t i = 0; i < bytes; i += 4)
      if (Le32(samples + i) > expect.gain_limit) return FieldFileError::kGain;
  std::memcpy(planes, samples, bytes);
  return FieldFileError::kNone;
}

}  // namespace zecam
