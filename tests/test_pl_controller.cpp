// The pipeline controller: construction for a model, default pixel format,
// geometry queries, frame-grab entry, defect lists, factory reset and the
// engine callback table.

#include <gtest/gtest.h>

#include <cstring>

#include "api/implcfg.h"
#include "pipeline/pl_engine_settings.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

struct DefaultFormatCase {
  const char* name;
  uint64_t flags;
  uint8_t prefer_wide;
  uint8_t expected;
};

class DefaultPixelFormat : public ::testing::TestWithParam<DefaultFormatCase> {};

// The preference goes into the descriptor before PlbConstruct, because construction chooses the
// format. Both the return value and the stored pixelFormat are checked, since PlbIsWide goes by
// the field.
TEST_P(DefaultPixelFormat, FollowsTheModelFlags) {
  const DefaultFormatCase& c = GetParam();
  TestModel m(c.flags, 64, 32);
  m.desc.high_depth_default = c.prefer_wide;
  TestPipeline pl;
  pl.PlbConstruct(m.desc, nullptr, 1, 1, 0);
  EXPECT_EQ(pl.PlbDefaultPixelFormat(), c.expected);
  EXPECT_EQ(pl.pixelFormat, c.expected);
}

// With format 0 offered, a deeper format needs both the preference and Bit(6): Bit(13) then gives
// 2, and otherwise 0 stays. Bits 12 and 15 together give 4, but Bit(34) wins over Bit(15) and
// gives 11. Without format 0, Bit(30) gives 8 with or without the preference, Bit(33) goes before
// Bit(32), and Bit(13) alone falls back to 0.
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultPixelFormat,
    ::testing::Values(
        DefaultFormatCase{"Only8", kFormat0, 0, 0},
        DefaultFormatCase{"WideNotPreferred", kFormat0 | Bit(13) | Bit(6), 0, 0},
        DefaultFormatCase{"PreferWideNeedsUsb3", kFormat0 | Bit(13), 1, 0},
        DefaultFormatCase{"PreferWide12", kFormat0 | Bit(13) | Bit(6), 1, 2},
        DefaultFormatCase{"PreferWidest", kFormat0 | Bit(12) | Bit(15) | Bit(6), 1, 4},
        DefaultFormatCase{"PreferPacked11First", kFormat0 | Bit(34) | Bit(15) | Bit(6), 1, 11},
        DefaultFormatCase{"OnlyFormat8", Bit(30) | Bit(15), 0, 8},
        DefaultFormatCase{"OnlyFormat8WhateverWide", Bit(30) | Bit(15) | Bit(6), 1, 8},
        DefaultFormatCase{"No0Format7", Bit(29), 0, 7},
        DefaultFormatCase{"No0Format9", Bit(32), 0, 9},
        DefaultFormatCase{"No0Format10Before9", Bit(32) | Bit(33), 0, 10},
        DefaultFormatCase{"No0Nothing", Bit(13), 0, 0}),
    [](const auto& info) { return info.param.name; });

// These values must be in place before an engine exists, so HasEngine is still false at the end.
// formatSupported is indexed by format number and not packed: two formats fill slots 0 and 2.
TEST(PlBaseConstruct, TakesTheModelDefaults) {
  TestModel m(kFormat0 | Bit(13) | kModelBinSkip | kModelTecOnOff | kModelPreciseFrameRate, 64, 32);
  m.desc.default_fan = 2;
  m.desc.default_tec_target = -50;
  TestPipeline pl;
  pl.PlbConstruct(m.desc, nullptr, 1, 3, 4096);
  EXPECT_EQ(pl.formatCount, 2);
  EXPECT_EQ(pl.formatSupported[0], 1);
  EXPECT_EQ(pl.formatSupported[2], 1);
  EXPECT_EQ(pl.readoutMode, 1u);
  EXPECT_EQ(pl.tec, 1u);
  EXPECT_EQ(pl.preciseInUse, 1);
  EXPECT_EQ(pl.fanSpeed, 2);
  EXPECT_EQ(pl.tecTarget, -50);
  EXPECT_EQ(pl.aeMaxTime, 350000u);
  EXPECT_EQ(pl.aeMaxGain, 500);
  ASSERT_EQ(pl.defectLists.size(), 3u);
  EXPECT_EQ(pl.defectLists[0].count, -1);
  EXPECT_FALSE(pl.HasEngine());
  ASSERT_NE(pl.PlbRawBuffer(), nullptr);
  // The raw buffer must start on a 1024-byte boundary, which plain operator new does not promise.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pl.PlbRawBuffer()) % 1024, 0u);
}

