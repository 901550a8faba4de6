// Sharpening: the own Gaussian and the whole stage against a reference
// written here from the formulas (kernel, cut and renormalised borders,
// rounding, the shifted product, threshold and clamp), on small images of
// every pixel size and depth, several radii and thresholds, the scalar and
// AVX2 steps, and images taller than a band; the optimised library's path
// against its own Gaussian on the whole image; the stand-in Gaussian and
// the kernel against OpenCV's; buffers, strength 0 and failed allocations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "api/aligned_buffer.h"
#include "api/startup.h"
#include "pipeline/image_layout.h"
#include "pipeline/ipp_layer.h"
#include "pipeline/unsharp_mask.h"
#include "pipeline/unsharp_step.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

// --- The reference -----------------------------------------------------------------------------

std::vector<double> ReferenceKernel(int k) {
  std::vector<double> w(k);
  if (k == 3) {
    w = {0.25, 0.5, 0.25};
  } else if (k == 5) {
    w = {0.0625, 0.25, 0.375, 0.25, 0.0625};
  } else if (k == 7) {
    w = {0.03125, 0.109375, 0.21875, 0.28125, 0.21875, 0.109375, 0.03125};
  } else {
    const double sigma = ((k - 1) * 0.5 - 1) * 0.3 + 0.8;
    for (int i = 0; i < k; ++i) {
      const double x = i - (k - 1) / 2;
      w[i] = std::exp(-x * x / (2 * sigma * sigma));
    }
  }
  double sum = 0;
  for (double v : w) sum += v;
  for (double& v : w) v /= sum;
  return w;
}

// One pass of the own blur, one sample at a time: each sample of the first
// three (or the one) from the taps along rows (`across`) or columns that
// lie inside the image.
template <typename T>
std::vector<T> ReferencePass(const std::vector<T>& image, int width, int height, int channels,
                             int k, bool across) {
  const std::vector<double> w = ReferenceKernel(k);
  const int r = k / 2, colours = channels == 1 ? 1 : 3;
  const size_t pitch = RowPitch<T>(width, channels);
  const int length = across ? width : height;
  const size_t stride = across ? static_cast<size_t>(channels) : pitch;
  std::vector<T> out(image.size(), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < colours; ++c) {
        const size_t at = y * pitch + x * channels + c;
        const int position = across ? x : y;
        double sum = 0, used = 0;
        for (int i = 0; i < k; ++i) {
          const int tap = position + i - r;
          if (tap < 0 || tap >= length) continue;
          sum += w[i] * image[at + (tap - position) * static_cast<ptrdiff_t>(stride)];
          used += w[i];
        }
        out[at] = static_cast<T>(static_cast<int>(sum / used + 0.5));
      }
  return out;
}

// The own blur of a whole image: the horizontal pass, then the vertical.
template <typename T>
std::vector<T> ReferenceBlur(const std::vector<T>& image, int width, int height, int channels,
                             int k) {
  return ReferencePass(ReferencePass(image, width, height, channels, k, true), width, height,
                       channels, k, false);
}

// The final step on every pixel: the first three samples (or the one).
template <typename T>
std::vector<T> ReferenceSharpen(const std::vector<T>& image, const std::vector<T>& blurred,
                                int width, int height, int channels, int amount, int threshold,
                                int max) {
  std::vector<T> out = image;
  const size_t pitch = RowPitch<T>(width, channels);
  const int colours = channels == 1 ? 1 : 3;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < colours; ++c) {
        const size_t at = y * pitch + x * channels + c;
        const int o = image[at], d = o - blurred[at];
        const bool changed = threshold == 0 ? d != 0 : std::abs(d) > threshold;
        if (changed) out[at] = static_cast<T>(std::clamp(o + ((amount * d) >> 7), 0, max));
      }
  return out;
}

