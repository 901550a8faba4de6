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
// (medians of the iterations; the view shows its layer once the picture
// it keeps of it holds every shape), the longest stall less the paints of
// views within it, and the longest paint of a view:
//   layer<M/1000>k_stall_ms=<a> layer<M/1000>k_stall_besides_paint_ms=<b>
//   layer<M/1000>k_paint_ms=<c> layer<M/1000>k_first_paint_ms=<d>
// and, once that layer is open and shown beside a tab of N shapes, the
// longest stall of the window's thread until the view shows the layer as it
// then stands and the list is in step: after a switch to the other tab and
// back and after a click on the canvas (the longer of the two), after the
// unit changes from micrometres to millimetres, after the undo of "delete
// all", and after the layer's tab is closed:
//   layer<M/1000>k_repaint_stall_ms=<e> layer<M/1000>k_unit_change_stall_ms=<f>
//   layer<M/1000>k_undo_delete_all_stall_ms=<g> layer<M/1000>k_close_stall_ms=<h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "counter_reporter.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasurelayer.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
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

// An 800 x 600 TIFF with `count` rectangles in its layer, stored with the
// resolution (pixels per metre, 0: none), written once.
QString AnnotatedImage(int count, double resolution = 0.0) {
  static std::map<std::pair<int, double>, QString> made;
  const auto found = made.find({count, resolution});
  if (found != made.end()) return found->second;
  const QString path =
      Folder().filePath(QStringLiteral("shapes-%1-%2.tif").arg(count).arg(resolution));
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
  const bool saved = VxExiv2Manager::sharedInstance().save(path, resolution, shapes).ok();
  qDeleteAll(shapes);
  if (!saved) std::abort();
  made.emplace(std::make_pair(count, resolution), path);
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
// step painted: pan_ms is the slowest step.  A layer of 2,000 shapes or
// more is painted on a thread of its own: these are the window's own share
// of the paints (layer_open_stall says when the picture shows).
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
  // Paints of views delivered so far.
  int paints() const { return paints_; }
  // Nanoseconds spent painting views since the last call.
  qint64 takePaintNs() { return std::exchange(paintNs_, 0); }
  double longestPaintMs() const { return longestPaint_ / 1e6; }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() != QEvent::Paint || delivering_) return false;
    auto* widget = dynamic_cast<VxPresentWidget*>(target);
    if (!widget) return false;
    VxMeasureManager* manager = nullptr;
    for (QWidget* w = widget; w; w = w->parentWidget()) {
      auto* view = dynamic_cast<VxView*>(w);
      if (!view) continue;
      manager = view->getMManager();
      break;
    }
    QElapsedTimer paint;
    paint.start();
    delivering_ = true;
    QCoreApplication::sendEvent(target, event);
    delivering_ = false;
    // The layer is painted whole once the picture the view keeps of it
    // shows every shape.
    const bool whole =
        manager && manager->getShapeListRef().size() == shapes_ && manager->showsCurrentLayer();
    const qint64 ns = paint.nsecsElapsed();
    paintNs_ += ns;
    longestPaint_ = std::max(longestPaint_, ns);
    painted_ = painted_ || whole;
    ++paints_;
    return true;
  }

 private:
  int shapes_;
  bool painted_ = false;
  bool delivering_ = false;
  int paints_ = 0;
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
  std::vector<double> repaintMs, unitChangeMs, undoDeleteAllMs, closeMs;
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

// A figure as soon as it is taken, on stderr.
void Progress(const char* name, double ms) {
  std::fprintf(stderr, "layer_stalls %s=%.1f\n", name, ms);
}

// The longest stall of the window's thread from `act` until `done` holds
// (asked at every tick of the watch), and 300 ms after.
double StallUntil(const std::function<void()>& act, const std::function<bool()>& done) {
  bool reached = false;
  zecam::bench::StallWatch watch([&](zecam::bench::StallWatch& w, qint64) {
    if (!reached && done()) {
      reached = true;
      w.finishAfter(std::chrono::milliseconds(300));
    }
  });
  watch.run(std::chrono::minutes(5), act);
  return reached ? watch.longestMs() : -1;
}

