// Bodies of the frame-pass stages; see the header for which ones are
// pass-through until their kernels are wired in.

#include "pipeline/pl_stages.h"

#include <algorithm>
#include <cstring>

#include "api/implcfg.h"

namespace zecam {
namespace {

// Writes each raw sample into every channel of its work-buffer pixel.
template <typename T>
void ExpandGrey(const PlEngine<T>& e, const PlFrame<T>& f) {
  const int ch = e.outChannels;
  const size_t pitch = RowPitch<T>(f.width, ch);
  for (int i = 0; i < f.height; ++i) {
    const T* src = f.raw + static_cast<size_t>(i) * f.width;
    const int row = e.upsideDown ? i : f.height - 1 - i;
    T* dst = f.work + static_cast<size_t>(row) * pitch;
    for (int x = 0; x < f.width; ++x)
      for (int c = 0; c < ch; ++c) dst[x * ch + c] = src[x];
  }
}

}  // namespace

int StageRegionBayerIndex(int bayer, const Rect* roi) {
  if (!roi || bayer > 3) return bayer;
  return bayer ^ ((roi->left & 1) ? 1 : 0) ^ ((roi->top & 1) ? 2 : 0);
}

template <typename T>
void StageNotifyWhiteBalance(PlEngine<T>& e) {
  if (!e.host) return;
  if (!e.config || e.config->wb_temptint)
    e.host->AwbTempTintDone(static_cast<int32_t>(e.settings.wbTemp),
                            static_cast<int32_t>(e.settings.wbTint));
  else
    e.host->AwbGainsDone(e.wbGain);
}

template <typename T>
void StageHardwareLevels(PlEngine<T>&, PlFrame<T>&) {}
template <typename T>
void StageFfcAccumulate(PlEngine<T>&, PlFrame<T>&) {}
template <typename T>
void StageFfcCorrect(PlEngine<T>&, PlFrame<T>&) {}
template <typename T>
void StageDfcAccumulate(PlEngine<T>&, PlFrame<T>&) {}
template <typename T>
void StageDfcCorrect(PlEngine<T>&, PlFrame<T>&) {}
template <typename T>
void StageBlackBalanceFromSums(PlEngine<T>&, const double*, const double*) {}
template <typename T>
void StageWhiteBalanceFromSums(PlEngine<T>&, const double*, const double*) {}
template <typename T>
void StageSubtractBlack(PlEngine<T>&, PlFrame<T>&) {}
template <typename T>
void StageSubtractBayerBlack(PlEngine<T>&, PlFrame<T>&) {}
template <typename T>
void StageApplyBayerLuts(PlEngine<T>&, PlFrame<T>&) {}

template <typename T>
void StageLinearTable(PlEngine<T>& e, PlFrame<T>& f) {
  const T* table = e.linearLut;
  const size_t n = static_cast<size_t>(f.width) * f.height;
  for (size_t i = 0; i < n; ++i) f.raw[i] = table[f.raw[i]];
}

template <typename T>
void StageMonoExpand(PlEngine<T>& e, PlFrame<T>& f) {
  ExpandGrey(e, f);
}

template <typename T>
void StageDemosaic(PlEngine<T>& e, PlFrame<T>& f) {
  ExpandGrey(e, f);
}

template <typename T>
void StageVignette(PlEngine<T>&, T*, int, int, int) {}
template <typename T>
void StageColorProcess(PlEngine<T>&, T*, int, int, uint8_t) {}
template <typename T>
void StageToneGrey(PlEngine<T>&, PlFrame<T>&) {}
template <typename T>
void StageHistogram(PlEngine<T>&, const T*, int, int, uint32_t[4][256], bool) {}
template <typename T>
void StageHistogramFromStatistics(PlEngine<T>&, PlFrame<T>&) {}
template <typename T>
void StageHistogramCallback(PlEngine<T>&) {}
template <typename T>
void StageRawHistogramCallback(PlEngine<T>&, PlFrame<T>&, bool) {}
template <typename T>
void StageLevelRange(PlEngine<T>&, T*, int, int) {}
template <typename T>
void StageCurve(PlEngine<T>&, T*, int, int) {}
template <typename T>
void StageSharpen(PlEngine<T>&, PlFrame<T>&) {}
template <typename T>
void StageMarkAuxRect(PlEngine<T>&, PlFrame<T>&) {}
template <typename T>
void StageFlipRotate(PlEngine<T>&, PlFrame<T>&) {}

void StageNarrowTo8(const uint16_t* src, uint8_t* dst, int width, int height, int channels,
                    int bits) {
  const size_t src_pitch = RowPitch<uint16_t>(width, channels);
  const size_t dst_pitch = RowPitch<uint8_t>(width, channels);
  const int shift = bits - 8;
  const size_t samples = static_cast<size_t>(width) * channels;
  for (int r = 0; r < height; ++r) {
    const uint16_t* s = src + r * src_pitch;
    uint8_t* d = dst + r * dst_pitch;
    for (size_t j = 0; j < samples; ++j) d[j] = static_cast<uint8_t>(s[j] >> shift);
  }
}

template <typename S>
void StageResizeOutput(const S* src, int src_width, int src_height, S* dst, int dst_width,
                       int dst_height, int channels) {
  if (src == dst && src_width == dst_width && src_height == dst_height) return;
  const size_t src_pitch = RowPitch<S>(src_width, channels);
  const size_t dst_pitch = RowPitch<S>(dst_width, channels);
  const size_t row = static_cast<size_t>(std::min(src_width, dst_width)) * channels;
  const int rows = std::min(src_height, dst_height);
  for (int r = 0; r < rows; ++r)
    std::memmove(dst + r * dst_pitch, src + r * src_pitch, row * sizeof(S));
}

void StageYuv422ToRgb(const uint8_t* src, uint32_t fourcc, int width, int height, uint8_t* dst,
                      size_t dst_pitch, int channels) {
  // Luma of the two pixels of a 4-byte group, by byte position.
  constexpr uint32_t kVuyy = 0x59595556;
  const int first = fourcc == kVuyy ? 3 : 1;
  const int second = fourcc == kVuyy ? 2 : 3;
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * width * 2;
    uint8_t* d = dst + y * dst_pitch;
    for (int x = 0; x + 1 < width; x += 2) {
      const uint8_t* group = s + x * 2;
      for (int c = 0; c < channels; ++c) {
        d[x * channels + c] = group[first];
        d[(x + 1) * channels + c] = group[second];
      }
    }
  }
}

