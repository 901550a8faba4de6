// A camera model streaming on the emulated bus through the camera instance,
// as the stream tests of each model family use it: a fixture that plugs an
// unpaced camera of a model, builds it with the model's factory and pulls
// video images until one of a given size arrives.  `Model` names the
// emulated class, the display name, the product id and the factory.
#ifndef ZECAM_TESTS_MODEL_STREAM_TEST_H
#define ZECAM_TESTS_MODEL_STREAM_TEST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/image_geometry.h"
#include "api/implcfg.h"
#include "api/model_table.h"
#include "camera_plug.h"
#include "emulated_bus_test.h"
#include "eventually.h"
#include "stream_test_support.h"
#include "usbsim.h"

namespace zecam::test {

class ModelStreamTest : public EmulatedBusTest {
 protected:
  static constexpr uint8_t kBus = 5;
  static constexpr uint8_t kAddress = 3;

  void TearDown() override {
    if (cam_) cam_->Close();
    EmulatedBusTest::TearDown();
  }

  // Plugs an unpaced camera of `model` and builds it; null when it did not
  // open.
  template <class Model>
  BaseImpl* Open(const Model& model) {
    usbsim::RemoveAllDevices();
    usbsim::DeviceConfig config;
    config.model = model.class_name;
    id_ = usbsim::PlugUnpaced(kBus, kAddress, config);
    EXPECT_NE(id_, usbsim::kNoDevice);
    const ModelDesc* row = FindModelRow(kVendorId, model.pid);
    const std::string id = usbsim::CameraId(kBus, kAddress, model.pid);
    cam_ = model.factory(id.c_str(), new Implcfg(model.display_name, ""), &row->pub);
    EXPECT_NE(cam_, nullptr);
    return cam_;
  }

  // Pulls video images until one of `width` x `height` arrives after
  // `events` image events; false when none does within the patience.
  // Images of the size before a change may come first, so the buffer holds
  // the largest resolution's.
  bool VideoAt(EventLog& log, size_t events, uint32_t width, uint32_t height) {
    const ResolutionEntry& full = cam_->modelDesc.res_table[0];
    std::vector<uint8_t> image(PaddedStride(full.width, 24) * full.height);
    VexocamFrameInfoV3 info{};
    return Eventually([&] {
      return cam_->PullImageV3(image.data(), 24, -1, &info) == S_OK && info.width == width &&
             info.height == height && log.Count(kEventImage) > events;
    });
  }

  usbsim::DeviceId id_ = usbsim::kNoDevice;
  BaseImpl* cam_ = nullptr;
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_MODEL_STREAM_TEST_H
