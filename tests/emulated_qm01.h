// An emulated QM01 streaming through the camera instance's threads, for the
// end-to-end tests of what a setting does to the delivered images.
//
// `EmulatedQM01` plugs an unpaced QM01 whose sensor responds to its
// exposure ("light", tests/usbsim/README.md), builds it with the model's
// factory at resolution 2 (2016 x 1342) and pulls its images as RGB24,
// also past the images a change cannot have reached yet.  `CentreMean` is
// the brightness the tests compare.
#ifndef ZECAM_TESTS_EMULATED_QM01_H
#define ZECAM_TESTS_EMULATED_QM01_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/baseimpl.h"
#include "api/model_table.h"
#include "camera_plug.h"
#include "device/model_factories.h"
#include "emulated_bus_test.h"
#include "stream_test_support.h"
#include "usbsim.h"

namespace zecam::test {

// Mean of (R + 2G + B) / 4 over the window of columns [x0, x1) and rows
// [y0, y1) of an RGB24 image `w` pixels wide with rows padded to 4 bytes.
inline double WindowMean(const std::vector<uint8_t>& image, uint32_t w, uint32_t x0, uint32_t x1,
                         uint32_t y0, uint32_t y1) {
  const size_t stride = (size_t{w} * 24 + 31) / 32 * 4;
  double sum = 0;
  size_t n = 0;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      const uint8_t* px = image.data() + y * stride + 3 * size_t{x};
      sum += (px[0] + 2.0 * px[1] + px[2]) / 4;
      ++n;
    }
  return n ? sum / static_cast<double>(n) : 0;
}

// The same over the centre window (40 % to 60 % of width and height).
inline double CentreMean(const std::vector<uint8_t>& image, uint32_t w, uint32_t h) {
  return WindowMean(image, w, w * 2 / 5, w * 3 / 5, h * 2 / 5, h * 3 / 5);
}

class EmulatedQM01 : public EmulatedBusTest {
 protected:
  static constexpr uint8_t kBus = 4;
  static constexpr uint8_t kAddress = 5;
  static constexpr uint32_t kResolution = 2;
  static constexpr uint32_t kWidth = 2016, kHeight = 1342;

  void TearDown() override {
    if (cam_) cam_->Close();
    EmulatedBusTest::TearDown();
  }

  // Plugs the camera in `light` and opens it (automatic exposure on, as by
  // default) at resolution 2; `config` may add to the emulated camera.
  void Open(double light, usbsim::DeviceConfig config = {}) {
    config.light = light;
    id_ = usbsim::PlugUnpaced(kBus, kAddress, config);
    ASSERT_NE(id_, usbsim::kNoDevice);
    const ModelDesc* row = FindModelRow(kVendorId, usbsim::kQM01ProductId);
    const std::string id = usbsim::CameraId(kBus, kAddress, usbsim::kQM01ProductId);
    cam_ = CreateQM01(id.c_str(), new Implcfg(row->pub.name, ""), &row->pub);
    ASSERT_NE(cam_, nullptr);
    ASSERT_EQ(cam_->put_eSize(kResolution), S_OK);
  }

  // Streams in pull mode.
  void Start(double light) {
    ASSERT_NO_FATAL_FAILURE(Open(light));
    ASSERT_EQ(StartPull(*cam_, log_), S_OK);
  }

  // Streams in pull mode with automatic exposure off, 10 ms, no flicker.
  void StartManual(double light = 1, usbsim::DeviceConfig config = {}) {
    ASSERT_NO_FATAL_FAILURE(Open(light, std::move(config)));
    ASSERT_EQ(cam_->put_AutoExpoEnable(0), S_OK);
    ASSERT_EQ(cam_->put_HZ(2), S_OK);
    ASSERT_EQ(cam_->put_ExpoTime(10000), S_OK);
    ASSERT_EQ(StartPull(*cam_, log_), S_OK);
  }

  // Pulls the next image into `image_`; true when one of `width` x `height`
  // came in time.
  bool Pull(uint32_t width = kWidth, uint32_t height = kHeight) {
    if (!log_.WaitFor(kEventImage, ++pulled_)) return false;
    VexocamFrameInfoV3 info{};
    image_.resize(size_t{kWidth} * 3 * kHeight);
    return cam_->PullImageV3(image_.data(), 24, -1, &info) == S_OK && info.width == width &&
           info.height == height;
  }

  // Pulls `n` images of `width` x `height` and keeps the last.
  bool PullSome(int n, uint32_t width = kWidth, uint32_t height = kHeight) {
    for (int i = 0; i < n; ++i)
      if (!Pull(width, height)) return false;
    return true;
  }

  // Pulls the images begun before a change of the grab thread's work (the
  // exposure, the defect repair) that the queues may still hold, one in
  // each front-buffer record and back-end buffer and the frame the camera
  // began before a record was taken for it, and one more, which shows the
  // change.
  bool PullPastAChange() { return PullSome(cam_->frontendLength + cam_->backendLength + 2); }

  BaseImpl* cam_ = nullptr;
  usbsim::DeviceId id_ = usbsim::kNoDevice;
  EventLog log_;
  std::vector<uint8_t> image_;
  size_t pulled_ = 0;
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_EMULATED_QM01_H
