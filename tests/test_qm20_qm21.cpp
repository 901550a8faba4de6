// Camera models QM20 and QM21 on the emulated bus: the factories and open,
// exposure, gain and region tables, the V4 frame-memory geometry and its
// real-time word, low noise, the cooling switches' failures, one table
// that maps QM21's register traffic onto QM20's, the resolution set-up, and
// raw frames of every resolution as the emulated cameras send them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/clock.h"
#include "api/implcfg.h"
#include "api/model_table.h"
#include "camera_plug.h"
#include "device/model_factories.h"
#include "device/qm20_qm21.h"
#include "device/usb_protocol.h"
#include "pipeline/pl_settings.h"
#include "register_journal.h"
#include "usbsim.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

constexpr uint8_t kBus = 4;
constexpr uint8_t kAddress = 11;
constexpr uint16_t kQM20ProductId = 0x1426;
constexpr uint16_t kQM21ProductId = 0x12BB;
constexpr uint64_t kReadout = 21600000;

struct Model {
  const char* name;
  uint16_t pid;
  ModelFactory factory;
  bool v4;
};
const Model kQM20{"QM20", kQM20ProductId, CreateQM20, true};
const Model kQM21{"QM21", kQM21ProductId, CreateQM21, false};

// The bulk request of each map: register pairs (218) or hardware triples (34).
int BulkRequest(const Model& model) { return model.v4 ? 34 : 218; }

class QM2xTest : public testing::Test {
 protected:
  void SetUp() override {
    sim::RemoveAllDevices();
    clk::SetSpeedupForTesting(20);
  }
  void TearDown() override {
    cam_.reset();
    sim::RemoveAllDevices();
    clk::SetSpeedupForTesting(1);
  }

  void Open(const Model& model, const sim::Fault* fault = nullptr, bool usb2 = false) {
    cam_.reset();
    sim::RemoveAllDevices();
    sim::DeviceConfig config;
    config.model = model.name;
    config.usb2 = usb2;
    id_ = sim::PlugUnpaced(kBus, kAddress, config);
    ASSERT_NE(id_, sim::kNoDevice);
    if (fault) sim::InjectFault(id_, *fault);
    const uint16_t pid = static_cast<uint16_t>(model.pid + (usb2 ? 1 : 0));
    const ModelDesc* row = FindModelRow(kVendorId, pid);
    ASSERT_NE(row, nullptr);
    const std::string id = sim::CameraId(kBus, kAddress, pid);
    cam_.reset(model.factory(id.c_str(), new Implcfg("QH10", ""), &row->pub));
  }

  CQM20Family& Dev() { return *dynamic_cast<CQM20Family*>(cam_.get()); }
  PlBase& Pl() { return *cam_->pl; }

  // Low noise in the engine of the current sample width.
  void LowNoise(bool on) {
    ASSERT_TRUE(Pl().Engine8() || Pl().Engine16());
    uint32_t& flags = Pl().Engine8() ? Pl().Engine8()->settings.procFlags
                                     : Pl().Engine16()->settings.procFlags;
    flags = on ? (flags | kProcLowNoise) : (flags & ~uint32_t{kProcLowNoise});
  }

  std::string WritesOf(const std::function<void()>& action) {
    sim::ClearJournal(id_);
    action();
    return Writes(id_);
  }

  sim::DeviceId id_ = sim::kNoDevice;
  std::unique_ptr<BaseImpl> cam_;
};

// --- Journal lines --------------------------------------------------------------------

// Sensor register `reg` of `bank` through its relay, written by `request`.
std::string S(int reg, int value, int request, int bank = 0) {
  return Relay(bank, reg, value, request);
}

std::string ExposureWords(int request, int shutter_low, int shutter_high, uint64_t vmax,
                          uint64_t timer) {
  return S(0x16, shutter_low, request) + S(0x17, shutter_high, request) +
         Fpga(0x4000, static_cast<int>(vmax >> 16), request) +
         Fpga(0x5000, static_cast<int>(vmax & 0xFFFF), request) +
         Fpga(0x4400, static_cast<int>((timer >> 32) & 0xFFFF), request) +
         Fpga(0x4500, static_cast<int>((timer >> 16) & 0xFFFF), request) +
         Fpga(0x4600, static_cast<int>(timer & 0xFFFF), request);
}

