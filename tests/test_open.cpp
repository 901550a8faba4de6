// Opening cameras by id string on the emulated bus: the first camera with
// each prefix's defaults, parameter tails, malformed and unknown ids, the
// USB 2 identity, a device that is not the one the id names, open by index
// and replug.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/handle.h"
#include "api/implcfg.h"
#include "api/model_table.h"
#include "api/zecam.h"
#include "camera_plug.h"
#include "device/sony.h"
#include "device_node.h"
#include "temp_dir.h"
#include "usbsim.h"

namespace zecam {
namespace {

namespace sim = usbsim;

// Closes an opened camera at the end of a scope.
struct CameraCloser {
  void operator()(IVexocam* camera) const { camera->Close(); }
};
using Camera = std::unique_ptr<IVexocam, CameraCloser>;

Camera Take(HZecam handle) { return Camera(CameraOf(handle)); }

BaseImpl& Impl(const Camera& camera) { return static_cast<BaseImpl&>(*camera); }

bool NothingSent(sim::DeviceId id) { return sim::SetupPackets(id).empty(); }

class OpenTest : public testing::Test {
 protected:
  void SetUp() override {
    sim::RemoveAllDevices();
    clk::SetSpeedupForTesting(20);
  }
  void TearDown() override {
    sim::RemoveAllDevices();
    clk::SetSpeedupForTesting(1);
  }

