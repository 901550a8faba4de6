// The RGB-input pass of packed colour frames: the conversion against OpenCV
// in every output layout, the orientation shared with mosaic frames, the
// field corrections, hot pixels, black level and the one-push windows.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pipeline/image_layout.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_rgb_pass.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

constexpr uint64_t kUyvyModel = kFormat0 | Bit(28) | Bit(34);

// A colour camera whose frames come as `format`, delivered in `out_format`
// with blue first when `bgr`.
struct PackedRig {
  PackedRig(int w, int h, uint8_t format, uint32_t out_format = kOutRgb24, bool bgr = true,
            int processing_h = 0)
      : model(kUyvyModel, w, h), width(w), height(h) {
    if (processing_h) {
      processing[0] = ResolutionEntry{static_cast<uint32_t>(w), static_cast<uint32_t>(processing_h),
                                      25, 1, 1};
      model.desc.still_res_table = processing;
    }
    rig = std::make_unique<Rig>(model.desc);
    rig->pl.pixelFormat = format;
    rig->pl.rgb = out_format;
    rig->pl.bgr = bgr ? 1 : 0;
    rig->pl.PlbNew(nullptr);
  }
  PlEngine8& Engine() { return *rig->pl.engine8; }
  int Channels() { return Engine().outChannels; }
  size_t Pitch() { return RowPitch<uint8_t>(width, Channels()); }
  std::vector<uint8_t> Run(std::vector<uint8_t>& raw, const Rect* roi = nullptr) {
    std::vector<uint8_t> out(Pitch() * height, 0xEE);
    PL_ProcessFrame(&rig->pl, raw.data(), out.data(), roi, 1, false, raw.size());
    return out;
  }

  TestModel model;
  ResolutionEntry processing[1];
  int width, height;
  std::unique_ptr<Rig> rig;
};

// An RGB8 frame (R G B a pixel) of one colour.
std::vector<uint8_t> RgbFrame(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < f.size(); i += 3) {
    f[i] = r;
    f[i + 1] = g;
    f[i + 2] = b;
  }
  return f;
}

// Random U Y V Y in the legal range.
std::vector<uint8_t> LegalUyvy(int w, int h, unsigned seed) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 2);
  std::mt19937 random(seed);
  for (size_t i = 0; i < f.size(); ++i)
    f[i] = static_cast<uint8_t>(i % 2 == 1 ? 16 + random() % 220 : 16 + random() % 225);
  return f;
}

struct Layout {
  uint8_t format;
  uint32_t out_format;
  bool bgr;
  const char* name;
};

class NeutralPass : public ::testing::TestWithParam<Layout> {};

TEST_P(NeutralPass, MatchesOpenCvBottomUp) {
  const Layout layout = GetParam();
  const int w = 64, h = 24;
  auto uyvy = LegalUyvy(w, h, 17);
  cv::Mat expected;
  cv::cvtColor(cv::Mat(h, w, CV_8UC2, uyvy.data()), expected, cv::COLOR_YUV2BGR_UYVY);
  std::vector<uint8_t> raw = uyvy;
  if (layout.format == 6) {  // V U Y Y, the second pixel's luma first
    for (size_t g = 0; g < raw.size(); g += 4) {
      raw[g] = uyvy[g + 2];
      raw[g + 1] = uyvy[g];
      raw[g + 2] = uyvy[g + 3];
      raw[g + 3] = uyvy[g + 1];
    }
  }
  PackedRig r(w, h, layout.format, layout.out_format, layout.bgr);
  const auto out = r.Run(raw);
  const int ch = r.Channels();
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* ours = out.data() + r.Pitch() * (h - 1 - y) + ch * x;
      const uint8_t* theirs = expected.ptr<uint8_t>(y) + 3 * x;
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(ours[layout.bgr ? c : 2 - c] - theirs[c]));
    }
  EXPECT_LE(worst, 3);
}

INSTANTIATE_TEST_SUITE_P(Layouts, NeutralPass,
                         ::testing::Values(Layout{11, kOutRgb24, true, "Uyvy24Bgr"},
                                           Layout{6, kOutRgb24, true, "Vuyy24Bgr"},
                                           Layout{11, kOutRgb24, false, "Uyvy24Rgb"},
                                           Layout{11, kOutRgb32, true, "Uyvy32Bgr"},
                                           Layout{6, kOutRgb32, false, "Vuyy32Rgb"}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           return std::string(info.param.name);
                         });

