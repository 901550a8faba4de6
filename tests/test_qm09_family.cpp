// Camera models QM09 to QM12 on the emulated bus: the four models in one
// table, each expectation told once by register role and checked on the
// V4 map (triples, QM09 and QM11) and the plain map (pairs, QM10 and
// QM12); the sensor tables' structure; the points where QM10 and QM12
// differ; frames of the full resolution.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "api/clock.h"
#include "device/usb_protocol.h"
#include "qh04_test_support.h"

namespace zecam {
namespace {

using namespace test;

// The order alternates the register maps: QM09 and QM11 stand for V4, QM10 and QM12 for plain.
// Loops over this table swap the camera behind cam_ on the way, so a body sets the format, index,
// trigger mode or line length it relies on after opening the model, not before the loop.
const FamilyModel* const kModels[] = {&kQM09Model, &kQM10Model, &kQM11Model, &kQM12Model};

// The enumerator is kV3 while the tests speak of V4. Map, Bulk and the test bodies go through this
// one comparison, so a further generation value would fall on the plain side until it is handled
// here.
bool IsV4(const FamilyModel& model) { return model.generation == Generation::kV3; }

// The fixture turns a register role into the journal text of the model under test. A test builds
// its expected text with these helpers, runs the call inside WritesOf or TrafficOf, and compares
// the strings, so order, request kind, register and value are checked together.
class QM09FamilyTest : public QH04CameraTest {
 protected:
  const QM09FamilyMap& Map(const FamilyModel& model) const {
    return IsV4(model) ? kQM09V4Map : kQM09PlainMap;
  }
  // The journal lines of a word of a bulk group: a triple (34) on V4, a
  // bulk pair (218) on the plain map.
  static int Bulk(const FamilyModel& model) { return IsV4(model) ? 34 : 218; }
  // A sensor word holds the register in its high byte and the value in its low byte: 0x3108 puts
  // 0x08 into register 0x31. Callers may therefore add a value below 0x100 to a base such as
  // 0x1800. Bank 0 is the default. Words that go out as single requests are built with RelayWord
  // and 11 instead.
  static std::string RelayIn(const FamilyModel& model, int word, int bank = 0) {
    return RelayWord(bank, word, Bulk(model));
  }
  // The same choice of request for an FPGA register inside a bulk group. Plain F stands for a lone
  // register write, so swapping FpgaIn for F changes the expected request as well as the look of
  // the line.
  static std::string FpgaIn(const FamilyModel& model, int reg, int value) {
    return Fpga(reg, value, Bulk(model));
  }
  // Gives the concrete class for members that the shared device interface does not offer, such as
  // SetupFrameMemory. The caller has to name the class of the model it opened.
  template <class Device>
  Device& Family() {
    return As<Device>();
  }
  // The device's family fields, whatever the model.
  int32_t& LineLength() {
    // The four classes carry this member under one name but are reached as separate types, hence
    // four member pointers. The result is a reference into the open camera: tests assign through
    // it to fix the line length without a speed change, and must fetch it again after opening
    // another model.
    return Field<int32_t>(&CQM09::lineLength, &CQM10::lineLength, &CQM11::lineLength, &CQM12::lineLength);
  }
  uint32_t& WindowHeight() {
    return Field<uint32_t>(&CQM09::windowHeight, &CQM10::windowHeight, &CQM11::windowHeight,
                 &CQM12::windowHeight);
  }

