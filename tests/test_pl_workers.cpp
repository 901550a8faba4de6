// The per-pixel stages of a frame split over worker threads: every worker
// count and combination of stages gives the one-thread frame and histogram,
// which is the frame of the stages run one after the other on the whole
// frame; a frame sees one table set while setters run, the stop releases a
// fill thread waiting for its bands, and a worker that cannot be woken is
// never waited for.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "eventually.h"
#include "pipeline/bayer.h"
#include "pipeline/demosaic.h"
#include "pipeline/level_range.h"
#include "pipeline/pl_colour_pass.h"
#include "pipeline/pl_frame.h"
#include "pipeline/pl_process_frame.h"
#include "pipeline/pl_table_builders.h"
#include "pl_test_support.h"

namespace zecam::test {
namespace {

// Processors that give a colour model `workers` worker threads.
unsigned CpusFor(unsigned workers) { return workers == 0 ? 2 : workers == 1 ? 4 : 16; }

// The four normalised tables a histogram callback received.
struct HistogramCapture {
  std::vector<float> tables;
  int calls = 0;
};

void Capture(const float* luma, const float* red, const float* green, const float* blue,
             void* context) {
  auto* capture = static_cast<HistogramCapture*>(context);
  capture->tables.clear();
  for (const float* t : {luma, red, green, blue})
    capture->tables.insert(capture->tables.end(), t, t + 256);
  ++capture->calls;
}

// What a frame of the table runs besides its geometry.
enum Stage : unsigned {
  kLive = 1,              // LiveSettings: raw gains, matrix, tone, levels, vignetting
  kCurve = 2,             // the filmic curve
  kBlack = 4,             // a black level per colour
  kLinear = 8,            // a caller's linear table
  kHistogram = 16,        // a histogram every frame
  kGreyChrome = 32,       // grey output of three samples
  kTopDownBgr = 64,       // rows top-down, samples B, G, R
  kEdgeDirected = 128,    // the edge-directed demosaic, which reads the whole frame
  kHardwareLevels = 256,  // a model that sets the level range in the camera
};

struct Shape {
  const char* name;
  unsigned stages;
  int width, height;
  Rect roi;  // empty: none
  uint8_t bin;
  uint32_t output;  // kOutRgb24, kOutRgb32, kOutGrey8, or kOutRgb48 (the 16-bit engine)
};

struct Result {
  std::vector<uint8_t> image;
  HistogramCapture histogram;
};

// A raw frame with some structure: a gradient with a little noise.
template <typename T>
std::vector<T> RawFrame(int width, int height, int bits) {
  std::vector<T> raw(static_cast<size_t>(width) * height);
  uint32_t noise = 12345;
  const uint32_t max_value = (1u << bits) - 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const uint32_t v =
          (x * 5 + y * 3) * (max_value / 255) / 4 + (noise >> 24) * (max_value / 255) / 8;
      raw[static_cast<size_t>(y) * width + x] = static_cast<T>(std::min(v, max_value));
    }
  return raw;
}

// The bilinear demosaic as the whole-frame stage gives it, installed as the
// caller's routine: the frame then takes the stages one after the other on
// the whole frame, as they ran before they were fused into bands.
template <typename T>
void WholeFrameBilinear(uint32_t label, uint32_t width, uint32_t height, const void* src, void* dst,
                        int bits, void* context) {
  const PlEngine<T>& e = *static_cast<const PlEngine<T>*>(context);
  int bayer = 0;
  while (bayer < 3 && BayerLabel(bayer) != label) ++bayer;
  DemosaicParams<T> p;
  p.bits = bits;
  p.channels = e.outChannels;
  p.top_down = e.upsideDown != 0;
  p.bgr = e.bgr != 0;
  LumaTablePointers(e, p.luma);
  PL_Demosaic(p, bayer, e.colorCodes, 0, static_cast<int>(width), static_cast<int>(height),
              static_cast<const T*>(src), static_cast<T*>(dst));
}

template <typename T>
Result RunFrame(const Shape& shape, unsigned workers, bool whole_frame) {
  constexpr bool kWide = sizeof(T) == 2;
  uint64_t flags = kFormat0 | (kWide ? Bit(13) : 0);
  if (shape.stages & kHardwareLevels) flags |= kModelLevelRangeHw;
  TestModel m(flags, shape.width, shape.height);
  m.desc.curve_supported = (shape.stages & kCurve) != 0;
  Rig rig(m.desc);
  Result result;
  rig.pl.hooks.histogram = Capture;
  rig.pl.hooks.histogramContext = &result.histogram;
  rig.pl.hooks.histogramCount = (shape.stages & kHistogram) ? 2 : 0;
  if (kWide) rig.pl.pixelFormat = 2;
  rig.pl.rgb = shape.output;
  if (shape.stages & kTopDownBgr) {
    rig.pl.upsideDown = 1;
    rig.pl.bgr = 1;
  }
  rig.Start();
  PlEngine<T>* e = nullptr;
  if constexpr (kWide)
    e = rig.pl.engine16.get();
  else
    e = rig.pl.engine8.get();
  EXPECT_NE(e, nullptr);
  if (!e) return result;
  PL_StartWorkers(*e, workers);
  EXPECT_EQ(e->workers.Count(), workers);
  if (shape.stages & kLive) LiveSettings(*e, (shape.stages & kCurve) != 0);
  std::vector<T> linear(PlEngine<T>::kTableSize);
  for (size_t v = 0; v < linear.size(); ++v)
    linear[v] = static_cast<T>(std::min<size_t>(linear.size() - 1, v * 5 / 4 + 3));
  if (shape.stages & kLinear) e->linearLut = linear.data();
  {
    MutexLock lock(e->settingsLock);
    if (shape.stages & kBlack)
      for (int c = 0; c < 3; ++c) e->settings.blackBalance[c] = static_cast<uint16_t>(3 + 4 * c);
    if (shape.stages & kGreyChrome) e->settings.chrome = 1;
    if (shape.stages & kEdgeDirected) e->settings.videoDemosaic = 2;
    if (whole_frame) {
      e->hooks.demosaic = WholeFrameBilinear<T>;
      e->hooks.demosaicContext = e;
    }
  }

  const bool roi = shape.roi.Width() > 0;
  const int w = BinnedSize(roi ? shape.roi.Width() : shape.width, shape.bin);
  const int h = BinnedSize(roi ? shape.roi.Height() : shape.height, shape.bin);
  std::vector<T> raw = RawFrame<T>(w, h, e->workBits);
  result.image.assign(OutputRowBytes(rig.pl.rgb, w) * h, 0xEE);
  const size_t raw_bytes = raw.size() * sizeof(T);
  if constexpr (kWide)
    PL_ProcessFrame(&rig.pl, raw.data(), result.image.data(), nullptr, roi ? &shape.roi : nullptr,
                    shape.bin, false, raw_bytes);
  else
    PL_ProcessFrame(&rig.pl, raw.data(), result.image.data(), roi ? &shape.roi : nullptr, shape.bin,
                    false, raw_bytes);
  rig.pl.PL_Stop();
  return result;
}

Result RunFrame(const Shape& shape, unsigned workers, bool whole_frame = false) {
  return shape.output == kOutRgb48 ? RunFrame<uint16_t>(shape, workers, whole_frame)
                                   : RunFrame<uint8_t>(shape, workers, whole_frame);
}

class WorkerSplit : public ::testing::TestWithParam<Shape> {};

// Every worker count gives the image and the histogram of the frame the
// splitting thread makes alone, and that is the image the stages make one
// after the other on the whole frame.
TEST_P(WorkerSplit, EveryWorkerCountGivesTheOneThreadFrame) {
  const Shape& shape = GetParam();
  const Result alone = RunFrame(shape, 0);
  const bool histogram = (shape.stages & kHistogram) != 0;
  ASSERT_EQ(alone.histogram.calls, histogram ? 1 : 0);
  if (!(shape.stages & kEdgeDirected)) {
    const Result whole = RunFrame(shape, 0, true);
    EXPECT_EQ(alone.image, whole.image) << "against the whole-frame stages";
    EXPECT_EQ(alone.histogram.tables, whole.histogram.tables) << "against the whole-frame stages";
  }
  for (unsigned workers = 1; workers <= kMaxWorkers; ++workers) {
    const Result split = RunFrame(shape, workers);
    EXPECT_EQ(split.image, alone.image) << workers << " workers";
    EXPECT_EQ(split.histogram.calls, alone.histogram.calls) << workers << " workers";
    EXPECT_EQ(split.histogram.tables, alone.histogram.tables) << workers << " workers";
  }
  // The histogram covers the whole frame: each table sums to 1.
  for (int t = 0; histogram && t < 4; ++t) {
    double sum = 0;
    for (int i = 0; i < 256; ++i) sum += alone.histogram.tables[t * 256 + i];
    EXPECT_NEAR(sum, 1.0, 1e-4) << "table " << t;
  }
}

constexpr unsigned kAllLive = kLive | kCurve | kBlack | kLinear | kHistogram;

INSTANTIATE_TEST_SUITE_P(
    Shapes, WorkerSplit,
    ::testing::Values(
        Shape{"Default", kHistogram, 333, 201, {}, 1, kOutRgb24},
        Shape{"Live", kLive | kHistogram, 333, 201, {}, 1, kOutRgb24},
        Shape{"EveryRawTable", kAllLive, 334, 203, {}, 1, kOutRgb24},
        Shape{"BlackAlone", kBlack, 128, 97, {}, 1, kOutRgb24},
        Shape{"LinearAlone", kLinear, 128, 97, {}, 1, kOutRgb24},
        Shape{"WideFrame", kAllLive, 1920, 301, {}, 1, kOutRgb24},
        Shape{"FullHd", kAllLive, 1920, 1080, {}, 1, kOutRgb24},
        Shape{"FullHdOddHeight", kAllLive, 1920, 1081, {}, 1, kOutRgb24},
        Shape{"HardwareLevelsColour", kAllLive | kHardwareLevels, 256, 61, {}, 1, kOutRgb24},
        Shape{"GreyChrome", kAllLive | kGreyChrome, 200, 131, {}, 1, kOutRgb24},
        Shape{"GreyOutput", kAllLive, 200, 131, {}, 1, kOutGrey8},
        Shape{"FourSamples", kAllLive, 200, 131, {}, 1, kOutRgb32},
        Shape{"TopDownBgr", kAllLive | kTopDownBgr, 201, 130, {}, 1, kOutRgb24},
        Shape{"RegionOfInterest", kAllLive, 320, 200, {33, 21, 289, 170}, 1, kOutRgb24},
        Shape{"BinningTwo", kAllLive, 320, 202, {}, 2, kOutRgb24},
        Shape{"EdgeDirected", kAllLive | kEdgeDirected, 160, 99, {}, 1, kOutRgb24},
        Shape{
            "EdgeDirectedRegion", kAllLive | kEdgeDirected, 160, 99, {3, 5, 150, 90}, 1, kOutRgb24},
        Shape{"SmallestWholeFrame", kAllLive, 5, 5, {}, 1, kOutRgb24},
        Shape{"ThreeRows", kAllLive, 64, 3, {}, 1, kOutRgb24},
        Shape{"SixteenBit", kAllLive, 320, 203, {}, 1, kOutRgb48},
        Shape{"SixteenBitTopDownBgr", kAllLive | kTopDownBgr, 161, 77, {}, 1, kOutRgb48}),
    [](const auto& info) { return info.param.name; });

// Hue and the level range: every frame made while a setter flips them must
// equal the image of one combination, never a mix of two table sets.
TEST(WorkerSplit, FramesSeeOneTableSetWhileHueAndLevelsChange) {
  constexpr int kW = 96, kH = 61;
  TestModel m(kFormat0, kW, kH);
  const SetterRace race = RaceTwoSettings(
      m.desc, RawFrame<uint8_t>(kW, kH, 8), kW, kH,
      [](PlEngine8& e, int i) {
        const int32_t hsb[3] = {i ? 60 : 0, 128, 0};
        PL_SetHSB(&e, hsb);
      },
      [](PlEngine8& e, int i) {
        const uint8_t low = i ? 40 : 0, high = i ? 200 : 255;
        const uint8_t lows[4] = {low, low, low, low}, highs[4] = {high, high, high, high};
        PL_SetLevelRange(&e, lows, highs);
      });
  ASSERT_EQ(race.references, 4u);
  EXPECT_EQ(race.mixed, 0) << "frames that mix table sets";
  EXPECT_GE(race.distinct, 2u);  // the setter did change the tables under the frames
}

// The frame of a colour rig with live settings and the given workers, for
// comparing.
std::vector<uint8_t> ReferenceFrame(const TestModel& m, const std::vector<uint8_t>& raw, int width,
                                    int height) {
  Rig rig(m.desc);
  rig.pl.PlbNew(nullptr);
  LiveSettings(*rig.pl.engine8, false);
  std::vector<uint8_t> copy = raw, out(OutputRowBytes(kOutRgb24, width) * height);
  PL_ProcessFrame(&rig.pl, copy.data(), out.data(), nullptr, 1, false);
  return out;
}

// A worker held inside its part of the frame keeps the fill thread
// waiting; a stop then comes.  The stop lets the part finish, the fill
// thread is released with the whole frame processed, and both return.
TEST(WorkerStop, StopDuringTheWaitReleasesTheFillThread) {
  constexpr int kW = 96, kH = 64;
  TestModel m(kFormat0, kW, kH);
  const std::vector<uint8_t> raw = RawFrame<uint8_t>(kW, kH, 8);
  const std::vector<uint8_t> expected = ReferenceFrame(m, raw, kW, kH);

  std::mutex mutex;
  std::condition_variable cond;
  bool held = false, release = false;
  ObserveWorkerBandsForTesting([&](unsigned thread) {
    std::unique_lock<std::mutex> lock(mutex);
    if (thread == kMaxWorkers) {
      // The fill thread takes rows only once a worker has taken part, so
      // that the first worker to come finds rows left.
      cond.wait_for(lock, kPatience, [&] { return held; });
      return;
    }
    if (held) return;
    held = true;
    cond.notify_all();
    cond.wait(lock, [&] { return release; });
  });
  Rig rig(m.desc, nullptr, CpusFor(3));
  rig.Start();
  PlEngine8& e = *rig.pl.engine8;
  ASSERT_EQ(e.workers.Count(), 3u);
  LiveSettings(e, false);

  std::vector<uint8_t> copy = raw, out(OutputRowBytes(kOutRgb24, kW) * kH), returned;
  std::atomic<bool> frame_done{false}, stop_done{false};
  std::thread fill([&] {
    PL_ProcessFrame(&rig.pl, copy.data(), out.data(), nullptr, 1, false);
    returned = out;  // the image as the frame hands it on
    frame_done = true;
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, [&] { return held; });
  }
  ASSERT_TRUE(Eventually([&] { return e.workers.done->HasWaiter(); }));
  std::thread stopper([&] {
    rig.pl.PL_Stop();
    stop_done = true;
  });
  // The stop has begun; the held band keeps the frame from returning, and
  // the stop from ending, however long it takes.
  ASSERT_TRUE(Eventually([&] { return e.workers.running.load() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(frame_done.load()) << "the frame returned while a band was held";
  EXPECT_FALSE(stop_done.load());
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    cond.notify_all();
  }
  stopper.join();
  fill.join();
  ObserveWorkerBandsForTesting({});
  EXPECT_TRUE(frame_done.load());
  EXPECT_TRUE(stop_done.load());
  EXPECT_EQ(e.workers.Count(), 0u);
  EXPECT_EQ(returned, expected) << "the frame returned before the held band was finished";
}

// Stops while frames run on another thread: every frame and every stop
// returns, whatever the moment.
TEST(WorkerStop, StopsAtAnyMomentOfAFrameReturn) {
  constexpr int kW = 96, kH = 64;
  TestModel m(kFormat0, kW, kH);
  const std::vector<uint8_t> raw = RawFrame<uint8_t>(kW, kH, 8);
  Rig rig(m.desc, nullptr, CpusFor(3));
  rig.pl.PlbNew(nullptr);
  for (int round = 0; round < 20; ++round) {
    rig.pl.InitPipeLineStep2();
    ASSERT_EQ(rig.pl.engine8->workers.Count(), 3u);
    std::atomic<bool> stop{false};
    std::thread fill([&] {
      std::vector<uint8_t> copy = raw, out(OutputRowBytes(kOutRgb24, kW) * kH);
      while (!stop.load()) PL_ProcessFrame(&rig.pl, copy.data(), out.data(), nullptr, 1, false);
    });
    std::this_thread::yield();
    rig.pl.PL_Stop();
    stop = true;
    fill.join();
  }
}

// Wake objects that cannot be made: the worker is not counted, and frames
// split over the workers that exist.
TEST(WorkerStart, AWorkerWithoutAWakeObjectIsNotCounted) {
  constexpr int kW = 96, kH = 64;
  TestModel m(kFormat0, kW, kH);
  const std::vector<uint8_t> raw = RawFrame<uint8_t>(kW, kH, 8);
  const std::vector<uint8_t> expected = ReferenceFrame(m, raw, kW, kH);
  for (int made : {0, 1, 2}) {
    Rig rig(m.desc, nullptr, CpusFor(3));
    rig.pl.PlbNew(nullptr);
    FailWorkerWakeAfterForTesting(made);
    rig.pl.InitPipeLineStep2();
    FailWorkerWakeAfterForTesting(-1);
    PlEngine8& e = *rig.pl.engine8;
    EXPECT_EQ(e.workers.Count(), static_cast<uint32_t>(made));
    EXPECT_EQ(e.workers.running.load() != 0, made > 0);
    LiveSettings(e, false);
    std::vector<uint8_t> copy = raw, out(OutputRowBytes(kOutRgb24, kW) * kH);
    PL_ProcessFrame(&rig.pl, copy.data(), out.data(), nullptr, 1, false);
    EXPECT_EQ(out, expected) << made << " wake objects";
    rig.pl.PL_Stop();
  }
}

}  // namespace
}  // namespace zecam::test
