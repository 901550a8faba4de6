// Which form of a pixel kernel runs.
//
// Kernels with vector forms keep a plain form written straight from their
// formulas.  The vector forms compute the same integer arithmetic over many
// pixels at once and give exactly the plain form's image; they run only
// when the engine's vector flag allows it and the processor has the
// instructions.
//
// Every kernel picks its form through FastestKernelForm (or, for its
// 128-bit forms of older sets than SSE4.1, asks KernelFormAllowed), so one
// process-wide cap bounds them all: a benchmark lowers it to measure the
// forms a narrower processor runs.  The camera library, the network-camera
// library and the application each carry this choice; none of them sets
// the cap, reads it from the environment or exports it.
#ifndef ZECAM_PIPELINE_KERNEL_FORM_H
#define ZECAM_PIPELINE_KERNEL_FORM_H

namespace zecam {

enum class KernelForm {
  kPlain,
  kSse41,   // 128-bit vectors
  kAvx2,    // 256-bit vectors
  kAvx512,  // 512-bit vectors, ZECAM_AVX512_TARGET (api/processor_features.h)
};

// The form's name as the benchmarks' flag spells it: "plain", "sse41",
// "avx2", "avx512".
const char* KernelFormName(KernelForm form);
// The form named `name`; false, with `form` untouched, for any other text.
bool ParseKernelForm(const char* name, KernelForm* form);

// True when the processor can run `form` (the plain form always), whatever
// the cap: the per-form entry points of the kernels run any form the
// processor has.
bool KernelFormAvailable(KernelForm form);

// The widest form the processor can run.
KernelForm WidestAvailableKernelForm();

// The widest form any kernel may pick in this process; kAvx512 until
// SetKernelFormCap lowers it.  Safe to call from any thread.
KernelForm KernelFormCap();
void SetKernelFormCap(KernelForm widest);

// True when the cap lets kernels pick forms of `form`'s width.  Whether the
// processor has a form's instructions is asked apart (KernelFormAvailable,
// or the kernel's own check for SSE2 and SSSE3 forms, which count as
// 128-bit ones).
bool KernelFormAllowed(KernelForm form);

// The widest form up to `widest` and up to the cap that the processor has
// when `use_vector` is set, else the plain one.  A kernel without a 512-bit
// form keeps the default.
KernelForm FastestKernelForm(bool use_vector, KernelForm widest = KernelForm::kAvx2);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_KERNEL_FORM_H
