// Publication of an engine's tables: a frame's snapshot keeps its tables, an
// update publishes its groups together, and frames running while a thread
// changes hue, contrast and gamma each come out as one of the table sets,
// never a mix.

#include <gtest/gtest.h>

#include <vector>

#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_table_builders.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

TEST(TablePublication, ASnapshotKeepsItsTablesWhileNewOnesArePublished) {
  TestModel m(kFormat0, 16, 8);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  PL_SetContrastGamma(&e, 10, 100);
  const PlTableSet<uint8_t> frame = e.tables.Snapshot();
  const std::vector<uint8_t> held = frame.tone->lut;
  for (int c = 20; c < 80; c += 10) {
    PL_SetContrastGamma(&e, c, 100);
    EXPECT_NE(Published(e).tone, frame.tone);
    EXPECT_EQ(Published(e).tone->contrast, c);
  }
  EXPECT_EQ(frame.tone->lut, held);
  EXPECT_EQ(frame.tone->contrast, 10);
}

TEST(TablePublication, AnUpdatePublishesItsGroupsInOneSwap) {
  TestModel m(kFormat0, 16, 8);
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  const PlTableSet<uint8_t> before = e.tables.Snapshot();
  {
    PlTableUpdate<uint8_t> update(e);
    update.ChangeSettings([](PlSettings& s) {
      s.hue = 30;
      s.brightness = 10;
    });
    PL_BuildColorTables(e, update);
    PL_UpdateToneLut(e, update);
    // Nothing is visible before the update ends.
    EXPECT_EQ(Published(e).tone, before.tone);
    EXPECT_EQ(Published(e).colour, before.colour);
    EXPECT_EQ(update.CurrentTone()->brightness, 10);
  }
  const PlTableSet<uint8_t> after = e.tables.Snapshot();
  EXPECT_NE(after.tone, before.tone);
  EXPECT_NE(after.colour, before.colour);
  EXPECT_EQ(after.colour->hue, 30);
  EXPECT_EQ(after.wb, before.wb);
  EXPECT_EQ(after.vignet, nullptr);
}

// The frames of a colour camera with three workers while another thread
// moves hue, and contrast with gamma, between two values each.  Every frame
// must equal the output of one of the four table sets those values make.
TEST(TablePublication, FramesSeeOneTableSetWhileSettersRun) {
  constexpr int kW = 64, kH = 40;
  TestModel m(kFormat0, kW, kH);
  std::vector<uint8_t> raw(kW * kH);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 37 + i / kW * 11);
  const SetterRace race = RaceTwoSettings(
      m.desc, raw, kW, kH,
      [](PlEngine8& e, int i) {
        const int32_t hsb[3] = {i ? 70 : 0, 128, 0};
        PL_SetHSB(&e, hsb);
      },
      [](PlEngine8& e, int i) { PL_SetContrastGamma(&e, i ? 45 : 0, i ? 160 : 100); });
  ASSERT_EQ(race.references, 4u);
  EXPECT_EQ(race.mixed, 0) << "frames that mix table sets";
  EXPECT_GE(race.distinct, 2u);  // the setter did change the tables under the frames
}

}  // namespace
}  // namespace zecam::test
