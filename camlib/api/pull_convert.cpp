// The sixteen conversions of a pull, one template over the sample type.

#include "api/pull_convert.h"

#include <cstring>

#include "api/image_geometry.h"
#include "pipeline/pl_engine.h"

namespace zecam {
namespace {

// Converts rows of `in` samples per pixel into `out` samples per pixel: the
// same count copies, a grey source repeats its sample into the first three,
// a wider source gives its first samples, three samples gain a zero fourth.
template <typename T>
void ConvertRows(const uint8_t* src, size_t src_pitch, int in, uint8_t* dst, size_t dst_pitch,
                 int out, int32_t width, int32_t height) {
  const size_t row_bytes = static_cast<size_t>(width) * out * sizeof(T);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s_row = src + static_cast<size_t>(y) * src_pitch;
    uint8_t* d_row = dst + static_cast<size_t>(y) * dst_pitch;
    if (in == out) {
      std::memcpy(d_row, s_row, row_bytes);
      continue;
    }
    for (int32_t x = 0; x < width; ++x) {
      T px[4];
      std::memcpy(px, s_row + static_cast<size_t>(x) * in * sizeof(T), in * sizeof(T));
      uint8_t* dp = d_row + static_cast<size_t>(x) * out * sizeof(T);
      if (in == 1) {
        // Grey: the sample in the first three places; a fourth stays.
        const int n = out == 1 ? 1 : 3;
        for (int c = 0; c < n; ++c) std::memcpy(dp + c * sizeof(T), &px[0], sizeof(T));
      } else if (out == 4 && in == 3) {
        // Bytes gain a zero fourth; 16-bit samples leave the fourth as it was.
        px[3] = 0;
        std::memcpy(dp, px, (sizeof(T) == 1 ? 4 : 3) * sizeof(T));
      } else {
        std::memcpy(dp, px, static_cast<size_t>(out) * sizeof(T));
      }
    }
  }
}

}  // namespace

bool ConvertPulledImage(const uint8_t* src, uint32_t format, int32_t width, int32_t height,
                        uint8_t* dst, int32_t bits, size_t dst_pitch) {
  if (width <= 0 || height <= 0) return false;
  const bool wide = OutputIs16Bit(format);
  const int sample_bits = wide ? 16 : 8;
  if (bits % sample_bits != 0) return false;
  const int out = bits / sample_bits;
  if (out != 1 && out != 3 && out != 4) return false;
  const int in = OutputChannels(format);
  const size_t src_pitch = PaddedStride(static_cast<uint32_t>(width), OutputFormatBits(format));
  // One block when the rows are laid out alike.
  if (in == out && dst_pitch == src_pitch) {
    std::memcpy(dst, src, src_pitch * static_cast<size_t>(height));
    return true;
  }
  if (wide)
    ConvertRows<uint16_t>(src, src_pitch, in, dst, dst_pitch, out, width, height);
  else
    ConvertRows<uint8_t>(src, src_pitch, in, dst, dst_pitch, out, width, height);
  return true;
}

}  // namespace zecam
