// The stitching canvas: position conversion and the movement rule,
// queueing, enlargement, the background, the region copy and the crop box;
// the blending steps (band count, search area, brightness difference,
// refinement, composition) and whole blends on synthetic scan frames with
// their seams; and the faults: stale write-backs, failed enlargements,
// exceptions on the blending thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "livestitch/vxmultiband.h"
#include "scan_metrics.h"
#include "stitch_canvas_test_support.h"

namespace {

using zecam::test::BlendGate;
using zecam::test::CanvasEvents;
using zecam::test::HandOver;
using zecam::test::makeCanvas;
using zecam::test::ScanFrames;

// Movement thresholds for this frame size come out as round numbers: half a frame is 960 x 540 and
// a tenth of a frame is 192 x 108. The position and queue tests below are built on these figures.
const cv::Size kFullHd(1920, 1080);
const cv::Size kFrame(ScanFrames::kWidth, ScanFrames::kHeight);
// Canvases whose pixels a test never looks at stay small; most others are
// 4 x 4 frames, with the start point in the middle.
const cv::Size kTinyCanvas(64, 64);
// 2560 x 1920 pixels with the start point at (1280, 960). A frame placed at the start point
// therefore ends at (1920, 1440), which leaves one frame of room to the right and down and two
// frames to the left and up.
const cv::Size kCanvas(4 * ScanFrames::kWidth, 4 * ScanFrames::kHeight);
const cv::Point kStart(2 * ScanFrames::kWidth, 2 * ScanFrames::kHeight);

// Built on the first call and then shared by the tests that ask for it, so the specimen is
// generated once per run. It is handed out as const because a change made by one test would show
// up in the others.
const ScanFrames& scanFrames() {
  static const ScanFrames frames;
  return frames;
}

cv::Mat uniformFrame(cv::Size size, uint8_t value = 128) {
  return cv::Mat(size, CV_8UC3, cv::Scalar::all(value));
}

// The canvas's pixels and mask.
struct Snapshot {
  // The mask is non-zero where a frame has been painted; counting its non-zero pixels tells how
  // much of the canvas was written and where.
  cv::Mat image, mask;
};
Snapshot snapshot(CVxBlend& canvas) {
  Snapshot s;
  canvas.copyCanvas(s.image, s.mask);
  return s;
}

// Size and type are compared first because cv::norm raises an error on matrices that differ in
// either. The maximum norm is the largest difference of a single channel value, so zero means that
// every byte agrees.
bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Blends `frame` at canvas position `at` now, on the test's thread.
bool blendNow(CVxBlend& canvas, const cv::Mat& frame, cv::Point at) {
  // Passing the generation read at this moment means the blend cannot be turned down as outdated.
  // Tests of outdated generations keep an older number themselves and call readAndWrite directly.
  return canvas.blend(frame, at.x, at.y, canvas.generation());
}

// ---------------------------------------------------------------------------
// Positions and the movement rule

TEST(CanvasPositions, RegistrationViewAndCanvasCoordinates) {
  const auto canvas = makeCanvas(kFullHd, nullptr, kTinyCanvas);
  int x = 7, y = -3;
  bool atLimit = true, enlarge = false;
  // x and y go in as registration coordinates and come back as canvas coordinates, with the start
  // point (32, 32) added: (7, -3) becomes (39, 29). offsetFromView then has to undo exactly that.
  canvas->offsetToView(x, y, atLimit, enlarge);
  EXPECT_EQ(cv::Point(x, y), cv::Point(32 + 7, 32 - 3));
  canvas->offsetFromView(x, y);
  EXPECT_EQ(cv::Point(x, y), cv::Point(7, -3));
  EXPECT_TRUE(enlarge);  // a full HD frame never fits a 64 x 64 canvas
}

// Movement is summed until it reaches half a frame, 960 pixels here. Frames 1 to 9 give 900, frame
// 10 gives 1000 and qualifies, and the sum starts again from zero. Frames 31 to 35 collect only
// 500, but frame 36 has not moved since frame 35 and qualifies for that reason. Frame 37 is just
// as still and does not qualify again.
TEST(CanvasPositions, SlidingFrameQualifiesEveryTenthFrameAndAfterItStops) {
  const auto canvas = makeCanvas(kFullHd, nullptr, kTinyCanvas);
  std::vector<int> qualifying;
  int frame = 0;
  // offsetToView overwrites its position arguments, so each call works on a fresh copy of the
  // registered position. The counter advances for frames that do not qualify too, which makes the
  // recorded values frame numbers.
  const auto convert = [&](int registeredX) {
    int x = registeredX, y = 0;
    bool atLimit = false, enlarge = false;
    if (canvas->offsetToView(x, y, atLimit, enlarge)) qualifying.push_back(frame);
    ++frame;
  };
  for (int i = 0; i <= 35; ++i) convert(100 * i);  // frames 0 to 35
  convert(3500);                                   // 36: stopped
  convert(3500);                                   // 37: still stopped
  convert(3600);                                   // 38: moving again
  // The first frame stops "moving" from (-1, -1); the sum reaches
  // 1000 >= 960 at every tenth step.
  EXPECT_EQ(qualifying, (std::vector<int>{0, 10, 20, 30, 36}));
}

// Distances are added without their sign: 200 down, 200 up and 200 down make 600, although the
// frame ends only 200 from where it began. With the net displacement the third move would not
// qualify. The horizontal pair works the same way, 500 out and 500 back, against the threshold of
// 960.
TEST(CanvasPositions, VerticalMovementAndBackAndForthAddUp) {
  const auto canvas = makeCanvas(kFullHd, nullptr, kTinyCanvas);
  const auto convert = [&](int rx, int ry) {
    int x = rx, y = ry;
    bool atLimit = false, enlarge = false;
    return canvas->offsetToView(x, y, atLimit, enlarge);
  };
  EXPECT_TRUE(convert(0, 0));
  EXPECT_FALSE(convert(0, 200));
  EXPECT_FALSE(convert(0, 0));
  EXPECT_TRUE(convert(0, 200));  // 600 >= 540
  EXPECT_FALSE(convert(500, 200));
  EXPECT_TRUE(convert(0, 200));  // 1000 >= 960
}

// After setSharpEnough(false) the next conversion qualifies although the frame has moved only 20
// pixels in all, far below 960. Once the flag is true again the movement rule decides alone, and a
// further 10 pixels are not enough.
TEST(CanvasPositions, ARejectedCandidateLetsTheNextFrameQualify) {
  const auto canvas = makeCanvas(kFullHd, nullptr, kTinyCanvas);
  const auto convert = [&](int rx) {
    int x = rx, y = 0;
    bool atLimit = false, enlarge = false;
    return canvas->offsetToView(x, y, atLimit, enlarge);
  };
  EXPECT_TRUE(convert(0));
  EXPECT_FALSE(convert(10));
  canvas->setSharpEnough(false);
  EXPECT_TRUE(convert(20));
  canvas->setSharpEnough(true);
  EXPECT_FALSE(convert(30));
}

// The limit is one frame measured from the anchor, not from the start point: at registered x = 705
// the distance is 705 - 65 = 640, which is still allowed, and 706 is one too many. Registered x =
// 704 lies 639 from the anchor and passes as well. Nothing is queued here, so the anchor stays the
// same for all cases.
TEST(CanvasPositions, AtLimitBeyondOneFrameFromTheLastQueuedFrame) {
  const auto canvas = makeCanvas(kFrame, nullptr, kTinyCanvas);
  struct Case {
    cv::Point registered;
    bool atLimit;
  };
  // The first conversion puts the anchor at the start point + (65, 49).
  const Case cases[] = {
      {{0, 0}, false},         {{65 + 640, 0}, false}, {{65 + 641, 0}, true},
      {{-640 + 65, 0}, false}, {{704, 0}, false},      {{65 + 704, 0}, true},  // 1.1 w
      {{0, 49 + 480}, false},  {{0, 49 + 481}, true},  {{0, 49 - 528}, true},  // 1.1 h
  };
  for (const Case& c : cases) {
    int x = c.registered.x, y = c.registered.y;
    // Starting from the opposite of the expected value makes the case fail if the call leaves the
    // flag untouched.
    bool atLimit = !c.atLimit, enlarge = false;
    canvas->offsetToView(x, y, atLimit, enlarge);
    EXPECT_EQ(atLimit, c.atLimit) << c.registered;
  }
}

// ---------------------------------------------------------------------------
// Queueing

TEST(CanvasQueue, QueuedOnlyBeyondATenthOfAFrameFromTheAnchor) {
  CanvasEvents events;
  const auto canvas = makeCanvas(kFullHd, &events, kTinyCanvas);
  // With the blending thread held at the gate the queue stands still and can be inspected. The
  // gate is declared after the canvas and is therefore destroyed before it.
  BlendGate gate(*canvas);
  const cv::Mat frame = uniformFrame(cv::Size(8, 8));  // never looked at
  int x = 0, y = 0;
  bool atLimit = false, enlarge = false;
  canvas->offsetToView(x, y, atLimit, enlarge);
  // Before anything is queued the anchor lies a tenth of a frame plus one pixel from the start
  // point in both directions. A first frame at the start point is then 193 > 192 away, so it
  // passes the distance rule without a special case.
  EXPECT_EQ(canvas->anchor(), cv::Point(32 + 193, 32 + 109));
  EXPECT_TRUE(canvas->pushFrameToBlend(frame, x, y));  // 193 > 192
  gate.awaitEntered(1);                                // taken, held at the gate
  EXPECT_EQ(canvas->anchor(), cv::Point(32, 32));

  struct Case {
    cv::Point from;  // position relative to the anchor
    bool queued;
  };
  // Exactly a tenth of a frame, 192 or 108, is still too close, and one pixel more in either
  // direction is enough. The signs vary because the absolute distance counts.
  const Case cases[] = {{{192, 0}, false}, {{-192, 108}, false}, {{0, -108}, false},
                        {{193, 0}, true},  {{0, 109}, true},     {{-193, -109}, true}};
  // The cases build on each other: a queued frame becomes the new anchor and a refused one leaves
  // it alone. Each position is therefore taken relative to the anchor read just before the push.
  for (const Case& c : cases) {
    const cv::Point anchor = canvas->anchor();
    int px = anchor.x + c.from.x, py = anchor.y + c.from.y;
    EXPECT_EQ(canvas->pushFrameToBlend(frame, px, py), c.queued) << c.from;
    EXPECT_EQ(canvas->anchor(), c.queued ? cv::Point(px, py) : anchor);
  }
  // Only the three accepted cases wait; the very first frame was already taken by the blending
  // thread and no longer counts.
  EXPECT_EQ(canvas->waitingPositions().size(), 3u);
  gate.open();
}

TEST(CanvasQueue, ElevenWaitAndTheOldestGoesFirst) {
  const auto canvas = makeCanvas(kFullHd, nullptr, kTinyCanvas);
  BlendGate gate(*canvas);
  const cv::Mat frame = uniformFrame(cv::Size(8, 8));
  int x = -5000, y = 0;
  // This frame only occupies the blending thread. Waiting until it has reached the gate ensures
  // that it has left the queue before the twelve counted frames arrive.
  ASSERT_TRUE(canvas->pushFrameToBlend(frame, x, y));
  gate.awaitEntered(1);
  std::vector<cv::Point> expected;
  for (int i = 1; i <= 12; ++i) {
    int px = 1000 * i, py = 0;
    ASSERT_TRUE(canvas->pushFrameToBlend(frame, px, py));
    expected.emplace_back(px, py);
    // The twelfth push finds eleven frames waiting, so the one at x = 1000 is dropped and those at
    // 2000 to 12000 remain.
    if (expected.size() > 11) expected.erase(expected.begin());
    EXPECT_EQ(canvas->waitingPositions(), expected) << i;
  }
  // A frame too close to be queued still makes room.
  const cv::Point anchor = canvas->anchor();
  // At distance zero from the anchor the frame is refused, yet the oldest waiting frame is still
  // removed. The queue shrinks from eleven to ten and now begins at x = 3000.
  int px = anchor.x, py = anchor.y;
  EXPECT_FALSE(canvas->pushFrameToBlend(frame, px, py));
  expected.erase(expected.begin());
  EXPECT_EQ(canvas->waitingPositions(), expected);
  gate.open();
}

// A failed blend suspends the distance rule for the next frame, so that the gap it left can be
// filled from the same place. Once a frame has been blended there, a third push at an unchanged
// position is refused again. The blended event is counted for the failure as well as for the
// success.
TEST(CanvasQueue, AFailedBlendLetsTheNextFrameIn) {
  CanvasEvents events;
  const auto canvas = makeCanvas(kFrame, &events, kCanvas);
  int x = 100, y = 100;
  // A frame of another size cannot be placed: the blend fails.
  ASSERT_TRUE(canvas->pushFrameToBlend(uniformFrame(cv::Size(320, 240)), x, y));
  canvas->waitUntilBlended();
  EXPECT_EQ(events.blended, 1);
  EXPECT_TRUE(canvas->lastBlendFailed());
  // Not moved at all, and still queued.
  EXPECT_TRUE(canvas->pushFrameToBlend(uniformFrame(kFrame), x, y));
  EXPECT_FALSE(canvas->lastBlendFailed());  // cleared by queueing
  canvas->waitUntilBlended();
  EXPECT_EQ(events.blended, 2);
  EXPECT_FALSE(canvas->lastBlendFailed());
  EXPECT_FALSE(canvas->pushFrameToBlend(uniformFrame(kFrame), x, y));
  EXPECT_EQ(events.others, 0);
}

// ---------------------------------------------------------------------------
// Enlargement

TEST(CanvasEnlargement, AFrameLeftOfTheCanvasGrowsItByHalfItsWidth) {
  const auto canvas = makeCanvas(kFrame, nullptr, kCanvas);
  const ScanFrames& scan = scanFrames();
  const cv::Point start = kStart;
  HandOver handOver(*canvas);
  ASSERT_TRUE(handOver.hand(scan.at(scan.centre()), cv::Point(0, 0)).queued);
  // The first frame has to be finished before the gate is set up below; a closed gate would hold
  // it and this wait would not end. It also gives the snapshot some painted content to follow
  // through the enlargement.
  canvas->waitUntilBlended();
  const Snapshot before = snapshot(*canvas);

  // Two frames wait behind one held at the gate.
  BlendGate gate(*canvas);
  const cv::Mat waiting = scan.at(scan.centre() + cv::Point(200, 0));
  // The three positions are 200 pixels apart, more than a tenth of a frame (64), so each one is
  // accepted. The first is taken to the gate, which leaves x = 1680 and x = 1880 waiting.
  int wx = start.x + 200, wy = start.y;
  ASSERT_TRUE(canvas->pushFrameToBlend(waiting, wx, wy));
  gate.awaitEntered(1);
  wx = start.x + 400;
  ASSERT_TRUE(canvas->pushFrameToBlend(waiting, wx, wy));
  wx = start.x + 600;
  ASSERT_TRUE(canvas->pushFrameToBlend(waiting, wx, wy));
  const std::vector<cv::Point> waitingBefore = canvas->waitingPositions();
  const cv::Point anchorBefore = canvas->anchor();
  const uint64_t generationBefore = canvas->generation();

  // In registration coordinates this is -1285, which becomes canvas x = -5: five columns stick out
  // to the left, and that is enough to ask for an enlargement.
  int x = -5 - start.x, y = 0;
  bool atLimit = false, enlarge = false;
  canvas->offsetToView(x, y, atLimit, enlarge);
  EXPECT_EQ(cv::Point(x, y), cv::Point(-5, start.y));
  EXPECT_TRUE(enlarge);
  int cx = 0, cy = 0, cw = 0, ch = 0;
  // The box covers the converted positions, the start frame and the one at x = -5, and runs from 0
  // to 1920 after being cut. The frames pushed directly to 1480, 1680 and 1880 do not widen it
  // because they never went through offsetToView.
  canvas->getCropParams(cx, cy, cw, ch);  // cut to the canvas
  EXPECT_EQ(cv::Rect(cx, cy, cw, ch), cv::Rect(0, start.y, start.x + 640, 480));

  // Called while one frame is held at the gate and two are waiting. Everything expressed in canvas
  // coordinates has to move by the same 1280 pixels: the caller's position, the anchor, the
  // waiting frames and the origin used by offsetFromView. If one of them stayed behind, later
  // frames would land beside their content.
  canvas->expandImg(x, y);
  const int grown = 2 * 640;  // half the canvas's width, more than a frame
  EXPECT_EQ(cv::Point(x, y), cv::Point(grown - 5, start.y));
  EXPECT_EQ(canvas->generation(), generationBefore + 1);
  EXPECT_FALSE(canvas->enlarging());
  const CVxBlend::Layout layout = canvas->layout();
  EXPECT_EQ(cv::Size(layout.width, layout.height), cv::Size(6 * 640, 4 * 480));
  EXPECT_EQ(canvas->anchor(), anchorBefore + cv::Point(grown, 0));
  std::vector<cv::Point> moved = waitingBefore;
  for (cv::Point& p : moved) p.x += grown;
  EXPECT_EQ(canvas->waitingPositions(), moved);
  int rx = 0, ry = 0;
  canvas->offsetFromView(rx, ry);  // canvas (0, 0) in registration coordinates
  // The inverse conversion has to include the shift: canvas (0, 0) is now registered position
  // (-2560, -960). Registration coordinates therefore keep their meaning for the caller when the
  // canvas grows to the left.
  EXPECT_EQ(cv::Point(rx, ry), -start - cv::Point(grown, 0));

  // The old content must lie unchanged 1280 columns further right, and the new strip on the left
  // must be unpainted. If the strip's mask held anything, later blends would mix frames with
  // pixels that no frame has supplied.
  const Snapshot after = snapshot(*canvas);
  EXPECT_TRUE(
      sameBytes(after.image(cv::Rect(cv::Point(grown, 0), before.image.size())), before.image));
  EXPECT_TRUE(
      sameBytes(after.mask(cv::Rect(cv::Point(grown, 0), before.mask.size())), before.mask));
  EXPECT_EQ(cv::countNonZero(after.mask(cv::Rect(0, 0, grown, after.mask.rows))), 0);
  // The five columns cut off before are now inside the canvas, so the box starts at 1275 and is
  // 1925 wide. The recorded extent was thus kept in full and is cut only when it is asked for.
  canvas->getCropParams(cx, cy, cw, ch);
  EXPECT_EQ(cv::Rect(cx, cy, cw, ch), cv::Rect(grown - 5, start.y, start.x + 640 + 5, 480));
  gate.open();
}

// A side grows by a frame while the canvas is small, by half its length
// once that is more, and always far enough for the frame: the memory
// follows the mosaic, and a long scan copies its canvas only a few times.
TEST(CanvasEnlargement, EachOvershotSideGrowsAndOnlyLeftAndUpShift) {
  struct Case {
    cv::Size canvas;
    cv::Point at;
    cv::Size size;
    cv::Point shift;
  };
  const cv::Size small(1000, 800), large(4000, 3000);
  const Case cases[] = {
      {small, {0, 0}, {1000, 800}, {0, 0}},
      {small, {360, 320}, {1000, 800}, {0, 0}},  // fits exactly
      {small, {361, 0}, {1640, 800}, {0, 0}},    // a frame to the right
      {small, {0, 321}, {1000, 1280}, {0, 0}},   // a frame down
      {small, {-1, -1}, {1640, 1280}, {640, 480}},
      {small, {-1, 321}, {1640, 1280}, {640, 0}},
      {small, {2000, 0}, {2640, 800}, {0, 0}},  // beyond a frame: as far as it needs
      {small, {-1500, 0}, {2500, 800}, {1500, 0}},
      {large, {3361, -1}, {6000, 4500}, {0, 1500}},  // half of each side
  };
  for (const Case& c : cases) {
    const auto canvas = makeCanvas(kFrame, nullptr, c.canvas);
    // A side that is overshot grows by the largest of one frame, half the side and the overshoot
    // itself. At x = 361 the frame ends at 1001 on a canvas 1000 wide, and the growth is max(640,
    // 500, 1) = 640. At x = 2000 it ends at 2640, so the overshoot of 1640 wins. Growth to the
    // left or upwards is also the shift of the existing content.
    const CVxBlend::Growth g = canvas->calExtraOffset(c.at.x, c.at.y);
    EXPECT_EQ(g.size, c.size) << c.canvas << " " << c.at;
    EXPECT_EQ(g.shift, c.shift) << c.canvas << " " << c.at;
  }
}

TEST(CanvasEnlargement, AFailedAllocationLeavesAUsableCanvas) {
  CanvasEvents events;
  const auto canvas = makeCanvas(kFrame, &events, kCanvas);
  const ScanFrames& scan = scanFrames();
  const cv::Point start = kStart;
  ASSERT_TRUE(blendNow(*canvas, scan.at(scan.centre()), start));
  const Snapshot before = snapshot(*canvas);

  // With 0 the allocation made by the enlargement below fails; the later call with -1 lets
  // allocations succeed again.
  canvas->failAllocationAfterForTesting(0);
  int x = -5, y = start.y;
  // Written as try and catch so that the error code can be checked too. FAIL leaves the test if no
  // exception is thrown.
  try {
    canvas->expandImg(x, y);
    FAIL() << "the enlargement allocated";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsNoMem);
  }
  // After the failure each piece of state must read as if the enlargement had never been started:
  // flag, caller's position, generation, size and origin. A generation that had moved on without a
  // new layout would turn away frames whose coordinates are still right.
  EXPECT_FALSE(canvas->enlarging());
  EXPECT_EQ(cv::Point(x, y), cv::Point(-5, start.y));
  EXPECT_EQ(canvas->generation(), 0u);
  const CVxBlend::Layout layout = canvas->layout();
  EXPECT_EQ(cv::Size(layout.width, layout.height), kCanvas);
  int rx = 0, ry = 0;
  canvas->offsetFromView(rx, ry);
  EXPECT_EQ(cv::Point(rx, ry), -start);  // no extra offset

