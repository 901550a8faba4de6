// The numbered options 31 to 85, DIGITAL_GAIN, the sequencer and
// hardware-event families and the filter-wheel codes, on cameras built in
// the test: a model without any of their features, one with all of them on
// a device that overrides every operation they reach, the same model on a
// device that overrides none, monochrome, high-full-well-only, a
// configuration with a settings file, and a filter wheel.  Streaming, a
// live pipeline and trigger mode are set per case.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/vexocam_option.h"
#include "camera_test_support.h"
#include "device/filter_wheel.h"
#include "export_test_support.h"
#include "file_text.h"

namespace zecam::test {
namespace {

// A device whose optional operations are all overridden when `full` is
// set; without it they keep the answers of a device that lacks them.
// Setters whose value the device object keeps answer `result`.
class OptionDevice : public FakeDevice {
 public:
  bool full = false;
  HRESULT result = S_OK;
  uint32_t precise_min = 5, precise_max = 50;
  int tec_voltage = E_NOTIMPL;
  HRESULT event_state = 0;
  int focus = 0, af_mode = 0, af_zone = 0, digital_gain = 0, heartbeat = 0;
  uint8_t sequencer = 0;

  bool HasReload() override { return full; }
  bool HasDelays() override { return full; }
  HRESULT Reload(int v) override { return Recorded("Reload", v); }
  HRESULT ResetDevice() override { return Recorded("ResetDevice"); }
  uint32_t GetPreciseFrameRateMin() override { return precise_min; }
  uint32_t GetPreciseFrameRateMax() override { return precise_max; }
  int GetTECVoltage() override { return tec_voltage; }
  HRESULT SetTECVoltageMax(int v, int minimum) override {
    Recorded("SetTECVoltageMax", v, minimum);
    return result;
  }
  HRESULT SetHighFullwell(int on) override { return Recorded("SetHighFullwell", on); }
  HRESULT SetGlobalResetMode(int mode) override {
    Recorded("SetGlobalResetMode", mode);
    return result;
  }
  HRESULT GetEventHardware(uint32_t) override { return event_state; }
  HRESULT SetEventHardware(uint32_t type, int on) override {
    return Recorded("SetEventHardware", type, on);
  }
  HRESULT SetSequencer(int on) override {
    sequencer = static_cast<uint8_t>(on);
    return Recorded("SetSequencer", on);
  }
  HRESULT GetSequencer(uint8_t* on) override {
    *on = sequencer;
    return S_OK;
  }
  HRESULT SetSequencerExpoTime(uint32_t slot, uint32_t time) override {
    Recorded("SetSequencerExpoTime", slot, time);
    return result;
  }
  HRESULT SetSequencerExpoGain(uint32_t slot, uint16_t gain) override {
    Recorded("SetSequencerExpoGain", slot, gain);
    return result;
  }
  HRESULT SetExpoPreDelay(int v) override { return Delay("SetExpoPreDelay", v); }
  HRESULT SetExpoPostDelay(int v) override { return Delay("SetExpoPostDelay", v); }
  HRESULT SetLinePreDelay(int v) override { return Delay("SetLinePreDelay", v); }
  HRESULT SetLinePostDelay(int v) override { return Delay("SetLinePostDelay", v); }

  HRESULT SetFocusPos(int v) override { return Keep(&focus, v); }
  HRESULT GetFocusPos(int* v) override { return Answer(focus, v); }
  HRESULT SetAfMode(int v) override { return Keep(&af_mode, v); }
  HRESULT GetAfMode(int* v) override { return Answer(af_mode, v); }
  HRESULT SetAfZone(int v) override { return Keep(&af_zone, v); }
  HRESULT GetAfZone(int* v) override { return Answer(af_zone, v); }
  HRESULT GetAf39(int* v) override { return Answer(39, v); }
  HRESULT SetDigitalGain(int v) override { return Keep(&digital_gain, v); }
  HRESULT GetDigitalGain(int* v) override { return Answer(digital_gain, v); }
  HRESULT GetCmd34Value(int* v) override { return Answer(34, v); }
  HRESULT GetCmd4132Value(int* v) override { return Answer(4132, v); }
  HRESULT GetCmd4133Value(int* v) override { return Answer(4133, v); }
  HRESULT SetHeartbeat(int v) override { return Keep(&heartbeat, v); }
  HRESULT GetHeartbeat(int* v) override { return Answer(heartbeat, v); }

