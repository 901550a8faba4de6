// Which form of a pixel kernel runs.
//
// Kernels with vector forms keep a plain form written straight from their
// formulas.  The vector forms compute the same integer arithmetic over many
// pixels at once and give exactly the plain form's image; they run only
// when the engine's vector flag allows it and the processor has the
// instructions.
#ifndef ZECAM_PIPELINE_KERNEL_FORM_H
#define ZECAM_PIPELINE_KERNEL_FORM_H

namespace zecam {

enum class KernelForm {
  kPlain,
  kSse41,   // 128-bit vectors
  kAvx2,    // 256-bit vectors
  kAvx512,  // 512-bit vectors, ZECAM_AVX512_TARGET (api/processor_features.h)
};

// True when the processor can run `form` (the plain form always).
bool KernelFormAvailable(KernelForm form);

// The widest form up to `widest` the processor has when `use_vector` is
// set, else the plain one.  A kernel without a 512-bit form keeps the
// default.
KernelForm FastestKernelForm(bool use_vector, KernelForm widest = KernelForm::kAvx2);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_KERNEL_FORM_H
