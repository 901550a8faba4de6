// A stitching canvas's blending thread held in its test seam: a frame it
// takes waits there until the test releases it, so that a test can end a
// run while a blend is in progress and see that nothing on the GUI thread
// waited for it.  The hook waits at most a minute, so that a call that did
// wait shows as a blend that left the hook unreleased instead of a test
// that hangs.
#ifndef NELVA_TESTS_APP_HELD_BLEND_H
#define NELVA_TESTS_APP_HELD_BLEND_H

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "livestitch/vxblend.h"

namespace nelva::test {

class HeldBlend {
 public:
  // The state is shared with the hook: the canvas may outlive this.
  explicit HeldBlend(CVxBlend& canvas) : state_(std::make_shared<State>()) {
    canvas.setBlendHookForTesting([state = state_] {
      std::unique_lock<std::mutex> lock(state->mutex);
      ++state->entered;
      state->changed.notify_all();
      state->changed.wait_for(lock, kHold, [&] { return state->released; });
      if (!state->released) ++state->leftUnreleased;
    });
  }
  ~HeldBlend() { release(); }
  HeldBlend(const HeldBlend&) = delete;
  HeldBlend& operator=(const HeldBlend&) = delete;

  // Waits until a frame is held; false when none came within the hold.
  bool awaitHeld() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, kHold, [&] { return state_->entered > 0; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  // Frames that gave up waiting: something held the test until the hold
  // ran out.
  int leftUnreleased() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->leftUnreleased;
  }

 private:
  static constexpr std::chrono::minutes kHold{1};
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    int leftUnreleased = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_HELD_BLEND_H
