// The stitching engine: its registration decision as a table without
// images, the frame queue and the sharpness ranking, the first frame, the
// end of a run (the queued blends reach the panorama), the failures that
// end registration, deletion while frames wait and blends run, the end of
// a run on a thread of its own (the owner's call returns at once), and a short
// serpentine replayed as the camera feeds it (labelled for
// ThreadSanitizer).  Callbacks are caught with condition variables and
// waited for with time-outs.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "eventually.h"
#include "livestitch/stitchdecision.h"
#include "livestitch/stitchending.h"
#include "livestitch/vxprocessor.h"
#include "replay.h"
#include "scan.h"
#include "stitch_canvas_test_support.h"

namespace {

using zecam::test::BlendGate;
using zecam::test::kPatience;
using zecam::test::ScanFrames;

// ---------------------------------------------------------------------
// The decision, as a table.

const cv::Size kFrame(640, 480);

struct DecisionCase {
  const char* name;
  RegistrationState before;
  double score, second, sharpness;
  cv::Point2d offset;
  bool distinct;
  eImageproStitchQuality quality;
  bool becameLost;
  bool regains;
};

RegistrationState tracked() { return RegistrationState{}; }
RegistrationState untracked() {
  RegistrationState s;
  s.tracking = false;
  return s;
}
RegistrationState withFailures(int failures, bool lost = false) {
  RegistrationState s;
  s.tracking = false;
  s.failures = failures;
  s.lost = lost;
  return s;
}
RegistrationState lostState() { return withFailures(0, true); }
RegistrationState stableRun(int stable) {
  RegistrationState s;
  s.stable = stable;
  return s;
}

TEST(RegistrationDecision, Table) {
  const cv::Point2d step(160.4, 3.7);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const DecisionCase cases[] = {
      // Tracked: a clear margin needs a frame that is not blurred.
      {"tracked margin 0.68, blurred 0.06", tracked(), 0.7, 0.02, 0.06, step, true,
       IMAGEPRO_STITCH_REJECTED, false, false},
      {"tracked margin 0.68, sharpness 0.071", tracked(), 0.7, 0.02, 0.071, step, true,
       IMAGEPRO_STITCH_TRACKED, false, false},
      {"tracked high score, small margin", tracked(), 0.91, 0.5, 0.2, step, true,
       IMAGEPRO_STITCH_GOOD, false, false},
      {"tracked, neither", tracked(), 0.85, 0.3, 0.2, step, true, IMAGEPRO_STITCH_REJECTED,
       false, false},
      // Untracked: score and margin, whatever the sharpness.
      {"untracked 0.95 margin 0.6, blurred", untracked(), 0.95, 0.35, 0.01, step, true,
       IMAGEPRO_STITCH_TRACKED, false, false},
      {"untracked 0.95 margin 0.45", untracked(), 0.95, 0.5, 0.3, step, true,
       IMAGEPRO_STITCH_REJECTED, false, false},
      {"untracked 0.9 margin 0.8", untracked(), 0.9, 0.1, 0.3, step, true,
       IMAGEPRO_STITCH_REJECTED, false, false},
      // Grade 1 needs a confident, distinct measurement on a sharp frame.
      {"0.95 distinct, sharpness 0.09", tracked(), 0.95, 0.1, 0.09, step, true,
       IMAGEPRO_STITCH_GOOD, false, false},
      {"0.95 distinct, sharpness 0.08", tracked(), 0.95, 0.1, 0.08, step, true,
       IMAGEPRO_STITCH_TRACKED, false, false},
      {"0.95 with a competing peak", tracked(), 0.95, 0.1, 0.3, step, false,
       IMAGEPRO_STITCH_TRACKED, false, false},
      {"0.88 is not confident", tracked(), 0.88, 0.1, 0.3, step, true, IMAGEPRO_STITCH_TRACKED,
       false, false},
      // ... or a long stable run: the 11th stable frame.
      {"stable run of 10 more", stableRun(10), 0.7, 0.02, 0.3, step, false, IMAGEPRO_STITCH_GOOD,
       false, false},
      {"stable run of 9 more", stableRun(9), 0.7, 0.02, 0.3, step, false,
       IMAGEPRO_STITCH_TRACKED, false, false},
      // Rejections: low scores count; more than 8 are lost.
      {"ninth failure", withFailures(8), 0.2, 0.1, 0.3, step, true, IMAGEPRO_STITCH_REJECTED,
       false, false},
      {"after nine failures", withFailures(9), 0.5, 0.1, 0.3, step, true, IMAGEPRO_STITCH_LOST,
       true, false},
      {"lost again", withFailures(9, true), 0.2, 0.1, 0.3, step, true, IMAGEPRO_STITCH_LOST,
       false, false},
      // A confident jump beyond 60 % of the frame is lost at once.
      {"jump of 0.61 w at 0.4", tracked(), 0.4, 0.2, 0.3, cv::Point2d(391, 0), true,
       IMAGEPRO_STITCH_LOST, true, false},
      {"jump of 0.61 h at 0.4, backwards", tracked(), 0.4, 0.2, 0.3, cv::Point2d(0, -293.5),
       true, IMAGEPRO_STITCH_LOST, true, false},
      {"jump at 0.35", tracked(), 0.35, 0.2, 0.3, cv::Point2d(391, 0), true,
       IMAGEPRO_STITCH_REJECTED, false, false},
      {"0.6 w is no jump", tracked(), 0.4, 0.2, 0.3, cv::Point2d(384.9, 0), true,
       IMAGEPRO_STITCH_REJECTED, false, false},
      {"an offset that is not a number is no jump", tracked(), 0.4, 0.2, 0.3,
       cv::Point2d(nan, nan), true, IMAGEPRO_STITCH_REJECTED, false, false},
      // While lost: grade 2 keeps the state, grade 1 may leave it.
      {"lost, grade 2", lostState(), 0.95, 0.1, 0.05, step, true, IMAGEPRO_STITCH_TRACKED, false,
       false},
      {"lost, grade 1", lostState(), 0.95, 0.1, 0.2, step, true, IMAGEPRO_STITCH_GOOD, false,
       true},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    RegistrationState state = c.before;
    RegistrationMeasure m;
    m.score = c.score;
    m.second = c.second;
    m.sharpness = c.sharpness;
    m.offset = c.offset;
    m.peakDistinct = c.distinct;
    m.frame = kFrame;
    m.reference = cv::Point2d(1000.25, -40.5);
    const RegistrationDecision d = decideRegistration(m, state);
    EXPECT_EQ(d.quality, c.quality);
    EXPECT_EQ(d.becameLost, c.becameLost);
    EXPECT_EQ(d.regains, c.regains);
    const bool accepted = c.quality <= IMAGEPRO_STITCH_TRACKED;
    EXPECT_EQ(d.accepted, accepted);
    EXPECT_EQ(state.tracking, accepted);  // the tracking flag becomes the decision
    if (accepted) {
      EXPECT_EQ(d.position, m.reference + c.offset);
    }
    if (c.quality == IMAGEPRO_STITCH_GOOD) {
      EXPECT_EQ(state.stable, 0);
      EXPECT_EQ(state.failures, 0);
    }
    if (c.quality == IMAGEPRO_STITCH_LOST) {
      EXPECT_TRUE(state.lost);
    }
    if (c.quality == IMAGEPRO_STITCH_TRACKED) {
      EXPECT_EQ(state.lost, c.before.lost);
    }
  }
}

TEST(RegistrationDecision, NineLowScoresThenLostOnce) {
  RegistrationState state;
  RegistrationMeasure m;
  m.score = 0.25;
  m.second = 0.2;
  m.sharpness = 0.3;
  m.offset = cv::Point2d(12, 8);
  m.frame = kFrame;
  for (int i = 0; i < 9; ++i) {
    const RegistrationDecision d = decideRegistration(m, state);
    ASSERT_EQ(d.quality, IMAGEPRO_STITCH_REJECTED) << i;
    ASSERT_FALSE(d.becameLost);
  }
  EXPECT_EQ(state.failures, 9);
  EXPECT_FALSE(state.tracking);

  RegistrationDecision d = decideRegistration(m, state);
  EXPECT_EQ(d.quality, IMAGEPRO_STITCH_LOST);
  EXPECT_TRUE(d.becameLost);
  d = decideRegistration(m, state);
  EXPECT_EQ(d.quality, IMAGEPRO_STITCH_LOST);
  EXPECT_FALSE(d.becameLost);  // event 7 once

  // Scores of 0.3 and more are rejected without counting.
  RegistrationState fresh;
  m.score = 0.3;
  for (int i = 0; i < 20; ++i) decideRegistration(m, fresh);
  EXPECT_EQ(fresh.failures, 0);
  EXPECT_FALSE(fresh.lost);
}

TEST(RegistrationDecision, StableCounterCountsPositionsThatComeOutAsMeasured) {
  RegistrationState state;
  RegistrationMeasure m;
  m.score = 0.7;
  m.second = 0.02;
  m.sharpness = 0.3;
  m.peakDistinct = false;
  m.frame = kFrame;
  m.reference = cv::Point2d(0.5, 0.5);
  m.offset = cv::Point2d(100.25, -20.75);
  for (int i = 1; i <= 10; ++i) {
    ASSERT_EQ(decideRegistration(m, state).quality, IMAGEPRO_STITCH_TRACKED);
    ASSERT_EQ(state.stable, i);
  }
  EXPECT_EQ(decideRegistration(m, state).quality, IMAGEPRO_STITCH_GOOD);
  EXPECT_EQ(state.stable, 0);
}

// ---------------------------------------------------------------------
// The engine on its threads.

// What the engine reported, caught for the test thread.
class Recorder {
 public:
  struct Report {
    cv::Point at;
    int quality = 0;
    float sharpness = 0;
    int update = 0;
    int sizeChanged = 0;
    cv::Size canvas;
    cv::Size frame;
    int frameType = 0;
  };

