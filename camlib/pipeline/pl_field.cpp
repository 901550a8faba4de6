// Flat-field and dark-field steps on the engine: sums, completion, size
// checks and the kernels of field_correction.h.

#include "pipeline/pl_field.h"

#include "api/log.h"

namespace zecam {
namespace {

template <typename T>
size_t PixelsOf(const PlFrame<T>& f) {
  // Widening the width first makes the product a size_t, so a large frame cannot overflow int.
  return static_cast<size_t>(f.width) * f.height;
}

// Logs the first frame of a size the data do not belong to.
void LogOtherSize(const char* tag, uint8_t* logged, int width, int height, int data_width,
                  int data_height) {
  // The flag lives in the engine and is cleared when new data are completed, so a running stream
  // logs a mismatch once for each set of data.
  if (*logged) return;
  *logged = 1;
  ZLOG_ERROR("%s: frame %dx%d, data %dx%d", tag, width, height, data_width, data_height);
}

// Adds the frame to `sums` when they belong to its size (made for it when
// there are none yet).
template <typename T>
bool Accumulate(FieldSums& sums, const PlFrame<T>& f, const char* tag, uint8_t* logged) {
  // Take fails for two reasons, told apart by the sums: still empty means the allocation failed,
  // otherwise they belong to another frame size.
  if (!sums.Take(f.width, f.height)) {
    if (sums.sum.empty())
      ZLOG_ERROR("%s: no memory for %dx%d sums", tag, f.width, f.height);
    else
      LogOtherSize(tag, logged, f.width, f.height, sums.width, sums.height);
    return false;
  }
  AccumulateField(PixelsOf(f), f.raw, sums.sum.data());
  return true;
}

}  // namespace

template <typename T>
bool PL_CaptureFfc(PlEngine<T>& e, const PlFrame<T>& f) {
  // A refused frame returns before the count goes up, so the count matches the frames actually in
  // the sums.
  if (!Accumulate(e.ffcSum, f, "PL_CaptureFfc", &e.ffcSizeLogged)) return false;
  // With an average of 4, frames one to three only add to the sums and the fourth builds the
  // table. The capture then ends even if PL_FinishFfc could build nothing.
  if (++e.ffcCount >= e.ffcAverage) {
    if (e.IsMono())
      PL_FinishFfcMono(e, f.width, f.height);
    else
      PL_FinishFfc(e, f.width, f.height, f.bayer);
    e.ffcCapturing = 0;
  }
  return true;
}

template <typename T>
void PL_FinishFfcMono(PlEngine<T>& e, int width, int height) {
  // The value 4 stands in the place of a Bayer index and means no mosaic; PL_CaptureDfc passes the
  // same value for monochrome models.
  PL_FinishFfc(e, width, height, 4);
}

template <typename T>
void PL_FinishFfc(PlEngine<T>& e, int width, int height, int bayer) {
  // Sums that are missing or of another size would be read past their end or with the wrong row
  // length, so nothing is built.
  if (e.ffcSum.sum.empty() || e.ffcSum.width != width || e.ffcSum.height != height) return;
  // Built aside: a capture without light keeps the table there was.
  FieldPlanes<uint32_t> gain;
  if (!gain.Allocate(width, height, 1)) {
    ZLOG_ERROR("%s: no memory for %dx%d gains", "PL_FinishFfc", width, height);
    return;
  }
  if (!BuildFlatGains(e.ffcSum.sum.data(), width, height, bayer, e.workBits, gain.data())) {
    ZLOG_ERROR("%s: no light", "PL_FinishFfc");
    return;
  }
  // The old table is replaced only after both failure exits. Clearing the logged flag lets the
  // first mismatch with the new table be reported.
  e.ffcGain = std::move(gain);
  e.ffcPresent = 1;
  e.ffcSizeLogged = 0;
}

template <typename T>
void PL_CorrectFfc(PlEngine<T>& e, PlFrame<T>& f) {
  // The kernel reads one gain for each pixel, so the table must match in size and have a single
  // plane; otherwise the frame stays uncorrected.
  if (!e.ffcGain.SizeIs(f.width, f.height) || e.ffcGain.planes != 1) {
    LogOtherSize("PL_ApplyFfc", &e.ffcSizeLogged, f.width, f.height, e.ffcGain.width,
                 e.ffcGain.height);
    return;
  }
  PL_ApplyFfc(PixelsOf(f), f.raw, e.workBits, e.ffcGain.data(), e.simdEnabled != 0);
}

template <typename T>
bool PL_CaptureDfc(PlEngine<T>& e, const PlFrame<T>& f) {
  if (!Accumulate(e.dfcSum, f, "PL_CaptureDfc", &e.dfcSizeLogged)) return false;
  // True here means the frame was added, not that the dark frame is ready.
  if (++e.dfcCount < e.dfcAverage) return true;
  // Cleared before the allocation below, so a failure there ends the capture too.
  e.dfcCapturing = 0;
  // A dark frame of the same size is reused and overwritten. Otherwise the old one is released
  // before the new one is requested, and dfcPresent is cleared first so that the failure exit
  // leaves no dark field switched on.
  if (!(e.darkFrame.SizeIs(f.width, f.height) && e.darkFrame.planes == 1)) {
    e.darkFrame.clear();
    e.dfcPresent = 0;
    if (!e.darkFrame.Allocate(f.width, f.height, 1)) {
      ZLOG_ERROR("%s: no memory for a %dx%d dark frame", "PL_CaptureDfc", f.width, f.height);
      return true;
    }
  }
  AverageDarkFrame(PixelsOf(f), e.dfcSum.sum.data(), e.dfcAverage, e.darkFrame.data());
  e.dfcPresent = 1;
  e.dfcSizeLogged = 0;
  // The list is derived from the dark frame and holds positions for this frame size, so it has to
  // be rebuilt whenever the dark frame is.
  e.hotPixels = FindHotPixels(e.darkFrame.data(), f.width, f.height, e.IsMono() ? 4 : f.bayer,
                              e.workBits);
  ZLOG_DEBUG("%s: %dx%d, hot pixels = %zu", "PL_CaptureDfc", f.width, f.height,
             e.hotPixels.size());
  return true;
}

template <typename T>
void PL_CorrectDfc(PlEngine<T>& e, PlFrame<T>& f) {
  if (!e.darkFrame.SizeIs(f.width, f.height) || e.darkFrame.planes != 1) {
    LogOtherSize("PL_ApplyDfc", &e.dfcSizeLogged, f.width, f.height, e.darkFrame.width,
                 e.darkFrame.height);
    return;
  }
  PL_ApplyDfc(PixelsOf(f), f.raw, e.darkFrame.data(), e.simdEnabled != 0);
  // Repair comes after the subtraction, so replacement values are taken from neighbours that are
  // already dark-corrected.
  PL_RepairHotPixels(f.width, f.height, f.raw, e);
}

template <typename T>
void PL_CorrectFfcDfc(PlEngine<T>& e, PlFrame<T>& f) {
  const bool flat_fits = e.ffcGain.SizeIs(f.width, f.height) && e.ffcGain.planes == 1;
  const bool dark_fits = e.darkFrame.SizeIs(f.width, f.height) && e.darkFrame.planes == 1;
  // The combined kernel needs both tables. If only the flat field fits, PL_CorrectFfc still
  // corrects the frame, while PL_CorrectDfc logs the size and returns without subtracting or
  // repairing.
  if (!flat_fits || !dark_fits) {
    PL_CorrectFfc(e, f);
    PL_CorrectDfc(e, f);
    return;
  }
  PL_ApplyFfcDfc(PixelsOf(f), f.raw, e.workBits, e.ffcGain.data(), e.darkFrame.data(),
                 e.simdEnabled != 0);
  PL_RepairHotPixels(f.width, f.height, f.raw, e);
}

template <typename T>
void PL_RepairHotPixels(int width, int height, T* raw, PlEngine<T>& e) {
  // The switch is read from frameSettings, the settings of the frame in hand, not from the live
  // settings that a setter may change meanwhile.
  if (!(e.frameSettings.procFlags & kProcHotPixelRepair) || e.hotPixels.empty()) return;
  RepairHotPixels(e.hotPixels, width, height, e.IsMono(), raw);
}

#define ZECAM_INSTANTIATE_PL_FIELD(T)                              \
  template bool PL_CaptureFfc<T>(PlEngine<T>&, const PlFrame<T>&); \
  template void PL_FinishFfcMono<T>(PlEngine<T>&, int, int);       \
  template void PL_FinishFfc<T>(PlEngine<T>&, int, int, int);      \
  template void PL_CorrectFfc<T>(PlEngine<T>&, PlFrame<T>&);       \
  template bool PL_CaptureDfc<T>(PlEngine<T>&, const PlFrame<T>&); \
  template void PL_CorrectDfc<T>(PlEngine<T>&, PlFrame<T>&);       \
  template void PL_CorrectFfcDfc<T>(PlEngine<T>&, PlFrame<T>&);    \
  template void PL_RepairHotPixels<T>(int, int, T*, PlEngine<T>&);
ZECAM_INSTANTIATE_PL_FIELD(uint8_t)
ZECAM_INSTANTIATE_PL_FIELD(uint16_t)
#undef ZECAM_INSTANTIATE_PL_FIELD

}  // namespace zecam
