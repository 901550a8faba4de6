// White and black balance: the temperature model and its known answers,
// the one-push results in both white-balance modes, the raw gain tables and
// their publication while frames run.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/implcfg.h"
#include "pipeline/balance.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_stages.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

// Follows white and black balance from arithmetic to finished frames. The first tests convert
// between temperature, tint and gains; the next feed channel sums or gains to an engine and read
// back its settings, stored keys, lookup tables and camera calls. BalanceRig supplies the engine
// and records which completion callback ran. The one-push tests set a window and then a pending
// flag, run a frame that measures, and in some cases run a second frame that shows the correction.
// The last test changes gains from another thread, holding wbLock for the write, while frames are
// processed.
struct Gains {
  int32_t r, g, b;
};

Gains GainsOf(int32_t temp, int32_t tint) {
  int32_t g[3];
  TempTintToGains(temp, tint, g);
  return {g[0], g[1], g[2]};
}

TEST(TempTintToGains, KnownAnswers) {
  // A gain of 256 stands for 1.0, and in each row the smallest gain is 256, so the conversion
  // raises channels and lowers none.
  const struct {
    int32_t temp, tint;
    Gains expected;
  } cases[] = {
      {6503, 1000, {256, 256, 256}},   // exactly, without the locus
      {3000, 1000, {256, 532, 1737}},  // warm light: blue raised most
      {2000, 1000, {256, 1014, 11267}},
      {15000, 1000, {587, 426, 256}},  // cold light: red raised
  };
  for (const auto& c : cases) {
    const Gains g = GainsOf(c.temp, c.tint);
    EXPECT_EQ(g.r, c.expected.r) << c.temp;
    EXPECT_EQ(g.g, c.expected.g) << c.temp;
    EXPECT_EQ(g.b, c.expected.b) << c.temp;
  }
}

TEST(TempTintToGains, ValuesOutsideTheRangesAreLimited) {
  // The limits are 2000 to 15000 for the temperature and 200 to 2500 for the tint, so 1500 and 100
  // must give the same gains as 2000 and 200.
  const Gains low = GainsOf(1500, 100), limited = GainsOf(2000, 200);
  EXPECT_EQ(low.r, limited.r);
  EXPECT_EQ(low.g, limited.g);
  EXPECT_EQ(low.b, limited.b);
  const Gains high = GainsOf(90000, 9000), top = GainsOf(15000, 2500);
  EXPECT_EQ(high.g, top.g);
  EXPECT_EQ(high.b, top.b);
  // 6503 K needs tint 1000 as well to skip the locus.
  EXPECT_NE(GainsOf(6503, 1200).g, 256);
}

TEST(DaylightWhiteRgb, LargestComponentIsOneAndBlueRisesWithTemperature) {
  // Starting at zero makes the first step require just a positive ratio; from then on each 250 K
  // step must exceed the one before.
  double previous = 0;
  for (int t = 2000; t <= 15000; t += 250) {
    const Rgb c = DaylightWhiteRgb(t);
    EXPECT_NEAR(std::max({c.r, c.g, c.b}), 1.0, 1e-12) << t;
    const double blue_over_red = c.b / c.r;
    EXPECT_GT(blue_over_red, previous) << t;  // the bisection relies on it
    previous = blue_over_red;
  }
}

TEST(GainsToTempTint, InvertsTheGainsOfATemperature) {
  // The gains are whole numbers, so the way back is close but not exact: the gains of 3000 and
  // 1000 return 2999 and 996.
  const TempTint tt = GainsToTempTint(256, 532, 1737);
  EXPECT_EQ(tt.temp, 2999);
  EXPECT_EQ(tt.tint, 996);
  EXPECT_TRUE(tt.inRange);
  for (int32_t t : {2500, 4000, 5200, 8000, 12000}) {
    const Gains g = GainsOf(t, 1000);
    const TempTint back = GainsToTempTint(g.r, g.g, g.b);
    // The allowed error grows with the temperature, at 1 percent: 25 K at 2500 and 120 K at 12000.
    EXPECT_NEAR(back.temp, t, 0.01 * t) << t;
    EXPECT_NEAR(back.tint, 1000, 10) << t;
  }
}

