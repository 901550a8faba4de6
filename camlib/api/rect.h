// The rectangle of the settings interface and of the device.
//
// Regions (of interest, of the hardware level range, of the automatic
// exposure and balance windows) travel as four signed 32-bit edges; right
// and bottom are exclusive.  All four zero means "the full frame" wherever a
// region may be absent.
#ifndef ZECAM_API_RECT_H
#define ZECAM_API_RECT_H

#include <cstdint>

namespace zecam {

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};

inline bool operator==(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }

// Whether `r` is a rectangle of at least one pixel inside a `width` x
// `height` frame; right and bottom may reach the frame's edges.
inline bool RectInside(const Rect& r, int32_t width, int32_t height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width &&
         r.bottom <= height;
}

// `r` carried from a `from_w` x `from_h` frame to a `to_w` x `to_h` one:
// x * to_w / from_w and y * to_h / from_h, truncated, in 64 bits so that no
// product of two frame sizes overflows.  All zero for an empty source frame.
inline Rect ScaleRect(const Rect& r, int32_t from_w, int32_t from_h, int32_t to_w, int32_t to_h) {
  if (from_w <= 0 || from_h <= 0) return Rect{};
  const auto x = [&](int32_t v) { return static_cast<int32_t>(int64_t{v} * to_w / from_w); };
  const auto y = [&](int32_t v) { return static_cast<int32_t>(int64_t{v} * to_h / from_h); };
  return Rect{x(r.left), y(r.top), x(r.right), y(r.bottom)};
}

}  // namespace zecam

#endif  // ZECAM_API_RECT_H
