// Flat-field and dark-field kernels with their SSE4.1 and AVX2 forms, and
// the gain, dark-frame and hot-pixel computations.

#include "pipeline/field_correction.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace zecam {
namespace {

// --- Flat field -------------------------------------------------------------------------------

template <typename T>
void FfcRun(size_t count, T* raw, const uint32_t* gain, uint32_t max) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t s = std::min<uint32_t>(raw[i], max);
    raw[i] = static_cast<T>(std::min<uint32_t>((s * gain[i]) >> 12, max));
  }
}

// Eight 32-bit samples times their gains, shifted and limited.
__attribute__((target("avx2"))) inline __m256i GainAvx2(__m256i s, const uint32_t* gain,
                                                        __m256i max) {
  const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gain));
  return _mm256_min_epu32(_mm256_srli_epi32(_mm256_mullo_epi32(s, g), 12), max);
}

// Two vectors of eight 32-bit values to sixteen 16-bit values in order.
__attribute__((target("avx2"))) inline __m256i PackInOrderAvx2(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
}

__attribute__((target("avx2"))) void FfcBlocksAvx2(uint16_t* raw, const uint32_t* gain,
                                                   size_t blocks, uint32_t max) {
  const __m256i max16 = _mm256_set1_epi16(static_cast<int16_t>(max));
  const __m256i max32 = _mm256_set1_epi32(static_cast<int32_t>(max));
  for (size_t b = 0; b < blocks; ++b, raw += 16, gain += 16) {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw));
    s = _mm256_min_epu16(s, max16);
    const __m256i lo = GainAvx2(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(s)), gain, max32);
    const __m256i hi =
        GainAvx2(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(s, 1)), gain + 8, max32);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw), PackInOrderAvx2(lo, hi));
  }
}

__attribute__((target("avx2"))) void FfcBlocksAvx2(uint8_t* raw, const uint32_t* gain,
                                                   size_t blocks, uint32_t max) {
  const __m256i max32 = _mm256_set1_epi32(static_cast<int32_t>(max));
  for (size_t b = 0; b < blocks; ++b, raw += 32, gain += 32) {
    __m256i q[4];
    for (int k = 0; k < 4; ++k) {
      const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(raw + 8 * k));
      q[k] = GainAvx2(_mm256_cvtepu8_epi32(eight), gain + 8 * k, max32);
    }
    const __m256i words =
        _mm256_packus_epi16(PackInOrderAvx2(q[0], q[1]), PackInOrderAvx2(q[2], q[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw),
                        _mm256_permute4x64_epi64(words, 0xD8));
  }
}

__attribute__((target("sse4.1"))) inline __m128i GainSse41(__m128i s, const uint32_t* gain,
                                                           __m128i max) {
  const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gain));
  return _mm_min_epu32(_mm_srli_epi32(_mm_mullo_epi32(s, g), 12), max);
}

__attribute__((target("sse4.1"))) void FfcBlocksSse41(uint16_t* raw, const uint32_t* gain,
                                                      size_t blocks, uint32_t max) {
  const __m128i max16 = _mm_set1_epi16(static_cast<int16_t>(max));
  const __m128i max32 = _mm_set1_epi32(static_cast<int32_t>(max));
  for (size_t b = 0; b < blocks; ++b, raw += 8, gain += 8) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
    s = _mm_min_epu16(s, max16);
    const __m128i lo = GainSse41(_mm_cvtepu16_epi32(s), gain, max32);
    const __m128i hi = GainSse41(_mm_cvtepu16_epi32(_mm_srli_si128(s, 8)), gain + 4, max32);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw), _mm_packus_epi32(lo, hi));
  }
}

__attribute__((target("sse4.1"))) void FfcBlocksSse41(uint8_t* raw, const uint32_t* gain,
                                                      size_t blocks, uint32_t max) {
  const __m128i max32 = _mm_set1_epi32(static_cast<int32_t>(max));
  for (size_t b = 0; b < blocks; ++b, raw += 16, gain += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
    const __m128i q0 = GainSse41(_mm_cvtepu8_epi32(s), gain, max32);
    const __m128i q1 = GainSse41(_mm_cvtepu8_epi32(_mm_srli_si128(s, 4)), gain + 4, max32);
    const __m128i q2 = GainSse41(_mm_cvtepu8_epi32(_mm_srli_si128(s, 8)), gain + 8, max32);
    const __m128i q3 = GainSse41(_mm_cvtepu8_epi32(_mm_srli_si128(s, 12)), gain + 12, max32);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw),
                     _mm_packus_epi16(_mm_packus_epi32(q0, q1), _mm_packus_epi32(q2, q3)));
  }
}

// Samples per block of each vector form: 32 bytes or 16 bytes of samples.
template <typename T>
constexpr size_t FfcBlockSamples(KernelForm form) {
  return (form == KernelForm::kAvx2 ? 32 : 16) / (sizeof(T) == 1 ? 1 : 2);
}

