// Camera models QM13 (V4) and QM14 (plain map) on the emulated bus, with
// the factory values and the open of all four models of this share: the
// resolution set-up as journals checked by counts, order and the words
// that matter, the exposure, gain, speed, region and frame-memory tables,
// the trigger's long-exposure states, the cooling and sensor controls, and
// frames with their trailers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/usb_protocol.h"
#include "sensor_models_test_support.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

using SensorModels = SensorModelTest;

// --- Factory and open ----------------------------------------------------------------

TEST_F(SensorModels, FactoryBuildsEachModelWithItsValues) {
  // One row per model and link. QM13 is opened on both links with equal values, which shows that
  // USB 2 changes the link flag but none of the factory values checked here.
  struct Case {
    const SensorModel* model;
    bool usb2;
    uint32_t buffer;
    uint32_t depth_scale;  // 12-bit: 16, 14-bit: 64
    uint32_t expo_max;
    uint16_t heat;
  };
  // The heat of 0 for QM14 belongs with its missing heater: SetHeat returns 0x80004001 there. The
  // limit of 1,000 seconds for QM15 and QM18 is shorter than the hour of the other two.
  const Case cases[] = {
      {&kQM13, false, 39702144, 16, 3600000000u, 4}, {&kQM13, true, 39702144, 16, 3600000000u, 4},
      {&kQM14, false, 39702144, 16, 3600000000u, 0}, {&kQM15, false, 23192128, 64, 1000000000u, 4},
      {&kQM18, false, 23192128, 64, 1000000000u, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model->class_name) + (c.usb2 ? " USB2" : ""));
    Open(*c.model, c.usb2);
    EXPECT_EQ(Dev().HrOpen, S_OK);
    // The camera and the player hold the same size. It has to cover a full wide frame with its
    // trailer: 5440 x 3648 x 2 + 68 = 39,690,308 bytes for QM13 and QM14, and 4128 x 2808 x 2 + 68
    // = 23,182,916 for the other two.
    EXPECT_EQ(cam_->maxFrameBytes, c.buffer);
    EXPECT_EQ(Pl().rawBufferSize, c.buffer);
    EXPECT_EQ(Pl().bayerOrder, c.model->mono ? 4 : 1);
    EXPECT_EQ(Pl().defectLists.size(), 4u);
    // The scale is read through the concrete class of the model. It is the step from 8 bits to the
    // sensor's depth: 2^4 = 16 for 12 bits and 2^6 = 64 for 14 bits.
    const uint32_t depth_scale = c.model == &kQM13   ? As<CQM13>().bitDepthScale
                                 : c.model == &kQM14 ? As<CQM14>().bitDepthScale
                                 : c.model == &kQM15 ? As<CQM15>().bitDepthScale
                                                     : As<CQM18>().bitDepthScale;
    EXPECT_EQ(depth_scale, c.depth_scale);
    EXPECT_EQ(Pl().expoMin, 100u);
    EXPECT_EQ(Pl().expoMax, c.expo_max);
    EXPECT_EQ(Pl().expoTime, 10000u);
    EXPECT_EQ(Pl().triggerModeTime, 5000000u);
    EXPECT_EQ(Pl().PlbGetTECVoltageRange(), 0x003D003Du);
    EXPECT_EQ(Pl().heat, c.heat);
    // Compares addresses, not values: the device reads the player's own index, so a test that
    // assigns Pl().resolutionIndex changes what the device sees without a further call.
    EXPECT_EQ(Dev().res_index, &Pl().resolutionIndex);
    EXPECT_EQ(dynamic_cast<CSonyCmos&>(Usb()).IsUsb2(), c.usb2);
    // QM13 and QM14 share one base class and QM15 and QM18 another. The pointer cast gives null
    // for the second group, which leads to the else branch instead of an exception.
    if (auto* family = dynamic_cast<CQM13Family*>(cam_.get())) {
      EXPECT_EQ(family->lineLength, 2320);
      EXPECT_EQ(family->windowWidth, 5440);
      EXPECT_EQ(family->windowHeight, 3648);
      EXPECT_FALSE(family->longExposure);
    } else {
      EXPECT_EQ(As<CQM15Family>().lineLength, 2320);
      EXPECT_EQ(As<CQM15Family>().windowWidth, 4128u);
      EXPECT_EQ(As<CQM15Family>().windowHeight, 2808u);
    }
  }
  Open(kQM14);
  // 3728 is the value before a set-up has run; SetupResolution(0) replaces it with 3648. A
  // calculation that uses the field therefore gives different results before and after the first
  // full window.
  EXPECT_EQ(As<CQM14>().fullFrameHeight, 3728);
  EXPECT_EQ(As<CQM14>().fpgaVersion, 0x0400) << "read at open";
}

// QM13 and QM14 pause 100 ms before each ready read and 30 ms after a
// miss; QM15 and QM18 only before.  Never ready: 0x8007001F after 2 s.
TEST_F(SensorModels, ReadyPollRoundsAndGaps) {
  // Steps the clock by the pauses instead of waiting, so that the rounds of a two-second timeout
  // can be counted exactly.
  clk::StepSleepsOfThisThreadForTesting();
  for (const SensorModel* model : kSensorModels) {
    SCOPED_TRACE(model->class_name);
    const std::string id = Plug(*model);
    // The fault has to be in place before the open, as the open is what polls. That is why the
    // camera is built unopened here and OpenDevice is called by hand.
    sim::InjectFault(id_,
                     sim::Fault{sim::FaultKind::kNeverReady, sim::kAnyRequest, 0, 0, 0, 0, -1});
    std::unique_ptr<BaseImpl> camera(
        model->unopened(Row(*model), new Implcfg(model->display_name, ""), id.c_str()));
    const int64_t start = clk::NowMs();
    camera->OpenDevice();
    EXPECT_EQ(camera->dev->HrOpen, static_cast<HRESULT>(0x8007001F));
    EXPECT_GT(clk::NowMs() - start, 2000);
    // Counts the read packets on the bus. One ready read is two of them, latch and answer, hence
    // the division by two below.
    size_t reads = 0;
    for (const sim::JournalEntry& e : sim::SetupPackets(id_))
      if (e.request == usbproto::kReqReadReg) ++reads;
    // A round is the pause, the read (1 ms between latch and answer) and,
    // on QM13 and QM14, the 30 ms gap: 131 ms a round passes 2000 ms at
    // round 16, 101 ms at round 20.
    EXPECT_EQ(reads / 2, model == &kQM13 || model == &kQM14 ? 16u : 20u);
  }
}

