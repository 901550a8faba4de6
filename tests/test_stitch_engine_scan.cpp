// The stitching engine end to end on synthetic scans fed as the camera
// feeds them: the 20 x 15 serpentine from the specimen's top-left, its
// reported positions against the truth and its panorama against the
// specimen, in detail on one specimen and in the main on twelve; and a
// free-hand path whose excursion loses registration and regains it on the
// way back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "eventually.h"
#include "livestitch/stitchcodes.h"
#include "replay.h"
#include "scan.h"
#include "scan_metrics.h"

namespace {

const cv::Size kFrame(640, 480);

struct Replayed {
  stitchreplay::Result result;
  cv::Mat paste;         // the frames pasted at their true places, specimen pixels
  cv::Mat pastePainted;  // what the paste covers
};

Replayed replayScan(const imagegen::Scan& scan) {
  Replayed out;
  out.paste = cv::Mat::zeros(scan.specimen().size(), CV_8UC3);
  out.pastePainted = cv::Mat::zeros(scan.specimen().size(), CV_8U);
  imagegen::ScanFrame current;
  const stitchreplay::FrameSource source = [&](size_t i) {
    current = scan.frame(i);
    // The plain paste of the same frames, at their true places rounded.
    const cv::Rect place(cv::Point(static_cast<int>(std::lround(current.truth.x)),
                                   static_cast<int>(std::lround(current.truth.y))),
                         kFrame);
    current.image().copyTo(out.paste(place));
    out.pastePainted(place).setTo(255);
    return current.image();
  };
  stitchreplay::Options options;
  options.frame = kFrame;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(zecam::test::kPatience) * 10;
  out.result = stitchreplay::replay(scan.size(), source, options);
  return out;
}

// Reported positions of the frames graded 1 or 2 against the truth, the
// first frame at its true place.
struct PositionError {
  double mean = 0;
  double max = 0;
  int count = 0;
};

PositionError positionError(const stitchreplay::Result& r, const imagegen::Scan& scan) {
  PositionError e;
  const cv::Point2d t0(scan.truth()[0].x, scan.truth()[0].y);
  const cv::Point2d p0(r.reports[0].posX, r.reports[0].posY);
  for (const stitchreplay::Report& report : r.reports) {
    if (report.quality > IMAGEPRO_STITCH_TRACKED) continue;
    const imagegen::FrameTruth& t = scan.truth()[static_cast<size_t>(report.frame)];
    const double d =
        cv::norm(cv::Point2d(report.posX, report.posY) - p0 - (cv::Point2d(t.x, t.y) - t0));
    e.mean += d;
    e.max = std::max(e.max, d);
    ++e.count;
  }
  if (e.count > 0) e.mean /= e.count;
  return e;
}

TEST(StitchEngineScan, SerpentineOfTwentyByFifteen) {
  imagegen::ScanOptions o;
  o.frame = kFrame;
  o.columns = 20;
  o.rows = 15;
  const imagegen::Scan scan(o);
  const Replayed replayed = replayScan(scan);
  const stitchreplay::Result& r = replayed.result;

  ASSERT_TRUE(r.finished);
  ASSERT_EQ(r.reports.size(), 300u);
  EXPECT_GE(r.count(IMAGEPRO_STITCH_GOOD) + r.count(IMAGEPRO_STITCH_TRACKED), 285);
  EXPECT_EQ(r.eventCount(IMAGEPRO_STITCH_FAILED), 0);
  EXPECT_EQ(r.eventCount(IMAGEPRO_STITCH_NO_MEMORY), 0);
  EXPECT_EQ(r.eventCount(IMAGEPRO_STITCH_EXPAND_FAILED), 0);
  // The scan leaves the initial canvas to the right and downwards, and the
  // canvas grows with it: it holds the scanned area and stays of its order.
  EXPECT_GE(r.eventCount(IMAGEPRO_STITCH_EXPANDING), 1);
  EXPECT_EQ(r.eventCount(IMAGEPRO_STITCH_EXPANDED), r.eventCount(IMAGEPRO_STITCH_EXPANDING));
  int sizeChanges = 0;
  for (size_t i = 1; i < r.reports.size(); ++i) sizeChanges += r.reports[i].sizeChanged;
  EXPECT_GE(sizeChanges, 1);
  cv::Rect2d scanned(scan.truth()[0].x, scan.truth()[0].y, kFrame.width, kFrame.height);
  for (const imagegen::FrameTruth& t : scan.truth()) {
    scanned |= cv::Rect2d(t.x, t.y, kFrame.width, kFrame.height);
  }
  const cv::Size finalCanvas(r.reports.back().canvasW, r.reports.back().canvasH);
  EXPECT_GE(finalCanvas.width, scanned.width);
  EXPECT_GE(finalCanvas.height, scanned.height);
  EXPECT_LT(finalCanvas.area(), 2 * scanned.area());

  const PositionError positions = positionError(r, scan);
  EXPECT_LE(positions.mean, 2.0);
  EXPECT_LE(positions.max, 5.0);

  // The panorama against the specimen.  Canvas coordinates never shift
  // here, so the crop's place on the specimen follows from the first
  // report.
  ASSERT_FALSE(r.panorama.empty());
  const cv::Point2d origin(scan.truth()[0].x + (r.crop.x - r.reports[0].posX),
                           scan.truth()[0].y + (r.crop.y - r.reports[0].posY));
  std::vector<cv::Rect2d> frames, framesOnSpecimen;
  for (const imagegen::FrameTruth& t : scan.truth()) {
    framesOnSpecimen.emplace_back(t.x, t.y, kFrame.width, kFrame.height);
    frames.emplace_back(t.x - origin.x, t.y - origin.y, kFrame.width, kFrame.height);
  }
  const imagegen::PlacementError placement =
      imagegen::placementError(r.panorama, scan.specimen(), origin, r.painted);
  EXPECT_GE(placement.tiles, 1000);
  EXPECT_LE(placement.median, 2.0);
  EXPECT_LE(placement.p99, 5.0);

  const double seam = imagegen::seamStep95(r.panorama, scan.specimen(), origin, frames, r.painted);
  const double pasteSeam = imagegen::seamStep95(replayed.paste, scan.specimen(), cv::Point2d(),
                                                framesOnSpecimen, replayed.pastePainted);
  // The frames keep their vignetting (15 % at the corners), which the
  // canvas's brightness match per frame cannot take out: about 4 grey
  // levels here, 2.6 with vignetting off.
  EXPECT_LE(seam, 5.0);
  EXPECT_LE(seam, pasteSeam / 3);
  // Every part of the scanned area is painted, the last row too.
  EXPECT_LE(imagegen::unpaintedShare(r.painted, frames), 0.01);
  std::vector<cv::Rect2d> lastRow(frames.end() - o.columns, frames.end());
  EXPECT_LE(imagegen::unpaintedShare(r.painted, lastRow), 0.01);
  RecordProperty("position_mean_px", std::to_string(positions.mean));
  RecordProperty("seam_step95", std::to_string(seam) + " paste " + std::to_string(pasteSeam));
}

// Every specimen of the generator, not only the first: on the 20 x 15
// serpentine, whose frames overlap their neighbours by at least a quarter,
// the engine keeps track all the way, places the frames where they belong
// and puts no part of the panorama where it does not belong.  A reference
// that lags behind, or chains small errors from frame to frame, fails it on
// some specimens and not on others.  One table of seeds; each seed is a
// test of its own, so that they run side by side.
class StitchEngineSpecimens : public ::testing::TestWithParam<uint64_t> {};

TEST_P(StitchEngineSpecimens, SerpentineKeepsTrackAllTheWay) {
  imagegen::ScanOptions o;
  o.frame = kFrame;
  o.seed = GetParam();
  const imagegen::Scan scan(o);
  const Replayed replayed = replayScan(scan);
  const stitchreplay::Result& r = replayed.result;
  ASSERT_TRUE(r.finished);
  ASSERT_FALSE(r.panorama.empty());

  const int placed = r.count(IMAGEPRO_STITCH_GOOD) + r.count(IMAGEPRO_STITCH_TRACKED);
  EXPECT_GE(placed, 285);  // 95 % of 300
  const PositionError positions = positionError(r, scan);
  EXPECT_LE(positions.mean, 2.0);
  EXPECT_LE(positions.max, 5.0);

  const cv::Point2d origin(scan.truth()[0].x + (r.crop.x - r.reports[0].posX),
                           scan.truth()[0].y + (r.crop.y - r.reports[0].posY));
  const imagegen::PlacementError placement =
      imagegen::placementError(r.panorama, scan.specimen(), origin, r.painted);
  EXPECT_GE(placement.tiles, 3000);
  EXPECT_LE(placement.median, 2.0);
  EXPECT_LE(placement.p99, 5.0);
  EXPECT_EQ(placement.misplaced, 0);
  RecordProperty("placed", placed);
  RecordProperty("position_mean_px", std::to_string(positions.mean));
  RecordProperty("tiles_p99_px", std::to_string(placement.p99));
}

INSTANTIATE_TEST_SUITE_P(Seeds, StitchEngineSpecimens,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13));

