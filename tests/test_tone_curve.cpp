// Tone tables and tone curves: known answers of the filmic and the fixed
// curves, the contrast, brightness and gamma chain and its order, the curve
// in force, the tone table an engine publishes or hands to an image-signal
// processor, and the table dumps.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "api/log.h"
#include "api/zecam.h"
#include "file_text.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_table_builders.h"
#include "pipeline/tone_curve.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

// Runs the tone builder once and returns the whole table of 2^bits entries. Settings are given in
// the order contrast, brightness, gamma, and a null curve means that none is folded in. The sample
// type is independent of the depth, so eight bits can also be built in 16-bit entries.
template <typename T>
std::vector<T> Tone(int bits, ToneSettings settings, const T* curve = nullptr) {
  std::vector<T> table(size_t{1} << bits);
  std::vector<uint16_t> scratch(ToneScratchEntries(bits));
  CalcToneCurveLut(table.data(), bits, settings, curve, scratch.data());
  return table;
}

// Non-decreasing is enough: equal neighbours pass, as they must in a curve that saturates before
// its last entry.
template <typename T>
bool Monotone(const T* table, size_t entries) {
  for (size_t i = 1; i < entries; ++i)
    if (table[i] < table[i - 1]) return false;
  return true;
}

// Builds the filmic curve apart from any engine, so the tests below can compare an engine's stored
// curve with it by value.
template <typename T>
std::vector<T> Filmic(int bits) {
  std::vector<T> table(size_t{1} << bits);
  GenerateACESCurve(bits, table.data());
  return table;
}

// --- Curves ------------------------------------------------------------------

TEST(FilmicCurve, KnownAnswersAtEightAndTwelveBits) {
  const std::vector<uint8_t> c8 = Filmic<uint8_t>(8);
  // The filmic curve does not start at zero: black maps to 1 at eight bits and to 16 at twelve.
  EXPECT_EQ(std::vector<uint8_t>(c8.begin(), c8.begin() + 8),
            (std::vector<uint8_t>{1, 2, 4, 6, 9, 12, 15, 18}));
  EXPECT_EQ(c8[64], 134);
  EXPECT_EQ(c8[128], 199);
  EXPECT_EQ(c8[192], 234);
  EXPECT_EQ(c8[255], 255);
  const std::vector<uint16_t> c12 = Filmic<uint16_t>(12);
  EXPECT_EQ(std::vector<uint16_t>(c12.begin(), c12.begin() + 4),
            (std::vector<uint16_t>{16, 17, 18, 20}));
  EXPECT_EQ(c12[2048], 3193);
  EXPECT_EQ(c12[4095], 4095);
  // Each depth is checked for shape and full scale only. At 10 bits, for example, the last entry
  // must be 1023.
  for (int bits : {10, 12, 14, 16}) {
    const std::vector<uint16_t> c = Filmic<uint16_t>(bits);
    EXPECT_TRUE(Monotone(c.data(), c.size())) << bits;
    EXPECT_EQ(c.back(), (1u << bits) - 1) << bits;
  }
}

TEST(FixedCurve, EightBitTable) {
  const uint8_t* t = FixedToneCurve8();
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[2], 1);
  EXPECT_EQ(t[4], 3);
  EXPECT_EQ(t[64], 115);
  EXPECT_EQ(t[128], 194);
  // Together with the entry for 248 and the monotone check, this fixes 249 as the first input that
  // reaches 255; all inputs above it stay there.
  EXPECT_EQ(t[249], 255);
  EXPECT_EQ(t[248], 254);
  EXPECT_TRUE(Monotone(t, 256));
}

// Where a deeper fixed table leaves zero and where it first reaches full scale, as indices. At 12
// bits, entries 0 to 17 are zero, entry 18 is the first above it, and 4095 is first reached at
// entry 3997.
struct DeepFixed {
  int bits;
  size_t first_non_zero;
  size_t first_max;
};

class FixedCurveDepth : public ::testing::TestWithParam<DeepFixed> {};

