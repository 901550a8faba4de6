// The clarity factor: a focus measure over a rectangle of any image.
//
// Both kernels sum the luminance and its square as exact integers in one
// pass: the variance is then (n Q - S^2) / n^2 with one rounding at the
// end, which agrees with the two-pass formula to within a few units in the
// last place and reads the image once.  Per row the sums fit 64 bits; the
// image totals are kept in 128 bits, so no image the library can address
// overflows them.

#include "pipeline/clarity.h"

#include <cstddef>

#include "pipeline/color_tables.h"
#include "pipeline/image_layout.h"

namespace zecam {
namespace {

using Wide = unsigned __int128;

// The byte luma tables are multiply-shifts: Y299[v] = 4899 v >> 14,
// Y587[v] = 9617 v >> 14, Y114[v] = 1868 v >> 14 for every byte v (a test
// holds them to the tables), so a vectorising compiler keeps the loop
// exact without gathers.
constexpr uint32_t kLumaRed = 4899, kLumaGreen = 9617, kLumaBlue = 1868;
constexpr int kLumaShift = 14;

struct Sums {
  Wide sum = 0;
  Wide squares = 0;
};

// One row of byte pixels.
template <int kSamples>
void AddRow8(const uint8_t* px, uint32_t w, Sums* sums) {
  uint64_t s = 0, q = 0;
  if constexpr (kSamples == 1) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t y = px[x];
      s += y;
      q += y * y;
    }
  } else {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = px + static_cast<size_t>(kSamples) * x;
      const uint32_t y = ((kLumaBlue * p[0]) >> kLumaShift) + ((kLumaGreen * p[1]) >> kLumaShift) +
                         ((kLumaRed * p[2]) >> kLumaShift);
      s += y;
      q += y * y;
    }
  }
  sums->sum += s;
  sums->squares += q;
}

// One row of 16-bit pixels; the colour luma in double precision, truncated,
// in the order the measure defines it.
template <int kSamples>
void AddRow16(const uint16_t* px, uint32_t w, Sums* sums) {
  uint64_t s = 0;
  Wide q = 0;
  for (uint32_t x = 0; x < w; ++x) {
    uint64_t y;
    if constexpr (kSamples == 1) {
      y = px[x];
    } else {
      const uint16_t* p = px + static_cast<size_t>(kSamples) * x;
      y = static_cast<uint16_t>(0.587 * p[1] + 0.299 * p[2] + 0.114 * p[0]);
    }
    s += y;
    q += y * y;
  }
  sums->sum += s;
  sums->squares += q;
}

bool RectangleInside(const void* data, uint32_t width, uint32_t height, uint32_t left,
                     uint32_t top, uint32_t w, uint32_t h) {
  if (!data || w < 2 || h < 2) return false;
  return w <= width && left <= width - w && h <= height && top <= height - h;
}

double Variance(const Sums& sums, uint32_t w, uint32_t h) {
  const Wide n = static_cast<Wide>(w) * h;
  const Wide spread = n * sums.squares - sums.sum * sums.sum;
  const double pixels = static_cast<double>(n);
  return static_cast<double>(static_cast<long double>(spread) / pixels / pixels);
}

template <typename T, void (*kRow)(const T*, uint32_t, Sums*)>
double Measure(const T* data, int samples, uint32_t width, uint32_t top, uint32_t left, uint32_t w,
               uint32_t h) {
  const size_t pitch = PaddedStride(width, static_cast<uint32_t>(samples) * 8 * sizeof(T));
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  Sums sums;
  for (uint32_t y = top; y < top + h; ++y) {
    const T* row = reinterpret_cast<const T*>(bytes + pitch * y);
    kRow(row + static_cast<size_t>(samples) * left, w, &sums);
  }
  return Variance(sums, w, h);
}

}  // namespace

double ClarityVariance8(const uint8_t* data, int samples, uint32_t width, uint32_t height,
                        uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  if (!RectangleInside(data, width, height, left, top, w, h)) return -1.0;
  switch (samples) {
    case 1:
      return Measure<uint8_t, AddRow8<1>>(data, 1, width, top, left, w, h);
    case 3:
      return Measure<uint8_t, AddRow8<3>>(data, 3, width, top, left, w, h);
    case 4:
      return Measure<uint8_t, AddRow8<4>>(data, 4, width, top, left, w, h);
    default:
      return -1.0;
  }
}

double ClarityVariance16(const uint16_t* data, int samples, uint32_t width, uint32_t height,
                         uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  if (!RectangleInside(data, width, height, left, top, w, h)) return -1.0;
  switch (samples) {
    case 1:
      return Measure<uint16_t, AddRow16<1>>(data, 1, width, top, left, w, h);
    case 3:
      return Measure<uint16_t, AddRow16<3>>(data, 3, width, top, left, w, h);
    case 4:
      return Measure<uint16_t, AddRow16<4>>(data, 4, width, top, left, w, h);
    default:
      return -1.0;
  }
}

double CalcClarityFactorImpl(const void* data, int bits, uint32_t width, uint32_t height,
                             uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const auto* words = static_cast<const uint16_t*>(data);
  switch (bits) {
    case 8:
      return ClarityVariance8(bytes, 1, width, height, left, top, w, h);
    case 24:
      return ClarityVariance8(bytes, 3, width, height, left, top, w, h);
    case 32:
      return ClarityVariance8(bytes, 4, width, height, left, top, w, h);
    case 16:
      return ClarityVariance16(words, 1, width, height, left, top, w, h);
    case 30:
    case 36:
    case 42:
    case 48:
      return ClarityVariance16(words, 3, width, height, left, top, w, h);
    case 64:
      return ClarityVariance16(words, 4, width, height, left, top, w, h);
    default:
      return -1.0;
  }
}

}  // namespace zecam
