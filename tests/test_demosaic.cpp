// The demosaic stage: callback, method choice, optimised-library paths,
// grey output, fall-back to the own kernel of the method when buffers are
// missing or too small, and a colour chart round trip in every Bayer order.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "colour_chart.h"
#include "pipeline/bayer.h"
#include "pipeline/demosaic.h"
#include "pipeline/demosaic_ahd.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/demosaic_edge.h"
#include "pipeline/demosaic_vng.h"
#include "pipeline/image_layout.h"
#include "pipeline/luma.h"

namespace zecam {
namespace {

// Holds the parameters of one stage together with the buffers they point to. A copied Stage would
// still point into the buffers of the first, so the tests build a new one for each setup and may
// then change params before calling Run.
template <typename T>
struct Stage {
  // One table entry for each value that T can hold, whatever the bit depth, so a sample above the
  // depth still indexes inside the table.
  static constexpr size_t kTableSize = sizeof(T) == 1 ? 256 : 65536;
  DemosaicParams<T> params;
  // Four codes for each of the four Bayer orders; the codes of one order start at 4 * bayer.
  uint8_t codes[16];
  std::vector<uint8_t> staging;
  std::vector<uint8_t> scratch;
  // The three colour tables lie one after another in a single vector, and params.luma points to
  // the start of each.
  std::vector<double> luma = std::vector<double>(3 * kTableSize);

  Stage(int width, int height, int bits, int channels, bool bgr, bool ipp) {
    params.bits = bits;
    params.channels = channels;
    params.bgr = bgr;
    params.ipp_enabled = ipp;
    params.simd_enabled = true;
    BuildColorCodeTable(bgr, codes);
    // Both buffers are sized with room to spare, and the byte counts are passed on beside the
    // pointers. Tests of the limits overwrite the counts or the pointers after construction. The
    // vectors must be at full size before their addresses are taken below.
    staging.resize(size_t(width + 4) * height * 4 * sizeof(T));
    scratch.resize(size_t(width + 32) * 128 * sizeof(T));
    params.staging = staging.data();
    params.staging_bytes = staging.size();
    params.ahd_scratch = scratch.data();
    params.ahd_scratch_bytes = scratch.size();
    FillLumaTables(luma.data(), kTableSize);
    for (size_t c = 0; c < 3; ++c) params.luma[c] = luma.data() + c * kTableSize;
  }

