// Frame-sized buffers aligned to 1024 bytes.
//
// Every image buffer of a stream (front buffers, back-end buffers, still
// buffers, the push output, the conversion buffer) and the pipeline's own
// frame-sized buffers (raw buffer, demosaic staging) are aligned to 1024
// bytes and freed with std::free.  The stream's buffers go through
// AllocFrameBuffer so that tests can make it fail and watch the stream cope
// with fewer buffers; the pipeline's are taken outside that count.
#ifndef ZECAM_API_ALIGNED_BUFFER_H
#define ZECAM_API_ALIGNED_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zecam {

constexpr size_t kFrameBufferAlign = 1024;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// An owned buffer of AllocAligned or AllocFrameBuffer.
using AlignedBytes = std::unique_ptr<uint8_t, FreeDeleter>;

// `bytes` (rounded up to the alignment) aligned to 1024 bytes, zero-filled
// when asked; null when the allocation fails or `bytes` is 0.
uint8_t* AllocAligned(size_t bytes, bool zero_fill = false);

// AllocAligned for the buffers of a stream, counted by the test seam.
uint8_t* AllocFrameBuffer(size_t bytes, bool zero_fill = false);

// Test seam: the next `successes` allocations succeed and every later one
// fails, until called again with -1 (never fail).
void FailFrameBufferAllocAfterForTesting(int successes);

// AllocAligned for the buffers a pipeline stage keeps between frames
// (sharpening, rotation), counted by a seam of their own so that tests can
// watch a stage cope without its buffers.
uint8_t* AllocStageBuffer(size_t bytes);
void FailStageBufferAllocAfterForTesting(int successes);

}  // namespace zecam

#endif  // ZECAM_API_ALIGNED_BUFFER_H
