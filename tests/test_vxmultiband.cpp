// The multi-band blender: exactness of the pyramids (an image blended with
// itself comes back unchanged), the mask's extremes, odd sizes, the level
// rule with its truncation toward zero, the vector level blend against the
// plain rule, and the broken contract raised as an exception.

#include "livestitch/vxmultiband.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace {

cv::Mat randomImage(cv::Size size, int type, uint64_t seed) {
  cv::Mat image(size, type);
  cv::RNG rng(seed);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

cv::Mat to8(const cv::Mat& blended) {
  cv::Mat out;
  blended.convertTo(out, CV_8U);
  return out;
}

bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// The level rule written out plainly, pixel by pixel, as the canvas expects
// it: 255 keeps left, 0 takes right, anything else weighs both in integers.
cv::Mat plainLevel(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask) {
  cv::Mat out = left.clone();
  for (int y = 0; y < left.rows; ++y) {
    for (int x = 0; x < left.cols; ++x) {
      const int m = mask.at<uint8_t>(y, x);
      if (m == 255) continue;
      for (int c = 0; c < 3; ++c) {
        const int l = left.at<cv::Vec3s>(y, x)[c];
        const int r = right.at<cv::Vec3s>(y, x)[c];
        out.at<cv::Vec3s>(y, x)[c] =
            static_cast<int16_t>(m == 0 ? r : (l * m + r * (255 - m)) / 255);
      }
    }
  }
  return out;
}

TEST(MultiBandBlend, ImageBlendedWithItselfIsUnchanged) {
  const cv::Size sizes[] = {{97, 61}, {64, 64}, {33, 130}};
  for (const cv::Size size : sizes) {
    const cv::Mat image = randomImage(size, CV_8UC3, 1);
    const cv::Mat mask = randomImage(size, CV_8UC1, 2);
    for (int bands = 1; bands <= 7; ++bands) {
      CVxMultiBandBlend blender(image, image, mask, bands);
      const cv::Mat blended = blender.blend();
      ASSERT_EQ(blended.type(), CV_16SC3);
      EXPECT_TRUE(sameBytes(to8(blended), image)) << size << " bands " << bands;
    }
  }
}

TEST(MultiBandBlend, FullMaskKeepsLeftAndEmptyMaskTakesRight) {
  const cv::Size size(75, 49);
  const cv::Mat left = randomImage(size, CV_8UC3, 3);
  const cv::Mat right = randomImage(size, CV_8UC3, 4);
  for (int bands = 1; bands <= 6; ++bands) {
    CVxMultiBandBlend keep(left, right, cv::Mat(size, CV_8UC1, cv::Scalar(255)), bands);
    EXPECT_TRUE(sameBytes(keep.blend(), [&] {
      cv::Mat wide;
      left.convertTo(wide, CV_16S);
      return wide;
    }())) << bands;
    CVxMultiBandBlend take(left, right, cv::Mat(size, CV_8UC1, cv::Scalar(0)), bands);
    EXPECT_TRUE(sameBytes(to8(take.blend()), right)) << bands;
  }
}

TEST(MultiBandBlend, OddFullHdFrameKeepsItsSizeThroughThePyramid) {
  const cv::Size size(1920, 1081);
  const cv::Mat image = randomImage(size, CV_8UC3, 5);
  cv::Mat mask(size, CV_8UC1, cv::Scalar(255));
  mask.colRange(960, 1920).setTo(0);

  CVxMultiBandBlend blender(image, image, mask, 6);
  std::vector<cv::Mat> pyramid;
  cv::Mat highest;
  blender.buildLaplacianPyr(image, pyramid, highest);
  ASSERT_EQ(pyramid.size(), 6u);
  EXPECT_EQ(pyramid[0].size(), size);
  EXPECT_EQ(pyramid[1].size(), cv::Size(960, 541));
  EXPECT_EQ(pyramid[5].size(), cv::Size(60, 34));
  EXPECT_EQ(highest.size(), cv::Size(30, 17));
  EXPECT_EQ(highest.type(), CV_16SC3);

  EXPECT_TRUE(sameBytes(to8(blender.blend()), image));
}

TEST(MultiBandBlend, OneBandHasAFullLevelAndAHalfSizeTop) {
  const cv::Mat image = randomImage({41, 23}, CV_8UC3, 6);
  CVxMultiBandBlend blender(image, image, cv::Mat(image.size(), CV_8UC1, cv::Scalar(9)), 1);
  std::vector<cv::Mat> pyramid;
  cv::Mat highest;
  blender.buildLaplacianPyr(image, pyramid, highest);
  ASSERT_EQ(pyramid.size(), 1u);
  EXPECT_EQ(pyramid[0].size(), image.size());
  EXPECT_EQ(pyramid[0].type(), CV_16SC3);
  EXPECT_EQ(highest.size(), cv::Size(21, 12));
  // The level is the exact difference between the image and its re-expanded half.
  cv::Mat down, up, difference;
  cv::pyrDown(image, down);
  cv::pyrUp(down, up, image.size());
  cv::subtract(image, up, difference, cv::noArray(), CV_16S);
  EXPECT_TRUE(sameBytes(pyramid[0], difference));
}

TEST(MultiBandBlend, LevelRuleTruncatesTowardZero) {
  struct Case {
    int16_t left, right;
    uint8_t mask;
    int16_t expected;
  };
  const Case cases[] = {
      {-3, 5, 128, 0},       {300, -300, 1, -297}, {-300, 300, 1, 297},
      {7, -9, 255, 7},       {7, -9, 0, -9},       {-255, -255, 17, -255},
      {255, 0, 254, 254},    {-255, 0, 254, -254}, {32767, -32768, 128, 128},
      {-32768, 32767, 1, 32510}, {-32768, -32768, 200, -32768},
  };
  for (const Case& c : cases) {
    // Sixteen pixels of one case, so the vector path sees it too.
    const cv::Mat left(1, 16, CV_16SC3, cv::Scalar::all(c.left));
    const cv::Mat right(1, 16, CV_16SC3, cv::Scalar::all(c.right));
    const cv::Mat mask(1, 16, CV_8UC1, cv::Scalar(c.mask));
    cv::Mat out;
    CVxMultiBandBlend::blendLevel(left, right, mask, out);
    for (int x = 0; x < 16; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        ASSERT_EQ(out.at<cv::Vec3s>(0, x)[ch], c.expected)
            << c.left << " " << c.right << " " << int(c.mask);
      }
    }
  }
}

