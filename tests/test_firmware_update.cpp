// The firmware update through Zecam_Update against an emulated QM01: the
// flashes hold the file's sections afterwards (the camera names itself
// "QH01", "QH01(USB2.0)" on a USB 2 bus), progress only rises and ends
// at 100, and files or cameras the update refuses leave both flashes alone.
// An FPGA image for the SPI programming channel arrives there unit by unit;
// the engine's answers to what the channel reports, mode by mode, are seen
// in the command bytes the emulated channel received.  Last, zecam_update
// runs the update through the shipped library on files zecam_make_update
// wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/hresult.h"
#include "api/open.h"
#include "api/update_file.h"
#include "api/zecam.h"
#include "camera_plug.h"
#include "device/usb_protocol.h"
#include "emulated_bus_test.h"
#include "loader_tool.h"
#include "temp_dir.h"
#include "tools/update_file_builder.h"
#include "usbsim.h"

namespace zecam {
namespace {

using test::BuildSpiImage;
using test::BuildUpdateFile;
using test::PatchSpiImageCrc;
using test::SpiImageDataOffset;
using test::UpdateFileParts;
using namespace usbproto;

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

// The data units an SPI image of `blocks` x `units` streams in mode 4.
std::vector<uint8_t> DataUnits(const std::vector<uint8_t>& image, uint32_t blocks, uint32_t units) {
  const auto first = image.begin() + SpiImageDataOffset(blocks);
  return {first, first + blocks * units * kSpiUnitBytes};
}

// Command bytes the programming channel receives: `units` data units, and
// the preparation with or without the section checks before them.
std::vector<uint8_t> Commands(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
std::vector<uint8_t> Units(size_t n) { return std::vector<uint8_t>(n, kSpiUnit); }
const std::vector<uint8_t> kPrepared = {kSpiReadId, kSpiPrepare, kSpiReadFlags};
const std::vector<uint8_t> kLeft = {kSpiFinish, kSpiRelease, kSpiRelease};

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

  // The mode indexes of the programming-mode requests (53), in order.
  std::vector<uint16_t> Modes() {
    std::vector<uint16_t> modes;
    for (const auto& e : usbsim::Journal(device_)) {
      if (e.kind == usbsim::JournalKind::kSetup && e.request == kReqSpiMode) modes.push_back(e.index);
    }
    return modes;
  }

  // Page writes (49 with a whole page), as against SPI commands.
  int PageWrites() {
    int count = 0;
    for (const auto& e : usbsim::Journal(device_)) {
      count += e.kind == usbsim::JournalKind::kSetup && e.request == kReqSpiWrite && e.length > 17;
    }
    return count;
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

// A camera unplugged in the middle of its flash pages: the update fails
// with the device gone and never reports 100.  Plugged back with its
// half-written flashes, the same file brings both right.
TEST_F(FirmwareUpdate, InterruptedUpdateCanBeRunAgain) {
  UpdateFileParts parts;
  parts.models = {"QH01"};
  parts.firmware = Bytes(20000, 9);
  parts.fpga = Bytes(20000, 10);
  const std::vector<uint8_t> file = BuildUpdateFile(parts);
  // The firmware owns 0-49 of the progress, the FPGA pages 49-99.
  for (const uint32_t unplug_at : {20u, 70u}) {
    usbsim::RemoveAllDevices();
    ASSERT_NO_FATAL_FAILURE(Plug());
    struct Unplug {
      usbsim::DeviceId device;
      uint32_t at;
      std::vector<uint32_t> reports;
      static void At(uint32_t percent, void* self) {
        auto* u = static_cast<Unplug*>(self);
        u->reports.push_back(percent);
        if (percent >= u->at && u->device != usbsim::kNoDevice) {
          usbsim::RemoveDevice(u->device);
          u->device = usbsim::kNoDevice;
          // Only the wait before the second attempt is left to run.
          clk::SetSpeedupForTesting(50);
        }
      }
    } unplug{device_, unplug_at, {}};
    const auto path = dir_ / "f.upd";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    EXPECT_EQ(Zecam_Update(id_.c_str(), path.c_str(), &Unplug::At, &unplug), E_DEVICE_IO)
        << unplug_at;
    clk::SetSpeedupForTesting(1);
    EXPECT_EQ(unplug.device, usbsim::kNoDevice) << unplug_at;
    ASSERT_FALSE(unplug.reports.empty());
    EXPECT_LT(unplug.reports.back(), 100u) << unplug_at;

    usbsim::DeviceConfig config;
    config.firmware_flash = usbsim::Flash(device_, 0, 0, 1 << 16);
    config.fpga_flash = usbsim::Flash(device_, 1, 0, 1 << 16);
    // The departed device left its flashes half-written.
    EXPECT_NE(config.firmware_flash, std::vector<uint8_t>(1 << 16, 0xFF)) << unplug_at;
    const std::vector<uint8_t> new_fpga = Padded(parts.fpga);
    EXPECT_FALSE(std::equal(new_fpga.begin(), new_fpga.end(), config.fpga_flash.begin()))
        << unplug_at;
    ASSERT_NO_FATAL_FAILURE(Plug(config));
    ASSERT_EQ(Update(file), S_OK) << unplug_at;
    EXPECT_EQ(FlashPages(0, parts.firmware.size()), Padded(parts.firmware)) << unplug_at;
    EXPECT_EQ(FlashPages(1, parts.fpga.size()), Padded(parts.fpga)) << unplug_at;
    ExpectRisingTo100();
  }
}

// The FPGA image goes through the programming channel after the firmware
// pages; the FPGA flash stays as it was and the camera is not rebooted.
TEST_F(FirmwareUpdate, SpiFpgaImageGoesThroughTheProgrammingChannel) {
  ASSERT_NO_FATAL_FAILURE(Plug());
  UpdateFileParts parts;
  parts.models = {"QH01"};
  parts.spi = true;
  parts.firmware = Bytes(5000, 7);
  parts.fpga = BuildSpiImage(3, 7);
  const std::vector<uint8_t> fpga_before = FlashPages(1, 4096);
  ASSERT_EQ(Update(BuildUpdateFile(parts)), S_OK);
  EXPECT_EQ(FlashPages(0, parts.firmware.size()), Padded(parts.firmware));
  EXPECT_EQ(usbsim::SpiProgrammedImage(device_), DataUnits(parts.fpga, 3, 7));
  EXPECT_EQ(FlashPages(1, 4096), fpga_before);
  EXPECT_EQ(Requests(kReqReboot), 0);
  ExpectRisingTo100();
  // The target check, the firmware flash, the engine.
  EXPECT_EQ(Modes(), (std::vector<uint16_t>{1, 0, 0, 1, 0}));
  EXPECT_EQ(usbsim::SpiCommands(device_),
            Commands({{kSpiReadId}, kPrepared, {kSpiReadReady, kSpiStart}, Units(21), kLeft}));
}

// An image for another device, or a device this engine cannot program, is
// found by reading the device id alone: nothing is erased or written.
TEST_F(FirmwareUpdate, ForeignFpgaTargetsAreRefusedBeforeErasing) {
  std::vector<uint8_t> other_target = BuildSpiImage(2, 3);
  other_target[37 + 2] ^= 0x01;  // bit 16 of the target id, inside the mask
  PatchSpiImageCrc(&other_target);
  const struct {
    const char* name;
    uint32_t device_id;
    std::vector<uint8_t> image;
  } kCases[] = {
      {"image for another device", 0x0F8101CF, other_target},
      {"unknown device family", 0x0F8201CF, BuildSpiImage(2, 3)},
      {"unknown low bits", 0x0F8101CE, BuildSpiImage(2, 3)},
  };
  for (const auto& c : kCases) {
    usbsim::RemoveAllDevices();
    usbsim::DeviceConfig config;
    config.spi.device_id = c.device_id;
    ASSERT_NO_FATAL_FAILURE(Plug(config));
    UpdateFileParts parts;
    parts.models = {"QH01"};
    parts.spi = true;
    parts.firmware = Bytes(3000, 8);
    parts.fpga = c.image;
    const std::vector<uint8_t> firmware_before = FlashPages(0, 4096);
    EXPECT_EQ(Update(BuildUpdateFile(parts)), E_INVALIDARG) << c.name;
    EXPECT_EQ(Requests(kReqFlashErase), 0) << c.name;
    EXPECT_EQ(PageWrites(), 0) << c.name;
    EXPECT_EQ(usbsim::SpiCommands(device_), std::vector<uint8_t>{kSpiReadId}) << c.name;
    EXPECT_EQ(Modes(), (std::vector<uint16_t>{1, 0})) << c.name;
    EXPECT_EQ(FlashPages(0, 4096), firmware_before) << c.name;
    EXPECT_TRUE(reports_.empty()) << c.name;
  }
}

// What the channel reports steers the engine; every failure leaves
// programming mode, and only success reports 100.
TEST_F(FirmwareUpdate, ProgrammingChannelAnswers) {
  const struct {
    const char* name;
    uint8_t flags;
    uint8_t check_answer;
    bool not_ready;
    std::optional<uint32_t> bad_after;
    HRESULT result;
    std::vector<uint8_t> commands;
  } kCases[] = {
      {"bad status after 5 units", 0, 1, false, 5u, E_FAIL,
       Commands({{kSpiReadId}, kPrepared, {kSpiReadReady, kSpiStart}, Units(6), {kSpiErrorStatus},
                 kLeft})},
      {"section check fails", kSpiFlagSectionChecks, 0, false, std::nullopt, E_FAIL,
       Commands({{kSpiReadId}, kPrepared, {kSpiCheckFirst}, kLeft})},
      {"not ready", 0, 1, true, std::nullopt, E_FAIL,
       Commands({{kSpiReadId}, kPrepared, {kSpiReadReady}, kLeft})},
      {"section checks pass", kSpiFlagSectionChecks, 1, false, std::nullopt, S_OK,
       Commands({{kSpiReadId}, kPrepared, {kSpiCheckFirst, kSpiCheckSecond, kSpiReadReady, kSpiStart},
                 Units(8), kLeft})},
  };
  for (const auto& c : kCases) {
    usbsim::RemoveAllDevices();
    usbsim::DeviceConfig config;
    config.spi.flags = c.flags;
    config.spi.check_answer = c.check_answer;
    config.spi.not_ready = c.not_ready;
    config.spi.bad_after = c.bad_after;
    ASSERT_NO_FATAL_FAILURE(Plug(config));
    UpdateFileParts parts;
    parts.models = {"QH01"};
    parts.spi = true;
    parts.fpga = BuildSpiImage(2, 4);
    EXPECT_EQ(Update(BuildUpdateFile(parts)), c.result) << c.name;
    EXPECT_EQ(usbsim::SpiCommands(device_), c.commands) << c.name;
    EXPECT_EQ(Modes(), (std::vector<uint16_t>{1, 0, 1, 0})) << c.name;
    EXPECT_EQ(Requests(kReqFlashErase), 0) << c.name;
    if (c.result == S_OK) {
      ExpectRisingTo100();
    } else {
      for (uint32_t percent : reports_) EXPECT_LT(percent, 100u) << c.name;
    }
  }
}

// update_Firmware itself, mode by mode, on a camera opened for updating:
// each data block reports 0 to 99 of its own.
TEST_F(FirmwareUpdate, ProgrammingModes) {
  ASSERT_NO_FATAL_FAILURE(Plug());
  BaseImpl* camera = OpenInternal((id_ + ";updatefw=").c_str());
  ASSERT_NE(camera, nullptr);

  const std::vector<uint8_t> image = BuildSpiImage(2, 5);
  std::vector<uint8_t> last_block_only = image;
  last_block_only[57] = 1;  // update blocks: block 2 alone
  PatchSpiImageCrc(&last_block_only);
  std::vector<uint8_t> range_too_long = image;
  range_too_long[57] = 3;  // more update blocks than the last block number
  PatchSpiImageCrc(&range_too_long);
  std::vector<uint8_t> bad_crc = image;
  bad_crc[SpiImageDataOffset(2)] ^= 0x01;

  const std::vector<uint32_t> kPerBlock = {0, 19, 39, 59, 79, 0, 19, 39, 59, 79};
  const std::vector<uint8_t> kAccepted = Commands({kPrepared, {kSpiReadReady}});
  const struct {
    const char* name;
    int32_t mode;
    const std::vector<uint8_t>* image;
    HRESULT result;
    std::vector<uint8_t> commands;
    std::vector<uint32_t> reports;
    size_t units;  // bytes of the data section the device received
  } kCases[] = {
      {"mode 4", 4, &image, S_OK, Commands({kAccepted, {kSpiStart}, Units(10), kLeft}), kPerBlock, 10},
      {"mode 5", 5, &image, S_OK, Commands({kAccepted, {kSpiStart}, Units(10), kLeft}), kPerBlock, 10},
      {"mode 1", 1, &image, S_OK, Commands({kAccepted, {kSpiStart}, Units(10), kLeft}), kPerBlock, 10},
      {"mode 3, the last block", 3, &last_block_only, S_OK,
       Commands({kAccepted, {kSpiStart}, Units(5), kLeft}), {0, 19, 39, 59, 79}, 5},
      {"mode 3, a range past block 1", 3, &range_too_long, E_FAIL, Commands({kAccepted, kLeft}), {}, 0},
      {"mode 7", 7, &image, S_OK,
       Commands({kAccepted, {kSpiPrepare, kSpiReadFlags, kSpiStatusCheck}, kLeft}), {}, 0},
      {"mode 0", 0, &image, E_FAIL, {kSpiReadId}, {}, 0},
      {"mode 8", 8, &image, E_FAIL, {kSpiReadId}, {}, 0},
      {"CRC off by one bit", 4, &bad_crc, E_FAIL, {kSpiReadId}, {}, 0},
      {"no image", 4, nullptr, E_FAIL, {kSpiReadId}, {}, 0},
  };
  for (const auto& c : kCases) {
    const std::vector<uint8_t> before = usbsim::SpiCommands(device_);
    usbsim::ClearJournal(device_);
    reports_.clear();
    EXPECT_EQ(camera->update_Firmware(c.mode, c.image ? c.image->data() : nullptr,
                                      c.image ? uint32_t(c.image->size()) : 0, &Collect, &reports_),
              c.result)
        << c.name;
    const std::vector<uint8_t> all = usbsim::SpiCommands(device_);
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + std::ptrdiff_t(before.size()), all.end()), c.commands)
        << c.name;
    EXPECT_EQ(reports_, c.reports) << c.name;
    EXPECT_EQ(Modes(), (std::vector<uint16_t>{1, 0})) << c.name;
    if (c.units != 0) {
      EXPECT_EQ(usbsim::SpiProgrammedImage(device_),
                std::vector<uint8_t>(image.begin() + SpiImageDataOffset(2),
                                     image.begin() + SpiImageDataOffset(2) +
                                         std::ptrdiff_t(c.units * kSpiUnitBytes)))
          << c.name;
    }
  }
  camera->Close();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(UpdateProgram, ExportsAgainstTheEmulatedCamera) {
  test::LoaderToolRun run(ZECAM_USBSIM_DIR);
  const std::string firmware = run.Path("fw.bin"), fpga = run.Path("fpga.bin");
  WriteBytes(firmware, Bytes(9000, 11));
  WriteBytes(fpga, Bytes(7000, 12));
  const std::string make = std::string("'") + ZECAM_MAKE_UPDATE_PATH + "' -o ";
  const std::string sections = " --firmware '" + firmware + "' --fpga '" + fpga + "'";
  const std::string good = run.Path("f.upd"), foreign = run.Path("foreign.upd"),
                    old_hardware = run.Path("old-hardware.upd");
  ASSERT_EQ(std::system((make + "'" + good + "' --model QH01" + sections).c_str()), 0);
  ASSERT_EQ(std::system((make + "'" + foreign + "' --model QH02" + sections).c_str()), 0);
  ASSERT_EQ(
      std::system((make + "'" + old_hardware + "' --model QH01 --hardware 1.3 1.5" + sections).c_str()),
      0);

  // The digest covers the rest of the file; the header text is scrambled.
  std::vector<uint8_t> bytes = ReadBytes(good);
  ASSERT_GT(bytes.size(), kUpdateShortestRefused);
  const Md5Digest digest = Md5Of(bytes.data() + kUpdateDigestBytes, bytes.size() - kUpdateDigestBytes);
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), bytes.begin()));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("QH01"), std::string::npos);
  const std::string flipped = run.Path("flipped.upd"), truncated = run.Path("truncated.upd");
  bytes[bytes.size() / 2] ^= 0x40;
  WriteBytes(flipped, bytes);
  bytes[bytes.size() / 2] ^= 0x40;
  bytes.resize(bytes.size() - 1);
  WriteBytes(truncated, bytes);

  ASSERT_TRUE(run.Run(ZECAM_UPDATE_PATH,
                      "'" + std::string(ZECAM_LIBRARY_PATH) + "' '" + firmware + "' '" + fpga + "' '" +
                          good + "' '" + flipped + "' '" + truncated + "' '" + foreign + "' '" +
                          old_hardware + "'",
                      R"([{"model": "QM01", "bus": 2, "address": 5, "fps": 0}])"));
  EXPECT_EQ(run.ExitCode(), 0) << run.Command();
  EXPECT_EQ(run.FailedChecks(), std::vector<std::string>{});
  EXPECT_GT(run.PassedChecks(), 10);
  ASSERT_FALSE(run.Lines().empty());
  EXPECT_EQ(run.Lines().back(), "done 0");
}

}  // namespace
}  // namespace zecam
