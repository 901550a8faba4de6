// The level range: the tables at 8 and 16 bits, which channel acts on which
// sample, the software automatic levels from the histograms, the device
// modes of models with hardware levels with their stored keys, the levels
// a monochrome camera reports in its frames, and the start step.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/implcfg.h"
#include "pipeline/level_range.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_stages.h"
#include "pipeline/pl_still_frame.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

// The device of this model applies the levels itself. The tests built on it expect writes through
// bWriteLevelRange and pixels that no software level stage has touched.
constexpr uint64_t kHwMono = kFormat0 | kModelMono | kModelLevelRangeHw;

// --- Tables -----------------------------------------------------------------------

struct TableCase {
  // A depth of 8 picks the uint8_t table of 256 entries; any other depth picks the uint16_t table
  // of 65536, so at 12 bits there are entries above the depth's own maximum.
  int bits;
  uint8_t low, high;
  uint32_t input, expected;
};

// The bounds are 8-bit and scale with the depth, and the result is truncated. At 8 bits, (125 -
// 16) x 255 / 219 is 126.9 and reads 126. At 12 bits the band is 256 to 3760, so 3772 gives 3516 x
// 255 / 219 = 4093.97 and reads 4093, while 3773 passes 4095 and is clamped. Equal bounds count as
// inverted and give the identity.
TEST(LevelTable, StretchesTheBandWithTheSameFactorAtEveryDepth) {
  const TableCase cases[] = {
      {8, 16, 235, 10, 0},
      {8, 16, 235, 16, 0},
      {8, 16, 235, 125, 126},
      {8, 16, 235, 235, 255},
      {8, 16, 235, 240, 255},
      {12, 16, 235, 256, 0},
      {12, 16, 235, 3760, 4080},
      {12, 16, 235, 3772, 4093},
      {12, 16, 235, 3773, 4095},
      {16, 16, 235, 60160, 65280},  // high x 256 gives 255 x 256, not the maximum
      {16, 16, 235, 65535, 65535},
      {16, 0, 255, 300, 300},
      {8, 200, 100, 77, 77},  // low above high: the full range
      {8, 9, 9, 77, 77},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << int{c.low} << ".." << int{c.high}
                                    << ", input " << c.input);
    if (c.bits == 8) {
      std::vector<uint8_t> table(256);
      BuildLevelTable<uint8_t>(c.low, c.high, 8, table.data(), table.size());
      EXPECT_EQ(table[c.input], c.expected);
    } else {
      std::vector<uint16_t> table(65536);
      BuildLevelTable<uint16_t>(c.low, c.high, c.bits, table.data(), table.size());
      EXPECT_EQ(table[c.input], c.expected);
      // Samples above the depth's maximum read the maximum.
      EXPECT_EQ(table.back(), (1u << c.bits) - 1);
    }
  }
}

// Channel 1 comes in as 200 over 100 and falls back to 0 and 255, while the other three keep their
// pairs. The call still returns S_OK, so a caller learns of the reset only by reading the settings
// back.
TEST(LevelRangeEngine, AnInvertedPairResetsOnlyItsChannel) {
  TestModel m(kFormat0, 16, 8);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  const uint8_t low[4] = {10, 200, 30, 40}, high[4] = {250, 100, 240, 230};
  EXPECT_EQ(rig.pl.put_LevelRange(low, high), S_OK);
  const PlSettings& s = rig.pl.engine8->settings;
  EXPECT_EQ(std::vector<int>(s.levelLow, s.levelLow + 4), (std::vector<int>{10, 0, 30, 40}));
  EXPECT_EQ(std::vector<int>(s.levelHigh, s.levelHigh + 4), (std::vector<int>{250, 255, 240, 230}));
  // No frame has run yet, so the published tables must already follow the setter's corrected
  // pairs.
  const auto tables = rig.pl.engine8->tables.Snapshot().level;
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->Sample(1)[77], 77);  // the reset channel is the identity
  EXPECT_EQ(tables->Sample(0)[10], 0);
  EXPECT_EQ(tables->Grey()[40], 0);  // the grey table is channel 3's
  EXPECT_FALSE(tables->identity);
}

