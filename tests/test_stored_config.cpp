// The stored configuration of a camera instance: what the first open
// restores from the tree (device and controller settings, resolution, pixel
// format, region of interest, I/O lines), what FlushCfg collects back, the
// write-back at stop and on request, dump_to_file, and the EEPROM user area
// the camera-stored block lives in.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/eeprom_area.h"
#include "api/implcfg.h"
#include "api/vexocam_option.h"
#include "camera_test_support.h"
#include "cfbz_test_support.h"
#include "file_text.h"
#include "pipeline/pixel_format.h"
#include "pipeline/plbase.h"
#include "stream_test_support.h"
#include "temp_dir.h"

namespace zecam::test {
namespace {

namespace fs = std::filesystem;

// Every setting of the first open's list has its capability.
constexpr uint64_t kAllSettings = kModelBinSkip | kModelFan | kModelTecOnOff | kModelTecTarget |
                                  kModelHeat | kModelLightSource | kModelBlackLevel |
                                  kModelHighFullwell;

// The stream is a temporary and closes at the end of the statement, so the file is complete before
// a camera opens it. An existing file is replaced, which lets one test write several versions in
// turn.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A camera of `model` opened with `ini` as its settings file.
template <class Camera = FakeCamera>
std::unique_ptr<Camera> OpenWithIni(const ModelDesc& model, const TempDir& dir,
                                    const std::string& ini, const std::string& extra = "") {
  // The file must exist before MakeCamera, because the settings are restored while the camera
  // opens. `extra` is appended directly behind the path and so brings its own separator, as in
  // ";god=1".
  const fs::path file = dir / "cam.ini";
  WriteText(file, ini);
  return MakeCamera<Camera>(model, NewConfig(("ini=" + file.string() + extra).c_str()));
}

// --- What the first open restores --------------------------------------------------------------

struct RestoreCase {
  const char* name;
  std::string ini;
  uint64_t flags;  // added to kAllSettings
  // Reads the setting back from the opened camera, widened to int64_t so that one table can hold
  // fields of different types and signs.
  std::function<int64_t(FakeCamera&)> value;
  int64_t expected;
};

// Makes googletest print the case name; it would otherwise dump the raw bytes of the struct.
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class Restore : public testing::TestWithParam<RestoreCase> {};

TEST_P(Restore, TakesTheStoredValue) {
  const RestoreCase& c = GetParam();
  // The capabilities are part of the case: the same stored text can give another value on another
  // model, as the black level rows show.
  CameraModel model(kAllSettings | c.flags);
  TempDir dir;
  auto cam = OpenWithIni(model.desc, dir, c.ini);
  EXPECT_EQ(c.value(*cam), c.expected);
}

// Readers shared by several rows; settings that need fewer rows have theirs as a lambda in the
// table.
int64_t Binning(FakeCamera& c) { return c.dev->binning; }
int64_t TecTarget(FakeCamera& c) { return c.pl->tecTarget; }
int64_t Heat(FakeCamera& c) { return c.pl->heat; }
int64_t Black(FakeCamera& c) { return c.pl->blackLevel; }
int64_t Format(FakeCamera& c) { return c.pl->pixelFormat; }

// Formats 2 and 11 with a hole between them, so the rows can tell a clamp to the highest format
// from a fallback to format 0.
const uint64_t kFormats0211 = PixelFormatFlag(2) | PixelFormatFlag(11);

// Out-of-range numbers are clamped, while text that does not parse leaves the setting alone:
// Heat=99 gives 4, Heat=70000 keeps 0. The black level limit is 31 at 8 bits and grows with the
// depth, 31 * 4 = 124 at 10 bits up to 31 * 256 = 7936 at 16. Binning 130 and 1000 end as 0x81,
// but 9 and -4 as 1. PixelFormat=200 is cut to 11 and taken only if the model has that format;
// without it the result is 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Restore,
    testing::Values(
        RestoreCase{"BinningTwo", "Binning=2\n", 0, Binning, 2},
        RestoreCase{"Binning0x82", "Binning=130\n", 0, Binning, 0x81},
        RestoreCase{"BinningNine", "Binning=9\n", 0, Binning, 1},
        RestoreCase{"BinningAbsent", "", 0, Binning, 1},
        RestoreCase{"BinningAbove255", "Binning=1000\n", 0, Binning, 0x81},
        RestoreCase{"BinningNegative", "Binning=-4\n", 0, Binning, 1},
        RestoreCase{"TecTargetBelow", "TECTarget=-500\n", 0, TecTarget, -300},
        RestoreCase{"TecTargetAbove", "TECTarget=401\n", 0, TecTarget, 400},
        RestoreCase{"TecOn", "TEC=7\n", 0, [](FakeCamera& c) -> int64_t { return c.pl->tec; }, 1},
        RestoreCase{"TecOff", "TEC=0\n", 0, [](FakeCamera& c) -> int64_t { return c.pl->tec; }, 0},
        RestoreCase{"HeatNegative", "Heat=-3\n", 0, Heat, 0},
        RestoreCase{"HeatAboveTheHighest", "Heat=99\n", 0, Heat, 4},
        RestoreCase{"HeatUnparsableKeeps", "Heat=70000\n", 0, Heat, 0},
        RestoreCase{"Fan", "Fan=9\n", 0, [](FakeCamera& c) -> int64_t { return c.pl->fanSpeed; },
                    3},
        RestoreCase{"FrameRate", "FrameRate=9\n", 0,
                    [](FakeCamera& c) -> int64_t { return c.pl->speed; }, 3},
        RestoreCase{"LightSource", "LightSource=9\n", 0,
                    [](FakeCamera& c) -> int64_t { return c.pl->lightSource; }, 3},
        RestoreCase{"Skip", "Skip=5\n", 0,
                    [](FakeCamera& c) -> int64_t { return c.pl->readoutMode; }, 1},
        RestoreCase{"HighFullwell", "HighFullwell=5\n", 0,
                    [](FakeCamera& c) -> int64_t { return c.pl->highFullwell; }, 1},
        RestoreCase{"BlackLevel8Bit", "BlackLevel=9000\n", 0, Black, 31},
        RestoreCase{"BlackLevel10Bit", "BlackLevel=9000\n", kModelRaw10, Black, 124},
        RestoreCase{"BlackLevel12Bit", "BlackLevel=9000\n", kModelRaw12, Black, 496},
        RestoreCase{"BlackLevelPacked12Bit", "BlackLevel=9000\n", PixelFormatFlag(10), Black, 496},
        RestoreCase{"BlackLevel14Bit", "BlackLevel=9000\n", kModelRaw14, Black, 1984},
        RestoreCase{"BlackLevel16Bit", "BlackLevel=9000\n", kModelRaw16, Black, 7936},
        RestoreCase{"BlackLevelInRange", "BlackLevel=20\n", kModelRaw16, Black, 20},
        RestoreCase{"PreviewSize", "PreviewSize=9\n", 0,
                    [](FakeCamera& c) -> int64_t { return c.currentResolution; }, 3},
        RestoreCase{"PreviewSizeReachesThePipeline", "PreviewSize=2\n", 0,
                    [](FakeCamera& c) -> int64_t { return c.pl->resolutionIndex; }, 2},
        RestoreCase{"StillSize", "StillSize=9\n", 0,
                    [](FakeCamera& c) -> int64_t { return c.currentStill; }, 1},
        RestoreCase{"PixelFormatAboveTheLast", "PixelFormat=200\n", kFormats0211, Format, 11},
        RestoreCase{"PixelFormatUnsupported", "PixelFormat=200\n", PixelFormatFlag(2), Format, 0},
        RestoreCase{"PixelFormatTwo", "PixelFormat=2\n", kFormats0211, Format, 2},
        RestoreCase{"PixelFormatUnparsable", "PixelFormat=300\n", kFormats0211, Format, 0}),
    [](const auto& info) { return info.param.name; });

TEST(RestoreAbsent, LeavesTheCurrentSettings) {
  CameraModel model(kAllSettings | kModelRaw16);
  TempDir dir;
  // The file holds one unrelated key, so a tree exists and is searched, and every lookup misses.
  auto cam = OpenWithIni(model.desc, dir, "Other=1\n");
  // A camera without any configuration supplies the expected values, so the test needs no change
  // when a default does.
  auto plain = MakeCamera<FakeCamera>(model.desc, NewConfig());
  EXPECT_EQ(cam->pl->speed, plain->pl->speed);
  EXPECT_EQ(cam->pl->fanSpeed, plain->pl->fanSpeed);
  EXPECT_EQ(cam->pl->tec, plain->pl->tec);
  EXPECT_EQ(cam->pl->tecTarget, plain->pl->tecTarget);
  EXPECT_EQ(cam->pl->heat, plain->pl->heat);
  EXPECT_EQ(cam->pl->blackLevel, plain->pl->blackLevel);
  EXPECT_EQ(cam->pl->readoutMode, plain->pl->readoutMode);
  EXPECT_EQ(cam->pl->pixelFormat, plain->pl->pixelFormat);
  EXPECT_EQ(cam->currentResolution, plain->currentResolution);
}

TEST(RestoreModeTimes, ReachTheControllerOnTriggerModels) {
  CameraModel model(kModelTrigSoft);
  TempDir dir;
  WriteText(dir / "cam.ini", "VideoModeTime=20000\nTriggerModeTime=30000\n");
  // Built by hand because MakeCamera would open it at once, and the exposure range has to be in
  // place first.
  auto cam = std::make_unique<FakeCamera>(model.desc,
                                          NewConfig(("ini=" + (dir / "cam.ini").string()).c_str()));
  // The model factory's exposure range.
  cam->pl->expoMin = 100;
  cam->pl->expoMax = 1000000;
  // The restore happens in here. Both stored times lie within 100 to 1000000, so they arrive
  // unchanged.
  cam->OpenDevice();
  EXPECT_EQ(cam->pl->videoModeTime, 20000u);
  EXPECT_EQ(cam->pl->triggerModeTime, 30000u);
}

TEST(RestoreBlackBalance, ReachesTheEngine) {
  CameraModel model(0);
  TempDir dir;
  auto cam = OpenWithIni(model.desc, dir, "BBR0=5\nBBG0=6\nBBB0=300\n");
  uint16_t black[3] = {};
  // WithEngine answers false when it could not run the function. The assertion keeps the zeros in
  // `black` from being taken for settings in that case.
  ASSERT_TRUE(
      cam->pl->WithEngine([&](auto& e) { std::copy_n(e.settings.blackBalance, 3, black); }));
  EXPECT_EQ(black[0], 5);
  EXPECT_EQ(black[1], 6);
  EXPECT_EQ(black[2], 255) << "clamped to the 8-bit format";
}

// --- The region of interest --------------------------------------------------------------------

// Resolution 2 is 64 x 36.
const std::string kRoi2 = "roi2=2\nxOffset2=16\nxWidth2=32\nyOffset2=8\nyHeight2=16\n";

// Returns a copy, so it can be used on a camera that lives only until the end of the statement.
Rect RoiOf(FakeCamera& cam) { return cam.dev->roi; }

TEST(LoadRoi, RestoresTheRegionOfTheResolution) {
  CameraModel model(0);
  TempDir dir;
  auto cam = OpenWithIni(model.desc, dir, "PreviewSize=2\n" + kRoi2);
  // The tree stores offset and size, while the rectangle holds edges: 16 + 32 = 48 on the right
  // and 8 + 16 = 24 at the bottom. get_Roi turns them back into a size.
  EXPECT_EQ(RoiOf(*cam), (Rect{16, 8, 48, 24}));
  uint32_t x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(cam->get_Roi(&x, &y, &w, &h), S_OK);
  EXPECT_EQ(std::vector<uint32_t>({x, y, w, h}), std::vector<uint32_t>({16, 8, 32, 16}));
}

TEST(LoadRoi, FollowsAResolutionChange) {
  CameraModel model(0);
  TempDir dir;
  auto cam = OpenWithIni(model.desc, dir, kRoi2);
  // The stored region belongs to resolution 2 and must wait until that resolution is chosen, even
  // though it is in the tree from the start.
  EXPECT_EQ(cam->currentResolution, 1u);
  EXPECT_EQ(RoiOf(*cam), Rect{}) << "none stored for resolution 1";
  ASSERT_EQ(cam->put_eSize(2), S_OK);
  EXPECT_EQ(RoiOf(*cam), (Rect{16, 8, 48, 24}));
  // Going back must clear the region as well, or resolution 1 would keep the rectangle loaded for
  // resolution 2.
  ASSERT_EQ(cam->put_eSize(1), S_OK);
  EXPECT_EQ(RoiOf(*cam), Rect{});
}

TEST(LoadRoi, NothingForAClearedRegionNorUnderGod) {
  CameraModel model(0);
  TempDir dir;
  // roi2=-1 marks the region as cleared. The offsets and sizes are left in and valid, so only the
  // mark can be the reason that nothing is loaded.
  const std::string cleared =
      "PreviewSize=2\nroi2=-1\nxOffset2=16\nxWidth2=32\nyOffset2=8\n"
      "yHeight2=16\n";
  EXPECT_EQ(RoiOf(*OpenWithIni(model.desc, dir, cleared)), Rect{});
  // The same text that RestoresTheRegionOfTheResolution loads with success; the added parameter is
  // the only difference.
  EXPECT_EQ(RoiOf(*OpenWithIni(model.desc, dir, "PreviewSize=2\n" + kRoi2, ";god=1")), Rect{});
  // A negative offset drops the whole region; it is not moved to 0 with the rest kept.
  const std::string negative =
      "PreviewSize=2\nroi2=2\nxOffset2=-16\nxWidth2=32\nyOffset2=8\n"
      "yHeight2=16\n";
  EXPECT_EQ(RoiOf(*OpenWithIni(model.desc, dir, negative)), Rect{});
  // A region the camera refuses is left out.
  const std::string too_wide =
      "PreviewSize=2\nroi2=2\nxOffset2=16\nxWidth2=64\nyOffset2=8\n"
      "yHeight2=16\n";
  // 16 + 64 = 80 goes beyond the 64 columns of resolution 2.
  EXPECT_EQ(RoiOf(*OpenWithIni(model.desc, dir, too_wide)), Rect{});
}

// --- The I/O lines -----------------------------------------------------------------------------

std::vector<std::string> IoCalls(IoCamera& cam) { return cam.hw().Only({"Io(", "SetIoCmd8286("}); }

std::unique_ptr<IoCamera> OpenIoCamera(const CameraModel& model, const std::string& params,
                                       std::function<HRESULT(uint32_t, uint32_t)> answer = {}) {
  // Built without opening, because the I/O calls are made during OpenDevice: the control flag and
  // the answers must be set before it or they come too late.
  auto cam = std::make_unique<IoCamera>(model.desc, NewConfig(params.c_str()));
  cam->hw().has_io_control = true;
  // Called with the line and the control number, and decides the result of that call. Tests that
  // need no failure leave it empty.
  cam->hw().io_answer = std::move(answer);
  cam->OpenDevice();
  return cam;
}

// With an empty tree line 0 gets every listed control at its minimum, the
// other lines only the controls of a line.
TEST(RestoreIoLines, EmptyTreeSetsTheMinimums) {
  CameraModel model(0, 2, /*io_lines=*/2);
  // A missing file still gives a tree, an empty one. That differs from having no source at all,
  // where NothingWithoutATree expects no call.
  auto cam = OpenIoCamera(model, "ini=/nonexistent/zecam/io.ini");
  const std::vector<std::string> expected = {
      "SetIoCmd8286(5)", "Io(0,4,0)",  "Io(0,6,0)",  "Io(0,8,0)",  "Io(0,10,0)", "Io(0,12,0)",
      "Io(0,16,0)",      "Io(0,18,1)", "Io(0,20,0)", "Io(0,22,1)", "Io(0,30,0)", "Io(0,32,0)",
      "Io(0,34,0)",      "Io(0,36,0)", "Io(0,38,0)", "Io(0,40,0)", "Io(0,48,0)", "Io(0,54,0)",
      "Io(0,50,0)",      "Io(0,52,0)", "Io(1,4,0)",  "Io(1,6,0)",  "Io(1,8,0)",  "Io(1,12,0)",
      "Io(1,16,0)",      "Io(1,32,0)", "Io(1,34,0)", "Io(1,36,0)", "Io(1,38,0)", "Io(1,50,0)"};
  EXPECT_EQ(IoCalls(*cam), expected);
}

TEST(RestoreIoLines, StoredValuesAreClamped) {
  CameraModel model(0, 2, /*io_lines=*/1);
  TempDir dir;
  // In a key such as Io0x12 the first number is the line and the one behind the x is the control,
  // written as in the call log: Io(0,12,...).
  WriteText(dir / "io.ini", "Io0x14=9\nIo0x4=1\nIo0x12=30000\nIo0x18=0\nIo0x6=x\n");
  auto cam = OpenIoCamera(model, "ini=" + (dir / "io.ini").string());
  const std::vector<std::string> calls = IoCalls(*cam);
  // The checks below read up to index 7, so a shorter list has to end the test here.
  ASSERT_GE(calls.size(), 8u);
  EXPECT_EQ(calls[0], "SetIoCmd8286(5)") << "the trigger source above 5";
  EXPECT_EQ(calls[1], "Io(0,4,1)");
  EXPECT_EQ(calls[2], "Io(0,6,0)") << "unparsable";
  // Controls 4, 6, 8, 10 and 12 follow the trigger source, which puts control 12 at index 5; after
  // 16 at index 6 comes 18 at index 7.
  EXPECT_EQ(calls[5], "Io(0,12,20000)");
  EXPECT_EQ(calls[7], "Io(0,18,1)") << "below the minimum";
}

// A failed setting ends its line; the next line starts over.
TEST(RestoreIoLines, AFailureEndsThatLineOnly) {
  CameraModel model(0, 2, /*io_lines=*/2);
  auto cam = OpenIoCamera(model, "ini=/nonexistent/zecam/io.ini", [](uint32_t line, uint32_t type) {
    return line == 0 && type == 8 ? E_DEVICE_IO : S_OK;
  });
  const std::vector<std::string> calls = IoCalls(*cam);
  const std::vector<std::string> expected = {
      "SetIoCmd8286(5)", "Io(0,4,0)",  "Io(0,6,0)",  "Io(0,8,0)",  "Io(1,4,0)",
      "Io(1,6,0)",       "Io(1,8,0)",  "Io(1,12,0)", "Io(1,16,0)", "Io(1,32,0)",
      "Io(1,34,0)",      "Io(1,36,0)", "Io(1,38,0)", "Io(1,50,0)"};
  EXPECT_EQ(calls, expected);
}

TEST(RestoreIoLines, NothingWithoutATree) {
  CameraModel model(0, 2, /*io_lines=*/2);
  // Not even the trigger source is set: without a tree the lines stay as the camera has them.
  EXPECT_TRUE(IoCalls(*OpenIoCamera(model, "")).empty());
}

// --- FlushCfg and dump_to_file -----------------------------------------------------------------

// Camera settings away from their defaults, set as the settings operations
// keep them.
void ChangeEverything(FakeCamera& cam) {
  // Each value differs from what ExpectEverythingBack would find by accident only if it stays in
  // step with that function, so a value changed here must be changed there too.
  ASSERT_EQ(cam.put_eSize(2), S_OK);
  ASSERT_EQ(cam.put_eStillSize(1), S_OK);
  // Fields are set directly where the test needs only their value; the collection picks them up
  // from there.
  cam.dev->binning = 4;
  ASSERT_EQ(Api(cam).put_Mode(0), S_OK);
  cam.pl->speed = 1;
  cam.pl->fanSpeed = 2;
  cam.pl->tec = 0;
  cam.pl->tecTarget = -123;
  cam.pl->heat = 3;
  cam.pl->lightSource = 2;
  cam.pl->blackLevel = 17;
  cam.pl->highFullwell = 1;
  // The engine's settings are reached only through WithEngine. Gamma, contrast, hue and the
  // exposure target stand for its whole list.
  cam.pl->WithEngine([](auto& e) {
    e.settings.gamma = 150;
    e.settings.contrast = -20;
    e.settings.hue = 33;
    e.settings.aeTarget = 99;
    e.settings.blackBalance[0] = 4;
  });
}

// Every key the collection writes, the engine's and the black balance's
// among them.
const char* const kFlushedKeys[] = {"PreviewSize",
                                    "StillSize",
                                    "Binning",
                                    "Skip",
                                    "FrameRate",
                                    "Fan",
                                    "TEC",
                                    "TECTarget",
                                    "Heat",
                                    "LightSource",
                                    "BlackLevel",
                                    "HighFullwell",
                                    "Gamma",
                                    "Contrast",
                                    "Hue",
                                    "AutoExposureTarget",
                                    "AutoExposureEnable",
                                    "ExposureTime",
                                    "ExposureAGain",
                                    "BBR0",
                                    "BBG0",
                                    "BBB0"};

void ExpectEverythingBack(FakeCamera& cam) {
  EXPECT_EQ(cam.currentResolution, 2u);
  EXPECT_EQ(cam.currentStill, 1u);
  EXPECT_EQ(cam.dev->binning, 4);
  // Mode was set to 0 through the option interface, and the readout mode is where it is kept.
  EXPECT_EQ(cam.pl->readoutMode, 0u);
  EXPECT_EQ(cam.pl->speed, 1);
  EXPECT_EQ(cam.pl->fanSpeed, 2);
  EXPECT_EQ(cam.pl->tec, 0u);
  EXPECT_EQ(cam.pl->tecTarget, -123);
  EXPECT_EQ(cam.pl->heat, 3);
  EXPECT_EQ(cam.pl->lightSource, 2);
  EXPECT_EQ(cam.pl->blackLevel, 17);
  EXPECT_EQ(cam.pl->highFullwell, 1);
  // The outer check matters: if the engine were missing, the checks inside would not run at all
  // and the test would pass without them.
  EXPECT_TRUE(cam.pl->WithEngine([](auto& e) {
    EXPECT_EQ(e.settings.gamma, 150);
    EXPECT_EQ(e.settings.contrast, -20);
    EXPECT_EQ(e.settings.hue, 33);
    EXPECT_EQ(e.settings.aeTarget, 99);
    EXPECT_EQ(e.settings.blackBalance[0], 4);
  }));
}

TEST(DumpToFile, AnotherCameraGetsEverySettingBack) {
  // The precise frame rate capability is added for the sake of the Bandwidth and PreciseB2 keys
  // looked for below.
  CameraModel model(kAllSettings | kModelPreciseFrameRate);
  TempDir dir;
  // The "eeprom" source is there to give the camera a tree, since dump_to_file refuses to work
  // without one.
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig("eeprom"));
  ChangeEverything(*cam);
  ASSERT_EQ(cam->dump_to_file((dir / "x.ini").c_str()), S_OK);
  // The extension chooses the format regardless of case: upper-case JSON must not fall back to
  // INI.
  ASSERT_EQ(cam->dump_to_file((dir / "x.JSON").c_str()), S_OK);
  const std::string ini = ReadFile(dir / "x.ini");
  const std::string json = ReadFile(dir / "x.JSON");
  EXPECT_EQ(json.substr(0, 1), "{");
  for (const char* key : kFlushedKeys) {
    // The "=" here and the quotes in the JSON search keep a key from being found inside a longer
    // one, such as TEC in TECTarget.
    EXPECT_NE(ini.find(std::string(key) + "="), std::string::npos) << key;
    EXPECT_NE(json.find(std::string("\"") + key + "\""), std::string::npos) << key;
  }
  for (const char* key : {"Bandwidth", "PreciseB2"})
    EXPECT_NE(ini.find(std::string(key) + "="), std::string::npos) << key;
  // The round trip is done once per format, each time with a new camera that has nothing but the
  // file to take its values from.
  for (const std::string& source :
       {"ini=" + (dir / "x.ini").string(), "json=" + (dir / "x.JSON").string()}) {
    SCOPED_TRACE(source);
    auto next = MakeCamera<FakeCamera>(model.desc, NewConfig(source.c_str()));
    ExpectEverythingBack(*next);
  }
}

