// Offset estimation of the stitching engine: accuracy on pairs of the
// synthetic scan (noise, vignetting and gain) at 640 x 480, 1920 x 1080 and
// a lowered 320 x 240, refusal of pairs that do not overlap or hold nothing,
// the template fallback, the window sizes, the sharpness measure, and the
// steps' rules one by one: the coarse candidates, the textured window, the
// FAST threshold, the ratio test, the geometry filter, the consensus with
// its seed, the reference patch kept in the frame, the ambiguous peak and
// the sub-pixel peak.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "livestitch/stitchwindows.h"
#include "livestitch/vxprocessor.h"
#include "scan.h"

namespace {

cv::Mat greyFloat(const cv::Mat& rgb) {
  cv::Mat grey;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  grey.convertTo(grey, CV_32F);
  return grey;
}

// An engine for frames of `size`.  Only its offset estimation is used: the
// canvas is a frame large, not the camera's 8 x 8 frames.
struct Engine {
  explicit Engine(cv::Size size)
      : processor(size.width, size.height, size.width, size.height, 0, nullptr, nullptr,
                  nullptr, IMAGEPRO_RGB24) {}
  CVxProcessor processor;
};

struct Estimate {
  double dx = 0, dy = 0, score = 0, second = 0;
};

Estimate estimate(CVxProcessor& p, const cv::Mat& cur, const cv::Mat& ref) {
  Estimate e;
  e.score = p.estimateOffset(cur, ref, e.dx, e.dy, e.second);
  return e;
}

// Pairs of frames of one synthetic scan: the reference at a fixed place,
// the current frame shifted from it by (dx, dy), with its own noise and a
// gain 3 % higher.  The specimen is two frames wide and high.
class ScanPairs {
 public:
  explicit ScanPairs(cv::Size frame, uint64_t seed = 7) : scan_(options(frame, seed)) {
    // Room for shifts from -0.25 w to 0.48 w and from -0.4 h to 0.3 h.
    origin_ = imagegen::FrameTruth{0.3 * frame.width, 0.45 * frame.height, 1.0, 0};
    ref_ = greyFloat(scan_.render(origin_, 1).image());
  }

  const cv::Mat& ref() const { return ref_; }
  const imagegen::Scan& scan() const { return scan_; }

  // The frame at `at` on the specimen, grey.
  cv::Mat frameAt(cv::Point2d at, uint64_t noiseKey = 2, double gain = 1.03) const {
    return greyFloat(scan_.render(imagegen::FrameTruth{at.x, at.y, gain, 0}, noiseKey).image());
  }
  // The current frame for the shift (dx, dy) from the reference.
  cv::Mat shifted(cv::Point2d shift, uint64_t noiseKey = 2) const {
    return frameAt(cv::Point2d(origin_.x, origin_.y) + shift, noiseKey);
  }

 private:
  static imagegen::ScanOptions options(cv::Size frame, uint64_t seed) {
    imagegen::ScanOptions o;
    o.frame = frame;
    o.columns = 6;
    o.rows = 3;
    o.seed = seed;
    return o;
  }

