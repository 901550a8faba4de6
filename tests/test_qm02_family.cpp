// What the five cameras of the 5440 x 3648 sensor (QM02 to QM06) do alike
// or in parallel, on the emulated bus: the factory's values, the FPGA ready
// poll, the gain code, the black level, the trigger-mode switch, fan,
// temperature and stop, the speed tables, the exposure, region alignment,
// the V2 and plain trigger, a failed start-up and the size of a full frame.
// Each behaviour is one table over the models.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/usb_protocol.h"
#include "qm02_family_test_support.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

using FamilyTest = FamilyCameraTest;

// --- Factory and open --------------------------------------------------------------------

TEST_F(FamilyTest, FactoryBuildsEachModelWithItsValues) {
  for (const FamilyModel* model : kFamilyModels) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    ASSERT_NE(cam_, nullptr);
    EXPECT_EQ(Dev().HrOpen, S_OK);
    EXPECT_EQ(cam_->maxFrameBytes, 39702144u);
    EXPECT_EQ(Pl().rawBufferSize, 39702144u);
    EXPECT_EQ(Pl().bayerOrder, model->mono ? 4 : 1);
    EXPECT_EQ(Pl().defectLists.size(), model->generation == Generation::kPlain ? 3u : 4u)
        << "one defect list per resolution";
    EXPECT_EQ(Pl().expoMin, 264u);
    EXPECT_EQ(Pl().expoMax, 1000000000u);
    EXPECT_EQ(Pl().expoTime, 10000u);
    EXPECT_EQ(Pl().videoModeTime, 10000u);
    EXPECT_EQ(Pl().triggerModeTime, 5000000u);
    EXPECT_EQ(Pl().PlbGetTECVoltageRange(), 0u);
    EXPECT_EQ(Dev().res_index, &Pl().resolutionIndex);
    EXPECT_EQ(Pl().device, &Dev());
    EXPECT_EQ(Family().lineLength, 2320);
    switch (model->generation) {
      case Generation::kV3:
        EXPECT_EQ(As<CQM02FamilyV3>().fullFrameHeight, 3728);
        EXPECT_FALSE(As<CQM02FamilyV3>().longExposure);
        break;
      case Generation::kV2:
        EXPECT_EQ(As<CQM02FamilyV2>().fullFrameHeight, 3648);
        break;
      case Generation::kPlain:
        break;
    }
    uint16_t version = 0;
    EXPECT_EQ(cam_->usb->ReadFpgaVersion(&version), S_OK);
    EXPECT_EQ(version, 0x0400) << "register 0xFEFF";
    EXPECT_NE(Pl().Engine8(), nullptr) << "the first open made the engine";
  }
}

// V3 and V2 pause 100 ms before each read of the ready word; QM04 reads at
// once and pauses 30 ms after a miss, so it reads more often.  A word that
// never turns ready fails the open after 2 s with 0x8007001F.
TEST_F(FamilyTest, ReadyPollOfEachModel) {
  // The poll's pauses move library time by their length, so each model
  // makes exactly the reads its pauses allow in 2 s, on any machine.
  clk::StepSleepsOfThisThreadForTesting();
  for (const FamilyModel* model : kFamilyModels) {
    SCOPED_TRACE(model->class_name);
    const std::string id = Plug(*model);
    sim::InjectFault(id_, sim::Fault{sim::FaultKind::kNeverReady});
    std::unique_ptr<BaseImpl> camera(
        model->unopened(Row(*model), new Implcfg(model->display_name, ""), id.c_str()));
    const int64_t start = clk::NowMs();
    camera->OpenDevice();
    EXPECT_EQ(camera->dev->HrOpen, static_cast<HRESULT>(0x8007001F));
    EXPECT_GT(clk::NowMs() - start, 2000);
    size_t reads = 0;
    for (const sim::JournalEntry& e : sim::SetupPackets(id_))
      if (e.request == usbproto::kReqReadReg) ++reads;
    reads /= 2;  // latch and answer
    // About 2000 / 30 reads against 2000 / 100.
    if (model->generation == Generation::kPlain) {
      EXPECT_GE(reads, 60u) << "read first, 30 ms between reads";
      EXPECT_LE(reads, 68u) << "read first, 30 ms between reads";
    } else {
      EXPECT_GE(reads, 19u) << "100 ms before each read";
      EXPECT_LE(reads, 21u) << "100 ms before each read";
    }
    camera.reset();

    // The factory answers null for a camera that does not open.
    EXPECT_EQ(model->factory(id.c_str(), new Implcfg(model->display_name, ""), &Row(*model).pub),
              nullptr);
  }
}

