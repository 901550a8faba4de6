// Under ThreadSanitizer, tests that run OpenCV on several threads of their
// own keep OpenCV's work on the calling threads.
//
// OpenCV's worker threads synchronise inside TBB, which ThreadSanitizer
// does not see, so it reports races between them.  With this header
// included, OpenCV runs on the calling threads only; the engines' own
// threads and locks are what the tests check.  For the same reason the
// objects OpenCV makes on first use (those of its matrix expressions) are
// made on the main thread before any test: their thread-safe
// initialisation happens inside OpenCV, out of the checker's sight, and
// an engine thread that came first would seem to race with the test.
#ifndef ZECAM_TESTS_OPENCV_CALLING_THREADS_H
#define ZECAM_TESTS_OPENCV_CALLING_THREADS_H

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace zecam::test {

#if defined(__SANITIZE_THREAD__)
class OpenCvOnCallingThreads : public ::testing::Environment {
 public:
  void SetUp() override {
    cv::setNumThreads(1);
    const cv::Mat made = cv::Mat::zeros(2, 2, CV_8U) + cv::Mat::ones(2, 2, CV_8U) * 2;
    static_cast<void>(made);
  }
};
inline ::testing::Environment* const kOpenCvOnCallingThreads =
    ::testing::AddGlobalTestEnvironment(new OpenCvOnCallingThreads);
#endif

}  // namespace zecam::test

#endif  // ZECAM_TESTS_OPENCV_CALLING_THREADS_H
