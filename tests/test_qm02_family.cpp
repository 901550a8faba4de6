// What the five cameras of the 5440 x 3648 sensor (QM02 to QM06) do alike,
// on the emulated bus: the factory's values, the FPGA ready poll, the gain
// code, the black level, the trigger-mode switch, fan, temperature and
// stop, the FPGA version and the size of a full frame.  Each behaviour is
// one table over the models.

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
  clk::SetSpeedupForTesting(4);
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
    if (model->generation == Generation::kPlain)
      EXPECT_GT(reads, 21u) << "read first, 30 ms between reads";
    else
      EXPECT_LE(reads, 21u) << "100 ms before each read";
    camera.reset();

    // The factory answers null for a camera that does not open.
    clk::SetSpeedupForTesting(50);
    EXPECT_EQ(model->factory(id.c_str(), new Implcfg(model->display_name, ""), &Row(*model).pub),
              nullptr);
    clk::SetSpeedupForTesting(4);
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
