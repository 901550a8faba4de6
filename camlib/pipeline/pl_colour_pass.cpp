// The per-pixel stages of a colour frame in bands.

#include "pipeline/pl_colour_pass.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "pipeline/bayer.h"
#include "pipeline/demosaic.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/histogram.h"
#include "pipeline/image_layout.h"
#include "pipeline/prefetch.h"
#include "pipeline/pl_stages.h"
#include "pipeline/raw_colour.h"
#include "pipeline/stream_store.h"

namespace zecam {
namespace {

// A strip is as many rows as keep about this many bytes of the image in
// the cache while its stages run, two rows at least.
constexpr size_t kStripBytes = 256 * 1024;
constexpr int kMaxStripRows = 64;
// A run handed to a thread is this many strips: runs are few enough that
// taking them costs nothing, and many enough that a thread the machine
// runs late holds no other back.
constexpr int kRunStrips = 4;

template <typename T>
int StripRowsOf(int width, int channels) {
  const size_t row_bytes = RowPitch<T>(width, channels) * sizeof(T);
  return static_cast<int>(std::clamp<size_t>(kStripBytes / row_bytes, 2, kMaxStripRows));
}

// Band slot `slot`'s part of a scratch vector of `per_slot` samples a
// slot, or null when there is none.
template <typename T>
T* SlotOf(std::vector<T>& scratch, size_t per_slot, unsigned slot) {
  if (per_slot == 0 || scratch.size() < (size_t{slot} + 1) * per_slot) return nullptr;
  return scratch.data() + slot * per_slot;
}

template <typename T>
HistogramCounts& CountsOf(PlEngine<T>& e, unsigned slot) {
  return slot < kMaxWorkers ? e.histCountsWorkers[slot] : e.histCounts;
}

// The colour stages of one band, prepared once and run on its strips: the
// colour kernel with the level range and the curve in its pass, or, when
// the histogram is counted, the kernel, the counts and then the level range
// and the curve.
template <typename T>
class BandColour {
 public:
  BandColour(PlEngine<T>& e, const ColourBandJob<T>& job, unsigned slot, int width)
      : e_(e), job_(job), width_(width), counts_(CountsOf(e, slot)) {
    const size_t per_slot = 3 * (size_t{e.MaxSample()} + 1);
    T* scratch = SlotOf(e.bandTables, per_slot, slot);
    if (!job.histogram) {
      colour_.emplace(StageColourKernel(e, job.grey, job.level, job.curve, scratch, false));
      return;
    }
    std::memset(counts_, 0, sizeof(HistogramCounts));
    colour_.emplace(StageColourKernel<T>(e, job.grey, nullptr, nullptr, scratch, false));
    // Sample by sample: a grey frame's samples are equal after the kernel.
    if (job.level[0] || job.curve)
      level_and_curve_.emplace(
          StageColourKernel(e, 0, job.level[0] ? job.level : nullptr, job.curve, scratch, true));
  }

  // `rows` rows from buffer row `first_row` of the work image, at `image`,
  // finished there or, given `into`, into the work image's rows at `into`
  // (past the caches when `past_caches`); `ahead` is asked for meanwhile.
  void Rows(T* image, int rows, int first_row, T* into = nullptr, bool past_caches = false,
            MemorySpan ahead = {}) const {
    if (job_.vignetIndex)
      StageVignette(e_, image, width_, rows,
                    job_.vignetIndex + static_cast<size_t>(first_row) * width_, job_.vignetGain);
    if (into && !job_.histogram)
      return colour_->RunInto(width_, rows, image, into, past_caches, ahead);
    colour_->Run(width_, rows, image, ahead);
    if (job_.histogram) {
      PL_AddToHistogram(e_, job_.grey != 0, image, width_, rows, counts_);
      if (level_and_curve_) level_and_curve_->Run(width_, rows, image);
    }
    if (into) {
      const int channels = e_.outChannels;
      StoreRows(into, image, rows, RowPitch<T>(width_, channels) * sizeof(T),
                static_cast<size_t>(width_) * channels * sizeof(T), past_caches);
    }
  }

