// The exports that work on images the caller holds.

#include "api/image_exports.h"

#include <cstddef>
#include <limits>

#include "api/image_geometry.h"
#include "api/zecam.h"
#include "pipeline/buffer_white_balance.h"
#include "pipeline/clarity.h"
#include "pipeline/raw_conversion.h"

namespace zecam {

// Checks the size and buffers of an image the caller holds and passes it to the pipeline only when
// they are usable. Zecam_deBayer goes through Zecam_deBayerV2 with 24 output bits, and
// Zecam_calc_ClarityFactor through its V2 form with a centred region, so each check sits in one
// place. A refused conversion returns with the output untouched; a refused focus measure answers
// -1.0. DllAwbOnce hands its arguments straight on and returns the pipeline's result.
bool ConvertibleFrame(int width, int height, const void* input, void* output) {
  if (input == nullptr || output == nullptr || width <= 0 || height <= 0) return false;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // Dividing the limit avoids multiplying the pixel count. It allows 268435455 pixels, so 16384 x
  // 16384 is refused by a single pixel.
  return pixels <= kMaxConvertedBytes / 8;
}

uint32_t ClarityStorageBits(int bits) {
  switch (bits) {
    case 8:
    case 16:
    case 24:
    case 32:
    case 48:
    case 64:
      return static_cast<uint32_t>(bits);
    case 30:
    case 36:
    case 42:
      return 48;
    default:
      return 0;
  }
}

bool ClarityRegionValid(const void* image, int bits, uint32_t width, uint32_t height, uint32_t x,
                        uint32_t y, uint32_t region_width, uint32_t region_height) {
  const uint32_t storage = ClarityStorageBits(bits);
  if (image == nullptr || storage == 0) return false;
  if (region_width < 2 || region_height < 2) return false;
  // Written so that no sum can wrap.
  if (region_width > width || x > width - region_width) return false;
  // The first test keeps the subtraction from going below zero. With height 100 and region_height
  // 40, y may be at most 60.
  if (region_height > height || y > height - region_height) return false;
  // The height is at least 2 here, because the region is, so the division below cannot be by zero.
  const uint64_t row_bytes = PaddedStride(width, storage);
  return row_bytes <= static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()) / height;
}

ClarityRegion CentredFifth(uint32_t width, uint32_t height) {
  // 1920 x 1080 gives a 384 x 216 region at (768, 432). A side under 10 gives a region side under
  // 2, which ClarityRegionValid refuses.
  const uint32_t w = width / 5;
  const uint32_t h = height / 5;
  return {(width - w) / 2, (height - h) / 2, w, h};
}

}  // namespace zecam

void Zecam_deBayerV2(uint32_t fourcc, int width, int height, const void* input, void* output,
                     uint8_t input_bits, uint8_t output_bits) {
  if (!zecam::ConvertibleFrame(width, height, input, output)) return;
  zecam::DeBayerImpl(fourcc, width, height, input, output, input_bits, output_bits);
}

void Zecam_deBayer(uint32_t fourcc, int width, int height, const void* input, void* output,
                   uint8_t input_bits) {
  Zecam_deBayerV2(fourcc, width, height, input, output, input_bits, 24);
}

double Zecam_calc_ClarityFactorV2(const void* image, int bits, uint32_t width, uint32_t height,
                                  uint32_t x, uint32_t y, uint32_t region_width,
                                  uint32_t region_height) {
  if (!zecam::ClarityRegionValid(image, bits, width, height, x, y, region_width, region_height))
    return -1.0;
  return zecam::CalcClarityFactorImpl(image, bits, width, height, x, y, region_width, region_height);
}

double Zecam_calc_ClarityFactor(const void* image, int bits, uint32_t width, uint32_t height) {
  const zecam::ClarityRegion r = zecam::CentredFifth(width, height);
  return Zecam_calc_ClarityFactorV2(image, bits, width, height, r.x, r.y, r.width, r.height);
}

HRESULT DllAwbOnce(void* image, int width, int height, int left, int top, int right, int bottom,
                   int bits) {
  return zecam::BufferWhiteBalance(image, width, height, left, top, right, bottom, bits);
}
