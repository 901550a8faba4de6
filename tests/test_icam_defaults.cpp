// What a device answers for the operations it does not implement.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/icam.h"

namespace zecam {
namespace {

// A device that supplies only what the interface leaves pure.
class BareDevice : public ICam {
 public:
  // The values returned here are fillers, and no case below checks them. Each override must match
  // a virtual of ICam exactly, so a changed signature stops the build here. A new pure virtual in
  // ICam leaves this class abstract, and the tests below cannot create a device until a stub is
  // added.
  bool IsAlive() override { return false; }
  HRESULT ResetDevice() override { return S_OK; }
  uint32_t ReadDefect(uint8_t*) override { return 0; }
  HRESULT GetSensorInfo(void*) override { return S_OK; }
  Rect NormalizeRoi(const Rect& r) override { return r; }
  HRESULT SetLEDState(uint16_t, uint16_t, uint16_t) override { return S_OK; }
  int32_t ReadEEPROM(uint32_t, uint8_t*, uint32_t) override { return 0; }
  int32_t WriteEEPROM(uint32_t, const uint8_t*, uint32_t) override { return 0; }
  uint16_t GetRevision() override { return 0; }
  HRESULT GetFwVersion(char*) override { return S_OK; }
  HRESULT GetHwVersion(char*) override { return S_OK; }
  HRESULT IspSetWB(const int32_t[3]) override { return S_OK; }
  HRESULT IspSetBB(const uint16_t[3]) override { return S_OK; }
  HRESULT IspSetMatrix(const double[9]) override { return S_OK; }
  HRESULT IspSetAWBRect(uint16_t, uint16_t, uint16_t, uint16_t) override { return S_OK; }
  HRESULT IspSetAERect(uint16_t, uint16_t, uint16_t, uint16_t) override { return S_OK; }
  HRESULT IspSetABBRect(uint16_t, uint16_t, uint16_t, uint16_t) override { return S_OK; }
  HRESULT IspSetGamma(const uint16_t*, uint32_t) override { return S_OK; }
  bool HasIsp() override { return false; }
  HRESULT Pause(int) override { return S_OK; }
  HRESULT DdrFlush() override { return S_OK; }
  HRESULT DdrRealtime(int) override { return S_OK; }
  HRESULT GetEventHardware(uint32_t) override { return S_OK; }
  HRESULT SetEventHardware(uint32_t, int) override { return S_OK; }
  HRESULT SetTestPattern(int) override { return S_OK; }
  HRESULT bEnableLevelRange(int) override { return S_OK; }
  HRESULT bWriteLevelRange(uint16_t, const Rect*, const uint16_t*, const uint16_t*) override {
    return S_OK;
  }
};

// The answer is held as int64_t so that status codes, booleans and plain counts can share one
// table. The call goes through ICam&, so it reaches whatever the interface itself defines for the
// operation.
struct DefaultCase {
  const char* name;
  std::function<int64_t(ICam&)> call;
  int64_t answer;
};

// Holds no state; it only ties the parameter type to TEST_P, so that both tables below can run
// through the same test body.
class IcamDefaultTest : public testing::TestWithParam<DefaultCase> {};

// Each case gets a fresh device, so a call that changes a field cannot affect the answer of the
// next case.
TEST_P(IcamDefaultTest, Answers) {
  BareDevice device;
  EXPECT_EQ(GetParam().call(device), GetParam().answer) << GetParam().name;
}

// GoogleTest requires these names to be unique within one instantiation and made of letters,
// digits and underscores, which an operation's own name satisfies.
std::string CaseName(const testing::TestParamInfo<DefaultCase>& info) { return info.param.name; }

// Targets for output parameters. They stand at namespace scope because the lambdas built by the
// macros capture nothing and can still name variables with static storage. The cases share them,
// and no test reads what was left in them.
int v = 0;
char text[64];
uint8_t byte;
int16_t temperature;
Rect rect;

// Turns the operation's name into the case name and the remaining arguments into a call. The
// arguments are evaluated when the test runs the lambda, not when the table is built.
#define NOTIMPL(op, ...)                                                  \
  DefaultCase {                                                           \
#op, [](ICam & d) -> int64_t { return d.op(__VA_ARGS__); }, E_NOTIMPL \
  }
// The expected value comes first because the variable arguments have to be last. ANSWER(4,
// GetRoiAlign) becomes a case named GetRoiAlign that calls d.GetRoiAlign() and expects 4.
#define ANSWER(value, op, ...)                                        \
  DefaultCase {                                                       \
#op, [](ICam & d) -> int64_t { return d.op(__VA_ARGS__); }, value \
  }

// The arguments only have to compile and select the right overload. Several are null, such as
// those of open and ReadUART, so a default that wrote through them before answering would crash
// the test.
INSTANTIATE_TEST_SUITE_P(
    NotImplemented, IcamDefaultTest,
    testing::Values(
        NOTIMPL(open, nullptr, nullptr), NOTIMPL(SetExpoTime, 1000), NOTIMPL(SetExpoGain, 100),
        NOTIMPL(SetExpoTimeGain, 1000, 100), NOTIMPL(SetSpeed, 1), NOTIMPL(Trigger, 1),
        NOTIMPL(SetRoiN, &rect, 1, &rect), NOTIMPL(RwcFlash, 0, 0, 0, nullptr),
        NOTIMPL(GetProductionDate, text), NOTIMPL(GetFpgaVersion, text), NOTIMPL(SetHeat, 1),
        NOTIMPL(SetTEC, 1), NOTIMPL(SetTECTarget, -100, 1), NOTIMPL(SetFan, 1),
        NOTIMPL(SetCG, 1, 0), NOTIMPL(SetBlackLevel, 1), NOTIMPL(GetTemperature, &temperature),
        NOTIMPL(SetLowNoise, 1), NOTIMPL(SetHighFullwell, 1), NOTIMPL(SetBandwidth, 50, 1),
        NOTIMPL(SetSharpening, 100, 2, 0), NOTIMPL(SetDenoise, 10), NOTIMPL(Reload, 0),
        NOTIMPL(SetAePercent, 50), NOTIMPL(SetAntiShutter, 1), NOTIMPL(SetExpoPostDelay, 1),
        NOTIMPL(SetExpoPreDelay, 1), NOTIMPL(SetLinePostDelay, 1), NOTIMPL(SetLinePreDelay, 1),
        NOTIMPL(GetCmd34Value, &v), NOTIMPL(SetGlobalResetMode, 1), NOTIMPL(GetGlobalResetMode, &v),
        NOTIMPL(GetSequencer, &byte), NOTIMPL(SetSequencer, 1),
        NOTIMPL(SetSequencerExpoTime, 0, 1000), NOTIMPL(SetSequencerExpoGain, 0, 100),
        NOTIMPL(GetHeartbeat, &v), NOTIMPL(SetHeartbeat, 100), NOTIMPL(GetCmd4132Value, &v),
        NOTIMPL(GetCmd4133Value, &v), NOTIMPL(GetTECVoltage), NOTIMPL(SetTECVoltageMax, 10, 0),
        NOTIMPL(SetLightSource, 1), NOTIMPL(SetName, "x"), NOTIMPL(QueryName, text),
        NOTIMPL(FeedPipe, 1), NOTIMPL(ReadPipe, 1, text, 4, nullptr),
        NOTIMPL(WritePipe, 1, text, 4), NOTIMPL(WriteUART, nullptr, 0),
        NOTIMPL(ReadUART, nullptr, 0), NOTIMPL(St4Guide, 0, 100), NOTIMPL(SetFocusPos, 1),
        NOTIMPL(SetAfZone, 1), NOTIMPL(GetFocusPos, &v), NOTIMPL(GetAfZone, &v),
        NOTIMPL(GetAf39, &v), NOTIMPL(SetAfMode, 1), NOTIMPL(GetAfMode, &v),
        NOTIMPL(GetDigitalGain, &v), NOTIMPL(SetDigitalGain, 1)),
    CaseName);

// The last entry is written out because bWriteRoi is overloaded: the macro would name both cases
// bWriteRoi, and GoogleTest rejects duplicate names. EnableStream expects S_FALSE, which is 1 and
// still counts as success, so a check with SUCCEEDED would not tell it from S_OK.
INSTANTIATE_TEST_SUITE_P(
    Values, IcamDefaultTest,
    testing::Values(ANSWER(0, GetPreciseFrameRateMax), ANSWER(0, SkipIspGamma),
                    ANSWER(0, HasSharpening), ANSWER(0, HasDenoise), ANSWER(0, HasReload),
                    ANSWER(0, HasExtControl), ANSWER(0, HasFeatureBit4), ANSWER(0, HasAePercent),
                    ANSWER(0, HasAntiShutter), ANSWER(0, HasDelays), ANSWER(0, HasFeatureBit3),
                    ANSWER(0, St4GuideState), ANSWER(0, CheckFocusPos),
                    ANSWER(S_FALSE, EnableStream, true), ANSWER(1, firstpush), ANSWER(1, GetField),
                    ANSWER(1, GetPreciseFrameRateMin), ANSWER(4, GetRoiAlign),
                    ANSWER(S_OK, bWriteRoi, nullptr),
                    DefaultCase{"bWriteRoiList",
                                [](ICam& d) -> int64_t { return d.bWriteRoi(rect, &rect, 1); },
                                S_OK}),
    CaseName);

// The fields are read after all the calls, so the checks cover both their initial values and the
// absence of side effects. HrOpen still holds E_UNEXPECTED because nothing here has opened the
// device.
TEST(IcamDefaults, OperationsWithoutEffectLeaveTheStateAlone) {
  BareDevice device;
  device.CloseDevice();
  device.SetPixelFormat(1);
  device.SetPixelFormatIndex(3);
  device.ApplyTriggerMode();
  device.SetMode(1, -1);
  // The sevens are markers: if the hook wrote to the first word, it would no longer read 7.
  uint32_t words[2] = {7, 7};
  EXPECT_FALSE(device.LevelRangeHook(Rect{0, 0, 64, 64}, 64, words));
  EXPECT_EQ(words[0], 7u);
  EXPECT_EQ(device.HrOpen, E_UNEXPECTED);
  EXPECT_EQ(device.binning, 1);
  EXPECT_EQ(device.trigger_mode, 0);
}

// The arrays hold one entry fewer than the sequencer number: 5 gives four zeroed entries and 1
// gives none. One entry is set to 1000 before shrinking, to show that used entries are dropped
// too.
TEST(IcamDefaults, SequencerNumberResizesBothArrays) {
  BareDevice device;
  ASSERT_EQ(device.SetSequencerNumber(5), S_OK);
  EXPECT_EQ(device.sequencer_expo_times, std::vector<uint32_t>(4, 0));
  EXPECT_EQ(device.sequencer_expo_gains, std::vector<uint16_t>(4, 0));
  device.sequencer_expo_times[0] = 1000;
  ASSERT_EQ(device.SetSequencerNumber(1), S_OK);
  EXPECT_TRUE(device.sequencer_expo_times.empty());
  EXPECT_TRUE(device.sequencer_expo_gains.empty());
}

// Events must reach the hook in the order raised, with their numbers unchanged, and before
// RaiseEvent returns, since the list is compared right after the last call.
TEST(IcamDefaults, RaiseEventCallsTheHookWhenInstalled) {
  BareDevice device;
  device.RaiseEvent(11);  // no hook: nothing happens
  std::vector<uint32_t> seen;
  device.event_hook = [&](uint32_t e) { seen.push_back(e); };
  device.RaiseEvent(11);
  device.RaiseEvent(0x81);
  EXPECT_EQ(seen, (std::vector<uint32_t>{11, 0x81}));
}

}  // namespace
}  // namespace zecam
