// The own bilinear demosaic and its border fill, against a plain
// pixel-by-pixel reading of the rules, on small and odd sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pipeline/bayer.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/image_layout.h"
#include "pipeline/kernel_form.h"

namespace zecam {
namespace {

constexpr uint16_t kUntouched = 0xBEEF;

struct Frame {
  int bayer, width, height, bits, channels;
  bool top_down, bgr;
};

// The rules, one pixel at a time, with no shortcuts.
template <typename T>
std::vector<T> Reference(const Frame& f, const std::vector<T>& src) {
  uint8_t table[16];
  BuildColorCodeTable(f.bgr, table);
  const size_t pitch = RowPitch<T>(f.width, f.channels);
  std::vector<T> dst(pitch * f.height, static_cast<T>(kUntouched));
  const auto code = [&](int x, int y) { return table[4 * f.bayer + 2 * (x & 1) + (y & 1)]; };
  const auto s = [&](int x, int y) { return unsigned{src[size_t(y) * f.width + x]}; };
  const auto out = [&](int x, int y, int c) -> T& {
    const int row = f.top_down ? y : f.height - 1 - y;
    return dst[row * pitch + size_t(x) * f.channels + c];
  };
  const double max_value = sizeof(T) == 1 ? 255 : double((1u << f.bits) - 1);
  if (f.width < 4 || f.height < 4) return dst;
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      if (y >= 2 && y < f.height - 2 && x >= 2 && x < f.width - 2) continue;
      double sum[3] = {0, 0, 0};
      int count[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= f.width || ny >= f.height) continue;
          if (code(nx, ny) == code(x, y)) continue;
          sum[code(nx, ny)] += s(nx, ny);
          ++count[code(nx, ny)];
        }
      for (int c = 0; c < 3; ++c) {
        if (c == code(x, y)) {
          out(x, y, c) = static_cast<T>(s(x, y));
        } else {
          const double q = sum[c] / count[c];
          out(x, y, c) = static_cast<T>(q > max_value ? max_value : q);
        }
      }
    }
  }
  if (f.width < 5 || f.height < 5) return dst;
  for (int cy = 2; cy <= 2 + ((f.height - 5) & ~1); cy += 2)
    for (int cx = 2; cx <= 2 + 2 * ((f.width - 5) >> 1); cx += 2)
      for (int y = cy; y < cy + 2; ++y)
        for (int x = cx; x < cx + 2; ++x) {
          const int c = code(x, y);
          if (c == 1) {
            out(x, y, 1) = static_cast<T>((s(x, y) + s(x - 1, y - 1)) >> 1);
            out(x, y, code(x - 1, y)) = static_cast<T>((s(x - 1, y) + s(x + 1, y)) >> 1);
            out(x, y, code(x, y - 1)) = static_cast<T>((s(x, y - 1) + s(x, y + 1)) >> 1);
          } else {
            out(x, y, c) = static_cast<T>(s(x, y));
            out(x, y, 1) =
                static_cast<T>((s(x - 1, y) + s(x + 1, y) + s(x, y - 1) + s(x, y + 1)) >> 2);
            out(x, y, 2 - c) = static_cast<T>(
                (s(x - 1, y - 1) + s(x + 1, y - 1) + s(x - 1, y + 1) + s(x + 1, y + 1)) >> 2);
          }
        }
  return dst;
}

template <typename T>
std::vector<T> Demosaic(const Frame& f, const std::vector<T>& src, bool vector) {
  uint8_t table[16];
  BuildColorCodeTable(f.bgr, table);
  std::vector<T> dst(RowPitch<T>(f.width, f.channels) * f.height, static_cast<T>(kUntouched));
  DemosaicBilinear<T>(f.bayer, table, f.width, f.height, src.data(), dst.data(), f.bits, f.channels,
                      f.top_down, vector);
  return dst;
}