// The optimised library's blur of a whole image (three samples of four
// through three-sample copies).
template <typename T>
std::vector<T> LibraryBlur(const std::vector<T>& image, int width, int height, int channels,
                           int radius) {
  const int k = 2 * radius + 1, colours = channels == 1 ? 1 : 3;
  const accel::Size size{width, height};
  int spec_bytes = 0, work_bytes = 0;
  EXPECT_EQ(accel::GaussianBufferSizes(size, k, sizeof(T), colours, &spec_bytes, &work_bytes),
            accel::kStatusOk);
  std::vector<uint32_t> spec((spec_bytes + 3) / 4), work((work_bytes + 3) / 4);
  const float sigma = ((k - 1) * 0.5f - 1) * 0.3f + 0.8f;
  EXPECT_EQ(accel::GaussianInit(size, k, sigma, accel::BorderMode::kReplicate, sizeof(T), colours,
                                spec.data(), spec_bytes),
            accel::kStatusOk);
  std::vector<T> blurred(image.size(), 0);
  const int step = static_cast<int>(RowPitch<T>(width, channels) * sizeof(T));
  if (channels != 4) {
    EXPECT_EQ(accel::GaussianFilter<T>(image.data(), step, blurred.data(), step, size, 0,
                                       spec.data(), work.data()),
              accel::kStatusOk);
    return blurred;
  }
  const int step3 = static_cast<int>(RowPitch<T>(width, 3) * sizeof(T));
  std::vector<T> three(RowPitch<T>(width, 3) * height), three_blurred(three.size());
  accel::CopyFourToThree(image.data(), step, three.data(), step3, size);
  accel::GaussianFilter<T>(three.data(), step3, three_blurred.data(), step3, size, 0, spec.data(),
                           work.data());
  accel::CopyThreeIntoFour(three_blurred.data(), step3, blurred.data(), step, size);
  return blurred;
}

// --- Engines
// --------------------------------------------------------------------------------------

// A controller whose engine works on `channels` samples a pixel of 8 bits,
// or of 12 bits in 16-bit samples (`wide`).
struct SharpenRig {
  SharpenRig(int channels, bool wide)
      : model((channels == 1 ? uint64_t{kModelMono} : 0) | kFormat0 | (wide ? Bit(13) : 0), 16, 8),
        rig(model.desc) {
    const uint32_t formats[2][3] = {{kOutGrey8, kOutRgb24, kOutRgb32},
                                    {kOutGrey16, kOutRgb48, kOutRgb64}};
    rig.pl.rgb = formats[wide][channels == 1 ? 0 : channels == 3 ? 1 : 2];
    rig.pl.pixelFormat = wide ? 2 : 0;
    rig.pl.PlbNew(nullptr);
  }
  template <typename T>
  PlEngine<T>& Engine() {
    if constexpr (sizeof(T) == 1)
      return *rig.pl.engine8;
    else
      return *rig.pl.engine16;
  }
  TestModel model;
  Rig rig;
};

template <typename T>
void SetSharpening(PlEngine<T>& e, uint32_t strength, uint32_t radius, uint32_t threshold, bool ipp,
                   bool simd) {
  e.settings.procFlags = (e.settings.procFlags & ~kProcUsmMask) | (strength << kProcUsmShift);
  e.usmRadius = radius;
  e.usmThreshold = threshold;
  e.ippEnabled = ipp;
  e.simdEnabled = simd;
}

// Random samples up to `max`; the row padding holds 0xEE bytes.
template <typename T>
std::vector<T> RandomImage(int width, int height, int channels, int max, unsigned seed) {
  std::mt19937 random(seed);
  const size_t pitch = RowPitch<T>(width, channels);
  std::vector<T> image(pitch * height, static_cast<T>(sizeof(T) == 1 ? 0xEE : 0xEEEE));
  for (int y = 0; y < height; ++y)
    for (size_t s = 0; s < static_cast<size_t>(width) * channels; ++s)
      image[y * pitch + s] = static_cast<T>(random() % (max + 1));
  return image;
}

struct Shape {
  int width, height;
};

template <typename T>
class Sharpen : public ::testing::Test {};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(Sharpen, SampleTypes);