  std::vector<T> Run(int bayer, int method, int width, int height, const std::vector<T>& src,
                     T fill = 0x77) {
    // The image starts out filled with a known value, so samples that the stage leaves alone, such
    // as row padding or the fourth channel, can be told from written ones.
    std::vector<T> dst(RowPitch<T>(width, params.channels) * height, fill);
    PL_Demosaic<T>(params, bayer, codes, method, width, height, src.data(), dst.data());
    return dst;
  }
};

template <typename T>
std::vector<T> RandomMosaic(int width, int height, unsigned max_value, unsigned seed) {
  // The standard fixes the output of this generator for a given seed, so a test sees the same
  // mosaic in each run. The remainder keeps samples within 0 to max_value, 4095 for 12 bits.
  std::mt19937 random(seed);
  std::vector<T> src(size_t(width) * height);
  for (auto& v : src) v = static_cast<T>(random() % (max_value + 1));
  return src;
}

struct CallbackLog {
  uint32_t label = 0, width = 0, height = 0;
  int bits = 0, calls = 0;
};

// Writes a single byte of the image on purpose: whatever else changes in it must have come from
// the stage itself.
void RecordingCallback(uint32_t label, uint32_t width, uint32_t height, const void*, void* dst,
                       int bits, void* context) {
  auto* log = static_cast<CallbackLog*>(context);
  *log = {label, width, height, bits, log->calls + 1};
  static_cast<uint8_t*>(dst)[0] = 0x42;
}

TEST(Demosaic, CallbackAloneFillsTheImage) {
  // The label is the name of the order with its first letter in the lowest byte: 0x47524247 holds
  // 47, 42, 52, 47 from the low end, which is G, B, R, G in ASCII.
  const uint32_t labels[4] = {0x47524247 /* "GBRG" */, 0x42474752 /* "RGGB" */,
                              0x52474742 /* "BGGR" */, 0x47425247};
  for (int bayer = 0; bayer < 4; ++bayer) {
    for (int method = 0; method <= 5; ++method) {
      Stage<uint8_t> stage(8, 6, 8, 3, false, true);
      CallbackLog log;
      // With a callback set, neither the method nor the enabled library matters: the callback runs
      // once and no kernel runs after it.
      stage.params.callback = RecordingCallback;
      stage.params.callback_context = &log;
      const auto out = stage.Run(bayer, method, 8, 6, std::vector<uint8_t>(48, 200));
      EXPECT_EQ(log.calls, 1);
      EXPECT_EQ(log.label, labels[bayer]);
      EXPECT_EQ(log.width, 8u);
      EXPECT_EQ(log.height, 6u);
      EXPECT_EQ(log.bits, 8);
      EXPECT_EQ(out[0], 0x42);
      for (size_t i = 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0x77);
    }
  }
  EXPECT_EQ(BayerLabel(0), 0x47524247u);
  // The value 7 is no Bayer order, yet it yields the label of order 3.
  EXPECT_EQ(BayerLabel(7), 0x47425247u);
}

// The own kernel of a method, run directly.
template <typename T>
std::vector<T> OwnKernel(int method, int bayer, bool bgr, bool top_down, int channels, int bits,
                         int width, int height, const std::vector<T>& src, T fill = 0x77) {
  uint8_t codes[16];
  BuildColorCodeTable(bgr, codes);
  std::vector<T> dst(RowPitch<T>(width, channels) * height, fill);
  // Numbers 1 to 3 mean the same as in the stage's method argument. All others run the bilinear
  // kernel, so callers that test method 4 pass 0 to say what they mean.
  switch (method) {
    case 1:
      DemosaicVng<T>(bayer, codes, width, height, src.data(), dst.data(), bits, channels, top_down,
                     false);
      break;
    case 2:
      DemosaicEdge<T>(bayer, codes, width, height, src.data(), dst.data(), bits, channels, top_down,
                      false, nullptr);
      break;
    case 3:
      DemosaicAhd<T>(nullptr, bayer, codes, width, height, src.data(), dst.data(), bits, channels,
                     top_down, bgr, false);
      break;
    default:
      DemosaicBilinear<T>(bayer, codes, width, height, src.data(), dst.data(), bits, channels,
                          top_down, false);
      break;
  }
  return dst;
}

// The optimised layer's AHD with the grid the stage hands it: for B,G,R
// output the layout with red and blue exchanged, whose "red" channel 0
// holds blue.
std::vector<uint8_t> StandInAhd(int bayer, bool bgr, bool top_down, int channels, int width,
                                int height, const std::vector<uint8_t>& src) {
  uint8_t codes[16];
  BuildColorCodeTable(bgr, codes);
  std::vector<uint8_t> dst(RowPitch<uint8_t>(width, channels) * height, 0x77);
  // The step between rows is signed, so the kernel can write an image in either row direction from
  // the address of its first row and needs no flag for it.
  ptrdiff_t step = 0;
  uint8_t* first =
      FirstImageRow(dst.data(), height, RowPitch<uint8_t>(width, channels), top_down, &step);
  DemosaicAhdRows<uint8_t>(codes + 4 * bayer, 0, src.data(), width, height, 8, channels, first,
                           step, KernelForm::kPlain, nullptr);
  return dst;
}

TEST(Demosaic, EachMethodRunsItsOwnKernel) {
  // With an odd width and height the last column and row end in the middle of a 2 x 2 Bayer cell.
  const int width = 37, height = 11;
  for (int bayer = 0; bayer < 4; ++bayer)
    for (bool bgr : {false, true})
      for (bool top_down : {false, true})
        for (int channels : {3, 4}) {
          const auto src = RandomMosaic<uint8_t>(width, height, 255, bayer * 7 + channels);
          for (bool ipp : {false, true})
            for (int method = 0; method <= 6; ++method) {
              // A new stage for each run, so that nothing left in the staging or scratch buffers
              // by one method can reach the next.
              Stage<uint8_t> stage(width, height, 8, channels, bgr, ipp);
              stage.params.top_down = top_down;
              auto out = stage.Run(bayer, method, width, height, src);
              const int kernel = method >= 4 ? 0 : method;  // 4: CFA to RGB, bilinear
              // For 8-bit samples the library path must match the own kernel sample for sample.
              // AHD with B,G,R output is the exception: it works on the exchanged layout, and its
              // result is compared with that of the same row kernel given that layout.
              auto expected = ipp && method == 3 && bgr
                                  ? StandInAhd(bayer, bgr, top_down, channels, width, height, src)
                                  : OwnKernel<uint8_t>(kernel, bayer, bgr, top_down, channels, 8,
                                                       width, height, src);
              // The own kernel leaves the fourth sample at the fill value. It is put back after
              // the check so that the full comparison below covers the three colours alone.
              if (ipp && method == 1 && channels == 4) {
                // The VNG operation writes the fourth sample.
                for (size_t p = 0; p < out.size() / 4; ++p) {
                  EXPECT_EQ(out[4 * p + 3], 255);
                  out[4 * p + 3] = 0x77;
                }
              }
              EXPECT_EQ(out, expected)
                  << "bayer " << bayer << " bgr " << bgr << " top_down " << top_down << " channels "
                  << channels << " ipp " << ipp << " method " << method;
            }
        }
}

TEST(Demosaic, BgrPutsBlueInChannelZeroOnEveryPath) {
  // Bayer 1 (R G / G B) with red 40 and blue 220, green 100.
  const int width = 16, height = 8;
  // Each colour is flat across the frame, so interpolation away from the edges can give nothing
  // but 40, 100 and 220. The methods may then differ in channel order only.
  std::vector<uint8_t> src(width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      src[y * width + x] = (x % 2 == 0 && y % 2 == 0) ? 40 : (x % 2 == 1 && y % 2 == 1) ? 220 : 100;
  for (bool ipp : {false, true})
    for (int method : {0, 1, 2, 3, 4}) {
      Stage<uint8_t> stage(width, height, 8, 3, true, ipp);
      const auto out = stage.Run(1, method, width, height, src);
      const size_t pitch = RowPitch<uint8_t>(width, 3);
      // A pixel in the middle of the frame.
      const uint8_t* px = &out[4 * pitch + 3 * 6];
      EXPECT_EQ(px[0], 220) << "ipp " << ipp << " method " << method;
      EXPECT_EQ(px[1], 100);
      EXPECT_EQ(px[2], 40);
    }
}

TEST(Demosaic, FourthSampleKeptOnCfaToRgbAndClampedAfterAhdOnly) {
  const int width = 20, height = 10;
  const auto src = RandomMosaic<uint16_t>(width, height, 4095, 3);
  // The fill of 0xF000 lies above the 12-bit maximum, so a clamp shows in the fourth sample: after
  // method 3 it reads 4095, after method 4 it is still 0xF000.
  for (int method : {3, 4}) {
    Stage<uint16_t> stage(width, height, 12, 4, false, true);
    const auto out = stage.Run(2, method, width, height, src, 0xF000);
    for (size_t p = 0; p < out.size() / 4; ++p) {
      ASSERT_EQ(out[4 * p + 3], method == 3 ? 4095 : 0xF000) << "method " << method;
    }
  }
  // 8-bit AHD: no clamp at all, the fourth sample stays.
  Stage<uint8_t> bytes(width, height, 8, 4, false, true);
  const auto out8 = bytes.Run(2, 3, width, height, RandomMosaic<uint8_t>(width, height, 255, 4));
  for (size_t p = 0; p < out8.size() / 4; ++p) ASSERT_EQ(out8[4 * p + 3], 0x77);
}

TEST(Demosaic, SixteenBitVngAndAhdStayWithinDepthCfaToRgbIsNotClamped) {
  const int width = 24, height = 12;
  // Samples above the 12-bit maximum reach the output unclamped only on
  // the CFA-to-RGB path.
  const auto src = RandomMosaic<uint16_t>(width, height, 0xFFFF, 9);
  for (int channels : {3, 4})
    for (int method : {1, 3, 4}) {
      Stage<uint16_t> stage(width, height, 12, channels, false, true);
      // The fill is 0 here so that the largest value found comes from a sample the stage wrote and
      // not from padding or an untouched fourth channel.
      const auto out = stage.Run(0, method, width, height, src, 0);
      uint16_t largest = 0;
      for (uint16_t v : out) largest = std::max(largest, v);
      if (method == 4) {
        EXPECT_GT(largest, 4095) << channels;
      } else {
        EXPECT_LE(largest, 4095) << "method " << method << " channels " << channels;
      }
    }
}

TEST(Demosaic, MissingBuffersFallBackToTheOwnKernelOfTheMethod) {
  const int width = 21, height = 9;
  const auto src = RandomMosaic<uint8_t>(width, height, 255, 21);
  for (int channels : {3, 4})
    for (int method : {1, 3, 4}) {
      // Method 4 has no own kernel under its number, so its fall-back is bilinear, method 0.
      const auto expected = OwnKernel<uint8_t>(method == 4 ? 0 : method, 3, false, false, channels,
                                               8, width, height, src);
      // Four-channel VNG writes the image directly and needs no buffer.
      if (method == 1 && channels == 4) continue;
      Stage<uint8_t> stage(width, height, 8, channels, false, true);
      // The byte counts still state the full size, so the stage must look at the pointers
      // themselves.
      stage.params.staging = nullptr;
      stage.params.ahd_scratch = nullptr;
      EXPECT_EQ(stage.Run(3, method, width, height, src), expected)
          << "channels " << channels << " method " << method;
      Stage<uint8_t> small(width, height, 8, channels, false, true);
      // The opposite case: both pointers are valid, but the counts say that the buffers are too
      // small. The result must be the same as with no buffers at all.
      small.params.staging_bytes = 16;
      small.params.ahd_scratch_bytes = 0;
      EXPECT_EQ(small.Run(3, method, width, height, src), expected)
          << "channels " << channels << " method " << method;
    }
}

TEST(Demosaic, AhdScratchOneByteShortFallsBackToTheOwnKernel) {
  const int width = 45, height = 10;
  const auto src = RandomMosaic<uint16_t>(width, height, 4095, 6);
  for (int channels : {3, 4}) {
    // The own kernel at the engine's 12 bits, where the optimised layer's
    // would work at 16.
    const auto expected =
        OwnKernel<uint16_t>(3, 0, false, true, channels, 12, width, height, src, 0xF000);
    Stage<uint16_t> stage(width, height, 12, channels, false, true);
    stage.params.top_down = true;
    // One byte less than the ring needs must be enough to cause the fall-back; a looser limit
    // would let the kernel run past the end of the scratch buffer.
    stage.params.ahd_scratch_bytes = AhdRingBytes<uint16_t>(width) - 1;
    EXPECT_EQ(stage.Run(0, 3, width, height, src, 0xF000), expected) << channels;
    stage.params.ahd_scratch_bytes = AhdRingBytes<uint16_t>(width);
    // With exactly the needed size the library path runs and gives another image. Without this
    // check the test would also pass for a stage that never leaves the own kernel.
    EXPECT_NE(stage.Run(0, 3, width, height, src, 0xF000), expected) << channels;
  }
}

TEST(Demosaic, GreyOutputGetsOneSamplePerPixel) {
  const int width = 13, height = 7;  // odd width: padded grey rows
  const auto src = RandomMosaic<uint16_t>(width, height, 1023, 13);
  // The three-channel image is the engine's, holding an earlier frame, or
  // a temporary one.
  std::vector<uint16_t> kept(RowPitch<uint16_t>(width, 3) * height, 0x5555);
  for (bool ipp : {false, true})
    for (bool bgr : {false, true})
      for (bool keep : {false, true}) {
        // The reference image comes from method 0 with the library off, while the grey stage uses
        // method 4. Both are bilinear and must agree, whether the library is on or not.
        Stage<uint16_t> colour(width, height, 10, 3, bgr, false);
        const auto rgb = colour.Run(1, 0, width, height, src);
        Stage<uint16_t> grey(width, height, 10, 1, bgr, ipp);
        if (keep) {
          grey.params.grey_rgb = kept.data();
          // This size counts samples and not bytes, unlike the sizes of the staging and scratch
          // buffers.
          grey.params.grey_rgb_samples = kept.size();
        }
        // The grey image is exactly one sample per pixel; ASan guards the end.
        std::vector<uint16_t> out(RowPitch<uint16_t>(width, 1) * height, 0x7777);
        PL_Demosaic<uint16_t>(grey.params, 1, grey.codes, 4, width, height, src.data(), out.data());
        const size_t rgb_pitch = RowPitch<uint16_t>(width, 3);
        const size_t grey_pitch = RowPitch<uint16_t>(width, 1);
        // The weights belong to the colours and not to the channels, so red is looked up at index
        // 2 for B,G,R output and blue at 2 - red.
        const int red = bgr ? 2 : 0;
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const uint16_t* px = &rgb[y * rgb_pitch + 3 * x];
            // The cast cuts the fraction off and does not round: red 1, green 2 and blue 2 give
            // 1.701 and so a grey of 1.
            const auto luma =
                static_cast<uint16_t>(px[red] * 0.299 + px[1] * 0.587 + px[2 - red] * 0.114);
            ASSERT_EQ(out[y * grey_pitch + x], luma) << x << "," << y;
          }
          EXPECT_EQ(out[y * grey_pitch + width], 0x7777);  // row padding untouched
        }
      }
}

TEST(Demosaic, BadArgumentsWriteNothing) {
  Stage<uint8_t> stage(8, 8, 8, 3, false, true);
  const std::vector<uint8_t> src(64, 9);
  const std::vector<uint8_t> untouched(RowPitch<uint8_t>(8, 3) * 8, 0x77);
  // Bayer orders run from 0 to 3, so 4 and -1 are the nearest values outside. One is tried with
  // the library's method 4 and one with method 0.
  EXPECT_EQ(stage.Run(4, 0, 8, 8, src), untouched);
  EXPECT_EQ(stage.Run(-1, 4, 8, 8, src), untouched);
  stage.params.channels = 2;
  std::vector<uint8_t> dst(64, 0x77);
  // Called directly because the image is sized by hand: 8 x 4 pixels of two channels make the 64
  // bytes of dst, so even a stage that accepted two channels would stay inside it.
  PL_Demosaic<uint8_t>(stage.params, 0, stage.codes, 0, 8, 4, src.data(), dst.data());
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0x77));
  // Grey output without luma tables.
  stage.params.channels = 1;
  // One missing table of the three is enough to refuse grey output.
  stage.params.luma[1] = nullptr;
  PL_Demosaic<uint8_t>(stage.params, 0, stage.codes, 0, 8, 8, src.data(), dst.data());
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0x77));
}

