// The unsharp mask: the own Gaussian, the optimised library's, the band
// loop and the engine's sharpening buffers.
//
// The own Gaussian must give exactly the numbers of its formula, so every
// sum is taken tap by tap in kernel order, as the formula reads, and each
// result divided by the sum of the weights used.  Within a row the taps are
// the same for every sample away from the left and right borders; those
// samples are summed a block at a time, tap after tap, a loop the compiler
// turns into vector instructions without changing any number.

#include "pipeline/unsharp_mask.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "api/aligned_buffer.h"
#include "api/log.h"
#include "pipeline/image_layout.h"
#include "pipeline/ipp_layer.h"
#include "pipeline/kernel_form.h"
#include "pipeline/pl_engine.h"
#include "pipeline/unsharp_step.h"

namespace zecam {
namespace {

// Samples summed together in the blocks of the own Gaussian.
constexpr int kBlock = 64;

// Rows of the band buffers: a band has at most kUsmBandRows + radius - 1
// rows (a short last band joins the one before), the source rows radius
// more on each side.
constexpr int kBlurRows = kUsmBandRows + kUsmMaxRadius;
constexpr int kSourceRows = kBlurRows + 2 * kUsmMaxRadius;

template <typename T>
T RoundSample(double value) {
  return static_cast<T>(static_cast<int>(value + 0.5));
}

// The weights of the own Gaussian and their sums.
struct OwnKernel {
  double w[kUsmMaxKernel];
  int k;
  int radius;
  double sum;  // of every weight, in kernel order