TEST_P(FixedCurveDepth, InterpolatesTheEightBitTableMonotonically) {
  const DeepFixed& d = GetParam();
  const uint16_t* t = FixedToneCurve16(d.bits);
  ASSERT_NE(t, nullptr);
  const size_t n = size_t{1} << d.bits;
  size_t non_zero = 0, max = 0;
  while (t[non_zero] == 0) ++non_zero;
  while (t[max] != n - 1) ++max;
  EXPECT_EQ(non_zero, d.first_non_zero);
  EXPECT_EQ(max, d.first_max);
  EXPECT_TRUE(Monotone(t, n));
  EXPECT_EQ(t[n - 1], n - 1);
}

INSTANTIATE_TEST_SUITE_P(Depths, FixedCurveDepth,
                         ::testing::Values(DeepFixed{10, 5, 999}, DeepFixed{12, 18, 3997},
                                           DeepFixed{14, 68, 15995}, DeepFixed{16, 264, 63987}));

TEST(FixedCurve, SixteenBitTablePassesThroughTheEightBitPoints) {
  const uint16_t* t16 = FixedToneCurve16(16);
  const uint8_t* t8 = FixedToneCurve8();
  // 257 is 65535 / 255, so it scales both an eight-bit index and an eight-bit value to 16 bits.
  // Input 64 gives 115 in the byte table, so entry 16448 must be 29555.
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(t16[257 * i], 257 * t8[i]) << i;
  // A depth without a 16-bit fixed table gives null, and that includes eight bits, whose table
  // comes from FixedToneCurve8.
  EXPECT_EQ(FixedToneCurve16(11), nullptr);
  EXPECT_EQ(FixedToneCurve16(8), nullptr);
}

// --- The tone chain ----------------------------------------------------------

TEST(ToneTable, NeutralIsTheIdentityAtEveryDepth) {
  const std::vector<uint8_t> t8 = Tone<uint8_t>(8, {});
  for (size_t i = 0; i < t8.size(); ++i) ASSERT_EQ(t8[i], i);
  for (int bits : {8, 10, 12, 14, 16}) {
    const std::vector<uint16_t> t = Tone<uint16_t>(bits, {});
    for (size_t i = 0; i < t.size(); ++i) ASSERT_EQ(t[i], i) << bits;
  }
}

TEST(ToneTable, KnownAnswers) {
  const std::vector<uint8_t> bright = Tone<uint8_t>(8, {0, 64, 100});
  // Brightness +64 scales by 255 / 127, where 127 = 255 - 2 x 64. Input 127 lands exactly on 255,
  // and input 126 gives 252.99, which is cut to 252, not rounded.
  EXPECT_EQ(bright[127], 255);  // 255 / 127 x 127
  EXPECT_EQ(bright[126], 252);
  EXPECT_EQ(bright[0], 0);
  const std::vector<uint8_t> dark = Tone<uint8_t>(8, {0, -64, 100});
  EXPECT_EQ(dark[255], 127);  // 255 + (255 x -128) / 255
  // The amount taken off is 128 x 128 / 255 = 64.25, cut to 64, which leaves 64.
  EXPECT_EQ(dark[128], 64);
  // Both gamma answers fit 255 x (v / 255)^(gamma / 100), cut to a whole number: input 1 at gamma
  // 20 gives 84.2, and input 128 at gamma 180 gives 73.8. Values below 100 therefore lift the dark
  // tones and values above 100 lower them.
  EXPECT_EQ(Tone<uint8_t>(8, {0, 0, 20})[1], 84);
  EXPECT_EQ(Tone<uint8_t>(8, {0, 0, 180})[128], 73);
  const std::vector<uint8_t> contrast = Tone<uint8_t>(8, {100, 0, 100});
  EXPECT_EQ(contrast[0], 0);
  EXPECT_EQ(contrast[128], 128);  // the pivot
  EXPECT_EQ(contrast[200], 228);
  EXPECT_EQ(contrast[255], 255);
  // Brightness divides by 255 at every depth.
  const std::vector<uint16_t> dark12 = Tone<uint16_t>(12, {0, -64, 100});
  // 4095 x 128 / 255 = 2055.5 is cut to 2055 before it is taken off, leaving 2040. Dividing by the
  // depth's own maximum would take off only 128.
  EXPECT_EQ(dark12[4095], 4095 - 2055);
  const std::vector<uint16_t> bright12 = Tone<uint16_t>(12, {0, 64, 100});
  // 2039 x 255 / 127 = 4094.06 still fits, while the next input gives 4096.06 and is clamped to
  // 4095.
  EXPECT_EQ(bright12[2039], 4094);
  EXPECT_EQ(bright12[2040], 4095);
}