TEST(ClampToBitDepth16, VectorAndScalarAgree) {
  // Row lengths with and without a remainder after whole groups of eight samples: 16 pixels of one
  // channel leave none, while 7 pixels of three channels are 21 samples and leave 5. The leftover
  // samples must be clamped too.
  for (int width : {1, 7, 16, 33})
    for (int channels : {1, 3, 4}) {
      const int height = 5;
      // The image is made as wide as the row pitch, so the padding holds random values as well.
      // Comparing the whole vectors then requires both forms to treat the padding alike.
      auto image = RandomMosaic<uint16_t>(int(RowPitch<uint16_t>(width, channels)), height, 0xFFFF,
                                          width + channels);
      auto scalar = image;
      ClampToBitDepth16(image.data(), 12, width, height, channels, true);
      ClampToBitDepth16(scalar.data(), 12, width, height, channels, false);
      EXPECT_EQ(image, scalar);
      const size_t pitch = RowPitch<uint16_t>(width, channels);
      // The limit is checked for the image samples alone; the padding at the end of a row is left
      // out.
      for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < size_t(width) * channels; ++i) ASSERT_LE(image[y * pitch + i], 4095);
    }
  std::vector<uint16_t> full = {0xFFFF, 1};
  // At 16 bits the maximum is 65535, which no sample can exceed, so the image must come back
  // unchanged.
  ClampToBitDepth16(full.data(), 16, 2, 1, 1, true);
  EXPECT_EQ(full[0], 0xFFFF);
}

