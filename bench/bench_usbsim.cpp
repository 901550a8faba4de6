// How fast the emulated cameras deliver frames, next to plain memcpy.
//
// The emulator must never be what limits a streaming benchmark of the
// library: an unpaced QM01 at full resolution is read the way the library
// reads it (four 0x40000-byte transfers in flight, each resubmitted from its
// completion), 64 MiB a run, raced interleaved (peer_compare.h) against
//   - memcpy of 0x40000-byte blocks from a 64 MiB source into the four
//     transfer buffers in turn: a frame source in memory copied into
//     buffers that stay in the cache (usbsim_vs_memcpy_to_transfers).  The
//     emulator copies into the same buffers, but from the bars' distinct
//     rows, which stay in the cache too, so it outruns this copy: above 1
//     the emulator delivers faster than a frame can be read from memory;
//   - memcpy of the same blocks between two 64 MiB buffers, memory to
//     memory, which also writes every byte back to memory
//     (usbsim_vs_memcpy_ram_to_ram).
// The last line gives the rates of the median runs and the medians of the
// emulator's rate over memcpy's:
//   usbsim_MBps=<x> memcpy_to_transfers_MBps=<y> usbsim_vs_memcpy_to_transfers=<z>
//   memcpy_ram_to_ram_MBps=<v> usbsim_vs_memcpy_ram_to_ram=<w>

#include <benchmark/benchmark.h>
#include <libusb.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "camera_plug.h"
#include "device/usb_protocol.h"
#include "peer_compare.h"
#include "run_context.h"
#include "usbsim.h"

namespace {

namespace proto = zecam::usbproto;
constexpr int kBlock = 0x40000;
constexpr int kInFlight = 4;
constexpr uint64_t kChunk = 64ull << 20;

// One camera streaming continuously, read by four transfers in flight.
class Stream {
 public:
  Stream() {
    zecam::usbsim::RemoveAllDevices();
    zecam::usbsim::PlugUnpaced(1, 1);
    libusb_init(&ctx_);
    handle_ =
        libusb_open_device_with_vid_pid(ctx_, zecam::kVendorId, zecam::usbsim::kQM01ProductId);
    Send(proto::kReqAuthPoll, 0, 0, 2, true);        // session 0: registers in clear
    Send(proto::kReqWriteReg, 1, 0x0200, 0, false);  // 14-bit samples: the largest frame
    Send(proto::kReqNewStart, 0, 0, 0, false);
    Send(proto::kReqWriteReg, 0xFFFF, 0x0A00, 0, false);
    for (int i = 0; i < kInFlight; ++i) {
      buffers_.emplace_back(kBlock);
      libusb_transfer* t = libusb_alloc_transfer(0);
      libusb_fill_bulk_transfer(t, handle_, 0x81, buffers_.back().data(), kBlock, OnDone, this,
                                1000);
      transfers_.push_back(t);
      libusb_submit_transfer(t);
    }
  }
  ~Stream() {
    stopping_ = true;
    for (libusb_transfer* t : transfers_) libusb_cancel_transfer(t);
    while (pending_ > 0) {
      timeval tv{0, 100000};
      libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
    }
    for (libusb_transfer* t : transfers_) libusb_free_transfer(t);
    libusb_close(handle_);
    libusb_exit(ctx_);
  }

  // Handles events until `bytes` more have been delivered.
  void Read(uint64_t bytes) {
    const uint64_t target = delivered_ + bytes;
    while (delivered_ < target) {
      timeval tv{1, 0};
      libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
    }
  }

 private:
  void Send(uint8_t request, uint16_t value, uint16_t index, uint16_t length, bool in) {
    unsigned char data[2] = {};
    libusb_control_transfer(handle_, in ? proto::kTypeVendorIn : proto::kTypeVendorOut, request,
                            value, index, data, length, 1000);
  }

  static void LIBUSB_CALL OnDone(libusb_transfer* t) {
    auto* self = static_cast<Stream*>(t->user_data);
    if (t->status != LIBUSB_TRANSFER_COMPLETED || self->stopping_) {
      --self->pending_;
      return;
    }
    self->delivered_ += t->actual_length;
    libusb_submit_transfer(t);
  }

  libusb_context* ctx_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<libusb_transfer*> transfers_;
  uint64_t delivered_ = 0;
  int pending_ = kInFlight;
  bool stopping_ = false;
};

// memcpy of kChunk bytes from `source` in blocks of kBlock, block i into
// destination i modulo their count.
void CopyBlocks(const std::vector<uint8_t>& source,
                std::vector<std::vector<uint8_t>>& destinations) {
  const size_t count = destinations.size();
  const size_t span = destinations[0].size();
  for (size_t offset = 0, i = 0; offset < source.size(); offset += kBlock, ++i)
    std::memcpy(destinations[i % count].data() + offset % span, source.data() + offset, kBlock);
}

// The emulator against memcpy into `destinations` buffers of `span` bytes.
zecam::bench::PeerPair DeliveryRace(size_t destinations, size_t span) {
  auto stream = std::make_shared<Stream>();
  auto source = std::make_shared<std::vector<uint8_t>>(kChunk, 1);
  auto targets =
      std::make_shared<std::vector<std::vector<uint8_t>>>(destinations, std::vector<uint8_t>(span));
  zecam::bench::PeerPair pair;
  pair.own.run = [stream] { stream->Read(kChunk); };
  pair.peer.run = [source, targets] { CopyBlocks(*source, *targets); };
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  zecam::bench::RegisterPeerComparison("usbsim_vs_memcpy_to_transfers",
                                       [] { return DeliveryRace(kInFlight, kBlock); });
  zecam::bench::RegisterPeerComparison("usbsim_vs_memcpy_ram_to_ram",
                                       [] { return DeliveryRace(1, kChunk); });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const zecam::bench::PeerFigures transfers =
      zecam::bench::PeerSummary("usbsim_vs_memcpy_to_transfers");
  const zecam::bench::PeerFigures ram = zecam::bench::PeerSummary("usbsim_vs_memcpy_ram_to_ram");
  const auto rate = [](double seconds) { return seconds > 0 ? kChunk / seconds / 1e6 : 0.0; };
  std::printf(
      "usbsim_MBps=%.0f memcpy_to_transfers_MBps=%.0f usbsim_vs_memcpy_to_transfers=%.2f "
      "memcpy_ram_to_ram_MBps=%.0f usbsim_vs_memcpy_ram_to_ram=%.2f\n",
      rate(transfers.own_seconds), rate(transfers.peer_seconds), transfers.ratio,
      rate(ram.peer_seconds), ram.ratio);
  return 0;
}