// --- Dark field -------------------------------------------------------------------------------

template <typename T>
void DfcRun(size_t count, T* raw, const T* dark) {
  for (size_t i = 0; i < count; ++i) raw[i] = static_cast<T>(raw[i] > dark[i] ? raw[i] - dark[i] : 0);
}

// `blocks` aligned blocks of `Bytes` bytes: s - min(s, d), an unsigned
// saturating subtraction.  Written with vector types, it takes the
// instructions of the form it is inlined into.
template <typename T, size_t Bytes>
[[gnu::always_inline]] inline void DfcBlocks(T* raw, const T* dark, size_t blocks) {
  typedef T Vector __attribute__((vector_size(Bytes)));
  constexpr size_t kStep = Bytes / sizeof(T);
  for (size_t i = 0; i < blocks; ++i) {
    Vector s, d;
    std::memcpy(&s, __builtin_assume_aligned(raw + i * kStep, Bytes), Bytes);
    std::memcpy(&d, __builtin_assume_aligned(dark + i * kStep, Bytes), Bytes);
    s -= s < d ? s : d;
    std::memcpy(__builtin_assume_aligned(raw + i * kStep, Bytes), &s, Bytes);
  }
}

template <typename T>
__attribute__((target("sse4.1"))) void DfcBlocksSse41(T* raw, const T* dark, size_t blocks) {
  DfcBlocks<T, 16>(raw, dark, blocks);
}

template <typename T>
__attribute__((target("avx2"))) void DfcBlocksAvx2(T* raw, const T* dark, size_t blocks) {
  DfcBlocks<T, 32>(raw, dark, blocks);
}

template <typename T>
void DfcVector(size_t count, T* raw, const T* dark, size_t bytes,
               void (*blocks_op)(T*, const T*, size_t)) {
  const auto offset = [bytes](const void* p) { return reinterpret_cast<uintptr_t>(p) % bytes; };
  const size_t to_boundary = (bytes - offset(raw)) % bytes;
  if (offset(raw) != offset(dark) || to_boundary % sizeof(T)) {
    DfcRun(count, raw, dark);
    return;
  }
  const size_t head = std::min(to_boundary / sizeof(T), count);
  const size_t step = bytes / sizeof(T);
  const size_t blocks = (count - head) / step;
  DfcRun(head, raw, dark);
  blocks_op(raw + head, dark + head, blocks);
  const size_t end = head + blocks * step;
  DfcRun(count - end, raw + end, dark + end);
}

}  // namespace

// --- Kernels ----------------------------------------------------------------------------------

template <typename T>
bool PL_ApplyFfcForm(KernelForm form, size_t count, T* raw, uint32_t work_bits,
                     const uint32_t* gain) {
  if (!KernelFormAvailable(form)) return false;
  const uint32_t max = FieldMaxSample<T>(work_bits);
  size_t done = 0;
  if (form != KernelForm::kPlain) {
    const size_t step = FfcBlockSamples<T>(form);
    const size_t blocks = count / step;
    if (form == KernelForm::kAvx2)
      FfcBlocksAvx2(raw, gain, blocks, max);
    else
      FfcBlocksSse41(raw, gain, blocks, max);
    done = blocks * step;
  }
  FfcRun(count - done, raw + done, gain + done, max);
  return true;
}

template <typename T>
void PL_ApplyFfc(size_t count, T* raw, uint32_t work_bits, const uint32_t* gain, bool use_vector) {
  PL_ApplyFfcForm(FastestKernelForm(use_vector), count, raw, work_bits, gain);
}

template <typename T>
bool PL_ApplyDfcForm(KernelForm form, size_t count, T* raw, const T* dark) {
  if (!KernelFormAvailable(form)) return false;
  if (form == KernelForm::kAvx2)
    DfcVector(count, raw, dark, 32, DfcBlocksAvx2<T>);
  else if (form == KernelForm::kSse41)
    DfcVector(count, raw, dark, 16, DfcBlocksSse41<T>);
  else
    DfcRun(count, raw, dark);
  return true;
}

template <typename T>
void PL_ApplyDfc(size_t count, T* raw, const T* dark, bool use_vector) {
  PL_ApplyDfcForm(FastestKernelForm(use_vector), count, raw, dark);
}

template <typename T>
void AccumulateField(size_t count, const T* raw, uint32_t* sum) {
  for (size_t i = 0; i < count; ++i) sum[i] += raw[i];
}

// --- Gain table, dark frame, hot pixels -------------------------------------------------------

