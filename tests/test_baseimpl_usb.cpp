// The camera instance on an emulated USB camera: the factory opens the
// device, identity comes from the camera, and reboot and raw vendor
// requests reach it as the journal shows.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/handle.h"
#include "api/model_table.h"
#include "api/zecam.h"
#include "camera_plug.h"
#include "camera_test_support.h"
#include "device/usb.h"
#include "device/usb_protocol.h"
#include "usbsim.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

constexpr uint8_t kBus = 4;
constexpr uint8_t kAddress = 9;

class EmulatedCamera : public testing::Test {
 protected:
  void SetUp() override { sim::RemoveAllDevices(); }
  void TearDown() override {
    cam_.reset();
    sim::RemoveAllDevices();
  }

  // Plugs the camera and builds it with its factory.
  void Open(sim::DeviceConfig config = {}, const sim::Fault* fault = nullptr) {
    const ModelDesc* row = FindModelRow(kVendorId, sim::kQM01ProductId);
    ASSERT_NE(row, nullptr);
    config.model = "QM01";
    id_ = sim::PlugUnpaced(kBus, kAddress, config);
    ASSERT_NE(id_, sim::kNoDevice);
    if (fault) sim::InjectFault(id_, *fault);
    const std::string camera_id = sim::CameraId(kBus, kAddress, sim::kQM01ProductId);
    cam_ = MakeCamera<SimCamera>(*row, NewConfig(), camera_id.c_str());
  }

  sim::DeviceId id_ = sim::kNoDevice;
  std::unique_ptr<SimCamera> cam_;
};

TEST_F(EmulatedCamera, IdentityComesFromTheCamera) {
  sim::DeviceConfig config;
  config.fpga = 0x0213;
  config.fw_version = "0123456789ABCDEF";  // all 16 bytes of the answer
  config.hw_version = "1.2";
  Open(config);
  ASSERT_EQ(cam_->dev->HrOpen, S_OK);
  ASSERT_EQ(cam_->usb, static_cast<CUsb*>(&cam_->hw()));
  BaseImpl& b = *cam_;

  char text[kVersionBytes];
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(b.get_FpgaVersion(text), S_OK);
  EXPECT_STREQ(text, "2.19");
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(b.get_FwVersion(text), S_OK);
  EXPECT_EQ(std::string(text), "0123456789ABCDEF") << "the whole text, terminated";
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(b.get_HwVersion(text), S_OK);
  EXPECT_STREQ(text, "1.2");
  uint16_t revision = 0;
  ASSERT_EQ(b.get_Revision(&revision), S_OK);
  EXPECT_EQ(revision, 256);
  const ModelDesc* row = FindModelRow(kVendorId, sim::kQM01ProductId);
  ASSERT_NE(row, nullptr);
  uint16_t vid = 0, pid = 0;
  ASSERT_EQ(b.query_VidPid(&vid, &pid), S_OK);
  EXPECT_EQ(vid, kVendorId);
  EXPECT_EQ(pid, row->pid[0]);
  char name[64];
  ASSERT_EQ(b.get_ModelName(name), S_OK);
  EXPECT_STREQ(name, row->pub.name);

  // The information block as the defect-table loader leaves it.
  std::memcpy(cam_->pl->infoBlock, "QX230115093000AB1234567890CDEFG", 32);
  cam_->pl->infoBlockPresent = 1;
  char date[9];
  ASSERT_EQ(b.get_ProductionDate(date), S_OK);
  EXPECT_STREQ(date, "20230115");
  char serial[33];
  ASSERT_EQ(b.get_SerialNumber(serial), S_OK);
  EXPECT_STREQ(serial, "QX230115093000AB1234567890CDEFG");
}

