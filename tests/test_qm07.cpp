// Camera models QM07 and QM08 on the emulated bus: the open with its ready
// word and FPGA version, the exposure, gain, speed, window and region
// words as golden journals, the stream start of each, and frames with
// their trailer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/clock.h"
#include "device/usb_protocol.h"
#include "qh04_test_support.h"

namespace zecam {
namespace {

using namespace test;

// Runs the two cameras on the emulated bus and compares the journal text of each call with
// expected register words joined from F, F34, S38 and T, so order counts as much as value. The
// results depend on state set beforehand: sample width, resolution index, window size, conversion
// gain and trigger mode are put in place first, and then the one call under test is recorded.
// QM07() and QM08() give typed access to the open camera, so the matching model has to be opened
// before either is used. Stream set-up comes last, and reading frames relies on it together with
// firstpush and the start request.
class QH04Test : public QH04CameraTest {
 protected:
  CQM07& QM07() { return As<CQM07>(); }
  CQM08& QM08() { return As<CQM08>(); }
};

// --- Open ------------------------------------------------------------------------------

TEST_F(QH04Test, FactoriesBuildTheCamerasWithTheModelsValues) {
  for (const FamilyModel* model : {&kQM07Model, &kQM08Model}) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    ASSERT_NE(cam_, nullptr) << "the ready word was found";
    EXPECT_EQ(Dev().HrOpen, S_OK);
    EXPECT_EQ(cam_->maxFrameBytes, 16597504u);
    EXPECT_EQ(Pl().expoMin, 100u);
    EXPECT_EQ(Pl().expoMax, 3600000000u);
    EXPECT_EQ(Pl().expoTime, 10000u);
    EXPECT_EQ(Pl().triggerModeTime, 5000000u);
    EXPECT_EQ(Pl().PlbGetTECVoltageRange(), 0u);
    EXPECT_TRUE(Dev().HasReload());
  }
  // The loop leaves a QM08 open, so a QM07 has to be opened again before QM07() can be used.
  Open(kQM07Model);
  EXPECT_EQ(QM07().lineLength, 1000);
  EXPECT_EQ(QM07().frameMemoryDepth, 0u);
  uint16_t version = 0;
  // Reading the version must leave no register writes behind; the value comes back through the
  // pointer only.
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(cam_->usb->ReadFpgaVersion(&version), S_OK); }), "");
  EXPECT_EQ(version, 0x0400) << "read at 0xFEFF";
  int16_t tenths = 0;
  // QM07 reports no temperature, unlike QM08, which answers the same call with a reading.
  EXPECT_EQ(Dev().GetTemperature(&tenths), E_NOTIMPL);
}

TEST_F(QH04Test, QM08KeepsItsHardwareGenerationAndFpgaVersionFromTheOpen) {
  usbsim::DeviceConfig config;
  config.hw_generation = 57;
  config.fpga = 0x0102;
  OpenConfigured(kQM08Model, config);
  ASSERT_NE(cam_, nullptr);
  EXPECT_EQ(QM08().hw_generation, 57);
  EXPECT_EQ(QM08().fpgaVersion, 0x0102);
  uint16_t version = 0;
  // Clearing the journal drops the traffic of the open, so the empty journal checked below speaks
  // for this one read alone.
  usbsim::ClearJournal(id_);
  EXPECT_EQ(cam_->usb->ReadFpgaVersion(&version), S_OK);
  EXPECT_EQ(version, 0x0102);
  EXPECT_TRUE(usbsim::Journal(id_).empty()) << "the kept version, no device access";
  EXPECT_EQ(cam_->usb->ReadFpgaVersion(nullptr), E_POINTER);
}

