// The numbered options on cameras built in the test: the table of codes 0
// to 30 and the sensor-unit black level on colour and monochrome, 8-bit and
// wide models with and without trigger, black-level, conversion-gain and
// tone-curve capabilities; the order of gate and pointer checks; the
// setter's log lines; and the typed operations that are options under
// another name.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/vexocam_option.h"
#include "camera_test_support.h"
#include "export_test_support.h"
#include "pipeline/pixel_format.h"
#include "pipeline/pl_settings.h"

namespace zecam::test {
namespace {

constexpr uint32_t kBlackLevelSensor = OptionCode(VexocamOption::BLACKLEVEL_SENSOR);
// A second put of the same value is not tried.
constexpr HRESULT kNotTried = 0x7EADBEEF;

enum class Rig {
  kColour8,     // colour, 8-bit only, no triggers
  kColour14,    // colour, 8 and 14 bits, black level, conversion gain, software trigger,
                // fan and cooler
  kMono12,      // monochrome, 8 and 12 bits, black level, three conversion gains, both
                // trigger kinds, I/O lines and a device with extended control
  kMono12Bare,  // kMono12 on a device without extended control
  kCurve,       // kColour8 with the tone-curve capability
  kWideOnly,    // colour, only the 12-bit packed mosaic (format 10)
  kWheel,       // the filter wheel
};

const char* RigName(Rig rig) {
  switch (rig) {
    case Rig::kColour8:
      return "colour8";
    case Rig::kColour14:
      return "colour14";
    case Rig::kMono12:
      return "mono12";
    case Rig::kMono12Bare:
      return "mono12bare";
    case Rig::kCurve:
      return "curve";
    case Rig::kWideOnly:
      return "wideonly";
    case Rig::kWheel:
      return "wheel";
  }
  return "?";
}

const CameraModel& ModelOf(Rig rig) {
  static const CameraModel colour8(0);
  static const CameraModel colour14(kModelRaw14 | kModelBlackLevel | kModelCg | kModelTrigSoft |
                                    kModelFan | kModelTecOnOff | kModelTecTarget);
  static const CameraModel mono12(kModelMono | kModelRaw12 | kModelBlackLevel | kModelCg |
                                      kModelCgHdr | kModelTrigSoft | kModelTrigExt,
                                  2, /*io_lines=*/2);
  static const CameraModel curve = [] {
    CameraModel m(0);
    m.desc.curve_supported = 1;
    return m;
  }();
  static const CameraModel wide_only = [] {
    CameraModel m(PixelFormatFlag(10));
    m.desc.pub.flag &= ~kFormat0;
    return m;
  }();
  static const CameraModel wheel(kModelFilterWheel);
  switch (rig) {
    case Rig::kColour8:
      return colour8;
    case Rig::kColour14:
      return colour14;
    case Rig::kMono12:
    case Rig::kMono12Bare:
      return mono12;
    case Rig::kCurve:
      return curve;
    case Rig::kWideOnly:
      return wide_only;
    case Rig::kWheel:
      return wheel;
  }
  return colour8;
}

std::unique_ptr<FakeCamera> MakeRig(Rig rig) {
  auto cam = MakeCamera<FakeCamera>(ModelOf(rig).desc, NewConfig());
  cam->hw().ext_control = rig == Rig::kMono12;
  return cam;
}

struct Step {
  uint32_t code;
  int32_t value;
};

struct OptionCase {
  Rig rig;
  uint32_t code;
  int32_t value;
  HRESULT put;
  HRESULT get;    // get_Option of the code after the put
  int32_t got;    // the value it reads, when it succeeds
  HRESULT again;  // the same put once more
  std::optional<Step> before = std::nullopt;  // a put that comes first and succeeds
};

std::string Describe(const OptionCase& c) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: put(%u, %d)", RigName(c.rig), c.code, c.value);
  std::string out = text;
  if (c.before) out += " after put(" + std::to_string(c.before->code) + ", " +
                       std::to_string(c.before->value) + ")";
  return out;
}

class OptionTable : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, PutThenGet) {
  const OptionCase& c = GetParam();
  SCOPED_TRACE(Describe(c));
  auto cam = MakeRig(c.rig);
  if (c.before) {
    ASSERT_TRUE(Succeeded(cam->put_Option(c.before->code, c.before->value)));
  }
  EXPECT_EQ(cam->put_Option(c.code, c.value), c.put);
  int32_t value = 0x5A5A5A5A;
  EXPECT_EQ(cam->get_Option(c.code, &value), c.get);
  if (Succeeded(c.get))
    EXPECT_EQ(value, c.got);
  else
    EXPECT_EQ(value, 0x5A5A5A5A) << "a refused get writes nothing";
  if (c.again != kNotTried) {
    EXPECT_EQ(cam->put_Option(c.code, c.value), c.again);
  }
}