  static void onStitch(void* context, void* canvasData, int canvasStep, int canvasW, int canvasH,
                       int frameW, int frameH, int frameType, int posX, int posY,
                       eImageproStitchQuality quality, float sharpness, int update,
                       int sizeChanged) {
    auto* self = static_cast<Recorder*>(context);
    EXPECT_NE(canvasData, nullptr);
    EXPECT_GE(canvasStep, canvasW * 3);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->reports_.push_back(Report{cv::Point(posX, posY), quality, sharpness, update,
                                    sizeChanged, cv::Size(canvasW, canvasH),
                                    cv::Size(frameW, frameH), frameType});
    self->changed_.notify_all();
  }
  static void onEvent(void* context, eImageproStitchEvent event) {
    auto* self = static_cast<Recorder*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->events_.push_back(event);
    self->changed_.notify_all();
  }

  bool awaitReports(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return reports_.size() >= count; });
  }
  bool awaitEvent(int code) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] {
      for (int e : events_) {
        if (e == code) return true;
      }
      return false;
    });
  }
  std::vector<Report> reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }
  std::vector<int> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
  std::vector<int> events_;
};

// Holds the registration thread in the engine's process hook and records
// the first sample of each chosen frame: the test marks frames by a
// brightness offset (marked()), which leaves their sharpness unchanged.
class ProcessGate {
 public:
  explicit ProcessGate(CVxProcessor& engine) : state_(std::make_shared<State>()) {
    engine.setProcessHookForTesting([state = state_](const cv::Mat& frame) {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->marks.push_back(frame.at<cv::Vec3b>(0, 0)[0]);
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->open || state->passes > 0; });
      if (!state->open) --state->passes;
    });
  }
  ~ProcessGate() { open(); }

  bool awaitChosen(size_t count) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, kPatience,
                                    [&] { return state_->marks.size() >= count; });
  }
  // Lets one held frame through.
  void pass() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->passes;
    state_->changed.notify_all();
  }
  void open() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }
  std::vector<int> marks() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->marks;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> marks;
    int passes = 0;
    bool open = false;
  };
  std::shared_ptr<State> state_;
};

