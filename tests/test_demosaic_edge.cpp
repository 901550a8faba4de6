// The own edge-directed demosaic: flat frames, bit depth, border rules,
// vector forms against the plain form, every form against the passes as
// described, EdgeInterpolate, the direction pass 1 takes at step edges and
// on ties.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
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
using test::Output;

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

// The three passes as described, one pixel at a time in 64-bit integers
// on the output image after the border fill, for every form to match.
template <typename T>
Output<T> DescribedPasses(const Layout& layout, const std::vector<T>& src, int width, int height,
                          int bits) {
  Output<T> out(layout, width, height);
  uint8_t cells[4];
  test::CellCodes(layout, cells);
  ptrdiff_t step = 0;
  T* first = out.FirstRow(&step);
  DemosaicBorderRows(cells, src.data(), width, height, bits, layout.channels, first, step);
  if (width < 5 || height < 5) return out;
  const int64_t max = SampleMax<T>(bits);
  const auto s = [&](int x, int y) { return int64_t{src[static_cast<size_t>(y) * width + x]}; };
  const auto channel = [&](int x, int y) { return cells[CellIndex(x, y)]; };
  const auto at = [&](int x, int y, int c) -> T& {
    return first[y * step + static_cast<ptrdiff_t>(x) * layout.channels + c];
  };
  const auto put = [&](int x, int y, int c, int64_t v) {
    at(x, y, c) = static_cast<T>(std::clamp<int64_t>(v, 0, max));
  };
  const auto green = [&](int x, int y) { return int64_t{at(x, y, kGreenChannel)}; };
  const auto interpolate = [](int64_t a, int64_t b, int64_t d, int64_t c1, int64_t c2) {
    if ((b <= a && b <= d) || (b >= a && b >= d)) return (2 * b - a - d) / 4 + (c1 + c2) / 2;
    return c1 + (c2 - c1) * (b - a) / (d - a);
  };
  const auto interior = [&](const auto& visit) {
    for (int y = 2; y < height - 2; ++y)
      for (int x = 2; x < width - 2; ++x) visit(x, y);
  };
  interior([&](int x, int y) {
    const int64_t t = s(x, y);
    if (channel(x, y) != kGreenChannel) {
      const int64_t vertical = std::abs(s(x, y - 1) - s(x, y + 1));
      const int64_t horizontal = std::abs(s(x - 1, y) - s(x + 1, y));
      const int64_t gradients[4] = {
          2 * std::abs(s(x, y - 2) - t) + vertical, 2 * std::abs(s(x + 2, y) - t) + horizontal,
          2 * std::abs(s(x - 2, y) - t) + horizontal, 2 * std::abs(s(x, y + 2) - t) + vertical};
      const int64_t estimates[4] = {t + 3 * s(x, y - 1) + s(x, y + 1) - s(x, y - 2),
                                    t + 3 * s(x + 1, y) + s(x - 1, y) - s(x + 2, y),
                                    t + 3 * s(x - 1, y) + s(x + 1, y) - s(x - 2, y),
                                    t + 3 * s(x, y + 1) + s(x, y - 1) - s(x, y + 2)};
      const int best = static_cast<int>(std::min_element(gradients, gradients + 4) - gradients);
      put(x, y, kGreenChannel, estimates[best] / 4);
    }
    put(x, y, channel(x, y), t);
  });
  interior([&](int x, int y) {
    if (channel(x, y) != kGreenChannel) return;
    put(x, y, channel(x, y - 1),
        interpolate(green(x, y - 1), green(x, y), green(x, y + 1), s(x, y - 1), s(x, y + 1)));
    put(x, y, channel(x - 1, y),
        interpolate(green(x - 1, y), green(x, y), green(x + 1, y), s(x - 1, y), s(x + 1, y)));
  });
  interior([&](int x, int y) {
    if (channel(x, y) == kGreenChannel) return;
    const int64_t c = s(x, y), g = green(x, y);
    const int64_t anti = std::abs(s(x - 2, y + 2) - c) + std::abs(c - s(x + 2, y - 2)) +
                         std::abs(s(x - 1, y + 1) - s(x + 1, y - 1)) +
                         std::abs(green(x - 1, y + 1) - g) + std::abs(g - green(x + 1, y - 1));
    const int64_t main = std::abs(s(x - 2, y - 2) - c) + std::abs(c - s(x + 2, y + 2)) +
                         std::abs(s(x - 1, y - 1) - s(x + 1, y + 1)) +
                         std::abs(green(x - 1, y - 1) - g) + std::abs(g - green(x + 1, y + 1));
    const int side = main < anti ? -1 : 1;  // the column step to the row above
    put(x, y, channel(x - 1, y - 1),
        interpolate(green(x + side, y - 1), g, green(x - side, y + 1), s(x + side, y - 1),
                    s(x - side, y + 1)));
  });
  return out;
}

// Mosaics that reach the cases the vector forms choose between lane by
// lane: uniform noise; only the extremes 0 and the maximum; three
// neighbouring levels (equal gradients, b equal to a or d); and a smooth
// ramp with noise (b mostly between its neighbours).
template <typename T>
std::vector<std::vector<T>> Mosaics(int width, int height, int bits, unsigned seed) {
  const int max = static_cast<int>(SampleMax<T>(bits));
  std::mt19937 random(seed);
  std::vector<std::vector<T>> mosaics(4, std::vector<T>(static_cast<size_t>(width) * height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      mosaics[0][i] = static_cast<T>(random() % (max + 1));
      mosaics[1][i] = static_cast<T>(random() % 2 ? max : 0);
      mosaics[2][i] = static_cast<T>(max / 2 + static_cast<int>(random() % 3) - 1);
      const int ramp = (x * 7 + y * 5) * (max / 255) + static_cast<int>(random() % 5);
      mosaics[3][i] = static_cast<T>(std::min(ramp % (2 * max), 2 * max - ramp % (2 * max)));
    }
  return mosaics;
}

template <typename T>
void CheckEveryFormAgainstTheDescription(const std::vector<int>& depths) {
  // Odd and even sizes, the smallest with an interior, rows shorter and
  // longer than one vector block of every form.
  const std::pair<int, int> sizes[] = {{5, 5}, {6, 9}, {19, 8}, {37, 11}, {70, 7}, {133, 10}};
  for (int bits : depths)
    for (const auto& [width, height] : sizes) {
      const auto mosaics = Mosaics<T>(width, height, bits, width * 7 + height + bits);
      for (size_t m = 0; m < mosaics.size(); ++m)
        for (const Layout& layout : EveryLayout()) {
          const Output<T> expected = DescribedPasses(layout, mosaics[m], width, height, bits);
          for (KernelForm form : EveryForm()) {
            const Output<T> got =
                test::Demosaic(kEdge, layout, mosaics[m], width, height, bits, form);
            ASSERT_EQ(got.samples, expected.samples)
                << width << "x" << height << " " << bits << " bits, mosaic " << m << " "
                << Describe(layout) << " " << FormName(form);
          }
        }
    }
}

TEST(DemosaicEdge, EveryFormGivesTheDescribedPasses8) {
  CheckEveryFormAgainstTheDescription<uint8_t>({8});
}
TEST(DemosaicEdge, EveryFormGivesTheDescribedPasses16) {
  CheckEveryFormAgainstTheDescription<uint16_t>({10, 12, 16});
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
