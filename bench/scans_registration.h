// OpenCV's scan registration of a pair of frames, as cv::Stitcher in SCANS
// mode runs it: each frame reduced to the stitcher's registration
// resolution, its features from the stitcher's features finder, matched by
// the stitcher's features matcher, and the translation of the estimated
// affine.  The stitcher works on whole batches; the stitching benchmarks
// run these parts pair by pair, as a live chain would.
#ifndef ZECAM_BENCH_SCANS_REGISTRATION_H
#define ZECAM_BENCH_SCANS_REGISTRATION_H

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching.hpp>
#include <opencv2/stitching/detail/matchers.hpp>

namespace zecam::bench {

class ScansRegistration {
 public:
  explicit ScansRegistration(cv::Size frame)
      : workScale_(std::min(1.0, std::sqrt(stitcher_->registrationResol() * 1e6 / frame.area()))) {}

  // The features of an R, G, B frame.
  cv::detail::ImageFeatures features(const cv::Mat& rgb) const {
    cv::Mat small;
    cv::resize(rgb, small, cv::Size(), workScale_, workScale_, cv::INTER_LINEAR_EXACT);
    cv::detail::ImageFeatures f;
    cv::detail::computeImageFeatures(stitcher_->featuresFinder(), small, f);
    return f;
  }

  // The offset of the current frame in the reference: where the affine
  // puts the current frame's top-left corner, in full-size pixels.  False
  // when the matcher found no transform.
  bool offset(const cv::detail::ImageFeatures& ref, const cv::detail::ImageFeatures& cur,
              cv::Point2d& d) const {
    cv::detail::MatchesInfo info;
    (*stitcher_->featuresMatcher())(ref, cur, info);
    if (info.H.empty()) return false;
    const cv::Matx33d h = info.H;
    const cv::Matx22d a(h(0, 0), h(0, 1), h(1, 0), h(1, 1));
    // The matcher measures in coordinates centred on the reduced frames:
    // cur = A (ref - c) + t + c; the reference point of cur (0, 0):
    const cv::Vec2d c(ref.img_size.width * 0.5, ref.img_size.height * 0.5);
    const cv::Vec2d q = c - a.inv() * (cv::Vec2d(h(0, 2), h(1, 2)) + c);
    d = cv::Point2d(q[0], q[1]) / workScale_;
    return true;
  }

 private:
  cv::Ptr<cv::Stitcher> stitcher_ = cv::Stitcher::create(cv::Stitcher::SCANS);
  double workScale_;
};

}  // namespace zecam::bench

#endif  // ZECAM_BENCH_SCANS_REGISTRATION_H
