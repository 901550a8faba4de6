// Narrowing of 16-bit images to 8 bits: scalar, SSSE3 and AVX2 forms.
//
// The vector forms are compiled with function-level target attributes so
// the library still runs on processors without those instructions; the
// processor is asked once at load (Startup()), the form picked through the
// kernel form choice.

#include "pipeline/narrow.h"

#include <immintrin.h>

#include <cstddef>

#include "api/startup.h"
#include "pipeline/image_layout.h"
#include "pipeline/kernel_form.h"

namespace zecam {

namespace {

// Reduces samples to 8 bits by shifting out the bits above eight, so 10-bit 1023 becomes 255. A
// run function handles a plain stretch of samples, NarrowImage decides whether that stretch is the
// whole image or one row, and the entry points choose the run by processor and cap. The forms must
// agree bit for bit, including for samples above the stated depth, where only the low byte of the
// shifted value is kept.
unsigned ShiftFor(int bits) { return bits > 8 ? static_cast<unsigned>(bits - 8) : 0u; }

void NarrowRunScalar(const uint16_t* src, uint8_t* dst, size_t count, unsigned shift) {
  for (size_t j = 0; j < count; ++j) {
    // Vector shifts give 0 for counts above 15; the explicit test makes this form match and keeps
    // large counts away from an undefined C++ shift.
    dst[j] = shift >= 16 ? 0 : static_cast<uint8_t>(src[j] >> shift);
  }
}

__attribute__((target("ssse3"))) void NarrowRunSsse3(const uint16_t* src, uint8_t* dst,
                                                     size_t count, unsigned shift) {
  const __m128i count_reg = _mm_cvtsi32_si128(static_cast<int>(shift));
  // Low byte of each 16-bit lane into the low half of the register.
  const __m128i low_bytes =
      _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  size_t j = 0;
  for (; j + 16 <= count; j += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j + 8));
    // The shuffle picks the low byte of each lane and drops the high one, as the scalar cast does.
    // A saturating pack would turn a shifted value of 256 into 255 instead of 0.
    a = _mm_shuffle_epi8(_mm_srl_epi16(a, count_reg), low_bytes);
    b = _mm_shuffle_epi8(_mm_srl_epi16(b, count_reg), low_bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_unpacklo_epi64(a, b));
  }
  // The last 0 to 15 samples go one by one, so nothing is read or written past `count`.
  NarrowRunScalar(src + j, dst + j, count - j, shift);
}

__attribute__((target("avx2"))) void NarrowRunAvx2(const uint16_t* src, uint8_t* dst, size_t count,
                                                   unsigned shift) {
  const __m128i count_reg = _mm_cvtsi32_si128(static_cast<int>(shift));
  const __m256i byte_mask = _mm256_set1_epi16(0xFF);
  size_t j = 0;
  for (; j + 32 <= count; j += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + j));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + j + 16));
    // The mask must come before the pack, which saturates: a shifted value of 0x104 would become
    // 255, whereas the scalar form gives 4.
    a = _mm256_and_si256(_mm256_srl_epi16(a, count_reg), byte_mask);
    b = _mm256_and_si256(_mm256_srl_epi16(b, count_reg), byte_mask);
    // packus works per 128-bit lane; the permute restores sample order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j), packed);
  }
  NarrowRunScalar(src + j, dst + j, count - j, shift);
}

using NarrowRun = void (*)(const uint16_t*, uint8_t*, size_t, unsigned);

void NarrowImage(NarrowRun run, const uint16_t* src, uint8_t* dst, int width, int height,
                 int channels, int bits) {
  if (!src || !dst || width <= 0 || height <= 0 || channels <= 0) return;
  const unsigned shift = ShiftFor(bits);
  const size_t row_samples = static_cast<size_t>(width) * channels;
  // Six pixels of three channels make 18 samples, not a multiple of 4, so that image goes row by
  // row; eight pixels make 24 and take the single run.
  if (row_samples % 4 == 0) {
    // Neither image has row padding: one run over the whole image.
    run(src, dst, row_samples * height, shift);
    return;
  }
  const size_t src_pitch = RowPitch<uint16_t>(width, channels);
  const size_t dst_pitch = RowPitch<uint8_t>(width, channels);
  for (int row = 0; row < height; ++row) {
    run(src + row * src_pitch, dst + row * dst_pitch, row_samples, shift);
  }
}

}  // namespace

bool NarrowTo8Form(NarrowForm form, const uint16_t* src, uint8_t* dst, int width, int height,
                   int channels, int bits) {
  NarrowRun run = NarrowRunScalar;
  // The processor is checked before any pixel is touched, so false means nothing was written and
  // another form can be tried. True means only that the form could run: it is also returned when
  // NarrowImage declines the arguments.
  if (form == NarrowForm::kSsse3) {
    if (!Startup().ssse3) return false;
    run = NarrowRunSsse3;
  } else if (form == NarrowForm::kAvx2) {
    if (!Startup().avx2) return false;
    run = NarrowRunAvx2;
  }
  NarrowImage(run, src, dst, width, height, channels, bits);
  return true;
}

bool NarrowTo8Vector(const uint16_t* src, uint8_t* dst, int width, int height, int channels,
                     int bits) {
  // The second call happens only if the first reports no AVX2. The process-wide cap is not
  // consulted here.
  return NarrowTo8Form(NarrowForm::kAvx2, src, dst, width, height, channels, bits) ||
         NarrowTo8Form(NarrowForm::kSsse3, src, dst, width, height, channels, bits);
}

void NarrowTo8(const uint16_t* src, uint8_t* dst, int width, int height, int channels, int bits,
               bool use_vector) {
  // Under a cap of kSse41 the choice is at most kSse41, so this branch is skipped even on an AVX2
  // processor.
  if (FastestKernelForm(use_vector) >= KernelForm::kAvx2 &&
      NarrowTo8Form(NarrowForm::kAvx2, src, dst, width, height, channels, bits))
    return;
  // Asks the cap directly because this form needs only SSSE3: on a processor without SSE4.1,
  // FastestKernelForm would answer plain and the form would never run.
  if (use_vector && KernelFormAllowed(KernelForm::kSse41) &&
      NarrowTo8Form(NarrowForm::kSsse3, src, dst, width, height, channels, bits))
    return;
  // The scalar form has no processor check and cannot return false, so the result is dropped.
  NarrowTo8Form(NarrowForm::kScalar, src, dst, width, height, channels, bits);
}

}  // namespace zecam
