// The depth-of-field fusers: the pyramids of the pyramid fuser and their
// collapse, method 0's choice per coefficient and its averaged residual,
// method 1's weights on flat areas, the focus-stack fuser's threshold,
// weights and mixing, and failures inside the channel threads.

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "edf_test_support.h"
#include "liveedf/edffuser.h"

namespace {

using edftest::texture;

double maxDifference(const cv::Mat& a, const cv::Mat& b) {
  return cv::norm(a, b, cv::NORM_INF);
}

TEST(PyramidFuser, BuildsEightLevelsThatCollapseBackExactly) {
  const cv::Mat image = texture(cv::Size(203, 157), 3);
  cv::Mat channel;
  cv::extractChannel(image, channel, 1);
  std::vector<cv::Mat> pyr;
  CPyrFuser::buildPyr(channel, pyr);
  ASSERT_EQ(pyr.size(), 8u);
  cv::Size expected = channel.size();
  for (const cv::Mat& level : pyr) {
    EXPECT_EQ(level.size(), expected);
    EXPECT_EQ(level.type(), CV_32F);
    expected = cv::Size((expected.width + 1) / 2, (expected.height + 1) / 2);
  }
  // The residual is the low-pass image itself, values 0 to 1.
  EXPECT_NEAR(cv::mean(pyr.back())[0], cv::mean(channel)[0] / 255, 0.02);
  cv::Mat back;
  CPyrFuser::fusePyr(pyr, back);
  EXPECT_EQ(maxDifference(back, channel), 0);
}

TEST(PyramidFuser, RefusesImagesOfAnotherDepth) {
  std::vector<cv::Mat> pyr;
  EXPECT_THROW(CPyrFuser::buildPyr(cv::Mat::zeros(32, 32, CV_16U), pyr), cv::Exception);
  CPyrFuser fuser(0);
  fuser.init(texture(cv::Size(64, 48), 1));
  cv::Mat out;
  EXPECT_THROW(fuser.doFuse(texture(cv::Size(64, 50), 1), out), cv::Exception);
}

TEST(PyramidFuser, MethodZeroReturnsAnIdenticalFrameExactly) {
  const cv::Mat first = texture(cv::Size(160, 120), 5);
  CPyrFuser fuser(0);
  fuser.init(first);
  for (int i = 0; i < 3; ++i) {
    cv::Mat out;
    fuser.doFuse(first, out);
    ASSERT_EQ(out.type(), CV_8UC3);
    EXPECT_EQ(maxDifference(out, first), 0) << "fusion " << i;
  }
  EXPECT_EQ(fuser.framesFused(), 4);
}

TEST(PyramidFuser, MethodZeroTakesTheFramesDetailWhereItIsStronger) {
  // The first frame is sharp on its left half and blurred on its right, the
  // second the other way round; both have the same local brightness.
  const cv::Size size(256, 192);
  const cv::Mat sharp = texture(size, 11, 0.8);
  cv::Mat blurred;
  cv::GaussianBlur(sharp, blurred, cv::Size(), 6);
  const cv::Rect left(0, 0, size.width / 2, size.height), right(size.width / 2, 0, size.width / 2, size.height);
  cv::Mat first = blurred.clone(), second = blurred.clone();
  sharp(left).copyTo(first(left));
  sharp(right).copyTo(second(right));

  CPyrFuser fuser(0);
  fuser.init(first);
  cv::Mat out;
  fuser.doFuse(second, out);
  // Away from the seam, each half is the sharp image again.
  const cv::Rect leftInside(8, 8, size.width / 2 - 24, size.height - 16);
  const cv::Rect rightInside(size.width / 2 + 16, 8, size.width / 2 - 24, size.height - 16);
  EXPECT_GT(cv::PSNR(out(leftInside), sharp(leftInside)), 38);
  EXPECT_GT(cv::PSNR(out(rightInside), sharp(rightInside)), 38);
  EXPECT_LT(cv::PSNR(blurred(rightInside), sharp(rightInside)), 30);
}

TEST(PyramidFuser, MethodZeroKeepsTheSweepsMeanBrightness) {
  // Frames of one image whose gain flickers: the result's brightness is
  // their mean, not the brightest frame's.
  const cv::Mat base = texture(cv::Size(200, 150), 17, 1.5, 120, 60);
  const double gains[] = {0.96, 1.04, 1.0, 0.97, 1.03, 0.99, 1.04, 0.96};
  CPyrFuser fuser(0);
  double meanOfFrames = 0, brightest = 0;
  cv::Mat out;
  for (size_t i = 0; i < std::size(gains); ++i) {
    cv::Mat frame;
    base.convertTo(frame, CV_8UC3, gains[i]);
    const double mean = cv::mean(frame)[0];
    meanOfFrames += mean / std::size(gains);
    brightest = std::max(brightest, mean);
    if (i == 0) {
      fuser.init(frame);
    } else {
      fuser.doFuse(frame, out);
    }
  }
  EXPECT_NEAR(cv::mean(out)[0], meanOfFrames, 0.5);
  EXPECT_LT(cv::mean(out)[0], brightest - 3);
}

TEST(PyramidFuser, MethodOneKeepsTheAccumulatedPyramidOnFlatAreas) {
  // Black on black: no grey detail and no accumulated magnitude anywhere,
  // so every weight is 0 / (0 + 0 + the least float), 0 and never NaN.
  const cv::Size size(96, 64);
  const cv::Mat black = cv::Mat::zeros(size, CV_8UC3);
  CPyrFuser fuser(1);
  fuser.init(black);
  cv::Mat out;
  fuser.doFuse(black, out);
  for (int c = 0; c < CPyrFuser::kChannels; ++c) {
    for (const cv::Mat& level : fuser.accumulated(c)) {
      EXPECT_EQ(cv::countNonZero(level != 0), 0) << "channel " << c;
    }
  }
  EXPECT_EQ(cv::countNonZero(out.reshape(1)), 0);
  // Where nothing was accumulated the frame's detail comes in whole.
  const cv::Mat sharp = texture(size, 29, 0.8);
  fuser.doFuse(sharp, out);
  EXPECT_GT(cv::PSNR(out, sharp), 40);
}

TEST(PyramidFuser, MethodOneTakesTheDetailOfTheSharperFrame) {
  const cv::Size size(128, 96);
  const cv::Mat sharp = texture(size, 23, 0.8);
  cv::Mat blurred;
  cv::GaussianBlur(sharp, blurred, cv::Size(), 5);
  CPyrFuser fuser(1);
  fuser.init(blurred);
  cv::Mat out;
  fuser.doFuse(sharp, out);
  EXPECT_GT(cv::PSNR(out, sharp), cv::PSNR(blurred, sharp) + 6);
}

TEST(PyramidFuser, OtherMethodsLeaveTheOutputUntouched) {
  CPyrFuser fuser(7);
  const cv::Mat frame = texture(cv::Size(64, 48), 2);
  fuser.init(frame);
  cv::Mat out(frame.size(), CV_8UC3, cv::Scalar(9, 9, 9));
  fuser.doFuse(frame, out);
  EXPECT_EQ(cv::countNonZero(out.reshape(1) != 9), 0);
}

// A failure inside a channel thread comes back to the caller after every
// channel thread has been joined, with its own type.
TEST(PyramidFuser, ChannelThreadFailuresAreRaisedAfterTheJoin) {
  const cv::Mat frame = texture(cv::Size(64, 48), 4);
  for (int method : {0, 1}) {
    CPyrFuser fuser(method);
    fuser.init(frame);
    cv::Mat out;
    fuser.setChannelHookForTesting([](int channel) {
      if (channel == 1) throw std::bad_alloc();
    });
    EXPECT_THROW(fuser.doFuse(frame, out), std::bad_alloc) << "method " << method;
    fuser.setChannelHookForTesting([](int channel) {
      if (channel == 2) CV_Error(cv::Error::StsNoMem, "no memory");
    });
    try {
      fuser.doFuse(frame, out);
      ADD_FAILURE() << "no exception";
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsNoMem);
    }
    // A channel thread that cannot start: the started ones are joined.
    fuser.setChannelHookForTesting(nullptr);
    fuser.failThreadStartAfterForTesting(1);
    EXPECT_THROW(fuser.doFuse(frame, out), std::system_error);
    fuser.failThreadStartAfterForTesting(-1);
    EXPECT_NO_THROW(fuser.doFuse(frame, out));
  }
}