TEST(MultiBandBlend, VectorLevelBlendEqualsThePlainRule) {
  cv::RNG rng(7);
  for (int width = 1; width <= 45; width += 2) {
    const cv::Size size(width, 9);
    cv::Mat left(size, CV_16SC3), right(size, CV_16SC3);
    const bool wide = width % 4 == 1;  // some rows beyond the 8-bit range
    rng.fill(left, cv::RNG::UNIFORM, wide ? -32768 : -255, wide ? 32768 : 256);
    rng.fill(right, cv::RNG::UNIFORM, wide ? -32768 : -255, wide ? 32768 : 256);
    // Runs of 255, 0 and mixed values of random lengths.
    cv::Mat mask(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < width;) {
        const int run = rng.uniform(1, 20);
        const int kind = rng.uniform(0, 3);
        for (int k = 0; k < run && x < width; ++k, ++x) {
          mask.at<uint8_t>(y, x) = kind == 0   ? 255
                                   : kind == 1 ? 0
                                               : static_cast<uint8_t>(rng.uniform(0, 256));
        }
      }
    }
    const cv::Mat expected = plainLevel(left, right, mask);
    cv::Mat out;
    CVxMultiBandBlend::blendLevel(left, right, mask, out);
    EXPECT_TRUE(sameBytes(out, expected)) << "width " << width;
    // In place of the left level, as the blender itself does it.
    CVxMultiBandBlend::blendLevel(left, right, mask, left);
    EXPECT_TRUE(sameBytes(left, expected)) << "in place, width " << width;
  }
}

