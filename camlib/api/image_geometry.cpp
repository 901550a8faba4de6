// Image and buffer sizes of the stream.

#include "api/image_geometry.h"

#include <algorithm>

#include "pipeline/pixel_format.h"
#include "pipeline/pl_engine.h"

namespace zecam {

// Sizes one buffer that holds any image of a stream, by taking the largest of three layouts
// computed from the format's bits.
uint32_t OutputFormatBits(uint32_t output_format) {
  return OutputChannels(output_format) * (OutputIs16Bit(output_format) ? 16u : 8u);
}

uint32_t PixelFormatBytes(uint8_t pixel_format) { return (PixelFormatBits(pixel_format) + 7) / 8; }

size_t OutputImageBytes(uint32_t width, uint32_t height, uint32_t output_format,
                        uint8_t pixel_format) {
  const uint32_t bits = OutputFormatBits(output_format);
  const size_t upright = PaddedStride(width, bits) * height;
  const size_t rotated = PaddedStride(height, bits) * width;
  const size_t raw = size_t{width} * height * PixelFormatBytes(pixel_format);
  // Padding makes orientation matter: 5 x 2 at 24 bits needs 32 bytes upright but 40 rotated.
  return std::max({upright, rotated, raw});
}

}  // namespace zecam
