// The sanitizer settings the application's tests run with, also handed to
// the programs they start (sanitizer_options.cpp).
#ifndef NELVA_TESTS_APP_SANITIZER_OPTIONS_H
#define NELVA_TESTS_APP_SANITIZER_OPTIONS_H

#define NELVA_TEST_ASAN_OPTIONS "fast_unwind_on_malloc=0"
#define NELVA_TEST_LSAN_SUPPRESSIONS "leak:libqoffscreen.so\n"

#endif  // NELVA_TESTS_APP_SANITIZER_OPTIONS_H
