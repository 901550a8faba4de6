// Exposure and geometry settings end to end: an emulated QM01 whose sensor
// responds to its exposure streams at resolution 2 through the grab and
// fill threads.  The journal shows what each setting sends the camera; the
// pulled images show what it does to them.  A C program that loads the
// shipped library as an application does checks the exports against the
// same camera.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "emulated_qm01.h"
#include "loader_tool.h"
#include "pipeline/plbase.h"
#include "usbsim.h"

namespace zecam::test {
namespace {

namespace sim = usbsim;

// QM01 registers: the shutter line (sensor 0x05, 0x06) and VMAX (0x4000,
// 0x5000) carry the exposure, sensor 0x3D and 0x3E the gain, 0xB000 the
// frame memory's real-time mode.
constexpr uint16_t kShutterLow = 0x05, kShutterHigh = 0x06, kVmaxHigh = 0x4000, kVmaxLow = 0x5000;
constexpr uint16_t kGainLow = 0x3D, kGainHigh = 0x3E, kRealtime = 0xB000;

// Writes of the journal to `address`, sensor or FPGA, as "address=value".
std::vector<std::string> WritesTo(sim::DeviceId id, sim::JournalKind kind, uint16_t address) {
  std::vector<std::string> out;
  for (const sim::JournalEntry& e : sim::Journal(id))
    if (e.kind == kind && e.index == address) {
      char text[24];
      std::snprintf(text, sizeof text, "%04x=%04x", e.index, e.value);
      out.push_back(text);
    }
  return out;
}

size_t SensorWrites(sim::DeviceId id, uint16_t address) {
  return WritesTo(id, sim::JournalKind::kSensorWrite, address).size();
}
size_t FpgaWrites(sim::DeviceId id, uint16_t address) {
  return WritesTo(id, sim::JournalKind::kFpgaWrite, address).size();
}

using ExposureEmulated = EmulatedQM01;

TEST_F(ExposureEmulated, TimeAndGainAreSentOncePerChange) {
  ASSERT_NO_FATAL_FAILURE(StartManual(1));
  ASSERT_TRUE(Pull());
  sim::ClearJournal(id_);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(cam_->put_ExpoTime(20000), S_OK);
  EXPECT_EQ(SensorWrites(id_, kShutterLow), 1u);
  EXPECT_EQ(SensorWrites(id_, kShutterHigh), 1u);
  EXPECT_EQ(FpgaWrites(id_, kVmaxHigh), 1u);
  EXPECT_EQ(FpgaWrites(id_, kVmaxLow), 1u);
  EXPECT_EQ(SensorWrites(id_, kGainLow), 0u);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(cam_->put_ExpoAGain(300), S_OK);
  EXPECT_EQ(SensorWrites(id_, kGainLow), 1u);
  EXPECT_EQ(SensorWrites(id_, kGainHigh), 1u);
  EXPECT_EQ(SensorWrites(id_, kShutterLow), 1u);
  // Out of range: nothing is sent.
  EXPECT_EQ(cam_->put_ExpoAGain(99), E_INVALIDARG);
  EXPECT_EQ(cam_->put_ExpoAGain(15001), E_INVALIDARG);
  EXPECT_EQ(cam_->put_ExpoTime(99), E_INVALIDARG);
  EXPECT_EQ(SensorWrites(id_, kGainLow), 1u);
  EXPECT_EQ(SensorWrites(id_, kShutterLow), 1u);
  EXPECT_EQ(log_.Count(kEventError), 0u);
}

// In video mode the frame memory's real-time mode follows the automatic
// exposure's switch.
TEST_F(ExposureEmulated, AutoExposureSwitchSendsTheRealtimeMode) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  sim::ClearJournal(id_);
  ASSERT_EQ(cam_->put_AutoExpoEnable(0), S_OK);
  ASSERT_EQ(cam_->put_AutoExpoEnable(1), S_OK);
  EXPECT_EQ(WritesTo(id_, sim::JournalKind::kFpgaWrite, kRealtime),
            (std::vector<std::string>{"b000=0000", "b000=0001"}));
}

TEST_F(ExposureEmulated, GainBrightensThePulledImages) {
  ASSERT_NO_FATAL_FAILURE(StartManual(0.5));
  ASSERT_TRUE(PullSome(4));
  const double at100 = CentreMean(image_, kWidth, kHeight);
  ASSERT_EQ(cam_->put_ExpoAGain(300), S_OK);
  // Frames already on their way were taken at the old gain.
  ASSERT_TRUE(PullPastAChange());
  const double at300 = CentreMean(image_, kWidth, kHeight);
  EXPECT_GE(at300, 1.3 * at100) << at100 << " -> " << at300;
  EXPECT_GT(at100, 20.0);
}

TEST_F(ExposureEmulated, RegionWhileStreaming) {
  ASSERT_NO_FATAL_FAILURE(StartManual(1));
  ASSERT_TRUE(Pull());
  ASSERT_EQ(cam_->put_Roi(256, 128, 640, 480), S_OK);
  // Restarted: the images already queued went with the old stream.
  pulled_ = log_.Count(kEventImage);
  ASSERT_TRUE(PullSome(3, 640, 480));
  uint32_t x = 0, y = 0, w = 0, h = 0;
  EXPECT_EQ(cam_->get_Roi(&x, &y, &w, &h), S_OK);
  EXPECT_EQ(x, 256u);
  EXPECT_EQ(y, 128u);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  EXPECT_EQ(cam_->put_Roi(256, 128, 640, 480), S_FALSE);
  ASSERT_EQ(cam_->put_Roi(0, 0, 0, 0), S_OK);
  pulled_ = log_.Count(kEventImage);
  ASSERT_TRUE(PullSome(2));
  EXPECT_EQ(log_.Count(kEventError), 0u);
  EXPECT_EQ(cam_->running, 1);
}

// The marker complements the automatic exposure's rectangle in three of
// every four frames: in a dark scene its pixels turn bright.
TEST_F(ExposureEmulated, RegionMarkerInThreeOfFourImages) {
  ASSERT_NO_FATAL_FAILURE(StartManual(0.1));
  // Vertically centred, so that the image's row order does not matter.
  const Rect ae{808, 521, 1208, 821};
  ASSERT_EQ(cam_->put_AEAuxRect(&ae), S_OK);
  Rect back;
  ASSERT_EQ(cam_->get_AEAuxRect(&back), S_OK);
  EXPECT_EQ(back, ae);
  ASSERT_EQ(cam_->put_AuxRectShow(1), S_OK);
  // Images processed before the switch may still wait.
  ASSERT_TRUE(PullSome(5));
  std::vector<bool> marked;
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(Pull());
    const double inside = WindowMean(image_, kWidth, 900, 1100, 600, 740);
    const double outside = WindowMean(image_, kWidth, 100, 300, 600, 740);
    EXPECT_LT(outside, 64.0);
    marked.push_back(inside > 128.0);
  }
  for (size_t i = 0; i + 4 <= marked.size(); ++i)
    EXPECT_EQ(std::count(marked.begin() + i, marked.begin() + i + 4, true), 3) << "from " << i;
  // The region moves while the fill thread marks it.
  for (int i = 0; i < 4; ++i) {
    const Rect moved{808 - 16 * (i % 2), 521, 1208, 821};
    ASSERT_EQ(cam_->put_AEAuxRect(&moved), S_OK);
    ASSERT_TRUE(Pull());
  }
  ASSERT_EQ(cam_->put_AuxRectShow(0), S_OK);
  ASSERT_TRUE(PullSome(5));
  EXPECT_LT(WindowMean(image_, kWidth, 900, 1100, 600, 740), 64.0);
}

TEST_F(ExposureEmulated, SensorTimingOfTheModel) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  int32_t margin = 0, clock = 0, vmin_max = 0;
  EXPECT_EQ(cam_->get_SensorTiming(&margin, &clock, &vmin_max), S_OK);
  EXPECT_EQ(margin, 102);
  EXPECT_EQ(clock, 4000);
  EXPECT_EQ(vmin_max, 8000);
}

// The shipped library, loaded by a program as the application loads it.
TEST(ExposureProgram, ExportsAgainstTheEmulatedCamera) {
  LoaderToolRun run(ZECAM_USBSIM_DIR);
  ASSERT_TRUE(run.Run(ZECAM_EXPOSURE_PATH, std::string("'") + ZECAM_LIBRARY_PATH + "'",
                      R"([{"model": "QM01", "bus": 2, "address": 5, "fps": 0, "light": 1}])"));
  EXPECT_EQ(run.ExitCode(), 0) << run.Command();
  EXPECT_EQ(run.FailedChecks(), std::vector<std::string>{});
  EXPECT_GT(run.PassedChecks(), 80);
  ASSERT_FALSE(run.Lines().empty());
  EXPECT_EQ(run.Lines().back(), "done 0");
}

}  // namespace
}  // namespace zecam::test
