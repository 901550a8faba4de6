// Row layout of the pipeline's work and output images.
//
// Every image the pipeline hands between stages has rows of width x channels
// samples padded so that each row starts on a 4-byte boundary: byte images
// to a multiple of 4 samples, 16-bit images to an even number of samples.
// Raw frames are the exception: their rows are packed without padding.
#ifndef ZECAM_PIPELINE_IMAGE_LAYOUT_H
#define ZECAM_PIPELINE_IMAGE_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "api/image_geometry.h"

namespace zecam {

// Samples from the start of one row to the start of the next.
template <typename T>
constexpr size_t RowPitch(int width, int channels) {
  static_assert(std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t>);
  return PaddedStride(static_cast<uint64_t>(width),
                      static_cast<uint32_t>(channels) * 8 * sizeof(T)) /
         sizeof(T);
}

// The largest sample value of `bits` significant bits (8 to 16).
constexpr uint32_t MaxSampleValue(int bits) {
  return bits >= 16 ? 0xFFFFu : bits <= 0 ? 0u : (1u << bits) - 1u;
}

// The largest value of a work-image sample: 255 for bytes whatever `bits`
// says, 2^bits - 1 for 16-bit samples.
template <typename T>
constexpr uint32_t SampleMax(int bits) {
  return sizeof(T) == 1 ? 0xFFu : MaxSampleValue(bits);
}

}  // namespace zecam

#endif  // ZECAM_PIPELINE_IMAGE_LAYOUT_H
