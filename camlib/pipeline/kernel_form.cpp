// Kernel form choice from the processor's features and the process's cap.

#include "pipeline/kernel_form.h"

#include <atomic>
#include <cstring>

#include "api/processor_features.h"

namespace zecam {
namespace {

// Settles how wide a vector form a kernel may use from three limits: what the processor has, asked
// once and kept in a static, the process-wide cap, and the caller's own `widest`. Forms are
// compared with <=, so the enumerators must stay ordered from narrow to wide, and so must this
// array.
constexpr KernelForm kForms[] = {KernelForm::kPlain, KernelForm::kSse41, KernelForm::kAvx2,
                                 KernelForm::kAvx512};

// Asked once: the answers do not change while the process runs.
struct ProcessorForms {
  bool sse41 = ProcessorHasSse41();
  bool avx2 = ProcessorHasAvx2();
  bool avx512 = ProcessorHasAvx512();
};

const ProcessorForms& Processor() {
  static const ProcessorForms forms;
  return forms;
}

std::atomic<KernelForm> g_cap{KernelForm::kAvx512};

}  // namespace

const char* KernelFormName(KernelForm form) {
  switch (form) {
    case KernelForm::kPlain:
      return "plain";
    case KernelForm::kSse41:
      return "sse41";
    case KernelForm::kAvx2:
      return "avx2";
    case KernelForm::kAvx512:
      return "avx512";
  }
  return "?";
}

bool ParseKernelForm(const char* name, KernelForm* form) {
  if (!name) return false;
  for (KernelForm candidate : kForms) {
    if (std::strcmp(name, KernelFormName(candidate)) != 0) continue;
    *form = candidate;
    return true;
  }
  return false;
}

bool KernelFormAvailable(KernelForm form) {
  switch (form) {
    case KernelForm::kPlain:
      return true;
    case KernelForm::kSse41:
      return Processor().sse41;
    case KernelForm::kAvx2:
      return Processor().avx2;
    case KernelForm::kAvx512:
      return Processor().avx512;
  }
  return false;
}

KernelForm WidestAvailableKernelForm() {
  KernelForm widest = KernelForm::kPlain;
  // No early exit: the array runs from narrow to wide, so the last available form wins. The cap
  // plays no part here.
  for (KernelForm form : kForms)
    if (KernelFormAvailable(form)) widest = form;
  return widest;
}

KernelForm KernelFormCap() { return g_cap.load(std::memory_order_relaxed); }

void SetKernelFormCap(KernelForm widest) { g_cap.store(widest, std::memory_order_relaxed); }

bool KernelFormAllowed(KernelForm form) { return form <= KernelFormCap(); }

KernelForm FastestKernelForm(bool use_vector, KernelForm widest) {
  if (!use_vector) return KernelForm::kPlain;
  // Widest first, so the first form to pass all three tests is the answer. With `widest` at kAvx2
  // and the cap at kSse41, the first two entries fail and kSse41 is returned if the processor has
  // it.
  for (KernelForm form : {KernelForm::kAvx512, KernelForm::kAvx2, KernelForm::kSse41})
    if (form <= widest && KernelFormAllowed(form) && KernelFormAvailable(form)) return form;
  return KernelForm::kPlain;
}

}  // namespace zecam
