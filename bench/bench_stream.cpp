// Streaming throughput of the camera instance on unpaced emulated cameras.
//
// For each camera model of the table, each of its resolutions, in 8-bit
// and in wide samples, the camera streams in pull mode with RGB24 output:
// the grab thread reads frames from the emulated bulk endpoint, the fill
// thread runs them through the pipeline, and the benchmark pulls every
// image as soon as its event arrives.  Each iteration is one pulled image.
// Runs are named by model, resolution index and sample width
// ("Stream/QM05/2/wide"), so --benchmark_filter picks them.
//
// Reported per run: delivered frames per second ("fps"), frames lost
// ("lost": the frames the emulator sent minus the images pulled, counted
// once the emulator holds its frames and the last one was pulled; on models
// whose trailer carries a sequence number, "seq_lost" counts the gaps in it
// as well, and both must agree), the process's CPU time per frame in
// milliseconds ("cpu_ms_per_frame") and the model table's frame-rate figure
// for the resolution ("model_fps").  The last line of output reads
// "stream_goal=met" when every run that ran reached its figure without a
// lost frame, else "stream_goal=missed".

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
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
#include "run_context.h"
#include "usbsim.h"

namespace {

using namespace zecam;

// The models the benchmark streams: class name, product id, factory, the
// pixel format of its wide samples and their depth.
struct StreamModel {
  const char* class_name;
  uint16_t pid;
  ModelFactory factory;
  uint8_t wide_format;
  int wide_bits;
};

const StreamModel kModels[] = {
    {"QM01", 0x12E4, CreateQM01, 3, 14}, {"QM02", 0x11E6, CreateQM02, 2, 12},
    {"QM03", 0x11A2, CreateQM03, 2, 12}, {"QM04", 0x1112, CreateQM04, 2, 12},
    {"QM05", 0x11EC, CreateQM05, 2, 12}, {"QM06", 0x11A0, CreateQM06, 2, 12},
    {"QM07", 0x146F, CreateQM07, 4, 16}, {"QM08", 0x1302, CreateQM08, 2, 12},
    {"QM09", 0x13DA, CreateQM09, 4, 16}, {"QM10", 0x12B7, CreateQM10, 4, 16},
    {"QM11", 0x1428, CreateQM11, 4, 16}, {"QM12", 0x12BF, CreateQM12, 4, 16},
    {"QM13", 0x1445, CreateQM13, 2, 12}, {"QM14", 0x11D2, CreateQM14, 2, 12},
    {"QM15", 0x1433, CreateQM15, 3, 14}, {"QM16", 0x121A, CreateQM16, 3, 14},
    {"QM17", 0x11FD, CreateQM17, 3, 14}, {"QM18", 0x143F, CreateQM18, 3, 14},
    {"QM19", 0x12CF, CreateQM19, 3, 14}, {"QM20", 0x1426, CreateQM20, 3, 14},
    {"QM21", 0x12BB, CreateQM21, 3, 14},
};

// How long the stream may stay quiet once the emulator holds its frames
// before every image sent counts as pulled or lost.
constexpr auto kDrainQuiet = std::chrono::seconds(2);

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
    return Take();
  }
  // The same, false also when none came within `quiet`.
  bool WaitFor(std::chrono::seconds quiet) {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait_for(lock, quiet, [this] { return ready_ > 0 || failed_; });
    return Take();
  }

 private:
  bool Take() {
    if (ready_ == 0) return false;
    --ready_;
    return true;
  }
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

// Pulled images and what their sequence numbers say was lost.
class PullCount {
 public:
  void Add(const VexocamFrameInfoV3& info) {
    ++pulled_;
    if (!(info.flag & ZECAM_FRAMEINFO_FLAG_SEQ)) return;
    with_sequence_ = true;
    if (info.seq + 1 > sequence_end_) sequence_end_ = info.seq + uint64_t{1};
  }
  uint64_t pulled() const { return pulled_; }
  bool with_sequence() const { return with_sequence_; }
  // The emulator numbers frames from 0: numbers below the last pulled one
  // that were not pulled were lost.
  uint64_t sequence_lost() const { return sequence_end_ - pulled_; }

 private:
  uint64_t pulled_ = 0;
  uint64_t sequence_end_ = 0;
  bool with_sequence_ = false;
};

