// The live depth-of-field engine end to end: results and their hand-back
// layout, the frame queue, frames of another size, failures on the worker
// and in the channel threads, the engine's life, reads while it fuses, and
// the quality of a fused focus sweep against the stack's reference.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "edf_test_support.h"
#include "focus_stack.h"
#include "liveedf/edfpro.h"

namespace {

using edftest::CameraFrame;
using edftest::Receiver;
using edftest::texture;

// Goes through a checked downcast to the fuser the engine really uses, so hooks set on the
// returned reference act on the frames this engine fuses. It is a reference into the engine's own
// setup, not a copy.
CPyrFuser& pyramidFuser(CEdfPro& engine) {
  auto* fuser = dynamic_cast<CPyrFuser*>(engine.process().fuser());
  EXPECT_NE(fuser, nullptr);
  return *fuser;
}

// The first frame has nothing to be fused with, so it must come back byte for byte, and the
// callback's description of it must match the frame.
TEST(EdfEngine, TheFirstResultIsTheFirstFrame) {
  Receiver receiver;
  CEdfPro engine = edftest::makeEngine(receiver);
  const cv::Mat first = texture(cv::Size(640, 480), 1);
  CameraFrame frame(first);
  engine.startProcess();
  frame.pushTo(engine);
  // Results arrive from the worker, so the list may still be empty after the push. The ASSERT
  // leaves the test before an empty list is indexed.
  ASSERT_TRUE(receiver.waitForResults(1));
  const Receiver::Result r = receiver.results()[0];
  EXPECT_EQ(r.kind, 0);
  // 640 pixels x 3 bytes = 1920, already a multiple of 4, so no padding is added.
  EXPECT_EQ(r.step, 1920);
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.height, 480);
  EXPECT_EQ(r.type, CV_8UC3);
  EXPECT_EQ(cv::norm(edftest::readResult(engine, r), first, cv::NORM_INF), 0);
  engine.stopProcess();
}

TEST(EdfEngine, APushWhileStoppedChangesNothing) {
  Receiver receiver;
  CEdfPro engine = edftest::makeEngine(receiver);
  CameraFrame frame(texture(cv::Size(64, 48), 2));
  frame.pushTo(engine);
  EXPECT_EQ(engine.queued(), 0u);
  engine.startProcess();
  // A start and stop without a frame, so the next push meets an engine that has already run rather
  // than one never started.
  engine.stopProcess();
  frame.pushTo(engine);
  EXPECT_EQ(engine.queued(), 0u);
  EXPECT_TRUE(receiver.results().empty());
  // Buffers the camera never sends are refused too.
  engine.startProcess();
  engine.pushBack(nullptr, 64, 48, 8, 0);
  engine.pushBack(frame.bytes.data(), 0, 48, 8, 0);
  // A row needs 64 x 3 = 192 bytes.
  engine.pushBack(frame.bytes.data(), 64, 48, 8, 100);  // a step shorter than a row
  engine.stopProcess();
  EXPECT_EQ(engine.queued(), 0u);
  EXPECT_TRUE(receiver.results().empty());
}

TEST(EdfEngine, AFourthFrameWithThreeWaitingDropsTheOldest) {
  // The worker is held in the first result's callback while four frames
  // arrive: the oldest of them, the only different one, is dropped, so
  // the run fuses copies of the first frame only and returns it exactly.
  Receiver receiver;
  CEdfPro engine = edftest::makeEngine(receiver);
  const cv::Mat first = texture(cv::Size(160, 120), 3);
  CameraFrame same(first), different(cv::Scalar(255, 255, 255) - first);
  // A shared_future can be copied, so the callback holds its own copy of the gate that
  // release.set_value() opens.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  receiver.onResult = [released](int count) {
    if (count == 1) released.wait();
  };
  engine.startProcess();
  same.pushTo(engine);
  // An empty queue shows that the worker has taken the first frame. Without this wait that frame
  // could still count among the three waiting ones, and the drop would come one push too early.
  ASSERT_TRUE(zecam::test::Eventually([&] { return engine.queued() == 0; }));
  different.pushTo(engine);
  same.pushTo(engine);
  same.pushTo(engine);
  EXPECT_EQ(engine.queued(), 3u);
  // The queue holds different, same, same. This push removes `different` and appends, so the count
  // stays at 3.
  same.pushTo(engine);
  EXPECT_EQ(engine.queued(), 3u);
  release.set_value();
  // One result for the first frame and one for each of the three still queued. The exact count
  // below rules out a fifth.
  ASSERT_TRUE(receiver.waitForResults(4));
  ASSERT_TRUE(zecam::test::Eventually([&] { return engine.queued() == 0; }));
  engine.stopProcess();
  const std::vector<Receiver::Result> results = receiver.results();
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(cv::norm(edftest::readResult(engine, results.back()), first, cv::NORM_INF), 0);
}