// QM21's FPGA registers and their QM20 names; the bulk request changes too.
const std::map<int, int> kQM21ToQM20 = {
    {0x4000, 0x0500}, {0x5000, 0x0600}, {0x4400, 0x1F05}, {0x4500, 0x1F06}, {0x4600, 0x1F07},
    {0x8000, 0x0700}, {0xA200, 0x0800}, {0xA400, 0x0900}, {0xA600, 0x0A00}, {0xA800, 0x0B00},
    {0x0A00, 0x0100}, {0xB600, 0x1F03}, {0x2000, 0x0400}, {0x0300, 0x1F02}, {0x2500, 0x4D00},
    {0x2700, 0x4E00}, {0x4800, 0x4300}, {0x8800, 0x4000}, {0xBF00, 0x1F04},
};

std::string MapToQM20(const std::string& qm21) {
  std::istringstream in(qm21);
  std::string line, out;
  while (std::getline(in, line)) {
    char kind[16] = {};
    int reg = 0, value = 0, request = 0;
    if (std::sscanf(line.c_str(), "%15s %x=%x r%d", kind, &reg, &value, &request) != 4) {
      out += line + "\n";
      continue;
    }
    if (request == 218) request = 34;
    if (std::string(kind) == "fpga") {
      const auto it = kQM21ToQM20.find(reg);
      if (it != kQM21ToQM20.end()) reg = it->second;
      out += Fpga(reg, value, request);
    } else {
      char text[48];
      std::snprintf(text, sizeof text, "sensor %04x=%04x r%d\n", reg, value, request);
      out += text;
    }
  }
  return out;
}

// --- Factory and open ------------------------------------------------------------------

TEST_F(QM2xTest, FactoriesBuildBothModelsWithTheirValues) {
  struct Case {
    const Model* model;
    int heat;
    uint32_t window;
    uint16_t fpga_0400;  // QM21 selects its readout path once ready; QM20 writes nothing
  };
  for (const Case& c : {Case{&kQM21, 4, 3008, 2}, Case{&kQM20, 2, 0, 0}}) {
    SCOPED_TRACE(c.model->name);
    Open(*c.model);
    ASSERT_NE(cam_, nullptr);
    EXPECT_EQ(cam_->dev->HrOpen, S_OK);
    EXPECT_EQ(cam_->maxFrameBytes, 18102144u);
    EXPECT_EQ(Pl().heat, c.heat);
    EXPECT_EQ(Pl().expoMin, 100u);
    EXPECT_EQ(Pl().expoMax, 3600000000u);
    EXPECT_EQ(Pl().PlbGetTECVoltageRange(), 0x003D003Du);
    EXPECT_EQ(Dev().lineLength, 1000u);
    EXPECT_EQ(Dev().windowHeight, c.window);
    EXPECT_EQ(sim::FpgaRegister(id_, 0x0400), c.fpga_0400);
    EXPECT_TRUE(Dev().HasReload());
    uint16_t version = 0;
    EXPECT_EQ(Dev().ReadFpgaVersion(&version), S_OK);
    EXPECT_EQ(version, 0x0400);
  }
}

TEST_F(QM2xTest, NeverReadyFpgaFailsTheOpen) {
  sim::Fault never;
  never.kind = sim::FaultKind::kNeverReady;
  Open(kQM20, &never);
  EXPECT_EQ(cam_, nullptr);
}

// --- Exposure and gain ------------------------------------------------------------------

