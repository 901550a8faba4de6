// Library time: real monotonic time, optionally sped up for tests.
//
// Library time is anchor_lib + (real - anchor_real) * factor, plus what tests
// moved it forward by hand.  The first three values are kept in one immutable
// record that is swapped atomically when a test changes the factor, so
// readers never see a torn combination; the hand-made offset only grows and
// is a separate counter.

#include "api/clock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zecam::clk {
namespace {

struct TimeBase {
  int64_t anchor_real_us;
  int64_t anchor_lib_us;
  unsigned factor;
  // Library time stays at the anchor until a test moves it.
  bool frozen;
};

int64_t RealNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const TimeBase kRealTime{0, 0, 1, false};
std::atomic<const TimeBase*> g_base{&kRealTime};
std::atomic<int64_t> g_advanced_us{0};
// Sleeps of this thread advance library time instead of waiting.
thread_local bool t_sleeps_step_time = false;

// Library time without the hand-made offset.
int64_t LibUs(const TimeBase& b, int64_t real_us) {
  return b.frozen ? b.anchor_lib_us : b.anchor_lib_us + (real_us - b.anchor_real_us) * b.factor;
}

// Makes `next` (built from the current record and the real time now) the
// current record.
template <typename Next>
void ChangeBase(Next next) {
  static std::mutex change_lock;
  // Old records stay alive: a reader may still hold one.  Tests change the
  // time base a handful of times per process.
  static std::vector<std::unique_ptr<TimeBase>> records;
  std::lock_guard<std::mutex> guard(change_lock);
  const TimeBase* old = g_base.load(std::memory_order_acquire);
  const int64_t real = RealNowUs();
  records.push_back(std::make_unique<TimeBase>(next(*old, real, LibUs(*old, real))));
  g_base.store(records.back().get(), std::memory_order_release);
}

}  // namespace

int64_t NowUs() {
  return LibUs(*g_base.load(std::memory_order_acquire), RealNowUs()) +
         g_advanced_us.load(std::memory_order_acquire);
}

int64_t NowMs() { return NowUs() / 1000; }

std::chrono::microseconds RealDuration(int64_t ms) {
  if (ms <= 0) return std::chrono::microseconds(0);
  const unsigned factor = g_base.load(std::memory_order_acquire)->factor;
  const int64_t us = ms * 1000;
  return std::chrono::microseconds((us + factor - 1) / factor);
}

int64_t RealMs(int64_t ms) {
  if (ms <= 0) return ms;
  const int64_t real = RealDuration(ms).count() / 1000;
  return real > 0 ? real : 1;
}

void SleepMs(int64_t ms) {
  if (ms <= 0) {
    std::this_thread::yield();
    return;
  }
  if (t_sleeps_step_time) {
    g_advanced_us.fetch_add(ms * 1000, std::memory_order_acq_rel);
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(RealDuration(ms));
}

std::chrono::steady_clock::time_point Deadline(int64_t ms) {
  return std::chrono::steady_clock::now() + RealDuration(ms);
}

void SetSpeedupForTesting(unsigned factor) {
  if (factor == 0) factor = 1;
  t_sleeps_step_time = false;
  ChangeBase([factor](const TimeBase&, int64_t real, int64_t lib) {
    return TimeBase{real, lib, factor, false};
  });
}

void FreezeForTesting() {
  ChangeBase([](const TimeBase& old, int64_t real, int64_t lib) {
    return TimeBase{real, lib, old.factor, true};
  });
}

void AdvanceForTesting(int64_t ms) { g_advanced_us.fetch_add(ms * 1000, std::memory_order_acq_rel); }

void StepSleepsOfThisThreadForTesting() {
  FreezeForTesting();
  t_sleeps_step_time = true;
}

}  // namespace zecam::clk
