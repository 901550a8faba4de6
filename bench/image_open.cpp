// Opening image files in the main window, each file in a process of its own
// (this program run again with --open=FILE), offscreen: small hostile files
// that claim gigabytes -- TIFFs of 20000 x 20000 RGB whose one-row strips
// all share their bytes, 16 bits (280 KB) and 8 bits (220 KB) a sample, and
// a TIFF of 20,000 JPEG strips at one offset (260 KB) -- and the largest
// camera images that open: a 16-bit colour QM19 frame (8176 x 5616) as a
// TIFF and a 3 x 3 mosaic of 8-bit QM19 frames as a baseline JPEG; and
// 64 x 48 PNGs of compressed text chunks of 7.9 MB each unpacked: 100 zTXt
// (780 KB), and 400 zTXt and iTXt in turn (3 MB).
//
// Files that kept a reader at work: a 1.8 MB PNG whose zTXt EXIF raw
// profile unpacks to 1.9 GB (`exif_profile`), a 700 KB progressive JPEG of
// 4096 x 4096 grey pixels and 50,000 scans (`scans50000`), a 27 MB PNG of 2
// million private chunks (`private_chunks`); and a quit while the mosaic is
// read (`quit_reading`: the time the window takes to go, printed as its
// open time, 300 ms after the open began).  And 640 x 480 TIFFs whose layer holds what a shape may cost: one polygon
// of 40 million points (320 MB) and of 10 million (80 MB), both around a
// circle in the picture; polygons of a million points at the farthest
// coordinates a layer holds (8 MB): the corners of that square in no order,
// so that half its segments cross the picture, and a walk around its
// border, of which nothing shows; 1,000 text boxes of 100,000 characters
// in lines of 100 (200 MB); one text box of 10 million characters in one
// line (20 MB).
//
// For each: what the window did (the tab's size, or "refused"), the
// process's peak resident memory (VmHWM) and how much the open added to
// what it held before, the time until the tab or the refusal, and the
// window's longest stall from the open until the picture is painted (the
// longest gap between the ticks of a 1 ms timer on the GUI thread), and the
// longest stall of one more paint of the tab after that (repaint_stall_ms,
// as a change repaints it).  With
// --benchmark_repetitions the figures are medians.  The last line reads
//   <case>_peak_mb=<a> <case>_open_mb=<b> <case>_stall_ms=<c> <case>_open_ms=<d> ...
// The files are made once in a temporary folder; the mosaic takes 1.65 GB
// while it is written, and its open as much.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jpeg_scans.h"
#include "layer_bytes.h"
#include "png_chunks.h"
#include "run_context.h"
#include "shell/mainwindow.h"
#include "shell/vxmessagebox.h"
#include "shell/vxmodal.h"
#include "shell/vxtabwidget.h"
#include "stall_watch.h"
#include "tiff_builder.h"
#include "views/vxpresentview.h"
#include "views/vxview.h"
#include "views/vxwidget.h"
#include "window_bench.h"

namespace {

using zecam::bench::Folder;

// A field of /proc/self/status in kB.
long StatusKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(int(std::strlen(field))).trimmed().split(' ')[0].toLong();
  return 0;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
}

// A picture with some detail in every block, so that it compresses as a
// camera image does rather than to nothing.
QImage Pattern(int width, int height, QImage::Format format) {
  QImage image(width, height, format);
  if (image.isNull()) std::abort();
  for (int y = 0; y < height; ++y) {
    if (format == QImage::Format_RGBX64) {
      auto* row = reinterpret_cast<quint64*>(image.scanLine(y));
      for (int x = 0; x < width; ++x)
        row[x] = quint64((x * 37) & 0xFFFF) | quint64((y * 53) & 0xFFFF) << 16 |
                 quint64(((x ^ y) * 11) & 0xFFFF) << 32 | quint64(0xFFFF) << 48;
    } else {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < width; ++x) row[x] = qRgb(x & 255, y & 255, ((x >> 3) ^ (y >> 3)) & 255);
    }
  }
  return image;
}

