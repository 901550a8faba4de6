// The stored defect table and the repair of listed pixels: the decoder
// against blocks built here with libbz2, the controller's loading with the
// device information block, the neighbour rule on both engines with and
// without a region, and the luma repair of packed 4:2:2 frames.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "defect_test_support.h"
#include "pipeline/defect_block.h"
#include "pipeline/defect_pixels.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

// The block as the device returns it: the defect part and 32 bytes more
// (zeros where no information block was written).
std::vector<uint8_t> Stored(std::vector<uint8_t> block) {
  // The first four bytes of a block hold L, the length of its defect part, so a block passed in
  // must have at least four bytes. Copying them out avoids a misaligned read.
  uint32_t length = 0;
  std::memcpy(&length, block.data(), 4);
  // Bytes are added only where they are missing, so a block that already carries information after
  // its L bytes keeps it. The widened sum does not wrap at 32 bits where size_t is 64 bits wide.
  if (block.size() < size_t{length} + 32) block.resize(size_t{length} + 32, 0);
  return block;
}

// The vector's own size is passed as the number of bytes read, so a test decides how far the
// decoder may look by the length of stored. The defaults are a table of two lists with the
// information block wanted.
DefectBlock Decode(const std::vector<uint8_t>& stored, uint32_t lists = 2, bool info = true) {
  return DecodeDefectBlock(stored.data(), static_cast<uint32_t>(stored.size()), lists, info);
}

// Drops the valid field but keeps the order, so one comparison checks both the coordinates and the
// sorting.
std::vector<std::pair<int, int>> Points(const std::vector<DefectEntry>& list) {
  std::vector<std::pair<int, int>> points;
  for (const DefectEntry& d : list) points.push_back({d.x, d.y});
  return points;
}

TEST(DefectBlock, ValidTableGivesSortedListsAndHighPartsCountIn255s) {
  DefectTable table(2);
  // The two leading numbers of a group are the high parts of x and y, each worth 255: 2 * 255 + 10
  // = 520 and 1 * 255 + 7 = 262. A low byte may itself be 255, so x = 255 is reached here both as
  // 1, 0 and as 0, 255. The groups hold 1 + 1 + 2 = 4 entries, the count that List announces.
  table.List(4)
      .Group(1, 0, {{0, 9}})         // x = 255, y = 9
      .Group(0, 0, {{255, 3}})       // x = 255, y = 3
      .Group(2, 1, {{10, 7}, {4, 7}});  // (520, 262), (514, 262)
  // The table announces two lists, so the second must be present even though it is empty.
  table.ListOf({});
  const DefectBlock block = Decode(Stored(DefectBlockOf(table.bytes())));
  ASSERT_TRUE(block.decoded) << block.reason;
  ASSERT_EQ(block.lists.size(), 2u);
  // The groups were written out of order. The expected order holds for sorting by x first and for
  // sorting by y first, so this check does not settle which of the two is the leading key.
  EXPECT_EQ(Points(block.lists[0]),
            (std::vector<std::pair<int, int>>{{255, 3}, {255, 9}, {514, 262}, {520, 262}}));
  EXPECT_TRUE(block.lists[1].empty());
  // Decoding leaves valid at 0. In the repair tests without a region, 1 goes with the mean of four
  // neighbours and 0 with a copy of a single one.
  for (const DefectEntry& d : block.lists[0]) EXPECT_EQ(d.valid, 0);
  EXPECT_EQ(block.info_state, DefectBlock::Info::kRejected);  // 32 zero bytes
}

TEST(DefectBlock, CoordinatesBeyond32767AreDropped) {
  DefectTable table(2);
  // The first group gives x = 200 * 255 + 5 = 51005, which is over the limit, while the second
  // gives plain (5, 5). Both count towards the announced 2, so the table is well formed and one
  // bad coordinate does not refuse it.
  table.List(2).Group(200, 0, {{5, 5}}).Group(0, 0, {{5, 5}});
  table.ListOf({});
  const DefectBlock block = Decode(Stored(DefectBlockOf(table.bytes())));
  ASSERT_TRUE(block.decoded);
  EXPECT_EQ(Points(block.lists[0]), (std::vector<std::pair<int, int>>{{5, 5}}));
  EXPECT_EQ(block.dropped, 1u);
}

// One table that must be refused, in the form the decoder receives it, with the exact text it must
// give as its reason.
struct Refusal {
  const char* name;
  std::vector<uint8_t> stored;
  std::string reason;
};

