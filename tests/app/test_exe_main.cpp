// exe_main in this process, from start to a close by a timer.  The program
// lies in a folder of its own with the built camera library, a network
// library that logs the calls made of it and the English texts.
#include <dlfcn.h>

#include <QFileInfo>
#include <QScreen>
#include <QTimer>

#include "nelva_test.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"

namespace {

// What the window looked like while the event loop ran.
struct Seen {
  bool ran = false;
  bool visible = false;
  Qt::WindowStates state;
  QRect shown;
  QRect available;
  bool icon = false;
  QString okText;  // a text of the table the window loaded
};
Seen gSeen;

// Runs when exe_main creates its QApplication: closes the main window once
// the event loop runs.
void CloseOnceRunning() {
  QTimer::singleShot(0, [] {
    gSeen.ran = true;
    if (!g_mw) {
      QCoreApplication::exit(99);
      return;
    }
    gSeen.visible = g_mw->isVisible();
    gSeen.state = g_mw->windowState();
    // Nothing maximises a window here, as on an X server without a window
    // manager: the program gives it the screen's available area itself.
    gSeen.shown = g_mw->geometry();
    gSeen.available = QGuiApplication::primaryScreen()->availableGeometry();
    gSeen.icon = !QApplication::windowIcon().isNull();
    gSeen.okText = g_ml ? g_ml->value("ids_ok") : QStringLiteral("(no table)");
    g_mw->close();
  });
}

QString NetworkLog() {
  const QString folder = QFileInfo(QFile::symLinkTarget("/proc/self/exe")).path();
  const QByteArray path = (folder + "/libzenam.so").toLocal8Bit();
  void* library = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) return QStringLiteral("(not loaded)");
  auto log = reinterpret_cast<const char* (*)()>(dlsym(library, "FakeVexonam_Log"));
  const QString text = log ? QString::fromUtf8(log()) : QStringLiteral("(no log)");
  dlclose(library);
  return text;
}

}  // namespace

class TestExeMain : public QObject {
  Q_OBJECT

 private slots:
  void runsUntilTheWindowClosesAndReturnsZero() {
    qAddPreRoutine(&CloseOnceRunning);
    char name[] = "test_exe_main";
    char* argv[] = {name, nullptr};
    const int code = exe_main(1, argv);
    QCOMPARE(code, 0);
    QVERIFY(gSeen.ran);
    QVERIFY(gSeen.visible);
    QVERIFY(gSeen.state & Qt::WindowMaximized);
    // (The offscreen platform puts a frame of its own around it.)
    QCOMPARE(gSeen.shown.size(), gSeen.available.size());
    QVERIFY(gSeen.icon);
    QCOMPARE(g_langcnt, 19);
    QCOMPARE(g_zoomcnt, 13);
    QVERIFY(g_mw == nullptr);
    // The texts came from i18n/en.xml beside the program; the table is gone.
    QCOMPARE(gSeen.okText, QStringLiteral("OK"));
    QVERIFY(g_ml == nullptr);
    QCOMPARE(NetworkLog(), QStringLiteral("Vexonam_Init callback context\n"
                                          "Vexonam_PriFlag 0 1\n"
                                          "Vexonam_Fini\n"));
  }
};

NELVA_TEST_MAIN_APPLESS(TestExeMain)
#include "test_exe_main.moc"