TEST(EdfEngine, ReadDataBeforeTheFirstResultCopiesNothing) {
  Receiver receiver;
  CEdfPro engine = edftest::makeEngine(receiver);
  // The fill value shows any write: all 64 bytes must still hold it after the refused read.
  std::vector<uint8_t> buffer(64, 0xAB);
  EXPECT_FALSE(engine.readData(buffer.data(), 8));
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAB), 64);
}

TEST(EdfEngine, ResultRowsArePaddedAndTheirPaddingIsNotWritten) {
  Receiver receiver;
  CEdfPro engine = edftest::makeEngine(receiver);
  // 641 x 3 = 1923 bytes of pixels, padded to 1924, which leaves exactly one padding byte per row
  // to watch.
  const cv::Mat first = texture(cv::Size(641, 20), 4);
  CameraFrame frame(first);
  EXPECT_EQ(frame.step, 1924u);
  engine.startProcess();
  frame.pushTo(engine);
  ASSERT_TRUE(receiver.waitForResults(1));
  engine.stopProcess();
  const Receiver::Result r = receiver.results()[0];
  EXPECT_EQ(r.step, 1924);
  std::vector<uint8_t> buffer(static_cast<size_t>(r.step) * r.height, 0xAB);
  // The engine is already stopped here: the last result stays readable until the engine goes.
  ASSERT_TRUE(engine.readData(buffer.data(), r.step));
  for (int y = 0; y < r.height; ++y) {
    const uint8_t* row = buffer.data() + static_cast<size_t>(y) * r.step;
    EXPECT_EQ(std::memcmp(row, first.ptr(y), 1923), 0) << "row " << y;
    EXPECT_EQ(row[1923], 0xAB) << "row " << y;
  }
  // A destination row shorter than a result row receives nothing.
  std::vector<uint8_t> narrow(1922 * 20, 0xCD);
  // 1922 is one byte less than the pixels of a row. The call must refuse as a whole and not
  // deliver shortened rows.
  EXPECT_FALSE(engine.readData(narrow.data(), 1922));
  EXPECT_EQ(std::count(narrow.begin(), narrow.end(), 0xCD), 1922 * 20);
}

TEST(EdfEngine, FramesOfAnotherSizeThanTheFirstAreIgnored) {
  Receiver receiver;
  CEdfPro engine = edftest::makeEngine(receiver);
  const cv::Mat first = texture(cv::Size(320, 240), 5);
  CameraFrame a(first), larger(texture(cv::Size(400, 300), 6)), smaller(texture(cv::Size(200, 100), 7));
  // Pushing from the callback fixes the order: both odd sizes are queued behind the first result
  // and ahead of `a`.
  receiver.onResult = [&](int count) {
    // The camera changes its resolution after the first result and back.
    if (count == 1) {
      larger.pushTo(engine);
      smaller.pushTo(engine);
      a.pushTo(engine);
    }
  };
  engine.startProcess();
  a.pushTo(engine);
  ASSERT_TRUE(receiver.waitForResults(2));
  // Two results could also come from a wrongly accepted size with `a` still waiting, so the queue
  // must be empty before results are counted.
  ASSERT_TRUE(zecam::test::Eventually([&] { return engine.queued() == 0; }));
  engine.stopProcess();
  const std::vector<Receiver::Result> results = receiver.results();
  ASSERT_EQ(results.size(), 2u);
  for (const Receiver::Result& r : results) {
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 240);
  }
  EXPECT_EQ(cv::norm(edftest::readResult(engine, results.back()), first, cv::NORM_INF), 0);
  EXPECT_TRUE(receiver.events().empty());
}