const ScanFrames& scanFrames() {
  static const ScanFrames frames;
  return frames;
}

// A frame of the scan, marked: `mark` is added to every sample of a frame
// whose samples lie in 0..200, so the first sample tells the marks of one
// frame apart and the gradients stay as they are.
cv::Mat marked(const cv::Mat& frame, int mark) {
  cv::Mat out;
  frame.convertTo(out, CV_8U, 200.0 / 255.0, 0);
  out += cv::Scalar::all(mark);
  return out;
}
int firstSample(const cv::Mat& frame) { return frame.at<cv::Vec3b>(0, 0)[0]; }

// Starts registration and returns the canvas its thread makes (null when
// it did not come).
CVxBlend* startWithCanvas(CVxProcessor& engine) {
  engine.startProcess();
  zecam::test::Eventually([&] { return engine.canvas() != nullptr; });
  return engine.canvas();
}

void push(CVxProcessor& engine, const cv::Mat& frame) {
  ASSERT_TRUE(frame.isContinuous());
  engine.pushBack(frame.data, frame.cols, frame.rows, 8, 0);
}

// An engine for 640 x 480 frames; the canvas 4 x 4 frames unless given.
std::unique_ptr<CVxProcessor> makeEngine(Recorder& recorder, cv::Size canvas = cv::Size()) {
  if (canvas.empty()) canvas = cv::Size(4 * ScanFrames::kWidth, 4 * ScanFrames::kHeight);
  return std::make_unique<CVxProcessor>(ScanFrames::kWidth, ScanFrames::kHeight, canvas.width,
                                        canvas.height, 0, &Recorder::onStitch,
                                        &Recorder::onEvent, &recorder, IMAGEPRO_RGB24);
}

TEST(StitchEngineQueue, AtMost21FramesWaitAndTheOldestGo) {
  Recorder recorder;
  auto engine = makeEngine(recorder);
  ProcessGate gate(*engine);
  const cv::Mat base = scanFrames().at(scanFrames().centre());
  engine->startProcess();
  push(*engine, marked(base, 50));
  ASSERT_TRUE(gate.awaitChosen(1));  // the registration thread is held

  for (int i = 0; i < 25; ++i) push(*engine, marked(base, i));
  EXPECT_EQ(engine->queueLength(), 21u);

  // Equal sharpness: the oldest remaining is chosen, so the four oldest
  // went.
  gate.pass();
  ASSERT_TRUE(gate.awaitChosen(2));
  EXPECT_EQ(gate.marks()[1], firstSample(marked(base, 4)));
  EXPECT_EQ(engine->queueLength(), 20u);
}