  sim::DeviceId Plug(uint8_t address, bool usb2 = false, const std::string& model = "QM01") {
    sim::DeviceConfig config;
    config.model = model;
    config.usb2 = usb2;
    const sim::DeviceId id = sim::PlugUnpaced(2, address, config);
    EXPECT_NE(id, sim::kNoDevice);
    return id;
  }
};

TEST_F(OpenTest, EmptyIdOrPrefixAloneOpensTheFirstCameraWithThoseDefaults) {
  Plug(5);
  struct Case {
    const char* id;
    uint8_t temptint;
    uint8_t auto_exposure;
  };
  const Case cases[] = {{nullptr, 1, 1}, {"", 1, 1}, {"$", 0, 0}, {"@", 0, 1}};
  for (const Case& c : cases) {
    const Camera camera = Take(Zecam_Open(c.id));
    ASSERT_NE(camera, nullptr) << (c.id ? c.id : "null");
    EXPECT_STREQ(camera->query_Model()->name, "QH01");
    const Implcfg& cfg = *Impl(camera).configuration;
    EXPECT_EQ(cfg.wb_temptint, c.temptint) << (c.id ? c.id : "null");
    EXPECT_EQ(cfg.ae_default, c.auto_exposure) << (c.id ? c.id : "null");
    EXPECT_STREQ(cfg.model_name, "QH01");
  }
}

TEST_F(OpenTest, DllOpenIsTheSameOperation) {
  Plug(5);
  const Camera camera = Take(DllOpen("$vx-2-5-1351-4836"));
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(Impl(camera).configuration->wb_temptint, 0);
  EXPECT_EQ(Impl(camera).configuration->ae_default, 0);
}

TEST_F(OpenTest, ParameterTailReachesTheConfiguration) {
  Plug(5);
  const std::string path = testing::TempDir() + "open_tail.ini";
  std::ofstream(path) << "Gamma=120\n";
  const std::string id = "vx-2-5-1351-4836;ini=" + path;
  const Camera camera = Take(Zecam_Open(id.c_str()));
  ASSERT_NE(camera, nullptr);
  const Implcfg& cfg = *Impl(camera).configuration;
  EXPECT_EQ(cfg.source_kind, 'i');
  EXPECT_EQ(cfg.source_path, path);
  EXPECT_EQ(cfg.GetIntOr("Gamma", 0), 120);
  EXPECT_EQ(cfg.wb_temptint, 1) << "the plain defaults come first";
}

// A device named as the settings file is not read (a zero device never
// ends): the camera opens with its defaults.
TEST_F(OpenTest, SettingsFileThatIsADeviceOpensWithDefaults) {
  test::TempDir dir;
  const std::string node = (dir / "zero").string();
  if (!test::MakeZeroDeviceNode(node)) GTEST_SKIP() << test::kNoDeviceNode;
  Plug(5);
  const Camera camera = Take(Zecam_Open(("vx-2-5-1351-4836;ini=" + node).c_str()));
  ASSERT_NE(camera, nullptr);
  const Implcfg& cfg = *Impl(camera).configuration;
  EXPECT_EQ(cfg.source_path, node);
  EXPECT_TRUE(cfg.HasTree());
  EXPECT_EQ(cfg.GetIntOr("Gamma", -1), -1);
}

TEST_F(OpenTest, MalformedOrUnknownIdsOpenNothingAndSendNothing) {
  const sim::DeviceId qm01 = Plug(5);
  const char* const ids[] = {
      "vx-2-5",
      "vx-2-5-1351-4836x",
      "vx-2-5-1351-4836-1",
      "vx-2-5-1351-70372",  // would wrap to 4836
      "vx-2-5-1351--4836",
      " vx-2-5-1351-4836",
      "$;wb=rgb",  // a prefix and parameters, no camera
      "@;",
      ";ae=false",
      "~cam1",  // no GigE manager
      "~",
      "vx-2-5-1351-1",     // no model row
      "vx-2-5-4660-4836",  // another vendor
      "vx-2-5-0-4836",     // the rows take vendor 0, the device is not it
      "vx-2-9-1351-4836",  // nothing at that address
  };
  for (const char* id : ids) {
    sim::ClearJournal(qm01);
    EXPECT_EQ(Zecam_Open(id), nullptr) << id;
    EXPECT_TRUE(NothingSent(qm01)) << id;
  }
}

TEST_F(OpenTest, UsbTwoProductIdOpensThroughTheUsbTwoRow) {
  Plug(6, true);
  const Camera camera = Take(Zecam_Open("vx-2-6-1351-4837"));
  ASSERT_NE(camera, nullptr);
  EXPECT_STREQ(camera->query_Model()->name, "QH01(USB2.0)");
  EXPECT_STREQ(Impl(camera).configuration->model_name, "QH01(USB2.0)");
  EXPECT_TRUE(dynamic_cast<CSonyCmos&>(*Impl(camera).dev).IsUsb2());
}

TEST_F(OpenTest, DeviceThatIsNotTheOneTheIdNamesIsLeftAlone) {
  const sim::DeviceId usb3 = Plug(5);
  // The id names the USB 2 identity at the address of a USB 3 camera.
  EXPECT_EQ(Zecam_Open("vx-2-5-1351-4837"), nullptr);
  EXPECT_TRUE(NothingSent(usb3));
  EXPECT_FALSE(sim::Authenticated(usb3));
}

TEST_F(OpenTest, OpenByIndexCountsTheEnumeratedDevices) {
  Plug(5);
  Plug(6, true);
  EXPECT_EQ(Zecam_OpenByIndex(2), nullptr);
  EXPECT_EQ(Zecam_OpenByIndex(0xFFFFFFFFu), nullptr);
  const Camera second = Take(Zecam_OpenByIndex(1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Impl(second).configuration->wb_temptint, 1) << "the plain defaults";
  EXPECT_EQ(Impl(second).configuration->ae_default, 1);
}

TEST_F(OpenTest, NoCameraNoObject) {
  EXPECT_EQ(Zecam_Open(nullptr), nullptr);
  EXPECT_EQ(Zecam_Open("@"), nullptr);
  EXPECT_EQ(Zecam_OpenByIndex(0), nullptr);
}

TEST_F(OpenTest, FailedOpenGivesNoObject) {
  const sim::DeviceId id = Plug(5);
  sim::InjectFault(id, sim::Fault{sim::FaultKind::kWrongAuthAnswer});
  EXPECT_EQ(Zecam_Open("vx-2-5-1351-4836"), nullptr);
}

TEST_F(OpenTest, ReplugNeedsAnId) {
  Plug(5);
  EXPECT_EQ(Zecam_Replug(nullptr), E_INVALIDARG);
  EXPECT_EQ(DllReplug(""), E_INVALIDARG);
  EXPECT_EQ(Zecam_Replug("vx-2-5-1351-4836"), S_FALSE);
  EXPECT_LT(DllReplug("vx-2-5-1351-70372"), 0);
}

}  // namespace
}  // namespace zecam
