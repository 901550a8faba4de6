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
// the widest form the processor has.  OpenCV, the usual peer, is capped
// alike: it reads the instruction sets it must leave alone from
// OPENCV_CPU_DISABLE when it loads, so a program whose cap is below what
// the processor has sets that variable to the sets above the cap and
// starts itself again, once, unless the variable is set already (then it
// is left as it is, and said).
#ifndef ZECAM_BENCH_RUN_CONTEXT_H
#define ZECAM_BENCH_RUN_CONTEXT_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// OpenCV's names of the instruction sets above `cap` that the processor
// has, comma-separated ("" when none): what OpenCV must leave alone to run
// as it does on a processor of the cap's form.
inline std::string OpenCvSetsAbove(KernelForm cap) {
  __builtin_cpu_init();
  std::string sets;
  const auto add = [&](const char* name, bool has) {
    if (!has) return;
    if (!sets.empty()) sets += ',';
    sets += name;
  };
  if (cap < KernelForm::kAvx512) {
    const bool f = __builtin_cpu_supports("avx512f");
    add("AVX512F", f);
    add("AVX512-SKX", f && __builtin_cpu_supports("avx512cd") &&
                          __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"));
  }
  if (cap < KernelForm::kAvx2) {
    add("AVX", __builtin_cpu_supports("avx"));
    add("FP16", __builtin_cpu_supports("f16c"));
    add("AVX2", __builtin_cpu_supports("avx2"));
    add("FMA3", __builtin_cpu_supports("fma"));
  }
  if (cap < KernelForm::kSse41) {
    add("SSE3", __builtin_cpu_supports("sse3"));
    add("SSSE3", __builtin_cpu_supports("ssse3"));
    add("SSE4.1", __builtin_cpu_supports("sse4.1"));
    add("SSE4.2", __builtin_cpu_supports("sse4.2"));
    add("POPCNT", __builtin_cpu_supports("popcnt"));
  }
  return sets;
}

// Prints the kernel form the kernels run up to, the cap, the processor's
// widest form, what OpenCV leaves alone and the processor's model name,
// three lines.
inline void PrintRunContext(std::FILE* out = stdout) {
  const KernelForm widest = WidestAvailableKernelForm();
  const KernelForm cap = KernelFormCap();
  std::fprintf(out, "kernel_form=%s (cap %s, the processor has up to %s)\n",
               KernelFormName(cap < widest ? cap : widest), KernelFormName(cap),
               KernelFormName(widest));
  const char* disabled = std::getenv("OPENCV_CPU_DISABLE");
  std::fprintf(out, "opencv_cpu_disable=%s\n", disabled && *disabled ? disabled : "none");
  std::fprintf(out, "cpu_model=%s\n", ProcessorModelName().c_str());
  std::fflush(out);
}

// Takes --kernel_form=<form> out of the arguments and caps the kernels'
// form at it; starts the program again with OPENCV_CPU_DISABLE set when
// OpenCV must be capped too and the variable is unset; then prints the
// run's context.  False, with the reason on stderr, when the form is not
// one of the four names.
inline bool TakeRunFlags(int* argc, char** argv) {
  static constexpr char kFlag[] = "--kernel_form=";
  bool ok = true;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) != 0) continue;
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
  if (!ok) return false;
  const std::string sets = OpenCvSetsAbove(KernelFormCap());
  if (!sets.empty() && !std::getenv("OPENCV_CPU_DISABLE")) {
    // OpenCV read the variable when it loaded: only a new start sees it.
    setenv("OPENCV_CPU_DISABLE", sets.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("starting again with OPENCV_CPU_DISABLE set");
    return false;
  }
  int kept = 1;
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) != 0) argv[kept++] = argv[i];
  *argc = kept;
  argv[kept] = nullptr;
  PrintRunContext();
  return true;
}

}  // namespace zecam::bench

#endif  // ZECAM_BENCH_RUN_CONTEXT_H