int MosaicColour(int bayer, int x, int y) {
  // Colours of the even and odd columns of even and odd rows (bayer.h).
  static constexpr int kCell[4][2][2] = {
      {{1, 0}, {2, 1}},  // 0: G R / B G
      {{0, 1}, {1, 2}},  // 1: R G / G B
      {{2, 1}, {1, 0}},  // 2: B G / G R
      {{1, 2}, {0, 1}},  // 3: G B / R G
  };
  if (bayer < 0 || bayer > 3) return 0;
  return kCell[bayer][y & 1][x & 1];
}

bool BuildFlatGains(const uint32_t* sum, int width, int height, int bayer, uint32_t work_bits,
                    uint32_t* gain) {
  if (width <= 0 || height <= 0) return false;
  const bool mosaic = bayer >= 0 && bayer <= 3;
  double totals[3] = {}, counts[3] = {};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int c = mosaic ? MosaicColour(bayer, x, y) : 0;
      totals[c] += sum[static_cast<size_t>(y) * width + x];
      counts[c] += 1;
    }
  for (int c = 0; c < (mosaic ? 3 : 1); ++c)
    if (!(totals[c] > 0)) return false;
  const double limit = GainLimit(work_bits);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const int c = mosaic ? MosaicColour(bayer, x, y) : 0;
      const double v = sum[i] ? sum[i] : 1.0;
      gain[i] = static_cast<uint32_t>(std::min(limit, totals[c] * 4096.0 / (v * counts[c])));
    }
  return true;
}

template <typename T>
void AverageDarkFrame(size_t count, const uint32_t* sum, uint32_t frames, T* dark) {
  const uint32_t n = std::max<uint32_t>(frames, 1);
  for (size_t i = 0; i < count; ++i) dark[i] = static_cast<T>(sum[i] / n);
}

template <typename T>
std::vector<HotPixel> FindHotPixels(const T* dark, int width, int height, int bayer,
                                    uint32_t work_bits) {
  std::vector<HotPixel> hot;
  if (width <= 4 || height <= 4) return hot;
  const bool mosaic = bayer >= 0 && bayer <= 3;
  const double scale = work_bits > 8 ? static_cast<double>(1u << (work_bits - 8)) : 1.0;
  double sums[3] = {}, counts[3] = {};
  for (int y = 2; y < height - 2; ++y)
    for (int x = 2; x < width - 2; ++x) {
      const int c = mosaic ? MosaicColour(bayer, x, y) : 0;
      sums[c] += dark[static_cast<size_t>(y) * width + x];
      counts[c] += 1;
    }
  double means[3];
  for (int c = 0; c < 3; ++c) {
    // A monochrome frame divides by the whole frame's pixel count.
    const double n = mosaic ? counts[c] : static_cast<double>(width) * height;
    means[c] = n > 0 ? sums[c] / n / scale : 0.0;
    if (means[c] > 64) return hot;
  }
  for (int y = 2; y < height - 2; ++y)
    for (int x = 2; x < width - 2; ++x) {
      const int c = mosaic ? MosaicColour(bayer, x, y) : 0;
      if (dark[static_cast<size_t>(y) * width + x] / scale > means[c] + 16)
        hot.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
    }
  return hot;
}

template <typename T>
void RepairHotPixels(const std::vector<HotPixel>& pixels, int width, int height, bool mono,
                     T* raw) {
  const int d = mono ? 1 : 2;
  const auto at = [&](int x, int y) -> uint32_t { return raw[static_cast<size_t>(y) * width + x]; };
  for (const HotPixel& p : pixels) {
    const int x = p.x, y = p.y;
    if (x < d || y < d || x + d >= width || y + d >= height) continue;
    raw[static_cast<size_t>(y) * width + x] =
        static_cast<T>((at(x - d, y) + at(x + d, y) + at(x, y - d) + at(x, y + d)) >> 2);
  }
}

#define ZECAM_INSTANTIATE_FIELD(T)                                                        \
  template void PL_ApplyFfc<T>(size_t, T*, uint32_t, const uint32_t*, bool);              \
  template bool PL_ApplyFfcForm<T>(KernelForm, size_t, T*, uint32_t, const uint32_t*);    \
  template void PL_ApplyDfc<T>(size_t, T*, const T*, bool);                               \
  template bool PL_ApplyDfcForm<T>(KernelForm, size_t, T*, const T*);                     \
  template void AccumulateField<T>(size_t, const T*, uint32_t*);                          \
  template void AverageDarkFrame<T>(size_t, const uint32_t*, uint32_t, T*);               \
  template std::vector<HotPixel> FindHotPixels<T>(const T*, int, int, int, uint32_t);     \
  template void RepairHotPixels<T>(const std::vector<HotPixel>&, int, int, bool, T*);
ZECAM_INSTANTIATE_FIELD(uint8_t)
ZECAM_INSTANTIATE_FIELD(uint16_t)
#undef ZECAM_INSTANTIATE_FIELD

}  // namespace zecam
