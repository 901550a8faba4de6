// Opening an annotated image in the main window while another annotated
// image is open, offscreen: a TIFF whose layer holds M rectangles opened
// through MainWindow::onShowImage while a tab of N rectangles is current,
// until the window has handled
// every event the opening left.  Next to it the same file opened in a window
// without tabs, and a switch from the file's tab to the other and back.
// Each runs with the measurement list hidden, as the window starts, and
// shown, and the file is also opened in a window that is never shown
// (open_unpainted), which leaves out the first painting of the shapes.
// Cases are "<open tab>/<file>/<list shown>/<painted>"; --shapes=N,M adds
// one, each count at most the 500,000 shapes a layer may bring
// (--shapes=0,400000 opens a layer of 400,000 rectangles, and
// --benchmark_filter=/0/400000/ runs only those).  The last line, for
// 10,000 and 10,000 shapes and the list hidden:
//   alone_ms=<x> beside_ms=<y> beside_vs_alone=<y/x>
// and for each --shapes case of M shapes, watched from the window's thread
// (a 1 ms timer) while the file opens in a shown window with its list shown,
// the longest time the event loop did not turn until the view had painted
// the layer and the list held every row, and when that first paint ended
// (medians of the iterations), the longest stall less the paints of views
// within it, and the longest paint of a view:
//   layer<M/1000>k_stall_ms=<a> layer<M/1000>k_stall_besides_paint_ms=<b>
//   layer<M/1000>k_paint_ms=<c> layer<M/1000>k_first_paint_ms=<d>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "counter_reporter.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasurelayer.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "measure/vxmeasuremanager.h"
#include "run_context.h"
#include "shell/mainwindow.h"
#include "shell/vxtabwidget.h"
#include "stall_watch.h"
#include "views/vxpresentview.h"
#include "views/vxview.h"
#include "views/vxwidget.h"
#include "window_bench.h"

