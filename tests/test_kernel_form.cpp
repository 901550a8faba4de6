// The choice of a kernel's form from the processor's instruction sets.
#include <gtest/gtest.h>

#include "api/processor_features.h"
#include "api/startup.h"
#include "pipeline/kernel_form.h"

namespace zecam {
namespace {

TEST(KernelForm, TheWidestFormStaysWithinWhatTheKernelHas) {
  // A kernel without a 512-bit form must never be handed one: its AVX2
  // path would then be skipped for the plain one.
  const KernelForm without = FastestKernelForm(true);
  EXPECT_NE(KernelForm::kAvx512, without);
  EXPECT_EQ(Startup().avx2    ? KernelForm::kAvx2
            : Startup().sse41 ? KernelForm::kSse41
                              : KernelForm::kPlain,
            without);
  EXPECT_EQ(Startup().avx512 ? KernelForm::kAvx512 : without,
            FastestKernelForm(true, KernelForm::kAvx512));
  EXPECT_EQ(Startup().sse41 ? KernelForm::kSse41 : KernelForm::kPlain,
            FastestKernelForm(true, KernelForm::kSse41));
  for (KernelForm widest : {KernelForm::kPlain, KernelForm::kAvx2, KernelForm::kAvx512})
    EXPECT_EQ(KernelForm::kPlain, FastestKernelForm(false, widest));
}

TEST(KernelForm, TheLibraryAndItsNeighboursSeeTheSameProcessor) {
  EXPECT_EQ(ProcessorHasAvx512(), Startup().avx512);
  EXPECT_EQ(Startup().avx512, KernelFormAvailable(KernelForm::kAvx512));
  // The 512-bit set includes every narrower one.
  if (Startup().avx512) {
    EXPECT_TRUE(Startup().avx2 && Startup().sse41);
  }
}

}  // namespace
}  // namespace zecam