// The whole stage, bit for bit: with the own blur against the formulas,
// with the library's against its Gaussian on the whole image, each with the
// scalar and the AVX2 step.  The taller images cross bands (the last band
// of 70 rows joins the one before for radius 10), the wider ones are wider
// than the engine's frame.
TYPED_TEST(Sharpen, StageEqualsItsBlurAndTheStepOnTheWholeImage) {
  using T = TypeParam;
  constexpr bool kWide = sizeof(T) == 2;
  const int max = kWide ? 4095 : 255;
  for (bool ipp : {false, true}) {
    for (int channels : {1, 3, 4}) {
      SharpenRig rig(channels, kWide);
      PlEngine<T>& e = rig.Engine<T>();
      for (const Shape& shape : {Shape{19, 13}, Shape{23, 77}, Shape{9, 70}, Shape{40, 100}}) {
        for (int radius : {1, 2, 10}) {
          for (int threshold : {0, 10}) {
            for (bool simd : {false, true}) {
              SCOPED_TRACE(std::string(ipp ? "library " : "own ") + std::to_string(shape.width) +
                           "x" + std::to_string(shape.height) + " c" + std::to_string(channels) +
                           " r" + std::to_string(radius) + " t" + std::to_string(threshold) +
                           (simd ? " simd" : ""));
              std::vector<T> image =
                  RandomImage<T>(shape.width, shape.height, channels, max, radius * 7 + threshold);
              const std::vector<T> blurred =
                  ipp ? LibraryBlur(image, shape.width, shape.height, channels, radius)
                      : ReferenceBlur(image, shape.width, shape.height, channels, 2 * radius + 1);
              const std::vector<T> expected =
                  ReferenceSharpen(image, blurred, shape.width, shape.height, channels,
                                   170 * 128 / 100, threshold, max);
              SetSharpening(e, 170, radius, threshold, ipp, simd);
              PL_UnsharpMask(e, image.data(), shape.width, shape.height);
              ASSERT_EQ(image, expected);
              if (ipp) {
                const std::array<int32_t, 3> key{radius, shape.width, shape.height};
                EXPECT_EQ(e.usmKey, key);
              }
            }
          }
        }
      }
    }
  }
}

TYPED_TEST(Sharpen, OwnGaussianOfAWholeImageEqualsTheFormulas) {
  using T = TypeParam;
  for (int channels : {1, 3, 4}) {
    for (int k : {3, 5, 7, 9, 21}) {
      const int w = 19, h = 13;
      const std::vector<T> image = RandomImage<T>(w, h, channels, sizeof(T) == 1 ? 255 : 65535, k);
      std::vector<T> blurred(image.size(), 0), scratch(image.size(), 0);
      UsmGaussianOwn(image.data(), blurred.data(), scratch.data(), channels, w, h, k);
      const std::vector<T> expected = ReferenceBlur(image, w, h, channels, k);
      const size_t pitch = RowPitch<T>(w, channels);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < (channels == 1 ? 1 : 3); ++c)
            ASSERT_EQ(blurred[y * pitch + x * channels + c], expected[y * pitch + x * channels + c])
                << "k " << k << " c " << channels << " at " << x << "," << y;
      if (channels == 4) {
        for (int x = 0; x < w; ++x) ASSERT_EQ(blurred[x * 4 + 3], 0) << "no fourth sample written";
      }
    }
  }
}

// Radius 2 without the library: the fixed weights, and at column 0 only
// the three taps inside, divided by 0.6875.
TEST(SharpenKernel, RadiusTwoWeightsAndTheCutBorder) {
  double w[5];
  GaussianKernel1D(w, 5);
  EXPECT_EQ(std::vector<double>(w, w + 5),
            (std::vector<double>{0.0625, 0.25, 0.375, 0.25, 0.0625}));
  // One row: 100 at column 0, 0 elsewhere; one row, so the vertical pass
  // keeps it.
  std::vector<uint8_t> row(8, 0), blurred(8), scratch(8);
  row[0] = 100;
  UsmGaussianOwn(row.data(), blurred.data(), scratch.data(), 1, 8, 1, 5);
  EXPECT_EQ(blurred[0], static_cast<int>(0.375 * 100 / 0.6875 + 0.5));  // 55
  EXPECT_EQ(blurred[1], static_cast<int>(0.25 * 100 / 0.9375 + 0.5));   // 27
  EXPECT_EQ(blurred[2], static_cast<int>(0.0625 * 100 + 0.5));          // 6
}