TEST(GainsToTempTint, EqualGainsAreNeutralAndNonPositiveOnesHaveNoTemperature) {
  // Equal gains are neutral whatever their size, so 300 three times must give the same answer as
  // 256 three times.
  const TempTint equal = GainsToTempTint(300, 300, 300);
  EXPECT_EQ(equal.temp, 6503);
  EXPECT_EQ(equal.tint, 1000);
  EXPECT_TRUE(equal.inRange);
  // A zero or negative gain yields the neutral temperature together with inRange false, so a
  // caller must look at the flag to tell this from a real neutral result.
  for (const Gains g : {Gains{0, 256, 300}, Gains{256, -5, 256}, Gains{256, 256, 0}}) {
    const TempTint none = GainsToTempTint(g.r, g.g, g.b);
    EXPECT_FALSE(none.inRange);
    EXPECT_EQ(none.temp, 6503);
  }
  // A green far above red and blue needs a tint below the range.
  EXPECT_FALSE(GainsToTempTint(256, 4000, 1737).inRange);
}

TEST(SettleTempTint, AnOutOfRangeResultIsLimitedAndItsGainsRecomputed) {
  TempTint hot{16000, 1000, false};
  int32_t gains[3];
  // The red and blue gains passed in belong to the temperature before limiting. Keeping 300 and
  // 200 would leave gains that disagree with the stored 15000, so they must be replaced.
  SettleTempTint(&hot, 300, 200, gains);
  EXPECT_EQ(hot.temp, 15000);
  EXPECT_EQ(hot.tint, 1000);
  const Gains expected = GainsOf(15000, 1000);
  EXPECT_EQ(gains[0], expected.r);
  EXPECT_EQ(gains[1], expected.g);
  EXPECT_EQ(gains[2], expected.b);

  // A result already in range keeps the red and blue it was given, and green is filled in as 256.
  TempTint fine{3000, 1000, true};
  SettleTempTint(&fine, 300, 200, gains);
  EXPECT_EQ(gains[0], 300);
  EXPECT_EQ(gains[1], 256);
  EXPECT_EQ(gains[2], 200);
}

// --- Engines ------------------------------------------------------------------

// A colour camera with 8-bit and 12-bit formats, its configuration tree in
// the mode `params` names, and the completion slots of both one-push kinds.
struct BalanceRig {
  // The format is chosen before PlbNew; tests then use E8 on a rig built with wide false and E16
  // on one built with wide true. The callbacks capture this, so a rig must stay at the address
  // where it was constructed.
  explicit BalanceRig(const char* params, bool wide = false, uint64_t extra_flags = 0)
      : model(kFormat0 | Bit(13) | extra_flags, 16, 8), cfg("QT99", params) {
    rig = std::make_unique<Rig>(model.desc, &cfg);
    rig->pl.pixelFormat = wide ? 2 : 0;
    rig->pl.PlbNew(nullptr);
    rig->pl.SetAwbOnceDone([this](int32_t temp, int32_t tint) {
      ++temp_tint_calls;
      reported = {temp, tint, 0};
    });
    rig->pl.SetAwbInitDone([this](const int32_t* g) {
      ++gain_calls;
      reported = {g[0], g[1], g[2]};
    });
  }
  PlEngine8& E8() { return *rig->pl.engine8; }
  PlEngine16& E16() { return *rig->pl.engine16; }
  std::optional<int32_t> Key(const char* key) const { return cfg.Find<int32_t>(key); }

  TestModel model;
  Implcfg cfg;
  // Declared after model and cfg because it is built from both; it is also destroyed before them.
  std::unique_ptr<Rig> rig;
  int temp_tint_calls = 0, gain_calls = 0;
  // Holds the last callback's values: red, green and blue in RGB mode, or temperature in r and
  // tint in g.
  Gains reported{0, 0, 0};
};