 private:
  // V is named by the caller and the member-pointer types are deduced. A member has to be of
  // exactly type V, since a V& cannot bind to a converted value; a field declared with another
  // width in one class would stop this from compiling.
  template <class V, class T9, class T10, class T11, class T12>
  V& Field(T9 f9, T10 f10, T11 f11, T12 f12) {
    if (auto* d = dynamic_cast<CQM09*>(cam_.get())) return d->*f9;
    if (auto* d = dynamic_cast<CQM10*>(cam_.get())) return d->*f10;
    if (auto* d = dynamic_cast<CQM11*>(cam_.get())) return d->*f11;
    // The last case casts to a reference, so an object of none of the four classes throws
    // std::bad_cast here instead of giving a null pointer to read through.
    return dynamic_cast<CQM12&>(*cam_).*f12;
  }
};

// --- Sensor tables ---------------------------------------------------------------------------

TEST(QM09SensorTables, OneStructureWithTheirTellingWords) {
  using T = QM09SensorTable;
  // Keyed by table so that the later checks can name two tables and compare them. Entries
  // alternate: the bank at an even index, the sensor word at the following odd one.
  std::map<T, std::vector<uint16_t>> tables;
  for (T t : {T::kFull8, T::kFull8LowNoise, T::kFullWide, T::kFullWideLowNoise, T::kBinned2,
              T::kBinned3})
    tables[t] = QM09SensorPairs(t);
  // The reference stays valid through the later tables[...] calls, as std::map does not move its
  // elements. This table is the yardstick the other five are measured against.
  const std::vector<uint16_t>& full8 = tables[T::kFull8];
  // Fatal on failure, because the loops below index by this size. The bank counts below add up to
  // 125 words, thus 250 entries.
  ASSERT_EQ(full8.size(), 2 * kQM09SensorWords);
  // The same registers in the same order, by bank.
  std::map<uint16_t, int> per_bank;
  // Steps by two to visit the banks alone. The sum per bank notices a word moved to another bank
  // even if the table's length is unchanged.
  for (size_t i = 0; i < full8.size(); i += 2) ++per_bank[full8[i]];
  const std::map<uint16_t, int> expected_banks{{0x1000, 26}, {0x1001, 2},  {0x1002, 1},
                                               {0x1004, 8},  {0x1005, 42}, {0x1006, 31},
                                               {0x1007, 1},  {0x100A, 14}};
  EXPECT_EQ(per_bank, expected_banks);
  // The tables may differ in values but not in shape. Comparing the bank and the word's high byte
  // pins the register at each position, which is what lets the checks below compare two tables by
  // index.
  for (const auto& [table, pairs] : tables) {
    ASSERT_EQ(pairs.size(), full8.size());
    for (size_t i = 0; i < pairs.size(); i += 2) {
      EXPECT_EQ(pairs[i], full8[i]);
      EXPECT_EQ(pairs[i + 1] >> 8, full8[i + 1] >> 8);
    }
    // The end: 0x100A words 0x7500 to 0x7B00.
    for (int k = 0; k < 7; ++k) {
      // Counted from the back: with 250 entries k = 0 looks at index 236 for the bank and 237 for
      // the word, and k = 6 at 248 and 249, where the word is 0x7B00.
      EXPECT_EQ(pairs[pairs.size() - 14 + 2 * k], 0x100A);
      EXPECT_EQ(pairs[pairs.size() - 13 + 2 * k], 0x7500 + 0x100 * k);
    }
  }
  // The readout mode, the depth and the binning words.
  const std::map<T, std::vector<uint16_t>> telling{
      {T::kFull8, {0x0100, 0x0254, 0x2A0A}},     {T::kFull8LowNoise, {0x0101, 0x0254, 0x2A0A}},
      {T::kFullWide, {0x0100, 0x0280, 0x2A0A}},  {T::kFullWideLowNoise, {0x0101, 0x0280, 0x2A0A}},
      {T::kBinned2, {0x0105, 0x0254, 0x2A04}},   {T::kBinned3, {0x0107, 0x0254, 0x2A04}}};
  for (const auto& [table, words] : telling) {
    // Indexes 1, 3 and 11 are the first, second and sixth words, the even entries between them
    // being banks. The first word alone tells five of the variants' readouts apart from one
    // another only together with the second: full and wide share 0x0100 and differ in 0x0254
    // against 0x0280.
    EXPECT_EQ(tables[table][1], words[0]);
    EXPECT_EQ(tables[table][3], words[1]);
    EXPECT_EQ(tables[table][11], words[2]) << "the sixth word";
  }
  // Which words differ between the tables.
  auto differing = [&](T a, T b) {
    // Collects the bank of a differing word, not the word itself, and keeps repeats. The result's
    // size is therefore the number of differing words, and its order is the table's order.
    std::vector<uint16_t> words;
    // i walks the words, so i - 1 is the bank of the same pair. Comparing equal indexes is
    // meaningful only because the loop above has proved the same registers in the same places.
    for (size_t i = 1; i < full8.size(); i += 2)
      if (tables[a][i] != tables[b][i]) words.push_back(tables[a][i - 1]);
    return words;
  };
  // These two words are the ones checked above: the first, 0x0105 against 0x0100, and the sixth,
  // 0x2A04 against 0x2A0A. A binned table equals the full 8-bit one in the other 123 words.
  EXPECT_EQ(differing(T::kBinned2, T::kFull8), (std::vector<uint16_t>{0x1000, 0x1000}));
  EXPECT_EQ(differing(T::kBinned3, T::kFull8), (std::vector<uint16_t>{0x1000, 0x1000}));
  // Low noise changes the readout word in bank 0x1000 and the single word of bank 0x1002. The
  // searches for 0xD300 and 0xD301 further down check presence in the table, not position.
  EXPECT_EQ(differing(T::kFull8LowNoise, T::kFull8), (std::vector<uint16_t>{0x1000, 0x1002}));
  // The wide table departs from the 8-bit one in 48 of 125 words, so the count and the permitted
  // banks are checked rather than a full list.
  const std::vector<uint16_t> wide = differing(T::kFullWide, T::kFull8);
  EXPECT_EQ(wide.size(), 48u);
  for (uint16_t bank : wide) EXPECT_TRUE(bank == 0x1000 || bank == 0x1005 || bank == 0x1006 || bank == 0x100A);
  // On the wide readout low noise costs nine words, not two: besides banks 0x1000 and 0x1002, one
  // word of 0x1006 and six of 0x100A change. The low-noise table can thus not be made from the
  // wide one by the 8-bit pair's two changes.
  const std::vector<uint16_t> wide_low_noise = differing(T::kFullWideLowNoise, T::kFullWide);
  EXPECT_EQ(wide_low_noise, (std::vector<uint16_t>{0x1000, 0x1002, 0x1006, 0x100A, 0x100A, 0x100A,
                                                   0x100A, 0x100A, 0x100A}));
  EXPECT_NE(std::find(tables[T::kFullWideLowNoise].begin(), tables[T::kFullWideLowNoise].end(),
                      0x7733),
            tables[T::kFullWideLowNoise].end());
  EXPECT_NE(std::find(full8.begin(), full8.end(), 0xD300), full8.end());
  EXPECT_NE(std::find(tables[T::kFull8LowNoise].begin(), tables[T::kFull8LowNoise].end(), 0xD301),
            tables[T::kFull8LowNoise].end());
  // Counts positions whose word agrees across the six tables. 73 of 125 do, so 52 words vary
  // somewhere; an edit to one table that breaks or creates an agreement shows here even if the
  // pairwise checks miss it.
  int equal_in_all = 0;
  for (size_t i = 1; i < full8.size(); i += 2) {
    bool equal = true;
    for (const auto& [table, pairs] : tables) equal = equal && pairs[i] == full8[i];
    equal_in_all += equal;
  }
  EXPECT_EQ(equal_in_all, 73);
}

// --- Open and factory -------------------------------------------------------------------------

TEST_F(QM09FamilyTest, FactoriesOpenEachModelWithItsValues) {
  // The models are opened in turn and compared with one set of values; the heat field and the run
  // register are what depends on the generation.
  for (const FamilyModel* model : kModels) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    ASSERT_NE(cam_, nullptr) << "ready 0x1291 at its generation's register";
    EXPECT_EQ(Dev().HrOpen, S_OK);
    // Must hold a full 16-bit frame with its trailer: 6224 x 4168 x 2 + 68 = 51,883,332 bytes, the
    // size the frame test at the end reads.
    EXPECT_EQ(cam_->maxFrameBytes, 51896736u);
    EXPECT_EQ(Pl().expoMin, 100u);
    // One hour in microseconds. It fits an unsigned 32-bit value but not a signed one, hence the
    // suffix.
    EXPECT_EQ(Pl().expoMax, 3600000000u);
    EXPECT_EQ(Pl().heat, IsV4(*model) ? 2 : 4);
    EXPECT_EQ(LineLength(), 1200);
    EXPECT_EQ(Pl().PlbGetTECVoltageRange(), 0x003D003Du);
    EXPECT_TRUE(Dev().HasReload());
    // The plain FPGA is told to run once ready.
    EXPECT_EQ(usbsim::FpgaRegister(id_, 0x0400), IsV4(*model) ? 0 : 1);
    int16_t tenths = 0;
    EXPECT_EQ(Dev().GetTemperature(&tenths), S_OK);
    EXPECT_EQ(tenths, 250);
    // 0xFF38 is -200 in 16-bit two's complement. Together with the 250 read before, this shows
    // that the sign of a reading below zero survives the call.
    usbsim::SetTemperature(id_, static_cast<int16_t>(0xFF38), 25.0);
    EXPECT_EQ(Dev().GetTemperature(&tenths), S_OK);
    EXPECT_EQ(tenths, -200);
    uint16_t version = 0;
    EXPECT_EQ(cam_->usb->ReadFpgaVersion(&version), S_OK);
    EXPECT_EQ(version, 0x0400);
  }
}

// --- Exposure and gain ------------------------------------------------------------------------

TEST_F(QM09FamilyTest, ExposureWordsByRole) {
  // One row serves both maps: the shutter goes to sensor registers common to the models, while the
  // frame and count registers come from the map. Heights and line length are set by hand, so the
  // rows do not depend on a set-up having run.
  struct Case {
    uint8_t index;
    uint32_t height;
    uint32_t microseconds;
    int shutter_low, shutter_high;  // sensor words 0x18xx, 0x19xx
    uint32_t frame;
    uint64_t count;  // 48-bit two's complement
  };
  // Used to write a negative count as 48 bits. The count is frame x 1200 - 21,600,000: the first
  // row gives 5,068,800 - 21,600,000 = -16,531,200, or 0xFFFFFF03C100, sent as 0xFFFF, 0xFF03 and
  // 0xC100. The long row turns positive: 360,002,400 - 21,600,000 = 338,402,400.
  const uint64_t k48 = 1ull << 48;
  const Case cases[] = {
      // n = 600: the frame stays 4168 + 56, the shutter (4224 - 600) / 2.
      {0, 4168, 10000, 0x14, 0x07, 4224, k48 - 16531200},
      // n = 300,000: the frame stretches.
      {0, 4168, 5000000, 0x01, 0x00, 300002, 0x142B9C60},
      // The 2 x 2 mode counts single lines: 2084 + 56 - 600.
      {1, 2084, 10000, 1540 & 0xFF, 1540 >> 8, 2140, k48 - (21600000 - 1200ull * 2140)},
  };
  for (const FamilyModel* model : kModels) {
    OpenOnce(*model);
    ASSERT_NE(cam_, nullptr);
    const QM09FamilyMap& map = Map(*model);
    SetLowNoise(false);
    for (const Case& c : cases) {
      Pl().resolutionIndex = c.index;
      // Fixed at 1200 because the line count follows from it: the rows fit 72 counts a
      // microsecond, so 10,000 us make 720,000 / 1200 = 600 lines.
      LineLength() = 1200;
      WindowHeight() = c.height;
      // The order is part of the expectation: shutter low then high, frame high then low, then the
      // count from its top word down. A frame of 300,002 is 0x493E2 and is split into 4 and
      // 0x93E2.
      const std::string expected =
          RelayIn(*model, 0x1800 + c.shutter_low) + RelayIn(*model, 0x1900 + c.shutter_high) +
          FpgaIn(*model, map.frame_high, static_cast<int>(c.frame >> 16)) +
          FpgaIn(*model, map.frame_low, static_cast<int>(c.frame & 0xFFFF)) +
          FpgaIn(*model, map.count[0], static_cast<int>((c.count >> 32) & 0xFFFF)) +
          FpgaIn(*model, map.count[1], static_cast<int>((c.count >> 16) & 0xFFFF)) +
          FpgaIn(*model, map.count[2], static_cast<int>(c.count & 0xFFFF));
      // The whole text is compared, so an additional write would fail the test just as a missing
      // one would.
      EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetExpoTime(c.microseconds), S_OK); }), expected)
          << model->class_name << " " << c.microseconds;
    }
  }
}

