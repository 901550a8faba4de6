// Camera model QM01 on the emulated bus: the factory, the FPGA ready poll,
// the frame read with its trailer, and the register traffic of its
// settings as golden journals.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/clock.h"
#include "api/implcfg.h"
#include "api/model_table.h"
#include "camera_plug.h"
#include "device/model_factories.h"
#include "device/qm01.h"
#include "device/usb_protocol.h"
#include "pipeline/pl_exposure.h"
#include "pipeline/pl_settings.h"
#include "register_journal.h"
#include "usbsim.h"

namespace zecam {
namespace {

namespace sim = usbsim;

// The bus and address are shared by Plug's device and by the id string it returns, so the camera
// opens the device that was just plugged.
constexpr uint8_t kBus = 4;
constexpr uint8_t kAddress = 9;

// The USB 2 form of the camera has a product id one above the USB 3 form; the sum is computed as
// int and narrows back to 16 bits.
uint16_t QM01ProductId(bool usb2) { return sim::kQM01ProductId + (usb2 ? 1 : 0); }

// Hands out a reference, so it cannot answer null: a missing row is recorded as a failure without
// stopping the test, and row 0 stands in to let the caller go on.
const ModelDesc& QM01Row(bool usb2 = false) {
  const ModelDesc* row = FindModelRow(kVendorId, QM01ProductId(usb2));
  if (row != nullptr) return *row;
  ADD_FAILURE() << "no QM01 row";
  return ModelRow(0);
}

using test::Fpga;
using test::Relay;
using test::Writes;

// Fixture with one emulated camera. Tests call Open, check cam_ for null, set state through Dev(),
// and compare the register writes an action causes, as text, with strings built by Relay and Fpga.
// Values, order and the third or fourth argument of these helpers all count in that comparison.
class QM01Test : public testing::Test {
 protected:
  // A device left plugged would occupy the fixed address, so the bus is emptied first. The speedup
  // must be set before the camera opens, because the ready poll waits on this clock.
  void SetUp() override {
    sim::RemoveAllDevices();
    clk::SetSpeedupForTesting(20);
  }
  // The camera goes first, while its device is still on the bus, and the clock returns to normal
  // speed so that tests after this fixture don't inherit the speedup.
  void TearDown() override {
    cam_.reset();
    sim::RemoveAllDevices();
    clk::SetSpeedupForTesting(1);
  }

  // Leaves the new device in id_ and returns the id string a camera needs to find it. The fault is
  // injected here, before a camera exists, so that it already acts during the open. A failed plug
  // is noted with EXPECT, since ASSERT cannot be used in a function that returns a value.
  std::string Plug(bool usb2 = false, const sim::Fault* fault = nullptr) {
    sim::DeviceConfig config;
    config.usb2 = usb2;
    id_ = sim::PlugUnpaced(kBus, kAddress, config);
    EXPECT_NE(id_, sim::kNoDevice);
    if (fault) sim::InjectFault(id_, *fault);
    return sim::CameraId(kBus, kAddress, QM01ProductId(usb2));
  }

  // Plugs the camera and builds it with the model's factory.
  void Open(const char* params = "", const sim::Fault* fault = nullptr, bool usb2 = false) {
    const std::string id = Plug(usb2, fault);
    // The factory answers null when the open fails, and the cast keeps null as null, so callers
    // test cam_ before they use Dev(). The downcast is valid because this factory builds an
    // ImplQM01.
    BaseImpl* camera = CreateQM01(id.c_str(), new Implcfg("QH01", params), &QM01Row(usb2).pub);
    cam_.reset(static_cast<ImplQM01*>(camera));
  }

  // Needs a camera that opened: cam_ is dereferenced without a check.
  CQM01& Dev() { return *cam_; }

  // Low-noise mode is on by default on this model; the pixel clock follows it.
  void LowNoise(bool on) {
    // Changes the engine's flag in place and writes no register, so a later exposure call is what
    // shows the effect. The engine must exist, which is not so after an open with updatefw=1.
    uint32_t& flags = Dev().Engine8()->settings.procFlags;
    flags = on ? (flags | kProcLowNoise) : (flags & ~uint32_t{kProcLowNoise});
  }

  // The register writes that `action` causes.
  std::string WritesOf(const std::function<void()>& action) {
    // Clearing first drops the traffic of the open and of earlier steps, so the string holds what
    // the action wrote, in order.
    sim::ClearJournal(id_);
    action();
    return Writes(id_);
  }

