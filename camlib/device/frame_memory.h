// The on-camera frame memory of the V4 FPGA and the packetiser's row words.
//
// The frame memory holds as many frames of the window as fit in its
// 512,000,000 bytes (each frame padded by 4096 bytes); its depth, frame
// size and total size go to 0xB600 to 0xBE00.  The packetiser that sends
// the frames is told their length in 0x5A00 (the rest), 0x5C00 and 0x5E00
// (the count, low and high 16 bits).  The firmware generations count that
// length differently, so the row words are computed apart and sent with
// the frame-memory words or on their own.
#ifndef ZECAM_DEVICE_FRAME_MEMORY_H
#define ZECAM_DEVICE_FRAME_MEMORY_H

#include <cstdint>

#include "device/usb.h"

namespace zecam {

// Values of 0x5A00, 0x5C00, 0x5E00.
struct FrameRows {
  uint16_t rest;
  uint16_t count_low;
  uint16_t count_high;
};

// Counted in 64-sample units: (pixels / 8 wide, / 16 8-bit) + 4 units, in
// lines of 64 (count) and the units left over (rest, in the high byte).
FrameRows UnitRows(uint32_t pixels, bool wide);

// Counted in blocks of `block` samples (a power of two of at least 64)
// after `pad` samples: whole blocks (count) and the rest in 64ths of a
// block.
FrameRows BlockRows(uint32_t pixels, uint32_t block, uint32_t pad);

// The block rows of the 6224 x 4168 family and its relatives: blocks of
// 512 wide / 1024 8-bit samples after 32 / 64; `half_blocks` halves the
// block (the 3840 x 2160 plain camera).
FrameRows PacketRows(uint32_t pixels, bool wide, bool half_blocks = false);

// The frame memory of a w x h window: frame bytes S = 2P or P, plus 4096;
// depth D = 512,000,000 / S - 1.
struct FrameMemoryLayout {
  uint32_t frame_bytes;
  uint16_t depth;
};
FrameMemoryLayout FrameMemoryFor(uint16_t width, uint16_t height, bool wide);

// The frame memory and the row words as one bulk request of eight FPGA
// triples: 0xB600 = the depth (0 in real-time mode), 0xB800/0xBA00 the
// frame size (low word 8-byte aligned), 0xBC00/0xBE00 the total, then the
// rows.  `*depth` gets the depth (what DdrRealtime writes back).
HRESULT WriteFrameTiming(CUsb& usb, uint16_t width, uint16_t height, bool wide, bool realtime,
                         const FrameRows& rows, uint16_t* depth);

// The row words as three single register writes; the last one's result.
HRESULT WriteFrameRows(CUsb& usb, const FrameRows& rows);

}  // namespace zecam

#endif  // ZECAM_DEVICE_FRAME_MEMORY_H
