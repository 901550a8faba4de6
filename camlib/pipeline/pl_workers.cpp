// Worker threads and the band hand-over.

#include "pipeline/pl_workers.h"

#include <algorithm>
#include <new>
#include <utility>

#include "api/failure_seam.h"
#include "api/log.h"
#include "api/model_table.h"
#include "api/thread_launch.h"
#include "pipeline/pixel_format.h"

namespace zecam {
namespace {

FailureSeam g_wake_seam;
std::function<void(unsigned)> g_band_observer;

// The rows of the hand-over in progress.
class HandOverRows final : public BandRows {
 public:
  explicit HandOverRows(PlWorkers& w) : w_(w) {}

  bool Next(int* first, int* rows) override {
    MutexLock lock(w_.handOver);
    if (w_.nextRow >= w_.endRow) return false;
    *first = w_.nextRow;
    *rows = std::min(w_.runRows, w_.endRow - w_.nextRow);
    w_.nextRow += *rows;
    return true;
  }

 private:
  PlWorkers& w_;
};

void WorkerBody(PlWorkers* w, unsigned index) {
  ZLOG_DEBUG("%s: <--", "threadBottom");
  HandOverRows rows(*w);
  while (w->wake[index]->WaitSignalled(w->running)) {
    const BandTask* task;
    {
      MutexLock lock(w->handOver);
      // A hand-over that has no rows left (or that ended before this
      // worker came to it) goes on without it.
      task = w->task;
      if (!task || w->nextRow >= w->endRow) continue;
      w->joined |= 1u << index;
    }
    if (g_band_observer) g_band_observer(index);
    task->Run(index, rows);
    w->done->Add(1);
  }
  ZLOG_DEBUG("%s: -->", "threadBottom");
}

}  // namespace

void SyncObject::Set(int32_t value) {
  std::lock_guard<std::mutex> lock(mutex);
  counter = value;
  cond.notify_all();
}

void SyncObject::Add(int32_t value) {
  std::lock_guard<std::mutex> lock(mutex);
  counter += value;
  cond.notify_all();
}

void SyncObject::Notify() {
  std::lock_guard<std::mutex> lock(mutex);
  cond.notify_all();
}

bool SyncObject::WaitSignalled(const std::atomic<uint8_t>& running) {
  std::unique_lock<std::mutex> lock(mutex);
  cond.wait(lock, [&] { return counter > 0 || !running.load(); });
  if (counter <= 0) return false;
  counter = 0;
  return true;
}

void SyncObject::WaitAtLeast(int32_t target) {
  std::unique_lock<std::mutex> lock(mutex);
  ++waiting;
  cond.wait(lock, [&] { return counter >= target; });
  --waiting;
  counter = 0;
}

bool SyncObject::HasWaiter() {
  std::lock_guard<std::mutex> lock(mutex);
  return waiting > 0;
}

unsigned SelectWorkerCount(uint64_t model_flags, unsigned cpu_count, bool multi_thread) {
  if ((model_flags & kModelMono) || (model_flags & kModelIsp) || cpu_count < 4 || !multi_thread)
    return 0;
  return cpu_count < 8 ? 1 : kMaxWorkers;
}

void FailWorkerWakeAfterForTesting(int successes) { g_wake_seam.FailAfter(successes); }

void ObserveWorkerBandsForTesting(std::function<void(unsigned)> observer) {
  g_band_observer = std::move(observer);
}

void StartWorkers(PlWorkers& w, unsigned count) {
  count = std::min(count, kMaxWorkers);
  if (count == 0 || w.running.load()) return;
  if (!w.done) w.done.reset(new (std::nothrow) SyncObject);
  if (!w.done) return;
  w.done->Set(0);
  MutexLock lock(w.handOver);
  w.running = 1;
  for (unsigned i = 0; i < count; ++i) {
    if (g_wake_seam.Pass()) w.wake[i].reset(new (std::nothrow) SyncObject);
    if (!w.wake[i]) {
      ZLOG_ERROR("%s: no wake object for worker %u", "PL_Start", i);
      break;
    }
    if (!StartThread(w.threads[i], [&w, i] { WorkerBody(&w, i); })) {
      ZLOG_ERROR("%s: worker %u not started", "PL_Start", i);
      w.wake[i].reset();
      break;
    }
    ++w.count;
  }
  if (w.count == 0) w.running = 0;
}

void StopWorkers(PlWorkers& w) {
  uint32_t count;
  {
    MutexLock lock(w.handOver);
    if (!w.running.load()) return;
    w.running = 0;
    count = w.count;
  }
  // No band is handed out from here on.  Each worker ends after the band it
  // holds, which releases a splitting thread waiting for it.
  for (unsigned i = 0; i < count; ++i) w.wake[i]->Notify();
  for (unsigned i = 0; i < count; ++i) {
    w.threads[i].join();
    w.wake[i].reset();
  }
  MutexLock lock(w.handOver);
  w.count = 0;
}

// Runs each thread of a hand-over may take at least, so that a thread
// that comes late or runs slow leaves little for the others to wait for.
constexpr int kRunsPerThread = 8;

uint32_t RunBands(PlWorkers& w, int rows, int run_rows, const BandTask& task) {
  {
    MutexLock lock(w.handOver);
    const uint32_t n = w.running.load() ? w.count : 0;
    w.task = &task;
    w.nextRow = 0;
    w.endRow = rows;
    const int threads = static_cast<int>(n) + 1;
    w.runRows = std::clamp(rows / (kRunsPerThread * threads), 1, std::max(run_rows, 1));
    w.joined = 0;
    for (uint32_t j = 0; j < n; ++j) w.wake[j]->Set(1);
  }
  if (g_band_observer) g_band_observer(kMaxWorkers);
  HandOverRows own(w);
  task.Run(kMaxWorkers, own);
  // No run is left, so no worker joins any more.
  uint32_t joined;
  {
    MutexLock lock(w.handOver);
    joined = w.joined;
  }
  const int taking_part = __builtin_popcount(joined);
  if (taking_part) w.done->WaitAtLeast(taking_part);
  MutexLock lock(w.handOver);
  w.task = nullptr;
  return joined;
}

}  // namespace zecam