  explicit OwnKernel(int size) : k(size), radius(size / 2) {
    GaussianKernel1D(w, k);
    sum = 0.0;
    for (int i = 0; i < k; ++i) sum += w[i];
  }
  // The sum of the weights of taps `first` ... `last`.
  double Sum(int first, int last) const {
    double s = 0.0;
    for (int i = first; i <= last; ++i) s += w[i];
    return s;
  }
};

// Writes the block's results: every sample in the grey form, the first
// three of each pixel in the colour form (`fourth` set: the block's samples
// are counted from `first`, a sample index of the row).
template <typename T>
[[gnu::always_inline]] inline void StoreBlock(const double* sums, double weight_sum, int count,
                                              size_t first, bool skip_fourth, T* out) {
  for (int j = 0; j < count; ++j) {
    if (skip_fourth && (first + static_cast<size_t>(j)) % 4 == 3) continue;
    out[j] = RoundSample<T>(sums[j] / weight_sum);
  }
}

// Horizontal pass of one row.  Every sample of the row is written (a
// fourth sample too: the vertical pass reads whole blocks).
template <typename T>
[[gnu::always_inline]] inline void HorizontalRowBody(const T* in, T* out, int width, int channels,
                                                     const OwnKernel& kernel) {
  const int r = kernel.radius, ch = channels;
  const auto edge_pixel = [&](int x) {
    for (int c = 0; c < ch; ++c) {
      double sum = 0.0, used = 0.0;
      for (int i = 0; i < kernel.k; ++i) {
        const int col = x + i - r;
        if (col < 0 || col >= width) continue;
        sum += kernel.w[i] * in[col * ch + c];
        used += kernel.w[i];
      }
      out[x * ch + c] = RoundSample<T>(sum / used);
    }
  };
  const int inner_first = std::min(r, width), inner_end = std::max(inner_first, width - r);
  for (int x = 0; x < inner_first; ++x) edge_pixel(x);
  for (int x = inner_end; x < width; ++x) edge_pixel(x);
  const size_t end = static_cast<size_t>(inner_end) * ch;
  for (size_t s = static_cast<size_t>(inner_first) * ch; s < end; s += kBlock) {
    const int count = static_cast<int>(std::min<size_t>(kBlock, end - s));
    double sums[kBlock] = {};
    for (int i = 0; i < kernel.k; ++i) {
      const T* tap = in + s + static_cast<ptrdiff_t>(i - r) * ch;
      const double w = kernel.w[i];
      for (int j = 0; j < count; ++j) sums[j] += w * tap[j];
    }
    StoreBlock(sums, kernel.sum, count, s, false, out + s);
  }
}

// Vertical pass of one row: taps `first` ... `last` of the kernel read the
// rows at `taps[first]` ... `taps[last]`.
template <typename T>
[[gnu::always_inline]] inline void VerticalRowBody(const T* const* taps, int first, int last,
                                                   double weight_sum, const OwnKernel& kernel,
                                                   int width, int channels, T* out) {
  const size_t end = static_cast<size_t>(width) * channels;
  const bool skip_fourth = channels == 4;
  for (size_t s = 0; s < end; s += kBlock) {
    const int count = static_cast<int>(std::min<size_t>(kBlock, end - s));
    double sums[kBlock] = {};
    for (int i = first; i <= last; ++i) {
      const T* tap = taps[i] + s;
      const double w = kernel.w[i];
      for (int j = 0; j < count; ++j) sums[j] += w * tap[j];
    }
    StoreBlock(sums, weight_sum, count, s, skip_fourth, out + s);
  }
}

template <typename T>
void HorizontalRow(const T* in, T* out, int width, int channels, const OwnKernel& kernel) {
  HorizontalRowBody(in, out, width, channels, kernel);
}

template <typename T>
__attribute__((target("avx2"))) void HorizontalRowAvx2(const T* in, T* out, int width, int channels,
                                                       const OwnKernel& kernel) {
  HorizontalRowBody(in, out, width, channels, kernel);
}

template <typename T>
void VerticalRow(const T* const* taps, int first, int last, double weight_sum,
                 const OwnKernel& kernel, int width, int channels, T* out) {
  VerticalRowBody(taps, first, last, weight_sum, kernel, width, channels, out);
}

template <typename T>
__attribute__((target("avx2"))) void VerticalRowAvx2(const T* const* taps, int first, int last,
                                                     double weight_sum, const OwnKernel& kernel,
                                                     int width, int channels, T* out) {
  VerticalRowBody(taps, first, last, weight_sum, kernel, width, channels, out);
}

}  // namespace

void GaussianKernel1D(double* weights, int k) {
  static const double kFixed3[] = {0.25, 0.5, 0.25};
  static const double kFixed5[] = {0.0625, 0.25, 0.375, 0.25, 0.0625};
  static const double kFixed7[] = {0.03125, 0.109375, 0.21875, 0.28125, 0.21875, 0.109375, 0.03125};
  if (k == 3 || k == 5 || k == 7) {
    const double* fixed = k == 3 ? kFixed3 : k == 5 ? kFixed5 : kFixed7;
    std::copy_n(fixed, k, weights);
  } else {
    const double sigma = ((k - 1) * 0.5 - 1) * 0.3 + 0.8;
    for (int i = 0; i < k; ++i) {
      const double x = i - (k - 1) / 2;
      weights[i] = std::exp(-x * x / (2 * sigma * sigma));
    }
  }
  double sum = 0.0;
  for (int i = 0; i < k; ++i) sum += weights[i];
  for (int i = 0; i < k; ++i) weights[i] /= sum;
}

template <typename T>
void UsmGaussianOwn(const T* source, T* blurred, T* scratch, int channels, int width, int height,
                    int k, int first_row, int rows, bool use_vector) {
  if (!source || !blurred || !scratch || width <= 0 || height <= 0 || channels <= 0 || k < 3 ||
      k > kUsmMaxKernel || k % 2 == 0 || first_row < 0 || first_row >= height)
    return;
  if (rows < 0 || rows > height - first_row) rows = height - first_row;
  const OwnKernel kernel(k);
  const int r = kernel.radius;
  const bool avx2 = FastestKernelForm(use_vector) >= KernelForm::kAvx2;
  const size_t pitch = RowPitch<T>(width, channels);
  const int held_first = std::max(0, first_row - r);
  const int held_end = std::min(height, first_row + rows + r);
  const auto held = [&](int y) { return static_cast<size_t>(y - held_first) * pitch; };
  for (int y = held_first; y < held_end; ++y) {
    if (avx2)
      HorizontalRowAvx2(source + held(y), scratch + held(y), width, channels, kernel);
    else
      HorizontalRow(source + held(y), scratch + held(y), width, channels, kernel);
  }
  const T* taps[kUsmMaxKernel];
  for (int y = first_row; y < first_row + rows; ++y) {
    const int first = std::max(0, r - y), last = std::min(k - 1, height - 1 - y + r);
    for (int i = first; i <= last; ++i) taps[i] = scratch + held(y + i - r);
    const double weight_sum = (first == 0 && last == k - 1) ? kernel.sum : kernel.Sum(first, last);
    T* out = blurred + static_cast<size_t>(y - first_row) * pitch;
    if (avx2)
      VerticalRowAvx2(taps, first, last, weight_sum, kernel, width, channels, out);
    else
      VerticalRow(taps, first, last, weight_sum, kernel, width, channels, out);
  }
}

template <typename T>
bool UsmGaussianIpp(const T* source, T* blurred, void* scratch, const void* spec, T* staging_a,
                    T* staging_b, int channels, int width, int height, int first_row, int rows,
                    int radius) {
  const size_t pitch = RowPitch<T>(width, channels);
  const int held_first = std::max(0, first_row - radius);
  const int held_end = std::min(height, first_row + rows + radius);
  // The band's neighbours are in memory wherever the image goes on.
  const int in_memory = (first_row > 0 ? accel::kBorderInMemTop : 0) |
                        (first_row + rows < height ? accel::kBorderInMemBottom : 0);
  const accel::Size band{width, rows};
  const T* band_source = source + static_cast<size_t>(first_row - held_first) * pitch;
  if (channels != 4) {
    const int step = static_cast<int>(pitch * sizeof(T));
    return accel::GaussianFilter<T>(band_source, step, blurred, step, band, 0, spec, scratch,
                                    in_memory) == accel::kStatusOk;
  }
  if (!staging_a || !staging_b) return false;
  const size_t pitch3 = RowPitch<T>(width, 3);
  const int step4 = static_cast<int>(pitch * sizeof(T)),
            step3 = static_cast<int>(pitch3 * sizeof(T));
  return accel::CopyFourToThree<T>(source, step4, staging_a, step3,
                                   accel::Size{width, held_end - held_first}) == accel::kStatusOk &&
         accel::GaussianFilter<T>(staging_a + static_cast<size_t>(first_row - held_first) * pitch3,
                                  step3, staging_b, step3, band, 0, spec, scratch,
                                  in_memory) == accel::kStatusOk &&
         accel::CopyThreeIntoFour<T>(staging_b, step3, blurred, step4, band) == accel::kStatusOk;
}

namespace {

// The optimised library's Gaussian for (radius, width, height): made when
// the key changes, kept otherwise.  False when there is none for this
// frame; a failed size query changes nothing and is tried with the next
// frame, as is a failed allocation.
template <typename T>
bool IppBlurReady(PlEngine<T>& e, int radius, int width, int height) {
  const std::array<int32_t, 3> key{radius, width, height};
  if (e.usmKey == key) return e.usmGaussSpec && e.usmGaussWork;
  const int k = 2 * radius + 1, colours = e.outChannels == 1 ? 1 : 3;
  const accel::Size size{width, height};
  int spec_bytes = 0, work_bytes = 0;
  if (accel::GaussianBufferSizes(size, k, sizeof(T), colours, &spec_bytes, &work_bytes) !=
      accel::kStatusOk) {
    ZLOG_ERROR("%s: no Gaussian for radius %d, %dx%d", "PL_UnsharpMask", radius, width, height);
    return false;
  }
  e.usmGaussSpec.reset(AllocStageBuffer(static_cast<size_t>(spec_bytes)));
  e.usmGaussWork.reset(AllocStageBuffer(static_cast<size_t>(work_bytes)));
  if (!e.usmGaussSpec || !e.usmGaussWork) {
    e.usmGaussSpec.reset();
    e.usmGaussWork.reset();
    e.usmKey = {};
    ZLOG_ERROR("%s: no memory for the Gaussian", "PL_UnsharpMask");
    return false;
  }
  const float sigma = ((k - 1) * 0.5f - 1) * 0.3f + 0.8f;
  e.usmKey = key;
  if (accel::GaussianInit(size, k, sigma, accel::BorderMode::kReplicate, sizeof(T), colours,
                          e.usmGaussSpec.get(), spec_bytes) != accel::kStatusOk) {
    // Tried again when the radius or the size changes.
    e.usmGaussSpec.reset();
    e.usmGaussWork.reset();
    ZLOG_ERROR("%s: Gaussian set-up failed, radius %d", "PL_UnsharpMask", radius);
    return false;
  }
  return true;
}

// The band buffers for images `width` wide; false when one is missing.
template <typename T>
bool BandBuffersReady(PlEngine<T>& e, int width, bool ipp) {
  const size_t row = RowPitch<T>(std::max({width, e.rawWidth, e.outWidth}), e.outChannels);
  if (row > e.usmRowSamples) {
    e.usmSource.reset();
    e.usmBlurred.reset();
    e.usmScratch.reset();
    e.usmStagingA.reset();
    e.usmStagingB.reset();
    e.usmRowSamples = row;
  }
  const auto ensure = [&](AlignedBytes& buffer, int rows) {
    if (!buffer) buffer.reset(AllocStageBuffer(row * sizeof(T) * rows));
    return buffer != nullptr;
  };
  bool ready = ipp || ensure(e.usmScratch, kSourceRows);
  if (ipp && e.outChannels == 4)
    ready = ensure(e.usmStagingA, kSourceRows) && ensure(e.usmStagingB, kBlurRows) && ready;
  ready = ensure(e.usmBlurred, kBlurRows) && ensure(e.usmSource, kSourceRows) && ready;
  if (!ready) ZLOG_ERROR("%s: no memory for rows of %zu samples", "PL_UnsharpMask", row);
  return ready;
}

template <typename T>
T* Samples(const AlignedBytes& buffer) {
  return reinterpret_cast<T*>(buffer.get());
}

}  // namespace

template <typename T>
void PL_UnsharpMask(PlEngine<T>& e, T* image, int width, int height) {
  uint32_t strength, radius_setting, threshold;
  {
    // The setter writes the three together.
    MutexLock lock(e.settingsLock);
    strength = std::min((e.settings.procFlags & kProcUsmMask) >> kProcUsmShift, kUsmStrengthMax);
    radius_setting = e.usmRadius;
    threshold = e.usmThreshold;
  }
  if (strength == 0 || !image || width <= 0 || height <= 0) return;
  const int radius = static_cast<int>(std::clamp<uint32_t>(radius_setting, 1, kUsmMaxRadius));
  UsmStep step;
  step.amount = static_cast<int>(strength * 128 / 100);
  step.threshold = static_cast<int>(std::min(threshold, kUsmThresholdMax));
  step.max = static_cast<int>(SampleMax<T>(e.workBits));
  step.channels = e.outChannels;
  const bool ipp = e.ippEnabled != 0;
  if (ipp && !IppBlurReady(e, radius, width, height)) return;
  if (!BandBuffersReady(e, width, ipp)) return;

  const size_t pitch = RowPitch<T>(width, step.channels);
  T* const source = Samples<T>(e.usmSource);
  T* const blurred = Samples<T>(e.usmBlurred);
  // Image rows [held_first, held_end) are in `source`, as they were before
  // any band was written.
  int held_first = 0, held_end = 0;
  for (int first = 0; first < height;) {
    int end = std::min(height, first + kUsmBandRows);
    if (height - end < radius) end = height;
    const int need_first = std::max(0, first - radius), need_end = std::min(height, end + radius);
    const int kept = std::max(0, held_end - need_first);
    std::memmove(source, source + static_cast<size_t>(need_first - held_first) * pitch,
                 static_cast<size_t>(kept) * pitch * sizeof(T));
    std::memcpy(source + static_cast<size_t>(kept) * pitch,
                image + static_cast<size_t>(need_first + kept) * pitch,
                static_cast<size_t>(need_end - need_first - kept) * pitch * sizeof(T));
    held_first = need_first;
    held_end = need_end;

    const int rows = end - first;
    if (ipp) {
      if (!UsmGaussianIpp(source, blurred, e.usmGaussWork.get(), e.usmGaussSpec.get(),
                          Samples<T>(e.usmStagingA), Samples<T>(e.usmStagingB), step.channels,
                          width, height, first, rows, radius)) {
        ZLOG_ERROR("%s: the Gaussian refused rows %d to %d", "PL_UnsharpMask", first, end);
        return;
      }
    } else {
      UsmGaussianOwn(source, blurred, Samples<T>(e.usmScratch), step.channels, width, height,
                     2 * radius + 1, first, rows, e.simdEnabled != 0);
    }
    const T* original = source + static_cast<size_t>(first - held_first) * pitch;
    T* out = image + static_cast<size_t>(first) * pitch;
    if (FastestKernelForm(e.simdEnabled != 0) < KernelForm::kAvx2 ||
        !UsmApplyVector(original, blurred, out, width, rows, pitch, step))
      UsmApplyScalar(original, blurred, out, width, rows, pitch, step);
    first = end;
  }
}

#define ZECAM_INSTANTIATE_UNSHARP(T)                                                            \
  template void UsmGaussianOwn<T>(const T*, T*, T*, int, int, int, int, int, int, bool);        \
  template bool UsmGaussianIpp<T>(const T*, T*, void*, const void*, T*, T*, int, int, int, int, \
                                  int, int);                                                    \
  template void PL_UnsharpMask<T>(PlEngine<T>&, T*, int, int);
ZECAM_INSTANTIATE_UNSHARP(uint8_t)
ZECAM_INSTANTIATE_UNSHARP(uint16_t)
#undef ZECAM_INSTANTIATE_UNSHARP

}  // namespace zecam
