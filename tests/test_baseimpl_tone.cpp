// The camera instance's tone operations on model rows built in the test:
// the level range in both forms (software levels, and the device's own with
// its region and alignment), the automatic levels, the histogram requests,
// contrast and gamma, the caller's linear and curve tables, vignetting in
// doubles and in the integer units, the negative image, the demosaic hook,
// and the answers without an engine.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/baseimpl.h"
#include "api/vexocam_option.h"
#include "camera_test_support.h"
#include "pipeline/pl_settings.h"
#include "pipeline/pl_table_builders.h"

namespace zecam::test {
namespace {

using Levels = std::vector<uint16_t>;

// Most tests here call the camera's public interface through Api(*cam_) and then look inside the
// engine to see what arrived: the published tables, the hooks, the settings flags. The fixture
// builds a new camera for each test, so a test starts from the default settings; tests that need
// another model build their own. Tests that need a stream raise the running flag by hand and lower
// it again before they end. Histogram data and engine hooks share histogramLock, while the
// processing flags are changed under settingsLock.
class Tone : public testing::Test {
 protected:
  // Declared before cam_, whose initializer reads model_.desc; members are built in this order and
  // destroyed in reverse, so the camera goes first.
  CameraModel model_{0};
  std::unique_ptr<FakeCamera> cam_ = MakeCamera<FakeCamera>(model_.desc, NewConfig());
  // Looks the engine up at each call, so it still works after PL_Delete and PlbNew have replaced
  // it. It dereferences the pointer, so it must not be called while there is no 8-bit engine.
  PlEngine8& Engine() { return *cam_->pl->Engine8(); }
  // The level range as get_LevelRange reads it: the four lows, then the
  // four highs.
  Levels LevelRange() {
    // Zeros keep the result defined if the call fails. The check below has to be an EXPECT,
    // because a fatal ASSERT cannot be used in a function that returns a value.
    uint16_t low[4] = {}, high[4] = {};
    EXPECT_EQ(Api(*cam_).get_LevelRange(low, high), S_OK);
    Levels out(low, low + 4);
    out.insert(out.end(), high, high + 4);
    return out;
  }
};

// In the order of LevelRange(): low 0 and high 255 for each of the four channels. This is what a
// camera reports before any levels are set, and what a refused call must leave behind.
const Levels kFullRange{0, 0, 0, 0, 255, 255, 255, 255};

// --- Level range ----------------------------------------------------------------------------

TEST_F(Tone, LevelRangeIsKeptAndBuildsTables) {
  EXPECT_EQ(LevelRange(), kFullRange);
  EXPECT_TRUE(Published(Engine()).level->identity);
  const uint16_t low[4] = {10, 20, 30, 40}, high[4] = {200, 210, 220, 230};
  ASSERT_EQ(Api(*cam_).put_LevelRange(low, high), S_OK);
  EXPECT_EQ(LevelRange(), (Levels{10, 20, 30, 40, 200, 210, 220, 230}));
  // The getter reads the levels back; this looks at the table built from them, which has to be
  // published again when they change.
  EXPECT_FALSE(Published(Engine()).level->identity);
  // A pair whose low is not below its high is the full range.
  const uint16_t crossed_low[4] = {100, 20, 30, 40}, crossed_high[4] = {50, 210, 220, 230};
  // A crossed pair is replaced, not refused, and channel by channel: 100 and 50 become 0 and 255
  // in the first, the other three keep their values.
  ASSERT_EQ(Api(*cam_).put_LevelRange(crossed_low, crossed_high), S_OK);
  EXPECT_EQ(LevelRange(), (Levels{0, 20, 30, 40, 255, 210, 220, 230}));
}

// Values above 255 are refused rather than cut to their low byte (300
// would become 44), and nothing changes.
TEST_F(Tone, LevelsAboveAByteAreRefused) {
  const uint16_t low[4] = {10, 20, 30, 40}, high[4] = {200, 210, 220, 230};
  ASSERT_EQ(Api(*cam_).put_LevelRange(low, high), S_OK);
  const uint16_t high300[4] = {255, 300, 255, 255};
  // The low byte of 256 is 0, so a cut value would look like a valid full range and go unnoticed.
  const uint16_t low256[4] = {256, 0, 0, 0};
  const uint16_t full[4] = {255, 255, 255, 255};
  EXPECT_EQ(Api(*cam_).put_LevelRange(low, high300), E_INVALIDARG);
  EXPECT_EQ(Api(*cam_).put_LevelRange(low256, full), E_INVALIDARG);
  // One bad entry refuses the whole call: had the second call stored its valid highs, they would
  // read 255 here.
  EXPECT_EQ(LevelRange(), (Levels{10, 20, 30, 40, 200, 210, 220, 230}));
  EXPECT_EQ(Api(*cam_).put_LevelRange(nullptr, high), E_POINTER);
  EXPECT_EQ(Api(*cam_).put_LevelRange(low, nullptr), E_POINTER);
  // May stay uninitialized, since both calls are refused and it is not read afterwards.
  uint16_t out[4];
  EXPECT_EQ(Api(*cam_).get_LevelRange(out, nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_LevelRange(nullptr, out), E_POINTER);
}

// A histogram with all its pixels between bins 50 and 200, counted by
// every frame (option HISTOGRAM): automatic levels take it at once.
void FillHistogram(PlEngine8& e) {
  // The tables and the request word are set in one hold of the lock, so nobody who takes it sees
  // one without the other.
  MutexLock lock(e.histogramLock);
  // Bins 50 to 200 inclusive are 151 bins, so with 1/151 in each the table sums to 1. All tables
  // get the same shape, which is why the automatic levels come out equal on every channel.
  for (auto& table : e.histogramTables)
    for (int bin = 0; bin < 256; ++bin) table[bin] = bin >= 50 && bin <= 200 ? 1.0f / 151 : 0.0f;
  // 2 is the request for a histogram with every frame, as opposed to 1 for a single one; see
  // HistogramRequests.
  e.hooks.histogramCount = 2;
}

TEST_F(Tone, AutomaticLevelsNeedAStreamAndTakeTheHistogram) {
  // Filled before the refused call, so the error can only come from the missing stream and not
  // from missing data.
  FillHistogram(Engine());
  EXPECT_EQ(Api(*cam_).LevelRangeAuto(), E_UNEXPECTED);
  EXPECT_EQ(LevelRange(), kFullRange);
  // Only the flag is raised, no stream is started; it is lowered again before the camera is
  // destroyed.
  cam_->running = 1;
  EXPECT_EQ(Api(*cam_).LevelRangeAuto(), S_OK);
  cam_->running = 0;
  const Levels levels = LevelRange();
  // Both limits lie strictly inside the occupied bins: a few pixels are given up at each end.
  // Taking the outermost occupied bins, 50 and 200, would fail here.
  EXPECT_GT(levels[0], 50);
  EXPECT_LT(levels[4], 200);
  EXPECT_EQ(Levels(levels.begin(), levels.begin() + 4), Levels(4, levels[0]));
}

// The device computes the levels of a model with hardware levels.
TEST(HardwareLevels, AutomaticLevelsLeaveThemToTheDevice) {
  CameraModel model(kModelLevelRangeHw);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  // The same histogram moves the levels of a software model, so unchanged levels below show that
  // the host did not compute any.
  FillHistogram(*cam->pl->Engine8());
  cam->running = 1;
  EXPECT_EQ(Api(*cam).LevelRangeAuto(), S_OK);
  cam->running = 0;
  uint16_t low[4], high[4];
  ASSERT_EQ(Api(*cam).get_LevelRange(low, high), S_OK);
  EXPECT_EQ(low[0], 0);
  EXPECT_EQ(high[0], 255);
}

// --- The level range with a region --------------------------------------------------------------

// A device whose level-range unit aligns regions on 8 columns.
class Align8Device : public FakeDevice {
 public:
  // Only the answer of the device differs from FakeDevice, so a camera that checked against a
  // fixed alignment of 4 would fail the test that uses it.
  int GetRoiAlign() override { return 8; }
};
using Align8Camera = TestCamera<CFake<Align8Device>>;

// One row of the table below. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores and must be unique in the suite.
struct RegionCase {
  const char* name;
  // 0 takes the levels passed in, 1 takes them from the histogram, 2 leaves them to the device.
  uint16_t mode;
  // Left, top, right, bottom, with the right and bottom edges outside the region: {4, 0, 12, 8} is
  // 8 columns by 8 rows.
  Rect region;
  uint16_t high;  // of every channel
  HRESULT hr;
};

// Each row runs on a camera of its own, so a refused row can be compared with the full range.
class LevelRegion : public Tone, public testing::WithParamInterface<RegionCase> {};

// The test row's default resolution is 64 x 48; the device aligns on 4.
TEST_P(LevelRegion, IsCheckedBeforeTheLevels) {
  const RegionCase& c = GetParam();
  const uint16_t low[4] = {5, 5, 5, 5};
  const uint16_t high[4] = {c.high, c.high, c.high, c.high};
  // The lows are valid in each row, so a refusal comes from the mode, the region or the highs.
  EXPECT_EQ(Api(*cam_).put_LevelRangeV2(c.mode, &c.region, low, high), c.hr);
  if (c.hr == S_OK) {
    EXPECT_EQ(LevelRange(), (Levels{5, 5, 5, 5, c.high, c.high, c.high, c.high}));
  } else {
    // A refused region must stop the call before the levels, valid in most of these rows, are
    // stored.
    EXPECT_EQ(LevelRange(), kFullRange);
  }
}

// Left edge and width must both be multiples of 4: 6 fails as an edge, and 10 - 4 = 6 fails as a
// width. The other bad regions use multiples of 4 horizontally, so alignment cannot be what
// refuses them: {-4, 0, 4, 4} is 8 columns wide and fails on its sign alone, {4, 0, 4, 4} on
// having no columns. HighAboveAByte and DeviceModeOnASoftwareModel repeat the good region and fail
// on the level and the mode.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelRegion,
    testing::Values(RegionCase{"Aligned", 0, {4, 0, 12, 8}, 200, S_OK},
                    RegionCase{"LeftEdgeOfSix", 0, {6, 0, 14, 8}, 200, E_INVALIDARG},
                    RegionCase{"WidthOfSix", 0, {4, 0, 10, 8}, 200, E_INVALIDARG},
                    RegionCase{"Inverted", 0, {8, 0, 4, 4}, 200, E_INVALIDARG},
                    RegionCase{"NegativeAndInverted", 0, {-4, 0, -8, 4}, 200, E_INVALIDARG},
                    RegionCase{"NegativeLeft", 0, {-4, 0, 4, 4}, 200, E_INVALIDARG},
                    RegionCase{"NegativeTop", 0, {0, -2, 4, 4}, 200, E_INVALIDARG},
                    RegionCase{"NoRows", 0, {0, 4, 4, 4}, 200, E_INVALIDARG},
                    RegionCase{"NoColumns", 0, {4, 0, 4, 4}, 200, E_INVALIDARG},
                    RegionCase{"HighAboveAByte", 0, {4, 0, 12, 8}, 300, E_INVALIDARG},
                    // Mode 2 belongs to models with hardware levels.
                    RegionCase{"DeviceModeOnASoftwareModel", 2, {4, 0, 12, 8}, 200,
                               E_INVALIDARG}),
    [](const auto& info) { return info.param.name; });

TEST(LevelRegionAlignment, IsTheDevicesOwn) {
  CameraModel model(0);
  auto cam = MakeCamera<Align8Camera>(model.desc, NewConfig());
  const uint16_t low[4] = {5, 5, 5, 5}, high[4] = {200, 200, 200, 200};
  // The first region is the one accepted as "Aligned" above; its width of 8 fits here too, but its
  // left edge 4 is not a multiple of 8. The second starts at 8 and is 16 wide.
  const Rect four{4, 0, 12, 8}, eight{8, 0, 24, 8};
  EXPECT_EQ(Api(*cam).put_LevelRangeV2(0, &four, low, high), E_INVALIDARG);
  EXPECT_EQ(Api(*cam).put_LevelRangeV2(0, &eight, low, high), S_OK);
}

// Without a region nothing is checked but the levels; mode 1 takes the
// levels from the histogram.
TEST_F(Tone, LevelRangeWithoutARegion) {
  const uint16_t low[4] = {5, 5, 5, 5}, high[4] = {300, 300, 300, 300};
  EXPECT_EQ(Api(*cam_).put_LevelRangeV2(0, nullptr, low, high), E_INVALIDARG);
  // Mode 0 needs both level arrays; mode 1 below accepts null for them because it does not use the
  // caller's levels.
  EXPECT_EQ(Api(*cam_).put_LevelRangeV2(0, nullptr, nullptr, nullptr), E_POINTER);
  FillHistogram(Engine());
  // The camera is not running here, yet the call succeeds, unlike LevelRangeAuto, which needs a
  // stream.
  EXPECT_EQ(Api(*cam_).put_LevelRangeV2(1, nullptr, nullptr, nullptr), S_OK);
  EXPECT_NE(LevelRange(), kFullRange);
}

// A model with hardware levels sends them to the device and reports its
// mode and region.
TEST(HardwareLevels, ReachTheDeviceAndAreReadBack) {
  CameraModel model(kModelLevelRangeHw);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  cam->pl->deviceReady = 1;
  const uint16_t low[4] = {5, 6, 7, 8}, high[4] = {200, 201, 202, 203};
  const Rect region{8, 4, 40, 36};
  ASSERT_EQ(Api(*cam).put_LevelRangeV2(0, &region, low, high), S_OK);
  // Neither region nor levels are given. The region of the call before is sent again, while the
  // levels go out as absent, shown as "-" in the record.
  ASSERT_EQ(Api(*cam).put_LevelRangeV2(2, nullptr, nullptr, nullptr), S_OK);
  // Only the named calls are compared, in order, so other traffic to the device does not disturb
  // the test.
  EXPECT_EQ(cam->hw().Only({"bWriteLevelRange"}),
            (std::vector<std::string>{"bWriteLevelRange(0,[8,4,40,36],(5,6,7,8),(200,201,202,203))",
                                      "bWriteLevelRange(2,[8,4,40,36],-,-)"}));
  // 9 is none of the modes used here, so the 2 read back must have been written by the call.
  uint16_t mode = 9, l[4] = {}, h[4] = {};
  Rect r;
  ASSERT_EQ(Api(*cam).get_LevelRangeV2(&mode, &r, l, h), S_OK);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(r, region);
  // The levels of the first call are still reported after a mode change that carried none.
  EXPECT_EQ(Levels(l, l + 4), (Levels{5, 6, 7, 8}));
  EXPECT_EQ(Levels(h, h + 4), (Levels{200, 201, 202, 203}));
  // The reset mode keeps its values as bytes too.
  const uint16_t above[4] = {255, 256, 255, 255};
  EXPECT_EQ(Api(*cam).put_LevelRangeV2(0xFFFE, nullptr, low, above), E_INVALIDARG);
  // Each output may be left out here, whereas get_LevelRange answers E_POINTER for a missing
  // array.
  EXPECT_EQ(Api(*cam).get_LevelRangeV2(nullptr, nullptr, nullptr, nullptr), S_OK);
}

// The call succeeds but leaves both outputs as they were, so a caller has to initialize them and
// cannot take S_OK as a sign that they were filled.
TEST_F(Tone, SoftwareModelsReportNoModeOrRegion) {
  uint16_t mode = 9;
  Rect r{1, 2, 3, 4};
  ASSERT_EQ(Api(*cam_).get_LevelRangeV2(&mode, &r, nullptr, nullptr), S_OK);
  EXPECT_EQ(mode, 9);
  EXPECT_EQ(r, (Rect{1, 2, 3, 4}));
}

// --- Histograms -----------------------------------------------------------------------------

void NoHistogram(const float*, const float*, const float*, const float*, void*) {}
// Does nothing: the tests compare its address and never expect a call.
void NoCounts(const uint32_t*, uint32_t, void*, uint32_t) {}

// Copies the request word under the lock that guards it; the copy may be out of date once the lock
// is released.
uint32_t HistogramRequest(PlEngine8& e) {
  MutexLock lock(e.histogramLock);
  return e.hooks.histogramCount;
}

// One histogram, or one every frame while option HISTOGRAM is on.
TEST_F(Tone, HistogramRequests) {
  EXPECT_EQ(Api(*cam_).GetHistogram(NoHistogram, nullptr), E_UNEXPECTED);
  // The refused call must leave no request behind for a later stream to answer.
  EXPECT_EQ(HistogramRequest(Engine()), 0u);
  cam_->running = 1;
  EXPECT_EQ(Api(*cam_).GetHistogram(NoHistogram, nullptr), S_OK);
  EXPECT_EQ(HistogramRequest(Engine()), 1u);
  ASSERT_EQ(Api(*cam_).put_Option(OptionCode(VexocamOption::HISTOGRAM), 1), S_OK);
  EXPECT_EQ(Api(*cam_).GetHistogram(nullptr, nullptr), S_OK) << "no callback is fine";
  // No frame is processed in this test, so the single request, 1, is still waiting when the
  // request for every frame, 2, joins it: 1 + 2 = 3.
  EXPECT_EQ(HistogramRequest(Engine()), 3u);
  cam_->running = 0;
}

TEST_F(Tone, FullDepthHistogramHook) {
  int context = 0;
  Api(*cam_).put_HistogramCallback(NoCounts, &context);
  // The hook is kept twice: in pl, which outlives an engine, and in the engine itself. Both have
  // to follow the setter.
  EXPECT_EQ(cam_->pl->hooks.rawHistogram, NoCounts);
  {
    // Held only for this block and released before the next setter call, which changes the same
    // fields.
    MutexLock lock(Engine().histogramLock);
    EXPECT_EQ(Engine().hooks.rawHistogram, NoCounts);
    EXPECT_EQ(Engine().hooks.rawHistogramContext, &context);
  }
  Api(*cam_).put_HistogramCallback(nullptr, nullptr);
  MutexLock lock(Engine().histogramLock);
  EXPECT_EQ(Engine().hooks.rawHistogram, nullptr);
}

// --- Contrast and gamma ---------------------------------------------------------------------

using ToneCase = IntSettingCase;

// Contrast and gamma end up in one tone table, so one suite serves both, each row naming its own
// setter and getter.
class ContrastGamma : public Tone, public testing::WithParamInterface<ToneCase> {};

// The value read back is also the one the published tone table was built
// with.
TEST_P(ContrastGamma, TakeValuesOfTheirRanges) {
  const ToneCase& c = GetParam();
  const int32_t v = ExpectIntSetting(*cam_, c);
  const auto tone = Published(Engine()).tone;
  // The setter in the row decides which field is compared. Anything but put_Contrast is taken for
  // gamma, so a row for a third setting would need a branch here.
  EXPECT_EQ(c.put == &BaseImpl::put_Contrast ? tone->contrast : tone->gamma, v);
}

// Each range is tried at both ends and one step beyond: contrast -100 to 100, gamma 20 to 180. The
// last number is the neutral value, 0 for contrast and 100 for gamma. Setter and getter of a row
// must belong to the same setting.
INSTANTIATE_TEST_SUITE_P(
    Table, ContrastGamma,
    testing::Values(
        ToneCase{"ContrastAbove", &BaseImpl::put_Contrast, &BaseImpl::get_Contrast, 101,
                 E_INVALIDARG, 0},
        ToneCase{"ContrastBelow", &BaseImpl::put_Contrast, &BaseImpl::get_Contrast, -101,
                 E_INVALIDARG, 0},
        ToneCase{"ContrastLowest", &BaseImpl::put_Contrast, &BaseImpl::get_Contrast, -100, S_OK,
                 0},
        ToneCase{"ContrastHighest", &BaseImpl::put_Contrast, &BaseImpl::get_Contrast, 100, S_OK,
                 0},
        ToneCase{"GammaBelow", &BaseImpl::put_Gamma, &BaseImpl::get_Gamma, 19, E_INVALIDARG, 100},
        ToneCase{"GammaLowest", &BaseImpl::put_Gamma, &BaseImpl::get_Gamma, 20, S_OK, 100},
        ToneCase{"GammaHighest", &BaseImpl::put_Gamma, &BaseImpl::get_Gamma, 180, S_OK, 100},
        ToneCase{"GammaAbove", &BaseImpl::put_Gamma, &BaseImpl::get_Gamma, 181, E_INVALIDARG,
                 100}),
    [](const auto& info) { return info.param.name; });

// Both setters rebuild the same tone table. If one worked from an old copy of the pair, it could
// put back the other's earlier value, say contrast 99 after 100 had been set, and a final value
// below would be lost.
TEST_F(Tone, ConcurrentContrastAndGammaKeepBoth) {
  std::thread contrast([&] {
    // A failed ASSERT leaves only this lambda, so the thread still ends and can be joined.
    for (int i = -100; i <= 100; ++i) ASSERT_EQ(Api(*cam_).put_Contrast(i), S_OK);
  });
  std::thread gamma([&] {
    for (int i = 20; i <= 180; ++i) ASSERT_EQ(Api(*cam_).put_Gamma(i), S_OK);
  });
  contrast.join();
  gamma.join();
  int32_t c = 0, g = 0;
  ASSERT_EQ(Api(*cam_).get_Contrast(&c), S_OK);
  ASSERT_EQ(Api(*cam_).get_Gamma(&g), S_OK);
  EXPECT_EQ(c, 100);
  EXPECT_EQ(g, 180);
}

// --- The caller's tables --------------------------------------------------------------------

TEST_F(Tone, LinearTablesAreBorrowedAndRemoved) {
  std::vector<uint8_t> table8(256, 7);
  std::vector<uint16_t> table16(65536, 9);
  ASSERT_EQ(Api(*cam_).put_Linear(table8.data(), table16.data()), S_OK);
  // The 8-bit engine uses the 8-bit table; the wide one is only remembered in the hooks. The
  // engine holds the caller's own address, so the vectors must live until the tables are removed.
  EXPECT_EQ(Engine().linearLut.load(), table8.data());
  EXPECT_EQ(cam_->pl->hooks.linear16, table16.data());
  ASSERT_EQ(Api(*cam_).put_Linear(nullptr, nullptr), S_OK);
  EXPECT_EQ(Engine().linearLut.load(), nullptr);
  EXPECT_EQ(cam_->pl->hooks.linear8, nullptr);
}

TEST(LinearTables, TheWideEngineTakesTheSixteenBitTable) {
  CameraModel model(kModelRaw12);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  cam->pl->PL_Delete();
  // Has to be set between deleting the old engine and PlbNew, which then builds the 16-bit engine
  // the test needs.
  cam->pl->pixelFormat = 2;
  cam->pl->PlbNew(nullptr);
  ASSERT_NE(cam->pl->Engine16(), nullptr);
  std::vector<uint8_t> table8(256, 7);
  std::vector<uint16_t> table16(65536, 9);
  ASSERT_EQ(Api(*cam).put_Linear(table8.data(), table16.data()), S_OK);
  EXPECT_EQ(cam->pl->Engine16()->linearLut.load(), table16.data());
  // The 8-bit table is no substitute: without a 16-bit table the wide engine has none at all.
  ASSERT_EQ(Api(*cam).put_Linear(table8.data(), nullptr), S_OK);
  EXPECT_EQ(cam->pl->Engine16()->linearLut.load(), nullptr);
}

TEST_F(Tone, CurvesAreBorrowedAndServeTheCurveMode) {
  std::vector<uint8_t> curve8(256);
  for (int i = 0; i < 256; ++i) curve8[i] = static_cast<uint8_t>(255 - i);
  ASSERT_EQ(Api(*cam_).put_Curve(curve8.data(), nullptr), S_OK);
  EXPECT_EQ(Engine().userCurve8.load(), curve8.data());
  EXPECT_EQ(cam_->pl->hooks.curve8, curve8.data());
  {
    // The curve mode is switched on directly in the engine's flags; the lock is released before
    // the table is asked for.
    MutexLock lock(Engine().settingsLock);
    Engine().settings.procFlags |= kProcCurve1;
  }
  EXPECT_EQ((PL_CurveTable<uint8_t>(Engine(), 8)), curve8.data());
  ASSERT_EQ(Api(*cam_).put_Curve(nullptr, nullptr), S_OK);
  EXPECT_EQ(Engine().userCurve8.load(), nullptr);
  // The curve mode is still on, so removing the caller's curve must not leave it with a dangling
  // or null table.
  EXPECT_NE((PL_CurveTable<uint8_t>(Engine(), 8)), curve8.data()) << "the fixed curve again";
}

// A camera whose own processor applies the tone table gets the new curve
// folded into it at once.
TEST(Curves, ReachTheImageProcessorAtOnce) {
  CameraModel model(kModelIsp);
  // Changed in the row before the camera is built from it.
  model.desc.curve_supported = 1;
  // Built by hand rather than with MakeCamera, so that has_isp can be set before OpenDevice.
  auto cam = std::make_unique<FakeCamera>(model.desc, NewConfig());
  cam->hw().has_isp = true;
  cam->OpenDevice();
  cam->pl->hasIsp = 1;
  {
    PlEngine8& e = *cam->pl->Engine8();
    MutexLock lock(e.settingsLock);
    e.settings.procFlags |= kProcCurve1;
  }
  std::vector<uint8_t> curve8(256);
  for (int i = 0; i < 256; ++i) curve8[i] = static_cast<uint8_t>(i / 2);
  // Drops the calls made while opening, so that exactly one table upload is left to find.
  cam->hw().calls.clear();
  ASSERT_EQ(Api(*cam).put_Curve(curve8.data(), nullptr), S_OK);
  ASSERT_EQ(cam->hw().Only({"IspSetGamma"}), std::vector<std::string>{"IspSetGamma(8)"});
  // Neutral contrast, brightness and gamma: the device's table is the curve.
  EXPECT_EQ(cam->hw().gamma_table, std::vector<uint16_t>(curve8.begin(), curve8.end()));
}

// --- Vignetting -----------------------------------------------------------------------------

TEST_F(Tone, VignettingSwitch) {
  int32_t on = -1;
  ASSERT_EQ(Api(*cam_).get_VignetEnable(&on), S_OK);
  EXPECT_EQ(on, 0);
  // The setting is a switch: any nonzero value, here 3, is read back as 1.
  ASSERT_EQ(Api(*cam_).put_VignetEnable(3), S_OK);
  ASSERT_EQ(Api(*cam_).get_VignetEnable(&on), S_OK);
  EXPECT_EQ(on, 1);
  const auto tables = Published(Engine()).vignet;
  ASSERT_NE(tables, nullptr);
  // One index entry for each pixel of the default resolution, 64 x 48 = 3072.
  EXPECT_EQ(tables->index->size(), 64u * 48u);
  ASSERT_EQ(Api(*cam_).put_VignetEnable(0), S_OK);
  // Switched off means no tables at all, not tables without effect.
  EXPECT_EQ(Published(Engine()).vignet, nullptr);
  EXPECT_EQ(Api(*cam_).get_VignetEnable(nullptr), E_POINTER);
}

TEST_F(Tone, VignettingValuesAreClampedAndKeepTheirPartner) {
  double amount = 0, mid = 0;
  // Values out of range are accepted and clamped, with S_OK: the amount to -100 to 100, the mid
  // point to 0 to 0.25. The exact comparisons hold because a clamped value is the limit itself.
  ASSERT_EQ(Api(*cam_).put_VignetAmount(250.0), S_OK);
  ASSERT_EQ(Api(*cam_).get_VignetAmount(&amount), S_OK);
  EXPECT_EQ(amount, 100.0);
  ASSERT_EQ(Api(*cam_).put_VignetMidPoint(0.3), S_OK);
  ASSERT_EQ(Api(*cam_).get_VignetMidPoint(&mid), S_OK);
  EXPECT_EQ(mid, 0.25);
  ASSERT_EQ(Api(*cam_).get_VignetAmount(&amount), S_OK);
  EXPECT_EQ(amount, 100.0) << "the mid point leaves the amount";
  ASSERT_EQ(Api(*cam_).put_VignetAmount(-250.0), S_OK);
  ASSERT_EQ(Api(*cam_).get_VignetMidPoint(&mid), S_OK);
  EXPECT_EQ(mid, 0.25) << "the amount leaves the mid point";
  ASSERT_EQ(Api(*cam_).get_VignetAmount(&amount), S_OK);
  EXPECT_EQ(amount, -100.0);
  ASSERT_EQ(Api(*cam_).put_VignetMidPoint(-1.0), S_OK);
  ASSERT_EQ(Api(*cam_).get_VignetMidPoint(&mid), S_OK);
  EXPECT_EQ(mid, 0.0);
  EXPECT_EQ(Api(*cam_).get_VignetAmount(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_VignetMidPoint(nullptr), E_POINTER);
}

struct IntCase {
  const char* name;
  int32_t value;
  // What the getter returns, which can differ from value through truncation or clamping.
  int32_t read_back;
};

class VignetAmountInt : public Tone, public testing::WithParamInterface<IntCase> {};
class VignetMidPointInt : public Tone, public testing::WithParamInterface<IntCase> {};

// The way back truncates: many values come back one lower.
TEST_P(VignetAmountInt, ReadsBackTheTruncation) {
  ASSERT_EQ(Api(*cam_).put_VignetAmountInt(GetParam().value), S_OK);
  int32_t v = 0;
  ASSERT_EQ(Api(*cam_).get_VignetAmountInt(&v), S_OK);
  EXPECT_EQ(v, GetParam().read_back);
}

TEST_P(VignetMidPointInt, ReadsBackTheTruncation) {
  ASSERT_EQ(Api(*cam_).put_VignetMidPointInt(GetParam().value), S_OK);
  int32_t v = 0;
  ASSERT_EQ(Api(*cam_).get_VignetMidPointInt(&v), S_OK);
  EXPECT_EQ(v, GetParam().read_back);
}

// One integer unit is 0.6 pi / 180 of the amount, about 0.01047. 3 becomes about 0.0314 and
// returns a hair below 3, so it is cut to 2; -3 is cut toward zero to -2, while 10 survives.
// 100000 would be about 1047 and is clamped to 100 first.
INSTANTIATE_TEST_SUITE_P(Table, VignetAmountInt,
                         testing::Values(IntCase{"Three", 3, 2}, IntCase{"Zero", 0, 0},
                                         IntCase{"MinusThree", -3, -2}, IntCase{"Ten", 10, 10},
                                         // 100 is the largest amount: 100 x 180 / (0.6 pi).
                                         IntCase{"BeyondTheLargest", 100000, 9549}),
                         [](const auto& info) { return info.param.name; });

// 29 returns just below itself and is cut to 28, while 50 and 100 survive. 150 and -5 are clamped
// to the ends of the range, 100 and 0.
INSTANTIATE_TEST_SUITE_P(Table, VignetMidPointInt,
                         testing::Values(IntCase{"Fifty", 50, 50}, IntCase{"TwentyNine", 29, 28},
                                         IntCase{"Hundred", 100, 100},
                                         IntCase{"BeyondTheLargest", 150, 100},
                                         IntCase{"Negative", -5, 0}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Tone, VignettingIntegerFormsCheckTheirPointers) {
  EXPECT_EQ(Api(*cam_).get_VignetAmountInt(nullptr), E_POINTER);
  EXPECT_EQ(Api(*cam_).get_VignetMidPointInt(nullptr), E_POINTER);
}

// --- Negative, demosaic hook, sharpening ------------------------------------------------------

TEST_F(Tone, NegativeIsBitZeroOfTheFlags) {
  ASSERT_EQ(Api(*cam_).put_Negative(2), S_OK);
  int32_t v = 0;
  ASSERT_EQ(Api(*cam_).get_Negative(&v), S_OK);
  EXPECT_EQ(v, 1);
  // Masked, because the other bits of the word belong to other settings.
  EXPECT_EQ(Engine().settings.procFlags & kProcNegative, kProcNegative);
  ASSERT_EQ(Api(*cam_).put_Negative(0), S_OK);
  ASSERT_EQ(Api(*cam_).get_Negative(&v), S_OK);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(Api(*cam_).get_Negative(nullptr), E_POINTER);
}

void OwnDemosaic(uint32_t, uint32_t, uint32_t, const void*, void*, int, void*) {}

TEST_F(Tone, DemosaicHookIsInstalledAndRemoved) {
  int context = 0;
  ASSERT_EQ(Api(*cam_).put_Demosaic(OwnDemosaic, &context), S_OK);
  EXPECT_EQ(cam_->pl->hooks.demosaic, OwnDemosaic);
  // Like the histogram hook, this one is kept both in pl and in the engine.
  EXPECT_EQ(Engine().hooks.demosaic, OwnDemosaic);
  EXPECT_EQ(Engine().hooks.demosaicContext, &context);
  ASSERT_EQ(Api(*cam_).put_Demosaic(nullptr, nullptr), S_OK);
  EXPECT_EQ(Engine().hooks.demosaic, nullptr);
}

// Both answers are success codes, so a caller has to compare with S_OK; a test for success alone
// cannot tell them apart.
TEST_F(Tone, SoftSharpeningTellsWhetherTheDeviceSharpens) {
  EXPECT_EQ(Api(*cam_).query_SoftSharpening(), S_FALSE);
  cam_->hw().has_sharpening = true;
  EXPECT_EQ(Api(*cam_).query_SoftSharpening(), S_OK);
}

// --- Without an engine -------------------------------------------------------------------------

TEST_F(Tone, WithoutAnEngine) {
  // Removes the engine but leaves pl in place. Engine() must not be used again until PlbNew below.
  cam_->pl->PL_Delete();
  const uint16_t low[4] = {1, 1, 1, 1}, high[4] = {9, 9, 9, 9};
  uint16_t l[4] = {7, 7, 7, 7}, h[4] = {7, 7, 7, 7};
  EXPECT_EQ(Api(*cam_).put_LevelRange(low, high), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).get_LevelRange(l, h), E_UNEXPECTED);
  // Unlike get_LevelRange, this form succeeds without an engine and overwrites the 7s with zeros.
  ASSERT_EQ(Api(*cam_).get_LevelRangeV2(nullptr, nullptr, l, h), S_OK);
  EXPECT_EQ(Levels(l, l + 4), Levels(4, 0));
  EXPECT_EQ(Levels(h, h + 4), Levels(4, 0));
  int32_t v = 7;
  EXPECT_EQ(Api(*cam_).put_Contrast(10), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).get_Contrast(&v), E_UNEXPECTED);
  EXPECT_EQ(v, 0) << "0 is written";
  EXPECT_EQ(Api(*cam_).put_Gamma(90), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).get_Gamma(&v), E_UNEXPECTED);
  // The getters for contrast and gamma write the neutral value even though they report an error.
  EXPECT_EQ(v, 100) << "100 is written";
  double d = 7;
  EXPECT_EQ(Api(*cam_).put_VignetAmount(10), E_UNEXPECTED) << "not E_FAIL";
  EXPECT_EQ(Api(*cam_).get_VignetAmount(&d), E_UNEXPECTED);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(Api(*cam_).put_VignetMidPoint(0.1), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).get_VignetMidPoint(&d), E_UNEXPECTED);
  // The mid point's default is 0.125, half of its largest value.
  EXPECT_EQ(d, 0.125);
  // Set again, since the calls above have written to v and the check below must show that these do
  // not.
  v = 7;
  EXPECT_EQ(Api(*cam_).put_VignetAmountInt(3), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).get_VignetAmountInt(&v), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).get_VignetMidPointInt(&v), E_UNEXPECTED);
  EXPECT_EQ(v, 7) << "the integer forms write nothing";
  EXPECT_EQ(Api(*cam_).put_VignetEnable(1), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).get_VignetEnable(&v), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).put_Negative(1), E_UNEXPECTED);
  EXPECT_EQ(Api(*cam_).get_Negative(&v), E_UNEXPECTED);
  // The caller's tables and hooks wait for the next engine.
  std::vector<uint8_t> table8(256, 7);
  // Succeeds without an engine because pl keeps the pointer.
  EXPECT_EQ(Api(*cam_).put_Linear(table8.data(), nullptr), S_OK);
  EXPECT_EQ(Api(*cam_).put_Curve(table8.data(), nullptr), S_OK);
  EXPECT_EQ(Api(*cam_).put_Demosaic(OwnDemosaic, nullptr), S_OK);
  // The new engine picks up what pl has kept, so the application need not install its tables and
  // hook again.
  cam_->pl->PlbNew(nullptr);
  EXPECT_EQ(Engine().linearLut.load(), table8.data());
  EXPECT_EQ(Engine().userCurve8.load(), table8.data());
  EXPECT_EQ(Engine().hooks.demosaic, OwnDemosaic);
}

}  // namespace
}  // namespace zecam::test
