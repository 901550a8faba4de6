// Device controls and identity of the camera instance on a camera without
// USB transport: cooling with the device-busy handshake, guide port, LED,
// focus parameters, I/O lines, versions, serial number, production date,
// names and flags.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/baseimpl.h"
#include "api/clock.h"
#include "camera_test_support.h"

namespace zecam::test {
namespace {

// All the cooling features together, so that tests using this row get past the feature checks to
// the range, state and device checks behind them.
const uint64_t kCooled = kModelFan | kModelTecTarget | kModelTecOnOff | kModelSensorTemp;

// A cooled camera whose pipeline has run its first start step, so that the
// cooling setters reach the device.
std::unique_ptr<FakeCamera> CooledCamera(const CameraModel& model) {
  // The camera refers to the model passed in, so the caller has to keep it alive for as long as
  // the camera.
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  cam->pl->deviceReady = 1;
  return cam;
}

// --- Cooling ------------------------------------------------------------------------------

TEST(Cooling, MissingFeaturesComeFirst) {
  // A sensor that can be read does not imply a cooler that can be controlled, so every cooling
  // control below must still be refused.
  CameraModel model(kModelSensorTemp);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  BaseImpl& b = *cam;
  // The null pointer would be E_POINTER on a model with a fan. E_NOTIMPL here shows that the
  // feature is checked first.
  EXPECT_EQ(b.get_Fan(nullptr), E_NOTIMPL);
  EXPECT_EQ(b.put_Fan(1), E_NOTIMPL);
  EXPECT_EQ(b.get_FanMaxSpeed(), E_NOTIMPL);
  EXPECT_EQ(b.get_TEC(nullptr), E_NOTIMPL);
  EXPECT_EQ(b.put_TEC(1), E_NOTIMPL);
  EXPECT_EQ(b.get_TECTarget(nullptr), E_NOTIMPL);
  EXPECT_EQ(b.put_TECTarget(10), E_NOTIMPL);
  EXPECT_EQ(b.put_Temperature(10), E_NOTIMPL);
  EXPECT_TRUE(cam->hw().calls.empty());
}

TEST(Cooling, FanSpeedWithinTheModelsRange) {
  CameraModel model(kCooled);
  auto cam = CooledCamera(model);
  BaseImpl& b = *cam;
  uint16_t speed = 0;
  EXPECT_EQ(b.get_Fan(nullptr), E_POINTER);
  ASSERT_EQ(b.get_Fan(&speed), S_OK);
  EXPECT_EQ(speed, 1);
  EXPECT_EQ(b.get_FanMaxSpeed(), 3);
  EXPECT_EQ(b.put_Fan(3), S_OK);
  EXPECT_EQ(b.put_Fan(4), E_INVALIDARG);
  EXPECT_EQ(b.put_Fan(-1), E_INVALIDARG);
  // 65538 cut to 16 bits would be 2, a valid speed. The range check therefore has to see the full
  // 32-bit value.
  EXPECT_EQ(b.put_Fan(65536 + 2), E_INVALIDARG);
  // Only the accepted speed reached the device; the three refused ones were stopped before it.
  EXPECT_EQ(cam->hw().Only({"SetFan"}), std::vector<std::string>{"SetFan(3)"});
  ASSERT_EQ(b.get_Fan(&speed), S_OK);
  EXPECT_EQ(speed, 3);
}

struct UnchangedCase {
  const char* name;
  // Wraps each setter with a fixed value, so that the test can repeat exactly the same call.
  std::function<HRESULT(BaseImpl&)> set;
  // The text that picks this setter's entries out of the device's call log.
  const char* call;
};

class UnchangedWhileStreaming : public testing::TestWithParam<UnchangedCase> {};

// While streaming the same value again changes nothing; while stopped it is
// sent again.
TEST_P(UnchangedWhileStreaming, AnswersFalse) {
  const UnchangedCase& c = GetParam();
  CameraModel model(kCooled);
  auto cam = CooledCamera(model);
  BaseImpl& b = *cam;
  cam->running = 1;
  EXPECT_EQ(c.set(b), S_OK);
  // The second call is recognised as unchanged and not sent, which is why the log still holds one
  // entry.
  EXPECT_EQ(c.set(b), S_FALSE);
  EXPECT_EQ(cam->hw().Only({c.call}).size(), 1u);
  cam->running = 0;
  EXPECT_EQ(c.set(b), S_OK);
  EXPECT_EQ(cam->hw().Only({c.call}).size(), 2u);
}

// The values differ from the starting state, such as fan 2 against an initial 1 and the cooler off
// against an initial on. Otherwise the first call while streaming would already answer S_FALSE.
INSTANTIATE_TEST_SUITE_P(
    Setters, UnchangedWhileStreaming,
    testing::Values(UnchangedCase{"Fan", [](BaseImpl& b) { return b.put_Fan(2); }, "SetFan"},
                    UnchangedCase{"Tec", [](BaseImpl& b) { return b.put_TEC(0); }, "SetTEC"},
                    UnchangedCase{"TecTarget", [](BaseImpl& b) { return b.put_TECTarget(-20); },
                                  "SetTECTarget"}),
    [](const auto& info) { return info.param.name; });

TEST(Cooling, TecSwitchAndTarget) {
  CameraModel model(kCooled);
  // Changed before the camera is created, so that it starts with its fan stopped.
  model.desc.default_fan = 0;
  auto cam = CooledCamera(model);
  BaseImpl& b = *cam;
  int32_t on = -1;
  ASSERT_EQ(b.get_TEC(&on), S_OK);
  EXPECT_EQ(on, 1) << "cameras with a cooler switch start with it on";
  EXPECT_EQ(b.put_TEC(0), S_OK);
  ASSERT_EQ(b.get_TEC(&on), S_OK);
  EXPECT_EQ(on, 0);
  // Switching on starts a stopped fan at full speed.
  EXPECT_EQ(b.put_TEC(5), S_OK);
  // Read before any target is set, because the entries for SetTECTarget begin with the same text
  // as SetTEC.
  EXPECT_EQ(cam->hw().Only({"SetTEC", "SetFan"}),
            (std::vector<std::string>{"SetTEC(0)", "SetFan(3)", "SetTEC(1)"}));

  // On a model with a cooler target, put_Temperature sets that same target, as get_TECTarget and
  // the SetTECTarget entry show.
  EXPECT_EQ(b.put_Temperature(-5), S_OK);
  int32_t target = 0;
  ASSERT_EQ(b.get_TECTarget(&target), S_OK);
  EXPECT_EQ(target, -5);
  EXPECT_EQ(b.put_TECTarget(-301), E_INVALIDARG);
  EXPECT_EQ(b.put_TECTarget(401), E_INVALIDARG);
  EXPECT_EQ(cam->hw().Only({"SetTECTarget"}), std::vector<std::string>{"SetTECTarget(-5)"});
}

TEST(Cooling, SwitchWithoutTargetReadsOff) {
  // A switch but no target: unlike the fully cooled model, whose cooler starts on, this one reads
  // 0.
  CameraModel model(kModelTecOnOff);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  int32_t on = -1;
  ASSERT_EQ(static_cast<BaseImpl&>(*cam).get_TEC(&on), S_OK);
  EXPECT_EQ(on, 0);
}

TEST(Cooling, SettersReturnAFailedOpen) {
  CameraModel model(kCooled);
  // Built by hand instead of through MakeCamera, because the result of the open must be set before
  // OpenDevice runs.
  auto cam = std::make_unique<FakeCamera>(model.desc, NewConfig());
  cam->hw().open_result = E_DEVICE_IO;
  cam->OpenDevice();
  BaseImpl& b = *cam;
  // All three values are valid, so the stored error of the open is what the setters return.
  EXPECT_EQ(b.put_Fan(2), E_DEVICE_IO);
  EXPECT_EQ(b.put_TEC(0), E_DEVICE_IO);
  EXPECT_EQ(b.put_TECTarget(0), E_DEVICE_IO);
  int32_t target = 1;
  EXPECT_EQ(b.get_TECTarget(&target), S_OK) << "getters answer the stored value";
}

// --- Device-busy handshake ------------------------------------------------------------------

class BusyHandshake : public testing::Test {
 protected:
  // Library time runs twenty times faster, which keeps the bounded waits short. The setting is
  // global, so TearDown must put it back for the tests that follow.
  void SetUp() override { clk::SetSpeedupForTesting(20); }
  void TearDown() override { clk::SetSpeedupForTesting(1); }
  // The order of these three members matters: the camera is built from the model and b_ refers to
  // the camera.
  CameraModel model_{kCooled};
  std::unique_ptr<FakeCamera> cam_ = CooledCamera(model_);
  BaseImpl& b_ = *cam_;
};

TEST_F(BusyHandshake, AReadLeavesTheDeviceFree) {
  int16_t t = 0;
  ASSERT_EQ(b_.get_Temperature(&t), S_OK);
  // The read takes the busy state for itself and must give it back, or the switch below would run
  // into its own library's lock.
  EXPECT_EQ(cam_->pl->tecBusy, 0);
  EXPECT_EQ(b_.put_TEC(0), S_OK);
}

TEST_F(BusyHandshake, WaitsABoundedTime) {
  // The test takes the device and holds it, standing in for another operation in progress.
  ASSERT_TRUE(cam_->pl->AcquireDeviceBusy(0));
  const int64_t start = clk::NowMs();
  // A recognisable value, to show that a timed-out read leaves the output alone.
  int16_t t = 0x7777;
  EXPECT_EQ(b_.get_Temperature(&t), E_BUSY);
  // Measured on the library's own clock, so the comparison holds at any speed-up.
  EXPECT_GE(clk::NowMs() - start, kDeviceBusyWaitMs);
  EXPECT_EQ(t, 0x7777);
  // Giving up has to happen before the device is touched; neither the read nor the switch may
  // reach it while it is held.
  EXPECT_EQ(cam_->hw().temperature_reads, 0);
  EXPECT_EQ(b_.put_TEC(0), E_BUSY);
  EXPECT_TRUE(cam_->hw().Only({"SetTEC"}).empty());
  cam_->pl->ReleaseDeviceBusy();
  EXPECT_EQ(b_.get_Temperature(&t), S_OK);
}

TEST_F(BusyHandshake, TheOtherSideFinishingLetsTheReadThrough) {
  // Library time at its real pace: the other side must get to run within
  // the wait however busy the machine is.
  clk::SetSpeedupForTesting(1);
  ASSERT_TRUE(cam_->pl->AcquireDeviceBusy(0));
  std::thread switcher([&] {
    // Delays the release, so that the read normally begins while the device is still held.
    clk::SleepMs(200);
    cam_->pl->ReleaseDeviceBusy();
  });
  int16_t t = 0;
  EXPECT_EQ(b_.get_Temperature(&t), S_OK);
  switcher.join();
  EXPECT_EQ(t, 215);
  // The waiting read asks the device once, after the release, and does not poll it meanwhile.
  EXPECT_EQ(cam_->hw().temperature_reads, 1);
}

// --- Guide port, LED, focus, reset --------------------------------------------------------------

struct GuideCase {
  uint32_t direction;
  uint32_t duration;
  HRESULT hr;
};

class GuideChecks : public testing::TestWithParam<GuideCase> {};

TEST_P(GuideChecks, PrimaryOperationChecksItsArguments) {
  const GuideCase& c = GetParam();
  CameraModel model(0);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  // Called through the primary interface because the guide interface has a function of the same
  // name that makes none of these checks.
  IVexocam* handle = cam.get();
  EXPECT_EQ(handle->ST4PlusGuide(c.direction, c.duration), c.hr);
  EXPECT_EQ(cam->hw().Only({"St4Guide"}).size(), c.hr == S_OK ? 1u : 0u);
}

// Direction 4 is accepted with a duration of 0, direction 2 is not. Direction 5 is out of range
// whatever the duration.
INSTANTIATE_TEST_SUITE_P(Table, GuideChecks,
                         testing::Values(GuideCase{4, 0, S_OK}, GuideCase{4, 500, S_OK},
                                         GuideCase{0, 30, S_OK}, GuideCase{3, 1, S_OK},
                                         GuideCase{2, 0, E_INVALIDARG},
                                         GuideCase{5, 100, E_INVALIDARG}));

TEST(GuidePort, GuideInterfacePulsesDirectlyAndReportsIdle) {
  CameraModel model(0);
  // The open is made to fail, which separates the two interfaces: the primary one reports the
  // failure, the guide one pulses regardless.
  auto cam = std::make_unique<FakeCamera>(model.desc, NewConfig());
  cam->hw().open_result = E_DEVICE_IO;
  cam->OpenDevice();
  void* out = nullptr;
  ASSERT_EQ(cam->QueryInterface(kIidVexocamST4, &out), S_OK);
  // The void pointer has to be cast to the interface that was asked for. Casting it to another
  // base of the camera would give a wrong address.
  auto* st4 = static_cast<IVexocamST4*>(out);
  IVexocam* primary = cam.get();

  EXPECT_EQ(st4->ST4PlusGuide(2, 0), S_OK) << "no checks, no open";
  EXPECT_EQ(cam->hw().Only({"St4Guide"}), std::vector<std::string>{"St4Guide(2,0)"});
  EXPECT_EQ(primary->ST4PlusGuide(2, 10), E_DEVICE_IO);
  EXPECT_EQ(primary->ST4PlusGuide(5, 10), E_INVALIDARG) << "arguments before the open";

  // The two interfaces report opposite senses of one device state: 0 reads as 0 on the primary and
  // as 1, idle, on the guide interface.
  cam->hw().guide_state = 0;
  EXPECT_EQ(primary->ST4PlusGuideState(), 0);
  EXPECT_EQ(st4->ST4PlusGuideState(), 1);
  cam->hw().guide_state = 1;
  EXPECT_EQ(primary->ST4PlusGuideState(), 1);
  EXPECT_EQ(st4->ST4PlusGuideState(), 0);
}

TEST(DeviceControls, LedFocusAndReset) {
  CameraModel model(kModelFocusRange);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  BaseImpl& b = *cam;
  EXPECT_EQ(b.put_LEDState(0, 2, 500), S_OK);
  EXPECT_EQ(cam->hw().Only({"SetLED"}), std::vector<std::string>{"SetLEDState(0,2,500)"});
  VexocamAfParam param;
  // Fills the structure with a non-zero pattern, so the zeros found below must have been written
  // by the call.
  std::memset(&param, 0x5A, sizeof param);
  EXPECT_EQ(b.get_AfParam(nullptr), E_POINTER);
  ASSERT_EQ(b.get_AfParam(&param), S_OK);
  for (int32_t v : param.value) EXPECT_EQ(v, 0);
  EXPECT_EQ(b.reset_Device(), S_OK);

  CameraModel no_focus(0);
  auto plain = MakeCamera<FakeCamera>(no_focus.desc, NewConfig());
  // The same null pointer gave E_POINTER above, so the focus feature is checked before the output.
  EXPECT_EQ(static_cast<BaseImpl&>(*plain).get_AfParam(nullptr), E_NOTIMPL);
}

TEST(DeviceControls, TransportOperationsNeedATransport) {
  CameraModel model(kCooled);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  BaseImpl& b = *cam;
  EXPECT_EQ(b.reboot_Device(), E_NOTIMPL);
  uint8_t data[2] = {};
  uint32_t moved = 0;
  EXPECT_EQ(b.DllVenReq(1, 10, 1, 0, 0, data, sizeof data, &moved), E_NOTIMPL);
  uint16_t vid = 0, pid = 0;
  EXPECT_EQ(b.query_VidPid(&vid, &pid), E_NOTIMPL);
  char text[kVersionBytes] = {};
  EXPECT_EQ(b.get_FpgaVersion(text), E_NOTIMPL) << "the device's own answer";
  int32_t target = 7;
  // Written straight into the pipeline, so the value read back can only come from there and not
  // from the device.
  cam->pl->tecTarget = -40;
  EXPECT_EQ(b.get_TECTarget(&target), S_OK);
  EXPECT_EQ(target, -40);
}

// --- Identity -----------------------------------------------------------------------------------

// "AB" then the production date and time as YYMMDDhhmmss, then 17 more
// characters: 31 characters and a terminator.
constexpr char kInfoBlock[32] = "AB230115093000XYZ1234567890ABCD";

class Identity : public testing::Test {
 protected:
  CameraModel model_{kModelFan};
  std::unique_ptr<FakeCamera> cam_ = MakeCamera<FakeCamera>(model_.desc, NewConfig());
  BaseImpl& b_ = *cam_;

