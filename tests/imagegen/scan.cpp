// Rendering of the scan's frames from the specimen.

#include "scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "seed.h"
#include "stained_slide.h"

namespace imagegen {

namespace {

constexpr double kGainSpread = 0.05;
constexpr double kDefocusSigma = 2.5;
constexpr int kMotionBlurLength = 9;
constexpr int kSamplingReach = 4;  // pixels the sampling kernel reads around a frame

// A normalised line kernel along the direction (dx, dy).
cv::Mat motionKernel(double dx, double dy) {
  cv::Mat kernel = cv::Mat::zeros(kMotionBlurLength, kMotionBlurLength, CV_32F);
  const double length = std::hypot(dx, dy);
  const cv::Point2d unit = length > 0 ? cv::Point2d(dx / length, dy / length) : cv::Point2d(1, 0);
  const cv::Point2d centre(kMotionBlurLength / 2, kMotionBlurLength / 2);
  const double half = kMotionBlurLength / 2;
  cv::line(kernel, centre - half * unit, centre + half * unit, cv::Scalar(1), 1, cv::LINE_AA);
  return kernel / cv::sum(kernel)[0];
}

}  // namespace

cv::Mat vignetting(cv::Size size, double corner) {
  cv::Mat factor(size, CV_32F);
  const double cx = (size.width - 1) / 2.0, cy = (size.height - 1) / 2.0;
  const double r2max = std::max(cx * cx + cy * cy, 1e-9);
  for (int y = 0; y < size.height; ++y) {
    float* row = factor.ptr<float>(y);
    for (int x = 0; x < size.width; ++x) {
      const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      row[x] = static_cast<float>(1 - (1 - corner) * r2 / r2max);
    }
  }
  return factor;
}

Scan::Scan(const ScanOptions& options) : options_(options) {
  const cv::Size frame = options.frame;
  truth_ = options.path == PathKind::serpentine
               ? serpentinePath(frame, options.columns, options.rows, options.seed)
               : freehandPath(frame, options.columns, options.rows, options.seed);

  // Move the path by whole pixels so that it starts about a margin from the
  // top-left, and size the specimen to hold every frame (and the pixel that
  // sampling reads beyond it) with that margin all round.
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (size_t i = 0; i < truth_.size(); ++i) {
    const FrameTruth& t = truth_[i];
    minX = i == 0 ? t.x : std::min(minX, t.x);
    minY = i == 0 ? t.y : std::min(minY, t.y);
    maxX = i == 0 ? t.x : std::max(maxX, t.x);
    maxY = i == 0 ? t.y : std::max(maxY, t.y);
  }
  cv::RNG rng(mixSeed(options.seed, 300));
  for (size_t i = 0; i < truth_.size(); ++i) {
    FrameTruth& t = truth_[i];
    t.x += kMargin - std::floor(minX);
    t.y += kMargin - std::floor(minY);
    if (options.gain) t.gain = 1 + rng.uniform(-kGainSpread, kGainSpread);
    if (rng.uniform(0.0, 1.0) < options.defocusedShare) t.flags |= kDefocused;
    if (rng.uniform(0.0, 1.0) < options.motionBlurredShare) t.flags |= kMotionBlurred;
  }

  SpecimenOptions specimen;
  specimen.size =
      cv::Size(static_cast<int>(std::ceil(maxX - std::floor(minX))) + frame.width + 1 + 2 * kMargin,
               static_cast<int>(std::ceil(maxY - std::floor(minY))) + frame.height + 1 + 2 * kMargin);
  specimen.seed = options.seed;
  specimen.frame = frame;
  specimen.largeBlank = options.largeBlank;
  specimen_ = makeSpecimen(specimen);
  if (options.vignetting) cv::merge(std::vector<cv::Mat>(3, vignetting(frame)), vignette_);
}

ScanFrame Scan::frame(size_t index) const {
  CV_Assert(index < truth_.size());
  // A motion blur runs along the path.
  const FrameTruth& before = truth_[index > 0 ? index - 1 : 0];
  const FrameTruth& after = truth_[std::min(index + 1, truth_.size() - 1)];
  return render(truth_[index], index, cv::Point2d(after.x - before.x, after.y - before.y));
}

ScanFrame Scan::render(const FrameTruth& truth, uint64_t noiseKey, cv::Point2d motion) const {
  const cv::Size size = options_.frame;
  const int x0 = static_cast<int>(std::floor(truth.x));
  const int y0 = static_cast<int>(std::floor(truth.y));
  const cv::Rect source(x0, y0, size.width + 1, size.height + 1);
  const cv::Rect whole(cv::Point(), specimen_.size());
  CV_Assert((source & whole) == source);

  // Lanczos sampling at the sub-pixel position, in floating point so that
  // gain, vignetting and noise round only once.  A camera's pixels see the
  // optical image equally sharp wherever it falls between them; bilinear
  // sampling of the pixel-grid specimen would soften a frame at half-pixel
  // places (its sharpness measure drops by 15 %), Lanczos keeps it within
  // about 1 %.  The kernel reaches 3 pixels before and 4 after.
  const cv::Rect reach =
      cv::Rect(x0 - kSamplingReach, y0 - kSamplingReach, size.width + 2 * kSamplingReach + 1,
               size.height + 2 * kSamplingReach + 1) &
      whole;
  cv::Mat patch;
  specimen_(reach).convertTo(patch, CV_32F);
  cv::Mat sampled;
  const cv::Matx23d shift(1, 0, truth.x - reach.x, 0, 1, truth.y - reach.y);
  cv::warpAffine(patch, sampled, shift, size, cv::INTER_LANCZOS4 | cv::WARP_INVERSE_MAP,
                 cv::BORDER_REPLICATE);

  if (truth.flags & kDefocused) cv::GaussianBlur(sampled, sampled, cv::Size(), kDefocusSigma);
  if (truth.flags & kMotionBlurred) {
    cv::filter2D(sampled, sampled, -1, motionKernel(motion.x, motion.y), cv::Point(-1, -1), 0,
                 cv::BORDER_REFLECT);
  }
  if (!vignette_.empty()) sampled = sampled.mul(vignette_);
  ScanFrame out;
  static_cast<CameraBytes&>(out) =
      cameraBytes(sampled, truth.gain, options_.noise, mixSeed(options_.seed, 1000 + noiseKey));
  out.truth = truth;
  return out;
}

}  // namespace imagegen
