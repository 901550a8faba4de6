// The state of one bulk frame read.
//
// A raw frame arrives as a run of bulk-in reads of the transport's transfer
// size (256 KiB on every camera), several in flight at once.  The frame read
// keeps this record on its stack; the completion handler reaches it through
// the per-transfer records handed to libusb as user data, and the packet
// copier places each completed read.  Completions normally run on the thread
// that reads the frame, but libusb may run them on any thread that handles
// events of the device's context (the hardware-event reader does), so
// everything both sides touch is atomic and the read does not end while a
// completion is still using the record.
#ifndef ZECAM_DEVICE_USB_BULK_H
#define ZECAM_DEVICE_USB_BULK_H

#include <atomic>
#include <cstdint>

#include "device/icam.h"

namespace zecam {

class CUsb;
struct BulkFrameCtx;

// Bulk transfer slots of a transport (reads in flight per frame).
constexpr uint32_t kTransferCount = 4;
// Transfer size of every camera: bytes each bulk read of a frame requests
// and, but for the last, returns.
constexpr uint32_t kBulkReadSize = 0x40000;
// Frame time-out of a camera in trigger mode: the read waits until stopped.
constexpr uint32_t kWaitForever = 0xFFFFFFFF;

// Per-slot record, the libusb transfer's user data.
struct BulkXferCtx {
  BulkFrameCtx* frame = nullptr;
  uint32_t slot = 0;
  // The read this submission carries; a restart renumbers the reads still
  // in flight.
  std::atomic<uint32_t> read_index{0};
};

struct BulkFrameCtx {
  CUsb* owner = nullptr;
  uint8_t* dst = nullptr;            // where the frame is assembled
  std::atomic<uint32_t> nReaded{0};  // reads completed and copied, in order
  uint32_t nBlockNum = 0;            // reads the frame needs
  uint32_t frame_bytes = 0;          // payload and trailer
  uint32_t read_size = kBulkReadSize;
  uint32_t last_len = 0;  // bytes the last read returns (0: a zero-length packet)
  // Actual length of each slot's last completion.
  std::atomic<uint32_t> lengths[kTransferCount] = {};
  const RunFlag* running = nullptr;  // the caller's keep-running flag
  // 1 running or complete; 0 stopped or timed out; -2 device gone;
  // -3 no packet within the no-packet time-out.
  std::atomic<int32_t> state{1};
  // Set when the read is over: the frame is complete, or the state left 1
  // and no transfer is in flight any more.
  std::atomic<int32_t> completed{0};
  std::atomic<uint8_t> error{0};  // a transfer stalled or a submission failed
  std::atomic<uint32_t> busy[kTransferCount] = {};
  BulkXferCtx xfer[kTransferCount];
  std::atomic<uint32_t> nReading{0};  // reads handed out so far
  uint32_t timeout_ms = 0;            // of the whole read; kWaitForever: none
  // When data of the read last came (its start until the first), on the
  // library's clock.
  std::atomic<int64_t> last_data_ms{0};
  uint32_t transfer_timeout = 0;      // libusb time-out of each transfer (real ms, 0: none)
  int32_t timeout_state = 0;          // the state the read ends with when its time-out expires
  uint32_t* retries = nullptr;        // restarts of this frame so far
  uint32_t retry_limit = 1;
  uint32_t xfer_len = kBulkReadSize;  // bytes every transfer requests
  // Completion handlers running on this record right now; the read waits
  // for 0 before its record goes away.
  std::atomic<uint32_t> handlers{0};
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_USB_BULK_H
