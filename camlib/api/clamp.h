// Clamping whose bounds may cross.
//
// Bounds from a model row, a stored setting or a caller can put the minimum
// above the maximum, where std::clamp is undefined.  The library's clamp
// tests the minimum first, so the minimum wins then.
#ifndef ZECAM_API_CLAMP_H
#define ZECAM_API_CLAMP_H

namespace zecam {

template <typename T>
constexpr T Clamp(T value, T min, T max) {
  return value < min ? min : value > max ? max : value;
}

}  // namespace zecam

#endif  // ZECAM_API_CLAMP_H