TEST(StitchEngineScan, FreeHandExcursionIsLostAndRegained) {
  imagegen::ScanOptions o;
  o.frame = kFrame;
  o.columns = 8;
  o.rows = 6;
  o.seed = 2;
  o.path = imagegen::PathKind::freehand;
  const imagegen::Scan scan(o);
  size_t excursionStart = scan.size(), excursionEnd = 0;
  for (size_t i = 0; i < scan.size(); ++i) {
    if (scan.truth()[i].flags & imagegen::kExcursion) {
      excursionStart = std::min(excursionStart, i);
      excursionEnd = i + 1;
    }
  }
  ASSERT_LT(excursionStart, excursionEnd);
  const stitchreplay::Result r = replayScan(scan).result;
  ASSERT_TRUE(r.finished);

  // Lost while away (after the failures mount up, or at once by a jump),
  // regained once back.
  std::vector<stitchreplay::Event> lost, regained;
  for (const stitchreplay::Event& e : r.events) {
    if (e.code == IMAGEPRO_STITCH_TRACKING_LOST) lost.push_back(e);
    if (e.code == IMAGEPRO_STITCH_TRACKING_REGAINED) regained.push_back(e);
  }
  ASSERT_EQ(lost.size(), 1u);
  ASSERT_EQ(regained.size(), 1u);
  EXPECT_GE(lost[0].frame, static_cast<int>(excursionStart));
  EXPECT_LT(lost[0].frame, static_cast<int>(excursionEnd));
  EXPECT_GE(regained[0].frame, static_cast<int>(excursionEnd));
  EXPECT_EQ(r.reports[static_cast<size_t>(regained[0].frame)].quality, IMAGEPRO_STITCH_GOOD);
  for (size_t i = excursionStart; i < excursionEnd; ++i) {
    EXPECT_GE(r.reports[i].quality, IMAGEPRO_STITCH_LOST) << "frame " << i;
  }
  EXPECT_EQ(r.eventCount(IMAGEPRO_STITCH_FAILED), 0);
  EXPECT_EQ(r.eventCount(IMAGEPRO_STITCH_NO_MEMORY), 0);

  // Away and back, the registered frames stay where they belong.
  const PositionError positions = positionError(r, scan);
  EXPECT_LE(positions.max, 5.0);
}

}  // namespace
