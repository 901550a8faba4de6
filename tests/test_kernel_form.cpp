// The choice of a kernel's form from the processor's instruction sets and
// the process's cap on it.
#include <gtest/gtest.h>

#include "api/processor_features.h"
#include "api/startup.h"
#include "pipeline/kernel_form.h"

namespace zecam {
namespace {

constexpr KernelForm kEveryForm[] = {KernelForm::kPlain, KernelForm::kSse41, KernelForm::kAvx2,
                                     KernelForm::kAvx512};

// Puts the cap back however a test ends.
class CapGuard {
 public:
  CapGuard() : saved_(KernelFormCap()) {}
  ~CapGuard() { SetKernelFormCap(saved_); }

 private:
  KernelForm saved_;
};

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
  EXPECT_EQ(Startup().avx2, KernelFormAvailable(KernelForm::kAvx2));
  EXPECT_EQ(Startup().sse41, KernelFormAvailable(KernelForm::kSse41));
  // The 512-bit set includes every narrower one.
  if (Startup().avx512) {
    EXPECT_TRUE(Startup().avx2 && Startup().sse41);
  }
}

// Under every cap, for every kernel's widest form: the choice is the widest
// form the processor has within both, so a benchmark capped at a form
// runs exactly what a processor of that form runs.
TEST(KernelForm, TheChoiceNeverExceedsTheCap) {
  const CapGuard guard;
  for (KernelForm cap : kEveryForm) {
    SetKernelFormCap(cap);
    EXPECT_EQ(cap, KernelFormCap());
    for (KernelForm widest : kEveryForm) {
      const KernelForm chosen = FastestKernelForm(true, widest);
      KernelForm expected = KernelForm::kPlain;
      for (KernelForm form : kEveryForm)
        if (form <= cap && form <= widest && KernelFormAvailable(form)) expected = form;
      EXPECT_EQ(expected, chosen) << "cap " << KernelFormName(cap) << ", widest "
                                  << KernelFormName(widest);
      EXPECT_EQ(KernelForm::kPlain, FastestKernelForm(false, widest));
    }
    for (KernelForm form : kEveryForm) {
      EXPECT_EQ(form <= cap, KernelFormAllowed(form)) << KernelFormName(form);
      // What the processor has does not move with the cap.
      EXPECT_EQ(form <= WidestAvailableKernelForm(), KernelFormAvailable(form));
    }
  }
}

TEST(KernelForm, FormsAreNamedAsTheBenchmarkFlagSpellsThem) {
  const struct {
    const char* name;
    KernelForm form;
  } cases[] = {{"plain", KernelForm::kPlain},
               {"sse41", KernelForm::kSse41},
               {"avx2", KernelForm::kAvx2},
               {"avx512", KernelForm::kAvx512}};
  for (const auto& c : cases) {
    KernelForm parsed = KernelForm::kPlain;
    EXPECT_TRUE(ParseKernelForm(c.name, &parsed)) << c.name;
    EXPECT_EQ(c.form, parsed) << c.name;
    EXPECT_STREQ(c.name, KernelFormName(c.form));
  }
  for (const char* wrong : {"", "AVX2", "avx", "sse4.1", "avx2 ", "avx5120"}) {
    KernelForm parsed = KernelForm::kSse41;
    EXPECT_FALSE(ParseKernelForm(wrong, &parsed)) << '"' << wrong << '"';
    EXPECT_EQ(KernelForm::kSse41, parsed) << '"' << wrong << '"';
  }
  KernelForm untouched = KernelForm::kAvx2;
  EXPECT_FALSE(ParseKernelForm(nullptr, &untouched));
  EXPECT_EQ(KernelForm::kAvx2, untouched);
}

}  // namespace
}  // namespace zecam
