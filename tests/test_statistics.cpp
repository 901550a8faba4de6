// Frame statistics and the region marker: the 256-bin and full-depth
// histograms through the frame pass (depths, byte orders, regions, binning,
// worker threads, the camera's hardware counts, one-frame requests) and the
// blinking marker of the exposure rectangle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "pipeline/histogram.h"
#include "pipeline/image_layout.h"
#include "pipeline/kernel_form.h"
#include "pipeline/luma.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/region_marker.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

// What the histogram callbacks received.
struct Received {
  int calls = 0;
  std::vector<float> tables[4];
  int raw_calls = 0;
  uint32_t raw_bits = 0;
  uint32_t raw_bytes = 0;
  std::vector<uint32_t> raw_counts;

  static void Tables(const float* l, const float* r, const float* g, const float* b, void* ctx) {
    auto* self = static_cast<Received*>(ctx);
    ++self->calls;
    const float* all[4] = {l, r, g, b};
    for (int t = 0; t < 4; ++t) self->tables[t].assign(all[t], all[t] + 256);
  }
  static void Raw(const uint32_t* counts, uint32_t bits, void* ctx, uint32_t array_bytes) {
    auto* self = static_cast<Received*>(ctx);
    ++self->raw_calls;
    self->raw_bits = bits;
    self->raw_bytes = array_bytes;
    const size_t arrays = (bits & 0x8000) ? 1 : 3;
    self->raw_counts.assign(counts, counts + arrays * array_bytes / 4);
  }
  double Sum(int t) const { return std::accumulate(tables[t].begin(), tables[t].end(), 0.0); }
};

// A camera of `flags` whose hooks report into `received`; `pixel_format` 2
// picks the 12-bit engine of models with Bit(13).
struct StatsRig {
  StatsRig(uint64_t flags, int width, int height, uint8_t pixel_format, uint32_t rgb,
           uint32_t histogram_count = 2, unsigned cpus = 2)
      : model(flags, width, height), rig(model.desc, nullptr, cpus) {
    rig.pl.pixelFormat = pixel_format;
    rig.pl.rgb = rgb;
    rig.pl.hooks.histogram = Received::Tables;
    rig.pl.hooks.histogramContext = &received;
    rig.pl.hooks.histogramCount = histogram_count;
    rig.pl.hooks.rawHistogram = Received::Raw;
    rig.pl.hooks.rawHistogramContext = &received;
    rig.pl.PlbNew(nullptr);
    rig.pl.InitPipeLineStep1(0);
    rig.pl.InitPipeLineStep2();
  }
  ~StatsRig() { rig.pl.PL_Stop(); }
  TestModel model;
  Received received;
  Rig rig;
};

TEST(Histogram, TwelveBitGreyTopSampleFallsIntoTheLastBins) {
  StatsRig s(kModelMono | kFormat0 | Bit(13), 16, 8, 2, kOutGrey16);
  ASSERT_TRUE(s.rig.pl.engine16);
  std::vector<uint16_t> raw(16 * 8, 4095), out(16 * 8);
  raw[0] = 16;  // bin 1 of 256, bin 16 of the full depth
  PL_ProcessFrame(&s.rig.pl, raw.data(), out.data(), nullptr, nullptr, 1, false);
  ASSERT_EQ(s.received.calls, 1);
  EXPECT_FLOAT_EQ(s.received.tables[0][255], 127.0f / 128);
  EXPECT_FLOAT_EQ(s.received.tables[0][1], 1.0f / 128);
  for (int t = 1; t < 4; ++t) EXPECT_EQ(s.received.tables[t], s.received.tables[0]);
  ASSERT_EQ(s.received.raw_calls, 1);
  EXPECT_EQ(s.received.raw_bits, 12u | 0x8000u);
  EXPECT_EQ(s.received.raw_bytes, 4096u * 4);
  EXPECT_EQ(s.received.raw_counts[4095], 127u);
  EXPECT_EQ(s.received.raw_counts[16], 1u);
}

TEST(Histogram, OverRangeSamplesStayInsideTheCounts) {
  // A caller's linear table may map into the whole 16-bit range, far above
  // the 12-bit work depth.
  StatsRig s(kModelMono | kFormat0 | Bit(13), 16, 8, 2, kOutGrey16);
  std::vector<uint16_t> to_top(65536, 65535);
  s.rig.pl.engine16->linearLut = to_top.data();
  s.rig.pl.engine16->settings.pipelineFlags |= kPipelineLinear;
  std::vector<uint16_t> raw(16 * 8, 100), out(16 * 8);
  PL_ProcessFrame(&s.rig.pl, raw.data(), out.data(), nullptr, nullptr, 1, false);
  EXPECT_FLOAT_EQ(s.received.tables[0][255], 1.0f);
  EXPECT_EQ(s.received.raw_counts[4095], 16u * 8);
}

