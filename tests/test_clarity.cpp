// The clarity factor: exact values, every pixel layout against a two-pass
// reference in long double, and the order of sharp and blurred pictures.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "api/image_geometry.h"
#include "api/zecam.h"
#include "pipeline/clarity.h"
#include "pipeline/color_tables.h"

namespace zecam {
namespace {

// An image of `bits` bits a pixel in rows padded to 4 bytes.
struct Bitmap {
  // The vector zero-fills the storage, so a fresh image is black, padding included. The tests
  // below that paint only the white pixels depend on this.
  Bitmap(uint32_t w, uint32_t h, int bits)
      : width(w), height(h), pitch(PaddedStride(w, StorageBits(bits))), bytes(pitch * h) {}
  static uint32_t StorageBits(int bits) {
    // Samples of 10, 12 or 14 bits each take a 16-bit word, so a pixel of 30, 36 or 42 bits
    // occupies 48. The other depths are stored at their own size.
    return bits == 30 || bits == 36 || bits == 42 ? 48 : static_cast<uint32_t>(bits);
  }
  template <typename T>
  T* Row(uint32_t y) {
    return reinterpret_cast<T*>(bytes.data() + pitch * y);
  }
  uint32_t width, height;
  // Must stay declared before the bytes: members are initialised in declaration order, and the
  // size of the buffer is computed from the pitch.
  size_t pitch;
  std::vector<uint8_t> bytes;
};

// Fills each row to the end of its pitch, padding too, so code that took padding for pixels would
// miss the reference. The seed fixes the picture, and a failure can be repeated.
Bitmap Random(uint32_t w, uint32_t h, int bits, unsigned seed) {
  Bitmap b(w, h, bits);
  std::mt19937 random(seed);
  const bool wide = b.StorageBits(bits) == 16 || b.StorageBits(bits) >= 48;
  // Keeps each word within its depth: 30 bits a pixel gives samples of 0 to 1023. For full 16-bit
  // samples max + 1 is 65536, which still fits the 32-bit type.
  const uint32_t max = bits == 30 ? 1023 : bits == 36 ? 4095 : bits == 42 ? 16383 : 65535;
  for (uint32_t y = 0; y < h; ++y) {
    if (wide) {
      uint16_t* row = b.Row<uint16_t>(y);
      for (size_t i = 0; i < (b.pitch / 2); ++i) row[i] = static_cast<uint16_t>(random() % (max + 1));
    } else {
      uint8_t* row = b.Row<uint8_t>(y);
      for (size_t i = 0; i < b.pitch; ++i) row[i] = static_cast<uint8_t>(random());
    }
  }
  return b;
}

// The measure as defined: luma by the byte tables or the double formula,
// the mean first, then the mean squared deviation, in long double.
long double Reference(Bitmap& b, int bits, uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  const uint32_t storage = Bitmap::StorageBits(bits);
  const int samples = storage == 8 || storage == 16 ? 1 : storage == 32 || storage == 64 ? 4 : 3;
  const bool wide = storage == 16 || storage >= 48;
  std::vector<long double> luma;
  for (uint32_t y = top; y < top + h; ++y)
    for (uint32_t x = left; x < left + w; ++x) {
      if (wide) {
        // Samples lie blue, green, red, so the third takes the weight 0.299. The weighted sum is
        // cut to a whole number before it enters the mean.
        const uint16_t* p = b.Row<uint16_t>(y) + samples * x;
        luma.push_back(samples == 1 ? p[0]
                                    : static_cast<uint16_t>(0.587 * p[1] + 0.299 * p[2] +
                                                            0.114 * p[0]));
      } else {
        const uint8_t* p = b.Row<uint8_t>(y) + samples * x;
        const LumaTables& t = g_luma_tables;
        luma.push_back(samples == 1 ? p[0] : t.Y299[p[2]] + t.Y587[p[1]] + t.Y114[p[0]]);
      }
    }
  long double sum = 0;
  for (long double v : luma) sum += v;
  // The deviations need the finished mean, which is why the lumas are kept in a list and walked
  // twice.
  const long double mean = sum / w / h;
  long double spread = 0;
  for (long double v : luma) spread += (v - mean) * (v - mean);
  return spread / w / h;
}

TEST(Clarity, ExactValues) {
  // 2 x 2 grey, rows padded to 4 bytes.
  const uint8_t grey[8] = {0, 0, 9, 9, 255, 255, 9, 9};
  // Two pixels of 0 and two of 255 have the mean 127.5, and 127.5 squared is 16256.25. Taking a
  // padding 9 for a pixel would change the result.
  EXPECT_DOUBLE_EQ(CalcClarityFactorImpl(grey, 8, 2, 2, 0, 0, 2, 2), 16256.25);
  EXPECT_DOUBLE_EQ(Zecam_calc_ClarityFactorV2(grey, 8, 2, 2, 0, 0, 2, 2), 16256.25);

  Bitmap uniform(20, 20, 24);
  std::memset(uniform.bytes.data(), 77, uniform.bytes.size());
  EXPECT_EQ(Zecam_calc_ClarityFactor(uniform.bytes.data(), 24, 20, 20), 0.0);

  // White has luma 254: black and white pixels in halves spread by 127.
  Bitmap halves(2, 2, 24);
  // Paints the second pixel of each row and leaves the first black. The mean is 127, so each of
  // the four pixels lies 127 away from it.
  for (uint32_t y = 0; y < 2; ++y) std::memset(halves.Row<uint8_t>(y) + 3, 255, 3);
  EXPECT_DOUBLE_EQ(CalcClarityFactorImpl(halves.bytes.data(), 24, 2, 2, 0, 0, 2, 2), 127.0 * 127);

  // The fourth sample of a 32-bit pixel is not read.
  Bitmap four(2, 2, 32);
  for (uint32_t y = 0; y < 2; ++y) {
    // Set on the black pixel while the white one keeps 0: if this sample were weighed in, the
    // result would no longer be 127 squared.
    four.Row<uint8_t>(y)[3] = 200;
    std::memset(four.Row<uint8_t>(y) + 4, 255, 3);
  }
  EXPECT_DOUBLE_EQ(CalcClarityFactorImpl(four.bytes.data(), 32, 2, 2, 0, 0, 2, 2), 127.0 * 127);
}

TEST(Clarity, RefusedArguments) {
  const uint8_t image[64] = {};
  const struct {
    const char* name;
    const void* data;
    int bits;
    uint32_t left, top, w, h;
  } cases[] = {
      {"12 bits", image, 12, 0, 0, 2, 2},    {"no image", nullptr, 8, 0, 0, 2, 2},
      {"one column", image, 8, 0, 0, 1, 2},  {"one row", image, 8, 0, 0, 2, 1},
      {"past the right", image, 8, 3, 0, 2, 2}, {"past the bottom", image, 8, 0, 3, 2, 2},
      {"wrapping left", image, 8, 0xFFFFFFFF, 0, 2, 2},
  };
  // The picture is 4 x 4, so a rectangle from 3 with a width of 2 ends at 5. A left edge of
  // 0xFFFFFFFF plus 2 wraps to 1 in 32 bits, which a bare comparison of the sum with 4 would
  // accept. The answer -1 cannot be mistaken for a variance, which is at least 0.
  for (const auto& c : cases)
    EXPECT_EQ(CalcClarityFactorImpl(c.data, c.bits, 4, 4, c.left, c.top, c.w, c.h), -1.0)
        << c.name;
  // Under 10 pixels the centred fifth is narrower than 2.
  EXPECT_EQ(Zecam_calc_ClarityFactor(image, 8, 9, 6), -1.0);
}

TEST(Clarity, EveryLayoutAgreesWithTheTwoPassReference) {
  for (int bits : {8, 16, 24, 30, 32, 36, 42, 48, 64}) {
    // The odd width leaves padding in the narrow layouts: an 8-bit row fills 301 of its 304 bytes.
    Bitmap b = Random(301, 97, bits, 1000 + bits);
    const struct {
      uint32_t left, top, w, h;
    } rects[] = {{0, 0, 301, 97}, {17, 5, 211, 60}, {299, 95, 2, 2}};
    for (const auto& r : rects) {
      const long double expected = Reference(b, bits, r.left, r.top, r.w, r.h);
      const double got =
          CalcClarityFactorImpl(b.bytes.data(), bits, 301, 97, r.left, r.top, r.w, r.h);
      // The relative part allows for double against long double; the absolute part keeps the bound
      // above zero when the spread is tiny.
      EXPECT_NEAR(got, static_cast<double>(expected), 1e-9 * static_cast<double>(expected) + 1e-12)
          << bits << " bits at " << r.left << "," << r.top;
      // The plain loop gives the very same sums as the vector build.
      const uint32_t flags = DllgetPrivateFlag();
      // The flags outlive this call, so they are read first and put back after the check.
      // EXPECT_EQ carries on after a failure, so the restoring call is still reached; an ASSERT_EQ
      // would return before it.
      DllputPrivateFlag(0, 0x4000);
      EXPECT_EQ(CalcClarityFactorImpl(b.bytes.data(), bits, 301, 97, r.left, r.top, r.w, r.h), got);
      DllputPrivateFlag(flags, ~flags);
    }
  }
}

TEST(Clarity, EveryFormGivesThePlainSums) {
  // Widths around the vector forms' steps of 32 pixels, and one past a
  // run of 32768 pixels, whose sums are flushed.
  for (int samples : {1, 3, 4}) {
    for (uint32_t w : {2u, 31u, 32u, 33u, 95u, 301u, 32800u}) {
      const int bits = 8 * samples;
      Bitmap b = Random(w, 3, bits, w + samples);
      for (uint32_t left : {0u, 1u}) {
        // Width 2 from column 1 leaves a single column, too narrow to measure.
        if (left + 2 > w) continue;
        const double plain = ClarityVariance8Form(KernelForm::kPlain, b.bytes.data(), samples, w, 3,
                                                  left, 0, w - left, 3);
        for (KernelForm form : {KernelForm::kAvx2, KernelForm::kAvx512}) {
          if (!KernelFormAvailable(form)) continue;
          EXPECT_EQ(ClarityVariance8Form(form, b.bytes.data(), samples, w, 3, left, 0, w - left, 3),
                    plain)
              << samples << " samples, width " << w << " from " << left << ", form "
              << static_cast<int>(form);
        }
      }
    }
  }
}

TEST(Clarity, SharpOverBlurredInTheOrderOfTheLaplacian) {
  // A textured full-HD picture: noise over bars and discs.
  cv::Mat sharp(1080, 1920, CV_8UC3);
  cv::randu(sharp, 0, 256);
  for (int x = 0; x < 1920; x += 64)
    cv::rectangle(sharp, {x, 0, 24, 1080}, cv::Scalar(230, 40, 90), cv::FILLED);
  for (int k = 0; k < 40; ++k)
    cv::circle(sharp, {(k * 397) % 1920, (k * 211) % 1080}, 30 + k, cv::Scalar(20, 200, 60),
               cv::FILLED);
  double previous = 0, previous_laplacian = 0;
  // The sigmas must rise: each pass is compared with the one before. The first, unblurred pass
  // only sets the values to stay below.
  for (double sigma : {0.0, 1.0, 2.0, 4.0}) {
    cv::Mat image = sharp.clone();
    // Blurs the sharp picture afresh instead of the previous result. With the size {0, 0} OpenCV
    // derives the kernel from sigma.
    if (sigma > 0) cv::GaussianBlur(sharp, image, {0, 0}, sigma);
    ASSERT_TRUE(image.isContinuous());  // 5760-byte rows: already 4-byte padded
    const double clarity = Zecam_calc_ClarityFactorV2(image.data, 24, 1920, 1080, 0, 0, 1920, 1080);
    cv::Mat grey, laplacian;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    // A floating-point result keeps the negative responses, which bytes would cut to 0.
    cv::Laplacian(grey, laplacian, CV_64F);
    cv::Scalar mean, deviation;
    cv::meanStdDev(laplacian, mean, deviation);
    const double laplacian_variance = deviation[0] * deviation[0];
    if (sigma > 0) {
      EXPECT_LT(clarity, previous) << sigma;
      EXPECT_LT(laplacian_variance, previous_laplacian) << sigma;
    }
    previous = clarity;
    previous_laplacian = laplacian_variance;
  }
}

}  // namespace
}  // namespace zecam
