// The raw-frame converter: grey and packed frames, the colour chart back
// from every Bayer code at 8 and 12 bits, and packed frames against OpenCV.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "api/zecam.h"
#include "colour_chart.h"
#include "pipeline/image_layout.h"
#include "pipeline/raw_conversion.h"

namespace zecam {
namespace {

constexpr uint32_t kYuy2 = 0x32595559, kYuyv = 0x56595559, kMono = 0x4F4E4F4D,
                   kGrey = 0x59595959, kRggb = 0x42474752, kBggr = 0x52474742,
                   kGrbg = 0x47425247, kGbrg = FourCc('G', 'B', 'R', 'G'),
                   kUyvy = FourCc('U', 'Y', 'V', 'Y');

// Output bytes of a frame, pre-filled with a marker.
std::vector<uint8_t> Convert(uint32_t code, int w, int h, const void* in, int in_bits,
                             int out_bits, size_t bytes) {
  std::vector<uint8_t> out(bytes, 0xA5);
  Zecam_deBayerV2(code, w, h, in, out.data(), static_cast<uint8_t>(in_bits),
                  static_cast<uint8_t>(out_bits));
  return out;
}

bool Untouched(const std::vector<uint8_t>& out) {
  return std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xA5; });
}

TEST(RawConversion, CodesAreTheirLetters) {
  EXPECT_EQ(FourCc('Y', 'U', 'Y', '2'), kYuy2);
  EXPECT_EQ(FourCc('Y', 'U', 'Y', 'V'), kYuyv);
  EXPECT_EQ(FourCc('M', 'O', 'N', 'O'), kMono);
  EXPECT_EQ(FourCc('R', 'G', 'G', 'B'), kRggb);
  EXPECT_EQ(FourCc('B', 'G', 'G', 'R'), kBggr);
  EXPECT_EQ(FourCc('G', 'R', 'B', 'G'), kGrbg);
}

TEST(RawConversion, GreyFrames) {
  // 12 bits into 24: 4095 -> 255, 100 -> 6; 5 pixels wide, 16-byte rows.
  const std::vector<uint16_t> twelve = {4095, 100, 0, 16, 4095, 100, 100, 100, 100, 100};
  auto out = Convert(kMono, 5, 2, twelve.data(), 12, 24, 32);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 6);
  EXPECT_EQ(out[9], 1);
  EXPECT_EQ(out[15], 0xA5);  // padding of the first row
  EXPECT_EQ(out[16], 6);     // second row, top-down
  // Into 32: a fourth byte of 0.
  out = Convert(kGrey, 5, 2, twelve.data(), 12, 32, 40);
  EXPECT_EQ(out[4], 6);
  EXPECT_EQ(out[7], 0);
  // 12 bits into 48: 16-bit values unchanged, rows of 30 bytes padded to 32.
  out = Convert(kMono, 5, 2, twelve.data(), 12, 48, 64);
  const auto* wide = reinterpret_cast<const uint16_t*>(out.data());
  EXPECT_EQ(wide[0], 4095);
  EXPECT_EQ(wide[3], 100);
  EXPECT_EQ(wide[16], 100);  // second row at 32 bytes
  out = Convert(kMono, 5, 2, twelve.data(), 12, 64, 80);
  wide = reinterpret_cast<const uint16_t*>(out.data());
  EXPECT_EQ(wide[4], 100);
  EXPECT_EQ(wide[7], 0);
  // 8 bits into 24 and 32.
  const std::vector<uint8_t> eight = {7, 200, 9, 1};
  out = Convert(kMono, 2, 2, eight.data(), 8, 24, 16);
  EXPECT_EQ(out[3], 200);
  EXPECT_EQ(out[8], 9);
  // What the converter does not know writes nothing.
  EXPECT_TRUE(Untouched(Convert(kMono, 5, 2, twelve.data(), 16, 24, 64)));
  EXPECT_TRUE(Untouched(Convert(kMono, 2, 2, eight.data(), 8, 48, 64)));
  EXPECT_TRUE(Untouched(Convert(kMono, 5, 2, twelve.data(), 12, 16, 64)));
}

