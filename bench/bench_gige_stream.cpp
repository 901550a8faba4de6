// Stream reception of a network camera, 1920 x 1080 8-bit frames.
//
// (a) Reassembly alone: the datagrams of a frame (8000-byte payloads, as a
//     10 GbE link carries them) fed through GEng::OnDatagram, each copied
//     into its slot and, at delivery, into a frame buffer: MB/s of payload
//     on one core.
// (b) Loopback: an unpaced emulated camera streaming 1408-byte payloads (a
//     1 GbE link's) to a receiver thread: MB/s of delivered frames, and the
//     frames that never arrived.
// (c) A camera paced at 1000 Mbit/s losing 0.1 % and 1 % of its first sends:
//     500 frames each, recovered by resend requests; lost frames and
//     packets asked for again.
// Ceilings: 1 GbE carries about 118 MB/s of payload (1408-byte payloads in
// 1490 bytes on the wire), 10 GbE about 1237 MB/s (8000-byte payloads).
// The last line reads "reasm_MBps=<a> loopback_MBps=<b> vs_1gbe=<b/118>
// vs_10gbe=<a/1237> lost_0.1pct=<n> lost_1pct=<m>".

#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "counter_reporter.h"
#include "device/gige_caminfo.h"
#include "device/gige_command.h"
#include "device/gige_protocol.h"
#include "device/gige_stream.h"
#include "gigesim.h"
#include "run_context.h"

namespace {

using namespace zecam::gige;
namespace gigesim = zecam::gigesim;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr uint64_t kFrameBytes = uint64_t{kWidth} * kHeight;
constexpr double kMB = 1e6;

// Lost frames of the 0.1 % and the 1 % run of BM_Resend.
double g_lost[2] = {0, 0};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_Reassembly(benchmark::State& state) {
  constexpr uint32_t kPayload = kPayloadJumbo;
  const uint32_t tot = static_cast<uint32_t>((kFrameBytes + kPayload - 1) / kPayload);
  std::vector<std::vector<uint8_t>> packets(tot);
  for (uint32_t p = 0; p < tot; ++p) {
    const size_t len = std::min<uint64_t>(kPayload, kFrameBytes - uint64_t{p} * kPayload);
    packets[p].assign(16 + len, static_cast<uint8_t>(p));
    packets[p][0] = kMagic0;
    packets[p][1] = kMagic1;
    PutLe32(&packets[p][8], p);
    PutLe32(&packets[p][12], tot);
  }
  std::vector<uint8_t> frame(kFrameBytes);
  uint64_t delivered = 0;
  GEngOutlets out;
  out.frame = [&](GPkt* const* pkts, uint32_t count) {
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
      std::memcpy(frame.data() + at, pkts[i]->payload, pkts[i]->len);
      at += pkts[i]->len;
    }
    delivered += at;
  };
  out.send = [](const uint8_t*, size_t) {};
  GEng eng(GStreamShape{16, kPayload, kFrameBytes}, out);
  uint32_t fno = 0;
  for (auto _ : state) {
    ++fno;
    for (auto& p : packets) {
      PutLe32(&p[4], fno);
      eng.OnDatagram(p.data(), p.size());
    }
  }
  benchmark::DoNotOptimize(frame.data());
  state.counters["MBps"] =
      benchmark::Counter(static_cast<double>(delivered) / kMB, benchmark::Counter::kIsRate);
  if (delivered != kFrameBytes * fno) state.SkipWithError("frames lost in reassembly");
}
BENCHMARK(BM_Reassembly)->Unit(benchmark::kMillisecond)->UseRealTime();