TEST(LevelRangeEngine, FullRangeIsTheIdentityAndTheStageIsSkipped) {
  TestModel m(kFormat0, 16, 8);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  // frameTables holds what the last StageTakeTables took, so the test takes the tables again after
  // each change before it asks whether the stage is due.
  StageTakeTables(e);
  ASSERT_TRUE(e.frameTables.level);
  EXPECT_TRUE(e.frameTables.level->identity);
  EXPECT_FALSE(LevelRangeDue(e));
  // A single step on channel 3 alone is enough to make the stage due: the identity needs full
  // range on all four channels.
  const uint8_t low[4] = {0, 0, 0, 1}, high[4] = {255, 255, 255, 255};
  rig.pl.put_LevelRange(low, high);
  StageTakeTables(e);
  EXPECT_TRUE(LevelRangeDue(e));
  const uint8_t none[4] = {0, 0, 0, 0}, full[4] = {255, 255, 255, 255};
  rig.pl.put_LevelRange(none, full);
  StageTakeTables(e);
  EXPECT_FALSE(LevelRangeDue(e));
}

TEST(LevelRangeEngine, TwelveBitEngineTablesUseItsDepth) {
  TestModel m(kFormat0 | Bit(13), 16, 8);
  Rig rig(m.desc);
  // The pixel format is set before PlbNew because PlbNew creates the engine, and with this model
  // and format it must be the 16-bit one.
  rig.pl.pixelFormat = 2;
  rig.pl.PlbNew(nullptr);
  ASSERT_TRUE(rig.pl.engine16);
  const uint8_t low[4] = {16, 0, 0, 0}, high[4] = {235, 255, 255, 255};
  rig.pl.put_LevelRange(low, high);
  const auto tables = rig.pl.engine16->tables.Snapshot().level;
  ASSERT_TRUE(tables);
  // 3760 tells the depths apart. At 12 bits the low bound is 256 and the high bound 3760, so the
  // sample maps to 4080; at 16 bits the low bound would be 4096 and the same sample would read 0.
  EXPECT_EQ(tables->Sample(0)[3760], 4080);
  EXPECT_EQ(tables->Sample(1)[3760], 3760);
}

// PlbNew is left out on purpose, so the setter has no engine to write to and returns E_UNEXPECTED.
// The engine-level function reports a null engine with 0 instead of an HRESULT.
TEST(LevelRangeEngine, WithoutAnEngineNothingIsSet) {
  TestModel m(kFormat0, 16, 8);
  Rig rig(m.desc);
  const uint8_t low[4] = {1, 1, 1, 1}, high[4] = {2, 2, 2, 2};
  EXPECT_EQ(rig.pl.put_LevelRange(low, high), E_UNEXPECTED);
  EXPECT_EQ(PL_SetLevelRange<uint8_t>(nullptr, low, high), 0);
}

// A whole settings record takes another way in than put_LevelRange, so the rule for bad pairs must
// hold there too. The pair 90 and 90 leaves no band to stretch; it becomes 0 and 255, and with the
// other channels at full range the tables end up as the identity.
TEST(LevelRangeEngine, APresetRecordWithAnInvertedPairIsTakenAsFullRange) {
  TestModel m(kFormat0, 16, 8);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlSettings record = rig.pl.engine8->settings;
  record.levelLow[2] = 90;
  record.levelHigh[2] = 90;
  ASSERT_EQ(PL_ApplySettings(rig.pl.engine8.get(), &record), 1);
  EXPECT_EQ(rig.pl.engine8->settings.levelLow[2], 0);
  EXPECT_EQ(rig.pl.engine8->settings.levelHigh[2], 255);
  EXPECT_TRUE(rig.pl.engine8->tables.Snapshot().level->identity);
}

// A uniform grey colour frame through the whole pass: channel 0 acts on
// output sample 0 in either byte order.
class LevelByteOrder : public ::testing::TestWithParam<uint8_t> {};

TEST_P(LevelByteOrder, ChannelZeroActsOnSampleZero) {
  TestModel m(kFormat0, 16, 8);
  Rig rig(m.desc);
  rig.pl.bgr = GetParam();
  rig.pl.PlbNew(nullptr);
  // Only channel 0 gets a narrowed band. As the grey input is the same in all samples, a channel
  // that moved with the byte order would show as 127 in sample 2 and 128 in sample 0.
  const uint8_t low[4] = {64, 0, 0, 0}, high[4] = {192, 255, 255, 255};
  rig.pl.put_LevelRange(low, high);
  std::vector<uint8_t> raw(16 * 8, 128), out(16 * 3 * 8);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
  for (size_t px = 0; px < out.size(); px += 3) {
    ASSERT_EQ(out[px], 127) << px;  // (128 - 64) x 255 / 128, truncated
    ASSERT_EQ(out[px + 1], 128) << px;
    ASSERT_EQ(out[px + 2], 128) << px;
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, LevelByteOrder, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "BGR" : "RGB"; });