// The FPGA version selects both the clock rate and the line length, so the same 10 ms becomes a
// different number of lines. The shutter word is the frame length, 2160 + 90 = 2250, less those
// lines.
TEST_F(QH04Test, QM08TimingFollowsTheFpgaVersion) {
  struct Case {
    uint16_t fpga;
    int32_t line_length;
    int shutter;  // 10 ms in a 2160-line window: 2250 - n
  };
  // 0x0102: 34.783 clocks/us: n = 347830 / 716 + 0.5 = 486; 0x0103: 32.0:
  // 320000 / 676 + 0.5 = 473.
  const Case cases[] = {{0x0102, 716, 2250 - 486}, {0x0103, 676, 2250 - 473}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fpga);
    usbsim::DeviceConfig config;
    config.fpga = c.fpga;
    OpenConfigured(kQM08Model, config);
    ASSERT_NE(cam_, nullptr);
    // The sample width is set before the speed because SetSpeed picks the line length by it, and
    // SetExpoTime then divides by that line length.
    Pl().pixelFormat = kFormat8;
    ASSERT_GE(Dev().SetSpeed(0), 0);
    EXPECT_EQ(QM08().lineLength, c.line_length);
    const std::string words = WritesOf([&] { Dev().SetExpoTime(10000); });
    // The shutter goes out low byte first between the two writes of 0x3001. For version 0x0102 it
    // is 2250 - 486 = 1764 = 0x06E4, so 0x3050 takes 0xE4 and 0x3051 takes 0x06.
    EXPECT_EQ(words, S38(0x3001, 1) + S38(0x3050, c.shutter & 0xFF) +
                         S38(0x3051, c.shutter >> 8) + S38(0x3052, 0) + S38(0x3001, 0) +
                         F(0x4000, 0) + F(0x5000, 2250));
  }
  // Before the open reads it the version is 0xFFFF: the newer timing.
  std::unique_ptr<BaseImpl> unopened(
      kQM08Model.unopened(Row(kQM08Model), new Implcfg("QH04", ""), "vx-9-9-1351-4866"));
  // A failed cast would give a null pointer here, so this line relies on the factory building a
  // CQM08.
  auto& qm08 = *dynamic_cast<CQM08*>(unopened.get());
  EXPECT_EQ(qm08.fpgaVersion, 0xFFFF);
  qm08.SetSpeed(0);
  EXPECT_EQ(qm08.lineLength, 676);
}

// --- QM07 words ---------------------------------------------------------------------------

std::string QM07ExposureWords(uint32_t frame, uint32_t shutter) {
  // The frame length is sent as two 16-bit halves, high half first, ahead of the 0x3001 bracket;
  // the shutter follows inside it as 8, 8 and 4 bits, low byte first, which leaves room for 20
  // bits. A frame of 8256 gives 0 and 0x2040; a shutter of 1455 = 0x05AF gives 0xAF, 0x05 and 0.
  return F34(0x0500, static_cast<int>(frame >> 16)) + F34(0x0600, static_cast<int>(frame & 0xFFFF)) +
         T(0x3001, 1) + T(0x3050, shutter & 0xFF) + T(0x3051, (shutter >> 8) & 0xFF) +
         T(0x3052, (shutter >> 16) & 0x0F) + T(0x3001, 0);
}

TEST_F(QH04Test, QM07ExposureShutterAndFrameLength) {
  OpenOnce(kQM07Model);
  ASSERT_NE(cam_, nullptr);
  // Fixing the line length by hand keeps the line counts below independent of the speed and the
  // sample width.
  QM07().lineLength = 900;
  struct Case {
    int cg;
    uint32_t microseconds;
    uint32_t frame, shutter;
  };
  // The clock is 74.25 per microsecond, and the shutter is the frame length less n: 2280 - 825 =
  // 1455. With n = 0 it stays one below the frame length, at 2279. The shutter does not go under
  // 6, so once n passes 2274 the frame grows to n + 6: 100 ms gives 8250 + 6 = 8256.
  const Case cases[] = {
      {0, 10000, 2280, 1455},   // n = 742500 / 900 + 0.5 = 825
      {0, 0, 2280, 2279},       // no lines
      {0, 5, 2280, 2279},       // 0.41 + 0.5: still none
      {0, 27563, 2280, 6},      // n = 2273.9: 2274, the frame stretches
      {0, 27564, 2280, 6},      // n = 2274
      {0, 100000, 8256, 6},     // n = 8250
      {2, 10000, 4500, 3675},   // the high conversion gain's longer frame
      {2, 100000, 8256, 16},    // and its later shutter start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.microseconds);
    SetCg(c.cg);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(WritesOf([&] { hr = Dev().SetExpoTime(c.microseconds); }),
              QM07ExposureWords(c.frame, c.shutter));
    EXPECT_EQ(hr, S_OK);
  }
}