// An emulated camera at 127.0.0.91 streaming to a receiver on loopback.
struct Stream {
  explicit Stream(const gigesim::CameraConfig& config) : config_(config) {
    gigesim::EmulatorOptions options;
    options.discovery_port = 0;
    options.notify_period_ms = 0;
    emulator_ = std::make_unique<gigesim::Emulator>(options);
    std::string error;
    if (!emulator_->AddCamera(config_, &error)) {
      std::fprintf(stderr, "bench_gige_stream: %s\n", error.c_str());
      return;
    }
    emulator_->Start();
    const std::vector<uint8_t> block = gigesim::WriteBlock(gigesim::BlockOf(
        config_, emulator_->ctrlport(config_.name), emulator_->dataport(config_.name)));
    GCamInfo info;
    std::string refusal;
    if (!AcceptCamInfo(block.data(), block.size(), AF_INET, config_.ip, &info, &refusal)) return;
    camera_ = GCam::Connect(info, "127.0.0.1", -1, 1500);
    camera_->SetFrameHook([this](GPkt* const* pkts, uint32_t count) {
      size_t at = 0;
      for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(frame_.data() + at, pkts[i]->payload,
                    std::min<size_t>(pkts[i]->len, frame_.size() - at));
        at += pkts[i]->len;
      }
      bytes_ += kFrameBytes;
      last_ = GetLe32(pkts[0]->hdr + 4);
      ++frames_;
    });
  }
  ~Stream() {
    if (camera_) camera_->StopStream();
    emulator_->Stop();
  }
  bool Start() {
    const int32_t full[4] = {0, 0, 0, 0};
    return camera_ && camera_->StartStream(0, 0, full) == zecam::S_OK;
  }

  gigesim::CameraConfig config_;
  std::unique_ptr<gigesim::Emulator> emulator_;
  std::shared_ptr<GCam> camera_;
  std::vector<uint8_t> frame_ = std::vector<uint8_t>(kFrameBytes + 64);
  std::atomic<uint64_t> bytes_{0};
  std::atomic<uint32_t> frames_{0};
  std::atomic<uint32_t> last_{0};
};

gigesim::CameraConfig Camera(uint32_t rate, double loss) {
  gigesim::CameraConfig c;
  c.name = "bench";
  c.ip = "127.0.0.91";
  c.resolutions = {{kWidth, kHeight}};
  c.fps = 0;
  c.rate = rate;
  c.faults.seed = 11;
  c.faults.loss = loss;
  return c;
}

void BM_Loopback(benchmark::State& state) {
  for (auto _ : state) {
    Stream stream(Camera(0, 0));
    if (!stream.Start()) {
      state.SkipWithError("no stream");
      return;
    }
    // From the first frame on, two seconds.
    while (stream.frames_.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t bytes0 = stream.bytes_.load();
    const uint32_t frames0 = stream.frames_.load(), last0 = stream.last_.load();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double seconds = Seconds(Clock::now() - start);
    const uint32_t frames = stream.frames_.load() - frames0;
    const uint32_t numbered = stream.last_.load() - last0;
    state.SetIterationTime(seconds);
    state.counters["MBps"] = static_cast<double>(stream.bytes_.load() - bytes0) / kMB / seconds;
    state.counters["frames"] = frames;
    state.counters["lost_frames"] = numbered > frames ? numbered - frames : 0;
  }
}
BENCHMARK(BM_Loopback)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Resend(benchmark::State& state) {
  const double loss = static_cast<double>(state.range(0)) / 1000.0;
  for (auto _ : state) {
    Stream stream(Camera(1000, loss));
    if (!stream.Start()) {
      state.SkipWithError("no stream");
      return;
    }
    const Clock::time_point start = Clock::now();
    // 500 frames numbered, or a minute.
    while (stream.last_.load() < 500 && Seconds(Clock::now() - start) < 60)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint32_t last = stream.last_.load(), frames = stream.frames_.load();
    const std::shared_ptr<GEng> engine = stream.camera_->engine();
    state.SetIterationTime(Seconds(Clock::now() - start));
    state.counters["frames"] = frames;
    state.counters["lost_frames"] = last > frames ? last - frames : 0;
    g_lost[state.range(0) == 1 ? 0 : 1] = last > frames ? last - frames : 0;
    state.counters["packets_asked_again"] = engine ? static_cast<double>(engine->lost()) : 0;
    state.counters["resent"] =
        static_cast<double>(stream.emulator_->CountersOf("bench").resent);
  }
}
// Loss in tenths of a percent.
BENCHMARK(BM_Resend)->Arg(1)->Arg(10)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  benchmark::Initialize(&argc, argv);
  zecam::bench::CounterReporter mbps("MBps");
  benchmark::RunSpecifiedBenchmarks(&mbps);
  const double a = mbps.Value("BM_Reassembly/real_time");
  const double b = mbps.Value("BM_Loopback/iterations:1/manual_time");
  std::printf("reasm_MBps=%.0f loopback_MBps=%.0f vs_1gbe=%.2f vs_10gbe=%.2f ", a, b, b / 118.0,
              a / 1237.0);
  std::printf("lost_0.1pct=%.0f lost_1pct=%.0f\n", g_lost[0], g_lost[1]);
  benchmark::Shutdown();
  return 0;
}
