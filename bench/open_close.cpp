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

#include <benchmark/benchmark.h>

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

// Pulls every image as its event arrives, and counts them.
class Puller {
 public:
  static void Callback(uint32_t code, void* context) {
    auto* self = static_cast<Puller*>(context);
    if (code != kEventImage) return;
    VexocamFrameInfoV3 info{};
    Zecam_PullImageV3(self->camera, self->image.data(), 0, 24, 0, &info);
    std::lock_guard<std::mutex> lock(self->mutex_);
    ++self->images_;
    self->cond_.notify_all();
  }
  // Waits until more than `seen` images came; their count.
  uint64_t WaitBeyond(uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [&] { return images_ > seen; });
    return images_;
  }
  uint64_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return images_;
  }

  HZecam camera = nullptr;
  std::vector<uint8_t> image = std::vector<uint8_t>(size_t{kWidth} * 3 * kHeight + 4096);

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  uint64_t images_ = 0;
};

// A paced QM01 on the emulated bus for the benchmark's lifetime.
class PacedCamera {
 public:
  PacedCamera() {
    usbsim::RemoveAllDevices();
    usbsim::DeviceConfig config;
    config.model = "QM01";
    config.bus = kBus;
    config.address = kAddress;
    plugged_ = usbsim::AddDevice(config) != usbsim::kNoDevice;
  }
  ~PacedCamera() { usbsim::RemoveAllDevices(); }
  bool plugged() const { return plugged_; }
  std::string id() const { return usbsim::CameraId(kBus, kAddress, usbsim::kQM01ProductId); }

 private:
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

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