TEST(EdfEngine, FailuresEndProcessingWithTheirEvent) {
  struct Case {
    const char* name;
    // Called with a channel number while a frame is fused; each hook throws for one channel only,
    // so the failure has to travel from that channel's thread to the worker.
    std::function<void(int)> hook;
    bool failThreadStart;
    eImageproEdfEvent event;
  } cases[] = {
      {"standard exception", [](int c) { if (c == 1) throw std::runtime_error("broken"); }, false,
       IMAGEPRO_EDF_FAILED},
      {"OpenCV error", [](int c) { if (c == 0) CV_Error(cv::Error::StsBadArg, "broken"); }, false,
       IMAGEPRO_EDF_FAILED},
      {"OpenCV out of memory", [](int c) { if (c == 2) CV_Error(cv::Error::StsNoMem, "full"); },
       false, IMAGEPRO_EDF_OUT_OF_MEMORY},
      {"bad_alloc", [](int c) { if (c == 1) throw std::bad_alloc(); }, false,
       IMAGEPRO_EDF_OUT_OF_MEMORY},
      {"not an exception class", [](int c) { if (c == 2) throw 42; }, false, IMAGEPRO_EDF_FAILED},
      {"a channel thread that cannot start", nullptr, true, IMAGEPRO_EDF_FAILED},
  };
  const cv::Mat first = texture(cv::Size(96, 64), 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver receiver;
    // A failure ends processing, so each case gets a fresh engine and receiver.
    CEdfPro engine = edftest::makeEngine(receiver);
    CPyrFuser& fuser = pyramidFuser(engine);
    // Set before startProcess, while no worker is running that could read the hook.
    fuser.setChannelHookForTesting(c.hook);
    if (c.failThreadStart) fuser.failThreadStartAfterForTesting(1);
    CameraFrame frame(first);
    engine.startProcess();
    frame.pushTo(engine);
    ASSERT_TRUE(receiver.waitForResults(1));  // the first frame is not fused
    frame.pushTo(engine);
    ASSERT_TRUE(receiver.waitForEvent());
    // Comparing the whole list also demands that the failure is reported once, not once per
    // channel.
    EXPECT_EQ(receiver.events(), std::vector<eImageproEdfEvent>{c.event});
    EXPECT_FALSE(engine.running());
    // Processing has ended by itself, before any stopProcess, and pushes must already be refused.
    frame.pushTo(engine);
    EXPECT_EQ(engine.queued(), 0u);
    EXPECT_EQ(receiver.results().size(), 1u);
    engine.stopProcess();
  }
}

TEST(EdfEngine, DeletionStopsTheWorkerWhileFramesWait) {
  Receiver receiver;
  auto engine = std::make_unique<CEdfPro>(IMAGEPRO_EDF_PYRAMID_MAX, &Receiver::resultCallback,
                                          &Receiver::eventCallback, &receiver, IMAGEPRO_RGB24);
  CameraFrame frame(texture(cv::Size(320, 240), 9));
  engine->startProcess();
  for (int i = 0; i < 5; ++i) frame.pushTo(*engine);
  // No stopProcess comes first: the destructor itself has to end the worker. The receiver is
  // declared earlier and outlives the engine, so late callbacks still find it.
  engine.reset();
  const size_t results = receiver.results().size();
  // How many frames were finished before the deletion depends on timing, so only the upper limit
  // is fixed.
  EXPECT_LE(results, 5u);
  EXPECT_TRUE(receiver.events().empty());
}

TEST(EdfEngine, OtherFormatsComeBackInTheirOwnLayout) {
  // 48-bit frames are fused on their high bytes and handed back as 16-bit
  // results, rows padded to 4 bytes.
  Receiver receiver;
  CEdfPro engine(IMAGEPRO_EDF_PYRAMID_MAX, &Receiver::resultCallback, &Receiver::eventCallback,
                 &receiver, IMAGEPRO_RGB48);
  const cv::Mat first = texture(cv::Size(35, 20), 10);
  cv::Mat wide;
  // 257 v puts v in both bytes: 200 becomes 51400 = 0xC8C8. The high byte alone therefore
  // determines the sample, and the result can be compared exactly.
  first.convertTo(wide, CV_16UC3, 257);
  engine.startProcess();
  // The step passed in is the matrix's own 210 bytes, unpadded, unlike the result's.
  engine.pushBack(wide.data, wide.cols, wide.rows, 16, static_cast<int>(wide.step));
  ASSERT_TRUE(receiver.waitForResults(1));
  engine.stopProcess();
  const Receiver::Result r = receiver.results()[0];
  EXPECT_EQ(r.type, CV_16UC3);
  EXPECT_EQ(r.step, 212);  // 35 x 6 = 210 bytes, padded
  EXPECT_EQ(cv::norm(edftest::readResult(engine, r), wide, cv::NORM_INF), 0);
}