// Builds each stage alone and looks the samples up through the single tables in turn. The combined
// table must equal this chain entry for entry, so each stage has to work on the previous stage's
// finished whole-number output.
TEST(ToneTable, ComposesContrastBrightnessGammaThenCurve) {
  auto check = [](auto sample, int bits) {
    using T = decltype(sample);
    const size_t n = size_t{1} << bits;
    const std::vector<T> c = Tone<T>(bits, {60, 0, 100});
    const std::vector<T> b = Tone<T>(bits, {0, -30, 100});
    const std::vector<T> g = Tone<T>(bits, {0, 0, 150});
    std::vector<T> k(n);
    // Seven is odd and n is a power of two, so this is a permutation: two different inputs never
    // share an output, and the curve cannot hide a difference in the stages before it. At eight
    // bits, entry 36 is 255 and entry 37 wraps to 6.
    for (size_t i = 0; i < n; ++i) k[i] = static_cast<T>((i * 7 + 3) % n);  // any table
    const std::vector<T> all = Tone<T>(bits, {60, -30, 150}, k.data());
    bool order_matters = false;
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(all[i], k[g[b[c[i]]]]) << bits << " " << i;
      // Compares with the first three stages reversed. If no entry differed, the equality above
      // would say nothing about the order.
      order_matters |= all[i] != k[c[b[g[i]]]];
    }
    EXPECT_TRUE(order_matters);
  };
  // The argument's value is unused; only its type selects the sample type inside the lambda.
  check(uint8_t{}, 8);
  check(uint16_t{}, 12);
}

// A log file holds the dumps; one per process, so only this test opens it.
TEST(ToneTable, DumpsItsTablesOnlyWhenAskedAtVerboseLevel) {
  char path[] = "/tmp/zecam-tone-XXXXXX";
  // mkstemp reserves a unique name and creates the file; the descriptor is closed because the
  // logger is given the path.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(S_OK, Zecam_log_File(path));
  const uint32_t flags = g_private_flag.load();
  // The dump flag alone, with the level bits cleared, must write nothing. The text already in the
  // file after opening serves as the baseline, so a header written by the logger would not count
  // as a dump.
  g_private_flag = (flags & ~kLogLevelBits) | kFlagTableDump;
  const std::string opened = ReadFile(path);
  Tone<uint8_t>(8, {10, 0, 100});
  EXPECT_EQ(ReadFile(path), opened);
  g_private_flag = (flags & ~kLogLevelBits) | kFlagTableDump | kFlagLogVerbose;
  const std::vector<uint8_t> t = Tone<uint8_t>(8, {10, 0, 100});
  // The flags are shared by the whole process, so they are restored before the checks on the dump.
  g_private_flag = flags;
  const std::string log = ReadFile(path);
  unlink(path);
  for (const char* name : {"LutContrast", "LutBright", "LutGamma", "FinalLut"}) {
    size_t lines = 0;
    for (size_t at = log.find(std::string(name) + ": ["); at != std::string::npos;
         at = log.find(std::string(name) + ": [", at + 1))
      ++lines;
    // 256 entries at eight to a line make 32 lines. Brightness and gamma are neutral here, yet
    // their tables are dumped too.
    EXPECT_EQ(lines, 32u) << name;
  }
  // No curve was passed to the builder, so there is no curve table to dump.
  EXPECT_EQ(log.find("CurveLut"), std::string::npos);
  // The last line starts at 31 x 8 = 248, so finding it with the returned table's values shows
  // that the dump reaches the end and matches the result.
  const std::string last =
      "FinalLut: [248] = " + std::to_string(t[248]) + ", [249] = " + std::to_string(t[249]);
  EXPECT_NE(log.find(last), std::string::npos) << log.substr(log.size() - 300);
}

// --- Engines -------------------------------------------------------------------

constexpr int kW = 16, kH = 8;
constexpr uint64_t kTwelveBit = Bit(13);
constexpr uint64_t kSixteenBit = Bit(15);

