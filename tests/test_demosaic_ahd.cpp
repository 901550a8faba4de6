// The own adaptive homogeneity-directed demosaic: flat frames, bit depth,
// border rules, the row forms against the whole-frame plain form, the
// colour space, the thresholds, the median, stripes and work memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "demosaic_test_support.h"
#include "pipeline/demosaic_ahd.h"

namespace zecam {
namespace {

using test::Describe;
using test::EveryForm;
using test::EveryLayout;
using test::FormName;
using test::Layout;

// The plain form keeps whole-frame work images; the vector forms rings.
const auto kAhd = [](const uint8_t* cells, int red, const auto* src, int width, int height,
                     int bits, int channels, auto* first_row, ptrdiff_t step, KernelForm form) {
  return DemosaicAhdRows(cells, red, src, width, height, bits, channels, first_row, step, form,
                         nullptr);
};

// The row forms in the caller's memory (for kPlain the row form that works
// one pixel at a time).
const auto kAhdInMemory = [](const uint8_t* cells, int red, const auto* src, int width, int height,
                             int bits, int channels, auto* first_row, ptrdiff_t step,
                             KernelForm form) {
  using T = std::remove_const_t<std::remove_pointer_t<decltype(src)>>;
  std::vector<uint8_t> memory(AhdRingBytes<T>(width), 0xA5);
  return DemosaicAhdInMemory(cells, red, src, width, height, bits, channels, first_row, step, form,
                             memory.data(), memory.size());
};

ZECAM_OWN_KERNEL_TESTS(DemosaicAhd, kAhd)

// The row forms, the plain one included, in caller memory give the
// whole-frame plain form's image.
template <typename T>
void CheckRowFormsInMemory(int bits) {
  const std::vector<std::pair<int, int>> sizes = {{37, 23}, {1001, 7}, {5, 5}, {6, 9}, {71, 12}};
  for (const auto& [width, height] : sizes)
    for (const Layout& layout : EveryLayout()) {
      const auto src = test::RandomMosaic<T>(width, height, bits, width * 3 + height);
      const auto plain = test::Demosaic(kAhd, layout, src, width, height, bits);
      for (KernelForm form : EveryForm()) {
        const auto rows = test::Demosaic(kAhdInMemory, layout, src, width, height, bits, form);
        ASSERT_EQ(rows.samples, plain.samples)
            << width << "x" << height << " " << Describe(layout) << " " << FormName(form);
      }
    }
}

TEST(DemosaicAhd, RowFormsInMemoryEqualPlain8) { CheckRowFormsInMemory<uint8_t>(8); }
TEST(DemosaicAhd, RowFormsInMemoryEqualPlain16) { CheckRowFormsInMemory<uint16_t>(12); }

TEST(DemosaicAhd, TooLittleMemoryWritesNothing) {
  const int width = 40, height = 9;
  const auto src = test::RandomMosaic<uint8_t>(width, height, 8, 2);
  const Layout layout;
  uint8_t cells[4];
  test::CellCodes(layout, cells);
  std::vector<uint8_t> memory(AhdRingBytes<uint8_t>(width) - 1);
  test::Output<uint8_t> out(layout, width, height);
  ptrdiff_t step = 0;
  uint8_t* first = out.FirstRow(&step);
  EXPECT_FALSE(DemosaicAhdInMemory<uint8_t>(cells, 0, src.data(), width, height, 8, 3, first, step,
                                            KernelForm::kPlain, memory.data(), memory.size()));
  EXPECT_FALSE(DemosaicAhdInMemory<uint8_t>(cells, 0, src.data(), width, height, 8, 3, first, step,
                                            KernelForm::kPlain, nullptr, 1 << 20));
  EXPECT_EQ(out.samples, test::Output<uint8_t>(layout, width, height).samples);
}

TEST(DemosaicAhd, CallerMemoryFitsTheEngineScratch) {
  // The engine's scratch of (W + 32) x 128 bytes (x 2 for 16-bit samples)
  // always holds the rings.
  for (int width = 1; width <= 20000; width += width < 200 ? 1 : 97) {
    EXPECT_LE(AhdRingBytes<uint8_t>(width), size_t(width + 32) * 128) << width;
    EXPECT_LE(AhdRingBytes<uint16_t>(width), size_t(width + 32) * 256) << width;
  }
}

// Whatever the work memory held before, the image is the same: the
// candidates and colour spaces are computed wherever they are read, their
// border pixels included.
template <typename T>
void CheckWorkMemoryContentDoesNotMatter(int bits) {
  const int width = 45, height = 14;
  const auto src = test::RandomMosaic<T>(width, height, bits, 77);
  for (const Layout& layout : EveryLayout())
    for (KernelForm form : EveryForm()) {
      std::vector<std::vector<T>> results;
      for (int fill : {0x00, 0xFF, 0x5A}) {
        DemosaicWorkspace work;
        const size_t bytes =
            std::max(AhdFrameBytes<T>(width, height, layout.channels), AhdRingBytes<T>(width));
        std::memset(work.Reserve(bytes), fill, bytes);
        test::Output<T> out(layout, width, height);
        uint8_t cells[4];
        test::CellCodes(layout, cells);
        ptrdiff_t step = 0;
        T* first = out.FirstRow(&step);
        ASSERT_TRUE(DemosaicAhdRows(cells, layout.bgr ? 2 : 0, src.data(), width, height, bits,
                                    layout.channels, first, step, form, &work));
        results.push_back(out.samples);
      }
      EXPECT_EQ(results[0], results[1]) << Describe(layout) << " " << FormName(form);
      EXPECT_EQ(results[0], results[2]) << Describe(layout) << " " << FormName(form);
    }
}

TEST(DemosaicAhd, WorkMemoryContentDoesNotMatter8) {
  CheckWorkMemoryContentDoesNotMatter<uint8_t>(8);
}
TEST(DemosaicAhd, WorkMemoryContentDoesNotMatter16) {
  CheckWorkMemoryContentDoesNotMatter<uint16_t>(16);
}

TEST(DemosaicAhd, WorkspaceIsKeptAndReused) {
  const int width = 64, height = 16;
  const auto src = test::RandomMosaic<uint16_t>(width, height, 12, 8);
  DemosaicWorkspace work;
  uint8_t cells[4];
  test::CellCodes(Layout{}, cells);
  test::Output<uint16_t> out(Layout{}, width, height);
  ptrdiff_t step = 0;
  uint16_t* first = out.FirstRow(&step);
  ASSERT_TRUE(DemosaicAhdRows<uint16_t>(cells, 0, src.data(), width, height, 12, 3, first, step,
                                        KernelForm::kPlain, &work));
  EXPECT_EQ(work.Capacity(), AhdFrameBytes<uint16_t>(width, height, 3));
  const void* memory = work.Reserve(1);
  // A smaller frame and a row form reuse the same memory.
  ASSERT_TRUE(DemosaicAhdRows<uint16_t>(cells, 0, src.data(), width / 2, height / 2, 12, 3, first,
                                        step, test::EveryForm().back(), &work));
  EXPECT_EQ(work.Reserve(1), memory);
}

// Stripes of two columns (rows) each: interpolating across them is wrong,
// along them right, so the candidate along the stripes wins and every
// pixel keeps the stripe's grey, except near the frame's edge, where the
// border's means reach in through the median step (which reads refined
// neighbours, so that a difference fades over a few pixels).
template <typename T>
void CheckStripesAreFollowed(bool vertical, int bits) {
  const int width = 48, height = 36;
  const T dark = static_cast<T>(MaxSampleValue(bits) / 5);
  const T bright = static_cast<T>(MaxSampleValue(bits) * 4 / 5);
  for (const Layout& layout : EveryLayout())
    for (KernelForm form : EveryForm()) {
      std::vector<T> src(static_cast<size_t>(width) * height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          src[y * width + x] = ((vertical ? x : y) / 2) % 2 ? bright : dark;
      const auto out = test::Demosaic(kAhd, layout, src, width, height, bits, form);
      for (int y = 8; y < height - 8; ++y)
        for (int x = 8; x < width - 8; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(out.At(x, y, c), src[y * width + x])
                << (vertical ? "columns " : "rows ") << Describe(layout) << " " << FormName(form)
                << " at " << x << "," << y;
    }
}

TEST(DemosaicAhd, VerticalStripesAreFollowed8) { CheckStripesAreFollowed<uint8_t>(true, 8); }
TEST(DemosaicAhd, HorizontalStripesAreFollowed16) { CheckStripesAreFollowed<uint16_t>(false, 12); }

TEST(AhdToYCbCr, EightBitStaysInTheVideoRange) {
  int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
  const auto visit = [&](int r, int g, int b) {
    uint8_t v[3];
    AhdToYCbCr<uint8_t>(r, g, b, &v[0], &v[1], &v[2], 8);
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min<int>(low[c], v[c]);
      high[c] = std::max<int>(high[c], v[c]);
    }
  };
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 5) visit(r, g, b);
  std::mt19937 random(3);
  for (int i = 0; i < 200000; ++i) visit(random() % 256, random() % 256, random() % 256);
  for (int r : {0, 255})
    for (int g : {0, 255})
      for (int b : {0, 255}) visit(r, g, b);
  EXPECT_GE(low[0], 16);
  EXPECT_LE(high[0], 235);
  for (int c = 1; c < 3; ++c) {
    EXPECT_GE(low[c], 16) << c;
    EXPECT_LE(high[c], 240) << c;
  }
  // The scale of the 16-bit engine: k = 65535 / 255 = 257.
  uint16_t y = 0, cb = 0, cr = 0;
  AhdToYCbCr<uint16_t>(0, 0, 0, &y, &cb, &cr, 16);
  EXPECT_EQ(y, 16 * 257);
  EXPECT_EQ(cb, 128 * 257);
  EXPECT_EQ(cr, 128 * 257);
  AhdToYCbCr<uint16_t>(0, 0, 0, &y, &cb, &cr, 12);
  EXPECT_EQ(y, 16 * 16);  // 4095 / 255 = 16
}

// Every form's row conversion gives AhdToYCbCr's samples: for 8-bit
// samples every triple (those whose exact value is a whole number, where
// the double arithmetic may fall just below it, among them); for 16-bit
// ones at 12 and 16 bits the extremes and random triples.
template <typename T>
void CheckRowConversion(int bits, const std::vector<std::array<int, 3>>& triples) {
  const size_t n = triples.size();
  std::vector<T> rgb[3];
  for (int c = 0; c < 3; ++c) {
    rgb[c].resize(n);
    for (size_t i = 0; i < n; ++i) rgb[c][i] = static_cast<T>(triples[i][c]);
  }
  std::vector<T> expected(3 * n);
  for (size_t i = 0; i < n; ++i)
    AhdToYCbCr<T>(rgb[0][i], rgb[1][i], rgb[2][i], &expected[3 * i], &expected[3 * i + 1],
                  &expected[3 * i + 2], bits);
  for (KernelForm form : EveryForm()) {
    std::vector<T> luma(n), chroma(2 * n);
    ASSERT_TRUE(AhdColourSpaceRow<T>(rgb[0].data(), rgb[1].data(), rgb[2].data(),
                                     static_cast<int>(n), bits, luma.data(), chroma.data(), form));
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(c == 0 ? luma[i] : chroma[2 * i + c - 1], expected[3 * i + c])
            << FormName(form) << " " << bits << " bits, channel " << c << " of " << triples[i][0]
            << " " << triples[i][1] << " " << triples[i][2];
  }
}

// At 8 bits the offsets of the video range apply (k = 1), below 8 bits
// they do not (k = 0) and Cb and Cr may fall below 0.
TEST(AhdToYCbCr, EveryFormConvertsRowsAlike8) {
  for (int bits : {8, 6}) {
    const int levels = 1 << bits;
    for (int r = 0; r < levels; ++r) {
      std::vector<std::array<int, 3>> triples;
      for (int g = 0; g < levels; ++g)
        for (int b = 0; b < levels; ++b) triples.push_back({r, g, b});
      CheckRowConversion<uint8_t>(bits, triples);
    }
  }
}

TEST(AhdToYCbCr, EveryFormConvertsRowsAlike16) {
  for (int bits : {12, 16}) {
    const int max = static_cast<int>(MaxSampleValue(bits));
    std::vector<std::array<int, 3>> triples;
    for (int r : {0, 1, max - 1, max})
      for (int g : {0, 1, max - 1, max})
        for (int b : {0, 1, max - 1, max}) triples.push_back({r, g, b});
    std::mt19937 random(bits);
    for (int i = 0; i < 300000; ++i)
      triples.push_back({static_cast<int>(random() % (max + 1)),
                         static_cast<int>(random() % (max + 1)),
                         static_cast<int>(random() % (max + 1))});
    CheckRowConversion<uint16_t>(bits, triples);
  }
}

TEST(AhdThresholds, ChrominanceAbove255IsKept) {
  // Cb 16 and Cr 16 at the centre, 240 and 184 around it: the threshold is
  // sqrt(224^2 + 168^2) = 280, which a byte would wrap to 24.
  const int width = 5, height = 5, channels = 3;
  const size_t pitch = RowPitch<uint8_t>(width, channels);
  std::vector<uint8_t> ycc(pitch * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &ycc[y * pitch + 3 * x];
      const bool centre = x == 2 && y == 2;
      px[0] = 100;
      px[1] = centre ? 16 : 240;
      px[2] = centre ? 16 : 184;
    }
  std::vector<uint8_t> epsilon_l(width * height, 0);
  std::vector<uint16_t> epsilon_c(width * height, 0);
  AhdThresholds<uint8_t>(ycc.data(), ycc.data(), width, height, epsilon_l.data(), epsilon_c.data(),
                         channels);
  EXPECT_EQ(epsilon_c[2 * width + 2], 280);
  EXPECT_EQ(epsilon_l[2 * width + 2], 0);
  // Every neighbour lies exactly at that distance, so all four count.
  std::vector<uint8_t> count_h(width * height, 9), count_v(width * height, 9);
  AhdHomogeneity<uint8_t>(ycc.data(), ycc.data(), epsilon_l.data(), epsilon_c.data(), width, height,
                          count_h.data(), count_v.data(), channels);
  EXPECT_EQ(count_h[2 * width + 2], 4);
  EXPECT_EQ(count_v[2 * width + 2], 4);
  EXPECT_EQ(count_h[0], 0);  // the border counts 0
  EXPECT_EQ(count_v[width * height - 1], 0);
}

TEST(AhdThresholds, LuminanceIsTheSmallerOfTheLargerSteps) {
  // Horizontal candidate: Y steps 10 to the left and 30 to the right;
  // vertical candidate: 20 above and 5 below: min(max(10, 30), max(20, 5)).
  const int width = 5, height = 5;
  std::vector<uint16_t> h(RowPitch<uint16_t>(width, 3) * height, 1000);
  std::vector<uint16_t> v = h;
  const auto y_at = [&](std::vector<uint16_t>& image, int x, int y) -> uint16_t& {
    return image[y * RowPitch<uint16_t>(width, 3) + 3 * x];
  };
  y_at(h, 1, 2) = 990;
  y_at(h, 3, 2) = 1030;
  y_at(v, 2, 1) = 1020;
  y_at(v, 2, 3) = 995;
  std::vector<uint16_t> epsilon_l(width * height), epsilon_c(width * height);
  AhdThresholds<uint16_t>(h.data(), v.data(), width, height, epsilon_l.data(), epsilon_c.data(), 3);
  EXPECT_EQ(epsilon_l[2 * width + 2], 20);
  EXPECT_EQ(epsilon_c[2 * width + 2], 0);
}

TEST(MedianInt, MeanOfTheMiddleTwoTruncatedTowardsZero) {
  struct Case {
    std::vector<int> values;
    int median;
  };
  const Case cases[] = {
      {{4, 1, 3, 2}, 2},                       // (2 + 3) / 2
      {{-1, -4}, -2},                          // -5 / 2 towards zero
      {{7, -3, 0, 5, -8, 2, 9, -1}, 1},        // (0 + 2) / 2
      {{-9, -3, -6, -2, -7, -1, -5, -4}, -4},  // (-5 + -4) / 2 = -4
      {{65535, -65535, 65535, -65535}, 0},     // (-65535 + 65535) / 2
  };
  for (const Case& c : cases) {
    std::vector<int> v = c.values;
    EXPECT_EQ(MedianInt(v.data(), static_cast<int>(v.size())), c.median);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));  // reordered in place
  }
}

}  // namespace
}  // namespace zecam