TEST(SharpenKernel, EqualsOpenCvsGaussianKernel) {
  for (int k : {3, 5, 7, 11, 13, 15, 17, 19, 21}) {
    std::vector<double> w(k);
    GaussianKernel1D(w.data(), k);
    const cv::Mat cv_kernel = cv::getGaussianKernel(k, -1, CV_64F);
    for (int i = 0; i < k; ++i) EXPECT_NEAR(w[i], cv_kernel.at<double>(i), 1e-12) << k << " " << i;
  }
}

TYPED_TEST(Sharpen, FlatImageAndFourthSamplesStayAsTheyAre) {
  using T = TypeParam;
  for (bool ipp : {false, true}) {
    SharpenRig rig(4, sizeof(T) == 2);
    PlEngine<T>& e = rig.Engine<T>();
    SetSharpening(e, 500, 3, 0, ipp, true);
    std::vector<T> flat(RowPitch<T>(21, 4) * 9, 200);
    const std::vector<T> before = flat;
    PL_UnsharpMask(e, flat.data(), 21, 9);
    EXPECT_EQ(flat, before) << (ipp ? "library" : "own");
    std::vector<T> image = RandomImage<T>(21, 9, 4, 255, 3);
    const std::vector<T> original = image;
    PL_UnsharpMask(e, image.data(), 21, 9);
    EXPECT_NE(image, original);
    for (size_t i = 3; i < image.size(); i += 4) ASSERT_EQ(image[i], original[i]) << i;
  }
}

// The library's work buffer and the own blur's intermediate rows are
// separate buffers: switching between the two blurs from frame to frame
// gives each its own result.
TEST(Sharpen, SwitchingBetweenTheBlursFromFrameToFrame) {
  SharpenRig rig(3, false);
  PlEngine8& e = *rig.rig.pl.engine8;
  const std::vector<uint8_t> original = RandomImage<uint8_t>(23, 77, 3, 255, 8);
  for (bool ipp : {true, false, true, false}) {
    SetSharpening(e, 100, 4, 0, ipp, true);
    std::vector<uint8_t> image = original;
    PL_UnsharpMask(e, image.data(), 23, 77);
    const std::vector<uint8_t> blurred =
        ipp ? LibraryBlur(original, 23, 77, 3, 4) : ReferenceBlur(original, 23, 77, 3, 9);
    ASSERT_EQ(image, ReferenceSharpen(original, blurred, 23, 77, 3, 128, 0, 255))
        << (ipp ? "library" : "own");
  }
}

TEST(Sharpen, StrengthZeroAllocatesNothing) {
  SharpenRig rig(3, false);
  PlEngine8& e = *rig.rig.pl.engine8;
  SetSharpening(e, 0, 2, 0, true, true);
  std::vector<uint8_t> image = RandomImage<uint8_t>(16, 8, 3, 255, 1);
  const std::vector<uint8_t> before = image;
  PL_UnsharpMask(e, image.data(), 16, 8);
  EXPECT_EQ(image, before);
  EXPECT_FALSE(e.usmSource || e.usmBlurred || e.usmScratch || e.usmGaussSpec || e.usmGaussWork ||
               e.usmStagingA || e.usmStagingB);
  const std::array<int32_t, 3> none{};
  EXPECT_EQ(e.usmKey, none);
}

