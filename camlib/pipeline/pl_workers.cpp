// Worker threads and the band hand-over of the colour stages.

#include "pipeline/pl_workers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "api/failure_seam.h"
#include "api/log.h"
#include "api/model_table.h"
#include "api/thread_launch.h"
#include "pipeline/histogram.h"
#include "pipeline/pixel_format.h"
#include "pipeline/pl_colour_pass.h"
#include "pipeline/pl_stages.h"

namespace zecam {
namespace {

FailureSeam g_wake_seam;
std::function<void(unsigned)> g_band_observer;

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

namespace {

// The composing room of band `slot` (a worker's index, or kMaxWorkers for
// the thread that splits the frame).
template <typename T>
T* BandScratch(PlEngine<T>& e, unsigned slot) {
  const size_t per_band = 3 * (size_t{e.MaxSample()} + 1);
  if (e.bandTables.size() < (kMaxWorkers + 1) * per_band) return nullptr;
  return e.bandTables.data() + slot * per_band;
}

// The colour stages of one band of `rows` rows from buffer row `first_row`.
// Without a histogram the level range and the curve run inside the colour
// kernel's pass; with one they follow the counting.
template <typename T>
void ProcessBand(PlEngine<T>& e, const ColourBandJob<T>& job, T* band, int width, int rows,
                 int first_row, uint32_t counts[4][256], unsigned slot) {
  if (rows <= 0) {
    if (job.histogram) std::memset(counts, 0, sizeof(HistogramCounts));
    return;
  }
  if (job.vignetIndex)
    StageVignette(e, band, width, rows, job.vignetIndex + static_cast<size_t>(first_row) * width,
                  job.vignetGain);
  T* scratch = BandScratch(e, slot);
  if (!job.histogram) {
    StageColorProcess(e, band, width, rows, job.grey, job.level, job.curve, scratch);
    return;
  }
  StageColorProcess<T>(e, band, width, rows, job.grey, nullptr, nullptr, scratch);
  StageHistogram(e, band, width, rows, job.grey != 0, counts, false);
  // Sample by sample: a grey frame's samples are equal after the kernel.
  if (job.level[0] || job.curve)
    StageLevelAndCurve(e, band, width, rows, job.level[0] ? job.level : nullptr, job.curve,
                       scratch);
}

template <typename T>
void WorkerBody(PlEngine<T>* e, unsigned index) {
  ZLOG_DEBUG("%s: <--", "threadBottom");
  PlWorkers& w = e->workers;
  while (w.wake[index]->WaitSignalled(w.running)) {
    if (g_band_observer) g_band_observer(index);
    ProcessBand(*e, e->bandJob, static_cast<T*>(w.bandStart[index]), static_cast<int>(w.bandWidth),
                static_cast<int>(w.bandRows[index]), static_cast<int>(w.bandFirstRow[index]),
                e->histCountsWorkers[index], index);
    w.done->Add(1);
  }
  ZLOG_DEBUG("%s: -->", "threadBottom");
}

// Combines the splitting thread's and `workers` workers' counts into the
// normalised tables.
template <typename T>
void CombineHistogram(PlEngine<T>& e, uint32_t workers, int width, int height, bool grey) {
  HistogramSet sets[kMaxWorkers + 1] = {e.histCounts};
  for (uint32_t j = 0; j < workers; ++j) sets[j + 1] = e.histCountsWorkers[j];
  PL_NormaliseHistogram(e, sets, workers + 1, static_cast<double>(width) * height,
                        grey || e.outChannels < 3);
}

}  // namespace

template <typename T>
void PL_StartWorkers(PlEngine<T>& e, unsigned count) {
  PlWorkers& w = e.workers;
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
    if (!StartThread(w.threads[i], [&e, i] { WorkerBody<T>(&e, i); })) {
      ZLOG_ERROR("%s: worker %u not started", "PL_Start", i);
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
  uint32_t count;
  {
    MutexLock lock(w.handOver);
    if (!w.running.load()) return;
    w.running = 0;
    count = w.count;
  }
  // No band is handed out from here on.  Each worker ends after the band it
  // holds, which releases a fill thread waiting for it.
  for (unsigned i = 0; i < count; ++i) w.wake[i]->Notify();
  for (unsigned i = 0; i < count; ++i) {
    w.threads[i].join();
    w.wake[i].reset();
  }
  MutexLock lock(w.handOver);
  w.count = 0;
  w.bandStart.fill(nullptr);
  w.bandRows.fill(0);
}

template <typename T>
ColourBandJob<T> FrameColourJob(const PlEngine<T>& e, uint8_t grey, bool histogram,
                                const Rect* roi) {
  ColourBandJob<T> job;
  job.grey = grey;
  job.histogram = histogram;
  if (VignetteDue(e, roi)) {
    job.vignetIndex = e.frameTables.vignet->index->data();
    job.vignetGain = e.frameTables.vignet->gain.data();
  }
  FrameLevelTables(e, grey || e.outChannels < 3, job.level);
  if (e.model->curve_supported && !(e.ModelFlags() & kModelIsp)) job.curve = e.frameCurve;
  return job;
}

template <typename T>
void RunColourStages(PlEngine<T>& e, PlFrame<T>& f) {
  PlWorkers& w = e.workers;
  e.bandJob = FrameColourJob(e, e.frameSettings.chrome, e.histogramThisFrame != 0, f.roi);
  const size_t pitch = RowPitch<T>(f.width, e.outChannels);
  uint32_t n = 0, rows = 0;
  {
    MutexLock lock(w.handOver);
    if (w.running.load()) n = w.count;
    rows = static_cast<uint32_t>(f.height) / (n + 1);
    if (rows == 0) n = 0;  // every worker's band would be empty
    w.bandWidth = static_cast<uint32_t>(f.width);
    for (uint32_t j = 0; j < n; ++j) {
      w.bandRows[j] = rows;
      w.bandFirstRow[j] = j * rows;
      w.bandStart[j] = f.work + static_cast<size_t>(j) * rows * pitch;
      w.wake[j]->Set(1);
    }
  }
  const uint32_t own_first = n * rows;
  ProcessBand(e, e.bandJob, f.work + own_first * pitch, f.width,
              f.height - static_cast<int>(own_first), static_cast<int>(own_first), e.histCounts,
              kMaxWorkers);
  if (n) w.done->WaitAtLeast(static_cast<int32_t>(n));
  if (e.bandJob.histogram) CombineHistogram(e, n, f.width, f.height, e.bandJob.grey != 0);
}

template <typename T>
void RunColourStagesAlone(PlEngine<T>& e, const ColourBandJob<T>& job, T* image, int width,
                          int height) {
  ColourBandJob<T> plain = job;
  plain.histogram = false;
  ProcessBand(e, plain, image, width, height, 0, e.histCounts, kMaxWorkers);
}

#define ZECAM_INSTANTIATE_WORKERS(T)                                                           \
  template void PL_StartWorkers<T>(PlEngine<T>&, unsigned);                                    \
  template void PL_StopWorkers<T>(PlEngine<T>&);                                               \
  template ColourBandJob<T> FrameColourJob<T>(const PlEngine<T>&, uint8_t, bool, const Rect*); \
  template void RunColourStages<T>(PlEngine<T>&, PlFrame<T>&);                                 \
  template void RunColourStagesAlone<T>(PlEngine<T>&, const ColourBandJob<T>&, T*, int, int);
ZECAM_INSTANTIATE_WORKERS(uint8_t)
ZECAM_INSTANTIATE_WORKERS(uint16_t)
#undef ZECAM_INSTANTIATE_WORKERS

}  // namespace zecam
