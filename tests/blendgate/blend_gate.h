// The stitching canvas's blending thread held in its blend hook: every frame
// it takes waits there until the gate opens, so that a test can look at the
// canvas, or end a run, while a blend is in progress.  The hook shares the
// gate's state, so the canvas may outlive the gate; the gate opens when it
// goes.
//
// A gate may hold for a limited time only: a frame that waited that long
// goes on unopened and is counted, so that a test whose GUI thread waited
// for the blend fails on the count instead of hanging.
#ifndef ZECAM_TESTS_BLENDGATE_BLEND_GATE_H
#define ZECAM_TESTS_BLENDGATE_BLEND_GATE_H

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "livestitch/vxblend.h"

namespace zecam::test {

class BlendGate {
 public:
  static constexpr std::chrono::milliseconds kForever = std::chrono::milliseconds::max();
  // A hold that outlasts any test's work on a loaded machine.
  static constexpr std::chrono::milliseconds kLongHold = std::chrono::minutes(1);

  explicit BlendGate(CVxBlend& canvas, std::chrono::milliseconds hold = kForever)
      : state_(std::make_shared<State>()) {
    canvas.setBlendHookForTesting([state = state_, hold] {
      std::unique_lock<std::mutex> lock(state->mutex);
      ++state->entered;
      state->changed.notify_all();
      const auto open = [&] { return state->open; };
      if (hold == kForever) {
        state->changed.wait(lock, open);
      } else if (!state->changed.wait_for(lock, hold, open)) {
        ++state->leftUnopened;
      }
    });
  }
  ~BlendGate() { open(); }
  BlendGate(const BlendGate&) = delete;
  BlendGate& operator=(const BlendGate&) = delete;

  // Waits until `count` frames reached the gate, at most `limit`; whether
  // they did.
  bool awaitEntered(int count, std::chrono::milliseconds limit = kForever) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    const auto reached = [&] { return state_->entered >= count; };
    if (limit == kForever) {
      state_->changed.wait(lock, reached);
      return true;
    }
    return state_->changed.wait_for(lock, limit, reached);
  }
  void open() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }
  // The frames that reached the gate so far.
  int entered() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->entered;
  }
  // The frames that went on because the hold ran out.
  int leftUnopened() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->leftUnopened;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    int leftUnopened = 0;
    bool open = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_BLENDGATE_BLEND_GATE_H