// Both modes start from a frame of height + 56 and get the shutter from what the exposure leaves
// over. The two-line mode halves the rest, (frame - n) >> 1, and takes at least 2 lines; the
// one-line mode uses frame - n and takes at least 1.
TEST(QM09Exposure, EdgesOfBothLineModes) {
  // Two-line mode: no lines and one line give the shortest exposure.
  EXPECT_EQ(QM09ExposureFor(0, 4168, false, 1200).shutter, (4224u - 2) >> 1);
  EXPECT_EQ(QM09ExposureFor(1, 4168, false, 1200).shutter, (4224u - 2) >> 1);
  // The frame holds up to n = 4222, where n + 2 just equals 4224 and the shutter reaches 1.
  // Checking both sides of the limit catches a comparison that is off by one.
  EXPECT_EQ(QM09ExposureFor(4221, 4168, false, 1200).frame, 4224u);
  EXPECT_EQ(QM09ExposureFor(4222, 4168, false, 1200).frame, 4224u);
  EXPECT_EQ(QM09ExposureFor(4222, 4168, false, 1200).shutter, 1u);
  // One-line mode: 0 counts as 1; the frame stretches from H + 55 lines.
  EXPECT_EQ(QM09ExposureFor(0, 2084, true, 1200).shutter, 2139u);
  EXPECT_EQ(QM09ExposureFor(2138, 2084, true, 1200).frame, 2140u);
  // With one line left for the shutter, n = 2139 still fits in 2140 lines. The next count, 2140,
  // needs n + 1 = 2141, so the frame grows by one.
  EXPECT_EQ(QM09ExposureFor(2139, 2084, true, 1200).frame, 2140u);
  EXPECT_EQ(QM09ExposureFor(2139, 2084, true, 1200).shutter, 1u);
  EXPECT_EQ(QM09ExposureFor(2140, 2084, true, 1200).frame, 2141u);
  // The longest counts keep a frame length that fits.
  EXPECT_EQ(QM09ExposureFor(0xFFFFFFFFu, 4168, false, 1200).frame, 0xFFFFFFFDu);
  // Here n + 2 = 0xFFFFFFFE still fits in 32 bits. For the input one line above the same sum would
  // wrap to 1, which is why that result is a different value near the top of the range.
  EXPECT_EQ(QM09ExposureFor(0xFFFFFFFCu, 4168, false, 1200).frame, 0xFFFFFFFEu);
}

