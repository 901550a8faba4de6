// The packet step of the bulk frame read: checking one completed read and
// placing it in the frame.

#include <cstring>

#include "api/log.h"
#include "device/usb.h"

namespace zecam {

// Reads land in completion order; the read index a slot carried only serves
// the order check of the completion handler.
int CUsb::OnGrabPacket(BulkFrameCtx& frame, uint32_t slot, uint64_t) {
  const uint32_t done = frame.nReaded.load();
  if (slot >= kTransferCount || done >= frame.nBlockNum) return 0;
  const uint32_t expected = done + 1 == frame.nBlockNum ? frame.last_len : frame.read_size;
  const uint32_t got = frame.lengths[slot];
  if (got != expected) {
    ZLOG_ERROR("%s: bad, nReaded = %u, nLength = %u, nReturn = %u", "OnGrabPacket", done + 1,
               expected, got);
    return 0;
  }
  memcpy(frame.dst + static_cast<size_t>(done) * frame.read_size, buf_[slot], expected);
  frame.nReaded.store(done + 1);
  ZLOG_VERBOSE("%s: ok, nReaded = %u, nLength = %u, nReturn = %u", "OnGrabPacket", done + 1,
               expected, got);
  return 1;
}

}  // namespace zecam
