// Stored configuration on an emulated QM01 opened through the exports: a
// settings file restored at open and written back (replaced whole) at the
// stop of a stream, a hostile settings file, and the camera-stored block in
// the camera's own EEPROM, read at open and written where the EEPROM's user
// area begins.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "api/baseimpl.h"
#include "api/eeprom_area.h"
#include "api/handle.h"
#include "api/implcfg.h"
#include "api/zecam.h"
#include "camera_plug.h"
#include "cfbz_test_support.h"
#include "device_node.h"
#include "emulated_bus_test.h"
#include "file_text.h"
#include "pipeline/plbase.h"
#include "pipeline/preset_blob.h"
#include "stream_test_support.h"
#include "temp_dir.h"
#include "usbsim.h"

namespace zecam::test {
namespace {

namespace fs = std::filesystem;
namespace sim = usbsim;

constexpr uint8_t kBus = 6;
constexpr uint8_t kAddress = 9;

class StoredConfigUsb : public EmulatedBusTest {
 protected:
  void TearDown() override {
    if (h_) Zecam_Close(h_);
    EmulatedBusTest::TearDown();
  }

  // Plugs a QM01 whose EEPROM begins with `eeprom` and opens it with the
  // parameter tail `params` ("" or ";key=value...").
  void PlugAndOpen(const std::string& params, std::vector<uint8_t> eeprom = {}) {
    sim::DeviceConfig config;
    config.eeprom = std::move(eeprom);
    id_ = sim::PlugUnpaced(kBus, kAddress, config);
    ASSERT_NE(id_, sim::kNoDevice);
    Reopen(params);
  }
  void Reopen(const std::string& params) {
    if (h_) Zecam_Close(h_);
    h_ = Zecam_Open((sim::CameraId(kBus, kAddress, sim::kQM01ProductId) + params).c_str());
    ASSERT_NE(h_, nullptr);
  }
  BaseImpl& Camera() { return *static_cast<BaseImpl*>(CameraOf(h_)); }

  // Streams in pull mode until an image is ready; its size.
  std::pair<uint32_t, uint32_t> FirstImageSize() {
    log_ = std::make_unique<EventLog>();
    EXPECT_EQ(Zecam_StartPullModeWithCallback(h_, &EventLog::Callback, log_.get()), S_OK);
    if (!log_->WaitFor(kEventImage)) return {0, 0};
    VexocamFrameInfoV3 info{};
    EXPECT_EQ(Zecam_PullImageV3(h_, nullptr, 0, 24, 0, &info), S_OK);
    return {info.width, info.height};
  }

  // The EEPROM bytes from user address `address` on.
  std::vector<uint8_t> EepromAt(uint32_t address, size_t n) {
    const std::vector<uint8_t> all = sim::Eeprom(id_);
    const auto from = all.begin() + EepromDeviceAddress(address);
    return std::vector<uint8_t>(from, from + static_cast<ptrdiff_t>(n));
  }

  HZecam h_ = nullptr;
  sim::DeviceId id_ = sim::kNoDevice;
  std::unique_ptr<EventLog> log_;
};

// An EEPROM image holding `block` at user address `address`.
std::vector<uint8_t> EepromWith(uint32_t address, const std::vector<uint8_t>& block) {
  std::vector<uint8_t> image(EepromDeviceAddress(address) + block.size(), 0xFF);
  std::copy(block.begin(), block.end(), image.begin() + EepromDeviceAddress(address));
  return image;
}

TEST_F(StoredConfigUsb, SettingsFileIsRestoredAndReplacedAtStop) {
  TempDir dir;
  const fs::path ini = dir / "cam.ini";
  std::ofstream(ini) << "PreviewSize=2\nTECTarget=-500\n";
  const ino_t before = InodeOf(ini);
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(";ini=" + ini.string()));
  EXPECT_EQ(FirstImageSize(), std::make_pair(2016u, 1342u));
  ASSERT_EQ(Zecam_Stop(h_), S_OK);

  const std::string text = ReadFile(ini);
  for (const char* line : {"PreviewSize=2\n", "TECTarget=-300\n", "Binning=1\n",
                           "FrameRate=", "Gamma=", "ExposureTime=", "AutoExposureEnable="})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  EXPECT_NE(InodeOf(ini), before) << "renamed into place";
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"cam.ini"});
}