// The rows fit the code 4096 x (1 - 100 / percent), rounded down: 100 % gives 0, 200 % gives 2048
// or 0x800, and 1000 % gives 3686 or 0xE66. The code is sent twice, low byte first, to registers
// 0x30 and 0x31 and again to 0x32 and 0x33.
TEST_F(QM09FamilyTest, GainCodeAndAmplifierWords) {
  struct Case {
    uint16_t percent;
    int cg;
    std::vector<int> words;
  };
  // Register 0x2F mixes two things: the cg choice is its lowest bit, and 1000 % adds 0x10. That is
  // why 1000 % is listed with both cg values, giving 0x10 and 0x11, and must not lose either part.
  const Case cases[] = {
      {100, 0, {0x3000, 0x3100, 0x3200, 0x3300, 0x2F00, 0x4F00}},
      {100, 1, {0x3000, 0x3100, 0x3200, 0x3300, 0x2F01, 0x4F00}},
      {200, 0, {0x3000, 0x3108, 0x3200, 0x3308, 0x2F00, 0x4F02}},  // code 2048
      {1000, 0, {0x3066, 0x310E, 0x3266, 0x330E, 0x2F10, 0x4F04}},  // code 3686
      {1000, 1, {0x3066, 0x310E, 0x3266, 0x330E, 0x2F11, 0x4F04}},
  };
  for (const FamilyModel* model : kModels) {
    OpenOnce(*model);
    ASSERT_NE(cam_, nullptr);
    for (const Case& c : cases) {
      SetCg(c.cg);
      std::string expected;
      for (int word : c.words) expected += RelayIn(*model, word);
      EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetExpoGain(c.percent), S_OK); }), expected)
          << model->class_name << " " << c.percent;
    }
    SetCg(0);
    // The refusal comes with an empty journal: the check has to stand before the first write, or a
    // rejected gain would leave the sensor with half a code.
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetExpoGain(0), E_INVALIDARG); }), "");
  }
}

// --- Frame memory, speed, region ----------------------------------------------------------------

TEST_F(QM09FamilyTest, FrameMemoryOfTheFullWindow) {
  // frame_bytes is the image plus 4096 bytes: 6224 x 4168 = 25,941,632 samples make 25,945,728 at
  // one byte and 51,887,360 at two. depth is the number of such frames expected in the memory.
  struct Case {
    uint8_t format;
    uint32_t frame_bytes, depth;
  };
  for (const Case& c : {Case{kFormat16, 51887360, 8}, Case{kFormat8, 25945728, 18}}) {
    OpenOnce(kQM09Model);
    ASSERT_NE(cam_, nullptr);
    Pl().pixelFormat = c.format;
    // Real-time mode is switched off so that the expected depth is the frame count of the row.
    Dev().realtime = 0;
    const bool wide = c.format != kFormat8;
    const uint32_t pixels = 6224u * 4168u;
    // The pixel count is padded, then cut into blocks, and the rest is given in 64ths of a block.
    // 16-bit: 25,941,664 / 512 is 50,667 blocks and 160 samples, so 160 / 8 = 20. 8-bit:
    // 25,941,696 / 1024 is 25,333 blocks and 704 samples, so 704 / 16 = 44.
    const uint32_t padded = pixels + (wide ? 32 : 64), block = wide ? 512 : 1024;
    const uint32_t total = c.frame_bytes * c.depth;
    const std::string expected =
        F34(0xB600, static_cast<int>(c.depth)) + F34(0xB800, c.frame_bytes & 0xFFF8) +
        F34(0xBA00, static_cast<int>(c.frame_bytes >> 16)) + F34(0xBC00, total & 0xFFFF) +
        F34(0xBE00, static_cast<int>(total >> 16)) +
        F34(0x5A00, static_cast<int>(padded % block / (block / 64))) +
        F34(0x5C00, static_cast<int>((padded / block) & 0xFFFF)) +
        F34(0x5E00, static_cast<int>((padded / block) >> 16));
    EXPECT_EQ(WritesOf([&] { Family<CQM09>().SetupFrameMemory(6224, 4168); }), expected);
    EXPECT_EQ(Family<CQM09>().frameMemoryDepth, c.depth);
    // DdrRealtime(0) puts the depth back from frameMemoryDepth, so it depends on SetupFrameMemory
    // having stored it. It goes out as a lone register write, not as part of a bulk group.
    EXPECT_EQ(WritesOf([&] { Dev().DdrRealtime(0); }), F(0xB600, static_cast<int>(c.depth)));
  }
  // The plain map's row blocks: 8-bit 6224 = 6 x 1024 + 80: 0x0506, 7 blocks a line.
  OpenOnce(kQM10Model);
  ASSERT_NE(cam_, nullptr);
  Pl().pixelFormat = kFormat8;
  // In 0x0506 the low byte is the 6 whole blocks and the high byte the remaining 80 samples in
  // units of 16. The part block counts as one more, and 4168 x 7 = 29,176 fits 16 bits, which
  // leaves 0 for the high word.
  EXPECT_EQ(WritesOf([&] { Family<CQM10>().SetupFrameMemory(6224, 4168); }),
            F(0x5A00, 0x0506) + F(0x5C00, 4168 * 7) + F(0x5E00, 0));
}