TEST_F(QH04Test, QM07FrameMemoryAndLineLengthOfTheFullWindow) {
  OpenOnce(kQM07Model);
  ASSERT_NE(cam_, nullptr);
  Pl().resolutionIndex = 0;
  // SetSpeed works from the stored window size, which WriteRoiRegs normally keeps; here it is set
  // directly to the full window.
  QM07().windowWidth = 3840;
  QM07().windowHeight = 2160;
  struct Case {
    uint8_t format;
    uint32_t frame_bytes;
    uint32_t depth;
    int line_count;
    int line_length;
  };
  // A frame takes its pixels plus 4096 bytes: 3840 x 2160 + 4096 = 8298496 in 8-bit samples, and 2
  // x 8294400 + 4096 = 16592896 in 16-bit ones. The line count equals the pixel bytes divided by
  // 1024, 8294400 / 1024 = 8100, and doubles with the sample width, as the line length does.
  const Case cases[] = {{kFormat8, 8298496, 60, 8100, 900}, {kFormat16, 16592896, 29, 16200, 1800}};
  for (const Case& c : cases) {
    Pl().pixelFormat = c.format;
    Dev().realtime = 0;
    // The product fits 32 bits and is sent as two halves: 60 x 8298496 = 0x1DAD8000, so 0xBC00
    // takes 0x8000 and 0xBE00 takes 0x1DAD.
    const uint32_t total = c.frame_bytes * c.depth;
    const std::string expected =
        F34(0xB600, static_cast<int>(c.depth)) + F34(0xB800, c.frame_bytes & 0xFFF8) +
        F34(0xBA00, static_cast<int>(c.frame_bytes >> 16)) + F34(0xBC00, total & 0xFFFF) +
        F34(0xBE00, static_cast<int>(total >> 16)) + F34(0x5A00, 0x0400) +
        F34(0x5C00, c.line_count) + F34(0x5E00, 0) + S38(0x3001, 1) +
        S38(0x302C, c.line_length & 0xFF) + S38(0x302D, c.line_length >> 8) +
        F(0x0700, c.line_length) + S38(0x3001, 0);
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetSpeed(0), S_OK); }), expected) << int{c.format};
    EXPECT_EQ(QM07().frameMemoryDepth, c.depth);
    // Leaving real-time mode writes back the depth that SetSpeed computed and kept, so SetSpeed
    // has to run first; entering it writes zero.
    EXPECT_EQ(WritesOf([&] { Dev().DdrRealtime(0); }), F(0xB600, static_cast<int>(c.depth)));
    EXPECT_EQ(WritesOf([&] { Dev().DdrRealtime(1); }), F(0xB600, 0));
  }
  // In real-time mode the memory holds no frames back.
  Dev().realtime = 1;
  // The depth is the first word SetSpeed sends, so checking the start of the text is enough; rfind
  // with position 0 matches only there.
  EXPECT_TRUE(WritesOf([&] { Dev().SetSpeed(0); }).rfind(F34(0xB600, 0), 0) == 0);
  Dev().realtime = 0;
}