// The means are 500 / 10 = 50, 2000 / 20 = 100 and 1000 / 10 = 100, so the gains are 512, 256,
// 256. Scaled by 128 / 512 they become 128, 64, 64. The keys and the callback carry the distance
// from 128: 0, -64, -64.
TEST(WbFromChannelSums, RgbModeScalesTheLargestGainTo128AndStoresTheKeys) {
  BalanceRig b("wb=rgb;eeprom");
  // Red at half the green: the red gain is 512, twice the others.
  PL_WbFromChannelSums(b.E8(), 10, 20, 10, 500.0, 2000.0, 1000.0);
  EXPECT_EQ(b.E8().wbGain[0], 128);
  EXPECT_EQ(b.E8().wbGain[1], 64);
  EXPECT_EQ(b.E8().wbGain[2], 64);
  EXPECT_EQ(b.Key("WBGainR"), 0);
  EXPECT_EQ(b.Key("WBGainG"), -64);
  EXPECT_EQ(b.Key("WBGainB"), -64);
  PL_NotifyWhiteBalance(b.E8());
  EXPECT_EQ(b.gain_calls, 1);
  EXPECT_EQ(b.reported.r, 0);
  EXPECT_EQ(b.reported.g, -64);
  // The settings words keep the user's gains.
  EXPECT_EQ(b.E8().settings.wbTemp, 128u | 128u << 16);
}

TEST(WbFromChannelSums, TempTintModeStoresTemperatureAndTint) {
  BalanceRig b("eeprom", /*wide=*/true);
  // A scene lit at 3000 K: red and blue in the ratio its gains undo.
  const Gains g = GainsOf(3000, 1000);
  // The inverse of the gains gives the light: with 256, 532 and 1737 the means are 100, about 48.1
  // and about 14.7. Multiplying these by the count of 100 turns them into sums.
  const double red = 256.0 * 100 / g.r, green = 256.0 * 100 / g.g, blue = 256.0 * 100 / g.b;
  PL_WbFromChannelSums(b.E16(), 100, 100, 100, red * 100, green * 100, blue * 100);
  const int32_t temp = static_cast<int32_t>(b.E16().settings.wbTemp);
  EXPECT_NEAR(temp, 3000, 30);
  EXPECT_EQ(b.Key("WhiteBalanceTemp"), temp);
  EXPECT_EQ(b.Key("WhiteBalanceTint"), static_cast<int32_t>(b.E16().settings.wbTint));
  PL_NotifyWhiteBalance(b.E16());
  EXPECT_EQ(b.temp_tint_calls, 1);
  EXPECT_EQ(b.reported.r, temp);
}

// Sums that must give neutral gains, with what each models.
struct NeutralCase {
  const char* name;
  uint32_t n[3];
  double sums[3];
};

class WbNeutral : public ::testing::TestWithParam<NeutralCase> {};

TEST_P(WbNeutral, GivesNeutralGainsInBothModes) {
  const NeutralCase& c = GetParam();
  BalanceRig tt("eeprom"), rgb("wb=rgb;eeprom");
  // A stale value, so that the check for 256 below proves the gains were written and not merely
  // left at their start value.
  tt.E8().wbGain[0] = 999;
  PL_WbFromChannelSums(tt.E8(), c.n[0], c.n[1], c.n[2], c.sums[0], c.sums[1], c.sums[2]);
  EXPECT_EQ(tt.E8().settings.wbTemp, 6503u);
  EXPECT_EQ(tt.E8().settings.wbTint, 1000u);
  for (int32_t g : tt.E8().wbGain) EXPECT_EQ(g, 256);
  PL_WbFromChannelSums(rgb.E8(), c.n[0], c.n[1], c.n[2], c.sums[0], c.sums[1], c.sums[2]);
  // Neutral is 128 in RGB mode but 256 in temperature mode, which is why the two rigs expect
  // different numbers from the same sums.
  for (int32_t g : rgb.E8().wbGain) EXPECT_EQ(g, 128);
  EXPECT_FALSE(rgb.E8().tables.Snapshot().wb->active);
}