TEST(DumpToFile, Answers) {
  CameraModel model(0);
  TempDir dir;
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig("eeprom"));
  EXPECT_EQ(cam->dump_to_file(nullptr), E_POINTER);
  EXPECT_EQ(cam->dump_to_file(""), E_INVALIDARG);
  // A name without an extension is written as INI.
  EXPECT_EQ(cam->dump_to_file((dir / "noext").c_str()), S_OK);
  EXPECT_NE(ReadFile(dir / "noext").find("Gamma=100\n"), std::string::npos) << "INI";
  // A missing directory is not created; the call fails instead.
  EXPECT_EQ(cam->dump_to_file((dir / "missing" / "x.ini").c_str()), E_FAIL);
  EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "noext") << "nothing else";
  auto without = MakeCamera<FakeCamera>(model.desc, NewConfig());
  // Null is E_POINTER for a camera with a tree but E_NOTIMPL here, so the order of the checks is
  // part of the contract.
  EXPECT_EQ(without->dump_to_file(nullptr), E_NOTIMPL) << "no tree comes first";
  EXPECT_EQ(without->dump_to_file((dir / "y.ini").c_str()), E_NOTIMPL);
}

// "*" writes the camera-stored block at the source's address: the
// decimal value of a file source's path, 0 for a path beginning "/".
TEST(DumpToFile, StarWritesTheBlock) {
  CameraModel model(0);
  TempDir dir;
  // "77" is a file path that reads as the number 77, while the temporary directory's path begins
  // with "/" and gives 0. The block goes to the EEPROM in all three cases, whatever kind of source
  // the tree came from.
  for (const auto& [params, address] : std::vector<std::pair<std::string, uint32_t>>{
           {"eeprom=1000", 1000}, {"ini=" + (dir / "a.ini").string(), 0}, {"ini=77", 77}}) {
    SCOPED_TRACE(params);
    auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig(params.c_str()));
    // Only the leading star counts; the rest of the name is ignored.
    ASSERT_EQ(cam->dump_to_file("*anything"), S_OK);
    const std::vector<uint8_t>& eeprom = cam->hw().eeprom;
    // The address is one of the user area and has to be turned into a device address before it can
    // index the raw contents.
    const uint32_t at = EepromDeviceAddress(address);
    EXPECT_EQ(std::string(eeprom.begin() + at, eeprom.begin() + at + 4), "CFBZ");
    std::string why;
    // Decoded in the same two steps as an open would need: the header first, as it holds the
    // lengths, then the packed text right behind it.
    const auto header = ReadCfbzHeader(eeprom.data() + at, &why);
    ASSERT_TRUE(header) << why;
    const auto text = UnpackCfbzText(*header, eeprom.data() + at + kCfbzHeaderBytes, &why);
    ASSERT_TRUE(text) << why;
    // None of the three sources held a Gamma key, so its presence shows that the current settings
    // were collected before the block was packed.
    EXPECT_NE(text->find("Gamma=100\n"), std::string::npos) << "collected first";
  }
  // The star form leaves the file source alone: a.ini did not exist and must not be created.
  EXPECT_FALSE(fs::exists(dir / "a.ini"));
}