  // Content in place; the next blend and region copy succeed.
  const Snapshot kept = snapshot(*canvas);
  EXPECT_TRUE(sameBytes(kept.image, before.image));
  EXPECT_TRUE(sameBytes(kept.mask, before.mask));
  ASSERT_TRUE(
      blendNow(*canvas, scan.at(scan.centre() + cv::Point(300, 0)), start + cv::Point(300, 0)));
  // A row of 640 three-byte pixels takes 1920 bytes, already a multiple of four, so the buffer
  // needs no row padding and can be wrapped as a continuous matrix below.
  std::vector<uint8_t> pixels(640 * 480 * 3);
  EXPECT_TRUE(canvas->getData(pixels.data(), 640, 480, start.x, start.y, 640, 480));
  EXPECT_TRUE(sameBytes(cv::Mat(480, 640, CV_8UC3, pixels.data()),
                        snapshot(*canvas).image(cv::Rect(start, kFrame))));

  canvas->failAllocationAfterForTesting(-1);
  // The same variables can be used for a second attempt because the failure left them at (-5,
  // 960). The canvas now grows by 1280, which gives x = 1275, and the generation moves on by one.
  canvas->expandImg(x, y);
  EXPECT_EQ(cv::Point(x, y), cv::Point(2 * 640 - 5, start.y));
  EXPECT_EQ(canvas->generation(), 1u);
}