// EqualMeans has different sums but the same mean of 100 in each colour, so dividing by the counts
// matters. The zero cases have no usable ratio. In the last case green over red is 1e21, which
// must end as neutral and not as a wrapped integer.
INSTANTIATE_TEST_SUITE_P(Sums, WbNeutral,
                         ::testing::Values(NeutralCase{"EqualMeans", {4, 8, 2}, {400, 800, 200}},
                                           NeutralCase{"ZeroCounts", {0, 0, 0}, {0, 0, 0}},
                                           NeutralCase{"ZeroRedCount", {0, 5, 5}, {0, 50, 50}},
                                           NeutralCase{"DarkFrame", {5, 5, 5}, {0, 0, 0}},
                                           NeutralCase{"DarkGreen", {5, 5, 5}, {50, 0, 50}},
                                           NeutralCase{"DarkBlue", {5, 5, 5}, {50, 50, 0}},
                                           NeutralCase{
                                               "RatioBeyond32Bits", {1, 1, 1}, {1e-9, 1e12, 1.0}}),
                         [](const auto& info) { return info.param.name; });

TEST(UpdateWbGain, EqualProductsLeaveTheTablesOff) {
  BalanceRig b("wb=rgb");
  std::fill(b.E8().wbGain, b.E8().wbGain + 3, 128);
  PL_UpdateWbGain(b.E8());
  EXPECT_FALSE(b.E8().tables.Snapshot().wb->active);
}

TEST(UpdateWbGain, SlopesRaiseTheOthersAboveTheSmallestChannel) {
  BalanceRig b("wb=rgb", /*wide=*/true);
  PlEngine16& e = b.E16();
  ASSERT_EQ(e.workBits, 12);
  // Red over the smallest gain is 200 / 128 = 1.5625, while green and blue keep slope 1.
  e.wbGain[0] = 200;
  e.wbGain[1] = e.wbGain[2] = 128;
  PL_UpdateWbGain(e);
  const auto wb = e.tables.Snapshot().wb;
  ASSERT_TRUE(wb->active);
  // The inputs surround the point of saturation: 2620 gives 4093.75, stored as 4093, and 2621
  // gives 4095.3, stored as 4095. The values 4096 and 65535 exceed 12 bits but are still valid
  // indexes.
  for (uint32_t v : {0u, 1u, 100u, 2000u, 2620u, 2621u, 4095u, 4096u, 65535u}) {
    EXPECT_EQ(wb->Table(0)[v], std::min(4095u, static_cast<uint32_t>(v * 1.5625))) << v;
    EXPECT_EQ(wb->Table(1)[v], std::min(4095u, v)) << v;  // over-range samples stay in range
    EXPECT_EQ(wb->Table(2)[v], std::min(4095u, v)) << v;
  }
}

TEST(UpdateWbGain, ProductsDoNotWrapAt32Bits) {
  BalanceRig b("wb=rgb");
  PlEngine8& e = b.E8();
  // 65,535 x 65,535 wraps a signed 32-bit product negative.
  std::fill(e.initWbGain, e.initWbGain + 3, 65535);
  e.wbGain[0] = 65535;
  e.wbGain[1] = 32768;
  e.wbGain[2] = 32768;
  PL_UpdateWbGain(e);
  const auto wb = e.tables.Snapshot().wb;
  ASSERT_TRUE(wb->active);
  // The slope is just under 2, so 100 becomes 199.99 and is truncated to 199; rounding would give
  // 200.
  EXPECT_EQ(wb->Table(0)[100], 199);  // slope 65535 / 32768
  EXPECT_EQ(wb->Table(1)[100], 100);
}

TEST(UpdateWbGain, AProductOfZeroGivesTheIdentity) {
  BalanceRig b("wb=rgb");
  PlEngine8& e = b.E8();
  // The smallest product is the divisor of the slopes. Here it is zero, so the expected tables
  // return their input instead of scaled values.
  e.wbGain[0] = 0;
  e.wbGain[1] = 100;
  e.wbGain[2] = 140;
  PL_UpdateWbGain(e);
  const auto wb = e.tables.Snapshot().wb;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(wb->Table(c)[77], 77);
}

