// A video node's frame conversion on a full-HD YUYV frame (1920 x 1080),
// single-threaded, on the same random data: ours (tables equal to the
// conversion formula in doubles) and, as the yardstick, OpenCV's
// cv::cvtColor YUV2RGB_YUYV (its own fixed-point coefficients).  The last
// line gives ours in milliseconds and over OpenCV in throughput:
//   yuyv_ms=<a> yuyv_vs_opencv=<x>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "camera/scamlinux.h"
#include "counter_reporter.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kPixels = static_cast<double>(kWidth) * kHeight;

const cv::Mat& Frame() {
  static const cv::Mat yuyv = [] {
    cv::Mat m(kHeight, kWidth, CV_8UC2);
    cv::randu(m, 0, 256);
    return m;
  }();
  return yuyv;
}

void BM_Own(benchmark::State& state) {
  const cv::Mat& in = Frame();
  cv::Mat out(kHeight, kWidth, CV_8UC3);
  for (auto _ : state) {
    SCamLinux::convert_yuv_to_rgb_buffer(in.data, int(in.step), out.data, int(out.step), kWidth,
                                         kHeight);
    benchmark::ClobberMemory();
  }
  state.counters["Mpx/s"] = zecam::bench::MegapixelRate(state, kPixels);
}

void BM_OpenCv(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat& in = Frame();
  cv::Mat out(kHeight, kWidth, CV_8UC3);
  for (auto _ : state) {
    cv::cvtColor(in, out, cv::COLOR_YUV2RGB_YUYV);
    benchmark::ClobberMemory();
  }
  state.counters["Mpx/s"] = zecam::bench::MegapixelRate(state, kPixels);
}

BENCHMARK(BM_Own)->Name("own_yuyv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv)->Name("opencv_yuyv")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("Mpx/s");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double rate = reporter.Value("own_yuyv");
  std::printf("yuyv_ms=%.3f yuyv_vs_opencv=%.3f\n", rate > 0 ? kPixels / rate / 1000.0 : 0.0,
              reporter.Ratio("own_yuyv", "opencv_yuyv"));
  return 0;
}
