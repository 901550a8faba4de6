// Camera objects for the tests of the camera instance, built the way every
// camera model is: one class deriving the instance first and the device
// second, where the device class also derives its pipeline controller, and
// a factory that constructs the parts, connects them and opens the device.
//
// `FakeDevice` is a device without USB transport (as a network camera has
// none) that answers from fields the test sets; `IoDevice` adds I/O lines.
// `SimDevice` is a USB camera on the emulated bus.
#ifndef ZECAM_TESTS_CAMERA_TEST_SUPPORT_H
#define ZECAM_TESTS_CAMERA_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/baseimpl.h"
#include "api/eeprom_area.h"
#include "api/implcfg.h"
#include "device/cio.h"
#include "device/sony.h"
#include "pl_test_support.h"

namespace zecam::test {

constexpr uint32_t kTestFrameBytes = 1 << 16;

// A model row with four resolutions: 128x96, 64x48, 64x36, 32x24; the
// second is the default.
struct CameraModel : TestModel {
  explicit CameraModel(uint64_t flags, uint32_t still = 2, uint32_t io_lines = 0)
      : TestModel(flags | kFormat0, 128, 96) {
    const ResolutionEntry rows[4] = {
        {128, 96, 30, 1, 1}, {64, 48, 40, 2, 1}, {64, 36, 50, 2, 1}, {32, 24, 60, 4, 1}};
    for (int i = 0; i < 4; ++i) {
      resolutions[i] = rows[i];
      desc.pub.res[i] = {rows[i].width, rows[i].height};
    }
    desc.res_table = resolutions;
    desc.pub.name = "QT42 Camera";
    desc.pub.preview = 4;
    desc.pub.still = still;
    desc.pub.maxfanspeed = 3;
    desc.pub.ioctrol = io_lines;
    desc.default_res = 1;
    desc.default_fan = 1;
  }
  ResolutionEntry resolutions[4];
};

// A present device that answers from its fields and records what it is
// sent; it has no USB transport.
class FakeDevice : public RecordingCam {
 public:
  HRESULT open_result = S_OK;
  int opens = 0;
  // Temperature answers, one per read (the last one repeats).
  struct Reading {
    HRESULT hr;
    int16_t tenths;
  };
  std::deque<Reading> readings{{S_OK, 215}};
  int temperature_reads = 0;
  int guide_state = 0;
  uint16_t revision = 0x0123;
  bool ext_control = false;
  // The EEPROM, erased; reads and writes answer the bytes moved, unless a
  // write answer is set (then nothing is written).
  std::vector<uint8_t> eeprom = std::vector<uint8_t>(kEepromBytes, 0xFF);
  int eeprom_writes = 0;
  std::optional<int32_t> eeprom_write_answer;

  HRESULT open(FrameBufferHook, FrameDoneHook) override {
    ++opens;
    return open_result;
  }
  HRESULT GetTemperature(int16_t* tenths) override {
    ++temperature_reads;
    const Reading r = readings.front();
    if (readings.size() > 1) readings.pop_front();
    if (r.hr == S_OK) *tenths = r.tenths;
    return r.hr;
  }
  HRESULT St4Guide(uint32_t direction, uint32_t duration_ms) override {
    return Recorded("St4Guide", direction, duration_ms);
  }
  int St4GuideState() override { return guide_state; }
  HRESULT SetLEDState(uint16_t led, uint16_t state, uint16_t period) override {
    return Recorded("SetLEDState", led, state, period);
  }
  uint16_t GetRevision() override { return revision; }
  bool HasExtControl() override { return ext_control; }
  int32_t ReadEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) override {
    if (address >= eeprom.size() || length > eeprom.size() - address) return E_INVALIDARG;
    std::copy_n(eeprom.begin() + address, length, buffer);
    return static_cast<int32_t>(length);
  }
  int32_t WriteEEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) override {
    ++eeprom_writes;
    if (eeprom_write_answer) return *eeprom_write_answer;
    if (address >= eeprom.size() || length > eeprom.size() - address) return E_INVALIDARG;
    std::copy_n(buffer, length, eeprom.begin() + address);
    return static_cast<int32_t>(length);
  }
};

// A device with I/O lines: every setting and query reaches `IoControl`.
class IoDevice : public FakeDevice, public CIo {
 public:
  HRESULT io_result = S_OK;
  // When set, answers each setting in place of `io_result`.
  std::function<HRESULT(uint32_t line, uint32_t type)> io_answer;
  bool has_io_control = false;

  HRESULT IoControl(uint32_t line, uint32_t type, int32_t value, int32_t* result) override {
    Recorded("Io", line, type, value);
    if (result) *result = 7;
    return io_answer ? io_answer(line, type) : io_result;
  }
  bool HasIoControl(uint32_t, uint32_t, int32_t, int32_t*) override { return has_io_control; }
  // The serial port of the lines and the device's own: each records the
  // length and answers it as the bytes moved.
  HRESULT ReadUART(uint8_t*, int32_t length) override { return Moved("IoReadUART", length); }
  HRESULT WriteUART(const uint8_t*, int32_t length) override {
    return Moved("IoWriteUART", length);
  }
  int32_t ReadUART(uint8_t*, uint16_t length) override { return Moved("ReadUART", length); }
  int32_t WriteUART(const uint8_t*, uint16_t length) override {
    return Moved("WriteUART", length);
  }
  HRESULT SetIoCmd8286(uint8_t value) override { return Recorded("SetIoCmd8286", value); }