  sim::DeviceId id_ = sim::kNoDevice;
  std::unique_ptr<ImplQM01> cam_;
};

// --- Factory and open -------------------------------------------------------------------

TEST_F(QM01Test, FactoryBuildsTheCameraWithTheModelsValues) {
  Open();
  ASSERT_NE(cam_, nullptr);
  // The next lines check that dev, usb, pl and device point at base parts of the one camera
  // object. The casts matter: with several bases, each part may lie at its own address.
  EXPECT_EQ(cam_->dev->HrOpen, S_OK);
  EXPECT_EQ(cam_->dev, static_cast<ICam*>(&Dev()));
  EXPECT_EQ(cam_->usb, static_cast<CUsb*>(&Dev()));
  EXPECT_EQ(cam_->pl, static_cast<PlBase*>(&Dev()));
  EXPECT_EQ(cam_->io, nullptr);
  // A full frame with two bytes a sample takes 6064 x 4040 x 2 = 48,997,120 bytes; the limit lies
  // 13,152 above that.
  EXPECT_EQ(cam_->maxFrameBytes, 49010272u);
  EXPECT_EQ(Dev().res_index, &Dev().resolutionIndex);
  EXPECT_EQ(Dev().device, static_cast<ICam*>(&Dev()));

  // One 8-bit step spans 2^(14-8) = 64 steps of 14 bits. SetBlackLevel's test relies on the same
  // factor.
  EXPECT_EQ(Dev().bitDepthScale, 64u) << "14-bit samples";
  EXPECT_EQ(Dev().expoMin, 100u);
  EXPECT_EQ(Dev().expoMax, 3600000000u);
  EXPECT_EQ(Dev().expoTime, 10000u);
  EXPECT_EQ(Dev().triggerModeTime, 5000000u);
  EXPECT_EQ(Dev().aeMaxTime, 350000u);
  EXPECT_EQ(Dev().aeMinTime, 10000u);
  EXPECT_EQ(Dev().heat, 4);
  EXPECT_EQ(Dev().PlbGetTECVoltageRange(), 0x003D003Du);
  EXPECT_EQ(Dev().lineLength, 1000u);
  EXPECT_EQ(Dev().windowWidth, 6064u);
  EXPECT_EQ(Dev().windowHeight, 4040u);
  EXPECT_TRUE(Dev().HasReload());
  int margin = 0, clock = 0, vmin_max = 0;
  Dev().PlbGetTiming(&margin, &clock, &vmin_max);
  EXPECT_EQ(margin, 102);
  EXPECT_EQ(clock, 4000);
  EXPECT_EQ(vmin_max, 8000);
  EXPECT_NE(Dev().Engine8(), nullptr) << "the first open made the engine";

  // Once ready, the FPGA was told to run (0x0400 = 1).
  EXPECT_EQ(sim::FpgaRegister(id_, 0x0400), 1);
  uint16_t version = 0;
  EXPECT_EQ(Dev().ReadFpgaVersion(&version), S_OK);
  EXPECT_EQ(version, 0x0400);
}

// The model's maximum can lower the automatic exposure's gain limit but not lift it: 300 brings it
// to 300, while 15000 leaves it at 500. The minimum follows the row in both cases, 50 and 100.
TEST_F(QM01Test, GainLimitsComeDownToTheModelsRange) {
  // Building the object does not touch the device.
  ModelDesc row = QM01Row();
  // The row is a copy, so the shared model table keeps its values, and it is declared before both
  // cameras and therefore outlives them.
  row.gain_max = 300;
  row.gain_min = 50;
  auto narrow = std::make_unique<ImplQM01>(row, new Implcfg("QH01", ""), "vx-9-9-1351-4836");
  EXPECT_EQ(narrow->aeMaxGain, 300);
  EXPECT_EQ(narrow->aeMinGain, 50);
  narrow.reset();
  row.gain_max = 15000;
  row.gain_min = 100;
  auto wide = std::make_unique<ImplQM01>(row, new Implcfg("QH01", ""), "vx-9-9-1351-4836");
  EXPECT_EQ(wide->aeMaxGain, 500) << "raised by nothing";
  EXPECT_EQ(wide->aeMinGain, 100);
}

// Builds the camera by hand for the first half, because the factory returns null on a failed open
// and would leave no object whose HrOpen could be read.
TEST_F(QM01Test, FpgaNeverReadyFailsTheOpenAfterTwoSeconds) {
  const sim::Fault never_ready{sim::FaultKind::kNeverReady};
  const std::string id = Plug(false, &never_ready);
  auto camera = std::make_unique<ImplQM01>(QM01Row(), new Implcfg("QH01", ""), id.c_str());
  // The start time and the end time come from the same sped-up clock, so the poll's full limit
  // passes on that clock without a real wait of that length.
  const int64_t start = clk::NowMs();
  camera->OpenDevice();
  EXPECT_EQ(camera->dev->HrOpen, E_DEVICE_IO);
  EXPECT_GT(clk::NowMs() - start, kFpgaReadyLimitMs);
  EXPECT_EQ(sim::FpgaRegister(id_, 0x0400), 0) << "no step after a failed poll";
  // The first camera is released before the factory opens the same device again.
  camera.reset();

  BaseImpl* made = CreateQM01(id.c_str(), new Implcfg("QH01", ""), &QM01Row().pub);
  EXPECT_EQ(made, nullptr) << "the factory answers null for a camera that did not open";
}

// With updatefw=1 the same never-ready device opens: the poll is content with one answer, whatever
// it says, so a camera with unusable FPGA content can still be reached for an update.
TEST_F(QM01Test, FirmwareUpdateOpenTakesTheFirstReadyAnswer) {
  const sim::Fault never_ready{sim::FaultKind::kNeverReady};
  Open("updatefw=1", &never_ready);
  ASSERT_NE(cam_, nullptr);
  EXPECT_EQ(cam_->dev->HrOpen, S_OK);
  EXPECT_EQ(Dev().Engine8(), nullptr) << "no first open for a firmware update";
  // Counts from the plug on, with no clearing between. A register read takes two setup requests,
  // so a second round of polling would raise the count to four.
  int ready_reads = 0;
  for (const sim::JournalEntry& e : sim::Journal(id_))
    if (e.kind == sim::JournalKind::kSetup && e.request == usbproto::kReqReadReg) ++ready_reads;
  EXPECT_EQ(ready_reads, 2) << "one register read (latch and answer)";
}

// --- Frames -------------------------------------------------------------------------------

TEST_F(QM01Test, FramesCarrySequenceAndTimeStampFromTheTrailer) {
  Open();
  ASSERT_NE(cam_, nullptr);
  const Rect roi{0, 0, 96, 32};
  // The window is set before the start request, and the frame counter register is set to run
  // continuously last. The comparison with zero accepts any success code.
  ASSERT_EQ(Dev().WriteRoiRegs(roi) >= 0, true);
  ASSERT_EQ(Dev().VenReq({0, usbproto::kReqNewStart, 0, 0}, nullptr, 0, nullptr), S_OK);
  ASSERT_EQ(Dev().WriteReg(0x0A00, 0xFFFF), S_OK);

  // The buffer has 1000 bytes to spare: 3072 of image and 68 of trailer make 3140 of its 4140. The
  // size reported must therefore be what arrived, not the capacity.
  std::vector<uint8_t> buffer(96 * 32 + 68 + 1000);
  RunFlag running{1};
  RawFrame frames[2];
  for (RawFrame& frame : frames) {
    frame.data = buffer.data();
    frame.capacity = buffer.size();
    // Both reads fill the same buffer, so afterwards only the sequence and time stamp kept in each
    // RawFrame can be compared. The answer 1 means that a frame was read.
    ASSERT_EQ(Dev().PlbReadFrame(frame, 6064, 4040, &roi, &running), 1);
    EXPECT_EQ(frame.size, 96u * 32u + 68u);
    EXPECT_EQ(frame.flags, ZECAM_FRAMEINFO_FLAG_SEQ | ZECAM_FRAMEINFO_FLAG_TIMESTAMP);
  }
  EXPECT_EQ(frames[1].sequence, frames[0].sequence + 1);
  // Equal stamps are allowed, since two quick frames may fall on the same tick; the sequence must
  // still rise by exactly one.
  EXPECT_GE(frames[1].timestamp, frames[0].timestamp);
}

TEST_F(QM01Test, FrameLargerThanTheBufferIsRefused) {
  Open();
  ASSERT_NE(cam_, nullptr);
  // The image alone fits in these 3072 bytes, but 3140 are needed. The refusal has to leave size
  // at 0 so that a caller doesn't take a part for a frame.
  std::vector<uint8_t> buffer(96 * 32);  // no room for the trailer
  RawFrame frame;
  frame.data = buffer.data();
  frame.capacity = buffer.size();
  RunFlag running{1};
  const Rect roi{0, 0, 96, 32};
  EXPECT_EQ(Dev().PlbReadFrame(frame, 6064, 4040, &roi, &running), E_INVALIDARG);
  EXPECT_EQ(frame.size, 0u);
}

// --- Golden journals ------------------------------------------------------------------------

TEST_F(QM01Test, GainCodeAndColumnAmplifierSwitch) {
  // The expected codes follow 4096 - 409600 / percent with the fraction dropped at the end: 400
  // gives 4096 - 1024 = 3072, and 793 gives 4096 - 516.5 = 3579. The code goes to two register
  // pairs, low byte first.
  Open();
  ASSERT_NE(cam_, nullptr);
  struct Case {
    uint16_t percent;
    bool cg;
    int code;
    int column;        // bank 4 register 0x1F
    int switch_value;  // bank 5 register 0xE2
  };
  // The switch falls between 793 and 794 percent. Below it the flag makes no difference, as 793
  // with the flag set still writes 0x00; from 794 on the column value is 0x0E without the flag and
  // 0x1D with it.
  const Case cases[] = {
      {100, false, 0, 0x00, 0x00},   {400, false, 3072, 0x00, 0x00},
      {793, true, 3579, 0x00, 0x00}, {794, false, 3580, 0x0E, 0x01},
      {794, true, 3580, 0x1D, 0x01}, {1600, false, 3840, 0x0E, 0x01},
  };
  for (const Case& c : cases) {
    uint32_t& flags = Dev().Engine8()->settings.procFlags;
    flags = c.cg ? (flags | kProcCgBit0) : (flags & ~uint32_t{kProcCgBit0});
    const std::string expected =
        Relay(0, 0x3D, c.code & 0xFF, 218) + Relay(0, 0x3E, c.code >> 8, 218) +
        Relay(0, 0x3F, c.code & 0xFF, 218) + Relay(0, 0x40, c.code >> 8, 218) +
        Relay(4, 0x1F, c.column, 218) + Relay(5, 0xE2, c.switch_value, 218);
    // Starts as a failure, so the check after the call passes only if the action ran and set it.
    HRESULT hr = E_FAIL;
    EXPECT_EQ(WritesOf([&] { hr = Dev().SetExpoGain(c.percent); }), expected) << c.percent;
    EXPECT_EQ(hr, S_OK);
  }
  // Zero percent has no code, and it must be refused before the first of the six writes.
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetExpoGain(0), E_INVALIDARG); }), "");
}

