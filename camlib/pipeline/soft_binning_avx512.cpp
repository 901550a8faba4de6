// The AVX-512 form of software binning of the plain layout by 2: 64 byte
// or 32 word outputs a step (soft_binning_steps.h, the AVX2 form's own),
// narrowed by conversions that drop the lanes' high halves.

#include <immintrin.h>

#include <cstdint>

#include "api/processor_features.h"
#include "pipeline/soft_binning_pairs.h"

// Supplies the 512-bit instructions that the shared PairSteps template is written against, and
// hands out the resulting kernels as function pointers. PairKernelAvx512 picks an instantiation of
// Bin by the way of combining; Bin runs PairSteps, which calls back into Avx512Ops to load, sum,
// combine and store. The kernels keep no state and do not test the processor themselves, so the
// caller must have established that it has these instructions.
ZECAM_AVX512_CODE_BEGIN

#define BINNING_STEP_INLINE __attribute__((target(ZECAM_AVX512_TARGET), always_inline)) inline
#include "pipeline/soft_binning_steps.h"

namespace zecam::binning {
namespace {

struct Avx512Ops {
  using V = __m512i;
  static constexpr uint32_t kBytes = 64;
  static BINNING_STEP_INLINE V Load(const void* p) { return _mm512_loadu_si512(p); }
  static BINNING_STEP_INLINE V And(V a, V b) { return _mm512_and_si512(a, b); }
  static BINNING_STEP_INLINE V Splat8(char v) { return _mm512_set1_epi8(v); }
  static BINNING_STEP_INLINE V Splat16(int16_t v) { return _mm512_set1_epi16(v); }
  static BINNING_STEP_INLINE V Splat32(int v) { return _mm512_set1_epi32(v); }
  // The first operand is taken as unsigned and the second as signed. With ones as the second, a
  // pair sums to at most 2 x 255 = 510, far from the signed 16-bit limit where this instruction
  // saturates.
  static BINNING_STEP_INLINE V MultiplyAddBytes(V a, V b) { return _mm512_maddubs_epi16(a, b); }
  static BINNING_STEP_INLINE V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
  static BINNING_STEP_INLINE V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
  static BINNING_STEP_INLINE V ShiftRight16(V a, int n) { return _mm512_srli_epi16(a, n); }
  static BINNING_STEP_INLINE V ShiftRight32(V a, int n) { return _mm512_srli_epi32(a, n); }
  static BINNING_STEP_INLINE V MinUnsigned16(V a, V b) { return _mm512_min_epu16(a, b); }
  static BINNING_STEP_INLINE V MinUnsigned32(V a, V b) { return _mm512_min_epu32(a, b); }
  template <typename T>
  static BINNING_STEP_INLINE void StoreNarrowed(V first, V second, T* out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Narrow<T>(first));
    // The offset counts samples: 32 for bytes and 16 for words, which is 32 bytes either way.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + kBytes / 2 / sizeof(T)),
                        Narrow<T>(second));
  }

 private:
  template <typename T>
  static BINNING_STEP_INLINE __m256i Narrow(V v) {
    // Dropping the high halves loses nothing as long as the clamp fits the sample: an average of
    // four bytes is at most 1020 >> 2 = 255. The conversion keeps the lanes in order, so no
    // permute follows.
    if constexpr (sizeof(T) == 1)
      return _mm512_cvtepi16_epi8(v);
    else
      return _mm512_cvtepi32_epi16(v);
  }
};

template <typename T, Combine C>
__attribute__((target(ZECAM_AVX512_TARGET))) void Bin(T* frame, size_t width, uint32_t out_w,
                                                      uint32_t out_h, uint32_t max) {
  PairSteps<Avx512Ops, T, C>::Bin(frame, width, out_w, out_h, max);
}

}  // namespace

template <typename T>
PairKernel<T> PairKernelAvx512(Combine c) {
  return c == Combine::kAverage ? Bin<T, Combine::kAverage> : Bin<T, Combine::kClampedSum>;
}

template PairKernel<uint8_t> PairKernelAvx512<uint8_t>(Combine c);
template PairKernel<uint16_t> PairKernelAvx512<uint16_t>(Combine c);

}  // namespace zecam::binning

ZECAM_AVX512_CODE_END