TEST(LevelRangeFrames, GreyOutputTakesChannelThree) {
  TestModel m(kFormat0 | kModelMono, 16, 8);
  Rig rig(m.desc);
  rig.pl.rgb = kOutGrey8;
  rig.pl.PlbNew(nullptr);
  // Channels 0 to 2 get the band 0 to 10, which would drive the input of 150 to 255. An output of
  // 127 can therefore come only from channel 3.
  const uint8_t low[4] = {0, 0, 0, 100}, high[4] = {10, 10, 10, 200};
  rig.pl.put_LevelRange(low, high);
  std::vector<uint8_t> raw(16 * 8, 150), out(16 * 8);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
  EXPECT_EQ(out[0], 127);  // (150 - 100) x 255 / 100
}

// The still pass of a model whose device applies the levels leaves them to
// the device, as the video pass does.
TEST(LevelRangeFrames, StillPassAppliesSoftwareLevelsOnlyWithoutHardwareLevels) {
  // The same record and frame go through both kinds of model, so the hardware flag is the only
  // cause of a different result.
  for (uint64_t flags : {kFormat0 | kModelMono, kHwMono}) {
    SCOPED_TRACE(flags);
    TestModel m(flags, 16, 8);
    Rig rig(m.desc);
    rig.pl.rgb = kOutGrey8;
    rig.pl.PlbNew(nullptr);
    PlSettings record = rig.pl.engine8->settings;
    record.levelLow[3] = 100;
    record.levelHigh[3] = 200;
    ASSERT_EQ(PL_ApplySettings(rig.pl.engine8.get(), &record), 1);
    std::vector<uint8_t> raw(16 * 8, 150), out(16 * 8);
    ASSERT_EQ(
        PL_ProcessStillFrame(rig.pl, raw.data(), 0, StillFrameSizes{16, 8, 16, 8}, out.data(), 8),
        StillPassResult::kDone);
    // With software levels, (150 - 100) x 255 / 100 is 127.5, truncated to 127. With hardware
    // levels the pixel passes unchanged, since a second stretch here would apply the levels twice.
    EXPECT_EQ(out[0], (flags & kModelLevelRangeHw) ? 150 : 127);
  }
}

// --- Stored keys ------------------------------------------------------------------------

TEST(LevelRangeKeys, ChannelsArePackedLowByteFirst) {
  Implcfg cfg("QT99", "eeprom");
  const uint16_t low[4] = {16, 32, 48, 64}, high[4] = {300, 255, 255, 0x1FF};
  cfg.PutLevelRange(low, high);
  // In hexadecimal this is 0x40302010: channel 0 (16) in the lowest byte, up to channel 3 (64) in
  // the highest.
  EXPECT_EQ(cfg.Find<uint32_t>("LevelRangeLow"), 1076895760u);
  EXPECT_EQ(cfg.Find<uint32_t>("LevelRangeHigh"), 0xFFFFFF2Cu);  // 300 and 511 by their low bytes
}

// --- Automatic levels ------------------------------------------------------------------

struct PointCase {
  const char* name;
  std::vector<std::pair<int, float>> bins;
  int low, high;
};

// Each walk adds up shares from its own end and answers with the bin after the one where the sum
// comes nearest to 0.6 per cent. In the last case the sums are 0.2 per cent at bin 3, 0.5 at bin 4
// and 50.5 at bin 5; bin 4 is nearest, so the low point is 5.
TEST(HistogramPoints, FirstBinBeyondTheShareClosestToPointSixPercent) {
  const PointCase cases[] = {
      {"empty", {}, 0, 255},
      {"one per cent in bin 0, bin 1 not empty", {{0, 0.01f}, {1, 0.001f}, {200, 0.989f}}, 1, 200},
      // The low walk never stops; the high walk stops above bin 0.
      {"all in bin 0", {{0, 1.0f}}, 0, 0},
      {"dark and bright ends", {{3, 0.002f}, {4, 0.003f}, {5, 0.5f}, {250, 0.495f}}, 5, 250},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.name);
    float h[256] = {};
    for (const auto& [bin, share] : c.bins) h[bin] = share;
    EXPECT_EQ(HistogramLowPoint(h), c.low);
    EXPECT_EQ(HistogramHighPoint(h), c.high);
  }
  float uniform[256];
  for (float& v : uniform) v = 1.0f / 256;
  // Each bin holds 0.39 per cent, so two bins make 0.78, which is nearer to 0.6 than one bin is.
  // The low point is the bin after those two, and the high point mirrors it: 255 - 2 = 253.
  EXPECT_EQ(HistogramLowPoint(uniform), 2);
  EXPECT_EQ(HistogramHighPoint(uniform), 253);
}

