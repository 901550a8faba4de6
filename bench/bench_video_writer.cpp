// Throughput of the video writer: frames a second recorded at QM01's three
// sizes on a slowly moving microscope-like scene (smooth structures with
// fine grain).  The rate is the steady one of a recording under way: the
// clock starts once the first frames have filled the writer's queue and the
// encoder's pipeline (the first touch of some hundred megabytes of frame
// memory at the largest size), and stops when the file is finished.
//
// Next to it the writer's conversion of a full frame to YUV races
// libswscale's.  The last lines read
//   writer_fps_6064x4040=<a> writer_fps_3024x2012=<b> writer_fps_2016x1342=<c>
//   yuv420_vs_swscale=<x>
// the rates to hold against the camera's frame rates at those sizes: 15,
// 35 and 50.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "counter_reporter.h"
#include "peer_compare.h"
#include "rgb_to_yuv.h"
#include "run_context.h"
#include "video_writer.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

struct Size {
  int width, height;
  int warmUp;  // frames written before the clock starts
  int timed;   // frames written while it runs
};
const Size kSizes[] = {{6064, 4040, 20, 60}, {3024, 2012, 20, 120}, {2016, 1342, 30, 180}};

// Three frames of the scene, each moved on by two pixels: played in turn
// they look like a stage that moves and comes back.
std::vector<std::vector<uint8_t>> Scene(int width, int height) {
  const size_t row = zenam::PaddedRowBytes(width);
  std::vector<float> across(width + 8), down(height);
  for (int x = 0; x < width + 8; ++x) across[x] = std::sin(x / 37.0f) + 0.4f * std::sin(x / 11.0f);
  for (int y = 0; y < height; ++y) down[y] = std::cos(y / 53.0f) + 0.4f * std::cos(y / 13.0f);
  std::vector<std::vector<uint8_t>> frames(3, std::vector<uint8_t>(row * height));
  uint32_t grain = 12345;
  for (int f = 0; f < 3; ++f) {
    for (int y = 0; y < height; ++y) {
      uint8_t* p = &frames[f][y * row];
      for (int x = 0; x < width; ++x) {
        grain = grain * 1664525u + 1013904223u;
        const float v = across[x + 2 * f] * down[y];
        const int noise = static_cast<int>(grain >> 29) - 4;
        p[3 * x] = static_cast<uint8_t>(140 + 50 * v + noise);
        p[3 * x + 1] = static_cast<uint8_t>(110 + 40 * v + noise);
        p[3 * x + 2] = static_cast<uint8_t>(170 - 45 * v + noise);
      }
    }
  }
  return frames;
}

// Page faults and processor seconds of the whole process so far: whether a
// recording under way still touches new memory, and how many processors it
// keeps busy.
long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_VideoWriter(benchmark::State& state) {
  const Size& size = kSizes[state.range(0)];
  const auto scene = Scene(size.width, size.height);
  const std::string path = "/tmp/bench_video_writer_" + std::to_string(getpid()) + ".mp4";
  zenam::VideoFormat format;
  format.width = size.width;
  format.height = size.height;
  format.fps = 25;
  format.bitRate = 10000000;  // what the application asks for
  format.keyInterval = 100;
  int64_t frames = 0;
  long faults = 0;
  double processor = 0;
  for (auto _ : state) {
    auto writer = zenam::VideoWriter::Open(format, path);
    if (!writer) {
      state.SkipWithError("the writer did not open");
      break;
    }
    int i = 0;
    for (; i < size.warmUp; ++i) writer->Write(scene[i % 3].data(), static_cast<uint32_t>(40 * i));
    const long faults_before = PageFaults();
    const double processor_before = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (; i < size.warmUp + size.timed; ++i) {
      writer->Write(scene[i % 3].data(), static_cast<uint32_t>(40 * i));
    }
    if (!writer->Close()) state.SkipWithError("the file was not finished");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    faults += PageFaults() - faults_before;
    processor += ProcessorSeconds() - processor_before;
    frames += size.timed;
  }
  unlink(path.c_str());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["faults_per_frame"] = frames ? static_cast<double>(faults) / frames : 0;
  state.counters["cpu_ms_per_frame"] = frames ? processor * 1e3 / frames : 0;
}

// The writer's conversion of one full frame to 4:2:0 planes against
// libswscale's of the same frame into the same planes (BT.709, full range
// in, limited out, bilinear, one thread), interleaved (peer_compare.h).
zecam::bench::PeerPair ConversionRace() {
  struct Buffers {
    std::vector<std::vector<uint8_t>> scene = Scene(kSizes[0].width, kSizes[0].height);
    AVFrame* picture = av_frame_alloc();
    SwsContext* sws = nullptr;
    ~Buffers() {
      av_frame_free(&picture);
      sws_freeContext(sws);
    }
  };
  auto b = std::make_shared<Buffers>();
  const int w = kSizes[0].width, h = kSizes[0].height;
  b->picture->format = AV_PIX_FMT_YUV420P;
  b->picture->width = w;
  b->picture->height = h;
  b->sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                          nullptr, nullptr);
  if (!b->sws || av_frame_get_buffer(b->picture, 0) < 0) return {};
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(b->sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  zecam::bench::PeerPair pair;
  pair.own.run = [b, w, h] {
    const AVFrame* p = b->picture;
    const zenam::YuvPlanes planes{{p->data[0], p->data[1], p->data[2]},
                                  {p->linesize[0], p->linesize[1], p->linesize[2]}};
    zenam::RgbToYuv(zenam::FastestConversionForm(), b->scene[0].data(), zenam::PaddedRowBytes(w),
                    zenam::PixelOrder::kRgb, w, h, true, planes);
  };
  pair.peer.run = [b, w, h] {
    const uint8_t* source[1] = {b->scene[0].data()};
    const int stride[1] = {static_cast<int>(zenam::PaddedRowBytes(w))};
    sws_scale(b->sws, source, stride, 0, h, b->picture->data, b->picture->linesize);
  };
  return pair;
}

BENCHMARK(BM_VideoWriter)
    ->Name("video_writer")
    ->ArgName("size")
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  zecam::bench::RegisterPeerComparison("yuv420_vs_swscale", ConversionRace);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("fps");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("writer_fps_6064x4040=%.1f writer_fps_3024x2012=%.1f writer_fps_2016x1342=%.1f\n",
              reporter.Value("video_writer/size:0/iterations:1/manual_time"),
              reporter.Value("video_writer/size:1/iterations:1/manual_time"),
              reporter.Value("video_writer/size:2/iterations:1/manual_time"));
  zecam::bench::PrintPeerRatios();
  return 0;
}