 private:
  PlEngine<T>& e_;
  const ColourBandJob<T>& job_;
  int width_;
  HistogramCounts& counts_;
  std::optional<ColourKernel<T>> colour_, level_and_curve_;
};

// The colour stages on bands of buffer rows of a demosaiced work image.
template <typename T>
class ColourTask final : public BandTask {
 public:
  ColourTask(PlEngine<T>& e, const ColourBandJob<T>& job, T* image, int width)
      : e_(e), job_(job), image_(image), width_(width) {}

  void Run(unsigned slot, BandRows& rows) const override {
    const BandColour<T> colour(e_, job_, slot, width_);
    const size_t pitch = RowPitch<T>(width_, e_.outChannels);
    const int strip = StripRowsOf<T>(width_, e_.outChannels);
    int first, count;
    while (rows.Next(&first, &count))
      for (int y = first; y < first + count; y += strip)
        colour.Rows(image_ + y * pitch, std::min(strip, first + count - y), y);
  }

 private:
  PlEngine<T>& e_;
  const ColourBandJob<T>& job_;
  T* image_;
  int width_;
};

// The raw tables on bands of rows of the raw frame, in place.
template <typename T>
class RawTablesTask final : public BandTask {
 public:
  RawTablesTask(const BayerLookUp<T>& look_up, T* raw, int width)
      : look_up_(look_up), raw_(raw), width_(width) {}

  void Run(unsigned, BandRows& rows) const override {
    int first, count;
    while (rows.Next(&first, &count)) {
      T* at = raw_ + static_cast<size_t>(first) * width_;
      LookUpBayerRows(look_up_, first, count, width_, at, at);
    }
  }

 private:
  const BayerLookUp<T>& look_up_;
  T* raw_;
  int width_;
};

// The mosaic rows a band's strips read: the raw frame itself, or its rows
// through the raw tables in the band's scratch, the rows two strips share
// kept from one to the next.
template <typename T>
class MosaicWindow {
 public:
  MosaicWindow(const BayerLookUp<T>* look_up, const T* raw, int width, int height, T* scratch)
      : look_up_(look_up), raw_(raw), width_(width), height_(height), scratch_(scratch) {}

  // Rows `from` to `to` - 1, as far as the frame has them.
  MosaicRows<T> Take(int from, int to) {
    if (!look_up_) return {raw_, 0};
    from = std::max(from, 0);
    to = std::min(to, height_);
    const size_t w = static_cast<size_t>(width_);
    if (from >= first_ && from < end_) {
      std::memmove(scratch_, scratch_ + (from - first_) * w, (end_ - from) * w * sizeof(T));
    } else {
      end_ = from;
    }
    first_ = from;
    const int looked_up = to - end_;
    LookUpBayerRows(*look_up_, end_, looked_up, width_, raw_ + end_ * w,
                    scratch_ + (end_ - first_) * w);
    end_ = to;
    // As many raw rows as were looked up now, as far as the frame has them:
    // what the next strip looks up.
    const int next = std::max(std::min(looked_up, height_ - to), 0);
    next_ = {reinterpret_cast<const uint8_t*>(raw_ + to * w), next * w * sizeof(T)};
    return {scratch_, first_};
  }

  // The raw rows the next Take looks up, to be asked for meanwhile (none
  // when the mosaic is read as it is).
  MemorySpan Next() const { return next_; }

 private:
  const BayerLookUp<T>* look_up_;
  const T* raw_;
  int width_, height_;
  T* scratch_;
  int first_ = 0, end_ = 0;  // the rows the scratch holds
  MemorySpan next_;
};

// What a band of the one-pass frame needs beyond the colour stages.
template <typename T>
struct FramePlan {
  const BayerLookUp<T>* look_up = nullptr;  // null: the mosaic is read as it is
  int strip_rows = 0;
  bool past_caches = false;  // strips are stored past the caches
  KernelForm form = KernelForm::kPlain;
};

// Every stage of the frame on bands of image rows, a strip at a time.
template <typename T>
class FrameTask final : public BandTask {
 public:
  FrameTask(PlEngine<T>& e, const PlFrame<T>& f, const ColourBandJob<T>& job,
            const FramePlan<T>& plan)
      : e_(e), f_(f), job_(job), plan_(plan) {}