TEST(CalcLevelRangeAuto, AllZeroHistogramsGiveTheFullRange) {
  TestModel m(kFormat0, 16, 8);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  // The levels start away from full range, so the 0 and 255 checked below must come from the call
  // and cannot be defaults left in place.
  const uint8_t low[4] = {9, 9, 9, 9}, high[4] = {99, 99, 99, 99};
  rig.pl.put_LevelRange(low, high);
  PL_AutoLevelRange(*rig.pl.engine8);
  const PlSettings& s = rig.pl.engine8->settings;
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(s.levelLow[c], 0);
    EXPECT_EQ(s.levelHigh[c], 255);
  }
}

TEST(CalcLevelRangeAuto, TakesTheSmallestLowAndTheLargestHighOfTheFourTables) {
  TestModel m(kFormat0, 16, 8);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  {
    // The histogram tables are shared with the thread that fills them, so they are written under
    // histogramLock. The scope ends before PL_AutoLevelRange, so the test does not hold the lock
    // during that call.
    MutexLock lock(e.histogramLock);
    const int lows[4] = {40, 30, 50, 60}, highs[4] = {200, 210, 190, 220};
    for (int t = 0; t < 4; ++t) {
      std::fill(std::begin(e.histogramTables[t]), std::end(e.histogramTables[t]), 0.0f);
      // Half of the weight in each of two bins makes the walks stop exactly there. The smallest
      // low, 30, is in table 1 and the largest high, 220, in table 3, so the common band is not
      // one that any single table has.
      e.histogramTables[t][lows[t]] = 0.5f;
      e.histogramTables[t][highs[t]] = 0.5f;
    }
  }
  PL_AutoLevelRange(e);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(e.settings.levelLow[c], 30);
    EXPECT_EQ(e.settings.levelHigh[c], 220);
  }
}

// Without a histogram request no frame counts one: the automatic levels
// ask the next frame for its histogram and take their levels from it, and
// only from it.
TEST(CalcLevelRangeAuto, WithoutAHistogramRequestTheNextFrameIsCountedForIt) {
  TestModel m(kFormat0, 64, 40);
  Rig rig(m.desc, nullptr, 16);
  rig.pl.PlbNew(nullptr);
  rig.pl.InitPipeLineStep1(0);
  rig.pl.InitPipeLineStep2();
  std::vector<uint8_t> raw(64 * 40), out(64 * 3 * 40);
  // The values run from 64 to 191 and leave both ends of the histogram empty, so the automatic
  // levels must move off 0 and 255.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(64 + i % 128);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
  // This is a reference to the engine's live settings: later checks through it see what the frames
  // and calls in between have changed.
  const PlSettings& s = rig.pl.engine8->settings;
  ASSERT_EQ(s.levelLow[0], 0);
  ASSERT_EQ(s.levelHigh[0], 255);

  rig.pl.CalcLevelRangeAuto();
  EXPECT_EQ(s.levelLow[0], 0) << "no frame has been counted yet";
  EXPECT_EQ(s.levelHigh[0], 255);
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
  // Copies, because s goes on following the engine; the last frame is compared with these values.
  const uint8_t low = s.levelLow[0], high = s.levelHigh[0];
  EXPECT_GT(low, 0);
  EXPECT_LT(high, 255);
  for (int c = 1; c < 4; ++c) {
    EXPECT_EQ(s.levelLow[c], low);
    EXPECT_EQ(s.levelHigh[c], high);
  }

  // The request is spent: a frame of other content leaves the levels.
  std::fill(raw.begin(), raw.end(), uint8_t{200});
  PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
  EXPECT_EQ(s.levelLow[0], low);
  EXPECT_EQ(s.levelHigh[0], high);
  rig.pl.PL_Stop();
}