// The seven exposure words: shutter low and high byte, VMAX high and low,
// and the 48-bit frame timer.
std::string ExposureWords(int shutter_low, int shutter_high, uint32_t vmax, uint64_t timer) {
  // The timer may be negative and is cut into three 16-bit words of its two's complement. For 4096
  // lines of 1000 clocks it is 4,096,000 - 21,600,000 = -17,504,000, which is written as 0xFFFF,
  // 0xFEF4, 0xE900. VMAX 4096 splits into 0 and 0x1000.
  return Relay(0, 0x05, shutter_low, 218) + Relay(0, 0x06, shutter_high, 218) +
         Fpga(0x4000, static_cast<int>(vmax >> 16), 218) +
         Fpga(0x5000, static_cast<int>(vmax & 0xFFFF), 218) +
         Fpga(0x4400, static_cast<int>((timer >> 32) & 0xFFFF), 218) +
         Fpga(0x4500, static_cast<int>((timer >> 16) & 0xFFFF), 218) +
         Fpga(0x4600, static_cast<int>(timer & 0xFFFF), 218);
}

TEST_F(QM01Test, ExposureLinesShutterAndFrameLength) {
  Open();
  ASSERT_NE(cam_, nullptr);
  // Must come before the exposure calls: with low noise on, as after the open, the clock is 36 MHz
  // and each line count below would halve.
  LowNoise(false);
  // Full resolution, line length 1000 at 72 MHz: 72 lines per millisecond;
  // the frame (4040 rows) stretches from 4094 lines on.
  const uint64_t short_frame_timer = 1000ull * 4096 - 21600000;  // negative: two's complement
  struct Case {
    uint32_t microseconds;
    std::string words;
  };
  // Lines are rounded to the nearest: 56847 x 0.072 = 4092.98 gives 4093. Below the stretch the
  // shutter word is half of 4096 less the lines: 4096 - 720 = 3376, halved 1688 = 0x0698. From
  // 4094 lines on the word stays at 2 and VMAX is the lines plus 2, so 4094 still gives 4096.
  const Case cases[] = {
      {10000, ExposureWords(0x98, 0x06, 4096, short_frame_timer)},  // 720 lines, shutter 3376
      {56847, ExposureWords(0x01, 0x00, 4096, short_frame_timer)},  // 4093 lines, shutter 3
      {56860, ExposureWords(0x02, 0x00, 4096, short_frame_timer)},  // 4094: the frame stretches
      // An hour: 259,200,000 lines; 72 x 3.6e9 clocks needs 64 bits.
      {3600000000u, ExposureWords(0x02, 0x00, 259200002, 1000ull * 259200002 - 21600000)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetExpoTime(c.microseconds), S_OK); }), c.words)
        << c.microseconds;
}