  imagegen::Scan scan_;
  imagegen::FrameTruth origin_;
  cv::Mat ref_;
};

// The shifts every frame size must register, in pixels.
std::vector<cv::Point2d> requiredShifts(cv::Size frame) {
  const double w = frame.width, h = frame.height;
  return {{0, 0},          {23, -7},   {37.5, -12.25},     {-0.25 * w, 0.2 * h},
          {0.4 * w, 0},    {0, -0.4 * h}, {0.3 * w, 0.3 * h}, {0.48 * w, 0}};
}

// Every required shift within 1 px per axis, a mean error of at most
// 0.5 px, and scores that both acceptance rules of the engine take.
void expectRegisters(cv::Size frame) {
  Engine engine(frame);
  const ScanPairs pairs(frame);
  double errorSum = 0;
  const std::vector<cv::Point2d> shifts = requiredShifts(frame);
  for (const cv::Point2d& shift : shifts) {
    const Estimate e = estimate(engine.processor, pairs.shifted(shift), pairs.ref());
    SCOPED_TRACE(testing::Message() << frame << " shift " << shift << " estimate (" << e.dx
                                    << ", " << e.dy << ") score " << e.score << " second "
                                    << e.second);
    EXPECT_LE(std::abs(e.dx - shift.x), 1.0);
    EXPECT_LE(std::abs(e.dy - shift.y), 1.0);
    EXPECT_GT(e.score, 0.9);
    EXPECT_GT(e.score - e.second, 0.5);
    errorSum += std::hypot(e.dx - shift.x, e.dy - shift.y);
  }
  EXPECT_LE(errorSum / shifts.size(), 0.5) << frame;
}

TEST(StitchOffset, RegistersTheRequiredShiftsAt640x480) { expectRegisters(cv::Size(640, 480)); }

TEST(StitchOffset, RegistersTheRequiredShiftsAt1920x1080) {
  expectRegisters(cv::Size(1920, 1080));
}

TEST(StitchOffset, RegistersALoweredSmallFrame) {
  const cv::Size frame(320, 240);
  Engine engine(frame);
  ASSERT_TRUE(engine.processor.frameSizeUsable());
  const ScanPairs pairs(frame);
  for (const cv::Point2d shift : {cv::Point2d(23, -7), cv::Point2d(-60.5, 30.25),
                                  cv::Point2d(100, 0), cv::Point2d(0, -80)}) {
    const Estimate e = estimate(engine.processor, pairs.shifted(shift), pairs.ref());
    SCOPED_TRACE(testing::Message() << "shift " << shift << " estimate (" << e.dx << ", " << e.dy
                                    << ") score " << e.score);
    EXPECT_LE(std::abs(e.dx - shift.x), 1.0);
    EXPECT_LE(std::abs(e.dy - shift.y), 1.0);
    EXPECT_GT(e.score, 0.9);
  }
}

TEST(StitchOffset, IdenticalFramesGiveNoOffset) {
  const cv::Size frame(640, 480);
  Engine engine(frame);
  const ScanPairs pairs(frame);
  const Estimate e = estimate(engine.processor, pairs.ref(), pairs.ref());
  // The sub-pixel peak of a single-precision correlation surface: a
  // thousandth of a pixel of rounding either way.
  EXPECT_NEAR(e.dx, 0, 0.01);
  EXPECT_NEAR(e.dy, 0, 0.01);
  EXPECT_GE(e.score, 0.99);
  EXPECT_TRUE(engine.processor.peakDistinct());
}

// Contrast cut to 1/100 leaves nothing for FAST in 8 bits, while the
// normalised correlation of the fallback sees the texture unchanged.
TEST(StitchOffset, TemplateFallbackRegistersWhenFeaturesFail) {
  const cv::Size frame(640, 480);
  Engine engine(frame);
  const ScanPairs pairs(frame);
  const auto faint = [](const cv::Mat& grey) {
    cv::Mat out;
    grey.convertTo(out, CV_32F, 0.01, 128 * 0.99);
    return out;
  };
  const cv::Point2d shift(23, -7);
  const cv::Mat cur = faint(pairs.shifted(shift));
  const cv::Mat ref = faint(pairs.ref());

  const cv::Rect patch(cv::Point(170, 90), cv::Size(300, 300));
  EXPECT_TRUE(CVxProcessor::isFeatureFailure(engine.processor.featureAlign(
      cur(patch), ref(patch + cv::Point(23, -7)))));

  const Estimate e = estimate(engine.processor, cur, ref);
  EXPECT_LE(std::abs(e.dx - shift.x), 1.0) << e.dx;
  EXPECT_LE(std::abs(e.dy - shift.y), 1.0) << e.dy;
  EXPECT_GT(e.score, 0.9);
}

// Neither acceptance rule of the engine (score above 0.9, or a margin over
// the background score above 0.5) may take these, and none may throw.
TEST(StitchOffset, RefusesPairsWithoutACommonView) {
  const cv::Size frame(640, 480);
  Engine engine(frame);
  const ScanPairs pairs(frame);
  const cv::Mat textured = pairs.frameAt({10, 10});
  const cv::Mat flat(frame, CV_32F, cv::Scalar(128));
  cv::Mat noisy(frame, CV_32F);
  cv::RNG(5).fill(noisy, cv::RNG::NORMAL, 128, 2);
  cv::Mat otherNoisy(frame, CV_32F);
  cv::RNG(6).fill(otherNoisy, cv::RNG::NORMAL, 128, 2);

  const struct {
    const char* name;
    cv::Mat cur, ref;
  } cases[] = {
      {"distant regions", pairs.frameAt({660, 500}), textured},
      {"distant regions, across", pairs.frameAt({670, 20}), pairs.frameAt({10, 520})},
      {"blank against blank", flat, flat.clone()},
      {"noise against noise", noisy, otherNoisy},
      {"textured against blank", textured, flat},
      {"blank against textured", noisy, textured},
  };
  for (const auto& c : cases) {
    Estimate e;
    ASSERT_NO_THROW(e = estimate(engine.processor, c.cur, c.ref)) << c.name;
    EXPECT_LE(e.score, 0.9) << c.name;
    EXPECT_LE(e.score - e.second, 0.5) << c.name << " score " << e.score << " second " << e.second;
  }
}

TEST(StitchOffset, TooSmallAFrameIsRefused) {
  Engine engine(cv::Size(100, 100));
  EXPECT_FALSE(engine.processor.frameSizeUsable());
  const cv::Mat frame(100, 100, CV_32F, cv::Scalar(10));
  double dx = 0, dy = 0, second = 0;
  try {
    engine.processor.estimateOffset(frame, frame, dx, dy, second);
    FAIL() << "no exception";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsBadSize);
  }
}