// Frames normalise their histograms on the fill thread while a caller runs
// the automatic levels and the pass reads the tables it publishes.
TEST(CalcLevelRangeAuto, RunsWhileFramesPublishHistograms) {
  TestModel m(kFormat0, 64, 40);
  Rig rig(m.desc, nullptr, 16);
  // Here the histograms are requested up front, so frames publish them without waiting for the
  // automatic levels to ask.
  rig.pl.hooks.histogramCount = 2;
  rig.pl.PlbNew(nullptr);
  rig.pl.InitPipeLineStep1(0);
  rig.pl.InitPipeLineStep2();
  std::atomic<bool> done{false};
  std::thread frames([&] {
    std::vector<uint8_t> raw(64 * 40), out(64 * 3 * 40);
    // Steps of 5 modulo 256 pass through each byte value once in 256 pixels, so the 2560 pixels
    // hold each value ten times and the histogram has weight near both ends.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 5);
    for (int f = 0; f < 40; ++f)
      PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, 1, false);
    done = true;
  });
  int runs = 0;
  // The caller keeps going as long as frames run, and makes at least five runs even if the frames
  // finish first.
  while (!done.load() || runs < 5) {
    rig.pl.CalcLevelRangeAuto();
    ++runs;
  }
  // The frame thread is joined before PL_Stop, so no frame is in progress when the pipeline stops.
  frames.join();
  rig.pl.PL_Stop();
  EXPECT_GE(runs, 5);
  // The last frame's histograms were found: both walks stopped.
  rig.pl.CalcLevelRangeAuto();
  EXPECT_GT(rig.pl.engine8->settings.levelLow[0], 0);
  EXPECT_LT(rig.pl.engine8->settings.levelHigh[0], 255);
}

// --- SetLevelRangeV2 ----------------------------------------------------------------------

TEST(SetLevelRangeV2Software, ModesOfAModelWithoutHardwareLevels) {
  TestModel m(kFormat0, 16, 8);
  Rig rig(m.desc);
  // The arrays are 16 bits wide but only the low byte counts: 0x110 becomes 0x10, and 300 becomes
  // 300 - 256 = 44.
  const uint16_t low[4] = {16, 16, 16, 0x110}, high[4] = {235, 235, 235, 300};
  EXPECT_EQ(rig.pl.SetLevelRangeV2(0, nullptr, low, high), E_UNEXPECTED);  // no engine
  rig.pl.PlbNew(nullptr);
  EXPECT_EQ(rig.pl.SetLevelRangeV2(0, nullptr, nullptr, high), E_POINTER);
  EXPECT_EQ(rig.pl.SetLevelRangeV2(0, nullptr, low, nullptr), E_POINTER);
  // Modes 2 and 0xFFFE belong to the device, so a model without hardware levels refuses them even
  // with valid arrays.
  EXPECT_EQ(rig.pl.SetLevelRangeV2(2, nullptr, low, high), E_INVALIDARG);
  EXPECT_EQ(rig.pl.SetLevelRangeV2(0xFFFE, nullptr, low, high), E_INVALIDARG);
  EXPECT_EQ(rig.pl.SetLevelRangeV2(0, nullptr, low, high), S_OK);
  EXPECT_EQ(rig.pl.engine8->settings.levelLow[3], 0x10);  // low 8 bits
  EXPECT_EQ(rig.pl.engine8->settings.levelHigh[3], 44);
  // Mode 1 computes its levels, so null arrays are accepted here, while mode 0 answers E_POINTER
  // to them.
  EXPECT_EQ(rig.pl.SetLevelRangeV2(1, nullptr, nullptr, nullptr), S_OK);
  // No frame counts a histogram: the next one is counted for the levels.
  EXPECT_EQ(rig.pl.engine8->settings.levelLow[0], 16);
  {
    MutexLock lock(rig.pl.engine8->histogramLock);
    EXPECT_TRUE(rig.pl.engine8->autoLevelsDue);
  }
  EXPECT_TRUE(rig.cam.calls.empty());
}

// A monochrome camera with hardware levels, 64 x 32, with a configuration.
struct HwRig {
  explicit HwRig(bool started = true)
      : m(kHwMono, 64, 32), cfg("QT99", "eeprom"), rig(m.desc, &cfg) {
    rig.pl.rgb = kOutGrey8;
    rig.pl.PlbNew(nullptr);
    // Without this step the device counts as not ready, which lets a test look at recording
    // without sending, or store keys before the start.
    if (started) rig.pl.InitPipeLineStep1(0);
    // Start-up calls are dropped so that a test compares only the writes it causes itself.
    rig.cam.calls.clear();
  }
  // Empty when the key was not stored, which the tests tell apart from a stored 0, the manual
  // mode.
  std::optional<uint32_t> Key(const char* key) { return cfg.Find<uint32_t>(key); }
  // The order of the members matters: rig is built from m.desc and the address of cfg, so both
  // must be constructed before it and destroyed after it.
  TestModel m;
  Implcfg cfg;
  Rig rig;
};

