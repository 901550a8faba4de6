// The live view's cost per camera frame, offscreen: a 1920 x 1080 frame
// handed to VxVideoView::present and the 1280 x 720 paint widget, fitted to
// 50 %, repainted at once (rendered into an image), raced round by round
// (peer_compare.h) against the plain path: the frame copied into an RGB888
// QImage and drawn at 50 % into a 1280 x 720 image with
// QPainter::drawImage.  The last lines:
//   live_view_vs_plain=<plain's time / the view's>
//   live_view_ms=<x> plain_ms=<y> live_vs_plain=<x/y>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "peer_compare.h"
#include "run_context.h"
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

struct LiveView {
  VxVideoView view;
  QImage screen{1280, 720, QImage::Format_RGB32};

  LiveView() {
    view.layout()->setEnabled(false);
    view.setInitSize(kWidth, kHeight);
    view.setScale(0.5);
    view.paintWidget()->resize(1280, 720);
  }
  void Present() {
    view.present(const_cast<uchar*>(Frame().data()), kWidth, kHeight);
    view.paintWidget()->render(&screen);
  }
};

struct PlainView {
  QImage image{kWidth, kHeight, QImage::Format_RGB888};
  QImage screen{1280, 720, QImage::Format_RGB32};

  void Present() {
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(image.scanLine(y), Frame().data() + size_t(y) * kStride, kWidth * 3);
    QPainter painter(&screen);
    painter.drawImage(QRectF(0, 0, kWidth / 2.0, kHeight / 2.0), image);
  }
};

zecam::bench::PeerPair AgainstPlain() {
  auto live = std::make_shared<LiveView>();
  auto plain = std::make_shared<PlainView>();
  zecam::bench::PeerPair pair;
  pair.own.run = [live] { live->Present(); };
  pair.peer.run = [plain] { plain->Present(); };
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zecam::bench::RegisterPeerComparison("live_view_vs_plain", AgainstPlain);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Frame();
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  const zecam::bench::PeerFigures figures = zecam::bench::PeerSummary("live_view_vs_plain");
  std::printf("live_view_ms=%.3f plain_ms=%.3f live_vs_plain=%.3f\n", figures.own_seconds * 1e3,
              figures.peer_seconds * 1e3, figures.ratio > 0 ? 1 / figures.ratio : 0.0);
  return 0;
}