// After ready QM13 and QM14 read their FPGA version and its result is the
// open's: a stalled read fails the open.  A firmware-update open takes the
// first answer as ready, whatever it is.
TEST_F(SensorModels, VersionReadAfterReadyIsTheOpenResult) {
  for (const SensorModel* model : kSensorModels) {
    SCOPED_TRACE(model->class_name);
    std::string id = Plug(*model);
    sim::InjectFault(id_,
                     sim::Fault{sim::FaultKind::kNeverReady, sim::kAnyRequest, 0, 0, 0, 0, -1});
    // The same fault that ends a normal open with 0x8007001F is harmless here: with updatefw=1 the
    // first answer counts as ready, and the open succeeds.
    std::unique_ptr<BaseImpl> camera(
        model->unopened(Row(*model), new Implcfg(model->display_name, "updatefw=1"), id.c_str()));
    camera->OpenDevice();
    EXPECT_EQ(camera->dev->HrOpen, S_OK);
    // The stalled-version part below applies to the two models that read a version after ready.
    if (model != &kQM13 && model != &kQM14) continue;
    // The ready read of the first round (latch and answer) and the version
    // read stall.
    id = Plug(*model);
    // The count of 4 is used up exactly: two packets for the ready read, whose failure this kind
    // of open accepts, and two for the version read, whose failure becomes the result.
    sim::InjectFault(id_, sim::Fault{sim::FaultKind::kStall, usbproto::kReqReadReg, 0, 0, 0, 0, 4});
    camera.reset(
        model->unopened(Row(*model), new Implcfg(model->display_name, "updatefw=1"), id.c_str()));
    camera->OpenDevice();
    EXPECT_EQ(camera->dev->HrOpen, static_cast<HRESULT>(0x80004005)) << "the failed read's code";
  }
  // QM14 answers its kept version without asking the camera again.
  Open(kQM14, false, 0x0200);
  // Cleared after the open, which did read the version, so that the empty list below covers the
  // one call under test.
  sim::ClearJournal(id_);
  uint16_t version = 0;
  EXPECT_EQ(Usb().ReadFpgaVersion(&version), S_OK);
  EXPECT_EQ(version, 0x0200);
  EXPECT_TRUE(sim::SetupPackets(id_).empty());
  Open(kQM13);
  EXPECT_EQ(Usb().ReadFpgaVersion(&version), S_OK);
  EXPECT_EQ(version, 0x0400) << "register 0xFE00";
}

// --- Resolution set-up -----------------------------------------------------------------

struct FullWindow {
  // Sensor pixels of one resolution. The QM14 test uses the same table for its block counts, so a
  // change here moves the expectations of both models.
  uint16_t width, height;
};
// Ordered by resolution index. The order is not by mode number: QM13 sends 0, 3, 1, 2 for these
// rows.
constexpr FullWindow kQM13Windows[] = {{5440, 3648}, {4096, 2160}, {2736, 1824}, {1824, 1216}};

// The bulk requests of the set-up, by their lengths: the 48-triple start,
// the 7 mode triples, the window's 4 and the frame memory's 8.
std::vector<uint32_t> BulkLengths(sim::DeviceId id, uint8_t request) {
  // Keeps the order in which the requests went out, as the test reads the first two entries by
  // position. Lengths are in bytes, six to a triple.
  std::vector<uint32_t> lengths;
  for (const sim::JournalEntry& e : sim::SetupPackets(id))
    if (e.request == request) lengths.push_back(e.length);
  return lengths;
}

