// Worker threads of a colour engine and the hand-over of rows to them.
//
// A colour engine splits the per-pixel stages of a frame into runs of rows
// that the workers and the thread that splits the frame take one after the
// other as each gets to them, so that a thread the machine runs late takes
// fewer runs instead of holding the frame up.  Up to three workers are
// created once when the stream starts and parked on their own wake object
// between hand-overs; one shared "done" object counts the workers that
// have finished.  0 workers means the splitting thread does all the work.
// What the rows get is a BandTask, set before any worker is woken; a frame
// may hand over more than once.
//
// Hand-over and stop meet under `handOver`: the splitting thread wakes
// workers only while they run, and only those it can wake (a worker counts
// once its wake object and thread exist).  A worker takes part in a
// hand-over only while rows are left, and the splitting thread takes runs
// until none are left and then waits for every worker that took part, so
// it never reads the image while a worker still writes it; a worker
// finishes the runs it took before it ends, which releases a waiting
// splitting thread when a stop comes.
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

// The rows of one hand-over, handed out a run at a time.
class BandRows {
 public:
  // The next run: rows `*first` to *first + *rows - 1; false when none is
  // left.
  virtual bool Next(int* first, int* rows) = 0;

 protected:
  ~BandRows() = default;
};

// The work of one hand-over.  Run(slot, rows) processes runs taken from
// `rows` until none is left; `slot` is the worker's index, or kMaxWorkers
// for the splitting thread, so that each thread has scratch of its own.
// The threads of one hand-over run at the same time, each Run once.
class BandTask {
 public:
  virtual void Run(unsigned slot, BandRows& rows) const = 0;

 protected:
  ~BandTask() = default;
};

// The engine's worker bookkeeping and the per-hand-over fields.  The
// splitting thread writes the hand-over fields before it signals the wake
// objects, whose mutexes publish them to the workers.
struct PlWorkers {
  std::atomic<uint8_t> running{0};  // `workersRunning`
  // Orders a hand-over with the start and the stop.
  Mutex handOver;
  uint32_t count ZECAM_GUARDED_BY(handOver) = 0;  // threads actually created
  std::array<std::thread, kMaxWorkers> threads;
  std::array<std::unique_ptr<SyncObject>, kMaxWorkers> wake;
  // Made by the first start and kept for the engine's life: a splitting
  // thread may still be leaving its wait when a stop has ended.
  std::unique_ptr<SyncObject> done;

  // Per hand-over: the task, the rows not yet handed out and the workers
  // that took part (bit j: worker j).
  const BandTask* task ZECAM_GUARDED_BY(handOver) = nullptr;
  int nextRow ZECAM_GUARDED_BY(handOver) = 0;
  int endRow ZECAM_GUARDED_BY(handOver) = 0;
  int runRows ZECAM_GUARDED_BY(handOver) = 1;
  uint32_t joined ZECAM_GUARDED_BY(handOver) = 0;

  uint32_t Count() ZECAM_EXCLUDES(handOver) {
    MutexLock lock(handOver);
    return count;
  }
};

// Starts up to `count` workers (at most kMaxWorkers); only those actually
// created (with their wake objects) are counted, in order, so worker j
// always exists for j below the count.
void StartWorkers(PlWorkers& workers, unsigned count);

// Wakes and joins the workers, each after the band it was handed, if any.
void StopWorkers(PlWorkers& workers);

// Runs `task` on `rows` rows, handed out to the calling thread and to the
// running workers in runs of at most `run_rows` (fewer when a frame has
// too few rows to give each thread several runs), and returns once all
// are done: the workers that took part (bit j: worker j), whose slots hold
// this hand-over's results.
uint32_t RunBands(PlWorkers& workers, int rows, int run_rows, const BandTask& task);

// Worker threads for a stream: none on monochrome models, models with an
// ISP, machines with fewer than 4 processors or engines without the
// multi-thread flag; else 1 below 8 processors and 3 from 8 on.
unsigned SelectWorkerCount(uint64_t model_flags, unsigned cpu_count, bool multi_thread);

// Test seam: the next `successes` wake objects are made and every later one
// fails, until called again with -1 (never fail).
void FailWorkerWakeAfterForTesting(int successes);

// Test seam: `observer` runs on a worker with its index when it takes part
// in a hand-over, before it takes any rows, and on the splitting thread
// with kMaxWorkers before that thread takes its first rows (an empty
// function removes it).  Set it while no worker runs.
void ObserveWorkerBandsForTesting(std::function<void(unsigned)> observer);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_WORKERS_H
