// Shared pieces of the stitching canvas's tests: a canvas made as the engine
// makes it, a recorder of its events, the gate that holds the blending
// thread (blend_gate.h), the engine's hand-over of registered frames, and
// frames of a synthetic scan at whole-pixel places.
#ifndef ZECAM_TESTS_STITCH_CANVAS_TEST_SUPPORT_H
#define ZECAM_TESTS_STITCH_CANVAS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>

#include "blend_gate.h"
#include "livestitch/vxblend.h"
#include "opencv_calling_threads.h"
#include "scan.h"

namespace zecam::test {

// Counts the canvas's events: event 0 (a frame taken and finished) apart
// from any other.
struct CanvasEvents {
  std::atomic<int> blended{0};
  std::atomic<int> others{0};

  static void notify(void* context, eImageproStitchEvent event) {
    auto* self = static_cast<CanvasEvents*>(context);
    (event == IMAGEPRO_STITCH_BLENDED ? self->blended : self->others)++;
  }
};

// A canvas for frames of `frame` size as the engine makes it: the start
// point in the middle of the initial canvas (8 x 8 frames unless given),
// background 0, format 0.
inline std::unique_ptr<CVxBlend> makeCanvas(cv::Size frame, CanvasEvents* events = nullptr,
                                            cv::Size canvas = cv::Size()) {
  if (canvas.empty()) canvas = cv::Size(8 * frame.width, 8 * frame.height);
  return std::make_unique<CVxBlend>(IMAGEPRO_RGB24, frame.width, frame.height, canvas.width,
                                    canvas.height, cv::Point(canvas.width / 2, canvas.height / 2),
                                    0, events != nullptr ? &CanvasEvents::notify : nullptr, events);
}

// The engine's hand-over of a registered frame of quality 1 to the canvas:
// conversion, enlargement when needed, queueing.  Keeps the frames it
// queued alive, as the engine keeps its copies.
class HandOver {
 public:
  explicit HandOver(CVxBlend& canvas) : canvas_(canvas) {}

  struct Result {
    cv::Point at;  // canvas position after any enlargement
    bool atLimit = false;
    bool enlarged = false;
    bool queued = false;
  };

  // `frame` at registration position `registered`.
  Result hand(const cv::Mat& frame, cv::Point registered) {
    Result r;
    int x = registered.x, y = registered.y;
    bool enlarge = false;
    const bool qualifies = canvas_.offsetToView(x, y, r.atLimit, enlarge);
    frames_.push_back(frame);
    if (first_) {
      first_ = false;
      r.queued = canvas_.pushFrameToBlend(frames_.back(), x, y);
    } else if (!r.atLimit) {
      if (enlarge) {
        canvas_.expandImg(x, y);
        r.enlarged = true;
      }
      r.queued = qualifies && canvas_.pushFrameToBlend(frames_.back(), x, y);
    }
    r.at = cv::Point(x, y);
    return r;
  }

 private:
  CVxBlend& canvas_;
  bool first_ = true;
  std::deque<cv::Mat> frames_;
};

// Frames of one synthetic scan of 640 x 480 frames (noise, vignetting and
// gain), rendered at whole-pixel places of a specimen about 3.5 frames wide
// and high.
class ScanFrames {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  ScanFrames() : scan_(options()) {}

  const imagegen::Scan& scan() const { return scan_; }
  // The frame whose top-left lies at `at` on the specimen, with `gain`.
  cv::Mat at(cv::Point at, double gain = 1.0, uint64_t noiseKey = 1) const {
    return scan_.render(imagegen::FrameTruth{double(at.x), double(at.y), gain, 0}, noiseKey)
        .image();
  }
  // A place well inside the specimen with room around it.
  cv::Point centre() const {
    return cv::Point((scan_.specimen().cols - kWidth) / 2, (scan_.specimen().rows - kHeight) / 2);
  }

 private:
  static imagegen::ScanOptions options() {
    imagegen::ScanOptions o;
    o.frame = cv::Size(kWidth, kHeight);
    o.columns = 11;
    o.rows = 6;
    o.seed = 5;
    return o;
  }

  imagegen::Scan scan_;
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_STITCH_CANVAS_TEST_SUPPORT_H
