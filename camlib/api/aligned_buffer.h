// Frame buffers of the camera instance.
//
// Every image buffer of a stream (front buffers, back-end buffers, still
// buffers, the push output, the conversion buffer) is allocated at the start
// of a stream or on first use, aligned to 1024 bytes, and freed with
// std::free.  Allocation goes through one function so that tests can make it
// fail and watch the stream cope with fewer buffers.
#ifndef ZECAM_API_ALIGNED_BUFFER_H
#define ZECAM_API_ALIGNED_BUFFER_H

#include <cstddef>
#include <cstdint>

namespace zecam {

constexpr size_t kFrameBufferAlign = 1024;

// `bytes` (rounded up to the alignment) aligned to 1024 bytes, zero-filled
// when asked; null when the allocation fails or `bytes` is 0.
uint8_t* AllocFrameBuffer(size_t bytes, bool zero_fill = false);

// Test seam: the next `successes` allocations succeed and every later one
// fails, until called again with -1 (never fail).
void FailFrameBufferAllocAfterForTesting(int successes);

}  // namespace zecam

#endif  // ZECAM_API_ALIGNED_BUFFER_H