TEST_F(QM01Test, ExposureInLowNoiseModeRunsAtHalfTheClock) {
  Open();
  ASSERT_NE(cam_, nullptr);
  // The timer's subtrahend follows the clock: 10,800,000 at 36 MHz and 21,600,000 at 72 MHz are
  // both 0.3 seconds. The shutter is 3736, halved 1868 = 0x074C; the shift by 9 is the halving and
  // the high byte in one.
  LowNoise(true);
  // 36 lines per millisecond: 360 lines, shutter 4096 - 360.
  EXPECT_EQ(WritesOf([&] { Dev().SetExpoTime(10000); }),
            ExposureWords(((4096 - 360) >> 1) & 0xFF, (4096 - 360) >> 9, 4096,
                          1000ull * 4096 - 10800000));
}

TEST_F(QM01Test, ExposureAtTheBinnedResolutionKeepsItsOwnMargins) {
  Open();
  ASSERT_NE(cam_, nullptr);
  // The set-up has to run first, because the exposure is computed from the window height and line
  // length it leaves behind.
  ASSERT_GE(cam_->SetupResolution(1), 0);
  ASSERT_EQ(Dev().windowHeight, 2012u);
  ASSERT_EQ(Dev().lineLength, 900u) << "USB 3, speed 2, 2x2 mode, 8-bit";
  LowNoise(false);
  // 72 MHz / 900: 0.08 lines per microsecond; the frame stretches from 2065.
  const uint64_t timer = 900ull * 2068 - 21600000;
  // The base frame is 2012 + 56 = 2068 lines, as 4040 + 56 = 4096 at full resolution. 25800 x 0.08
  // = 2064 lines leave 4, halved 2. One line more, at 25813, the frame stretches, with a margin of
  // 3 instead of 2: 2065 + 3 is again 2068, and the shutter word is 3 itself.
  EXPECT_EQ(WritesOf([&] { Dev().SetExpoTime(25800); }), ExposureWords(0x02, 0, 2068, timer));
  EXPECT_EQ(WritesOf([&] { Dev().SetExpoTime(25813); }), ExposureWords(0x03, 0, 2068, timer));
}