// Line length 1180 and a 3008-line window: the frame is 3056 lines; the
// shutter counts line pairs unless the full mode runs in low noise; from
// 3053 lines on the frame stretches.  An hour needs 64 bits (72 t).
TEST_F(QM2xTest, ExposureLinesShutterAndFrame) {
  Open(kQM21);
  ASSERT_NE(cam_, nullptr);
  const uint64_t short_frame = 1180ull * 3056 - kReadout;  // two's complement
  struct Case {
    uint32_t line;
    bool low_noise;
    uint32_t microseconds;
    std::string words;
  };
  const Case cases[] = {
      // 610 lines ((590 + 720,000) / 1180): shutter 2446 in pairs (1223).
      {1180, false, 10000, ExposureWords(218, 0xC7, 4, 3056, short_frame)},
      {1180, true, 10000, ExposureWords(218, 0x8E, 9, 3056, short_frame)},
      {1180, false, 50011, ExposureWords(218, 2, 0, 3056, short_frame)},  // 3052 lines
      {1180, false, 50028, ExposureWords(218, 3, 0, 3056, short_frame)},  // 3053: stretched
      {1180, false, 3600000000u,
       ExposureWords(218, 3, 0, 219661020, 1180ull * 219661020 - kReadout)},
      // No line length yet: one line.
      {0, false, 10000, ExposureWords(218, 0xF7, 5, 3056, 0 - kReadout)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.microseconds);
    LowNoise(c.low_noise);
    Dev().lineLength = c.line;
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetExpoTime(c.microseconds), S_OK); }), c.words);
  }
}

// The 2x2 mode counts the shutter in lines, the 3x3 mode in line pairs.
TEST_F(QM2xTest, ExposureAtTheBinnedResolutions) {
  Open(kQM21);
  ASSERT_NE(cam_, nullptr);
  LowNoise(false);
  Pl().resolutionIndex = 1;
  Dev().windowHeight = 1500;
  Dev().lineLength = 750;
  EXPECT_EQ(WritesOf([&] { Dev().SetExpoTime(10000); }),
            ExposureWords(218, 76, 2, 1548, 750ull * 1548 - kReadout));
  Pl().resolutionIndex = 2;
  Dev().windowHeight = 998;
  Dev().lineLength = 370;
  EXPECT_EQ(WritesOf([&] { Dev().SetExpoTime(10000); }),
            ExposureWords(218, 3, 0, 1949, 370ull * 1949 - kReadout));
}

TEST_F(QM2xTest, GainCodeAndRefusedGains) {
  Open(kQM21);
  ASSERT_NE(cam_, nullptr);
  struct Case {
    uint16_t percent;
    int code;
  };
  for (const Case& c : {Case{100, 0}, Case{400, 3072}, Case{15000, 4068}}) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetExpoGain(c.percent), S_OK); }),
              S(0x30, c.code & 0xFF, 218) + S(0x31, c.code >> 8, 218));
  }
  // The code divides by the gain: below 100 % nothing goes out.
  for (uint16_t percent : {0, 99}) {
    SCOPED_TRACE(percent);
    EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetExpoGain(percent), E_INVALIDARG); }), "");
  }
}

// The line length by link, level, resolution and sample width; on USB 3
// the full mode in low noise reads slower.
TEST_F(QM2xTest, LineLengthByLinkLevelResolutionWidthAndLowNoise) {
  struct Case {
    bool usb2;
    uint8_t index;
    bool wide;
    bool low_noise;
    uint16_t level;
    uint32_t line;
  };
  const Case cases[] = {
      {false, 0, false, false, 0, 1180}, {false, 0, false, true, 0, 1720},
      {false, 0, true, false, 0, 2360},  {false, 0, true, true, 0, 3560},
      {false, 0, false, false, 1, 790},  {false, 0, true, true, 1, 2384},
      {false, 0, false, true, 2, 860},   {false, 0, true, false, 7, 1180},
      {false, 1, false, true, 0, 1500},  {false, 1, true, false, 1, 1004},
      {false, 2, true, false, 2, 370},   {true, 0, false, true, 0, 14160},
      {true, 0, true, false, 0, 28320},  {true, 1, false, false, 1, 4740},
      {true, 2, true, false, 2, 4440},   {true, 2, false, false, 9, 2220},
  };
  for (bool usb2 : {false, true}) {
    Open(kQM21, nullptr, usb2);
    ASSERT_NE(cam_, nullptr);
    for (const Case& c : cases) {
      if (c.usb2 != usb2) continue;
      SCOPED_TRACE(testing::Message() << usb2 << " " << int{c.index} << " " << c.wide << " "
                                      << c.low_noise << " " << c.level);
      Pl().resolutionIndex = c.index;
      Pl().pixelFormat = c.wide ? 1 : 0;
      LowNoise(c.low_noise);
      const std::string traffic = WritesOf([&] { Dev().SetSpeed(c.level); });
      EXPECT_EQ(Dev().lineLength, c.line);
      const std::string tail = Fpga(0x8000, static_cast<int>(c.line), 11);
      ASSERT_GE(traffic.size(), tail.size());
      EXPECT_EQ(traffic.substr(traffic.size() - tail.size()), tail);
    }
  }
}