TEST_F(StoredConfigUsb, DeeplyNestedJsonOpensWithTheDefaultsAndIsKept) {
  TempDir dir;
  const fs::path json = dir / "cam.json";
  const std::string original(100000, '[');
  std::ofstream(json) << original;
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(";json=" + json.string()));
  const ModelDesc* row = FindModelRow(kVendorId, sim::kQM01ProductId);
  const ResolutionEntry& preview = row->res_table[row->default_res];
  EXPECT_EQ(FirstImageSize(), std::make_pair(preview.width, preview.height));
  ASSERT_EQ(Zecam_Stop(h_), S_OK);
  EXPECT_TRUE(ReadFile(json.string() + ".broken") == original);
  Implcfg written("QH01", ("json=" + json.string()).c_str());
  EXPECT_EQ(written.GetIntOr("PreviewSize", -1), static_cast<int32_t>(row->default_res));
}

TEST_F(StoredConfigUsb, BlockRoundTrip) {
  constexpr uint32_t kAt = 100;
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(";eeprom=" + std::to_string(kAt)));
  BaseImpl& cam = Camera();
  cam.configuration->PutU32("PreviewSize", 1);
  ASSERT_EQ(cam.configuration->dump_to_eeprom([&cam](uint32_t a, const uint8_t* d, uint32_t n) {
    return cam.write_EEPROM(a, d, n);
  }),
            S_OK);
  const std::vector<uint8_t> block = BlockOf("PreviewSize=1\n");
  EXPECT_TRUE(EepromAt(kAt, block.size()) == block) << "at device address 192 + 100";
  EXPECT_EQ(BlockLe32(block, 8), 14u);

  ASSERT_NO_FATAL_FAILURE(Reopen(";eeprom=" + std::to_string(kAt)));
  uint32_t index = 9;
  ASSERT_EQ(Zecam_get_eSize(h_, &index), S_OK);
  EXPECT_EQ(index, 1u);
}

TEST_F(StoredConfigUsb, BlockAtTheStartOfTheUserArea) {
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(";eeprom", EepromWith(0, BlockOf("PreviewSize=1\n"))));
  EXPECT_EQ(FirstImageSize(), std::make_pair(3024u, 2012u));
}

TEST_F(StoredConfigUsb, HostileBlockOpensAtTheDefaultSizeAndIsReplaced) {
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(";eeprom", EepromWith(0, HostileBlock(65535, 65535, 60000))));
  uint32_t index = 9;
  ASSERT_EQ(Zecam_get_eSize(h_, &index), S_OK);
  const ModelDesc* row = FindModelRow(kVendorId, sim::kQM01ProductId);
  EXPECT_EQ(index, row->default_res);
  ASSERT_EQ(Zecam_put_eSize(h_, 2), S_OK);
  EXPECT_EQ(FirstImageSize(), std::make_pair(2016u, 1342u));
  ASSERT_EQ(Zecam_Stop(h_), S_OK);
  ASSERT_NO_FATAL_FAILURE(Reopen(";eeprom"));
  ASSERT_EQ(Zecam_get_eSize(h_, &index), S_OK);
  EXPECT_EQ(index, 2u) << "the stop wrote a block in its place";
}

TEST_F(StoredConfigUsb, UnparsableBlockIsKeptAtStop) {
  const std::vector<uint8_t> block = BlockOf("PreviewSize=1\n[broken\n");
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(";eeprom", EepromWith(0, block)));
  ASSERT_EQ(Zecam_put_eSize(h_, 2), S_OK);
  EXPECT_EQ(FirstImageSize(), std::make_pair(2016u, 1342u));
  ASSERT_EQ(Zecam_Stop(h_), S_OK);
  EXPECT_TRUE(EepromAt(0, block.size()) == block) << "kept";
  // A requested write replaces it.
  ASSERT_EQ(Camera().dump_to_file("*"), S_OK);
  ASSERT_NO_FATAL_FAILURE(Reopen(";eeprom"));
  uint32_t index = 9;
  ASSERT_EQ(Zecam_get_eSize(h_, &index), S_OK);
  EXPECT_EQ(index, 2u);
}