 private:
  HRESULT Keep(int* field, int v) {
    if (!full) return E_NOTIMPL;
    *field = v;
    return S_OK;
  }
  HRESULT Answer(int v, int* out) {
    if (!full) return E_NOTIMPL;
    *out = v;
    return S_OK;
  }
  HRESULT Delay(const char* name, int v) {
    Recorded(name, v);
    return result;
  }
};

// A filter wheel: its slot count and the position it reports.
class WheelDevice : public FakeDevice, public IFILTERWHEEL {
 public:
  int slots = 7;
  int position = 0;
  HRESULT put_Position(int p) override { return Recorded("put_Position", p); }
  int get_Position() override { return position; }
  HRESULT put_SlotNum(int n) override {
    slots = n;
    return Recorded("put_SlotNum", n);
  }
  int get_SlotNum() override { return slots; }
};

using OptionCamera = TestCamera<CFake<OptionDevice>>;
using WheelCamera = TestCamera<CFake<WheelDevice>>;

constexpr uint64_t kAllFeatures = kModelTecOnOff | kModelTecTarget | kModelFan | kModelFocusRange |
                                  kModelAutoFocus | kModelPreciseFrameRate | kModelHeat |
                                  kModelLowNoise | kModelTrigSoft | kModelTrigExt | kModelEvent |
                                  kModelLightSource | kModelHighFullwell;
// 10 to 80.
constexpr uint32_t kTecVoltageRange = 80u << 16 | 10u;

enum class Rig {
  kPlain,     // colour, none of the features
  kFull,      // every feature, a device that has every operation
  kBare,      // every feature on the model, a device that has none of them
  kMono,      // monochrome
  kFullwell,  // high full well without low noise
  kTree,      // kPlain with a settings file
};

const char* RigName(Rig rig) {
  switch (rig) {
    case Rig::kPlain:
      return "plain";
    case Rig::kFull:
      return "full";
    case Rig::kBare:
      return "bare";
    case Rig::kMono:
      return "mono";
    case Rig::kFullwell:
      return "fullwell";
    case Rig::kTree:
      return "tree";
  }
  return "?";
}

const CameraModel& ModelOf(Rig rig) {
  static const CameraModel plain(0);
  static const CameraModel full(kAllFeatures);
  static const CameraModel mono(kModelMono);
  static const CameraModel fullwell(kModelHighFullwell);
  switch (rig) {
    case Rig::kFull:
    case Rig::kBare:
      return full;
    case Rig::kMono:
      return mono;
    case Rig::kFullwell:
      return fullwell;
    case Rig::kPlain:
    case Rig::kTree:
      break;
  }
  return plain;
}

// One file per test process: ctest runs the tests of this program side by
// side, and other builds on the machine run them too.
std::string SettingsFile() {
  return testing::TempDir() + "options_device_cam_" + std::to_string(getpid()) + ".ini";
}

std::unique_ptr<OptionCamera> MakeRig(Rig rig) {
  std::filesystem::remove(SettingsFile());
  const std::string params = rig == Rig::kTree ? "ini=" + SettingsFile() : "";
  auto cam = MakeCamera<OptionCamera>(ModelOf(rig).desc, NewConfig(params.c_str()));
  OptionDevice& dev = cam->hw();
  const bool full = rig == Rig::kFull;
  dev.full = full;
  dev.ext_control = full;
  dev.has_denoise = dev.has_ae_percent = dev.has_anti_shutter = full;
  dev.tec_voltage = full ? 42 : E_NOTIMPL;
  dev.global_reset_read = S_OK;
  dev.global_reset_mode = 1;
  dev.event_state = 5;
  cam->pl->expoMin = 100;
  cam->pl->expoMax = 2000000;
  cam->tec_voltage_range = kTecVoltageRange;
  return cam;
}

// What holds while a case runs.
enum State : unsigned {
  kStopped = 0,
  kStreaming = 1,  // the instance's started flag
  kLive = 2,       // the pipeline's
  kTrigger = 4,    // the device's trigger mode
};

void SetState(OptionCamera& cam, unsigned state) {
  cam.running = (state & kStreaming) ? 1 : 0;
  cam.pl->deviceReady = (state & kLive) ? 1 : 0;
  cam.hw().trigger_mode = (state & kTrigger) ? 1 : 0;
}

struct Step {
  uint32_t code;
  int32_t value;
};

constexpr HRESULT kOk = S_OK, kSame = S_FALSE, kInvalid = E_INVALIDARG, kNo = E_NOTIMPL,
                  kNow = E_UNEXPECTED;
// A second put of the same value is not tried.
constexpr HRESULT kNotTried = 0x7EADBEEF;
// What a refused get leaves in the caller's variable, and a get that
// answers without a value (RELOAD).
constexpr int32_t kUntouched = 0x5A5A5A5A;

struct OptionCase {
  Rig rig;
  unsigned state;
  uint32_t code;
  int32_t value;
  HRESULT put;
  HRESULT get;    // get_Option of the code after the put, in the same state
  int32_t got;    // the value it reads, when it succeeds
  HRESULT again;  // the same put once more
  std::optional<Step> before = std::nullopt;  // a put that comes first, stopped, and succeeds
};

std::string Describe(const OptionCase& c) {
  char text[160];
  std::snprintf(text, sizeof text, "%s/%u: put(0x%x, %d)", RigName(c.rig), c.state, c.code,
                c.value);
  std::string out = text;
  if (c.before)
    out += " after put(" + std::to_string(c.before->code) + ", " + std::to_string(c.before->value) +
           ")";
  return out;
}

class DeviceOptionTable : public testing::TestWithParam<OptionCase> {};

TEST_P(DeviceOptionTable, PutThenGet) {
  const OptionCase& c = GetParam();
  SCOPED_TRACE(Describe(c));
  auto cam = MakeRig(c.rig);
  if (c.before) {
    ASSERT_TRUE(Succeeded(cam->put_Option(c.before->code, c.before->value)));
  }
  SetState(*cam, c.state);
  EXPECT_EQ(cam->put_Option(c.code, c.value), c.put);
  int32_t value = kUntouched;
  EXPECT_EQ(cam->get_Option(c.code, &value), c.get);
  if (Succeeded(c.get))
    EXPECT_EQ(value, c.got);
  else
    EXPECT_EQ(value, kUntouched) << "a refused get writes nothing";
  if (c.again != kNotTried) {
    EXPECT_EQ(cam->put_Option(c.code, c.value), c.again);
  }
  SetState(*cam, kStopped);
}

constexpr Rig kPlain = Rig::kPlain, kFull = Rig::kFull, kBare = Rig::kBare, kMono = Rig::kMono,
              kFullwell = Rig::kFullwell, kTree = Rig::kTree;
constexpr unsigned kRun = kStreaming | kLive;
constexpr uint32_t kExpoTime = 0x01000000, kExpoGain = 0x02000000, kEvent = 0x04000000;

const OptionCase kCases[] = {
    // 31 FACTORY: only 0.
    {kPlain, 0, 31, 1, kInvalid, kNo, 0, kNotTried},
    // 32 TEC_VOLTAGE: read only.
    {kPlain, 0, 32, 1, kNo, kNo, 0, kNotTried},
    {kFull, 0, 32, 1, kNo, kOk, 42, kNotTried},
    // 33 TEC_VOLTAGE_MAX: within 10..80, kept once the device took it.
    {kFull, 0, 33, 61, kOk, kOk, 61, kSame},
    {kFull, 0, 33, 10, kOk, kOk, 10, kSame},
    {kFull, 0, 33, 9, kInvalid, kOk, 0, kNotTried},
    {kFull, 0, 33, 81, kInvalid, kOk, 0, kNotTried},
    {kPlain, 0, 33, 61, kNo, kOk, 0, kNotTried},
    // 34 DEVICE_RESET: any value.
    {kPlain, 0, 34, 7, kOk, kNo, 0, kOk},
    // 35 UPSIDE_DOWN: only while stopped.
    {kPlain, 0, 35, 3, kOk, kOk, 1, kSame},
    {kPlain, kRun, 35, 1, kNow, kOk, 0, kNotTried},
    // 36 FOCUSPOS, 37 AFMODE, 38 AFZONE, 39 AF_STATUS: the model's flag and
    // the device's operation.
    {kFull, 0, 36, 120, kOk, kOk, 120, kOk},
    {kBare, 0, 36, 120, kNo, kNo, 0, kNotTried},
    {kPlain, 0, 36, 120, kNo, kNo, 0, kNotTried},
    {kFull, 0, 37, 2, kOk, kOk, 2, kOk},
    {kBare, 0, 37, 2, kNo, kNo, 0, kNotTried},
    {kFull, 0, 38, 9, kOk, kOk, 9, kOk},
    {kPlain, 0, 38, 9, kNo, kNo, 0, kNotTried},
    {kFull, 0, 39, 1, kNo, kOk, 39, kNotTried},
    {kBare, 0, 39, 1, kNo, kNo, 0, kNotTried},
    // 40 TESTPATTERN: kept, sent while the pipeline is live.
    {kPlain, 0, 40, 3, kSame, kOk, 3, kSame},
    {kPlain, kRun, 40, 3, kOk, kOk, 3, kSame},
    // 41 AUTOEXP_THRESHOLD: 2 to 15 in the engine (5 at first).
    {kPlain, 0, 41, 10, kOk, kOk, 10, kOk},
    {kPlain, 0, 41, 1, kInvalid, kOk, 5, kNotTried},
    {kPlain, 0, 41, 16, kInvalid, kOk, 5, kNotTried},
    // 42 BYTEORDER: nothing to swap on a monochrome camera.
    {kPlain, 0, 42, 1, kOk, kOk, 1, kSame},
    {kPlain, 0, 42, 0, kSame, kOk, 0, kNotTried},
    {kMono, 0, 42, 1, kSame, kNo, 0, kSame},
    // 43 NOPACKET_TIMEOUT: 500 ms or more.
    {kPlain, 0, 43, 500, kOk, kOk, 500, kSame},
    {kPlain, 0, 43, 499, kInvalid, kOk, 0, kNotTried},
    {kPlain, kRun, 43, 800, kOk, kOk, 800, kSame},
    // 44 PRECISE_FRAMERATE_MAX, 50 PRECISE_FRAMERATE_MIN: read while streaming.
    {kFull, 0, 44, 1, kNo, kNow, 0, kNotTried},
    {kFull, kRun, 44, 1, kNo, kOk, 50, kNotTried},
    {kPlain, kRun, 44, 1, kNo, kNo, 0, kNotTried},
    {kFull, 0, 50, 1, kNo, kNow, 0, kNotTried},
    {kFull, kRun, 50, 1, kNo, kOk, 5, kNotTried},
    // 45 PRECISE_FRAMERATE: within the device's 5 to 50.
    {kFull, 0, 45, 20, kOk, kOk, 20, kSame},
    {kFull, 0, 45, 50, kOk, kOk, 50, kSame},
    {kFull, 0, 45, 4, kInvalid, kOk, 0, kNotTried},
    {kFull, 0, 45, 51, kInvalid, kOk, 0, kNotTried},
    {kFull, 0, 45, -1, kInvalid, kOk, 0, kNotTried},
    {kPlain, 0, 45, 20, kNo, kOk, 0, kNotTried},
    // 46 BANDWIDTH: 1 to 100 (100 at first); the device takes it while live.
    {kFull, 0, 46, 50, kSame, kOk, 50, kSame},
    {kFull, kRun, 46, 50, kOk, kOk, 50, kSame},
    {kFull, 0, 46, 100, kSame, kOk, 100, kNotTried},
    {kFull, 0, 46, 0, kInvalid, kOk, 100, kNotTried},
    {kFull, 0, 46, 101, kInvalid, kOk, 100, kNotTried},
    {kPlain, 0, 46, 50, kNo, kOk, 100, kNotTried},
    // 47 RELOAD: trigger mode only; the getter tells only that it exists.
    {kFull, 0, 47, 1, kNow, kOk, kUntouched, kNotTried},
    {kFull, kTrigger, 47, 1, kOk, kOk, kUntouched, kOk},
    {kPlain, kTrigger, 47, 1, kNo, kNo, 0, kNotTried},
    // 48 CALLBACK_THREAD: only while stopped.
    {kPlain, 0, 48, 9, kOk, kOk, 1, kSame},
    {kPlain, kRun, 48, 1, kNow, kOk, 0, kNotTried},
    // 49 FRONTEND_DEQUE_LENGTH: 2 to 1024, only while stopped (4 at first).
    {kPlain, 0, 49, 2, kOk, kOk, 2, kSame},
    {kPlain, 0, 49, 1024, kOk, kOk, 1024, kSame},
    {kPlain, 0, 49, 1, kInvalid, kOk, 4, kNotTried},
    {kPlain, 0, 49, 1025, kInvalid, kOk, 4, kNotTried},
    {kPlain, kRun, 49, 8, kNow, kOk, 4, kNotTried},
    {kPlain, kRun, 49, 4, kSame, kOk, 4, kNotTried},
    // 51 SEQUENCER_ONOFF, 52 SEQUENCER_NUMBER: extended control.
    {kFull, 0, 51, 7, kOk, kOk, 1, kOk},
    {kBare, 0, 51, 1, kNo, kNo, 0, kNotTried},
    {kFull, 0, 52, 3, kOk, kOk, 3, kOk},
    {kFull, 0, 52, 255, kOk, kOk, 255, kOk},
    {kFull, 0, 52, 0, kInvalid, kOk, 1, kNotTried},
    {kFull, 0, 52, 256, kInvalid, kOk, 1, kNotTried},
    {kBare, 0, 52, 3, kNo, kNo, 0, kNotTried},
    {kBare, 0, 52, 0, kInvalid, kNo, 0, kNotTried},
    // 53 DENOISE: 0 to 100 before the device's capability.
    {kFull, 0, 53, 50, kSame, kOk, 50, kSame},
    {kFull, kRun, 53, 50, kOk, kOk, 50, kSame},
    {kFull, 0, 53, 101, kInvalid, kOk, 0, kNotTried},
    {kBare, 0, 53, 50, kNo, kNo, 0, kNotTried},
    {kBare, 0, 53, 101, kInvalid, kNo, 0, kNotTried},
    // 54 HEAT_MAX, 55 HEAT: 0 to the model's 4, sent to the present device.
    {kFull, 0, 54, 1, kInvalid, kOk, 4, kNotTried},
    {kPlain, 0, 54, 1, kInvalid, kNo, 0, kNotTried},
    {kFull, 0, 55, 2, kOk, kOk, 2, kOk},
    {kFull, kRun, 55, 2, kOk, kOk, 2, kSame},
    {kFull, 0, 55, 5, kInvalid, kOk, 0, kNotTried},
    {kFull, 0, 55, -1, kInvalid, kOk, 0, kNotTried},
    {kPlain, 0, 55, 1, kNo, kNo, 0, kNotTried},
    // 56 LOW_NOISE: the engine's switch, sent while live.
    {kFull, 0, 56, 3, kSame, kOk, 1, kSame},
    {kFull, kRun, 56, 1, kOk, kOk, 1, kSame},
    {kFull, 0, 56, 0, kSame, kOk, 0, kNotTried},
    {kPlain, 0, 56, 1, kNo, kNo, 0, kNotTried},
    // 57 DEVICE_CMD34, 76 DEVICE_CMD4132, 77 DEVICE_CMD4133: the device's values.
    {kFull, 0, 57, 1, kNo, kOk, 34, kNotTried},
    {kBare, 0, 57, 1, kNo, kNo, 0, kNotTried},
    {kFull, 0, 76, 1, kNo, kOk, 4132, kNotTried},
    {kFull, 0, 77, 1, kNo, kOk, 4133, kNotTried},
    {kPlain, 0, 77, 1, kNo, kNo, 0, kNotTried},
    // 58 GLOBAL_RESET_MODE: trigger models, trigger mode only.
    {kFull, 0, 58, 1, kNow, kOk, 1, kNotTried},
    {kFull, kTrigger, 58, 1, kOk, kOk, 1, kOk},
    {kPlain, kTrigger, 58, 1, kNo, kNo, 0, kNotTried},
    // 59 OPEN_STATUS, 61 FLUSH, 62 FRAMES_PENDING.
    {kPlain, 0, 59, 1, kInvalid, kOk, 0, kNotTried},
    {kPlain, 0, 61, 3, kOk, kInvalid, 0, kOk},
    {kPlain, 0, 62, 1, kInvalid, kOk, 0, kNotTried},
    // 63 DUMP_CFG: a configuration tree; on after open.
    {kTree, 0, 63, 1, kSame, kOk, 1, kSame},
    {kTree, 0, 63, 0, kOk, kOk, 0, kSame},
    {kTree, 0, 63, 2, kInvalid, kOk, 1, kNotTried},
    {kTree, 0, 63, -2, kInvalid, kOk, 1, kNotTried},
    {kPlain, 0, 63, 1, kNo, kNo, 0, kNotTried},
    // 64 DEFECT_PIXEL: the engine's correction bit, on at first.
    {kPlain, 0, 64, 0, kOk, kOk, 0, kOk},
    {kPlain, 0, 64, 5, kOk, kOk, 1, kOk, Step{64, 0}},
    // 65 BACKEND_DEQUE_LENGTH: set, never read.
    {kPlain, 0, 65, 5, kOk, kInvalid, 0, kSame},
    {kPlain, 0, 65, 1, kInvalid, kInvalid, 0, kNotTried},
    {kPlain, 0, 65, 1025, kInvalid, kInvalid, 0, kNotTried},
    {kPlain, kRun, 65, 5, kNow, kInvalid, 0, kNotTried},
    // 66 LIGHTSOURCE_MAX, 67 LIGHTSOURCE: 0 to the model's 3.
    {kFull, 0, 66, 1, kNo, kOk, 3, kNotTried},
    {kPlain, 0, 66, 1, kNo, kNo, 0, kNotTried},
    {kFull, 0, 67, 3, kOk, kOk, 3, kOk},
    {kFull, kRun, 67, 3, kOk, kOk, 3, kSame},
    {kFull, 0, 67, 4, kInvalid, kOk, 0, kNotTried},
    {kPlain, 0, 67, 1, kNo, kOk, 0, kNotTried},
    // 68 HEARTBEAT: 0, or 100 to 10000 ms.
    {kFull, 0, 68, 0, kOk, kOk, 0, kOk},
    {kFull, 0, 68, 100, kOk, kOk, 100, kOk},
    {kFull, 0, 68, 10000, kOk, kOk, 10000, kOk},
    {kFull, 0, 68, 99, kInvalid, kOk, 0, kNotTried},
    {kFull, 0, 68, 10001, kInvalid, kOk, 0, kNotTried},
    {kPlain, 0, 68, 100, kNo, kNo, 0, kNotTried},
    // 69, 70 the queues' fill; 71 USB_PACKET_COUNT needs a USB transport.
    {kPlain, 0, 69, 1, kNo, kOk, 0, kNotTried},
    {kPlain, 0, 70, 1, kNo, kOk, 0, kNotTried},
    {kPlain, 0, 71, 1, kNo, kNo, 0, kNotTried},
    // 72, 73: a camera has no filter wheel.
    {kFull, 0, 72, 5, kNo, kNo, 0, kNotTried},
    {kFull, 0, 73, 1, kNo, kNo, 0, kNotTried},
    // 74 AUTOEXPOSURE_PERCENT, 75 ANTI_SHUTTER_EFFECT: the device's
    // capability; the engine keeps them, the device takes them while live.
    {kFull, 0, 74, 50, kSame, kOk, 50, kSame},
    {kFull, kRun, 74, 50, kOk, kOk, 50, kOk},
    {kFull, 0, 74, 101, kInvalid, kOk, 0, kNotTried},
    {kFull, 0, 74, -1, kInvalid, kOk, 0, kNotTried},
    {kFull, 0, 74, 300, kInvalid, kOk, 0, kNotTried},
    {kBare, 0, 74, 50, kNo, kNo, 0, kNotTried},
    {kFull, 0, 75, 0x101, kSame, kOk, 1, kSame},
    {kFull, kRun, 75, 1, kOk, kOk, 1, kOk},
    {kBare, 0, 75, 1, kNo, kNo, 0, kNotTried},
    // 78, 79, 82, 83: the delays, kept once the device took them.
    {kFull, 0, 78, 1000, kOk, kOk, 1000, kOk},
    {kFull, 0, 79, 2000, kOk, kOk, 2000, kOk},
    {kFull, 0, 82, 3, kOk, kOk, 3, kOk},
    {kFull, 0, 83, 4, kOk, kOk, 4, kOk},
    {kBare, 0, 78, 1000, kNo, kNo, 0, kNotTried},
    // 80 ENGINE_STAT80: the automatic exposure's state, -1 before it ran.
    {kPlain, 0, 80, 1, kNo, kOk, -1, kNotTried},
    // 81 AUTOEXPO_TRIGGER: at any time.
    {kPlain, 0, 81, 4, kOk, kOk, 1, kSame},
    {kPlain, kRun, 81, 1, kOk, kOk, 1, kSame},
    // 84 TEC_VOLTAGE_RANGE: read only.
    {kFull, 0, 84, 1, kInvalid, kOk, static_cast<int32_t>(kTecVoltageRange), kNotTried},
    {kPlain, 0, 84, 1, kInvalid, kNo, 0, kNotTried},
    // 85 HIGH_FULLWELL: a change also needs the low-noise flag.
    {kFull, 0, 85, 1, kSame, kOk, 1, kSame},
    {kFull, kRun, 85, 1, kOk, kOk, 1, kSame},
    {kFullwell, 0, 85, 1, kNo, kOk, 0, kNotTried},
    {kFullwell, 0, 85, 0, kSame, kOk, 0, kNotTried},
    {kPlain, 0, 85, 1, kNo, kNo, 0, kNotTried},
    // 0x1001 DIGITAL_GAIN: the device's operation.
    {kFull, 0, 0x1001, 5, kOk, kOk, 5, kOk},
    {kPlain, 0, 0x1001, 5, kNo, kNo, 0, kNotTried},
    // SEQUENCER_EXPOTIME: entries 1 to the table's end, times within
    // 100 to 2,000,000 us; the entry and value are checked first.
    {kFull, 0, kExpoTime + 1, 20000, kOk, kOk, 20000, kOk, Step{52, 3}},
    {kFull, 0, kExpoTime + 2, 100, kOk, kOk, 100, kOk, Step{52, 3}},
    {kFull, 0, kExpoTime + 3, 20000, kInvalid, kInvalid, 0, kNotTried, Step{52, 3}},
    {kFull, 0, kExpoTime + 1, 20000, kInvalid, kInvalid, 0, kNotTried},
    {kFull, 0, kExpoTime + 1, 99, kInvalid, kOk, 0, kNotTried, Step{52, 2}},
    {kFull, 0, kExpoTime + 1, 2000001, kInvalid, kOk, 0, kNotTried, Step{52, 2}},
    {kFull, 0, kExpoTime + 0x100, 20000, kInvalid, kInvalid, 0, kNotTried},
    {kBare, 0, kExpoTime + 1, 20000, kNo, kNo, 0, kNotTried},
    {kBare, 0, kExpoTime + 0x100, 20000, kInvalid, kNo, 0, kNotTried},
    // SEQUENCER_EXPOGAIN: the model's gains 100 to 1600.
    {kFull, 0, kExpoGain + 1, 200, kOk, kOk, 200, kOk, Step{52, 2}},
    {kFull, 0, kExpoGain + 1, 1600, kOk, kOk, 1600, kOk, Step{52, 2}},
    {kFull, 0, kExpoGain + 1, 99, kInvalid, kOk, 0, kNotTried, Step{52, 2}},
    {kFull, 0, kExpoGain + 1, 1601, kInvalid, kOk, 0, kNotTried, Step{52, 2}},
    {kFull, 0, kExpoGain + 2, 200, kInvalid, kInvalid, 0, kNotTried, Step{52, 2}},
    {kBare, 0, kExpoGain + 1, 200, kNo, kNo, 0, kNotTried},
    // EVENT_HARDWARE: type 0 the thread of the next start, types 0x4000 to
    // 0x4004 the device's events (which report 5, read as 1).
    {kFull, 0, kEvent, 3, kOk, kOk, 1, kOk},
    {kFull, kRun, kEvent, 1, kNow, kOk, 0, kNotTried},
    {kFull, 0, kEvent + 0x4002, 1, kOk, kOk, 1, kOk},
    {kFull, kRun, kEvent + 0x4004, 0, kOk, kOk, 1, kOk},
    {kFull, 0, kEvent + 0x14000, 1, kOk, kOk, 1, kOk},
    {kFull, 0, kEvent + 0x4005, 1, kInvalid, kInvalid, 0, kNotTried},
    {kFull, 0, kEvent + 0x3FFF, 1, kInvalid, kInvalid, 0, kNotTried},
    {kPlain, 0, kEvent + 0x4005, 1, kNo, kNo, 0, kNotTried},
    {kPlain, 0, kEvent, 1, kNo, kNo, 0, kNotTried},
    // Codes of no option.
    {kFull, 0, 86, 1, kInvalid, kInvalid, 0, kNotTried},
    {kFull, 0, 0x1000, 1, kInvalid, kInvalid, 0, kNotTried},
    {kFull, 0, 0x05000001, 0, kInvalid, kInvalid, 0, kNotTried},
    {kFull, 0, 0x03000001, 0, kInvalid, kInvalid, 0, kNotTried},
};

INSTANTIATE_TEST_SUITE_P(Codes, DeviceOptionTable, testing::ValuesIn(kCases));

// --- The fixed refusals ---------------------------------------------------------------------

// On a camera with every feature, the codes without a setter or a getter
// answer the same whatever the value or the pointer.
TEST(DeviceOptionRefusals, ReadOnlyAndWheelCodes) {
  auto cam = MakeRig(Rig::kFull);
  for (uint32_t code : {32u, 39u, 44u, 50u, 57u, 66u, 69u, 70u, 71u, 72u, 73u, 76u, 77u, 80u})
    EXPECT_EQ(cam->put_Option(code, 1), E_NOTIMPL) << code;
  for (uint32_t code : {0u, 3u, 54u, 59u, 60u, 62u, 84u, 86u, 0x1000u, 0x1002u, 0x08000000u})
    EXPECT_EQ(cam->put_Option(code, 1), E_INVALIDARG) << code;
  int32_t value = kUntouched;
  for (uint32_t code : {31u, 34u, 72u, 73u}) {
    EXPECT_EQ(cam->get_Option(code, &value), E_NOTIMPL) << code;
    EXPECT_EQ(cam->get_Option(code, nullptr), E_NOTIMPL) << code;
  }
  for (uint32_t code : {0u, 3u, 60u, 61u, 65u, 86u, 0x1000u, 0x1002u, 0x08000000u}) {
    EXPECT_EQ(cam->get_Option(code, &value), E_INVALIDARG) << code;
    EXPECT_EQ(cam->get_Option(code, nullptr), E_INVALIDARG) << code;
  }
  EXPECT_EQ(value, kUntouched);
}

// Gates come before the pointer check; GLOBAL_RESET_MODE takes a null
// pointer and only asks the device, RELOAD writes nothing.
TEST(DeviceOptionRefusals, GettersCheckTheirGateBeforeThePointer) {
  auto plain = MakeRig(Rig::kPlain);
  auto full = MakeRig(Rig::kFull);
  for (uint32_t code : {32u, 36u, 37u, 38u, 39u, 44u, 47u, 50u, 51u, 52u, 53u,       54u,   55u,
                        56u, 58u, 63u, 66u, 68u, 74u, 75u, 78u, 84u, 85u, kExpoTime, kEvent}) {
    EXPECT_EQ(plain->get_Option(code, nullptr), E_NOTIMPL) << code;
    if (code != 58 && code != 63) {
      EXPECT_EQ(full->get_Option(code, nullptr), E_POINTER) << code;
    }
  }
  EXPECT_EQ(full->get_Option(63, nullptr), E_NOTIMPL) << "no configuration tree";
  EXPECT_EQ(MakeRig(Rig::kTree)->get_Option(63, nullptr), E_POINTER);
  EXPECT_EQ(full->get_Option(58, nullptr), S_OK);
  full->hw().global_reset_read = E_FAIL;
  EXPECT_EQ(full->get_Option(58, nullptr), E_FAIL);
}

// --- Device results and what is kept --------------------------------------------------------

TEST(DeviceOptionValues, AValueIsKeptOnlyOnceTheDeviceTookIt) {
  auto cam = MakeRig(Rig::kFull);
  ASSERT_EQ(cam->put_Option(52, 3), S_OK);
  cam->hw().result = E_DEVICE_IO;
  cam->hw().trigger_mode = 1;
  int32_t value = -1;
  for (uint32_t code : {78u, 79u, 82u, 83u}) {
    EXPECT_EQ(cam->put_Option(code, 700), E_DEVICE_IO) << code;
    ASSERT_EQ(cam->get_Option(code, &value), S_OK);
    EXPECT_EQ(value, 0) << code;
  }
  EXPECT_EQ(cam->put_Option(33, 61), E_DEVICE_IO);
  ASSERT_EQ(cam->get_Option(33, &value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(cam->put_Option(kExpoTime + 2, 5000), E_DEVICE_IO);
  ASSERT_EQ(cam->get_Option(kExpoTime + 2, &value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(cam->put_Option(kExpoGain + 1, 300), E_DEVICE_IO);
  ASSERT_EQ(cam->get_Option(kExpoGain + 1, &value), S_OK);
  EXPECT_EQ(value, 0);

  // Taken: the device saw each value once and the option reads it back.
  cam->hw().result = S_OK;
  cam->hw().calls.clear();
  EXPECT_EQ(cam->put_Option(83, 700), S_OK);
  EXPECT_EQ(cam->put_Option(33, 61), S_OK);
  EXPECT_EQ(cam->put_Option(kExpoTime + 2, 5000), S_OK);
  EXPECT_EQ(cam->put_Option(kExpoGain + 1, 300), S_OK);
  EXPECT_EQ(cam->hw().calls, (std::vector<std::string>{
                                 "SetLinePostDelay(700)", "SetTECVoltageMax(61,10)",
                                 "SetSequencerExpoTime(2,5000)", "SetSequencerExpoGain(1,300)"}));
  EXPECT_EQ(cam->hw().line_post_delay, 700);
  EXPECT_EQ(cam->hw().sequencer_expo_times, (std::vector<uint32_t>{0, 5000}));
  EXPECT_EQ(cam->hw().sequencer_expo_gains, (std::vector<uint16_t>{300, 0}));
  EXPECT_EQ(cam->pl->tecVoltageMax, 61);
}

// An entry beyond the table is refused before anything is written: the
// tables have exactly the entries SEQUENCER_NUMBER made (one less than
// the number, entry 0 being the live exposure).
TEST(DeviceOptionValues, SequencerEntriesStayInsideTheTables) {
  auto cam = MakeRig(Rig::kFull);
  ASSERT_EQ(cam->put_Option(52, 3), S_OK);
  int32_t count = 0;
  ASSERT_EQ(cam->get_Option(52, &count), S_OK);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(cam->hw().sequencer_expo_times.size(), 2u);
  cam->hw().calls.clear();
  for (uint32_t entry : {3u, 4u, 255u}) {
    EXPECT_EQ(cam->put_Option(kExpoTime + entry, 20000), E_INVALIDARG) << entry;
    EXPECT_EQ(cam->put_Option(kExpoGain + entry, 200), E_INVALIDARG) << entry;
  }
  EXPECT_TRUE(cam->hw().calls.empty());
  ASSERT_EQ(cam->put_Option(52, 1), S_OK);
  EXPECT_TRUE(cam->hw().sequencer_expo_times.empty());
  EXPECT_EQ(cam->put_Option(kExpoTime + 1, 20000), E_INVALIDARG);
  ASSERT_EQ(cam->get_Option(52, &count), S_OK);
  EXPECT_EQ(count, 1);
}

// Entry 0 is the live exposure time and gain.
TEST(DeviceOptionValues, EntryZeroIsTheLiveExposure) {
  auto cam = MakeRig(Rig::kFull);
  BaseImpl& api = *cam;
  EXPECT_EQ(cam->put_Option(kExpoTime, 20000), api.put_ExpoTime(20000));
  EXPECT_EQ(cam->put_Option(kExpoGain, 200), api.put_ExpoAGain(200));
  uint32_t time = 0;
  uint16_t gain = 0;
  int32_t value = kUntouched;
  const HRESULT time_read = api.get_ExpoTime(&time);
  EXPECT_EQ(cam->get_Option(kExpoTime, &value), time_read);
  if (Succeeded(time_read)) {
    EXPECT_EQ(value, static_cast<int32_t>(time));
  }
  const HRESULT gain_read = api.get_ExpoAGain(&gain);
  value = kUntouched;
  EXPECT_EQ(cam->get_Option(kExpoGain, &value), gain_read);
  if (Succeeded(gain_read)) {
    EXPECT_EQ(value, gain);
  }
}

// Operations that need the device open it first and answer its failed
// open; a reported device failure leaves the voltage unread.
TEST(DeviceOptionValues, AFailedOpenIsAnsweredAsItIs) {
  CameraModel model(kAllFeatures);
  auto cfg = NewConfig();
  auto cam = std::make_unique<OptionCamera>(model.desc, cfg);
  cam->hw().open_result = E_DEVICE_IO;
  cam->hw().full = true;
  cam->hw().tec_voltage = 42;
  cam->OpenDevice();
  int32_t value = kUntouched;
  EXPECT_EQ(cam->put_Option(55, 1), E_DEVICE_IO);
  EXPECT_EQ(cam->put_Option(67, 1), E_DEVICE_IO);
  EXPECT_EQ(cam->put_Option(34, 0), E_DEVICE_IO);
  EXPECT_EQ(cam->get_Option(32, &value), E_DEVICE_IO);
  EXPECT_EQ(cam->get_Option(59, &value), S_OK);
  EXPECT_EQ(value, E_DEVICE_IO);
  EXPECT_TRUE(cam->hw().Only({"SetHeat", "SetLightSource", "ResetDevice"}).empty());

  auto good = MakeRig(Rig::kFull);
  good->errorFlag = 1;
  EXPECT_EQ(good->get_Option(32, &value), E_UNEXPECTED);
  good->errorFlag = 0;
  good->hw().tec_voltage = -1;
  EXPECT_EQ(good->get_Option(32, &value), E_FAIL);
  good->hw().tec_voltage = 0x1234;
  ASSERT_EQ(good->get_Option(32, &value), S_OK);
  EXPECT_EQ(value, 0x1234);
}

TEST(DeviceOptionValues, DeviceCallsCarryTheirValues) {
  auto cam = MakeRig(Rig::kFull);
  OptionDevice& dev = cam->hw();
  dev.calls.clear();
  ASSERT_EQ(cam->put_Option(34, 99), S_OK);
  ASSERT_EQ(cam->put_Option(55, 3), S_OK);
  ASSERT_EQ(cam->put_Option(67, 2), S_OK);
  ASSERT_EQ(cam->put_Option(kEvent + 0x4003, 7), S_OK);
  ASSERT_EQ(cam->put_Option(kEvent + 0x4001, 0), S_OK);
  ASSERT_EQ(cam->put_Option(51, 0), S_OK);
  dev.trigger_mode = 1;
  ASSERT_EQ(cam->put_Option(47, 4), S_OK);
  ASSERT_EQ(cam->put_Option(58, 0), S_OK);
  SetState(*cam, kRun);
  ASSERT_EQ(cam->put_Option(40, 6), S_OK);
  ASSERT_EQ(cam->put_Option(85, 1), S_OK);
  SetState(*cam, kStopped);
  EXPECT_EQ(
      dev.Only({"ResetDevice", "SetHeat", "SetLightSource", "SetEventHardware", "SetSequencer(",
                "Reload", "SetGlobalResetMode", "SetTestPattern", "SetHighFullwell"}),
      (std::vector<std::string>{"ResetDevice()", "SetHeat(3)", "SetLightSource(2)",
                                "SetEventHardware(16387,1)", "SetEventHardware(16385,0)",
                                "SetSequencer(0)", "Reload(4)", "SetGlobalResetMode(0)",
                                "SetTestPattern(6)", "SetHighFullwell(1)"}));
  int32_t flag = -1;
  ASSERT_EQ(cam->get_Option(kEvent, &flag), S_OK);
  EXPECT_EQ(flag, 0) << "an event type leaves the thread switch alone";
}

// Kept values go to the device again at the start of the pipeline.
TEST(DeviceOptionValues, TheStartSendsTheKeptTestPatternAndFullWell) {
  auto cam = MakeRig(Rig::kFull);
  ASSERT_EQ(cam->put_Option(40, 2), S_FALSE);
  ASSERT_EQ(cam->put_Option(85, 1), S_FALSE);
  cam->hw().calls.clear();
  cam->pl->InitPipeLineStep1(1);
  cam->pl->InitPipeLineStep2();
  EXPECT_EQ(cam->hw().Only({"SetTestPattern", "SetHighFullwell"}),
            (std::vector<std::string>{"SetTestPattern(2)", "SetHighFullwell(1)"}));
  cam->pl->deviceReady = 0;
  cam->pl->PL_Stop();
}

// --- The configuration ---------------------------------------------------------------------

// -1 collects the engine's settings and writes the file; the trigger-mode
// global reset mode the device took is kept for the next start.
TEST(DeviceOptionConfig, DumpWritesTheSettingsFile) {
  auto cam = MakeRig(Rig::kTree);
  ASSERT_FALSE(std::filesystem::exists(SettingsFile()));
  ASSERT_EQ(cam->put_Option(41, 9), S_OK);
  ASSERT_EQ(cam->put_Option(63, -1), S_OK);
  const std::string text = ReadFile(SettingsFile());
  EXPECT_NE(text.find("Gamma="), std::string::npos) << text;
  EXPECT_NE(text.find("AeThreshold=9"), std::string::npos) << text;
  int32_t flag = -1;
  ASSERT_EQ(cam->get_Option(63, &flag), S_OK);
  EXPECT_EQ(flag, 1) << "writing now leaves the switch alone";
}

// A precise rate is kept under "Precise" + "B" (8-bit engine) + the
// resolution index, as the rate the pipeline took.
TEST(DeviceOptionConfig, PreciseFrameRateIsKeptPerResolution) {
  CameraModel model(kAllFeatures);
  const std::string path = testing::TempDir() + "options_device_precise.ini";
  std::filesystem::remove(path);
  auto cam = MakeCamera<OptionCamera>(model.desc, NewConfig(("ini=" + path).c_str()));
  cam->hw().precise_min = 0;
  cam->hw().precise_max = 40;
  EXPECT_EQ(cam->put_Option(45, 41), E_INVALIDARG);
  EXPECT_EQ(cam->put_Option(45, -1), E_INVALIDARG);
  ASSERT_EQ(cam->put_Option(45, 25), S_OK);
  EXPECT_EQ(cam->pl->preciseInUse, 1);
  ASSERT_EQ(cam->put_Option(45, 0), S_OK) << "below the lower bound: the lower bound";
  int32_t rate = -1;
  ASSERT_EQ(cam->get_Option(45, &rate), S_OK);
  EXPECT_EQ(rate, 1);
  EXPECT_EQ(cam->put_Option(45, 0), S_FALSE);
  EXPECT_EQ(cam->put_Option(45, 1), S_FALSE);
  ASSERT_EQ(cam->put_Option(45, 40), S_OK);
  ASSERT_EQ(cam->put_Option(63, -1), S_OK);
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("PreciseB1=40"), std::string::npos) << text;
}

// A rate the pipeline could not take (here: it has no engine) is answered
// with the failure and not kept in the configuration.
TEST(DeviceOptionConfig, APreciseRateThePipelineRefusedIsNotKept) {
  CameraModel model(kAllFeatures);
  const std::string path = testing::TempDir() + "options_device_refused.ini";
  std::filesystem::remove(path);
  auto cam = MakeCamera<OptionCamera>(model.desc, NewConfig(("ini=" + path).c_str()));
  cam->pl->PL_Delete();
  EXPECT_EQ(cam->put_Option(45, 20), E_UNEXPECTED);
  EXPECT_FALSE(cam->configuration->Find<uint32_t>("PreciseB1"));
}

TEST(DeviceOptionConfig, GlobalResetModeIsKeptOnceTheDeviceTookIt) {
  CameraModel trigger(kModelTrigSoft);
  const std::string path = SettingsFile();
  std::filesystem::remove(path);
  auto triggered = MakeCamera<OptionCamera>(trigger.desc, NewConfig(("ini=" + path).c_str()));
  triggered->hw().trigger_mode = 1;
  triggered->hw().result = E_DEVICE_IO;
  EXPECT_EQ(triggered->put_Option(58, 1), E_DEVICE_IO);
  EXPECT_FALSE(triggered->configuration->Find<int32_t>("GlobalResetMode"));
  triggered->hw().result = S_OK;
  ASSERT_EQ(triggered->put_Option(58, 1), S_OK);
  EXPECT_EQ(triggered->configuration->Find<int32_t>("GlobalResetMode"), 1);
}

// --- Factory settings ------------------------------------------------------------------------

TEST(DeviceOptionFactory, ZeroAppliesTheDefaultsPreset) {
  auto cam = MakeRig(Rig::kPlain);
  BaseImpl& api = *cam;
  EXPECT_EQ(cam->put_Option(31, 0), api.apply_Preset(-1));
  EXPECT_EQ(cam->put_Option(31, -1), E_INVALIDARG);
}

// --- Counters --------------------------------------------------------------------------------

// FRAMES_PENDING is what the front buffer took in and did not hand on.
TEST(DeviceOptionCounters, FramesPendingCountsTheFrontBuffer) {
  auto cam = MakeRig(Rig::kPlain);
  int32_t pending = -1;
  cam->CountGrabbed(10);
  cam->CountGrabbed(20);
  cam->CountGrabbed(30);
  cam->CountDelivered(30);
  ASSERT_EQ(cam->get_Option(62, &pending), S_OK);
  EXPECT_EQ(pending, 2);
  for (uint32_t t : {40u, 50u, 60u}) cam->CountDelivered(t);
  ASSERT_EQ(cam->get_Option(62, &pending), S_OK);
  EXPECT_EQ(pending, 0) << "never below 0";
}

TEST(DeviceOptionCounters, CurrentCountsAreTheQueuesFill) {
  auto cam = MakeRig(Rig::kPlain);
  cam->frontendLength = 4;
  ASSERT_EQ(cam->init_frontbuffer(64), 4);
  for (int i = 0; i < 3; ++i) cam->FrontQueuePush(cam->FrontQueuePopFree(1), false, 10);
  {
    std::lock_guard<std::mutex> lock(cam->backendMutex);
    cam->backendReady.resize(2);
  }
  int32_t front = -1, back = -1;
  ASSERT_EQ(cam->get_Option(69, &front), S_OK);
  ASSERT_EQ(cam->get_Option(70, &back), S_OK);
  EXPECT_EQ(front, 3);
  EXPECT_EQ(back, 2);
  cam->FrontQueueRelease(cam->FrontQueuePopReady());
  ASSERT_EQ(cam->get_Option(69, &front), S_OK);
  EXPECT_EQ(front, 2);
  {
    std::lock_guard<std::mutex> lock(cam->backendMutex);
    cam->backendReady.clear();
  }
  cam->fini_frontbuffer();
}

// --- Log lines -------------------------------------------------------------------------------

struct LogCase {
  Rig rig;
  uint32_t code;
  int32_t value;
  std::vector<std::string> lines;  // the "putOption" lines, in order
};

TEST(DeviceOptionLog, TheSetterNamesTheOption) {
  const LogCase cases[] = {
      {kPlain, 31, 0, {"putOption: FACTORY = 0"}},
      {kPlain, 32, 1, {"putOption: TEC_VOLTAGE = 1"}},
      {kFull, 33, 61, {"putOption: TEC_VOLTAGE_MAX = 61"}},
      {kFull, 33, 0, {}},
      {kFull, 33, -1, {"putOption: TEC_VOLTAGE_MAX = 4294967295"}},
      {kPlain, 34, 5, {"putOption: DEVICE_RESET"}},
      {kFull, 47, 5, {"putOption: RELOAD"}},
      {kPlain, 42, 1, {"putOption: BYTEORDER = 1"}},
      {kMono, 42, 1, {}},
      {kFull, 74, 300, {"putOption: AUTOEXPOSURE_PERCENT = 44"}},
      {kFull, 78, -2, {"putOption: EXPOSURE_PRE_DELAY = 4294967294"}},
      {kFull, 83, 7, {"putOption: LINE_POST_DELAY = 7"}},
      {kPlain, 80, 1, {"putOption: ENGINE_STAT80 = 1"}},
      {kPlain, 0x1001, -3, {"putOption: DIGITAL_GAIN = -3"}},
      {kFull, kExpoTime + 2, 20000, {"putOption: SEQUENCER_EXPOTIME= 2, 20000"}},
      {kFull, kExpoGain + 300, 200, {"putOption: SEQUENCER_EXPOGAIN = 300, 200"}},
      {kPlain, kEvent + 0x4002, -1, {"putOption: EVENT_HARDWARE, type = 0x4002, value = -1"}},
      {kFull, 72, 5, {}},
      {kFull, 0x05000001, 1, {}},
  };
  TraceLog& log = TraceLog::Get();
  for (const LogCase& c : cases) {
    auto cam = MakeRig(c.rig);
    log.Take();
    cam->put_Option(c.code, c.value);
    EXPECT_EQ(log.TakeStartingWith("putOption"), c.lines)
        << RigName(c.rig) << " " << c.code << " " << c.value;
  }
}

// Below the lower bound the rate becomes that bound; once it is, the
// setter logs that there is nothing to do.
TEST(DeviceOptionLog, PreciseFrameRateLogsItsUnchangedCase) {
  auto cam = MakeRig(Rig::kFull);
  cam->hw().precise_min = 0;
  cam->hw().precise_max = 40;
  ASSERT_EQ(cam->put_Option(45, 25), S_OK);
  ASSERT_EQ(cam->put_Option(45, 0), S_OK);
  TraceLog& log = TraceLog::Get();
  log.Take();
  EXPECT_EQ(cam->put_Option(45, 0), S_FALSE);
  EXPECT_EQ(log.TakeStartingWith("SetPreciseLoose"),
            (std::vector<std::string>{"SetPreciseLoose: ignore, 0, min = 1, max = 40"}));
}

// --- Filter wheel ----------------------------------------------------------------------------

class WheelOptions : public testing::Test {
 protected:
  void SetUp() override { wheel_ = MakeCamera<WheelCamera>(model_.desc, NewConfig()); }
  WheelDevice& Dev() { return wheel_->hw(); }

  CameraModel model_{kModelFilterWheel};
  std::unique_ptr<WheelCamera> wheel_;
};

TEST_F(WheelOptions, SlotAndPositionReachTheWheel) {
  ASSERT_EQ(wheel_->wheel, static_cast<IFILTERWHEEL*>(&Dev()));
  TraceLog& log = TraceLog::Get();
  log.Take();
  EXPECT_EQ(wheel_->put_Option(72, 5), S_OK);
  EXPECT_EQ(wheel_->put_Option(73, 0x103), S_OK);
  EXPECT_EQ(wheel_->put_Option(73, -1), S_OK);
  EXPECT_EQ(Dev().calls,
            (std::vector<std::string>{"put_SlotNum(5)", "put_Position(259)", "put_Position(-1)"}));
  EXPECT_EQ(log.TakeStartingWith("put"),
            (std::vector<std::string>{"putFILTERWHEELOption: SLOT = 5",
                                      "putFILTERWHEELOption: POSITION = 259",
                                      "putFILTERWHEELOption: POSITION = -1"}));
  int32_t value = kUntouched;
  ASSERT_EQ(wheel_->get_Option(72, &value), S_OK);
  EXPECT_EQ(value, 5);
}

// -1 while the wheel turns is a position; anything below is the read's
// failure.
TEST_F(WheelOptions, APositionBelowMovingIsAFailure) {
  int32_t value = kUntouched;
  Dev().position = IFILTERWHEEL::kMoving;
  ASSERT_EQ(wheel_->get_Option(73, &value), S_OK);
  EXPECT_EQ(value, -1);
  Dev().position = 4;
  ASSERT_EQ(wheel_->get_Option(73, &value), S_OK);
  EXPECT_EQ(value, 4);
  value = kUntouched;
  Dev().position = E_FAIL;
  EXPECT_EQ(wheel_->get_Option(73, &value), E_FAIL);
  Dev().slots = E_DEVICE_IO;
  EXPECT_EQ(wheel_->get_Option(72, &value), E_DEVICE_IO);
  EXPECT_EQ(value, kUntouched);
  EXPECT_EQ(wheel_->get_Option(73, nullptr), E_POINTER);
}

TEST_F(WheelOptions, EveryOtherCodeIsMissing) {
  int32_t value = kUntouched;
  for (uint32_t code : {0u, 1u, 5u, 31u, 59u, 63u, 71u, 74u, 85u, 0x1001u, kExpoTime + 1, kEvent,
                        0x80000015u, 0x05000001u}) {
    EXPECT_EQ(wheel_->put_Option(code, 1), E_NOTIMPL) << code;
    EXPECT_EQ(wheel_->get_Option(code, &value), E_NOTIMPL) << code;
  }
  EXPECT_EQ(value, kUntouched);
  EXPECT_TRUE(Dev().calls.empty());
}

// A wheel row whose device lacks the wheel's interface has no slot either.
TEST(WheelOptionsWithoutInterface, SlotAndPositionAreMissing) {
  CameraModel model(kModelFilterWheel);
  auto cam = MakeCamera<OptionCamera>(model.desc, NewConfig());
  int32_t value = 0;
  EXPECT_EQ(cam->wheel, nullptr);
  EXPECT_EQ(cam->put_Option(72, 5), E_NOTIMPL);
  EXPECT_EQ(cam->get_Option(73, &value), E_NOTIMPL);
}

}  // namespace
}  // namespace zecam::test
