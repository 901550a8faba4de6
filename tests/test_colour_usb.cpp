// Colour and tone settings end to end: an emulated QM01 streams its bar
// scene at resolution 2 through the grab and fill threads, with automatic
// exposure off, and the pulled images show what each setting does.  The
// one-push balances and the histogram requests are answered on the fill
// thread; a thread that keeps changing every setting while frames run
// shows that they reach the frames without a data race (under TSan).  A C
// program that loads the shipped library as an application does checks the
// exports against the same camera.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/baseimpl.h"
#include "api/vexocam_option.h"
#include "emulated_qm01.h"
#include "eventually.h"
#include "loader_tool.h"

namespace zecam::test {
namespace {

// Where the scene lies in the pulled images (rows bottom up): the bars
// above the grey ramp, the white bar first.  Its columns stay white while
// the scene drifts by up to 64 columns.
constexpr uint32_t kBarsTop = 460, kBarsBottom = 1340;
constexpr uint32_t kWhiteLeft = 16, kWhiteRight = 160;

// Counts the histograms a request brings and the tables among them that
// do not sum to 1.
struct HistogramCount {
  std::atomic<int> calls{0};
  std::atomic<int> bad_sums{0};
  static void Callback(const float* luma, const float* r, const float* g, const float* b,
                       void* context) {
    auto* self = static_cast<HistogramCount*>(context);
    for (const float* table : {luma, r, g, b}) {
      double sum = 0;
      for (int i = 0; i < 256; ++i) sum += table[i];
      if (std::fabs(sum - 1) > 0.01) ++self->bad_sums;
    }
    ++self->calls;
  }
};

struct Pixel {
  int r, g, b;
};

// Manual exposure (StartManual): the bars come out at 200 and 16.
class ColourEmulated : public EmulatedQM01 {
 protected:
  // Pulls until the image kept was processed after a setting changed: the
  // images queued for pulling (three) and the one in the pass come first.
  bool PullChanged() { return PullSome(5); }
  // Pulls images until `done` holds (at most 30): frames are processed only
  // while the caller takes them.
  template <typename Done>
  bool PullUntil(Done done) {
    for (int i = 0; i < 30 && !done(); ++i)
      if (!Pull()) return false;
    return done();
  }
  // What the frames' callbacks reach lives until the camera is closed.
  HistogramCount histograms_, more_histograms_;
  std::vector<uint8_t> linear_ = std::vector<uint8_t>(256), curve_ = std::vector<uint8_t>(256);

