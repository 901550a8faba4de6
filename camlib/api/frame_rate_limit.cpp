// The slot history of the frame-rate limit.

#include "api/frame_rate_limit.h"

#include <algorithm>

namespace zecam {
namespace {

// Passes among the `n` most recent slots.
size_t CountLow(const std::bitset<FrameRateLimiter::kHistorySlots>& bits, uint32_t n) {
  size_t count = 0;
  for (uint32_t i = 0; i < n && i < bits.size(); ++i) count += bits[i] ? 1 : 0;
  return count;
}

}  // namespace

void FrameRateLimiter::Reset() {
  history_.reset();
  lastSlot_ = 0;
}

bool FrameRateLimiter::Admit(uint32_t now_ms, int fps) {
  fps = std::clamp(fps, 1, kMaxFps);
  const uint32_t slot = now_ms / kSlotMs;
  const uint32_t elapsed = slot - lastSlot_;
  lastSlot_ = slot;
  if (elapsed >= kHistorySlots) {
    history_.reset();
    history_.set(0);
    return true;
  }
  history_ <<= elapsed;
  const uint32_t period = 100 / static_cast<uint32_t>(fps);
  bool pass;
  if (CountLow(history_, period) == 0)
    pass = true;
  else if (CountLow(history_, period - 1) != 0)
    pass = false;
  else
    pass = CountLow(history_, 200 / static_cast<uint32_t>(fps) - 3) == 1;
  if (pass) history_.set(0);
  return pass;
}

}  // namespace zecam