TEST(StitchWindows, SizesFollowTheFrame) {
  const struct {
    int w, h, templateSide, patchSide;
    bool usable;
  } cases[] = {
      {1920, 1080, 190, 300, true}, {640, 480, 120, 300, true},  {5440, 3648, 330, 400, true},
      {752, 480, 120, 300, true},   {6224, 4168, 360, 400, true}, {2592, 1944, 240, 300, true},
      // lowered until the search window (3R + 1) and the verification
      // window (S + 41) fit
      {320, 240, 70, 190, true},    {480, 200, 60, 150, true},    {160, 140, 40, 90, false},
      {100, 100, 30, 50, false},    {0, 480, 0, 0, false},        {-5, 10, 0, 0, false},
  };
  for (const auto& c : cases) {
    const StitchWindows w = stitchWindows(c.w, c.h);
    EXPECT_EQ(w.usable, c.usable) << c.w << " x " << c.h;
    if (!c.usable) continue;
    EXPECT_EQ(w.templateSide, c.templateSide) << c.w << " x " << c.h;
    EXPECT_EQ(w.patchSide, c.patchSide) << c.w << " x " << c.h;
    EXPECT_EQ(w.searchSide, 3 * c.templateSide) << c.w << " x " << c.h;
    EXPECT_LE(3 * w.templateSide + 1, std::min(c.w, c.h));
    EXPECT_LE(w.patchSide + 41, std::min(c.w, c.h));
  }
  Engine engine(cv::Size(1920, 1080));
  EXPECT_EQ(engine.processor.templateSide(), 190);
  EXPECT_EQ(engine.processor.patchSide(), 300);
  EXPECT_EQ(engine.processor.searchSide(), 570);
}

TEST(StitchWindows, FramesFrom640x480OnKeepTheFormula) {
  // Up to an aspect ratio of 2.
  for (int w = 640; w <= 8000; w += 136) {
    for (int h = std::max(480, w / 2); h <= w; h += 232) {
      const StitchWindows windows = stitchWindows(w, h);
      const int r = 10 * static_cast<int>(std::round(0.5 * std::pow(double(w) * h, 0.25)));
      ASSERT_TRUE(windows.usable) << w << " x " << h;
      ASSERT_EQ(windows.templateSide, r) << w << " x " << h;
      ASSERT_EQ(windows.patchSide, r <= 119 ? 200 : r <= 299 ? 300 : 400) << w << " x " << h;
    }
  }
}

// Columns 0, 0, 32, 32 repeating: the horizontal gradient is 4 x 32 = 128
// at every pixel, the vertical one 0.  The table squares 128 to 64, and the
// RMS of 64 is 64: 64 / 255, where a single squaring would give 128 / 255.
TEST(Sharpness, GradientOf128GivesTheTableValue) {
  Engine engine(cv::Size(640, 480));
  cv::Mat stripes(40, 40, CV_8U);
  for (int x = 0; x < stripes.cols; ++x) stripes.col(x).setTo(x % 4 < 2 ? 0 : 32);
  // Inside a larger image the filter reads real neighbours, no border.
  const cv::Mat inner = stripes(cv::Rect(4, 4, 32, 32));
  EXPECT_DOUBLE_EQ(engine.processor.calFV(inner), 64.0 / 255);
}

TEST(Sharpness, EmptyFlatColourAndGrey) {
  Engine engine(cv::Size(640, 480));
  const CVxProcessor& p = engine.processor;
  EXPECT_EQ(p.calFV(cv::Mat()), 0);
  EXPECT_EQ(p.calFV(cv::Mat(50, 60, CV_8UC3, cv::Scalar(90, 20, 200))), 0);

  const ScanPairs pairs(cv::Size(320, 240));
  const cv::Mat rgb = pairs.scan().frame(0).image();
  cv::Mat grey, rgba;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);
  const double sharp = p.calFV(rgb);
  EXPECT_GT(sharp, 0);
  EXPECT_LT(sharp, 1);
  EXPECT_DOUBLE_EQ(p.calFV(grey), sharp);
  EXPECT_DOUBLE_EQ(p.calFV(rgba), sharp);

  cv::Mat blurred;
  cv::GaussianBlur(rgb, blurred, cv::Size(), 2.5);
  EXPECT_LT(p.calFV(blurred), 0.7 * sharp);
}

TEST(CoarseShift, CandidatesScoreTheMeasuredShift) {
  // 752 pixels reduce to 75, an odd DFT size: the candidates are the
  // measured shift plus -75, -37, 0, 37 and 75, so identical frames still
  // give (0, 0).
  for (const cv::Size frame : {cv::Size(640, 480), cv::Size(752, 480)}) {
    Engine engine(frame);
    imagegen::ScanOptions o;
    o.frame = frame;
    o.columns = 2;
    o.rows = 1;
    const imagegen::Scan scan(o);
    const cv::Mat cur = greyFloat(scan.frame(0).image());
    cv::Mat small;
    cv::resize(cur, small, cv::Size(frame.width / 10, frame.height / 10));
    double dx = 99, dy = 99;
    const double energy = engine.processor.preRegister(cur, small, dx, dy);
    EXPECT_EQ(dx, 0) << frame;
    EXPECT_EQ(dy, 0) << frame;
    EXPECT_GT(energy, 0);
    // The best candidate scores 1: no second origins.
    EXPECT_EQ(engine.processor.secondTemplateOrigin(), cv::Point()) << frame;
    EXPECT_EQ(engine.processor.secondSearchOrigin(), cv::Point()) << frame;
    EXPECT_NE(engine.processor.templateOrigin(), cv::Point()) << frame;
  }
}

