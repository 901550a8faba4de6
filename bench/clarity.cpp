// The clarity factor of a full-HD frame (1920 x 1080, whole frame as the
// rectangle), single-threaded, raced on the same random data
// (peer_compare.h):
//   - ours on BGR24 and on 16-bit grey;
//   - OpenCV's same measure: cv::cvtColor BGR2GRAY (BGR24 only) then
//     cv::meanStdDev, the variance being the deviation squared;
//   - OpenCV's usual focus measure: cv::Laplacian into CV_64F then
//     cv::meanStdDev.
// The last line gives OpenCV's time over ours, medians of the rounds:
//   clarity_vs_opencv=<x> clarity_vs_opencv_laplacian=<y> grey16_vs_opencv=<z>
//   grey16_vs_opencv_laplacian=<w>

#include "pipeline/clarity.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "peer_compare.h"
#include "run_context.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// 5760-byte and 3840-byte rows: already padded to 4 bytes.
const cv::Mat& Frame(int type) {
  static const cv::Mat bgr = [] {
    cv::Mat m(kHeight, kWidth, CV_8UC3);
    cv::randu(m, 0, 256);
    return m;
  }();
  static const cv::Mat grey16 = [] {
    cv::Mat m(kHeight, kWidth, CV_16UC1);
    cv::randu(m, 0, 65536);
    return m;
  }();
  return type == CV_8UC3 ? bgr : grey16;
}

zecam::bench::PeerPair ClarityRace(int type, bool laplacian) {
  struct Buffers {
    cv::Mat grey, filtered;
  };
  auto b = std::make_shared<Buffers>();
  zecam::bench::PeerPair pair;
  pair.own.run = [type] {
    const cv::Mat& m = Frame(type);
    benchmark::DoNotOptimize(zecam::CalcClarityFactorImpl(m.data, type == CV_8UC3 ? 24 : 16, kWidth,
                                                          kHeight, 0, 0, kWidth, kHeight));
  };
  pair.peer.run = [b, type, laplacian] {
    cv::setNumThreads(1);
    const cv::Mat& m = Frame(type);
    if (type == CV_8UC3)
      cv::cvtColor(m, b->grey, cv::COLOR_BGR2GRAY);
    else
      b->grey = m;
    cv::Scalar mean, deviation;
    if (laplacian) {
      cv::Laplacian(b->grey, b->filtered, CV_64F);
      cv::meanStdDev(b->filtered, mean, deviation);
    } else {
      cv::meanStdDev(b->grey, mean, deviation);
    }
    benchmark::DoNotOptimize(deviation[0] * deviation[0]);
  };
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  using zecam::bench::RegisterPeerComparison;
  RegisterPeerComparison("clarity_vs_opencv", [] { return ClarityRace(CV_8UC3, false); });
  RegisterPeerComparison("clarity_vs_opencv_laplacian", [] { return ClarityRace(CV_8UC3, true); });
  RegisterPeerComparison("grey16_vs_opencv", [] { return ClarityRace(CV_16UC1, false); });
  RegisterPeerComparison("grey16_vs_opencv_laplacian", [] { return ClarityRace(CV_16UC1, true); });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  return 0;
}
