// The filter wheel's own interface.
//
// A motorised filter wheel enumerates and opens like a camera but delivers
// no images; what it adds is a number of filter slots and the slot it turns
// to.  Its device class derives this interface next to `ICam`, and the
// camera instance reaches it through the wheel options SLOT and POSITION
// (the only numbered options a wheel has).
#ifndef ZECAM_DEVICE_FILTER_WHEEL_H
#define ZECAM_DEVICE_FILTER_WHEEL_H

#include "api/hresult.h"

namespace zecam {

class IFILTERWHEEL {
 public:
  // The position the wheel reports while it still turns, or before it has
  // found one.
  static constexpr int kMoving = -1;

  // Turns to slot `position` (its low byte; bit 8 the direction of
  // travel); -1 returns the wheel to its home position.
  virtual HRESULT put_Position(int position) = 0;
  // The slot the wheel stands at, kMoving while it turns, or a failure
  // (an HRESULT below kMoving).
  virtual int get_Position() = 0;
  // Sets the number of slots; the wheel's target becomes slot 0.
  virtual HRESULT put_SlotNum(int slots) = 0;
  // The number of slots, or a negative failure.
  virtual int get_SlotNum() = 0;

 protected:
  ~IFILTERWHEEL() = default;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_FILTER_WHEEL_H
