// The main window over the built libraries on the emulated USB bus, for the
// application tests that open cameras.
//
// The test program links the emulator (libusb-1.0.so.0 through its run
// path), so the libzecam.so bound here uses the emulated bus; cameras are
// plugged with usbsim.h.  EmulatedLibraries binds the camera and network
// libraries once per program (`g_lib`) and holds the English text table
// (`g_ml`).
#ifndef NELVA_TESTS_APP_EMULATED_WINDOW_H
#define NELVA_TESTS_APP_EMULATED_WINDOW_H

#include <QCoreApplication>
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

// Binds the libraries as nelva does, from one folder: the program's own
// when libzecam.so lies beside it (a copy of the program with the
// libraries it is to run against, their trace and texts beside them), else
// a temporary folder with the built ones.
class EmulatedLibraries {
 public:
  enum class Trace { off, on };

  // False when a library could not be bound.  `zenam`, when given, is the
  // network library to bind instead (the emulated cameras' drop-in, say),
  // put beside the camera library in a temporary folder.  With `Trace::on`
  // the camera library writes its debug trace (libzecam.debug.log beside
  // it, made empty here when it is missing), which `traceLines` reads.
  bool bind(const QString& zenam = QString(), Trace trace = Trace::off) {
    g_zoomcnt = 13;
    g_langcnt = 19;
    const QDir own(QCoreApplication::applicationDirPath());
    const bool beside = own.exists(QStringLiteral("libzecam.so"));
    if (beside && zenam.isEmpty()) {
      folder_ = own.path();
    } else {
      const QString zecam =
          beside ? own.filePath(QStringLiteral("libzecam.so")) : QStringLiteral(ZECAM_LIBRARY_PATH);
      const QString network = !zenam.isEmpty() ? zenam : QStringLiteral(ZENAM_LIBRARY_PATH);
      // The library finds its log beside its real path: a traced one is a
      // copy, so that the trace is this program's and not the build tree's.
      const QString name = QStringLiteral("libzecam.so");
      if (!(trace == Trace::on ? temporary_.copy(name, zecam) : temporary_.link(name, zecam)) ||
          !temporary_.link(QStringLiteral("libzenam.so"), network))
        return false;
      folder_ = temporary_.path();
    }
    // The library looks for its log when it is loaded.
    if (trace == Trace::on && !QFile::exists(tracePath())) {
      QFile log(tracePath());
      if (!log.open(QIODevice::WriteOnly)) return false;
    }
    return loader_.initLoader(folder_) && loader_.missingCalledEntries().isEmpty();
  }
  // The lines of the camera library's trace so far; none without one.
  QStringList traceLines() const {
    QFile log(tracePath());
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // The English texts, from the language files beside the program when it
  // has them, else beside the built nelva.
  void loadTexts() {
    const QDir own(QCoreApplication::applicationDirPath());
    texts_.init(QStringLiteral("en"),
                own.exists(QStringLiteral("i18n/en.xml")) ? own.path() : programFolder());
  }

 private:
  QString tracePath() const { return folder_ + QStringLiteral("/libzecam.debug.log"); }

  LibraryFolder temporary_;
  QString folder_;
  VXLibLoader loader_;
  MapLoader texts_;
};

// While it lives, the bound library's enumeration lists each model record
// as a copy changed by `edit` (the trigger kinds taken off, I/O lines
// given); everything else is the real library.  The copies outlive it, as
// the cameras opened from them may.
class EditedModels {
 public:
  using Edit = void (*)(VexocamModelV2& model);
  explicit EditedModels(Edit edit) : real_(g_lib->Zecam_EnumV2) {
    edit_ = edit;
    realEnum_ = real_;
    g_lib->Zecam_EnumV2 = &enumerate;
  }
  ~EditedModels() { g_lib->Zecam_EnumV2 = real_; }
  EditedModels(const EditedModels&) = delete;
  EditedModels& operator=(const EditedModels&) = delete;

 private:
  static unsigned enumerate(VexocamDeviceV2* devices) {
    const unsigned count = realEnum_(devices);
    for (unsigned i = 0; i < count && i < ZECAM_MAX; ++i) {
      if (!devices[i].model) continue;
      models_[i] = *devices[i].model;
      edit_(models_[i]);
      devices[i].model = &models_[i];
    }
    return count;
  }

  decltype(VXLibLoader::Zecam_EnumV2) real_;
  // The enumeration is a plain function: what it needs is the class's.
  static inline decltype(VXLibLoader::Zecam_EnumV2) realEnum_ = nullptr;
  static inline Edit edit_ = nullptr;
  static inline VexocamModelV2 models_[ZECAM_MAX];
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

// A camera of the model at `address` of bus 3 sending 10 frames a second.
inline sim::DeviceId plugCamera(const char* model, int address, const sim::Fault* fault = nullptr) {
  sim::DeviceConfig config;
  config.model = model;
  config.bus = 3;
  config.address = uint8_t(address);
  config.fps = 10;
  const sim::DeviceId id = sim::AddDevice(config);
  if (fault) sim::InjectFault(id, *fault);
  return id;
}

// A QM01 at `address` sending 10 frames a second.
inline sim::DeviceId plugQM01(int address, const sim::Fault* fault = nullptr) {
  return plugCamera("QM01", address, fault);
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

// Whether a live view's image holds no camera frame: null, or the grey an
// empty view is filled with at every point sampled over the upper half,
// where the emulated scenes never show that grey.
inline bool showsNoFrame(const QImage& image) {
  if (image.isNull()) return true;
  const QRgb empty = qRgb(171, 171, 171);
  for (int i = 1; i < 8; ++i)
    for (const int y : {image.height() / 4, image.height() / 2})
      if (image.pixel(image.width() * i / 8, y) != empty) return false;
  return true;
}

// The label of the camera list's entry at `position`.
inline VxLabel* entryLabel(const MainWindow& window, int position) {
  for (VxLabel* label : window.ctrlPanel->camListPanel->findChildren<VxLabel*>())
    if (label->position() == position) return label;
  return nullptr;
}

// Opens the camera listed at `position` by a click on its entry, as a user
// does: the dock's camera, null when none opened.
inline VxCamera* openEntry(MainWindow& window, int position) {
  VxLabel* entry = entryLabel(window, position);
  if (!entry) return nullptr;
  QTest::mouseClick(entry, Qt::LeftButton);
  return window.ctrlPanel->camera;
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
