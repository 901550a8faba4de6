// The synthetic microscope scan: a specimen, a stage path over it, and the
// frames a camera on the microscope delivers along that path.
//
// Frames are sampled from the specimen at sub-pixel positions (Lanczos, so
// that a frame is equally sharp at any sub-pixel position),
// optionally defocused or motion-blurred, darkened toward the corners by
// vignetting (about 85 % at the corners), scaled by a per-frame gain within
// +-5 % and given Gaussian noise of sigma 2, then rounded to bytes: R, G, B
// with rows padded to a multiple of 4 bytes, as the camera hands them over.
// Everything is seeded: one seed gives the same specimen, path and frame
// bytes every time, and each frame can be rendered alone, in any order.
#ifndef IMAGEGEN_SCAN_H
#define IMAGEGEN_SCAN_H

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "camera_bytes.h"
#include "scan_path.h"

namespace imagegen {

struct ScanOptions {
  cv::Size frame{640, 480};
  int columns = 20;
  int rows = 15;
  uint64_t seed = 1;
  PathKind path = PathKind::serpentine;
  bool noise = true;       // Gaussian noise, sigma 2
  bool vignetting = true;  // 85 % at the corners
  bool gain = true;        // per-frame gain within +-5 %
  double defocusedShare = 0;      // share of frames flagged defocused
  double motionBlurredShare = 0;  // share of frames flagged motion-blurred
  bool largeBlank = false;        // the specimen with one large blank region
};

// One frame as the camera delivers it, with its truth.
struct ScanFrame : CameraBytes {
  FrameTruth truth;
};

class Scan {
 public:
  explicit Scan(const ScanOptions& options);

  const ScanOptions& options() const { return options_; }
  // R, G, B bytes; its top-left is the origin of every frame position.
  const cv::Mat& specimen() const { return specimen_; }
  size_t size() const { return truth_.size(); }
  const std::vector<FrameTruth>& truth() const { return truth_; }

  // Frame `index` of the path.
  ScanFrame frame(size_t index) const;
  // A frame at any placement inside the specimen, with the scan's options;
  // `noiseKey` picks the noise and `motion` the direction of a motion blur.
  // Throws cv::Exception when the frame does not lie inside the specimen.
  ScanFrame render(const FrameTruth& truth, uint64_t noiseKey,
                   cv::Point2d motion = cv::Point2d(1, 0)) const;

  // The margin kept between the path and the specimen's edges.
  static constexpr int kMargin = 24;

 private:
  ScanOptions options_;
  std::vector<FrameTruth> truth_;
  cv::Mat specimen_;
  cv::Mat vignette_;  // per-pixel factor, CV_32FC3 of the frame size; empty when off
};

// The vignetting factor of a frame of `size`: 1 in the centre, falling with
// the square of the distance to `corner` in the corners.
cv::Mat vignetting(cv::Size size, double corner = 0.85);

}  // namespace imagegen

#endif  // IMAGEGEN_SCAN_H
