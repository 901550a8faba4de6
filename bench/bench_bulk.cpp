// The bulk frame read next to memcpy of the same bytes.
//
// An unpaced emulated QM01 streams full-resolution 8-bit frames (6064 x 4040
// and the 68-byte trailer); each iteration reads one through
// CUsb::BulkReadFrame, four 0x40000-byte transfers in flight, and compared
// with memcpy of a frame's bytes in blocks of the same size.  The read's only
// work per block is one copy from the transfer buffer into the frame; the
// emulator's copy of each block out of its scene into the transfer buffer
// runs on the same thread and is counted too.  The last line of output reads
// "bulk_vs_memcpy=<x>".

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "api/model_table.h"
#include "camera_plug.h"
#include "counter_reporter.h"
#include "device/sony.h"
#include "device/usb_protocol.h"
#include "usbsim.h"

namespace {

using namespace zecam;

constexpr uint32_t kWidth = 6064, kHeight = 4040, kTrailer = 68;
constexpr uint32_t kFrameBytes = kWidth * kHeight + kTrailer;
constexpr uint32_t kTimeoutMs = 10000;

// An opened QM01 streaming its largest window in 8-bit samples.
class Camera {
 public:
  Camera() {
    usbsim::RemoveAllDevices();
    usbsim::PlugUnpaced(1, 1);
    const ModelDesc* row = FindModelRow(kVendorId, usbsim::kQM01ProductId);
    device_ = std::make_unique<CSonyCmos>(&res_index_, kBulkReadSize, 1, &row->pub, nullptr,
                                          usbsim::CameraId(1, 1, usbsim::kQM01ProductId).c_str());
    ok_ = device_->bOpenUSB(true) == S_OK &&
          device_->VenReq({0, usbproto::kReqNewStart, 0, 0}, nullptr, 0, nullptr) == S_OK &&
          device_->WriteReg(0x0A00, 0xFFFF) == S_OK;
    frame_.resize(kFrameBytes);
  }
  bool ok() const { return ok_; }
  int32_t Read() {
    return device_->BulkReadFrame(frame_.data(), frame_.size(), &running_, kFrameBytes, kTimeoutMs);
  }

 private:
  uint8_t res_index_ = 0;
  RunFlag running_{1};
  std::unique_ptr<CSonyCmos> device_;
  std::vector<uint8_t> frame_;
  bool ok_ = false;
};

void BM_BulkReadFrame(benchmark::State& state) {
  Camera camera;
  if (!camera.ok()) {
    state.SkipWithError("camera did not open");
    return;
  }
  for (auto _ : state) {
    if (camera.Read() != 1) {
      state.SkipWithError("frame lost");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_BulkReadFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame's bytes in 0x40000-byte blocks from one frame buffer into another.
void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> source(kFrameBytes, 1), destination(kFrameBytes);
  for (auto _ : state) {
    for (size_t offset = 0; offset < source.size(); offset += kBulkReadSize)
      std::memcpy(destination.data() + offset, source.data() + offset,
                  std::min<size_t>(kBulkReadSize, source.size() - offset));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zecam::bench::CounterReporter reporter("bytes_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bulk = reporter.Value("BM_BulkReadFrame/real_time") / 1e6;
  const double copy = reporter.Value("BM_Memcpy/real_time") / 1e6;
  std::printf("bulk_MBps=%.0f memcpy_MBps=%.0f\n", bulk, copy);
  std::printf("bulk_vs_memcpy=%.2f\n", copy > 0 ? bulk / copy : 0.0);
  return 0;
}