std::vector<Refusal> Refusals() {
  DefectTable good(2);
  good.ListOf({{3, 4}, {5, 6}}).ListOf({{7, 8}});
  const uint32_t u = static_cast<uint32_t>(good.bytes().size());
  // Builds a block from the good table with one property of its shape changed, so that nothing but
  // that property can cause the refusal.
  const auto shaped = [&](auto set) {
    DefectBlockShape shape;
    set(shape);
    return Stored(DefectBlockOf(good.bytes(), shape));
  };
  // The numbers in a reason are part of the check. Two groups of two entries reach 4 where 3 were
  // announced, hence "bad defect, 4, 3". With U one too high the stream still unpacks to u bytes
  // and the mismatch is reported as real length, then claimed length. With U one too low the
  // output has no room for the last byte, so the decompression itself fails.
  std::vector<Refusal> cases = {
      {"list count other than the model's",
       Stored(DefectBlockOf(DefectTable(3).ListOf({}).ListOf({}).ListOf({}).bytes())),
       "bad number, 3, 2"},
      {"count of 32768", Stored(DefectBlockOf(DefectTable(2).List(32768).bytes())),
       "bad defect, 32768"},
      {"groups overshooting the count",
       Stored(DefectBlockOf(DefectTable(2)
                                .List(3)
                                .Group(0, 0, {{1, 1}, {2, 2}})
                                .Group(0, 0, {{3, 3}, {4, 4}})
                                .bytes())),
       "bad defect, 4, 3"},
      {"U one above", shaped([&](DefectBlockShape& s) { s.table_length = u + 1; }),
       "bad length, " + std::to_string(u) + ", " + std::to_string(u + 1)},
      {"U one below", shaped([&](DefectBlockShape& s) { s.table_length = u - 1; }),
       "decompress failed"},
      {"table version", Stored(DefectBlockOf(DefectTable(2, '3').bytes())), "bad ver, 3"},
      {"truncated stream", shaped([](DefectBlockShape& s) { s.cut = 10; }), "decompress failed"},
      {"table ends inside a list",
       Stored(DefectBlockOf(DefectTable(2).List(5).Group(0, 0, {{1, 1}}).bytes())),
       "short table"},
      {"U above 16 times E", shaped([](DefectBlockShape& s) { s.table_length = 0x7FFFFFFF; }),
       ""},
  };
  // The text of this reason contains the size of the stored block, which is known only once the
  // case is built. The case must stay last in the list for back() to find it.
  Refusal& bomb = cases.back();
  bomb.reason = "bad size, 2147483647, " + std::to_string(bomb.stored.size());
  return cases;
}

TEST(DefectBlock, RefusedTablesDecodeNothingAndSayWhy) {
  for (const Refusal& c : Refusals()) {
    SCOPED_TRACE(c.name);
    const DefectBlock block = Decode(c.stored);
    EXPECT_FALSE(block.decoded);
    // Some cases fail after part of a list has been read, such as the one that announces five
    // entries and holds one. Those entries must not be handed out either.
    EXPECT_TRUE(block.lists.empty());
    EXPECT_EQ(block.reason, c.reason);
  }
}

