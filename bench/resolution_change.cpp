// A resolution change in the window, as a user makes it: the emulated QM01
// streams at one size, the capture panel's preview list picks another, and
// the live view goes on until it shows a frame of the new size.  Offscreen,
// the main window as the program builds it over the built libraries.
//
// Per change: the GUI thread's longest stall (the longest gap between the
// ticks of a 1 ms timer) from the choice until 300 ms after the first frame
// of the new size showed, how long the view showed no picture at all (its
// image the empty grey the view starts with), and how long after the
// choice the view showed the first frame of the new size; and, for
// comparison, the longest stall over a second of streaming at the new size
// (steady_ms: the frames' own handling).  Scene 0 is the
// drifting bars, 1 the slide the emulator draws with the microscope
// generator; index 0 is 6064 x 4040 (from 2016 x 1342), 2 the way back,
// each after a round trip that leaves the emulator's pictures of both
// sizes drawn.
// --kernel_form caps the window's own kernels; the camera library it loads
// runs the widest form the processor has.
// The last line reads
//   resolution_stall_ms=<a> resolution_blank_ms=<b> resolution_shown_ms=<c>
// with the largest of each over the cases.

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "camera/vxcamera.h"
#include "emulated_window.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "run_context.h"
#include "stall_watch.h"
#include "views/vxpresentview.h"
#include "views/vxwidget.h"

namespace {

using namespace nelva::test;

constexpr QSize kSizes[] = {{6064, 4040}, {3024, 2012}, {2016, 1342}};

struct Change {
  double stall = 0;  // ms
  double blank = 0;
  double shown = 0;
  double steady = 0;
};

struct Largest {
  double stall = 0, blank = 0, shown = 0;
} g_largest;

// The live view's image: null without one.
const QImage* liveImage(MainWindow& window) {
  auto* live = qobject_cast<VxVideoView*>(window.videoView());
  return live ? &live->paintWidget()->image() : nullptr;
}

// Picks `index` in the preview list and turns the event loop until the view
// shows a frame of that size (60 s at most); false when it never did.
bool changeTo(MainWindow& window, int index, Change* change) {
  QComboBox* previews = window.ctrlPanel->capturePanel->findChildren<QComboBox*>().value(0);
  if (!previews) return false;
  const QSize wanted = kSizes[index];
  qint64 blankSince = -1;
  bool shown = false;
  zecam::bench::StallWatch watch([&](zecam::bench::StallWatch& w, qint64 now) {
    const QImage* image = liveImage(window);
    const bool blank = !image || showsNoFrame(*image);
    if (blank && blankSince < 0) blankSince = now;
    if (!blank && blankSince >= 0) {
      change->blank += (now - blankSince) / 1e6;
      blankSince = -1;
    }
    if (!shown && !blank && image->size() == wanted) {
      shown = true;
      change->shown = now / 1e6;
      // A little longer, for the stalls right after the first frame.
      w.finishAfter(std::chrono::milliseconds(300));
    }
  });
  watch.run(std::chrono::seconds(60),
            [&] { QTimer::singleShot(0, [&] { previews->setCurrentIndex(index); }); });
  change->stall = std::max(change->stall, watch.longestMs());
  return shown;
}

// The longest stall over a second of streaming.
double steadyStall() {
  zecam::bench::StallWatch watch;
  watch.run(std::chrono::seconds(1));
  return watch.longestMs();
}

void resolutionChange(benchmark::State& state) {
  const bool slide = state.range(0) == 1;
  const int to = static_cast<int>(state.range(1));
  const int from = to == 0 ? 2 : 0;
  sim::RemoveAllDevices();
  sim::DeviceConfig config;
  config.model = "QM01";
  config.bus = 3;
  config.address = 7;
  if (slide) config.scene = "slide";
  if (sim::AddDevice(config) == sim::kNoDevice) {
    state.SkipWithError("no camera plugged");
    return;
  }
  std::unique_ptr<MainWindow> window = showMainWindow();
  VxCamera* camera = window ? openEntry(*window, 0) : nullptr;
  if (!camera) {
    state.SkipWithError("the camera did not open");
    return;
  }
  Change sum;
  int changes = 0;
  // The emulator draws each size's pictures once (the slide's take it
  // seconds, drawn ahead while another size streams): a round trip first,
  // as a user finds them a little after opening.
  Change untimed;
  const bool drawn = changeTo(*window, to, &untimed) && changeTo(*window, from, &untimed);
  if (!drawn) state.SkipWithError("the view never showed the new size");
  for (auto _ : state) {
    if (!drawn) break;
    Change timed;
    if (!changeTo(*window, from, &untimed) || !changeTo(*window, to, &timed)) {
      state.SkipWithError("the view never showed the new size");
      break;
    }
    state.SetIterationTime(timed.shown / 1e3);
    sum.stall += timed.stall;
    sum.blank += timed.blank;
    sum.shown += timed.shown;
    sum.steady += steadyStall();
    ++changes;
  }
  if (changes > 0) {
    state.counters["stall_ms"] = sum.stall / changes;
    state.counters["blank_ms"] = sum.blank / changes;
    state.counters["shown_ms"] = sum.shown / changes;
    state.counters["steady_ms"] = sum.steady / changes;
    g_largest.stall = std::max(g_largest.stall, sum.stall / changes);
    g_largest.blank = std::max(g_largest.blank, sum.blank / changes);
    g_largest.shown = std::max(g_largest.shown, sum.shown / changes);
  }
  window->ctrlPanel->closeDevice();
  qApp->removeEventFilter(window.get());
  window.reset();
  sim::RemoveAllDevices();
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  IsolatedSettings settings;
  QApplication app(argc, argv);
  EmulatedLibraries libraries;
  if (!libraries.bind()) {
    std::fprintf(stderr, "the libraries could not be bound\n");
    return 1;
  }
  libraries.loadTexts();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("resolution_change", resolutionChange)
      ->ArgNames({"scene", "index"})
      ->Args({0, 0})
      ->Args({0, 2})
      ->Args({1, 0})
      ->Args({1, 2})
      ->Iterations(3)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("resolution_stall_ms=%.1f resolution_blank_ms=%.1f resolution_shown_ms=%.1f\n",
              g_largest.stall, g_largest.blank, g_largest.shown);
  return 0;
}
