// Flat-field and dark-field kernels with their SSE4.1 and AVX2 forms, both
// in one pass with an AVX-512 form too, and the gain, dark-frame and
// hot-pixel computations.

#include "pipeline/field_correction.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "api/processor_features.h"
#include "pipeline/prefetch.h"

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

// Samples per block of each vector form: 32 bytes or 16 bytes of samples
// (the AVX2 kernels serve a processor with 512-bit vectors too).
template <typename T>
constexpr size_t FfcBlockSamples(KernelForm form) {
  return (form == KernelForm::kSse41 ? 16 : 32) / (sizeof(T) == 1 ? 1 : 2);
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

// --- Both, flat field first -------------------------------------------------------------------

template <typename T>
void FfcDfcRun(size_t count, T* raw, const uint32_t* gain, const T* dark, uint32_t max) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t s = std::min<uint32_t>(raw[i], max);
    const uint32_t flat = std::min<uint32_t>((s * gain[i]) >> 12, max);
    raw[i] = static_cast<T>(flat > dark[i] ? flat - dark[i] : 0);
  }
}

// How far ahead of the samples in hand the vector forms ask for the three
// streams: the gains, four bytes a sample, are most of the bytes the pass
// reads, and the processor's own prefetching falls behind on them.
constexpr size_t kFieldAhead = 1024;

// `blocks` blocks of kLanes samples, each sample's arithmetic in a 32-bit
// lane: the same as FfcDfcRun.  Written with vector types, it takes the
// instructions of the form it is inlined into.  kLanes divides 16, so that
// a line of gains starts a block.
template <typename T, int kLanes>
[[gnu::always_inline]] inline void FfcDfcBlocks(T* raw, const uint32_t* gain, const T* dark,
                                                size_t blocks, uint32_t max) {
  static_assert(16 % kLanes == 0);
  typedef T Samples __attribute__((vector_size(kLanes * sizeof(T))));
  // Spelt through T for __builtin_convertvector between template-sized
  // vectors; bytes are widened and narrowed by way of 16 bits, which the
  // compiler turns into single instructions, not lane by lane.
  using U16 = std::conditional_t<sizeof(T) == 1, uint16_t, uint16_t>;
  using U32 = std::conditional_t<sizeof(T) == 1, uint32_t, uint32_t>;
  typedef U16 Halves __attribute__((vector_size(kLanes * 2)));
  typedef U32 Lanes __attribute__((vector_size(kLanes * 4)));
  const Lanes top = Lanes{} + max;
  for (size_t b = 0; b < blocks; ++b, raw += kLanes, gain += kLanes, dark += kLanes) {
    if (b % (16 / kLanes) == 0) {
      PrefetchAhead(gain, kFieldAhead * 4);
      PrefetchAhead(raw, kFieldAhead * sizeof(T));
      PrefetchAhead(dark, kFieldAhead * sizeof(T));
    }
    Samples s, d;
    Lanes g;
    std::memcpy(&s, raw, sizeof s);
    std::memcpy(&g, gain, sizeof g);
    std::memcpy(&d, dark, sizeof d);
    Lanes w = __builtin_convertvector(__builtin_convertvector(s, Halves), Lanes);
    w = w < top ? w : top;
    w = (w * g) >> 12;
    w = w < top ? w : top;
    Samples flat = __builtin_convertvector(__builtin_convertvector(w, Halves), Samples);
    flat -= flat < d ? flat : d;
    std::memcpy(raw, &flat, sizeof flat);
  }
}

template <typename T>
__attribute__((target("sse4.1"))) void FfcDfcBlocksSse41(T* raw, const uint32_t* gain,
                                                         const T* dark, size_t blocks,
                                                         uint32_t max) {
  FfcDfcBlocks<T, 4>(raw, gain, dark, blocks, max);
}

template <typename T>
__attribute__((target("avx2"))) void FfcDfcBlocksAvx2(T* raw, const uint32_t* gain, const T* dark,
                                                      size_t blocks, uint32_t max) {
  FfcDfcBlocks<T, 8>(raw, gain, dark, blocks, max);
}

ZECAM_AVX512_CODE_BEGIN

// The AVX-512 form: blocks of 64 bytes of samples, the products in four
// (bytes) or two (words) registers of 32-bit lanes, narrowed back with
// unsigned saturation, which is the limit to 255 or 65535 (for bytes the
// whole limit: their samples never exceed it, nor need it before the
// product); the dark frame is a saturating subtraction.
// Sixteen samples in 32-bit lanes times their gains, shifted.
__attribute__((target(ZECAM_AVX512_TARGET), always_inline)) inline __m512i GainAvx512(
    __m512i lanes, const uint32_t* gain) {
  return _mm512_srli_epi32(_mm512_mullo_epi32(lanes, _mm512_loadu_si512(gain)), 12);
}