// ---------------------------------------------------------------------------
// Background, region copy, crop box

TEST(CanvasBackground, CheckerboardFromTheBottomLeft) {
  const auto canvas = makeCanvas(cv::Size(64, 64), nullptr, kTinyCanvas);
  for (const int type : {CV_8UC3, CV_8UC4}) {
    // The value 7 occurs in neither kind of square, so a pixel that was not written counts as
    // wrong.
    cv::Mat image(300, 300, type, cv::Scalar::all(7));
    canvas->fillBackground(image);
    // The squares measure 128 pixels and are counted from the bottom row: rows 172 to 299 form the
    // first band, 44 to 171 the second, and 0 to 43 are the cut remainder of the third. The
    // colours alternate from band to band, with grey at the bottom left.
    const auto grey = [](int row, int col) {
      if (row >= 172) return col <= 127 || col >= 256;
      if (row >= 44) return col >= 128 && col <= 255;
      return col <= 127 || col >= 256;
    };
    // Mismatches are counted and checked once, since a failure in each channel could otherwise
    // print 270,000 messages. The fourth channel has to carry the same value as the others.
    int wrong = 0;
    for (int r = 0; r < 300; ++r) {
      for (int c = 0; c < 300; ++c) {
        const uint8_t want = grey(r, c) ? 204 : 255;
        for (int ch = 0; ch < image.channels(); ++ch) {
          wrong += image.ptr<uint8_t>(r)[c * image.channels() + ch] != want;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "channels " << image.channels();
  }
}

TEST(CanvasBackground, BlackInModeTwoWhiteInOthers) {
  for (const int mode : {1, 2, 5}) {
    // The canvas is built directly in order to choose the background mode, the argument after the
    // start point.
    CVxBlend canvas(IMAGEPRO_RGB24, 64, 64, 64, 64, cv::Point(0, 0), mode, nullptr, nullptr);
    cv::Mat image(300, 300, CV_8UC3, cv::Scalar::all(7));
    canvas.fillBackground(image);
    EXPECT_TRUE(sameBytes(image, cv::Mat(300, 300, CV_8UC3, cv::Scalar::all(mode == 2 ? 0 : 255))))
        << mode;
  }
}

TEST(CanvasRegionCopy, OneColumnRowsArePaddedToFourBytes) {
  const auto canvas = makeCanvas(kFrame, nullptr, kCanvas);
  const ScanFrames& scan = scanFrames();
  ASSERT_TRUE(blendNow(*canvas, scan.at(scan.centre()), kStart));
  // Exactly three 4-byte rows: a wrong row length would write beyond them.
  std::vector<uint8_t> pixels(12, 0xEE);
  // A region of 2 x 6 is halved to 1 x 3. One pixel takes three bytes and each row is filled up to
  // four, so the rows start at bytes 0, 4 and 8. The fill byte must keep its initial 0xEE, which
  // shows that only pixel bytes are written.
  ASSERT_TRUE(canvas->getData(pixels.data(), 1, 3, kStart.x, kStart.y, 2, 6));
  cv::Mat expected;
  cv::resize(snapshot(*canvas).image(cv::Rect(kStart, cv::Size(2, 6))), expected, cv::Size(1, 3), 0,
             0, cv::INTER_AREA);
  for (int row = 0; row < 3; ++row) {
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(pixels[4 * row + ch], expected.at<cv::Vec3b>(row)[ch]);
    EXPECT_EQ(pixels[4 * row + 3], 0xEE) << "padding of row " << row;
  }
}

TEST(CanvasRegionCopy, ShrinkingUsesAreaAndEverythingElseCubic) {
  const auto canvas = makeCanvas(kFrame, nullptr, kCanvas);
  const ScanFrames& scan = scanFrames();
  ASSERT_TRUE(blendNow(*canvas, scan.at(scan.centre()), kStart));
  const cv::Rect from(kStart.x + 40, kStart.y + 40, 400, 300);
  const cv::Mat region = snapshot(*canvas).image(from);
  struct Case {
    cv::Size dst;
    int interpolation;
  };
  // The choice depends on the number of pixels, not on the two sides separately. The region has
  // 120,000; a destination of 1001 x 3 has 3,003 and counts as shrinking although it is wider.
  // With equal counts the cubic method is taken, which at the same size reproduces the source.
  const Case cases[] = {{{100, 75}, cv::INTER_AREA},    // the view at 25 %
                        {{399, 300}, cv::INTER_AREA},   // a column less
                        {{1001, 3}, cv::INTER_AREA},    // wider, but fewer pixels
                        {{400, 300}, cv::INTER_CUBIC},  // the same size: a copy
                        {{800, 600}, cv::INTER_CUBIC}};
  for (const Case& c : cases) {
    // Bytes per row, rounded up to a multiple of four. For 399 columns there are 1197 pixel bytes:
    // (399 * 24 + 31) / 32 = 300 in integer arithmetic, times 4 gives 1200. The matrix below needs
    // this step to find the start of each row.
    const size_t step = (c.dst.width * 24 + 31) / 32 * 4;
    std::vector<uint8_t> pixels(step * c.dst.height);
    ASSERT_TRUE(canvas->getData(pixels.data(), c.dst.width, c.dst.height, from.x, from.y,
                                from.width, from.height));
    cv::Mat expected;
    cv::resize(region, expected, c.dst, 0, 0, c.interpolation);
    EXPECT_TRUE(sameBytes(cv::Mat(c.dst, CV_8UC3, pixels.data(), step), expected)) << c.dst;
  }
}

TEST(CanvasRegionCopy, RefusesRegionsOutsideTheCanvasAndEmptySizes) {
  const auto canvas = makeCanvas(kFrame, nullptr, cv::Size(1000, 800));
  struct Case {
    const char* what;
    int dstW, dstH, x, y, w, h;
  };
  // The canvas is 1000 x 800, so 991 + 10 and 791 + 10 each pass the edge by one pixel. In the
  // last case 5 + 2147483647 does not fit in an int; a plain comparison of x + w with the width
  // could wrap to a negative number and let the region through.
  const Case cases[] = {
      {"left of the canvas", 10, 10, -1, 0, 10, 10},
      {"above the canvas", 10, 10, 0, -1, 10, 10},
      {"beyond the right edge", 10, 10, 991, 0, 10, 10},
      {"beyond the bottom edge", 10, 10, 0, 791, 10, 10},
      {"negative width", 10, 10, 0, 0, -10, 10},
      {"zero height", 10, 10, 0, 0, 10, 0},
      {"zero destination width", 0, 10, 0, 0, 10, 10},
      {"negative destination height", 10, -1, 0, 0, 10, 10},
      {"overflowing width", 10, 10, 5, 0, 2147483647, 10},
  };
  std::vector<uint8_t> pixels(10 * 10 * 4, 0xEE);
  for (const Case& c : cases) {
    EXPECT_FALSE(canvas->getData(pixels.data(), c.dstW, c.dstH, c.x, c.y, c.w, c.h)) << c.what;
  }
  // A refused call must leave the destination untouched; a partial copy would have replaced some
  // of the 0xEE bytes.
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == 0xEE; }));
  EXPECT_FALSE(canvas->getData(nullptr, 10, 10, 0, 0, 10, 10));
  EXPECT_TRUE(canvas->getData(pixels.data(), 10, 10, 990, 790, 10, 10));  // the last corner
  // Zero for both width and height stands for the whole canvas, whereas a zero height with a width
  // of 10 is refused above.
  EXPECT_TRUE(canvas->getData(pixels.data(), 10, 10, 0, 0, 0, 0));        // the whole canvas
}

