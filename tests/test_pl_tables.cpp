// Publication of an engine's tables: a frame's snapshot keeps its tables, an
// update publishes its groups together, and frames running while a thread
// changes hue, contrast and gamma each come out as one of the table sets,
// never a mix.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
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
// moves hue, contrast and gamma between two values each.  Every frame must
// equal the output of one of the four table sets those values make.
TEST(TablePublication, FramesSeeOneTableSetWhileSettersRun) {
  constexpr int kW = 64, kH = 40;
  TestModel m(kFormat0, kW, kH);
  std::vector<uint8_t> raw(kW * kH);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 37 + i / kW * 11);

  const int32_t hues[2] = {0, 70};
  const int32_t contrast_gamma[2][2] = {{0, 100}, {45, 160}};
  auto frame = [&](PlBase& pl) {
    std::vector<uint8_t> copy = raw, out(kW * 3 * kH);
    PL_ProcessFrame(&pl, copy.data(), out.data(), nullptr, 1, false);
    return out;
  };
  std::set<std::vector<uint8_t>> expected;
  for (int h = 0; h < 2; ++h)
    for (int t = 0; t < 2; ++t) {
      Rig reference(m.desc);
      reference.pl.PlbNew(nullptr);
      const int32_t hsb[3] = {hues[h], 128, 0};
      PL_SetHSB(reference.pl.engine8.get(), hsb);
      PL_SetContrastGamma(reference.pl.engine8.get(), contrast_gamma[t][0], contrast_gamma[t][1]);
      expected.insert(frame(reference.pl));
    }
  ASSERT_EQ(expected.size(), 4u);

  Rig rig(m.desc, nullptr, 16);
  rig.pl.PlbNew(nullptr);
  rig.pl.InitPipeLineStep1(0);
  rig.pl.InitPipeLineStep2();
  PlEngine8& e = *rig.pl.engine8;
  ASSERT_EQ(e.workers.Count(), 3u);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    for (int i = 0; !stop.load(); ++i) {
      const int32_t hsb[3] = {hues[i & 1], 128, 0};
      PL_SetHSB(&e, hsb);
      PL_SetContrastGamma(&e, contrast_gamma[(i >> 1) & 1][0], contrast_gamma[(i >> 1) & 1][1]);
    }
  });
  std::set<std::vector<uint8_t>> seen;
  int mixed = 0;
  for (int f = 0; f < 300; ++f) {
    const std::vector<uint8_t> out = frame(rig.pl);
    mixed += expected.count(out) == 0;
    seen.insert(out);
  }
  stop = true;
  setter.join();
  rig.pl.PL_Stop();
  EXPECT_EQ(mixed, 0) << "frames that mix table sets";
  EXPECT_GE(seen.size(), 2u);  // the setter did change the tables under the frames
}

}  // namespace
}  // namespace zecam::test