// The whole blend written out step by step with OpenCV and the plain level
// rule: the blender gives the same bytes.
cv::Mat plainBlend(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask, int bands) {
  const auto laplacian = [bands](const cv::Mat& image, std::vector<cv::Mat>& levels) {
    cv::Mat cur = image;
    for (int i = 0; i < bands; ++i) {
      cv::Mat down, up, level;
      cv::pyrDown(cur, down);
      cv::pyrUp(down, up, cur.size());
      cv::subtract(cur, up, level, cv::noArray(), CV_16S);
      levels.push_back(level);
      cur = down;
    }
    return cur;
  };
  std::vector<cv::Mat> l, r;
  cv::Mat lTop = laplacian(left, l), rTop = laplacian(right, r);
  std::vector<cv::Mat> masks = {mask};
  for (int i = 1; i <= bands; ++i) {
    cv::Mat down;
    cv::pyrDown(masks.back(), down, i == bands ? lTop.size() : l[i].size());
    masks.push_back(down);
  }
  cv::Mat m3, weight, lf, rf;
  cv::cvtColor(masks.back(), m3, cv::COLOR_GRAY2BGR);
  m3.convertTo(weight, CV_32F, 1.f / 255);
  lTop.convertTo(lf, CV_32F, 1.f / 255);
  rTop.convertTo(rf, CV_32F, 1.f / 255);
  cv::Mat top, cur;
  cv::Mat(lf.mul(weight) + rf.mul(cv::Scalar::all(1.0) - weight)).convertTo(cur, CV_16S, 255);
  for (int i = bands - 1; i >= 0; --i) {
    cv::Mat up;
    cv::pyrUp(cur, up, l[i].size());
    cur = up + plainLevel(l[i], r[i], masks[i]);
  }
  return cur;
}

TEST(MultiBandBlend, BlendEqualsTheStepsWrittenOut) {
  const cv::Size size(203, 117);
  const cv::Mat left = randomImage(size, CV_8UC3, 8);
  cv::Mat right;
  cv::GaussianBlur(randomImage(size, CV_8UC3, 9), right, cv::Size(5, 5), 2);
  cv::Mat mask(size, CV_8UC1, cv::Scalar(255));
  mask.colRange(120, 203).setTo(0);
  mask(cv::Rect(30, 20, 50, 40)).setTo(0);
  for (int bands = 1; bands <= 5; ++bands) {
    CVxMultiBandBlend blender(left, right, mask, bands);
    EXPECT_TRUE(sameBytes(blender.blend(), plainBlend(left, right, mask, bands))) << bands;
  }
}

// Blending across a seam leaves both sides far from the seam as they were
// and passes smoothly from one to the other across it.
TEST(MultiBandBlend, SeamIsSpreadAndFarSidesStay) {
  const cv::Size size(256, 64);
  const cv::Mat left(size, CV_8UC3, cv::Scalar(200, 100, 50));
  const cv::Mat right(size, CV_8UC3, cv::Scalar(100, 150, 250));
  cv::Mat mask(size, CV_8UC1, cv::Scalar(255));
  mask.colRange(128, 256).setTo(0);
  CVxMultiBandBlend blender(left, right, mask, 4);
  const cv::Mat out = to8(blender.blend());
  EXPECT_EQ(out.at<cv::Vec3b>(32, 2), cv::Vec3b(200, 100, 50));
  EXPECT_EQ(out.at<cv::Vec3b>(32, 253), cv::Vec3b(100, 150, 250));
  int previous = 200;
  for (int x = 0; x < size.width; ++x) {
    const int red = out.at<cv::Vec3b>(32, x)[0];
    EXPECT_LE(red, previous) << x;  // monotonic across the seam
    EXPECT_LE(previous - red, 25) << x;  // a wide transition, no step
    previous = red;
  }
}

// A broken contract is an exception carrying the failed condition, so the
// caller's thread can catch it; the program goes on.
TEST(MultiBandBlend, BrokenContractThrowsTheCondition) {
  const cv::Mat image = randomImage({32, 32}, CV_8UC3, 10);
  const cv::Mat mask(32, 32, CV_8UC1, cv::Scalar(128));
  struct Case {
    cv::Mat right, mask;
    int bands;
    std::string condition, function;
  };
  const Case cases[] = {
      {randomImage({31, 32}, CV_8UC3, 11), mask, 3, "m_left.size() == m_right.size()",
       "cv::Mat CVxMultiBandBlend::blend()"},
      {image, cv::Mat(32, 33, CV_8UC1, cv::Scalar(0)), 3, "m_left.size() == m_blendMask.size()",
       "cv::Mat CVxMultiBandBlend::blend()"},
      {image, mask, 0, "m_leftLapPyr.size() > 0", "void CVxMultiBandBlend::buildGaussianPyr()"},
      {image, mask, -2, "m_leftLapPyr.size() > 0", "void CVxMultiBandBlend::buildGaussianPyr()"},
  };
  for (const Case& c : cases) {
    CVxMultiBandBlend blender(image, c.right, c.mask, c.bands);
    try {
      blender.blend();
      ADD_FAILURE() << "no exception for " << c.condition;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.err, c.condition);
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      EXPECT_EQ(e.func, c.function);
    }
  }
}

}  // namespace