TEST_F(SensorModels, QM13SetupResolutionAtEachIndex) {
  Open(kQM13);
  // Position is the index, value is what goes to register 0x0400. Index 1, the 4096 x 2160 window,
  // is mode 3, and the two smaller ones follow as 1 and 2.
  constexpr uint16_t kModeNumbers[] = {0, 3, 1, 2};
  // Column and row offset of the window. The column offset is sent in units of four, so 92, 100,
  // 48 and 32 become 23, 25, 12 and 8; the row offset is sent unchanged.
  constexpr uint16_t kOffsets[][2] = {{92, 41}, {100, 15}, {48, 15}, {32, 15}};
  for (uint32_t index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    // Starts as a failure, so that the S_OK below can come from the call alone.
    HRESULT hr = E_FAIL;
    const std::string traffic = TrafficOf([&] { hr = cam_->SetupResolution(index); });
    EXPECT_EQ(hr, S_OK);
    const std::vector<uint32_t> lengths = BulkLengths(id_, usbproto::kReqWriteHwBulk);
    // Fatal, because the next lines index into the list. The first request is 48 x 6 = 288 bytes
    // and the second 7 x 6 = 42.
    ASSERT_GE(lengths.size(), 3u);
    EXPECT_EQ(lengths[0], 48u * 6) << "the sensor's start";
    EXPECT_EQ(lengths[1], 7u * 6) << "the mode words";
    const FullWindow w = kQM13Windows[index];
    // The fragments have to appear in this order, with other writes allowed between them, while
    // the text inside one fragment is contiguous. Pause3 marks a pause carried inside the bulk
    // list, so its place between the sensor words is checked as well.
    EXPECT_TRUE(HoldsInOrder(
        traffic, {F3(0x0100, 0), S3(0x58, 0x37), F3(0x0200, 0), S3(0x1A, 0x01), S3(0x45, 0x01),
                  S3(0x00, 0x02) + Pause3(5) + S3(0x00, 0x00) + Pause3(25) + S3(0x01, 0x11) +
                      F3(0x0100, 0xFFFF),
                  S3(0x07, 0x00) + F3(0x0400, kModeNumbers[index]) + F3(0x0200, 0),
                  F3(0x0800, w.width >> 2) + F3(0x0900, w.height) +
                      F3(0x0A00, kOffsets[index][0] >> 2) + F3(0x0B00, kOffsets[index][1]),
                  F(0x0700, As<CQM13>().lineLength), F(0xEE00, 1) + F(0x1F09, 1),
                  // continuous frames
                  F(0x0100, 0) + "flush\n" + F(0xB200, 1) + F(0xB200, 0) + F(0x0100, 0xFFFF)}));
    // The set-up also keeps the size in the object, where later calls find it; a mode change that
    // wrote the registers but not the fields would pass the traffic check and fail here.
    EXPECT_EQ(As<CQM13>().windowWidth, w.width);
    EXPECT_EQ(As<CQM13>().windowHeight, w.height);
  }
  // In trigger mode the set-up ends with the start words.
  Dev().trigger_mode = 1;
  const std::string traffic = TrafficOf([&] { EXPECT_EQ(cam_->SetupResolution(0), S_OK); });
  // Comparing the end of the text shows that the stop, flush and restart of continuous frames do
  // not follow in trigger mode.
  EXPECT_EQ(traffic.substr(traffic.size() - (F(0xEE00, 1) + F(0x1F09, 1)).size()),
            F(0xEE00, 1) + F(0x1F09, 1));
}

// QM14's packetiser blocks of 512 8-bit samples for a window, under the
// frame-memory hold.
std::string Blocks(uint32_t width, uint32_t height) {
  // A remainder above 7 samples counts as one more block. For 5440 the result is 10 whole blocks
  // and 320 samples, thus 11; 4096 is exactly 8 with nothing added.
  const uint32_t blocks = (width >> 9) + ((width & 0x1FF) > 7 ? 1 : 0);
  // The part block is given in units of 8 samples in the high byte, the whole blocks in the low
  // one: 5440 gives 40 x 256 + 10 = 0x280A. The total, 11 x 3648 = 40,128, fits 16 bits. 0xE800 is
  // 0 while the words change and returns to 1 afterwards.
  return F(0xE800, 0) + F(0x5A00, static_cast<int>(((width & 0x1FF) >> 3) * 256 + (width >> 9))) +
         F(0x5C00, static_cast<int>((height * blocks) & 0xFFFF)) +
         F(0x5E00, static_cast<int>((height * blocks) >> 16)) + F(0xE800, 1);
}

TEST_F(SensorModels, QM14SetupResolutionAtEachIndex) {
  Open(kQM14);
  struct Case {
    std::string mode;  // readout words and the mode register
    std::string window;
  };
  // The number in register 0x2000 equals the index here, unlike QM13's. Windows are written in
  // units of four columns, so 5440 becomes 1360. Index 0 also clears sensor registers 0x6F to 0x72
  // ahead of its window words.
  const Case cases[] = {
      {S(0x03, 0) + S(0x04, 0) + S(0x05, 0x01) + S(0x06, 0x20) + S(0x07, 0x50) + F(0x2000, 0) +
           F(0x0200, 0),
       S(0x6F, 0) + S(0x70, 0) + S(0x71, 0) + S(0x72, 0) + F(0xA200, 1360) + F(0xA400, 3648) +
           F(0xA600, 30) + F(0xA800, 41)},
      {S(0x03, 0) + S(0x04, 0x54) + S(0x05, 0x41) + S(0x06, 0) + S(0x07, 0) + F(0x2000, 1) +
           F(0x0200, 0),
       F(0xA200, 1024) + F(0xA400, 2160) + F(0xA600, 20) + F(0xA800, 17)},
      {S(0x03, 0x22) + S(0x04, 0x19) + S(0x05, 0x11) + S(0x06, 0x50) + S(0x07, 0) + F(0x2000, 2) +
           F(0x0200, 0),
       F(0xA200, 684) + F(0xA400, 1824) + F(0xA600, 17) + F(0xA800, 15)},
      {S(0x03, 0x33) + S(0x04, 0x2E) + S(0x05, 0x18) + S(0x06, 0x10) + S(0x07, 0) + F(0x2000, 3) +
           F(0x0200, 0),
       F(0xA200, 456) + F(0xA400, 1216) + F(0xA600, 11) + F(0xA800, 15)},
  };
  for (uint32_t index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    HRESULT hr = E_FAIL;
    const std::string traffic = TrafficOf([&] { hr = cam_->SetupResolution(index); });
    EXPECT_EQ(hr, S_OK);
    // The 30-pair start list: 28 writes and two host pauses.
    EXPECT_EQ(traffic.find(S(0x00, 0x03) + S(0x58, 0x37) + S(0x5A, 0x2B)), 0u);
    // Frames are stopped with 0x0A00 = 0 before the window, line length and blocks change, and
    // started with 0xFFFF once the sensor runs again. Moving a window word outside these two would
    // alter a running stream.
    EXPECT_TRUE(HoldsInOrder(
        traffic, {Relay(6, 0x5E, 0x01, 11) + F(0x0200, 0) + S(0x02, 0) + S(0x08, 0) + S(0x1A, 0),
                  cases[index].mode,
                  // the window: stop, then its words, speed and blocks under the hold
                  F(0x0A00, 0), cases[index].window, F(0x8000, As<CQM14>().lineLength),
                  Blocks(kQM13Windows[index].width, kQM13Windows[index].height),
                  S(0x00, 0x02) + S(0x00, 0x00) + S(0x01, 0x11), F(0x0A00, 0xFFFF)}));
    EXPECT_EQ(traffic.substr(traffic.size() - F(0xEE00, 1).size()), F(0xEE00, 1));
    // Together with the check above this means 0xEE00 is written once and last, so nothing in the
    // set-up comes after the go-ahead.
    EXPECT_EQ(CountOf(traffic, F(0xEE00, 1)), 1u);
  }
  // The loop ended with index 3, so the value set at index 0 has outlived three smaller windows:
  // they leave it alone.
  EXPECT_EQ(As<CQM14>().fullFrameHeight, 3648) << "set by the full window";
}