// --- Shared register sequences -----------------------------------------------------------

TEST_F(FamilyTest, GainCodeIsTheLowElevenBitsOfTheNegativeQuotient) {
  struct Case {
    uint16_t percent;
    int code;  // 2048 - 204800 / percent
  };
  const Case cases[] = {{100, 0}, {200, 1024}, {400, 1536}, {5000, 2008}};
  for (const FamilyModel* model : kFamilyModels) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    ASSERT_NE(cam_, nullptr);
    for (const Case& c : cases) {
      HRESULT hr = E_FAIL;
      EXPECT_EQ(TrafficOf([&] { hr = Dev().SetExpoGain(c.percent); }),
                S(0x09, c.code & 0xFF) + S(0x0A, c.code >> 8))
          << c.percent;
      EXPECT_EQ(hr, S_OK);
    }
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(99), E_INVALIDARG); }), "");
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(0), E_INVALIDARG); }), "");
  }
}

TEST_F(FamilyTest, BlackLevelInTenBitUnits) {
  struct Case {
    uint8_t format;
    uint16_t level;
    int word;
  };
  const Case cases[] = {{kFormat8, 10, 40},
                        {kFormat8, 100, 400 & 0xFF},
                        {kFormat12, 1000, 250},
                        {kFormat12, 2000, 500 & 0xFF}};
  for (const FamilyModel* model : kFamilyModels) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    ASSERT_NE(cam_, nullptr);
    for (const Case& c : cases) {
      Pl().pixelFormat = c.format;
      EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetBlackLevel(c.level), S_OK); }), S(0x45, c.word))
          << c.level;
    }
  }
}

TEST_F(FamilyTest, TriggerModeSwitchEndsWithAFlush) {
  for (const FamilyModel* model : kFamilyModels) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    ASSERT_NE(cam_, nullptr);
    for (const uint8_t mode : {1, 0}) {
      Dev().trigger_mode = mode;
      const std::string traffic = TrafficOf([&] { Dev().ApplyTriggerMode(); });
      EXPECT_TRUE(EndsWith(traffic, F(0x0A00, mode ? 0 : 0xFFFF) + "flush\n")) << traffic;
    }
  }
}

TEST_F(FamilyTest, FanTemperatureAndStop) {
  for (const FamilyModel* model : kFamilyModels) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    ASSERT_NE(cam_, nullptr);
    const bool plain = model->generation == Generation::kPlain;
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetFan(2), S_OK); }), F(0x0C00, plain ? 1 : 2));
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetFan(0), S_OK); }), F(0x0C00, 0));

    int16_t tenths = 0;
    int16_t reported = 0;
    if (plain) {
      EXPECT_EQ(Dev().GetTemperature(&tenths), E_NOTIMPL);
      EXPECT_EQ(cam_->get_Temperature(&reported), E_NOTIMPL) << "no temperature on this model";
    } else {
      EXPECT_EQ(Dev().GetTemperature(&tenths), S_OK);
      EXPECT_EQ(tenths, 250) << "the board sensor by request 40";
      EXPECT_EQ(cam_->get_Temperature(&reported), S_OK);
      EXPECT_EQ(reported, 250);
      sim::SetTemperature(id_, 0, -40.5);
      EXPECT_EQ(Dev().GetTemperature(&tenths), S_OK);
      EXPECT_EQ(tenths, -405);
      // A failed request is no reading: the output keeps its value.
      sim::InjectFault(id_, sim::Fault{sim::FaultKind::kStall, usbproto::kReqBoardTemperature});
      tenths = 77;
      EXPECT_EQ(Dev().GetTemperature(&tenths), static_cast<HRESULT>(0x80004005));
      EXPECT_EQ(tenths, 77);
    }

    // The stream's stop: the fan goes off on V3 and V2 and stays on QM04.
    const std::string stop = TrafficOf([&] { cam_->StopCamera(); });
    if (model->generation == Generation::kV3) {
      EXPECT_EQ(stop.substr(0, F(0x0C00, 0).size()), F(0x0C00, 0)) << stop;
      EXPECT_TRUE(EndsWith(stop, F(0x0A00, 0))) << "then stopped:\n" << stop;
    } else {
      EXPECT_EQ(stop, (plain ? "" : F(0x0C00, 0)) + F(0x0A00, 0) + F(0x0A00, 0));
    }
  }
}