constexpr HRESULT kOk = S_OK, kSame = S_FALSE, kInvalid = E_INVALIDARG, kNo = E_NOTIMPL,
                  kNow = E_UNEXPECTED;
constexpr int32_t kSharpest = static_cast<int32_t>(500u | 10u << 16 | 200u << 24);
constexpr Rig kC8 = Rig::kColour8, kC14 = Rig::kColour14, kM12 = Rig::kMono12,
              kBare = Rig::kMono12Bare, kCurve = Rig::kCurve, kWide = Rig::kWideOnly,
              kWheel = Rig::kWheel;

const OptionCase kCases[] = {
    // Codes without an option.
    {kC8, 0, 1, kInvalid, kInvalid, 0, kNotTried},
    {kC8, 3, 1, kInvalid, kInvalid, 0, kNotTried},
    {kC8, 60, 1, kInvalid, kInvalid, 0, kNotTried},
    {kC8, 86, 1, kInvalid, kInvalid, 0, kNotTried},
    {kC8, 0x03000001, 1, kInvalid, kInvalid, 0, kNotTried},
    {kC8, 0x80000001, 1, kInvalid, kInvalid, 0, kNotTried},
    // The filter wheel has only its slot and position.
    {kWheel, 1, 500, kNo, kNo, 0, kNotTried},
    {kWheel, 5, 1, kNo, kNo, 0, kNotTried},
    {kWheel, 0, 1, kNo, kNo, 0, kNotTried},
    // 1 NOFRAME_TIMEOUT: 0, 1 or at least 500 ms.
    {kC8, 1, 500, kOk, kOk, 500, kSame},
    {kC8, 1, 1, kOk, kOk, 1, kSame},
    {kC8, 1, 0, kOk, kOk, 0, kSame, Step{1, 500}},
    {kC8, 1, 0, kSame, kOk, 0, kSame},
    {kC8, 1, 2, kInvalid, kOk, 0, kNotTried},
    {kC8, 1, 499, kInvalid, kOk, 0, kNotTried},
    {kC8, 1, -1, kInvalid, kOk, 0, kNotTried},
    // 2 THREAD_PRIORITY: policy << 16 | priority within the policy's range.
    {kC8, 2, 0, kOk, kOk, 0, kSame},
    {kC8, 2, 1 << 16 | 10, kOk, kOk, 1 << 16 | 10, kSame},
    {kC8, 2, 2 << 16 | 99, kOk, kOk, 2 << 16 | 99, kSame},
    {kC8, 2, 5, kInvalid, kOk, -1, kNotTried},
    {kC8, 2, 1 << 16 | 100, kInvalid, kOk, -1, kNotTried},
    {kC8, 2, 3 << 16, kInvalid, kOk, -1, kNotTried},
    {kC8, 2, -1, kInvalid, kOk, -1, kNotTried},
    // 4 RAW, 5 HISTOGRAM (always S_OK).
    {kC8, 4, 7, kOk, kOk, 1, kSame},
    {kC8, 4, 0, kSame, kOk, 0, kNotTried},
    {kC8, 5, 3, kOk, kOk, 1, kOk},
    // 6 BITDEPTH: gated by a wide format.
    {kC8, 6, 1, kNo, kNo, 0, kNotTried},
    {kC14, 6, 1, kOk, kOk, 1, kSame},
    {kC14, 6, 0, kSame, kOk, 0, kNotTried},
    {kC14, 6, 0, kOk, kOk, 0, kSame, Step{6, 1}},
    {kM12, 6, 9, kOk, kOk, 1, kSame},
    {kWide, 6, 0, kInvalid, kOk, 1, kNotTried},
    {kWide, 6, 1, kSame, kOk, 1, kNotTried},
    // 7 FAN, 8 TEC, 15 TECTARGET: the typed setters (the device is present,
    // so they reach it without a stream).
    {kC8, 7, 1, kNo, kNo, 0, kNotTried},
    {kC14, 7, 0x10002, kOk, kOk, 2, kNotTried},
    {kC14, 7, 4, kInvalid, kOk, 1, kNotTried},
    {kC8, 8, 1, kNo, kNo, 0, kNotTried},
    {kC14, 8, 5, kOk, kOk, 1, kNotTried},
    {kC8, 15, 100, kNo, kNo, 0, kNotTried},
    {kC14, 15, -55, kOk, kOk, -55, kNotTried},
    {kC14, 15, 401, kInvalid, kOk, 0, kNotTried},
    // 9 LINEAR: bit 2 of the pipeline flags (set in the engine's defaults).
    {kC8, 9, 0, kOk, kOk, 0, kOk},
    {kC8, 9, 1, kOk, kOk, 1, kOk, Step{9, 0}},
    // 10 CURVE: no model row has tone curves; a test row does.
    {kC8, 10, 1, kNo, kNo, 0, kNotTried},
    {kC8, 10, 0, kSame, kNo, 0, kNotTried},
    // (the engine starts with the filmic curve)
    {kCurve, 10, 1, kOk, kOk, 1, kSame},
    {kCurve, 10, 2, kSame, kOk, 2, kNotTried},
    {kCurve, 10, 0, kOk, kOk, 0, kSame},
    {kCurve, 10, 2, kOk, kOk, 2, kSame, Step{10, 1}},
    {kCurve, 10, 3, kInvalid, kOk, 2, kNotTried},
    // 11 TRIGGER: 0 video, 1 software, 2 external, 3 external with the
    // extended-control mark.
    {kC8, 11, 1, kOk, kOk, 1, kSame},
    {kC8, 11, 2, kNo, kOk, 0, kNotTried},
    {kC8, 11, 3, kNo, kOk, 0, kNotTried},
    {kC8, 11, 4, kInvalid, kOk, 0, kNotTried},
    {kC8, 11, -1, kInvalid, kOk, 0, kNotTried},
    {kC14, 11, 1, kOk, kOk, 1, kSame},
    {kC14, 11, 2, kNo, kOk, 0, kNotTried},
    {kM12, 11, 3, kOk, kOk, 3, kSame},
    {kM12, 11, 2, kOk, kOk, 2, kSame, Step{11, 3}},
    {kM12, 11, 3, kOk, kOk, 3, kSame, Step{11, 2}},
    {kBare, 11, 3, kNo, kOk, 0, kNotTried},
    {kBare, 11, 2, kOk, kOk, 2, kSame},
    // 12 RGB: 16-bit forms need a wide format, grey forms a monochrome model.
    {kC8, 12, 2, kOk, kOk, 2, kSame},
    {kC8, 12, 1, kNo, kOk, 0, kNotTried},
    {kC8, 12, 3, kNo, kOk, 0, kNotTried},
    {kC8, 12, 6, kInvalid, kOk, 0, kNotTried},
    {kC14, 12, 1, kOk, kOk, 1, kSame},
    {kC14, 12, 5, kOk, kOk, 5, kSame},
    {kC14, 12, 4, kNo, kOk, 0, kNotTried},
    {kM12, 12, 3, kOk, kOk, 3, kSame},
    {kM12, 12, 4, kOk, kOk, 4, kSame},
    // 13 COLORMATIX, 14 WBGAIN: colour models, on by default.
    {kC8, 13, 0, kOk, kOk, 0, kSame},
    {kC8, 13, 9, kSame, kOk, 1, kNotTried},
    {kM12, 13, 0, kNo, kNo, 0, kNotTried},
    {kC8, 14, 0, kOk, kOk, 0, kSame},
    {kM12, 14, 0, kNo, kNo, 0, kNotTried},
    // 16 AUTOEXP_POLICY: 0 to 3 in the engine.
    {kC8, 16, 3, kOk, kOk, 3, kSame},
    {kC8, 16, 4, kInvalid, kOk, 1, kNotTried},
    // 17 FRAMERATE: 0 to 63, always S_OK.
    {kC8, 17, 30, kOk, kOk, 30, kOk},
    {kC8, 17, 63, kOk, kOk, 63, kOk},
    {kC8, 17, 64, kInvalid, kOk, 0, kNotTried},
    {kC8, 17, -1, kInvalid, kOk, 0, kNotTried},
    // 18 DEMOSAIC, 19 DEMOSAIC_VIDEO, 20 DEMOSAIC_STILL: methods 0 to 4 by the
    // value's low byte.
    {kC8, 18, 2, kOk, kOk, 2, kSame},
    {kC8, 18, 5, kInvalid, kOk, 0, kNotTried},
    {kC8, 18, 258, kSame, kOk, 2, kSame, Step{18, 2}},
    {kC8, 19, 260, kOk, kOk, 4, kOk},
    {kC8, 19, 4, kOk, kOk, 4, kSame},
    {kC8, 20, 3, kOk, kOk, 3, kSame},
    {kM12, 18, 1, kNo, kNo, 0, kNotTried},
    {kM12, 19, 1, kNo, kNo, 0, kNotTried},
    // 21 BLACKLEVEL: 8-bit units while a wide model delivers 8 bits, else
    // sensor units; 31 in 8-bit units at most.  The controller records the
    // level and answers S_FALSE until the stream runs.
    {kC8, 21, 5, kNo, kNo, 0, kNotTried},
    {kC14, 21, 31, kSame, kOk, 31, kSame},
    {kC14, 21, 32, kInvalid, kOk, 0, kNotTried},
    {kC14, 21, -1, kInvalid, kOk, 0, kNotTried},
    {kC14, 21, 1984, kSame, kOk, 1984, kSame, Step{6, 1}},
    {kC14, 21, 1985, kInvalid, kOk, 0, kNotTried, Step{6, 1}},
    {kC14, 21, 0, kSame, kOk, 0, kNotTried},
    {kM12, 21, 31, kSame, kOk, 31, kSame},
    // 0x80000015: always sensor units.
    {kC14, kBlackLevelSensor, 1984, kSame, kOk, 1984, kSame},
    {kC14, kBlackLevelSensor, 65541, kInvalid, kOk, 0, kNotTried},
    {kC14, kBlackLevelSensor, 1985, kInvalid, kOk, 0, kNotTried},
    {kC14, kBlackLevelSensor, -1, kInvalid, kOk, 0, kNotTried},
    {kM12, kBlackLevelSensor, 496, kSame, kOk, 496, kSame},
    {kC8, kBlackLevelSensor, 5, kNo, kNo, 0, kNotTried},
    // 22 MULTITHREAD: the whole value against the stored 0 or 1.
    {kC8, 22, 0, kOk, kOk, 0, kSame},
    {kC8, 22, 5, kOk, kOk, 1, kOk},
    {kC8, 22, 1, kSame, kOk, 1, kNotTried},
    // 23 BINNING: factor in the low nibble, method in the high one.
    {kC8, 23, 2, kOk, kOk, 2, kSame},
    {kC8, 23, 0x81, kOk, kOk, 1, kSame, Step{23, 2}},
    {kC8, 23, 0x81, kSame, kOk, 1, kNotTried},
    {kC8, 23, 0x88, kOk, kOk, 0x88, kSame},
    {kC8, 23, 0x42, kNo, kOk, 1, kNotTried},
    {kC8, 23, 0x42, kOk, kOk, 0x42, kSame, Step{4, 1}},
    {kC8, 23, 0x23, kInvalid, kOk, 1, kNotTried},
    {kC8, 23, 9, kInvalid, kOk, 1, kNotTried},
    {kC8, 23, 0, kInvalid, kOk, 1, kNotTried},
    {kC8, 23, 0x102, kInvalid, kOk, 1, kNotTried},
    // 24 ROTATE: always S_OK for the four angles.
    {kC8, 24, 90, kOk, kOk, 90, kOk},
    {kC8, 24, 180, kOk, kOk, 180, kOk},
    {kC8, 24, 45, kInvalid, kOk, 0, kNotTried},
    // 25 CG: 0 to 1, or 0 to 2 with the HDR gain; recorded until streaming.
    {kC8, 25, 1, kNo, kNo, 0, kNotTried},
    {kC14, 25, 1, kSame, kOk, 1, kSame},
    {kC14, 25, 2, kInvalid, kOk, 0, kNotTried},
    {kM12, 25, 2, kSame, kOk, 2, kSame},
    {kM12, 25, 3, kInvalid, kOk, 0, kNotTried},
    // 26 PIXEL_FORMAT.
    {kC8, 26, 0, kSame, kOk, 0, kNotTried},
    {kC8, 26, 3, kNo, kOk, 0, kNotTried},
    {kC8, 26, 12, kInvalid, kOk, 0, kNotTried},
    {kC8, 26, -1, kInvalid, kOk, 0, kNotTried},
    {kC14, 26, 3, kOk, kOk, 3, kSame},
    {kC14, 26, 0, kOk, kOk, 0, kSame, Step{26, 3}},
    {kM12, 26, 2, kOk, kOk, 2, kSame},
    // 27 FFC_STATUS, 29 DFC_STATUS: no correction data yet.
    {kC8, 27, 1, kNow, kOk, 0, kNotTried},
    {kC8, 27, 0, kOk, kOk, 0, kOk},
    {kC8, 27, static_cast<int32_t>(0xFF000005u), kOk, kOk, 0, kOk},
    {kC8, 27, static_cast<int32_t>(0xFF000100u), kInvalid, kOk, 0, kNotTried},
    {kC8, 27, 7, kInvalid, kOk, 0, kNotTried},
    {kC8, 27, -1, kSame, kOk, 0, kNotTried},
    {kC8, 29, 1, kNow, kOk, 0, kNotTried},
    {kC8, 29, 0, kOk, kOk, 0, kOk},
    // 28 DDR_DEPTH: any of bits 2 to 4 (the monochrome bit among them);
    // stored, and S_FALSE until streaming sends it.
    {kC8, 28, 1, kNo, kOk, 0, kNotTried},
    {kM12, 28, 1, kSame, kOk, 1, kSame},
    {kM12, 28, -1, kSame, kOk, -1, kSame},
    {kM12, 28, 2, kInvalid, kOk, 0, kNotTried},
    // 30 SHARPENING: strength | radius << 16 | threshold << 24 in the engine.
    {kC8, 30, 10 | 3 << 16, kOk, kOk, 10 | 3 << 16, kOk},
    {kC8, 30, kSharpest, kOk, kOk, kSharpest, kOk},
    {kC8, 30, 5, kOk, kOk, 5 | 2 << 16, kOk},
    {kC8, 30, 501, kInvalid, kOk, 2 << 16, kNotTried},
    {kC8, 30, 1 | 11 << 16, kInvalid, kOk, 2 << 16, kNotTried},
};