// --- Exposure, gain, speed -------------------------------------------------------------

TEST_F(SensorModels, ExposureLinesAndFrameLength) {
  // shutter is the frame length less the exposure in lines, and frame is in lines too. Both follow
  // from the microseconds and the line length, which the test assigns directly.
  struct Case {
    const SensorModel* model;
    uint8_t index;
    int32_t line_length;
    uint32_t microseconds;
    uint32_t shutter;
    uint32_t frame;
  };
  // The rows fit 49 counts a microsecond on QM13 and 48 on QM14, divided by the line length and
  // rounded to the nearest. QM14: 480,000 / 752 = 638.3, so 638 lines and a shutter of 3728 - 638
  // = 3090. QM13 for a second: 49,000,000 / 2320 = 21,120.7, so 21,121 lines, and the frame grows
  // to 15 more than that.
  const Case cases[] = {
      {&kQM13, 0, 2320, 100, 3724, 3728},   // 2 lines raised to 4
      {&kQM13, 0, 0, 5000, 3724, 3728},     // no line length yet: 4 lines
      {&kQM14, 0, 752, 10000, 3090, 3728},  // 638 lines
      {&kQM13, 1, 2320, 237, 2232, 2240},   // 5 lines: the short-exposure rows
      {&kQM14, 1, 2320, 242, 2235, 2240},   // 5 lines: not on QM14 at index 1
      {&kQM14, 3, 2320, 242, 3736, 3744},   // but at index 3
      {&kQM13, 3, 2320, 242, 3739, 3744},
      {&kQM13, 2, 2320, 10000, 3713 - 211, 3713},
      {&kQM13, 0, 2320, 1000000, 15, 21136},         // 21121 lines stretch the frame
      {&kQM14, 0, 2320, 3600000000u, 15, 74482774},  // an hour
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model->class_name) + " at " + std::to_string(c.microseconds));
    Open(*c.model);
    auto& family = *dynamic_cast<CQM13Family*>(cam_.get());
    Pl().resolutionIndex = c.index;
    // Zero is one of the values tested. It would be the divisor of the line count, so the
    // calculation has to catch it first; the row expects the minimum of 4 lines.
    family.lineLength = c.line_length;
    // Puts in what a full-window set-up would leave, as none has run here. The frame of 3728 lines
    // in the index 0 rows is this height plus 80.
    if (c.model == &kQM14) As<CQM14>().fullFrameHeight = 3648;
    const bool v4 = c.model->v4;
    // Shutter low, shutter high, frame high, frame low on both maps; the maps differ in the
    // request kind and the frame registers. A shutter of 3090 is 0x0C12 and goes out as 0x12 and
    // 0x0C.
    const std::string expected =
        v4 ? S3(0x0B, c.shutter & 0xFF) + S3(0x0C, (c.shutter >> 8) & 0xFF) +
                 F3(0x0500, static_cast<int>(c.frame >> 16)) + F3(0x0600, c.frame & 0xFFFF)
           : SP(0x0B, c.shutter & 0xFF) + SP(0x0C, (c.shutter >> 8) & 0xFF) +
                 FP(0x4000, static_cast<int>(c.frame >> 16)) + FP(0x5000, c.frame & 0xFFFF);
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoTime(c.microseconds), S_OK); }), expected);
  }
}

// The three accepted values fit 2048 x (1 - 100 / percent): 0 for 100 %, 1024 or 0x400 for 200 %,
// 1536 or 0x600 for 400 %. The low byte goes to register 0x09, the rest to 0x0A.
TEST_F(SensorModels, GainCodeAndGainsBelowOneHundredPercent) {
  for (const SensorModel* model : {&kQM13, &kQM14}) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    const auto gain = [&](int low, int high) {
      return model->v4 ? S3(0x09, low) + S3(0x0A, high) : SP(0x09, low) + SP(0x0A, high);
    };
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(100), S_OK); }), gain(0x00, 0));
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(200), S_OK); }), gain(0x00, 4));
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(400), S_OK); }), gain(0x00, 6));
    // 0 would divide by zero; below 100 % is no gain of the sensor.
    for (const uint16_t percent : {0, 99}) {
      // The empty text shows that the range check comes before the first write, so a refused gain
      // leaves the sensor's present one in place.
      EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetExpoGain(percent), E_INVALIDARG); }), "");
    }
  }
}