namespace {

using zecam::bench::Folder;

// An 800 x 600 PNG with `count` rectangles in its layer, written once.
QString AnnotatedImage(int count) {
  static std::map<int, QString> made;
  const auto found = made.find(count);
  if (found != made.end()) return found->second;
  const QString path = Folder().filePath(QStringLiteral("shapes-%1.tif").arg(count));
  QImage picture(800, 600, QImage::Format_RGB888);
  picture.fill(QColor(235, 238, 240));
  if (!picture.save(path)) std::abort();
  QList<VxShape*> shapes;
  for (int i = 0; i < count; ++i) {
    VxShape* shape = VxShapeFactory::createShape(eRect);
    const QPointF corner(i % 700, (i / 700) % 500);
    shape->setPt(0, corner);
    shape->setPt(1, corner + QPointF(40, 30));
    shape->setName(QStringLiteral("R%1").arg(i + 1));
    shapes << shape;
  }
  const bool saved = VxExiv2Manager::sharedInstance().save(path, 0.0, shapes).ok();
  qDeleteAll(shapes);
  if (!saved) std::abort();
  made.emplace(count, path);
  return path;
}

class Window {
 public:
  // A window that is never shown paints nothing: what its opening costs is
  // the file's reading and the tab and list it fills.
  explicit Window(bool listShown, bool shown = true) {
    window_.resize(1600, 1000);
    if (shown) window_.show();
    window_.setInfoWidgetHidden(!listShown);
    QApplication::processEvents();
  }
  // Opens the file, waits until it was read, and lets the window handle
  // what the opening left.
  void open(const QString& path) {
    window_.onShowImage(QFileInfo(path));
    while (window_.isReadingImages()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    waitForTheList();
  }
  void select(int index) {
    window_.tabWidget->setCurrentIndex(index);
    waitForTheList();
  }
  int rows() const { return window_.measureInfo->shapeItemCount(); }
  // The shapes of the current tab.
  int shapes() const {
    VxView* view = window_.currentView();
    return view && view->getMManager() ? int(view->getMManager()->getShapeListRef().size()) : 0;
  }
  MainWindow& main() { return window_; }

 private:
  // The list takes a large layer's rows over several event-loop turns.
  void waitForTheList() {
    while (rows() < shapes()) QApplication::processEvents();
    QApplication::processEvents();
  }

  MainWindow window_;
};

// The same file cannot be open twice: the open tab shows a copy.
QString OpenTabImage(int count) {
  const QString copy = Folder().filePath(QStringLiteral("open-%1.tif").arg(count));
  if (!QFileInfo::exists(copy) && !QFile::copy(AnnotatedImage(count), copy)) std::abort();
  return copy;
}

// Each iteration opens the file in a new window holding a tab of range(0)
// shapes (none: no tab); only the opening is timed.  range(3) is 0 for a
// window that is never shown.
void BM_Open(benchmark::State& state) {
  const QString open = state.range(0) > 0 ? OpenTabImage(int(state.range(0))) : QString();
  const QString file = AnnotatedImage(int(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    {
      Window window(state.range(2) != 0, state.range(3) != 0);
      if (!open.isEmpty()) window.open(open);
      state.ResumeTiming();
      window.open(file);
      state.PauseTiming();
      if (window.rows() != state.range(1)) state.SkipWithError("the list lacks rows");
    }
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["per_call"] = zecam::bench::SecondsPerCall(state);
}

// Back to the open tab and again to the file's: each switch refills the
// list with the shapes of the tab chosen.
void BM_SwitchTabs(benchmark::State& state) {
  Window window(state.range(2) != 0, state.range(3) != 0);
  window.open(OpenTabImage(int(state.range(0))));
  window.open(AnnotatedImage(int(state.range(1))));
  for (auto _ : state) {
    window.select(0);
    window.select(1);
  }
  if (window.rows() != state.range(1)) state.SkipWithError("the list lacks rows");
  state.counters["per_call"] = zecam::bench::SecondsPerCall(state);
}

// The paint widget of the window's current view.
VxPresentWidget* CurrentPaintWidget(MainWindow& window) {
  auto* view = dynamic_cast<VxPresentView*>(window.currentView());
  return view ? view->paintWidget() : nullptr;
}

// The first paint of the file's tab: the file opened in a window that was
// never shown, then the window shown and painted once (per_call).  Then
// at 400 % a pan across the image in steps of an eighth of the view, each
// step painted: pan_ms is the slowest step.
void BM_FirstPaintAndPan(benchmark::State& state) {
  const QString file = AnnotatedImage(int(state.range(1)));
  double slowestPan = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      Window window(false, false);
      window.open(file);
      VxPresentWidget* widget = CurrentPaintWidget(window.main());
      if (widget == nullptr || window.rows() != state.range(1)) {
        state.SkipWithError("the file's view did not open");
        break;
      }
      window.main().show();
      QApplication::processEvents();
      state.ResumeTiming();
      widget->repaint();
      state.PauseTiming();
      VxView* view = window.main().currentView();
      view->updateScale(400);
      widget->repaint();
      const QSize shown = view->getWidgetSize() / 4;
      for (int step = 0; step < 16; ++step) {
        view->setOffsetX(view->getOffsetPt().x() + shown.width() / 8);
        view->setOffsetY(view->getOffsetPt().y() + shown.height() / 8);
        QElapsedTimer pan;
        pan.start();
        widget->repaint();
        slowestPan = std::max(slowestPan, pan.nsecsElapsed() / 1e6);
      }
    }
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["per_call"] = zecam::bench::SecondsPerCall(state);
  state.counters["pan_ms"] = slowestPan;
}

// Sees the paints of any view of the window, delivered to its widgets, and
// times them: it delivers them itself.
class PaintSeen : public QObject {
 public:
  explicit PaintSeen(int shapes) : shapes_(shapes) { qApp->installEventFilter(this); }
  ~PaintSeen() override { qApp->removeEventFilter(this); }
  // A view painted all the layer's shapes.
  bool layerPainted() const { return painted_; }
  // Nanoseconds spent painting views since the last call.
  qint64 takePaintNs() { return std::exchange(paintNs_, 0); }
  double longestPaintMs() const { return longestPaint_ / 1e6; }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() != QEvent::Paint || delivering_) return false;
    auto* widget = dynamic_cast<VxPresentWidget*>(target);
    if (!widget) return false;
    bool whole = false;
    for (QWidget* w = widget; w; w = w->parentWidget()) {
      auto* view = dynamic_cast<VxView*>(w);
      if (!view) continue;
      whole = view->getMManager() && view->getMManager()->getShapeListRef().size() == shapes_;
      break;
    }
    QElapsedTimer paint;
    paint.start();
    delivering_ = true;
    QCoreApplication::sendEvent(target, event);
    delivering_ = false;
    const qint64 ns = paint.nsecsElapsed();
    paintNs_ += ns;
    longestPaint_ = std::max(longestPaint_, ns);
    painted_ = painted_ || whole;
    return true;
  }

