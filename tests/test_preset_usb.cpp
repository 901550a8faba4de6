// Presets on an emulated QM01 pulled as RGB24: the defaults applied while
// streaming at the default resolution keep the device streaming and take
// the region away, at another resolution the device stops and starts once
// at the default one and the pulled frames go on; a preset of another
// sample depth switches the readout; a call from the camera's own thread is
// refused; and presets stored in the camera's EEPROM come back at the next
// open.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/model_table.h"
#include "camera_plug.h"
#include "device/model_factories.h"
#include "device/usb_protocol.h"
#include "emulated_bus_test.h"
#include "eventually.h"
#include "pipeline/plbase.h"
#include "stream_test_support.h"
#include "usbsim.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

constexpr uint8_t kBus = 7;
constexpr uint32_t kFullWidth = 6064, kFullHeight = 4040;  // resolution 0, the default
constexpr uint32_t kSmallest = 2;                          // 2016 x 1342
constexpr uint32_t kSmallWidth = 2016, kSmallHeight = 1342;
constexpr uint16_t kWideRegister = 0x0200;
constexpr uint32_t kOptionBitDepth = 6, kOptionFactory = 31;
constexpr uint32_t kEventFactoryReset = 0x8001;

class PresetUsb : public EmulatedBusTest {
 protected:
  void TearDown() override {
    if (cam_) cam_->Close();
    EmulatedBusTest::TearDown();
  }

  void Plug(uint8_t address) {
    address_ = address;
    id_ = sim::PlugUnpaced(kBus, address);
    ASSERT_NE(id_, sim::kNoDevice);
  }

  // Opens the plugged camera with the open parameters `params`.
  void Open(const char* params = "") {
    const ModelDesc* row = FindModelRow(kVendorId, sim::kQM01ProductId);
    const std::string id = sim::CameraId(kBus, address_, sim::kQM01ProductId);
    cam_ = CreateQM01(id.c_str(), new Implcfg(row->pub.name, params), &row->pub);
    ASSERT_NE(cam_, nullptr);
  }

  // Plugs, opens at `resolution` and pulls a first image.
  void Start(uint8_t address, uint32_t resolution) {
    ASSERT_NO_FATAL_FAILURE(Plug(address));
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(cam_->put_eSize(resolution), S_OK);
    ASSERT_EQ(StartPull(*cam_, log_), S_OK);
    ASSERT_TRUE(PullSized(0, 0));
  }

  // Pulls until an image of `width` x `height` came (any size for 0 x 0).
  bool PullSized(uint32_t width, uint32_t height) {
    return Eventually([&] {
      VexocamFrameInfoV3 info{};
      if (cam_->PullImageV3(image_.data(), 24, -1, &info) != S_OK) return false;
      return width == 0 || (info.width == width && info.height == height);
    });
  }

  // The vendor requests `request` in the journal since it was cleared.
  int Requests(uint8_t request) {
    int n = 0;
    for (const sim::JournalEntry& e : sim::Journal(id_))
      if (e.kind == sim::JournalKind::kSetup && e.request == request) ++n;
    return n;
  }

  std::atomic<int> hookCalls_{0};
  std::atomic<HRESULT> hookDefaults_{S_OK};
  std::atomic<HRESULT> hookFirst_{S_OK};
  std::atomic<bool> hookDone_{false};
  uint8_t address_ = 0;
  sim::DeviceId id_ = sim::kNoDevice;
  BaseImpl* cam_ = nullptr;
  EventLog log_;
  std::vector<uint8_t> image_ = std::vector<uint8_t>(size_t{kFullWidth} * kFullHeight * 3);
};

TEST_F(PresetUsb, DefaultsAtTheDefaultResolutionKeepTheDeviceStreaming) {
  ASSERT_NO_FATAL_FAILURE(Start(2, 0));
  ASSERT_EQ(cam_->put_Roi(1024, 1024, 640, 480), S_OK);
  ASSERT_TRUE(PullSized(640, 480));
  sim::ClearJournal(id_);
  ASSERT_EQ(cam_->apply_Preset(-1), S_OK);
  EXPECT_EQ(Requests(usbproto::kReqNewStop), 0);
  EXPECT_EQ(Requests(usbproto::kReqNewStart), 0);
  EXPECT_TRUE(cam_->dev->roi.IsEmpty());
  ASSERT_TRUE(PullSized(kFullWidth, kFullHeight));
  EXPECT_EQ(log_.Count(kEventFactoryReset), 1u);
  EXPECT_EQ(log_.Count(kEventError), 0u);
}

