// The live view's cost per camera frame, offscreen: a 1920 x 1080 frame
// handed to VxVideoView::present and the 1280 x 720 paint widget, fitted to
// 50 %, repainted at once (rendered into an image).  Next to it the plain
// path: the frame copied into an RGB888 QImage and drawn at 50 % into a
// 1280 x 720 image with QPainter::drawImage.  The last line:
//   live_view_ms=<x> plain_ms=<y> live_vs_plain=<x/y>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <vector>

#include "counter_reporter.h"
#include "views/vxpresentview.h"
#include "views/vxwidget.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kStride = (kWidth * 3 + 3) & ~3;

const std::vector<uchar>& Frame() {
  static const std::vector<uchar> frame = [] {
    std::vector<uchar> f(size_t(kStride) * kHeight);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uchar(i * 31 >> 3);
    return f;
  }();
  return frame;
}

void BM_LiveView(benchmark::State& state) {
  VxVideoView view;
  view.layout()->setEnabled(false);
  view.setInitSize(kWidth, kHeight);
  view.setScale(0.5);
  VxPresentWidget* widget = view.paintWidget();
  widget->resize(1280, 720);
  QImage screen(1280, 720, QImage::Format_RGB32);
  void* data = const_cast<uchar*>(Frame().data());
  for (auto _ : state) {
    view.present(data, kWidth, kHeight);
    widget->render(&screen);
    benchmark::DoNotOptimize(screen.constBits());
  }
  state.counters["per_call"] = zecam::bench::SecondsPerCall(state);
}

void BM_Plain(benchmark::State& state) {
  QImage image(kWidth, kHeight, QImage::Format_RGB888);
  QImage screen(1280, 720, QImage::Format_RGB32);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(image.scanLine(y), Frame().data() + size_t(y) * kStride, kWidth * 3);
    QPainter painter(&screen);
    painter.drawImage(QRectF(0, 0, kWidth / 2.0, kHeight / 2.0), image);
    painter.end();
    benchmark::DoNotOptimize(screen.constBits());
  }
  state.counters["per_call"] = zecam::bench::SecondsPerCall(state);
}

BENCHMARK(BM_LiveView)->Name("live_view")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Plain)->Name("plain")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Frame();
  zecam::bench::CounterReporter reporter("per_call");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double live = reporter.Value("live_view/real_time") * 1e3;
  const double plain = reporter.Value("plain/real_time") * 1e3;
  std::printf("live_view_ms=%.3f plain_ms=%.3f live_vs_plain=%.3f\n", live, plain,
              plain > 0 ? live / plain : 0.0);
  return 0;
}