// The output image of a frame, untouched, with the cells of its layout and
// its first row and step.
template <typename T>
struct Target {
  explicit Target(const Frame& f)
      : dst(RowPitch<T>(f.width, f.channels) * f.height, static_cast<T>(kUntouched)) {
    BuildColorCodeTable(f.bgr, table);
    cells = table + 4 * f.bayer;
    first_row =
        FirstImageRow(dst.data(), f.height, RowPitch<T>(f.width, f.channels), f.top_down, &step);
  }
  uint8_t table[16];
  const uint8_t* cells;
  std::vector<T> dst;
  T* first_row;
  ptrdiff_t step = 0;
};

// The frame in one form, its interior rows stored as `stores` asks.
template <typename T>
std::vector<T> DemosaicInForm(const Frame& f, const std::vector<T>& src, KernelForm form,
                              BilinearStores stores) {
  Target<T> t(f);
  DemosaicBilinearRows<T>(t.cells, src.data(), f.width, f.height, f.bits, f.channels, t.first_row,
                          t.step, form, stores);
  return t.dst;
}

// The forms this processor has.
std::vector<KernelForm> Forms() {
  std::vector<KernelForm> forms;
  for (KernelForm form : {KernelForm::kPlain, KernelForm::kAvx2, KernelForm::kAvx512})
    if (KernelFormAvailable(form)) forms.push_back(form);
  return forms;
}

// The frame demosaiced band by band, each band given only the mosaic rows
// it may read (a copy of exactly those rows), split after the rows listed
// in `ends`.
template <typename T>
std::vector<T> DemosaicInBands(const Frame& f, const std::vector<T>& src, KernelForm form,
                               const std::vector<int>& ends) {
  Target<T> t(f);
  int first = 0;
  for (int last : ends) {
    const int from = std::max(first - 1, 0), to = std::min(last + 1, f.height);
    const std::vector<T> window(src.begin() + size_t(from) * f.width,
                                src.begin() + size_t(to) * f.width);
    DemosaicBilinearBand<T>(t.cells, MosaicRows<T>{window.data(), from}, f.width, f.height, f.bits,
                            f.channels, first, last, t.first_row + first * t.step, t.step, form);
    first = last;
  }
  return t.dst;
}

template <typename T>
std::vector<T> RandomMosaic(int width, int height, int bits, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<T> src(size_t(width) * height);
  for (auto& v : src) v = static_cast<T>(random() & ((1u << bits) - 1));
  return src;
}

template <typename T>
void CheckSmallSizes(int bits) {
  for (int width = 1; width <= 9; ++width)
    for (int height = 1; height <= 9; ++height)
      for (int bayer = 0; bayer < 4; ++bayer)
        for (int channels : {3, 4})
          for (bool top_down : {false, true}) {
            const Frame f{bayer, width, height, bits, channels, top_down, bayer % 2 == 1};
            const auto src = RandomMosaic<T>(width, height, bits, width * 100 + height + bayer);
            const auto expected = Reference(f, src);
            for (bool vector : {false, true}) {
              EXPECT_EQ(Demosaic(f, src, vector), expected)
                  << width << "x" << height << " bayer " << bayer << " channels " << channels
                  << " top_down " << top_down << " vector " << vector;
            }
          }
}

TEST(DemosaicBilinear, SmallSizesFollowTheRules8) { CheckSmallSizes<uint8_t>(8); }
TEST(DemosaicBilinear, SmallSizesFollowTheRules16) { CheckSmallSizes<uint16_t>(12); }

// The frame in every form the processor has, with cached and with
// uncached stores, against `expected`.
template <typename T>
void ExpectEveryForm(const Frame& f, const std::vector<T>& src, const std::vector<T>& expected,
                     const std::string& what) {
  for (KernelForm form : Forms())
    for (BilinearStores stores : {BilinearStores::kCached, BilinearStores::kStreamed})
      EXPECT_EQ(DemosaicInForm(f, src, form, stores), expected)
          << what << " form " << static_cast<int>(form) << " streamed "
          << (stores == BilinearStores::kStreamed);
}