// --- Region -------------------------------------------------------------------------------

// Rows of 12 and columns of 16, at least 96 x 24, kept inside the frame:
// 3008 and 998 are no multiples of 12, so a bottom edge rounded up would
// ask for rows the sensor does not have.
TEST_F(QM2xTest, RegionAlignmentGrowthAndClamp) {
  Open(kQM20);
  ASSERT_NE(cam_, nullptr);
  struct Case {
    uint8_t index;
    Rect in, out;
  };
  const Case cases[] = {
      {0, {0, 5, 50, 20}, {0, 0, 96, 24}},
      {0, {0, 2, 3008, 3006}, {0, 0, 3008, 3008}},
      {0, {0, 0, 0, 0}, {0, 0, 3008, 3008}},
      {0, {3000, 0, 3008, 100}, {2912, 0, 3008, 108}},
      {0, {17, 13, 1000, 500}, {16, 12, 1008, 504}},
      {0, {-40, -7, 5000, 9000}, {0, 0, 3008, 3008}},
      {1, {0, 0, 0, 0}, {0, 0, 1488, 1500}},
      {1, {0, 1490, 1488, 1500}, {0, 1476, 1488, 1500}},
      {2, {0, 990, 992, 998}, {0, 972, 992, 998}},
      {2, {0, 0, 992, 998}, {0, 0, 992, 998}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.index} << ": " << c.in.left << ", " << c.in.top
                                    << ", " << c.in.right << ", " << c.in.bottom);
    Pl().resolutionIndex = c.index;
    EXPECT_EQ(Dev().NormalizeRoi(c.in), c.out);
  }
}

// --- V4 frame memory ------------------------------------------------------------------------

// The geometry of a 3008 x 3008 window: 9,048,064 samples plus 4096 bytes;
// the divider 512,000,000 / bytes - 1 paces frames unless the frame memory
// runs in real time.
TEST_F(QM2xTest, V4GeometryAndRealtimeWord) {
  Open(kQM20);
  ASSERT_NE(cam_, nullptr);
  auto geometry = [](int divider, int bytes_low, int bytes_high, uint64_t product, int rest,
                     int blocks) {
    return Fpga(0xB600, divider, 34) + Fpga(0xB800, bytes_low, 34) +
           Fpga(0xBA00, bytes_high, 34) + Fpga(0xBC00, static_cast<int>(product & 0xFFFF), 34) +
           Fpga(0xBE00, static_cast<int>(product >> 16), 34) + Fpga(0x5A00, rest, 34) +
           Fpga(0x5C00, blocks, 34) + Fpga(0x5E00, 0, 34);
  };
  const std::string traffic = WritesOf([&] { Dev().WriteRoiRegs(Rect{}); });
  EXPECT_EQ(traffic.substr(0, geometry(55, 0x2000, 138, 9052160ull * 55, 4, 8836).size()),
            geometry(55, 0x2000, 138, 9052160ull * 55, 4, 8836));
  EXPECT_EQ(Dev().frameDivider, 55);
  EXPECT_EQ(WritesOf([&] { Dev().DdrRealtime(0); }), Fpga(0xB600, 55, 11));
  EXPECT_EQ(WritesOf([&] { Dev().DdrRealtime(1); }), Fpga(0xB600, 0, 11));

  // Wide samples: twice the bytes.
  Pl().pixelFormat = 1;
  ASSERT_TRUE(Pl().PlbIsWide());
  Dev().WriteRoiRegs(Rect{});
  EXPECT_EQ(Dev().frameDivider, 27);
  EXPECT_EQ(WritesOf([&] { Dev().DdrRealtime(0); }), Fpga(0xB600, 27, 11));

  // A small window's quotient does not fit 16 bits (79,999): the slowest
  // pace the word can say, not a wrapped one.
  Pl().pixelFormat = 0;
  Dev().WriteRoiRegs(Rect{0, 0, 96, 24});
  EXPECT_EQ(Dev().frameDivider, 0xFFFF);
  // In real time the geometry writes 0 in place of the divider.
  Dev().realtime = 1;
  EXPECT_EQ(WritesOf([&] { Dev().WriteRoiRegs(Rect{}); }).substr(0, Fpga(0xB600, 0, 34).size()),
            Fpga(0xB600, 0, 34));
}