// These cases check the refusal alone and not its reason, unlike the table cases above.
TEST(DefectBlock, HeadersThatDoNotFitTheStoredBytesAreRefused) {
  DefectTable good(2);
  good.ListOf({{3, 4}}).ListOf({});
  const std::vector<uint8_t> block = DefectBlockOf(good.bytes());
  struct Case {
    const char* name;
    DefectBlockShape shape;
    bool pad;
  } cases[] = {
      {"L of 8", {8, {}, '2', 0, ""}, true},
      {"L of 0", {0, {}, '2', 0, ""}, true},
      {"header version", {{}, {}, '3', 0, ""}, true},
      // The device read fewer bytes than L names: bzip2 must not read on.
      {"L beyond E", {static_cast<uint32_t>(block.size()) + 100, {}, '2', 0, ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stored = DefectBlockOf(good.bytes(), c.shape);
    // The zeros are appended here and not by Stored, which would grow a block to L + 32 bytes and
    // so make the L that exceeds the stored bytes fit after all.
    if (c.pad) stored.resize(stored.size() + 32, 0);
    // An exact-size copy, so that a read past the stored bytes is caught.
    const std::vector<uint8_t> exact(stored);
    const DefectBlock decoded = Decode(exact);
    EXPECT_FALSE(decoded.decoded);
  }
  // Eight zero bytes in all, with an L of 0: a read this short must be refused as well.
  EXPECT_FALSE(Decode(std::vector<uint8_t>(8, 0)).decoded);
}

TEST(DefectBlock, InformationBlockIsCheckedAndTheListsDecodeEitherWay) {
  DefectTable table(2);
  table.ListOf({{3, 4}}).ListOf({});
  struct Case {
    // Two capital letters, then year, month, day, hour, minute and second in two digits each, then
    // further characters. The rejected strings differ from the valid one in one place: a date or
    // time field out of range, or a small letter at offset 0 or 14.
    std::string info;
    DefectBlock::Info state;
  } cases[] = {
      {"AB230115123456XYZ0123456789ABCDE", DefectBlock::Info::kValid},
      {"AB100115123456XYZ0123456789ABCDE", DefectBlock::Info::kRejected},  // year 10
      {"AB231315123456XYZ0123456789ABCDE", DefectBlock::Info::kRejected},  // month 13
      {"AB230115243456XYZ0123456789ABCDE", DefectBlock::Info::kRejected},  // hour 24
      {"aB230115123456XYZ0123456789ABCDE", DefectBlock::Info::kRejected},
      {"AB230115123456xYZ0123456789ABCDE", DefectBlock::Info::kRejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    DefectBlockShape shape;
    // The strings are 32 characters long and the last one is cut off, so 31 characters are stored
    // and the comparison below covers the same 31.
    shape.info = c.info.substr(0, 31);
    const DefectBlock block = Decode(DefectBlockOf(table.bytes(), shape));
    // A rejected information block must not cost the caller the defect lists.
    EXPECT_TRUE(block.decoded);
    EXPECT_EQ(block.info_state, c.state);
    if (c.state == DefectBlock::Info::kValid) {
      EXPECT_EQ(std::memcmp(block.info, c.info.data(), 31), 0);
    }
  }
  DefectBlockShape shape;
  shape.info = cases[0].info.substr(0, 31);
  // The same valid block, but the caller does not ask for the information: the state then says it
  // was not read, which differs from rejected.
  EXPECT_EQ(Decode(DefectBlockOf(table.bytes(), shape), 2, false).info_state,
            DefectBlock::Info::kNotRead);
}

// --- The controller ----------------------------------------------------------------------------

class DefectCam : public RecordingCam {
 public:
  std::vector<uint8_t> block;
  // The interface passes no buffer size, so block must fit the buffer of the caller. An empty
  // block makes the call return 0, which stands for a read that gave nothing.
  uint32_t ReadDefect(uint8_t* buffer) override {
    std::memcpy(buffer, block.data(), block.size());
    return static_cast<uint32_t>(block.size());
  }
};

TEST(PlbInitDefect, LoadsTheListsAndTheInformationBlock) {
  TestModel m(kFormat0, 100, 100);
  // Declared before the pipeline and so destroyed after it, because the pipeline is given its
  // address.
  DefectCam cam;
  TestPipeline pl;
  pl.PlbConstruct(m.desc, nullptr, 1, 2, 0);
  pl.device = &cam;
  DefectTable table(2);
  table.ListOf({{50, 50}, {1, 10}}).ListOf({{7, 8}});
  DefectBlockShape shape;
  shape.info = "AB230115123456XYZ0123456789ABCD";
  cam.block = DefectBlockOf(table.bytes(), shape);
  pl.PlbInitDefect();
  ASSERT_TRUE(pl.defectLoaded);
  EXPECT_EQ(pl.defectLists[0].count, 2);
  // The table lists (50, 50) first, so the order found here shows that the lists are sorted when
  // they are loaded.
  EXPECT_EQ(Points(pl.defectLists[0].entries), (std::vector<std::pair<int, int>>{{1, 10}, {50, 50}}));
  uint8_t info[32];
  ASSERT_EQ(pl.PlbGetInfoBlock(info), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 14), "AB230115123456");

  // A refused block empties the lists and leaves the table unloaded; an
  // empty read leaves everything as it was.
  pl.defectLoaded = 0;
  // The count of 40000 is above the 32767 that a list may announce, so the decoder refuses the
  // block.
  cam.block = DefectBlockOf(DefectTable(2).List(40000).bytes());
  pl.PlbInitDefect();
  EXPECT_FALSE(pl.defectLoaded);
  EXPECT_TRUE(pl.defectLists[0].entries.empty());
  // A count of -1 marks a list that was not loaded, as distinct from 0 for one that is loaded and
  // empty.
  EXPECT_EQ(pl.defectLists[0].count, -1);
  cam.block = {};
  // The 5 is a marker: a load that reset the lists after the empty read would overwrite it.
  pl.defectLists[1].count = 5;
  pl.PlbInitDefect();
  EXPECT_EQ(pl.defectLists[1].count, 5);
}

// --- Repair ------------------------------------------------------------------------------------

template <typename T>
class DefectRepair : public ::testing::Test {};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(DefectRepair, SampleTypes);

template <typename T>
std::vector<T> Numbered(int w, int h) {
  // The values fit a byte for both sample types and differ between close neighbours: by 7 one
  // pixel to the right and by 14 two pixels to the right, modulo 251. A copy from the wrong
  // distance therefore shows.
  std::vector<T> frame(size_t(w) * h);
  for (int i = 0; i < w * h; ++i) frame[i] = static_cast<T>((i * 7) % 251);
  return frame;
}

// Runs the engine's repair of a 100 x 100 frame of a colour or monochrome
// model in the engine of T.
template <typename T>
std::vector<T> Repaired(bool mono, std::vector<DefectEntry> entries, const Rect* region,
                        std::vector<T> frame, bool enabled = true) {
  TestModel m((mono ? uint64_t{kModelMono} : 0) | kFormat0 | (sizeof(T) == 2 ? Bit(13) : 0), 100, 100);
  Rig rig(m.desc);
  // The model bit above and this format go together for two-byte samples. The format is set before
  // PlbNew so that WithEngine hands over the engine of T.
  if (sizeof(T) == 2) rig.pl.pixelFormat = 2;
  rig.pl.PlbNew(nullptr);
  rig.pl.WithEngine([&](auto& e) {
    // The generic lambda is compiled for both engines, and the element type of darkFrame tells
    // which one e is. For the other engine the body is empty and the frame would come back
    // unrepaired.
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(*e.darkFrame.data())>, T>) {
      if (!enabled) e.settings.procFlags &= ~kProcHotPixelRepair;
      // The size given is that of the whole image, even with a region. The frame then holds just
      // the region's pixels, and its row length follows from the region.
      PL_CorrectDefects(e, static_cast<uint32_t>(entries.size()), entries.data(), 100, 100,
                        frame.data(), region);
    }
  });
  return frame;
}

TYPED_TEST(DefectRepair, ColourModelsTakeTheSameColourAtDistanceTwo) {
  using T = TypeParam;
  const std::vector<T> frame = Numbered<T>(100, 100);
  // Reads the untouched input, so the expected values do not depend on pixels already repaired.
  const auto at = [&](int x, int y) { return int{frame[y * 100 + x]}; };
  const std::vector<T> out =
      Repaired<T>(false, {{1, 10, 0}, {50, 50, 1}, {98, 3, 0}, {40, 0, 0}, {60, 99, 0}}, nullptr,
                  frame);
  // There is no pixel at x = -1, so the sample two to the right is copied: 230 becomes 244. An
  // entry close to one edge takes its neighbour from the opposite side, along the same axis, as
  // the three other edge entries show.
  EXPECT_EQ(out[10 * 100 + 1], at(3, 10));
  // With this frame the four neighbours are 196, 224, 65 and 104. Their sum of 589 shifted right
  // by two gives 147 in place of 210.
  EXPECT_EQ(out[50 * 100 + 50], (at(48, 50) + at(52, 50) + at(50, 48) + at(50, 52)) >> 2);
  EXPECT_EQ(out[3 * 100 + 98], at(96, 3));
  EXPECT_EQ(out[0 * 100 + 40], at(40, 2));
  EXPECT_EQ(out[99 * 100 + 60], at(60, 97));
  // Switched off: nothing changes.
  EXPECT_EQ(Repaired<T>(false, {{50, 50, 1}}, nullptr, frame, false), frame);
}

TYPED_TEST(DefectRepair, MonochromeModelsUseDistanceOneWithoutARegion) {
  using T = TypeParam;
  const std::vector<T> frame = Numbered<T>(100, 100);
  const auto at = [&](int x, int y) { return int{frame[y * 100 + x]}; };
  const std::vector<T> out = Repaired<T>(true, {{50, 50, 1}, {0, 20, 0}}, nullptr, frame);
  EXPECT_EQ(out[50 * 100 + 50], (at(49, 50) + at(51, 50) + at(50, 49) + at(50, 51)) >> 2);
  // The edge entry tells the two distances apart: the sample one to the right is 202 and the one
  // two to the right is 209. At (50, 50) the mean is 147 for either distance.
  EXPECT_EQ(out[20 * 100 + 0], at(1, 20));
}

TYPED_TEST(DefectRepair, ARegionRepairsOnlyItsOwnEntriesAtDistanceTwo) {
  using T = TypeParam;
  // The right and bottom limits are exclusive, so the region is 10 x 10 pixels and x = 20 is
  // already outside.
  const Rect region{10, 10, 20, 20};
  const std::vector<T> frame = Numbered<T>(10, 10);
  const auto at = [&](int x, int y) { return int{frame[y * 10 + x]}; };
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "mono" : "colour");
    std::vector<T> out =
        Repaired<T>(mono, {{20, 15, 1}, {15, 15, 1}, {10, 12, 1}, {5, 5, 1}}, &region, frame);
    EXPECT_EQ(out[5 * 10 + 5], (at(3, 5) + at(7, 5) + at(5, 3) + at(5, 7)) >> 2);
    // Entry (10, 12) becomes (0, 2) inside the region. Neighbours are sought within the region, so
    // it counts as an edge pixel although its valid field is 1, and it takes 154 from two pixels
    // to the right for both models.
    EXPECT_EQ(out[2 * 10 + 0], at(2, 2));
    // Putting the repaired samples back and comparing the whole frame shows that nothing else was
    // written.
    out[5 * 10 + 5] = frame[5 * 10 + 5];
    out[2 * 10 + 0] = frame[2 * 10 + 0];
    EXPECT_EQ(out, frame);  // (20, 15) and (5, 5) lie outside
  }
}

