// The camera instance's colour operations on model rows built in the test:
// white balance in both modes and their keys, the one-push balances with
// their completion slots and regions, black-balance limits by pixel format,
// initial gains and the colour matrix, hue, saturation and brightness (also
// from two threads at once), grey output, and the answers of monochrome
// cameras and of a camera without an engine.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/baseimpl.h"
#include "camera_test_support.h"
#include "pipeline/balance.h"
#include "pipeline/pixel_format.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/pl_settings.h"

namespace zecam::test {
namespace {

// Configurations with a (new, empty) tree for the keys, in each
// white-balance mode.
constexpr const char* kTempTintMode = "ini=/nonexistent/zecam/colour.ini";
// RGB-gain operations answer only on a camera made with this setting, and temperature and tint
// only without it, so the parameter string decides which half of the white-balance API a test can
// reach.
constexpr const char* kRgbMode = "wb=rgb;ini=/nonexistent/zecam/colour.ini";

// The camera keeps a reference to the caller's model row (query_Model hands back its address), so
// the CameraModel must outlive the returned camera. Every test therefore declares the model first.
std::unique_ptr<FakeCamera> MakeColourCamera(const ModelDesc& model, const char* params) {
  return MakeCamera<FakeCamera>(model, NewConfig(params));
}

class Colour : public testing::Test {
 protected:
  // Declared before cam_ because members are initialised in declaration order and cam_'s
  // initialiser reads model_.desc. Destruction runs in reverse, so the camera goes before its
  // model row.
  CameraModel model_{0};
  std::unique_ptr<FakeCamera> cam_ = MakeColourCamera(model_.desc, kTempTintMode);
  // Dereferences the engine pointer without a check, so call it only while the engine exists.
  // WithoutAnEngine deletes the engine and never uses this helper.
  PlEngine8& Engine() { return *cam_->pl->Engine8(); }
  // A key that was never written reads as -9999, which lies outside every range tested here, so
  // "not recorded" cannot be mistaken for a stored 0.
  int32_t Key(const char* key) { return cam_->configuration->GetIntOr(key, -9999); }
  // Copies the three gains under wbLock, so that they all come from the same update.
  std::vector<int32_t> EngineGains() {
    MutexLock lock(Engine().wbLock);
    return {Engine().wbGain[0], Engine().wbGain[1], Engine().wbGain[2]};
  }
};

// --- White balance ------------------------------------------------------------------------

struct TempTintCase {
  const char* name;
  int32_t temperature, tint;
  HRESULT hr;
};

// Colour already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class TempTint : public Colour, public testing::WithParamInterface<TempTintCase> {};

TEST_P(TempTint, TakesValuesOfTheRanges) {
  const TempTintCase& c = GetParam();
  // The rest of the body checks both outcomes: an accepted pair is read back and recorded, a
  // refused one leaves the neutral pair in place and writes neither key.
  EXPECT_EQ(Api(*cam_).put_TempTint(c.temperature, c.tint), c.hr);
  int32_t t = 0, n = 0;
  ASSERT_EQ(Api(*cam_).get_TempTint(&t, &n), S_OK);
  EXPECT_EQ(t, c.hr == S_OK ? c.temperature : kNeutralTemp);
  EXPECT_EQ(n, c.hr == S_OK ? c.tint : kNeutralTint);
  // Temperature and tint succeed or fail together. With 6503 and tint 199, the temperature alone
  // would be valid, yet its key must stay absent.
  EXPECT_EQ(Key("WhiteBalanceTemp"), c.hr == S_OK ? c.temperature : -9999);
  EXPECT_EQ(Key("WhiteBalanceTint"), c.hr == S_OK ? c.tint : -9999);
}

// The accepted ranges include their ends, 2000 to 15000 and 200 to 2500. Each refused case moves
// just one value a single step outside, so it shows which check answered.
INSTANTIATE_TEST_SUITE_P(Table, TempTint,
                         testing::Values(TempTintCase{"TemperatureBelow", 1999, 1000, E_INVALIDARG},
                                         TempTintCase{"TemperatureAbove", 15001, 1000, E_INVALIDARG},
                                         TempTintCase{"TintBelow", 6503, 199, E_INVALIDARG},
                                         TempTintCase{"TintAbove", 6503, 2501, E_INVALIDARG},
                                         TempTintCase{"LowestBoth", 2000, 200, S_OK},
                                         TempTintCase{"HighestBoth", 15000, 2500, S_OK},
                                         TempTintCase{"Neutral", 6503, 1000, S_OK}),
                         [](const auto& info) { return info.param.name; });

// The engine's gains come from the temperature model: neutral is exactly
// 256 each, 3000 K raises blue most.
TEST_F(Colour, TempTintSetsTheEngineGains) {
  // 256 is a gain of one, so 532 is about 2.1 times and 1737 about 6.8 times, while the first
  // channel stays at one.
  ASSERT_EQ(Api(*cam_).put_TempTint(3000, 1000), S_OK);
  EXPECT_EQ(EngineGains(), (std::vector<int32_t>{256, 532, 1737}));
  // The published state, not only the engine's own fields, has to follow. Balancing is active for
  // unequal gains and inactive again once all three are 256.
  EXPECT_TRUE(Published(Engine()).wb->active);
  ASSERT_EQ(Api(*cam_).put_TempTint(6503, 1000), S_OK);
  EXPECT_EQ(EngineGains(), (std::vector<int32_t>{256, 256, 256}));
  EXPECT_FALSE(Published(Engine()).wb->active);
  int32_t t = 0;
  // A caller may ask for the temperature alone; E_POINTER comes when both outputs are null.
  EXPECT_EQ(Api(*cam_).get_TempTint(&t, nullptr), S_OK);
  EXPECT_EQ(t, 6503);
  EXPECT_EQ(Api(*cam_).get_TempTint(nullptr, nullptr), E_POINTER);
}

TEST(RgbGains, AreClampedKeptAndReadBack) {
  CameraModel model(0);
  auto cam = MakeColourCamera(model.desc, kRgbMode);
  // One value above the range, one inside and one below, so that both clamping ends are covered:
  // 200 becomes 127 and -200 becomes -127. Out-of-range gains are not refused here, unlike
  // temperature and tint.
  const int32_t gains[3] = {200, 0, -200};
  ASSERT_EQ(Api(*cam).put_WhiteBalanceGain(gains), S_OK);
  int32_t back[3] = {};
  ASSERT_EQ(Api(*cam).get_WhiteBalanceGain(back), S_OK);
  EXPECT_EQ(std::vector<int32_t>(back, back + 3), (std::vector<int32_t>{127, 0, -127}));
  EXPECT_EQ(cam->configuration->GetIntOr("WBGainR", 0), 127);
  // The fallback 9 differs from the expected 0, so a missing key fails the check. The other two
  // keys can use 0 as fallback for the same reason.
  EXPECT_EQ(cam->configuration->GetIntOr("WBGainG", 9), 0);
  EXPECT_EQ(cam->configuration->GetIntOr("WBGainB", 0), -127);
  PlEngine8& e = *cam->pl->Engine8();
  // The engine holds the caller's gain plus 128: 127 gives 255, 0 gives 128 and -127 gives 1. The
  // clamp to -127 thus keeps the engine's value above 0.
  EXPECT_EQ(std::vector<int32_t>(e.wbGain, e.wbGain + 3), (std::vector<int32_t>{255, 128, 1}));
  EXPECT_TRUE(Published(e).wb->active);
  EXPECT_EQ(Api(*cam).put_WhiteBalanceGain(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam).get_WhiteBalanceGain(nullptr), E_POINTER);
}

// Each white-balance operation belongs to one mode.
TEST(WhiteBalanceModes, TheOtherModesOperationsAreNotImplemented) {
  CameraModel model(0);
  const int32_t gains[3] = {1, 2, 3};
  int32_t out[3] = {}, t = 0, n = 0;

  auto temptint = MakeColourCamera(model.desc, kTempTintMode);
  // A stopped camera answers one-push requests with E_UNEXPECTED before it looks at the mode.
  // Marking it as running makes the mode the only reason left to refuse AwbInit.
  temptint->running = 1;
  EXPECT_EQ(Api(*temptint).put_WhiteBalanceGain(gains), E_NOTIMPL);
  EXPECT_EQ(Api(*temptint).get_WhiteBalanceGain(out), E_NOTIMPL);
  EXPECT_EQ(Api(*temptint).AwbInit(nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(Api(*temptint).put_WhiteBalanceGain(nullptr), E_POINTER) << "null before the mode";
  // The flag was set by hand with no start behind it, so it is cleared again before the camera is
  // destroyed.
  temptint->running = 0;

  auto rgb = MakeColourCamera(model.desc, kRgbMode);
  rgb->running = 1;
  EXPECT_EQ(Api(*rgb).put_TempTint(6503, 1000), E_NOTIMPL);
  EXPECT_EQ(Api(*rgb).get_TempTint(&t, &n), E_NOTIMPL);
  EXPECT_EQ(Api(*rgb).AwbOnce(nullptr, nullptr), E_NOTIMPL);
  // 1999 is also out of range, so this answer shows which of the two checks runs first.
  EXPECT_EQ(Api(*rgb).put_TempTint(1999, 1000), E_NOTIMPL) << "the mode before the range";
  rgb->running = 0;
}

// --- One-push balances ------------------------------------------------------------------------

// What the completion of a one-push balance reaches: events and callbacks
// in order.
struct Completions {
  // Events and callbacks share one list, so comparing it checks their order as well as their
  // content.
  std::vector<std::string> log;
  // These are static because the API takes plain function pointers with a void context. The
  // context must point to a live Completions whenever one of them is called.
  static void Event(uint32_t event, void* ctx) {
    static_cast<Completions*>(ctx)->log.push_back("event " + std::to_string(event));
  }
  static void TempTint(int32_t t, int32_t n, void* ctx) {
    static_cast<Completions*>(ctx)->log.push_back("temptint " + std::to_string(t) + " " +
                                                  std::to_string(n));
  }
  static void Gains(const int32_t g[3], void* ctx) {
    static_cast<Completions*>(ctx)->log.push_back("gains " + std::to_string(g[0]) + " " +
                                                  std::to_string(g[1]) + " " +
                                                  std::to_string(g[2]));
  }
  static void Black(const uint16_t b[3], void* ctx) {
    static_cast<Completions*>(ctx)->log.push_back("black " + std::to_string(b[0]) + " " +
                                                  std::to_string(b[1]) + " " +
                                                  std::to_string(b[2]));
  }
};

TEST(OnePush, WhileStoppedIsUnexpected) {
  CameraModel model(0);
  // Each mode refuses one of the two white-balance requests with E_NOTIMPL when running. Both
  // still give E_UNEXPECTED here, so the running check comes before the mode check.
  for (const char* params : {kTempTintMode, kRgbMode}) {
    auto cam = MakeColourCamera(model.desc, params);
    // A null context is fine only because a refused request never calls the callback.
    EXPECT_EQ(Api(*cam).AwbOnce(Completions::TempTint, nullptr), E_UNEXPECTED) << params;
    EXPECT_EQ(Api(*cam).AwbInit(Completions::Gains, nullptr), E_UNEXPECTED) << params;
    EXPECT_EQ(Api(*cam).AbbOnce(Completions::Black, nullptr), E_UNEXPECTED) << params;
    // A flag left set here would let a later completion report a balance that nobody was granted.
    EXPECT_EQ(cam->pl->Engine8()->awbPending.load(), 0);
    EXPECT_EQ(cam->pl->Engine8()->abbPending.load(), 0);
  }
}

// The request is set and the completion, when the engine reports it, raises
// the event and then calls the caller's callback, once.
TEST(OnePush, CompletionRaisesTheEventThenCallsTheCallback) {
  CameraModel model(0);
  Completions done;
  auto cam = MakeColourCamera(model.desc, kTempTintMode);
  cam->eventCallback = Completions::Event;
  cam->eventContext = &done;
  // Set by hand, which is enough for the requests to be accepted without a real start.
  cam->running = 1;
  ASSERT_EQ(Api(*cam).AwbOnce(Completions::TempTint, &done), S_OK);
  ASSERT_EQ(Api(*cam).AbbOnce(Completions::Black, &done), S_OK);
  EXPECT_EQ(cam->pl->Engine8()->awbPending.load(), 1);
  EXPECT_EQ(cam->pl->Engine8()->abbPending.load(), 1);
  const uint16_t black[3] = {4, 5, 6};
  // The test plays the engine's part and reports the results itself, so the order of the log
  // depends on no thread.
  cam->pl->AwbTempTintDone(3000, 990);
  cam->pl->AbbDone(black);
  // The first completion used up the request, so awbPending no longer lets this one through and
  // the log stays at four entries.
  cam->pl->AwbTempTintDone(4000, 1000);  // no request: nobody is told
  EXPECT_EQ(done.log, (std::vector<std::string>{"event 2", "temptint 3000 990", "event 8",
                                                "black 4 5 6"}));
  cam->running = 0;

  Completions gains;
  auto rgb = MakeColourCamera(model.desc, kRgbMode);
  rgb->eventCallback = Completions::Event;
  rgb->eventContext = &gains;
  rgb->running = 1;
  ASSERT_EQ(Api(*rgb).AwbInit(Completions::Gains, &gains), S_OK);
  ASSERT_EQ(Api(*rgb).AbbOnce(Completions::Black, &gains), S_OK);
  // Completion gains arrive on the engine's scale and are reported on the caller's, 128 lower: 128
  // becomes 0 and 64 becomes -64.
  const int32_t engine_gains[3] = {128, 64, 64};
  rgb->pl->AwbGainsDone(engine_gains);
  // The black balance requested above is never completed, so it must leave no entry. The
  // white-balance completion may answer only its own request.
  EXPECT_EQ(gains.log, (std::vector<std::string>{"event 6", "gains 0 -64 -64"}));
  rgb->running = 0;
}

// The callback is kept also when the mode refuses the request.
TEST(OnePush, TheCallbackIsKeptWhenTheModeRefuses) {
  CameraModel model(0);
  // Only the address matters: it is compared and never followed, because the callback does not
  // run.
  int context = 0;
  auto cam = MakeColourCamera(model.desc, kRgbMode);
  // Without this the answer would be E_UNEXPECTED, and the refusal by mode would not be tested.
  cam->running = 1;
  EXPECT_EQ(Api(*cam).AwbOnce(Completions::TempTint, &context), E_NOTIMPL);
  const auto kept = cam->TakeCallerCallback(&BaseImpl::tempTintHook);
  EXPECT_EQ(kept.callback, &Completions::TempTint);
  EXPECT_EQ(kept.context, &context);
  // The callback is stored, yet no request reaches the engine, so keeping the callback alone
  // starts no balance.
  EXPECT_EQ(cam->pl->Engine8()->awbPending.load(), 0);
  cam->running = 0;
}

// --- Regions --------------------------------------------------------------------------------

// The test row's default resolution is 64 x 48.
TEST(BalanceRegions, AreCheckedKeptAndSentToTheImageProcessor) {
  // This flag on the model row is what makes regions go to the device. The next test sets the same
  // hasIsp on a row without it and expects no calls.
  CameraModel model(kModelIsp);
  auto cam = MakeColourCamera(model.desc, kTempTintMode);
  cam->pl->hasIsp = 1;
  // The fields are left, top, right and bottom, so the width is 24 - 8 = 16 and the height 20 - 4
  // = 16.
  const Rect r{8, 4, 24, 20};
  ASSERT_EQ(Api(*cam).put_AWBAuxRect(&r), S_OK);
  ASSERT_EQ(Api(*cam).put_ABBAuxRect(&r), S_OK);
  // x, width, y counted from the bottom (48 - 20), height.
  EXPECT_EQ(cam->hw().Only({"Isp"}),
            (std::vector<std::string>{"IspSetAWBRect(8,16,28,16)", "IspSetABBRect(8,16,28,16)"}));
  Rect out;
  ASSERT_EQ(Api(*cam).get_AWBAuxRect(&out), S_OK);
  EXPECT_EQ(out, r);
  ASSERT_EQ(Api(*cam).get_ABBAuxRect(&out), S_OK);
  EXPECT_EQ(out, r);

  // Drops the two accepted calls, so that the check for an empty log below covers only refused
  // regions and getters.
  cam->hw().calls.clear();
  // In order: a negative left edge, no width (8 to 8), a bottom above the top, a right edge past
  // 64 and a bottom past 48.
  for (const Rect& bad : {Rect{-2, 0, 8, 8}, Rect{8, 0, 8, 8}, Rect{0, 8, 8, 4},
                          Rect{0, 0, 65, 8}, Rect{0, 0, 8, 49}}) {
    EXPECT_EQ(Api(*cam).put_AWBAuxRect(&bad), E_INVALIDARG);
    EXPECT_EQ(Api(*cam).put_ABBAuxRect(&bad), E_INVALIDARG);
  }
  // A null region to set counts as a bad argument, while a null output for a getter is E_POINTER.
  EXPECT_EQ(Api(*cam).put_AWBAuxRect(nullptr), E_INVALIDARG);
  EXPECT_EQ(Api(*cam).get_AWBAuxRect(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam).get_ABBAuxRect(nullptr), E_POINTER);
  EXPECT_TRUE(cam->hw().calls.empty());
  ASSERT_EQ(Api(*cam).get_AWBAuxRect(&out), S_OK);
  EXPECT_EQ(out, r) << "a refused region changes nothing";
}

TEST(BalanceRegions, StayInTheLibraryWithoutAnImageProcessor) {
  CameraModel model(0);
  auto cam = MakeColourCamera(model.desc, kTempTintMode);
  // Left on so that the missing model flag is the only difference from the test above.
  cam->pl->hasIsp = 1;
  const Rect r{8, 4, 24, 20};
  ASSERT_EQ(Api(*cam).put_AWBAuxRect(&r), S_OK);
  ASSERT_EQ(Api(*cam).put_ABBAuxRect(&r), S_OK);
  EXPECT_TRUE(cam->hw().Only({"Isp"}).empty());
  // The setters still have an effect: the engine itself holds the region, even though nothing was
  // sent.
  EXPECT_EQ(PL_RegionNow(*cam->pl->Engine8(), kPlRegionAbb), r);
}

// --- Black balance --------------------------------------------------------------------------

struct BlackCase {
  const char* name;
  uint64_t flags;
  int32_t format;  // the pixel format set before, -1 none
  // An inclusive limit applies to each of the three offsets, and a single one above it refuses the
  // whole set.
  uint16_t offsets[3];
  HRESULT hr;
};

class BlackBalance : public testing::TestWithParam<BlackCase> {};

// The limit follows the pixel format in use; the limit itself is taken.
TEST_P(BlackBalance, LimitOfThePixelFormat) {
  const BlackCase& c = GetParam();
  CameraModel model(c.flags);
  auto cam = MakeColourCamera(model.desc, kTempTintMode);
  // The format has to be set before the offsets, because the limit is taken from the format in
  // force at the time of the call. With -1 the camera keeps its default eight-bit format.
  if (c.format >= 0) {
    ASSERT_EQ(Api(*cam).put_PixelFormat(c.format), S_OK);
  }
  EXPECT_EQ(Api(*cam).put_BlackBalance(c.offsets), c.hr);
  // Filled with 9, which no case expects, so a getter that writes nothing fails.
  uint16_t out[3] = {9, 9, 9};
  ASSERT_EQ(Api(*cam).get_BlackBalance(out), S_OK);
  // A refused set must leave the stored offsets at their initial zeros, including when only its
  // last value is bad, as in {0, 0, 300}.
  const std::vector<uint16_t> want =
      c.hr == S_OK ? std::vector<uint16_t>(c.offsets, c.offsets + 3) : std::vector<uint16_t>(3, 0);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 3), want);
}

// The limit is two to the power of the format's bits: 256, 1024, 4096 and 16384. At sixteen bits
// it would be 65536, which a uint16_t cannot hold, so every value passes. Monochrome models also
// require three equal offsets.
INSTANTIATE_TEST_SUITE_P(
    Table, BlackBalance,
    testing::Values(
        BlackCase{"EightBitsAtTheLimit", 0, -1, {256, 256, 256}, S_OK},
        BlackCase{"EightBitsAbove", 0, -1, {257, 0, 0}, E_INVALIDARG},
        BlackCase{"EightBitsBlueAbove", 0, -1, {0, 0, 300}, E_INVALIDARG},
        BlackCase{"WideModelInAnEightBitFormat", kModelRaw12, -1, {257, 0, 0}, E_INVALIDARG},
        BlackCase{"TenBits", kModelRaw10, 1, {1024, 1024, 0}, S_OK},
        BlackCase{"TenBitsAbove", kModelRaw10, 1, {1025, 0, 0}, E_INVALIDARG},
        BlackCase{"TwelveBits", kModelRaw12, 2, {4096, 0, 4096}, S_OK},
        BlackCase{"TwelveBitsAbove", kModelRaw12, 2, {0, 4097, 0}, E_INVALIDARG},
        BlackCase{"TwelveBitMosaic", PixelFormatFlag(10), 10, {4097, 0, 0}, E_INVALIDARG},
        BlackCase{"FourteenBits", kModelRaw14, 3, {16384, 0, 0}, S_OK},
        BlackCase{"FourteenBitsAbove", kModelRaw14, 3, {16385, 0, 0}, E_INVALIDARG},
        BlackCase{"SixteenBits", kModelRaw16, 4, {65535, 65535, 65535}, S_OK},
        // The format in use decides, not the model's first wide depth.
        BlackCase{"TwelveBitsOnATenAndTwelveBitModel", kModelRaw10 | kModelRaw12, 2,
                  {4000, 0, 0}, S_OK},
        BlackCase{"MonochromeEqual", kModelMono, -1, {5, 5, 5}, S_OK},
        BlackCase{"MonochromeUnequal", kModelMono, -1, {5, 5, 6}, E_INVALIDARG}),
    [](const auto& info) { return info.param.name; });

TEST(BlackBalancePointers, AreChecked) {
  CameraModel model(0);
  auto cam = MakeColourCamera(model.desc, kTempTintMode);
  EXPECT_EQ(Api(*cam).put_BlackBalance(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam).get_BlackBalance(nullptr), E_POINTER);
}

// --- Initial gains and colour matrix ----------------------------------------------------------

TEST_F(Colour, InitialGainsReachTheEngine) {
  // Three unequal values around 256, so swapped channels would show and the engine counts the
  // balance as active.
  const uint16_t gains[3] = {300, 256, 200};
  ASSERT_EQ(Api(*cam_).put_InitWBGain(gains), S_OK);
  // The gains are held twice, by the pipeline and by the engine. Both copies are compared, because
  // updating only one would leave them apart.
  EXPECT_EQ(std::vector<int32_t>(cam_->pl->initWbGain, cam_->pl->initWbGain + 3),
            (std::vector<int32_t>{300, 256, 200}));
  {
    MutexLock lock(Engine().wbLock);
    EXPECT_EQ(std::vector<int32_t>(Engine().initWbGain, Engine().initWbGain + 3),
              (std::vector<int32_t>{300, 256, 200}));
  }
  EXPECT_TRUE(Published(Engine()).wb->active);
  EXPECT_EQ(Api(*cam_).put_InitWBGain(nullptr), E_POINTER);
  int32_t defaults[3] = {};
  ASSERT_EQ(Api(*cam_).get_InitWBGainDefault(defaults), S_OK);
  // This getter answers the model's default and not the current value: it still gives 256 each
  // after 300, 256 and 200 were set.
  EXPECT_EQ(std::vector<int32_t>(defaults, defaults + 3), (std::vector<int32_t>{256, 256, 256}));
  EXPECT_EQ(Api(*cam_).get_InitWBGainDefault(nullptr), E_POINTER);
}

TEST_F(Colour, ColourMatrixIsCheckedAndApplied) {
  EXPECT_EQ(Api(*cam_).put_ColorMatrix(nullptr), E_POINTER);
  // A matrix whose first entry is not above 0 is taken as none (the
  // controller's rule for models without a matrix), so this one mixes red
  // and blue by halves.
  const double half[9] = {0.5, 0, 0.5, 0, 1, 0, 0.5, 0, 0.5};
  ASSERT_EQ(Api(*cam_).put_ColorMatrix(half), S_OK);
  EXPECT_EQ(std::vector<double>(Engine().colorMatrix, Engine().colorMatrix + 9),
            std::vector<double>(half, half + 9));
  EXPECT_EQ(Engine().matrixEnabled, 1);
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The bad entry sits in the middle while the first stays a valid 1, so a check of the first
    // entry alone would let it through.
    m[4] = bad;
    EXPECT_EQ(Api(*cam_).put_ColorMatrix(m), E_INVALIDARG);
  }
  // Read from the pipeline's copy, which must still hold the halves after both refusals.
  EXPECT_EQ(std::vector<double>(cam_->pl->colorMatrix, cam_->pl->colorMatrix + 9),
            std::vector<double>(half, half + 9))
      << "a refused matrix changes nothing";
  double defaults[9] = {};
  ASSERT_EQ(Api(*cam_).get_ColorMatrixDefault(defaults), S_OK);
  // The default comes from the model row and is unaffected by the matrix set above.
  EXPECT_EQ(std::vector<double>(defaults, defaults + 9),
            std::vector<double>(model_.desc.color_matrix, model_.desc.color_matrix + 9));
  EXPECT_EQ(Api(*cam_).get_ColorMatrixDefault(nullptr), E_POINTER);
}

// --- Hue, saturation and brightness -----------------------------------------------------------

using HsbCase = IntSettingCase;

class HueSaturationBrightness : public Colour, public testing::WithParamInterface<HsbCase> {};

// The case carries pointers to its setter and getter, so one body serves all three properties.
TEST_P(HueSaturationBrightness, TakeValuesOfTheirRanges) { ExpectIntSetting(*cam_, GetParam()); }

// Hue takes -180 to 180 and saturation 0 to 255, ends included. Brightness takes -64 and refuses
// -65 and 65.
INSTANTIATE_TEST_SUITE_P(
    Table, HueSaturationBrightness,
    testing::Values(
        HsbCase{"HueAbove", &BaseImpl::put_Hue, &BaseImpl::get_Hue, 181, E_INVALIDARG, 0},
        HsbCase{"HueBelow", &BaseImpl::put_Hue, &BaseImpl::get_Hue, -181, E_INVALIDARG, 0},
        HsbCase{"HueLowest", &BaseImpl::put_Hue, &BaseImpl::get_Hue, -180, S_OK, 0},
        HsbCase{"HueHighest", &BaseImpl::put_Hue, &BaseImpl::get_Hue, 180, S_OK, 0},
        HsbCase{"SaturationAbove", &BaseImpl::put_Saturation, &BaseImpl::get_Saturation, 256,
                E_INVALIDARG, 128},
        HsbCase{"SaturationBelow", &BaseImpl::put_Saturation, &BaseImpl::get_Saturation, -1,
                E_INVALIDARG, 128},
        HsbCase{"SaturationNone", &BaseImpl::put_Saturation, &BaseImpl::get_Saturation, 0, S_OK,
                128},
        HsbCase{"SaturationHighest", &BaseImpl::put_Saturation, &BaseImpl::get_Saturation, 255,
                S_OK, 128},
        HsbCase{"BrightnessBelow", &BaseImpl::put_Brightness, &BaseImpl::get_Brightness, -65,
                E_INVALIDARG, 0},
        HsbCase{"BrightnessLowest", &BaseImpl::put_Brightness, &BaseImpl::get_Brightness, -64,
                S_OK, 0},
        HsbCase{"BrightnessAbove", &BaseImpl::put_Brightness, &BaseImpl::get_Brightness, 65,
                E_INVALIDARG, 0}),
    [](const auto& info) { return info.param.name; });

// One value changes and the others stay; the colour tables follow.
TEST_F(Colour, EachValueLeavesTheOthers) {
  ASSERT_EQ(Api(*cam_).put_Hue(30), S_OK);
  ASSERT_EQ(Api(*cam_).put_Saturation(0), S_OK);
  ASSERT_EQ(Api(*cam_).put_Brightness(-10), S_OK);
  // Each start value differs from the one expected, so a getter that writes nothing cannot pass.
  // Saturation starts at 1 because 0 is the answer wanted.
  int32_t h = 0, s = 1, b = 0;
  ASSERT_EQ(Api(*cam_).get_Hue(&h), S_OK);
  ASSERT_EQ(Api(*cam_).get_Saturation(&s), S_OK);
  ASSERT_EQ(Api(*cam_).get_Brightness(&b), S_OK);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(b, -10);
  // Looks at what the engine published, since a stored value that never reached the colour tables
  // would not change the picture.
  const auto colour = Published(Engine()).colour;
  EXPECT_EQ(colour->hue, 30);
  EXPECT_EQ(colour->saturation, 0);
}

// Two callers changing different values at once lose neither change.
TEST_F(Colour, ConcurrentHueAndSaturationKeepBoth) {
  // 150 lies within both hue's 180 and saturation's 255, so every call in the loops must succeed.
  constexpr int kRounds = 150;
  std::thread hue([&] {
    // ASSERT_EQ returns from the lambda only, so a failure ends this thread's loop and the joins
    // below still happen.
    for (int i = 1; i <= kRounds; ++i) ASSERT_EQ(Api(*cam_).put_Hue(i), S_OK);
  });
  std::thread saturation([&] {
    for (int i = 1; i <= kRounds; ++i) ASSERT_EQ(Api(*cam_).put_Saturation(i), S_OK);
  });
  std::thread brightness([&] {
    // Stops at 64 because -64 is the lowest brightness accepted.
    for (int i = 1; i <= 64; ++i) ASSERT_EQ(Api(*cam_).put_Brightness(-i), S_OK);
  });
  hue.join();
  saturation.join();
  brightness.join();
  int32_t h = 0, s = 0, b = 0;
  ASSERT_EQ(Api(*cam_).get_Hue(&h), S_OK);
  ASSERT_EQ(Api(*cam_).get_Saturation(&s), S_OK);
  ASSERT_EQ(Api(*cam_).get_Brightness(&b), S_OK);
  // Each value has a single writer, so its last write must survive. If a setter wrote back all
  // three from an old copy, it could undo another thread's change, and one of these would read an
  // earlier round.
  EXPECT_EQ(h, kRounds);
  EXPECT_EQ(s, kRounds);
  EXPECT_EQ(b, -64);
}

// --- Colour or grey output --------------------------------------------------------------------

TEST_F(Colour, ChromeSwitchesGreyOutputAndTellsTheCaller) {
  int told = 0;
  // Counts notifications. The two calls of put_Chrome below give 2, and the getters add nothing.
  cam_->pl->onChrome = [&] { ++told; };
  int32_t chrome = -1;
  ASSERT_EQ(Api(*cam_).get_Chrome(&chrome), S_OK);
  EXPECT_EQ(chrome, 0);
  // Any non-zero value means on, and it is stored as 1, as the getter, the engine setting and the
  // key all show.
  ASSERT_EQ(Api(*cam_).put_Chrome(5), S_OK);
  ASSERT_EQ(Api(*cam_).get_Chrome(&chrome), S_OK);
  EXPECT_EQ(chrome, 1);
  EXPECT_EQ(Engine().settings.chrome, 1);
  EXPECT_EQ(Key("MonochromeEnable"), 1);
  ASSERT_EQ(Api(*cam_).put_Chrome(0), S_OK);
  EXPECT_EQ(Key("MonochromeEnable"), 0);
  EXPECT_EQ(told, 2);
  EXPECT_EQ(Api(*cam_).get_Chrome(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_MonoMode(), S_FALSE);
}

// --- Monochrome cameras -------------------------------------------------------------------------

TEST(Monochrome, ColourOperationsAreNotImplemented) {
  CameraModel model(kModelMono);
  auto cam = MakeColourCamera(model.desc, kTempTintMode);
  // Running, so that the one-push requests are refused because of the model and not because the
  // camera is stopped.
  cam->running = 1;
  BaseImpl& api = Api(*cam);
  // All inputs from here on are ones a colour camera accepts, which leaves the monochrome model as
  // the only reason for a refusal.
  const int32_t gains[3] = {0, 0, 0};
  const uint16_t init[3] = {256, 256, 256};
  const double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const Rect r{8, 4, 24, 20};
  int32_t v[3] = {};
  Rect out;
  EXPECT_EQ(api.put_TempTint(6503, 1000), E_NOTIMPL);
  EXPECT_EQ(api.get_TempTint(&v[0], &v[1]), E_NOTIMPL);
  EXPECT_EQ(api.put_WhiteBalanceGain(gains), E_NOTIMPL);
  EXPECT_EQ(api.get_WhiteBalanceGain(v), E_NOTIMPL);
  EXPECT_EQ(api.AwbOnce(nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(api.AwbInit(nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(api.AbbOnce(nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(api.put_AWBAuxRect(&r), E_NOTIMPL);
  EXPECT_EQ(api.get_AWBAuxRect(&out), E_NOTIMPL);
  EXPECT_EQ(api.put_ABBAuxRect(&r), E_NOTIMPL);
  EXPECT_EQ(api.get_ABBAuxRect(&out), E_NOTIMPL);
  EXPECT_EQ(api.put_InitWBGain(init), E_NOTIMPL);
  EXPECT_EQ(api.put_ColorMatrix(matrix), E_NOTIMPL);
  EXPECT_EQ(api.put_Hue(0), E_NOTIMPL);
  EXPECT_EQ(api.get_Hue(&v[0]), E_NOTIMPL);
  EXPECT_EQ(api.put_Saturation(0), E_NOTIMPL);
  EXPECT_EQ(api.get_Saturation(&v[0]), E_NOTIMPL);
  EXPECT_EQ(api.put_Brightness(0), E_NOTIMPL);
  EXPECT_EQ(api.get_Brightness(&v[0]), E_NOTIMPL);
  EXPECT_EQ(api.put_Chrome(0), E_NOTIMPL);
  int32_t chrome = 0;
  // Unlike the other getters, this one still writes its output: 1 for grey, with S_FALSE to tell
  // that it cannot be switched.
  EXPECT_EQ(api.get_Chrome(&chrome), S_FALSE);
  EXPECT_EQ(chrome, 1);
  EXPECT_EQ(api.get_MonoMode(), S_OK);
  EXPECT_EQ(cam->pl->Engine8()->awbPending.load(), 0);
  cam->running = 0;
}

// --- Without an engine -------------------------------------------------------------------------

TEST_F(Colour, WithoutAnEngine) {
  // Removes the engine but leaves the pipeline object, which the camera still uses to answer.
  // Engine() must not be called after this.
  cam_->pl->PL_Delete();
  // A stopped camera would also answer E_UNEXPECTED to the one-push requests, so it is marked as
  // running to make the missing engine the cause.
  cam_->running = 1;
  const int32_t gains[3] = {0, 0, 0};
  const uint16_t black[3] = {1, 1, 1};
  const Rect r{8, 4, 24, 20};
  Rect out;
  int32_t v = 7;
  // A valid pair gives E_FAIL here where the other setters give E_UNEXPECTED. The next line shows
  // that the range is checked before the engine.
  EXPECT_EQ(Api(*cam_).put_TempTint(6503, 1000), E_FAIL);
  EXPECT_EQ(Api(*cam_).put_TempTint(1999, 1000), E_INVALIDARG);
  EXPECT_EQ(Api(*cam_).get_TempTint(&v, nullptr), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).AwbOnce(nullptr, nullptr), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).AbbOnce(nullptr, nullptr), E_UNEXPECTED);
  // The same region is accepted on a camera with an engine; without one even a well-formed region
  // counts as a bad argument.
  EXPECT_EQ(Api(*cam_).put_AWBAuxRect(&r), E_INVALIDARG);
  EXPECT_EQ(Api(*cam_).get_AWBAuxRect(&out), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).get_ABBAuxRect(&out), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).put_BlackBalance(black), E_UNEXPECTED);
  uint16_t offsets[3];
  EXPECT_EQ(Api(*cam_).get_BlackBalance(offsets), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).put_Hue(10), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).put_Hue(181), E_INVALIDARG);
  for (auto get : {&BaseImpl::get_Hue, &BaseImpl::get_Saturation, &BaseImpl::get_Brightness}) {
    // Reset to 7 before each getter, so that the 0 found afterwards must have been written by that
    // call.
    v = 7;
    EXPECT_EQ((Api(*cam_).*get)(&v), E_UNEXPECTED);
    EXPECT_EQ(v, 0) << "0 is written";
  }
  EXPECT_EQ(Api(*cam_).put_Chrome(1), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).get_Chrome(&v), E_UNEXPECTED);
  cam_->running = 0;

  CameraModel model(0);
  auto rgb = MakeColourCamera(model.desc, kRgbMode);
  rgb->pl->PL_Delete();
  EXPECT_EQ(Api(*rgb).put_WhiteBalanceGain(gains), E_UNEXPECTED);
  int32_t back[3];
  EXPECT_EQ(Api(*rgb).get_WhiteBalanceGain(back), E_UNEXPECTED);
  // The setter fails before it records anything, so a later start cannot pick up a gain that was
  // never applied.
  EXPECT_EQ(rgb->configuration->GetIntOr("WBGainR", -9999), -9999);
}

}  // namespace
}  // namespace zecam::test