// A frame without its buffers (or Gaussian state) is left as it is; the
// next one is sharpened.
TEST(Sharpen, FrameWithoutBuffersIsLeftAndTheNextIsSharpened) {
  for (bool ipp : {false, true}) {
    // The own path makes three buffers; the library's path its state, its
    // work buffer, two three-sample copies and two band buffers.
    for (int successes = 0; successes < (ipp ? 6 : 3); ++successes) {
      SCOPED_TRACE(std::string(ipp ? "library" : "own") +
                   ", allocations that pass: " + std::to_string(successes));
      SharpenRig rig(4, false);
      PlEngine8& e = *rig.rig.pl.engine8;
      SetSharpening(e, 100, 2, 0, ipp, true);
      std::vector<uint8_t> image = RandomImage<uint8_t>(16, 8, 4, 255, 9);
      const std::vector<uint8_t> before = image;
      FailStageBufferAllocAfterForTesting(successes);
      PL_UnsharpMask(e, image.data(), 16, 8);
      FailStageBufferAllocAfterForTesting(-1);
      EXPECT_EQ(image, before);
      PL_UnsharpMask(e, image.data(), 16, 8);
      const std::vector<uint8_t> blurred =
          ipp ? LibraryBlur(before, 16, 8, 4, 2) : ReferenceBlur(before, 16, 8, 4, 5);
      EXPECT_EQ(image, ReferenceSharpen(before, blurred, 16, 8, 4, 128, 0, 255));
    }
  }
}

// The library refuses a Gaussian for rows of 2^24 samples: that frame is
// left as it is, and the state made for the last size is kept but not used
// for a size it was not made for.
TEST(Sharpen, RefusedGaussianSizeKeepsTheOldStateAndLeavesTheFrame) {
  SharpenRig rig(1, false);
  PlEngine8& e = *rig.rig.pl.engine8;
  SetSharpening(e, 100, 2, 0, true, true);
  std::vector<uint8_t> small = RandomImage<uint8_t>(19, 13, 1, 255, 2);
  PL_UnsharpMask(e, small.data(), 19, 13);
  const std::array<int32_t, 3> key{2, 19, 13};
  ASSERT_EQ(e.usmKey, key);
  const uint8_t* spec = e.usmGaussSpec.get();
  constexpr int kLong = 1 << 24;
  std::vector<uint8_t> row(kLong);
  for (int x = 0; x < kLong; ++x) row[x] = static_cast<uint8_t>((x * 37) >> 3);
  const std::vector<uint8_t> before = row;
  PL_UnsharpMask(e, row.data(), kLong, 1);
  EXPECT_EQ(row, before);
  EXPECT_EQ(e.usmKey, key);
  EXPECT_EQ(e.usmGaussSpec.get(), spec);
  // The next frame of the old size is sharpened with the kept state.
  std::vector<uint8_t> again = RandomImage<uint8_t>(19, 13, 1, 255, 2);
  PL_UnsharpMask(e, again.data(), 19, 13);
  EXPECT_EQ(again, small);
}

// --- The final step ------------------------------------------------------------------------------

struct StepCase {
  const char* name;
  int o, b, amount, threshold, expected;
};

class SharpenStep : public ::testing::TestWithParam<StepCase> {};