TEST(UpdateWbGain, IspModelsReceiveTheGains) {
  BalanceRig b("wb=rgb", false, kModelIsp);
  b.rig->cam.has_isp = true;
  b.rig->pl.hasIsp = 1;
  PlEngine8& e = b.E8();
  // The camera takes gains with 256 for the smallest channel: 200, 128, 100 become 512, 327 (from
  // 327.68) and 256. Equal gains are sent too, as unit gains, so an earlier correction in the
  // camera gets replaced.
  const struct {
    Gains gains;
    int32_t init_r;
    const char* sent;
  } cases[] = {
      {{128, 128, 128}, 256, "IspSetWB(256,256,256)"},
      {{200, 128, 100}, 256, "IspSetWB(512,327,256)"},
      // 255 x 65535 over 1 x 1 is beyond 16 bits: unit gains instead.
      {{255, 1, 1}, 65535, "IspSetWB(256,256,256)"},
  };
  for (const auto& c : cases) {
    // The fake camera keeps adding to its list, so it is emptied before each case to leave one
    // expected call.
    b.rig->cam.calls.clear();
    e.initWbGain[0] = c.init_r;
    e.wbGain[0] = c.gains.r;
    e.wbGain[1] = c.gains.g;
    e.wbGain[2] = c.gains.b;
    PL_UpdateWbGain(e);
    EXPECT_EQ(b.rig->cam.Only({"IspSetWB"}), std::vector<std::string>{c.sent});
  }
}

TEST(BlackBalanceFromSums, MeansPerColourAndKeepsAColourWithoutSamples) {
  BalanceRig b("");
  PlEngine8& e = b.E8();
  e.settings.blackBalance[2] = 7;
  // The means are truncated: 1005 / 10 = 100.5 gives 100 and 83 / 4 = 20.75 gives 20. Blue has a
  // count of zero, so the 7 set above must survive.
  PL_BlackBalanceFromSums(e, 10, 4, 0, 1005.0, 83.0, 0.0);
  EXPECT_EQ(e.settings.blackBalance[0], 100);
  EXPECT_EQ(e.settings.blackBalance[1], 20);
  EXPECT_EQ(e.settings.blackBalance[2], 7);
  // The camera's own sums may be anything: the offsets stay samples.
  PL_BlackBalanceFromSums(e, 1, 1, 1, -50.0, 1e12, 255.9);
  EXPECT_EQ(e.settings.blackBalance[0], 0);
  EXPECT_EQ(e.settings.blackBalance[1], 255);
  EXPECT_EQ(e.settings.blackBalance[2], 255);
  EXPECT_TRUE(b.rig->cam.Only({"IspSetBB"}).empty());
}

TEST(BlackBalanceFromSums, IspModelsReceiveTheOffsets) {
  BalanceRig b("", true, kModelIsp);
  b.rig->cam.has_isp = true;
  b.rig->pl.hasIsp = 1;
  // The engine has a flag of its own beside those of the camera and the pipeline, and this test
  // sets it by hand because it calls the balance function directly.
  b.E16().hasIsp = 1;
  PL_BlackBalanceFromSums(b.E16(), 2, 2, 2, 20.0, 40.0, 61.0);
  EXPECT_EQ(b.rig->cam.Only({"IspSetBB"}), std::vector<std::string>{"IspSetBB(10,20,30)"});
}

// --- One push through the frame pass --------------------------------------------------

struct OnePushCase {
  const char* name;
  const char* params;
  bool wide;
};

class OnePushWhite : public ::testing::TestWithParam<OnePushCase> {};