// A TIFF whose strips are one JPEG stream of about 97 KB, repeated at one
// offset: the file claims about 1.95 GB of strips.
QByteArray JpegStripsTiff() {
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(100);
    QImage noise(256, 200, QImage::Format_RGB32);
    quint32 state = 1;
    for (int y = 0; y < noise.height(); ++y)
      for (int x = 0; x < noise.width(); ++x) {
        state = state * 1664525u + 1013904223u;
        noise.setPixel(x, y, state >> 8);
      }
    if (!writer.write(noise)) std::abort();
  }
  nelva::test::TiffBuilder tiff(false);
  const uint32_t strip = tiff.data(jpeg);
  constexpr uint32_t kStrips = 20000;
  tiff.longValue(256, 256);
  tiff.longValue(257, 200);
  tiff.shortArray(258, {8, 8, 8});
  tiff.shortValue(259, 34892);
  tiff.shortValue(262, 6);
  tiff.longArray(273, std::vector<uint32_t>(kStrips, strip));
  tiff.shortValue(277, 3);
  tiff.longValue(278, 200);
  tiff.longArray(279, std::vector<uint32_t>(kStrips, uint32_t(jpeg.size())));
  tiff.endIfd();
  return tiff.bytes;
}

struct Case {
  const char* name;
  const char* file;
};
const Case kCases[] = {
    {"strips16", "strips-16.tif"},
    {"strips8", "strips-8.tif"},
    {"jpeg_strips", "jpeg-strips.tif"},
    {"qm19_16bit", "qm19-16bit.tif"},
    {"mosaic_3x3", "mosaic-3x3.jpg"},
    {"text_chunks", "text-chunks-100.png"},
    {"text_chunks400", "text-chunks-400.png"},
    // Readers kept at work.
    {"exif_profile", "exif-profile.png"},
    {"scans50000", "scans-50000.jpg"},
    {"private_chunks", "private-chunks.png"},
    {"quit_reading", "mosaic-3x3.jpg"},
    // What a layer's shapes cost.
    {"polygon40m", "polygon-40m.tif"},
    {"polygon10m", "polygon-10m.tif"},
    {"polygon1m_far", "polygon-1m-far.tif"},
    {"polygon1m_far_outside", "polygon-1m-far-outside.tif"},
    {"texts1000x100k", "texts-1000x100k.tif"},
    {"text10m", "text-10m.tif"},
};

// A 64 x 48 PNG, as Qt writes it.
QByteArray SmallPng() {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!Pattern(64, 48, QImage::Format_RGB32).save(&buffer, "png")) std::abort();
  return png;
}

// The files of the readers kept at work; false for another case.
bool MakeReaderFile(const QString& name, const QString& path) {
  using namespace nelva::test;
  if (name == "exif_profile") {
    // Lines of 72 hex digits, as writers break them, claiming as many bytes
    // as they hold.
    constexpr qint64 kUnpacked = 1900000000;
    const QByteArray line = QByteArray(72, '0') + '\n';
    const QByteArray packed =
        zlibOfRepeats(rawProfileHead(kUnpacked / line.size() * 36), line, kUnpacked);
    WriteFile(path, withChunks(SmallPng(), {zTxtChunk("Raw profile type exif", packed)}));
  } else if (name == "scans50000") {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(
            Pattern(4096, 4096, QImage::Format_RGB32).convertToFormat(QImage::Format_Grayscale8)))
      std::abort();
    WriteFile(path, withEmptyScans(jpeg, 50000));
  } else if (name == "private_chunks") {
    const QByteArray chunk = pngChunk("prIv", "x");
    QByteArray chunks;
    chunks.reserve(2000000 * chunk.size());
    for (int i = 0; i < 2000000; ++i) chunks += chunk;
    WriteFile(path, withChunks(SmallPng(), {chunks}));
  } else {
    return false;
  }
  return true;
}