// Wider frames reach the vector loops, the pairs before and after their
// uncached stores and the last step that overlaps the one before; in every
// form the processor has, every row phase, byte order and depth must give
// the rules' samples.  Widths 203 to 220 meet every start of the first
// interior pixel within a line for bytes and words.
template <typename T>
void CheckWideFrames(int bits) {
  std::vector<int> widths = {36, 37, 53, 67, 70, 101, 140};
  for (int width = 203; width <= 220; ++width) widths.push_back(width);
  for (int width : widths)
    for (int bayer = 0; bayer < 4; ++bayer)
      for (bool bgr : {false, true})
        for (int channels : {3, 4}) {
          const Frame f{bayer, width, 9, bits, channels, bayer < 2, bgr};
          const auto src = RandomMosaic<T>(width, 9, bits, width + bayer);
          const auto expected = Reference(f, src);
          const std::string what = std::to_string(width) + " bayer " + std::to_string(bayer) +
                                   " bgr " + std::to_string(bgr) + " bits " +
                                   std::to_string(bits);
          EXPECT_EQ(Demosaic(f, src, true), expected) << what;
          ExpectEveryForm(f, src, expected, what);
        }
}

TEST(DemosaicBilinear, VectorRowsEqualPlainRows8) { CheckWideFrames<uint8_t>(8); }
TEST(DemosaicBilinear, VectorRowsEqualPlainRows16) {
  for (int bits : {10, 12, 14, 16}) CheckWideFrames<uint16_t>(bits);
}

// Samples of at most 14 bits take lanes whose sums hold no more; a row that
// reads a larger sample anyway (a frame whose samples exceed its depth)
// still gets the plain sums, wherever the sample lies: in the rows above,
// at or below, in the columns the vector steps read or in the one before
// the first and after the last interior pixel.
TEST(DemosaicBilinear, SamplesAboveTheirDepthGiveThePlainSums) {
  for (int width : {67, 70})
    for (int x : {0, 1, 2, width / 2, width - 3, width - 2, width - 1})
      for (int y = 0; y < 7; ++y) {
        const Frame f{y % 4, width, 7, 12, 3, true, false};
        auto src = RandomMosaic<uint16_t>(width, 7, 12, width + x + y);
        src[static_cast<size_t>(y) * width + x] = 0xFFFF;
        ExpectEveryForm(f, src, Reference(f, src),
                        std::to_string(width) + " wide, at " + std::to_string(x) + "," +
                            std::to_string(y));
      }
}

// A frame split into bands gives the whole frame's image whatever the
// split: in two at every row, and row by row; each band reads no mosaic
// row beyond the one above and the one below it.
template <typename T>
void CheckBands(int bits) {
  for (int width : {4, 5, 6, 37, 70})
    for (int height : {4, 5, 6, 7, 9, 12})
      for (int channels : {3, 4})
        for (bool top_down : {false, true})
          for (KernelForm form : Forms()) {
            const Frame f{height % 4, width, height, bits, channels, top_down, width % 2 == 1};
            const auto src = RandomMosaic<T>(width, height, bits, width * 31 + height);
            const auto expected = Reference(f, src);
            const std::string what = std::to_string(width) + "x" + std::to_string(height) +
                                     " channels " + std::to_string(channels) + " top_down " +
                                     std::to_string(top_down) + " form " +
                                     std::to_string(static_cast<int>(form));
            std::vector<int> every_row;
            for (int split = 1; split <= height; ++split) {
              every_row.push_back(split);
              ASSERT_EQ(DemosaicInBands(f, src, form, {split, height}), expected)
                  << what << ", split after row " << split;
            }
            ASSERT_EQ(DemosaicInBands(f, src, form, every_row), expected) << what << ", rows";
          }
}

TEST(DemosaicBilinear, BandsGiveTheWholeFrame8) { CheckBands<uint8_t>(8); }
TEST(DemosaicBilinear, BandsGiveTheWholeFrame16) { CheckBands<uint16_t>(12); }