TEST(RawConversion, MosaicEdgeCases) {
  // A flat frame of v gives (v, v, v) everywhere, through both paths.
  const std::vector<uint8_t> flat8(6 * 5, 90);
  auto out = Convert(kRggb, 6, 5, flat8.data(), 8, 24, 20 * 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 18; ++x) EXPECT_EQ(out[20 * y + x], 90) << x << "," << y;
  const std::vector<uint16_t> flat12(6 * 6, 4095);
  out = Convert(kRggb, 6, 6, flat12.data(), 12, 48, 36 * 6);
  const auto* wide = reinterpret_cast<const uint16_t*>(out.data());
  for (int i = 0; i < 18 * 6; ++i) EXPECT_EQ(wide[i], 4095) << i;
  out = Convert(kRggb, 6, 6, flat12.data(), 12, 24, 20 * 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 18; ++x) EXPECT_EQ(out[20 * y + x], 255);
  // 9 to 16 bits into 32: the fourth byte is 0.
  out = Convert(kRggb, 6, 6, flat12.data(), 12, 32, 24 * 6);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(out[4 * i + 3], 0) << i;
  // Under 4 x 4, other depths and outputs: nothing.
  EXPECT_TRUE(Untouched(Convert(kRggb, 3, 6, flat8.data(), 8, 24, 200)));
  EXPECT_TRUE(Untouched(Convert(kRggb, 6, 5, flat8.data(), 8, 48, 400)));
  EXPECT_TRUE(Untouched(Convert(kRggb, 6, 5, flat8.data(), 7, 24, 400)));
  EXPECT_TRUE(Untouched(Convert(kRggb, 6, 6, flat12.data(), 12, 16, 400)));
  EXPECT_TRUE(Untouched(Convert(kRggb, 6, 6, flat12.data(), 17, 48, 400)));
}

TEST(RawConversion, FirstInputRowIsTheLastOutputRow) {
  std::vector<uint8_t> raw(8 * 8, 10);
  for (int x = 0; x < 8; ++x) raw[x] = 250;  // row 0 bright
  const auto out = Convert(kRggb, 8, 8, raw.data(), 8, 24, 24 * 8);
  EXPECT_EQ(out[24 * 7 + 3 * 3 + 1], 250);  // green of a bright green pixel
  EXPECT_EQ(out[3 * 3 + 1], 10);
}

TEST(RawConversion, UnknownCodesAreGreenRedFirst) {
  std::vector<uint8_t> raw(16 * 12);
  std::mt19937 random(5);
  for (auto& v : raw) v = static_cast<uint8_t>(random());
  const auto gbrg = Convert(kGbrg, 16, 12, raw.data(), 8, 24, 48 * 12);
  EXPECT_EQ(Convert(FourCc('A', 'B', 'C', 'D'), 16, 12, raw.data(), 8, 24, 48 * 12), gbrg);
  EXPECT_NE(Convert(kGrbg, 16, 12, raw.data(), 8, 24, 48 * 12), gbrg);
}

// The chart through the converter, away from patch edges: bottom-up
// blue, green, red at the chart's depth narrowed by `shift`.
template <typename Out>
void ExpectChart(const test::ColourChart& chart, const std::vector<uint8_t>& out, int channels,
                 int shift, const char* code) {
  const int n = test::ColourChart::kSize;
  const size_t pitch = RowPitch<Out>(n, channels);
  const auto* image = reinterpret_cast<const Out*>(out.data());
  int checked = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      if (!test::ColourChart::Inside(x, y)) continue;
      const Out* px = image + pitch * (n - 1 - y) + channels * x;
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(px[2 - c], chart.At(x, y, c) >> shift)
            << code << " at " << x << "," << y << " colour " << c;
      }
      ++checked;
    }
  EXPECT_GT(checked, 1000);
}

