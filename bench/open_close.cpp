// Opening, streaming and closing a camera, and the pause hand-shake, through
// the exported functions on an emulated QM01 paced at its model's frame
// rate, as an application meets them.
//
// BM_OpenStreamClose: one iteration opens the camera, picks resolution 2
// (2016 x 1342), starts pull mode, waits for the first image and closes the
// camera.  Nearly all of it is the waits the model's own steps prescribe
// (the FPGA's ready poll, the pauses between the cooler's and the fan's
// register writes at start, stop and close), which the emulated camera
// does not shorten.
// BM_PauseHandshake: one iteration pauses a streaming camera (the grab
// thread acknowledges the pause) and resumes it.
// BM_ResolutionChange/<scene>/<index>: one iteration changes the resolution
// of the streaming camera as an application does -- Zecam_Stop,
// Zecam_put_eSize, Zecam_StartPullModeWithCallback -- and waits for the
// first image of the new size; scene 0 is the drifting bars, 1 the slide
// the emulator draws with the microscope generator; index 0 is 6064 x 4040
// (from 2016 x 1342), 2 the way back, each after a round trip that leaves
// the emulator's pictures of both sizes drawn.  Counters: each step's milliseconds
// (stop_ms, size_ms, start_ms, first_ms from the start's return to the
// first image), sent, the frames the camera sent until the first image,
// and frame_ms, the time a frame of that size takes at the rate the camera
// streams it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "api/hresult.h"
#include "api/zecam.h"
#include "camera_plug.h"
#include "run_context.h"
#include "usbsim.h"

namespace {

using namespace zecam;

constexpr uint8_t kBus = 1, kAddress = 1;
constexpr uint32_t kResolution = 2;
constexpr uint32_t kWidth = 2016, kHeight = 1342;
constexpr uint32_t kEventImage = 4;
// QM01's resolutions and the rates the emulated camera streams them at.
constexpr struct {
  uint32_t width, height;
  double fps;
} kQM01Sizes[] = {{6064, 4040, 15}, {3024, 2012, 40}, {2016, 1342, 116}};

// Pulls every image as its event arrives, and counts them.
class Puller {
 public:
  explicit Puller(uint32_t width = kWidth, uint32_t height = kHeight)
      : image(size_t{width} * 3 * height + 4096) {}

  static void Callback(uint32_t code, void* context) {
    auto* self = static_cast<Puller*>(context);
    if (code != kEventImage) return;
    VexocamFrameInfoV3 info{};
    if (Zecam_PullImageV3(self->camera, self->image.data(), 0, 24, 0, &info) != S_OK) return;
    std::lock_guard<std::mutex> lock(self->mutex_);
    ++self->images_;
    self->width_ = info.width;
    self->cond_.notify_all();
  }
  // Waits until more than `seen` images came; their count.
  uint64_t WaitBeyond(uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [&] { return images_ > seen; });
    return images_;
  }
  // Waits for an image `width` wide.
  void WaitForWidth(uint32_t width) {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [&] { return width_ == width; });
  }
  uint64_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return images_;
  }

  HZecam camera = nullptr;
  std::vector<uint8_t> image;

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  uint64_t images_ = 0;
  uint32_t width_ = 0;
};

// A paced QM01 on the emulated bus for the benchmark's lifetime, showing
// `scene` (README.md of tests/usbsim; empty: the bars).
class PacedCamera {
 public:
  explicit PacedCamera(const std::string& scene = std::string()) {
    usbsim::RemoveAllDevices();
    usbsim::DeviceConfig config;
    config.model = "QM01";
    config.scene = scene;
    config.bus = kBus;
    config.address = kAddress;
    device_ = usbsim::AddDevice(config);
    plugged_ = device_ != usbsim::kNoDevice;
  }
  ~PacedCamera() { usbsim::RemoveAllDevices(); }
  bool plugged() const { return plugged_; }
  std::string id() const { return usbsim::CameraId(kBus, kAddress, usbsim::kQM01ProductId); }
  uint64_t framesSent() const { return usbsim::FramesSent(device_); }

 private:
  usbsim::DeviceId device_ = usbsim::kNoDevice;
  bool plugged_ = false;
};

