// The colour stages split over worker threads: 0, 1 and 3 workers give the
// same image and histogram with every stage live, a frame sees one table
// set while setters run, the stop releases a fill thread waiting for its
// bands, and a worker that cannot be woken is never waited for.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "eventually.h"
#include "pipeline/level_range.h"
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

struct Shape {
  const char* name;
  uint64_t flags;  // besides pixel format 0
  int width, height;
  Rect roi;  // empty: none
  uint8_t bin;
  bool curve;
  bool wide;  // the 16-bit engine (12-bit samples) into RGB48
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

template <typename T>
Result RunFrame(const Shape& shape, unsigned workers) {
  TestModel m(shape.flags | kFormat0 | (shape.wide ? Bit(13) : 0), shape.width, shape.height);
  m.desc.curve_supported = shape.curve;
  Rig rig(m.desc, nullptr, CpusFor(workers));
  Result result;
  rig.pl.hooks.histogram = Capture;
  rig.pl.hooks.histogramContext = &result.histogram;
  rig.pl.hooks.histogramCount = 2;
  if (shape.wide) {
    rig.pl.pixelFormat = 2;
    rig.pl.rgb = kOutRgb48;
  }
  rig.Start();
  PlEngine<T>* e = nullptr;
  if constexpr (sizeof(T) == 1)
    e = rig.pl.engine8.get();
  else
    e = rig.pl.engine16.get();
  EXPECT_NE(e, nullptr);
  if (!e) return result;
  EXPECT_EQ(e->workers.Count(), workers);
  LiveSettings(*e, shape.curve);

  const bool roi = shape.roi.Width() > 0;
  const int w = BinnedSize(roi ? shape.roi.Width() : shape.width, shape.bin);
  const int h = BinnedSize(roi ? shape.roi.Height() : shape.height, shape.bin);
  std::vector<T> raw = RawFrame<T>(w, h, e->workBits);
  result.image.assign(OutputRowBytes(rig.pl.rgb, w) * h, 0xEE);
  const size_t raw_bytes = raw.size() * sizeof(T);
  if constexpr (sizeof(T) == 1)
    PL_ProcessFrame(&rig.pl, raw.data(), result.image.data(), roi ? &shape.roi : nullptr, shape.bin,
                    false, raw_bytes);
  else
    PL_ProcessFrame(&rig.pl, raw.data(), result.image.data(), nullptr, roi ? &shape.roi : nullptr,
                    shape.bin, false, raw_bytes);
  rig.pl.PL_Stop();
  return result;
}

class WorkerSplit : public ::testing::TestWithParam<Shape> {};

TEST_P(WorkerSplit, ZeroOneAndThreeWorkersGiveTheSameImageAndHistogram) {
  const Shape& shape = GetParam();
  std::vector<Result> results;
  for (unsigned workers : {0u, 1u, 3u})
    results.push_back(shape.wide ? RunFrame<uint16_t>(shape, workers)
                                 : RunFrame<uint8_t>(shape, workers));
  ASSERT_EQ(results[0].histogram.calls, 1);
  for (size_t i = 1; i < results.size(); ++i) {
    EXPECT_EQ(results[i].image, results[0].image) << "workers " << (i == 1 ? 1 : 3);
    EXPECT_EQ(results[i].histogram.calls, 1);
    EXPECT_EQ(results[i].histogram.tables, results[0].histogram.tables)
        << "workers " << (i == 1 ? 1 : 3);
  }
  // The histogram covers the whole frame: each table sums to 1.
  for (int t = 0; t < 4; ++t) {
    double sum = 0;
    for (int i = 0; i < 256; ++i) sum += results[0].histogram.tables[t * 256 + i];
    EXPECT_NEAR(sum, 1.0, 1e-4) << "table " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, WorkerSplit,
    ::testing::Values(Shape{"FullHd", 0, 1920, 1080, {}, 1, false, false},
                      Shape{"FullHdOddHeight", 0, 1920, 1081, {}, 1, false, false},
                      Shape{"ThreeRows", 0, 64, 3, {}, 1, false, false},
                      Shape{"Curve", 0, 256, 61, {}, 1, true, false},
                      Shape{
                          "HardwareLevelsColour", kModelLevelRangeHw, 256, 61, {}, 1, false, false},
                      Shape{"RegionOfInterest", 0, 320, 200, {33, 21, 289, 170}, 1, false, false},
                      Shape{"BinningTwo", 0, 320, 202, {}, 2, false, false},
                      Shape{"SixteenBit", 0, 320, 203, {}, 1, false, true}),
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

// A worker held inside its band keeps the fill thread waiting; a stop then
// comes.  The stop lets the band finish, the fill thread is released with
// the whole frame processed, and both return.
TEST(WorkerStop, StopDuringTheWaitReleasesTheFillThread) {
  constexpr int kW = 96, kH = 64;
  TestModel m(kFormat0, kW, kH);
  const std::vector<uint8_t> raw = RawFrame<uint8_t>(kW, kH, 8);
  const std::vector<uint8_t> expected = ReferenceFrame(m, raw, kW, kH);

  std::mutex mutex;
  std::condition_variable cond;
  bool held = false, release = false;
  ObserveWorkerBandsForTesting([&](unsigned worker) {
    if (worker != 0) return;
    std::unique_lock<std::mutex> lock(mutex);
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
