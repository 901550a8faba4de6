// Test doubles of the automatic-exposure tests: a device that records the
// exposure hand-over (and can refuse it), and a closed loop of a simulated
// sensor, the controller and its 8-bit engine.
//
// The simulated sensor sees a flat scene: every sample of a frame is
// scene x (time / 10 ms) x (gain / 100 %), rounded and clipped at 255,
// where scene is the brightness at 10 ms and 100 %.  A time or gain the
// device is sent shows `latency` frames later (0: in the next frame).  Its
// frames carry no record of their exposure, as a USB camera's do not, so
// the automatic exposure relies on the model's frame interval (3).
#ifndef ZECAM_TESTS_AE_TEST_SUPPORT_H
#define ZECAM_TESTS_AE_TEST_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "pipeline/pl_auto_exposure.h"
#include "pipeline/pl_exposure.h"
#include "pl_test_support.h"

namespace zecam::test {

constexpr int32_t kAeFrameInterval = 3;

// The model of the exposure tests: a colour sensor (sensor kind bit 0)
// with format 0, gains 100..1600 %.
constexpr uint64_t kAeModelFlags = Bit(0) | kFormat0;

// A device that takes exposure time and gain like a camera and records
// each call; `fail_time` / `fail_gain` refuse the next sends.
class ExposureCam : public RecordingCam {
 public:
  uint32_t time = 0;
  uint16_t gain = 0;
  bool fail_time = false;
  bool fail_gain = false;
  bool ext_control = false;
  uint32_t precise_min = 0, precise_max = 0;
  int time_sends = 0, gain_sends = 0, both_sends = 0;

  HRESULT SetExpoTime(uint32_t t) override {
    Recorded("SetExpoTime", t);
    if (fail_time) return E_DEVICE_IO;
    ++time_sends;
    time = t;
    return S_OK;
  }
  HRESULT SetExpoGain(uint16_t g) override {
    Recorded("SetExpoGain", g);
    if (fail_gain) return E_DEVICE_IO;
    ++gain_sends;
    gain = g;
    return S_OK;
  }
  HRESULT SetExpoTimeGain(uint32_t t, uint16_t g) override {
    Recorded("SetExpoTimeGain", t, g);
    if (fail_time) return E_DEVICE_IO;
    ++both_sends;
    time = t;
    gain = g;
    return S_OK;
  }
  bool HasExtControl() override { return ext_control; }
  HRESULT SetSequencerExpoTime(uint32_t slot, uint32_t t) override {
    return Recorded("SetSequencerExpoTime", slot, t);
  }
  HRESULT SetSequencerExpoGain(uint32_t slot, uint16_t g) override {
    return Recorded("SetSequencerExpoGain", slot, g);
  }
  HRESULT SetSpeed(uint16_t level) override { return Recorded("SetSpeed", level); }
  uint32_t GetPreciseFrameRateMin() override { return precise_min; }
  uint32_t GetPreciseFrameRateMax() override { return precise_max; }
};

// A controller with its engine for `format` (the 16-bit one for wide
// formats) on a `width` x `height` frame and an ExposureCam, started on
// the device: exposure range 100 us .. `expo_max`, 10 ms at first.
struct AeRig {
  explicit AeRig(uint64_t flags = kAeModelFlags, uint8_t format = 0, int width = 40,
                 int height = 30, uint32_t expo_max = 2000000)
      : model(flags, static_cast<uint32_t>(width), static_cast<uint32_t>(height)) {
    model.desc.ae_frame_interval = kAeFrameInterval;
    pl.PlbConstruct(model.desc, nullptr, 1, 1, 0);
    pl.device = &cam;
    cam.model = &model.desc.pub;
    pl.expoMin = 100;
    pl.expoMax = expo_max;
    pl.expoTime = 10000;
    pl.pixelFormat = format;
    pl.PlbNew(nullptr);
    pl.deviceReady = 1;
    pl.onExpo = [this] { ++expo_notices; };
    pl.onEvent = [this](uint32_t code) { events.push_back(code); };
  }
  ~AeRig() { pl.PL_Delete(); }
  PlEngine8& E() { return *pl.Engine8(); }
  PlEngine16& E16() { return *pl.Engine16(); }

  TestModel model;
  ExposureCam cam;
  TestPipeline pl;
  int expo_notices = 0;
  std::vector<uint32_t> events;
};

// A uniform 8-bit frame of the rig's size.
struct FlatFrame {
  explicit FlatFrame(uint8_t value, int width = 40, int height = 30)
      : pixels(static_cast<size_t>(width) * height, value) {
    raw.data = pixels.data();
    raw.capacity = raw.size = pixels.size();
    raw.pixel_format = 0;
  }
  std::vector<uint8_t> pixels;
  RawFrame raw;
};

// The closed loop: the sensor, the grab thread's exposure step, the
// device.  Each Frame() produces one frame from the exposure the device
// was sent `latency` frames ago and runs the step on it.
class ClosedLoop {
 public:
  ClosedLoop(uint8_t policy, uint8_t light, double scene, int latency)
      : scene_(scene), latency_(latency) {
    PL_SetAutoExpoPolicy(&rig_.E(), policy);
    rig_.pl.PL_SetLightFrquency(light);
    // As a stream starts: automatic exposure switched on again (the first
    // frame is evaluated at once) and the exposure sent.
    PL_SetAutoExpoEnable(&rig_.E(), 1);
    rig_.pl.PlbRefreshExpo();
  }

  AeRig& rig() { return rig_; }
  void SetScene(double scene) { scene_ = scene; }

  // The sample value of a frame exposed with `time` and `gain`.
  uint8_t Brightness(uint32_t time, uint16_t gain) const {
    const double v = scene_ * (time / 10000.0) * (gain / 100.0);
    return static_cast<uint8_t>(std::min(255.0, std::floor(v + 0.5)));
  }

  // One frame: its brightness, the step's event (0 none) and whether the
  // device was sent anything.
  struct Result {
    uint8_t brightness;
    uint32_t event;
    bool handed_over;
  };
  Result Frame() {
    history_.push_back({rig_.cam.time, rig_.cam.gain});
    if (history_.size() > static_cast<size_t>(latency_) + 1) history_.pop_front();
    const auto& [time, gain] = history_.front();
    const uint8_t value = Brightness(time, gain);
    FlatFrame frame(value);
    const int sends = rig_.cam.time_sends + rig_.cam.gain_sends;
    const size_t events = rig_.events.size();
    rig_.pl.PlbAutoExposure(frame.raw);
    const uint32_t event = rig_.events.size() > events ? rig_.events.back() : 0;
    return Result{value, event, rig_.cam.time_sends + rig_.cam.gain_sends != sends};
  }

 private:
  AeRig rig_;
  double scene_;
  int latency_;
  std::deque<std::pair<uint32_t, uint16_t>> history_;
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_AE_TEST_SUPPORT_H
