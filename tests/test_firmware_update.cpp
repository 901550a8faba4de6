// The firmware update through Zecam_Update against an emulated QM01: the
// flashes hold the file's sections afterwards (the camera names itself
// "QH01", "QH01(USB2.0)" on a USB 2 bus), progress only rises and ends
// at 100, and files or cameras the update refuses leave both flashes alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/hresult.h"
#include "api/zecam.h"
#include "camera_plug.h"
#include "device/usb_protocol.h"
#include "emulated_bus_test.h"
#include "temp_dir.h"
#include "tools/update_file_builder.h"
#include "usbsim.h"

namespace zecam {
namespace {

using test::BuildUpdateFile;
using test::UpdateFileParts;

constexpr uint8_t kBus = 6;
constexpr uint8_t kAddress = 3;

std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 13 + seed);
  return bytes;
}

void Collect(uint32_t percent, void* context) {
  static_cast<std::vector<uint32_t>*>(context)->push_back(percent);
}

class FirmwareUpdate : public test::EmulatedBusTest {
 protected:
  void Plug(usbsim::DeviceConfig config = {}) {
    device_ = usbsim::PlugUnpaced(kBus, kAddress, config);
    ASSERT_NE(device_, usbsim::kNoDevice);
    id_ = usbsim::CameraId(kBus, kAddress,
                           uint16_t(usbsim::kQM01ProductId + (config.usb2 ? 1 : 0)));
  }

  HRESULT Update(const std::vector<uint8_t>& file) {
    const auto path = dir_ / "f.upd";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    usbsim::ClearJournal(device_);
    reports_.clear();
    return Zecam_Update(id_.c_str(), path.c_str(), &Collect, &reports_);
  }

  // The first `length` bytes of flash `which`, rounded up to whole pages.
  std::vector<uint8_t> FlashPages(int which, size_t length) {
    return usbsim::Flash(device_, which, 0, uint32_t((length + 4095) / 4096 * 4096));
  }

  static std::vector<uint8_t> Padded(std::vector<uint8_t> section) {
    section.resize((section.size() + 4095) / 4096 * 4096, 0xFF);
    return section;
  }

  int Requests(uint8_t request) {
    int count = 0;
    for (const auto& e : usbsim::Journal(device_)) {
      count += e.kind == usbsim::JournalKind::kSetup && e.request == request;
    }
    return count;
  }

  void ExpectRisingTo100() {
    ASSERT_FALSE(reports_.empty());
    for (size_t i = 1; i < reports_.size(); ++i) EXPECT_LT(reports_[i - 1], reports_[i]) << i;
    EXPECT_EQ(reports_.back(), 100u);
  }

  test::TempDir dir_;
  usbsim::DeviceId device_ = usbsim::kNoDevice;
  std::string id_;
  std::vector<uint32_t> reports_;
};

TEST_F(FirmwareUpdate, FirmwareOnlyFillsTheFirmwareFlash) {
  ASSERT_NO_FATAL_FAILURE(Plug());
  UpdateFileParts parts;
  parts.models = {"QH01"};
  parts.firmware = Bytes(70000, 1);
  const std::vector<uint8_t> fpga_before = FlashPages(1, 8192);
  ASSERT_EQ(Update(BuildUpdateFile(parts)), S_OK);
  EXPECT_EQ(FlashPages(0, parts.firmware.size()), Padded(parts.firmware));
  EXPECT_EQ(FlashPages(1, 8192), fpga_before);
  ExpectRisingTo100();
  EXPECT_EQ(Requests(usbproto::kReqReboot), 0);
}

TEST_F(FirmwareUpdate, FirmwareAndFpgaPagesFillBothFlashes) {
  ASSERT_NO_FATAL_FAILURE(Plug());
  UpdateFileParts parts;
  parts.models = {"QX99", "*"};
  parts.hardware = "1.0 1.5";
  parts.firmware = Bytes(9000, 2);
  parts.fpga = Bytes(13000, 3);
  ASSERT_EQ(Update(BuildUpdateFile(parts)), S_OK);
  EXPECT_EQ(FlashPages(0, parts.firmware.size()), Padded(parts.firmware));
  EXPECT_EQ(FlashPages(1, parts.fpga.size()), Padded(parts.fpga));
  ExpectRisingTo100();
  EXPECT_EQ(Requests(usbproto::kReqReboot), 1);
}

TEST_F(FirmwareUpdate, Usb2CameraMatchesItsModelName) {
  usbsim::DeviceConfig config;
  config.usb2 = true;
  ASSERT_NO_FATAL_FAILURE(Plug(config));
  UpdateFileParts parts;
  parts.models = {"QH01"};
  parts.firmware = Bytes(5000, 4);
  ASSERT_EQ(Update(BuildUpdateFile(parts)), S_OK);
  EXPECT_EQ(FlashPages(0, parts.firmware.size()), Padded(parts.firmware));
}

// Refusals leave both flashes as they were and send no erase or write.
TEST_F(FirmwareUpdate, RefusedFilesAndCamerasChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(Plug());
  UpdateFileParts good;
  good.models = {"QH01"};
  good.firmware = Bytes(6000, 5);
  good.fpga = Bytes(3000, 6);

  std::vector<uint8_t> flipped = BuildUpdateFile(good);
  flipped[4000] ^= 1;
  UpdateFileParts foreign = good;
  foreign.models = {"QH02", "qh01"};
  UpdateFileParts old_hardware = good;
  old_hardware.hardware = "1.3 1.5";  // the camera reports 1.2
  UpdateFileParts new_hardware = good;
  new_hardware.hardware = "0.1 1.1";
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } kRefused[] = {
      {"flipped", flipped},
      {"foreign model", BuildUpdateFile(foreign)},
      {"hardware below", BuildUpdateFile(old_hardware)},
      {"hardware above", BuildUpdateFile(new_hardware)},
  };
  const std::vector<uint8_t> firmware_before = FlashPages(0, 8192);
  const std::vector<uint8_t> fpga_before = FlashPages(1, 4096);
  for (const auto& c : kRefused) {
    EXPECT_EQ(Update(c.file), E_INVALIDARG) << c.name;
    EXPECT_EQ(Requests(usbproto::kReqSpiWrite), 0) << c.name;
    EXPECT_EQ(Requests(usbproto::kReqFlashErase), 0) << c.name;
    EXPECT_TRUE(reports_.empty()) << c.name;
  }
  EXPECT_EQ(FlashPages(0, 8192), firmware_before);
  EXPECT_EQ(FlashPages(1, 4096), fpga_before);
  // The camera was closed each time: it opens again.
  EXPECT_EQ(Update(BuildUpdateFile(good)), S_OK);
}

}  // namespace
}  // namespace zecam