void BM_Stream(benchmark::State& state, const StreamModel& model, uint32_t index, bool wide) {
  const ModelDesc* row = FindModelRow(kVendorId, model.pid);
  usbsim::RemoveAllDevices();
  usbsim::DeviceConfig config;
  config.model = model.class_name;
  const usbsim::DeviceId device = usbsim::PlugUnpaced(1, 1, config);
  if (!row || device == usbsim::kNoDevice) {
    state.SkipWithError("no emulated camera");
    return;
  }
  const std::string id = usbsim::CameraId(1, 1, model.pid);
  BaseImpl* cam = model.factory(id.c_str(), new Implcfg(row->pub.name, ""), &row->pub);
  if (!cam) {
    state.SkipWithError("open failed");
    return;
  }
  cam->put_eSize(index);
  cam->pl->pixelFormat = wide ? model.wide_format : 0;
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
  PullCount count;
  uint64_t measured = 0;
  const double cpu_start = ProcessCpuSeconds();
  for (auto _ : state) {
    if (!events.Wait() || cam->PullImageV3(image.data(), 24, 0, &info) != S_OK) {
      state.SkipWithError("no image");
      break;
    }
    count.Add(info);
    ++measured;
  }
  const double cpu = ProcessCpuSeconds() - cpu_start;
  // Every frame sent is pulled or lost once the emulator starts no more.
  usbsim::HoldFrames(device);
  while (events.WaitFor(kDrainQuiet) && cam->PullImageV3(image.data(), 24, 0, &info) == S_OK)
    count.Add(info);
  const uint64_t sent = usbsim::FramesSent(device);
  cam->Close();
  usbsim::RemoveAllDevices();
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(measured), benchmark::Counter::kIsRate);
  state.counters["lost"] = static_cast<double>(sent - count.pulled());
  if (count.with_sequence())
    state.counters["seq_lost"] = static_cast<double>(count.sequence_lost());
  state.counters["cpu_ms_per_frame"] = measured ? cpu * 1000 / static_cast<double>(measured) : 0;
  state.counters["model_fps"] = res.fps;
  state.SetLabel(std::to_string(res.width) + "x" + std::to_string(res.height) + " " +
                 std::to_string(wide ? model.wide_bits : 8) + "-bit");
}

// Prints the table and judges every run against its figure.  With
// repetitions and --benchmark_report_aggregates_only the reporter sees no
// single run but the statistics over them: every benchmark therefore also
// has the least and the largest of each figure, which decide as the runs
// themselves would (the least rate against the model's, the most lost
// frames against none).
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool single = run.run_type == Run::RT_Iteration;
      const bool least = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      const bool most = run.run_type == Run::RT_Aggregate && run.aggregate_name == "max";
      if (!single && !least && !most) continue;
      ran_ = true;
      const auto value = [&](const char* name) {
        const auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : it->second.value;
      };
      if (run.error_occurred) met_ = false;
      if ((single || least) && value("fps") < value("model_fps")) met_ = false;
      if (single || most) {
        // Nothing lost, and where the trailers count, they count alike (at
        // their largest, both are 0 when every run lost nothing).
        const auto sequence = run.counters.find("seq_lost");
        const bool counts_agree =
            sequence == run.counters.end() || sequence->second.value == value("lost");
        if (value("lost") != 0 || !counts_agree) met_ = false;
      }
    }
  }
  bool met() const { return ran_ && met_; }

 private:
  bool ran_ = false;
  bool met_ = true;
};

double Least(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}
double Most(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  for (const StreamModel& model : kModels) {
    const ModelDesc* row = FindModelRow(kVendorId, model.pid);
    if (!row) continue;
    for (uint32_t index = 0; index < row->pub.preview; ++index) {
      for (const bool wide : {false, true}) {
        const std::string name = std::string("Stream/") + model.class_name + "/" +
                                 std::to_string(index) + (wide ? "/wide" : "/8bit");
        benchmark::RegisterBenchmark(name.c_str(), BM_Stream, model, index, wide)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(3.0)
            ->ComputeStatistics("min", Least)
            ->ComputeStatistics("max", Most);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("stream_goal=%s\n", reporter.met() ? "met" : "missed");
  return 0;
}