// Opens the plugged camera at the benchmark's resolution and streams it
// into `puller` until its first image; false, with the run failed and
// nothing left open, when it does not.
bool OpenAndStream(const PacedCamera& plug, Puller& puller, benchmark::State& state) {
  puller.camera = plug.plugged() ? Zecam_Open(plug.id().c_str()) : nullptr;
  if (!puller.camera || Zecam_put_eSize(puller.camera, kResolution) != S_OK ||
      Zecam_StartPullModeWithCallback(puller.camera, &Puller::Callback, &puller) != S_OK) {
    state.SkipWithError("camera did not open and stream");
    if (puller.camera) Zecam_Close(puller.camera);
    return false;
  }
  puller.WaitBeyond(0);
  return true;
}

void BM_OpenStreamClose(benchmark::State& state) {
  PacedCamera plug;
  for (auto _ : state) {
    Puller puller;
    if (!OpenAndStream(plug, puller, state)) return;
    Zecam_Close(puller.camera);
  }
}
BENCHMARK(BM_OpenStreamClose)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_PauseHandshake(benchmark::State& state) {
  PacedCamera plug;
  Puller puller;
  if (!OpenAndStream(plug, puller, state)) return;
  for (auto _ : state) {
    Zecam_Pause(puller.camera, 1);
    state.PauseTiming();
    Zecam_Pause(puller.camera, 0);
    // The next pause finds the stream running again.
    puller.WaitBeyond(puller.Count());
    state.ResumeTiming();
  }
  Zecam_Close(puller.camera);
}
BENCHMARK(BM_PauseHandshake)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50);

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ResolutionChange(benchmark::State& state) {
  PacedCamera plug(state.range(0) == 1 ? "slide" : "");
  const auto to = static_cast<uint32_t>(state.range(1));
  const uint32_t from = to == 0 ? 2 : 0;
  Puller puller(kQM01Sizes[0].width, kQM01Sizes[0].height);
  puller.camera = plug.plugged() ? Zecam_Open(plug.id().c_str()) : nullptr;
  if (!puller.camera) {
    state.SkipWithError("camera did not open");
    return;
  }
  // The milliseconds of a change's steps (stop, size, start, first image)
  // and the frames the camera sent until the first image.
  double steps[5] = {0, 0, 0, 0, 0};
  const auto change = [&](uint32_t index, double* ms) {
    auto t = std::chrono::steady_clock::now();
    const HRESULT stopped = Zecam_Stop(puller.camera);
    ms[0] = MsSince(t);
    t = std::chrono::steady_clock::now();
    const HRESULT sized = Zecam_put_eSize(puller.camera, index);
    ms[1] = MsSince(t);
    t = std::chrono::steady_clock::now();
    const uint64_t sent = plug.framesSent();
    const HRESULT started =
        Zecam_StartPullModeWithCallback(puller.camera, &Puller::Callback, &puller);
    ms[2] = MsSince(t);
    if (stopped < 0 || sized < 0 || started < 0) return false;
    t = std::chrono::steady_clock::now();
    puller.WaitForWidth(kQM01Sizes[index].width);
    ms[3] = MsSince(t);
    ms[4] = double(plug.framesSent() - sent);
    return true;
  };
  double total[5] = {0, 0, 0, 0, 0};
  int changes = 0;
  // The emulator draws each size's pictures once (the slide's take it
  // seconds, drawn ahead while another size streams): a round trip first,
  // as a user finds them a little after opening.
  double untimed[5];
  if (!change(to, untimed) || !change(from, untimed)) {
    state.SkipWithError("the resolution did not change");
    Zecam_Close(puller.camera);
    return;
  }
  for (auto _ : state) {
    if (!change(from, untimed) || !change(to, steps)) {
      state.SkipWithError("the resolution did not change");
      break;
    }
    state.SetIterationTime((steps[0] + steps[1] + steps[2] + steps[3]) / 1e3);
    for (int i = 0; i < 5; ++i) total[i] += steps[i];
    ++changes;
  }
  const char* names[] = {"stop_ms", "size_ms", "start_ms", "first_ms", "sent"};
  for (int i = 0; i < 5; ++i) state.counters[names[i]] = changes ? total[i] / changes : 0;
  state.counters["frame_ms"] = 1e3 / kQM01Sizes[to].fps;
  Zecam_Close(puller.camera);
}
BENCHMARK(BM_ResolutionChange)
    ->ArgNames({"scene", "index"})
    ->Args({0, 0})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
