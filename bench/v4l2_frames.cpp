// A video node's frame conversion on a full-HD YUYV frame (1920 x 1080),
// single-threaded, on the same random data: ours (equal to the conversion
// formula in doubles) raced against OpenCV's cv::cvtColor YUV2RGB_YUYV (its
// own fixed-point coefficients) into the same image (peer_compare.h).  The
// last line gives ours in milliseconds and OpenCV's time over ours, medians
// of the rounds:
//   yuyv_vs_opencv=<x> yuyv_ms=<a>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "camera/scamlinux.h"
#include "peer_compare.h"
#include "run_context.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const cv::Mat& Frame() {
  static const cv::Mat yuyv = [] {
    cv::Mat m(kHeight, kWidth, CV_8UC2);
    cv::randu(m, 0, 256);
    return m;
  }();
  return yuyv;
}

zecam::bench::PeerPair ConversionRace() {
  auto out = std::make_shared<cv::Mat>(kHeight, kWidth, CV_8UC3, cv::Scalar::all(0));
  zecam::bench::PeerPair pair;
  pair.own.run = [out] {
    const cv::Mat& in = Frame();
    SCamLinux::convert_yuv_to_rgb_buffer(in.data, int(in.step), out->data, int(out->step), kWidth,
                                         kHeight);
  };
  pair.peer.run = [out] {
    cv::setNumThreads(1);
    cv::cvtColor(Frame(), *out, cv::COLOR_YUV2RGB_YUYV);
  };
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  zecam::bench::RegisterPeerComparison("yuyv_vs_opencv", ConversionRace);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  std::printf("yuyv_ms=%.3f\n", zecam::bench::PeerSummary("yuyv_vs_opencv").own_seconds * 1e3);
  return 0;
}