// A colour row that supports tone curves.
struct CurveModel : TestModel {
  explicit CurveModel(uint64_t flags) : TestModel(kFormat0 | flags, kW, kH) {
    desc.curve_supported = 1;
  }
};

TEST(EngineCurves, FilmicCurvesAreMadeAtCreationOnModelsWithCurves) {
  CurveModel m(kTwelveBit);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  const PlEngine8& e = *rig.pl.engine8;
  // The byte engine of a twelve-bit model holds both curves: one at its own depth, and one at the
  // sensor's depth, which the image-signal processor path folds into the table it sends.
  EXPECT_EQ(e.acesCurve8, Filmic<uint8_t>(8));
  EXPECT_EQ(e.acesCurve16, Filmic<uint16_t>(12));

  m.desc.curve_supported = 0;
  Rig plain(m.desc);
  plain.pl.PlbNew(nullptr);
  EXPECT_TRUE(plain.pl.engine8->acesCurve8.empty());
  EXPECT_TRUE(plain.pl.engine8->acesCurve16.empty());
}

// One choice of curve; expect names the table whose address PL_CurveTable must return, or "none"
// for null.
struct CurveCase {
  uint32_t mode;  // procFlags curve bits
  bool user;      // a caller's curve is installed
  const char* expect;
};

class CurveChoice : public ::testing::TestWithParam<CurveCase> {};

// Tables are told apart by address, not content, so the constant fill of the caller's curves does
// not matter. Each case runs on the byte engine and on the 16-bit engine of the same twelve-bit
// model.
TEST_P(CurveChoice, FollowsModeThenCallerCurve) {
  const CurveCase& c = GetParam();
  CurveModel m(kTwelveBit);
  std::vector<uint8_t> user8(256, 7);
  std::vector<uint16_t> user16(4096, 7);
  for (bool wide : {false, true}) {
    Rig rig(m.desc);
    if (c.user) {
      rig.pl.hooks.curve8 = user8.data();
      rig.pl.hooks.curve16 = user16.data();
    }
    rig.pl.pixelFormat = wide ? 2 : 0;
    rig.pl.PlbNew(nullptr);
    const void* got = nullptr;
    const void* user = nullptr;
    const void* fixed = nullptr;
    const void* filmic = nullptr;
    if (wide) {
      PlEngine16& e = *rig.pl.engine16;
      // The engine starts with a curve mode already set, so the old bits are cleared before the
      // case's bits go in; otherwise the two would combine.
      e.settings.procFlags = (e.settings.procFlags & ~kProcCurveMask) | c.mode;
      got = PL_CurveTable<uint16_t>(e, 12);
      user = user16.data();
      fixed = FixedToneCurve16(12);
      filmic = e.acesCurve16.data();
    } else {
      PlEngine8& e = *rig.pl.engine8;
      e.settings.procFlags = (e.settings.procFlags & ~kProcCurveMask) | c.mode;
      got = PL_CurveTable<uint8_t>(e, 8);
      user = user8.data();
      fixed = FixedToneCurve8();
      filmic = e.acesCurve8.data();
    }
    const std::string which = got == nullptr  ? "none"
                              : got == user   ? "user"
                              : got == fixed  ? "fixed"
                              : got == filmic ? "filmic"
                                              : "other";
    EXPECT_EQ(which, c.expect) << (wide ? "16-bit engine" : "8-bit engine");
  }
}

// The mode bits decide whether there is a curve at all: a caller's curve is ignored at mode 0 and
// replaces either built-in one otherwise. With both bits set and no caller's curve, the fixed
// curve wins.
INSTANTIATE_TEST_SUITE_P(Modes, CurveChoice,
                         ::testing::Values(CurveCase{0, true, "none"}, CurveCase{0, false, "none"},
                                           CurveCase{kProcCurve1, true, "user"},
                                           CurveCase{kProcCurve2, true, "user"},
                                           CurveCase{kProcCurve1, false, "fixed"},
                                           CurveCase{kProcCurve2, false, "filmic"},
                                           CurveCase{kProcCurve1 | kProcCurve2, false, "fixed"}));