TEST_F(QH04Test, QM07GainWordInStepsOfAThirdDecibel) {
  OpenOnce(kQM07Model);
  ASSERT_NE(cam_, nullptr);
  struct Case {
    int cg;
    uint16_t percent;
    int word;
  };
  // In mode 0 the word is the gain in decibels divided by 0.3 and cut to a whole number: 1000
  // percent is 20 dB, 66.7, so 66; 5000 percent is 33.98 dB, 113.3, so 113. Mode 1 gives 14 at 100
  // percent, and mode 2 gives 13 at both 100 and 5000 percent.
  const Case cases[] = {{0, 100, 0}, {0, 1000, 66}, {0, 5000, 113},
                        {1, 100, 14}, {2, 100, 13},  {2, 5000, 13}};
  for (const Case& c : cases) {
    SetCg(c.cg);
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetExpoGain(c.percent), S_OK); }),
              T(0x3001, 1) + T(0x306C, c.word & 0xFF) + T(0x306D, c.word >> 8) + T(0x3001, 0))
        << c.cg << " " << c.percent;
  }
  SetCg(0);
  // A gain of zero has no decibel value; it is refused before the first write, so not even the
  // 0x3001 bracket is opened.
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetExpoGain(0), E_INVALIDARG); }), "");
}

TEST_F(QH04Test, QM07ConversionGainLists) {
  OpenOnce(kQM07Model);
  ASSERT_NE(cam_, nullptr);
  // The three modes differ in their closing words: 0x3081 ends as 0 for mode 1, 2 for mode 0 and 3
  // for mode 2. Only the ends of the lists are compared, so the longer register lists before them
  // may differ.
  const std::string normal = WritesOf([&] { Dev().SetCG(1, 0); });
  EXPECT_TRUE(EndsWith(normal, T(0x4231, 0x08) + T(0x4940, 0x23) + F(0x0C00, 0) +
                                   S38(0x3030, 1) + S38(0x3081, 0)))
      << normal;
  EXPECT_TRUE(EndsWith(WritesOf([&] { Dev().SetCG(0, 0); }), S38(0x3030, 0) + S38(0x3081, 2)));
  const std::string high = WritesOf([&] { Dev().SetCG(2, 0); });
  EXPECT_TRUE(EndsWith(high, T(0x30DC, 0) + T(0x30DD, 0) + F(0x0C00, 2) + S38(0x3081, 3))) << high;
  EXPECT_TRUE(HoldsInOrder(high, {T(0x301A, 0x10), T(0x493C, 0x41)}));
}

TEST_F(QH04Test, RegionRulesOfBothModels) {
  struct Case {
    const FamilyModel* model;
    uint8_t index;
    Rect in, out;
  };
  // Rectangles are left, top, right, bottom. At index 0 a small region grows to a minimum, 256 x
  // 372 on QM07 and 312 x 372 on QM08; at the far corner it grows left and up instead, as in 3840
  // - 256 = 3584 and 2160 - 372 = 1788. Edges round outwards: QM08 at index 1 uses columns of 24,
  // so 30 to 50 becomes 24 to 72. An all-zero region means the full window.
  const Case cases[] = {
      {&kQM07Model, 0, {0, 0, 100, 100}, {0, 0, 256, 372}},
      {&kQM07Model, 0, {3800, 2000, 3840, 2160}, {3584, 1788, 3840, 2160}},
      {&kQM07Model, 0, {0, 0, 0, 0}, {0, 0, 3840, 2160}},
      {&kQM07Model, 0, {1000, 1000, 2000, 1600}, {992, 1000, 2000, 1600}},
      {&kQM07Model, 1, {2, 3, 10, 11}, {0, 0, 12, 12}},
      {&kQM08Model, 0, {0, 0, 100, 100}, {0, 0, 312, 372}},
      {&kQM08Model, 0, {3800, 2000, 3840, 2160}, {3528, 1788, 3840, 2160}},
      {&kQM08Model, 0, {0, 0, 0, 0}, {0, 0, 3840, 2160}},
      {&kQM08Model, 1, {30, 3, 50, 11}, {24, 0, 72, 12}},
  };
  for (const Case& c : cases) {
    OpenOnce(*c.model);
    ASSERT_NE(cam_, nullptr);
    Pl().resolutionIndex = c.index;
    const Rect r = Dev().NormalizeRoi(c.in);
    EXPECT_TRUE(r.left == c.out.left && r.top == c.out.top && r.right == c.out.right &&
                r.bottom == c.out.bottom)
        << c.model->class_name << " " << c.in.left << "," << c.in.top << " -> " << r.left << ","
        << r.top << "," << r.right << "," << r.bottom;
  }
}