TEST(Histogram, ColourCountsFollowTheByteOrder) {
  for (const bool bgr : {false, true}) {
    StatsRig s(kFormat0, 8, 4, 0, kOutRgb24);
    PlEngine8& e = *s.rig.pl.engine8;
    e.bgr = bgr;
    // One pixel of (R, G, B) = (200, 100, 10) in the output's sample order.
    std::vector<uint8_t> image(8 * 3, 0);
    image[bgr ? 2 : 0] = 200;
    image[1] = 100;
    image[bgr ? 0 : 2] = 10;
    HistogramCounts counts;
    PL_Histogram(e, false, image.data(), 8, 1, true, counts);
    EXPECT_EQ(counts[1][200], 1u) << bgr;
    EXPECT_EQ(counts[2][100], 1u);
    EXPECT_EQ(counts[3][10], 1u);
    const double* luma[3];
    LumaTablePointers(e, luma);
    EXPECT_EQ(counts[0][LumaOf(luma, 200, 100, 10)], 1u);
    EXPECT_EQ(counts[0][0], 7u);
    MutexLock lock(e.histogramLock);
    EXPECT_FLOAT_EQ(e.histogramTables[1][200], 1.0f / 8);

    std::vector<uint8_t> expanded(8 * 3, 0);
    Received got;
    std::memcpy(expanded.data(), image.data(), 3);
    PL_RawHistogram(e, expanded.data(), 8, 1, false, Received::Raw, &got);
    EXPECT_EQ(got.raw_bits, 8u);
    EXPECT_EQ(got.raw_counts[200], 1u);        // red array first
    EXPECT_EQ(got.raw_counts[256 + 100], 1u);  // then green
    EXPECT_EQ(got.raw_counts[512 + 10], 1u);   // then blue
  }
}

TEST(Histogram, FourChannelImagesIgnoreTheFourthSample) {
  const double* luma[3];
  std::vector<double> tables(3 * 256);
  FillLumaTables(tables.data(), 256);
  for (int c = 0; c < 3; ++c) luma[c] = tables.data() + 256 * c;
  std::vector<uint8_t> image = {10, 20, 30, 250, 10, 20, 30, 250};
  HistogramCounts counts;
  CountHistogram<uint8_t>(HistogramShape{8, 4, false}, luma, false, image.data(), 2, 1, counts);
  EXPECT_EQ(counts[1][10], 2u);
  EXPECT_EQ(counts[3][30], 2u);
  EXPECT_EQ(counts[3][250], 0u);
}

// Every luma form the processor has counts what the plain form counts:
// bytes and 12- and 16-bit samples, three and four samples in both orders,
// widths around the vector step and past a run of pixels, on noise with
// white and black pixels (whose luma sums fall on whole numbers).
template <typename T>
void CheckLumaFormsCountAlike(int bits) {
  const uint32_t max = (1u << bits) - 1;
  std::vector<double> tables(3 * (sizeof(T) == 1 ? 256 : 65536));
  FillLumaTables(tables.data(), tables.size() / 3);
  const double* luma[3];
  for (int c = 0; c < 3; ++c) luma[c] = tables.data() + c * tables.size() / 3;
  std::mt19937 random(bits);
  for (int channels : {3, 4})
    for (bool bgr : {false, true})
      for (int width : {1, 3, 4, 5, 6, 7, 8, 9, 31, 513, 600}) {
        const size_t pitch = RowPitch<T>(width, channels);
        std::vector<T> image(pitch * 3);
        for (size_t i = 0; i < image.size(); ++i)
          image[i] = static_cast<T>(i % 7 == 0 ? max : i % 11 == 0 ? 0 : random() % (max + 1));
        HistogramCounts plain, vector;
        CountHistogram<T>(HistogramShape{bits, channels, bgr, KernelForm::kPlain}, luma, false,
                          image.data(), width, 3, plain);
        for (KernelForm form : {KernelForm::kSse41, KernelForm::kAvx2, KernelForm::kAvx512}) {
          if (!KernelFormAvailable(form)) continue;
          CountHistogram<T>(HistogramShape{bits, channels, bgr, form}, luma, false, image.data(),
                            width, 3, vector);
          for (int t = 0; t < 4; ++t)
            ASSERT_TRUE(std::equal(plain[t], plain[t] + 256, vector[t]))
                << bits << " bits, form " << static_cast<int>(form) << ", " << channels
                << " samples, bgr " << bgr << ", width " << width << ", table " << t;
        }
      }
}

TEST(Histogram, EveryLumaFormCountsAsThePlainForm) {
  CheckLumaFormsCountAlike<uint8_t>(8);
  CheckLumaFormsCountAlike<uint16_t>(12);
  CheckLumaFormsCountAlike<uint16_t>(16);
}

