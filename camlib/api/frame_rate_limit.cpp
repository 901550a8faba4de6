// The schedule of the frame-rate limit.

#include "api/frame_rate_limit.h"

#include <algorithm>

namespace zecam {

void FrameRateLimiter::SetLimit(int fps) {
  fps = std::clamp(fps, 0, kMaxFps);
  MutexLock lock(mutex_);
  fps_ = fps;
  period_ = fps != 0 ? 100 / static_cast<uint32_t>(fps) : 0;
  scheduled_ = false;
}

int FrameRateLimiter::Limit() const {
  MutexLock lock(mutex_);
  return fps_;
}

uint32_t FrameRateLimiter::Period() const {
  MutexLock lock(mutex_);
  return period_;
}

void FrameRateLimiter::Reset() {
  MutexLock lock(mutex_);
  scheduled_ = false;
}

bool FrameRateLimiter::Admit(uint32_t now_ms) {
  MutexLock lock(mutex_);
  if (fps_ == 0) return true;
  const uint32_t slot = now_ms / kSlotMs;
  // Slots are compared by their difference, which stays right across the
  // wrap of the millisecond clock.
  const auto ahead = static_cast<int32_t>(dueSlot_ - slot);
  // How many slots early a frame may arrive and still pass.
  const auto slack = static_cast<int32_t>(period_ / 2);
  if (scheduled_ && ahead > slack) return false;
  const uint32_t from = scheduled_ && ahead > 0 ? dueSlot_ : slot;
  dueSlot_ = from + period_;
  scheduled_ = true;
  return true;
}

}  // namespace zecam
