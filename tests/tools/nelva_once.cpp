// nelva as a user starts it, closed as soon as its window runs: the
// program's own exe_main, with a routine that waits for the event loop,
// prints what the window loaded and closes it.  It lies in a folder of its
// own with the libraries, language files and icon a test put beside it.
// Output on stdout, once the window runs:
//   language=<the window's language code>
//   ok=<the text of ids_ok>
// and the exit code of exe_main (255 when it ends before its window).
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"

namespace {

void closeOnceRunning() {
  QTimer::singleShot(0, [] {
    if (!g_mw) {
      QCoreApplication::exit(99);
      return;
    }
    std::printf("language=%s\n", qPrintable(g_mw->language));
    std::printf("ok=%s\n", g_ml ? qPrintable(g_ml->value("ids_ok")) : "");
    std::fflush(stdout);
    g_mw->close();
  });
}

}  // namespace

int main(int argc, char** argv) {
  qAddPreRoutine(&closeOnceRunning);
  return exe_main(argc, argv);
}
