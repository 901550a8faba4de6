// Library load and unload.
//
// At load the library finds a log file beside its own file, notes a few
// facts about the machine that the rest of the library uses (processor
// count, kernel zero-copy support, SIMD features), writes its banner and
// fills the model table.  The parsers are exposed for tests.
#ifndef ZECAM_API_STARTUP_H
#define ZECAM_API_STARTUP_H

#include <cstddef>

namespace zecam {

struct StartupFacts {
  unsigned cpu_count = 1;
  bool zero_copy = false;  // kernel newer than 4.5
  bool ssse3 = false;
  bool sse41 = false;
  bool avx2 = false;
  bool avx512 = false;  // every set of ZECAM_AVX512_TARGET (processor_features.h)
  // Bytes of the processor's last-level cache; 0 when unknown.
  size_t last_level_cache = 0;
  int kernel[3] = {0, 0, 0};
};

const StartupFacts& Startup();

// Parses "major.minor.patch..." into `version`; false unless all three parse
// (numbers that did parse are kept, the rest stay 0).
bool ParseKernelRelease(const char* release, int version[3]);
bool KernelSupportsZeroCopy(const int version[3]);

// A cache size as the kernel's cache description gives it ("32768K",
// "1M", "512"), in bytes; 0 for anything else.
size_t ParseCacheSize(const char* text);

extern const char kLibraryVersion[];

}  // namespace zecam

#endif  // ZECAM_API_STARTUP_H
