// The main window over the built libraries on the emulated USB bus, for the
// application tests that open cameras.
//
// The test program links the emulator (libusb-1.0.so.0 through its run
// path), so the libzecam.so bound here uses the emulated bus; cameras are
// plugged with usbsim.h.  EmulatedLibraries binds the built camera and
// network libraries once per program (`g_lib`) and holds the English text
// table (`g_ml`).
#ifndef NELVA_TESTS_APP_EMULATED_WINDOW_H
#define NELVA_TESTS_APP_EMULATED_WINDOW_H

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QtTest>
#include <memory>

#include "camera/vxlibloader.h"
#include "nelva_test.h"
#include "panels/vxcamlistpanel.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "usbsim.h"

namespace nelva::test {

namespace sim = zecam::usbsim;

class EmulatedLibraries {
 public:
  // False when a library could not be bound.  `zenam` is the network
  // library to bind (the emulated cameras' drop-in, say).
  bool bind(const QString& zenam = QStringLiteral(ZENAM_LIBRARY_PATH)) {
    g_zoomcnt = 13;
    g_langcnt = 19;
    return libraries_.link(QStringLiteral("libzecam.so"), QStringLiteral(ZECAM_LIBRARY_PATH)) &&
           libraries_.link(QStringLiteral("libzenam.so"), zenam) &&
           loader_.initLoader(libraries_.path()) && loader_.missingCalledEntries().isEmpty();
  }
  // The English texts; the window's own init finds no language file beside
  // the test program.
  void loadTexts() { texts_.init(QStringLiteral("en"), programFolder()); }

 private:
  LibraryFolder libraries_;
  VXLibLoader loader_;
  MapLoader texts_;
};

// The main window as the program's main builds and shows it: placed for the
// screen, maximized, filtering the application's events; null when it was
// never exposed.
inline std::unique_ptr<MainWindow> showMainWindow() {
  auto window = std::make_unique<MainWindow>(nullptr);
  placeStartupWindow(*window);
  qApp->installEventFilter(window.get());
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
  return window;
}

// A QM01 at `address` sending 10 frames a second.
inline sim::DeviceId plugQM01(int address, const sim::Fault* fault = nullptr) {
  sim::DeviceConfig config;
  config.model = "QM01";
  config.bus = 3;
  config.address = uint8_t(address);
  config.fps = 10;
  const sim::DeviceId id = sim::AddDevice(config);
  if (fault) sim::InjectFault(id, *fault);
  return id;
}

inline int threadCount() {
  return QDir(QStringLiteral("/proc/self/task"))
      .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
      .size();
}

// The names of the process's threads, for a message.
inline QString threadNames() {
  QStringList names;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
    if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll()).trimmed();
  }
  return names.join(QStringLiteral(", "));
}

// The label of the camera list's entry at `position`.
inline VxLabel* entryLabel(const MainWindow& window, int position) {
  for (VxLabel* label : window.ctrlPanel->camListPanel->findChildren<VxLabel*>())
    if (label->position() == position) return label;
  return nullptr;
}

// The main of a test program that shows the window: on a display
// (xvfb-run) the window system draws it; elsewhere the offscreen platform
// does.
#define NELVA_DISPLAY_TEST_MAIN(TestClass)                                   \
  int main(int argc, char** argv) {                                          \
    if (!qEnvironmentVariableIsEmpty("DISPLAY") &&                           \
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                      \
      qputenv("QT_QPA_PLATFORM", "xcb");                                     \
    nelva::test::IsolatedSettings settings;                                  \
    QApplication app(argc, argv);                                            \
    TestClass test;                                                          \
    return QTest::qExec(&test, argc, argv);                                  \
  }

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_EMULATED_WINDOW_H