void StageProcessRgbFrame(PlEngine<uint8_t>&, PlFrame<uint8_t>&) {}

#define ZECAM_INSTANTIATE_STAGES(T)                                                          \
  template void StageHardwareLevels<T>(PlEngine<T>&, PlFrame<T>&);                           \
  template void StageFfcAccumulate<T>(PlEngine<T>&, PlFrame<T>&);                            \
  template void StageFfcCorrect<T>(PlEngine<T>&, PlFrame<T>&);                               \
  template void StageDfcAccumulate<T>(PlEngine<T>&, PlFrame<T>&);                            \
  template void StageDfcCorrect<T>(PlEngine<T>&, PlFrame<T>&);                               \
  template void StageBlackBalanceFromSums<T>(PlEngine<T>&, const double*, const double*);    \
  template void StageWhiteBalanceFromSums<T>(PlEngine<T>&, const double*, const double*);    \
  template void StageNotifyWhiteBalance<T>(PlEngine<T>&);                                    \
  template void StageSubtractBlack<T>(PlEngine<T>&, PlFrame<T>&);                            \
  template void StageSubtractBayerBlack<T>(PlEngine<T>&, PlFrame<T>&);                       \
  template void StageApplyBayerLuts<T>(PlEngine<T>&, PlFrame<T>&);                           \
  template void StageLinearTable<T>(PlEngine<T>&, PlFrame<T>&);                              \
  template void StageMonoExpand<T>(PlEngine<T>&, PlFrame<T>&);                               \
  template void StageDemosaic<T>(PlEngine<T>&, PlFrame<T>&);                                 \
  template void StageVignette<T>(PlEngine<T>&, T*, int, int, int);                           \
  template void StageColorProcess<T>(PlEngine<T>&, T*, int, int, uint8_t);                   \
  template void StageToneGrey<T>(PlEngine<T>&, PlFrame<T>&);                                 \
  template void StageHistogram<T>(PlEngine<T>&, const T*, int, int, uint32_t[4][256], bool); \
  template void StageHistogramFromStatistics<T>(PlEngine<T>&, PlFrame<T>&);                  \
  template void StageHistogramCallback<T>(PlEngine<T>&);                                     \
  template void StageRawHistogramCallback<T>(PlEngine<T>&, PlFrame<T>&, bool);               \
  template void StageLevelRange<T>(PlEngine<T>&, T*, int, int);                              \
  template void StageCurve<T>(PlEngine<T>&, T*, int, int);                                   \
  template void StageSharpen<T>(PlEngine<T>&, PlFrame<T>&);                                  \
  template void StageMarkAuxRect<T>(PlEngine<T>&, PlFrame<T>&);                              \
  template void StageFlipRotate<T>(PlEngine<T>&, PlFrame<T>&);                               \
  template void StageResizeOutput<T>(const T*, int, int, T*, int, int, int);
ZECAM_INSTANTIATE_STAGES(uint8_t)
ZECAM_INSTANTIATE_STAGES(uint16_t)
#undef ZECAM_INSTANTIATE_STAGES

}  // namespace zecam
