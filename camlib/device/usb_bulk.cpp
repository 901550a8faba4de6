// The bulk frame read: a raw frame arrives as a run of bulk-in reads of the
// transfer size, the last one carrying what is left (nothing at all when the
// frame fills its reads exactly: the camera then ends the frame with a
// zero-length packet).  Four reads stay in flight; each completion is
// checked, copied into place and its slot refilled from inside the
// completion, so the camera can stream a frame without gaps.
//
// A read that comes back wrong (short, failed, out of order) restarts the
// frame in place: the reads still in flight become the first reads of the
// new attempt, because a camera drops the rest of a frame after a bad packet
// and begins the next one.  The retry limit of the device bounds the
// restarts.  A stalled endpoint is cleared after the read.

#include "device/usb_bulk.h"

#include <algorithm>
#include <cstdint>

#include "api/clock.h"
#include "api/log.h"
#include "device/frame_copy.h"
#include "device/usb.h"
#include "device/usb_events.h"

namespace zecam {

namespace {

constexpr int64_t kPipeResetPauseMs = 10;

// Moves a read that is still running (state 1) to `next`; a state that has
// already left 1 (device gone, time-out) is kept.
void LeaveRunning(BulkFrameCtx& frame, int32_t next) {
  int32_t state = frame.state.load();
  while (state > 0 && !frame.state.compare_exchange_weak(state, next)) {
  }
}

bool AnyBusy(const BulkFrameCtx& frame) {
  for (const auto& busy : frame.busy)
    if (busy.load() != 0) return true;
  return false;
}

// A read that stopped is over once no transfer of it is in flight.
void MarkDoneWhenIdle(BulkFrameCtx& frame) {
  if (!AnyBusy(frame)) frame.completed.store(1);
}

void EndRead(BulkFrameCtx& frame) {
  LeaveRunning(frame, 0);
  MarkDoneWhenIdle(frame);
  ZLOG_DEBUG("%s: -->, errcode = %d", "grab_callback", frame.state.load());
}

// Counts a completion handler on the record for as long as it runs.
class HandlerScope {
 public:
  explicit HandlerScope(BulkFrameCtx& frame) : frame_(frame) { frame_.handlers.fetch_add(1); }
  ~HandlerScope() { frame_.handlers.fetch_sub(1); }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  BulkFrameCtx& frame_;
};

}  // namespace

// The read must land where it was planned: a read whose index is not the
// next one, or that lies beyond the plan, is rejected rather than copied
// somewhere else.
int CUsb::OnGrabPacket(BulkFrameCtx& frame, uint32_t slot, uint64_t) {
  if (slot >= kTransferCount) return 0;
  const uint32_t block = frame.xfer[slot].read_index.load();
  if (block != frame.nReaded.load() || block >= frame.nBlockNum) return 0;
  const uint32_t expected = block + 1 == frame.nBlockNum ? frame.last_len : frame.read_size;
  const uint32_t got = frame.lengths[slot].load();
  if (got != expected) {
    ZLOG_ERROR("%s: bad, nReaded = %u, nLength = %u, nReturn = %u", "OnGrabPacket", block + 1,
               expected, got);
    return 0;
  }
  StreamCopy(frame.dst + static_cast<size_t>(block) * frame.read_size, buf_[slot], expected);
  frame.nReaded.store(block + 1);
  ZLOG_VERBOSE("%s: ok, nReaded = %u, nLength = %u, nReturn = %u", "OnGrabPacket", block + 1,
               expected, got);
  return 1;
}

void CUsb::submit_transfer(BulkFrameCtx& frame) {
  std::lock_guard<std::mutex> lock(xfer_mutex_);
  for (uint32_t i = 0; i < kTransferCount; ++i) {
    if (frame.nReading.load() >= frame.nBlockNum || frame.state.load() <= 0) break;
    uint32_t idle = 0;
    if (!frame.busy[i].compare_exchange_strong(idle, 1)) continue;
    const uint32_t read = frame.nReading.fetch_add(1);
    frame.xfer[i].read_index.store(read);
    if (read >= frame.nBlockNum) {
      frame.busy[i].store(0);
      break;
    }
    ZLOG_VERBOSE("%s: i = %u, pctx = %p, nReading = %u, fctx = %p", "submit_transfer", i,
                 static_cast<void*>(&frame.xfer[i]), read, static_cast<void*>(&frame));
    libusb_fill_bulk_transfer(
        xfer_[i], handle_, static_cast<uint8_t>(endpoint_ | LIBUSB_ENDPOINT_IN), buf_[i],
        static_cast<int>(frame.xfer_len), grab_callback, &frame.xfer[i], frame.transfer_timeout);
    const int ret = libusb_submit_transfer(xfer_[i]);
    if (ret < 0) {
      ZLOG_ERROR("%s: ret = %d", "submit_transfer", ret);
      frame.busy[i].store(0);
      if (ret == LIBUSB_ERROR_NO_DEVICE) {
        frame.state.store(-2);
      } else {
        frame.error.store(1);
        LeaveRunning(frame, 0);
      }
      // The state is settled before the read may see itself done.
      MarkDoneWhenIdle(frame);
      break;
    }
  }
}

// Renumbers the reads still in flight as the first reads of a new attempt.
// False when more are in flight than the frame has reads.
bool CUsb::RestartFrame(BulkFrameCtx& frame) {
  std::lock_guard<std::mutex> lock(xfer_mutex_);
  frame.nReading.store(0);
  frame.nReaded.store(0);
  uint32_t pending = 0;
  uint32_t lowest = UINT32_MAX;
  for (uint32_t i = 0; i < kTransferCount; ++i) {
    if (frame.busy[i].load() == 0) continue;
    ++pending;
    lowest = std::min(lowest, frame.xfer[i].read_index.load());
  }
  frame.nReading.store(pending);
  ZLOG_VERBOSE("%s: nReading = %d, nMinReading = %u", "grab_callback", static_cast<int>(pending),
               lowest);
  if (pending > frame.nBlockNum) {
    ZLOG_ERROR("%s: -->, bad nReading = %u > %u", "grab_callback", pending, frame.nBlockNum);
    return false;
  }
  for (uint32_t i = 0; i < kTransferCount; ++i) {
    if (frame.busy[i].load() == 0) {
      ZLOG_DEBUG("%s: not pending = %u", "grab_callback", i);
      continue;
    }
    const uint32_t rebased = frame.xfer[i].read_index.load() - lowest;
    frame.xfer[i].read_index.store(rebased);
    ZLOG_DEBUG("%s: pending = %u, nReading = %d", "grab_callback", i, static_cast<int>(rebased));
  }
  return true;
}

void LIBUSB_CALL CUsb::grab_callback(libusb_transfer* transfer) {
  auto* const xctx = static_cast<BulkXferCtx*>(transfer->user_data);
  BulkFrameCtx& frame = *xctx->frame;
  CUsb& dev = *frame.owner;
  const uint32_t i = xctx->slot;
  const HandlerScope scope(frame);

  if (FlagSet(kLogDebugMask))
    LogPrintf("%s: status = %u, length = %d, i = %u, nReading = %u,%u, nReaded = %u",
              "grab_callback", static_cast<unsigned>(transfer->status), transfer->actual_length, i,
              frame.nReading.load(), xctx->read_index.load(), frame.nReaded.load());
  frame.busy[i].store(0);

  bool bad = false;
  switch (transfer->status) {
    case LIBUSB_TRANSFER_COMPLETED:
      if (xctx->read_index.load() != frame.nReaded.load() && frame.state.load() > 0) {
        ZLOG_DEBUG("%s: bad order, %u, %u", "grab_callback", frame.nReaded.load(),
                   xctx->read_index.load());
        bad = true;
      }
      break;
    case LIBUSB_TRANSFER_NO_DEVICE:
      frame.state.store(-2);
      break;
    case LIBUSB_TRANSFER_TIMED_OUT:
      // Each transfer waits as long as the whole read and was submitted after
      // the read began: the read's own time-out has expired as well.
      LeaveRunning(frame, frame.timeout_state);
      break;
    case LIBUSB_TRANSFER_STALL:
      frame.error.store(1);
      bad = true;
      break;
    default:  // error, overflow, cancelled
      bad = true;
      break;
  }

  if (frame.nReaded.load() >= frame.nBlockNum) {
    // Nothing is submitted past the plan, so this is a stray completion; the
    // complete frame stands.
    ZLOG_ERROR("%s: bad, nReaded = %u >= %u", "grab_callback", frame.nReaded.load(),
               frame.nBlockNum);
    MarkDoneWhenIdle(frame);
    return;
  }
  if (frame.running->load() == 0 || frame.state.load() <= 0) {
    EndRead(frame);
    return;
  }

  frame.lengths[i].store(static_cast<uint32_t>(std::max(transfer->actual_length, 0)));
  if (transfer->actual_length > 0) {
    dev.packets_.fetch_add(1, std::memory_order_relaxed);
    frame.last_data_ms.store(clk::NowMs());
  }
  if (!bad && dev.OnGrabPacket(frame, i, 0)) {
    if (frame.nReaded.load() == frame.nBlockNum) {
      frame.completed.store(1);
      ZLOG_VERBOSE("%s: -->, completed", "grab_callback");
    } else {
      dev.submit_transfer(frame);
    }
    return;
  }

  dev.failed_packets_.fetch_add(1, std::memory_order_relaxed);
  if (*frame.retries >= frame.retry_limit) {
    ZLOG_ERROR("%s: retry give up: %d >= %d", "grab_callback", static_cast<int>(*frame.retries),
               static_cast<int>(frame.retry_limit));
    EndRead(frame);
    return;
  }
  ZLOG_DEBUG("%s: retry = %d", "grab_callback", static_cast<int>(*frame.retries));
  ++*frame.retries;
  dev.retries_.fetch_add(1, std::memory_order_relaxed);
  if (!dev.RestartFrame(frame)) {
    EndRead(frame);
    return;
  }
  dev.submit_transfer(frame);
}

// A completion on another thread (the event-pipe reader handles the same
// context) may be refilling and submitting a slot it has just marked busy:
// the cancel waits until that submission is over, so it sees the transfer
// either idle or in flight, never half filled.
void CUsb::CancelBusyTransfers(BulkFrameCtx& frame) {
  std::lock_guard<std::mutex> lock(xfer_mutex_);
  for (uint32_t i = 0; i < kTransferCount; ++i)
    if (frame.busy[i].load() != 0) libusb_cancel_transfer(xfer_[i]);
}

// The reads run on the IN endpoint, so that is the one whose halt a stall
// leaves behind.
void CUsb::ResetPipe() {
  clk::SleepMs(kPipeResetPauseMs);
  ZLOG_ERROR("%s", "ResetPipe");
  libusb_clear_halt(handle_, static_cast<uint8_t>(endpoint_ | LIBUSB_ENDPOINT_IN));
  clk::SleepMs(kPipeResetPauseMs);
}

void CUsb::WakeFrameRead() {
  if (ctx_ != nullptr) libusb_interrupt_event_handler(ctx_);
}

int32_t CUsb::BulkReadFrame(uint8_t* dst, size_t dst_bytes, const RunFlag* running,
                            uint32_t frame_bytes, uint32_t timeout_ms, uint32_t quiet_ms) {
  // A transport built without a transfer size (the name-block devices) has
  // no buffers to read into.
  if (handle_ == nullptr || xfer_size_ == 0 || buf_[kTransferCount - 1] == nullptr) {
    ZLOG_ERROR("%s: no transfer slots", "BulkReadFrame");
    return E_UNEXPECTED;
  }
  if (dst == nullptr || running == nullptr) return E_POINTER;
  if (frame_bytes > dst_bytes) {
    ZLOG_ERROR("%s: frame of %u bytes, buffer of %zu", "BulkReadFrame", frame_bytes, dst_bytes);
    return E_INVALIDARG;
  }

  const int64_t start = clk::NowMs();
  // Only a no-packet time-out shorter than the frame's own makes a silent
  // camera read as "no packet".
  bool clipped = false;
  const int32_t nopacket_ms = nopacket_timeout_ms.load();
  if (nopacket_ms > 0 && trigger_mode == 0 && static_cast<uint32_t>(nopacket_ms) < timeout_ms) {
    timeout_ms = static_cast<uint32_t>(nopacket_ms);
    clipped = true;
  }

  uint32_t retries = 0;
  BulkFrameCtx frame;
  frame.owner = this;
  frame.dst = dst;
  frame.running = running;
  frame.timeout_ms = timeout_ms;
  frame.last_data_ms.store(start);
  frame.transfer_timeout =
      timeout_ms == kWaitForever ? 0 : static_cast<uint32_t>(clk::RealMs(timeout_ms));
  frame.timeout_state = clipped ? -3 : 0;
  frame.retries = &retries;
  frame.retry_limit = static_cast<uint32_t>(std::max(GetField(), 0));
  frame.read_size = xfer_size_;
  frame.xfer_len = xfer_size_;
  frame.frame_bytes = frame_bytes;
  frame.nBlockNum = frame_bytes / xfer_size_ + 1;
  frame.last_len = frame_bytes % xfer_size_;
  for (uint32_t i = 0; i < kTransferCount; ++i) {
    frame.xfer[i].frame = &frame;
    frame.xfer[i].slot = i;
  }

  submit_transfer(frame);
  while (frame.state.load() > 0 && frame.completed.load() == 0) {
    if (running->load() == 0) {
      LeaveRunning(frame, 0);
      break;
    }
    HandleUsbEventSlice(ctx_, nullptr);
    if (frame.state.load() <= 0 || frame.completed.load() != 0) continue;
    const int64_t now = clk::NowMs();
    if (timeout_ms != kWaitForever && now - start >= timeout_ms) {
      LeaveRunning(frame, frame.timeout_state);
      break;
    }
    if (quiet_ms != kWaitForever && now - frame.last_data_ms.load() >= quiet_ms) {
      LeaveRunning(frame, 0);
      break;
    }
  }

  // Drain: nothing of this read may stay in flight, and no completion may
  // still be using the record, once it goes out of scope.
  CancelBusyTransfers(frame);
  while (AnyBusy(frame) || frame.handlers.load() != 0) {
    HandleUsbEventSlice(ctx_, nullptr);
    CancelBusyTransfers(frame);
  }

  const int32_t state = frame.state.load();
  if (frame.error.load() != 0 && state >= 0) ResetPipe();
  return state;
}

}  // namespace zecam