template <typename T>
__attribute__((target(ZECAM_AVX512_TARGET))) void FfcDfcBlocksAvx512(T* raw, const uint32_t* gain,
                                                                     const T* dark, size_t blocks,
                                                                     uint32_t max) {
  constexpr size_t kStep = 64 / sizeof(T), kAhead = 1024;
  const __m512i top = _mm512_set1_epi16(static_cast<int16_t>(max));
  for (size_t b = 0; b < blocks; ++b, raw += kStep, gain += kStep, dark += kStep) {
    for (int line = 0; line < 4; ++line) __builtin_prefetch(gain + kAhead + 16 * line);
    __builtin_prefetch(raw + kAhead, 1);
    __builtin_prefetch(dark + kAhead);
    if constexpr (sizeof(T) == 1) {
      // Sixteen samples at a time, widened as they are read and narrowed
      // back as they are written.
      for (int k = 0; k < 4; ++k) {
        const __m128i flat = _mm512_cvtusepi32_epi8(GainAvx512(
            _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 16 * k))),
            gain + 16 * k));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(raw + 16 * k),
            _mm_subs_epu8(flat, _mm_loadu_si128(reinterpret_cast<const __m128i*>(dark + 16 * k))));
      }
    } else {
      const __m512i limited = _mm512_min_epu16(_mm512_loadu_si512(raw), top);
      const __m256i low = _mm512_cvtusepi32_epi16(
          GainAvx512(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(limited)), gain));
      const __m256i high = _mm512_cvtusepi32_epi16(
          GainAvx512(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(limited, 1)), gain + 16));
      const __m512i flat =
          _mm512_min_epu16(_mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1), top);
      _mm512_storeu_si512(raw, _mm512_subs_epu16(flat, _mm512_loadu_si512(dark)));
    }
  }
}

ZECAM_AVX512_CODE_END

}  // namespace

// --- Kernels ----------------------------------------------------------------------------------

template <typename T>
bool PL_ApplyFfcDfcForm(KernelForm form, size_t count, T* raw, uint32_t work_bits,
                        const uint32_t* gain, const T* dark) {
  if (!KernelFormAvailable(form)) return false;
  const uint32_t max = FieldMaxSample<T>(work_bits);
  void (*blocks_op)(T*, const uint32_t*, const T*, size_t, uint32_t) = nullptr;
  size_t lanes = 0;
  switch (form) {
    case KernelForm::kAvx512:
      blocks_op = FfcDfcBlocksAvx512<T>, lanes = 64 / sizeof(T);
      break;
    case KernelForm::kAvx2:
      blocks_op = FfcDfcBlocksAvx2<T>, lanes = 8;
      break;
    case KernelForm::kSse41:
      blocks_op = FfcDfcBlocksSse41<T>, lanes = 4;
      break;
    case KernelForm::kPlain:
      break;
  }
  const size_t done = lanes ? count / lanes * lanes : 0;
  if (blocks_op) blocks_op(raw, gain, dark, count / lanes, max);
  FfcDfcRun(count - done, raw + done, gain + done, dark + done, max);
  return true;
}

template <typename T>
void PL_ApplyFfcDfc(size_t count, T* raw, uint32_t work_bits, const uint32_t* gain, const T* dark,
                    bool use_vector) {
  PL_ApplyFfcDfcForm(FastestKernelForm(use_vector, KernelForm::kAvx512), count, raw, work_bits,
                     gain, dark);
}

template <typename T>
bool PL_ApplyFfcForm(KernelForm form, size_t count, T* raw, uint32_t work_bits,
                     const uint32_t* gain) {
  if (!KernelFormAvailable(form)) return false;
  const uint32_t max = FieldMaxSample<T>(work_bits);
  size_t done = 0;
  if (form != KernelForm::kPlain) {
    const size_t step = FfcBlockSamples<T>(form);
    const size_t blocks = count / step;
    if (form == KernelForm::kSse41)
      FfcBlocksSse41(raw, gain, blocks, max);
    else
      FfcBlocksAvx2(raw, gain, blocks, max);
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
  if (form == KernelForm::kAvx2 || form == KernelForm::kAvx512)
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
  template void PL_ApplyFfcDfc<T>(size_t, T*, uint32_t, const uint32_t*, const T*, bool); \
  template bool PL_ApplyFfcDfcForm<T>(KernelForm, size_t, T*, uint32_t, const uint32_t*,  \
                                      const T*);                                          \
  template void AccumulateField<T>(size_t, const T*, uint32_t*);                          \
  template void AverageDarkFrame<T>(size_t, const uint32_t*, uint32_t, T*);               \
  template std::vector<HotPixel> FindHotPixels<T>(const T*, int, int, int, uint32_t);     \
  template void RepairHotPixels<T>(const std::vector<HotPixel>&, int, int, bool, T*);
ZECAM_INSTANTIATE_FIELD(uint8_t)
ZECAM_INSTANTIATE_FIELD(uint16_t)
#undef ZECAM_INSTANTIATE_FIELD

}  // namespace zecam
