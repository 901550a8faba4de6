/*
 * The checks of the tool programs that load the library by path: each
 * check prints "ok <what>" or "FAIL <what>: ..." and counts its failures
 * in g_failures, which the program reports at its end; NowMs is the
 * monotonic clock their waits run on, and PullAnnounced takes the images
 * an event callback announces, as a pull-mode caller does.
 */
#ifndef ZECAM_TESTS_TOOLS_TOOL_CHECKS_H
#define ZECAM_TESTS_TOOLS_TOOL_CHECKS_H

#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "zecam_loaded.h"

#define E_PENDING ((HRESULT)0x8000000Au)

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

/* Waits up to `ms` for an image the event callback counted in `*announced`
 * and pulls it into `image` as `bits` (`info` may be NULL): the pull's result, or E_PENDING when
 * none came in time.  An announced image that a restart took away (the
 * pull answers E_PENDING) is waited past. */
static inline HRESULT PullAnnounced(atomic_uint* announced, int ms, PullFn pull, HZecam cam,
                                    void* image, int32_t bits, FrameInfoV2* info) {
  for (const int64_t until = NowMs() + ms; NowMs() < until;) {
    if (atomic_load(announced) == 0) {
      usleep(1000);
      continue;
    }
    atomic_fetch_sub(announced, 1);
    if (info) memset(info, 0, sizeof *info);
    const HRESULT hr = pull(cam, image, bits, info);
    if (hr != E_PENDING) return hr;
  }
  return E_PENDING;
}

#endif /* ZECAM_TESTS_TOOLS_TOOL_CHECKS_H */
