// The own edge-directed demosaic: flat frames, bit depth, border rules,
// vector forms against the plain form, EdgeInterpolate, the direction
// pass 1 takes at step edges and on ties.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "demosaic_test_support.h"
#include "pipeline/demosaic_edge.h"

namespace zecam {
namespace {

using test::Describe;
using test::EveryForm;
using test::EveryLayout;
using test::FormName;
using test::Layout;

const auto kEdge = [](const uint8_t* cells, int /*red*/, const auto* src, int width, int height,
                      int bits, int channels, auto* first_row, ptrdiff_t step, KernelForm form) {
  return DemosaicEdgeRows(cells, src, width, height, bits, channels, first_row, step, form,
                          nullptr);
};

ZECAM_OWN_KERNEL_TESTS(DemosaicEdge, kEdge)

TEST(EdgeInterpolate, Table) {
  struct Case {
    int a, b, d, c1, c2, expected;
  };
  const Case cases[] = {
      // b equal to a or d, or outside them: (2b - a - d) / 4 + (c1 + c2) / 2.
      {10, 10, 20, 100, 200, -2 + 150},  // -10 / 4 truncates towards zero
      {10, 20, 20, 100, 200, 2 + 150},
      {10, 25, 20, 100, 200, 5 + 150},
      {10, 2, 20, 100, 201, -6 + 150},  // -26 / 4 = -6, 301 / 2 = 150
      {20, 20, 20, 7, 9, 8},
      // a < b < d: c1 + (c2 - c1)(b - a) / (d - a).
      {10, 15, 20, 100, 200, 150},
      {10, 11, 20, 100, 201, 110},  // 101 / 10 truncates
      {10, 19, 20, 100, 200, 190},  // one short of d: nearly c2
      {10, 11, 20, 200, 100, 190},  // one past a: nearly c1
      {10, 13, 20, 200, 101, 171},  // -297 / 10 truncates towards zero
      // d < b < a.
      {20, 13, 10, 100, 200, 170},
      // 16-bit values near 65535: the product needs more than 32 bits.
      {0, 65534, 65535, 0, 65535, 65534},
      {1, 65534, 65535, 65535, 0, 2},  // 65535 - 65533.99... towards zero
      {65535, 1, 0, 0, 65535, 65534},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EdgeInterpolate(c.a, c.b, c.d, c.c1, c.c2), c.expected)
        << c.a << " " << c.b << " " << c.d << " " << c.c1 << " " << c.c2;
}

// A grey step edge: pass 1 at a red or blue pixel beside it takes green
// along the edge (N or S at a vertical edge, E or W at a horizontal one),
// so that pixel's green is its own side's value, not a mix.
template <typename T>
void CheckGreenStaysOnItsSide(bool vertical, int bits) {
  const int width = 48, height = 40;
  const T dark = static_cast<T>(MaxSampleValue(bits) / 7);
  const T bright = static_cast<T>(MaxSampleValue(bits) - 5);
  for (int edge : {20, 21})
    for (const Layout& layout : EveryLayout())
      for (KernelForm form : EveryForm()) {
        const auto src = test::StepEdge(width, height, vertical, edge, dark, bright);
        const auto out = test::Demosaic(kEdge, layout, src, width, height, bits, form);
        int checked = 0;
        for (int y = 2; y < height - 2; ++y)
          for (int x = 2; x < width - 2; ++x) {
            const int across = vertical ? x : y;
            if ((across != edge - 1 && across != edge) || test::ColourAt(layout.bayer, x, y) == 1)
              continue;
            ++checked;
            ASSERT_EQ(out.At(x, y, 1), across < edge ? dark : bright)
                << (vertical ? "vertical" : "horizontal") << " edge " << edge << " "
                << Describe(layout) << " " << FormName(form) << " at " << x << "," << y;
          }
        EXPECT_GT(checked, 0);
      }
}

TEST(DemosaicEdge, GreenBesideAVerticalEdgeComesFromItsSide8) {
  CheckGreenStaysOnItsSide<uint8_t>(true, 8);
}
TEST(DemosaicEdge, GreenBesideAHorizontalEdgeComesFromItsSide16) {
  CheckGreenStaysOnItsSide<uint16_t>(false, 12);
}

// A 45-degree grey step: at red and blue pixels beside it pass 3 takes the
// other colour along the edge's diagonal, from that side's samples.
TEST(DemosaicEdge, DiagonalEdgeKeepsTheOtherColourOnItsSide) {
  const int width = 48, height = 40;
  for (const Layout& layout : EveryLayout())
    for (KernelForm form : EveryForm()) {
      std::vector<uint8_t> src(width * height);
      // Dark above the anti-diagonal x + y = 40, bright from it on.
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) src[y * width + x] = x + y < 40 ? 30 : 220;
      const auto out = test::Demosaic(kEdge, layout, src, width, height, 8, form);
      for (int y = 4; y < height - 4; ++y)
        for (int x = 4; x < width - 4; ++x) {
          const int colour = test::ColourAt(layout.bayer, x, y);
          if (colour == 1 || (x + y != 38 && x + y != 41)) continue;
          // Two steps from the edge the whole diagonal window is on one
          // side along the edge's direction.
          ASSERT_EQ(out.Colour(x, y, 2 - colour), x + y < 40 ? 30 : 220)
              << Describe(layout) << " " << FormName(form) << " at " << x << "," << y;
        }
    }
}

// Equal gradients in all four directions: pass 1 interpolates along N.
TEST(DemosaicEdge, TiedGradientsGoNorth) {
  // Red pixel (10, 4) of Bayer R G / G B with 100 two pixels away in every
  // direction and neighbours 10 above, 30 below, 50 left, 70 right: every
  // gradient is 20.  The estimates: N (100 + 30 + 30 - 100) / 4 = 15,
  // E 65, W 55, S 25.
  const int width = 80, height = 9, x = 10, y = 4;
  for (KernelForm form : EveryForm()) {
    std::vector<uint8_t> src(width * height, 100);
    src[(y - 1) * width + x] = 10;
    src[(y + 1) * width + x] = 30;
    src[y * width + x - 1] = 50;
    src[y * width + x + 1] = 70;
    const auto out = test::Demosaic(kEdge, Layout{1, false, true, 3}, src, width, height, 8, form);
    EXPECT_EQ(out.At(x, y, 1), 15) << FormName(form);
    EXPECT_EQ(out.At(x, y, 0), 100) << FormName(form);
  }
}

TEST(DemosaicEdge, EngineEntryFollowsTheRowOrder) {
  const int width = 23, height = 9;
  const auto src = test::RandomMosaic<uint16_t>(width, height, 12, 5);
  for (bool top_down : {false, true}) {
    const Layout layout{3, false, top_down, 4};
    const auto expected = test::Demosaic(kEdge, layout, src, width, height, 12);
    uint8_t table[16];
    BuildColorCodeTable(false, table);
    std::vector<uint16_t> dst(expected.samples.size(), test::kUntouched<uint16_t>);
    DemosaicWorkspace work;
    DemosaicEdge<uint16_t>(3, table, width, height, src.data(), dst.data(), 12, 4, top_down, true,
                           &work);
    EXPECT_EQ(dst, expected.samples) << "top_down " << top_down;
  }
}

}  // namespace
}  // namespace zecam