// A quarter of the frame as region, binned by 2: the tables hold fractions
// of the processed pixels and sum to 1, whether the fill thread counts alone
// or with three workers.
TEST(Histogram, RegionAndBinningGiveTablesSummingToOne) {
  for (unsigned cpus : {2u, 16u}) {
    StatsRig s(kFormat0, 64, 32, 0, kOutRgb24, 2, cpus);
    const Rect roi{16, 8, 48, 24};  // 32 x 16, binned by 2: 16 x 8
    std::vector<uint8_t> raw(16 * 8);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 13);
    std::vector<uint8_t> out(16 * 3 * 8);
    PL_ProcessFrame(&s.rig.pl, raw.data(), out.data(), &roi, 2, false);
    ASSERT_EQ(s.received.calls, 1) << cpus;
    for (int t = 0; t < 4; ++t) EXPECT_NEAR(s.received.Sum(t), 1.0, 1e-5) << cpus << " table " << t;
    const std::vector<uint32_t>& raw_counts = s.received.raw_counts;
    EXPECT_EQ(std::accumulate(raw_counts.begin(), raw_counts.begin() + 256, 0u), 16u * 8);
  }
}

TEST(Histogram, GreyOutputOfAColourCameraCountsOneSamplePerPixel) {
  for (unsigned cpus : {2u, 16u}) {
    StatsRig s(kFormat0, 32, 16, 0, kOutGrey8, 2, cpus);
    std::vector<uint8_t> raw(32 * 16, 77), out(32 * 16);
    PL_ProcessFrame(&s.rig.pl, raw.data(), out.data(), nullptr, 1, false);
    ASSERT_EQ(s.received.calls, 1);
    EXPECT_NEAR(s.received.Sum(0), 1.0, 1e-5);
    EXPECT_EQ(s.received.tables[1], s.received.tables[0]);
    EXPECT_EQ(s.received.raw_bits, 8u | 0x8000u);
  }
}

TEST(Histogram, OneFrameRequestGivesOneCallback) {
  for (const uint32_t count : {1u, 2u}) {
    for (const uint64_t mono : {uint64_t{0}, uint64_t{kModelMono}}) {
      StatsRig s(kFormat0 | mono, 16, 8, 0, mono ? kOutGrey8 : kOutRgb24, count);
      std::vector<uint8_t> raw(16 * 8, 9), out(16 * 3 * 8);
      for (int frame = 0; frame < 3; ++frame)
        PL_ProcessFrame(&s.rig.pl, raw.data(), out.data(), nullptr, 1, false);
      EXPECT_EQ(s.received.calls, count == 1 ? 1 : 3) << count << " mono " << mono;
      EXPECT_EQ(s.received.raw_calls, 3);
    }
  }
}

// The camera's statistics block behind a grey 8-bit frame: 256 counts at
// 64 and the valid flag at 2128.
std::vector<uint8_t> FrameWithHardwareCounts(int width, int height, bool valid, size_t block) {
  const size_t pixels = static_cast<size_t>(width) * height;
  std::vector<uint8_t> buffer(pixels + 2200, 50);
  uint8_t* stats = buffer.data() + pixels;
  std::memset(stats, 0, 2200);
  uint64_t counts[256] = {};
  counts[3] = pixels / 2;
  counts[200] = pixels / 2;
  std::memcpy(stats + 64, counts, sizeof counts);
  stats[2128] = valid ? 1 : 0;
  buffer.resize(pixels + block);
  return buffer;
}

TEST(Histogram, HardwareCountsOfMonochromeModels) {
  const struct {
    const char* name;
    bool valid;
    size_t block;
    bool taken;
  } cases[] = {
      {"Valid", true, 2200, true},
      {"NotValid", false, 2200, false},
      {"BlockEndsBeforeTheFlag", true, 2128, false},
      {"BlockEndsInTheCounts", true, 1000, false},
  };
  for (const auto& c : cases) {
    StatsRig s(kModelMono | kFormat0 | kModelLevelRangeHw, 16, 8, 0, kOutGrey8);
    std::vector<uint8_t> out(16 * 8);
    // A first frame without a block leaves the tables zero.
    std::vector<uint8_t> frame = FrameWithHardwareCounts(16, 8, c.valid, c.block);
    PL_ProcessFrame(&s.rig.pl, frame.data(), out.data(), nullptr, 1, false, frame.size());
    ASSERT_EQ(s.received.calls, 1) << c.name;
    for (int t = 0; t < 4; ++t) {
      EXPECT_FLOAT_EQ(s.received.tables[t][3], c.taken ? 0.5f : 0.0f) << c.name;
      EXPECT_FLOAT_EQ(s.received.tables[t][200], c.taken ? 0.5f : 0.0f) << c.name;
      EXPECT_FLOAT_EQ(s.received.tables[t][50], 0.0f) << c.name;  // never counted in software
    }
  }
  // With binning the software counts the frame instead.
  StatsRig binned(kModelMono | kFormat0 | kModelLevelRangeHw, 16, 8, 0, kOutGrey8);
  std::vector<uint8_t> frame = FrameWithHardwareCounts(8, 4, true, 2200), out(8 * 4);
  PL_ProcessFrame(&binned.rig.pl, frame.data(), out.data(), nullptr, 2, false, frame.size());
  EXPECT_FLOAT_EQ(binned.received.tables[0][50], 1.0f);
}

