// Shared pieces of the depth-of-field engine's tests: textured images, the
// camera's frame buffers, and a receiver that records the engine's
// callbacks and lets a test wait for them.
#ifndef ZECAM_TESTS_EDF_TEST_SUPPORT_H
#define ZECAM_TESTS_EDF_TEST_SUPPORT_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "eventually.h"
#include "imagepro_format.h"
#include "liveedf/edfpro.h"
#include "opencv_calling_threads.h"

namespace edftest {

// A random texture (CV_8UC3), blurred with `sigma` (0 keeps it sharp), its
// values spread about `mean` by up to `spread`.
inline cv::Mat texture(cv::Size size, uint64_t seed, double sigma = 1.0, int mean = 128,
                       int spread = 90) {
  cv::Mat noise(size, CV_32FC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, -spread, spread);
  if (sigma > 0) cv::GaussianBlur(noise, noise, cv::Size(), sigma);
  cv::Mat out;
  noise.convertTo(out, CV_8UC3, 1, mean);
  return out;
}

// A frame as the camera hands it over: R, G, B rows padded to 4 bytes.
struct CameraFrame {
  explicit CameraFrame(const cv::Mat& rgb)
      : width(rgb.cols),
        height(rgb.rows),
        step(imageproRowStep(IMAGEPRO_RGB24, rgb.cols, 0)),
        bytes(step * rgb.rows, 0) {
    rgb.copyTo(cv::Mat(height, width, CV_8UC3, bytes.data(), step));
  }
  void pushTo(CEdfPro& engine) { engine.pushBack(bytes.data(), width, height, 8, 0); }

  int width;
  int height;
  size_t step;
  std::vector<uint8_t> bytes;
};

// Receives the engine's callbacks.  `onResult`, when set, runs inside the
// result callback on the worker thread (after the result was counted), as
// the camera's frame source would.
class Receiver {
 public:
  struct Result {
    int kind, step, width, height, type;
  };

  static void resultCallback(void* context, int kind, void*, int step, int width, int height,
                             int type) {
    auto* self = static_cast<Receiver*>(context);
    std::function<void(int)> next;
    int count = 0;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->results_.push_back(Result{kind, step, width, height, type});
      count = static_cast<int>(self->results_.size());
      next = self->onResult;
    }
    if (next) next(count);
    self->changed_.notify_all();
  }
  static void eventCallback(void* context, eImageproEdfEvent event) {
    auto* self = static_cast<Receiver*>(context);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->events_.push_back(event);
    }
    self->changed_.notify_all();
  }

  // Waits (up to the tests' patience) for `count` results in all.
  bool waitForResults(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, zecam::test::kPatience,
                             [&] { return results_.size() >= count; });
  }
  bool waitForEvent() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, zecam::test::kPatience, [&] { return !events_.empty(); });
  }
  std::vector<Result> results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  std::vector<eImageproEdfEvent> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  // Set before the engine starts.
  std::function<void(int resultCount)> onResult;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Result> results_;
  std::vector<eImageproEdfEvent> events_;
};

// An engine for the receiver, as the camera makes it (format 0).
inline CEdfPro makeEngine(Receiver& receiver, eImageproEdfMethod method = IMAGEPRO_EDF_PYRAMID_MAX) {
  return CEdfPro(method, &Receiver::resultCallback, &Receiver::eventCallback, &receiver,
                 IMAGEPRO_RGB24);
}

// The engine's current result as an image, read as the camera reads it.
inline cv::Mat readResult(CEdfPro& engine, const Receiver::Result& last) {
  std::vector<uint8_t> buffer(static_cast<size_t>(last.step) * last.height);
  if (!engine.readData(buffer.data(), last.step)) return cv::Mat();
  return cv::Mat(last.height, last.width, last.type, buffer.data(), last.step).clone();
}

}  // namespace edftest

#endif  // ZECAM_TESTS_EDF_TEST_SUPPORT_H