// A grey card seen through a red cast of 1.5 and a blue one of 0.8, on an
// RGGB mosaic: one push, and the next frame's card is grey.
TEST_P(OnePushWhite, MakesTheNextFramesCardGrey) {
  const OnePushCase& c = GetParam();
  constexpr int kW = 16, kH = 8;  // the rig's frame
  BalanceRig b(c.params, c.wide);
  // Leaves headroom for the red cast: 100 x 1.5 = 150 fits 8 bits, and 1600 x 1.5 = 2400 fits 12
  // bits. A clipped red would falsify the measured ratio.
  const int level = c.wide ? 1600 : 100;
  std::vector<uint16_t> card(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool red = (y % 2 == 0) && (x % 2 == 0), blue = (y % 2 == 1) && (x % 2 == 1);
      card[y * kW + x] = static_cast<uint16_t>(level * (red ? 1.5 : blue ? 0.8 : 1.0));
    }
  std::vector<uint8_t> out(kW * 3 * kH);
  // Hands a fresh copy of the card to each pass, since the pass takes a writable buffer. Both
  // frames thus start from the same samples, and a difference in the output comes from the gains.
  const auto frame = [&] {
    if (c.wide) {
      std::vector<uint16_t> raw = card;
      PL_ProcessFrame(&b.rig->pl, raw.data(), out.data(), nullptr, nullptr, 1, false);
    } else {
      std::vector<uint8_t> raw(card.begin(), card.end());
      PL_ProcessFrame(&b.rig->pl, raw.data(), out.data(), nullptr, 1, false);
    }
  };
  b.rig->pl.WithEngine([&](auto& e) {
    // The window starts on even coordinates and spans 12 x 4 pixels, so it holds whole mosaic
    // cells: 12 red, 24 green and 12 blue samples.
    e.awbRectPx = Rect{2, 2, 14, 6};
    e.awbPending = 1;
  });
  frame();
  // The sum covers both modes: one callback of either kind must run, and it must run once.
  EXPECT_EQ(b.temp_tint_calls + b.gain_calls, 1);
  frame();
  for (size_t p = 0; p < out.size(); p += 3) {
    ASSERT_NEAR(out[p], out[p + 1], 2) << p;
    ASSERT_NEAR(out[p + 2], out[p + 1], 2) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(ModesAndEngines, OnePushWhite,
                         ::testing::Values(OnePushCase{"TempTint8", "", false},
                                           OnePushCase{"TempTint16", "", true},
                                           OnePushCase{"RgbGains8", "wb=rgb", false},
                                           OnePushCase{"RgbGains16", "wb=rgb", true}),
                         [](const auto& info) { return info.param.name; });

TEST(OnePushWhite, RejectedOrEmptyWindowsStillAnswerOnce) {
  BalanceRig b("wb=rgb");
  PlEngine8& e = b.E8();
  std::vector<uint8_t> out(16 * 3 * 8);
  // A window outside the region of interest.
  e.awbRectPx = Rect{0, 0, 4, 4};
  e.awbPending = 1;
  // The region covers columns 8 to 15, so the buffer handed over is 8 x 8 and the window at
  // columns 0 to 3 shares no pixel with it.
  const Rect roi{8, 0, 16, 8};
  std::vector<uint8_t> cropped(8 * 8, 90);
  PL_ProcessFrame(&b.rig->pl, cropped.data(), out.data(), &roi, 1, false);
  EXPECT_EQ(b.gain_calls, 1);
  EXPECT_EQ(b.reported.r, 0);
  // A window that is empty after clipping.
  b.rig->pl.SetAwbInitDone([&](const int32_t*) { ++b.gain_calls; });
  // The window begins at column 16, one past the last column of the frame, so clipping leaves it
  // no width. The request must still be cleared and answered with neutral gains.
  e.awbRectPx = Rect{16, 0, 20, 8};
  e.awbPending = 1;
  std::vector<uint8_t> raw(16 * 8, 90);
  PL_ProcessFrame(&b.rig->pl, raw.data(), out.data(), nullptr, 1, false);
  EXPECT_EQ(b.gain_calls, 2);
  EXPECT_EQ(e.awbPending, 0);
  for (int32_t g : e.wbGain) EXPECT_EQ(g, 128);
}

TEST(OnePushBlack, ColourOffsetsPerColourAndSubtractedFromTheNextFrame) {
  BalanceRig b("");
  PlEngine8& e = b.E8();
  uint16_t done[3] = {};
  int calls = 0;
  b.rig->pl.SetAbbOnceDone([&](const uint16_t* black) {
    ++calls;
    std::copy(black, black + 3, done);
  });
  // An RGGB mosaic with red 12, green 20, blue 30.
  std::vector<uint8_t> dark(16 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      dark[y * 16 + x] = (y % 2 == 0 && x % 2 == 0) ? 12 : (y % 2 == 1 && x % 2 == 1) ? 30 : 20;
  std::vector<uint8_t> out(16 * 3 * 8);
  e.abbRectPx = Rect{2, 2, 10, 6};
  e.abbPending = 1;
  std::vector<uint8_t> raw = dark;
  PL_ProcessFrame(&b.rig->pl, raw.data(), out.data(), nullptr, 1, false);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(done[0], 12);
  EXPECT_EQ(done[1], 20);
  EXPECT_EQ(done[2], 30);
  // Restores the input, as the first pass was given a writable buffer. With 12, 20 and 30
  // subtracted from the matching colours, each output byte must be zero.
  raw = dark;
  PL_ProcessFrame(&b.rig->pl, raw.data(), out.data(), nullptr, 1, false);
  for (uint8_t v : out) ASSERT_EQ(v, 0);
}

// A frame of `pixels` byte samples followed by a statistics block whose
// signed 64-bit fields at `offsets` hold `sums`, cut to `block` bytes.
std::vector<uint8_t> FrameWithSums(size_t pixels, std::initializer_list<size_t> offsets,
                                   std::initializer_list<int64_t> sums, size_t block) {
  // The 128 spare bytes give the 8-byte fields room before the final cut, so an offset may be at
  // most 120.
  std::vector<uint8_t> frame(pixels + 128, 60);
  auto sum = sums.begin();
  // Offsets and sums are paired by position, and sums needs at least as many entries as offsets
  // because its iterator is not checked.
  for (size_t offset : offsets) std::memcpy(frame.data() + pixels + offset, &*sum++, 8);
  frame.resize(pixels + block);
  return frame;
}

TEST(OnePushIsp, WhiteBalanceTakesTheCamerasSumsWhenTheBlockHoldsThem) {
  // The last field starts at 40 and takes 8 bytes: a block of 48 holds it whole, and a block of 40
  // lacks it entirely.
  for (const size_t block : {size_t{48}, size_t{40}}) {
    BalanceRig b("wb=rgb", false, kModelIsp);
    PlEngine8& e = b.E8();
    e.awbRectPx = Rect{0, 0, 4, 2};  // 8 pixels
    e.awbPending = 1;
    // Red at half the green, blue equal: gains 512, 256, 256.
    std::vector<uint8_t> frame = FrameWithSums(16 * 8, {24, 32, 40}, {400, 800, 800}, block);
    std::vector<uint8_t> out(16 * 3 * 8);
    // The frame size passed last is what tells a whole block from a cut one, since the image part
    // has the same length in both runs.
    PL_ProcessFrame(&b.rig->pl, frame.data(), out.data(), nullptr, 1, false, frame.size());
    EXPECT_EQ(b.gain_calls, 1) << block;
    const bool whole = block == 48;
    EXPECT_EQ(e.wbGain[0], 128) << block;
    EXPECT_EQ(e.wbGain[1], whole ? 64 : 128) << block;  // a cut block measures nothing
  }
}

TEST(OnePushIsp, MonochromeBlackBalanceGoesToTheCamera) {
  // The single sum occupies bytes 24 to 31, so 32 bytes hold it and 31 cut off its last byte. A
  // partly present field must count as missing.
  for (const size_t block : {size_t{32}, size_t{31}}) {
    TestModel m(kModelMono | kModelIsp | kFormat0, 16, 8);
    Rig rig(m.desc);
    rig.cam.has_isp = true;
    rig.pl.rgb = kOutGrey8;
    rig.pl.PlbNew(nullptr);
    rig.pl.InitPipeLineStep1(0);
    rig.pl.InitPipeLineStep2();
    PlEngine8& e = *rig.pl.engine8;
    ASSERT_TRUE(e.hasIsp);
    int calls = 0;
    rig.pl.SetAbbOnceDone([&](const uint16_t*) { ++calls; });
    // Drops the calls made while the pipeline was set up, so that the IspSetBB check sees just
    // what the push sends.
    rig.cam.calls.clear();
    e.abbRectPx = Rect{0, 0, 4, 4};  // 16 pixels summing to 16 x 9
    e.abbPending = 1;
    std::vector<uint8_t> frame = FrameWithSums(16 * 8, {24}, {144}, block);
    std::vector<uint8_t> out(16 * 8);
    PL_ProcessFrame(&rig.pl, frame.data(), out.data(), nullptr, 1, false, frame.size());
    EXPECT_EQ(calls, 1);
    const bool whole = block == 32;
    // The mean is 144 / 16 = 9. It is read from the middle slot, and the camera gets the same
    // offset for its three colours. A cut block leaves 0 and sends nothing.
    EXPECT_EQ(e.settings.blackBalance[1], whole ? 9 : 0) << block;
    EXPECT_EQ(rig.cam.Only({"IspSetBB"}),
              whole ? std::vector<std::string>{"IspSetBB(9,9,9)"} : std::vector<std::string>{});
    // The camera applies the offsets: the frame keeps its samples.
    EXPECT_EQ(out[0], 60);
    rig.pl.PL_Stop();
  }
}

// --- Publication -------------------------------------------------------------------

// A thread changes the gains while frames run: every frame is the output of
// one of the two table sets, never a mix.
TEST(WbPublication, FramesSeeOneTableSetWhileTheGainsChange) {
  TestModel m(kFormat0, 64, 32);
  Implcfg cfg("QT99", "wb=rgb");
  Rig rig(m.desc, &cfg, 16);
  rig.pl.PlbNew(nullptr);
  rig.pl.InitPipeLineStep1(0);
  rig.pl.InitPipeLineStep2();
  PlEngine8& e = *rig.pl.engine8;
  std::vector<uint8_t> raw(64 * 32, 100), out(64 * 3 * 32);
  const auto frame_with = [&](int32_t red) {
    {
      // The lock covers just the write of the gain and is released at the end of the inner block,
      // before PL_UpdateWbGain runs. The setter thread follows the same order.
      MutexLock lock(e.wbLock);
      e.wbGain[0] = red;
    }
    PL_UpdateWbGain(e);
    std::vector<uint8_t> copy = raw;
    PL_ProcessFrame(&rig.pl, copy.data(), out.data(), nullptr, 1, false);
    return out;
  };
  // Both reference frames are made before the second thread starts, so each comes from one known
  // gain.
  const std::vector<uint8_t> low = frame_with(128), high = frame_with(200);
  // If the two frames were equal, the comparison in the loop could not tell the table sets apart.
  ASSERT_NE(low, high);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    for (int i = 0; !stop.load(); ++i) {
      {
        MutexLock lock(e.wbLock);
        e.wbGain[0] = (i & 1) ? 200 : 128;
      }
      PL_UpdateWbGain(e);
    }
  });
  for (int frame = 0; frame < 200; ++frame) {
    std::vector<uint8_t> copy = raw;
    PL_ProcessFrame(&rig.pl, copy.data(), out.data(), nullptr, 1, false);
    // The input is uniform, so a frame built partly from one set and partly from the other would
    // match neither reference.
    ASSERT_TRUE(out == low || out == high) << frame;
  }
  stop = true;
  // The thread uses the engine by reference, so it must have ended before the pipeline is stopped
  // and the rig destroyed.
  setter.join();
  rig.pl.PL_Stop();
}

}  // namespace
}  // namespace zecam::test
