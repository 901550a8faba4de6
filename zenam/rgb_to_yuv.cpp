// RGB to YUV planes: the plain rows and the choice of form.
#include "rgb_to_yuv.h"

#include "api/processor_features.h"
#include "rgb_to_yuv_weights.h"

namespace zenam {
namespace {

using namespace yuv_weights;

// The bias carries both the plane's level and half a unit for rounding. White in luma: 28142 * 255
// + 540672 = 7716882, and shifted right by 15 that is 235.
inline uint8_t Weigh(int kr, int kg, int kb, int r, int g, int b, int bias, int shift) {
  return static_cast<uint8_t>((kr * r + kg * g + kb * b + bias) >> shift);
}

// The widening comes before the multiplication, so the offset of a far row does not overflow an
// int.
uint8_t* Row(const YuvPlanes& planes, int plane, int y) {
  return planes.data[plane] + static_cast<ptrdiff_t>(y) * planes.linesize[plane];
}

// Every pixel of row y with its own chroma.
void FullRow(const uint8_t* in, Offsets o, int width, const YuvPlanes& planes, int y) {
  uint8_t* luma = Row(planes, 0, y);
  uint8_t* cb = Row(planes, 1, y);
  uint8_t* cr = Row(planes, 2, y);
  for (int x = 0; x < width; ++x, in += 3) {
    const int r = in[o.r], g = in[o.g], b = in[o.b];
    luma[x] = Weigh(kYR, kYG, kYB, r, g, b, kYBias, kShift);
    cb[x] = Weigh(kUR, kUG, kUB, r, g, b, kChromaBias, kShift);
    cr[x] = Weigh(kVR, kVG, kVB, r, g, b, kChromaBias, kShift);
  }
}

// Pixels [x_begin, width) of rows y and y + 1 (x_begin and width even),
// chroma from each 2 x 2 block's sums.
void BlockRows(const uint8_t* top, const uint8_t* bottom, Offsets o, int x_begin, int width,
               const YuvPlanes& planes, int y) {
  uint8_t* luma[2] = {Row(planes, 0, y), Row(planes, 0, y + 1)};
  uint8_t* cb = Row(planes, 1, y / 2);
  uint8_t* cr = Row(planes, 2, y / 2);
  const uint8_t* rows[2] = {top, bottom};
  for (int x = x_begin; x < width; x += 2) {
    int sr = 0, sg = 0, sb = 0;
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 2; ++i) {
        const uint8_t* p = rows[k] + 3 * static_cast<size_t>(x + i);
        const int r = p[o.r], g = p[o.g], b = p[o.b];
        luma[k][x + i] = Weigh(kYR, kYG, kYB, r, g, b, kYBias, kShift);
        sr += r, sg += g, sb += b;
      }
    // The sums cover four pixels, so two more bits of shift take their mean with a single
    // rounding. For a pure red block `sr` is 1020 and Cr is (14392 * 1020 + 16842752) >> 17 = 240.
    cb[x / 2] = Weigh(kUR, kUG, kUB, sr, sg, sb, kBlockChromaBias, kShift + 2);
    cr[x / 2] = Weigh(kVR, kVG, kVB, sr, sg, sb, kBlockChromaBias, kShift + 2);
  }
}

}  // namespace

bool ConversionFormAvailable(ConversionForm form) {
  switch (form) {
    case ConversionForm::kPlain:
      return true;
    case ConversionForm::kAvx2:
      return zecam::ProcessorHasAvx2();
    case ConversionForm::kAvx512:
      return zecam::ProcessorHasAvx512();
  }
  return false;
}

ConversionForm FastestConversionForm() {
  // Worked out once, on the first call, and tried from the widest form down; later calls only read
  // the result.
  static const ConversionForm fastest = [] {
    for (ConversionForm form : {ConversionForm::kAvx512, ConversionForm::kAvx2})
      if (ConversionFormAvailable(form)) return form;
    return ConversionForm::kPlain;
  }();
  return fastest;
}

bool RgbToYuv(ConversionForm form, const uint8_t* frame, size_t row_bytes, PixelOrder order,
              int width, int height, bool subsampled, const YuvPlanes& planes) {
  // Tested before any row is touched, since running a vector form on a processor without it would
  // fault.
  if (!ConversionFormAvailable(form)) return false;
  const Offsets o = OffsetsOf(order);
  if (!subsampled) {
    // Full chroma uses the plain rows whatever `form` says; the vector forms cover 4:2:0 alone.
    for (int y = 0; y < height; ++y) FullRow(frame + y * row_bytes, o, width, planes, y);
    return true;
  }
  for (int y = 0; y + 1 < height; y += 2) {
    const uint8_t* top = frame + y * row_bytes;
    const uint8_t* bottom = top + row_bytes;
    int done = 0;
    if (form == ConversionForm::kAvx2)
      done = BlockRowsAvx2(top, bottom, order, width, planes, y);
    else if (form == ConversionForm::kAvx512)
      done = BlockRowsAvx512(top, bottom, order, width, planes, y);
    // The plain rows finish what the vector step left. At width 100 the AVX2 form does 96 pixels
    // and the AVX-512 form 64, leaving 4 and 36. Both counts are even, so no 2 x 2 block is split.
    BlockRows(top, bottom, o, done, width, planes, y);
  }
  return true;
}

}  // namespace zenam