// A chart of 8 x 8 colour patches, 8 pixels each, mosaiced in one Bayer
// order and demosaiced again.
template <typename T>
void ChartRoundTrip(int bits) {
  const int size = test::ColourChart::kSize;
  const unsigned max_value = (1u << bits) - 1;
  const test::ColourChart chart(bits);
  for (int bayer = 0; bayer < 4; ++bayer)
    for (bool bgr : {false, true}) {
      Stage<T> stage(size, size, bits, 3, bgr, true);
      // With the rows running from the top, row y of the output is row y of the chart, and the
      // loops below can use one y for both.
      stage.params.top_down = true;
      const std::vector<T> mosaic = chart.Mosaic<T>(bayer);
      for (int method : {0, 4}) {
        const auto out = stage.Run(bayer, method, size, size, mosaic);
        const size_t pitch = RowPitch<T>(size, 3);
        double error = 0;
        for (int y = 0; y < size; ++y)
          for (int x = 0; x < size; ++x)
            for (int c = 0; c < 3; ++c) {
              // Maps the output channel to the chart's colour: for B,G,R output channel 0 is
              // compared with colour 2.
              const int colour = bgr ? 2 - c : c;
              const int want = static_cast<int>(chart.At(x, y, colour));
              const int got = out[y * pitch + 3 * x + c];
              // Summed over the entire image, patch borders included, where interpolation mixes
              // neighbouring patches and cannot be exact.
              error += std::abs(got - want);
              // Away from patch edges the colour comes back exactly.
              if (test::ColourChart::Inside(x, y)) {
                ASSERT_EQ(got, want) << "bayer " << bayer << " at " << x << "," << y;
              }
            }
        const double mean = error / (size * size * 3);
        // The borders are allowed a mean error of a tenth of the range: 25.5 for 8 bits and 409.5
        // for 12. The inner pixels have already been held to equality above.
        EXPECT_LT(mean, 0.1 * max_value) << "bayer " << bayer << " bgr " << bgr;
      }
    }
}

TEST(Demosaic, ColourChartRoundTrip8) { ChartRoundTrip<uint8_t>(8); }
// The samples are two bytes wide but carry 12 bits, so the chart's full scale is 4095.
TEST(Demosaic, ColourChartRoundTrip16) { ChartRoundTrip<uint16_t>(12); }

}  // namespace
}  // namespace zecam