  void SetInfoBlock() {
    // Copies all 32 bytes, terminator included. The presence flag must be set too, because the
    // getters answer E_NOTIMPL without it.
    std::memcpy(cam_->pl->infoBlock, kInfoBlock, sizeof kInfoBlock);
    cam_->pl->infoBlockPresent = 1;
  }
};

TEST_F(Identity, NullOutputs) {
  // No information block is set in this test, yet the serial number and date answer E_POINTER and
  // not E_NOTIMPL: the output is checked before the data.
  EXPECT_EQ(b_.get_Revision(nullptr), E_POINTER);
  EXPECT_EQ(b_.get_FwVersion(nullptr), E_POINTER);
  EXPECT_EQ(b_.get_HwVersion(nullptr), E_POINTER);
  EXPECT_EQ(b_.get_FpgaVersion(nullptr), E_POINTER);
  EXPECT_EQ(b_.get_SerialNumber(nullptr), E_POINTER);
  EXPECT_EQ(b_.get_ProductionDate(nullptr), E_POINTER);
  EXPECT_EQ(b_.get_ModelName(nullptr), E_POINTER);
  EXPECT_EQ(b_.get_ModelFlags(nullptr), E_POINTER);
}

TEST_F(Identity, SerialNumberIsTheTerminatedInformationBlock) {
  char serial[40];
  EXPECT_EQ(b_.get_SerialNumber(serial), E_NOTIMPL) << "no block read";
  SetInfoBlock();
  // Overwrites the block's own terminator, so the getter has to add one after the 32 characters.
  // That makes 33 bytes, which the 40-byte buffer holds.
  cam_->pl->infoBlock[31] = 'Z';  // a block that fills all 32 bytes
  // Filled with 'x' so that a missing terminator would lengthen the string and fail the
  // comparison.
  std::memset(serial, 'x', sizeof serial);
  ASSERT_EQ(b_.get_SerialNumber(serial), S_OK);
  EXPECT_EQ(std::string(serial), std::string(kInfoBlock) + "Z");
}

TEST_F(Identity, ProductionDateFromTheInformationBlock) {
  // Eight digits and a terminator.
  char date[9];
  EXPECT_EQ(b_.get_ProductionDate(date), E_NOTIMPL);
  SetInfoBlock();
  std::memset(date, 'x', sizeof date);
  ASSERT_EQ(b_.get_ProductionDate(date), S_OK);
  // The six digits after "AB" are 230115, and the century is put in front: 20230115. The time that
  // follows is dropped.
  EXPECT_STREQ(date, "20230115");
}

TEST_F(Identity, ModelNameFlagsAndFeatures) {
  char name[64];
  ASSERT_EQ(b_.get_ModelName(name), S_OK);
  EXPECT_STREQ(name, "QT42 Camera");
  uint64_t flags = 0;
  ASSERT_EQ(b_.get_ModelFlags(&flags), S_OK);
  EXPECT_EQ(flags, model_.desc.pub.flag);
  // The same address, not a copy: the camera points into the caller's model row, which therefore
  // has to live longer than the camera.
  EXPECT_EQ(b_.query_Model(), &model_.desc.pub);
  uint16_t revision = 0;
  ASSERT_EQ(b_.get_Revision(&revision), S_OK);
  EXPECT_EQ(revision, 0x0123);
  EXPECT_EQ(b_.query_NoFeature4(), 1);
  EXPECT_EQ(b_.query_Feature3(), 0);
  EXPECT_EQ(b_.put_CfgFlag(0), S_OK);
  EXPECT_EQ(b_.configuration->still_capture_flag, 0);
}

// A network camera's production date comes from the device itself.
class DatedDevice : public FakeDevice {
 public:
  HRESULT GetProductionDate(char* date) override {
    // Writes eight characters and a terminator, so the caller's buffer needs nine bytes.
    std::strcpy(date, "20240229");
    return S_OK;
  }
};

TEST(IdentityNetwork, ProductionDateFromTheDevice) {
  CameraModel model(kModelGige);
  auto cam = MakeCamera<TestCamera<CFake<DatedDevice>>>(model.desc, NewConfig());
  char date[9] = {};
  // No information block was set, so on this model the date cannot have come from one.
  ASSERT_EQ(static_cast<BaseImpl&>(*cam).get_ProductionDate(date), S_OK);
  EXPECT_STREQ(date, "20240229");
}

// --- I/O lines
// ------------------------------------------------------------------------------------

struct IoCase {
  const char* name;
  uint32_t line;
  uint32_t type;
  int32_t value;
  // Whether the call passes somewhere to put a result. Queries need it, settings do not.
  bool with_result;
  uint8_t trigger_mode;
  HRESULT hr;
  const char* device_call;  // null: the device is not asked
  const char* stored_key;   // null: nothing recorded
};

class IoLines : public testing::TestWithParam<IoCase> {};

TEST_P(IoLines, CheckRangesAndRecordSettings) {
  const IoCase& c = GetParam();
  CameraModel model(0, 2, /*io_lines=*/2);
  // A tree to record into; the file is never written.
  auto cam = MakeCamera<IoCamera>(model.desc, NewConfig("ini=/nonexistent/zecam/io.ini"));
  // These two switches enable the extended types and the I/O control types. Without them the
  // camera answers E_NOTIMPL, as AnswerNotImplemented shows.
  cam->hw().ext_control = true;
  cam->hw().has_io_control = true;
  // The sources that type 14 accepts depend on this mode: in the table, mode 0 refuses 5, mode 1
  // takes 5 but not 4, and mode 2 takes 2.
  cam->dev->trigger_mode = c.trigger_mode;
  // The open restored the lines (and recorded what it set); only this
  // call counts here.
  cam->hw().calls.clear();
  char key[32];
  std::snprintf(key, sizeof key, "Io%ux%u", c.line, c.type);
  // Taken before the call because the open may already have recorded this key. The test then asks
  // for "unchanged" and not for "absent".
  const std::optional<int32_t> before = cam->configuration->Find<int32_t>(key);
  int32_t result = 0;
  BaseImpl& b = *cam;
  EXPECT_EQ(b.IoControl(c.line, c.type, c.value, c.with_result ? &result : nullptr), c.hr);
  const std::vector<std::string> calls = cam->hw().Only({"Io("});
  if (c.device_call) {
    // Compares the whole list, so a second or differently addressed call would fail as well.
    EXPECT_EQ(calls, std::vector<std::string>{c.device_call});
  } else {
    EXPECT_TRUE(calls.empty());
  }
  if (c.stored_key) {
    EXPECT_EQ(cam->configuration->Find<int32_t>(c.stored_key), c.value);
  } else {
    EXPECT_EQ(cam->configuration->Find<int32_t>(key), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IoLines,
    testing::Values(
        IoCase{"OutOfRange", 0, 12, 20001, false, 0, E_INVALIDARG, nullptr, nullptr},
        IoCase{"LineSetting", 1, 12, 20000, false, 0, S_OK, "Io(1,12,20000)", "Io1x12"},
        // Type 40 takes every value; it belongs to the camera, so line 0.
        IoCase{"CameraWide", 1, 40, -1, false, 0, S_OK, "Io(0,40,-1)", "Io0x40"},
        IoCase{"QueryNeedsOutput", 1, 13, 0, false, 0, E_POINTER, nullptr, nullptr},
        IoCase{"Query", 1, 13, 0, true, 0, S_OK, "Io(1,13,0)", nullptr},
        IoCase{"NoSuchLine", 2, 12, 1, false, 0, E_INVALIDARG, nullptr, nullptr},
        IoCase{"TriggerSourceInVideoMode", 0, 14, 5, false, 0, E_INVALIDARG, nullptr, nullptr},
        IoCase{"TriggerSourceSoftwareOther", 0, 14, 4, false, 1, E_INVALIDARG, nullptr, nullptr},
        IoCase{"TriggerSourceSoftware", 0, 14, 5, false, 1, S_OK, "Io(0,14,5)", nullptr},
        IoCase{"TriggerSourceExternal", 0, 14, 2, false, 2, S_OK, "Io(0,14,2)", nullptr},
        // Not restored at open, so not recorded.
        IoCase{"ExtendedNotRecorded", 0, 42, 1, false, 0, S_OK, "Io(0,42,1)", nullptr},
        IoCase{"ExtendedOutOfRange", 0, 44, 5, false, 0, E_INVALIDARG, nullptr, nullptr},
        IoCase{"IoControlType", 1, 48, 1, false, 0, S_OK, "Io(0,48,1)", "Io0x48"}),
    [](const auto& info) { return info.param.name; });

TEST(IoLineFeatures, AnswerNotImplemented) {
  CameraModel model(0, 2, /*io_lines=*/2);
  auto cam = MakeCamera<IoCamera>(model.desc, NewConfig());
  BaseImpl& b = *cam;
  EXPECT_EQ(b.IoControl(0, 42, 0, nullptr), E_NOTIMPL) << "no extended control";
  EXPECT_EQ(b.IoControl(0, 48, 0, nullptr), E_NOTIMPL) << "no I/O control types";
  EXPECT_TRUE(cam->hw().Only({"Io("}).empty());

  CameraModel no_lines(0);
  auto a = MakeCamera<IoCamera>(no_lines.desc, NewConfig());
  EXPECT_EQ(static_cast<BaseImpl&>(*a).IoControl(0, 12, 1, nullptr), E_NOTIMPL);
  // The model still has two lines, but this camera class offers no I/O interface, and either one
  // missing is enough for E_NOTIMPL.
  auto without_io = MakeCamera<FakeCamera>(model.desc, NewConfig());
  EXPECT_EQ(without_io->IoControl(0, 12, 1, nullptr), E_NOTIMPL) << "no I/O interface";
}

TEST(IoLineFeatures, AFailedSettingIsNotRecorded) {
  CameraModel model(0, 2, /*io_lines=*/1);
  auto cam = MakeCamera<IoCamera>(model.desc, NewConfig("ini=/nonexistent/zecam/io.ini"));
  // The open restored type 4 to its minimum and recorded it.
  ASSERT_EQ(cam->configuration->Find<int32_t>("Io0x4"), 0);
  // Set after the camera has opened, so that the restore succeeds and only the call below fails.
  cam->hw().io_result = E_DEVICE_IO;
  EXPECT_EQ(static_cast<BaseImpl&>(*cam).IoControl(0, 4, 1, nullptr), E_DEVICE_IO);
  // Still the 0 from the open and not the 1 just tried, so the configuration keeps matching what
  // the device last accepted.
  EXPECT_EQ(cam->configuration->Find<int32_t>("Io0x4"), 0);
}

}  // namespace
}  // namespace zecam::test