TEST(EngineCurves, FixedCurveOfTheWorkingDepthShapesTheFrame) {
  for (const auto& [flags, format, bits] :
       {std::tuple{kTwelveBit, 2, 12}, std::tuple{kSixteenBit, 4, 16}}) {
    CurveModel m(flags);
    Rig rig(m.desc);
    rig.pl.pixelFormat = static_cast<uint8_t>(format);
    rig.pl.rgb = kOutRgb48;
    rig.pl.PlbNew(nullptr);
    PlEngine16& e = *rig.pl.engine16;
    e.settings.procFlags = (e.settings.procFlags & ~kProcCurveMask) | kProcCurve1;
    const uint16_t* fixed = FixedToneCurve16(bits);
    ASSERT_EQ(PL_CurveTable<uint16_t>(e, bits), fixed);
    const uint16_t v = static_cast<uint16_t>(bits == 12 ? 1000 : 16000);
    // A flat frame makes neighbouring samples equal, so the pixel in the middle depends on the
    // tone of v alone. The index below is the first sample of column 8, row 4: 3 x (4 x 16 + 8) =
    // 216.
    std::vector<uint16_t> raw(kW * kH, v), out(kW * 3 * kH);
    PL_ProcessFrame(&rig.pl, raw.data(), out.data(), nullptr, nullptr, 1, false);
    EXPECT_EQ(out[3 * (kH / 2 * kW + kW / 2)], fixed[v]) << bits;
  }
}

TEST(EngineTone, SoftwareTableLeavesTheCurveToItsStage) {
  CurveModel m(0);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  EXPECT_EQ(PL_SetContrastGamma(&e, 40, 60), 1);
  const auto tone = Published(e).tone;
  EXPECT_EQ(std::vector<uint8_t>(tone->lut.begin(), tone->lut.end()),
            Tone<uint8_t>(8, {40, 0, 60}));
  EXPECT_EQ(tone->contrast, 40);
  EXPECT_EQ(tone->gamma, 60);
  EXPECT_EQ(e.settings.contrast, 40);
  EXPECT_TRUE(rig.cam.Only({"IspSetGamma"}).empty());

  // The same values rebuild nothing.
  EXPECT_EQ(PL_SetContrastGamma(&e, 40, 60), 1);
  // The same table object, not merely an equal one, must still be published.
  EXPECT_EQ(Published(e).tone, tone);
  // Out-of-range values are clamped.
  EXPECT_EQ(PL_SetContrastGamma(&e, 500, 5), 1);
  EXPECT_EQ(e.settings.contrast, 100);
  EXPECT_EQ(e.settings.gamma, 20);
  // A null engine is refused with 0, whereas clamped values still return 1. The sample type is
  // spelled out because it cannot be deduced from nullptr.
  EXPECT_EQ(PL_SetContrastGamma<uint8_t>(nullptr, 0, 100), 0);
}

TEST(EngineTone, SixteenBitTableCoversEveryEntry) {
  TestModel m(kFormat0 | kTwelveBit, kW, kH);
  Rig rig(m.desc);
  rig.pl.pixelFormat = 2;
  rig.pl.PlbNew(nullptr);
  PlEngine16& e = *rig.pl.engine16;
  PL_SetContrastGamma(&e, 0, 50);
  const auto tone = Published(e).tone;
  const std::vector<uint16_t> expect = Tone<uint16_t>(12, {0, 0, 50});
  // The published table has an entry for every 16-bit sample, but only the first 4096 come from
  // the builder; the rest repeat the last of them.
  EXPECT_TRUE(std::equal(expect.begin(), expect.end(), tone->lut.begin()));
  // A sample above the depth reads the maximum's value.
  EXPECT_EQ(tone->lut[4096], expect[4095]);
  EXPECT_EQ(tone->lut[65535], expect[4095]);
}

// An ISP row: the device applies the tone table.
struct IspRig {
  IspRig(uint64_t flags, uint8_t format, bool skip_gamma) : model(kModelIsp | flags) {
    rig.reset(new Rig(model.desc));
    rig->cam.has_isp = true;
    rig->cam.skip_gamma = skip_gamma;
    rig->pl.hasIsp = 1;
    rig->pl.pixelFormat = format;
    rig->pl.PlbNew(nullptr);
    // Drops the calls recorded while the engine was created, so a test sees only those its own
    // change causes.
    rig->cam.calls.clear();
  }
  // Declared before the rig so that it is destroyed after it.
  CurveModel model;
  std::unique_ptr<Rig> rig;
};