// The result depends on the level, the link, the sample width and the index at once, so the rows
// mix them. The format and index are assigned before SetSpeed because SetSpeed takes them from the
// player.
TEST_F(SensorModels, LineLengthByLevelLinkDepthAndIndex) {
  struct Case {
    const SensorModel* model;
    bool usb2;
    bool wide;
    uint8_t index;
    uint16_t level;
    int32_t line;
  };
  // The USB 2 floor belongs to index 0 in these rows: level 4 is raised there from 2192 to 7200,
  // while QM14 on USB 2 gets 4000 at index 2. One row uses index 5, beyond the four resolutions,
  // and still expects a length.
  const Case cases[] = {
      {&kQM14, false, false, 0, 3, 752},  {&kQM13, false, true, 0, 0, 4352},
      {&kQM13, false, false, 0, 1, 1472}, {&kQM13, true, false, 0, 3, 7232},
      {&kQM13, true, false, 0, 4, 7200},  // 2192, raised to the USB 2 floor
      {&kQM14, false, true, 0, 5, 2192},  // level 4 and above: not doubled
      {&kQM13, false, true, 1, 0, 3150},  {&kQM14, true, false, 2, 1, 4000},
      {&kQM13, false, true, 3, 2, 300},   {&kQM14, true, true, 5, 3, 1600},
      {&kQM13, false, false, 2, 4, 2160}, {&kQM14, true, true, 1, 0, 31500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model->class_name) + " level " + std::to_string(c.level) +
                 " index " + std::to_string(c.index) + (c.usb2 ? " USB2" : "") +
                 (c.wide ? " wide" : ""));
    Open(*c.model, c.usb2);
    Pl().resolutionIndex = c.index;
    Pl().pixelFormat = c.wide ? kFormatWide : kFormat8;
    const std::string traffic = TrafficOf([&] { EXPECT_EQ(Dev().SetSpeed(c.level), S_OK); });
    EXPECT_EQ(dynamic_cast<CQM13Family&>(*cam_).lineLength, c.line);
    const std::string tail = F(c.model->v4 ? 0x0700 : 0x8000, c.line);
    // The line length has to be the last write. Only the end is compared, because QM13 sends its
    // frame-memory words ahead of it.
    EXPECT_EQ(traffic.substr(traffic.size() - tail.size()), tail);
  }
}

// QM13 fits 24 8-bit or 11 wide full frames in its frame memory, and
// writes them before the line length; real-time mode clears the depth.
TEST_F(SensorModels, QM13FrameMemoryDepth) {
  Open(kQM13);
  struct Case {
    bool wide;
    uint32_t frame_bytes;
    uint16_t depth;
  };
  // frame_bytes is the image plus 4096 bytes: 19,845,120 + 4096 at one byte a sample and
  // 39,690,240 + 4096 at two.
  for (const Case& c : {Case{false, 19849216, 24}, Case{true, 39694336, 11}}) {
    Pl().pixelFormat = c.wide ? kFormatWide : kFormat8;
    const std::string traffic = TrafficOf([&] { Dev().SetSpeed(0); });
    const uint32_t total = c.depth * c.frame_bytes;
    // The image in units of 16 or 8 samples with 4 units added. In both formats the image fills
    // whole groups of 64, so the remainder is the added 4, and the groups are 19,380 for 8-bit and
    // 38,760 for wide; the high word stays 0.
    const uint32_t units = (c.wide ? 5440 * 3648 / 8 : 5440 * 3648 / 16) + 4;
    EXPECT_EQ(traffic.find(F3(0xB600, c.depth) + F3(0xB800, c.frame_bytes & 0xFFF8) +
                           F3(0xBA00, static_cast<int>(c.frame_bytes >> 16)) +
                           F3(0xBC00, total & 0xFFFF) + F3(0xBE00, static_cast<int>(total >> 16)) +
                           F3(0x5A00, (units % 64) << 8) + F3(0x5C00, (units / 64) & 0xFFFF) +
                           F3(0x5E00, static_cast<int>((units / 64) >> 16)) +
                           F(0x0700, As<CQM13>().lineLength)),
              0u);
    EXPECT_EQ(As<CQM13>().frameMemoryDepth, c.depth);
    // Leaving real-time mode writes the depth kept by the last SetSpeed, entering it writes 0. The
    // kept value has to survive while the register holds 0, or it could not be restored.
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().DdrRealtime(0), S_OK); }), F(0xB600, c.depth));
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().DdrRealtime(1), S_OK); }), F(0xB600, 0));
  }
  Dev().realtime = 1;
  // With real-time mode on before the speed change, the first word sent is already a depth of 0.
  EXPECT_EQ(TrafficOf([&] { Dev().SetSpeed(0); }).find(F3(0xB600, 0)), 0u);
}

// --- Regions ---------------------------------------------------------------------------------

TEST_F(SensorModels, RegionsAlignAndGrow) {
  // The smallest region and the rounding depend on the model: at index 0, 240 x 240 on QM14, 256 x
  // 32 on QM13 and 128 x 64 on QM15.
  struct Case {
    const SensorModel* model;
    uint8_t index;
    Rect in, out;
  };
  // Growth near an edge goes back from the rounded end. QM13 at index 3: right 1800 rounds up to
  // 1808 and left becomes 1808 - 256 = 1552. An empty region means the full window, except on QM14
  // at index 1, where it stays empty.
  const Case cases[] = {
      {&kQM14, 0, {10, 10, 20, 20}, {8, 8, 248, 248}},
      {&kQM14, 2, {10, 10, 20, 20}, {8, 8, 24, 20}},  // only rounded off the full frame
      {&kQM14, 0, {0, 0, 0, 0}, {0, 0, 5440, 3648}},
      {&kQM14, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {&kQM14, 0, {5300, 3600, 5440, 3648}, {5200, 3408, 5440, 3648}},  // grown toward the room
      {&kQM13, 1, {0, 0, 0, 0}, {0, 0, 4096, 2160}},
      {&kQM13, 0, {17, 33, 100, 40}, {16, 32, 272, 64}},
      {&kQM13, 3, {1700, 1200, 1800, 1210}, {1552, 1184, 1808, 1216}},
      {&kQM15, 0, {0, 0, 0, 0}, {0, 0, 4128, 2808}},
      {&kQM15, 0, {10, 10, 50, 30}, {8, 8, 136, 72}},
      {&kQM18, 3, {1300, 700, 1340, 710}, {1216, 648, 1344, 712}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model->class_name) + " index " + std::to_string(c.index));
    Open(*c.model);
    Pl().resolutionIndex = c.index;
    // No traffic may result: a caller can ask for the aligned region without disturbing the
    // stream.
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().NormalizeRoi(c.in), c.out); }), "");
  }
}

