// Sizes of the images a camera instance hands out.
//
// Delivered images have rows padded to a multiple of 4 bytes.  Buffers that
// receive them are sized for the worst case the stream can produce: the
// image upright, rotated by 90 degrees, or as raw samples.
#ifndef ZECAM_API_IMAGE_GEOMETRY_H
#define ZECAM_API_IMAGE_GEOMETRY_H

#include <cstddef>
#include <cstdint>

namespace zecam {

// Bits per pixel of an output format (RGB option 0 to 5: 24, 48, 32, 8, 16,
// 64).
uint32_t OutputFormatBits(uint32_t output_format);

// Bytes of a row of `width` pixels of `bits`, padded to 4 bytes: the row
// rule of every image the library hands out or passes between stages.
constexpr size_t PaddedStride(uint64_t width, uint32_t bits) {
  return static_cast<size_t>((width * bits + 31) / 32 * 4);
}

// Bytes per sample of a raw pixel format.
uint32_t PixelFormatBytes(uint8_t pixel_format);

// A buffer for any image of a `width` x `height` stream: max(stride(w) x h,
// stride(h) x w, raw bytes).
size_t OutputImageBytes(uint32_t width, uint32_t height, uint32_t output_format,
                        uint8_t pixel_format);

}  // namespace zecam

#endif  // ZECAM_API_IMAGE_GEOMETRY_H