TEST_F(QM09FamilyTest, LineLengthAndItsCompanion) {
  struct Case {
    uint8_t index;
    uint8_t format;
    bool low_noise;
    uint16_t level;
    int line_length;
  };
  // Length depends on the index, the format, low noise and the level together. At index 0 and
  // level 0, for example, 16-bit takes 5000 and low noise doubles it to 10,000, so rows differing
  // in one column are kept to show that column's effect.
  const Case cases[] = {{0, kFormat8, false, 0, 2400},   {0, kFormat16, false, 0, 5000},
                        {0, kFormat16, true, 0, 10000},  {0, kFormat8, true, 1, 1606},
                        {1, kFormat16, true, 1, 1606},   {2, kFormat8, false, 2, 454},
                        {2, kFormat16, false, 7, 790}};
  for (const FamilyModel* model : kModels) {
    OpenOnce(*model);
    ASSERT_NE(cam_, nullptr);
    const QM09FamilyMap& map = Map(*model);
    for (const Case& c : cases) {
      Pl().resolutionIndex = c.index;
      Pl().pixelFormat = c.format;
      SetLowNoise(c.low_noise);
      // The companion is 400 for 8-bit samples on the plain map and 2000 otherwise; V4 does not
      // look at the format here.
      const int companion = IsV4(*model) || c.format != kFormat8 ? 2000 : 400;
      EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetSpeed(c.level), S_OK); }),
                F(map.line_length, c.line_length) + F(map.line_companion, companion))
          << model->class_name << " " << c.line_length;
      // The register and the field have to agree: the exposure calculation works from the field,
      // so a stale value would give wrong shutter and frame words after a speed change.
      EXPECT_EQ(LineLength(), c.line_length);
    }
  }
}

// A region is at least 96 columns by 32 rows. If it reaches the right or bottom edge after
// growing, its start moves back: right edge 6224 gives left 6128, bottom 4168 gives top 4136. An
// empty rectangle stands for the whole resolution of the current index.
TEST_F(QM09FamilyTest, RegionsAreAlignedWidenedAndKeptInsideTheResolution) {
  struct Case {
    uint8_t index;
    Rect in, out;
  };
  const Case cases[] = {
      {0, {100, 100, 110, 110}, {96, 100, 192, 132}},
      {0, {0, 0, 0, 0}, {0, 0, 6224, 4168}},
      {0, {6200, 4160, 6224, 4168}, {6128, 4136, 6224, 4168}},
      {1, {0, 0, 0, 0}, {0, 0, 3104, 2084}},
      // The 3 x 3 mode's 1386 rows: the bottom rounds to 1388 and comes back.
      {2, {0, 1370, 96, 1386}, {0, 1354, 96, 1386}},
      {2, {2000, 1380, 2064, 1386}, {1968, 1354, 2064, 1386}},
      {2, {0, 0, 0, 0}, {0, 0, 2064, 1386}},
  };
  for (const FamilyModel* model : {&kQM09Model, &kQM12Model}) {
    OpenOnce(*model);
    ASSERT_NE(cam_, nullptr);
    for (const Case& c : cases) {
      Pl().resolutionIndex = c.index;
      // Cleared for each row so that the empty journal below speaks for this one call: normalising
      // is arithmetic and must not touch the bus.
      usbsim::ClearJournal(id_);
      const Rect r = Dev().NormalizeRoi(c.in);
      EXPECT_TRUE(r.left == c.out.left && r.top == c.out.top && r.right == c.out.right &&
                  r.bottom == c.out.bottom)
          << model->class_name << " " << int{c.index} << ": " << r.left << "," << r.top << ","
          << r.right << "," << r.bottom;
      EXPECT_TRUE(usbsim::Journal(id_).empty());
    }
  }
}

// The window is 640 x 300. Both generations get the width in units of four, 160, and the height as
// it is, but in different registers and with different request kinds.
TEST_F(QM09FamilyTest, WindowWordsByGeneration) {
  OpenOnce(kQM09Model);
  ASSERT_NE(cam_, nullptr);
  Pl().resolutionIndex = 0;
  SetLowNoise(false);
  Pl().pixelFormat = kFormat8;
  // Full mode, a window at (320, 100): Y = 125, E = 300 + 40, columns 640 + 40.
  std::string words = WritesOf([&] { cam_->usb->WriteRoiRegs(Rect{320, 100, 960, 400}); });
  // The sensor words carry 16-bit values as two bytes: Y = 125 as 0x7D and 0x00, E = 340 as 0x54
  // and 0x01, columns 680 as 0xA8 and 0x02. Register groups alternate between bank 0 and bank 1,
  // so a word's bank matters as much as its place.
  const std::string v4 = RelayWord(0, 0xA701, 34) + RelayWord(1, 0xD804, 34) +
                         RelayWord(0, 0x087D, 34) + RelayWord(0, 0x0900, 34) +
                         RelayWord(0, 0x0A54, 34) + RelayWord(0, 0x0B01, 34) +
                         RelayWord(0, 0xA814, 34) + RelayWord(0, 0xA900, 34) +
                         RelayWord(1, 0xDDA8, 34) + RelayWord(1, 0xDE02, 34) + F34(0x0800, 160) +
                         F34(0x0900, 300) + F34(0x0A00, 6) + F34(0x0B00, 45);
  // A substring search: other writes may stand before and after, but nothing may come between the
  // words of the group.
  EXPECT_NE(words.find(v4), std::string::npos) << words;
  OpenOnce(kQM10Model);
  ASSERT_NE(cam_, nullptr);
  Pl().resolutionIndex = 2;
  // 3 x 3 mode: Y = 3 x 100 + 27 = 327, x term (320 + 24) / 4.
  words = WritesOf([&] { cam_->usb->WriteRoiRegs(Rect{320, 100, 960, 400}); });
  // 327 is 0x147, sent as 0x47 and 0x01, and 344 / 4 = 86. The plain map sends these words as
  // single requests, and its window group has no column words in bank 1.
  const std::string plain = RelayWord(0, 0x0847, 11) + RelayWord(0, 0x0901, 11) +
                            RelayWord(0, 0x0A54, 11) + RelayWord(0, 0x0B01, 11) +
                            F(0xA200, 160) + F(0xA400, 300) + F(0xA600, 86) + F(0xA800, 23);
  EXPECT_NE(words.find(plain), std::string::npos) << words;
}

