// The main window in a benchmark: camera libraries that find and watch
// nothing, the build's English texts, and the settings in a temporary
// folder, never the user's, on the offscreen platform unless one is set.
//
//   int main(int argc, char** argv) {
//     zecam::bench::PrepareWindowSettings();   // before the application
//     QApplication app(argc, argv);
//     zecam::bench::NoCameras cameras;         // while windows are made
#ifndef ZECAM_BENCH_WINDOW_BENCH_H
#define ZECAM_BENCH_WINDOW_BENCH_H

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "camera/vxlibloader.h"
#include "shell/main.h"
#include "shell/maploader.h"

namespace zecam::bench {

// The benchmark's temporary folder: the window's settings and the files
// the benchmark makes.
inline QTemporaryDir& Folder() {
  static QTemporaryDir folder;
  return folder;
}

inline void PrepareWindowSettings() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("XDG_CONFIG_HOME", Folder().path().toLocal8Bit());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Folder().path());
}

// The libraries the window binds and its texts.
class NoCameras {
 public:
  NoCameras() {
    library_.Vexonam_Init = [](VexonamEventCallback, void*) -> int32_t { return 0; };
    library_.Vexonam_PriFlag = [](uint32_t, uint32_t) -> uint32_t { return 0; };
    library_.Vexonam_Fini = [] {};
    library_.Vexonam_Enum = [](VexonamDevice*, int32_t) -> int32_t { return 0; };
    library_.Zecam_EnumV2 = [](VexocamDeviceV2*) -> unsigned { return 0; };
    library_.Zecam_HotPlug = [](VexocamHotPlugCallback, void*) {};
    g_lib = &library_;
    g_zoomcnt = 13;
    texts_.init(QStringLiteral("en"), QCoreApplication::applicationDirPath() + "/..");
  }
  NoCameras(const NoCameras&) = delete;
  NoCameras& operator=(const NoCameras&) = delete;

 private:
  VXLibLoader library_;
  MapLoader texts_;
};

}  // namespace zecam::bench

#endif  // ZECAM_BENCH_WINDOW_BENCH_H
