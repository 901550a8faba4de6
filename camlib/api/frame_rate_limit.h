// The frame-rate limit of the fill thread (option FRAMERATE).
//
// Time is cut into 10 ms slots and the limiter remembers, one bit per slot,
// in which of the recent slots a frame passed.  At F frames per second a
// frame passes when none passed in the last S = 100 / F slots; a frame that
// arrives a little early (one pass exactly S - 1 slots back, none earlier
// within about two periods) passes too, so a camera running slightly slower
// than a multiple of F is not cut to half its rate.  The history covers 2.56
// seconds, enough for the slowest limit of 1 frame per second.
#ifndef ZECAM_API_FRAME_RATE_LIMIT_H
#define ZECAM_API_FRAME_RATE_LIMIT_H

#include <bitset>
#include <cstdint>

namespace zecam {

class FrameRateLimiter {
 public:
  static constexpr uint32_t kSlotMs = 10;
  static constexpr uint32_t kHistorySlots = 256;
  static constexpr int kMaxFps = 63;

  // Whether a frame arriving at `now_ms` passes at most `fps` frames per
  // second (1 to 63); a passing frame is remembered.
  bool Admit(uint32_t now_ms, int fps);
  void Reset();

 private:
  std::bitset<kHistorySlots> history_;
  uint32_t lastSlot_ = 0;
};

}  // namespace zecam

#endif  // ZECAM_API_FRAME_RATE_LIMIT_H