TEST(StackFuser, ThresholdFromTheBlockMeans) {
  CStackFuser fuser;
  struct Case {
    const char* name;
    short low, high;  // block means: `high` in the top-left block, `low` elsewhere
    int threshold;
  } cases[] = {
      {"all zero", 0, 0, 1},
      {"a zero minimum counts as 1", 0, 40, 4},
      {"ratio above 10 gives a tenth of the maximum", 3, 95, 9},
      {"ratio of 10 or less gives the minimum", 12, 120, 12},
      {"a small maximum over a zero minimum gives 1", 0, 9, 1},
  };
  for (const Case& c : cases) {
    cv::Mat focus(64, 64, CV_16S, cv::Scalar(c.low));
    focus(cv::Rect(0, 0, 8, 8)).setTo(c.high);
    EXPECT_EQ(fuser.calThresh(focus), c.threshold) << c.name;
  }
  // Columns and rows beyond eight whole blocks are left out.
  cv::Mat focus = cv::Mat::zeros(71, 69, CV_16S);
  focus.col(68).setTo(30000);
  focus.row(70).setTo(30000);
  EXPECT_EQ(fuser.calThresh(focus), 1);
}

TEST(StackFuser, FocusMapFollowsSharpness) {
  CStackFuser fuser;
  cv::Mat sharp, blurred, sharpFocus, blurredFocus;
  cv::extractChannel(texture(cv::Size(120, 90), 31, 0.7), sharp, 0);
  cv::GaussianBlur(sharp, blurred, cv::Size(), 4);
  fuser.multiScaleLapPyr(sharp, sharpFocus);
  fuser.multiScaleLapPyr(blurred, blurredFocus);
  ASSERT_EQ(sharpFocus.type(), CV_16S);
  ASSERT_EQ(sharpFocus.size(), sharp.size());
  EXPECT_GT(cv::mean(sharpFocus)[0], 3 * cv::mean(blurredFocus)[0]);
  cv::Mat flatFocus;
  fuser.multiScaleLapPyr(cv::Mat(40, 30, CV_8U, cv::Scalar(77)), flatFocus);
  EXPECT_EQ(cv::countNonZero(flatFocus), 0);
}

