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
  }
  return false;
}

KernelForm FastestKernelForm(bool use_vector) {
  if (!use_vector) return KernelForm::kPlain;
  if (KernelFormAvailable(KernelForm::kAvx2)) return KernelForm::kAvx2;
  if (KernelFormAvailable(KernelForm::kSse41)) return KernelForm::kSse41;
  return KernelForm::kPlain;
}

}  // namespace zecam