TEST_F(EmulatedCamera, RebootWaitsThenSendsItsRequest) {
  Open();
  ASSERT_EQ(cam_->dev->HrOpen, S_OK);
  sim::ClearJournal(id_);
  const int64_t start = clk::NowMs();
  ASSERT_EQ(static_cast<BaseImpl&>(*cam_).reboot_Device(), S_OK);
  EXPECT_GE(clk::NowMs() - start, 30);
  const std::vector<sim::JournalEntry> setups = sim::SetupPackets(id_);
  ASSERT_EQ(setups.size(), 1u);
  EXPECT_EQ(sim::FormatJournal(setups), "setup 40 fe 0000 0000 0\n");
}

TEST_F(EmulatedCamera, RawVendorRequestsPlainAndScrambled) {
  Open();
  ASSERT_EQ(cam_->dev->HrOpen, S_OK);
  BaseImpl& b = *cam_;
  sim::ClearJournal(id_);

  // LED 0, state 2, period 500: index (led << 8) | state.
  EXPECT_EQ(b.DllVenReq(0, usbproto::kReqLed, 0, 500, 2, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(sim::Led(id_).state, 2);
  EXPECT_EQ(sim::Led(id_).period, 500);

  // A register read scrambled as the camera's own: the ready register.
  const uint16_t r = usbproto::ScrambleWord(sim::SessionWord(id_));
  uint8_t answer[2] = {};
  uint32_t moved = 0;
  EXPECT_EQ(b.DllVenReq(1, usbproto::kReqReadReg, 1, 0, 0xFFFF, answer, 2, &moved), S_OK);
  EXPECT_EQ(moved, 2u);
  EXPECT_EQ(answer[0] << 8 | answer[1], 0x1291);
  const std::vector<sim::JournalEntry> setups = sim::SetupPackets(id_);
  ASSERT_EQ(setups.size(), 2u);
  EXPECT_EQ(setups[1].value, r);
  EXPECT_EQ(setups[1].index, 0xFFFF ^ r);
}

// The export is called by applications: a request that names a length but
// gives no buffer is refused before anything is sent, in either direction.
TEST_F(EmulatedCamera, RawVendorRequestWithoutItsBufferIsRefused) {
  Open();
  ASSERT_EQ(cam_->dev->HrOpen, S_OK);
  const HZecam handle = HandleOf(static_cast<IVexocam*>(cam_.get()));
  sim::ClearJournal(id_);
  uint32_t moved = 7;
  for (const uint32_t direction : {0u, 1u}) {
    EXPECT_EQ(DllVenReq(handle, 0, usbproto::kReqReadReg, direction, 0, 0, nullptr, 8, &moved),
              E_POINTER)
        << "direction " << direction;
  }
  EXPECT_EQ(moved, 7u);
  EXPECT_TRUE(sim::SetupPackets(id_).empty());
  // No buffer and no length is a plain request.
  EXPECT_EQ(DllVenReq(handle, 0, usbproto::kReqLed, 0, 500, 2, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(sim::Led(id_).state, 2);
}

TEST_F(EmulatedCamera, LedThroughTheOpenDevice) {
  Open();
  EXPECT_EQ(static_cast<BaseImpl&>(*cam_).put_LEDState(1, 3, 250), S_OK);
  EXPECT_EQ(sim::Led(id_).index, 1);
  EXPECT_EQ(sim::Led(id_).state, 3);
  EXPECT_EQ(sim::Led(id_).period, 250);
}

TEST_F(EmulatedCamera, FailedOpenIsAnsweredWithoutTraffic) {
  const sim::Fault wrong_answer{sim::FaultKind::kWrongAuthAnswer};
  Open({}, &wrong_answer);
  EXPECT_EQ(cam_->dev->HrOpen, E_DATA);
  sim::ClearJournal(id_);
  EXPECT_EQ(static_cast<BaseImpl&>(*cam_).put_LEDState(1, 3, 250), E_DATA);
  EXPECT_TRUE(sim::SetupPackets(id_).empty());
}

}  // namespace
}  // namespace zecam::test
