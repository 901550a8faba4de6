// Per-colour tables on an 8-bit RGGB mosaic in OpenCV, as a peer of the
// raw tables runs them: the even rows are one two-channel image of (red,
// green) pairs and the odd rows one of (green, blue) pairs, each looked up
// through a two-channel cv::LUT in place, on the calling thread.
#ifndef ZECAM_BENCH_OPENCV_BAYER_TABLES_H
#define ZECAM_BENCH_OPENCV_BAYER_TABLES_H

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>

namespace zecam::bench {

class OpenCvBayerTables {
 public:
  // Tables of 256 entries each.
  OpenCvBayerTables(const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
    for (int v = 0; v < 256; ++v) {
      even_.at<cv::Vec2b>(v) = {red[v], green[v]};
      odd_.at<cv::Vec2b>(v) = {green[v], blue[v]};
    }
  }

  // `mosaic`: width x height samples, rows packed, width and height even.
  void Apply(uint8_t* mosaic, int width, int height) const {
    cv::setNumThreads(1);
    const size_t pair_step = static_cast<size_t>(width) * 2;
    cv::Mat even(height / 2, width / 2, CV_8UC2, mosaic, pair_step);
    cv::Mat odd(height / 2, width / 2, CV_8UC2, mosaic + width, pair_step);
    // The destination is the source's own memory: same size and type, so
    // the look-up writes in place.
    cv::Mat even_out = even, odd_out = odd;
    cv::LUT(even, even_, even_out);
    cv::LUT(odd, odd_, odd_out);
  }

 private:
  // (Not braces: cv::Mat takes a brace list as its elements.)
  cv::Mat even_ = cv::Mat(1, 256, CV_8UC2), odd_ = cv::Mat(1, 256, CV_8UC2);
};

}  // namespace zecam::bench

#endif  // ZECAM_BENCH_OPENCV_BAYER_TABLES_H
