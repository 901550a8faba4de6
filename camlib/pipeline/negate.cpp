// The negative: a scalar form and SSE2 and AVX2 forms of one run kernel.

#include "pipeline/negate.h"

#include <cstddef>
#include <cstring>

#include "api/startup.h"
#include "pipeline/image_layout.h"
#include "pipeline/kernel_form.h"

namespace zecam {
namespace {

template <typename S>
void NegateRunScalar(S* samples, size_t count, S max) {
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<S>(max - samples[i]);
}

// `Bytes` bytes at a time, then the scalar rule for the rest.  Written with
// vector types, it takes the instructions of the form it is inlined into;
// the subtraction wraps in every lane, as the scalar form's cast does.
template <typename S, size_t Bytes>
[[gnu::always_inline]] inline void NegateRunVector(S* samples, size_t count, S max) {
  typedef S Vector __attribute__((vector_size(Bytes)));
  constexpr size_t kStep = Bytes / sizeof(S);
  const Vector top = Vector{} + max;
  size_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    Vector v;
    std::memcpy(&v, samples + i, Bytes);
    v = top - v;
    std::memcpy(samples + i, &v, Bytes);
  }
  NegateRunScalar(samples + i, count - i, max);
}

template <typename S>
__attribute__((target("sse2"))) void NegateRunSse2(S* samples, size_t count, S max) {
  NegateRunVector<S, 16>(samples, count, max);
}

template <typename S>
__attribute__((target("avx2"))) void NegateRunAvx2(S* samples, size_t count, S max) {
  NegateRunVector<S, 32>(samples, count, max);
}

}  // namespace

template <typename S>
bool NegateImageForm(NegateForm form, S* image, int width, int height, int channels, int bits) {
  void (*run)(S*, size_t, S) = NegateRunScalar<S>;
  if (form == NegateForm::kSse2) run = NegateRunSse2<S>;
  if (form == NegateForm::kAvx2) {
    if (!Startup().avx2) return false;
    run = NegateRunAvx2<S>;
  }
  if (!image || width <= 0 || height <= 0 || channels <= 0) return true;
  const S max = static_cast<S>(sizeof(S) == 1 ? 0xFFu : MaxSampleValue(bits));
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
  const size_t pitch = RowPitch<S>(width, channels);
  if (row == pitch) {
    run(image, row * static_cast<size_t>(height), max);
    return true;
  }
  for (int y = 0; y < height; ++y) run(image + static_cast<size_t>(y) * pitch, row, max);
  return true;
}

template <typename S>
void NegateImage(S* image, int width, int height, int channels, int bits, bool use_vector) {
  if (FastestKernelForm(use_vector) >= KernelForm::kAvx2 &&
      NegateImageForm(NegateForm::kAvx2, image, width, height, channels, bits))
    return;
  if (use_vector && KernelFormAllowed(KernelForm::kSse41) &&
      NegateImageForm(NegateForm::kSse2, image, width, height, channels, bits))
    return;
  NegateImageForm(NegateForm::kScalar, image, width, height, channels, bits);
}

#define ZECAM_INSTANTIATE_NEGATE(S)                           \
  template void NegateImage<S>(S*, int, int, int, int, bool); \
  template bool NegateImageForm<S>(NegateForm, S*, int, int, int, int);
ZECAM_INSTANTIATE_NEGATE(uint8_t)
ZECAM_INSTANTIATE_NEGATE(uint16_t)
#undef ZECAM_INSTANTIATE_NEGATE

}  // namespace zecam