TEST(CoarseShift, APoorBestCandidateAlsoPlacesTheRunnerUp) {
  const cv::Size frame(640, 480);
  Engine engine(frame);
  const ScanPairs pairs(frame);
  const cv::Mat cur = pairs.frameAt({660, 500});
  cv::Mat small;
  cv::resize(pairs.frameAt({10, 10}), small, cv::Size(64, 48));
  double dx = 0, dy = 0;
  engine.processor.preRegister(cur, small, dx, dy);
  EXPECT_NE(engine.processor.secondTemplateOrigin(), cv::Point());
}

TEST(CoarseShift, BlankFramesGiveNoShift) {
  Engine engine(cv::Size(640, 480));
  const cv::Mat flat(480, 640, CV_32F, cv::Scalar(77));
  double dx = 5, dy = 5;
  EXPECT_EQ(engine.processor.preRegister(flat, cv::Mat(48, 64, CV_32F, cv::Scalar(77)), dx, dy), 0);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  // No texture anywhere: the template sits at (5, 5).
  EXPECT_EQ(engine.processor.templateOrigin(), cv::Point(5, 5));
}

cv::Mat texture(cv::Size size, uint64_t seed) {
  cv::Mat image(size, CV_32F);
  cv::RNG(seed).fill(image, cv::RNG::UNIFORM, 0, 255);
  return image;
}

// 192 x 108 reduced frames: an overlap narrower than 19 (a tenth of 192)
// scores 0.
TEST(MatchEval, NarrowOverlapsScoreZero) {
  Engine engine(cv::Size(1920, 1080));
  const CVxProcessor& p = engine.processor;
  const cv::Mat a = texture(cv::Size(192, 108), 1), b = texture(cv::Size(192, 108), 2);
  const struct {
    int x, y;
    bool zero;
  } cases[] = {{0, 90, true},   {0, 89, false},  {0, -90, true}, {0, -89, false},
               {174, 0, true},  {173, 0, false}, {-174, 5, true}, {-173, 5, false},
               {400, 0, true},  {0, -300, true}};
  for (const auto& c : cases) {
    const double score = p.matchEval(a, b, c.x, c.y);
    if (c.zero) {
      EXPECT_EQ(score, 0) << c.x << ", " << c.y;
    } else {
      EXPECT_NE(score, 0) << c.x << ", " << c.y;
    }
  }
  EXPECT_DOUBLE_EQ(p.matchEval(a, a, 0, 0), 1);
  // A flat overlap has no correlation at all.
  const cv::Mat flat(108, 192, CV_32F, cv::Scalar(50));
  EXPECT_TRUE(std::isnan(p.matchEval(flat, flat, 3, 4)));
}

// The integral of a reduced frame's squared Laplacian, as preRegister
// makes it.
cv::Mat energyOf(const cv::Mat& small) {
  cv::Mat laplacian, energy;
  cv::Laplacian(small, laplacian, CV_32F, 1);
  cv::multiply(laplacian, laplacian, laplacian);
  cv::integral(laplacian, energy, CV_64F);
  return energy;
}

TEST(TexturedWindow, WindowStaysInTheOverlap) {
  const cv::Size frame(640, 480);
  Engine engine(frame);
  const CVxProcessor& p = engine.processor;
  const cv::Mat energy = energyOf(texture(cv::Size(64, 48), 3));
  const int side = 300, r = 120;
  for (const cv::Point shift : {cv::Point(10, 5), cv::Point(-20, -8), cv::Point(30, 0),
                                cv::Point(0, -15), cv::Point(0, 0)}) {
    cv::Point templ, search;
    p.subProc(energy, frame.width, frame.height, shift.x, shift.y, templ, search);
    SCOPED_TRACE(testing::Message() << "shift " << shift << " template " << templ << " search "
                                    << search);
    // The patch in the current frame and where the shift puts it in the
    // reference both lie inside the frame.
    const cv::Rect inFrame(cv::Point(), frame);
    EXPECT_EQ(cv::Rect(templ, cv::Size(side, side)) & inFrame, cv::Rect(templ, cv::Size(side, side)));
    const cv::Rect moved(templ + 10 * shift, cv::Size(side, side));
    EXPECT_EQ(moved & inFrame, moved);
    // The template lies R pixels inside its search window, unless the
    // window was kept in the frame.
    const cv::Point expected = templ + 10 * shift - cv::Point(r, r);
    if (expected.x >= 0 && expected.x <= frame.width - 3 * r - 1) {
      EXPECT_EQ(search.x, expected.x);
    }
    if (expected.y >= 0 && expected.y <= frame.height - 3 * r - 1) {
      EXPECT_EQ(search.y, expected.y);
    }
  }
}