INSTANTIATE_TEST_SUITE_P(Codes, OptionTable, testing::ValuesIn(kCases));

// --- Check order ---------------------------------------------------------------------------

TEST(OptionChecks, AGettersNullPointerComesAfterItsGate) {
  auto colour8 = MakeRig(Rig::kColour8);
  auto colour14 = MakeRig(Rig::kColour14);
  for (uint32_t code : {6u, 7u, 8u, 15u, 21u, 25u, kBlackLevelSensor})
    EXPECT_EQ(colour8->get_Option(code, nullptr), E_NOTIMPL) << code;
  EXPECT_EQ(colour8->get_Option(10, nullptr), E_NOTIMPL);
  for (uint32_t code : {1u, 2u, 4u, 5u, 11u, 12u, 16u, 17u, 22u, 23u, 24u, 26u, 27u, 28u, 30u})
    EXPECT_EQ(colour8->get_Option(code, nullptr), E_POINTER) << code;
  for (uint32_t code : {6u, 7u, 8u, 15u, 21u, 25u, kBlackLevelSensor})
    EXPECT_EQ(colour14->get_Option(code, nullptr), E_POINTER) << code;
  EXPECT_EQ(colour8->get_Option(0, nullptr), E_INVALIDARG);
}

// The level goes to the controller in sensor units.
TEST(OptionChecks, BlackLevelInEightBitUnitsIsShiftedToTheSensorsDepth) {
  auto cam = MakeRig(Rig::kColour14);
  ASSERT_TRUE(Succeeded(cam->put_Option(21, 31)));
  EXPECT_EQ(cam->pl->blackLevel, 1984);
  int32_t sensor = 0;
  ASSERT_EQ(cam->get_Option(kBlackLevelSensor, &sensor), S_OK);
  EXPECT_EQ(sensor, 1984);
  ASSERT_TRUE(Succeeded(cam->put_Option(kBlackLevelSensor, 64)));
  int32_t eight = 0;
  ASSERT_EQ(cam->get_Option(21, &eight), S_OK);
  EXPECT_EQ(eight, 1);

  auto mono = MakeRig(Rig::kMono12);
  ASSERT_TRUE(Succeeded(mono->put_Option(21, 31)));
  EXPECT_EQ(mono->pl->blackLevel, 496);
}