TEST_F(QH04Test, FullModeWindowCountsItsStartFromTheRightEdge) {
  OpenOnce(kQM07Model);
  ASSERT_NE(cam_, nullptr);
  Pl().resolutionIndex = 0;
  Pl().pixelFormat = kFormat8;
  // 3840 - 612 = 3228 = 0x0C9C; 512 + 48 columns = 0x230; 2160 + 48 = 0x8A0.
  const std::string window = T(0x303C, 0x9C) + T(0x303D, 0x0C) + T(0x303E, 0x30) +
                             T(0x303F, 0x02) + T(0x3044, 0) + T(0x3045, 0) + T(0x3046, 0xA0) +
                             T(0x3047, 0x08) + F34(0x0800, 128) + F34(0x0900, 2160) +
                             F34(0x0A00, 11) + F34(0x0B00, 30);
  // The region is 512 columns wide, and 0x0800 counts it in fours: 512 / 4 = 128, against 3840 / 4
  // = 960 for the full window. The width and height are also kept for later speed calculations.
  const std::string words = WritesOf([&] { cam_->usb->WriteRoiRegs(Rect{100, 0, 612, 2160}); });
  EXPECT_EQ(words.rfind(window, 0), 0u) << words;
  EXPECT_EQ(QM07().windowWidth, 512u);
  EXPECT_TRUE(HoldsInOrder(WritesOf([&] { cam_->usb->WriteRoiRegs(Rect{}); }),
                      {T(0x303C, 0), F34(0x0800, 960), F34(0x0900, 2160)}));

  OpenOnce(kQM08Model);
  ASSERT_NE(cam_, nullptr);
  Pl().resolutionIndex = 0;
  // QM08 counts from the right edge too, so the same start 0x0C9C goes out, here as S38 writes.
  EXPECT_EQ(WritesOf([&] { cam_->usb->WriteRoiRegs(Rect{100, 0, 612, 2160}); })
                .rfind(S38(0x303C, 0x9C) + S38(0x303D, 0x0C), 0),
            0u);
}