// --- Low noise and cooling ----------------------------------------------------------------------

TEST_F(QM2xTest, LowNoiseRewritesTheFullModeOnly) {
  Open(kQM21);
  ASSERT_NE(cam_, nullptr);
  Pl().pixelFormat = 0;
  ASSERT_EQ(cam_->SetupResolution(1), S_OK);
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetLowNoise(1), S_OK); }), "");
  ASSERT_EQ(cam_->SetupResolution(0), S_OK);
  LowNoise(true);
  const std::string traffic = WritesOf([&] { EXPECT_EQ(Dev().SetLowNoise(1), S_OK); });
  // The 8-bit low-noise list (81 pairs, first 0x01 = 0x81), then the
  // window's last word and the speed.
  EXPECT_EQ(traffic.find(S(0x01, 0x81, 218)), 0u) << traffic;
  EXPECT_NE(traffic.find(S(0xA4, 0x00, 218) + S(0xD4, 0x00, 218)), std::string::npos);
  EXPECT_NE(traffic.find(Fpga(0xA800, 17, 11)), std::string::npos);
  // The full mode's line length in low noise on USB 3, 8-bit samples.
  const int kLowNoiseLines[] = {1720, 1152, 860};
  const int line = kLowNoiseLines[std::min<int>(Pl().speed, 2)];
  EXPECT_NE(traffic.find(Fpga(0x8000, line, 11)), std::string::npos) << traffic;
}

// The cooling switches and low noise answer their first failure (they
// answered S_OK whatever the camera said).
TEST_F(QM2xTest, CoolingAndLowNoiseReportFailedWrites) {
  for (const Model* model : {&kQM21, &kQM20}) {
    SCOPED_TRACE(model->name);
    Open(*model);
    ASSERT_NE(cam_, nullptr);
    Pl().resolutionIndex = 0;
    sim::Fault stall;
    stall.kind = sim::FaultKind::kStall;
    stall.request = usbproto::kReqWriteReg;
    stall.count = -1;
    sim::InjectFault(id_, stall);
    EXPECT_LT(Dev().SetTEC(1), 0);
    EXPECT_LT(Dev().SetTEC(0), 0);
    EXPECT_LT(Dev().SetHeat(2), 0);
    EXPECT_LT(Dev().SetFan(0), 0);
    sim::ClearFaults(id_);
    stall.request = BulkRequest(*model);
    sim::InjectFault(id_, stall);
    EXPECT_LT(Dev().SetLowNoise(1), 0);
    sim::ClearFaults(id_);
    EXPECT_EQ(Dev().SetTEC(1), S_OK);
  }
}

TEST_F(QM2xTest, CoolingSwitchesOfBothMaps) {
  Open(kQM20);
  ASSERT_NE(cam_, nullptr);
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetTEC(1), S_OK); }),
            Fpga(0x4200, 0, 11) + Fpga(0x4900, 0, 11) + Fpga(0x4400, 0, 11) +
                Fpga(0x4800, 0x30, 11) + Fpga(0x4200, 1, 11));
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetTEC(0), S_OK); }),
            Fpga(0x4200, 0, 11) + Fpga(0x4500, 0, 11));
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetFan(1), S_OK); }), Fpga(0x4900, 0, 11));
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetFan(0), S_OK); }),
            Fpga(0x4200, 0, 11) + Fpga(0x4A00, 0, 11) + Fpga(0x4500, 0, 11));
  Open(kQM21);
  ASSERT_NE(cam_, nullptr);
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetTEC(1), S_OK); }),
            Fpga(0x4700, 0, 11) + Fpga(0xB100, 0, 11) + Fpga(0xD000, 0, 11) +
                Fpga(0xA000, 0x30, 11) + Fpga(0x4700, 1, 11));
  EXPECT_EQ(WritesOf([&] { EXPECT_EQ(Dev().SetTEC(0), S_OK); }),
            Fpga(0x4700, 0, 11) + Fpga(0xF000, 0, 11));
}