TEST(RgbPass, TopOfThePictureLiesWhereMosaicFramesPutIt) {
  const int w = 16, h = 8;
  // U Y V Y: red in the first raw rows, blue below.
  std::vector<uint8_t> uyvy(w * h * 2);
  for (int y = 0; y < h; ++y)
    for (int g = 0; g < w / 2; ++g) {
      uint8_t* p = uyvy.data() + y * w * 2 + 4 * g;
      const bool red = y < h / 2;
      p[0] = red ? 90 : 240;    // U
      p[2] = red ? 240 : 110;   // V
      p[1] = p[3] = red ? 81 : 41;
    }
  PackedRig packed(w, h, 11);
  const auto yuv_out = packed.Run(uyvy);
  // The same picture as an RGGB mosaic.
  TestModel m(kFormat0, w, h);
  Rig mosaic(m.desc);
  mosaic.pl.bgr = 1;
  mosaic.pl.PlbNew(nullptr);
  std::vector<uint8_t> raw(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool red = y < h / 2;
      const int colour = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
      raw[y * w + x] = colour == 1 ? 0 : ((colour == 0) == red ? 250 : 0);
    }
  std::vector<uint8_t> mosaic_out(RowPitch<uint8_t>(w, 3) * h);
  PL_ProcessFrame(&mosaic.pl, raw.data(), mosaic_out.data(), nullptr, 1, false);
  const size_t pitch = RowPitch<uint8_t>(w, 3);
  const std::vector<uint8_t>* outputs[] = {&yuv_out, &mosaic_out};
  for (const auto* out : outputs) {
    const uint8_t* last_row = out->data() + pitch * (h - 1) + 3 * 8;
    const uint8_t* first_row = out->data() + 3 * 8;
    EXPECT_GT(last_row[2], 200);  // red on top
    EXPECT_LT(last_row[0], 60);
    EXPECT_GT(first_row[0], 200);  // blue at the bottom
    EXPECT_LT(first_row[2], 60);
  }
}

TEST(RgbPass, PackedFormatsWithoutAModel) {
  // U Y Y V Y Y, U Y V and R G B, as the common codes lay them out.
  const int w = 8, h = 2;
  std::vector<uint8_t> y411(w / 4 * 6 * h), y444(w * 3 * h);
  for (size_t g = 0; g < y411.size(); g += 6) {
    y411[g] = y411[g + 3] = 128;
    y411[g + 1] = y411[g + 2] = y411[g + 4] = y411[g + 5] = 126;
  }
  for (size_t p = 0; p < y444.size(); p += 3) {
    y444[p] = y444[p + 2] = 128;
    y444[p + 1] = 126;
  }
  for (uint8_t format : {5, 7}) {
    PackedRig r(w, h, format);
    const auto out = r.Run(format == 5 ? y411 : y444);
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < 3 * w; ++i)
        ASSERT_EQ(out[r.Pitch() * y + i], 128) << int{format};  // (126 - 16) x 1.164
  }
  PackedRig r(w, h, 8);
  auto rgb = RgbFrame(w, h, 200, 100, 50);
  const auto out = r.Run(rgb);
  EXPECT_EQ(out[0], 50);
  EXPECT_EQ(out[1], 100);
  EXPECT_EQ(out[2], 200);
}

TEST(RgbPass, FlatFieldGainValues) {
  EXPECT_EQ(PL_FlatFieldGain(8, 100, 200 * 10, 10), 8192u);
  EXPECT_EQ(PL_FlatFieldGain(8, 0, 1000, 1), 4096000u);  // a dark pixel reads as 1
  EXPECT_EQ(PL_FlatFieldGain(8, 0, 10000, 1), 0xFFFFFFu);  // limited to 24 bits
  EXPECT_EQ(PL_FlatFieldGain(8, 255 * 255, 255ull * 255 * 4000000, 4000000), 4096u);
  // 64 bits: 4096 x the sum of a large frame does not fit 32.
  EXPECT_EQ(PL_FlatFieldGain(8, 3000, 2000ull * 5000000, 5000000), 2730u);
}