TEST_F(QM01Test, HeaterLevels) {
  Open();
  ASSERT_NE(cam_, nullptr);
  // Level 0 writes the switch alone. The other levels write the value first and switch on second,
  // so the heater doesn't start with an old value. The value falls as the level rises, from 350 at
  // level 1 to 0 at level 4, and the unknown level 9 is treated like level 1.
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetHeat(0), S_OK); }), Fpga(0x2500, 0, 11));
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetHeat(4), S_OK); }),
            Fpga(0x2700, 0, 11) + Fpga(0x2500, 1, 11));
  EXPECT_EQ(WritesOf([&] { Dev().SetHeat(1); }), Fpga(0x2700, 350, 11) + Fpga(0x2500, 1, 11));
  EXPECT_EQ(WritesOf([&] { Dev().SetHeat(2); }), Fpga(0x2700, 250, 11) + Fpga(0x2500, 1, 11));
  EXPECT_EQ(WritesOf([&] { Dev().SetHeat(3); }), Fpga(0x2700, 150, 11) + Fpga(0x2500, 1, 11));
  EXPECT_EQ(WritesOf([&] { Dev().SetHeat(9); }), Fpga(0x2700, 350, 11) + Fpga(0x2500, 1, 11));
}

TEST_F(QM01Test, SettersThatSwitchPowerReportAFailedWrite) {
  Open();
  ASSERT_NE(cam_, nullptr);
  const sim::Fault stall{sim::FaultKind::kStall, usbproto::kReqWriteReg};
  // Each setter is called twice: with register writes stalling it must return a failure, and once
  // the fault is cleared the same call must succeed, so a failure leaves nothing behind that
  // blocks a retry.
  const std::function<HRESULT()> setters[] = {
      [&] { return Dev().SetHeat(0); },
      [&] { return Dev().SetTEC(1); },
      [&] { return Dev().SetTEC(0); },
      [&] { return Dev().SetLowNoise(1); },
  };
  for (const auto& setter : setters) {
    sim::InjectFault(id_, stall);
    EXPECT_LT(setter(), 0);
    sim::ClearFaults(id_);
    EXPECT_EQ(setter(), S_OK);
  }
}

TEST_F(QM01Test, RoiAlignmentGrowthAndClamp) {
  Open();
  ASSERT_NE(cam_, nullptr);
  struct Case {
    uint8_t resolution;
    Rect in;
    Rect out;
  };
  // Columns align outward to 16 and rows to 4, with a minimum of 96 x 32, and an empty region
  // means the whole image. Where growing right or down would leave the image, the region grows
  // left or up instead. For 1320 to 1341, the bottom becomes 1344, is clamped to 1342, and 1342 -
  // 32 = 1310 aligns down to 1308.
  const Case cases[] = {
      {0, {0, 0, 0, 0}, {0, 0, 6064, 4040}},
      {2, {0, 0, 0, 0}, {0, 0, 2016, 1342}},
      {0, {10, 10, 50, 20}, {0, 8, 96, 40}},              // grows right and down
      {0, {6000, 0, 6040, 32}, {5952, 0, 6048, 32}},      // more room to the left
      {0, {0, 4030, 96, 4040}, {0, 4008, 96, 4040}},      // no room below
      {0, {17, 33, 1001, 999}, {16, 32, 1008, 1000}},     // only aligned
      {2, {0, 1300, 2016, 1341}, {0, 1300, 2016, 1342}},  // not past row 1342
      {2, {0, 1320, 96, 1341}, {0, 1308, 96, 1342}},      // and grown up from there
      {2, {2000, 0, 2030, 32}, {1920, 0, 2016, 32}},
      {0, {-40, -8, 100, 40}, {0, 0, 112, 40}},
  };
  for (const Case& c : cases) {
    // NormalizeRoi takes the image size from this index, so setting the field is enough and no
    // mode has to be loaded.
    Dev().resolutionIndex = c.resolution;
    const Rect r = Dev().NormalizeRoi(c.in);
    EXPECT_EQ(r, c.out) << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom
                        << " at " << int{c.resolution} << ": " << r.left << "," << r.top << ","
                        << r.right << "," << r.bottom;
  }
}

TEST_F(QM01Test, WindowWriterPlacesTheWindowForTheMode) {
  Open();
  ASSERT_NE(cam_, nullptr);
  Dev().resolutionIndex = 2;
  // As in a running stream: the speed reaches the device only then.
  Dev().deviceReady = 1;
  // Right and bottom lie outside the region: 112 - 16 = 96 columns and 132 - 100 = 32 rows. The
  // start row 363 is 0x016B, the 72 rows are written halved as 36, the width as 96 / 4 = 24, and
  // the column 26 / 4 is cut to 6.
  const std::string writes = WritesOf([&] { Dev().WriteRoiRegs(Rect{16, 100, 112, 132}); });
  // Row start 3 x 100 + 63 = 363, 32 + 40 rows, column (16 + 10) / 4.
  const std::string window = Relay(0, 0x22, 0x6B, 11) + Relay(0, 0x23, 0x01, 11) +
                             Relay(0, 0x24, 36, 11) + Relay(0, 0x25, 0, 11) + Fpga(0xA200, 24, 11) +
                             Fpga(0xA400, 32, 11) + Fpga(0xA600, 6, 11) + Fpga(0xA800, 33, 11);
  // Then the speed for the new window: geometry, line length (USB 3, speed 2,
  // 3x3 mode, 8-bit: 450) and the exposure for it.
  const std::string speed = Fpga(0x5A00, 0x0600, 11) + Fpga(0x5C00, 32, 11) + Fpga(0x5E00, 0, 11) +
                            Fpga(0x8000, 450, 11) + Fpga(0x1D00, 400, 11);
  // Compares the beginning alone, since the exposure writes that follow have their own tests.
  EXPECT_EQ(writes.substr(0, window.size() + speed.size()), window + speed);
  EXPECT_EQ(Dev().windowWidth, 96u);
  EXPECT_EQ(Dev().windowHeight, 32u);
  EXPECT_EQ(Dev().lineLength, 450u);
}

