// Raw frame preparation: region crop and the four-phase mosaic conversion.

#include "pipeline/raw_prepare.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pipeline/image_layout.h"

namespace zecam {

// Reworks raw frames inside the caller's buffer, in two independent steps that return false before
// changing a sample when their checks fail. CropInPlace packs a region's rows, then the trailer,
// at the front of the buffer; the caller must use the region's size from then on. MosaicToRggb
// picks the sample width from the pixel format and has ConvertMosaic build a whole new mosaic in
// the scratch buffer, with MosaicToRgb supplying each sample's candidates, before copying it back
// over the frame.
bool CropInPlace(uint8_t* buffer, size_t buffer_bytes, int64_t frame_width, int64_t frame_height,
                 int64_t region_width, int64_t region_height, int64_t region_left,
                 int64_t region_top, uint32_t bytes_per_pixel, uint32_t trailer_bytes) {
  constexpr int64_t kSideMax = INT32_MAX;
  // Comparing the offset with the room left also rejects a region larger than its frame. For a 640
  // wide frame and a 320 wide region, left 320 passes and 321 fails.
  if (buffer == nullptr || bytes_per_pixel == 0 || frame_width > kSideMax ||
      frame_height > kSideMax || region_width <= 0 || region_height <= 0 || region_left < 0 ||
      region_top < 0 || region_left > frame_width - region_width ||
      region_top > frame_height - region_height)
    return false;
  // Sides below 2^31 and a few bytes a pixel: no product overflows.
  const auto bpp = static_cast<uint64_t>(bytes_per_pixel);
  const uint64_t frame_bytes = static_cast<uint64_t>(frame_width) * frame_height * bpp;
  // The first test must come first: it keeps the unsigned subtraction in the second from wrapping.
  if (frame_bytes > buffer_bytes || trailer_bytes > buffer_bytes - frame_bytes) return false;
  const size_t row = static_cast<size_t>(region_width * bpp);
  const size_t frame_row = static_cast<size_t>(frame_width * bpp);
  // For 2-byte samples in a 100 wide frame, left 8 and top 2 give 2 x 200 + 16 = 416 bytes.
  const uint8_t* from = buffer + static_cast<size_t>(region_top) * frame_row +
                        static_cast<size_t>(region_left * bpp);
  // Each region row lands at or before where it was read, and rows are
  // moved in increasing order, so no row is overwritten before it moved.
  for (int64_t r = 0; r < region_height; ++r)
    std::memmove(buffer + static_cast<size_t>(r) * row, from + static_cast<size_t>(r) * frame_row,
                 row);
  // The trailer goes last because its new place may cover region rows not yet moved. Cropping the
  // bottom right 2 x 2 bytes of a 4 x 4 frame reads from offset 10, which an 8-byte trailer moved
  // to offset 4 would already have overwritten.
  if (trailer_bytes)
    std::memmove(buffer + row * static_cast<size_t>(region_height), buffer + frame_bytes,
                 trailer_bytes);
  return true;
}

// With a = 100, b = 10, c = -5, c >> 1 is -3, giving p = 117, q = 185 and s = 105 before clamping.
// The clamp keeps the caller's later cast to the sample type from wrapping.
void MosaicToRgb(int32_t a, int32_t b, int32_t c, int32_t* p, int32_t* q, int32_t* s, int bits) {
  const auto top = static_cast<int32_t>(MaxSampleValue(bits));
  const auto clamp = [top](int32_t v) { return std::clamp(v, 0, top); };
  // Right shifts of negative values round towards minus infinity.
  *p = clamp(a + 2 * b + (c >> 1));
  *q = clamp(2 * a + c - b);
  *s = clamp(a - (b >> 1) - 2 * c);
}

namespace {

template <typename T>
void ConvertMosaic(T* frame, T* out, uint32_t width, uint32_t height, int bits) {
  const size_t w = width;
  const auto at = [w](T* image, size_t row) { return image + row * w; };
  for (size_t i = 0; i + 2 < height; ++i) {
    const T* x0 = at(frame, i);
    const T* x2 = at(frame, i + 2);
    T* o = at(out, i);
    // Rows 1 and 2 of every four take their colour differences the other
    // way round.
    const bool swapped = (i % 4 == 1) || (i % 4 == 2);
    for (size_t j = 1; j + 1 < w; ++j) {
      // Averages two columns of rows i and i + 2; row i + 1 plays no part.
      const int32_t a = (int32_t{x0[j]} + x0[j + 1] + x2[j] + x2[j + 1]) >> 2;
      // Mean of the side neighbours minus the centre: 90 and 110 around 80 give 20.
      const int32_t u = ((int32_t{x0[j - 1]} + x0[j + 1]) >> 1) - x0[j];
      const int32_t t = ((int32_t{x2[j - 1]} + x2[j + 1]) >> 1) - x2[j];
      int32_t b = swapped ? u : t;
      int32_t c = swapped ? t : u;
      // One column on, centre and neighbours trade places and the difference changes sign;
      // negating odd columns undoes that.
      if (j & 1) {
        b = -b;
        c = -c;
      }
      int32_t p, q, s;
      MosaicToRgb(a, b, c, &p, &q, &s, bits);
      const bool odd_row = (i & 1) != 0, odd_column = (j & 1) != 0;
      // Lays out cells of p q over q s, chosen by row and column parity.
      o[j] = static_cast<T>(odd_row == odd_column ? (odd_row ? s : p) : q);
    }
    // Edge columns copy from two columns away to keep their parity, hence their colour.
    o[0] = o[2];
    o[w - 1] = o[w - 3];
  }
  const size_t row_bytes = w * sizeof(T);
  const auto copy_row = [&](size_t to, size_t from) {
    std::memcpy(at(out, to), at(out, from), row_bytes);
  };
  // Steps of two rows keep the parity here too. At height 6 the loop fills rows 0 to 3, and rows 4
  // and 5 come from 2 and 3.
  copy_row(0, 2);
  copy_row(1, 3);
  copy_row(height - 2, height - 4);
  copy_row(height - 1, height - 3);
  // Copied back only now because column j + 1 still reads the original sample at j.
  std::memcpy(frame, out, row_bytes * height);
}

}  // namespace

bool MosaicToRggb(void* frame, void* scratch, size_t scratch_bytes, uint32_t width,
                  uint32_t height, uint8_t pixel_format) {
  constexpr uint8_t kWideMosaic = 10;
  const bool wide = pixel_format == kWideMosaic;
  // Widened before multiplying, so 65536 x 65536 does not wrap to 0. Only the scratch size is
  // checked against this; `frame` must hold as many bytes.
  const uint64_t bytes = uint64_t{width} * height * (wide ? 2 : 1);
  if (frame == nullptr || scratch == nullptr || width < kMosaicMinWidth ||
      height < kMosaicMinHeight || bytes > scratch_bytes)
    return false;
  if (wide)
    ConvertMosaic(static_cast<uint16_t*>(frame), static_cast<uint16_t*>(scratch), width, height,
                  12);
  else
    ConvertMosaic(static_cast<uint8_t*>(frame), static_cast<uint8_t*>(scratch), width, height, 8);
  return true;
}

}  // namespace zecam