// --- Speed, exposure, regions, trigger: one table each over the models ---------------------

TEST_F(FamilyTest, LineLengthByModelLinkLevelResolutionAndWidth) {
  struct Case {
    const FamilyModel* model;
    bool usb2;
    uint16_t level;
    uint8_t resolution;
    bool wide;
    int line;
    uint16_t window_width = 0;  // V3: the window that scales the full mode's line
  };
  const Case cases[] = {
      // V3: in the full mode the level's base scaled by the window's width,
      // plus 32, at least 720 (USB 2: 7200); level 4 and above: 2160.
      {&kQM02Model, false, 0, 0, false, 2192, 5440},
      {&kQM02Model, false, 0, 0, false, 720, 1000},  // 2160 x 1000 / 5440 + 32 = 429
      {&kQM02Model, false, 0, 0, true, 2192, 2720},  // 4320 x 0.5 + 32
      {&kQM02Model, false, 1, 1, true, 2100, 5440},
      {&kQM02Model, false, 2, 2, false, 380, 5440},
      {&kQM02Model, false, 3, 3, true, 200, 5440},
      {&kQM02Model, false, 9, 1, false, 2160, 5440},
      {&kQM02Model, false, 9, 0, false, 2192, 5440},
      {&kQM02Model, true, 0, 0, true, 43232, 5440},
      {&kQM02Model, true, 3, 0, false, 7200, 1000},
      {&kQM02Model, true, 1, 2, true, 8000, 5440},
      {&kQM02Model, true, 2, 3, false, 1200, 5440},
      {&kQM05Model, false, 1, 0, false, 1472, 5440},
      // V2: no scaling; level 3 and above: 736 (USB 2 wide: 1472).
      {&kQM03Model, false, 0, 0, true, 2940},
      {&kQM03Model, false, 1, 1, false, 690},
      {&kQM03Model, false, 2, 1, false, 526},
      {&kQM03Model, false, 2, 2, true, 450},
      {&kQM03Model, false, 0, 3, true, 420},
      {&kQM03Model, false, 3, 0, true, 736},
      {&kQM03Model, false, 7, 2, false, 736},
      {&kQM03Model, true, 0, 0, true, 28800},
      {&kQM03Model, true, 1, 1, true, 13680},
      {&kQM03Model, true, 2, 3, false, 840},
      {&kQM03Model, true, 3, 0, true, 1472},
      {&kQM03Model, true, 5, 2, false, 736},
      {&kQM06Model, false, 1, 2, false, 360},
      // The plain map: its three modes.
      {&kQM04Model, false, 0, 0, false, 1472},
      {&kQM04Model, false, 0, 1, true, 860},
      {&kQM04Model, false, 1, 2, false, 288},
      {&kQM04Model, false, 2, 1, true, 430},
      {&kQM04Model, false, 6, 0, true, 736},
      {&kQM04Model, true, 0, 0, true, 29432},
      {&kQM04Model, true, 1, 1, false, 2494},
      {&kQM04Model, true, 2, 2, true, 1632},
      {&kQM04Model, true, 3, 2, true, 1472},
  };
  for (const Case& c : cases) {
    OpenOnce(*c.model, c.usb2);
    ASSERT_NE(cam_, nullptr);
    Pl().resolutionIndex = c.resolution;
    Pl().pixelFormat = c.wide ? kFormat12 : kFormat8;
    if (c.model->generation == Generation::kV3) As<CQM02FamilyV3>().windowWidth = c.window_width;
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetSpeed(c.level), S_OK); }),
              F(0x8000, c.line & 0xFFFF))
        << c.model->class_name << (c.usb2 ? " USB 2" : "") << " level " << c.level << " at "
        << int{c.resolution};
    EXPECT_EQ(Family().lineLength, c.line);
  }
}