TEST_F(QH04Test, QM07StreamStartSendsTheModeAndTheSensorSetUp) {
  OpenOnce(kQM07Model);
  ASSERT_NE(cam_, nullptr);
  for (const bool video : {true, false}) {
    Dev().trigger_mode = video ? 0 : 1;
    Pl().pixelFormat = kFormat8;
    const std::string words = WritesOf([&] { EXPECT_EQ(cam_->SetupResolution(0), S_OK); });
    EXPECT_EQ(words.rfind(F(0x0100, 0) + S38(0x3000, 1) + F(0x0200, 0) + S38(0x3014, 4) +
                              S38(0x3015, 3) + F34(0x0400, 0) + T(0x3018, 0x14) + T(0x301B, 0),
                          0),
              0u)
        << words;
    // Only video mode opens the continuous trigger through 0x0100. In trigger mode that write is
    // absent, while the sensor start and 0xEE00 are sent in both.
    const std::string tail = S38(0x3000, 0) + (video ? F(0x0100, 0xFFFF) : "") + F(0xEE00, 1);
    EXPECT_TRUE(EndsWith(words, T(0x5226, 0x82) + tail)) << video;
    // The set-up list: 217 registers in ascending order.
    const size_t first = words.find(T(0x3460, 0x21));
    // The last entry marks where the list ends. The substring stops just before it, so the entry
    // is added back for the counts to include it.
    const size_t last = words.find(T(0x5226, 0x82));
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    const std::string list = words.substr(first, last - first) + T(0x5226, 0x82);
    EXPECT_EQ(CountLines(list, " r34\n"), 217);
    EXPECT_EQ(CountLines(list, "sensor "), 217);
    EXPECT_EQ(list.rfind(T(0x3460, 0x21) + T(0x3478, 0xA1) + T(0x347C, 1) + T(0x3480, 1), 0), 0u);
    EXPECT_TRUE(EndsWith(list, T(0x5220, 0x9B) + T(0x5222, 0x91) + T(0x5224, 0x87) +
                                   T(0x5226, 0x82)));
    unsigned previous = 0;
    // Each line begins with the seven characters of "sensor " and then four hex digits of address.
    // The loop ends because the list closes with a newline, which puts the next position at the
    // list's size. The comparison is strict, so a repeated register fails as well as one out of
    // order.
    for (size_t at = 0; at < list.size(); at = list.find('\n', at) + 1) {
      const unsigned reg = std::stoul(list.substr(at + 7, 4), nullptr, 16);
      EXPECT_GT(reg, previous);
      previous = reg;
    }
  }
  // The binned mode: its own list and window.
  Dev().trigger_mode = 0;
  const std::string binned = WritesOf([&] { cam_->SetupResolution(1); });
  EXPECT_TRUE(HoldsInOrder(binned, {F34(0x0400, 1), T(0x3018, 0x10), T(0x4231, 0x18),
                               F34(0x0800, 480), F34(0x0900, 1080), F34(0x0A00, 1),
                               F34(0x0B00, 8)}));
  EXPECT_EQ(CountLines(binned, "sensor 3a4e"), 1) << "only in the set-up list";
}

TEST_F(QH04Test, QM08FirstPushStartsOrArmsTheFrames) {
  OpenOnce(kQM08Model);
  ASSERT_NE(cam_, nullptr);
  Dev().trigger_mode = 0;
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().firstpush(), S_OK); }),
            F(0x0A00, 0xFFFF) + F(0xEE00, 1));
  Dev().trigger_mode = 1;
  // In trigger mode the order matters: the exposure words come first, then 0x0A00 is pulsed 0, 1,
  // 0, and the frame memory is flushed while 0xB200 is held at 1. 0xEE00 comes last, after the
  // flush is over.
  const std::string armed = TrafficOf([&] { EXPECT_EQ(Dev().firstpush(), S_OK); });
  EXPECT_EQ(armed.rfind(S38(0x3001, 1), 0), 0u) << "the shortest exposure first";
  EXPECT_TRUE(HoldsInOrder(armed, {F(0x0A00, 0) + F(0x0A00, 1) + F(0x0A00, 0),
                              F(0xB200, 1) + "flush\n" + F(0xB200, 0) + F(0xEE00, 1)}))
      << armed;
  EXPECT_TRUE(EndsWith(armed, F(0xEE00, 1)));
  Dev().trigger_mode = 0;
}

