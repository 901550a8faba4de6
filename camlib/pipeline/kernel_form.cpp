// Kernel form choice from the processor's features.

#include "pipeline/kernel_form.h"

#include "api/startup.h"

namespace zecam {

bool KernelFormAvailable(KernelForm form) {
  switch (form) {
    case KernelForm::kPlain:
      return true;
    case KernelForm::kSse41:
      return Startup().sse41;
    case KernelForm::kAvx2:
      return Startup().avx2;
    case KernelForm::kAvx512:
      return Startup().avx512;
  }
  return false;
}

KernelForm FastestKernelForm(bool use_vector, KernelForm widest) {
  if (!use_vector) return KernelForm::kPlain;
  for (KernelForm form : {KernelForm::kAvx512, KernelForm::kAvx2, KernelForm::kSse41})
    if (form <= widest && KernelFormAvailable(form)) return form;
  return KernelForm::kPlain;
}

}  // namespace zecam