// The shutter line and the frame length for an exposure: lines of the line
// length (V3 and V2 round, the plain map first takes the readout's clocks
// off), at least 4 (8 in the 3x3 mode); an exposure longer than the frame
// less 15 lines stretches the frame.
TEST_F(FamilyTest, ExposureByModel) {
  struct Case {
    const FamilyModel* model;
    uint8_t resolution;
    int32_t line;
    uint32_t microseconds;
    uint32_t shutter;
    uint32_t frame;
  };
  const Case cases[] = {
      {&kQM02Model, 0, 2192, 10000, 3509, 3728},  // 219 lines of the window's 3648 + 80
      {&kQM02Model, 0, 7200, 264, 3724, 3728},    // 2 lines: 4
      {&kQM02Model, 0, 0, 10000, 3724, 3728},     // no line length yet: 4
      {&kQM02Model, 0, 2192, 169515, 16, 3728},   // 3712 lines: the last that keep the frame
      {&kQM02Model, 0, 2192, 169880, 15, 3735},   // 3720 stretch it
      {&kQM02Model, 1, 520, 24094, 16, 2240},     // 2224 lines
      {&kQM02Model, 1, 520, 24104, 15, 2240},     // 2225: the frame is n + 15
      {&kQM02Model, 2, 250, 10000, 1793, 3713},   // 1920 lines
      {&kQM02Model, 3, 200, 30, 3736, 3744},      // 7 lines: 8
      {&kQM02Model, 3, 200, 40, 3734, 3744},      // 10 lines
      // 4,294,967,284 lines: beyond the longest frame, which is then the longest.
      {&kQM05Model, 1, 11, 984263336, 15, 0xFFFFFFFF},
      {&kQM06Model, 0, 14400, 264, 3724, 3728},
      {&kQM06Model, 3, 210, 30, 3736, 3744},
      {&kQM06Model, 2, 270, 1000000, 15, 177778 + 15},
      {&kQM04Model, 0, 736, 10000, 3077, 3728},  // (480000 - 209) / 736 = 651 lines
      {&kQM04Model, 0, 736, 50, 3724, 3728},     // 2 lines: 4
      {&kQM04Model, 0, 736, 4, 3724, 3728},      // shorter than the readout
      {&kQM04Model, 1, 258, 20, 3709, 3713},     // 3 lines
      {&kQM04Model, 1, 258, 40, 3707, 3713},     // 6 lines
      {&kQM04Model, 2, 214, 35, 3736, 3744},     // 7 lines: 8
      {&kQM04Model, 2, 214, 45, 3735, 3744},     // 9 lines
      {&kQM04Model, 0, 736, 1000000, 15, 65217 + 15},
  };
  for (const Case& c : cases) {
    OpenOnce(*c.model);
    ASSERT_NE(cam_, nullptr);
    Pl().resolutionIndex = c.resolution;
    Pl().pixelFormat = kFormat8;
    Family().lineLength = c.line;
    SetFullFrameHeight(3648);
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoTime(c.microseconds), S_OK); }),
              ShutterWords(c.shutter, c.frame))
        << c.model->class_name << " " << c.microseconds << " us at " << int{c.resolution};
  }
  // The exposure divides by the line length the speed wrote.
  OpenOnce(kQM04Model);
  Pl().resolutionIndex = 0;
  ASSERT_EQ(Dev().SetSpeed(0), S_OK);
  EXPECT_EQ(TrafficOf([&] { Dev().SetExpoTime(10000); }), ShutterWords(3728 - 325, 3728));
}