TEST_F(QM01Test, FrameGeometryBlocks) {
  Open();
  ASSERT_NE(cam_, nullptr);
  struct Case {
    uint32_t width, height;
    bool wide;
    int line, low, high;
  };
  // Blocks are 1024 bytes, so 1024 narrow or 512 wide samples. The line word holds the whole
  // blocks in its low byte and the rest, in units of 16 bytes, in its high byte. For 6064 wide, 11
  // blocks leave 432 samples, 864 bytes, 54 units: 0x360B. The other words hold the blocks of the
  // frame, 16 x 5616 = 89,856 = 0x15F00 in the largest case.
  const Case cases[] = {
      {1000, 500, false, 0x3E00, 500, 0},     // 62 sixteens, no whole block, one block a line
      {6064, 4040, false, 0x3B05, 24240, 0},  // 5 blocks and 944 samples: 6 a line
      {6064, 4040, true, 0x360B, 48480, 0},   // 11 blocks and 432: 12
      {8176, 5616, true, 0x3E0F, 0x5F00, 1},  // 16 a line: beyond 16 bits
      {1024, 10, false, 0x0001, 10, 0},       // exactly one block
      {1031, 10, false, 0x0001, 10, 0},       // 7 samples left: no further block
      {1040, 10, false, 0x0101, 20, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WritesOf([&] {
                EXPECT_EQ(Dev().WriteFrameGeometry(c.width, c.height, PlainFrameBlock(c.wide)),
                          S_OK);
              }),
              Fpga(0x5A00, c.line, 11) + Fpga(0x5C00, c.low, 11) + Fpga(0x5E00, c.high, 11))
        << c.width << (c.wide ? " wide" : "");
}

// The sensor writes of the mode table in the journal of a resolution set-up:
// the 153 relay writes after the mode register 0x2000 (and 0x0300 in mode 0).
std::vector<sim::JournalEntry> ModeTableWrites(const std::vector<sim::JournalEntry>& journal) {
  // Collecting starts at the mode register and stops at 153, because the set-up goes on with
  // sensor writes that don't belong to the table. A shorter result means the table was incomplete,
  // which the caller checks by size before indexing.
  std::vector<sim::JournalEntry> out;
  bool in_table = false;
  for (const sim::JournalEntry& e : journal) {
    if (e.kind == sim::JournalKind::kFpgaWrite && e.index == 0x2000) {
      in_table = true;
      continue;
    }
    if (in_table && e.kind == sim::JournalKind::kSensorWrite) out.push_back(e);
    if (out.size() == 153) break;
  }
  return out;
}

TEST_F(QM01Test, ModeTablesShareTheirRegistersAndDifferInValues) {
  Open();
  ASSERT_NE(cam_, nullptr);
  std::vector<sim::JournalEntry> tables[3];
  for (uint32_t mode = 0; mode < 3; ++mode) {
    sim::ClearJournal(id_);
    ASSERT_GE(cam_->SetupResolution(mode), 0);
    tables[mode] = ModeTableWrites(sim::Journal(id_));
    ASSERT_EQ(tables[mode].size(), 153u) << mode;
    EXPECT_EQ(sim::FpgaRegister(id_, 0x2000), mode);
  }
  // Each array is indexed by mode. The journal index joins bank and register, so 0x0016 is
  // register 0x16 of bank 0 and 0x08B6 lies in bank 8.
  const int first[3] = {0x29, 0x39, 0x2F};
  const int row16[3] = {0x02, 0x07, 0x07};
  const int row1c[3] = {0x05, 0x03, 0x02};
  int differing = 0;
  for (size_t i = 0; i < 153; ++i) {
    const auto& a = tables[0][i];
    const auto& b = tables[1][i];
    const auto& c = tables[2][i];
    EXPECT_TRUE(a.index == b.index && b.index == c.index) << i;
    // A row counts once if mode 1 or mode 2 departs from mode 0, however many of them do.
    if (a.value != b.value || a.value != c.value) ++differing;
    // The rows that tell the modes apart.
    const int* telling = a.index == 0x0001   ? first
                         : a.index == 0x0016 ? row16
                         : a.index == 0x001C ? row1c
                                             : nullptr;
    for (int m = 0; telling && m < 3; ++m) EXPECT_EQ(tables[m][i].value, telling[m]) << i;
  }
  EXPECT_EQ(differing, 63);
  EXPECT_EQ(tables[0][0].index, 0x0001);
  EXPECT_EQ(tables[0][151].index, 0x08B6);
  EXPECT_EQ(tables[0][152].index, 0x08B7);
  EXPECT_EQ(tables[2][152].value, 0);
  // Banks in order: 26 in bank 0, 6 in 2, 38 in 4, 42 in 5, 4 in 6, 35 in 7, 2 in 8.
  std::vector<std::pair<int, int>> banks;
  for (const sim::JournalEntry& e : tables[0]) {
    const int bank = e.index >> 8;
    // Starts a new entry whenever the bank changes, so a bank visited twice would appear twice:
    // the comparison checks the order as well as the counts, which add up to 153.
    if (banks.empty() || banks.back().first != bank) banks.push_back({bank, 0});
    ++banks.back().second;
  }
  const std::vector<std::pair<int, int>> expected = {{0, 26}, {2, 6},  {4, 38}, {5, 42},
                                                     {6, 4},  {7, 35}, {8, 2}};
  EXPECT_EQ(banks, expected);
}

TEST_F(QM01Test, ResolutionSetupEndsWithTheStreamRunning) {
  Open();
  ASSERT_NE(cam_, nullptr);
  // Without this the open's own writes would come first and the check of the beginning below would
  // look at them.
  sim::ClearJournal(id_);
  EXPECT_EQ(cam_->SetupResolution(2), S_OK);
  EXPECT_EQ(Dev().resolutionIndex, 2);
  EXPECT_EQ(sim::FpgaRegister(id_, 0x0A00), 0xFFFF) << "video mode runs continuously";
  EXPECT_EQ(sim::FpgaRegister(id_, 0xEE00), 1);
  EXPECT_EQ(sim::FpgaRegister(id_, 0xA200), 2016 / 4);
  EXPECT_EQ(sim::FpgaRegister(id_, 0xA400), 1342);
  EXPECT_EQ(sim::FpgaRegister(id_, 0xDF00), 1) << "the model's default: low noise";
  EXPECT_EQ(Dev().lineLength, 450u);
  const std::string writes = Writes(id_);
  EXPECT_EQ(writes.substr(0, Fpga(0xDF00, 1, 11).size() + Relay(0, 0x5C, 0, 11).size()),
            Fpga(0xDF00, 1, 11) + Relay(0, 0x5C, 0, 11))
      << "low-noise switch, then the init table";
}

TEST_F(QM01Test, LineLengthByLinkSpeedResolutionAndWidth) {
  struct Case {
    bool usb2;
    uint16_t level;
    uint8_t resolution;
    bool wide;
    uint32_t line;
  };
  // The level is capped: 7 at resolution 2 gives the 450 that level 2 gives in the tests above.
  // Wide samples double the length at full resolution on USB 3, from 2200 to 4400.
  const Case cases[] = {
      {false, 0, 0, false, 2200}, {false, 0, 0, true, 4400}, {false, 1, 1, false, 1200},
      {false, 2, 2, true, 800},   {false, 7, 2, false, 450}, {true, 0, 0, true, 28320},
      {true, 1, 2, false, 2972},  {true, 2, 1, false, 3540}, {true, 5, 0, true, 14160},
  };
  for (bool usb2 : {false, true}) {
    Open("", nullptr, usb2);
    ASSERT_NE(cam_, nullptr);
    for (const Case& c : cases) {
      if (c.usb2 != usb2) continue;
      // Resolution and format are set as plain fields, which SetSpeed reads, so the cases need no
      // mode set-up between them.
      Dev().resolutionIndex = c.resolution;
      Dev().pixelFormat = c.wide ? 3 : 0;  // 14-bit or 8-bit
      const std::string writes = WritesOf([&] { Dev().SetSpeed(c.level); });
      EXPECT_EQ(Dev().lineLength, c.line) << usb2 << " " << c.level << " " << int{c.resolution};
      const std::string tail =
          Fpga(0x8000, static_cast<int>(c.line), 11) + Fpga(0x1D00, c.wide ? 2000 : 400, 11);
      EXPECT_EQ(writes.substr(writes.size() - tail.size()), tail);
    }
    // The next round plugs the other link speed at the same address, so the camera and then its
    // device have to go first.
    cam_.reset();
    sim::RemoveAllDevices();
  }
}

TEST_F(QM01Test, TriggerSequences) {
  Open();
  ASSERT_NE(cam_, nullptr);
  // Puts four sensor registers back to their normal values at the start of each trigger. This is
  // what undoes a long exposure, whose sequence ends with other values in the same four.
  const std::string arm = Relay(0, 0x00, 0x04, 11) + Relay(0, 0xC5, 0, 11) + Relay(0, 0xC6, 0, 11) +
                          Relay(0, 0xCA, 0x01, 11);
  const std::string flush = Fpga(0xB200, 1, 11) + Fpga(0xB200, 0, 11);
  // The frame count goes to 0 before the flush and to its new value last, so no frame starts while
  // the flush is under way. Register 0x02 is 1 for a single frame and 0 otherwise, including for 0
  // and 0xFFFF.
  const auto plain = [&](uint16_t n) {
    return arm + Fpga(0xB600, 0, 11) + Relay(0, 0x02, n == 1 ? 1 : 0, 11) + Fpga(0x0A00, 0, 11) +
           flush + Fpga(0x0A00, n, 11);
  };
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().Trigger(0xFFFF), S_OK); }), plain(0xFFFF));
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().Trigger(0), S_OK); }), plain(0));
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().Trigger(1), S_OK); }), plain(1));

  // One frame of more than five seconds: the sensor's own long shutter.
  PL_SetExpoTime(Dev().Engine8(), 6000000);
  ASSERT_EQ(Dev().PlbExpoTime(), 6000000u);
  const std::string long_exposure =
      arm + Relay(0, 0x02, 0, 11) + Fpga(0x0A00, 0, 11) + Fpga(0x0A00, 1, 11) +
      Fpga(0x0A00, 0, 11) + Relay(0, 0x02, 1, 11) + Fpga(0xB600, 1, 11) + flush +
      Fpga(0x0A00, 1, 11) + Relay(0, 0xCA, 0, 11) + Relay(0, 0xC5, 0x03, 11) +
      Relay(0, 0xC6, 0x01, 11) + Relay(0, 0x00, 0x06, 11) + Fpga(0xB600, 1, 11);
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().Trigger(1), S_OK); }), long_exposure);
  EXPECT_EQ(WritesOf([&] { Dev().Trigger(2); }), plain(2)) << "only single frames";

  // Trigger mode waits with a count of 0 and video mode runs with 0xFFFF. The six-second exposure
  // is still set, yet neither is a single frame, so both take the plain sequence.
  Dev().trigger_mode = 1;
  EXPECT_EQ(WritesOf([&] { Dev().ApplyTriggerMode(); }), plain(0));
  Dev().trigger_mode = 0;
  EXPECT_EQ(WritesOf([&] { Dev().ApplyTriggerMode(); }), plain(0xFFFF));
}