TEST(RgbPass, FlatFieldCaptureAndCorrection) {
  const int w = 6, h = 4;
  PackedRig r(w, h, 8);
  PlEngine8& e = r.Engine();
  e.ffcAverage = 1;
  e.ffcCapturing = 1;
  auto frame = RgbFrame(w, h, 100, 50, 25);
  frame[0] = 50;  // the first raw pixel: half the red of the rest
  r.Run(frame);
  ASSERT_TRUE(e.ffcPresent);
  EXPECT_FALSE(e.ffcCapturing);
  ASSERT_EQ(e.ffcGain.planes, 3);
  // Raw row 0 is the last image row; red plane first.
  const size_t first_raw_pixel = static_cast<size_t>(h - 1) * w;
  const uint64_t red_total = 100ull * (w * h - 1) + 50;
  EXPECT_EQ(e.ffcGain.data()[first_raw_pixel],
            4096 * red_total / (50ull * w * h));  // brightened
  EXPECT_EQ(e.ffcGain.data()[w * h + 5], 4096u);  // green: flat

  // A frame without blue builds nothing and still ends the capture.
  e.ffcPresent = 0;
  e.ffcGain.clear();
  e.ffcSum.clear();
  e.ffcCount = 0;
  e.ffcCapturing = 1;
  auto no_blue = RgbFrame(w, h, 100, 50, 0);
  r.Run(no_blue);
  EXPECT_FALSE(e.ffcPresent);
  EXPECT_FALSE(e.ffcCapturing);
  EXPECT_TRUE(e.ffcGain.empty());

  // 200 x 5000 gives 244, 200 x 6000 gives 255.
  ASSERT_TRUE(e.ffcGain.Allocate(w, h, 3));
  std::fill(e.ffcGain.data(), e.ffcGain.data() + e.ffcGain.Samples(), 5000u);
  std::fill(e.ffcGain.data(), e.ffcGain.data() + w * h, 6000u);  // red
  e.ffcPresent = e.ffcEnabled = 1;
  auto bright = RgbFrame(w, h, 200, 200, 200);
  const auto out = r.Run(bright);
  EXPECT_EQ(out[0], 244);  // blue
  EXPECT_EQ(out[1], 244);
  EXPECT_EQ(out[2], 255);  // red

  // Planes of another size are not applied.
  PackedRig other(w + 2, h, 8);
  other.Engine().ffcGain = std::move(e.ffcGain);
  other.Engine().ffcPresent = other.Engine().ffcEnabled = 1;
  auto wider = RgbFrame(w + 2, h, 200, 200, 200);
  EXPECT_EQ(other.Run(wider)[0], 200);
}

TEST(RgbPass, DarkFieldCaptureSplitsColoursInEitherByteOrder) {
  for (bool bgr : {true, false}) {
    const int w = 5, h = 4;  // 15-byte rows padded to 16
    PackedRig r(w, h, 8, kOutRgb24, bgr);
    PlEngine8& e = r.Engine();
    e.dfcAverage = 2;
    e.dfcCapturing = 1;
    auto dark1 = RgbFrame(w, h, 10, 20, 30), dark2 = RgbFrame(w, h, 12, 22, 32);
    r.Run(dark1);
    EXPECT_FALSE(e.dfcPresent);
    r.Run(dark2);
    ASSERT_TRUE(e.dfcPresent);
    EXPECT_FALSE(e.dfcCapturing);
    EXPECT_FALSE(e.ffcPresent);
    ASSERT_EQ(e.darkFrame.planes, 3);
    const size_t n = static_cast<size_t>(w) * h;
    EXPECT_EQ(e.darkFrame.data()[0], 11);  // red plane first
    EXPECT_EQ(e.darkFrame.data()[n], 21);
    EXPECT_EQ(e.darkFrame.data()[2 * n + n - 1], 31);
    e.dfcEnabled = 1;
    auto light = RgbFrame(w, h, 50, 15, 100);
    const auto out = r.Run(light);
    const uint8_t red = out[bgr ? 2 : 0], blue = out[bgr ? 0 : 2];
    EXPECT_EQ(red, 39);
    EXPECT_EQ(out[1], 0);  // floored
    EXPECT_EQ(blue, 69);
    EXPECT_EQ(out[15], 0xEE);  // row padding untouched
  }
}