// A 640 x 480 TIFF whose layer holds the case's shapes.
void WriteLayeredTiff(const QString& path, const QString& name) {
  nelva::test::LayerBytes layer;
  if (name == "polygon40m" || name == "polygon10m") {
    const qint64 points = name == "polygon40m" ? 40000000 : 10000000;
    layer.path(6, points, [points](qint64 i) {
      const double turn = 6.283185307179586 * double(i) / double(points);
      return QPoint(int(320 + 200 * std::cos(turn)), int(240 + 200 * std::sin(turn)));
    });
  } else if (name == "polygon1m_far") {
    // Corners of the square of the farthest points, in no order.
    quint32 state = 1;
    layer.path(6, 1000000, [&state](qint64) {
      state = state * 1664525u + 1013904223u;
      return QPoint(state & 0x100 ? 1000000 : -1000000, state & 0x200 ? 1000000 : -1000000);
    });
  } else if (name == "polygon1m_far_outside") {
    layer.path(6, 1000000, [](qint64 i) {
      const int along = int(i % 250000) * 8 - 1000000, side = int(i / 250000);
      return side == 0   ? QPoint(along, -1000000)
             : side == 1 ? QPoint(1000000, along)
             : side == 2 ? QPoint(-along, 1000000)
                         : QPoint(-1000000, -along);
    });
  } else if (name == "texts1000x100k") {
    QString text;
    for (int line = 0; line < 1000; ++line)
      text += QString(99, QChar('a' + line % 26)) + QLatin1Char('\n');
    for (int i = 0; i < 1000; ++i)
      layer.text(text, QRect(10 + i % 20 * 30, 10 + i / 20 * 9, 120, 60));
  } else {
    QString text;
    text.reserve(10000000);
    while (text.size() < 10000000) text += QStringLiteral("lorem ipsum dolor sit amet ");
    text.truncate(10000000);
    layer.text(text, QRect(20, 20, 600, 440));
  }
  const QByteArray value = layer.value();
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(nelva::test::layeredTiff(640, 480, uint32_t(value.size()))) <= 0 ||
      file.write(value) != value.size())
    std::abort();
}

QString CaseFile(const Case& c) {
  const QString path = Folder().filePath(QString::fromLatin1(c.file));
  if (QFileInfo::exists(path)) return path;
  const QString name = QString::fromLatin1(c.name);
  if (name == "strips16") {
    WriteFile(path, nelva::test::sharedStripsTiff(20000, 20000, 16));
  } else if (name == "strips8") {
    WriteFile(path, nelva::test::sharedStripsTiff(20000, 20000, 8));
  } else if (name == "jpeg_strips") {
    WriteFile(path, JpegStripsTiff());
  } else if (name.startsWith("text_chunks")) {
    const bool four = name == "text_chunks400";
    WriteFile(path, nelva::test::textChunksPng(SmallPng(), four ? 400 : 100, 7900000, four));
  } else if (MakeReaderFile(name, path)) {
  } else if (name.startsWith("polygon") || name.startsWith("text1") ||
             name.startsWith("texts")) {
    WriteLayeredTiff(path, name);
  } else if (name == "qm19_16bit") {
    if (!QImageWriter(path, "tiff").write(Pattern(8176, 5616, QImage::Format_RGBX64))) std::abort();
  } else {
    QImageWriter writer(path, "jpg");
    writer.setQuality(90);
    if (!writer.write(Pattern(8176 * 3, 5616 * 3, QImage::Format_RGB32))) std::abort();
  }
  return path;
}

// The child: opens the file in a window and prints what it saw.  With
// `quitAfterMs`, the window goes that long after the open began, and the
// time it takes to go is printed as the open time.
int OpenInWindow(const QString& path, int quitAfterMs) {
  zecam::bench::NoCameras cameras;
  QString refusal;
  VxModal::setDialogAnswer([&refusal](QDialog& dialog) {
    if (auto* box = qobject_cast<VxMessageBox*>(&dialog)) refusal = box->text();
  });

  auto window = std::make_unique<MainWindow>();
  window->resize(1600, 1000);
  window->show();
  QApplication::processEvents();
  const long beforeKb = StatusKb("VmRSS:");

  double openedMs = -1;
  zecam::bench::StallWatch watch([&](zecam::bench::StallWatch& w, qint64 now) {
    if (quitAfterMs > 0) {
      if (now / 1000000 >= quitAfterMs) w.finishAfter(std::chrono::milliseconds(0));
      return;
    }
    if (openedMs >= 0 || window->isReadingImages()) return;
    openedMs = now / 1e6;
    // Time for the tab's first paints.
    w.finishAfter(std::chrono::milliseconds(500));
  });
  watch.run(std::chrono::minutes(5), [&] { window->onShowImage(QFileInfo(path)); });
  const double longest = watch.longestMs();

  VxView* view = window->currentView();
  // A paint of the tab once it is there, as a repaint after a change
  // paints it.
  double repaintMs = -1;
  if (auto* present = dynamic_cast<VxPresentView*>(view)) {
    zecam::bench::StallWatch repaint([](zecam::bench::StallWatch& w, qint64) {
      w.finishAfter(std::chrono::milliseconds(500));
    });
    repaint.run(std::chrono::minutes(5), [present] { present->paintWidget()->update(); });
    repaintMs = repaint.longestMs();
  }
  QString result = view ? QStringLiteral("%1x%2")
                              .arg(view->getCanvasSize().width())
                              .arg(view->getCanvasSize().height())
                        : QStringLiteral("refused");
  if (quitAfterMs > 0) {
    result = window->isReadingImages() ? QStringLiteral("quit_while_reading")
                                       : QStringLiteral("quit_after_reading");
    QElapsedTimer quitting;
    quitting.start();
    window.reset();
    openedMs = quitting.nsecsElapsed() / 1e6;
  }
  std::printf("result=%s peak_kb=%ld before_kb=%ld stall_ms=%.1f open_ms=%.1f repaint_ms=%.1f\n",
              qPrintable(result), StatusKb("VmHWM:"), beforeKb, longest, openedMs, repaintMs);
  if (!refusal.isEmpty()) std::printf("why=%s\n", qPrintable(refusal));
  std::fflush(stdout);
  VxModal::setDialogAnswer({});
  return 0;
}

