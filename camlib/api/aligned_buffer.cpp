// Aligned frame-buffer allocation with the failure seams of the stream and
// of the pipeline stages' buffers.

#include "api/aligned_buffer.h"

#include <cstdlib>
#include <cstring>

#include "api/failure_seam.h"

namespace zecam {
namespace {

// Hands out 1024-byte-aligned buffers through one common allocator, with a separate counter in
// front of the stream's buffers and of the stages' ones, so a test can starve either group alone.
FailureSeam g_alloc_seam;
FailureSeam g_stage_seam;

}  // namespace

uint8_t* AllocAligned(size_t bytes, bool zero_fill) {
  if (bytes == 0 || bytes > SIZE_MAX - kFrameBufferAlign) return nullptr;
  // std::aligned_alloc wants a multiple of the alignment, so 1025 bytes become 2048 while 1024
  // stay 1024; the bound above keeps the sum from wrapping.
  const size_t rounded = (bytes + kFrameBufferAlign - 1) / kFrameBufferAlign * kFrameBufferAlign;
  auto* p = static_cast<uint8_t*>(std::aligned_alloc(kFrameBufferAlign, rounded));
  if (p != nullptr && zero_fill) std::memset(p, 0, rounded);
  return p;
}

uint8_t* AllocFrameBuffer(size_t bytes, bool zero_fill) {
  // Sizes refused here never reach the seam, so they use up none of its successes.
  if (bytes == 0 || bytes > SIZE_MAX - kFrameBufferAlign || !g_alloc_seam.Pass()) return nullptr;
  return AllocAligned(bytes, zero_fill);
}

void FailFrameBufferAllocAfterForTesting(int successes) { g_alloc_seam.FailAfter(successes); }

uint8_t* AllocStageBuffer(size_t bytes) {
  return g_stage_seam.Pass() ? AllocAligned(bytes) : nullptr;
}

void FailStageBufferAllocAfterForTesting(int successes) { g_stage_seam.FailAfter(successes); }

}  // namespace zecam