TEST(SetLevelRangeV2Hardware, RegionMustLieInTheResolution) {
  HwRig hw;
  const uint16_t low[4] = {1, 1, 1, 1}, high[4] = {9, 9, 9, 9};
  // The sides are left, top, right and bottom against 64 x 32. The cases are a negative left, a
  // negative top, a right of 65, a bottom of 33, and a left of 8 beyond a right of 4.
  const Rect bad[] = {{-1, 0, 8, 8}, {0, -1, 8, 8}, {0, 0, 65, 8}, {0, 0, 8, 33}, {8, 0, 4, 8}};
  for (const Rect& r : bad) {
    EXPECT_EQ(hw.rig.pl.SetLevelRangeV2(0, &r, low, high), E_INVALIDARG);
    EXPECT_EQ(hw.rig.pl.SetLevelRangeV2(2, &r, nullptr, nullptr), E_INVALIDARG);
  }
  EXPECT_TRUE(hw.rig.cam.calls.empty());
  // A refused call leaves no trace: nothing went to the device and no mode was stored.
  EXPECT_FALSE(hw.Key("LevelRange"));
  // A null array is refused before the region is looked at.
  EXPECT_EQ(hw.rig.pl.SetLevelRangeV2(0, &bad[0], nullptr, high), E_POINTER);
  EXPECT_EQ(hw.rig.pl.SetLevelRangeV2(7, nullptr, low, high), E_INVALIDARG);
}

TEST(SetLevelRangeV2Hardware, ManualLevelsAreRecordedWhileTheDeviceIsNotReady) {
  HwRig hw(false);
  const uint16_t low[4] = {16, 32, 48, 64}, high[4] = {200, 200, 200, 200};
  // S_FALSE says that the levels were taken but not sent. The mode, the packed levels and the
  // engine's settings are all updated, so the values are there for a later start.
  EXPECT_EQ(hw.rig.pl.SetLevelRangeV2(0, nullptr, low, high), S_FALSE);
  EXPECT_TRUE(hw.rig.cam.calls.empty());
  EXPECT_EQ(hw.Key("LevelRange"), 0u);
  EXPECT_EQ(hw.Key("LevelRangeLow"), 1076895760u);
  EXPECT_EQ(hw.rig.pl.engine8->settings.levelLow[1], 32);
  // The engine keeps them; the device applies them, so no table is built.
  EXPECT_TRUE(hw.rig.pl.engine8->tables.Snapshot().level->identity);
}

TEST(SetLevelRangeV2Hardware, ManualAndResetModesWriteTheDevice) {
  HwRig hw;
  const uint16_t low[4] = {16, 16, 16, 0x120}, high[4] = {235, 235, 235, 240};
  const Rect roi{8, 4, 40, 20};
  EXPECT_EQ(hw.rig.pl.SetLevelRangeV2(0, &roi, low, high), S_OK);
  EXPECT_EQ(hw.rig.pl.levelRangeRoi, roi);
  // The reset goes to the device as mode 0 with full-range levels and ignores the arrays for that
  // write. The mode 0xFFFE itself is kept only on the host, in levelRangeMode and the stored key.
  EXPECT_EQ(hw.rig.pl.SetLevelRangeV2(0xFFFE, nullptr, low, high), S_OK);
  EXPECT_EQ(hw.rig.cam.calls, (std::vector<std::string>{
                                  "bWriteLevelRange(0,[8,4,40,20],(16,16,16,32),(235,235,235,240))",
                                  // The stored region goes along; the device's levels are reset.
                                  "bWriteLevelRange(0,[8,4,40,20],(0,0,0,0),(255,255,255,255))"}));
  EXPECT_EQ(hw.rig.pl.levelRangeMode.load(), 0xFFFE);
  EXPECT_EQ(hw.Key("LevelRange"), 65534u);
  EXPECT_EQ(hw.rig.pl.engine8->settings.levelLow[3], 32);  // the engine keeps the values
  EXPECT_EQ(hw.rig.pl.engine8->settings.levelHigh[3], 240);
  // The device's answer is the result.
  hw.rig.cam.level_range_result = E_FAIL;
  EXPECT_EQ(hw.rig.pl.SetLevelRangeV2(0, nullptr, low, high), E_FAIL);
}

