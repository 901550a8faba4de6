// The own variable-number-of-gradients demosaic: flat frames, bit depth,
// border rules, vector forms against the plain form, the directions kept at
// step edges and the values around a single bright pixel.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "demosaic_test_support.h"
#include "pipeline/demosaic_vng.h"

namespace zecam {
namespace {

using test::Describe;
using test::EveryForm;
using test::EveryLayout;
using test::FormName;
using test::Layout;

const auto kVng = [](const uint8_t* cells, int /*red*/, const auto* src, int width, int height,
                     int bits, int channels, auto* first_row, ptrdiff_t step, KernelForm form) {
  return DemosaicVngRows(cells, src, width, height, bits, channels, first_row, step, form);
};

ZECAM_OWN_KERNEL_TESTS(DemosaicVng, kVng)

// A grey step: only the directions that do not cross the edge are kept at
// every pixel that does not touch it, so such pixels keep their side's
// value in every channel.  The two columns (rows) at the edge mix.
template <typename T>
void CheckStepEdge(bool vertical, int bits) {
  const int width = 44, height = 40;
  const T dark = static_cast<T>(MaxSampleValue(bits) / 9);
  const T bright = static_cast<T>(MaxSampleValue(bits) - 3);
  for (int edge : {20, 21})
    for (const Layout& layout : EveryLayout())
      for (KernelForm form : EveryForm()) {
        const auto src = test::StepEdge(width, height, vertical, edge, dark, bright);
        const auto out = test::Demosaic(kVng, layout, src, width, height, bits, form);
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            const int across = vertical ? x : y;
            if (across == edge - 1 || across == edge) continue;
            for (int c = 0; c < 3; ++c)
              ASSERT_EQ(out.At(x, y, c), across < edge ? dark : bright)
                  << (vertical ? "vertical" : "horizontal") << " edge " << edge << " "
                  << Describe(layout) << " " << FormName(form) << " at " << x << "," << y;
          }
      }
}

TEST(DemosaicVng, VerticalStepEdgeKeepsEachSide8) { CheckStepEdge<uint8_t>(true, 8); }
TEST(DemosaicVng, HorizontalStepEdgeKeepsEachSide16) { CheckStepEdge<uint16_t>(false, 12); }

// Directions N, E, W, S, NE, SE, NW, SW as (dy, dx), in the bit order of
// VngKeptDirections.
constexpr int kDirection[8][2] = {{-1, 0}, {0, 1}, {0, -1},  {1, 0},
                                  {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};

using Predicate = std::function<bool(int x, int y)>;

// Grey step edges, `dark(x, y)` telling the side.  At a vertical or
// horizontal edge (`beside` empty) every pixel keeps exactly the directions
// whose pixel two steps away lies on its own side; at a 45-degree edge the
// pixels `beside` it keep the two directions `along` it and none that
// leaves their side.
void CheckKeptDirections(const Predicate& dark, const Predicate& beside, unsigned along) {
  const int width = 40, height = 40;
  std::vector<uint8_t> src(width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) src[y * width + x] = dark(x, y) ? 20 : 220;
  uint8_t table[16];
  BuildColorCodeTable(false, table);
  for (int bayer = 0; bayer < 4; ++bayer)
    for (int y = 2; y < height - 2; ++y)
      for (int x = 2; x < width - 2; ++x) {
        unsigned own_side = 0;
        for (int d = 0; d < 8; ++d)
          if (dark(x + 2 * kDirection[d][1], y + 2 * kDirection[d][0]) == dark(x, y))
            own_side |= 1u << d;
        const unsigned kept =
            VngKeptDirections<uint8_t>(table + 4 * bayer, src.data(), width, x, y);
        if (!beside) {
          ASSERT_EQ(kept, own_side) << "bayer " << bayer << " at " << x << "," << y;
        } else if (beside(x, y)) {
          ASSERT_EQ(kept & ~own_side, 0u) << "bayer " << bayer << " at " << x << "," << y;
          ASSERT_EQ(kept & along, along) << "bayer " << bayer << " at " << x << "," << y;
        }
      }
}

TEST(DemosaicVng, StepEdgesKeepOnlyDirectionsOnThePixelsSide) {
  constexpr unsigned kNorthEastSouthWest = 1u << 4 | 1u << 7,
                     kNorthWestSouthEast = 1u << 5 | 1u << 6;
  for (int edge : {19, 20}) {
    CheckKeptDirections([edge](int x, int) { return x < edge; }, nullptr, 0);
    CheckKeptDirections([edge](int, int y) { return y < edge; }, nullptr, 0);
    // x + y = const runs from NE to SW, x - y = const from NW to SE.
    CheckKeptDirections([edge](int x, int y) { return x + y < 2 * edge; },
                        [edge](int x, int y) { return x + y == 2 * edge - 1 || x + y == 2 * edge; },
                        kNorthEastSouthWest);
    CheckKeptDirections(
        [edge](int x, int y) { return x - y < 2 * edge - 40; },
        [edge](int x, int y) { return x - y == 2 * edge - 41 || x - y == 2 * edge - 40; },
        kNorthWestSouthEast);
  }
}

// One bright red sample (200 at (4, 4), Bayer R G / G B) in a black frame,
// worked by hand:
//  - the green pixel to its right, (5, 4): gradients N 100, E 200, W 200,
//    S 100, NE 200, SE 200, NW 0, SW 0; threshold 0 + 200 / 2 keeps N, S,
//    NW and SW (n = 4); their red sums are 50 + 50 + 100 + 100, so red is
//    300 / 4 = 75, green 0, blue 0;
//  - the blue pixel below right, (5, 5): gradients N, E, W, S 100, NE 0,
//    SE 200, NW 200, SW 0; threshold 100 keeps six directions, whose red
//    sums are 100 (N) and 100 (W): red 200 / 6 = 33, green 0, blue 0;
//  - the bright pixel itself has all eight gradients 200 and keeps them
//    all; every red sum is (200 + 0) >> 1 and every green and blue sum 0,
//    so green and blue are 200 + (0 - 800) / 8 = 100.
TEST(DemosaicVng, SingleBrightPixelSpreadsIntoFewerDirections) {
  const int width = 48, height = 11;  // wide enough for the vector blocks
  for (bool bgr : {false, true})
    for (KernelForm form : EveryForm()) {
      std::vector<uint8_t> src(width * height, 0);
      src[4 * width + 4] = 200;
      const Layout layout{1, bgr, true, 3};
      const auto out = test::Demosaic(kVng, layout, src, width, height, 8, form);
      const auto rgb = [&](int x, int y) {
        return std::vector<int>{out.Colour(x, y, 0), out.Colour(x, y, 1), out.Colour(x, y, 2)};
      };
      EXPECT_EQ(rgb(5, 4), (std::vector<int>{75, 0, 0})) << FormName(form);
      EXPECT_EQ(rgb(5, 5), (std::vector<int>{33, 0, 0})) << FormName(form);
      EXPECT_EQ(rgb(4, 4), (std::vector<int>{200, 100, 100})) << FormName(form);
      EXPECT_EQ(rgb(9, 9), (std::vector<int>{0, 0, 0})) << FormName(form);
    }
}

TEST(DemosaicVng, EngineEntryFollowsTheRowOrder) {
  // The engine's entry point stores image row 0 last when bottom-up, like
  // the row-level form with a negative step.
  const int width = 23, height = 9;
  const auto src = test::RandomMosaic<uint8_t>(width, height, 8, 5);
  for (bool top_down : {false, true}) {
    const Layout layout{2, true, top_down, 3};
    const auto expected = test::Demosaic(kVng, layout, src, width, height, 8);
    uint8_t table[16];
    BuildColorCodeTable(true, table);
    std::vector<uint8_t> dst(expected.samples.size(), test::kUntouched<uint8_t>);
    DemosaicVng<uint8_t>(2, table, width, height, src.data(), dst.data(), 8, 3, top_down, true);
    EXPECT_EQ(dst, expected.samples) << "top_down " << top_down;
  }
}

}  // namespace
}  // namespace zecam
