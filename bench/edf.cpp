// The live depth-of-field engine on a 20-plane focus stack of 1920 x 1080
// frames (gain flicker and noise, no drift), the process pinned to 2 CPUs
// and OpenCV to 2 threads:
//
//   edf_engine   the sweep fed through the engine back to back, method 0,
//                each frame pushed from the result callback of the one
//                before, as the camera feeds it
//   opencv_peer  the same sweep as a Laplacian-pyramid focus stack built
//                from OpenCV operations: per channel 7-level float
//                pyramids, per coefficient the largest magnitude, the
//                residual averaged, one collapse at the end
//
// The two race each other sweep by sweep, interleaved (peer_compare.h).
// Frames per second are the sweep's frames over its median time.  PSNR and SSIM
// of both results against the stack's all-in-focus reference follow the
// table; the last line reads
//   edf_fps=<x> edf_speed_vs_opencv=<peer time / ours> edf_psnr=<dB>
//   edf_psnr_minus_opencv=<dB> edf_ssim=<s>

#include <benchmark/benchmark.h>
#include <sched.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "focus_stack.h"
#include "imagepro_format.h"
#include "liveedf/edfpro.h"
#include "peer_compare.h"
#include "run_context.h"

namespace {

const cv::Size kFrame(1920, 1080);
constexpr int kPlanes = 20;
constexpr int kCpus = 2;
constexpr int kPeerLevels = 7;

struct Data {
  cv::Mat reference;
  std::vector<std::vector<uint8_t>> buffers;  // the camera's padded frames
  std::vector<cv::Mat> frames;                // headers over them
  cv::Mat ours, peer;                         // the last result of each
};

Data& data() {
  static Data d = [] {
    Data made;
    imagegen::FocusStackOptions options;
    options.frame = kFrame;
    options.planes = kPlanes;
    options.seed = 1;
    const imagegen::FocusStack stack(options);
    made.reference = stack.reference().clone();
    for (size_t k = 0; k < stack.size(); ++k) {
      imagegen::FocusFrame frame = stack.frame(k);
      made.buffers.push_back(std::move(frame.bytes));
      made.frames.emplace_back(kFrame, CV_8UC3, made.buffers.back().data(), frame.step);
    }
    return made;
  }();
  return d;
}

// Feeds the sweep through an engine as the camera does.
class Feeder {
 public:
  explicit Feeder(Data& d) : d_(d) {}

  static void onResult(void* context, int, void*, int step, int, int, int) {
    auto* self = static_cast<Feeder*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->step_ = step;
    if (++self->results_ < static_cast<int>(self->d_.frames.size())) self->push(self->results_);
    self->changed_.notify_all();
  }
  static void onEvent(void* context, eImageproEdfEvent) {
    auto* self = static_cast<Feeder*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->failed_ = true;
    self->changed_.notify_all();
  }

  // Runs one sweep; false when the engine failed.
  bool sweep(cv::Mat& result) {
    CEdfPro engine(IMAGEPRO_EDF_PYRAMID_MAX, &Feeder::onResult, &Feeder::onEvent, this,
                   IMAGEPRO_RGB24);
    engine_ = &engine;
    engine.startProcess();
    std::unique_lock<std::mutex> lock(mutex_);
    push(0);
    changed_.wait(lock, [&] {
      return failed_ || results_ == static_cast<int>(d_.frames.size());
    });
    lock.unlock();
    engine.stopProcess();
    std::vector<uint8_t> buffer(static_cast<size_t>(step_) * kFrame.height);
    engine.readData(buffer.data(), step_);
    result = cv::Mat(kFrame, CV_8UC3, buffer.data(), step_).clone();
    return !failed_;
  }

 private:
  void push(int index) {
    engine_->pushBack(d_.buffers[index].data(), kFrame.width, kFrame.height, 8, 0);
  }

