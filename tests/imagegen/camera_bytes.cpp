// The last steps of rendering a frame: gain, noise and the camera's bytes.

#include "camera_bytes.h"

namespace imagegen {

namespace {

constexpr double kNoiseSigma = 2.0;

}  // namespace

CameraBytes cameraBytes(cv::Mat sampled, double gain, bool noise, uint64_t noiseSeed) {
  CV_Assert(sampled.type() == CV_32FC3);
  if (gain != 1) sampled *= gain;
  if (noise) {
    cv::Mat drawn(sampled.size(), CV_32FC3);
    cv::RNG rng(noiseSeed);
    rng.fill(drawn, cv::RNG::NORMAL, 0, kNoiseSigma);
    sampled += drawn;
  }
  CameraBytes out;
  out.width = sampled.cols;
  out.height = sampled.rows;
  out.step = (static_cast<size_t>(out.width) * 3 + 3) / 4 * 4;
  out.bytes.assign(out.step * out.height, 0);
  cv::Mat bytes = out.image();
  sampled.convertTo(bytes, CV_8U);
  return out;
}

}  // namespace imagegen