  void Run(unsigned slot, BandRows& rows) const override {
    const BandColour<T> colour(e_, job_, slot, f_.width);
    const int w = f_.width, h = f_.height, channels = e_.outChannels;
    const size_t pitch = RowPitch<T>(w, channels), rgb_pitch = RowPitch<T>(w, 3);
    const bool top_down = e_.upsideDown != 0;
    // Four-sample pixels keep their fourth sample from the work image, so
    // they are demosaiced and finished there.
    T* strip = channels == 4 ? nullptr : SlotOf(e_.bandStrip, e_.bandStripSamples, slot);
    T* rgb = channels == 1 ? SlotOf(e_.bandStripRgb, e_.bandStripRgbSamples, slot) : nullptr;
    MosaicWindow<T> window(plan_.look_up, f_.raw, w, h,
                           SlotOf(e_.bandMosaic, e_.bandMosaicSamples, slot));
    const double* luma[3];
    LumaTablePointers(e_, luma);
    int first, count;
    while (rows.Next(&first, &count))
      for (int y = first; y < first + count; y += plan_.strip_rows) {
        const int n = std::min(plan_.strip_rows, first + count - y);
        const MosaicRows<T> mosaic = window.Take(y - 1, y + n + 1);
        // The strip's rows in the work image's order: its first buffer row
        // holds image row y top-down, image row y + n - 1 bottom-up.
        const int buffer_row = top_down ? y : h - y - n;
        T* target = strip ? strip : f_.work + buffer_row * pitch;
        if (channels == 1) {
          Demosaic(mosaic, y, n, 3, rgb, rgb_pitch);
          ReduceToLuma(rgb, target, w, n, e_.bgr != 0, luma);
        } else {
          Demosaic(mosaic, y, n, channels, target, pitch);
        }
        if (strip)
          colour.Rows(strip, n, buffer_row, f_.work + buffer_row * pitch, plan_.past_caches,
                      window.Next());
        else
          colour.Rows(target, n, buffer_row, nullptr, false, window.Next());
      }
  }

 private:
  // Image rows y to y + n - 1 into `n` rows of `pitch` samples at `out`,
  // in the work image's order.
  void Demosaic(const MosaicRows<T>& mosaic, int y, int n, int channels, T* out,
                size_t pitch) const {
    const bool top_down = e_.upsideDown != 0;
    const auto step = static_cast<ptrdiff_t>(pitch);
    DemosaicBilinearBand(e_.colorCodes + 4 * f_.bayer, mosaic, f_.width, f_.height, e_.workBits,
                         channels, y, y + n, top_down ? out : out + (n - 1) * step,
                         top_down ? step : -step, plan_.form);
  }