TEST_F(QM01Test, SensorControls) {
  Open();
  ASSERT_NE(cam_, nullptr);
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetCG(1, 0), S_OK); }),
            Relay(5, 0xE1, 1, 11) + Relay(5, 0xA6, 0x2A, 11) + Relay(5, 0xA8, 0x29, 11));
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetCG(0, 0), S_OK); }),
            Relay(5, 0xE1, 0, 11) + Relay(5, 0xA6, 0x29, 11) + Relay(5, 0xA8, 0x27, 11));
  // 8-bit output: the level in 14-bit units, 10 x 64 + 32 = 672.
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetBlackLevel(10), S_OK); }),
            Relay(0, 0x5C, 672 & 0xFF, 218) + Relay(0, 0x5D, 672 >> 8, 218));
  // In the wide format the level is already in 14-bit units and goes out unscaled: 1984 = 0x07C0,
  // low byte first.
  Dev().pixelFormat = 3;
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetBlackLevel(1984), S_OK); }),
            Relay(0, 0x5C, 1984 & 0xFF, 218) + Relay(0, 0x5D, 1984 >> 8, 218));
  // A negative target is written as its 16-bit two's complement: 65536 - 150 = 0xFF6A.
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetTECTarget(-150, 0), S_OK); }),
            Fpga(0x4800, 0xFF6A, 11));
}