// Each case on a run long enough for the vector lanes and a scalar rest,
// in both forms.
TEST_P(SharpenStep, ScalarAndVectorForms) {
  const StepCase& c = GetParam();
  UsmStep step;
  step.amount = c.amount;
  step.threshold = c.threshold;
  step.max = 255;
  step.channels = 1;
  for (bool vector : {false, true}) {
    std::vector<uint8_t> source(40, static_cast<uint8_t>(c.o)),
        blurred(40, static_cast<uint8_t>(c.b));
    std::vector<uint8_t> out(40, 0);
    if (vector) {
      if (!UsmApplyVector(source.data(), blurred.data(), out.data(), 40, 1, 40, step)) continue;
    } else {
      UsmApplyScalar(source.data(), blurred.data(), out.data(), 40, 1, 40, step);
    }
    EXPECT_EQ(out, std::vector<uint8_t>(40, static_cast<uint8_t>(c.expected)))
        << (vector ? "vector" : "scalar");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SharpenStep,
                         ::testing::Values(StepCase{"Brighter", 100, 90, 128, 0, 110},
                                           StepCase{"Darker", 90, 100, 128, 0, 80},
                                           StepCase{"ClampedAtTheTop", 250, 200, 128, 0, 255},
                                           StepCase{"ClampedAtTheBottom", 5, 200, 640, 0, 0},
                                           StepCase{"HalfRoundsDown", 100, 103, 64, 0, 98},
                                           StepCase{"AtTheThreshold", 110, 100, 128, 10, 110},
                                           StepCase{"AboveTheThreshold", 111, 100, 128, 10, 122},
                                           StepCase{"Equal", 77, 77, 640, 0, 77}),
                         [](const auto& info) { return info.param.name; });

template <typename T>
class SharpenForms : public ::testing::Test {};
TYPED_TEST_SUITE(SharpenForms, SampleTypes);

TYPED_TEST(SharpenForms, VectorStepEqualsTheScalarOnOddWidthsAndPaddedRows) {
  using T = TypeParam;
  if (!Startup().avx2) GTEST_SKIP() << "the processor lacks AVX2";
  const int max = sizeof(T) == 1 ? 255 : 65535;
  for (int channels : {1, 3, 4}) {
    for (int width : {1, 3, 5, 11, 16, 17, 33, 47}) {
      for (int threshold : {0, 7, 255}) {
        for (int amount : {1, 128, 640}) {
          const int rows = 3;
          const size_t pitch = RowPitch<T>(width, channels);
          const std::vector<T> source = RandomImage<T>(width, rows, channels, max, width);
          const std::vector<T> blurred = RandomImage<T>(width, rows, channels, max, width + 1);
          UsmStep step;
          step.amount = amount;
          step.threshold = threshold;
          step.max = sizeof(T) == 1 ? 255 : 4095;
          step.channels = channels;
          std::vector<T> scalar = source, vector = source;
          UsmApplyScalar(source.data(), blurred.data(), scalar.data(), width, rows, pitch, step);
          ASSERT_TRUE(UsmApplyVector(source.data(), blurred.data(), vector.data(), width, rows,
                                     pitch, step));
          ASSERT_EQ(vector, scalar)
              << "width " << width << " c " << channels << " t " << threshold << " a " << amount;
        }
      }
    }
  }
}

// --- The stand-in Gaussian
// ------------------------------------------------------------------------

// The stand-in Gaussian of `src` with the sigma of kernel size k.
template <typename T>
cv::Mat StandInBlur(const cv::Mat& src, int k) {
  const int width = src.cols, height = src.rows, channels = src.channels();
  const float sigma = ((k - 1) * 0.5f - 1) * 0.3f + 0.8f;
  const accel::Size size{width, height};
  int spec_bytes = 0, work_bytes = 0;
  EXPECT_EQ(accel::GaussianBufferSizes(size, k, sizeof(T), channels, &spec_bytes, &work_bytes),
            accel::kStatusOk);
  std::vector<uint32_t> spec((spec_bytes + 3) / 4), work((work_bytes + 3) / 4);
  EXPECT_EQ(accel::GaussianInit(size, k, sigma, accel::BorderMode::kReplicate, sizeof(T), channels,
                                spec.data(), spec_bytes),
            accel::kStatusOk);
  cv::Mat ours(height, width, src.type());
  EXPECT_EQ(
      accel::GaussianFilter<T>(src.ptr<T>(), static_cast<int>(src.step), ours.ptr<T>(),
                               static_cast<int>(ours.step), size, 0, spec.data(), work.data()),
      accel::kStatusOk);
  return ours;
}

double WorstDifference(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat a64, b64;
  a.convertTo(a64, CV_64F);
  b.convertTo(b64, CV_64F);
  double worst = 0;
  const cv::Mat difference = cv::abs(a64 - b64);
  cv::minMaxLoc(difference.reshape(1), nullptr, &worst);
  return worst;
}

// A scene: soft gradients and ripples with a little grain, the kind of
// image the pipeline sharpens.
template <typename T>
cv::Mat Scene(int width, int height, int channels, unsigned seed) {
  const double top = sizeof(T) == 1 ? 255 : 65535;
  cv::Mat image(height, width, CV_MAKETYPE(sizeof(T) == 1 ? CV_8U : CV_16U, channels));
  std::mt19937 random(seed);
  std::normal_distribution<double> grain(0, top / 60);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * channels; ++x) {
      const double v =
          top * (0.5 + 0.3 * std::sin(x * 0.21 + y * 0.13) + 0.15 * (y - x) / 60.0) + grain(random);
      image.ptr<T>(y)[x] = static_cast<T>(std::clamp(v, 0.0, top));
    }
  return image;
}