// The white balance mode is part of the preset identity, so one camera has different names and
// keys in the two modes.
TEST(PlBaseConstruct, PresetNameCarriesTheWhiteBalanceMode) {
  TestModel m(kFormat0, 64, 32);
  Implcfg tt("QT99 Camera", "");
  Implcfg rgb("QT99 Camera", "wb=rgb");
  TestPipeline a, b;
  a.PlbConstruct(m.desc, &tt, 1, 1, 0);
  b.PlbConstruct(m.desc, &rgb, 1, 1, 0);
  EXPECT_STREQ(a.presetName, "QT99 Camera");
  EXPECT_STREQ(a.presetKey, "pgt");
  EXPECT_STREQ(b.presetName, "QT99 Camera@WBRGB");
  EXPECT_STREQ(b.presetKey, "pgt@WBRGB");

  // The name holds at most 63 characters and the suffix takes 6, so the 80-character name is cut
  // to 57 first: 57 + 6 = 63. Cutting after the suffix was added would lose it and give both modes
  // the same name.
  const std::string long_name(80, 'N');
  Implcfg long_rgb(long_name.c_str(), "wb=rgb");
  TestPipeline c;
  c.PlbConstruct(m.desc, &long_rgb, 1, 1, 0);
  EXPECT_EQ(std::strlen(c.presetName), 63u);
  EXPECT_STREQ(c.presetName + 57, "@WBRGB");
}

// The region, or the full frame if none is set, is divided by the low nibble and then rounded down
// to even. The high bits must be masked off: 0x83 divides by 3, while the whole byte would leave 4
// of 640 columns.
TEST(PlBaseGeometry, FinalSizeTakesTheBinningFactorFromTheLowNibble) {
  TestModel m(kFormat0, 640, 480);
  Rig rig(m.desc);
  int w = 0, h = 0;
  rig.pl.PlbFinalSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  rig.cam.binning = 0x83;  // average, factor 3
  rig.pl.PlbFinalSize(&w, &h);
  EXPECT_EQ(w, 212);  // 213 made even
  EXPECT_EQ(h, 160);
  rig.cam.binning = 0x42;
  rig.cam.roi = Rect{10, 20, 110, 70};
  rig.pl.PlbFinalSize(&w, &h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 24);  // 25 made even
}

TEST(PlBaseGeometry, FrameTimeoutAndWideness) {
  TestModel m(kFormat0 | Bit(13), 64, 32);
  Rig rig(m.desc);
  rig.pl.expoMax = 2000000;
  EXPECT_EQ(rig.pl.PlbFrameTimeout(), 5000);
  // A no-frame time-out of the caller's own limits a read's wait for data
  // to the current exposure and that time-out; none, or automatic, does not.
  EXPECT_EQ(rig.pl.PlbFrameQuietLimit(), -1);
  // Exposure is in microseconds and the limits are in milliseconds: 20500 / 1000 gives 20, the
  // half millisecond is dropped, and 20 + 1000 = 1020.
  rig.pl.sentExpoTime = 20500;
  rig.pl.noFrameTimeoutMs = 1000;
  EXPECT_EQ(rig.pl.PlbFrameQuietLimit(), 1020);
  // An hour in microseconds does not fit a signed 32-bit integer, so the division must come before
  // any conversion to int: 3600000 + 1000 = 3601000.
  rig.pl.sentExpoTime = 3600000000u;
  EXPECT_EQ(rig.pl.PlbFrameQuietLimit(), 3601000);
  // In this trigger mode both limits become -1, although expoMax and noFrameTimeoutMs are still
  // set.
  rig.cam.trigger_mode = 1;
  EXPECT_EQ(rig.pl.PlbFrameTimeout(), -1);
  EXPECT_EQ(rig.pl.PlbFrameQuietLimit(), -1);
  EXPECT_FALSE(rig.pl.PlbIsWide());
  rig.pl.pixelFormat = 2;
  EXPECT_TRUE(rig.pl.PlbIsWide());
}