TEST(StitchEngineQueue, TheSharpestOfTheOldestSixIsChosenAndOlderOnesGo) {
  Recorder recorder;
  auto engine = makeEngine(recorder);
  ProcessGate gate(*engine);
  const cv::Mat sharp = scanFrames().at(scanFrames().centre());
  cv::Mat soft;
  cv::GaussianBlur(sharp, soft, cv::Size(), 12);
  engine->startProcess();
  push(*engine, marked(sharp, 50));
  ASSERT_TRUE(gate.awaitChosen(1));

  // Sharpness at 1/10 size: the blurred frame well below the two others,
  // which are equally sharp.
  cv::Mat softSmall, sharpSmall;
  cv::resize(soft, softSmall, cv::Size(64, 48));
  cv::resize(sharp, sharpSmall, cv::Size(64, 48));
  ASSERT_LT(engine->calFV(softSmall), 0.5 * engine->calFV(sharpSmall));

  push(*engine, marked(soft, 1));
  push(*engine, marked(sharp, 2));
  push(*engine, marked(sharp, 3));
  gate.pass();
  ASSERT_TRUE(gate.awaitChosen(2));
  EXPECT_EQ(gate.marks()[1], firstSample(marked(sharp, 2)));
  EXPECT_EQ(engine->queueLength(), 1u);  // the third stays

  // Only the six oldest are ranked: a sharper seventh waits its turn.
  gate.pass();
  ASSERT_TRUE(gate.awaitChosen(3));
  for (int i = 10; i < 16; ++i) push(*engine, marked(soft, i));
  push(*engine, marked(sharp, 16));
  gate.pass();
  ASSERT_TRUE(gate.awaitChosen(4));
  EXPECT_EQ(gate.marks()[3], firstSample(marked(soft, 10)));
  EXPECT_EQ(engine->queueLength(), 6u);
}

// Minor page faults the calling thread took so far.
long threadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// A frame registration is done with lends its buffer to a frame pushed
// later: the caller's copy then writes pages already there, where a fresh
// frame-sized buffer faults in each of its pages on the caller's thread
// (the camera's GUI thread).  No buffer a frame still holds is written.
TEST(StitchEngineQueue, FramesPushedLaterReuseTheBuffersRegistrationLetGo) {
  // Blocks of a frame's size come as fresh mappings, as the camera's
  // frames of tens of megabytes do.
  struct FreshMappings {
    FreshMappings() { mallopt(M_MMAP_THRESHOLD, 64 * 1024); }
    ~FreshMappings() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }
  } freshMappings;
  Recorder recorder;
  auto engine = makeEngine(recorder);
  ProcessGate gate(*engine);
  const cv::Mat base = scanFrames().at(scanFrames().centre());
  constexpr int kFrames = 8;
  std::vector<cv::Mat> frames;
  for (int k = 0; k < kFrames; ++k) frames.push_back(marked(base, k));
  engine->startProcess();
  // One frame at a time: once the hook holds frame k, registration is done
  // with frame k - 1 and has handed back the buffers nothing holds (frame
  // k - 1 stays held as the newest placed frame, so the first frames to
  // find a buffer free come from the fifth on).
  long laterFaults = 0;
  for (int k = 0; k < kFrames; ++k) {
    const long before = threadPageFaults();
    push(*engine, frames[size_t(k)]);
    if (k >= 4) laterFaults += threadPageFaults() - before;
    ASSERT_TRUE(gate.awaitChosen(size_t(k) + 1)) << k;
    gate.pass();
  }
  ASSERT_TRUE(recorder.awaitReports(kFrames));
  std::vector<int> expected;
  for (const cv::Mat& frame : frames) expected.push_back(firstSample(frame));
  EXPECT_EQ(gate.marks(), expected);  // each frame as it was pushed
  // Four copies fault in fewer pages than one fresh frame has.  Under
  // ThreadSanitizer every copied byte also writes the checker's own shadow
  // memory, paged in fresh whatever the buffer, so only the frames' marks
  // and the absence of races count there.
#if !defined(__SANITIZE_THREAD__)
  const long framePages = long(base.total() * base.elemSize()) / 4096;
  EXPECT_LT(laterFaults, framePages);
#else
  static_cast<void>(laterFaults);
#endif
  for (const Recorder::Report& report : recorder.reports())
    EXPECT_EQ(report.quality, IMAGEPRO_STITCH_GOOD);
}

TEST(StitchEngineQueue, PushesOutsideARunChangeNothing) {
  Recorder recorder;
  auto engine = makeEngine(recorder);
  const cv::Mat frame = scanFrames().at(scanFrames().centre());
  push(*engine, frame);  // before startProcess
  EXPECT_EQ(engine->queueLength(), 0u);
  EXPECT_FALSE(engine->running());
  EXPECT_EQ(engine->state(), 0);

  engine->startProcess();
  EXPECT_EQ(engine->state(), 1);
  push(*engine, frame);
  ASSERT_TRUE(recorder.awaitReports(1));
  engine->stopProcess();
  EXPECT_FALSE(engine->running());
  push(*engine, frame);  // after stopProcess
  EXPECT_EQ(engine->queueLength(), 0u);
  EXPECT_EQ(recorder.reports().size(), 1u);

  // The canvas can still be cropped and read.
  int x = 0, y = 0, w = 0, h = 0;
  engine->getCropParams(x, y, w, h);
  EXPECT_EQ(cv::Rect(x, y, w, h), cv::Rect(1280, 960, 640, 480));
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
  ASSERT_TRUE(engine->canvas()->getData(out.data(), w, h, x, y, w, h));
  const cv::Mat panorama(h, w, CV_8UC3, out.data());
  EXPECT_EQ(cv::norm(panorama, frame, cv::NORM_INF), 0);
}

