// The multi-band blender raced against OpenCV's stitching blender on the
// same data, one thread (peer_compare.h): two 1920 x 1080 frames of the synthetic scan
// under a mask with a vertical seam, 6 bands.  Ours: one CVxMultiBandBlend
// made and run per blend.  OpenCV: cv::detail::MultiBandBlender(false, 6),
// prepared, fed both frames with complementary masks, blended.  Both end
// with a 16-bit blended image.  The last line gives OpenCV's time over
// ours, median of the rounds:
//   multiband_vs_opencv=<x>

#include <benchmark/benchmark.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

#include "livestitch/vxmultiband.h"
#include "peer_compare.h"
#include "run_context.h"
#include "scan.h"

namespace {

constexpr int kBands = 6;

struct Pair {
  cv::Mat left, right, mask;
};

const Pair& Frames() {
  static const Pair pair = [] {
    imagegen::ScanOptions options;
    options.frame = cv::Size(1920, 1080);
    options.columns = 3;
    options.rows = 1;
    const imagegen::Scan scan(options);
    // The canvas side is the first frame; the new frame shows the same
    // place with its own gain and noise.
    imagegen::FrameTruth again = scan.truth()[0];
    again.gain = 1.03;
    Pair p;
    p.left = scan.frame(0).image().clone();
    p.right = scan.render(again, 99).image().clone();
    p.mask = cv::Mat(p.left.size(), CV_8UC1, cv::Scalar(255));
    p.mask.colRange(p.mask.cols / 2, p.mask.cols).setTo(0);
    return p;
  }();
  return pair;
}

zecam::bench::PeerPair BlendRace() {
  cv::setNumThreads(1);
  struct Buffers {
    cv::Mat inverse, out, outMask;
    cv::detail::MultiBandBlender blender{false, kBands};
  };
  auto b = std::make_shared<Buffers>();
  cv::bitwise_not(Frames().mask, b->inverse);
  zecam::bench::PeerPair pair;
  pair.own.run = [b] {
    const Pair& p = Frames();
    CVxMultiBandBlend blender(p.left, p.right, p.mask, kBands);
    b->out = blender.blend();
  };
  pair.peer.run = [b] {
    const Pair& p = Frames();
    b->blender.prepare(cv::Rect(cv::Point(), p.left.size()));
    b->blender.feed(p.left, p.mask, cv::Point());
    b->blender.feed(p.right, b->inverse, cv::Point());
    b->blender.blend(b->out, b->outMask);
  };
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  zecam::bench::RegisterPeerComparison("multiband_vs_opencv", BlendRace);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Frames();  // the scan is made before any timing
  benchmark::RunSpecifiedBenchmarks();
  zecam::bench::PrintPeerRatios();
  return 0;
}
