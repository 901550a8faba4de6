// The frame-rate limit of the fill thread (option FRAMERATE).
//
// Time is cut into 10 ms slots.  At F frames per second the limiter keeps
// a schedule one period of S = 100 / F slots apart (integer division, so 30
// frames per second has a period of 3 slots).  A frame passes when it
// arrives no more than half a period before the slot the schedule has due;
// it then moves the schedule on by one period from whichever is later, the
// due slot or the frame's.  The slack keeps a camera a little faster than
// the limit, whose frames creep ahead of the schedule, at the limit instead
// of dropping to a fraction of it; carrying the schedule forward keeps the
// long-run rate at one frame per period however fast the camera runs.
//
// Threads: the option sets the limit on a caller's thread while the fill
// thread asks for decisions; limit, period and schedule change together
// under one lock, so a new limit always starts afresh.
#ifndef ZECAM_API_FRAME_RATE_LIMIT_H
#define ZECAM_API_FRAME_RATE_LIMIT_H

#include <cstdint>

#include "api/thread_annotations.h"

namespace zecam {

class FrameRateLimiter {
 public:
  static constexpr uint32_t kSlotMs = 10;
  static constexpr int kMaxFps = 63;

  // Takes a limit of `fps` frames per second (1 to 63; 0 no limit) and
  // starts afresh: the next frame passes.
  void SetLimit(int fps);
  int Limit() const;
  // The period in slots of 10 ms: 100 / limit, 0 without a limit.
  uint32_t Period() const;
  // Whether a frame arriving at `now_ms` passes.  Every frame passes
  // without a limit.
  bool Admit(uint32_t now_ms);
  // Starts afresh and keeps the limit (a new stream).
  void Reset();

 private:
  mutable Mutex mutex_;
  int fps_ ZECAM_GUARDED_BY(mutex_) = 0;
  uint32_t period_ ZECAM_GUARDED_BY(mutex_) = 0;
  // The slot the next frame is due at; none before the first pass.
  bool scheduled_ ZECAM_GUARDED_BY(mutex_) = false;
  uint32_t dueSlot_ ZECAM_GUARDED_BY(mutex_) = 0;
};

}  // namespace zecam

#endif  // ZECAM_API_FRAME_RATE_LIMIT_H
