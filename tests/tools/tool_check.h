/*
 * The checks of the tool programs that compare results: each prints
 * "ok <what>" or "FAIL <what>: ..." and counts its failures in g_failures,
 * which the program reports in its last line, "done <failures>".
 */
#ifndef ZECAM_TESTS_TOOLS_TOOL_CHECK_H
#define ZECAM_TESTS_TOOLS_TOOL_CHECK_H

#include <stdint.h>
#include <stdio.h>

#include "zecam_loaded.h"

static int g_failures;

static inline void Check(const char* what, long long got, long long want) {
  if (got == want) {
    printf("ok %s\n", what);
  } else {
    printf("FAIL %s: got %lld (0x%llx), want %lld (0x%llx)\n", what, got, got, want, want);
    ++g_failures;
  }
}

/* Results compare as the 32-bit words the exports return. */
static inline void CheckHr(const char* what, HRESULT got, HRESULT want) {
  Check(what, (uint32_t)got, (uint32_t)want);
}

#endif /* ZECAM_TESTS_TOOLS_TOOL_CHECK_H */