// The codes cover positive, zero and negative results. Five grabs make five reads, so a failing
// read is neither repeated nor turned into another code.
TEST(PlBaseFrames, GrabPassesTheReaderCodeThrough) {
  TestModel m(kFormat0, 64, 32);
  Rig rig(m.desc);
  RawFrame frame;
  for (int code : {1, 0, -3, -2, -7}) {
    rig.pl.read_result = code;
    EXPECT_EQ(rig.pl.PlbGrabFrame(frame, 64, 32, nullptr, nullptr), code);
  }
  EXPECT_EQ(rig.pl.reads, 5);
}

TEST(PlBaseFrames, FillFrameInfoWritesAPendingRoiAndMarksSmallerRegions) {
  TestModel m(kFormat0, 640, 480);
  Rig rig(m.desc);
  RawFrame frame;
  rig.pl.PlbFillFrameInfo(frame);
  EXPECT_EQ(frame.roi_active[0], 0);
  EXPECT_TRUE(rig.cam.calls.empty());

  // Filling in the info is what sends a pending region to the camera, and it clears the flag. Slot
  // 0 describes roi and slot 1 roi_normalized: 320 by 480 is smaller than the sensor and marks
  // slot 0, while the full-size roi_normalized leaves slot 1 clear.
  rig.cam.roi_pending = 1;
  rig.cam.roi = Rect{0, 0, 320, 480};
  rig.cam.roi_normalized = Rect{0, 0, 640, 480};
  rig.pl.pixelFormat = 0;
  rig.pl.PlbFillFrameInfo(frame);
  EXPECT_EQ(rig.cam.roi_pending, 0);
  EXPECT_EQ(rig.cam.calls, std::vector<std::string>{"bWriteRoi"});
  EXPECT_EQ(frame.roi_active[0], 1);
  EXPECT_EQ(frame.roi_active[1], 0);
  EXPECT_EQ(frame.roi[0], (Rect{0, 0, 320, 480}));

  rig.cam.roi_normalized = Rect{0, 0, 320, 240};
  rig.pl.PlbFillFrameInfo(frame);
  EXPECT_EQ(frame.roi_active[1], 1);
}

// Columns 1 and 639 and row 479 belong to the border of a 640 by 480 frame, so those entries get
// valid = 0. A coordinate outside the frame is also set to 0, for 700 as for -5, not to the
// nearest edge.
TEST(PlBaseDefects, PreparationMarksBorderAndOutsideEntries) {
  TestModel m(kFormat0, 640, 480);
  Rig rig(m.desc);
  rig.pl.defectLists[1].entries = {{1, 100, 9},   {639, 100, 9}, {700, 100, 9},
                                   {300, 200, 9}, {300, 479, 9}, {-5, -5, 9}};
  rig.pl.PlbPrepareDefectList(1, 640, 480);
  // A reference into the controller's own list: it sees the marks made in place and the 7 written
  // below, which a copy would miss.
  const auto& e = rig.pl.defectLists[1].entries;
  EXPECT_EQ(e[0].valid, 0);
  EXPECT_EQ(e[1].x, 639);
  EXPECT_EQ(e[1].valid, 0);
  EXPECT_EQ(e[2].x, 0);
  EXPECT_EQ(e[2].valid, 0);
  EXPECT_EQ(e[3].valid, 1);
  EXPECT_EQ(e[4].valid, 0);
  EXPECT_EQ(e[5].x, 0);
  EXPECT_EQ(e[5].y, 0);
  // Prepared once: a second pass keeps the marks.
  rig.pl.defectLists[1].entries[3].valid = 7;
  rig.pl.PlbPrepareDefectList(1, 640, 480);
  EXPECT_EQ(e[3].valid, 7);
  // Indices outside the list array are ignored.
  rig.pl.PlbPrepareDefectList(4, 640, 480);
  rig.pl.PlbPrepareDefectList(-1, 640, 480);
  EXPECT_EQ(rig.pl.PlbResetDefectLists(), 4);
  EXPECT_TRUE(rig.pl.defectLists[1].entries.empty());
}