TEST(DefectRepairYuv, TheLumaByteIsRepairedFromTheNeighboursLuma) {
  constexpr int kW = 8, kH = 6;
  std::vector<uint8_t> frame(2 * kW * kH);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 5 % 251);
  // U Y V Y: pixel x's luma at byte 2x + 1.
  {
    std::vector<uint8_t> out = frame;
    const DefectEntry e[] = {{3, 2, 1}};
    PL_CorrectDefectsYuv(1, e, kW, kH, out.data(), 11, nullptr);
    const auto luma = [&](int x, int y) { return int{frame[y * 2 * kW + 2 * x + 1]}; };
    // Luma exists at each pixel, so the neighbours are one pixel away. The byte is 2 * 16 + 7 =
    // 39, and 185, 205, 115 and 24 give 529 >> 2 = 132 in place of 195.
    EXPECT_EQ(out[2 * 2 * kW + 7], (luma(2, 2) + luma(4, 2) + luma(3, 1) + luma(3, 3)) >> 2);
    out[2 * 2 * kW + 7] = frame[2 * 2 * kW + 7];
    EXPECT_EQ(out, frame);  // chroma and every other byte as they were
  }
  // V U Y Y: the pair's luma bytes follow its two chroma bytes.
  {
    std::vector<uint8_t> out = frame;
    const DefectEntry e[] = {{4, 3, 1}};
    PL_CorrectDefectsYuv(1, e, kW, kH, out.data(), 6, nullptr);
    // The left and right neighbours are not at equal byte distances here: pixel 4 has its luma at
    // byte 10 of the row, pixel 3 at byte 7 and pixel 5 at byte 11.
    const auto luma = [&](int x, int y) { return int{frame[y * 2 * kW + 4 * (x / 2) + 2 + (x & 1)]}; };
    const size_t at = 3 * 2 * kW + 4 * 2 + 2;
    EXPECT_EQ(out[at], (luma(3, 3) + luma(5, 3) + luma(4, 2) + luma(4, 4)) >> 2);
    out[at] = frame[at];
    EXPECT_EQ(out, frame);
  }
  // A region: only its entries, at their place in it.
  {
    const Rect region{2, 1, 6, 5};
    std::vector<uint8_t> small(2 * 4 * 4);
    for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i * 3);
    std::vector<uint8_t> out = small;
    const DefectEntry e[] = {{3, 2, 1}, {7, 2, 1}};
    // Unlike the call for raw frames above, this one is given the region's own size of 4 x 4.
    // Entry (3, 2) becomes (1, 1), and (7, 2) is dropped because x = 6 is the exclusive limit.
    PL_CorrectDefectsYuv(2, e, 4, 4, out.data(), 11, &region);
    const auto luma = [&](int x, int y) { return int{small[y * 8 + 2 * x + 1]}; };
    EXPECT_EQ(out[1 * 8 + 3], (luma(0, 1) + luma(2, 1) + luma(1, 0) + luma(1, 2)) >> 2);
    out[1 * 8 + 3] = small[1 * 8 + 3];
    EXPECT_EQ(out, small);
  }
}

}  // namespace
}  // namespace zecam::test
