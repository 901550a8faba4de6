// The stitching engine where the frames give no reliable offset: a camera
// at rest over a textured specimen, over the emulated cameras' colour bars
// and over a blank field, and bars (vertical, or turned horizontal) that
// move across themselves.  The bars correlate as well along themselves as
// at their true place, and every bar edge as well as any other: the engine
// must keep each frame where it was along what the frames cannot tell, so
// that the panorama of a camera at rest is one frame and bars moved
// sideways never grow a band above or below.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <opencv2/core.hpp>
#include <string>

#include "eventually.h"
#include "livestitch/stitchcodes.h"
#include "replay.h"
#include "scan.h"
#include "scene.h"

namespace {

const cv::Size kFrame(640, 480);

// A frame as the camera delivers it (R, G, B rows padded to 4 bytes) from
// a colour per pixel.
cv::Mat cameraFrame(cv::Size size, const std::function<void(int x, int y, uint8_t* rgb)>& colour) {
  const size_t step = (static_cast<size_t>(size.width) * 3 + 3) / 4 * 4;
  cv::Mat padded(size.height, static_cast<int>(step), CV_8U);
  cv::Mat rgb = padded.colRange(0, size.width * 3).reshape(3);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) colour(x, y, rgb.ptr<uint8_t>(y) + 3 * x);
  }
  return rgb;
}

// The emulated cameras' scene (vertical bars over a grey ramp, scene.h) as
// it stands at drift `shift`; turned, the bars lie horizontally and move up
// and down.
cv::Mat barsFrame(uint32_t shift, bool turned) {
  // SceneShift(f) runs 0, 2, ... 64: the frame whose drift is `shift`.
  const uint64_t frame = shift / 2;
  if (!turned) {
    return cameraFrame(kFrame, [&](int x, int y, uint8_t* rgb) {
      zecam::scene::SceneColour(frame, x, y, kFrame.width, kFrame.height, rgb);
    });
  }
  return cameraFrame(kFrame, [&](int x, int y, uint8_t* rgb) {
    zecam::scene::SceneColour(frame, y, x, kFrame.height, kFrame.width, rgb);
  });
}

stitchreplay::Result replayFrames(size_t count, const stitchreplay::FrameSource& source) {
  stitchreplay::Options options;
  options.frame = kFrame;
  options.timeout =
      std::chrono::duration_cast<std::chrono::milliseconds>(zecam::test::kPatience) * 10;
  return stitchreplay::replay(count, source, options);
}

struct AtRest {
  const char* name;
  std::function<cv::Mat()> frame;
};

void PrintTo(const AtRest& scene, std::ostream* out) { *out << scene.name; }

std::string restName(const ::testing::TestParamInfo<AtRest>& info) { return info.param.name; }

class StitchAtRest : public ::testing::TestWithParam<AtRest> {};

TEST_P(StitchAtRest, ThePanoramaIsOneFrame) {
  const cv::Mat frame = GetParam().frame();
  const stitchreplay::Result r = replayFrames(40, [&](size_t) { return frame; });

  ASSERT_TRUE(r.finished);
  ASSERT_EQ(r.reports.size(), 40u);
  for (const stitchreplay::Report& report : r.reports) {
    EXPECT_EQ(report.posX, r.reports[0].posX) << "frame " << report.frame;
    EXPECT_EQ(report.posY, r.reports[0].posY) << "frame " << report.frame;
  }
  EXPECT_EQ(r.crop.size(), kFrame);
  EXPECT_EQ(r.panorama.size(), kFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, StitchAtRest,
    ::testing::Values(
        AtRest{"Specimen",
               [] {
                 imagegen::ScanOptions o;
                 o.frame = kFrame;
                 const imagegen::Scan scan(o);
                 return scan.render(scan.truth()[0], 0).image().clone();
               }},
        AtRest{"VerticalBars", [] { return barsFrame(0, false); }},
        AtRest{"HorizontalBars", [] { return barsFrame(0, true); }},
        AtRest{"Blank", [] { return cv::Mat(kFrame, CV_8UC3, cv::Scalar(90, 90, 90)); }}),
    restName);

// The bars drift 2 pixels a frame across themselves, out to 64 and back,
// as the emulated camera's do: the frames follow them across and stay put
// along them.
class StitchAlongBars : public ::testing::TestWithParam<bool> {};

TEST_P(StitchAlongBars, FramesMoveOnlyAcrossTheBars) {
  const bool turned = GetParam();
  constexpr size_t kFrames = 66;  // 0, 2, ... 64 and back to 2
  const auto drift = [](size_t i) {
    return static_cast<uint32_t>(zecam::scene::SceneShift(static_cast<uint64_t>(i)));
  };
  cv::Mat current;
  const stitchreplay::Result r = replayFrames(kFrames, [&](size_t i) {
    current = barsFrame(drift(i), turned);
    return current;
  });

  ASSERT_TRUE(r.finished);
  ASSERT_EQ(r.reports.size(), kFrames);
  for (const stitchreplay::Report& report : r.reports) {
    const int across = turned ? report.posY - r.reports[0].posY : report.posX - r.reports[0].posX;
    const int along = turned ? report.posX - r.reports[0].posX : report.posY - r.reports[0].posY;
    const int truth = static_cast<int>(drift(static_cast<size_t>(report.frame)));
    EXPECT_EQ(along, 0) << "frame " << report.frame;
    EXPECT_LE(std::abs(across - truth), 1) << "frame " << report.frame << " at " << across
                                            << ", drift " << truth;
  }
  EXPECT_EQ(turned ? r.crop.width : r.crop.height, turned ? kFrame.width : kFrame.height);
  EXPECT_LE(turned ? r.crop.height : r.crop.width,
            (turned ? kFrame.height : kFrame.width) + 64 + 1);
}

INSTANTIATE_TEST_SUITE_P(Bars, StitchAlongBars, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("HorizontalMovedUpAndDown")
                                             : std::string("VerticalMovedSideways");
                         });

}  // namespace
