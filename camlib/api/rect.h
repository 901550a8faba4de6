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

}  // namespace zecam

#endif  // ZECAM_API_RECT_H