TEST(DemosaicBilinear, FlatFrameIsFlat) {
  for (int bayer = 0; bayer < 4; ++bayer) {
    const Frame f8{bayer, 67, 13, 8, 3, false, false};
    const auto out8 = Demosaic(f8, std::vector<uint8_t>(67 * 13, 201), true);
    for (int y = 0; y < 13; ++y)
      for (int i = 0; i < 67 * 3; ++i) ASSERT_EQ(out8[y * RowPitch<uint8_t>(67, 3) + i], 201);
    const Frame f16{bayer, 33, 11, 12, 4, true, true};
    const auto out16 = Demosaic(f16, std::vector<uint16_t>(33 * 11, 4095), true);
    for (int p = 0; p < 33 * 11; ++p) {
      for (int c = 0; c < 3; ++c) ASSERT_EQ(out16[4 * p + c], 4095);
      ASSERT_EQ(out16[4 * p + 3], kUntouched);  // the fourth sample is not written
    }
  }
}

TEST(DemosaicBilinear, InteriorGreenIsMeanOfDiagonalGreens) {
  // Bayer 1 (R G / G B): greens in the red rows 10, in the blue rows 30,
  // red 200, blue 100.
  const int width = 10, height = 10;
  std::vector<uint8_t> src(width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool red_row = y % 2 == 0, even_column = x % 2 == 0;
      src[y * width + x] = red_row ? (even_column ? 200 : 10) : (even_column ? 30 : 100);
    }
  const Frame f{1, width, height, 8, 3, true, false};
  const auto out = Demosaic(f, src, true);
  const size_t pitch = RowPitch<uint8_t>(width, 3);
  const auto green = [&](int x, int y) { return out[y * pitch + 3 * x + 1]; };
  EXPECT_EQ(green(3, 2), (10 + 30) >> 1);  // interior green of a red row
  EXPECT_EQ(green(2, 3), (30 + 10) >> 1);  // interior green of a blue row
  EXPECT_EQ(green(1, 0), 10);              // the border keeps the pixel's own green
  EXPECT_EQ(green(0, 1), 30);
  EXPECT_EQ(green(2, 2), (10 + 10 + 30 + 30) >> 2);  // green at red: four direct neighbours
}

TEST(DemosaicBilinear, FiveByFiveInteriorOverwritesBorderInsideItsCell) {
  const Frame f{2, 5, 5, 8, 3, true, false};
  const auto src = RandomMosaic<uint8_t>(5, 5, 8, 5);
  std::vector<uint8_t> border(RowPitch<uint8_t>(5, 3) * 5, 0);
  uint8_t table[16];
  BuildColorCodeTable(false, table);
  DemosaicBorder<uint8_t>(2, table, src.data(), border.data(), 5, 5, 8, 3, true);
  const auto full = Demosaic(f, src, false);
  EXPECT_EQ(full, Reference(f, src));
  const size_t pitch = RowPitch<uint8_t>(5, 3);
  // Outside the cell (rows and columns 2..3) the two agree.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      if (y >= 2 && y <= 3 && x >= 2 && x <= 3) continue;
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(full[y * pitch + 3 * x + c], border[y * pitch + 3 * x + c]);
    }
}

TEST(DemosaicBilinear, BottomUpPutsImageRowZeroLast) {
  const auto src = RandomMosaic<uint8_t>(12, 8, 8, 3);
  const auto top_down = Demosaic(Frame{0, 12, 8, 8, 3, true, false}, src, true);
  const auto bottom_up = Demosaic(Frame{0, 12, 8, 8, 3, false, false}, src, true);
  const size_t pitch = RowPitch<uint8_t>(12, 3);
  for (int r = 0; r < 8; ++r)
    for (size_t i = 0; i < pitch; ++i)
      ASSERT_EQ(bottom_up[(7 - r) * pitch + i], top_down[r * pitch + i]);
}

TEST(DemosaicBilinear, BorderCapsAtBitDepth) {
  // Samples above the 10-bit maximum: the border's means are capped.
  const Frame f{1, 4, 4, 10, 3, true, false};
  const std::vector<uint16_t> src(16, 2000);
  const auto out = Demosaic(f, src, false);
  EXPECT_EQ(out, Reference(f, src));
  EXPECT_EQ(out[1], 1023);  // green mean at the red corner
  EXPECT_EQ(out[0], 2000);  // the own sample is copied as it is
}

}  // namespace
}  // namespace zecam
