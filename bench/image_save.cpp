// Saving a stitching-sized image from the main window, offscreen: an
// 18192 x 12120 RGB still (661 MB of pixels with detail in every block)
// saved through the window's Save as TIFF, PNG and FITS into a temporary
// folder, a new file each time.
//
// For each type: the time from Save until the file is in place, and the
// window's longest stall meanwhile (the longest gap between the ticks of a
// 1 ms timer on the GUI thread, bench/stall_watch.h), until the window has
// handled what the save left for it.  With --benchmark_repetitions the
// figures are medians.  The last line reads
//   save_tiff_ms=<a> save_tiff_stall_ms=<b> save_png_ms=... save_fits_ms=...
// The tabs share one picture; the process holds about 1.4 GB at its peak
// (the picture and a save's own buffers) and the folder up to 2 GB.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run_context.h"
#include "shell/mainwindow.h"
#include "shell/vxmodal.h"
#include "shell/vxtabwidget.h"
#include "stall_watch.h"
#include "views/vxpresentview.h"
#include "window_bench.h"

namespace {

using zecam::bench::Folder;

constexpr int kWidth = 18192;
constexpr int kHeight = 12120;

// A picture with some detail in every block, so that it is stored as a
// camera image is rather than as a flat field.
QImage Picture() {
  QImage image(kWidth, kHeight, QImage::Format_RGB888);
  if (image.isNull()) std::abort();
  for (int y = 0; y < kHeight; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      row[3 * x] = uchar(x);
      row[3 * x + 1] = uchar(y);
      row[3 * x + 2] = uchar((x >> 3) ^ (y >> 3));
    }
  }
  return image;
}

struct Type {
  const char* name;
  const char* extension;
};
const Type kTypes[] = {{"tiff", "tif"}, {"png", "png"}, {"fits", "fits"}};

// The window, one still tab a type, all showing the one picture.
struct Window {
  zecam::bench::NoCameras cameras;
  MainWindow window;
  std::map<std::string, VxImageView*> tabs;

  Window() {
    window.resize(1600, 1000);
    window.show();
    const QImage picture = Picture();
    for (const Type& type : kTypes) {
      VxImageView* view = window.createImageView(true);
      QImage shared = picture;
      view->adopt(std::move(shared));
      window.addViewTab(view, QString::fromLatin1(type.name), kWidth, kHeight, 0.0, true);
      tabs[type.name] = view;
    }
    QApplication::processEvents();
  }
};

// Made at the first save and gone before the application.
std::unique_ptr<Window> g_window;

Window& TheWindow() {
  if (!g_window) g_window = std::make_unique<Window>();
  return *g_window;
}

// The save has ended: its file is in place and nothing is left beside it.
bool SaveEnded(const QString& path) {
  if (!QFileInfo::exists(path)) return false;
  const QStringList hidden =
      QDir(QFileInfo(path).path()).entryList({QStringLiteral(".*.part")}, QDir::Hidden);
  return hidden.isEmpty();
}

struct Figures {
  std::vector<double> ms, stallMs;
};
std::map<std::string, Figures> g_figures;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_Save(benchmark::State& state, const Type& type) {
  Window& w = TheWindow();
  VxImageView* view = w.tabs.at(type.name);
  const QString path =
      Folder().filePath(QStringLiteral("saved.%1").arg(QLatin1String(type.extension)));
  // The dialog answers the name; nothing else may be asked.
  int questions = 0;
  VxModal::setFileAnswer([&path](VxModal::FileRequest&) { return path; });
  VxModal::setDialogAnswer([&questions](QDialog&) { ++questions; });
  Figures& figures = g_figures[type.name];
  for (auto _ : state) {
    QFile::remove(path);
    w.window.tabWidget->setCurrentWidget(view);
    QApplication::processEvents();
    double endedMs = -1;
    zecam::bench::StallWatch watch([&](zecam::bench::StallWatch& watch, qint64 now) {
      if (endedMs >= 0 || !SaveEnded(path)) return;
      endedMs = now / 1e6;
      // Time for what the save leaves to the window (the tab's title).
      watch.finishAfter(std::chrono::milliseconds(300));
    });
    watch.run(std::chrono::minutes(5), [&] { w.window.onSaveImage(); });
    if (endedMs < 0 || questions != 0) {
      state.SkipWithError("the save did not end, or asked");
      break;
    }
    state.SetIterationTime(endedMs / 1e3);
    state.counters["stall_ms"] = watch.longestMs();
    state.counters["file_mb"] = QFileInfo(path).size() * 1e-6;
    figures.ms.push_back(endedMs);
    figures.stallMs.push_back(watch.longestMs());
  }
  QFile::remove(path);
  VxModal::setFileAnswer({});
  VxModal::setDialogAnswer({});
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  zecam::bench::PrepareWindowSettings();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const Type& type : kTypes) {
    benchmark::RegisterBenchmark(type.name, BM_Save, type)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  g_window.reset();
  for (const Type& type : kTypes) {
    const auto found = g_figures.find(type.name);
    if (found == g_figures.end()) continue;
    std::printf("save_%s_ms=%.0f save_%s_stall_ms=%.1f ", type.name, Median(found->second.ms),
                type.name, Median(found->second.stallMs));
  }
  std::printf("\n");
  return 0;
}