// A vertical shift of 0.4 h leaves 288 rows of a 480-row frame in common,
// too few for a 300-pixel patch: the window is template-sized then, so the
// template still shows what the reference shows.
TEST(TexturedWindow, NarrowOverlapTakesATemplateSizedWindow) {
  const cv::Size frame(640, 480);
  Engine engine(frame);
  const CVxProcessor& p = engine.processor;
  const cv::Mat energy = energyOf(texture(cv::Size(64, 48), 4));
  const int r = 120;
  for (const cv::Point shift : {cv::Point(0, -19), cv::Point(34, 0), cv::Point(-34, 10)}) {
    cv::Point templ, search;
    p.subProc(energy, frame.width, frame.height, shift.x, shift.y, templ, search);
    SCOPED_TRACE(testing::Message() << "shift " << shift << " template " << templ);
    const cv::Rect inFrame(cv::Point(), frame);
    const cv::Rect inCurrent(templ, cv::Size(r, r));
    const cv::Rect inReference(templ + 10 * shift, cv::Size(r, r));
    EXPECT_EQ(inCurrent & inFrame, inCurrent);
    EXPECT_EQ(inReference & inFrame, inReference);
    EXPECT_EQ(cv::Rect(search, cv::Size(3 * r, 3 * r)) & inReference, inReference);
  }
}

TEST(TexturedWindow, FirstMostTexturedWindowWins) {
  const cv::Size frame(640, 480);
  Engine engine(frame);
  // Two equal bright squares: the one met first (smaller x, the outer
  // loop) wins; an untextured frame leaves the window at (5, 5).
  cv::Mat small(48, 64, CV_32F, cv::Scalar(0));
  small(cv::Rect(40, 5, 4, 4)).setTo(200);
  small(cv::Rect(10, 30, 4, 4)).setTo(200);
  cv::Point templ, search;
  engine.processor.subProc(energyOf(small), 640, 480, 0, 0, templ, search);
  EXPECT_EQ(templ, cv::Point(10, 50));
  engine.processor.subProc(energyOf(cv::Mat(48, 64, CV_32F, cv::Scalar(9))), 640, 480, 0, 0,
                           templ, search);
  EXPECT_EQ(templ, cv::Point(5, 5));
}

// Columns of `amplitude` and 0, three wide: every horizontal difference
// over three pixels is `amplitude`, every vertical one 0, so the gradient
// is amplitude / 2 everywhere.
cv::Mat stripes(int amplitudeLeft, int amplitudeRight, int side = 300) {
  cv::Mat patch(side, side, CV_8U);
  for (int x = 0; x < side; ++x) {
    const int amplitude = x < side / 2 ? amplitudeLeft : amplitudeRight;
    patch.col(x).setTo(x % 6 < 3 ? amplitude : 0);
  }
  return patch;
}

TEST(FastThreshold, FollowsTheGradientMean) {
  Engine engine(cv::Size(640, 480));
  const CVxProcessor& p = engine.processor;
  const struct {
    int amplitude, threshold;
  } cases[] = {
      {80, 28},   // mean 40: 0.7 x 40, no iteration
      {84, 29},   // mean 42
      {86, 30},   // mean 43: capped from here on
      {200, 30},  //
      {2, 3},     // mean 1: the floor
      {0, 3},     // flat
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.calThreshold(stripes(c.amplitude, c.amplitude)), c.threshold) << c.amplitude;
  }
  // Mean 20 on one half, 0 on the other: the two classes split at 10.
  EXPECT_EQ(p.calThreshold(stripes(40, 0)), 7);
}

// Gradients only in the bins 1 and 2: the two-class rule goes 2, 1, 2, ...
// for ever; the threshold still comes back.
TEST(FastThreshold, AlternatingThresholdEnds) {
  Engine engine(cv::Size(640, 480));
  EXPECT_EQ(engine.processor.calThreshold(stripes(2, 4)), 3);
  EXPECT_EQ(engine.processor.calThreshold(stripes(4, 2)), 3);
}

TEST(RatioTest, ExactlyTheRatioIsGood) {
  const std::vector<cv::KeyPoint> query = {
      {cv::Point2f(1, 1), 7}, {cv::Point2f(2, 2), 7}, {cv::Point2f(3, 3), 7},
      {cv::Point2f(4, 4), 7}, {cv::Point2f(5, 5), 7}};
  const std::vector<cv::KeyPoint> train = {{cv::Point2f(10, 1), 7}, {cv::Point2f(20, 2), 7},
                                           {cv::Point2f(30, 3), 7}};
  const std::vector<std::vector<cv::DMatch>> knn = {
      {cv::DMatch(0, 2, 13), cv::DMatch(0, 1, 20)},  // 0.65: good
      {cv::DMatch(1, 0, 14), cv::DMatch(1, 1, 21)},  // 0.667
      {cv::DMatch(2, 1, 0), cv::DMatch(2, 0, 0)},    // 0 / 0
      {cv::DMatch(3, 1, 5)},                         // one neighbour only
      {cv::DMatch(4, 0, 6), cv::DMatch(4, 2, 40)},   // good
  };
  std::vector<cv::Point2f> pa, pb;
  EXPECT_DOUBLE_EQ(CVxProcessor::goodMatches(knn, query, train, pa, pb), 1 - 2.0 / 5);
  ASSERT_EQ(pa.size(), 2u);
  EXPECT_EQ(pa[0], cv::Point2f(1, 1));
  EXPECT_EQ(pb[0], cv::Point2f(30, 3));
  EXPECT_EQ(pa[1], cv::Point2f(5, 5));
  EXPECT_EQ(pb[1], cv::Point2f(10, 1));
}