TEST(IspTone, ByteEngineOfADeeperSensorSendsTheSensorDepthAndKeepsItsTable) {
  IspRig isp(kTwelveBit, 0, false);
  PlEngine8& e = *isp.rig->pl.engine8;
  const auto before = Published(e).tone;
  // A copy of the contents, since comparing the object alone would miss a table rewritten in
  // place.
  const std::vector<uint8_t> before_lut = before->lut;
  PL_SetContrastGamma(&e, 40, 100);
  EXPECT_EQ(isp.rig->cam.Only({"IspSetGamma"}), std::vector<std::string>{"IspSetGamma(12)"});
  // The filmic curve (the default mode) is folded in at the sensor's depth.
  EXPECT_EQ(isp.rig->cam.gamma_table, Tone<uint16_t>(12, {40, 0, 100}, e.acesCurve16.data()));
  EXPECT_EQ(Published(e).tone, before);
  EXPECT_EQ(before->lut, before_lut);
}

// When engine and sensor share a depth, one table serves both: the device receives it and the
// engine publishes it, with the curve folded in.
TEST(IspTone, EngineAtTheSensorDepthSendsItsOwnTableWithTheCurve) {
  IspRig isp(kTwelveBit, 2, false);
  PlEngine16& e = *isp.rig->pl.engine16;
  PL_SetContrastGamma(&e, -20, 130);
  EXPECT_EQ(isp.rig->cam.Only({"IspSetGamma"}), std::vector<std::string>{"IspSetGamma(12)"});
  const std::vector<uint16_t> expect = Tone<uint16_t>(12, {-20, 0, 130}, e.acesCurve16.data());
  EXPECT_EQ(isp.rig->cam.gamma_table, expect);
  const auto tone = Published(e).tone;
  EXPECT_TRUE(std::equal(expect.begin(), expect.end(), tone->lut.begin()));

  IspRig bytes(0, 0, false);
  PlEngine8& e8 = *bytes.rig->pl.engine8;
  PL_SetContrastGamma(&e8, 30, 100);
  EXPECT_EQ(bytes.rig->cam.Only({"IspSetGamma"}), std::vector<std::string>{"IspSetGamma(8)"});
  const std::vector<uint8_t> expect8 = Tone<uint8_t>(8, {30, 0, 100}, e8.acesCurve8.data());
  // The camera records the table in 16-bit entries, so the expected bytes are widened for the
  // comparison.
  EXPECT_EQ(bytes.rig->cam.gamma_table, std::vector<uint16_t>(expect8.begin(), expect8.end()));
}

TEST(IspTone, SkippedIspGammaGivesASoftwareTableWithoutTheCurve) {
  IspRig isp(0, 0, true);
  PlEngine8& e = *isp.rig->pl.engine8;
  ASSERT_TRUE(e.skipIspGamma);
  // Selects a curve on purpose: with a mode in force, its absence from the table and from the
  // frame below is a real result.
  e.settings.procFlags = (e.settings.procFlags & ~kProcCurveMask) | kProcCurve1;
  PL_UpdateToneLut(e);  // what the curve option does on ISP models
  PL_SetContrastGamma(&e, 50, 100);
  EXPECT_TRUE(isp.rig->cam.Only({"IspSetGamma"}).empty());
  const std::vector<uint8_t> expect = Tone<uint8_t>(8, {50, 0, 100});
  EXPECT_EQ(Published(e).tone->lut, expect);
  // The frame shows the tone table and no curve.
  std::vector<uint8_t> raw(kW * kH, 100), out(kW * 3 * kH);
  PL_ProcessFrame(&isp.rig->pl, raw.data(), out.data(), nullptr, 1, false);
  // If a later stage still applied the fixed curve, this sample would be that curve's entry for
  // expect[100] instead.
  EXPECT_EQ(out[3 * (kH / 2 * kW + kW / 2)], expect[100]);
}

}  // namespace
}  // namespace zecam::test