TEST(CanvasCrop, BeforeAnyFrameTheStartFrame) {
  // Without a canvas size the helper makes one of 8 x 8 frames, 5120 x 3840, with the start point
  // at (2560, 1920). The box is one frame at that point even though nothing has been converted
  // yet.
  const auto canvas = makeCanvas(kFrame);
  int x = 0, y = 0, w = 0, h = 0;
  canvas->getCropParams(x, y, w, h);
  EXPECT_EQ(cv::Rect(x, y, w, h), cv::Rect(2560, 1920, 640, 480));
}

TEST(CanvasCrop, StaysInsideTheCanvas) {
  const auto canvas = makeCanvas(kFrame, nullptr, cv::Size(1280, 960));
  // Frames reported at the limit are recorded but never enlarge the canvas.
  for (const cv::Point registered : {cv::Point(0, 0), cv::Point(900, 700), cv::Point(-1500, -20)}) {
    // With the start point at (640, 480) the three frames begin at (640, 480), (1540, 1180) and
    // (-860, 460). Together they reach from -860 to 2180 and from 460 to 1660. Cut to 1280 x 960,
    // that leaves columns 0 to 1279 and rows 460 to 959, hence a height of 500.
    int x = registered.x, y = registered.y;
    bool atLimit = false, enlarge = false;
    canvas->offsetToView(x, y, atLimit, enlarge);
  }
  int x = 0, y = 0, w = 0, h = 0;
  canvas->getCropParams(x, y, w, h);
  EXPECT_EQ(cv::Rect(x, y, w, h), cv::Rect(0, 460, 1280, 500));
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
  // The box must be usable as a region without any adjustment, because getData refuses a region
  // that leaves the canvas.
  EXPECT_TRUE(canvas->getData(pixels.data(), w, h, x, y, w, h));
}

// ---------------------------------------------------------------------------
// Band count and erosion size

TEST(CanvasBands, MaximumFollowsTheFrameSize) {
  EXPECT_EQ(makeCanvas(kFullHd, nullptr, kTinyCanvas)->maxBands(), 6);
  EXPECT_EQ(makeCanvas(kFrame, nullptr, kTinyCanvas)->maxBands(), 4);
}

