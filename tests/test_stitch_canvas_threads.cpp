// The stitching canvas under its three threads at once: the test's thread
// hands over a scan path that enlarges the canvas on all four sides while
// the blending thread paints and a third thread reads scaled regions as the
// view does.  Run under ThreadSanitizer; the panorama must come out with
// every blended frame at its place.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "scan_metrics.h"
#include "stitch_canvas_test_support.h"

namespace {

using zecam::test::CanvasEvents;
using zecam::test::HandOver;
using zecam::test::makeCanvas;
using zecam::test::ScanFrames;

constexpr int kW = ScanFrames::kWidth;
constexpr int kH = ScanFrames::kHeight;

// Registration positions, quarter-frame steps: right one frame, down one,
// left to 1.25 frames beyond the start, up likewise, and back.  On a canvas
// of 2 x 2 frames with the start in the middle, the first step right and
// the first down enlarge it, and so do the ninth left and the ninth up.
std::vector<cv::Point> fourSidedPath() {
  std::vector<cv::Point> path{{0, 0}};
  const auto walk = [&](cv::Point step, int steps) {
    for (int i = 0; i < steps; ++i) path.push_back(path.back() + step);
  };
  walk({kW / 4, 0}, 4);
  walk({0, kH / 4}, 4);
  walk({-kW / 4, 0}, 9);
  walk({0, -kH / 4}, 9);
  walk({kW / 4, 0}, 5);
  return path;
}

TEST(CanvasThreads, EnlargingOnAllSidesWhileBlendingAndReading) {
  const ScanFrames scan;
  CanvasEvents events;
  const auto canvas = makeCanvas(scan.scan().options().frame, &events, cv::Size(2 * kW, 2 * kH));

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, refused{0};
  std::thread view([&] {
    std::vector<uint8_t> whole(160 * 120 * 3), corner(320 * 240 * 3);
    while (!done) {
      (canvas->getData(whole.data(), 160, 120, 0, 0, 0, 0) ? reads : refused)++;
      (canvas->getData(corner.data(), 320, 240, 0, 0, 640, 480) ? reads : refused)++;
    }
  });

  // Frame 0 lies 1.25 frames and a margin from the specimen's top-left.
  const cv::Point origin(kW + kW / 4 + 40, kH + kH / 4 + 40);
  HandOver handOver(*canvas);
  int queued = 0, enlarged = 0;
  const std::vector<cv::Point> path = fourSidedPath();
  for (size_t i = 0; i < path.size(); ++i) {
    const double gain = 1.0 + 0.05 * std::sin(2.3 * static_cast<double>(i));
    const HandOver::Result r = handOver.hand(scan.at(origin + path[i], gain, i + 1), path[i]);
    ASSERT_FALSE(r.atLimit) << i;
    queued += r.queued;
    enlarged += r.enlarged;
  }
  canvas->waitUntilBlended();
  done = true;
  view.join();

  EXPECT_EQ(enlarged, 4);
  EXPECT_EQ(canvas->generation(), 4u);
  const CVxBlend::Layout layout = canvas->layout();
  // Right and down by a frame (2 to 3 frames), then left and up by half
  // of that: 4.5 frames each way.
  EXPECT_EQ(cv::Size(layout.width, layout.height), cv::Size(9 * kW / 2, 9 * kH / 2));
  EXPECT_TRUE(canvas->waitingPositions().empty());
  EXPECT_GE(queued, 14);
  EXPECT_LE(events.blended, queued);  // frames beyond 11 waiting were dropped
  EXPECT_GE(events.blended, 10);
  EXPECT_EQ(events.others, 0);
  EXPECT_GT(reads, 0);

  // The covered box, inside the canvas, and the frames in it at their
  // places: canvas (0, 0) is registration (rx, ry).
  int cx = 0, cy = 0, cw = 0, ch = 0;
  canvas->getCropParams(cx, cy, cw, ch);
  const cv::Rect crop(cx, cy, cw, ch);
  EXPECT_EQ(crop & cv::Rect(0, 0, layout.width, layout.height), crop);
  EXPECT_EQ(crop.size(), cv::Size(kW + 2 * kW + kW / 4, kH + 2 * kH + kH / 4));
  int rx = 0, ry = 0;
  canvas->offsetFromView(rx, ry);
  cv::Mat image, mask;
  canvas->copyCanvas(image, mask);
  const imagegen::PlacementError placement =
      imagegen::placementError(image(crop), scan.scan().specimen(),
                               cv::Point2d(origin + cv::Point(rx, ry) + crop.tl()), mask(crop));
  EXPECT_GT(placement.tiles, 200);
  EXPECT_LE(placement.max, 1.0) << "median " << placement.median;
}

}  // namespace
