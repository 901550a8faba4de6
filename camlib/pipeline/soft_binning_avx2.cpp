// The AVX2 form of software binning of the plain layout by 2: 32 byte or
// 16 word outputs a step (soft_binning_steps.h, the AVX-512 form's own),
// narrowed by an unsigned saturating pack of both registers, which keeps
// every output (a sample), and a permute that puts the pack's 64-bit
// pieces back in order.

#include <immintrin.h>

#include <cstdint>

#include "pipeline/soft_binning_pairs.h"

#define BINNING_STEP_INLINE __attribute__((target("avx2"), always_inline)) inline
#include "pipeline/soft_binning_steps.h"

namespace zecam::binning {
namespace {

struct Avx2Ops {
  using V = __m256i;
  static constexpr uint32_t kBytes = 32;
  static BINNING_STEP_INLINE V Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const V*>(p));
  }
  static BINNING_STEP_INLINE V And(V a, V b) { return _mm256_and_si256(a, b); }
  static BINNING_STEP_INLINE V Splat8(char v) { return _mm256_set1_epi8(v); }
  static BINNING_STEP_INLINE V Splat16(int16_t v) { return _mm256_set1_epi16(v); }
  static BINNING_STEP_INLINE V Splat32(int v) { return _mm256_set1_epi32(v); }
  static BINNING_STEP_INLINE V MultiplyAddBytes(V a, V b) { return _mm256_maddubs_epi16(a, b); }
  static BINNING_STEP_INLINE V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static BINNING_STEP_INLINE V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static BINNING_STEP_INLINE V ShiftRight16(V a, int n) { return _mm256_srli_epi16(a, n); }
  static BINNING_STEP_INLINE V ShiftRight32(V a, int n) { return _mm256_srli_epi32(a, n); }
  static BINNING_STEP_INLINE V MinUnsigned16(V a, V b) { return _mm256_min_epu16(a, b); }
  static BINNING_STEP_INLINE V MinUnsigned32(V a, V b) { return _mm256_min_epu32(a, b); }
  template <typename T>
  static BINNING_STEP_INLINE void StoreNarrowed(V first, V second, T* out) {
    const V packed = sizeof(T) == 1 ? _mm256_packus_epi16(first, second)
                                    : _mm256_packus_epi32(first, second);
    _mm256_storeu_si256(reinterpret_cast<V*>(out), _mm256_permute4x64_epi64(packed, 0xD8));
  }
};

template <typename T, Combine C>
__attribute__((target("avx2"))) void Bin(T* frame, size_t width, uint32_t out_w, uint32_t out_h,
                                         uint32_t max) {
  PairSteps<Avx2Ops, T, C>::Bin(frame, width, out_w, out_h, max);
}

}  // namespace

template <typename T>
PairKernel<T> PairKernelAvx2(Combine c) {
  return c == Combine::kAverage ? Bin<T, Combine::kAverage> : Bin<T, Combine::kClampedSum>;
}

template PairKernel<uint8_t> PairKernelAvx2<uint8_t>(Combine c);
template PairKernel<uint16_t> PairKernelAvx2<uint16_t>(Combine c);

}  // namespace zecam::binning