// `count` matching positions of a translation by `offset`, spread over a
// 300-pixel patch; the pairs at `outliers` are thrown far off.
void translation(int count, cv::Point2f offset, const std::vector<int>& outliers,
                 std::vector<cv::Point2f>& a, std::vector<cv::Point2f>& b, uint64_t seed = 1) {
  cv::RNG rng(seed);
  a.clear();
  b.clear();
  for (int i = 0; i < count; ++i) {
    // Whole pixels, so that b - a is the offset exactly.
    a.emplace_back(rng.uniform(40, 260), rng.uniform(40, 260));
    b.push_back(a.back() + offset);
  }
  for (size_t o = 0; o < outliers.size(); ++o) {
    const float sign = o % 2 == 0 ? 1.f : -1.f;
    b[outliers[o]] += cv::Point2f(sign * 1000 + 100 * o, -sign * 1000);
  }
}

TEST(ConsensusPairs, CountsDecideTheFilterAndTheSamples) {
  Engine engine(cv::Size(640, 480));
  const CVxProcessor& p = engine.processor;
  std::vector<cv::Point2f> a, b;
  const cv::Point2f t(12, -30);

  translation(20, t, {}, a, b);
  EXPECT_FALSE(p.consensusPairs(a, b).enough) << "20 good matches";

  translation(21, t, {4, 11}, a, b);
  CVxProcessor::ConsensusPairs pairs = p.consensusPairs(a, b);
  EXPECT_EQ(pairs.a.size(), 19u);
  EXPECT_FALSE(pairs.enough) << "19 left by the geometry filter";

  translation(21, t, {11}, a, b);
  pairs = p.consensusPairs(a, b);
  EXPECT_TRUE(pairs.enough);
  EXPECT_EQ(pairs.samples, 20);
  ASSERT_EQ(pairs.a.size(), 20u);
  for (size_t i = 0; i < pairs.a.size(); ++i) EXPECT_EQ(pairs.b[i] - pairs.a[i], t);

  translation(249, t, {3, 100, 200}, a, b);
  pairs = p.consensusPairs(a, b);
  EXPECT_EQ(pairs.samples, 20);
  EXPECT_EQ(pairs.a.size(), 246u);

  translation(250, t, {3, 100, 200}, a, b);
  pairs = p.consensusPairs(a, b);
  EXPECT_TRUE(pairs.enough);
  EXPECT_EQ(pairs.samples, 30);
  EXPECT_EQ(pairs.a.size(), 250u) << "no geometry filter from 250 on";
}

TEST(Consensus, PureTranslationExactlyWithRepeatedDraws) {
  Engine engine(cv::Size(640, 480));
  // Two pairs: a chain of 20 changes of index draws the same pair again
  // about every other time.  Every term is the translation itself.
  const std::vector<cv::Point2f> a = {{10, 20}, {200, 150}};
  const cv::Point2f t(12.5f, -3.25f);
  const std::vector<cv::Point2f> b = {a[0] + t, a[1] + t};
  for (uint32_t seed : {1u, 2u, 3u}) {
    engine.processor.seedConsensus(seed);
    EXPECT_EQ(engine.processor.chGoodPoint(a, b, a, b, 20, 0.5), t) << seed;
  }
}

TEST(Consensus, SameSeedSameResult) {
  // Positions off by up to 0.3 px: every chain agrees on distances, so
  // the first trial's draws decide the offset.
  std::vector<cv::Point2f> a, b;
  translation(40, cv::Point2f(50, 20), {}, a, b);
  cv::RNG rng(9);
  for (cv::Point2f& p : b) p += cv::Point2f(rng.uniform(-0.3f, 0.3f), rng.uniform(-0.3f, 0.3f));

  Engine first(cv::Size(640, 480)), second(cv::Size(640, 480));
  first.processor.seedConsensus(42);
  second.processor.seedConsensus(42);
  const cv::Point2f one = first.processor.chGoodPoint(a, b, a, b, 20, 0.2);
  ASSERT_FALSE(CVxProcessor::isFeatureFailure(one));
  EXPECT_EQ(second.processor.chGoodPoint(a, b, a, b, 20, 0.2), one);
  EXPECT_NEAR(one.x, 50, 0.5);
  EXPECT_NEAR(one.y, 20, 0.5);
  second.processor.seedConsensus(43);
  EXPECT_NE(second.processor.chGoodPoint(a, b, a, b, 20, 0.2), one);
}

