// The state of one bulk frame read.
//
// A raw frame arrives as a run of 256 KiB bulk-in reads, several in flight at
// once.  The frame read keeps this record on its stack; the completion
// handler reaches it through the per-transfer records handed to libusb as
// user data, and the packet copier places each completed read.  Counters that
// the submitting side reads without the transport's submission lock are
// atomic.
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
// Bytes every bulk read of a frame requests and, but for the last, returns.
constexpr uint32_t kBulkReadSize = 0x40000;

// Per-slot record, the libusb transfer's user data.
struct BulkXferCtx {
  BulkFrameCtx* frame = nullptr;
  uint32_t slot = 0;
  uint32_t read_index = 0;  // the read this submission carries
};

struct BulkFrameCtx {
  CUsb* owner = nullptr;
  uint8_t* dst = nullptr;            // where the frame is assembled
  std::atomic<uint32_t> nReaded{0};  // reads completed and copied, in order
  uint32_t nBlockNum = 0;            // reads the frame needs
  uint32_t frame_bytes = 0;          // payload and trailer
  uint32_t read_size = kBulkReadSize;
  uint32_t last_len = 0;                  // bytes the last read returns
  uint32_t lengths[kTransferCount] = {};  // actual length of each slot's last completion
  const RunFlag* running = nullptr;       // the caller's keep-running flag
  // 1 running or complete; 0 stopped or timed out; -2 device gone;
  // -3 no packet within the no-packet time-out.
  std::atomic<int32_t> state{1};
  std::atomic<int32_t> completed{0};
  std::atomic<uint8_t> error{0};  // a transfer stalled or a submission failed
  std::atomic<uint32_t> busy[kTransferCount] = {};
  BulkXferCtx xfer[kTransferCount];
  std::atomic<uint32_t> nReading{0};  // reads handed out so far
  uint32_t timeout_ms = 0;
  uint32_t* retries = nullptr;  // restarts of this frame so far
  uint32_t retry_limit = 1;
  uint32_t xfer_len = kBulkReadSize;
};

}  // namespace zecam

#endif  // ZECAM_DEVICE_USB_BULK_H