TEST(StackFuser, MuchSharperFrameWinsAndEqualFocusMixesHalfAndHalf) {
  CStackFuser fuser;
  const cv::Size size(96, 80);
  const cv::Mat sharp = texture(size, 41, 0.6);
  cv::Mat out;
  fuser.multiScaleStack(sharp, cv::Mat(size, CV_8UC3, cv::Scalar(128, 128, 128)), out);
  EXPECT_LE(maxDifference(out, sharp), 1);

  // The same detail on another brightness: equal focus, weight one half,
  // each half rounded on its own.
  const cv::Mat in = texture(size, 43, 1.0, 120, 60);
  const cv::Mat fused = in + cv::Scalar(21, 21, 21);
  fuser.multiScaleStack(in, fused, out);
  cv::Mat expected(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < 3 * size.width; ++x) {
      expected.ptr<uchar>(y)[x] = static_cast<uchar>(cvRound(in.ptr<uchar>(y)[x] * 0.5f) +
                                                      cvRound(fused.ptr<uchar>(y)[x] * 0.5f));
    }
  }
  EXPECT_EQ(maxDifference(out, expected), 0);
}

TEST(StackFuser, InterpolationSaturatesAndKeepsTheResult) {
  CStackFuser fuser;
  const cv::Mat in(2, 2, CV_8UC3, cv::Scalar(255, 200, 0));
  const cv::Mat fused(2, 2, CV_8UC3, cv::Scalar(255, 100, 10));
  cv::Mat weight(2, 2, CV_32F, cv::Scalar(0.5f));
  weight.at<float>(0, 0) = 1.0f;
  cv::Mat out;
  fuser.depthMatInterpolate(in, fused, weight, out);
  EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 200, 0));
  EXPECT_EQ(out.at<cv::Vec3b>(1, 1), cv::Vec3b(255, 150, 5));  // 128 + 128 capped at 255

  fuser.init(fused);
  fuser.doFuse(in, out);
  EXPECT_EQ(maxDifference(fuser.fused(), out), 0);
  EXPECT_NE(fuser.fused().data, out.data);
}

}  // namespace