// A device node named as the settings file stays a device through every
// write-back: one there at open, and one that takes a regular file's place
// between the open and the writes.  The settings change, the camera dumps
// them on request (refused) and streams, and the stop at close writes
// nothing either.
TEST_F(StoredConfigUsb, ADeviceNamedAsTheSettingsFileStaysADevice) {
  for (const bool there_at_open : {true, false}) {
    SCOPED_TRACE(there_at_open ? "there at open" : "put there after the open");
    TempDir dir;
    const std::string node = (dir / "cam.ini").string();
    if (there_at_open) {
      if (!MakeZeroDeviceNode(node)) GTEST_SKIP() << kNoDeviceNode;
    } else {
      std::ofstream(node) << "PreviewSize=1\n";
    }
    ASSERT_NO_FATAL_FAILURE(PlugAndOpen(";ini=" + node));
    if (!there_at_open) {
      fs::remove(node);
      if (!MakeZeroDeviceNode(node)) GTEST_SKIP() << kNoDeviceNode;
    }
    ASSERT_EQ(Zecam_put_eSize(h_, 2), S_OK);
    ASSERT_EQ(Zecam_put_Option(h_, 63 /* DUMP_CFG */, -1), E_INVALIDARG);
    EXPECT_EQ(FirstImageSize(), std::make_pair(2016u, 1342u));
    Zecam_Close(h_);
    h_ = nullptr;
    EXPECT_TRUE(IsZeroDeviceNode(node));
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"cam.ini"});
    sim::RemoveAllDevices();
  }
}

// A refused settings file is renamed aside at the stop (the same file, so
// even a huge one costs nothing), each refusal keeping the earlier copies.
TEST_F(StoredConfigUsb, RefusedSettingsFilesAreRenamedAsideAtTheStop) {
  TempDir dir;
  const fs::path ini = dir / "cam.ini";
  const std::vector<std::string> refused = {"[first\n", "[second\n"};
  for (const std::string& text : refused) {
    std::ofstream(ini) << text;
    const ino_t inode = InodeOf(ini);
    ASSERT_NO_FATAL_FAILURE(PlugAndOpen(";ini=" + ini.string()));
    ASSERT_EQ(Zecam_put_eSize(h_, 2), S_OK);
    EXPECT_EQ(FirstImageSize(), std::make_pair(2016u, 1342u));
    Zecam_Close(h_);
    h_ = nullptr;
    EXPECT_EQ(InodeOf(ini.string() + ".broken"), inode) << text;
    EXPECT_NE(ReadFile(ini).find("PreviewSize=2\n"), std::string::npos);
    fs::remove(ini);
    sim::RemoveAllDevices();
  }
  EXPECT_EQ(ReadFile(ini.string() + ".broken"), refused[1]);
  EXPECT_EQ(ReadFile(ini.string() + ".broken.1"), refused[0]);
}

// A stored preset list of the current layout cut to the older layouts'
// header and checksum (52 bytes, checksum right) is refused at open from
// either source, without a read past its end, and stays where it was.
TEST_F(StoredConfigUsb, APresetListShorterThanItsHeaderIsRefusedAndKept) {
  std::vector<uint8_t> blob(kPresetBlobId, kPresetBlobId + 16);
  blob.resize(48);
  std::memcpy(blob.data() + 16, "QH01", 4);
  const uint32_t crc = static_cast<uint32_t>(crc32(0L, blob.data(), 48));
  for (int i = 0; i < 4; ++i) blob.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  const std::string text = Implcfg::HexText(blob.data(), blob.size());

  TempDir dir;
  const fs::path ini = dir / "cam.ini";
  std::ofstream(ini) << "pgt=" << text << "\n";
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(";ini=" + ini.string()));
  EXPECT_EQ(Camera().pl->presets.size(), 0u);
  EXPECT_EQ(Camera().configuration->FindText("pgt"), text);
  Zecam_Close(h_);
  h_ = nullptr;
  EXPECT_EQ(Implcfg("QH01", ("ini=" + ini.string()).c_str()).FindText("pgt"), text);

  sim::RemoveAllDevices();
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(";eeprom", EepromWith(0, BlockOf("pgt=" + text + "\n"))));
  EXPECT_EQ(Camera().pl->presets.size(), 0u);
  EXPECT_EQ(Camera().configuration->FindText("pgt"), text);
}

}  // namespace
}  // namespace zecam::test