// A setting that only pays at the next start, or a refusal, changes nothing
// the threads read now.
TEST(OptionChecks, FrameRateKeepsItsPeriod) {
  auto cam = MakeRig(Rig::kColour8);
  for (const auto& [fps, period] : {std::pair{30, 3u}, {10, 10u}, {1, 100u}, {63, 1u}, {0, 0u}}) {
    ASSERT_EQ(cam->put_Option(17, fps), S_OK);
    EXPECT_EQ(cam->frameRateLimiter.Period(), period) << fps;
  }
  ASSERT_EQ(cam->put_Option(17, 30), S_OK);
  EXPECT_EQ(cam->put_Option(17, 64), E_INVALIDARG);
  EXPECT_EQ(cam->frameRateLimiter.Period(), 3u);
}

// While stopped the engine of the old format stays until the next start;
// a switch back before it must still be taken.
TEST(OptionChecks, BitDepthBackAndForthWhileStopped) {
  auto cam = MakeRig(Rig::kColour14);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(cam->put_Option(6, 1), S_OK);
    EXPECT_EQ(cam->pl->pixelFormat, 3);
    ASSERT_EQ(cam->put_Option(6, 0), S_OK);
    EXPECT_EQ(cam->pl->pixelFormat, 0);
  }
}

TEST(OptionChecks, DemosaicReadsTheCommonMethodOnly) {
  auto cam = MakeRig(Rig::kColour8);
  ASSERT_EQ(cam->put_Option(19, 2), S_OK);
  ASSERT_EQ(cam->put_Option(20, 3), S_OK);
  int32_t method = -1;
  EXPECT_EQ(cam->get_Option(18, &method), E_INVALIDARG) << "video and still differ";
  ASSERT_EQ(cam->put_Option(18, 3), S_OK);
  ASSERT_EQ(cam->get_Option(18, &method), S_OK);
  EXPECT_EQ(method, 3);

  // Without still resolutions DEMOSAIC reads the video method.
  CameraModel video_only(0, /*still=*/0);
  auto no_still = MakeCamera<FakeCamera>(video_only.desc, NewConfig());
  ASSERT_EQ(no_still->put_Option(19, 2), S_OK);
  ASSERT_EQ(no_still->get_Option(18, &method), S_OK);
  EXPECT_EQ(method, 2);
}