// QM13's window set-up leaves frames stopped for the mode set-up to restart
// them; a region written on its own starts them again in video mode only.
TEST_F(SensorModels, QM13RegionWriteRestartsVideoFrames) {
  Open(kQM13);
  Pl().resolutionIndex = 1;
  // The same write is run in both modes on one open camera, so the difference in the ending comes
  // from trigger_mode.
  for (const bool video : {true, false}) {
    SCOPED_TRACE(video ? "video mode" : "trigger mode");
    Dev().trigger_mode = video ? 0 : 1;
    const std::string traffic = TrafficOf([&] {
      EXPECT_EQ(Usb().WriteRoiRegs(Rect{256, 128, 896, 608}), S_OK);
    });
    // The region is 640 x 480, with the width sent as 160. The check looks for these two triples
    // side by side.
    EXPECT_NE(traffic.find(F3(0x0800, 640 >> 2) + F3(0x0900, 480)), std::string::npos) << traffic;
    // Comparing with video tests both directions: the start has to be there in video mode and has
    // to be absent in trigger mode.
    EXPECT_EQ(EndsWith(traffic, F(0x0100, 0xFFFF)), video) << traffic;
  }
}

// --- Trigger -------------------------------------------------------------------------------------

struct TriggerLists {
  // The pieces a trigger is put together from, in the words of one generation. The test joins them
  // in the same order for both models. ListsOf fills the struct by position, so the order of the
  // members must match its two lists.
  std::string stop, hold, long_arm, long_release, leave;
  // A trigger ends with the hold pulse and then the count, and the pulse has to come first. The
  // register for the count differs by generation, so it comes from count_word.
  std::string Tail(int count) const { return hold + count_word(count); }
  std::function<std::string(int)> count_word;
};

TriggerLists ListsOf(const SensorModel& model) {
  if (model.v4) {
    // On V4 the stop and the long lists are bulk triples with their pauses inside, while the hold
    // pulse, leave and the count are lone writes. Arming pulses 0x0100 through 0, 1, 0; the
    // release raises it again and leaves it at 1.
    return TriggerLists{F3(0x1F03, 0) + S3(0x08, 0) + S3(0x00, 0) + F3(0x0100, 0) + Pause3(1),
                        F(0xB200, 1) + F(0xB200, 0),
                        S3(0x08, 0) + F3(0x1F09, 0) + F3(0x0100, 0) + F3(0x0100, 1) + Pause3(10) +
                            F3(0x0100, 0) + Pause3(1) + F3(0x1F09, 1),
                        Pause3(1) + S3(0x08, 1) + F3(0x1F03, 1) + F3(0xB200, 1) + Pause3(1) +
                            F3(0xB200, 0) + Pause3(1) + F3(0x0100, 1) + Pause3(10) +
                            S3(0x00, 0x10) + F3(0x1F03, 1),
                        F(0x1F03, 0) + S(0x08, 0) + S(0x00, 0),
                        [](int n) { return F(0x0100, n); }};
  }
  // The same steps on the plain map as lone writes: 0x1F03 becomes 0xB600, 0x0100 becomes 0x0A00
  // and 0x1F09 becomes 0xE600. The hold is reversed: 0xE800 holds at 0 and runs at 1, where 0xB200
  // holds at 1.
  return TriggerLists{
      F(0xB600, 0) + S(0x08, 0) + S(0x00, 0) + F(0x0A00, 0),
      F(0xE800, 0) + F(0xE800, 1),
      S(0x08, 0) + F(0xE600, 0) + F(0x0A00, 0) + F(0x0A00, 1) + F(0x0A00, 0) + F(0xE600, 1),
      S(0x08, 1) + F(0xB600, 1) + F(0xE800, 0) + F(0xE800, 1) + F(0x0A00, 1) + S(0x00, 0x10) +
          F(0xB600, 1),
      F(0xB600, 0) + S(0x08, 0) + S(0x00, 0),
      [](int n) { return F(0x0A00, n); }};
}

// The calls on one camera form a chain, since longExposure carries over from one trigger to the
// next. Moving a step changes what the following ones must write.
TEST_F(SensorModels, TriggerLongExposureStates) {
  for (const SensorModel* model : {&kQM13, &kQM14}) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    const TriggerLists lists = ListsOf(*model);
    auto& family = dynamic_cast<CQM13Family&>(*cam_);
    const std::string trigger0 = lists.count_word(0);

    // Short exposures: stop (or run) sequence, flush, hold pulse, then the tail.
    SetExposure(10000);
    // Trigger(0) stops the sensor first and then goes through the count word 0, a flush and the
    // tail. Trigger(3) starts at that count word and has no stop list in front.
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(0), S_OK); }),
              lists.stop + "flush\n" + lists.hold + trigger0 + "flush\n" + lists.Tail(0));
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(3), S_OK); }),
              trigger0 + "flush\n" + lists.Tail(3));

    // Long: Trigger(1) arms the sensor's own exposure.
    SetExposure(6000000);
    // The flush lies between arming and release, so old data is gone before the exposure proper
    // begins.
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(1), S_OK); }),
              lists.long_arm + "flush\n" + lists.long_release);
    EXPECT_TRUE(family.longExposure);
    // Counts other than 1 cannot be exposed so: refused, nothing written.
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(3), E_INVALIDARG); }), "");
    // The refused count must not change the state either; otherwise the next Trigger(0) would take
    // the wrong path.
    EXPECT_TRUE(family.longExposure);
    // Trigger(0) stops there: the exposure is still long.
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(0), S_OK); }),
              lists.stop + "flush\n" + lists.hold);
    // The flag is cleared although the exposure time is still 6 seconds: it records that a long
    // exposure is armed, not that the time is long.
    EXPECT_FALSE(family.longExposure);

    // A short trigger after a long one leaves that state first.
    EXPECT_EQ(Dev().Trigger(1), S_OK);
    SetExposure(10000);
    // Armed once more by the call above, the flag makes this short trigger send the leave list
    // ahead of its normal words. After that it is cleared and the next short trigger does without
    // it.
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(2), S_OK); }),
              lists.leave + trigger0 + "flush\n" + lists.Tail(2));
    EXPECT_FALSE(family.longExposure);
  }
  // QM13's continuous start ends its stop with the V4 FPGA's own triple.
  Open(kQM13);
  SetExposure(10000);
  // For the continuous count the stop ends with one more triple, to 0xFFFF, and 0x0100 gets the
  // count itself. The stretches between the three fragments are left open.
  EXPECT_TRUE(HoldsInOrder(TrafficOf([&] { EXPECT_EQ(Dev().Trigger(0xFFFF), S_OK); }),
                           {F3(0x0100, 0) + F3(0xFFFF, 1), "flush\n",
                            F(0xB200, 1) + F(0xB200, 0) + F(0x0100, 0xFFFF) + F(0x0100, 0)}));
}