// --- Stream start ------------------------------------------------------------------------------

TEST_F(QM09FamilyTest, StreamStartByGeneration) {
  // The generations split the start differently. V4 prepares the stream in SetupResolution and
  // leaves the start to firstpush; the plain map starts frames at the end of SetupResolution,
  // which leaves firstpush nothing to do.
  for (const FamilyModel* model : kModels) {
    SCOPED_TRACE(model->class_name);
    OpenOnce(*model);
    ASSERT_NE(cam_, nullptr);
    Dev().trigger_mode = 0;
    Pl().pixelFormat = kFormat16;
    SetLowNoise(false);
    const QM09FamilyMap& map = Map(*model);
    const std::string words = WritesOf([&] { EXPECT_EQ(cam_->SetupResolution(0), S_OK); });
    const int bulk = IsV4(*model) ? 34 : 11;
    // The opening list sets both black-level pairs, registers 0x42 to 0x45, to zero, so a black
    // level written before a set-up does not outlast this point. The plain map sends it as single
    // requests, not as the bulk pairs it uses for exposure and gain.
    std::string standby = RelayWord(0, 0x4200, bulk) + RelayWord(0, 0x4300, bulk) +
                          RelayWord(0, 0x4400, bulk) + RelayWord(0, 0x4500, bulk) +
                          RelayWord(1, 0xEE01, bulk) + RelayWord(0, 0x0004, bulk) +
                          RelayWord(0, 0x0310, bulk) + RelayWord(0, 0x0701, bulk) +
                          RelayWord(0, 0x5108, bulk) + RelayWord(1, 0x1300, bulk);
    // V4 brackets the list: 0x1F08 is written before it and two bulk triples close it. The plain
    // map has no write in front and closes with two lone writes.
    standby = IsV4(*model) ? F(0x1F08, 1) + standby + F34(0x1F09, 0) + F34(0x1F04, 0xEE)
                           : standby + F(0xBD00, 0) + F(0xBF00, 0xEE);
    // rfind with start 0 can match at the very beginning alone, so this is a starts-with check.
    // The word in bank 6 that follows is the one SetHighFullwell(0) sends.
    EXPECT_EQ(words.rfind(standby + RelayWord(6, 0x7F00, 11), 0), 0u) << words;
    // The full-resolution mode: mode 0, readout 3 (wide), its sensor table
    // starting with the readout word and the depth word.
    const std::string mode = F(map.mode, 0) + F(map.readout, 3) + RelayWord(0, 0x0100, bulk) +
                             RelayWord(0, 0x0280, bulk);
    EXPECT_NE(words.find(mode), std::string::npos);
    if (IsV4(*model)) {
      EXPECT_TRUE(EndsWith(words, F(0x0200, 1))) << "frames start in firstpush";
      EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().firstpush(), S_OK); }),
                F(0x0100, 0xFFFF) + F(0xEE00, 1));
    } else {
      // On the plain map 0x0200 is set before the mode words, on V4 it is the last write of the
      // set-up. Code shared by the generations has to keep these two orders apart.
      EXPECT_TRUE(HoldsInOrder(words, {F(0x0200, 1), mode}));
      EXPECT_TRUE(EndsWith(words, F(0x0A00, 0xFFFF) + F(0xEE00, 1)));
      EXPECT_EQ(Dev().firstpush(), 1) << "nothing left to start";
    }
    Dev().trigger_mode = 1;
    // With trigger mode on, the same set-up may not write the start register at all. The search
    // text has no value in it, so a stop written there would count as well.
    const std::string triggered = WritesOf([&] { cam_->SetupResolution(0); });
    EXPECT_EQ(CountLines(triggered, "fpga " + std::string(IsV4(*model) ? "0100" : "0a00")), 0);
    Dev().trigger_mode = 0;
  }
}

TEST_F(QM09FamilyTest, BinnedModesSendTheirTables) {
  // One model of each map. The binned tables share the depth word 0x0254 with the 8-bit full table
  // and are told apart by the readout word, 0x0107 and 0x0105.
  for (const FamilyModel* model : {&kQM11Model, &kQM12Model}) {
    OpenOnce(*model);
    ASSERT_NE(cam_, nullptr);
    Pl().pixelFormat = kFormat8;
    const QM09FamilyMap& map = Map(*model);
    const int bulk = IsV4(*model) ? 34 : 11;
    const std::string three = WritesOf([&] { cam_->SetupResolution(2); });
    // The plain map selects the 3 x 3 mode once more at the head of its table.
    const std::string head = F(map.mode, 2) + (IsV4(*model) ? "" : F(map.mode, 2)) +
                             RelayWord(0, 0x0107, bulk) + RelayWord(0, 0x0254, bulk);
    EXPECT_NE(three.find(head), std::string::npos) << model->class_name;
    // In the 3 x 3 mode this register stays unwritten. The prefix names the register alone, so a
    // write of zero would fail too.
    EXPECT_EQ(CountLines(three, "fpga " + std::string(IsV4(*model) ? "1f02" : "0300")), 0);
    const std::string two = WritesOf([&] { cam_->SetupResolution(1); });
    // The 2 x 2 mode is selected once on both maps, with its table directly behind, unlike the
    // doubled selection of the 3 x 3 mode on the plain map.
    EXPECT_NE(two.find(F(map.mode, 1) + RelayWord(0, 0x0105, bulk)), std::string::npos);
    // Checked in order but with gaps allowed: the width goes out in units of four, 3104 / 4 = 776,
    // and the height, 2084, is not scaled.
    EXPECT_TRUE(HoldsInOrder(two, {Fpga(map.window[0], 3104 / 4, bulk), Fpga(map.window[1], 2084, bulk)}));
  }
}

