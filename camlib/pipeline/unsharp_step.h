// The last step of the unsharp mask: each sample moves away from its
// blurred value.
//
// For a sample o with blurred value b and difference d = o - b the result
// is o + ((amount x d) >> 7) when |d| exceeds the threshold (any d other
// than 0 for threshold 0), else o; the shift is arithmetic (it rounds
// towards minus infinity) and the result is kept to 0 ... max.  `amount`
// is a factor with 7 fraction bits (128 = once the detail).  The grey form
// (one sample a pixel) changes every sample; the colour form (three or four)
// the first three of each pixel, never a fourth.  Row padding is neither
// read nor written.
#ifndef ZECAM_PIPELINE_UNSHARP_STEP_H
#define ZECAM_PIPELINE_UNSHARP_STEP_H

#include <cstddef>
#include <cstdint>

namespace zecam {

struct UsmStep {
  int amount = 0;     // (strength x 128) / 100: at most 640
  int threshold = 0;  // 0 ... 255
  int max = 255;      // the largest sample value
  int channels = 1;   // samples a pixel: 1, 3 or 4
};

// `rows` rows of `width` pixels; the three images share the row pitch
// `pitch` (samples).  The original samples come from `source`, the blurred
// ones from `blurred`, the results go to `image` (which may be `source`).
template <typename T>
void UsmApplyScalar(const T* source, const T* blurred, T* image, int width, int rows, size_t pitch,
                    const UsmStep& step);

// The same with 32 byte or 16 word samples an instruction: false, with
// nothing written, when the processor lacks AVX2.  Gives exactly the scalar
// step's samples.
template <typename T>
bool UsmApplyVector(const T* source, const T* blurred, T* image, int width, int rows, size_t pitch,
                    const UsmStep& step);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_UNSHARP_STEP_H