// --- QM21 and QM20 side by side -------------------------------------------------------------

// The same settings on both cameras: QM20's traffic is QM21's with the V4
// names and triples for pairs.
TEST_F(QM2xTest, QM20TrafficIsQM21sWithTheV4Names) {
  struct Action {
    const char* name;
    std::function<void(CQM20Family&)> run;
  };
  const Action actions[] = {
      {"exposure", [](CQM20Family& d) { d.lineLength = 1180; d.windowHeight = 3008;
                                        d.SetExpoTime(10000); }},
      {"long exposure", [](CQM20Family& d) { d.lineLength = 590; d.windowHeight = 3008;
                                             d.SetExpoTime(60000000); }},
      {"gain", [](CQM20Family& d) { d.SetExpoGain(400); }},
      {"black level", [](CQM20Family& d) { d.SetBlackLevel(10); }},
      {"heater", [](CQM20Family& d) { d.SetHeat(2); }},
      {"heater off", [](CQM20Family& d) { d.SetHeat(0); }},
      {"TEC target", [](CQM20Family& d) { d.SetTECTarget(-100, 0); }},
      {"conversion gain", [](CQM20Family& d) { d.SetCG(1, 0); }},
      {"trigger", [](CQM20Family& d) { d.Trigger(3); }},
      {"temperature", [](CQM20Family& d) { int16_t t = 0; d.GetTemperature(&t); }},
  };
  for (const Action& action : actions) {
    SCOPED_TRACE(action.name);
    Open(kQM21);
    ASSERT_NE(cam_, nullptr);
    LowNoise(false);
    const std::string qm21 = WritesOf([&] { action.run(Dev()); });
    Open(kQM20);
    ASSERT_NE(cam_, nullptr);
    LowNoise(false);
    const std::string qm20 = WritesOf([&] { action.run(Dev()); });
    EXPECT_FALSE(qm21.empty());
    EXPECT_EQ(qm20, MapToQM20(qm21));
  }
}

// --- Resolution set-up and frames -------------------------------------------------------------

TEST_F(QM2xTest, ResolutionSetupSequences) {
  Open(kQM21);
  ASSERT_NE(cam_, nullptr);
  std::string traffic = WritesOf([&] { EXPECT_EQ(cam_->SetupResolution(1), S_OK); });
  const std::string defaults = S(0x40, 0, 11) + S(0x41, 0, 11) + S(0x42, 0, 11) + S(0x43, 0, 11) +
                               S(0x9E, 1, 11, 1) + S(0x00, 4, 11) + S(0x02, 0x10, 11) +
                               S(0x05, 1, 11) + S(0xAE, 1, 11) + S(0x13, 0, 11, 1);
  EXPECT_EQ(traffic.find(defaults + Fpga(0xBF00, 0x9E, 11) + Fpga(0x0200, 0, 11) +
                         S(0x7F, 0, 11, 6) + Fpga(0x2000, 1, 11) + S(0x01, 0x84, 218)),
            0u)
      << traffic;
  const std::string tail = S(0x4E, 0, 11) + S(0xA4, 0, 11) + Fpga(0x0A00, 0xFFFF, 11) +
                           Fpga(0xEE00, 1, 11);
  ASSERT_GE(traffic.size(), tail.size());
  EXPECT_EQ(traffic.substr(traffic.size() - tail.size()), tail);
  EXPECT_EQ(Dev().windowWidth, 1488u);
  EXPECT_EQ(Dev().windowHeight, 1500u);

  // QM20: its own start, the list as triples, the resolution register also
  // at index 0, the format in 0x1F02.
  Open(kQM20);
  ASSERT_NE(cam_, nullptr);
  traffic = WritesOf([&] { EXPECT_EQ(cam_->SetupResolution(0), S_OK); });
  std::string v4_defaults;
  for (const char* p = defaults.c_str(); *p;) {
    const char* end = std::strchr(p, '\n');
    std::string line(p, end);
    line.replace(line.size() - 2, 2, "34");
    v4_defaults += line + "\n";
    p = end + 1;
  }
  EXPECT_EQ(traffic.find(Fpga(0x1F08, 2, 11) + v4_defaults + Fpga(0x1F04, 0x9E, 34) +
                         Fpga(0x0200, 0, 11) + S(0x7F, 0, 11, 6) + Fpga(0x0400, 0, 11) +
                         S(0x01, 0, 11) + Fpga(0x1F02, 1, 11)),
            0u)
      << traffic;
  EXPECT_EQ(Dev().windowHeight, 3008u);
}