// The band count follows the width of the narrowest painted strip along a border: 127 gives 4
// bands and 128 gives 5. The size k always belongs to the band count as 4 * 2^bands, so 4 bands
// mean 64 and 6 bands mean 256. For the strip of 100 columns a darker frame (negative difference)
// costs one band, while a brighter one leaves the count as it is.
TEST(CanvasBands, FromTheNarrowestPaintedStrip) {
  const auto canvas = makeCanvas(kFullHd, nullptr, kTinyCanvas);
  struct Case {
    const char* what;
    cv::Rect painted;
    int diff;
    bool found;
    int bands, k;
  };
  const Case cases[] = {
      {"fully painted", {0, 0, 1920, 1080}, 0, false, 6, 256},
      {"left 100 columns", {0, 0, 100, 1080}, 0, true, 4, 64},
      {"left 100, darker frame", {0, 0, 100, 1080}, -3, true, 3, 32},
      {"left 100, brighter frame", {0, 0, 100, 1080}, 3, true, 4, 64},
      {"left 128 columns: width 127", {0, 0, 128, 1080}, 0, true, 4, 64},
      {"left 129 columns: width 128", {0, 0, 129, 1080}, 0, true, 5, 128},
      {"right 127 columns: width 128", {1793, 0, 127, 1080}, 0, true, 5, 128},
      {"right 100 columns: width 101", {1820, 0, 100, 1080}, 0, true, 4, 64},
      {"top 300 rows", {0, 0, 1920, 300}, 0, true, 5, 128},
      {"bottom 300 rows, brighter", {0, 780, 1920, 300}, 2, true, 6, 256},
      {"7-column strip: width 6", {0, 0, 7, 1080}, 0, true, 1, 8},
      {"2-column strip: width 1", {0, 0, 2, 1080}, -5, true, 1, 8},
      {"one painted corner pixel: zero distance", {0, 0, 1, 1}, 0, false, 1, 8},
      {"nothing painted", {0, 0, 0, 0}, 0, false, 6, 256},
      {"an island 300 from every side", {300, 300, 1320, 480}, 0, false, 6, 256},
      {"an island 20 from the top", {300, 20, 1320, 480}, 0, false, 2, 16},
  };
  for (const Case& c : cases) {
    cv::Mat mask = cv::Mat::zeros(kFullHd, CV_8U);
    mask(c.painted).setTo(255);
    // Both outputs are set even when the result is false, and the composition uses k in that case
    // too. False means that no strip along a border was found, as with a full mask, an empty one
    // or an island.
    int k = 0, bands = 0;
    EXPECT_EQ(canvas->calMinWidth(mask, k, bands, c.diff), c.found) << c.what;
    EXPECT_EQ(bands, c.bands) << c.what;
    EXPECT_EQ(k, c.k) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Search area, brightness difference, refinement

TEST(CanvasSearchArea, TheFirstOfEqualMaximaWins) {
  const auto canvas = makeCanvas(kFrame, nullptr, kTinyCanvas);
  // Two identical textured squares on whole tens of pixels, so that their
  // reductions are identical too.
  cv::Mat texture(120, 120, CV_8U);
  cv::randu(texture, 0, 256);
  const auto with = [&](std::vector<cv::Point> places) {
    cv::Mat image = cv::Mat::zeros(kFrame, CV_8U);
    for (const cv::Point& p : places) texture.copyTo(image(cv::Rect(p, texture.size())));
    return canvas->findSearchErea(image);
  };
  // Each square is first searched for alone to learn its result. With both present their scores
  // are equal, and the one at x = 100 must win although it lies lower in the image; the order of
  // the list only affects which is drawn first.
  const cv::Rect first = with({{100, 300}}), second = with({{400, 100}});
  EXPECT_EQ(first.size(), cv::Size(120, 120));  // R of 640 x 480
  EXPECT_NE(first, second);
  EXPECT_EQ(with({{100, 300}, {400, 100}}), first);
  // The window is found on a reduced image and moved in from the edge, so it may be off by up to
  // 20 pixels from the square that was drawn.
  EXPECT_LE(std::abs(first.x - 100), 20);
  EXPECT_LE(std::abs(first.y - 300), 20);
}

// On a flat image all positions score the same, so the first one, the top left corner, wins and is
// moved in by 10 pixels. Trying both 0 and 77 shows that brightness itself does not count as
// texture.
TEST(CanvasSearchArea, WithoutTextureTheCornerWindowMovedIn) {
  const auto canvas = makeCanvas(kFrame, nullptr, kTinyCanvas);
  EXPECT_EQ(canvas->findSearchErea(cv::Mat::zeros(kFrame, CV_8U)), cv::Rect(10, 10, 120, 120));
  EXPECT_EQ(canvas->findSearchErea(cv::Mat(kFrame, CV_8U, cv::Scalar(77))),
            cv::Rect(10, 10, 120, 120));
}

TEST(CanvasSearchArea, OnlySquaresPaintedAllOverCount) {
  const auto canvas = makeCanvas(kFrame, nullptr, kTinyCanvas);
  cv::Mat image = cv::Mat::zeros(kFrame, CV_8U), painted = cv::Mat::zeros(kFrame, CV_8U);
  // Values from 95 to 105, as the upper bound of randu is exclusive. The texture changes by at
  // most 10 from pixel to pixel, while the step at column 300 drops by about 100 and dominates the
  // score.
  cv::randu(image(cv::Rect(0, 0, 300, 480)), 95, 106);  // faint texture on bright glass
  painted(cv::Rect(0, 0, 300, 480)).setTo(255);
  // The step to unpainted (zero) pixels is the strongest Laplacian of all:
  // without the mask the square lies across it.
  const cv::Rect unmasked = canvas->findSearchErea(image);
  // Without a mask the chosen square straddles column 300; with it, the square has to end at least
  // 10 pixels before that column.
  EXPECT_GT(unmasked.br().x, 300);
  EXPECT_LT(unmasked.x, 300);
  const cv::Rect masked = canvas->findSearchErea(image, painted);
  ASSERT_FALSE(masked.empty());
  EXPECT_LE(masked.br().x + 10, 300);
  // Painted but flat, or nothing painted: no square at all.
  EXPECT_TRUE(canvas->findSearchErea(cv::Mat(kFrame, CV_8U, cv::Scalar(90)), painted).empty());
  EXPECT_TRUE(canvas->findSearchErea(image, cv::Mat::zeros(kFrame, CV_8U)).empty());
}

// V of HSV averaged over the painted pixels, written out with OpenCV.
double meanV(const cv::Mat& rgb, const cv::Mat& mask) {
  cv::Mat hsv;
  // V is the largest of the three channels, so it makes no difference that the constant names BGR
  // while the data is RGB. With an empty mask cv::mean returns zero.
  cv::cvtColor(rgb, hsv, cv::COLOR_BGR2HSV);
  std::vector<cv::Mat> planes;
  cv::split(hsv, planes);
  return cv::mean(planes[2], mask)[0];
}

TEST(CanvasBrightness, FrameMinusCanvasOverThePaintedPixels) {
  const auto canvas = makeCanvas(kFrame, nullptr, kTinyCanvas);
  const ScanFrames& scan = scanFrames();
  const cv::Mat patch = scan.at(scan.centre());
  cv::Mat brighter;
  // The conversion clips at 255, so bright pixels gain less than a tenth. That is why the check
  // below asks for 8 % and not for the full 10 %.
  patch.convertTo(brighter, CV_8UC3, 1.1);
  cv::Mat mask = cv::Mat::zeros(kFrame, CV_8U);
  mask(cv::Rect(0, 0, 300, 480)).setTo(255);
  int diff = 0;
  canvas->diffBrightness(patch, brighter, mask, diff);
  const double expected = meanV(brighter, mask) - meanV(patch, mask);
  EXPECT_EQ(diff, static_cast<int>(std::trunc(expected)));
  EXPECT_GE(diff, static_cast<int>(0.08 * meanV(patch, mask)));
  canvas->diffBrightness(brighter, patch, mask, diff);
  // The difference is cut towards zero, so swapping the images changes only the sign: 9.7 gives 9
  // and -9.7 gives -9. Rounding down would give -10 for the second.
  EXPECT_EQ(diff, static_cast<int>(std::trunc(-expected)));
  // Without painted pixels there is nothing to compare. The result must be set to 0 and not keep
  // the value of the previous call.
  canvas->diffBrightness(patch, brighter, cv::Mat::zeros(kFrame, CV_8U), diff);
  EXPECT_EQ(diff, 0);
}

// A painted canvas patch around the frame at `place` on the specimen, for
// the refinement: painted where `painted` says, background elsewhere.
struct RefinementCase {
  cv::Mat patch, mask, frame;
};
RefinementCase refinementCase(cv::Point canvasAt, cv::Point frameAt, cv::Rect painted) {
  const ScanFrames& scan = scanFrames();
  RefinementCase c;
  c.patch = cv::Mat(kFrame, CV_8UC3, cv::Scalar::all(255));
  c.mask = cv::Mat::zeros(kFrame, CV_8U);
  // The patch is a little brighter than normal (1.02) and the frame a little darker (0.98), so the
  // refinement has to find the displacement despite a difference in brightness of about 4 %.
  scan.at(canvasAt, 1.02, 7)(painted).copyTo(c.patch(painted));
  c.mask(painted).setTo(255);
  c.frame = scan.at(frameAt, 0.98, 8);
  return c;
}

TEST(CanvasRefinement, CorrectsAMisplacedFrame) {
  const auto canvas = makeCanvas(kFrame, nullptr, kTinyCanvas);
  const cv::Point truth = scanFrames().centre();
  for (const cv::Rect painted : {cv::Rect(0, 0, 640, 480), cv::Rect(0, 0, 400, 480),
                                 cv::Rect(0, 0, 640, 200), cv::Rect(200, 150, 440, 330)}) {
    // The frame handed over at (3, -2) from where it belongs: the patch
    // read there shows the specimen at truth + (3, -2).
    const RefinementCase c = refinementCase(truth + cv::Point(3, -2), truth, painted);
    int x = 1003, y = 998;
    bool ok = true;
    EXPECT_TRUE(canvas->reCheck(c.patch, c.frame, c.mask, x, y, ok)) << painted;
    EXPECT_TRUE(ok) << painted;
    EXPECT_EQ(cv::Point(x, y), cv::Point(1000, 1000)) << painted;
  }
}

TEST(CanvasRefinement, LeavesWellPlacedFramesWhereTheyAre) {
  const auto canvas = makeCanvas(kFrame, nullptr, kTinyCanvas);
  struct Case {
    cv::Point place;
    cv::Rect painted;
  };
  // In the last three one corner slides off across a flat part of the
  // square; the mean of the moves would shift the frame by 1 or 2 pixels.
  const cv::Rect bottomRight(240, 180, 400, 300);
  const Case cases[] = {{scanFrames().centre(), {0, 0, 640, 480}},
                        {{110, 1050}, bottomRight},
                        {{190, 1110}, bottomRight},
                        {{190, 1170}, bottomRight}};
  for (const Case& c : cases) {
    // Patch and frame show the same place, so the right move is zero. The return value tells
    // whether the position was changed and must be false, while ok stays true because the contents
    // match.
    const RefinementCase r = refinementCase(c.place, c.place, c.painted);
    int x = 1000, y = 1000;
    bool ok = true;
    EXPECT_FALSE(canvas->reCheck(r.patch, r.frame, r.mask, x, y, ok)) << c.place;
    EXPECT_TRUE(ok) << c.place;
    EXPECT_EQ(cv::Point(x, y), cv::Point(1000, 1000)) << c.place;
  }
}

// Without texture there is nothing to track, and that is not an error: ok stays true and the
// position is returned as it came in. The blend can then go on at the place where the frame was
// handed over.
TEST(CanvasRefinement, FlatContentIsNotRefined) {
  const auto canvas = makeCanvas(kFrame, nullptr, kTinyCanvas);
  const cv::Mat flat = uniformFrame(kFrame, 180);
  const cv::Mat mask(kFrame, CV_8U, cv::Scalar(255));
  int x = 1003, y = 998;
  bool ok = true;
  EXPECT_FALSE(canvas->reCheck(flat, flat, mask, x, y, ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(cv::Point(x, y), cv::Point(1003, 998));
}

// High-contrast blocks: unrelated draws track with a large error.
cv::Mat randomBlocks(uint64_t seed) {
  // A fixed seed gives the same blocks on each run, and different seeds give unrelated images.
  cv::RNG rng(seed);
  cv::Mat small(kFrame.height / 8, kFrame.width / 8, CV_8UC3);
  // The upper bound is exclusive, so each channel draws 0 or 1 and becomes 0 or 255. Enlarging 80
  // x 60 cells by nearest neighbour makes blocks of 8 x 8 pixels, and the small blur softens their
  // edges slightly.
  rng.fill(small, cv::RNG::UNIFORM, 0, 2);
  small *= 255;
  cv::Mat blocks;
  cv::resize(small, blocks, kFrame, 0, 0, cv::INTER_NEAREST);
  cv::GaussianBlur(blocks, blocks, cv::Size(3, 3), 0);
  return blocks;
}

TEST(CanvasRefinement, UnrelatedContentFailsTheBlend) {
  CanvasEvents events;
  const auto canvas = makeCanvas(kFrame, &events, kCanvas);
  const cv::Mat painted = randomBlocks(1), unrelated = randomBlocks(2);
  const cv::Mat mask(kFrame, CV_8U, cv::Scalar(255));
  int x = 1000, y = 1000;
  bool ok = true;
  // Here the return value is true and ok is false: tracking gave a result, but its error is too
  // large to believe. blend must then give up before anything is written, which the snapshot
  // comparison checks.
  EXPECT_TRUE(canvas->reCheck(painted, unrelated, mask, x, y, ok));
  EXPECT_FALSE(ok);

  const cv::Point at = kStart;
  ASSERT_TRUE(blendNow(*canvas, painted, at));
  const Snapshot before = snapshot(*canvas);
  EXPECT_FALSE(blendNow(*canvas, unrelated, at));
  EXPECT_TRUE(sameBytes(snapshot(*canvas).image, before.image));

  // On the blending thread the failure lets the next frame through.
  int qx = at.x, qy = at.y;
  ASSERT_TRUE(canvas->pushFrameToBlend(unrelated, qx, qy));
  canvas->waitUntilBlended();
  EXPECT_TRUE(canvas->lastBlendFailed());
  // The position has not changed since the last push, so this frame can enter the queue only
  // because the previous blend failed.
  EXPECT_TRUE(canvas->pushFrameToBlend(unrelated, qx, qy));
  canvas->waitUntilBlended();
  EXPECT_EQ(events.blended, 2);
}

// ---------------------------------------------------------------------------
// Composition and whole blends

TEST(CanvasBlend, AFrameOnUnpaintedCanvasIsWrittenAsItIs) {
  const auto canvas = makeCanvas(kFrame);
  const ScanFrames& scan = scanFrames();
  const cv::Mat frame = scan.at(scan.centre());
  const cv::Point at(2560, 1920);
  const Snapshot before = snapshot(*canvas);
  ASSERT_TRUE(blendNow(*canvas, frame, at));
  const Snapshot after = snapshot(*canvas);
  // No painted pixel lies under the frame, so there is nothing to mix and the bytes must be
  // identical. Running them through the bands could change them by rounding.
  EXPECT_TRUE(sameBytes(after.image(cv::Rect(at, kFrame)), frame));
  EXPECT_EQ(cv::countNonZero(after.mask), 640 * 480);
  EXPECT_EQ(cv::countNonZero(after.mask(cv::Rect(at, kFrame))), 640 * 480);
  // Everything around it keeps the background.
  cv::Mat outside = after.image.clone(), expected = before.image.clone();
  // Clearing the frame's own area in both copies leaves just the surroundings to be compared.
  outside(cv::Rect(at, kFrame)).setTo(0);
  expected(cv::Rect(at, kFrame)).setTo(0);
  EXPECT_TRUE(sameBytes(outside, expected));
}

TEST(CanvasBlend, AFrameFittingTheCanvasExactlyIsBlended) {
  const auto canvas = makeCanvas(kFrame, nullptr, cv::Size(1000, 800));
  const cv::Mat frame = uniformFrame(kFrame, 90);
  // The name is to be read as a question whose answer is true for a position that does not fit. At
  // (360, 320) the frame ends exactly at 1000 x 800 and fits; one pixel further in either
  // direction it does not.
  EXPECT_FALSE(canvas->isOffsetInValid(360, 320));
  EXPECT_TRUE(canvas->isOffsetInValid(361, 320));
  EXPECT_TRUE(canvas->isOffsetInValid(360, 321));
  EXPECT_TRUE(canvas->isOffsetInValid(-1, 0));
  EXPECT_TRUE(blendNow(*canvas, frame, cv::Point(360, 320)));
  EXPECT_TRUE(sameBytes(snapshot(*canvas).image(cv::Rect(360, 320, 640, 480)), frame));
  EXPECT_FALSE(blendNow(*canvas, frame, cv::Point(361, 320)));
  // An empty frame and one of the wrong size are turned down with false and raise no exception on
  // the calling thread.
  EXPECT_FALSE(blendNow(*canvas, cv::Mat(), cv::Point(0, 0)));
  EXPECT_FALSE(blendNow(*canvas, uniformFrame(cv::Size(320, 240)), cv::Point(0, 0)));
}

// Where a part `own` (frame coordinates) of `frame` best matches the canvas
// `image` near the place `at`, relative to that place: (0, 0) when the
// frame was written at `at`.
cv::Point foundAt(const cv::Mat& image, const cv::Mat& frame, cv::Rect own, cv::Point at) {
  constexpr int kSearch = 6;
  // The search window extends the part by 6 pixels on each side and has to lie inside the image,
  // as OpenCV rejects a region beyond it. The match gives 13 x 13 scores, and the middle one, (6,
  // 6), stands for no displacement.
  const cv::Rect search(at + own.tl() - cv::Point(kSearch, kSearch),
                        own.size() + cv::Size(2 * kSearch, 2 * kSearch));
  cv::Mat score;
  // Squared differences: the smallest value is the best match, so the minimum is read and not the
  // maximum.
  cv::matchTemplate(image(search), frame(own), score, cv::TM_SQDIFF);
  cv::Point least;
  cv::minMaxLoc(score, nullptr, nullptr, &least);
  return least - cv::Point(kSearch, kSearch);
}

// A frame handed over at the canvas's bottom edge whose refinement would
// move it 2 pixels further down is blended where it was handed over: the
// canvas was enlarged for that place, and the frame is not lost for it.
TEST(CanvasBlend, ARefinementPastTheCanvasEdgeKeepsTheFrameWhereItWasHandedOver) {
  const auto canvas = makeCanvas(kFrame, nullptr, cv::Size(1000, 600));
  const ScanFrames& scan = scanFrames();
  const cv::Point origin = scan.centre() - cv::Point(200, 120);
  ASSERT_TRUE(blendNow(*canvas, scan.at(origin), cv::Point(0, 0)));
  // Belongs at (200, 122); the canvas ends at row 600.
  const cv::Mat frame = scan.at(origin + cv::Point(200, 122), 1.0, 2);
  // Placed at row 120 the frame ends exactly at row 600, the canvas's height. The refinement asks
  // for row 122, which would end at 602. The frame has to stay at 120 and be blended, not refused.
  ASSERT_TRUE(blendNow(*canvas, frame, cv::Point(200, 120)));
  const Snapshot s = snapshot(*canvas);
  EXPECT_EQ(cv::countNonZero(s.mask(cv::Rect(200, 120, 640, 480))), 640 * 480);
  // The part compared lands on canvas rows 500 to 579, below the first frame, which ended at row
  // 480. The pixels there come from the second frame, so the match shows where that one was
  // written.
  EXPECT_EQ(foundAt(s.image, frame, cv::Rect(200, 380, 400, 80), cv::Point(200, 120)),
            cv::Point(0, 0));

  // Away from the edge the same correction is made.
  const auto roomy = makeCanvas(kFrame, nullptr, cv::Size(1000, 700));
  ASSERT_TRUE(blendNow(*roomy, scan.at(origin), cv::Point(0, 0)));
  ASSERT_TRUE(blendNow(*roomy, frame, cv::Point(200, 120)));
  const Snapshot r = snapshot(*roomy);
  EXPECT_EQ(cv::countNonZero(r.mask(cv::Rect(200, 122, 640, 480))), 640 * 480);
  EXPECT_EQ(foundAt(r.image, frame, cv::Rect(200, 380, 400, 80), cv::Point(200, 122)),
            cv::Point(0, 0));
}

TEST(CanvasBlend, AFourChannelCanvasStoresOpaquePixels) {
  CVxBlend canvas(IMAGEPRO_RGB32, 640, 480, 1280, 960, cv::Point(640, 480), 2, nullptr, nullptr);
  const ScanFrames& scan = scanFrames();
  const cv::Mat frame = scan.at(scan.centre());
  ASSERT_TRUE(blendNow(canvas, frame, cv::Point(100, 50)));
  const Snapshot s = snapshot(canvas);
  ASSERT_EQ(s.image.type(), CV_8UC4);
  cv::Mat expected;
  // The frame itself has three channels; the fourth is added when it is stored and must be 255.
  // The unpainted black background keeps 0 in all four.
  cv::cvtColor(frame, expected, cv::COLOR_RGB2RGBA);
  EXPECT_TRUE(sameBytes(s.image(cv::Rect(100, 50, 640, 480)), expected));
  EXPECT_EQ(s.image.at<cv::Vec4b>(0, 0), cv::Vec4b(0, 0, 0, 0));  // background 2: black
  // Patches come back with three channels; the view gets four bytes a pixel.
  cv::Mat patch, mask;
  ASSERT_TRUE(canvas.readAndWrite(patch, mask, 100, 50, true, canvas.generation()));
  EXPECT_TRUE(sameBytes(patch, frame));
  std::vector<uint8_t> pixels(3 * 4 * 2);
  // Rows of four-byte pixels are multiples of four by themselves, so 3 x 2 pixels fill exactly 24
  // bytes.
  ASSERT_TRUE(canvas.getData(pixels.data(), 3, 2, 100, 50, 3, 2));
  EXPECT_TRUE(sameBytes(cv::Mat(2, 3, CV_8UC4, pixels.data()), expected(cv::Rect(0, 0, 3, 2))));
}

// fillOverlapArea written out with OpenCV: HSV brightness, cv::erode and
// the blender.
cv::Mat composedByHand(const CVxBlend& canvas, const cv::Mat& patch, const cv::Mat& mask,
                       const cv::Mat& frame) {
  // Cut towards zero in the same way as diffBrightness does it; a rounded value could change the
  // sign case and with it the number of bands.
  const int diff = static_cast<int>(std::trunc(meanV(frame, mask) - meanV(patch, mask)));
  int k = 0, bands = 0;
  // The weights are cloned because assigning a cv::Mat shares its pixels, and clearing the middle
  // below would otherwise alter the caller's mask.
  cv::Mat left = patch, weights = mask.clone();
  if (canvas.calMinWidth(mask, k, bands, diff)) {
    // A painted strip touches the border. Multiplying by the mask, scaled to 0 or 1, turns the
    // unpainted background of the patch black, so that its colour is not carried into the bands.
    cv::Mat scale;
    cv::cvtColor(mask, scale, cv::COLOR_GRAY2BGR);
    scale.convertTo(scale, CV_32FC3, 1.0 / 255);
    cv::Mat wide;
    patch.convertTo(wide, CV_32FC3);
    cv::multiply(wide, scale, wide);
    wide.convertTo(left, CV_8UC3);
    // Eroding with a k x k square pulls the painted area's inner edge back by about k / 2 and puts
    // the seam inside known pixels. The default border value counts pixels outside the image as
    // painted, so the area is not eroded from the image's own border.
    cv::erode(mask, weights, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)),
              cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  } else {
    // No strip was found, so the canvas keeps its weight in a margin of k / 2 and the frame takes
    // the middle. For k = 64 and a 640 x 480 frame the cleared part starts at (32, 32) and
    // measures 576 x 416.
    weights(cv::Rect(k / 2, k / 2, mask.cols - k, mask.rows - k)).setTo(0);
  }
  cv::Mat out;
  CVxMultiBandBlend(left, frame, weights, bands).blend().convertTo(out, CV_8UC3);
  return out;
}

TEST(CanvasBlend, CompositionEqualsTheStepsWrittenOut) {
  const auto canvas = makeCanvas(kFrame, nullptr, kTinyCanvas);
  const ScanFrames& scan = scanFrames();
  const cv::Point truth = scan.centre();
  const cv::Mat frame = scan.at(truth, 1.05, 3);
  // An L-shaped painted area reaching the border, one painted all round,
  // and a blob that touches no border.
  std::vector<cv::Mat> masks(3, cv::Mat());
  masks[0] = cv::Mat::zeros(kFrame, CV_8U);
  masks[0](cv::Rect(0, 0, 250, 480)).setTo(255);
  masks[0](cv::Rect(0, 0, 640, 150)).setTo(255);
  masks[1] = cv::Mat(kFrame, CV_8U, cv::Scalar(255));
  masks[1](cv::Rect(200, 150, 100, 100)).setTo(0);
  masks[2] = cv::Mat::zeros(kFrame, CV_8U);
  cv::circle(masks[2], cv::Point(320, 240), 150, cv::Scalar(255), cv::FILLED);
  for (size_t i = 0; i < masks.size(); ++i) {
    const cv::Mat patch = scan.at(truth, 0.95, 4);
    cv::Mat out;
    canvas->fillOverlapArea(patch, masks[i], frame, out);
    // The circle covers columns 170 to 470 and rows 90 to 390 and thus reaches no border. In that
    // case the new frame replaces the patch as it is, without blending.
    const cv::Mat expected =
        i == 2 ? frame : composedByHand(*canvas, patch, masks[i], frame);  // no corner painted
    EXPECT_TRUE(sameBytes(out, expected)) << "mask " << i;
  }
}

TEST(CanvasBlend, RefinedFrameIsWrittenAtItsTruePlace) {
  CanvasEvents events;
  const auto canvas = makeCanvas(kFrame, &events);
  const ScanFrames& scan = scanFrames();
  const cv::Point first = scan.centre() - cv::Point(200, 150), start(2560, 1920);
  ASSERT_TRUE(blendNow(*canvas, scan.at(first, 1.0, 1), start));
  // Handed over 3 right and 2 up of where it belongs.
  const cv::Point truth = first + cv::Point(200, 150);
  const cv::Point belongs = start + cv::Point(200, 150);
  const cv::Mat frame = scan.at(truth, 1.03, 2);
  ASSERT_TRUE(blendNow(*canvas, frame, belongs + cv::Point(3, -2)));

  // Where the frame alone was written, far from the first frame, its
  // pixels lie where it belongs.
  EXPECT_EQ(foundAt(snapshot(*canvas).image, frame, cv::Rect(480, 360, 140, 100), belongs),
            cv::Point(0, 0));
}

TEST(CanvasBlend, SeamsAreAThirdOfAPlainPaste) {
  const auto canvas = makeCanvas(kFrame);
  const ScanFrames& scan = scanFrames();
  // A serpentine of 640 x 480 frames a quarter frame apart, rows half a
  // frame apart, gains within 5 %.
  std::vector<cv::Point> places;
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < 6; ++i) {
      // Every second row is walked backwards, so the step from one row to the next is purely
      // vertical and consecutive frames always overlap.
      const int column = row % 2 == 0 ? i : 5 - i;
      places.emplace_back(40 + 160 * column, 40 + 240 * row);
    }
  }
  HandOver handOver(*canvas);
  std::vector<cv::Mat> pasted;
  std::vector<cv::Point2d> pastedAt;
  const cv::Point start(2560, 1920);
  for (size_t i = 0; i < places.size(); ++i) {
    const double gain = 1.0 + 0.05 * std::sin(1.7 * static_cast<double>(i));
    const cv::Mat frame = scan.at(places[i], gain, 10 + i);
    const HandOver::Result r = handOver.hand(frame, places[i] - places[0]);
    ASSERT_FALSE(r.atLimit);
    // Frames that are not queued are left out of the plain paste too, so both panoramas are made
    // of the same frames and differ only in how they were joined.
    if (!r.queued) continue;
    // Waiting after each frame keeps the queue from overflowing and ties a failure to the frame
    // that caused it.
    canvas->waitUntilBlended();
    ASSERT_FALSE(canvas->lastBlendFailed()) << i;
    pasted.push_back(frame);
    pastedAt.emplace_back(r.at);
  }
  EXPECT_GE(pasted.size(), 8u);

  int cx = 0, cy = 0, cw = 0, ch = 0;
  canvas->getCropParams(cx, cy, cw, ch);
  const cv::Rect crop(cx, cy, cw, ch);
  const Snapshot all = snapshot(*canvas);
  const cv::Mat panorama = all.image(crop), painted = all.mask(crop);
  // The place on the specimen shown by the crop's top left pixel: the canvas start point shows
  // places[0], and the crop begins at crop.tl().
  const cv::Point2d origin = cv::Point2d(places[0] - start) + cv::Point2d(crop.tl());
  std::vector<cv::Rect2d> rects;
  for (cv::Point2d& at : pastedAt) {
    // Canvas positions become positions within the crop, the coordinates that the seam measure and
    // the plain paste both work in.
    at -= cv::Point2d(crop.tl());
    rects.emplace_back(at, cv::Size2d(kFrame));
  }
  const double ours =
      imagegen::seamStep95(panorama, scan.scan().specimen(), origin, rects, painted);
  cv::Mat plainPainted;
  const cv::Mat plain = imagegen::plainPaste(pasted, pastedAt, crop.size(), &plainPainted);
  const double reference =
      imagegen::seamStep95(plain, scan.scan().specimen(), origin, rects, plainPainted);
  // Makes sure that the plain paste has clear seams at all; otherwise a third of its value would
  // be a meaningless bound.
  EXPECT_GT(reference, 3.0);
  EXPECT_LE(ours, reference / 3) << "ours " << ours << ", plain paste " << reference;

  const imagegen::PlacementError placement =
      imagegen::placementError(panorama, scan.scan().specimen(), origin, painted);
  // A minimum number of tiles is required because a maximum error taken over few or no tiles would
  // say little about the placement.
  EXPECT_GT(placement.tiles, 100);
  EXPECT_LE(placement.max, 1.0);
}

// ---------------------------------------------------------------------------
// Faults

TEST(CanvasFaults, AWriteBackAfterAnEnlargementFails) {
  const auto canvas = makeCanvas(kFrame, nullptr, kCanvas);
  const cv::Point at = kStart;
  const uint64_t generation = canvas->generation();
  cv::Mat patch, mask;
  ASSERT_TRUE(canvas->readAndWrite(patch, mask, at.x, at.y, true, generation));
  int x = -5, y = 0;
  // The canvas grows to the left, so the old position (1280, 960) still lies inside it and a check
  // of the bounds would accept it. Only the generation shows that the position now belongs to
  // other content.
  canvas->expandImg(x, y);  // starts and ends between the read and the write-back
  ASSERT_FALSE(canvas->enlarging());
  patch.setTo(cv::Scalar(1, 2, 3));
  mask.setTo(255);
  EXPECT_FALSE(canvas->readAndWrite(patch, mask, at.x, at.y, false, generation));
  EXPECT_FALSE(canvas->readAndWrite(patch, mask, at.x, at.y, true, generation));
  // The refused write must not have touched the mask. The same call with the current generation
  // then succeeds, so nothing but the outdated number stood in its way.
  EXPECT_EQ(cv::countNonZero(snapshot(*canvas).mask), 0);
  EXPECT_TRUE(canvas->readAndWrite(patch, mask, at.x, at.y, false, canvas->generation()));
}

// A frame taken at the old coordinates when the canvas grows: its first
// attempt fails (the generation moved on) and writes nothing; it is then
// blended at its moved place, once, and not at the old one.
TEST(CanvasFaults, AnEnlargementWhileAFrameIsInWorkBlendsItAtItsNewPlace) {
  CanvasEvents events;
  const auto canvas = makeCanvas(kFrame, &events, kCanvas);
  const ScanFrames& scan = scanFrames();
  BlendGate gate(*canvas);
  const cv::Mat frame = scan.at(scan.centre());
  int x = kStart.x, y = kStart.y;
  ASSERT_TRUE(canvas->pushFrameToBlend(frame, x, y));
  gate.awaitEntered(1);  // taken at the old coordinates
  int ex = -5, ey = 0;
  canvas->expandImg(ex, ey);
  const uint64_t grown = canvas->generation();
  gate.open();
  canvas->waitUntilBlended();
  // One event for the frame, although it was attempted twice; the first attempt must not be
  // reported as a failure either.
  EXPECT_EQ(events.blended, 1);
  EXPECT_FALSE(canvas->lastBlendFailed());
  const Snapshot s = snapshot(*canvas);
  const cv::Rect moved(kStart + cv::Point(kCanvas.width / 2, 0), kFrame);
  // The whole mask and the moved area hold the same number of painted pixels. Together the two
  // checks rule out a second copy at the old place, x = 1280, while the frame belongs at x = 2560.
  EXPECT_EQ(cv::countNonZero(s.mask), moved.area());
  EXPECT_EQ(cv::countNonZero(s.mask(moved)), moved.area());
  EXPECT_TRUE(sameBytes(s.image(moved), frame));
  EXPECT_EQ(canvas->generation(), grown);
}

TEST(CanvasFaults, AnExceptionOnTheBlendingThreadFailsOneFrame) {
  const ScanFrames& scan = scanFrames();
  const cv::Mat frame = scan.at(scan.centre());
  struct Case {
    const char* what;
    std::function<void()> fault;
  };
  // The last case throws an int, which is not derived from std::exception, so a handler for that
  // class alone would miss it. An exception that leaves a thread's function ends the whole
  // program.
  const Case cases[] = {
      {"OpenCV error", [] { CV_Error(cv::Error::StsError, "injected"); }},
      {"lack of memory", [] { throw std::bad_alloc(); }},
      {"broken blender contract",
       [] {
         CVxMultiBandBlend(cv::Mat(4, 4, CV_8UC3), cv::Mat(5, 5, CV_8UC3), cv::Mat(4, 4, CV_8U), 1)
             .blend();
       }},
      {"anything", [] { throw 42; }},
  };
  for (const Case& c : cases) {
    CanvasEvents events;
    // Declared before the canvas and therefore destroyed after it, since the hook holds a
    // reference to the counter. It is atomic because the hook runs on the blending thread.
    std::atomic<int> taken{0};
    const auto canvas = makeCanvas(kFrame, &events, cv::Size(1280, 960));
    canvas->setBlendHookForTesting([&taken, fault = c.fault] {
      // Just the first frame meets the fault; the second passes the same hook undisturbed.
      if (taken++ == 0) fault();
    });
    int x = 100, y = 100;
    ASSERT_TRUE(canvas->pushFrameToBlend(frame, x, y));
    canvas->waitUntilBlended();
    EXPECT_EQ(events.blended, 1) << c.what;
    EXPECT_TRUE(canvas->lastBlendFailed()) << c.what;
    EXPECT_EQ(cv::countNonZero(snapshot(*canvas).mask), 0) << c.what;

    // The thread lives on: the next frame (let through by the failure) is
    // blended.
    ASSERT_TRUE(canvas->pushFrameToBlend(frame, x, y)) << c.what;
    canvas->waitUntilBlended();
    EXPECT_EQ(events.blended, 2) << c.what;
    EXPECT_FALSE(canvas->lastBlendFailed()) << c.what;
    // The bytes equal the frame exactly only if the failed attempt painted nothing, as an overlap
    // with painted pixels would have been blended.
    EXPECT_TRUE(sameBytes(snapshot(*canvas).image(cv::Rect(x, y, 640, 480)), frame)) << c.what;
  }
}

TEST(CanvasFaults, TheFlushFrameIsBlendedBeforeTheWaitEnds) {
  CanvasEvents events;
  const auto canvas = makeCanvas(kFrame, &events);
  const ScanFrames& scan = scanFrames();
  HandOver handOver(*canvas);
  const cv::Point first = scan.centre() - cv::Point(150, 0);
  // Moving less than half a frame, then stopping: the frame after the stop
  // qualifies and is queued.
  std::vector<bool> queued;
  // The moves add up to 300, below the 320 of half a frame, so the second to fourth frames do not
  // qualify. The fifth has not moved since the fourth and does. It is 300 from the anchor, more
  // than a tenth of a frame, and is therefore also accepted by the queue.
  for (const int x : {0, 100, 200, 300, 300}) {
    const cv::Point at = first + cv::Point(x, 0);
    queued.push_back(handOver.hand(scan.at(at, 1.0, x + 1), at - first).queued);
  }
  EXPECT_EQ(queued, (std::vector<bool>{true, false, false, false, true}));
  canvas->waitUntilBlended();
  EXPECT_TRUE(canvas->waitingPositions().empty());
  EXPECT_EQ(events.blended, 2);
  EXPECT_EQ(events.others, 0);
  EXPECT_FALSE(canvas->lastBlendFailed());
  const Snapshot s = snapshot(*canvas);
  // Two frames 300 pixels apart cover 640 + 300 = 940 columns. If the last frame had been dropped
  // or were still waiting, only 640 would be painted.
  EXPECT_EQ(cv::countNonZero(s.mask), 940 * 480);
  EXPECT_EQ(cv::countNonZero(s.mask(cv::Rect(2560 + 300, 1920, 640, 480))), 640 * 480);
}

TEST(CanvasFaults, TheFirstFrameIsQueuedAtTheStartAndWrittenUnblended) {
  const auto canvas = makeCanvas(kFrame);
  const ScanFrames& scan = scanFrames();
  HandOver handOver(*canvas);
  const cv::Mat frame = scan.at(scan.centre());
  const HandOver::Result r = handOver.hand(frame, cv::Point(0, 0));
  EXPECT_TRUE(r.queued);
  EXPECT_EQ(r.at, cv::Point(2560, 1920));
  canvas->waitUntilBlended();
  cv::Mat expected(8 * 480, 8 * 640, CV_8UC3);
  // The expected canvas is put together separately from the background and the raw frame, so one
  // comparison covers the frame's position, its unblended pixels and everything around it.
  canvas->fillBackground(expected);
  frame.copyTo(expected(cv::Rect(r.at, kFrame)));
  EXPECT_TRUE(sameBytes(snapshot(*canvas).image, expected));
}

}  // namespace