// The handler is attached after PlbNew, so events of engine creation stay out of the list.
// Comparing the whole vector demands exactly one event for the reset, not one per changed setting.
TEST(PlBaseReset, FactoryResetClearsRoiAndBinningAndRaisesItsEvent) {
  TestModel m(kFormat0 | kModelTrigSoft, 640, 480);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  std::vector<uint32_t> events;
  rig.pl.onEvent = [&](uint32_t e) { events.push_back(e); };
  rig.cam.roi = Rect{0, 0, 10, 10};
  rig.cam.roi_list.push_back(Rect{0, 0, 2, 2});
  rig.cam.roi_pending = 1;
  rig.cam.binning = 0x84;
  rig.cam.trigger_mode = 1;
  rig.pl.ResetToFactory();
  EXPECT_TRUE(rig.cam.roi.IsEmpty());
  EXPECT_TRUE(rig.cam.roi_list.empty());
  EXPECT_EQ(rig.cam.roi_pending, 0);
  EXPECT_EQ(rig.cam.binning, 1);
  EXPECT_EQ(rig.cam.trigger_mode, 0);
  EXPECT_EQ(events, std::vector<uint32_t>{0x8001});
}

TEST(PlBaseCallbacks, OneShotSlotsFireOnceAndGainsArriveRelative) {
  TestModel m(kFormat0, 64, 32);
  Rig rig(m.desc);
  int fired = 0;
  int32_t got[3] = {};
  // Gains come in with 128 as neutral and are passed on relative to it: 200 becomes 72 and 100
  // becomes -28. The slot is used up by the first call, so the second one leaves fired at 1.
  rig.pl.SetAwbInitDone([&](const int32_t* g) {
    ++fired;
    std::copy(g, g + 3, got);
  });
  const int32_t gains[3] = {128, 200, 100};
  rig.pl.AwbGainsDone(gains);
  rig.pl.AwbGainsDone(gains);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 72);
  EXPECT_EQ(got[2], -28);

  int tt = 0;
  rig.pl.SetAwbOnceDone([&](int32_t t, int32_t i) { tt = t + i; });
  rig.pl.AwbTempTintDone(6500, 1000);
  EXPECT_EQ(tt, 7500);
  uint16_t bb = 0;
  rig.pl.SetAbbOnceDone([&](const uint16_t* b) { bb = b[2]; });
  const uint16_t black[3] = {1, 2, 3};
  rig.pl.AbbDone(black);
  EXPECT_EQ(bb, 3);

  std::vector<uint32_t> events;
  rig.pl.onEvent = [&](uint32_t e) { events.push_back(e); };
  rig.pl.EventProc(13);
  EXPECT_EQ(events, std::vector<uint32_t>{13});
}

