// The clarity factor's sums over rows of byte pixels, shared by its forms.
//
// A row's luma and squared luma are summed as exact integers in runs short
// enough for 32-bit sums of squares (254^2 x 32768 < 2^32); the totals are
// kept in 128 bits, so no image the library can address overflows them.
#ifndef ZECAM_PIPELINE_CLARITY_ROWS_H
#define ZECAM_PIPELINE_CLARITY_ROWS_H

#include <cstddef>
#include <cstdint>

namespace zecam::clarity {

using Wide = unsigned __int128;

struct Sums {
  Wide sum = 0;
  Wide squares = 0;
};

constexpr uint32_t kRun = 32768;

// The byte luma tables are multiply-shifts: Y299[v] = 4899 v >> 14,
// Y587[v] = 9617 v >> 14, Y114[v] = 1868 v >> 14 for every byte v (a test
// holds the measure to the tables), taken as high halves of 16-bit
// products, so a vectorising compiler keeps the loop exact, 16 pixels a
// step, without gathers.
constexpr uint32_t kLumaRed = 4899, kLumaGreen = 9617, kLumaBlue = 1868;

// The luma of a pixel: grey pixels are their sample; byte colour pixels
// go through the multiply-shifts, 16-bit ones through the double formula,
// truncated.
template <typename T, int kSamples>
inline uint32_t LumaOf(const T* p) {
  if constexpr (kSamples == 1) {
    return p[0];
  } else if constexpr (sizeof(T) == 1) {
    // (2v x 2k) >> 16 = v k >> 14, as the high half of a 16-bit product.
    const auto high = [](uint32_t v, uint32_t k) {
      return static_cast<uint16_t>((static_cast<uint16_t>(2 * v) * (2 * k)) >> 16);
    };
    return static_cast<uint16_t>(high(p[0], kLumaBlue) + high(p[1], kLumaGreen) +
                                 high(p[2], kLumaRed));
  } else {
    return static_cast<uint16_t>(0.587 * p[1] + 0.299 * p[2] + 0.114 * p[0]);
  }
}

// One row of byte pixels, `kSamples` a pixel (blue first; a fourth is not
// read), in the plain form.
template <int kSamples>
inline void AddByteRow(const uint8_t* px, uint32_t w, Sums* sums) {
  for (uint32_t start = 0; start < w; start += kRun) {
    const uint32_t end = w - start < kRun ? w : start + kRun;
    uint32_t s = 0, q = 0;
    for (uint32_t x = start; x < end; ++x) {
      const auto y = static_cast<int16_t>(LumaOf<uint8_t, kSamples>(px + size_t{kSamples} * x));
      s += static_cast<uint32_t>(y);
      q += static_cast<uint32_t>(static_cast<int32_t>(y) * y);
    }
    sums->sum += s;
    sums->squares += q;
  }
}

// The same sums in the vector forms (clarity_avx2.cpp, clarity_avx512.cpp,
// from clarity_steps.h), for `samples` 1, 3 or 4.
using ByteRow = void (*)(const uint8_t* px, uint32_t w, Sums* sums);
ByteRow ByteRowAvx2(int samples);
ByteRow ByteRowAvx512(int samples);

}  // namespace zecam::clarity

#endif  // ZECAM_PIPELINE_CLARITY_ROWS_H