 private:
  int32_t Moved(const char* name, int32_t length) {
    Recorded(name, length);
    return length;
  }
};

// The device class of a fake camera: the device with its pipeline.
template <class Device>
class CFake : public Device, public TestPipeline {
 public:
  CFake(const ModelDesc& model, Implcfg* cfg) {
    PlBase::PlbConstruct(model, cfg, 1, 1, kTestFrameBytes);
    PlBase::device = this;
    ICam::model = &model.pub;
    ICam::cfg = cfg;
    ICam::res_index = &this->resolutionIndex;
  }
};

// A USB camera of the emulator: opens the transport and waits for the FPGA
// as the camera models do, and reads the FPGA version from 0xFEFF.
class SimDevice : public CSonyCmos, public TestPipeline {
 public:
  SimDevice(const ModelDesc& model, Implcfg* cfg, const char* id)
      : CSonyCmos(&resolutionIndex, 0x40000, 1, &model.pub, cfg, id) {
    PlBase::PlbConstruct(model, cfg, 1, 1, kTestFrameBytes);
    PlBase::device = this;
  }
  ~SimDevice() override { CloseUSB(); }

  HRESULT PlbOpen(FrameBufferHook, FrameDoneHook) override {
    if (HrOpen != E_UNEXPECTED) return HrOpen;
    HRESULT hr = bOpenUSB(true);
    uint16_t ready = 0;
    if (Succeeded(hr)) hr = ReadReg(0xFFFF, &ready);
    HrOpen = Failed(hr) ? hr : S_OK;
    return HrOpen;
  }
  HRESULT ReadFpgaVersion(uint16_t* version) override { return ReadReg(0xFEFF, version); }
};

// The camera class: the instance, then the device, with the four operations
// every camera supplies.  `kFrameBytes`: the factory's largest raw frame.
template <class Device, uint32_t kFrameBytes = kTestFrameBytes>
class TestCamera : public BaseImpl, public Device {
 public:
  template <typename... DeviceArgs>
  TestCamera(const ModelDesc& model, Implcfg* cfg, DeviceArgs&&... device_args)
      : BaseImpl(kFrameBytes, model, cfg),
        Device(model, cfg, std::forward<DeviceArgs>(device_args)...) {
    ICam* device = this;
    CUsb* transport = nullptr;
    if constexpr (std::is_base_of_v<CUsb, Device>) transport = this;
    SetParts(device, transport, this);
  }
  // The device part goes before the instance part: a stream still running
  // must end while both exist.
  ~TestCamera() override { Stop(); }

  HRESULT SetupResolution(uint32_t) override { return S_OK; }
  void StopCamera() override {}
  void StillCapture(uint32_t, bool, bool) override {}
  int ProcessFrame(const StillFrameRequest&) override { return 0; }

  // The camera's device part, for the test to steer.
  Device& hw() { return *this; }
};

// The factory of a camera class: builds the object and opens the device.
// The instance owns `cfg` from its construction on.
template <class Camera, typename... Args>
std::unique_ptr<Camera> MakeCamera(const ModelDesc& model, Implcfg* cfg, Args&&... args) {
  auto camera = std::make_unique<Camera>(model, cfg, std::forward<Args>(args)...);
  camera->OpenDevice();
  return camera;
}

// The camera object as its callers see it (a few operations share their
// names with device and controller operations).
inline BaseImpl& Api(BaseImpl& cam) { return cam; }

// One value given to an int setting of the instance, and what its getter
// reads afterwards: the value when the setter takes it, else `initial`.
struct IntSettingCase {
  const char* name;
  HRESULT (BaseImpl::*put)(int32_t);
  HRESULT (BaseImpl::*get)(int32_t*);
  int32_t value;
  HRESULT hr;
  int32_t initial;
};

// Runs `c` on `cam`: the setter's answer, the value read back and the
// getter's refusal of a null pointer.  Returns the value read back.
inline int32_t ExpectIntSetting(BaseImpl& cam, const IntSettingCase& c) {
  EXPECT_EQ((cam.*c.put)(c.value), c.hr) << c.name;
  int32_t v = -1000;
  EXPECT_EQ((cam.*c.get)(&v), S_OK) << c.name;
  EXPECT_EQ(v, c.hr == S_OK ? c.value : c.initial) << c.name;
  EXPECT_EQ((cam.*c.get)(nullptr), E_POINTER) << c.name;
  return v;
}

using FakeCamera = TestCamera<CFake<FakeDevice>>;
using IoCamera = TestCamera<CFake<IoDevice>>;
using SimCamera = TestCamera<SimDevice>;

inline Implcfg* NewConfig(const char* params = "") { return new Implcfg("QT42 Camera", params); }

// A camera of a fake device whose open failed with `hr`.
template <class Camera>
std::unique_ptr<Camera> MakeCameraFailingOpen(const ModelDesc& model, HRESULT hr) {
  auto camera = std::make_unique<Camera>(model, NewConfig());
  camera->hw().open_result = hr;
  camera->OpenDevice();
  return camera;
}

}  // namespace zecam::test

#endif  // ZECAM_TESTS_CAMERA_TEST_SUPPORT_H
