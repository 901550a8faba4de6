// The synthetic focus stack: what a camera on a microscope delivers while
// the user sweeps the focus through a specimen of varying height.
//
// A specimen texture (the scan's) is the all-in-focus reference; a depth
// map (a tilted plane with a dome and a staircase on it, 0 to 1) gives its
// height per pixel.  Frame k is focused on plane k of N planes evenly
// spaced over 0 to 1, and each pixel is blurred with a Gaussian whose sigma
// grows with its distance from that plane.  Every frame has its own gain
// (within +-5 %) and Gaussian noise of sigma 2, and may drift: a shift
// growing to at most 5 pixels and a magnification growing from 1.00 to
// 1.02 about the frame centre.  The reference and the depth map are in the
// first frame's geometry (no shift, magnification 1).  Frames are R, G, B
// bytes with rows padded to a multiple of 4 bytes, as the camera hands
// them over.  Everything is seeded and each frame can be rendered alone.
#ifndef IMAGEGEN_FOCUS_STACK_H
#define IMAGEGEN_FOCUS_STACK_H

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "camera_bytes.h"

namespace imagegen {

struct FocusStackOptions {
  cv::Size frame{640, 480};
  int planes = 15;
  uint64_t seed = 1;
  bool drift = false;
  bool noise = true;  // Gaussian noise, sigma 2
  bool gain = true;   // per-frame gain within +-5 %
};

// What frame `frame` shows: its focus plane (0 to 1), its drift and gain.
// Frame pixel p shows the reference at c + (p - c - shift) / scale, c the
// frame centre (width / 2, height / 2 in whole pixels); an alignment that
// brings the frame back onto the reference finds the shift and 1 / scale.
struct FocusTruth {
  int frame = 0;
  double plane = 0;
  double shiftX = 0;
  double shiftY = 0;
  double scale = 1;
  double gain = 1;
};

// One frame as the camera delivers it, with its truth.
struct FocusFrame : CameraBytes {
  FocusTruth truth;
};

class FocusStack {
 public:
  explicit FocusStack(const FocusStackOptions& options);

  const FocusStackOptions& options() const { return options_; }
  // The all-in-focus specimen, R, G, B bytes of the frame size.
  const cv::Mat& reference() const { return reference_; }
  // The height per pixel, CV_32F, 0 to 1, of the frame size.
  cv::Mat depth() const;
  size_t size() const { return truth_.size(); }
  const std::vector<FocusTruth>& truth() const { return truth_; }

  // Frame `index` of the sweep.
  FocusFrame frame(size_t index) const;

  // Blur sigma, in pixels, per unit of distance between height and plane.
  static constexpr double kBlurPerDepth = 10.0;
  // The most a frame drifts (pixels) and is magnified.
  static constexpr double kMostShift = 5.0;
  static constexpr double kMostMagnification = 1.02;

 private:
  // The frame size with this margin all round holds every drifted frame.
  static constexpr int kMargin = 16;

  // The reference geometry blurred for a focus on `plane`, floats, with the
  // margin.
  cv::Mat defocused(double plane) const;

  FocusStackOptions options_;
  std::vector<FocusTruth> truth_;
  cv::Mat reference_;
  cv::Mat depth_;                 // with the margin
  std::vector<double> sigmas_;    // of the blur levels, rising from 0
  std::vector<cv::Mat> levels_;   // the specimen with the margin at each sigma, CV_16UC3 x 128
};

// The heights of a specimen of `size`, 0 to 1: a plane tilted across the
// field with a dome on its left half and a three-step staircase in its
// top right.
cv::Mat focusDepthMap(cv::Size size);

}  // namespace imagegen

#endif  // IMAGEGEN_FOCUS_STACK_H