 private:
  int shapes_;
  bool painted_ = false;
  bool delivering_ = false;
  qint64 paintNs_ = 0;
  qint64 longestPaint_ = 0;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct LayerFigures {
  std::vector<double> stallMs, besidesPaintMs, paintMs, firstPaintMs;
};
std::map<int, LayerFigures>& layerFigures() {
  static std::map<int, LayerFigures> figures;
  return figures;
}

// The file opened in a shown window with its list shown, watched from the
// GUI thread until the layer has been painted and listed whole.
void BM_LayerOpenStall(benchmark::State& state) {
  const int count = int(state.range(0));
  const QString file = AnnotatedImage(count);
  LayerFigures& figures = layerFigures()[count];
  for (auto _ : state) {
    Window window(true);
    PaintSeen seen(count);
    double firstPaint = 0, besidesPaint = 0;
    qint64 lastTick = 0;
    zecam::bench::StallWatch watch([&](zecam::bench::StallWatch& w, qint64 ns) {
      besidesPaint = std::max(besidesPaint, (ns - lastTick - seen.takePaintNs()) / 1e6);
      lastTick = ns;
      if (firstPaint == 0 && seen.layerPainted()) firstPaint = ns / 1e6;
      if (firstPaint > 0 && !window.main().isReadingImages() && window.rows() == count)
        w.finishAfter(std::chrono::milliseconds(300));
    });
    watch.run(std::chrono::minutes(5), [&] { window.main().onShowImage(QFileInfo(file)); });
    if (firstPaint == 0 || window.rows() != count) {
      state.SkipWithError("the layer was not painted and listed within 5 minutes");
      break;
    }
    figures.stallMs.push_back(watch.longestMs());
    figures.besidesPaintMs.push_back(besidesPaint);
    figures.paintMs.push_back(seen.longestPaintMs());
    figures.firstPaintMs.push_back(firstPaint);
    state.counters["stall_ms"] = watch.longestMs();
    state.counters["besides_paint_ms"] = besidesPaint;
    state.counters["paint_ms"] = seen.longestPaintMs();
    state.counters["first_paint_ms"] = firstPaint;
  }
  state.counters["per_call"] = zecam::bench::SecondsPerCall(state);
}

void Register(int open, int file, bool watched) {
  if (watched) {
    benchmark::RegisterBenchmark("layer_open_stall", &BM_LayerOpenStall)
        ->Args({file})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  }
  benchmark::RegisterBenchmark("first_paint_and_pan", &BM_FirstPaintAndPan)
      ->Args({0, file})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  for (int shown : {0, 1}) {
    for (const auto& [name, function, tab, painted] :
         {std::make_tuple("open_alone", &BM_Open, 0, 1),
          std::make_tuple("open_beside", &BM_Open, open, 1),
          std::make_tuple("switch_tabs", &BM_SwitchTabs, open, 1),
          std::make_tuple("open_unpainted", &BM_Open, 0, 0)}) {
      benchmark::RegisterBenchmark(name, function)
          ->Args({tab, file, shown, painted})
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(3);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  zecam::bench::PrepareWindowSettings();
  QApplication app(argc, argv);

  QList<std::pair<int, int>> cases = {{2000, 2000}, {5000, 5000}, {10000, 10000}};
  const int fixedCases = int(cases.size());
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    int open = 0, file = 0;
    // A layer above the limit is refused with a message box, which would
    // wait for a click.
    if (std::sscanf(argv[i], "--shapes=%d,%d", &open, &file) == 2 && open >= 0 && file > 0 &&
        std::max(open, file) <= vxlayer::kMaxShapes)
      cases << std::make_pair(open, file);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  zecam::bench::NoCameras cameras;

  for (int i = 0; i < cases.size(); ++i)
    Register(cases.at(i).first, cases.at(i).second, i >= fixedCases);
  zecam::bench::CounterReporter reporter("per_call");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double alone = reporter.Value("open_alone/0/10000/0/1/iterations:3/real_time") * 1e3;
  const double beside = reporter.Value("open_beside/10000/10000/0/1/iterations:3/real_time") * 1e3;
  std::printf("alone_ms=%.3f beside_ms=%.3f beside_vs_alone=%.3f\n", alone, beside,
              alone > 0 ? beside / alone : 0.0);
  for (const auto& [count, figures] : layerFigures()) {
    if (figures.stallMs.empty()) continue;
    const int k = count / 1000;
    std::printf(
        "layer%dk_stall_ms=%.1f layer%dk_stall_besides_paint_ms=%.1f layer%dk_paint_ms=%.1f "
        "layer%dk_first_paint_ms=%.1f\n",
        k, Median(figures.stallMs), k, Median(figures.besidesPaintMs), k, Median(figures.paintMs),
        k, Median(figures.firstPaintMs));
  }
  return 0;
}
