// The processor's wide vector instructions, asked of the processor.
//
// The camera library notes them once at load (startup.h); the application
// and the network-camera library, which do not link it, ask here for
// their own kernels.  The wide forms of every kernel are built for one set,
// kAvx512Target, the AVX-512 of processors that also permute bytes across a
// whole register (VBMI); a processor without any of it runs the narrower
// forms.
#ifndef ZECAM_API_PROCESSOR_FEATURES_H
#define ZECAM_API_PROCESSOR_FEATURES_H

// The target attribute's text for functions of the wide forms.
#define ZECAM_AVX512_TARGET "avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"

namespace zecam {

// True when the processor, and the system saving its registers, have
// every instruction set of ZECAM_AVX512_TARGET.
inline bool ProcessorHasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512vbmi");
}

}  // namespace zecam

#endif  // ZECAM_API_PROCESSOR_FEATURES_H
