// A camera model on the emulated bus, as the tests of each model family use
// it: a fixture that plugs an unpaced camera of the model (on the link and
// with the FPGA version it is given), builds it with the model's factory,
// and records the register traffic an action causes.  `Model` names the
// emulated class, the display name, the USB 3 product id (the USB 2 row is
// one more) and the factory.
#ifndef ZECAM_TESTS_MODEL_CAMERA_TEST_H
#define ZECAM_TESTS_MODEL_CAMERA_TEST_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/implcfg.h"
#include "api/model_table.h"
#include "camera_plug.h"
#include "pipeline/pl_exposure.h"
#include "register_journal.h"
#include "usbsim.h"

namespace zecam::test {

// Builds a model's camera object without opening its device.
using UnopenedCamera = BaseImpl* (*)(const ModelDesc& row, Implcfg* cfg, const char* id);
template <class Camera>
BaseImpl* Unopened(const ModelDesc& row, Implcfg* cfg, const char* id) {
  return new UsbCameraObject<Camera>(row, cfg, id);
}

template <class Model>
class ModelCameraTest : public testing::Test {
 protected:
  static constexpr uint8_t kBus = 4;
  static constexpr uint8_t kAddress = 9;

  void SetUp() override {
    usbsim::RemoveAllDevices();
    clk::SetSpeedupForTesting(20);
  }
  void TearDown() override {
    cam_.reset();
    usbsim::RemoveAllDevices();
    clk::SetSpeedupForTesting(1);
  }

  static const ModelDesc& Row(const Model& model, bool usb2 = false) {
    const ModelDesc* row = FindModelRow(kVendorId, static_cast<uint16_t>(model.pid + usb2));
    if (row != nullptr) return *row;
    ADD_FAILURE() << "no row of " << model.class_name;
    return ModelRow(0);
  }

  std::string Plug(const Model& model, bool usb2 = false,
                   std::optional<uint16_t> fpga = std::nullopt) {
    usbsim::DeviceConfig config;
    config.model = model.class_name;
    config.usb2 = usb2;
    config.fpga = fpga;
    usbsim::RemoveAllDevices();
    id_ = usbsim::PlugUnpaced(kBus, kAddress, config);
    EXPECT_NE(id_, usbsim::kNoDevice);
    return usbsim::CameraId(kBus, kAddress, static_cast<uint16_t>(model.pid + usb2));
  }

  // Plugs the camera and builds it with its model's factory; the camera is
  // null when it did not open.
  void Build(const Model& model, bool usb2, std::optional<uint16_t> fpga, const char* params) {
    cam_.reset();
    const std::string id = Plug(model, usb2, fpga);
    cam_.reset(
        model.factory(id.c_str(), new Implcfg(model.display_name, params), &Row(model, usb2).pub));
  }

  ICam& Dev() { return *cam_->dev; }
  PlBase& Pl() { return *cam_->pl; }
  CUsb& Usb() { return *cam_->usb; }
  template <class Device>
  Device& As() {
    return *dynamic_cast<Device*>(cam_.get());
  }

  // Exposure time the pipeline applies from now on.
  void SetExposure(uint32_t microseconds) {
    ASSERT_NE(Pl().Engine8(), nullptr);
    PL_SetExpoTime(Pl().Engine8(), microseconds);
    ASSERT_EQ(Pl().PlbExpoTime(), microseconds);
  }

  // The register writes, flushes and legacy requests `action` causes.
  std::string TrafficOf(const std::function<void()>& action) {
    usbsim::ClearJournal(id_);
    action();
    return Traffic(id_);
  }

  usbsim::DeviceId id_ = usbsim::kNoDevice;
  std::unique_ptr<BaseImpl> cam_;
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_MODEL_CAMERA_TEST_H