TEST(SetLevelRangeV2Hardware, DeviceModesAndRegionOnly) {
  HwRig hw;
  EXPECT_EQ(hw.rig.pl.SetLevelRangeV2(2, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(hw.Key("LevelRange"), 2u);
  const Rect roi{0, 0, 32, 16};
  // 0xFFFF changes the region and nothing else. The region stays in force, so the mode 1 call
  // further down sends it although it passes none.
  EXPECT_EQ(hw.rig.pl.SetLevelRangeV2(0xFFFF, &roi, nullptr, nullptr), S_OK);
  EXPECT_EQ(hw.Key("LevelRange"), 2u);  // region only: the mode is not stored
  EXPECT_EQ(hw.rig.pl.levelRangeMode.load(), 2);
  hw.rig.cam.level_range_result = E_FAIL;
  // 5 is a marker: a mode change that the device refuses must leave the count as it was.
  hw.rig.pl.levelRangeSaveCount = 5;
  EXPECT_EQ(hw.rig.pl.SetLevelRangeV2(1, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(hw.rig.pl.levelRangeSaveCount.load(), 5);
  EXPECT_EQ(hw.rig.cam.calls, (std::vector<std::string>{"bWriteLevelRange(2,-,-,-)",
                                                        "bWriteLevelRange(65535,[0,0,32,16],-,-)",
                                                        "bWriteLevelRange(1,[0,0,32,16],-,-)"}));
  hw.rig.pl.deviceReady = 0;
  EXPECT_EQ(hw.rig.pl.SetLevelRangeV2(0xFFFF, nullptr, nullptr, nullptr), S_FALSE);
}

// Frames of a monochrome camera with hardware levels: the statistics block
// behind the pixels carries the levels at 2112 and 2120 and their valid
// flag in byte 2129.
struct HwFrame {
  static constexpr size_t kPixels = 64 * 32;
  // The default block of 2130 bytes is the shortest that still holds the valid flag at 2129. The
  // pixels are all 90.
  explicit HwFrame(size_t block = 2130) : raw(kPixels + block, 90), out(kPixels) {}
  void Report(uint8_t low, uint8_t high, bool valid) {
    raw[kPixels + 2112] = low;
    raw[kPixels + 2113] = 0x77;  // only the lowest byte counts
    raw[kPixels + 2120] = high;
    // An invalid report still writes a nonzero byte, so a reader that took any nonzero value as
    // valid would fail the tests.
    raw[kPixels + 2129] = valid ? 1 : 0x10;
  }
  void Process(PlBase& pl) {
    // The full buffer size goes along so that the pass can tell whether the block behind the
    // pixels is complete.
    PL_ProcessFrame(&pl, raw.data(), out.data(), nullptr, 1, false, raw.size());
  }
  std::vector<uint8_t> raw, out;
};

TEST(HardwareLevels, ValidLevelsSetAllFourChannelsAndRaiseEventTwelveOnce) {
  HwRig hw;
  std::vector<uint32_t> events;
  hw.rig.pl.onEvent = [&](uint32_t e) { events.push_back(e); };
  HwFrame frame;
  frame.Report(20, 220, false);
  frame.Process(hw.rig.pl);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(hw.rig.pl.engine8->settings.levelLow[0], 0);
  frame.Report(20, 220, true);
  frame.Process(hw.rig.pl);
  EXPECT_EQ(events, std::vector<uint32_t>{12});
  const PlSettings& s = hw.rig.pl.engine8->settings;
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(s.levelLow[c], 20);
    EXPECT_EQ(s.levelHigh[c], 220);
  }
  // A software stage with the levels 20 and 220 would give (90 - 20) x 255 / 200 = 89, so even
  // this small difference shows whether the levels were applied twice.
  EXPECT_EQ(frame.out[0], 90);  // the device applied them: no software stage
}

TEST(HardwareLevels, AFrameTooShortForTheBlockIsNotRead) {
  HwRig hw;
  int events = 0;
  hw.rig.pl.onEvent = [&](uint32_t) { ++events; };
  // The level bytes at 2112 and 2120 do fit in this frame. Only the flag is cut off, and that
  // alone must keep the block from being used.
  HwFrame frame(2129);  // ends just before the valid flag
  frame.raw[HwFrame::kPixels + 2112] = 20;
  frame.Process(hw.rig.pl);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(hw.rig.pl.engine8->settings.levelLow[0], 0);
}

TEST(HardwareLevels, AutomaticModeOneStoresTheSecondReportedLevels) {
  HwRig hw;
  ASSERT_EQ(hw.rig.pl.SetLevelRangeV2(1, nullptr, nullptr, nullptr), S_OK);
  // Unlike modes 0 and 2, mode 1 stores nothing when it is set; the keys wait for levels reported
  // by the frames.
  EXPECT_FALSE(hw.Key("LevelRange"));
  HwFrame frame;
  frame.Report(10, 200, true);
  frame.Process(hw.rig.pl);
  EXPECT_FALSE(hw.Key("LevelRangeLow"));
  frame.Report(12, 210, true);
  frame.Process(hw.rig.pl);
  // The second report is stored as manual mode 0, so the next start restores fixed levels. 12 is
  // 0x0C and 210 is 0xD2, repeated for the four channels, while the running mode stays 1.
  EXPECT_EQ(hw.Key("LevelRange"), 0u);
  EXPECT_EQ(hw.Key("LevelRangeLow"), 0x0C0C0C0Cu);
  EXPECT_EQ(hw.Key("LevelRangeHigh"), 0xD2D2D2D2u);
  frame.Report(14, 220, true);
  frame.Process(hw.rig.pl);
  EXPECT_EQ(hw.Key("LevelRangeLow"), 0x0C0C0C0Cu);  // only the second
  EXPECT_EQ(hw.rig.pl.levelRangeMode.load(), 1);

  // In mode 2 nothing is stored from the frames.
  ASSERT_EQ(hw.rig.pl.SetLevelRangeV2(2, nullptr, nullptr, nullptr), S_OK);
  // Two frames are run because two valid reports were enough to store levels in mode 1. They still
  // report 14 and 220, so a store would change the key.
  frame.Process(hw.rig.pl);
  frame.Process(hw.rig.pl);
  EXPECT_EQ(hw.Key("LevelRangeLow"), 0x0C0C0C0Cu);
}

// --- Start step ---------------------------------------------------------------------------

struct StartCase {
  const char* name;
  // An empty optional leaves its key out of the configuration, which is a different case from a
  // stored 0.
  std::optional<int32_t> mode;
  std::optional<uint32_t> low, high;
  std::vector<std::string> sent;
  uint16_t mode_after;
};

// Manual levels are sent only if they differ from full range. A stored mode 1 comes back as manual
// with its stored levels, and a reset sends full range whatever levels are stored.
TEST(LevelRangeStart, RestoresTheStoredModeAndLevels) {
  const StartCase cases[] = {
      {"nothing stored", {}, {}, {}, {}, 0},
      {"full range", 0, 0u, 0xFFFFFFFFu, {}, 0},
      {"manual",
       0,
       0x10101010u,
       0xF0F0F0F0u,
       {"bWriteLevelRange(0,-,(16,16,16,16),(240,240,240,240))"},
       0},
      {"device levels without stored values", 2, {}, {}, {"bWriteLevelRange(2,-,-,-)"}, 2},
      {"reset stored unsigned",
       65534,
       0x10101010u,
       {},
       {"bWriteLevelRange(0,-,(0,0,0,0),(255,255,255,255))"},
       0xFFFE},
      {"reset stored signed",
       -2,
       {},
       {},
       {"bWriteLevelRange(0,-,(0,0,0,0),(255,255,255,255))"},
       0xFFFE},
      {"mode one is not restored",
       1,
       0x10101010u,
       0xF0F0F0F0u,
       {"bWriteLevelRange(0,-,(16,16,16,16),(240,240,240,240))"},
       0},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The rig is left unstarted because the keys must be in the configuration before the two start
    // steps read them.
    HwRig hw(false);
    // Written as a signed number so that both spellings of the reset can be stored: -2 and 65534
    // share the low 16 bits 0xFFFE.
    if (c.mode) hw.cfg.PutInt("LevelRange", *c.mode);
    if (c.low) hw.cfg.PutU32("LevelRangeLow", *c.low);
    if (c.high) hw.cfg.PutU32("LevelRangeHigh", *c.high);
    hw.rig.pl.InitPipeLineStep1(0);
    hw.rig.pl.InitPipeLineStep2();
    // The start makes other device calls too, so the list is narrowed to the level writes; an
    // empty list means that none was sent.
    EXPECT_EQ(hw.rig.cam.Only({"bWriteLevelRange"}), c.sent);
    EXPECT_EQ(hw.rig.pl.levelRangeMode.load(), c.mode_after);
  }
}

}  // namespace
}  // namespace zecam::test
