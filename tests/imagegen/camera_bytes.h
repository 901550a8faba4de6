// Frames as a camera hands them over: R, G, B bytes with rows padded to a
// multiple of 4 bytes, and the last steps of rendering one: the frame's
// gain, Gaussian noise of sigma 2 and rounding to bytes.
#ifndef IMAGEGEN_CAMERA_BYTES_H
#define IMAGEGEN_CAMERA_BYTES_H

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace imagegen {

struct CameraBytes {
  int width = 0;
  int height = 0;
  size_t step = 0;             // bytes per row, a multiple of 4
  std::vector<uint8_t> bytes;  // R, G, B per pixel, rows `step` apart

  // A header over `bytes` (valid while this frame lives and is not resized).
  cv::Mat image() & { return cv::Mat(height, width, CV_8UC3, bytes.data(), step); }
  cv::Mat image() const& {
    return cv::Mat(height, width, CV_8UC3, const_cast<uint8_t*>(bytes.data()), step);
  }
  // A frame about to go (`scan.frame(0).image()`) hands over a copy of its
  // bytes: a header kept past the statement would point at freed memory.
  cv::Mat image() && { return image().clone(); }
};

// `sampled` (CV_32FC3, R, G, B) times `gain`, with noise drawn from
// `noiseSeed` when `noise` is set, rounded to the camera's bytes.
CameraBytes cameraBytes(cv::Mat sampled, double gain, bool noise, uint64_t noiseSeed);

}  // namespace imagegen

#endif  // IMAGEGEN_CAMERA_BYTES_H