  PlEngine<T>& e_;
  const PlFrame<T>& f_;
  const ColourBandJob<T>& job_;
  const FramePlan<T>& plan_;
};

// The raw tables of the frame: the black level (with `black`), the
// white-balance gains and the caller's linear table, one after the other.
// One of them is used as it is; two or three are composed into the
// engine's raw tables.  False when none applies.
template <typename T>
bool FrameRawLookUp(PlEngine<T>& e, const PlFrame<T>& f, bool black, BayerLookUp<T>* look_up) {
  const PlWbTables<T>* wb = WbGainsDue(e) ? e.frameTables.wb.get() : nullptr;
  // Read once: the caller may remove the table meanwhile.
  const T* linear = LinearTableDue(e) ? e.linearLut.load() : nullptr;
  const int stages = int{black} + (wb != nullptr) + (linear != nullptr);
  if (stages == 0) return false;
  const T* tables[3];
  constexpr size_t n = PlEngine<T>::kTableSize;
  if (stages == 1 && wb) {
    for (int c = 0; c < 3; ++c) tables[c] = wb->Table(c);
  } else if (stages == 1 && linear) {
    tables[0] = tables[1] = tables[2] = linear;
  } else {
    if (e.rawTables.size() < 3 * n) return false;
    for (int c = 0; c < 3; ++c) {
      const T level = black ? FrameBlackLevel(e, c) : T{0};
      const T* gains = wb ? wb->Table(c) : nullptr;
      T* out = e.rawTables.data() + c * n;
      for (size_t v = 0; v < n; ++v) {
        T x = static_cast<T>(v > level ? v - level : 0);
        if (gains) x = gains[x];
        if (linear) x = linear[x];
        out[v] = x;
      }
      tables[c] = out;
    }
  }
  *look_up = PrepareBayerLookUp(f.bayer, tables[0], tables[1], tables[2],
                                FastestKernelForm(e.simdEnabled != 0, KernelForm::kAvx512),
                                e.bayerPairs.empty() ? nullptr : e.bayerPairs.data());
  return true;
}

// Rows a strip of the one-pass frame may have, or 0 when the frame's
// demosaic is not the own bilinear one on a whole frame or the scratch has
// no room for its strips.
template <typename T>
int OnePassStripRows(PlEngine<T>& e, const PlFrame<T>& f, bool tables) {
  int method;
  {
    MutexLock lock(e.settingsLock);
    if (e.hooks.demosaic) return 0;
    method = f.still ? e.settings.stillDemosaic : e.settings.videoDemosaic;
  }
  if (method > 4) method = 0;
  if (method != 0 && !(method == 4 && !e.ippEnabled)) return 0;
  const int channels = e.outChannels;
  if (channels != 1 && channels != 3 && channels != 4) return 0;
  if (!f.raw || !f.work || f.bayer < 0 || f.bayer > 3) return 0;
  if (OwnKernelShape(e.colorCodes + 4 * f.bayer, f.raw, f.width, f.height, 3, f.work) !=
      KernelShape::kWhole)
    return 0;
  // Rows of each slot's scratch, as far as the frame needs them.
  size_t rows = StripRowsOf<T>(f.width, channels);
  if (channels != 4) rows = std::min(rows, e.bandStripSamples / RowPitch<T>(f.width, channels));
  if (channels == 1) rows = std::min(rows, e.bandStripRgbSamples / RowPitch<T>(f.width, 3));
  if (tables) {
    // A strip reads the rows beside it too.
    const size_t window = e.bandMosaicSamples / static_cast<size_t>(f.width);
    rows = std::min(rows, window > 2 ? window - 2 : 0);
  }
  return static_cast<int>(rows);
}

template <typename T>
uint32_t RunColourBands(PlEngine<T>& e, PlFrame<T>& f, const ColourBandJob<T>& job) {
  const ColourTask<T> task(e, job, f.work, f.width);
  return RunBands(e.workers, f.height, kRunStrips * StripRowsOf<T>(f.width, e.outChannels), task);
}

// Combines the splitting thread's counts and those of the workers in
// `workers` (bit j: worker j) into the normalised tables.
template <typename T>
void CombineHistogram(PlEngine<T>& e, uint32_t workers, int width, int height, bool grey) {
  HistogramSet sets[kMaxWorkers + 1] = {e.histCounts};
  size_t count = 1;
  for (unsigned j = 0; j < kMaxWorkers; ++j)
    if (workers & (1u << j)) sets[count++] = e.histCountsWorkers[j];
  PL_NormaliseHistogram(e, sets, count, static_cast<double>(width) * height,
                        grey || e.outChannels < 3);
}

}  // namespace

template <typename T>
void PL_StartWorkers(PlEngine<T>& e, unsigned count) {
  StartWorkers(e.workers, count);
}

template <typename T>
void PL_StopWorkers(PlEngine<T>& e) {
  StopWorkers(e.workers);
}

template <typename T>
void PL_AllocateBandScratch(PlEngine<T>& e) {
  if (e.IsMono()) return;
  const int width = std::max(e.rawWidth, e.outWidth);
  const int channels = e.outChannels;
  const int rows = StripRowsOf<T>(width, channels);
  const size_t slots = kMaxWorkers + 1;
  e.bandMosaicSamples = static_cast<size_t>(rows + 2) * width;
  e.bandMosaic.assign(slots * e.bandMosaicSamples, 0);
  if (channels != 4) {
    e.bandStripSamples = std::max(kStripBytes / sizeof(T), 2 * RowPitch<T>(width, channels));
    e.bandStrip.assign(slots * e.bandStripSamples, 0);
  }
  if (channels == 1) {
    e.bandStripRgbSamples = static_cast<size_t>(rows) * RowPitch<T>(width, 3);
    e.bandStripRgb.assign(slots * e.bandStripRgbSamples, 0);
  }
  e.rawTables.assign(3 * size_t{PlEngine<T>::kTableSize}, 0);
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
void RunFrameStages(PlEngine<T>& e, PlFrame<T>& f, bool black) {
  const ColourBandJob<T> job =
      FrameColourJob(e, e.frameSettings.chrome, e.histogramThisFrame != 0, f.roi);
  BayerLookUp<T> look_up;
  const bool tables = FrameRawLookUp(e, f, black, &look_up);
  uint32_t workers = 0;
  FramePlan<T> plan;
  plan.strip_rows = OnePassStripRows(e, f, tables);
  if (plan.strip_rows > 0) {
    plan.look_up = tables ? &look_up : nullptr;
    plan.past_caches =
        LargerThanLastLevelCache(RowPitch<T>(f.width, e.outChannels) * f.height * sizeof(T));
    plan.form = FastestKernelForm(e.simdEnabled != 0, KernelForm::kAvx512);
    const FrameTask<T> task(e, f, job, plan);
    workers = RunBands(e.workers, f.height, kRunStrips * plan.strip_rows, task);
  } else {
    if (tables) {
      const RawTablesTask<T> task(look_up, f.raw, f.width);
      RunBands(e.workers, f.height, kRunStrips * StripRowsOf<T>(f.width, 1), task);
    }
    StageDemosaic(e, f);
    workers = RunColourBands(e, f, job);
  }
  if (job.histogram) CombineHistogram(e, workers, f.width, f.height, job.grey != 0);
}

template <typename T>
void RunColourStages(PlEngine<T>& e, PlFrame<T>& f) {
  const ColourBandJob<T> job =
      FrameColourJob(e, e.frameSettings.chrome, e.histogramThisFrame != 0, f.roi);
  const uint32_t workers = RunColourBands(e, f, job);
  if (job.histogram) CombineHistogram(e, workers, f.width, f.height, job.grey != 0);
}

template <typename T>
void RunColourStagesAlone(PlEngine<T>& e, const ColourBandJob<T>& job, T* image, int width,
                          int height) {
  ColourBandJob<T> plain = job;
  plain.histogram = false;
  PlWorkers none;
  const ColourTask<T> task(e, plain, image, width);
  RunBands(none, height, height, task);
}

#define ZECAM_INSTANTIATE_COLOUR_PASS(T)                                                       \
  template void PL_StartWorkers<T>(PlEngine<T>&, unsigned);                                    \
  template void PL_StopWorkers<T>(PlEngine<T>&);                                               \
  template void PL_AllocateBandScratch<T>(PlEngine<T>&);                                       \
  template ColourBandJob<T> FrameColourJob<T>(const PlEngine<T>&, uint8_t, bool, const Rect*); \
  template void RunFrameStages<T>(PlEngine<T>&, PlFrame<T>&, bool);                            \
  template void RunColourStages<T>(PlEngine<T>&, PlFrame<T>&);                                 \
  template void RunColourStagesAlone<T>(PlEngine<T>&, const ColourBandJob<T>&, T*, int, int);
ZECAM_INSTANTIATE_COLOUR_PASS(uint8_t)
ZECAM_INSTANTIATE_COLOUR_PASS(uint16_t)
#undef ZECAM_INSTANTIATE_COLOUR_PASS

}  // namespace zecam