struct Figures {
  std::vector<double> peakMb, openMb, stallMs, openMs, repaintMs;
  std::string result;
};
std::map<std::string, Figures> g_figures;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_Open(benchmark::State& state, const Case& c) {
  const QString path = CaseFile(c);
  Figures& figures = g_figures[c.name];
  for (auto _ : state) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child runs under this run's kernel form cap and, through the
    // environment it inherits, OpenCV's.
    QStringList arguments = {QStringLiteral("--open=") + path,
                             QStringLiteral("--kernel_form=") +
                                 QLatin1String(zecam::KernelFormName(zecam::KernelFormCap()))};
    if (std::strcmp(c.name, "quit_reading") == 0)
      arguments << QStringLiteral("--quit-after-ms=300");
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
      state.SkipWithError("the child did not finish");
      return;
    }
    long peakKb = 0, beforeKb = 0;
    double stallMs = 0, openMs = 0, repaintMs = 0;
    char result[64] = {};
    // The figures follow the lines on what the child ran on.
    const QByteArray all = child.readAllStandardOutput();
    const QByteArray out = all.mid(std::max<qsizetype>(all.indexOf("result="), 0));
    if (std::sscanf(out.constData(),
                    "result=%63s peak_kb=%ld before_kb=%ld stall_ms=%lf open_ms=%lf repaint_ms=%lf",
                    result, &peakKb, &beforeKb, &stallMs, &openMs, &repaintMs) != 6) {
      state.SkipWithError("the child printed no figures");
      return;
    }
    state.SetIterationTime(openMs / 1e3);
    // Megabytes of 10^6 bytes, as the budget counts them.
    const double peakMb = peakKb * 1024e-6, openMb = (peakKb - beforeKb) * 1024e-6;
    state.counters["peak_mb"] = peakMb;
    state.counters["open_mb"] = openMb;
    state.counters["stall_ms"] = stallMs;
    if (repaintMs >= 0) state.counters["repaint_stall_ms"] = repaintMs;
    state.SetLabel(result);
    figures.peakMb.push_back(peakMb);
    figures.openMb.push_back(openMb);
    figures.stallMs.push_back(stallMs);
    figures.openMs.push_back(openMs);
    if (repaintMs >= 0) figures.repaintMs.push_back(repaintMs);
    figures.result = result;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  zecam::bench::PrepareWindowSettings();
  QApplication app(argc, argv);
  QString open;
  int quitAfterMs = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--open=", 7) == 0) open = QString::fromLocal8Bit(argv[i] + 7);
    if (std::strncmp(argv[i], "--quit-after-ms=", 16) == 0) quitAfterMs = std::atoi(argv[i] + 16);
  }
  if (!open.isEmpty()) return OpenInWindow(open, quitAfterMs);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark(c.name, BM_Open, c)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& [name, figures] : g_figures) {
    std::printf("%s=%s %s_peak_mb=%.0f %s_open_mb=%.0f %s_stall_ms=%.1f %s_open_ms=%.1f",
                name.c_str(), figures.result.c_str(), name.c_str(), Median(figures.peakMb),
                name.c_str(), Median(figures.openMb), name.c_str(), Median(figures.stallMs),
                name.c_str(), Median(figures.openMs));
    if (!figures.repaintMs.empty())
      std::printf(" %s_repaint_stall_ms=%.1f", name.c_str(), Median(figures.repaintMs));
    std::printf("\n");
  }
  return 0;
}
