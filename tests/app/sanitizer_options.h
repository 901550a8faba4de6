// The sanitizer settings the application's tests run with, also handed to
// the programs they start (sanitizer_options.cpp).
#ifndef NELVA_TESTS_APP_SANITIZER_OPTIONS_H
#define NELVA_TESTS_APP_SANITIZER_OPTIONS_H

// The runtime's record of the thread-local blocks of loaded modules goes
// stale when glibc grows its table of them (Qt's plugins load after the
// first threads), and LeakSanitizer's scan at exit then reads garbage and
// crashes, depending on how the machine's libraries happen to allocate.
// Without the record the blocks are still found as the heap blocks they
// are, through the thread's own table.
#define NELVA_TEST_ASAN_OPTIONS "intercept_tls_get_addr=0"
// Leaks of system libraries the tests tolerate, each named by its library:
// Qt's offscreen platform plugin leaves its screen and cursor behind when
// the application object goes (the objects they hold are then not reported
// either), and on an X display Qt's session-bus thread keeps a read buffer
// of libdbus when it ends at exit; and Qt's font fallback, asked for a
// script the default font lacks (a layer's text in the layer reader's fuzz
// target), loses patterns of fontconfig it had from it.  Each is allocated
// by the library itself, so the allocation's own frame names it.
#define NELVA_TEST_LSAN_SUPPRESSIONS \
  "leak:libqoffscreen.so\nleak:libdbus-1.so\nleak:libfontconfig.so\n"

#endif  // NELVA_TESTS_APP_SANITIZER_OPTIONS_H