// Within one of OpenCV's blur with the same sigma and replicated borders.
// (OpenCV's byte path sums with weights of 8 fraction bits; on white noise
// that is up to about 1.5 from the exact blur, where ours stays within 0.6,
// so the two are compared on scenes, and ours with the exact blur on
// noise.)
TYPED_TEST(Sharpen, StandInGaussianIsWithinOneOfOpenCvs) {
  using T = TypeParam;
  for (int channels : {1, 3})
    for (int k : {3, 5, 7, 11, 21})
      for (const Shape& shape : {Shape{37, 23}, Shape{5, 3}, Shape{64, 41}}) {
        const cv::Mat src = Scene<T>(shape.width, shape.height, channels, k);
        const float sigma = ((k - 1) * 0.5f - 1) * 0.3f + 0.8f;
        cv::Mat expected;
        cv::GaussianBlur(src, expected, cv::Size(k, k), sigma, sigma, cv::BORDER_REPLICATE);
        EXPECT_LE(WorstDifference(StandInBlur<T>(src, k), expected), 1.0)
            << shape.width << "x" << shape.height << " c" << channels << " k" << k;
      }
}

TYPED_TEST(Sharpen, StandInGaussianRoundsTheExactBlur) {
  using T = TypeParam;
  for (int channels : {1, 3})
    for (int k : {3, 5, 21}) {
      cv::Mat src(23, 37, CV_MAKETYPE(sizeof(T) == 1 ? CV_8U : CV_16U, channels)), exact, src64;
      cv::randu(src, 0, sizeof(T) == 1 ? 256 : 65536);
      src.convertTo(src64, CV_64F);
      const float sigma = ((k - 1) * 0.5f - 1) * 0.3f + 0.8f;
      cv::GaussianBlur(src64, exact, cv::Size(k, k), sigma, sigma, cv::BORDER_REPLICATE);
      // Rounding is half a step; the fixed-point sums of byte samples and
      // the single-precision ones of 16-bit samples add a few hundredths.
      EXPECT_LE(WorstDifference(StandInBlur<T>(src, k), exact), sizeof(T) == 1 ? 0.6 : 0.53)
          << "c" << channels << " k" << k;
    }
}

// A band filtered with its neighbour rows in memory equals the same rows
// of the whole image.
TYPED_TEST(Sharpen, StandInGaussianBandEqualsTheWholeImagesRows) {
  using T = TypeParam;
  const int w = 29, h = 60, k = 7, first = 16, rows = 24;
  const std::vector<T> image = RandomImage<T>(w, h, 3, sizeof(T) == 1 ? 255 : 65535, 4);
  const std::vector<T> whole = LibraryBlur(image, w, h, 3, k / 2);
  const accel::Size size{w, h};
  int spec_bytes = 0, work_bytes = 0;
  accel::GaussianBufferSizes(size, k, sizeof(T), 3, &spec_bytes, &work_bytes);
  std::vector<uint32_t> spec((spec_bytes + 3) / 4), work((work_bytes + 3) / 4);
  const float sigma = ((k - 1) * 0.5f - 1) * 0.3f + 0.8f;
  accel::GaussianInit(size, k, sigma, accel::BorderMode::kReplicate, sizeof(T), 3, spec.data(),
                      spec_bytes);
  const size_t pitch = RowPitch<T>(w, 3);
  const int step = static_cast<int>(pitch * sizeof(T));
  std::vector<T> band(pitch * rows, 0);
  ASSERT_EQ(accel::GaussianFilter<T>(image.data() + first * pitch, step, band.data(), step,
                                     accel::Size{w, rows}, 0, spec.data(), work.data(),
                                     accel::kBorderInMemTop | accel::kBorderInMemBottom),
            accel::kStatusOk);
  for (int y = 0; y < rows; ++y)
    for (int s = 0; s < w * 3; ++s)
      ASSERT_EQ(band[y * pitch + s], whole[(first + y) * pitch + s]) << y << "," << s;
}

}  // namespace
}  // namespace zecam::test
