// Copying received blocks into a frame buffer with streaming stores.

#include "device/frame_copy.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace zecam {

void StreamCopy(uint8_t* dst, const uint8_t* src, size_t length) {
  // Streaming stores need 16-byte aligned destinations: the unaligned head
  // and the tail short of 64 bytes go through memcpy.
  const size_t head = std::min(length, (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & size_t{15});
  memcpy(dst, src, head);
  dst += head;
  src += head;
  length -= head;
  size_t i = 0;
  for (; i + 64 <= length; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
  }
  memcpy(dst + i, src + i, length - i);
  // Streaming stores are weakly ordered: fence them before anyone reads.
  _mm_sfence();
}

}  // namespace zecam
