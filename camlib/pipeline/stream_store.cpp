// Block copies past the caches.

#include "pipeline/stream_store.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "api/startup.h"

namespace zecam {

void StoreBlock(void* dst, const void* src, size_t bytes, bool past_caches) {
  if (!past_caches || bytes < 256) {
    std::memcpy(dst, src, bytes);
    return;
  }
  auto* to = static_cast<uint8_t*>(dst);
  const auto* from = static_cast<const uint8_t*>(src);
  // Ordinary stores up to the first 16-byte boundary of the target (the
  // uncached stores need it) and after the last whole line.
  const size_t head = (16 - reinterpret_cast<uintptr_t>(to) % 16) % 16;
  std::memcpy(to, from, head);
  to += head;
  from += head;
  bytes -= head;
  for (; bytes >= 64; bytes -= 64, to += 64, from += 64)
    for (int i = 0; i < 4; ++i)
      _mm_stream_si128(reinterpret_cast<__m128i*>(to) + i,
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + i));
  std::memcpy(to, from, bytes);
  _mm_sfence();
}

void StoreRows(void* dst, const void* src, int rows, size_t pitch, size_t row_bytes,
               bool past_caches) {
  if (rows <= 0) return;
  if (row_bytes == pitch)
    return StoreBlock(dst, src, static_cast<size_t>(rows) * pitch, past_caches);
  for (int y = 0; y < rows; ++y)
    StoreBlock(static_cast<uint8_t*>(dst) + y * pitch, static_cast<const uint8_t*>(src) + y * pitch,
               row_bytes, past_caches);
}

bool LargerThanLastLevelCache(size_t bytes) {
  const size_t cache = Startup().last_level_cache;
  return cache > 0 && bytes > cache;
}

}  // namespace zecam
