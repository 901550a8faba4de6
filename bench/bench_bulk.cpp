// The bulk frame read next to memcpy of the same bytes.
//
// An unpaced emulated QM01 streams full-resolution 8-bit frames (6064 x 4040
// and the 68-byte trailer); each iteration reads one through
// CUsb::BulkReadFrame, four 0x40000-byte transfers in flight, and compared
// with memcpy of a frame's bytes in blocks of the same size.  The read's only
// work per block is one copy from the transfer buffer into the frame; the
// emulator's copy of each block out of its scene into the transfer buffer
// runs on the same thread and is counted too.  The two race each other,
// interleaved (peer_compare.h); the last lines give the medians' rates and
// the median of the read's rate over memcpy's:
//   bulk_MBps=<a> memcpy_MBps=<b>
//   bulk_vs_memcpy=<x>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "api/model_table.h"
#include "camera_plug.h"
#include "device/sony.h"
#include "device/usb_protocol.h"
#include "peer_compare.h"
#include "run_context.h"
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
  uint8_t* frame() { return frame_.data(); }

 private:
  uint8_t res_index_ = 0;
  RunFlag running_{1};
  std::unique_ptr<CSonyCmos> device_;
  std::vector<uint8_t> frame_;
  bool ok_ = false;
};

// A frame read against memcpy of a frame's bytes, in blocks of the read's
// size, into the same frame buffer.
bench::PeerPair ReadRace() {
  auto camera = std::make_shared<Camera>();
  if (!camera->ok()) return {};
  auto source = std::make_shared<std::vector<uint8_t>>(kFrameBytes, 1);
  bench::PeerPair pair;
  pair.own.run = [camera] {
    if (camera->Read() != 1) {
      std::fprintf(stderr, "bench_bulk: frame lost\n");
      std::abort();
    }
  };
  pair.peer.run = [camera, source] {
    for (size_t offset = 0; offset < source->size(); offset += kBulkReadSize)
      std::memcpy(camera->frame() + offset, source->data() + offset,
                  std::min<size_t>(kBulkReadSize, source->size() - offset));
  };
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  bench::RegisterPeerComparison("bulk_vs_memcpy", ReadRace);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  const bench::PeerFigures race = bench::PeerSummary("bulk_vs_memcpy");
  const auto rate = [](double seconds) { return seconds > 0 ? kFrameBytes / seconds / 1e6 : 0.0; };
  std::printf("bulk_MBps=%.0f memcpy_MBps=%.0f\n", rate(race.own_seconds), rate(race.peer_seconds));
  // Rates are inverse times: the read's rate over memcpy's is memcpy's time
  // over the read's.
  std::printf("bulk_vs_memcpy=%.2f\n", race.ratio);
  return 0;
}