TEST(StitchEngineQueue, FramesOfAnotherSizeAreIgnored) {
  Recorder recorder;
  auto engine = makeEngine(recorder);
  ProcessGate gate(*engine);
  const cv::Mat frame = scanFrames().at(scanFrames().centre());
  engine->startProcess();
  push(*engine, frame);
  ASSERT_TRUE(gate.awaitChosen(1));

  // A resolution change mid-run: a 648 x 480 frame would be registered
  // against a reference of another size.
  const cv::Mat wider = scanFrames().scan().specimen()(cv::Rect(0, 0, 648, 480)).clone();
  push(*engine, wider);
  const cv::Mat taller = scanFrames().scan().specimen()(cv::Rect(0, 0, 640, 488)).clone();
  push(*engine, taller);
  EXPECT_EQ(engine->queueLength(), 0u);
  engine->pushBack(nullptr, 640, 480, 8, 0);
  EXPECT_EQ(engine->queueLength(), 0u);
  push(*engine, frame);
  EXPECT_EQ(engine->queueLength(), 1u);
}

// The first frame is reported at the canvas's start point with grade 1
// and its centre-patch sharpness, and is blended there.
TEST(StitchEngineRun, TheFirstFrameIsGradeOneAtTheStartPointAndBlended) {
  Recorder recorder;
  const cv::Size canvas(8 * 640, 8 * 480);
  auto engine = makeEngine(recorder, canvas);
  const cv::Mat frame = scanFrames().at(scanFrames().centre());
  engine->startProcess();
  push(*engine, frame);
  ASSERT_TRUE(recorder.awaitReports(1));
  engine->stopProcess();

  const Recorder::Report first = recorder.reports()[0];
  EXPECT_EQ(first.quality, IMAGEPRO_STITCH_GOOD);
  EXPECT_EQ(first.at, cv::Point(canvas.width / 2, canvas.height / 2));
  EXPECT_EQ(first.canvas, canvas);
  EXPECT_EQ(first.frame, cv::Size(640, 480));
  EXPECT_EQ(first.frameType, CV_8UC3);
  EXPECT_EQ(first.sizeChanged, 1);  // the canvas is new
  const int s = engine->patchSide();
  EXPECT_FLOAT_EQ(first.sharpness, static_cast<float>(engine->calFV(
                                       frame(cv::Rect((640 - s) / 2, (480 - s) / 2, s, s)))));
  EXPECT_EQ(engine->referencePosition(), cv::Point2d(0, 0));

  cv::Mat image, mask;
  engine->canvas()->copyCanvas(image, mask);
  const cv::Rect placed(first.at, frame.size());
  EXPECT_EQ(cv::countNonZero(mask), placed.area());
  EXPECT_EQ(cv::countNonZero(mask(placed)), placed.area());
  EXPECT_EQ(cv::norm(image(placed), frame, cv::NORM_INF), 0);
}

// stopProcess waits until the frames queued for blending are in the
// panorama: the blend here starts only once stopProcess has been called.
TEST(StitchEngineRun, StoppingWaitsForTheQueuedBlends) {
  Recorder recorder;
  auto engine = makeEngine(recorder);
  auto stopping = std::make_shared<std::atomic<bool>>(false);
  CVxBlend* canvas = startWithCanvas(*engine);
  ASSERT_NE(canvas, nullptr);
  canvas->setBlendHookForTesting([stopping] {
    while (!*stopping) std::this_thread::yield();
  });
  const cv::Mat frame = scanFrames().at(scanFrames().centre());
  push(*engine, frame);
  ASSERT_TRUE(recorder.awaitReports(1));
  *stopping = true;
  engine->stopProcess();

  cv::Mat image, mask;
  engine->canvas()->copyCanvas(image, mask);
  EXPECT_EQ(cv::countNonZero(mask), 640 * 480);
  EXPECT_TRUE(engine->canvas()->waitingPositions().empty());
}

// The engine is deleted while frames wait in its queue, the registration
// thread works and the blending thread holds frames.
TEST(StitchEngineRun, DeletionWhileFramesWaitAndBlendsRun) {
  Recorder recorder;
  auto engine = makeEngine(recorder);
  {
    CVxBlend* canvas = startWithCanvas(*engine);
    ASSERT_NE(canvas, nullptr);
    BlendGate blending(*canvas);
    const ScanFrames& frames = scanFrames();
    const cv::Point centre = frames.centre();
    for (int i = 0; i < 8; ++i) push(*engine, frames.at(centre + cv::Point(20 * i, 0), 1.0, i));
    blending.awaitEntered(1);
    for (int i = 8; i < 20; ++i) push(*engine, frames.at(centre + cv::Point(20 * i, 0), 1.0, i));
  }  // the gate opens as it goes; the engine goes next, mid-run
  engine.reset();
  EXPECT_FALSE(recorder.reports().empty());
}