TEST(RgbPass, HotPixelsUseThePitchAndSkipTheEdges) {
  for (uint32_t out_format : {kOutRgb24, kOutRgb32}) {
    const int w = 5, h = 4;
    PackedRig r(w, h, 8, out_format);
    PlEngine8& e = r.Engine();
    ASSERT_TRUE(e.darkFrame.Allocate(w, h, 3));
    std::fill(e.darkFrame.data(), e.darkFrame.data() + e.darkFrame.Samples(), 0);
    e.dfcPresent = e.dfcEnabled = 1;
    e.hotPixels = {{2, 1}, {0, 0}, {4, 3}};
    e.settings.procFlags |= kProcHotPixelRepair;
    // Image row 1 is raw row 2; its pixel 2 is hot.
    auto frame = RgbFrame(w, h, 40, 40, 40);
    uint8_t* hot = frame.data() + (2 * w + 2) * 3;
    hot[0] = hot[1] = hot[2] = 250;
    frame[3 * w * 3] = 7;  // red of image pixel (0, 0), an edge entry: it stays
    const auto out = r.Run(frame);
    const int ch = r.Channels();
    EXPECT_EQ(out[r.Pitch() * 1 + ch * 2], 40);
    EXPECT_EQ(out[r.Pitch() * 1 + ch * 2 + 2], 40);
    EXPECT_EQ(out[2], 7);
  }
}

TEST(RgbPass, BlackOffsetsAndTheOnePushWindow) {
  const int w = 8, h = 6;
  PackedRig r(w, h, 8);
  PlEngine8& e = r.Engine();
  {
    MutexLock lock(e.settingsLock);
    e.settings.blackBalance[0] = 5;   // red
    e.settings.blackBalance[1] = 10;  // green
    e.settings.blackBalance[2] = 120;  // blue
  }
  auto frame = RgbFrame(w, h, 100, 100, 100);
  auto out = r.Run(frame);
  EXPECT_EQ(out[0], 0);  // blue floored
  EXPECT_EQ(out[1], 90);
  EXPECT_EQ(out[2], 95);

  // A window outside the region: logged, no measurement, offsets reported.
  int calls = 0;
  uint16_t got[3] = {};
  r.rig->pl.SetAbbOnceDone([&](const uint16_t* b) {
    ++calls;
    std::copy(b, b + 3, got);
  });
  e.abbPending = 1;
  e.abbRectPx = Rect{0, 0, 8, 6};
  const Rect roi{2, 2, 6, 6};
  auto cropped = RgbFrame(4, 4, 30, 30, 30);
  std::vector<uint8_t> cropped_out(RowPitch<uint8_t>(w, 3) * h);
  PL_ProcessFrame(&r.rig->pl, cropped.data(), cropped_out.data(), &roi, 1, false, cropped.size());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got[0], 5);
  EXPECT_EQ(got[1], 10);
  EXPECT_EQ(got[2], 120);
  EXPECT_EQ(e.abbPending, 0);
}

TEST(RgbPass, OnePushWhiteBalanceMeasuresTheImage) {
  const int w = 8, h = 6;
  PackedRig r(w, h, 8);
  PlEngine8& e = r.Engine();
  e.awbPending = 1;
  e.awbRectPx = Rect{0, 0, w, h};
  auto frame = RgbFrame(w, h, 60, 120, 240);
  r.Run(frame);
  EXPECT_EQ(e.awbPending, 0);
  // Gains that even the colours out: the next frame comes out grey.
  const auto out = r.Run(frame);
  EXPECT_NEAR(out[0], out[1], 8);
  EXPECT_NEAR(out[2], out[1], 8);
}

TEST(RgbPass, TallerOutputStretchesInsideTheBuffers) {
  // Frames are processed at half the output height and stretched.
  const int w = 16, h = 8;
  PackedRig r(w, h, 11, kOutRgb24, true, h / 2);
  PlEngine8& e = r.Engine();
  e.ffcAverage = 1;
  e.ffcCapturing = 1;
  e.dfcAverage = 1;
  e.dfcCapturing = 1;
  auto raw = LegalUyvy(w, h / 2, 3);
  const auto out = r.Run(raw);
  EXPECT_TRUE(e.ffcPresent);
  EXPECT_EQ(e.ffcGain.height, h / 2);
  EXPECT_EQ(e.darkFrame.height, h / 2);
  e.ffcEnabled = e.dfcEnabled = 1;
  const auto again = r.Run(raw);
  EXPECT_EQ(again.size(), out.size());
}

}  // namespace
}  // namespace zecam::test
