// The controller's side of an engine: the callback table an engine calls
// back through, and the caller-supplied hooks copied into every engine.
#ifndef ZECAM_PIPELINE_PL_HOOKS_H
#define ZECAM_PIPELINE_PL_HOOKS_H

#include <cstdint>

#include "pipeline/bayer.h"

namespace zecam {

// Entry points an engine calls back into its controller, in table order.
// Stages call them on the fill thread and the worker threads; the grab
// thread calls the exposure hand-over.
class PlEngineHost {
 public:
  virtual void EventProc(uint32_t event) = 0;
  virtual void ExpoProcBoth(uint16_t gain) = 0;
  virtual void AwbTempTintDone(int32_t temp, int32_t tint) = 0;
  virtual void AwbGainsDone(const int32_t gains[3]) = 0;
  virtual void AbbDone(const uint16_t black[3]) = 0;
  virtual void FfcNotice() = 0;
  virtual void DfcNotice() = 0;
  virtual void IspColorMatrix(const double matrix[9]) = 0;
  virtual void IspWhiteBalance(const int32_t gains[3]) = 0;
  virtual void IspBlackBalance(const uint16_t black[3]) = 0;
  // The tone table for the device's gamma: 2^bits entries, bytes from the
  // 8-bit engine at 8 bits, 16-bit values otherwise.
  virtual void IspGamma(const uint8_t* table, uint32_t bits) = 0;
  virtual void IspGamma(const uint16_t* table, uint32_t bits) = 0;
  // The device reported automatic levels (monochrome models with hardware
  // levels), on the fill thread.
  virtual void SaveLevelRange(const uint8_t low[4], const uint8_t high[4]) = 0;

 protected:
  ~PlEngineHost() = default;
};

// The four normalised 256-bin tables (luma, R, G, B) of a frame.
using HistogramCallback = void (*)(const float* luma, const float* red, const float* green,
                                   const float* blue, void* context);
// Full-depth counts of a frame: the counts (one array for grey images;
// red, green, blue one after the other for colour ones), the work depth in
// bits (OR 0x8000 for grey images), the context and the bytes of one array.
using RawHistogramCallback = void (*)(const uint32_t* counts, uint32_t bits, void* context,
                                      uint32_t array_bytes);

// Hooks the caller installs through the camera instance; the controller
// keeps them and copies them into every new engine.  None is owned.
struct PlCallerHooks {
  HistogramCallback histogram = nullptr;  // per-frame histogram request
  void* histogramContext = nullptr;
  uint32_t histogramCount = 0;  // bit 0: one frame only
  RawHistogramCallback rawHistogram = nullptr;
  void* rawHistogramContext = nullptr;
  DemosaicCallback demosaic = nullptr;
  void* demosaicContext = nullptr;
  const uint8_t* curve8 = nullptr;
  const uint16_t* curve16 = nullptr;
  const uint8_t* linear8 = nullptr;
  const uint16_t* linear16 = nullptr;
};

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_HOOKS_H
