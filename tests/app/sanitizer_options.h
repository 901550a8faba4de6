// The sanitizer settings the application's tests run with, also handed to
// the programs they start (sanitizer_options.cpp).
#ifndef NELVA_TESTS_APP_SANITIZER_OPTIONS_H
#define NELVA_TESTS_APP_SANITIZER_OPTIONS_H

#define NELVA_TEST_ASAN_OPTIONS "fast_unwind_on_malloc=0"
// On an X display Qt's session-bus thread keeps a read buffer of libdbus
// when it ends at exit.
#define NELVA_TEST_LSAN_SUPPRESSIONS "leak:libqoffscreen.so\nleak:libdbus-1.so\n"

#endif  // NELVA_TESTS_APP_SANITIZER_OPTIONS_H
