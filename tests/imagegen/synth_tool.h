// Small helpers the generator's command-line tools share: argument
// parsing and PNG files in the images' own R, G, B order.
#ifndef IMAGEGEN_SYNTH_TOOL_H
#define IMAGEGEN_SYNTH_TOOL_H

#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace imagegen {

// Creates `out`/frames; says why on stderr when it cannot.
inline bool createFramesFolder(const std::filesystem::path& out, const char* tool) {
  std::error_code error;
  std::filesystem::create_directories(out / "frames", error);
  if (error) {
    std::fprintf(stderr, "%s: cannot create %s: %s\n", tool, (out / "frames").c_str(),
                 error.message().c_str());
  }
  return !error;
}

// "WxH" with both positive.
inline bool parsePair(const char* text, int& a, int& b) {
  char tail = 0;
  return std::sscanf(text, "%dx%d%c", &a, &b, &tail) == 2 && a > 0 && b > 0;
}

// PNGs store B, G, R; the generator's images are R, G, B.  Grey images
// are written as they are.
inline bool writePng(const std::filesystem::path& path, const cv::Mat& image) {
  if (image.channels() == 1) return cv::imwrite(path.string(), image);
  cv::Mat bgr;
  cv::cvtColor(image, bgr, cv::COLOR_RGB2BGR);
  return cv::imwrite(path.string(), bgr);
}

// A colour PNG as R, G, B bytes; empty when it cannot be read.
inline cv::Mat readPng(const std::filesystem::path& path) {
  const cv::Mat bgr = cv::imread(path.string(), cv::IMREAD_COLOR);
  if (bgr.empty()) return bgr;
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

}  // namespace imagegen

#endif  // IMAGEGEN_SYNTH_TOOL_H