TEST(EdfEngine, ResultsAreReadWhileTheWorkerFuses) {
  Receiver receiver;
  CEdfPro engine = edftest::makeEngine(receiver);
  const cv::Size size(160, 120);
  std::vector<CameraFrame> frames;
  for (int i = 0; i < 12; ++i) frames.emplace_back(texture(size, 100 + i, 0.5 + 0.2 * i));
  receiver.onResult = [&](int count) {
    // The count of results so far is also the index of the next frame: result 1 pushes frames[1],
    // and result 12 pushes nothing. One frame at a time never fills the queue, so none is dropped.
    if (count < static_cast<int>(frames.size())) frames[count].pushTo(engine);
  };
  engine.startProcess();
  frames[0].pushTo(engine);
  // Reading starts before any result has told its step, so it is computed here: 160 x 3 = 480
  // bytes.
  const int step = static_cast<int>(imageproRowStep(IMAGEPRO_RGB24, size.width, 0));
  std::vector<uint8_t> buffer(static_cast<size_t>(step) * size.height);
  int reads = 0;
  while (receiver.results().size() < frames.size()) {
    // Reads before the first result return false and are not counted. The contents are not
    // compared, since which result a read meets depends on timing.
    if (engine.readData(buffer.data(), step)) ++reads;
    std::this_thread::yield();
  }
  ASSERT_TRUE(receiver.waitForResults(frames.size()));
  engine.stopProcess();
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(receiver.events().empty());
}

// Fifteen planes without drift, fed as the camera feeds them: each frame
// pushed from the callback of the one before.
TEST(EdfEngineQuality, AFusedSweepBeatsItsBestFrameAndKeepsItsBrightness) {
  imagegen::FocusStackOptions options;
  options.planes = 15;
  options.seed = 1;
  const imagegen::FocusStack stack(options);
  std::vector<CameraFrame> frames;
  double bestFrame = 0, framesMean = 0;
  for (size_t k = 0; k < stack.size(); ++k) {
    const imagegen::FocusFrame f = stack.frame(k);
    frames.emplace_back(f.image());
    bestFrame = std::max(bestFrame, cv::PSNR(f.image(), stack.reference()));
    // reshape(1) turns the three channels into one, so element 0 of the mean covers all colours.
    framesMean += cv::mean(f.image().reshape(1))[0] / stack.size();
  }
  Receiver receiver;
  CEdfPro engine = edftest::makeEngine(receiver);
  receiver.onResult = [&](int count) {
    if (count < static_cast<int>(frames.size())) frames[count].pushTo(engine);
  };
  engine.startProcess();
  frames[0].pushTo(engine);
  ASSERT_TRUE(receiver.waitForResults(frames.size()));
  engine.stopProcess();
  // The last result is the one that has taken in all fifteen planes.
  const cv::Mat fused = edftest::readResult(engine, receiver.results().back());
  const double psnr = cv::PSNR(fused, stack.reference());
  // 3 dB more means about half the mean squared error: with a best frame of 30 dB the fusion must
  // reach 33 dB.
  EXPECT_GE(psnr, bestFrame + 3) << "best frame " << bestFrame << " dB";
  // The brightness is the sweep's: the reference's within 1 %, and the
  // frames' mean within 0.5 % (their gains need not average to 1).
  const double brightness = cv::mean(fused.reshape(1))[0];
  EXPECT_NEAR(brightness / cv::mean(stack.reference().reshape(1))[0], 1.0, 0.01);
  // With a frames' mean of 120, the fused mean may be off by 0.6 at most.
  EXPECT_NEAR(brightness / framesMean, 1.0, 0.005);
}

}  // namespace
