// The weights of the RGB to YUV conversion, shared by its forms.
//
// Coefficients times 2^15: 219/255 of the luma weights, 224/255 of the
// colour differences'.  Cb's and Cr's sum to 0.  Every plane's value lies
// in 16 to 240 for any samples, so narrowing it to a byte by truncation or
// by saturation gives the same byte.
#ifndef ZENAM_RGB_TO_YUV_WEIGHTS_H
#define ZENAM_RGB_TO_YUV_WEIGHTS_H

#include "video_writer.h"

namespace zenam::yuv_weights {

constexpr int kShift = 15;
constexpr int kYR = 5983, kYG = 20127, kYB = 2032;
constexpr int kUR = -3298, kUG = -11094, kUB = 14392;
constexpr int kVR = 14392, kVG = -13072, kVB = -1320;

// Offset and rounding of a plane whose value is shifted right by `shift`:
// chroma from the sums of four pixels has two more fraction bits.
constexpr int Bias(int level, int shift) { return (level << shift) + (1 << (shift - 1)); }
constexpr int kYBias = Bias(16, kShift);
constexpr int kChromaBias = Bias(128, kShift), kBlockChromaBias = Bias(128, kShift + 2);

// Where red, green and blue lie in a pixel's three bytes.
struct Offsets {
  int r, g, b;
};
constexpr Offsets OffsetsOf(PixelOrder order) {
  return order == PixelOrder::kRgb ? Offsets{0, 1, 2} : Offsets{2, 1, 0};
}

}  // namespace zenam::yuv_weights

#endif  // ZENAM_RGB_TO_YUV_WEIGHTS_H