TEST(RawConversion, ChartComesBackFromEveryCode) {
  const int n = test::ColourChart::kSize;
  const test::ColourChart chart8(8), chart12(12);
  const struct {
    uint32_t code;
    int bayer;
  } codes[] = {{kGbrg, 0}, {kRggb, 1}, {kBggr, 2}, {kGrbg, 3}};
  for (const auto& c : codes) {
    const char name[5] = {static_cast<char>(c.code), static_cast<char>(c.code >> 8),
                          static_cast<char>(c.code >> 16), static_cast<char>(c.code >> 24), 0};
    const auto mosaic8 = chart8.Mosaic<uint8_t>(c.bayer);
    ExpectChart<uint8_t>(chart8, Convert(c.code, n, n, mosaic8.data(), 8, 24, 3 * n * n), 3, 0,
                         name);
    ExpectChart<uint8_t>(chart8, Convert(c.code, n, n, mosaic8.data(), 8, 32, 4 * n * n), 4, 0,
                         name);
    const auto mosaic12 = chart12.Mosaic<uint16_t>(c.bayer);
    ExpectChart<uint16_t>(chart12, Convert(c.code, n, n, mosaic12.data(), 12, 48, 6 * n * n), 3,
                          0, name);
    ExpectChart<uint8_t>(chart12, Convert(c.code, n, n, mosaic12.data(), 12, 24, 3 * n * n), 3, 4,
                         name);
  }
}

// A random 4:2:2 frame in the legal range: luma 16-235, chroma 16-240.
std::vector<uint8_t> LegalYuyv(int w, int h, unsigned seed) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 2);
  std::mt19937 random(seed);
  for (size_t i = 0; i < f.size(); ++i)
    f[i] = static_cast<uint8_t>(i % 2 == 0 ? 16 + random() % 220 : 16 + random() % 225);
  return f;
}

// Largest difference between our top-down packed output and OpenCV's.
int MaxDifference(const std::vector<uint8_t>& ours, const cv::Mat& theirs) {
  int worst = 0;
  for (size_t i = 0; i < theirs.total() * 3; ++i)
    worst = std::max(worst, std::abs(ours[i] - static_cast<int>(theirs.data[i])));
  return worst;
}

TEST(RawConversion, PackedFramesMatchOpenCv) {
  const int w = 64, h = 24;
  const auto yuyv = LegalYuyv(w, h, 9);
  // Y U Y V frames as the codes define them.
  cv::Mat bgr;
  cv::cvtColor(cv::Mat(h, w, CV_8UC2, const_cast<uint8_t*>(yuyv.data())), bgr,
               cv::COLOR_YUV2BGR_YUY2);
  for (uint32_t code : {kYuy2, kYuyv}) {
    const auto ours = Convert(code, w, h, yuyv.data(), 8, 48, w * h * 3 + 16);
    EXPECT_LE(MaxDifference(ours, bgr), 3);
    EXPECT_EQ(ours[w * h * 3], 0xA5);  // packed: nothing behind w x h x 3 bytes
  }
  // U Y V Y: the same frame with the bytes of each pair swapped.
  std::vector<uint8_t> uyvy(yuyv.size());
  for (size_t i = 0; i < yuyv.size(); i += 2) {
    uyvy[i] = yuyv[i + 1];
    uyvy[i + 1] = yuyv[i];
  }
  cv::Mat bgr_uyvy;
  cv::cvtColor(cv::Mat(h, w, CV_8UC2, uyvy.data()), bgr_uyvy, cv::COLOR_YUV2BGR_UYVY);
  const auto ours_uyvy = Convert(kUyvy, w, h, uyvy.data(), 8, 24, w * h * 3);
  EXPECT_LE(MaxDifference(ours_uyvy, bgr_uyvy), 3);
  EXPECT_EQ(ours_uyvy, Convert(kYuy2, w, h, yuyv.data(), 8, 24, w * h * 3));
  // V U Y Y, the second pixel's luma first.
  std::vector<uint8_t> vuyy(yuyv.size());
  for (size_t g = 0; g < yuyv.size(); g += 4) {
    vuyy[g] = yuyv[g + 3];
    vuyy[g + 1] = yuyv[g + 1];
    vuyy[g + 2] = yuyv[g + 2];
    vuyy[g + 3] = yuyv[g];
  }
  EXPECT_EQ(Convert(FourCc('V', 'U', 'Y', 'Y'), w, h, vuyy.data(), 8, 24, w * h * 3), ours_uyvy);
}

}  // namespace
}  // namespace zecam
