// The exports that work on images the caller holds, without a camera: the
// raw-frame converter (Zecam_deBayer, Zecam_deBayerV2), the focus measure
// (Zecam_calc_ClarityFactor, Zecam_calc_ClarityFactorV2) and the white
// balance of a finished image (DllAwbOnce).
//
// Their checks run before any pixel is touched: a missing image, a size
// that is not positive or that could not be addressed, or a region that
// does not lie inside the image is refused without reading or writing.
#ifndef ZECAM_API_IMAGE_EXPORTS_H
#define ZECAM_API_IMAGE_EXPORTS_H

#include <cstdint>

namespace zecam {

// The largest frame the converter takes: its output (at most 8 bytes a
// pixel) must be addressable with 32-bit signed offsets.
constexpr uint64_t kMaxConvertedBytes = 0x7FFFFFFF;

// A frame the converter may touch: both buffers present and a size whose
// largest output fits kMaxConvertedBytes.
bool ConvertibleFrame(int width, int height, const void* input, void* output);

// Bits a pixel occupies in memory for a focus-measure depth; 0 for a depth
// the measure does not know.
uint32_t ClarityStorageBits(int bits);

// A focus-measure region that lies inside a present image of a known depth,
// is at least 2 x 2, and whose image can be addressed.
bool ClarityRegionValid(const void* image, int bits, uint32_t width, uint32_t height, uint32_t x,
                        uint32_t y, uint32_t region_width, uint32_t region_height);

// The centred fifth of an image, as Zecam_calc_ClarityFactor measures it.
struct ClarityRegion {
  uint32_t x, y, width, height;
};
ClarityRegion CentredFifth(uint32_t width, uint32_t height);

}  // namespace zecam

#endif  // ZECAM_API_IMAGE_EXPORTS_H
