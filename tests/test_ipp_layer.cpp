// The optimised-library stand-in: the demosaics against the own kernels,
// channel copies, mirror, Gaussian filter and its own argument checks.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pipeline/bayer.h"
#include "pipeline/demosaic_ahd.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/demosaic_vng.h"
#include "pipeline/image_layout.h"
#include "pipeline/ipp_layer.h"

namespace zecam::accel {
namespace {

// The Bayer index of each grid: BGGR 2, RGGB 1, GBRG 3, GRBG 0.
constexpr int kBayerOfGrid[4] = {2, 1, 3, 0};

// Fills a tightly packed image of width x height samples from a fixed seed, so a failing case
// repeats with the same pixels. The cast keeps the low bits of each 32-bit draw, which spreads the
// samples over the full range of T.
template <typename T>
std::vector<T> Random(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<T> v(size_t(width) * height);
  for (auto& s : v) s = static_cast<T>(random());
  return v;
}

// Cell codes of a grid for output in R, G, B order, or B, G, R.
void Cells(CfaGrid grid, bool bgr, uint8_t cells[4]) {
  // The table holds four rows of four codes, one row per Bayer index. The grid's enum value goes
  // through kBayerOfGrid first: grid value 2 maps to index 3, so its codes are bytes 12 to 15.
  uint8_t table[16];
  BuildColorCodeTable(bgr, table);
  for (int i = 0; i < 4; ++i) cells[i] = table[4 * kBayerOfGrid[static_cast<int>(grid)] + i];
}

// The entries with the call sites' arguments: a destination written
// bottom-up gets its last row and a negative step; the AHD scratch is the
// engine's, its step the padded row of width + 6 pixels.
template <typename T>
void CheckDemosaicsRunTheOwnKernels() {
  // Odd and even widths and heights are both covered, and 5 x 6 sits at the smallest width for
  // which the scratch check below expects a refusal.
  const std::pair<int, int> sizes[] = {{37, 23}, {70, 9}, {5, 6}};
  for (const auto& [width, height] : sizes)
    for (int g = 0; g < 4; ++g)
      for (bool top_down : {true, false}) {
        const CfaGrid grid = static_cast<CfaGrid>(g);
        // The seed changes with the grid but not with top_down, so both row orders are run on the
        // same source.
        const auto src = Random<T>(width, height, width + g);
        const Rect roi{0, 0, width, height};
        const Size size{width, height};
        const int sample = sizeof(T), bits = 8 * sample;
        // The step comes back in samples, negative for bottom-up. The own kernels take it as it
        // is, while the entries under test take bytes, hence the multiplication by sample at their
        // calls.
        const auto first = [&](std::vector<T>& image, size_t pitch, ptrdiff_t* step) {
          return FirstImageRow(image.data(), height, pitch, top_down, step);
        };
        // VNG to B, G, R, A.
        const size_t pitch4 = size_t(width) * 4;
        std::vector<T> bgra(pitch4 * height, 7), own4(pitch4 * height, 7);
        ptrdiff_t step = 0;
        T* out = first(bgra, pitch4, &step);
        const float scale[4] = {1, 1, 1, 1};
        ASSERT_EQ(CfaToBgraVng<T>(src.data(), roi, size, width * sample, out, int(step) * sample,
                                  grid, scale),
                  kStatusOk);
        uint8_t cells[4];
        Cells(grid, true, cells);
        T* own = first(own4, pitch4, &step);
        DemosaicVngRows<T>(cells, src.data(), width, height, bits, 4, own, step,
                           KernelForm::kPlain);
        for (size_t p = 0; p < size_t(width) * height; ++p) {
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(bgra[4 * p + c], own4[4 * p + c]) << "VNG grid " << g << " pixel " << p;
          // ~ promotes to int and gives -1; the cast back to T turns that into 255 or 65535. Alpha
          // is checked against this constant, not against the own kernel's output.
          ASSERT_EQ(bgra[4 * p + 3], T(~T{0}));  // the largest value
        }
        // AHD to R, G, B.
        const size_t pitch3 = zecam::RowPitch<T>(width, 3);
        std::vector<T> rgb(pitch3 * height, 7), own3(pitch3 * height, 7);
        std::vector<T> scratch(size_t(width + 32) * 128);
        // A byte step, like the others given to the entry: for width 37 a row spans at least 43 *
        // 3 = 129 samples before any padding.
        const int tmp_step = int(zecam::RowPitch<T>(width + 6, 3)) * sample;
        out = first(rgb, pitch3, &step);
        ASSERT_EQ(DemosaicAhd<T>(src.data(), roi, size, width * sample, out, int(step) * sample,
                                 grid, scratch.data(), tmp_step, scratch.size() * sample),
                  kStatusOk);
        Cells(grid, false, cells);
        own = first(own3, pitch3, &step);
        DemosaicAhdRows<T>(cells, 0, src.data(), width, height, bits, 3, own, step,
                           KernelForm::kPlain, nullptr);
        // Whole buffers are compared. Both start out filled with 7, so a write into row padding by
        // just one of the two would show up as well.
        ASSERT_EQ(rgb, own3) << "AHD " << width << "x" << height << " grid " << g << " top_down "
                             << top_down;
        // Scratch too small for the rings: nothing written.
        std::vector<T> untouched(pitch3 * height, 7);
        out = first(untouched, pitch3, &step);
        // The stated size is one byte below what the rings need, which pins the exact limit. The
        // scratch itself is still the full one that sufficed above.
        EXPECT_EQ(DemosaicAhd<T>(src.data(), roi, size, width * sample, out, int(step) * sample,
                                 grid, scratch.data(), tmp_step, AhdRingBytes<T>(width) - 1),
                  width >= 5 && height >= 5 ? kStatusNoMemory : kStatusOk);
        if (width >= 5 && height >= 5) {
          EXPECT_EQ(untouched, std::vector<T>(pitch3 * height, 7));
        }
      }
}

TEST(IppLayer, DemosaicsRunTheOwnKernels8) { CheckDemosaicsRunTheOwnKernels<uint8_t>(); }
TEST(IppLayer, DemosaicsRunTheOwnKernels16) { CheckDemosaicsRunTheOwnKernels<uint16_t>(); }

TEST(IppLayer, ChannelCopiesKeepTheFourthSample) {
  const std::vector<uint16_t> four = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint16_t> three(6, 0);
  // Steps are in bytes: two pixels of four 16-bit samples make 16, two of three make 12.
  ASSERT_EQ(CopyFourToThree(four.data(), 16, three.data(), 12, Size{2, 1}), kStatusOk);
  EXPECT_EQ(three, (std::vector<uint16_t>{1, 2, 3, 5, 6, 7}));
  // The 9s mark the fourth samples; finding them again after the copy proves that it skips those
  // positions.
  std::vector<uint16_t> back(8, 9);
  ASSERT_EQ(CopyThreeIntoFour(three.data(), 12, back.data(), 16, Size{2, 1}), kStatusOk);
  EXPECT_EQ(back, (std::vector<uint16_t>{1, 2, 3, 9, 5, 6, 7, 9}));
}

TEST(IppLayer, MirrorInPlace) {
  // 3 x 2, three channels, rows of 12 bytes (9 used).
  std::vector<uint8_t> image = {1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0,
                                4, 4, 4, 5, 5, 5, 6, 6, 6, 0, 0, 0};
  // A vertical axis swaps left and right within each row. Pixels move as whole triples, and the
  // three padding bytes stay at the row's end.
  auto vertical = image;
  ASSERT_EQ(MirrorInPlace(vertical.data(), 12, Size{3, 2}, 3, MirrorAxis::kVertical), kStatusOk);
  EXPECT_EQ(vertical, (std::vector<uint8_t>{3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0,
                                            6, 6, 6, 5, 5, 5, 4, 4, 4, 0, 0, 0}));
  auto both = image;
  ASSERT_EQ(MirrorInPlace(both.data(), 12, Size{3, 2}, 3, MirrorAxis::kBoth), kStatusOk);
  EXPECT_EQ(both, (std::vector<uint8_t>{6, 6, 6, 5, 5, 5, 4, 4, 4, 0, 0, 0,
                                        3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0}));
  // With three rows the middle one has no partner to swap with, yet it must still be reversed in
  // place: 3, 4 becomes 4, 3.
  std::vector<uint16_t> grey = {1, 2, 3, 4, 5, 6};  // 2 x 3, one channel
  ASSERT_EQ(MirrorInPlace(grey.data(), 4, Size{2, 3}, 1, MirrorAxis::kBoth), kStatusOk);
  EXPECT_EQ(grey, (std::vector<uint16_t>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(MirrorInPlace(grey.data(), 4, Size{2, 3}, 2, MirrorAxis::kBoth), kStatusBadArgument);
}

// Runs the filter in its required order: query the buffer sizes, initialise the state, then
// filter. Kernel size, sigma, border mode and channel count reach the filter only through the
// state. The checks are EXPECT because ASSERT needs a function returning void.
template <typename T>
std::vector<T> Blur(const std::vector<T>& src, int width, int height, int channels, int k,
                    float sigma) {
  int state_bytes = 0, work_bytes = 0;
  EXPECT_EQ(
      GaussianBufferSizes(Size{width, height}, k, sizeof(T), channels, &state_bytes, &work_bytes),
      kStatusOk);
  // Word vectors give both buffers 4-byte alignment; the byte counts round up, so 10 bytes take 3
  // words.
  std::vector<uint32_t> state((state_bytes + 3) / 4), work((work_bytes + 3) / 4);
  EXPECT_EQ(GaussianInit(Size{width, height}, k, sigma, BorderMode::kReplicate, sizeof(T), channels,
                         state.data(), state_bytes),
            kStatusOk);
  std::vector<T> dst(src.size(), 0);
  const int step = width * channels * sizeof(T);
  EXPECT_EQ(GaussianFilter<T>(src.data(), step, dst.data(), step, Size{width, height}, 0,
                              state.data(), work.data()),
            kStatusOk);
  return dst;
}

TEST(IppLayer, GaussianKeepsFlatImagesAndSpreadsAPoint) {
  // Replicated borders keep the edges at 4000 too; a border of zeros would darken them.
  EXPECT_EQ(Blur(std::vector<uint16_t>(5 * 4 * 3, 4000), 5, 4, 3, 5, 1.1f),
            std::vector<uint16_t>(5 * 4 * 3, 4000));
  std::vector<uint8_t> point(7 * 7, 0);
  point[3 * 7 + 3] = 255;
  const auto out = Blur(point, 7, 7, 1, 3, 0.8f);
  EXPECT_GT(out[3 * 7 + 3], out[3 * 7 + 2]);
  EXPECT_EQ(out[3 * 7 + 2], out[3 * 7 + 4]);  // symmetric
  EXPECT_EQ(out[2 * 7 + 3], out[3 * 7 + 2]);
  // A kernel of 3 reaches one pixel from the centre, and the corner is three away, so it must stay
  // exactly 0.
  EXPECT_EQ(out[0], 0);
}

TEST(IppLayer, ChecksItsOwnArguments) {
  std::vector<uint8_t> src(16, 1), dst(64, 0);
  const Rect roi{0, 0, 4, 4};
  const Size size{4, 4};
  EXPECT_EQ(CfaToRgb<uint8_t>(nullptr, roi, size, 4, dst.data(), 12, CfaGrid::kRggb, 0),
            kStatusNullPointer);
  // Four RGB pixels need 12 bytes per row, so a step of 8 would make rows overlap.
  EXPECT_EQ(CfaToRgb<uint8_t>(src.data(), roi, size, 4, dst.data(), 8, CfaGrid::kRggb, 0),
            kStatusStepError);
  // The region starts at x = 1 and is 4 wide, so it would end at column 5 of a 4-wide image.
  EXPECT_EQ(
      CfaToRgb<uint8_t>(src.data(), Rect{1, 0, 4, 4}, size, 4, dst.data(), 12, CfaGrid::kRggb, 0),
      kStatusSizeError);
  EXPECT_EQ(DemosaicAhd<uint8_t>(src.data(), roi, size, 4, dst.data(), 12, CfaGrid::kRggb, nullptr,
                                 64, 1 << 16),
            kStatusNullPointer);
  // None of the refused calls may have touched the destination.
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0));
  // A bottom-up destination: pointer at the last row, negative step.
  EXPECT_EQ(CfaToRgb<uint8_t>(src.data(), roi, size, 4, dst.data() + 36, -12, CfaGrid::kRggb, 0),
            kStatusOk);
  // Rows go to offsets 36, 24, 12 and 0, so dst[0] belongs to the last image row. The source is
  // all ones, so interpolation gives 1 there.
  EXPECT_EQ(dst[0], 1);
  int state_bytes = 0, work_bytes = 0;
  // A kernel size of 4 is even and has no centre sample; 3 and 5 are accepted above.
  EXPECT_EQ(GaussianBufferSizes(Size{4, 4}, 4, 1, 1, &state_bytes, &work_bytes), kStatusSizeError);
  // Here dst doubles as the work buffer merely to be non-null, leaving the state as the only null
  // pointer.
  EXPECT_EQ(GaussianFilter<uint8_t>(src.data(), 4, dst.data(), 4, size, 0, nullptr, dst.data()),
            kStatusNullPointer);
}

}  // namespace
}  // namespace zecam::accel
