// The window's side of a stitching run at QM01's largest frame, 6064 x 4040:
// how long the GUI thread stalls while Ctrl+T starts the run (the camera's
// doProcess: the result view, its tab and the engine), while frames stream
// into it at 4 a second and the view follows the reports, and from the
// Ctrl+T that ends it until the view holds the panorama (the last
// registrations and blends, the panorama read at full size and the engine
// freed, off the GUI thread, and the panorama taken by the view); how long
// that end takes; and what the canvas holds, in frames of the camera's
// size, at the start and after a 2 x 2 scan.  Offscreen, with the main
// window as the camera sees it.
//
// The stall is the longest gap between the ticks of a 1 ms timer on the
// GUI thread.  The last line reads
//   stitch_start_stall_ms=<a> stitch_running_stall_ms=<b> stitch_stop_stall_ms=<c>
//   stitch_finish_ms=<d> stitch_canvas_frames_start=<e> stitch_canvas_frames_2x2=<f>
//   stitch_canvas_mb_2x2=<g>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <opencv2/core.hpp>
#include <vector>

#include "counter_reporter.h"
#include "frames_test_support.h"
#include "livestitch/vxprocessor.h"
#include "replay.h"
#include "run_context.h"
#include "scan.h"
#include "stall_watch.h"
#include "views/vxstitchview.h"

namespace {

constexpr int kWidth = 6064, kHeight = 4040;

struct Stalls {
  double start = 0, running = 0, stop = 0;
  double finish = 0;  // from the end's call until the view holds the panorama
  double canvasFramesStart = 0;
} g_stalls;

struct Scan2x2 {
  double canvasFrames = 0;
  double canvasMb = 0;
  int placed = 0;
} g_scan;

// The longest gap between the ticks of a 1 ms timer while `work` runs on
// the GUI thread and the event loop turns after it until `done` holds (at
// most `limit`), and for `turning` more.  `took` receives the milliseconds
// from the start of `work` until `done` held.
double longestStall(const std::function<void()>& work, const std::function<bool()>& done,
                    std::chrono::milliseconds turning, double* took = nullptr,
                    std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  qint64 workStart = -1;
  zecam::bench::StallWatch watch([&](zecam::bench::StallWatch& w, qint64 now) {
    if (workStart < 0 || !done()) return;
    if (took && *took < 0) *took = (now - workStart) / 1e6;
    w.finishAfter(turning);
  });
  if (took) *took = -1;
  watch.run(limit + std::chrono::milliseconds(20), [&] {
    QTimer::singleShot(20, [&] {
      workStart = watch.elapsedNs();
      work();
    });
  });
  return watch.longestMs();
}

double longestStall(const std::function<void()>& work, std::chrono::milliseconds turning) {
  return longestStall(work, [] { return true; }, turning);
}

void startAndStop(benchmark::State& state) {
  nelva::test::FrameContext context;
  nelva::test::FrameCamera camera(kWidth, kHeight);
  camera.texture(7);
  QTimer frames;  // the camera's frames, 4 a second
  QObject::connect(&frames, &QTimer::timeout,
                   [&] { camera.doImageProcess(camera.frameBuffer, kWidth, kHeight, 24); });
  for (auto _ : state) {
    g_stalls.start = longestStall([&] { camera.doProcess(eAdvStitch); }, std::chrono::seconds(2));
    if (!camera.vxProcessor) {
      state.SkipWithError("the run did not start");
      return;
    }
    frames.start(250);
    g_stalls.running = longestStall([] {}, std::chrono::seconds(6));
    if (CVxBlend* canvas = camera.vxProcessor->canvas()) {
      const CVxBlend::Layout layout = canvas->layout();
      g_stalls.canvasFramesStart =
          double(layout.width) * layout.height / (double(kWidth) * kHeight);
    }
    auto* view = qobject_cast<VxStitchView*>(context.view);
    g_stalls.finish = -1;
    g_stalls.stop = longestStall([&] { camera.doProcess(eAdvStitch); },
                                 [&] { return view && !view->isFinishing(); },
                                 std::chrono::milliseconds(500), &g_stalls.finish);
    frames.stop();
    if (g_stalls.finish < 0 || !view || view->getCurImage().isNull()) {
      state.SkipWithError("the panorama did not come");
      return;
    }
    state.SetIterationTime(std::max({g_stalls.start, g_stalls.running, g_stalls.stop}) / 1e3);
  }
  state.counters["start_ms"] = g_stalls.start;
  state.counters["running_ms"] = g_stalls.running;
  state.counters["stop_ms"] = g_stalls.stop;
  state.counters["finish_ms"] = g_stalls.finish;
}

// Four frames a little less than a frame apart, right, down and back left,
// through the engine as the camera feeds it.
void scan2x2(benchmark::State& state) {
  imagegen::ScanOptions o;
  o.frame = cv::Size(kWidth, kHeight);
  o.columns = 5;  // a specimen of about 2 x 2 frames
  o.rows = 3;
  const imagegen::Scan scan(o);
  const cv::Point2d first(scan.truth()[0].x, scan.truth()[0].y);
  const std::vector<cv::Point2d> places = {first, first + cv::Point2d(0.75 * kWidth, 0),
                                           first + cv::Point2d(0.75 * kWidth, 0.75 * kHeight),
                                           first + cv::Point2d(0, 0.75 * kHeight)};
  std::vector<imagegen::ScanFrame> frames;
  for (size_t i = 0; i < places.size(); ++i) {
    imagegen::FrameTruth t = scan.truth()[0];
    t.x = places[i].x;
    t.y = places[i].y;
    frames.push_back(scan.render(t, 100 + i));
  }
  stitchreplay::Options options;
  options.frame = o.frame;
  options.readPanorama = false;
  const stitchreplay::FrameSource source = [&](size_t i) { return frames[i].image(); };
  for (auto _ : state) {
    const stitchreplay::Result r = stitchreplay::replay(frames.size(), source, options);
    if (!r.finished) {
      state.SkipWithError("the engine did not report every frame");
      return;
    }
    state.SetIterationTime(r.seconds);
    const double area = double(r.reports.back().canvasW) * r.reports.back().canvasH;
    g_scan.canvasFrames = area / (double(kWidth) * kHeight);
    g_scan.canvasMb = area * 4 / 1e6;  // three bytes of colour and one of mask a pixel
    g_scan.placed = r.count(1) + r.count(2);
  }
  state.counters["canvas_frames"] = g_scan.canvasFrames;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("stitch_start_stop", startAndStop)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("stitch_scan_2x2", scan2x2)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  zecam::bench::CounterReporter reporter("canvas_frames");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("2 x 2 scan at %d x %d: %d of 4 frames graded 1 or 2, canvas %.1f frames\n", kWidth,
              kHeight, g_scan.placed, g_scan.canvasFrames);
  std::printf(
      "stitch_start_stall_ms=%.1f stitch_running_stall_ms=%.1f stitch_stop_stall_ms=%.1f "
      "stitch_finish_ms=%.0f stitch_canvas_frames_start=%.1f stitch_canvas_frames_2x2=%.1f "
      "stitch_canvas_mb_2x2=%.0f\n",
      g_stalls.start, g_stalls.running, g_stalls.stop, g_stalls.finish,
      g_stalls.canvasFramesStart, g_scan.canvasFrames, g_scan.canvasMb);
  return 0;
}