TEST_F(QM09FamilyTest, FailedVideoStartEndsTheSetUpOfQM10Only) {
  // Both are plain-map models, because there the start write lies inside SetupResolution and its
  // result can reach the caller.
  for (const FamilyModel* model : {&kQM10Model, &kQM12Model}) {
    SCOPED_TRACE(model->class_name);
    OpenOnce(*model);
    ASSERT_NE(cam_, nullptr);
    Dev().trigger_mode = 0;
    // Register and value are both given, so that the fault is aimed at the start write and not at
    // other writes to 0x0A00, such as a stop.
    usbsim::Fault fault;
    fault.request = usbproto::kReqWriteReg;
    fault.address = 0x0A00;
    fault.value = 0xFFFF;
    usbsim::InjectFault(id_, fault);
    HRESULT hr = S_OK;
    // The lambda returns nothing, so the result leaves through hr. The fault is cleared right
    // after, before the checks and before the next model is opened.
    const std::string words = WritesOf([&] { hr = cam_->SetupResolution(0); });
    usbsim::ClearFaults(id_);
    EXPECT_EQ(CountLines(words, "fpga 0a00=ffff"), 0) << "the start was refused";
    if (model == &kQM10Model) {
      // QM10 passes the failed start on and stops before 0xEE00. QM12 goes on, writes 0xEE00 and
      // reports S_OK, so its caller does not learn of the refused start.
      EXPECT_LT(hr, 0);
      EXPECT_EQ(CountLines(words, "fpga ee00"), 0);
    } else {
      EXPECT_EQ(hr, S_OK);
      EXPECT_TRUE(EndsWith(words, F(0xEE00, 1)));
    }
  }
}

// --- Trigger ------------------------------------------------------------------------------------

TEST_F(QM09FamilyTest, LongSingleExposureRunsOnTheSensorsShutter) {
  for (const FamilyModel* model : kModels) {
    SCOPED_TRACE(model->class_name);
    OpenOnce(*model);
    ASSERT_NE(cam_, nullptr);
    const QM09FamilyMap& map = Map(*model);
    // The hold is set before the flush and released after it; long and short triggers share this
    // middle part, and it uses the same register on both maps.
    const std::string flush = F(0xB200, 1) + "flush\n" + F(0xB200, 0);
    auto relay = [](int bank, int word) { return RelayWord(bank, word, 11); };
    SetExposure(6000000);
    // Pauses advance this thread's clock instead of being waited out, which lets the elapsed times
    // below be compared exactly and not within a margin.
    clk::StepSleepsOfThisThreadForTesting();
    int64_t start = clk::NowMs();
    std::string traffic = TrafficOf([&] { EXPECT_EQ(Dev().Trigger(1), S_OK); });
    const int64_t long_ms = clk::NowMs() - start;
    // The trigger register is pulsed 0, 1, 0 while register 0x03 holds 0x10; 0x11 and the gate
    // follow after the pulse. V4 sends one more sensor word near the start.
    std::string c = relay(1, 0xEE01) + (IsV4(*model) ? relay(0, 0x0000) : "") + relay(0, 0x0310) +
                    F(map.trigger, 0) + F(map.trigger, 1) + F(map.trigger, 0) +
                    relay(0, 0x0311) + F(map.gate, 1);
    const std::string b = F(map.trigger, 1) + relay(1, 0xEE05) + F(map.gate, 1);
    EXPECT_EQ(traffic, c + flush + b);
    // The pauses: list C (the pulse and 1 ms), the flush (32 ms), list B
    // (115 ms).  QM10 pulses for 1 ms, the others for 10.
    EXPECT_EQ(long_ms, (model == &kQM10Model ? 1 : 10) + 1 + 32 + 115);

    SetExposure(1000000);
    start = clk::NowMs();
    traffic = TrafficOf([&] { EXPECT_EQ(Dev().Trigger(1), S_OK); });
    EXPECT_EQ(clk::NowMs() - start, 1 + 32 + 10);
    // The short trigger follows a long one on the same camera, and its list undoes that state: the
    // gate returns to 0, register 0x03 to 0x10 and 0xEE05 to 0xEE01. Without this the next
    // exposure would still run with the long one's settings.
    const std::string a = IsV4(*model) ? relay(1, 0xEE01) + relay(0, 0x0000) + F(map.gate, 0) +
                                             relay(0, 0x0310) + relay(1, 0xEE01) +
                                             F(map.trigger, 0)
                                       : relay(1, 0xEE01) + F(map.gate, 0) + relay(0, 0x0310) +
                                             relay(1, 0xEE01) + F(map.trigger, 0);
    EXPECT_EQ(traffic, a + flush + F(map.trigger, 1));
    clk::SetSpeedupForTesting(20);
  }
}

// --- Cooling and sensor controls ---------------------------------------------------------------

