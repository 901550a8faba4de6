// Names stored on a camera, read and written by device id on the emulated
// bus: a camera never named, an empty name, the longest name, a name too
// long, the "@" and "$" forms of an id, and a device that is not there.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/hresult.h"
#include "api/zecam.h"
#include "device/usb_protocol.h"
#include "usbsim.h"

namespace zecam {
namespace {

namespace sim = usbsim;

// The tests plug one emulated camera and name it through the exported functions, with no camera
// opened first: the id alone finds the device. Its bus and address must therefore match those in
// SetUp. The bus is cleared before and after each test, so a stored name cannot reach the next
// one.
constexpr char kId[] = "vx-4-9-1351-4836";  // QM01 on bus 4, address 9

class CameraName : public testing::Test {
 protected:
  void SetUp() override {
    sim::RemoveAllDevices();
    sim::DeviceConfig config;
    config.model = "QM01";
    config.bus = 4;
    config.address = 9;
    device_ = sim::AddDevice(config);
    ASSERT_NE(device_, sim::kNoDevice);
  }
  void TearDown() override { sim::RemoveAllDevices(); }

  // A copy of the first 192 EEPROM bytes, for checking what was really stored.
  std::vector<uint8_t> NameBlock() {
    const std::vector<uint8_t> eeprom = sim::Eeprom(device_);
    return std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + 192);
  }

  sim::DeviceId device_ = sim::kNoDevice;
};

TEST_F(CameraName, NeverNamedThenNamedEmpty) {
  char name[64];
  // Filled to the end without a terminator, so a write anywhere in the buffer would show.
  memset(name, 'k', sizeof name);
  EXPECT_EQ(Zecam_get_Name(kId, name), E_UNEXPECTED);
  EXPECT_EQ(Zecam_put_Name(kId, ""), S_OK);
  // S_FALSE is a success code, yet the buffer is untouched; callers must not print it.
  EXPECT_EQ(Zecam_get_Name(kId, name), S_FALSE);
  EXPECT_EQ(std::string(name, sizeof name), std::string(64, 'k'));  // left as it was
}

// 63 characters and the terminator fill the 64-byte buffer exactly.
TEST_F(CameraName, LongestNameIsStoredWholeOneMoreIsRefused) {
  const std::string longest(63, 'n');
  ASSERT_EQ(Zecam_put_Name(kId, longest.c_str()), S_OK);
  char name[64] = {};
  ASSERT_EQ(Zecam_get_Name(kId, name), S_OK);
  EXPECT_EQ(std::string(name), longest);

  const std::vector<uint8_t> before = NameBlock();
  EXPECT_EQ(Zecam_put_Name(kId, std::string(64, 'm').c_str()), E_INVALIDARG);
  EXPECT_EQ(NameBlock(), before);
}

TEST_F(CameraName, MarkedIdsNameTheSameDevice) {
  char name[64] = {};
  ASSERT_EQ(DllputName((std::string("@") + kId).c_str(), "left"), S_OK);
  ASSERT_EQ(DllgetName(kId, name), S_OK);
  EXPECT_STREQ(name, "left");
  ASSERT_EQ(Zecam_put_Name((std::string("$") + kId).c_str(), "right"), S_OK);
  ASSERT_EQ(Zecam_get_Name((std::string("@") + kId).c_str(), name), S_OK);
  EXPECT_STREQ(name, "right");
  const std::vector<uint8_t> block = NameBlock();
  // The 8-character marker and the 5 of "right" make 13.
  EXPECT_EQ(std::string(block.begin(), block.begin() + 13), "$NAMEV1$right");
}

TEST_F(CameraName, MissingDeviceAndMissingArguments) {
  char name[64] = {};
  EXPECT_LT(Zecam_get_Name("vx-4-10-1351-4836", name), 0);
  EXPECT_LT(Zecam_put_Name("vx-4-10-1351-4836", "x"), 0);
  EXPECT_EQ(Zecam_get_Name(nullptr, name), E_POINTER);
  EXPECT_EQ(Zecam_get_Name(kId, nullptr), E_POINTER);
  EXPECT_EQ(Zecam_put_Name(nullptr, "x"), E_POINTER);
  EXPECT_EQ(Zecam_put_Name(kId, nullptr), E_POINTER);
}

TEST_F(CameraName, UnreadableNameBlock) {
  // Stalls only EEPROM reads; the error differs from that of a camera never named.
  sim::InjectFault(device_, {sim::FaultKind::kStall, usbproto::kReqEepromRead});
  char name[64] = {};
  EXPECT_EQ(Zecam_get_Name(kId, name), E_NOTIMPL);
}

}  // namespace
}  // namespace zecam