TEST_F(PresetUsb, FactoryAtAnotherResolutionRestartsAtTheDefault) {
  ASSERT_NO_FATAL_FAILURE(Start(3, kSmallest));
  sim::ClearJournal(id_);
  ASSERT_EQ(cam_->put_Option(kOptionFactory, 0), S_OK);
  EXPECT_EQ(Requests(usbproto::kReqNewStop), 1);
  EXPECT_EQ(Requests(usbproto::kReqNewStart), 1);
  EXPECT_EQ(log_.Count(kEventFactoryReset), 1u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(PullSized(kFullWidth, kFullHeight)) << i;
  uint32_t index = 9;
  cam_->get_eSize(&index);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(log_.Count(kEventError), 0u);
}

TEST_F(PresetUsb, APresetOfAnotherDepthSwitchesTheReadout) {
  ASSERT_NO_FATAL_FAILURE(Start(4, kSmallest));
  ASSERT_EQ(cam_->put_Option(kOptionBitDepth, 1), S_OK);
  ASSERT_EQ(cam_->pl->pixelFormat, 3);
  ASSERT_EQ(cam_->add_Preset("deep", nullptr), 0);
  ASSERT_EQ(cam_->put_Option(kOptionBitDepth, 0), S_OK);
  ASSERT_EQ(sim::FpgaRegister(id_, kWideRegister), 0);
  ASSERT_TRUE(PullSized(kSmallWidth, kSmallHeight));
  ASSERT_EQ(cam_->apply_Preset(0), S_OK);
  EXPECT_EQ(sim::FpgaRegister(id_, kWideRegister), 1);
  EXPECT_EQ(cam_->pl->pixelFormat, 3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(PullSized(kSmallWidth, kSmallHeight)) << i;
  EXPECT_EQ(log_.Count(kEventError), 0u);
}

TEST_F(PresetUsb, TheCamerasOwnThreadCannotApply) {
  ASSERT_NO_FATAL_FAILURE(Plug(5));
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(cam_->put_eSize(kSmallest), S_OK);
  ASSERT_EQ(cam_->add_Preset("day", nullptr), 0);
  // What the hook records outlives the test body: the stream runs until
  // TearDown closes the camera.
  log_.hook = [this](uint32_t code) {
    if (code != kEventImage || hookCalls_.fetch_add(1) != 0) return;
    hookDefaults_ = cam_->apply_Preset(-1);
    hookFirst_ = cam_->apply_Preset(0);
    hookDone_ = true;
  };
  ASSERT_EQ(StartPull(*cam_, log_), S_OK);
  // Waits for the hook's end, not its start: its answers are read below.
  ASSERT_TRUE(Eventually([&] { return hookDone_.load(); }));
  EXPECT_EQ(hookDefaults_.load(), E_WRONG_THREAD);
  EXPECT_EQ(hookFirst_.load(), E_WRONG_THREAD);
  EXPECT_EQ(log_.Count(kEventFactoryReset), 0u);
  ASSERT_TRUE(PullSized(kSmallWidth, kSmallHeight));
}

// Presets in the camera-stored block are read when the first open has read
// the block, so a later change does not replace the camera's list.
TEST_F(PresetUsb, PresetsInTheCameraComeBackAtTheNextOpen) {
  ASSERT_NO_FATAL_FAILURE(Plug(6));
  ASSERT_NO_FATAL_FAILURE(Open("eeprom=100"));
  ASSERT_EQ(cam_->add_Preset("day", nullptr), 0);
  ASSERT_EQ(cam_->put_Contrast(40), S_OK);
  ASSERT_EQ(cam_->add_Preset("night", nullptr), 0);
  ASSERT_EQ(cam_->put_eSize(kSmallest), S_OK);
  ASSERT_EQ(StartPull(*cam_, log_), S_OK);
  ASSERT_TRUE(PullSized(0, 0));
  ASSERT_EQ(cam_->Stop(), S_OK);
  cam_->Close();
  cam_ = nullptr;

  ASSERT_NO_FATAL_FAILURE(Open("eeprom=100"));
  ASSERT_EQ(cam_->get_PresetCount(), 2);
  PresetRecord r;
  cam_->get_Preset(0, &r);
  EXPECT_STREQ(PresetNameOf(r), "day");
  cam_->get_Preset(1, &r);
  EXPECT_STREQ(PresetNameOf(r), "night");
  EXPECT_EQ(PresetEngine(r).contrast, 40);
  ASSERT_EQ(cam_->add_Preset("dusk", nullptr), 0);
  EXPECT_EQ(cam_->get_PresetCount(), 3);
}

}  // namespace
}  // namespace zecam::test