// --- The EEPROM user area ----------------------------------------------------------------------

TEST(Eeprom, UserAddressesFollowTheNameBlock) {
  CameraModel model(0);
  auto cam = MakeCamera<FakeCamera>(model.desc, NewConfig());
  std::vector<uint8_t>& eeprom = cam->hw().eeprom;
  // Multiplying by an odd number gives a pattern that repeats only after 256 bytes, so a read from
  // a wrong nearby offset shows: byte 0 holds 0, byte 192 holds 1344 mod 256 = 64.
  for (size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<uint8_t>(i * 7);
  uint8_t buf[16];
  ASSERT_EQ(cam->read_EEPROM(0, buf, 16), 16);
  EXPECT_TRUE(std::equal(buf, buf + 16, eeprom.begin() + 192));
  ASSERT_EQ(cam->read_EEPROM(0x80000000u | 0, buf, 16), 16) << "a raw address";
  EXPECT_TRUE(std::equal(buf, buf + 16, eeprom.begin()));
  // 0xFF40 + 192 = 65536, the first address behind the EEPROM.
  EXPECT_EQ(cam->read_EEPROM(0xFF40, buf, 1), E_INVALIDARG) << "past the end";
  const uint8_t data[3] = {1, 2, 3};
  ASSERT_EQ(cam->write_EEPROM(10, data, 3), 3);
  // `eeprom` refers to the camera's own memory and shows the write at once: user address 10 is
  // 202, and the three bytes end at 204.
  EXPECT_EQ(eeprom[202], 1);
  EXPECT_EQ(eeprom[204], 3);
  EXPECT_EQ(cam->read_EEPROM(0, nullptr, 16), E_POINTER);
  EXPECT_EQ(cam->read_EEPROM(0, buf, 0), E_INVALIDARG);
  EXPECT_EQ(cam->write_EEPROM(0, nullptr, 3), E_POINTER);
  EXPECT_EQ(cam->write_EEPROM(0, data, 0), E_INVALIDARG);
}

TEST(Eeprom, AFailedOpenIsAnswered) {
  CameraModel model(0);
  auto cam = MakeCameraFailingOpen<FakeCamera>(model.desc, E_DEVICE_IO);
  uint8_t buf[4];
  // The error of the failed open is handed on as it was, so the caller learns the cause and not
  // just that the camera cannot be used.
  EXPECT_EQ(cam->read_EEPROM(0, buf, 4), E_DEVICE_IO);
  EXPECT_EQ(cam->write_EEPROM(0, buf, 4), E_DEVICE_IO);
  EXPECT_EQ(cam->read_EEPROM(0, nullptr, 4), E_POINTER) << "arguments first";
}

// --- The camera-stored block through the instance ---------------------------------------------

std::unique_ptr<StreamCamera> OpenWithBlock(const CameraModel& model, uint32_t address,
                                            const std::vector<uint8_t>& block) {
  // Not opened yet, because the block has to be in the EEPROM by the time OpenDevice looks for it.
  auto cam = std::make_unique<StreamCamera>(
      model.desc, NewConfig(("eeprom=" + std::to_string(address)).c_str()));
  // Copied straight into the memory, not through write_EEPROM. An empty block copies nothing and
  // leaves the EEPROM as it was.
  std::copy(block.begin(), block.end(), cam->hw().eeprom.begin() + EepromDeviceAddress(address));
  cam->OpenDevice();
  return cam;
}

// The block's text as the next open reads it; empty when refused.
std::string BlockTextAt(const std::vector<uint8_t>& eeprom, uint32_t address) {
  const uint32_t at = EepromDeviceAddress(address);
  std::string why;
  const auto header = ReadCfbzHeader(eeprom.data() + at, &why);
  // A refused header and a text that does not unpack both give an empty string, so a search for
  // any key in it fails and the caller needs no separate check.
  if (!header) return "";
  return UnpackCfbzText(*header, eeprom.data() + at + kCfbzHeaderBytes, &why).value_or("");
}

class StoredBlock : public StreamTest {
 protected:
  // Streams until a frame came, then stops.
  void StreamAndStop(StreamCamera& cam) {
    // The log is local to this function, so the stream has to be stopped before it returns.
    EventLog log;
    ASSERT_EQ(StartPull(cam, log), S_OK);
    // Waiting for an image makes sure that the stop ends a stream that really ran; a stop without
    // one would not write the block.
    ASSERT_TRUE(WaitPulling(cam, log, kEventImage));
    ASSERT_EQ(cam.Stop(), S_OK);
  }
};

TEST_F(StoredBlock, RestoresAtOpenAndIsWrittenAtStop) {
  CameraModel model(kAllSettings);
  auto cam = OpenWithBlock(model, 64, BlockOf("PreviewSize=2\nTECTarget=-500\n"));
  EXPECT_EQ(cam->currentResolution, 2u);
  EXPECT_EQ(cam->pl->tecTarget, -300);
  // Reset after the open, so that only what the stop writes is counted.
  cam->hw().eeprom_writes = 0;
  ASSERT_NO_FATAL_FAILURE(StreamAndStop(*cam));
  EXPECT_EQ(cam->hw().eeprom_writes, 1);
  // The block had -500 and now holds the clamped -300, and Binning and Gamma were not in it
  // before: the stop writes the settings in force, not the text it once read.
  const std::string text = BlockTextAt(cam->hw().eeprom, 64);
  for (const char* line : {"PreviewSize=2\n", "TECTarget=-300\n", "Binning=1\n", "Gamma=100\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  // Unchanged since: the next stop leaves the EEPROM alone.
  ASSERT_NO_FATAL_FAILURE(StreamAndStop(*cam));
  EXPECT_EQ(cam->hw().eeprom_writes, 1);
  // A stop without a stream writes nothing.
  cam->pl->tecTarget = 10;
  // The changed target gives the camera something new to store, so the missing write can only come
  // from the missing stream.
  ASSERT_EQ(cam->Stop(), S_OK);
  EXPECT_EQ(cam->hw().eeprom_writes, 1);
}

struct DamagedCase {
  const char* name;
  // Raw bytes as they lie in the EEPROM, header included.
  std::vector<uint8_t> block;
  // Whether the block must survive the stop; only the write on request may then replace it.
  bool kept;
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedBlock : public StoredBlock, public testing::WithParamInterface<DamagedCase> {};

// Opens with the defaults; the stop then replaces bytes that hold nothing
// and keeps a block whose text does not parse, which the write on request
// (DUMP_CFG -1) replaces.
TEST_P(DamagedBlock, OpensWithTheDefaults) {
  const DamagedCase& c = GetParam();
  CameraModel model(kAllSettings);
  auto cam = OpenWithBlock(model, 0, c.block);
  // The blocks made from `kText` ask for resolution 2, so finding 1 shows that the damaged block
  // was not used.
  EXPECT_EQ(cam->currentResolution, 1u) << "the default";
  // A copy, not a reference, since the stop may change the original.
  const std::vector<uint8_t> before = cam->hw().eeprom;
  // 3 is neither the default nor the value in the blocks, so a block holding it can only have been
  // written by this camera.
  ASSERT_EQ(cam->put_eSize(3), S_OK);
  ASSERT_NO_FATAL_FAILURE(StreamAndStop(*cam));
  if (c.kept) {
    // Compared inside EXPECT_TRUE so that a failure does not print the whole EEPROM twice.
    EXPECT_TRUE(cam->hw().eeprom == before) << "kept at stop";
    ASSERT_EQ(cam->put_Option(OptionCode(VexocamOption::DUMP_CFG), -1), S_OK)
        << "collected and written: a result, not a count";
  }
  // Checked on both paths: in the end the block is valid and current, either through the stop or
  // through the write on request.
  EXPECT_NE(BlockTextAt(cam->hw().eeprom, 0).find("PreviewSize=3\n"), std::string::npos);
}

// 14 bytes long, which is the correct text length in the cases below; 15 and 13 are off by one to
// either side.
const std::string kText = "PreviewSize=2\n";
// The true packed length, the block without its header. The cases that falsify only the text
// length pass it unchanged, so that no other field is wrong.
const uint32_t kPacked = static_cast<uint32_t>(BlockOf(kText).size() - kCfbzHeaderBytes);

// Except for the last row, the block itself is damaged, by its magic, its lengths or its contents,
// and holds nothing worth keeping. IniError is a well-formed block whose text has a broken section
// line: someone's settings may still be in it, so the stop leaves it in place.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedBlock,
    testing::Values(DamagedCase{"Erased", {}, false},
                    DamagedCase{"LengthZero", BlockWithLengths(kText, 0, 14), false},
                    DamagedCase{"TextLength70000", BlockWithLengths(kText, kPacked, 70000), false},
                    DamagedCase{"TextOneLonger", BlockWithLengths(kText, kPacked, 15), false},
                    DamagedCase{"TextOneShorter", BlockWithLengths(kText, kPacked, 13), false},
                    DamagedCase{"WrongMagic", {'C', 'F', 'B', 'Y', 1, 0, 0, 0, 1, 0, 0, 0}, false},
                    DamagedCase{"HostileLengths", HostileBlock(65535, 65535, 4096), false},
                    DamagedCase{"Junk", HostileBlock(4000, 9000, 4000), false},
                    DamagedCase{"IniError", BlockOf("PreviewSize=2\n[broken\n"), true}),
    [](const auto& info) { return info.param.name; });

TEST_F(StoredBlock, AFailedOpenReadsNoBlock) {
  CameraModel model(0);
  auto cam = std::make_unique<StreamCamera>(model.desc, NewConfig("eeprom"));
  // Set before OpenDevice so that the first open already fails.
  cam->hw().open_result = E_DEVICE_IO;
  cam->OpenDevice();
  // A failed open must not write to the EEPROM either.
  EXPECT_EQ(cam->hw().eeprom_writes, 0);
  // The block is read only from a device that opened.
  EXPECT_EQ(cam->configuration->GetIntOr("Gamma", -1), -1);
}

}  // namespace
}  // namespace zecam::test