TEST(OptionChecks, BinningForgetsTheCorrectionData) {
  auto cam = MakeRig(Rig::kColour8);
  cam->pl->Engine8()->ffcPresent = 1;
  cam->pl->Engine8()->dfcPresent = 1;
  cam->pl->Engine8()->dfcEnabled = 1;
  int32_t ffc = 0, dfc = 0;
  ASSERT_EQ(cam->get_Option(27, &ffc), S_OK);
  ASSERT_EQ(cam->get_Option(29, &dfc), S_OK);
  EXPECT_EQ(ffc, 2) << "data, correction off";
  EXPECT_EQ(dfc, 1) << "data, correction on";
  ASSERT_EQ(cam->put_Option(23, 2), S_OK);
  ASSERT_EQ(cam->get_Option(27, &ffc), S_OK);
  ASSERT_EQ(cam->get_Option(29, &dfc), S_OK);
  EXPECT_EQ(ffc, 0);
  EXPECT_EQ(dfc, 0);
}

TEST(OptionChecks, StatusWordShowsACaptureInProgress) {
  auto cam = MakeRig(Rig::kColour8);
  PlEngine8& e = *cam->pl->Engine8();
  e.dfcCapturing = 1;
  e.dfcAverage = 8;
  e.dfcCount = 3;
  int32_t word = 0;
  ASSERT_EQ(cam->get_DfcStatus(&word), S_OK);
  EXPECT_EQ(word, 8 << 16 | 3 << 8);
  EXPECT_EQ(cam->get_DfcStatus(nullptr), E_POINTER);
  EXPECT_EQ(cam->get_FfcStatus(nullptr), E_POINTER);
}

