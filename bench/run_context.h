// What a benchmark program runs on, taken from its own flags and said
// before its table: the kernel form (the cap that --kernel_form sets and
// the widest form the processor has) and the processor's model name.
//
// Every benchmark program starts with
//   int main(int argc, char** argv) {
//     if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
//     benchmark::Initialize(&argc, argv);
//     ...
// and so takes
//   --kernel_form=plain|sse41|avx2|avx512
// which caps the form every kernel of the process picks
// (pipeline/kernel_form.h): on a processor with AVX-512, avx2 measures
// what a processor with AVX2 only runs.  Without the flag the kernels run
// the widest form the processor has.  Peers (OpenCV) keep their own
// dispatch.
#ifndef ZECAM_BENCH_RUN_CONTEXT_H
#define ZECAM_BENCH_RUN_CONTEXT_H

#include <cstdio>
#include <cstring>
#include <string>

#include "api/processor_features.h"
#include "pipeline/kernel_form.h"

namespace zecam::bench {

// The processor's model name, "unknown" when the system does not say.
inline std::string ProcessorModelName() {
  std::FILE* cpuinfo = std::fopen("/proc/cpuinfo", "r");
  if (!cpuinfo) return "unknown";
  const std::string name = CpuModelName(cpuinfo);
  std::fclose(cpuinfo);
  return name.empty() ? "unknown" : name;
}

// Prints the kernel form the kernels run up to, the cap, the processor's
// widest form and its model name, two lines.
inline void PrintRunContext(std::FILE* out = stdout) {
  const KernelForm widest = WidestAvailableKernelForm();
  const KernelForm cap = KernelFormCap();
  std::fprintf(out, "kernel_form=%s (cap %s, the processor has up to %s)\n",
               KernelFormName(cap < widest ? cap : widest), KernelFormName(cap),
               KernelFormName(widest));
  std::fprintf(out, "cpu_model=%s\n", ProcessorModelName().c_str());
  std::fflush(out);
}

// Takes --kernel_form=<form> out of the arguments and caps the kernels'
// form at it, then prints the run's context.  False, with the reason on
// stderr, when the form is not one of the four names.
inline bool TakeRunFlags(int* argc, char** argv) {
  static constexpr char kFlag[] = "--kernel_form=";
  int kept = 1;
  bool ok = true;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    const char* name = argv[i] + sizeof kFlag - 1;
    KernelForm form;
    if (ParseKernelForm(name, &form)) {
      SetKernelFormCap(form);
    } else {
      std::fprintf(stderr, "%s: --kernel_form takes plain, sse41, avx2 or avx512, not \"%s\"\n",
                   argv[0], name);
      ok = false;
    }
  }
  *argc = kept;
  argv[kept] = nullptr;
  if (ok) PrintRunContext();
  return ok;
}

}  // namespace zecam::bench

#endif  // ZECAM_BENCH_RUN_CONTEXT_H