TEST_F(FamilyTest, RegionAlignmentByModel) {
  struct Case {
    const FamilyModel* model;
    uint8_t resolution;
    Rect in;
    Rect out;
  };
  const Case cases[] = {
      // V3: rows of 4, columns of 8; in the full mode the all-zero region is
      // the sensor and a region is at least 240 x 160.
      {&kQM02Model, 0, {0, 0, 0, 0}, {0, 0, 5440, 3648}},
      {&kQM02Model, 0, {0, 0, 100, 100}, {0, 0, 240, 160}},
      {&kQM02Model, 0, {5400, 0, 5440, 3648}, {5200, 0, 5440, 3648}},
      {&kQM02Model, 0, {0, 3600, 300, 3647}, {0, 3488, 304, 3648}},  // grows upward
      {&kQM02Model, 0, {13, 7, 1003, 1001}, {8, 4, 1008, 1004}},     // only aligned
      {&kQM02Model, 2, {13, 7, 101, 21}, {8, 4, 104, 24}},  // no minimum outside the full mode
      {&kQM02Model, 2, {0, 0, 0, 0}, {0, 0, 0, 0}},         // the full window of the mode
      {&kQM02Model, 0, {-20, -6, 100, 200}, {-24, -8, 216, 200}},  // off the sensor stays off
      {&kQM05Model, 0, {0, 0, 100, 100}, {0, 0, 240, 160}},
      // V2: columns of 80 (full and crop) or 48 (binned), at least 1800 lines.
      {&kQM03Model, 0, {0, 0, 0, 0}, {0, 0, 5440, 3648}},
      {&kQM03Model, 0, {0, 0, 100, 100}, {0, 0, 240, 1800}},
      {&kQM03Model, 0, {100, 0, 1000, 2000}, {80, 0, 1040, 2000}},
      {&kQM03Model, 0, {0, 3000, 240, 3600}, {0, 1800, 240, 3600}},
      {&kQM03Model, 0, {5400, 10, 5440, 1810}, {5200, 8, 5440, 1812}},
      {&kQM03Model, 1, {10, 10, 170, 30}, {0, 8, 240, 32}},
      {&kQM03Model, 2, {100, 10, 1000, 30}, {96, 8, 1008, 32}},
      {&kQM03Model, 3, {47, 0, 49, 4}, {0, 0, 96, 4}},
      {&kQM03Model, 2, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {&kQM06Model, 0, {0, 0, 100, 100}, {0, 0, 240, 1800}},
      // The plain map has no region: always the full frame.
      {&kQM04Model, 0, {0, 0, 100, 100}, {0, 0, 0, 0}},
      {&kQM04Model, 1, {96, 48, 576, 648}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    OpenOnce(*c.model);
    ASSERT_NE(cam_, nullptr);
    Pl().resolutionIndex = c.resolution;
    const Rect r = Dev().NormalizeRoi(c.in);
    EXPECT_EQ(r, c.out) << c.model->class_name << " " << c.in.left << "," << c.in.top << ","
                        << c.in.right << "," << c.in.bottom << " at " << int{c.resolution} << ": "
                        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

// V2 and the plain map stop the count, then write it; long exposures need
// nothing else.  A failed stop writes no count.
TEST_F(FamilyTest, TriggerCountOfV2AndThePlainMap) {
  for (const FamilyModel* model : {&kQM03Model, &kQM06Model, &kQM04Model}) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    ASSERT_NE(cam_, nullptr);
    for (const int count : {0, 0xFFFF, 1, 5}) {
      EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(static_cast<uint16_t>(count)), S_OK); }),
                TriggerCount(count));
    }
    SetExposure(6000000);
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(2), S_OK); }), TriggerCount(2));
    sim::InjectFault(id_, {sim::FaultKind::kStall, usbproto::kReqWriteReg});
    HRESULT hr = S_OK;
    EXPECT_EQ(TrafficOf([&] { hr = Dev().Trigger(3); }), "");
    EXPECT_LT(hr, 0);
  }
}

// The stream's start ends at the first failing write of the start-up.
TEST_F(FamilyTest, AFailedStartUpEndsTheSetup) {
  for (const FamilyModel* model : kFamilyModels) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    ASSERT_NE(cam_, nullptr);
    sim::InjectFault(id_, {sim::FaultKind::kStall, usbproto::kReqWriteReg});
    HRESULT hr = S_OK;
    EXPECT_EQ(TrafficOf([&] { hr = cam_->SetupResolution(0); }), "");
    EXPECT_LT(hr, 0);
  }
}

// --- Frames ----------------------------------------------------------------------------------

// A full frame of 12-bit samples with its trailer: 20 bytes on V3, 4 on the
// others; the trailer carries no sequence number.
TEST_F(FamilyTest, FullTwelveBitFrameAndItsTrailer) {
  std::vector<uint8_t> buffer(39702144);
  for (const FamilyModel* model : kFamilyModels) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    ASSERT_NE(cam_, nullptr);
    Pl().pixelFormat = kFormat12;
    ASSERT_GE(cam_->SetupResolution(0), 0);
    ASSERT_EQ(cam_->usb->VenReq({0, usbproto::kReqNewStart, 0, 0}, nullptr, 0, nullptr), S_OK);
    RunFlag running{1};
    RawFrame frame;
    frame.data = buffer.data();
    frame.capacity = buffer.size();
    frame.pixel_format = kFormat12;
    ASSERT_EQ(Pl().PlbReadFrame(frame, 5440, 3648, nullptr, &running), 1);
    EXPECT_EQ(frame.size, model->generation == Generation::kV3 ? 39690260u : 39690244u);
    EXPECT_EQ(frame.flags & (ZECAM_FRAMEINFO_FLAG_SEQ | ZECAM_FRAMEINFO_FLAG_TIMESTAMP), 0u);
  }
}

}  // namespace
}  // namespace zecam::test
