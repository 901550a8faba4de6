// The clarity factor: a focus measure over a rectangle of any image.
//
// Both kernels sum the luminance and its square as exact integers in one
// pass (byte images with AVX-512 or AVX2 where the processor has it and
// vector kernels are allowed, clarity_rows.h; the same sums): the variance
// is then (n Q - S^2) / n^2 with one rounding at the end, which agrees with
// the two-pass formula to within a few units in the last place and reads
// the image once.  Per row the sums fit 64 bits; the image totals are kept
// in 128 bits, so no image the library can address overflows them.

#include "pipeline/clarity.h"

#include <cstddef>

#include "api/log.h"
#include "pipeline/clarity_rows.h"
#include "pipeline/image_layout.h"
#include "pipeline/kernel_form.h"

namespace zecam {
namespace {

using clarity::Sums;
using clarity::Wide;

// One row of 16-bit pixels; squares in 128 bits.  The double formula runs
// in the plain build only, so no fused multiply-add changes a luma.
template <int kSamples>
void AddWordRow(const uint16_t* px, uint32_t w, Sums* sums) {
  uint64_t s = 0;
  Wide q = 0;
  for (uint32_t x = 0; x < w; ++x) {
    const uint64_t y =
        clarity::LumaOf<uint16_t, kSamples>(px + static_cast<size_t>(kSamples) * x);
    s += y;
    q += y * y;
  }
  sums->sum += s;
  sums->squares += q;
}

bool RectangleInside(const void* data, uint32_t width, uint32_t height, uint32_t left,
                     uint32_t top, uint32_t w, uint32_t h) {
  if (!data || w < 2 || h < 2) return false;
  return w <= width && left <= width - w && h <= height && top <= height - h;
}

double Variance(const Sums& sums, uint32_t w, uint32_t h) {
  const Wide n = static_cast<Wide>(w) * h;
  const Wide spread = n * sums.squares - sums.sum * sums.sum;
  const double pixels = static_cast<double>(n);
  return static_cast<double>(static_cast<long double>(spread) / pixels / pixels);
}

template <typename T, int kSamples>
double Measure(KernelForm form, const T* data, uint32_t width, uint32_t left, uint32_t top,
               uint32_t w, uint32_t h) {
  const size_t pitch = PaddedStride(width, static_cast<uint32_t>(kSamples) * 8 * sizeof(T));
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  void (*add_row)(const T*, uint32_t, Sums*) = nullptr;
  if constexpr (sizeof(T) == 1) {
    switch (form) {
      case KernelForm::kAvx512:
        add_row = clarity::ByteRowAvx512(kSamples);
        break;
      case KernelForm::kAvx2:
        add_row = clarity::ByteRowAvx2(kSamples);
        break;
      default:
        add_row = clarity::AddByteRow<kSamples>;
        break;
    }
  } else {
    add_row = AddWordRow<kSamples>;
  }
  Sums sums;
  for (uint32_t y = top; y < top + h; ++y) {
    const T* row = reinterpret_cast<const T*>(bytes + pitch * y);
    add_row(row + static_cast<size_t>(kSamples) * left, w, &sums);
  }
  return Variance(sums, w, h);
}

template <typename T>
double ClarityVariance(KernelForm form, const T* data, int samples, uint32_t width, uint32_t height,
                       uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  if (!RectangleInside(data, width, height, left, top, w, h)) return -1.0;
  switch (samples) {
    case 1:
      return Measure<T, 1>(form, data, width, left, top, w, h);
    case 3:
      return Measure<T, 3>(form, data, width, left, top, w, h);
    case 4:
      return Measure<T, 4>(form, data, width, left, top, w, h);
    default:
      return -1.0;
  }
}

}  // namespace

double ClarityVariance8Form(KernelForm form, const uint8_t* data, int samples, uint32_t width,
                            uint32_t height, uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  if (!KernelFormAvailable(form)) return -1.0;
  return ClarityVariance(form, data, samples, width, height, left, top, w, h);
}

double ClarityVariance8(const uint8_t* data, int samples, uint32_t width, uint32_t height,
                        uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  return ClarityVariance(FastestKernelForm(FlagSet(kFlagSimd), KernelForm::kAvx512), data, samples,
                         width, height, left, top, w, h);
}

double ClarityVariance16(const uint16_t* data, int samples, uint32_t width, uint32_t height,
                         uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  return ClarityVariance(KernelForm::kPlain, data, samples, width, height, left, top, w, h);
}

double CalcClarityFactorImpl(const void* data, int bits, uint32_t width, uint32_t height,
                             uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const auto* words = static_cast<const uint16_t*>(data);
  switch (bits) {
    case 8:
      return ClarityVariance8(bytes, 1, width, height, left, top, w, h);
    case 24:
      return ClarityVariance8(bytes, 3, width, height, left, top, w, h);
    case 32:
      return ClarityVariance8(bytes, 4, width, height, left, top, w, h);
    case 16:
      return ClarityVariance16(words, 1, width, height, left, top, w, h);
    case 30:
    case 36:
    case 42:
    case 48:
      return ClarityVariance16(words, 3, width, height, left, top, w, h);
    case 64:
      return ClarityVariance16(words, 4, width, height, left, top, w, h);
    default:
      return -1.0;
  }
}

}  // namespace zecam
