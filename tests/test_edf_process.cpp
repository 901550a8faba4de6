// The fusion state of a depth-of-field run: brightness balance, the
// alignment search with its pyramid, scale steps and mismatch cost, the
// resampling, and when balance and alignment start in a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "edf_test_support.h"
#include "focus_stack.h"
#include "liveedf/vxprocess.h"

namespace {

using edftest::texture;


// How far the aligned frame's centre lies from the reference point it
// should show, for a frame drifted as `truth` says and aligned with the
// found shift and scale: alignment resamples pixel p from frame point
// c + (p + d - c) / scale, and frame point q shows reference point
// c + (q - c - shift) / magnification.
double centreError(const imagegen::FocusTruth& truth, cv::Size size, int dx, int dy, float scale) {
  const double cx = size.width / 2, cy = size.height / 2;
  const double qx = cx + dx / scale, qy = cy + dy / scale;
  return std::hypot((qx - cx - truth.shiftX) / truth.scale, (qy - cy - truth.shiftY) / truth.scale);
}

TEST(EdfAlignment, PyramidLevelsAndScaleSteps) {
  EXPECT_EQ(CVxProcess::pyramidLevels(cv::Size(1920, 1080)), 6);  // top 60 x 34
  EXPECT_EQ(CVxProcess::pyramidLevels(cv::Size(640, 480)), 4);    // top 80 x 60
  EXPECT_EQ(CVxProcess::pyramidLevels(cv::Size(60, 60)), 1);
  EXPECT_EQ(CVxProcess::pyramidLevels(cv::Size(64, 400)), 1);  // the first halving gives 32
  EXPECT_EQ(CVxProcess::pyramidLevels(cv::Size(66, 66)), 2);
  EXPECT_FLOAT_EQ(CVxProcess::scaleStep(60), 1.0f / 60);
  EXPECT_FLOAT_EQ(CVxProcess::scaleStep(100), 0.01f);
  EXPECT_FLOAT_EQ(CVxProcess::scaleStep(1920), 0.01f);
}

TEST(EdfAlignment, IdenticalFrameKeepsNoShiftAndScaleOne) {
  CVxProcess process(IMAGEPRO_EDF_PYRAMID_MAX);
  const cv::Mat frame = texture(cv::Size(320, 240), 3, 1.5);
  int dx = 0, dy = 0;
  float scale = 1;
  process.calTransParams(frame, frame, dx, dy, scale);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(scale, 1.0f);
}

TEST(EdfAlignment, FindsTheScaleInStepsOfOnePixelOnASixtyPixelFrame) {
  // Only level 0 exists; its scale step is 1/60, so a frame resampled by
  // two such steps is found exactly (with 0.01 steps it could not be).
  CVxProcess process(IMAGEPRO_EDF_PYRAMID_MAX);
  const cv::Mat ref = texture(cv::Size(60, 60), 7, 0.8);
  float magnified = 1.0f;
  magnified += CVxProcess::scaleStep(60);
  magnified += CVxProcess::scaleStep(60);
  cv::Mat frame = ref.clone();
  process.transImg(frame, 0, 0, magnified);
  int dx = 0, dy = 0;
  float scale = 1;
  process.calTransParams(frame, ref, dx, dy, scale);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  EXPECT_FLOAT_EQ(scale, magnified);
}

TEST(EdfAlignment, BringsEveryDriftingFrameOntoTheFirstFramesGeometry) {
  // Scale steps are 0.01 on all levels wider than 100 pixels, so up to
  // about 0.005 of scale error remains, which the one-pixel shift trades
  // against where the texture lies: the centre lands within 2 pixels.
  imagegen::FocusStackOptions options;
  options.drift = true;
  options.seed = 3;
  const imagegen::FocusStack stack(options);
  CVxProcess process(IMAGEPRO_EDF_PYRAMID_MAX);
  for (size_t k = 1; k < stack.size(); ++k) {
    const imagegen::FocusFrame frame = stack.frame(k);
    const imagegen::FocusTruth& t = frame.truth;
    int dx = 0, dy = 0;
    float scale = 1;
    process.calTransParams(frame.image(), stack.reference(), dx, dy, scale);
    EXPECT_LE(centreError(t, options.frame, dx, dy, scale), 2.0)
        << "frame " << k << ": " << dx << ", " << dy << " for " << t.shiftX << ", " << t.shiftY;
    EXPECT_NEAR(scale, 1 / t.scale, 0.01) << "frame " << k;
  }
  const imagegen::FocusTruth& last = stack.truth().back();
  EXPECT_GT(std::hypot(last.shiftX, last.shiftY), 2.9);
  EXPECT_EQ(last.scale, imagegen::FocusStack::kMostMagnification);
}

TEST(EdfAlignment, AFaintDefocusedPairStaysPut) {
  // Little contrast, much blur and independent noise: a cost that shrank
  // with the overlap would grow the scale to its limit (1.1) and move the
  // frame's corners by 35 pixels.  At most one step of noise remains.
  CVxProcess process(IMAGEPRO_EDF_PYRAMID_MAX);
  const cv::Size size(640, 480);
  for (int seed = 51; seed < 54; ++seed) {
    const cv::Mat faint = texture(size, seed, 6.0, 60, 25);
    cv::Mat frame, ref;
    int noiseSeed = 10 * seed;
    for (cv::Mat* out : {&frame, &ref}) {
      cv::Mat noise(size, CV_16SC3);
      cv::RNG(++noiseSeed).fill(noise, cv::RNG::NORMAL, 0, 2);
      cv::Mat wide;
      faint.convertTo(wide, CV_16SC3);
      cv::Mat(wide + noise).convertTo(*out, CV_8UC3);
    }
    int dx = 0, dy = 0;
    float scale = 1;
    process.calTransParams(frame, ref, dx, dy, scale);
    EXPECT_LT(std::hypot(dx, dy), 2.0) << "seed " << seed;
    EXPECT_LE(std::fabs(scale - 1), 0.0101) << "seed " << seed;
  }
}

TEST(EdfAlignment, CostIsTheMeanOverTheOverlap) {
  CVxProcess process(IMAGEPRO_EDF_PYRAMID_MAX);
  const cv::Mat ref(480, 640, CV_8U, cv::Scalar(100));
  const cv::Mat frame(480, 640, CV_8U, cv::Scalar(104));
  EXPECT_EQ(process.calcL1Norm(ref, ref, 0, 0, 1.0f), 0);
  // 4 grey levels off everywhere: 16, in 1/256 units, however much of the
  // frame lies on the reference.
  for (const cv::Point shift : {cv::Point(0, 0), cv::Point(100, 0), cv::Point(-100, 100),
                                cv::Point(0, -230)}) {
    EXPECT_EQ(process.calcL1Norm(ref, frame, shift.x, shift.y, 1.0f), 16 * 256)
        << shift.x << ", " << shift.y;
  }
  // Fewer than half of the samples on the reference: never a candidate.
  EXPECT_EQ(process.calcL1Norm(ref, frame, 330, 0, 1.0f), CVxProcess::kNoOverlap);
  EXPECT_EQ(process.calcL1Norm(ref, frame, 0, 0, 2.5f), CVxProcess::kNoOverlap);
  // Too low for a single sample row.
  EXPECT_EQ(process.calcL1Norm(cv::Mat(2, 8, CV_8U, cv::Scalar(0)),
                               cv::Mat(2, 8, CV_8U, cv::Scalar(9)), 0, 0, 1.0f),
            0);
}

TEST(EdfResampling, NearestPixelsAndTheFramesOwnWhereThereIsNoSource) {
  CVxProcess process(IMAGEPRO_EDF_PYRAMID_MAX);
  const cv::Mat source = texture(cv::Size(40, 30), 9, 0);
  cv::Mat moved = source.clone();
  process.transImg(moved, 5, -3, 1.0f);
  for (int i = 0; i < source.rows; ++i) {
    for (int j = 0; j < source.cols; ++j) {
      const int sy = i + 3, sx = j - 5;
      const bool inside = sy < source.rows && sx >= 0;
      EXPECT_EQ(moved.at<cv::Vec3b>(i, j), inside ? source.at<cv::Vec3b>(sy, sx) : source.at<cv::Vec3b>(i, j))
          << i << ", " << j;
    }
  }
  // Shrinking about the centre: pixel (i, j) takes ((i - 15) x 0.5 + 15,
  // (j - 20) x 0.5 + 20), truncated toward zero.
  cv::Mat shrunk = source.clone();
  process.transImg(shrunk, 0, 0, 0.5f);
  EXPECT_EQ(shrunk.at<cv::Vec3b>(0, 0), source.at<cv::Vec3b>(7, 10));
  EXPECT_EQ(shrunk.at<cv::Vec3b>(29, 39), source.at<cv::Vec3b>(22, 29));
  EXPECT_EQ(shrunk.at<cv::Vec3b>(15, 20), source.at<cv::Vec3b>(15, 20));
}

TEST(EdfBalance, FramesUnder100PixelsSampleEveryPixel) {
  CVxProcess process(IMAGEPRO_EDF_PYRAMID_MAX);
  // One bright pixel at (1, 1) is sampled with a step of 1 and darkens
  // the frame by one level against an equal reference.
  cv::Mat frame(40, 50, CV_8UC3, cv::Scalar(100, 100, 100));
  cv::Mat ref = frame.clone();
  frame.at<cv::Vec3b>(1, 1) = cv::Vec3b(255, 255, 255);
  process.balanceBrightness(frame, ref);
  EXPECT_EQ(frame.at<cv::Vec3b>(5, 5), cv::Vec3b(99, 99, 99));
  EXPECT_EQ(ref.at<cv::Vec3b>(5, 5), cv::Vec3b(100, 100, 100));
}

TEST(EdfBalance, ScalesBothToTheirMeanBrightness) {
  CVxProcess process(IMAGEPRO_EDF_PYRAMID_MAX);
  const cv::Mat base = texture(cv::Size(640, 480), 13, 2.0, 110, 50);
  cv::Mat frame, ref;
  base.convertTo(frame, CV_8UC3, 1.1);
  base.convertTo(ref, CV_8UC3, 0.9);
  process.balanceBrightness(frame, ref);
  EXPECT_NEAR(cv::mean(frame)[0], cv::mean(ref)[0], 1.0);
  EXPECT_NEAR(cv::mean(frame)[0], cv::mean(base)[0], 1.5);
  // Nothing happens when either is empty.
  cv::Mat empty;
  process.balanceBrightness(frame, empty);
  process.alignment(frame, empty);
}

TEST(EdfBalance, ASmallVeryBrightImageDoesNotOverflow) {
  // 199 x 199 samples every pixel: the products of a value and the mean
  // pass 2^31.
  CVxProcess process(IMAGEPRO_EDF_PYRAMID_MAX);
  cv::Mat frame(199, 199, CV_8UC3, cv::Scalar(250, 250, 250));
  cv::Mat ref = frame.clone();
  process.balanceBrightness(frame, ref);
  EXPECT_EQ(cv::countNonZero(frame.reshape(1) != 250), 0);
  EXPECT_EQ(cv::countNonZero(ref.reshape(1) != 250), 0);
}

TEST(EdfProcess, BalanceAndAlignmentStartWithTheThirdFrame) {
  CVxProcess process(IMAGEPRO_EDF_PYRAMID_MAX);
  const cv::Mat first = texture(cv::Size(320, 240), 21, 1.2);
  process.init(first);
  EXPECT_TRUE(process.reference().empty());
  cv::Mat darker;
  first.convertTo(darker, CV_8UC3, 0.7);
  cv::Mat second = darker.clone(), out;
  process.process(second, out);
  EXPECT_EQ(cv::norm(second, darker, cv::NORM_INF), 0);  // neither balanced nor moved
  EXPECT_FALSE(process.reference().empty());
  cv::Mat third = darker.clone();
  process.process(third, out);
  EXPECT_GT(cv::mean(third)[0], cv::mean(darker)[0] + 5);  // balanced toward the result
}

TEST(EdfProcess, UnknownMethodsAreRefused) {
  EXPECT_THROW(CVxProcess(static_cast<eImageproEdfMethod>(3)), cv::Exception);
  EXPECT_NE(dynamic_cast<CStackFuser*>(CVxProcess(IMAGEPRO_EDF_FOCUS_STACK).fuser()), nullptr);
  EXPECT_NE(dynamic_cast<CPyrFuser*>(CVxProcess(IMAGEPRO_EDF_PYRAMID_WEIGHTED).fuser()), nullptr);
}

}  // namespace
