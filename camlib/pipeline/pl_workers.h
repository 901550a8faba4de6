// Worker threads of a colour engine.
//
// A colour engine may split the per-pixel colour stages of a frame into
// horizontal bands: up to three workers each take one band while the fill
// thread processes the last band itself.  Threads are created once when the
// stream starts and parked on their own wake object between frames; one
// shared "done" object counts finished bands.  0 workers means the fill
// thread does all the work.
//
// Hand-over and stop meet under `handOver`: the fill thread wakes workers
// only while they run, and only those it can wake (a worker counts once its
// wake object and thread exist).  A worker finishes any band it was handed
// before it ends, so a fill thread waiting for its bands is released when a
// stop comes, and it never reads the work image while a worker still
// writes it.
#ifndef ZECAM_PIPELINE_PL_WORKERS_H
#define ZECAM_PIPELINE_PL_WORKERS_H

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "api/thread_annotations.h"

namespace zecam {

constexpr unsigned kMaxWorkers = 3;

// A mutex, a condition variable and a counter: wake objects are signalled
// by setting the counter to 1, the done object by adding to it.
struct SyncObject {
  std::mutex mutex;
  std::condition_variable cond;
  int32_t counter = 0;
  int32_t waiting = 0;  // threads inside WaitAtLeast

  void Set(int32_t value);
  void Add(int32_t value);
  // Wakes the waiters to look at `running` again.
  void Notify();
  // Waits until the counter is above 0 or `running` is clear; true, with
  // the counter consumed, when it was signalled.
  bool WaitSignalled(const std::atomic<uint8_t>& running);
  // Waits while the counter is below `target`, then resets it.
  void WaitAtLeast(int32_t target);
  bool HasWaiter();
};

// What every band of one frame's colour stages does: set by the thread that
// splits the frame before it wakes any worker, read by every band.
template <typename T>
struct ColourBandJob {
  uint8_t grey = 0;  // grey output (`chrome`)
  // Vignetting: the radius index of the image's first row (width entries a
  // row) and the gain of each index, or null when it does not run.
  const int32_t* vignetIndex = nullptr;
  const double* vignetGain = nullptr;
  bool histogram = false;  // each band counts its histogram
  // The level tables of output samples 0..2 (a grey image's table in all
  // three), or null; the curve table, or null.
  const T* level[3] = {};
  const T* curve = nullptr;
};

// The engine's worker bookkeeping and the per-frame hand-over.  The fill
// thread writes the hand-over fields before it signals the wake objects,
// whose mutexes publish them to the workers.
struct PlWorkers {
  std::atomic<uint8_t> running{0};  // `workersRunning`
  // Orders a frame's hand-over with the start and the stop.
  Mutex handOver;
  uint32_t count ZECAM_GUARDED_BY(handOver) = 0;  // threads actually created
  std::array<std::thread, kMaxWorkers> threads;
  std::array<std::unique_ptr<SyncObject>, kMaxWorkers> wake;
  // Made by the first start and kept for the engine's life: a fill thread
  // may still be leaving its wait when a stop has ended.
  std::unique_ptr<SyncObject> done;

  // Per-frame hand-over.
  std::array<void*, kMaxWorkers> bandStart{};
  std::array<uint32_t, kMaxWorkers> bandRows{};
  std::array<uint32_t, kMaxWorkers> bandFirstRow{};
  uint32_t bandWidth = 0;  // pixels of every band row

  uint32_t Count() ZECAM_EXCLUDES(handOver) {
    MutexLock lock(handOver);
    return count;
  }
};

// Worker threads for a stream: none on monochrome models, models with an
// ISP, machines with fewer than 4 processors or engines without the
// multi-thread flag; else 1 below 8 processors and 3 from 8 on.
unsigned SelectWorkerCount(uint64_t model_flags, unsigned cpu_count, bool multi_thread);

// Test seam: the next `successes` wake objects are made and every later one
// fails, until called again with -1 (never fail).
void FailWorkerWakeAfterForTesting(int successes);

// Test seam: `observer` runs on a worker with its index before each band it
// processes (an empty function removes it).  Set it while no worker runs.
void ObserveWorkerBandsForTesting(std::function<void(unsigned)> observer);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_WORKERS_H
