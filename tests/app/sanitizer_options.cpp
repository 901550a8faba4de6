// Sanitizer settings of the application's test programs (unused without a
// sanitizer).  Qt's offscreen platform plugin leaves its screen and cursor
// behind when the application object goes; the full unwinder lets the
// suppression see the plugin in those stacks and nowhere else.
#include "sanitizer_options.h"

extern "C" const char* __asan_default_options() { return NELVA_TEST_ASAN_OPTIONS; }
extern "C" const char* __lsan_default_suppressions() { return NELVA_TEST_LSAN_SUPPRESSIONS; }
