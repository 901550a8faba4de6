// The camera instance: its interface table, construction and first open,
// event dispatch and the notification slots, sizes, frame statistics, the
// temperature read with its cache, and the histogram request.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/clock.h"
#include "camera_test_support.h"
#include "pipeline/pl_settings.h"

namespace zecam::test {
namespace {

// Matches no interface in the table below, so it drives the refusal path both on the primary
// handle and on a companion interface.
constexpr InterfaceId kSomeOtherIid = {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                        0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};

// Sets neither kModelTrigSoft nor kModelGige, so cameras built from it have a trigger event and
// callbackThreadOption 0. The tests of those two flags build their own models.
uint64_t ColourModelFlags() { return kModelSensorTemp | kModelFan; }

// --- Interface table -------------------------------------------------------------------

class InterfaceTable : public testing::Test {
 protected:
  // Must stay declared before cam_. The camera refers to this descriptor rather than to a copy,
  // and members are destroyed in reverse order, so the camera goes first.
  CameraModel model_{ColourModelFlags()};
  std::unique_ptr<FakeCamera> cam_ = MakeCamera<FakeCamera>(model_.desc, NewConfig());
  // Borrowed from cam_, which keeps ownership. The nominal reference counts never end the object's
  // life.
  IVexocam* handle_ = cam_.get();
};

// With several base classes, each interface has its own address inside the object. The static_cast
// in each row computes that address before it becomes a void*, because comparing with the plain
// BaseImpl pointer could fail for a correct answer. IUnknown and IVexocam must give the same
// pointer.
TEST_F(InterfaceTable, EachIdGivesItsInterface) {
  BaseImpl* b = cam_.get();
  const struct {
    const char* name;
    InterfaceId iid;
    void* expected;
  } rows[] = {
      {"IUnknown", kIidUnknown, static_cast<IVexocam*>(b)},
      {"IVexocam", kIidVexocam, static_cast<IVexocam*>(b)},
      {"StillImage", kIidVexocamStillImage, static_cast<IVexocamStillImage*>(b)},
      {"SerialNumber", kIidVexocamSerialNumber, static_cast<IVexocamSerialNumber*>(b)},
      {"Internal", kIidVexocamInternal, static_cast<IVexocamInternal*>(b)},
      {"Preset", kIidVexocamPreset, static_cast<IVexocamPreset*>(b)},
      {"Version", kIidVexocamVersion, static_cast<IVexocamVersion*>(b)},
      {"ST4", kIidVexocamST4, static_cast<IVexocamST4*>(b)},
  };
  for (const auto& row : rows) {
    // Cleared for each row so that a pointer left by the previous row cannot pass for an answer.
    void* out = nullptr;
    EXPECT_EQ(handle_->QueryInterface(row.iid, &out), S_OK) << row.name;
    EXPECT_EQ(out, row.expected) << row.name;
    EXPECT_NE(out, nullptr) << row.name;
  }
}

TEST_F(InterfaceTable, UnknownIdIsRefusedAndClearsTheOutput) {
  // Starts the output at a non-null address, otherwise the check that a refusal writes null would
  // pass without any write.
  int dummy = 0;
  void* out = &dummy;
  EXPECT_EQ(handle_->QueryInterface(kSomeOtherIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(InterfaceTable, NullOutputIsAPointerError) {
  EXPECT_EQ(handle_->QueryInterface(kIidVexocam, nullptr), E_POINTER);
}

// AddRef and Release return 2 whatever came before, so nothing is counted. The unmatched Release
// must leave the object alive, as the QueryInterface after it shows, and a companion's Release
// answers the same way. Lifetime ends through the owner or Close, not through Release.
TEST_F(InterfaceTable, ReferenceCountsAreNominal) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(handle_->AddRef(), 2u);
    EXPECT_EQ(handle_->Release(), 2u);
  }
  EXPECT_EQ(handle_->Release(), 2u);
  void* out = nullptr;
  ASSERT_EQ(handle_->QueryInterface(kIidVexocamVersion, &out), S_OK);
  EXPECT_EQ(static_cast<IVexocamVersion*>(out)->Release(), 2u);
}

// A companion pointer must answer for the whole object: asked for the primary interface, it
// returns the same address as a direct upcast, and it refuses unknown ids just as the primary
// does.
TEST_F(InterfaceTable, CompanionQueryInterfaceAnswersForTheObject) {
  void* out = nullptr;
  ASSERT_EQ(handle_->QueryInterface(kIidVexocamSerialNumber, &out), S_OK);
  auto* serial = static_cast<IVexocamSerialNumber*>(out);
  void* primary = nullptr;
  EXPECT_EQ(serial->QueryInterface(kIidVexocam, &primary), S_OK);
  EXPECT_EQ(primary, static_cast<IVexocam*>(cam_.get()));
  EXPECT_EQ(serial->QueryInterface(kSomeOtherIid, &primary), E_NOINTERFACE);
}

// A camera class that overrides primary operations: every companion slot of
// the same name must reach the override.
class OverridingCamera : public FakeCamera {
 public:
  using FakeCamera::FakeCamera;
  // Writes 11 bytes with the terminator, so the caller's buffer must hold at least that many. The
  // test passes 64.
  HRESULT get_ModelName(char* name) override {
    std::strcpy(name, "overridden");
    return S_OK;
  }
  HRESULT get_Revision(uint16_t* revision) override {
    *revision = 77;
    return S_OK;
  }
  // These operations return their count in the HRESULT itself, as a positive number. The overrides
  // use different values (5, 9, 33, and 77 for the revision), so a slot forwarded to the wrong
  // operation shows up.
  HRESULT get_StillResolutionNumber() override { return 5; }
  HRESULT get_PresetCount() override { return 9; }
  HRESULT get_MaxFrameRate() override { return 33; }
  void OnChromeChanged() override { ++chrome_changes; }
  int chrome_changes = 0;
};

// The type and the id must name the same interface: the cast from void* adjusts nothing and relies
// on QueryInterface having returned the address of that very base. EXPECT is used because ASSERT
// needs a function that returns void.
template <typename I>
I* Query(IVexocam* handle, const InterfaceId& iid) {
  void* out = nullptr;
  EXPECT_EQ(handle->QueryInterface(iid, &out), S_OK);
  return static_cast<I*>(out);
}

TEST(CompanionSlots, ForwardToThePrimaryOperation) {
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<OverridingCamera>(model.desc, NewConfig());
  IVexocam* h = cam.get();

  char name[64] = {};
  EXPECT_EQ(Query<IVexocamSerialNumber>(h, kIidVexocamSerialNumber)->get_ModelName(name), S_OK);
  EXPECT_STREQ(name, "overridden");
  uint16_t revision = 0;
  EXPECT_EQ(Query<IVexocamVersion>(h, kIidVexocamVersion)->get_Revision(&revision), S_OK);
  EXPECT_EQ(revision, 77);
  EXPECT_EQ(Query<IVexocamStillImage>(h, kIidVexocamStillImage)->get_StillResolutionNumber(), 5);
  EXPECT_EQ(Query<IVexocamPreset>(h, kIidVexocamPreset)->get_PresetCount(), 9);
  EXPECT_EQ(Query<IVexocamInternal>(h, kIidVexocamInternal)->get_MaxFrameRate(), 33);
  // The notification interface is reached by an implicit upcast, not through QueryInterface. The
  // virtual call must still land in the override, which counts it.
  VexocamImplCallback* notify = cam.get();
  notify->OnChromeChanged();
  EXPECT_EQ(cam->chrome_changes, 1);
}

// With three still resolutions the valid indices are 0 to 2. Index 2 is accepted, 64x48 is looked
// up as index 1, and index 3 is refused and must leave the earlier selection of 1 in place.
TEST(CompanionSlots, StillImageSlotsChangeTheInstance) {
  CameraModel model(ColourModelFlags(), /*still=*/3);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  auto* still = Query<IVexocamStillImage>(cam.get(), kIidVexocamStillImage);
  EXPECT_EQ(still->put_eStillSize(2), S_OK);
  EXPECT_EQ(cam->currentStill, 2u);
  EXPECT_EQ(still->put_StillSize(64, 48), S_OK);
  EXPECT_EQ(cam->currentStill, 1u);
  EXPECT_EQ(still->put_eStillSize(3), E_INVALIDARG);
  EXPECT_EQ(cam->currentStill, 1u);
}

// --- Construction ------------------------------------------------------------------------

TEST(Construction, SetsTheDefaults) {
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  // Compares addresses: the instance uses the caller's descriptor itself, so the descriptor must
  // outlive the camera.
  EXPECT_EQ(&cam->modelDesc, &model.desc);
  // Index 1 is the 64x48 row of the test model, the size that the later tests start from.
  EXPECT_EQ(cam->currentResolution, 1u);
  EXPECT_EQ(cam->currentStill, 0u);
  EXPECT_EQ(cam->running, 0);
  EXPECT_EQ(cam->grabState, 0);
  EXPECT_EQ(cam->grabEndCode, 1);
  EXPECT_EQ(cam->grabContinue, 1);
  EXPECT_EQ(cam->stillContinue, 1);
  EXPECT_EQ(cam->threadPriority, -1);
  EXPECT_EQ(cam->backendLength, 3);
  EXPECT_EQ(cam->frontendLength, 4);
  EXPECT_EQ(cam->callbackThreadOption, 0);
  EXPECT_EQ(cam->dumpCfgAtStop, 1);
  EXPECT_EQ(cam->maxFrameBytes, kTestFrameBytes);
  EXPECT_EQ(cam->hasRealSizeTable, 0);
  EXPECT_EQ(cam->lastSequence, 0xFFFFFFFFu);
  EXPECT_NE(cam->triggerEvent, nullptr);
  EXPECT_EQ(cam->callbackEvent, nullptr);
  EXPECT_EQ(cam->eventCallback, nullptr);
  EXPECT_EQ(cam->dev, static_cast<ICam*>(&cam->hw()));
  EXPECT_EQ(cam->usb, nullptr);
  EXPECT_EQ(cam->io, nullptr);
  // A wait of 0 only polls, so these checks report the initial state of the events without
  // blocking.
  EXPECT_TRUE(cam->freeBufferEvent.WaitFor(0)) << "the free-buffer event starts signalled";
  EXPECT_FALSE(cam->frameReadyEvent.WaitFor(0));
  // A new cache must be empty even at time 0. If it relied on a zero timestamp alone, it would
  // report a reading that was never taken.
  EXPECT_FALSE(cam->temperatureCache.Fresh(0));
}

// Each flag is tried alone. kModelTrigSoft leaves triggerEvent null, and kModelGige turns
// callbackThreadOption from 0 to 1.
TEST(Construction, ModelFlagsDecideTheTriggerEventAndTheCallbackThread) {
  CameraModel in_camera(kModelTrigSoft);
  auto a = MakeCamera<FakeCamera>(in_camera.desc, NewConfig());
  EXPECT_EQ(a->triggerEvent, nullptr) << "the camera triggers itself";
  CameraModel network(kModelGige);
  auto b = MakeCamera<FakeCamera>(network.desc, NewConfig());
  EXPECT_EQ(b->callbackThreadOption, 1);
}

TEST(Construction, CloseDestroysTheObject) {
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  // Buffers left in the queues belong to the object; the sanitizer checks
  // that they go with it.
  {
    // The lock lives in its own block so that it is released before Close destroys the mutex along
    // with the object.
    std::lock_guard<std::mutex> lock(cam->backendMutex);
    // Queue buffers come from malloc because the object that takes them over releases them itself,
    // so the allocation must match its way of freeing.
    cam->backendFree.push_back(BackendRec{static_cast<uint8_t*>(std::malloc(64))});
    cam->stillPool.push_back(BackendRec{static_cast<uint8_t*>(std::malloc(64))});
  }
  cam->pushOutput = static_cast<uint8_t*>(std::malloc(64));
  // Ownership is given up before Close, which deletes the object. If the unique_ptr still held it,
  // the object would be destroyed twice.
  IVexocam* handle = cam.release();
  handle->Close();
}

// --- First open ----------------------------------------------------------------------------

TEST(FirstOpen, OpensTheDeviceAndPreparesThePipeline) {
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  // MakeCamera has already opened the device, so the count is 1 before the test does anything. It
  // must still be 1 after a device operation, which uses the stored open result.
  EXPECT_EQ(cam->hw().opens, 1);
  EXPECT_EQ(cam->dev->HrOpen, S_OK);
  EXPECT_EQ(cam->pl->resolutionIndex, 1);
  // The fake camera stores no defect table: nothing was loaded, so the
  // next start reads it again.
  EXPECT_EQ(cam->pl->defectLoaded, 0);
  EXPECT_TRUE(cam->pl->HasEngine());
  // Later device operations find the device open.
  EXPECT_EQ(cam->put_LEDState(1, 2, 3), S_OK);
  EXPECT_EQ(cam->hw().opens, 1);
}

// The configuration text switches the first open to firmware update: the device is opened once,
// but no engine is made and no defect data is loaded.
TEST(FirstOpen, FirmwareUpdateOpensOnly) {
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig("updatefw=1"));
  EXPECT_EQ(cam->hw().opens, 1);
  EXPECT_FALSE(cam->pl->HasEngine());
  EXPECT_EQ(cam->pl->defectLoaded, 0);
}

// A filter wheel has no image pipeline to prepare, so the first open ends without an engine.
TEST(FirstOpen, FilterWheelStopsAfterTheVersions) {
  CameraModel model(kModelFilterWheel);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  EXPECT_FALSE(cam->pl->HasEngine());
}

TEST(FirstOpen, FailedOpenIsKeptAndAnsweredByDeviceOperations) {
  CameraModel model(ColourModelFlags());
  // Built by hand because MakeCamera would open the device at once, and the failing result has to
  // be set before OpenDevice runs.
  auto cam = std::make_unique<FakeCamera>(model.desc, NewConfig());
  cam->hw().open_result = E_DEVICE_IO;
  cam->OpenDevice();
  EXPECT_EQ(cam->dev->HrOpen, E_DEVICE_IO);
  EXPECT_TRUE(cam->pl->HasEngine()) << "the pipeline is prepared all the same";
  // The stored open result comes back before the device is touched: the fake records no call and
  // the open count stays at 1.
  EXPECT_EQ(cam->put_LEDState(1, 2, 3), E_DEVICE_IO);
  EXPECT_TRUE(cam->hw().calls.empty());
  EXPECT_EQ(cam->hw().opens, 1) << "a failed open is not retried";
}

// --- Events --------------------------------------------------------------------------------

struct Recorder {
  // One log takes both events and callbacks, so comparing it with the expected list also checks
  // their order. The functions are static to fit plain function pointers, and the context pointer
  // leads back to the recorder.
  std::vector<std::string> log;
  static void Event(uint32_t code, void* ctx) {
    static_cast<Recorder*>(ctx)->log.push_back("event " + std::to_string(code));
  }
  static void Expo(void* ctx) { static_cast<Recorder*>(ctx)->log.push_back("expo"); }
  static void Chrome(void* ctx) { static_cast<Recorder*>(ctx)->log.push_back("chrome"); }
  static void TempTint(int32_t t, int32_t n, void* ctx) {
    static_cast<Recorder*>(ctx)->log.push_back("temptint " + std::to_string(t) + " " +
                                               std::to_string(n));
  }
  static void WbGain(const int32_t g[3], void* ctx) {
    static_cast<Recorder*>(ctx)->log.push_back("wbgain " + std::to_string(g[0]) + " " +
                                               std::to_string(g[1]) + " " + std::to_string(g[2]));
  }
  static void BlackBalance(const uint16_t b[3], void* ctx) {
    static_cast<Recorder*>(ctx)->log.push_back("black " + std::to_string(b[0]) + " " +
                                               std::to_string(b[1]) + " " + std::to_string(b[2]));
  }
};

// The expected list holds everything the notification produces, in order. A notification without a
// callback of its own, such as Ffc or Dfc, lists its event alone.
struct NotifyCase {
  const char* name;
  std::function<void(VexocamImplCallback&)> notify;
  std::vector<std::string> expected;
};

class Notifications : public testing::TestWithParam<NotifyCase> {};

TEST_P(Notifications, RaiseTheEventThenCallTheCallback) {
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  Recorder rec;
  // All the callbacks are installed for every case, so a notification that also reached a callback
  // not its own would add a line and fail the comparison.
  cam->eventCallback = Recorder::Event;
  cam->eventContext = &rec;
  ASSERT_EQ(cam->put_ExpoCallback(Recorder::Expo, &rec), S_OK);
  ASSERT_EQ(cam->put_ChromeCallback(Recorder::Chrome, &rec), S_OK);
  cam->SetCallerCallback(&BaseImpl::tempTintHook, {Recorder::TempTint, &rec});
  cam->SetCallerCallback(&BaseImpl::wbGainHook, {Recorder::WbGain, &rec});
  cam->SetCallerCallback(&BaseImpl::blackBalanceHook, {Recorder::BlackBalance, &rec});
  GetParam().notify(*cam);
  EXPECT_EQ(rec.log, GetParam().expected);
}

// At namespace scope so that the lambdas below can use them without a capture. The three values
// differ, with a negative and a zero among the gains, so swapped channels or a lost sign would
// show in the log.
const int32_t kGains[3] = {-3, 0, 12};
const uint16_t kOffsets[3] = {4, 5, 6};

// The notification type fixes the event code; for example OnWbGainChanged raises event 6 and then
// passes on the three gains. The case names become test names, so they must be unique and contain
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Slots, Notifications,
    testing::Values(
        NotifyCase{"Expo", [](VexocamImplCallback& c) { c.OnExpoChanged(); }, {"event 1", "expo"}},
        NotifyCase{"TempTint",
                   [](VexocamImplCallback& c) { c.OnTempTintChanged(5000, 1100); },
                   {"event 2", "temptint 5000 1100"}},
        NotifyCase{"WbGain",
                   [](VexocamImplCallback& c) { c.OnWbGainChanged(kGains); },
                   {"event 6", "wbgain -3 0 12"}},
        NotifyCase{
            "Chrome", [](VexocamImplCallback& c) { c.OnChromeChanged(); }, {"event 3", "chrome"}},
        NotifyCase{"BlackBalance",
                   [](VexocamImplCallback& c) { c.OnBlackBalanceChanged(kOffsets); },
                   {"event 8", "black 4 5 6"}},
        NotifyCase{"Ffc", [](VexocamImplCallback& c) { c.OnFfcDone(); }, {"event 9"}},
        NotifyCase{"Dfc", [](VexocamImplCallback& c) { c.OnDfcDone(); }, {"event 10"}}),
    [](const auto& info) { return info.param.name; });

// Nothing is installed, neither the event callback nor the separate ones, so each call must check
// for null before calling out. The test passes by getting to its end.
TEST(Events, MissingCallbacksAreSkipped) {
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  cam->OnExpoChanged();
  cam->OnTempTintChanged(1, 2);
  cam->OnWbGainChanged(kGains);
  cam->OnChromeChanged();
  cam->OnBlackBalanceChanged(kOffsets);
  cam->OnFfcDone();
  cam->OnDfcDone();
}

TEST(Events, PrivateCodesNeverReachTheCaller) {
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  Recorder rec;
  cam->eventCallback = Recorder::Event;
  cam->eventContext = &rec;
  // A private code is swallowed, and this one leaves the error flag alone. kPrivateEventDeviceIo
  // is swallowed too but sets the flag. The single log entry at the end, 0x80 as 128, shows that
  // neither was passed on.
  cam->EvtCallback(0x01000000);
  EXPECT_EQ(cam->errorFlag, 0);
  cam->EvtCallback(kPrivateEventDeviceIo);
  EXPECT_EQ(cam->errorFlag, 1);
  cam->EvtCallback(0x80);
  EXPECT_EQ(rec.log, std::vector<std::string>{"event 128"});
}

// --- Sizes -------------------------------------------------------------------------------------

// Records what put_Size selects, and answers the size and region the test
// sets (the size and region getters of the base are other operations').
class SizedCamera : public FakeCamera {
 public:
  using FakeCamera::FakeCamera;
  // Records the index without changing currentResolution, so a test sees the choice made by
  // put_Size and nothing else moves.
  HRESULT put_eSize(uint32_t index) override {
    selected = index;
    return S_OK;
  }
  HRESULT get_Size(int32_t* width, int32_t* height) override {
    *width = static_cast<int32_t>(modelDesc.res_table[currentResolution].width);
    *height = static_cast<int32_t>(modelDesc.res_table[currentResolution].height);
    return S_OK;
  }
  HRESULT get_Roi(uint32_t* x, uint32_t* y, uint32_t* w, uint32_t* h) override {
    // With no region set the getter fails, and get_FinalSize then has to start from the size of
    // the current resolution.
    if (!roi) return E_NOTIMPL;
    *x = *y = 0;
    *w = roi->first;
    *h = roi->second;
    return S_OK;
  }
  // An empty value means that nothing was selected, which a plain index could not tell apart from
  // index 0.
  std::optional<uint32_t> selected;
  std::optional<std::pair<uint32_t, uint32_t>> roi;
};

struct SizeCase {
  int32_t width;
  int32_t height;
  HRESULT hr;
  // Counts only when hr is S_OK. Refused rows carry a 0 that is not compared.
  uint32_t index;
};

class PutSize : public testing::TestWithParam<SizeCase> {};

// Rows: 128x96, 64x48, 64x36, 32x24.
TEST_P(PutSize, LooksTheResolutionUp) {
  const SizeCase& c = GetParam();
  CameraModel model(ColourModelFlags(), /*still=*/4);
  auto cam = MakeCamera<SizedCamera>(model.desc, NewConfig());
  EXPECT_EQ(cam->put_Size(c.width, c.height), c.hr);
  if (c.hr == S_OK) {
    EXPECT_EQ(cam->selected, c.index);
  } else {
    // A refused size must not reach put_eSize at all.
    EXPECT_FALSE(cam->selected);
  }
  // The still lookup follows the same rules. The model has four still resolutions here, so every
  // table row is also a valid still index and both calls must agree.
  EXPECT_EQ(cam->put_StillSize(c.width, c.height), c.hr);
  if (c.hr == S_OK) {
    EXPECT_EQ(cam->currentStill, c.index);
  }
}

// A zero matches any value on that side and the first fitting row wins: 64x0 fits rows 1 and 2 and
// gives 1, while 0x36 gives 2. Two zeros are refused. 128x48 is refused because both numbers must
// come from the same row, and a negative width matches nothing.
INSTANTIATE_TEST_SUITE_P(Table, PutSize,
                         testing::Values(SizeCase{64, 48, S_OK, 1}, SizeCase{64, 36, S_OK, 2},
                                         SizeCase{64, 0, S_OK, 1}, SizeCase{0, 24, S_OK, 3},
                                         SizeCase{0, 36, S_OK, 2}, SizeCase{0, 0, E_INVALIDARG, 0},
                                         SizeCase{128, 48, E_INVALIDARG, 0},
                                         SizeCase{99, 0, E_INVALIDARG, 0},
                                         SizeCase{-64, 48, E_INVALIDARG, 0}));

// The size 32x24 exists as row 3, but two still resolutions allow only indices 0 and 1, so it is
// refused and the selection stays at 1. With no still resolutions, even index 0 is refused.
TEST(PutStillSize, NeedsAStillResolutionOfThatIndex) {
  CameraModel model(ColourModelFlags(), /*still=*/2);
  auto cam = MakeCamera<SizedCamera>(model.desc, NewConfig());
  EXPECT_EQ(cam->put_StillSize(64, 48), S_OK);
  EXPECT_EQ(cam->put_StillSize(32, 24), E_INVALIDARG);
  EXPECT_EQ(cam->currentStill, 1u);
  CameraModel none(ColourModelFlags(), /*still=*/0);
  auto plain = MakeCamera<SizedCamera>(none.desc, NewConfig());
  EXPECT_EQ(plain->put_eStillSize(0), E_INVALIDARG);
}

struct FinalSizeCase {
  const char* name;
  std::optional<std::pair<uint32_t, uint32_t>> roi;
  uint8_t binning;
  uint32_t rotate;
  int32_t width;
  int32_t height;
};

class FinalSize : public testing::TestWithParam<FinalSizeCase> {};

// The current resolution is 64x48.
TEST_P(FinalSize, BinsAndRotates) {
  const FinalSizeCase& c = GetParam();
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<SizedCamera>(model.desc, NewConfig());
  cam->roi = c.roi;
  cam->dev->binning = c.binning;
  // ASSERT stops the test here, because the next line dereferences the engine.
  ASSERT_NE(cam->pl->Engine8(), nullptr);
  // The rotation is added with OR so that the other processing flags of the engine keep their
  // values.
  cam->pl->Engine8()->settings.procFlags |= c.rotate;
  int32_t w = 0, h = 0;
  ASSERT_EQ(cam->get_FinalSize(&w, &h), S_OK);
  EXPECT_EQ(w, c.width);
  EXPECT_EQ(h, c.height);
}

// The region, or else the current resolution, is divided by the binning factor, rounded down to
// even numbers and then swapped for a quarter turn. For 0x82 the factor is 2: 50x30 becomes 25x15
// and then 24x14. Rotated270Bin2 goes from 64x48 to 32x24 and then to 24x32, while a half turn
// keeps the order.
INSTANTIATE_TEST_SUITE_P(
    Table, FinalSize,
    testing::Values(FinalSizeCase{"Plain", std::nullopt, 1, 0, 64, 48},
                    FinalSizeCase{"Bin2", std::nullopt, 2, 0, 32, 24},
                    // 21 and 16 rounded down to even numbers.
                    FinalSizeCase{"Bin3", std::nullopt, 3, 0, 20, 16},
                    FinalSizeCase{"Region", std::make_pair(50u, 30u), 1, 0, 50, 30},
                    // The high nibble is the binning method, not the factor.
                    FinalSizeCase{"RegionAveraged2", std::make_pair(50u, 30u), 0x82, 0, 24, 14},
                    FinalSizeCase{"Rotated90", std::nullopt, 1, kProcRotate90, 48, 64},
                    FinalSizeCase{"Rotated180", std::nullopt, 1, kProcRotate180, 64, 48},
                    FinalSizeCase{"Rotated270Bin2", std::nullopt, 2, kProcRotate270, 24, 32}),
    [](const auto& info) { return info.param.name; });

TEST(FinalSizeErrors, PointersAndSize) {
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<SizedCamera>(model.desc, NewConfig());
  int32_t w = 0;
  EXPECT_EQ(cam->get_FinalSize(&w, nullptr), E_POINTER);
  EXPECT_EQ(cam->get_FinalSize(nullptr, &w), E_POINTER);
  // The base's own getters: the region's size.
  auto plain = MakeCamera<FakeCamera>(model.desc, NewConfig());
  int32_t h = 0;
  // Here no getter is overridden, so the region must pass from put_Roi through the base's own
  // get_Roi into the final size.
  ASSERT_EQ(plain->put_Roi(0, 0, 32, 16), S_OK);
  EXPECT_EQ(plain->get_FinalSize(&w, &h), S_OK);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 16);
}

