/*
 * The checks of the tool programs that load the library by path: each
 * check prints "ok <what>" or "FAIL <what>: ..." and counts its failures
 * in g_failures, which the program reports at its end; NowMs is the
 * monotonic clock their waits run on.
 */
#ifndef ZECAM_TESTS_TOOLS_TOOL_CHECKS_H
#define ZECAM_TESTS_TOOLS_TOOL_CHECKS_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>

static int g_failures;

static inline int64_t NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static inline void Check(const char* what, long long got, long long want) {
  if (got == want) {
    printf("ok %s\n", what);
  } else {
    printf("FAIL %s: got %lld (0x%llx), want %lld (0x%llx)\n", what, got, got, want, want);
    ++g_failures;
  }
}

/* Results compare as the 32-bit words the exports return. */
static inline void CheckHr(const char* what, int32_t got, int32_t want) {
  Check(what, (uint32_t)got, (uint32_t)want);
}

#endif /* ZECAM_TESTS_TOOLS_TOOL_CHECKS_H */