// The sharpness gate compares focus, not exposure: the same view darker
// (the camera's gain, the vignetting at the patch's place) is as sharp,
// a defocused one is not.
TEST(StitchEngineRun, TheSharpnessGateIgnoresBrightness) {
  Recorder recorder;
  auto engine = makeEngine(recorder);
  const cv::Mat view = scanFrames().at(scanFrames().centre())(cv::Rect(100, 60, 300, 300));
  const double sharp = engine->gateSharpness(view);
  for (double gain : {0.85, 0.95, 1.05}) {
    SCOPED_TRACE(gain);
    cv::Mat scaled;
    view.convertTo(scaled, -1, gain);
    EXPECT_NEAR(engine->gateSharpness(scaled) / sharp, 1.0, 0.06);
    // The plain measure would call the darker views blurred.
    if (gain < 1) {
      EXPECT_LT(engine->calFV(scaled), 0.95 * engine->calFV(view));
    }
  }
  cv::Mat defocused;
  cv::GaussianBlur(view, defocused, cv::Size(), 1.5);
  EXPECT_LT(engine->gateSharpness(defocused), 0.8 * sharp);
  EXPECT_EQ(engine->gateSharpness(cv::Mat::zeros(40, 40, CV_8UC3)), 0);
}

// ---------------------------------------------------------------------
// The canvas, frames large and filled with its background, is made by the
// registration thread: the owner's thread, which constructs and starts the
// engine (the window's), never waits for it.
TEST(StitchEngineRun, TheCanvasIsMadeByTheRegistrationThread) {
  Recorder recorder;
  auto engine = makeEngine(recorder);
  EXPECT_EQ(engine->canvas(), nullptr);
  CVxBlend* canvas = startWithCanvas(*engine);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->layout().width, 4 * ScanFrames::kWidth);
  EXPECT_EQ(canvas->layout().height, 4 * ScanFrames::kHeight);
}

// Failures: registration ends with one event, nothing is thrown.

TEST(StitchEngineFailures, NoMemoryForTheCanvasEndsRegistrationWithEvent2) {
  Recorder recorder;
  CVxProcessor::failCanvasAllocationAfterForTesting(0);
  std::unique_ptr<CVxProcessor> engine;
  EXPECT_NO_THROW(engine = makeEngine(recorder));
  engine->startProcess();
  ASSERT_TRUE(recorder.awaitEvent(IMAGEPRO_STITCH_NO_MEMORY));
  CVxProcessor::failCanvasAllocationAfterForTesting(-1);
  EXPECT_EQ(engine->canvas(), nullptr);
  ASSERT_TRUE(zecam::test::Eventually([&] { return !engine->running(); }));
  push(*engine, scanFrames().at(scanFrames().centre()));
  EXPECT_EQ(engine->queueLength(), 0u);
  int x = 1, y = 1, w = 1, h = 1;
  engine->getCropParams(x, y, w, h);
  EXPECT_EQ(cv::Rect(x, y, w, h), cv::Rect());
  engine->stopProcess();
  EXPECT_EQ(recorder.events(), std::vector<int>{IMAGEPRO_STITCH_NO_MEMORY});
  EXPECT_TRUE(recorder.reports().empty());

  // A canvas too large to address fails the same way.
  Recorder huge;
  CVxProcessor giant(640, 480, 1L << 40, 480, 0, &Recorder::onStitch, &Recorder::onEvent, &huge,
                     IMAGEPRO_RGB24);
  EXPECT_EQ(giant.canvas(), nullptr);
  giant.startProcess();
  EXPECT_TRUE(huge.awaitEvent(IMAGEPRO_STITCH_NO_MEMORY));
}

TEST(StitchEngineFailures, AFrameSizeTooSmallForRegistrationRaisesEvent1AtTheFirstFrame) {
  Recorder recorder;
  CVxProcessor engine(100, 80, 800, 640, 0, &Recorder::onStitch, &Recorder::onEvent, &recorder,
                      IMAGEPRO_RGB24);
  ASSERT_FALSE(engine.frameSizeUsable());
  engine.startProcess();
  EXPECT_TRUE(recorder.events().empty());  // nothing until a frame comes
  const cv::Mat frame = scanFrames().scan().specimen()(cv::Rect(0, 0, 100, 80)).clone();
  engine.pushBack(frame.data, 100, 80, 8, 0);
  ASSERT_TRUE(recorder.awaitEvent(IMAGEPRO_STITCH_FAILED));
  ASSERT_TRUE(zecam::test::Eventually([&] { return !engine.running(); }));
  engine.stopProcess();
  EXPECT_EQ(recorder.events(), std::vector<int>{IMAGEPRO_STITCH_FAILED});
  EXPECT_TRUE(recorder.reports().empty());
}