// --- Frame statistics ----------------------------------------------------------------------------

TEST(FrameStatistics, OutputsAreOptional) {
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  // The two getters differ when every output is null: get_FrameRate reports a pointer error,
  // get_FrameStat succeeds.
  EXPECT_EQ(cam->get_FrameRate(nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(cam->get_FrameStat(nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);

  cam->ResetStatistics();
  // One timestamp serves all three counts, so the results do not depend on how fast the test runs.
  const auto now = static_cast<uint32_t>(clk::NowMs());
  // The first grabbed frame only marks the start of the measurement. Two calls therefore give a
  // frame count of 1 but a total of 2.
  cam->CountGrabbed(now);
  cam->CountGrabbed(now);
  cam->CountDelivered(now);
  // Starts at 99 so that an output left unwritten cannot look like a correct count.
  uint32_t frames = 99, total = 99;
  EXPECT_EQ(cam->get_FrameRate(&frames, nullptr, &total), S_OK);
  EXPECT_EQ(frames, 1u) << "one frame since the first sample";
  EXPECT_EQ(total, 2u);
  uint32_t delivered = 99, total_delivered = 99;
  EXPECT_EQ(cam->get_FrameStat(nullptr, nullptr, nullptr, &delivered, &total_delivered), S_OK);
  EXPECT_EQ(delivered, 1u);
  EXPECT_EQ(total_delivered, 1u);
  EXPECT_EQ(cam->get_FrameRate(nullptr, nullptr, &total), S_OK);
}

// The camera is open but was never started, so there are no frames to discard and the result is 0.
TEST(Flush, DiscardsNothingWhileStopped) {
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  EXPECT_EQ(cam->Flush(), 0);
}

// --- Temperature ------------------------------------------------------------------------------

TEST(TemperatureCacheTable, KeepsAPlausibleReadingForOneSecond) {
  TemperatureCache cache;
  EXPECT_FALSE(cache.Fresh(0));
  // The value -1000 is the lowest one still accepted; a case further down shows -1001 being
  // refused.
  cache.Store(-1000, 5000);
  const struct {
    uint32_t now;
    std::optional<int16_t> expected;
  } rows[] = {{5000, -1000}, {5999, -1000}, {6000, -1000}, {6001, std::nullopt}};
  for (const auto& row : rows) EXPECT_EQ(cache.Fresh(row.now), row.expected) << row.now;
  // Asked at the very time of storing, so age cannot be the reason for the empty answer; the value
  // 1001 is.
  cache.Store(1001, 7000);
  EXPECT_FALSE(cache.Fresh(7000)) << "an implausible value is never reported";
  // Monotonic milliseconds wrap after 49 days; the age still counts right.
  cache.Store(250, 0xFFFFFF00u);
  EXPECT_EQ(cache.Fresh(0x000002E7u), 250);
  EXPECT_FALSE(cache.Fresh(0x000002E9u));
}

// Equal to 30583, far outside the plausible range, so it cannot be mistaken for a reading. Finding
// it afterwards proves that the output was not written.
constexpr int16_t kUntouched = 0x7777;

struct TemperatureCase {
  const char* name;
  uint64_t flags;
  // A good read of 215 first, then this much library time.
  bool primed;
  int64_t wait_ms;
  std::vector<FakeDevice::Reading> readings;  // after the priming read
  bool alive;
  HRESULT hr;
  int16_t value;
};

class Temperature : public testing::TestWithParam<TemperatureCase> {
 protected:
  // Library time runs 4 times faster: a stale cache is quickly reached and
  // "within a second" still leaves the test a quarter of a second.
  void SetUp() override { clk::SetSpeedupForTesting(4); }
  // The speed-up is a global setting that outlasts the test, so it has to be put back or later
  // tests would run on fast time.
  void TearDown() override { clk::SetSpeedupForTesting(1); }
};

TEST_P(Temperature, ReportsReadingsAndTheCache) {
  const TemperatureCase& c = GetParam();
  CameraModel model(c.flags);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  BaseImpl* b = cam.get();
  int16_t t = kUntouched;
  if (c.primed) {
    // The fake answers 215 before any readings are assigned. This read also fills the cache that
    // the second read may fall back on.
    ASSERT_EQ(b->get_Temperature(&t), S_OK);
    ASSERT_EQ(t, 215);
    clk::SleepMs(c.wait_ms);
  }
  // Assigned after the priming read, which would otherwise use up the reading meant for the call
  // under test.
  cam->hw().readings.assign(c.readings.begin(), c.readings.end());
  cam->hw().alive = c.alive;
  // Reset because the priming read left 215 here, which would hide whether the second call wrote
  // anything.
  t = kUntouched;
  EXPECT_EQ(b->get_Temperature(&t), c.hr);
  EXPECT_EQ(t, c.value);
}

const uint64_t kTemp = kModelSensorTemp;
const uint64_t kTecTemp = kModelSensorTemp | kModelTecTarget | kModelTecOnOff;
using R = FakeDevice::Reading;

// A failed or implausible read falls back on a cached value up to a second old and then returns
// S_OK with 215. Without one, the device's own error is returned, or E_FAIL when the read
// succeeded with a value such as -1001. The wait of 1100 exceeds the cache's 1000. For a gone
// device, the queued 99 must never appear.
INSTANTIATE_TEST_SUITE_P(
    Table, Temperature,
    testing::Values(
        TemperatureCase{
            "NoSensor", kModelFan, false, 0, {R{S_OK, 215}}, true, E_NOTIMPL, kUntouched},
        TemperatureCase{"GoodRead", kTemp, false, 0, {R{S_OK, -125}}, true, S_OK, -125},
        TemperatureCase{"GoodReadTec", kTecTemp, false, 0, {R{S_OK, 400}}, true, S_OK, 400},
        TemperatureCase{
            "FailNoCache", kTemp, false, 0, {R{E_DEVICE_IO, 0}}, true, E_DEVICE_IO, kUntouched},
        TemperatureCase{"FailWithinASecond", kTemp, true, 0, {R{E_DEVICE_IO, 0}}, true, S_OK, 215},
        TemperatureCase{"FailAfterASecond",
                        kTemp,
                        true,
                        1100,
                        {R{E_DEVICE_IO, 0}},
                        true,
                        E_DEVICE_IO,
                        kUntouched},
        TemperatureCase{
            "ImplausibleWithinASecond", kTemp, true, 0, {R{S_OK, 1500}}, true, S_OK, 215},
        TemperatureCase{
            "ImplausibleNoCache", kTemp, false, 0, {R{S_OK, -1001}}, true, E_FAIL, kUntouched},
        // A device that is not there gives no reading: the caller's variable
        // is neither reported nor kept.
        TemperatureCase{
            "GoneNoCache", kTemp, false, 0, {R{S_OK, 99}}, false, E_UNEXPECTED, kUntouched},
        TemperatureCase{"GoneWithinASecond", kTecTemp, true, 0, {R{S_OK, 99}}, false, S_OK, 215},
        TemperatureCase{
            "GoneAfterASecond", kTemp, true, 1100, {R{S_OK, 99}}, false, E_UNEXPECTED, kUntouched}),
    [](const auto& info) { return info.param.name; });

TEST(TemperatureErrors, PointerErrorFlagAndOpen) {
  CameraModel model(kModelSensorTemp);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  BaseImpl* b = cam.get();
  EXPECT_EQ(b->get_Temperature(nullptr), E_POINTER);
  int16_t t = kUntouched;
  // The private event sets the error flag, and from then on the call is refused with E_UNEXPECTED
  // although the fake device is still alive.
  b->EvtCallback(kPrivateEventDeviceIo);
  EXPECT_EQ(b->get_Temperature(&t), E_UNEXPECTED);
  EXPECT_EQ(t, kUntouched);

  // Built by hand to set the open result first. The stored open error is returned as it is, and
  // the read counter shows that the sensor was not asked.
  auto failed = std::make_unique<FakeCamera>(model.desc, NewConfig());
  failed->hw().open_result = E_ACCESSDENIED;
  failed->OpenDevice();
  EXPECT_EQ(static_cast<BaseImpl&>(*failed).get_Temperature(&t), E_ACCESSDENIED);
  EXPECT_EQ(failed->hw().temperature_reads, 0);
}

TEST(TemperatureErrors, GoneDeviceIsNotAsked) {
  CameraModel model(kModelSensorTemp);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  // No reading has been taken yet, so there is no cached value to fall back on. The counter at 0
  // shows that the presence check comes before the read.
  cam->hw().alive = false;
  int16_t t = 0;
  EXPECT_EQ(static_cast<BaseImpl&>(*cam).get_Temperature(&t), E_UNEXPECTED);
  EXPECT_EQ(cam->hw().temperature_reads, 0);
}

// --- Histogram
// ------------------------------------------------------------------------------------

void NoHistogram(const float*, const float*, const float*, const float*, void*) {}

TEST(Histogram, NeedsAStreamAndReachesTheEngine) {
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  int context = 0;
  // While the camera is stopped the request is refused and must leave no hook behind, as the null
  // check on the next line confirms.
  EXPECT_EQ(cam->GetHistogramEx(NoHistogram, &context, 3), E_UNEXPECTED);
  EXPECT_EQ(cam->pl->hooks.histogram, nullptr);
  // Sets the flag directly, which is enough for the request to be accepted without starting a real
  // stream.
  cam->running = 1;
  EXPECT_EQ(cam->GetHistogramEx(NoHistogram, &context, 3), S_OK);
  EXPECT_EQ(cam->pl->hooks.histogram, NoHistogram);
  // The request has to arrive in two places, the pipeline's own hooks and those of the engine, and
  // the engine must receive the context and the count along with the function.
  const PlCallerHooks& engine = cam->pl->Engine8()->hooks;
  EXPECT_EQ(engine.histogram, NoHistogram);
  EXPECT_EQ(engine.histogramContext, &context);
  EXPECT_EQ(engine.histogramCount, 3u);
}

// --- FPGA programming -------------------------------------------------------------------------

TEST(FpgaProgramming, NeedsTheUsbTransport) {
  CameraModel model(ColourModelFlags());
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  // The fake leaves the usb pointer null. Even with null data and zero length the answer is
  // E_NOTIMPL and not an argument error, so the transport decides the result.
  EXPECT_EQ(cam->update_Firmware(4, nullptr, 0, nullptr, nullptr), E_NOTIMPL);
}

}  // namespace
}  // namespace zecam::test