// The table sizes match the depths passed with them: 4096 entries for 12 bits and 256 for 8. A
// call that is held back leaves no entry in the camera's log.
TEST(PlBaseCallbacks, IspEntriesNeedTheIspAndNoRawMode) {
  TestModel m(kFormat0 | Bit(30) | Bit(15) | kModelIsp, 64, 32);
  Implcfg cfg("QT99", "");
  Rig rig(m.desc, &cfg);
  const std::vector<uint16_t> table(4096);
  const std::vector<uint8_t> bytes(256);
  const int32_t gains[3] = {256, 256, 256};
  rig.pl.IspGamma(table.data(), 12);
  rig.pl.IspWhiteBalance(gains);
  EXPECT_TRUE(rig.cam.calls.empty());  // no ISP yet

  rig.pl.hasIsp = 1;
  rig.pl.IspGamma(table.data(), 12);
  rig.pl.IspGamma(bytes.data(), 8);
  rig.pl.IspWhiteBalance(gains);
  // The table goes out at the depth it was built for.
  EXPECT_EQ(rig.cam.calls, (std::vector<std::string>{"IspSetGamma(12)", "IspSetGamma(8)",
                                                     "IspSetWB(256,256,256)"}));

  rig.cam.calls.clear();
  rig.cam.skip_gamma = true;
  rig.pl.IspGamma(table.data(), 12);
  // The pipeline sees a change of raw_mode made after construction, as it uses the caller's
  // configuration object. skip_gamma is turned off again so that raw mode alone holds the gamma
  // call back.
  cfg.raw_mode = 1;
  rig.cam.skip_gamma = false;
  rig.pl.IspGamma(table.data(), 12);
  rig.pl.IspWhiteBalance(gains);
  EXPECT_TRUE(rig.cam.calls.empty());
}

}  // namespace
}  // namespace zecam::test

namespace zecam::test {
namespace {

// The status word has two forms. A small value is a switch: 1 fails with E_UNEXPECTED while there
// is nothing to switch on, and 7 is invalid. With 0xFF in the top byte the rest sets ffcAverage:
// 0xFF000010 gives 16, while 0 and 256 are refused.
TEST(PlBaseFieldStatus, StatusWordTable) {
  TestModel m(kFormat0, 64, 32);
  Rig rig(m.desc);
  EXPECT_EQ(rig.pl.PL_SetFfcStatus(0), E_UNEXPECTED);  // no engine
  rig.pl.PlbNew(nullptr);
  int notices = 0;
  rig.pl.onDfcDone = [&] { ++notices; };
  EXPECT_EQ(rig.pl.PL_SetFfcStatus(1), E_UNEXPECTED);
  EXPECT_EQ(rig.pl.PL_SetFfcStatus(0xFF000010u), S_OK);
  EXPECT_EQ(rig.pl.engine8->ffcAverage, 16);
  EXPECT_EQ(rig.pl.PL_SetFfcStatus(0xFF000000u), E_INVALIDARG);
  EXPECT_EQ(rig.pl.PL_SetFfcStatus(0xFF000100u), E_INVALIDARG);
  EXPECT_EQ(rig.pl.PL_SetFfcStatus(7), E_INVALIDARG);
  // S_FALSE still passes the SUCCEEDED test, so a caller that must know whether something was
  // dropped has to compare with S_OK. A real drop, below, clears both the present and the enabled
  // flag.
  EXPECT_EQ(rig.pl.PL_SetDfcStatus(0xFFFFFFFFu), S_FALSE);  // nothing to drop
  rig.pl.engine8->dfcPresent = 1;
  EXPECT_EQ(rig.pl.PL_SetDfcStatus(1), S_OK);
  EXPECT_EQ(rig.pl.engine8->dfcEnabled, 1);
  EXPECT_EQ(rig.pl.PL_SetDfcStatus(0xFFFFFFFFu), S_OK);
  EXPECT_EQ(rig.pl.engine8->dfcPresent, 0);
  EXPECT_EQ(rig.pl.engine8->dfcEnabled, 0);
  EXPECT_EQ(notices, 1);
}

}  // namespace
}  // namespace zecam::test