// The layer of range(1) shapes (stored with a resolution of 1 um a pixel)
// opened in a shown window with its list shown, beside a tab of range(0)
// shapes, and then, each watched until the view shows the layer as it then
// stands and the list is in step: a switch to the other tab and back, a
// click on the canvas, a unit change, "delete all" (unwatched) and its
// undo, and the close of the layer's tab.
void BM_LayerStalls(benchmark::State& state) {
  const int count = int(state.range(1));
  const QString other = OpenTabImage(int(state.range(0)));
  const QString file = AnnotatedImage(count, 1e6);
  LayerFigures& figures = layerFigures()[count];
  for (auto _ : state) {
    Window window(true);
    PaintSeen seen(count);
    window.open(other);
    window.open(file);
    MainWindow& main = window.main();
    VxPresentWidget* widget = CurrentPaintWidget(main);
    VxMeasureManager* manager = main.currentView() ? main.currentView()->getMManager() : nullptr;
    int layerTab = main.tabWidget->currentIndex();
    if (widget == nullptr || manager == nullptr || window.rows() != count) {
      state.SkipWithError("the layer's view did not open");
      break;
    }
    // Shown as it stands, listed whole: a paint of the views since `from`.
    const auto shown = [&](int from) {
      return [&, from] {
        return seen.paints() > from && manager->showsCurrentLayer() &&
               main.tabWidget->currentIndex() == layerTab &&
               window.rows() == int(manager->getShapeListRef().size());
      };
    };
    const auto settle = [] {
      for (int i = 0; i < 20; ++i) QApplication::processEvents();
    };
    const double untilOpen = StallUntil([] {}, shown(0));
    settle();

    window.select(layerTab == 0 ? 1 : 0);
    settle();
    int from = seen.paints();
    const double tabBack =
        StallUntil([&] { main.tabWidget->setCurrentIndex(layerTab); }, shown(from));
    Progress("tab_back_ms", tabBack);
    settle();
    from = seen.paints();
    const double click = StallUntil(
        [&] {
          const QPointF centre(widget->width() / 2, widget->height() / 2);
          QMouseEvent press(QEvent::MouseButtonPress, centre,
                            QPointF(widget->mapToGlobal(centre.toPoint())), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
          QApplication::sendEvent(widget, &press);
          QMouseEvent release(QEvent::MouseButtonRelease, centre,
                              QPointF(widget->mapToGlobal(centre.toPoint())), Qt::LeftButton,
                              Qt::NoButton, Qt::NoModifier);
          QApplication::sendEvent(widget, &release);
        },
        shown(from));
    Progress("click_ms", click);
    settle();
    main.measureBar->setUnitIndex(eUnitMicrometre);
    settle();
    from = seen.paints();
    const double unit =
        StallUntil([&] { main.measureBar->setUnitIndex(eUnitMillimetre); }, shown(from));
    Progress("unit_change_ms", unit);
    settle();
    const int tabs = main.tabWidget->count();
    const double close = StallUntil([&] { emit main.tabWidget->tabCloseRequested(layerTab); },
                                    [&] { return main.tabWidget->count() == tabs - 1; });
    Progress("close_ms", close);
    settle();
    // The undo last: before it was mended it took longer than any bound.
    window.open(file);
    layerTab = main.tabWidget->currentIndex();
    manager = main.currentView() ? main.currentView()->getMManager() : nullptr;
    if (manager == nullptr || window.rows() != count) {
      state.SkipWithError("the layer's view did not open again");
      break;
    }
    manager->rmAllShapes();
    settle();
    from = seen.paints();
    const double undo = StallUntil(
        [&] { manager->undo(); },
        [&, from] { return shown(from)() && manager->getShapeListRef().size() == count; });
    Progress("undo_delete_all_ms", undo);
    if (untilOpen < 0 || tabBack < 0 || click < 0 || unit < 0 || undo < 0 || close < 0) {
      state.SkipWithError("the window did not show the layer as it stood within 5 minutes");
      break;
    }
    figures.repaintMs.push_back(std::max(tabBack, click));
    figures.unitChangeMs.push_back(unit);
    figures.undoDeleteAllMs.push_back(undo);
    figures.closeMs.push_back(close);
    state.counters["tab_back_ms"] = tabBack;
    state.counters["click_ms"] = click;
    state.counters["unit_change_ms"] = unit;
    state.counters["undo_delete_all_ms"] = undo;
    state.counters["close_ms"] = close;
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
    benchmark::RegisterBenchmark("layer_stalls", &BM_LayerStalls)
        ->Args({open, file})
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
    const int k = count / 1000;
    if (!figures.stallMs.empty())
      std::printf(
          "layer%dk_stall_ms=%.1f layer%dk_stall_besides_paint_ms=%.1f layer%dk_paint_ms=%.1f "
          "layer%dk_first_paint_ms=%.1f\n",
          k, Median(figures.stallMs), k, Median(figures.besidesPaintMs), k, Median(figures.paintMs),
          k, Median(figures.firstPaintMs));
    if (!figures.repaintMs.empty())
      std::printf(
          "layer%dk_repaint_stall_ms=%.1f layer%dk_unit_change_stall_ms=%.1f "
          "layer%dk_undo_delete_all_stall_ms=%.1f layer%dk_close_stall_ms=%.1f\n",
          k, Median(figures.repaintMs), k, Median(figures.unitChangeMs), k,
          Median(figures.undoDeleteAllMs), k, Median(figures.closeMs));
  }
  return 0;
}