  Data& d_;
  CEdfPro* engine_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  int results_ = 0;
  int step_ = 0;
  bool failed_ = false;
};

// The peer: a whole-sweep Laplacian focus stack in OpenCV operations.
void peerStack(const std::vector<cv::Mat>& frames, cv::Mat& out) {
  std::vector<cv::Mat> fused(3);
  for (int c = 0; c < 3; ++c) {
    std::vector<cv::Mat> acc, residualSum;
    for (const cv::Mat& frame : frames) {
      cv::Mat channel, level;
      cv::extractChannel(frame, channel, c);
      channel.convertTo(level, CV_32F, 1.0 / 255);
      std::vector<cv::Mat> lap;
      for (int k = 0; k < kPeerLevels; ++k) {
        cv::Mat down, up;
        cv::pyrDown(level, down);
        cv::pyrUp(down, up, level.size());
        lap.push_back(level - up);
        level = down;
      }
      if (acc.empty()) {
        acc = lap;
        residualSum.push_back(level.clone());
        continue;
      }
      for (int k = 0; k < kPeerLevels; ++k) {
        const cv::Mat stronger = cv::abs(lap[k]) > cv::abs(acc[k]);
        lap[k].copyTo(acc[k], stronger);
      }
      residualSum[0] += level;
    }
    cv::Mat cur = residualSum[0] / static_cast<double>(frames.size());
    for (int k = kPeerLevels - 1; k >= 0; --k) {
      cv::Mat up;
      cv::pyrUp(cur, up, acc[k].size());
      cur = up + acc[k];
    }
    cur.convertTo(fused[c], CV_8U, 255);
  }
  cv::merge(fused, out);
}

// Mean SSIM over the three channels (11 x 11 Gaussian windows, sigma 1.5).
double ssim(const cv::Mat& a, const cv::Mat& b) {
  const double c1 = 6.5025, c2 = 58.5225;  // (0.01 x 255)^2, (0.03 x 255)^2
  const auto blur = [](const cv::Mat& m) {
    cv::Mat out;
    cv::GaussianBlur(m, out, cv::Size(11, 11), 1.5);
    return out;
  };
  double sum = 0;
  for (int c = 0; c < 3; ++c) {
    cv::Mat x, y;
    cv::extractChannel(a, x, c);
    cv::extractChannel(b, y, c);
    x.convertTo(x, CV_32F);
    y.convertTo(y, CV_32F);
    const cv::Mat mx = blur(x), my = blur(y);
    const cv::Mat sxx = blur(x.mul(x)) - mx.mul(mx), syy = blur(y.mul(y)) - my.mul(my);
    const cv::Mat sxy = blur(x.mul(y)) - mx.mul(my);
    const cv::Mat num = (2 * mx.mul(my) + c1).mul(2 * sxy + c2);
    const cv::Mat den = (mx.mul(mx) + my.mul(my) + c1).mul(sxx + syy + c2);
    cv::Mat map;
    cv::divide(num, den, map);
    sum += cv::mean(map)[0];
  }
  return sum / 3;
}

// Pins the process to the first kCpus CPUs it may run on.
void pinToCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  cpu_set_t pinned;
  CPU_ZERO(&pinned);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < kCpus; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &pinned);
      ++taken;
    }
  }
  if (sched_setaffinity(0, sizeof pinned, &pinned) != 0) std::perror("sched_setaffinity");
}

// A sweep through the engine raced against the OpenCV stack of the same
// frames; a sweep takes about a second, so fewer rounds.
zecam::bench::PeerPair SweepRace() {
  zecam::bench::PeerPair pair;
  pair.own.run = [] {
    Data& d = data();
    Feeder feeder(d);
    if (!feeder.sweep(d.ours)) {
      std::fprintf(stderr, "bench_edf: the engine failed\n");
      std::abort();
    }
  };
  pair.peer.run = [] {
    Data& d = data();
    peerStack(d.frames, d.peer);
  };
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  zecam::bench::PeerOptions options;
  options.warmup_rounds = 1;
  options.min_rounds = 5;
  options.min_seconds = 1;
  zecam::bench::RegisterPeerComparison("edf_speed_vs_opencv", SweepRace, options);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pinToCpus();  // before any thread starts, so that all inherit it
  cv::setNumThreads(kCpus);
  Data& d = data();  // the stack is rendered before any timing
  std::printf("%d planes of %d x %d on %d CPUs\n", kPlanes, kFrame.width, kFrame.height, kCpus);
  benchmark::RunSpecifiedBenchmarks();
  const zecam::bench::PeerFigures race = zecam::bench::PeerSummary("edf_speed_vs_opencv");
  const double ours = race.own_seconds > 0 ? kPlanes / race.own_seconds : 0.0;
  if (d.ours.empty() || d.peer.empty()) return 1;
  const double psnr = cv::PSNR(d.ours, d.reference), peerPsnr = cv::PSNR(d.peer, d.reference);
  double bestFrame = 0;
  for (const cv::Mat& frame : d.frames)
    bestFrame = std::max(bestFrame, cv::PSNR(frame, d.reference));
  std::printf(
      "psnr: engine %.2f dB, opencv %.2f dB, best frame %.2f dB; ssim: engine %.4f, opencv %.4f\n",
      psnr, peerPsnr, bestFrame, ssim(d.ours, d.reference), ssim(d.peer, d.reference));
  std::printf(
      "edf_fps=%.2f edf_speed_vs_opencv=%.3f edf_psnr=%.2f edf_psnr_minus_opencv=%.2f "
      "edf_ssim=%.4f\n",
      ours, race.ratio, psnr, psnr - peerPsnr, ssim(d.ours, d.reference));
  return 0;
}
