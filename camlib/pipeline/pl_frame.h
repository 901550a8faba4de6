// The geometry and buffers of one frame pass through an engine.
#ifndef ZECAM_PIPELINE_PL_FRAME_H
#define ZECAM_PIPELINE_PL_FRAME_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/rect.h"

namespace zecam {

template <typename T>
struct PlFrame {
  // width x height samples, rows packed; the raw-domain stages may change
  // them in place.
  T* raw = nullptr;
  // Hardware statistics block behind the pixel data (models with an ISP or
  // hardware levels), or null, and how many of its bytes the device placed.
  const uint8_t* statistics = nullptr;
  size_t statisticsBytes = 0;
  T* work = nullptr;               // outChannels samples a pixel, engine row pitch
  void* output = nullptr;          // the caller's buffer in the engine's output format
  uint16_t* wideOutput = nullptr;  // 16-bit engine: optional second output
  const Rect* roi = nullptr;
  uint8_t bin = 1;
  bool still = false;
  int bayer = 0;  // Bayer order adjusted for the region
  // The frame came as packed colour: `work` holds its RGB image from the
  // start and the raw-domain stages read that image instead of `raw`.
  bool rgbInput = false;
  int width = 0, height = 0;        // processing size
  int outWidth = 0, outHeight = 0;  // output size
};

// Copies the `size` bytes at `offset` of the frame's statistics block into
// `out`; false, with nothing copied, when the device placed no such bytes.
template <typename T>
bool ReadStatistics(const PlFrame<T>& f, size_t offset, void* out, size_t size) {
  if (!f.statistics || offset > f.statisticsBytes || size > f.statisticsBytes - offset)
    return false;
  std::memcpy(out, f.statistics + offset, size);
  return true;
}

// A size divided by the binning factor and made even.
inline int BinnedSize(int size, int bin) {
  if (bin < 2) return size;
  const int v = size / bin;
  return v - (v & 1);
}

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_FRAME_H
