// Sanitizer settings of the application's test programs (unused without a
// sanitizer); what they are and why is in sanitizer_options.h.
#include "sanitizer_options.h"

extern "C" const char* __asan_default_options() { return NELVA_TEST_ASAN_OPTIONS; }
extern "C" const char* __lsan_default_suppressions() { return NELVA_TEST_LSAN_SUPPRESSIONS; }