TEST_F(QM09FamilyTest, CoolingByGeneration) {
  // One journal text per action, so that both generations run through the same sequence of calls
  // below.
  struct Expect {
    std::string heat3, heat0, tec_on, tec_off, target, fan_on, fan_off;
  };
  // The heater's value, 150 for level 3, is written before its enable, and switching off clears
  // the enable alone. Cooling starts by clearing its switch and sets it to 1 last, after the other
  // registers are ready. -50 is stored as 16-bit two's complement, 0xFFCE.
  const Expect v4{F(0x4E00, 150) + F(0x4D00, 1),
                  F(0x4D00, 0),
                  F(0x4200, 0) + F(0x4900, 0) + F(0x4400, 0) + F(0x4800, 0x30) + F(0x4200, 1),
                  F(0x4200, 0) + F(0x4500, 0),
                  F(0x4300, 0xFFCE),
                  F(0x4900, 0),
                  F(0x4200, 0) + F(0x4A00, 0) + F(0x4500, 0)};
  // The sequences match V4's write for write, but at other addresses, and an address can change
  // its role: 0x4800 takes the target here and the 0x30 of the start sequence on V4.
  const Expect plain{F(0x2700, 150) + F(0x2500, 1),
                     F(0x2500, 0),
                     F(0x4700, 0) + F(0xB100, 0) + F(0xD000, 0) + F(0xA000, 0x30) + F(0x4700, 1),
                     F(0x4700, 0) + F(0xF000, 0),
                     F(0x4800, 0xFFCE),
                     F(0xB100, 0),
                     F(0x4700, 0) + F(0xE000, 0) + F(0xF000, 0)};
  for (const FamilyModel* model : {&kQM11Model, &kQM10Model}) {
    SCOPED_TRACE(model->class_name);
    OpenOnce(*model);
    ASSERT_NE(cam_, nullptr);
    const Expect& e = IsV4(*model) ? v4 : plain;
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetHeat(3), S_OK); }), e.heat3);
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetHeat(0), S_OK); }), e.heat0);
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetTEC(1), S_OK); }), e.tec_on);
    // SetTEC records its state in the bus object as well as on the device, so the flag can be read
    // without asking the camera.
    EXPECT_EQ(cam_->usb->cooler, 1);
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetTEC(0), S_OK); }), e.tec_off);
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetTECTarget(-50, 0), S_OK); }), e.target);
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetFan(1), S_OK); }), e.fan_on);
    // Turning the fan off takes the cooler with it: the text is the cooler's off sequence with the
    // fan's own write in between.
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetFan(0), S_OK); }), e.fan_off);
  }
}

TEST_F(QM09FamilyTest, PowerAndModeSettersReportTheFirstFailedWrite) {
  const usbsim::Fault stall{usbsim::FaultKind::kStall, usbproto::kReqWriteReg, 0, 0, 0, 0, -1};
  for (const FamilyModel* model : kModels) {
    SCOPED_TRACE(model->class_name);
    OpenOnce(*model);
    ASSERT_NE(cam_, nullptr);
    Pl().resolutionIndex = 0;
    const std::function<HRESULT()> setters[] = {
        [&] { return Dev().SetHeat(0); },
        [&] { return Dev().SetTEC(1); },
        [&] { return Dev().SetTEC(0); },
        [&] { return Dev().SetLowNoise(1); },
    };
    // Each setter runs twice. Under the fault it must give a negative code, and after ClearFaults
    // the same call must succeed, which shows that a failed try does not block the next one.
    for (const auto& setter : setters) {
      usbsim::InjectFault(id_, stall);
      EXPECT_LT(setter(), 0);
      usbsim::ClearFaults(id_);
      EXPECT_EQ(setter(), S_OK);
    }
    // Low noise exists in the full mode only: elsewhere nothing is sent.
    Pl().resolutionIndex = 1;
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetLowNoise(1), S_OK); }), "");
    Pl().resolutionIndex = 0;
  }
}

TEST_F(QM09FamilyTest, BlackLevelAndHighFullWell) {
  for (const FamilyModel* model : {&kQM09Model, &kQM12Model}) {
    OpenOnce(*model);
    ASSERT_NE(cam_, nullptr);
    Pl().pixelFormat = kFormat16;
    // A 16-bit level goes out as it is, low byte then high byte, to registers 0x42 and 0x43 and
    // again to 0x44 and 0x45.
    EXPECT_EQ(WritesOf([&] { Dev().SetBlackLevel(0x0123); }),
              RelayIn(*model, 0x4223) + RelayIn(*model, 0x4301) + RelayIn(*model, 0x4423) +
                  RelayIn(*model, 0x4501));
    Pl().pixelFormat = kFormat8;
    // An 8-bit level moves into the high byte with 0x80 below it: 12 becomes 0x0C80. Without this
    // shift the same level would mean far less in 8-bit mode than in 16-bit mode.
    EXPECT_EQ(WritesOf([&] { Dev().SetBlackLevel(12); }),
              RelayIn(*model, 0x4280) + RelayIn(*model, 0x430C) + RelayIn(*model, 0x4480) +
                  RelayIn(*model, 0x450C));
    Pl().highFullwell = 1;
    // The word for bank 6 is a single request on both maps, so RelayIn, which would pick the bulk
    // kind, does not fit here.
    EXPECT_EQ(WritesOf([&] { Dev().SetHighFullwell(1); }), RelayWord(6, 0x7F22, 11));
    Pl().highFullwell = 0;
    EXPECT_EQ(WritesOf([&] { Dev().SetHighFullwell(0); }), RelayWord(6, 0x7F00, 11));
  }
}

// --- Frames -------------------------------------------------------------------------------------

TEST_F(QM09FamilyTest, FullWideFrameWithItsTrailer) {
  Open(kQM09Model);
  ASSERT_NE(cam_, nullptr);
  Dev().trigger_mode = 0;
  Pl().pixelFormat = kFormat16;
  ASSERT_EQ(cam_->SetupResolution(0), S_OK);
  // QM09 is a V4 model, so the set-up alone does not start frames; without firstpush there would
  // be no stream to read.
  ASSERT_EQ(Dev().firstpush(), S_OK);
  ASSERT_EQ(cam_->usb->VenReq({0, usbproto::kReqNewStart, 0, 0}, nullptr, 0, nullptr), S_OK);
  // 51,883,332 is 6224 x 4168 x 2 bytes of image and 68 bytes of trailer.
  ReadTwoFrames(Pl(), 6224, 4168, 51883332, 180.0);
}

}  // namespace
}  // namespace zecam
