/*
 * A stand-in camera library for start-up tests: it exports DllPrefix,
 * DllputPrivateFlag and the 72 functions the application binds, under the
 * symbol prefix FAKE_SYMBOL_PREFIX, generated from the application's own
 * list.  The functions do nothing and are never called: the tests only bind
 * them.  Each variant hides some names with its linker version script, and
 * FAKE_PREFIX_REPEAT makes DllPrefix answer an overlong prefix.
 */
#include "camera/vxlibloader_entries.h"

#define FAKE_EXPORT __attribute__((visibility("default")))
#define FAKE_CAT2(a, b) a##_##b
#define FAKE_CAT(a, b) FAKE_CAT2(a, b)
#define FAKE_TEXT2(x) #x
#define FAKE_TEXT(x) FAKE_TEXT2(x)

#define FAKE_STUB(ending, called) \
  FAKE_EXPORT void FAKE_CAT(FAKE_SYMBOL_PREFIX, ending)(void) {}
VX_VEXOCAM_ENDINGS(FAKE_STUB)
#undef FAKE_STUB

FAKE_EXPORT void DllputPrivateFlag(void) {}

#ifdef FAKE_PREFIX_REPEAT
static char g_prefix[FAKE_PREFIX_REPEAT + 1];
#endif

FAKE_EXPORT const char* DllPrefix(void) {
#ifdef FAKE_PREFIX_REPEAT
  for (int i = 0; i < FAKE_PREFIX_REPEAT; ++i) g_prefix[i] = 'Z';
  return g_prefix;
#else
  return FAKE_TEXT(FAKE_SYMBOL_PREFIX);
#endif
}