// --- Controls
// --------------------------------------------------------------------------------------

TEST_F(SensorModels, CoolingAndSensorControls) {
  Open(kQM13);
  // Level 4 writes a value of 0 but still sets the enable to 1, whereas level 0 clears the enable
  // and leaves the value register alone. Level 7 writes 350.
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetHeat(4), S_OK); }), F(0x4E00, 0) + F(0x4D00, 1));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetHeat(7), S_OK); }), F(0x4E00, 350) + F(0x4D00, 1));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetHeat(0), S_OK); }), F(0x4D00, 0));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetTEC(1), S_OK); }),
            F(0x4200, 0) + F(0x4900, 0) + F(0x4400, 0) + F(0x4800, 0x30) + F(0x4200, 1));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetTEC(0), S_OK); }), F(0x4200, 0) + F(0x4500, 0));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetFan(2), S_OK); }), F(0x4900, 0));
  // Turning the fan off also switches the cooler off: the first and last writes are those of
  // SetTEC(0).
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetFan(0), S_OK); }),
            F(0x4200, 0) + F(0x4A00, 0) + F(0x4500, 0));
  // -100 is sent as 16-bit two's complement, 65,536 - 100 = 0xFF9C.
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetTECTarget(-100, 1), S_OK); }), F(0x4300, 0xFF9C));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().DdrFlush(), S_OK); }),
            F(0xB200, 1) + "flush\n" + F(0xB200, 0));
  Pl().pixelFormat = kFormatWide;
  // One register serves both formats, so the level is scaled to it: a wide level is divided by 4,
  // 100 to 25, and an 8-bit one multiplied by 4, 10 to 40.
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetBlackLevel(100), S_OK); }), S(0x45, 25));
  Pl().pixelFormat = kFormat8;
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetBlackLevel(10), S_OK); }), S(0x45, 40));
  Pl().resolutionIndex = 0;
  // The memory is held and flushed before the readout words change and released after the last of
  // them, so samples of the old format do not mix with new ones. The words are for index 0, which
  // is why the index is set first.
  EXPECT_EQ(TrafficOf([&] { Dev().SetPixelFormat(1); }), F(0xB200, 1) + "flush\n" + S3(0x05, 0x01) +
                                                             S3(0x06, 0x20) + S3(0x07, 0x50) +
                                                             F(0x0200, 1) + F(0xB200, 0));

  Open(kQM14);
  EXPECT_EQ(Dev().SetHeat(4), static_cast<HRESULT>(0x80004001)) << "no heater";
  // QM14 has its own cooler registers and does not share those of QM10, though both use the plain
  // map: 0x2700 is the switch here and the heater's value there.
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetTEC(1), S_OK); }),
            F(0x2700, 0) + F(0xB000, 0) + F(0xD000, 0) + F(0xA000, 0x30) + F(0x2700, 1));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetTEC(0), S_OK); }), F(0x2700, 0) + F(0xF000, 0));
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().SetTECTarget(50, 1), S_OK); }), F(0x2600, 50));
  // The hold has the opposite sense to QM13's: 0 before the flush and 1 after it.
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().DdrFlush(), S_OK); }),
            F(0xE800, 0) + "flush\n" + F(0xE800, 1));
  // Real-time mode is a flag of its own on QM14. QM13 has no such write and sets the depth to 0
  // instead.
  EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().DdrRealtime(1), S_OK); }), F(0xEA00, 1));
  // The stream stop: frames stopped, then the fan off.
  EXPECT_TRUE(
      EndsWith(TrafficOf([&] { cam_->StopCamera(); }), F(0x2700, 0) + F(0xE000, 0) + F(0xF000, 0)));
}

// A failing TEC write's code comes back (all four models).
TEST_F(SensorModels, StalledTecWriteIsReported) {
  for (const SensorModel* model : kSensorModels) {
    SCOPED_TRACE(model->class_name);
    Open(*model);
    // The fault is injected after the open, which would otherwise use it up on one of its own
    // register writes.
    sim::InjectFault(id_, sim::Fault{sim::FaultKind::kStall, usbproto::kReqWriteReg});
    EXPECT_TRUE(Failed(Dev().SetTEC(1)));
    EXPECT_EQ(Dev().SetTEC(1), S_OK) << "the fault hit one write";
  }
}

