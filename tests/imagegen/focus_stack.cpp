// Rendering of the focus stack's frames from the specimen and its heights.

#include "focus_stack.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "seed.h"
#include "stained_slide.h"

namespace imagegen {

namespace {

constexpr double kGainSpread = 0.05;
// Blur levels are stored in 16 bits with this many steps per grey level.
constexpr double kLevelScale = 128.0;

// Sigmas of the precomputed blur levels: fine steps where a little blur
// changes much, up to the largest blur a frame can need.
std::vector<double> blurSigmas() {
  // The values must keep rising, because defocused() divides by the gap between neighbours, and
  // must start at 0 so that its search always has a lower level.
  std::vector<double> sigmas{0, 0.35, 0.7, 1, 1.4, 1.8, 2.3, 2.8, 3.5, 4.3, 5.2, 6.3, 7.5, 8.7};
  // Heights and planes both lie in 0 to 1, so their distance is at most 1 and no pixel asks for a
  // sigma above kBlurPerDepth.
  sigmas.push_back(FocusStack::kBlurPerDepth);
  return sigmas;
}

}  // namespace

cv::Mat focusDepthMap(cv::Size size) {
  cv::Mat depth(size, CV_32F);
  const double w = size.width, h = size.height;
  const cv::Point2d dome(0.28 * w, 0.58 * h);
  const double domeRadius = 0.3 * std::min(w, h);
  const cv::Rect2d stairs(0.6 * w, 0.08 * h, 0.34 * w, 0.36 * h);
  for (int y = 0; y < size.height; ++y) {
    float* row = depth.ptr<float>(y);
    for (int x = 0; x < size.width; ++x) {
      // The tilt rises from 0.08 at the top left to just under 0.8 at the bottom right.
      double d = 0.08 + 0.6 * x / w + 0.12 * y / h;
      const double r2 = ((x - dome.x) * (x - dome.x) + (y - dome.y) * (y - dome.y)) /
                        (domeRadius * domeRadius);
      // The dome is a paraboloid added to the tilt: 0.3 at its centre and 0 at its rim, so the
      // height has no jump there.
      if (r2 < 1) d += 0.3 * (1 - r2);
      if (stairs.contains(cv::Point2d(x, y))) {
        // The stairs replace the tilt and dome. A pixel halfway across gives 3 * 0.5, so stair 1,
        // whose height runs from 0.35 at the top to 0.45 at the bottom.
        const int stair = static_cast<int>(3 * (x - stairs.x) / stairs.width);
        d = 0.05 + 0.3 * std::min(stair, 2) + 0.1 * (y - stairs.y) / stairs.height;
      }
      row[x] = static_cast<float>(std::clamp(d, 0.0, 1.0));
    }
  }
  return depth;
}

// Everything the frames share is prepared here, and frame() only reads it, so frames can be
// rendered in any order.
FocusStack::FocusStack(const FocusStackOptions& options) : options_(options) {
  CV_Assert(options.planes >= 1 && options.frame.width >= 16 && options.frame.height >= 16);
  const cv::Size padded(options.frame.width + 2 * kMargin, options.frame.height + 2 * kMargin);

  SpecimenOptions specimen;
  specimen.size = padded;
  specimen.seed = options.seed;
  specimen.frame = options.frame;
  const cv::Mat scene = makeSpecimen(specimen);
  const cv::Rect inner(kMargin, kMargin, options.frame.width, options.frame.height);
  reference_ = scene(inner).clone();
  // The map is laid out over the padded size, so the dome and stairs are placed relative to the
  // field with its margin; depth() cuts the margin off.
  depth_ = focusDepthMap(padded);

  sigmas_ = blurSigmas();
  cv::Mat sharp;
  scene.convertTo(sharp, CV_32F);
  for (double sigma : sigmas_) {
    cv::Mat blurred = sharp;
    if (sigma > 0) cv::GaussianBlur(sharp, blurred, cv::Size(), sigma, sigma, cv::BORDER_REFLECT);
    cv::Mat level;
    // The brightest value, 255 * 128 = 32640, fits in 16 bits.
    blurred.convertTo(level, CV_16U, kLevelScale);
    levels_.push_back(level);
  }

  // The drift runs in one seeded direction, growing evenly over the sweep.
  cv::RNG rng(mixSeed(options.seed, 500));
  // Angle and reach are drawn even without drift, so the gains drawn later from the same generator
  // do not depend on that option.
  const double angle = rng.uniform(0.0, 2 * CV_PI);
  const double reach = rng.uniform(0.6, 1.0) * kMostShift;
  for (int k = 0; k < options.planes; ++k) {
    FocusTruth t;
    t.frame = k;
    // Runs from 0 to 1 inclusive; with 15 planes, frame 7 gets 7 / 14 = 0.5. A single plane takes
    // 0, which avoids dividing by zero.
    const double along = options.planes > 1 ? static_cast<double>(k) / (options.planes - 1) : 0;
    t.plane = along;
    if (options.drift) {
      t.shiftX = reach * along * std::cos(angle);
      t.shiftY = reach * along * std::sin(angle);
      t.scale = 1 + (kMostMagnification - 1) * along;
    }
    const double gain = rng.uniform(-kGainSpread, kGainSpread);
    if (options.gain) t.gain = 1 + gain;
    truth_.push_back(t);
  }
}

cv::Mat FocusStack::depth() const {
  return depth_(cv::Rect(kMargin, kMargin, options_.frame.width, options_.frame.height)).clone();
}

// Each pixel is mixed from two neighbouring precomputed levels, which avoids filtering every pixel
// with a kernel of its own.
cv::Mat FocusStack::defocused(double plane) const {
  cv::Mat out(depth_.size(), CV_32FC3);
  const int top = static_cast<int>(sigmas_.size()) - 1;
  for (int y = 0; y < depth_.rows; ++y) {
    const float* d = depth_.ptr<float>(y);
    cv::Vec3f* o = out.ptr<cv::Vec3f>(y);
    for (int x = 0; x < depth_.cols; ++x) {
      const double sigma = std::min(kBlurPerDepth * std::fabs(d[x] - plane), sigmas_[top]);
      // The search stops at top - 1, so level i + 1 always exists; the largest sigma then gives t
      // = 1.
      int i = 0;
      while (i + 1 < top && sigmas_[i + 1] <= sigma) ++i;
      // Height 0.7 seen from plane 0.5 gives sigma 2, between 1.8 and 2.3: t = 0.2 / 0.5 = 0.4, so
      // 60 % of level 5 and 40 % of level 6.
      const double t = std::clamp((sigma - sigmas_[i]) / (sigmas_[i + 1] - sigmas_[i]), 0.0, 1.0);
      const cv::Vec3w& a = levels_[i].at<cv::Vec3w>(y, x);
      const cv::Vec3w& b = levels_[i + 1].at<cv::Vec3w>(y, x);
      for (int c = 0; c < 3; ++c) {
        o[x][c] = static_cast<float>(((1 - t) * a[c] + t * b[c]) / kLevelScale);
      }
    }
  }
  return out;
}

FocusFrame FocusStack::frame(size_t index) const {
  CV_Assert(index < truth_.size());
  const FocusTruth& truth = truth_[index];
  const cv::Size size = options_.frame;

  // Frame pixel p shows reference point c + (p - c - shift) / scale, which
  // lies kMargin further in the blurred image.
  const double cx = size.width / 2, cy = size.height / 2;
  const double inverse = 1 / truth.scale;
  // WARP_INVERSE_MAP below makes this a map from frame pixels to source pixels. With cx = 320,
  // shiftX = 4 and scale 1.02, frame x = 324 lands on 336, which is reference x = 320 plus the
  // margin.
  const cv::Matx23d toSource(inverse, 0, cx + kMargin - (cx + truth.shiftX) * inverse,  //
                             0, inverse, cy + kMargin - (cy + truth.shiftY) * inverse);
  cv::Mat sampled;
  cv::warpAffine(defocused(truth.plane), sampled, toSource, size,
                 cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
  FocusFrame out;
  // Only the base part is assigned, so the truth follows separately. The noise seed depends on the
  // stack's seed and the index alone, not on which frames were rendered before.
  static_cast<CameraBytes&>(out) =
      cameraBytes(sampled, truth.gain, options_.noise, mixSeed(options_.seed, 2000 + index));
  out.truth = truth;
  return out;
}

}  // namespace imagegen