// --- Region marker -------------------------------------------------------------------

TEST(RegionMarker, ShowsOnThreeFramesOutOfFour) {
  StatsRig s(kModelMono | kFormat0, 16, 8, 0, kOutGrey8, 0);
  PlEngine8& e = *s.rig.pl.engine8;
  e.auxRectShow = 1;
  e.aeRectPx = Rect{2, 1, 5, 3};
  std::vector<uint8_t> out(16 * 8);
  for (int frame = 1; frame <= 12; ++frame) {
    std::vector<uint8_t> raw(16 * 8, 0x30);
    PL_ProcessFrame(&s.rig.pl, raw.data(), out.data(), nullptr, 1, false);
    const bool marked = frame % 4 != 1;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
        // Rows count from the top: buffer row (height - 1 - y).
        ASSERT_EQ(out[(7 - y) * 16 + x], marked && inside ? 0xCF : 0x30)
            << "frame " << frame << " at " << x << "," << y;
      }
  }
}

TEST(RegionMarker, FollowsTheRegionAndBinningAndStaysInsideTheImage) {
  // The rectangle (40..60, 20..30) of a 64 x 32 frame, seen through the
  // region (32..64, 16..32) binned by 2: (4..14, 2..7) of a 16 x 8 image.
  EXPECT_EQ(MarkerRectInFrame(Rect{40, 20, 60, 30}, nullptr, 1, 64, 32), (Rect{40, 20, 60, 30}));
  const Rect roi{32, 16, 64, 32};
  EXPECT_EQ(MarkerRectInFrame(Rect{40, 20, 60, 30}, &roi, 2, 16, 8), (Rect{4, 2, 14, 6}));
  EXPECT_EQ(MarkerRectInFrame(Rect{0, 0, 100, 100}, &roi, 2, 16, 8), (Rect{0, 0, 16, 8}));
  EXPECT_TRUE(MarkerRectInFrame(Rect{0, 0, 30, 10}, &roi, 1, 32, 16).IsEmpty());

  for (const uint32_t rgb : {kOutGrey8, kOutRgb24, kOutRgb32}) {
    StatsRig s(kFormat0, 64, 32, 0, rgb, 0);
    PlEngine8& e = *s.rig.pl.engine8;
    e.aeRectPx = Rect{40, 20, 200, 300};
    const int ch = OutputChannels(rgb);
    const size_t pitch = RowPitch<uint8_t>(16, ch);
    std::vector<uint8_t> plain(pitch * 8, 0x11), marked(pitch * 8, 0x11);
    std::vector<uint8_t> raw(16 * 8, 0x40);
    PL_ProcessFrame(&s.rig.pl, raw.data(), plain.data(), &roi, 2, false);
    e.auxRectShow = 1;
    e.auxRectFrameCount = 1;  // the next frame is marked
    raw.assign(16 * 8, 0x40);
    PL_ProcessFrame(&s.rig.pl, raw.data(), marked.data(), &roi, 2, false);
    // (40, 20) lies at (4, 2) of the binned region; from there to the edges.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const size_t at = (7 - y) * pitch + x * ch;
        const bool inside = x >= 4 && y >= 2;
        for (int k = 0; k < std::min(ch, 3); ++k)
          ASSERT_EQ(marked[at + k], inside ? plain[at + k] ^ 0xFF : plain[at + k])
              << rgb << " at " << x << "," << y;
        if (ch == 4) {
          ASSERT_EQ(marked[at + 3], plain[at + 3]) << "the fourth sample is kept";
        }
      }
  }
}

TEST(RegionMarker, SixteenBitSamplesAreComplementedWithinTheWorkDepth) {
  std::vector<uint16_t> image(4 * 3 * 2, 0x123);
  ComplementRect<uint16_t>(image.data(), 4, 2, 3, Rect{1, 0, 2, 1}, 0xFFF);
  EXPECT_EQ(image[(1 * 4 + 1) * 3], 0xFFF ^ 0x123);  // buffer row 1 is the top row
  EXPECT_EQ(image[(1 * 4 + 1) * 3 + 2], 0xFFF ^ 0x123);
  EXPECT_EQ(image[(1 * 4 + 2) * 3], 0x123);
  EXPECT_EQ(image[1 * 3], 0x123);
}

}  // namespace
}  // namespace zecam::test