  Pixel At(uint32_t x, uint32_t y) const {
    const size_t stride = (size_t{kWidth} * 24 + 31) / 32 * 4;
    const uint8_t* p = image_.data() + y * stride + 3 * size_t{x};
    return {p[0], p[1], p[2]};
  }
  // The mean of each colour over a window.
  Pixel Mean(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) const {
    double r = 0, g = 0, b = 0;
    double n = 0;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) {
        const Pixel p = At(x, y);
        r += p.r;
        g += p.g;
        b += p.b;
        ++n;
      }
    return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
  }
  Pixel WhiteBar() const { return Mean(kWhiteLeft, kWhiteRight, 700, 1100); }
  // The largest colour difference over a grid of pixels.
  int LargestColourDifference() const {
    int largest = 0;
    for (uint32_t y = 3; y < kHeight; y += 37)
      for (uint32_t x = 5; x < kWidth; x += 41) {
        const Pixel p = At(x, y);
        largest = std::max({largest, std::abs(p.r - p.g), std::abs(p.r - p.b)});
      }
    return largest;
  }
};

TEST_F(ColourEmulated, SaturationZeroGivesGreyImages) {
  ASSERT_NO_FATAL_FAILURE(StartManual());
  ASSERT_TRUE(PullSome(2));
  EXPECT_GT(LargestColourDifference(), 100);
  ASSERT_EQ(cam_->put_Saturation(0), S_OK);
  ASSERT_TRUE(PullChanged());
  EXPECT_LE(LargestColourDifference(), 2);
  ASSERT_EQ(cam_->put_Saturation(128), S_OK);
  ASSERT_TRUE(PullChanged());
  EXPECT_GT(LargestColourDifference(), 100);
}

TEST_F(ColourEmulated, GreyOutputOfTheColourCamera) {
  ASSERT_NO_FATAL_FAILURE(StartManual());
  ASSERT_TRUE(PullSome(2));
  ASSERT_EQ(cam_->put_Chrome(1), S_OK);
  EXPECT_TRUE(log_.WaitFor(kEventChrome));
  ASSERT_TRUE(PullChanged());
  EXPECT_LE(LargestColourDifference(), 2);
}

// A low colour temperature is corrected by raising blue; RGB gains raise
// the colours they name.
TEST_F(ColourEmulated, WhiteBalanceTintsTheWhiteBar) {
  ASSERT_NO_FATAL_FAILURE(StartManual());
  ASSERT_TRUE(PullSome(2));
  const Pixel neutral = WhiteBar();
  EXPECT_NEAR(neutral.b, neutral.r, 4);
  ASSERT_EQ(cam_->put_TempTint(3000, 1000), S_OK);
  ASSERT_TRUE(PullChanged());
  const Pixel warm = WhiteBar();
  EXPECT_GE(warm.b, 1.2 * warm.r) << warm.r << " " << warm.g << " " << warm.b;
}

// The white bar's far corner lies near the largest radius; the middle of
// the magenta bar next to the centre lies within the mid point's radius.
TEST_F(ColourEmulated, VignettingDarkensTheCornersNotTheCentre) {
  ASSERT_NO_FATAL_FAILURE(StartManual());
  ASSERT_TRUE(PullSome(2));
  const auto corner = [&] { return Mean(kWhiteLeft, kWhiteLeft + 24, kBarsBottom - 24, kBarsBottom); };
  const auto centre = [&] { return Mean(1040, 1100, 640, 700); };
  const Pixel plain_corner = corner(), plain_centre = centre();
  ASSERT_EQ(cam_->put_VignetAmountInt(-60), S_OK);
  ASSERT_EQ(cam_->put_VignetEnable(1), S_OK);
  ASSERT_TRUE(PullChanged());
  const Pixel dark_corner = corner(), same_centre = centre();
  EXPECT_LT(dark_corner.g, plain_corner.g - 40) << plain_corner.g << " -> " << dark_corner.g;
  EXPECT_NEAR(same_centre.r, plain_centre.r, 1);
  EXPECT_NEAR(same_centre.g, plain_centre.g, 1);
  EXPECT_NEAR(same_centre.b, plain_centre.b, 1);
}

// --- One-push balances ------------------------------------------------------------------------

std::atomic<int> g_temptint_calls{0};
std::atomic<int> g_black_calls{0};
void CountTempTint(int32_t, int32_t, void*) { ++g_temptint_calls; }
void CountBlack(const uint16_t*, void*) { ++g_black_calls; }

TEST_F(ColourEmulated, OnePushBalancesAnswerWithinAFewFrames) {
  g_temptint_calls = 0;
  g_black_calls = 0;
  ASSERT_NO_FATAL_FAILURE(Open(1));
  EXPECT_EQ(cam_->AwbOnce(CountTempTint, nullptr), E_UNEXPECTED);
  ASSERT_EQ(StartPull(*cam_, log_), S_OK);
  ASSERT_TRUE(Pull());
  // The yellow bar: its grey needs more blue, as the light of a low colour
  // temperature does.
  const Rect yellow{270, 300, 430, 700};
  ASSERT_EQ(cam_->put_AWBAuxRect(&yellow), S_OK);
  ASSERT_EQ(cam_->AwbOnce(CountTempTint, nullptr), S_OK);
  ASSERT_TRUE(PullUntil([&] { return log_.Count(kEventTempTint) == 1; }));
  EXPECT_TRUE(Eventually([] { return g_temptint_calls.load() == 1; }));
  ASSERT_EQ(cam_->AbbOnce(CountBlack, nullptr), S_OK);
  ASSERT_TRUE(PullUntil([&] { return log_.Count(kEventBlackBalance) == 1; }));
  EXPECT_TRUE(Eventually([] { return g_black_calls.load() == 1; }));
  int32_t t = 0, n = 0;
  ASSERT_EQ(cam_->get_TempTint(&t, &n), S_OK);
  EXPECT_LT(t, 5000);
  ASSERT_TRUE(PullChanged());
  EXPECT_EQ(g_temptint_calls.load(), 1) << "one request, one answer";
  ASSERT_EQ(cam_->Stop(), S_OK);
  EXPECT_EQ(cam_->AwbOnce(CountTempTint, nullptr), E_UNEXPECTED);
}

// --- Histograms and automatic levels ----------------------------------------------------------

TEST_F(ColourEmulated, OneHistogramOrOneEveryFrame) {
  ASSERT_NO_FATAL_FAILURE(StartManual());
  ASSERT_TRUE(Pull());
  HistogramCount& once = histograms_;
  ASSERT_EQ(cam_->GetHistogram(HistogramCount::Callback, &once), S_OK);
  ASSERT_TRUE(PullSome(4));
  EXPECT_EQ(once.calls.load(), 1);

  ASSERT_EQ(cam_->put_Option(OptionCode(VexocamOption::HISTOGRAM), 1), S_OK);
  HistogramCount& every = more_histograms_;
  ASSERT_EQ(cam_->GetHistogram(HistogramCount::Callback, &every), S_OK);
  ASSERT_TRUE(Pull());
  const size_t images_before = log_.Count(kEventImage);
  const int calls_before = every.calls.load();
  ASSERT_TRUE(PullSome(4));
  const int images = static_cast<int>(log_.Count(kEventImage) - images_before);
  const int calls = every.calls.load() - calls_before;
  EXPECT_GE(calls, images - 1);
  EXPECT_LE(calls, images + 1);
  EXPECT_EQ(once.bad_sums.load() + every.bad_sums.load(), 0);
}

// While every frame counts its histogram (as the application's histogram
// panel asks), the automatic levels are the latest frame's at once; after a
// single histogram long past they wait for the next frame's, not the old one.
TEST_F(ColourEmulated, AutomaticLevelsFollowTheHistogram) {
  ASSERT_NO_FATAL_FAILURE(StartManual());
  ASSERT_EQ(cam_->put_Option(OptionCode(VexocamOption::HISTOGRAM), 1), S_OK);
  ASSERT_EQ(cam_->GetHistogram(HistogramCount::Callback, &histograms_), S_OK);
  ASSERT_TRUE(PullUntil([&] { return histograms_.calls.load() >= 1; }));
  uint16_t low[4] = {}, high[4] = {};
  ASSERT_EQ(cam_->get_LevelRange(low, high), S_OK);
  EXPECT_EQ(low[0], 0);
  EXPECT_EQ(high[0], 255);
  ASSERT_EQ(cam_->LevelRangeAuto(), S_OK);
  ASSERT_EQ(cam_->get_LevelRange(low, high), S_OK);
  EXPECT_GT(low[0], 0);
  EXPECT_LT(high[0], 255);

  const uint16_t full_low[4] = {0, 0, 0, 0}, full_high[4] = {255, 255, 255, 255};
  ASSERT_EQ(cam_->put_Option(OptionCode(VexocamOption::HISTOGRAM), 0), S_OK);
  ASSERT_EQ(cam_->GetHistogram(HistogramCount::Callback, &more_histograms_), S_OK);
  // A frame that took the every-frame request before the new one may
  // answer too: the count is taken once they are all through.
  ASSERT_TRUE(PullUntil([&] { return more_histograms_.calls.load() >= 1; }));
  ASSERT_TRUE(PullSome(4));
  const int answered = more_histograms_.calls.load();
  ASSERT_EQ(cam_->put_LevelRange(full_low, full_high), S_OK);
  ASSERT_EQ(cam_->LevelRangeAuto(), S_OK);
  ASSERT_TRUE(PullUntil([&] {
    cam_->get_LevelRange(low, high);
    return low[0] > 0 && high[0] < 255;
  }));
  EXPECT_EQ(more_histograms_.calls.load(), answered) << "the levels' histogram is not the caller's";
}

// --- Settings changed while frames run ----------------------------------------------------------

std::atomic<int> g_demosaic_calls{0};
// A demosaic of the caller's own: every output sample mid grey.
void GreyDemosaic(uint32_t, uint32_t width, uint32_t height, const void*, void* dst, int bits,
                  void*) {
  ++g_demosaic_calls;
  const size_t row = (size_t{width} * 3 * static_cast<size_t>(bits) / 8 + 3) / 4 * 4;
  std::memset(dst, 128, row * height);
}
void NoCounts(const uint32_t*, uint32_t, void*, uint32_t) {}

TEST_F(ColourEmulated, SettingsChangedWhileStreaming) {
  ASSERT_NO_FATAL_FAILURE(StartManual());
  ASSERT_TRUE(Pull());
  for (int i = 0; i < 256; ++i) {
    linear_[i] = static_cast<uint8_t>(i);
    curve_[i] = static_cast<uint8_t>(255 - i);
  }
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::thread setter([&] {
    for (int i = 0; !done.load(); ++i) {
      const bool odd = i % 2 != 0;
      EXPECT_EQ(cam_->put_Hue(odd ? 20 : -20), S_OK);
      EXPECT_EQ(cam_->put_Saturation(odd ? 60 : 128), S_OK);
      EXPECT_EQ(cam_->put_Brightness(odd ? 5 : 0), S_OK);
      EXPECT_EQ(cam_->put_Contrast(odd ? 10 : 0), S_OK);
      EXPECT_EQ(cam_->put_Gamma(odd ? 120 : 100), S_OK);
      EXPECT_EQ(cam_->put_TempTint(odd ? 5000 : 6503, 1000), S_OK);
      const uint16_t black[3] = {static_cast<uint16_t>(odd ? 4 : 0), 0, 0};
      EXPECT_EQ(cam_->put_BlackBalance(black), S_OK);
      const uint16_t low[4] = {static_cast<uint16_t>(odd ? 10 : 0), 0, 0, 0};
      const uint16_t high[4] = {255, 255, 255, static_cast<uint16_t>(odd ? 240 : 255)};
      EXPECT_EQ(cam_->put_LevelRange(low, high), S_OK);
      EXPECT_EQ(cam_->put_Chrome(odd ? 1 : 0), S_OK);
      EXPECT_EQ(cam_->put_Negative(odd ? 1 : 0), S_OK);
      EXPECT_EQ(cam_->put_VignetAmountInt(odd ? -30 : 30), S_OK);
      EXPECT_EQ(cam_->put_VignetEnable(i % 4 == 1), S_OK);
      EXPECT_EQ(cam_->put_Linear(odd ? linear_.data() : nullptr, nullptr), S_OK);
      EXPECT_EQ(cam_->put_Option(OptionCode(VexocamOption::LINEAR), odd ? 1 : 0), S_OK);
      EXPECT_EQ(cam_->put_Curve(odd ? curve_.data() : nullptr, nullptr), S_OK);
      EXPECT_EQ(cam_->put_Demosaic(i % 4 == 3 ? GreyDemosaic : nullptr, nullptr), S_OK);
      cam_->put_HistogramCallback(odd ? NoCounts : nullptr, nullptr);
      const Rect region{400 + 8 * (i % 2), 300, 1200, 900};
      EXPECT_EQ(cam_->put_AWBAuxRect(&region), S_OK);
      EXPECT_EQ(cam_->put_ABBAuxRect(&region), S_OK);
      EXPECT_EQ(cam_->GetHistogram(HistogramCount::Callback, &histograms_), S_OK);
      if (i % 3 == 0) {
        EXPECT_EQ(cam_->AwbOnce(nullptr, nullptr), S_OK);
        EXPECT_EQ(cam_->AbbOnce(nullptr, nullptr), S_OK);
      }
      if (i % 5 == 0) {
        EXPECT_EQ(cam_->LevelRangeAuto(), S_OK);
      }
      ++rounds;
    }
  });
  // Frames keep coming while the settings change.
  EXPECT_TRUE(PullSome(8));
  EXPECT_TRUE(PullUntil([&] { return rounds.load() >= 4; }));
  done = true;
  setter.join();
  EXPECT_EQ(cam_->Stop(), S_OK);
  EXPECT_GT(histograms_.calls.load(), 0);
  EXPECT_EQ(log_.Count(kEventError), 0u);
}

// --- The shipped library ----------------------------------------------------------------------

TEST(ColourProgram, ExportsAgainstTheEmulatedCamera) {
  LoaderToolRun run(ZECAM_USBSIM_DIR);
  ASSERT_TRUE(run.Run(ZECAM_COLOUR_PATH, std::string("'") + ZECAM_LIBRARY_PATH + "'",
                      R"([{"model": "QM01", "bus": 2, "address": 5, "fps": 0, "light": 1}])"));
  EXPECT_EQ(run.ExitCode(), 0) << run.Command();
  EXPECT_EQ(run.FailedChecks(), std::vector<std::string>{});
  EXPECT_GT(run.PassedChecks(), 40);
  ASSERT_FALSE(run.Lines().empty());
  EXPECT_EQ(run.Lines().back(), "done 0");
}

}  // namespace
}  // namespace zecam::test