TEST(OptionChecks, WithoutAnEngineTheEngineOptionsAreRefused) {
  auto cam = MakeRig(Rig::kColour8);
  cam->pl->PL_Delete();
  int32_t value = 0;
  EXPECT_EQ(cam->put_Option(16, 2), E_UNEXPECTED);
  EXPECT_EQ(cam->get_Option(16, &value), E_UNEXPECTED);
  EXPECT_EQ(cam->put_Option(18, 2), E_UNEXPECTED);
  EXPECT_EQ(cam->put_Option(19, 2), E_UNEXPECTED);
  EXPECT_EQ(cam->get_Option(27, &value), E_UNEXPECTED);
  EXPECT_EQ(cam->put_Option(9, 1), E_UNEXPECTED);
  EXPECT_EQ(cam->get_Option(30, &value), S_OK);
  EXPECT_EQ(value, 0);

  auto curve = MakeRig(Rig::kCurve);
  curve->pl->PL_Delete();
  EXPECT_EQ(curve->put_Option(10, 1), E_UNEXPECTED);
}

// --- Typed operations ------------------------------------------------------------------------

TEST(OptionTwins, TypedOperationsAreTheOptions) {
  auto cam = MakeRig(Rig::kColour14);
  int32_t value = -1;
  ASSERT_EQ(cam->get_BitDepth(&value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(cam->put_BitDepth(7), S_OK);
  ASSERT_EQ(cam->get_BitDepth(&value), S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(cam->put_BitDepth(1), S_FALSE);
  ASSERT_EQ(cam->get_PixelFormat(&value), S_OK);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(cam->put_PixelFormat(0), S_OK);
  EXPECT_EQ(cam->put_PixelFormat(2), E_NOTIMPL);
  EXPECT_EQ(cam->get_PixelFormat(nullptr), E_POINTER);
  EXPECT_EQ(cam->get_BitDepth(nullptr), E_POINTER);

  EXPECT_EQ(cam->put_FfcStatus(1), E_UNEXPECTED);
  EXPECT_EQ(cam->put_DfcStatus(0), S_OK);

  // Without wide formats the typed getter reads 0 where the option is gated.
  auto colour8 = MakeRig(Rig::kColour8);
  ASSERT_EQ(colour8->get_BitDepth(&value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(colour8->put_BitDepth(1), E_NOTIMPL);
}

TEST(OptionTwins, PipelineFlagsReachTheEngine) {
  auto cam = MakeRig(Rig::kColour8);
  BaseImpl& api = *cam;
  EXPECT_EQ(api.put_PipelineFlags(0x13), S_OK);
  int32_t flags = 0;
  ASSERT_EQ(api.get_PipelineFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0x13);
  EXPECT_EQ(cam->pl->Engine8()->settings.pipelineFlags, 0x13);
  EXPECT_EQ(api.get_PipelineFlags(nullptr), E_POINTER);
  int32_t linear = 0;
  ASSERT_EQ(api.get_Option(9, &linear), S_OK);
  EXPECT_EQ(linear, 0);
  ASSERT_EQ(api.put_Option(9, 1), S_OK);
  ASSERT_EQ(api.get_PipelineFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0x17) << "only bit 2 changes";
}

// --- Log lines -------------------------------------------------------------------------------

struct LogCase {
  Rig rig;
  uint32_t code;
  int32_t value;
  std::vector<std::string> lines;  // the "putOption" lines, in order
};

TEST(OptionLog, TheSetterNamesTheOptionBeforeItsChecks) {
  const LogCase cases[] = {
      {kC8, 1, 500, {"putOption: NOFRAME_TIMEOUT = 500"}},
      {kC8, 1, 499, {"putOption: NOFRAME_TIMEOUT = 499"}},
      {kC8, 23, 0x42, {"putOption: BINNING = 0x00000042"}},
      {kC8, 6, 1, {"putOption: BITDEPTH = 1"}},
      {kC14, 6, 0, {"putOption: BITDEPTH = 0", "putOption: BITDEPTH, ignore, 0"}},
      {kC14, kBlackLevelSensor, 65541, {"putOption: BLACKLEVEL= 65541"}},
      {kC14, 21, -1, {"putOption: BLACKLEVEL = -1"}},
      {kC8, 27, 1, {}},
      {kC8, 29, 0, {}},
      {kC8, 0, 1, {}},
      {kC8, 86, 1, {}},
      {kWheel, 5, 1, {}},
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

TEST(OptionLog, GettersWriteNoLine) {
  auto cam = MakeRig(Rig::kColour14);
  TraceLog& log = TraceLog::Get();
  log.Take();
  int32_t value = 0;
  for (uint32_t code = 0; code <= 30; ++code) cam->get_Option(code, &value);
  for (const std::string& line : log.Take()) EXPECT_EQ(line.rfind("putOption", 0), std::string::npos) << line;
}

}  // namespace
}  // namespace zecam::test
