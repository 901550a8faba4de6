// Worker threads of a colour engine.
//
// A colour engine may split the per-pixel colour stages of a frame into
// horizontal bands: up to three workers each take one band while the fill
// thread processes the last band itself.  Threads are created once when the
// stream starts and parked on their own wake object between frames; one
// shared "done" object counts finished bands.  0 workers means the fill
// thread does all the work.
#ifndef ZECAM_PIPELINE_PL_WORKERS_H
#define ZECAM_PIPELINE_PL_WORKERS_H

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace zecam {

constexpr unsigned kMaxWorkers = 3;

// A mutex, a condition variable and a counter: wake objects are signalled
// by setting the counter to 1, the done object by adding to it.
struct SyncObject {
  std::mutex mutex;
  std::condition_variable cond;
  int32_t counter = 0;

  void Set(int32_t value);
  void Add(int32_t value);
  // Waits while the counter is <= 0, then consumes it.
  void WaitSignalled();
  // Waits while the counter is below `target`, then resets it.
  void WaitAtLeast(int32_t target);
};

// The engine's worker bookkeeping and the per-frame hand-over.  The fill
// thread writes the hand-over fields before it signals the wake objects,
// whose mutexes publish them to the workers.
struct PlWorkers {
  std::atomic<uint8_t> running{0};  // `workersRunning`
  uint32_t count = 0;               // threads actually created
  std::array<std::thread, kMaxWorkers> threads;
  std::array<std::unique_ptr<SyncObject>, kMaxWorkers> wake;
  std::unique_ptr<SyncObject> done;

  // Per-frame hand-over.
  std::array<void*, kMaxWorkers> bandStart{};
  std::array<uint32_t, kMaxWorkers> bandRows{};
  uint32_t bandWidth = 0;  // pixels of every band row
  uint8_t bandChrome = 0;
};

// Worker threads for a stream: none on monochrome models, models with an
// ISP, machines with fewer than 4 processors or engines without the
// multi-thread flag; else 1 below 8 processors and 3 from 8 on.
unsigned SelectWorkerCount(uint64_t model_flags, unsigned cpu_count, bool multi_thread);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_WORKERS_H