TEST_F(SensorModels, TemperatureWordAndItsWakeWrites) {
  struct Case {
    const SensorModel* model;
    uint16_t reg;
  };
  // The register for the wake writes follows the model: 0x6000 on QM14, 0x4000 on the other two.
  for (const Case& c : {Case{&kQM13, 0x4000}, Case{&kQM14, 0x6000}, Case{&kQM15, 0x4000}}) {
    SCOPED_TRACE(c.model->class_name);
    Open(*c.model);
    sim::SetTemperature(id_, 250, 25.0);
    int16_t tenths = 0;
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().GetTemperature(&tenths), S_OK); }),
              F(c.reg, 0) + F(c.reg, 0))
        << "the word reads stale while the cooler is off";
    EXPECT_EQ(tenths, 250);
    // With the cooler marked as running, the word is current and the two zero writes are left out.
    // The test sets the flag directly, so no cooler writes are involved.
    Usb().cooler = 1;
    EXPECT_EQ(TrafficOf([&] { EXPECT_EQ(Dev().GetTemperature(&tenths), S_OK); }), "");
    sim::SetTemperature(id_, -27300, 25.0);
    // As tenths, -27,300 would be -2730 degrees, far below absolute zero. Such a word is reported
    // as a failure with the same code as a stalled read, so a caller cannot tell the two apart by
    // the result.
    EXPECT_EQ(Dev().GetTemperature(&tenths), static_cast<HRESULT>(0x80004005));
    sim::InjectFault(id_, sim::Fault{sim::FaultKind::kStall, usbproto::kReqReadReg});
    EXPECT_EQ(Dev().GetTemperature(&tenths), static_cast<HRESULT>(0x80004005));
  }
}

// --- Frames
// ---------------------------------------------------------------------------------------

// Full wide frames with their trailers: the counting trailer gives the
// sequence and the time stamp; QM14 before FPGA 0x300 ends with 20 bytes
// that carry neither.
TEST_F(SensorModels, FullWideFramesAndTheirTrailers) {
  struct Case {
    const SensorModel* model;
    std::optional<uint16_t> fpga;
    uint32_t bytes;
    bool counted;
  };
  // A wide frame is the image at two bytes a sample plus the trailer: 39,690,240 + 68 for the
  // counting one and + 20 for the short one. 0x02FF is the last version below the limit.
  const Case cases[] = {{&kQM13, std::nullopt, 39690308, true},
                        {&kQM14, std::nullopt, 39690308, true},
                        {&kQM14, 0x02FF, 39690260, false},
                        {&kQM15, std::nullopt, 23182916, true},
                        {&kQM18, std::nullopt, 23182916, true}};
  // Sized for the largest model and used again for the others, whose frames are smaller.
  std::vector<uint8_t> buffer(39702144);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model->class_name);
    Open(*c.model, false, c.fpga);
    // Set before the set-up, which configures the sensor and the frame memory for this format.
    // frame.pixel_format further down has to name the same one.
    Pl().pixelFormat = kFormatWide;
    ASSERT_EQ(cam_->SetupResolution(0), S_OK);
    ASSERT_EQ(Usb().VenReq({0, usbproto::kReqNewStart, 0, 0}, nullptr, 0, nullptr), S_OK);
    int32_t width = 0, height = 0;
    Pl().OutputSize(&width, &height);
    RunFlag running{1};
    uint64_t first_stamp = 0;
    // Two frames, since one time stamp says nothing about the counter moving on.
    for (uint32_t n = 0; n < 2; ++n) {
      RawFrame frame;
      frame.data = buffer.data();
      frame.capacity = buffer.size();
      frame.pixel_format = kFormatWide;
      ASSERT_EQ(Pl().PlbReadFrame(frame, width, height, nullptr, &running), 1);
      EXPECT_EQ(frame.size, c.bytes);
      const uint32_t flags = ZECAM_FRAMEINFO_FLAG_SEQ | ZECAM_FRAMEINFO_FLAG_TIMESTAMP;
      // Both flags or neither: a frame with a sequence but no time stamp would fail here.
      EXPECT_EQ(frame.flags & flags, c.counted ? flags : 0u);
      if (!c.counted) continue;
      if (n == 0) {
        first_stamp = frame.timestamp;
      } else {
        // Strictly greater, as equal stamps would mean a counter standing still. The stamps are
        // unsigned, so a step back would also turn the difference below into a huge number and
        // break the limit of 10 seconds.
        EXPECT_GT(frame.timestamp, first_stamp) << "microseconds of the camera's counter";
        EXPECT_LT(frame.timestamp - first_stamp, 10000000u);
      }
    }
  }
}

// Every resolution in 8-bit samples comes at its size once set up.
TEST_F(SensorModels, FramesOfEachResolution) {
  std::vector<uint8_t> buffer(39702144);
  for (const SensorModel* model : kSensorModels) {
    Open(*model);
    // Sent once per camera, before the first set-up. The four resolutions then follow one another
    // on a running stream, without a new start in between.
    ASSERT_EQ(Usb().VenReq({0, usbproto::kReqNewStart, 0, 0}, nullptr, 0, nullptr), S_OK);
    for (uint32_t index = 0; index < 4; ++index) {
      SCOPED_TRACE(std::string(model->class_name) + " index " + std::to_string(index));
      ASSERT_EQ(cam_->SetupResolution(index), S_OK);
      int32_t width = 0, height = 0;
      Pl().OutputSize(&width, &height);
      RawFrame frame;
      frame.data = buffer.data();
      frame.capacity = buffer.size();
      frame.pixel_format = kFormat8;
      RunFlag running{1};
      // The first frame read after a set-up must already have the new size, so a leftover of the
      // previous resolution would show here.
      ASSERT_EQ(Pl().PlbReadFrame(frame, width, height, nullptr, &running), 1);
      // One byte a sample and the 68-byte trailer: 5440 x 3648 + 68 = 19,845,188 for the full
      // window of QM13. The product stays within a signed 32-bit value for these windows.
      EXPECT_EQ(frame.size, static_cast<uint32_t>(width * height) + 68u);
    }
  }
}

}  // namespace
}  // namespace zecam::test