TEST(Consensus, DisagreementWithThePlainMeanFails) {
  Engine engine(cv::Size(640, 480));
  const CVxProcessor& p = engine.processor;
  // 30 consistent pairs, and among all good matches 10 more whose offset
  // is 6 px further in x: the plain mean lies 1.4 px from the consensus.
  const auto build = [](float x, std::vector<cv::Point2f>& a, std::vector<cv::Point2f>& b,
                        std::vector<cv::Point2f>& allA, std::vector<cv::Point2f>& allB) {
    translation(30, cv::Point2f(x, 20), {}, a, b);
    allA = a;
    allB = b;
    std::vector<cv::Point2f> moreA, moreB;
    translation(10, cv::Point2f(x + 5.6f, 20), {}, moreA, moreB, 2);
    allA.insert(allA.end(), moreA.begin(), moreA.end());
    allB.insert(allB.end(), moreB.begin(), moreB.end());
  };
  std::vector<cv::Point2f> a, b, allA, allB;
  // A sub-pixel consensus has no size to weigh the disagreement against.
  build(0.4f, a, b, allA, allB);
  EXPECT_TRUE(CVxProcessor::isFeatureFailure(p.chGoodPoint(a, b, allA, allB, 20, 0.2)));
  // At 10.4 px the same disagreement weighs 1 / 10.
  build(10.4f, a, b, allA, allB);
  const cv::Point2f offset = p.chGoodPoint(a, b, allA, allB, 20, 0.2);
  EXPECT_NEAR(offset.x, 10.4, 1e-4);
  EXPECT_NEAR(offset.y, 20, 1e-4);
  // ... unless the share of bad matches is too high: 0.2 x (1 - 0.7) +
  // 0.8 x 0.9 < 0.8.
  EXPECT_TRUE(CVxProcessor::isFeatureFailure(p.chGoodPoint(a, b, allA, allB, 20, 0.7)));
}

TEST(Consensus, InconsistentPairsFail) {
  Engine engine(cv::Size(640, 480));
  std::vector<cv::Point2f> a, b;
  translation(40, cv::Point2f(5, 5), {}, a, b);
  cv::RNG rng(3);
  for (cv::Point2f& p : b) p = cv::Point2f(rng.uniform(0.f, 300.f), rng.uniform(0.f, 300.f));
  EXPECT_TRUE(CVxProcessor::isFeatureFailure(engine.processor.chGoodPoint(a, b, a, b, 20, 0.1)));
  // One pair cannot make a chain; nothing at all is nothing.
  EXPECT_TRUE(CVxProcessor::isFeatureFailure(engine.processor.chGoodPoint(
      {a[0]}, {a[0]}, {a[0]}, {a[0]}, 20, 0.1)));
  EXPECT_TRUE(CVxProcessor::isFeatureFailure(engine.processor.chGoodPoint({}, {}, {}, {}, 20, 0)));
}

TEST(FeatureAlign, FlatOrEmptyPatchesFail) {
  Engine engine(cv::Size(640, 480));
  const cv::Mat flat(300, 300, CV_32F, cv::Scalar(100));
  EXPECT_TRUE(CVxProcessor::isFeatureFailure(engine.processor.featureAlign(flat, flat)));
  EXPECT_TRUE(CVxProcessor::isFeatureFailure(engine.processor.featureAlign(cv::Mat(), flat)));
}

TEST(FeatureAlign, FindsTheOffsetBetweenPatches) {
  const cv::Size frame(640, 480);
  Engine engine(frame);
  const ScanPairs pairs(frame);
  const cv::Mat cur = pairs.shifted({23, -7});
  const cv::Rect patch(cv::Point(100, 100), cv::Size(300, 300));
  // The reference patch 20 px right and 10 px down of where the current
  // patch lies in the reference: the content sits at (3, 3) in it.
  const cv::Point2f f =
      engine.processor.featureAlign(cur(patch), pairs.ref()(patch + cv::Point(20, -10)));
  EXPECT_NEAR(f.x, 3, 0.5);
  EXPECT_NEAR(f.y, 3, 0.5);
}