TEST(StitchEngineFailures, ExceptionsWhileProcessingEndRegistration) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    int event;
  };
  const Case cases[] = {
      {"OpenCV lack of memory",
       [] { cv::error(cv::Error::StsNoMem, "injected", __func__, __FILE__, __LINE__); },
       IMAGEPRO_STITCH_NO_MEMORY},
      {"std::bad_alloc", [] { throw std::bad_alloc(); }, IMAGEPRO_STITCH_NO_MEMORY},
      {"other OpenCV error",
       [] { cv::error(cv::Error::StsBadArg, "injected", __func__, __FILE__, __LINE__); },
       IMAGEPRO_STITCH_FAILED},
      {"standard exception", [] { throw std::runtime_error("injected"); },
       IMAGEPRO_STITCH_FAILED},
  };
  const cv::Mat frame = scanFrames().at(scanFrames().centre());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    auto engine = makeEngine(recorder);
    engine->setProcessHookForTesting([&c](const cv::Mat&) { c.raise(); });
    engine->startProcess();
    push(*engine, frame);
    ASSERT_TRUE(recorder.awaitEvent(c.event));
    ASSERT_TRUE(zecam::test::Eventually([&] { return !engine->running(); }));
    push(*engine, frame);
    EXPECT_EQ(engine->queueLength(), 0u);
    engine->stopProcess();
    EXPECT_EQ(recorder.events(), std::vector<int>{c.event});
    EXPECT_TRUE(recorder.reports().empty());  // the frame is lost without a report
  }
}

// The canvas's notifications: every one sets the update flag, event 3
// also the size-changed flag; 0 is never forwarded.
TEST(StitchEngineFailures, CanvasNotificationsSetTheFlagsAndForwardOnlyOneToFive) {
  Recorder recorder;
  auto engine = makeEngine(recorder);
  for (int code : {0, 1, 2, 3, 4, 5, 7, 8}) {
    CVxProcessor::blendCallBack(engine.get(), static_cast<eImageproStitchEvent>(code));
  }
  EXPECT_EQ(recorder.events(), (std::vector<int>{1, 2, 3, 4, 5}));
}

// ---------------------------------------------------------------------
// The end of a run on a thread of its own (stitchending.h): the owner's
// call returns at once, whatever the engine still has to do.

// What a run's end handed to its finish, on the ending's thread: the crop
// box and the painted pixels of the stopped engine.
struct Finished {
  std::mutex mutex;
  int calls = 0;
  cv::Rect crop;
  int painted = 0;
  std::thread::id thread;

  StitchEnding::Finish recorder(const std::shared_ptr<Finished>& self) {
    return [self](CVxProcessor& stopped) {
      int x = 0, y = 0, w = 0, h = 0;
      stopped.getCropParams(x, y, w, h);
      cv::Mat image, mask;
      stopped.canvas()->copyCanvas(image, mask);
      std::lock_guard<std::mutex> lock(self->mutex);
      ++self->calls;
      self->crop = cv::Rect(x, y, w, h);
      self->painted = cv::countNonZero(mask);
      self->thread = std::this_thread::get_id();
    };
  }
  int callCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

// A running engine whose blending thread holds the first frame it took,
// the scan's centre.
struct HeldRun {
  Recorder recorder;
  std::unique_ptr<CVxProcessor> engine = makeEngine(recorder);
  CVxBlend* canvas = startWithCanvas(*engine);
  std::unique_ptr<BlendGate> blending;

  bool start() {
    if (canvas == nullptr) return false;
    blending = std::make_unique<BlendGate>(*canvas);
    push(*engine, scanFrames().at(scanFrames().centre()));
    return blending->awaitEntered(1, std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
  }
};

// Ending returns while a blend is held in progress; the finish comes on
// the ending's thread once the blend is in the canvas, and the engine
// goes after it.
TEST(StitchEnding, EndingReturnsWhileABlendIsInProgress) {
  HeldRun run;
  ASSERT_TRUE(run.start());
  std::unique_ptr<CVxProcessor>& engine = run.engine;
  BlendGate& blending = *run.blending;

  auto finished = std::make_shared<Finished>();
  // Called on a thread of the test's, so that a call that waited for the
  // blend fails the test instead of holding it for good.
  auto call = std::async(std::launch::async, [&] {
    return StitchEnding::begin(std::move(engine), finished->recorder(finished));
  });
  const bool returned = call.wait_for(kPatience) == std::future_status::ready;
  if (!returned) blending.open();
  ASSERT_TRUE(returned) << "the end's call waited for the blend";
  const std::shared_ptr<StitchEnding> ending = call.get();
  ASSERT_TRUE(ending);
  EXPECT_FALSE(ending->ended());
  EXPECT_EQ(finished->callCount(), 0);
  EXPECT_GE(StitchEnding::underWay(), 1);

  blending.open();
  ASSERT_TRUE(ending->waitUntilEnded(kPatience));
  std::lock_guard<std::mutex> lock(finished->mutex);
  EXPECT_EQ(finished->calls, 1);
  EXPECT_NE(finished->thread, std::this_thread::get_id());
  EXPECT_EQ(finished->crop, cv::Rect(1280, 960, 640, 480));
  EXPECT_EQ(finished->painted, 640 * 480);
}

// The frames still waiting for registration when the run ends are
// registered before the finish; a cancelled ending registers none of
// them, blends nothing more and finishes nothing.  From the end's call on
// no report reaches the owner, which may be gone.
TEST(StitchEnding, TheLastFramesAreRegisteredUnlessCancelled) {
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "finished");
    Recorder recorder;
    auto engine = makeEngine(recorder);
    ProcessGate registering(*engine);
    const cv::Mat base = scanFrames().at(scanFrames().centre());
    engine->startProcess();
    push(*engine, marked(base, 0));
    ASSERT_TRUE(registering.awaitChosen(1));
    // Of one sharpness, so that each is taken in turn, oldest first.
    for (int k = 1; k <= 4; ++k) push(*engine, marked(base, k));
    ASSERT_EQ(engine->queueLength(), 4u);

