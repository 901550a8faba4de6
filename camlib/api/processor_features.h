// The processor's vector instructions and its name, asked of the processor.
//
// The camera library notes them once at load (startup.h); the kernel form
// choice (pipeline/kernel_form.h), which the application and the
// network-camera library carry too, asks here.  The wide forms of every
// kernel are built for one set, ZECAM_AVX512_TARGET, the AVX-512 of
// processors that also permute bytes across a whole register (VBMI); a
// processor without any of it runs the narrower forms.
#ifndef ZECAM_API_PROCESSOR_FEATURES_H
#define ZECAM_API_PROCESSOR_FEATURES_H

#include <cstdio>
#include <string>

// The target attribute's text for functions of the wide forms.
#define ZECAM_AVX512_TARGET "avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"

// Around the code of the wide forms: GCC 12 takes the undefined upper
// halves that its own AVX-512 intrinsics start from for uninitialised
// variables of the code that calls them.
// Clang has no such warning and warns of the unknown group.
#if defined(__clang__)
#define ZECAM_AVX512_CODE_BEGIN
#define ZECAM_AVX512_CODE_END
#else
#define ZECAM_AVX512_CODE_BEGIN                                                        \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
      _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define ZECAM_AVX512_CODE_END _Pragma("GCC diagnostic pop")
#endif

namespace zecam {

// True when the processor has SSE4.1.
inline bool ProcessorHasSse41() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.1");
}

// True when the processor, and the system saving its registers, have
// AVX2.
inline bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// True when the processor, and the system saving its registers, have
// every instruction set of ZECAM_AVX512_TARGET.
inline bool ProcessorHasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512vbmi");
}

// The processor name from the first "model name" line of a cpuinfo text;
// empty when there is none or nothing follows its ":".
std::string CpuModelName(FILE* cpuinfo);

}  // namespace zecam

#endif  // ZECAM_API_PROCESSOR_FEATURES_H