TEST_F(QH04Test, QM08StreamStartLeavesTheFramesToFirstPush) {
  OpenOnce(kQM08Model);
  ASSERT_NE(cam_, nullptr);
  Pl().pixelFormat = kFormat8;
  // Unlike QM07, whose set-up itself writes 0xEE00, this set-up ends with the sensor start. The
  // zero counts below show that 0x0A00 and 0xEE00 are left for firstpush.
  const std::string words = WritesOf([&] { EXPECT_EQ(cam_->SetupResolution(0), S_OK); });
  EXPECT_EQ(words.rfind(F(0x2000, 0) + S38(0x3008, 0x7F), 0), 0u) << words;
  EXPECT_TRUE(HoldsInOrder(words, {S38(0x311C, 0xC0) + S38(0x311D, 0), S38(0x3258, 1),
                              S38(0x36A4, 0x41) + F(0x0200, 0), S38(0x3D29, 0) + F(0x2000, 0),
                              F(0xA200, 960) + F(0xA400, 2160) + F(0xA600, 9) + F(0xA800, 14)}));
  EXPECT_TRUE(EndsWith(words, S38(0x3000, 0)));
  EXPECT_EQ(CountLines(words, "fpga 0a00"), 0);
  EXPECT_EQ(CountLines(words, "fpga ee00"), 0);
  const std::string binned = WritesOf([&] { cam_->SetupResolution(1); });
  EXPECT_TRUE(HoldsInOrder(binned, {S38(0x311C, 0x9B), S38(0x3020, 1), F(0x2000, 1),
                               F(0xA200, 480) + F(0xA400, 1080) + F(0xA600, 1) + F(0xA800, 6)}));
}

TEST_F(QH04Test, QM08GainSpeedAndTemperature) {
  OpenOnce(kQM08Model);
  ASSERT_NE(cam_, nullptr);
  // The same 0.3 dB steps as QM07 in mode 0: 200 percent is 6.02 dB, and 6.02 / 0.3 = 20.07 gives
  // 20.
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetExpoGain(200), S_OK); }),
            S38(0x3001, 1) + S38(0x3084, 20) + S38(0x3085, 0) + S38(0x3001, 0));
  EXPECT_EQ(WritesOf([&] { Dev().SetExpoGain(100); }),
            S38(0x3001, 1) + S38(0x3084, 0) + S38(0x3085, 0) + S38(0x3001, 0));
  Pl().resolutionIndex = 0;
  QM08().windowWidth = 3840;
  QM08().windowHeight = 2160;
  struct Case {
    uint8_t format;
    int count;
    int line_length;
  };
  // The count is the window's pixel bytes divided by 512: 8294400 / 512 = 16200. A 12-bit sample
  // takes two bytes, which doubles it to 32400. The line length goes from 676 to 1368, slightly
  // more than double.
  for (const Case& c : {Case{kFormat8, 16200, 676}, Case{kFormat12, 32400, 1368}}) {
    Pl().pixelFormat = c.format;
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetSpeed(0), S_OK); }),
              F(0x5A00, 8) + F(0x5C00, c.count) + F(0x5E00, 0) + F(0x8000, c.line_length) +
                  F(0x1D00, 3000));
  }
  int16_t tenths = 0;
  EXPECT_EQ(Dev().GetTemperature(&tenths), S_OK);
  // The reading is in tenths of a degree, so 250 is 25.0.
  EXPECT_EQ(tenths, 250);
  EXPECT_EQ(Dev().GetTemperature(nullptr), E_POINTER);
}

// --- Frames ---------------------------------------------------------------------------------

TEST_F(QH04Test, FullFramesWithTheirTrailers) {
  for (const FamilyModel* model : {&kQM07Model, &kQM08Model}) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    ASSERT_NE(cam_, nullptr);
    Dev().trigger_mode = 0;
    Pl().pixelFormat = kFormat8;
    ASSERT_EQ(cam_->SetupResolution(0), S_OK);
    // QM08 sends no frames until firstpush has run, so it comes between the set-up and the start
    // request for both models.
    ASSERT_EQ(Dev().firstpush() >= 0, true);
    ASSERT_EQ(cam_->usb->VenReq({0, usbproto::kReqNewStart, 0, 0}, nullptr, 0, nullptr), S_OK);
    // The frame size is the 8-bit image and 68 bytes more: 3840 x 2160 + 68 = 8294468.
    ReadTwoFrames(Pl(), 3840, 2160, 8294468, model == &kQM07Model ? 180.0 : 100.0);
  }
}

}  // namespace
}  // namespace zecam
