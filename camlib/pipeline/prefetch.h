// Asking for memory a kernel reads soon.
//
// Where a kernel streams a frame from memory faster than the processor
// fetches it on its own, it asks for the line it reads some way ahead.
// The address is only asked for, never read, so it may lie past the end
// of the frame; it is formed as a number, not as a pointer beyond the
// buffer.
#ifndef ZECAM_PIPELINE_PREFETCH_H
#define ZECAM_PIPELINE_PREFETCH_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zecam {

// Asks for the line `ahead` bytes past `p` (nothing for 0).
inline void PrefetchAhead(const void* p, size_t ahead) {
  if (ahead)
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + ahead));
}

// Bytes that a kernel's next work reads, to be asked for while it does
// this work.  Asked for a line at a time amid the work, they come while
// it computes; asked for all at once, the requests wait on each other and
// the work waits on them.
struct MemorySpan {
  const uint8_t* data = nullptr;
  size_t bytes = 0;
};

// Asks for every line of `span` at once.
inline void PrefetchSpan(MemorySpan span) {
  for (size_t at = 0; at < span.bytes; at += 64) __builtin_prefetch(span.data + at);
}

// Part `part` of `span` cut into `parts` parts of whole lines, the last
// the shortest (empty past the end): a loop over `parts` pieces of work
// asks for one before each.
inline MemorySpan ShareOf(MemorySpan span, int part, int parts) {
  if (parts <= 0 || part < 0) return {};
  const size_t lines = (span.bytes + 63) / 64;
  const size_t per = (lines + static_cast<size_t>(parts) - 1) / static_cast<size_t>(parts) * 64;
  const size_t first = std::min(static_cast<size_t>(part) * per, span.bytes);
  return {span.data + first, std::min(per, span.bytes - first)};
}

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PREFETCH_H