// The reference patch for the feature stage stays inside the reference:
// where the template origin plus the coarse shift would push it past the
// far edge, it moves in to the edge, and the offset is measured from where
// it really lies.
TEST(ReferencePatch, KeptInsideTheFrame) {
  Engine engine(cv::Size(640, 480));
  const struct {
    cv::Point2d expected;
    cv::Point origin;
  } cases[] = {
      {{100.7, 50.2}, {100, 50}}, {{340, 180}, {340, 180}}, {{345, 10}, {340, 10}},
      {{10, 200}, {10, 180}},     {{639, 479}, {340, 180}}, {{-3, 5}, {0, 5}},
      {{0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine.processor.referencePatchOrigin(c.expected, cv::Size(640, 480)), c.origin)
        << c.expected;
  }
}

// A correlation surface of 2R + 1 = 241 values a side with its peak at `at`.
cv::Mat surfaceWithPeak(cv::Point at, float peak) {
  cv::Mat surface(241, 241, CV_32F, cv::Scalar(0.1));
  surface.at<float>(at) = peak;
  return surface;
}

TEST(AmbiguousPeak, SecondPeakOutsideTheSquareWithin012) {
  Engine engine(cv::Size(640, 480));
  const CVxProcessor& p = engine.processor;
  const cv::Point at(100, 100);
  const struct {
    float peak;
    cv::Point other;
    float value;
    bool ambiguous;
  } cases[] = {
      {0.9f, {150, 100}, 0.79f, true},   // within 0.12
      {0.9f, {150, 100}, 0.77f, false},  // 0.13 below
      {0.9f, {119, 81}, 0.89f, false},   // inside the square around the peak
      {0.9f, {120, 100}, 0.89f, true},   // just outside it
      {0.9f, {100, 79}, 0.89f, true},
      {0.97f, {10, 10}, 0.969f, false},  // a peak of 0.96 or more never
      {0.959f, {10, 10}, 0.95f, true},
  };
  for (const auto& c : cases) {
    cv::Mat surface = surfaceWithPeak(at, c.peak);
    surface.at<float>(c.other) = c.value;
    EXPECT_EQ(p.ambiguousPeak(surface, at, c.peak), c.ambiguous)
        << c.peak << " and " << c.value << " at " << c.other;
  }
}

TEST(AmbiguousPeak, SquareMovesInsideAtTheEdges) {
  Engine engine(cv::Size(640, 480));
  const CVxProcessor& p = engine.processor;
  // Peak at (235, 3): the square spans columns 201 to 240 and rows 0 to 39.
  const cv::Point at(235, 3);
  const struct {
    cv::Point other;
    bool ambiguous;
  } cases[] = {{{201, 39}, false}, {{200, 3}, true}, {{230, 40}, true}, {{240, 0}, false}};
  for (const auto& c : cases) {
    cv::Mat surface = surfaceWithPeak(at, 0.9f);
    surface.at<float>(c.other) = 0.85f;
    EXPECT_EQ(p.ambiguousPeak(surface, at, 0.9), c.ambiguous) << c.other;
  }
}

TEST(WeightedCentroid, StaysInItsWindowOverNegativeNeighbours) {
  cv::Mat surface(21, 21, CV_32F, cv::Scalar(-0.29));
  const cv::Point peak(10, 10);
  surface.at<float>(peak) = 0.3f;
  surface.at<float>(10, 11) = 0.1f;
  double weight = 0;
  const cv::Point2d c = CVxProcessor::weightedCentroid(surface, peak, cv::Size(5, 5), weight);
  EXPECT_NEAR(c.x, 10.25, 1e-6);
  EXPECT_NEAR(c.y, 10, 1e-6);
  EXPECT_EQ(weight, 0) << "a weight of 0 on entry is not asked for";

  // Nothing positive in the window: the peak itself.
  cv::Mat negative(21, 21, CV_32F, cv::Scalar(-0.5));
  negative.at<float>(4, 7) = -0.1f;
  const cv::Point2d p =
      CVxProcessor::weightedCentroid(negative, cv::Point(7, 4), cv::Size(5, 5), weight);
  EXPECT_DOUBLE_EQ(p.x, 7);
  EXPECT_DOUBLE_EQ(p.y, 4);
}

TEST(WeightedCentroid, SubPixelPeakAndMeanWeight) {
  cv::Mat surface(9, 9, CV_32F, cv::Scalar(0));
  surface.at<float>(0, 0) = 0.8f;  // clipped window at the corner
  surface.at<float>(0, 1) = 0.4f;
  surface.at<float>(1, 0) = 0.2f;
  double weight = 1;
  const cv::Point2d c = CVxProcessor::weightedCentroid(surface, cv::Point(0, 0), cv::Size(5, 5), weight);
  EXPECT_NEAR(c.x, 0.4 / 1.4, 1e-6);
  EXPECT_NEAR(c.y, 0.2 / 1.4, 1e-6);
  EXPECT_NEAR(weight, 1.4 / 9, 1e-6);  // a 3 x 3 window inside the surface
}

TEST(WeightedCentroid, OnlySinglePrecisionSurfaces) {
  cv::Mat surface(9, 9, CV_64F, cv::Scalar(0));
  double weight = 0;
  try {
    CVxProcessor::weightedCentroid(surface, cv::Point(4, 4), cv::Size(5, 5), weight);
    FAIL() << "no exception";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, -215);
    EXPECT_EQ(e.err, "CV_32FC1 == src.type()");
    EXPECT_EQ(e.func, "weightedCentroid");
    EXPECT_EQ(e.file, "imagepro/livestitch/vxprocessor");
    EXPECT_EQ(e.line, 395);
  }
}

}  // namespace