// Each mode list: its first pair, 81 pairs in 8-bit samples and in the
// binned modes, 80 in wide samples (without 0xA4).
TEST_F(QM2xTest, ModeListsByResolutionFormatAndLowNoise) {
  Open(kQM21);
  ASSERT_NE(cam_, nullptr);
  struct Case {
    uint8_t index;
    uint8_t format;
    bool low_noise;
    int first;
    size_t pairs;
  };
  const Case cases[] = {{1, 0, false, 0x84, 81}, {2, 0, false, 0x88, 81}, {0, 0, false, 0x80, 81},
                        {0, 0, true, 0x81, 81},  {0, 1, false, 0x40, 80}, {0, 1, true, 0x41, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.index} << int{c.format} << c.low_noise);
    Pl().pixelFormat = c.format;
    LowNoise(c.low_noise);
    const std::string traffic = WritesOf([&] { cam_->SetupResolution(c.index); });
    const size_t start = traffic.find(S(0x01, c.first, 218));
    ASSERT_NE(start, std::string::npos) << traffic;
    // The list runs from its first pair to its closing pairs.
    const std::string closing = S(0xD4, 0, 218) + S(0x01, 0x08, 218, 5) + S(0x02, 0x05, 218, 5) +
                                S(0x03, 0x00, 218, 5);
    const size_t end = traffic.find(closing, start);
    ASSERT_NE(end, std::string::npos);
    const std::string list = traffic.substr(start, end + closing.size() - start);
    EXPECT_EQ(static_cast<size_t>(std::count(list.begin(), list.end(), '\n')), 2 * c.pairs);
    EXPECT_EQ(list.find(S(0xA4, 0, 218)) != std::string::npos, c.format == 0);
  }
}

// Raw frames of each resolution arrive at its size: the window and trigger
// registers each map writes are the ones its camera reads.
TEST_F(QM2xTest, FramesOfEveryResolution) {
  const int sizes[][2] = {{3008, 3008}, {1488, 1500}, {992, 998}};
  std::vector<uint8_t> buffer(3008 * 3008 + 68);
  for (const Model* model : {&kQM21, &kQM20}) {
    for (uint8_t index = 0; index < 3; ++index) {
      SCOPED_TRACE(testing::Message() << model->name << " " << int{index});
      // A fresh camera each time: no frame of another size is in flight.
      Open(*model);
      ASSERT_NE(cam_, nullptr);
      Pl().pixelFormat = 0;
      ASSERT_EQ(Dev().VenReq({0, usbproto::kReqNewStart, 0, 0}, nullptr, 0, nullptr), S_OK);
      ASSERT_EQ(cam_->SetupResolution(index), S_OK);
      RunFlag running{1};
      RawFrame frame{};
      frame.data = buffer.data();
      frame.capacity = buffer.size();
      ASSERT_EQ(Pl().PlbReadFrame(frame, sizes[index][0], sizes[index][1], nullptr, &running), 1);
      EXPECT_EQ(frame.size, static_cast<size_t>(sizes[index][0] * sizes[index][1] + 68));
      EXPECT_EQ(frame.flags, ZECAM_FRAMEINFO_FLAG_SEQ | ZECAM_FRAMEINFO_FLAG_TIMESTAMP);
    }
  }
}

}  // namespace
}  // namespace zecam::test