TEST_F(QM01Test, TemperatureWakesTheWordWhileTheCoolerIsOff) {
  Open();
  ASSERT_NE(cam_, nullptr);
  sim::SetTemperature(id_, -123, 20.0);
  int16_t tenths = 0;
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().GetTemperature(&tenths), S_OK); }),
            Fpga(0x8800, 0, 11) + Fpga(0x8800, 0, 11));
  EXPECT_EQ(tenths, -123);
  // Set as a field to avoid the writes of SetTEC. With the cooler on, the reading needs no wake-up
  // writes, so the string must be empty.
  Dev().cooler = 1;
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().GetTemperature(&tenths), S_OK); }), "");
  EXPECT_EQ(Dev().GetTemperature(nullptr), E_POINTER);
}

TEST_F(QM01Test, CoolingSwitches) {
  Open();
  ASSERT_NE(cam_, nullptr);
  // The cooler's switch 0x4700 goes off first and on last, so the registers between are set while
  // it is off.
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetTEC(1), S_OK); }),
            Fpga(0x4700, 0, 11) + Fpga(0xB100, 0, 11) + Fpga(0xD000, 0, 11) +
                Fpga(0xA000, 0x30, 11) + Fpga(0x4700, 1, 11));
  EXPECT_EQ(Dev().cooler, 1);
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetTEC(0), S_OK); }),
            Fpga(0x4700, 0, 11) + Fpga(0xF000, 0, 11));
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetFan(2), S_OK); }), Fpga(0xB100, 0, 11));
  // Stopping the fan also switches the cooler off, and does so first, so the cooler doesn't run
  // without its fan. SetFan(2) leaves the cooler alone.
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetFan(0), S_OK); }),
            Fpga(0x4700, 0, 11) + Fpga(0xE000, 0, 11) + Fpga(0xF000, 0, 11));
  // Stops the frames, then the sensor, and ends with the same three writes as SetFan(0), so a
  // stopped camera has neither cooler nor fan running.
  EXPECT_EQ(WritesOf([&] { cam_->StopCamera(); }), Fpga(0x0A00, 0, 11) + Relay(0, 0x00, 0x01, 11) +
                                                       Fpga(0x4700, 0, 11) + Fpga(0xE000, 0, 11) +
                                                       Fpga(0xF000, 0, 11));
}

}  // namespace
}  // namespace zecam