    auto finished = std::make_shared<Finished>();
    const std::shared_ptr<StitchEnding> ending =
        StitchEnding::begin(std::move(engine), finished->recorder(finished));
    ASSERT_TRUE(ending);
    if (cancelled) ending->cancel();
    registering.open();
    ASSERT_TRUE(ending->waitUntilEnded(kPatience));
    std::vector<int> registered{firstSample(marked(base, 0))};
    for (int k = 1; k <= 4 && !cancelled; ++k) registered.push_back(firstSample(marked(base, k)));
    EXPECT_EQ(registering.marks(), registered);
    EXPECT_EQ(finished->callCount(), cancelled ? 0 : 1);
    EXPECT_TRUE(recorder.reports().empty());
  }
}

// A cancelled ending blends the frame in work and drops the one waiting;
// waitForAll returns once every ending's engine is gone.
TEST(StitchEnding, ACancelledEndingBlendsNothingMore) {
  HeldRun run;
  ASSERT_TRUE(run.start());
  // Half a frame on: registered, moved enough and queued behind the first.
  push(*run.engine, scanFrames().at(scanFrames().centre() + cv::Point(ScanFrames::kWidth / 2, 0)));
  ASSERT_TRUE(run.recorder.awaitReports(2));
  ASSERT_EQ(run.canvas->waitingPositions().size(), 1u);

  auto finished = std::make_shared<Finished>();
  const std::shared_ptr<StitchEnding> ending =
      StitchEnding::begin(std::move(run.engine), finished->recorder(finished));
  ending->cancel();
  BlendGate& blending = *run.blending;
  blending.open();
  StitchEnding::waitForAll();
  EXPECT_TRUE(ending->ended());
  EXPECT_EQ(StitchEnding::underWay(), 0);
  EXPECT_EQ(blending.entered(), 1);
  EXPECT_EQ(finished->callCount(), 0);
}

// ---------------------------------------------------------------------
// Three rows of the serpentine, replayed as the camera feeds them; under
// ThreadSanitizer the registration and blending threads meet here.

TEST(StitchEngineReplay, ThreeRowsOfTheSerpentine) {
  imagegen::ScanOptions o;
  o.frame = kFrame;
  o.columns = 12;
  o.rows = 3;
  o.seed = 3;
  const imagegen::Scan scan(o);
  imagegen::ScanFrame current;
  const stitchreplay::FrameSource source = [&](size_t i) {
    current = scan.frame(i);
    return current.image();
  };
  stitchreplay::Options options;
  options.frame = kFrame;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kPatience) * 5;
  const stitchreplay::Result r = stitchreplay::replay(scan.size(), source, options);

  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.eventCount(IMAGEPRO_STITCH_FAILED), 0);
  EXPECT_EQ(r.eventCount(IMAGEPRO_STITCH_NO_MEMORY), 0);
  EXPECT_GE(r.count(IMAGEPRO_STITCH_GOOD), static_cast<int>(scan.size()) * 9 / 10);
  const cv::Point2d t0(scan.truth()[0].x, scan.truth()[0].y);
  const cv::Point p0(r.reports[0].posX, r.reports[0].posY);
  for (const stitchreplay::Report& report : r.reports) {
    if (report.quality > IMAGEPRO_STITCH_TRACKED) continue;
    const imagegen::FrameTruth& t = scan.truth()[static_cast<size_t>(report.frame)];
    EXPECT_LE(cv::norm(cv::Point2d(report.posX - p0.x, report.posY - p0.y) -
                       (cv::Point2d(t.x, t.y) - t0)),
              5)
        << "frame " << report.frame;
  }
  // Frames come as fast as registration takes them; when blending falls
  // more than ten frames behind (a sanitized build on a busy machine) the
  // oldest waiting ones are dropped unblended, leaving small gaps at the
  // turns of the path.
  const double painted = cv::countNonZero(r.painted) / static_cast<double>(r.crop.area());
  EXPECT_GT(painted, 0.9);
}

}  // namespace
