// Copying received blocks into a frame buffer.
//
// A raw frame is written once, block by block, from the transfer buffers
// (which stay in cache) into a frame buffer far larger than the caches.
// Ordinary stores would first fetch every destination line from memory only
// to overwrite it; streaming stores write the lines straight to memory, so
// the copy costs one pass over the frame instead of two.
#ifndef ZECAM_DEVICE_FRAME_COPY_H
#define ZECAM_DEVICE_FRAME_COPY_H

#include <cstddef>
#include <cstdint>

namespace zecam {

// Copies `length` bytes from `src` to `dst` (the ranges must not overlap)
// with streaming stores; the bytes are visible to other threads on return.
void StreamCopy(uint8_t* dst, const uint8_t* src, size_t length);

}  // namespace zecam

#endif  // ZECAM_DEVICE_FRAME_COPY_H
