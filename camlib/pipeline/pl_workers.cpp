// Worker threads and the band hand-over of the colour stages.

#include "pipeline/pl_workers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "api/log.h"
#include "api/model_table.h"
#include "api/thread_launch.h"
#include "pipeline/histogram.h"
#include "pipeline/pixel_format.h"
#include "pipeline/pl_colour_pass.h"
#include "pipeline/pl_stages.h"

namespace zecam {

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

void SyncObject::WaitSignalled() {
  std::unique_lock<std::mutex> lock(mutex);
  cond.wait(lock, [this] { return counter > 0; });
  counter = 0;
}

unsigned SelectWorkerCount(uint64_t model_flags, unsigned cpu_count, bool multi_thread) {
  if ((model_flags & kModelMono) || (model_flags & kModelIsp) || cpu_count < 4 || !multi_thread)
    return 0;
  return cpu_count < 8 ? 1 : kMaxWorkers;
}

namespace {

// The colour stages of one band.  Workers skip histogram and level range on
// models with hardware levels when the frame is not binned; the fill
// thread's own band never does.
template <typename T>
void ProcessBand(PlEngine<T>& e, T* band, int rows, int first_row, uint32_t counts[4][256],
                 bool worker, bool normalise) {
  const int width = static_cast<int>(e.workers.bandWidth);
  const uint64_t flags = e.ModelFlags();
  const bool hw_levels = (flags & kModelLevelRangeHw) != 0;
  const uint8_t grey = e.workers.bandChrome;
  if (VignetteDue(e, e.workerRoi)) StageVignette(e, band, width, rows, first_row);
  StageColorProcess(e, band, width, rows, grey);
  const bool skip_levels = worker && e.workerBin < 2 && hw_levels;
  if (e.histogramThisFrame && !skip_levels)
    StageHistogram(e, band, width, rows, grey != 0, counts, normalise);
  if (LevelRangeDue(e) && !skip_levels) StageLevelRange(e, band, width, rows, grey);
  if (e.model->curve_supported && !(flags & kModelIsp)) StageCurve(e, band, width, rows);
}

template <typename T>
void WorkerBody(PlEngine<T>* e, unsigned index) {
  ZLOG_DEBUG("%s: <--", "threadBottom");
  PlWorkers& w = e->workers;
  for (;;) {
    if (!w.running.load()) break;
    w.wake[index]->WaitSignalled();
    if (w.running.load()) {
      const uint32_t rows = w.bandRows[index];
      std::memset(e->histCountsWorkers[index], 0, sizeof e->histCountsWorkers[index]);
      ProcessBand(*e, static_cast<T*>(w.bandStart[index]), static_cast<int>(rows),
                  static_cast<int>(index * rows), e->histCountsWorkers[index], true, false);
    }
    w.done->Add(1);
  }
  ZLOG_DEBUG("%s: -->", "threadBottom");
}

// Combines the fill thread's and the workers' counts into the normalised
// tables.
template <typename T>
void CombineHistogram(PlEngine<T>& e, int width, int height) {
  HistogramSet sets[kMaxWorkers + 1] = {e.histCounts};
  size_t count = 1;
  for (uint32_t j = 0; j < e.workers.count; ++j) sets[count++] = e.histCountsWorkers[j];
  PL_NormaliseHistogram(e, sets, count, static_cast<double>(width) * height,
                        e.workers.bandChrome || e.outChannels < 3);
}

}  // namespace

void SyncObject::WaitAtLeast(int32_t target) {
  std::unique_lock<std::mutex> lock(mutex);
  cond.wait(lock, [&] { return counter >= target; });
  counter = 0;
}

template <typename T>
void PL_StartWorkers(PlEngine<T>& e, unsigned count) {
  PlWorkers& w = e.workers;
  count = std::min(count, kMaxWorkers);
  if (count == 0) return;
  if (!w.done) w.done.reset(new (std::nothrow) SyncObject);
  if (!w.done) return;
  w.done->Set(0);
  w.running = 1;
  for (unsigned i = 0; i < count; ++i) {
    w.wake[i].reset(new (std::nothrow) SyncObject);
    if (!w.wake[i]) break;
    if (!StartThread(w.threads[i], [&e, i] { WorkerBody<T>(&e, i); })) {
      w.wake[i].reset();
      break;
    }
    ++w.count;
  }
  if (w.count == 0) w.running = 0;
}

template <typename T>
void PL_StopWorkers(PlEngine<T>& e) {
  PlWorkers& w = e.workers;
  if (!w.running.load()) return;
  w.running = 0;
  w.done->Add(static_cast<int32_t>(w.count));
  for (unsigned i = 0; i < w.count; ++i) {
    w.wake[i]->Set(1);
    w.threads[i].join();
    w.wake[i].reset();
  }
  w.count = 0;
  w.bandStart.fill(nullptr);
  w.bandRows.fill(0);
}

template <typename T>
void RunColourStages(PlEngine<T>& e, PlFrame<T>& f) {
  PlWorkers& w = e.workers;
  w.bandWidth = static_cast<uint32_t>(f.width);
  w.bandChrome = e.settings.chrome;
  std::memset(e.histCounts, 0, sizeof e.histCounts);
  const uint32_t n = w.running.load() ? w.count : 0;
  if (n == 0) {
    ProcessBand(e, f.work, f.height, 0, e.histCounts, false, true);
    return;
  }
  const uint32_t rows = static_cast<uint32_t>(f.height) / (n + 1);
  const size_t pitch = RowPitch<T>(f.width, e.outChannels);
  for (uint32_t j = 0; j < n; ++j) {
    w.bandRows[j] = rows;
    w.bandStart[j] = f.work + static_cast<size_t>(j) * rows * pitch;
    w.wake[j]->Set(1);
  }
  const uint32_t own_first = n * rows;
  ProcessBand(e, f.work + own_first * pitch, f.height - static_cast<int>(own_first),
              static_cast<int>(own_first), e.histCounts, false, false);
  w.done->WaitAtLeast(static_cast<int32_t>(n));
  if (e.histogramThisFrame) CombineHistogram(e, f.width, f.height);
}

#define ZECAM_INSTANTIATE_WORKERS(T)                        \
  template void PL_StartWorkers<T>(PlEngine<T>&, unsigned); \
  template void PL_StopWorkers<T>(PlEngine<T>&);            \
  template void RunColourStages<T>(PlEngine<T>&, PlFrame<T>&);
ZECAM_INSTANTIATE_WORKERS(uint8_t)
ZECAM_INSTANTIATE_WORKERS(uint16_t)
#undef ZECAM_INSTANTIATE_WORKERS

}  // namespace zecam
