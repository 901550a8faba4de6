// Streaming throughput of the camera instance on an unpaced emulated QM01.
//
// For each of the camera's three resolutions, in 8-bit and in 14-bit
// samples, the camera streams in pull mode with RGB24 output: the grab
// thread reads frames from the emulated bulk endpoint, the fill thread runs
// them through the pipeline, and the benchmark pulls every image as soon as
// its event arrives.  Each iteration is one pulled image.  Reported per
// run: delivered frames per second ("fps"), frames lost between pulled
// images (gaps in the camera's sequence numbers, "lost"), the process's CPU
// time per frame in milliseconds ("cpu_ms_per_frame") and the model table's
// frame-rate figure for the resolution ("model_fps").  The last line of
// output reads "stream_goal=met" when every run reached its figure without
// a lost frame, else "stream_goal=missed".

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "api/baseimpl.h"
#include "api/implcfg.h"
#include "api/model_table.h"
#include "camera_plug.h"
#include "device/model_factories.h"
#include "pipeline/plbase.h"
#include "usbsim.h"

namespace {

using namespace zecam;

// The frame-ready events of a stream, counted.
class Events {
 public:
  static void Callback(uint32_t code, void* context) {
    auto* self = static_cast<Events*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (code == kEventImage) ++self->ready_;
    if (code == kEventError || code == kEventDisconnected) self->failed_ = true;
    self->cond_.notify_one();
  }
  // Waits for an image; false when the stream failed.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [this] { return ready_ > 0 || failed_; });
    if (ready_ == 0) return false;
    --ready_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  uint64_t ready_ = 0;
  bool failed_ = false;
};

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Arguments: resolution index, wide samples (0 or 1).
void BM_Stream(benchmark::State& state) {
  const auto index = static_cast<uint32_t>(state.range(0));
  const bool wide = state.range(1) != 0;
  const ModelDesc* row = FindModelRow(kVendorId, usbsim::kQM01ProductId);
  usbsim::RemoveAllDevices();
  if (!row || usbsim::PlugUnpaced(1, 1) == usbsim::kNoDevice) {
    state.SkipWithError("no emulated QM01");
    return;
  }
  const std::string id = usbsim::CameraId(1, 1, usbsim::kQM01ProductId);
  BaseImpl* cam = CreateQM01(id.c_str(), new Implcfg(row->pub.name, ""), &row->pub);
  if (!cam) {
    state.SkipWithError("open failed");
    return;
  }
  cam->put_eSize(index);
  cam->pl->pixelFormat = wide ? 3 : 0;  // 14-bit or 8-bit samples
  Events events;
  if (Failed(cam->StartPushModeV3(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  &Events::Callback, &events, 0))) {
    state.SkipWithError("start failed");
    cam->Close();
    return;
  }
  const ResolutionEntry& res = row->res_table[index];
  std::vector<uint8_t> image(size_t{res.width} * res.height * 3 + 4 * res.height);
  VexocamFrameInfoV3 info{};
  uint64_t lost = 0, frames = 0;
  uint32_t last = 0;
  const double cpu_start = ProcessCpuSeconds();
  for (auto _ : state) {
    if (!events.Wait() || cam->PullImageV3(image.data(), 24, 0, &info) != S_OK) {
      state.SkipWithError("no image");
      break;
    }
    if (frames++ > 0 && info.seq > last + 1) lost += info.seq - last - 1;
    last = info.seq;
  }
  const double cpu = ProcessCpuSeconds() - cpu_start;
  cam->Close();
  usbsim::RemoveAllDevices();
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["cpu_ms_per_frame"] = frames ? cpu * 1000 / static_cast<double>(frames) : 0;
  state.counters["model_fps"] = res.fps;
  state.SetLabel(std::to_string(res.width) + "x" + std::to_string(res.height) +
                 (wide ? " 14-bit" : " 8-bit"));
}
BENCHMARK(BM_Stream)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// Prints the table and judges every run against its figure.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const auto value = [&](const char* name) {
        const auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : it->second.value;
      };
      if (run.error_occurred || value("fps") < value("model_fps") || value("lost") != 0)
        met_ = false;
    }
  }
  bool met() const { return met_; }

 private:
  bool met_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("stream_goal=%s\n", reporter.met() ? "met" : "missed");
  return 0;
}
