// The variable-number-of-gradients demosaic: its formulas, the plain form
// and the vector forms.
//
// The formulas are written once over an operation set (sample_lanes.h):
// the plain form runs them on one pixel at a time, visiting the frame with
// a single running index, first the red and blue pixels and then the green
// ones; the vector forms run them on blocks of a row and hand the pixels
// the blocks leave at the end of a row to the plain pixel function.

#include "pipeline/demosaic_vng.h"

#include "pipeline/bayer.h"
#include "pipeline/bayer_lanes.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/image_layout.h"
#include "pipeline/sample_lanes.h"

namespace zecam {

namespace {

using lanes::Abs;
using lanes::Clamp;
using lanes::Max;
using lanes::Min;
using lanes::PlainOps;
using lanes::Select;

constexpr int kDirections = 8;  // N, E, W, S, NE, SE, NW, SW

// |s(ay, ax) - s(by, bx)|, and that shifted right by one bit.  The two
// samples are taken in one order whatever the order written, so that a
// term shared by several gradients is computed once.
template <class S>
ZECAM_LANES_INLINE auto Full(const S& s, int ay, int ax, int by, int bx) {
  if (ay > by || (ay == by && ax > bx)) return Abs(s(by, bx) - s(ay, ax));
  return Abs(s(ay, ax) - s(by, bx));
}
template <class S>
ZECAM_LANES_INLINE auto Half(const S& s, int ay, int ax, int by, int bx) {
  return Full(s, ay, ax, by, bx) >> 1;
}

// The gradients N, E, W and S, the same at every pixel.
template <class L, class S>
ZECAM_LANES_INLINE void AxisGradients(const S& s, typename L::V g[kDirections]) {
  g[0] = Full(s, -2, 0, 0, 0) + Full(s, -1, 0, 1, 0) + Half(s, -1, -1, 1, -1) +
         Half(s, -1, 1, 1, 1) + Half(s, -2, -1, 0, -1) + Half(s, -2, 1, 0, 1);
  g[1] = Full(s, 0, 1, 0, -1) + Full(s, 0, 2, 0, 0) + Half(s, -1, 1, -1, -1) +
         Half(s, 1, 1, 1, -1) + Half(s, -1, 2, -1, 0) + Half(s, 1, 2, 1, 0);
  g[2] = Full(s, 0, -2, 0, 0) + Full(s, 0, 1, 0, -1) + Half(s, 1, -1, 1, 1) +
         Half(s, -1, -1, -1, 1) + Half(s, 1, -2, 1, 0) + Half(s, -1, -2, -1, 0);
  g[3] = Full(s, 2, 0, 0, 0) + Full(s, 1, 0, -1, 0) + Half(s, 1, 1, -1, 1) +
         Half(s, 1, -1, -1, -1) + Half(s, 2, 1, 0, 1) + Half(s, 2, -1, 0, -1);
}

// min + max / 2 of the eight gradients: a direction whose gradient is at
// most this is kept.
template <class L>
ZECAM_LANES_INLINE typename L::V Threshold(const typename L::V g[kDirections]) {
  typename L::V lowest = g[0], highest = g[0];
#pragma GCC unroll 8
  for (int d = 1; d < kDirections; ++d) {
    lowest = Min(lowest, g[d]);
    highest = Max(highest, g[d]);
  }
  return lowest + (highest >> 1);  // the gradients are never negative
}

// centre + the mean of (a - own) and of (b - own) over the kept
// directions, clamped.
template <class L>
ZECAM_LANES_INLINE void Estimate(const typename L::V g[kDirections],
                                 const typename L::V a[kDirections],
                                 const typename L::V b[kDirections],
                                 const typename L::V own[kDirections], typename L::V centre,
                                 typename L::V max, typename L::V* out_a, typename L::V* out_b) {
  using V = typename L::V;
  const V threshold = Threshold<L>(g);
  const V zero = L::Splat(0), one = L::Splat(1);
  V n = zero, sum_a = zero, sum_b = zero, sum_own = zero;
#pragma GCC unroll 8
  for (int d = 0; d < kDirections; ++d) {
    const auto kept = g[d] <= threshold;
    n = n + Select(kept, one, zero);
    sum_a = sum_a + Select(kept, a[d], zero);
    sum_b = sum_b + Select(kept, b[d], zero);
    sum_own = sum_own + Select(kept, own[d], zero);
  }
  const auto divisor = L::Divisor(n);
  *out_a = Clamp(centre + L::Div(sum_a - sum_own, divisor), max);
  *out_b = Clamp(centre + L::Div(sum_b - sum_own, divisor), max);
}

// The eight gradients at a red or blue pixel.
template <class L, class S>
ZECAM_LANES_INLINE void ColourGradients(const S& s, typename L::V g[kDirections]) {
  AxisGradients<L>(s, g);
  g[4] = Full(s, -1, 1, 1, -1) + Full(s, -2, 2, 0, 0) + Half(s, -1, 0, 0, -1) +
         Half(s, 1, 0, 0, 1) + Half(s, -2, 1, -1, 0) + Half(s, -1, 2, 0, 1);
  g[5] = Full(s, 2, 2, 0, 0) + Full(s, 1, 1, -1, -1) + Half(s, 0, 1, -1, 0) + Half(s, 1, 0, 0, -1) +
         Half(s, 1, 2, 0, 1) + Half(s, 2, 1, 1, 0);
  g[6] = Full(s, -1, -1, 1, 1) + Full(s, -2, -2, 0, 0) + Half(s, 0, -1, 1, 0) +
         Half(s, -1, 0, 0, 1) + Half(s, -1, -2, 0, -1) + Half(s, -2, -1, -1, 0);
  g[7] = Full(s, 2, -2, 0, 0) + Full(s, 1, -1, -1, 1) + Half(s, 1, 0, 0, 1) +
         Half(s, 0, -1, -1, 0) + Half(s, 2, -1, 1, 0) + Half(s, 1, -2, 0, -1);
}

// The eight gradients at a green pixel (the diagonal ones of four full
// terms).
template <class L, class S>
ZECAM_LANES_INLINE void GreenGradients(const S& s, typename L::V g[kDirections]) {
  AxisGradients<L>(s, g);
  g[4] =
      Full(s, -1, 1, 1, -1) + Full(s, -2, 2, 0, 0) + Full(s, -2, 1, 0, -1) + Full(s, -1, 2, 1, 0);
  g[5] = Full(s, 1, 1, -1, -1) + Full(s, 2, 2, 0, 0) + Full(s, 1, 2, -1, 0) + Full(s, 2, 1, 0, -1);
  g[6] =
      Full(s, -1, -1, 1, 1) + Full(s, -2, -2, 0, 0) + Full(s, -1, -2, 1, 0) + Full(s, -2, -1, 0, 1);
  g[7] =
      Full(s, 2, -1, 0, 1) + Full(s, 1, -1, -1, 1) + Full(s, 1, -2, -1, 0) + Full(s, 2, -2, 0, 0);
}

// A red or blue pixel: green and the other of red and blue (X, on the
// diagonals).
template <class L, class S>
ZECAM_LANES_INLINE void AtColour(const S& s, typename L::V max, typename L::V* green,
                                 typename L::V* other) {
  using V = typename L::V;
  V g[kDirections];
  ColourGradients<L>(s, g);
  const V c = s(0, 0);
  const V sum_g[kDirections] = {
      s(-1, 0),
      s(0, 1),
      s(0, -1),
      s(1, 0),
      (s(-1, 0) + s(-2, 1) + s(-1, 2) + s(0, 1)) >> 2,
      (s(0, 1) + s(1, 2) + s(2, 1) + s(1, 0)) >> 2,
      (s(-1, 0) + s(-2, -1) + s(-1, -2) + s(0, -1)) >> 2,
      (s(0, -1) + s(1, -2) + s(2, -1) + s(1, 0)) >> 2,
  };
  const V sum_x[kDirections] = {
      (s(-1, -1) + s(-1, 1)) >> 1,
      (s(-1, 1) + s(1, 1)) >> 1,
      (s(-1, -1) + s(1, -1)) >> 1,
      (s(1, -1) + s(1, 1)) >> 1,
      s(-1, 1),
      s(1, 1),
      s(-1, -1),
      s(1, -1),
  };
  const V sum_c[kDirections] = {
      (s(-2, 0) + c) >> 1, (s(0, 2) + c) >> 1, (s(0, -2) + c) >> 1,  (s(2, 0) + c) >> 1,
      (s(-2, 2) + c) >> 1, (s(2, 2) + c) >> 1, (s(-2, -2) + c) >> 1, (s(2, -2) + c) >> 1,
  };
  Estimate<L>(g, sum_g, sum_x, sum_c, c, max, green, other);
}

// A green pixel: the colour of its left and right neighbours (H) and of
// its upper and lower ones (V).
template <class L, class S>
ZECAM_LANES_INLINE void AtGreen(const S& s, typename L::V max, typename L::V* horizontal,
                                typename L::V* vertical) {
  using V = typename L::V;
  V g[kDirections];
  GreenGradients<L>(s, g);
  const V c = s(0, 0);
  const V sum_h[kDirections] = {
      (s(-2, -1) + s(-2, 1) + s(0, -1) + s(0, 1)) >> 2,
      s(0, 1),
      s(0, -1),
      (s(0, -1) + s(0, 1) + s(2, -1) + s(2, 1)) >> 2,
      (s(0, 1) + s(-2, 1)) >> 1,
      (s(0, 1) + s(2, 1)) >> 1,
      (s(0, -1) + s(-2, -1)) >> 1,
      (s(0, -1) + s(2, -1)) >> 1,
  };
  const V sum_v[kDirections] = {
      s(-1, 0),
      (s(-1, 0) + s(1, 0) + s(-1, 2) + s(1, 2)) >> 2,
      (s(-1, -2) + s(-1, 0) + s(1, -2) + s(1, 0)) >> 2,
      s(1, 0),
      (s(-1, 0) + s(-1, 2)) >> 1,
      (s(1, 0) + s(1, 2)) >> 1,
      (s(-1, 0) + s(-1, -2)) >> 1,
      (s(1, -2) + s(1, 0)) >> 1,
  };
  const V sum_g[kDirections] = {
      (c + s(-2, 0)) >> 1, (c + s(0, 2)) >> 1, (c + s(0, -2)) >> 1,
      (c + s(2, 0)) >> 1,  s(-1, 1),           s(1, 1),
      s(-1, -1),           s(1, -1),
  };
  Estimate<L>(g, sum_h, sum_v, sum_g, c, max, horizontal, vertical);
}

// One interior pixel, written into `out` (its first sample).
template <typename T>
void PlainPixel(const uint8_t cells[4], const T* src, int width, int x, int y, int max, T* out) {
  const PlainWindow<T> s{src + static_cast<ptrdiff_t>(y) * width + x, width};
  const int code = cells[CellIndex(x, y)];
  int a = 0, b = 0;
  if (code == kGreenChannel) {
    AtGreen<PlainOps>(s, max, &a, &b);
    out[kGreenChannel] = static_cast<T>(s(0, 0));
    out[cells[CellIndex(x + 1, y)]] = static_cast<T>(a);
    out[cells[CellIndex(x, y + 1)]] = static_cast<T>(b);
  } else {
    AtColour<PlainOps>(s, max, &a, &b);
    out[code] = static_cast<T>(s(0, 0));
    out[kGreenChannel] = static_cast<T>(a);
    out[cells[CellIndex(x + 1, y + 1)]] = static_cast<T>(b);
  }
}

using Frame = KernelFrame;

// Two passes over the frame with one running index, red and blue pixels
// first, then green ones.
template <typename T>
void PlainInterior(const Frame& f, const T* src, T* first_row) {
  const size_t pixels = static_cast<size_t>(f.width) * f.height;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < pixels; ++i) {
      const int y = static_cast<int>(i / f.width);
      const int x = static_cast<int>(i % f.width);
      if (y < 2 || y >= f.height - 2 || x < 2 || x >= f.width - 2) continue;
      if ((f.cells[CellIndex(x, y)] == kGreenChannel) != (pass == 1)) continue;
      PlainPixel(f.cells, src, f.width, x, y, f.max,
                 first_row + y * f.step + static_cast<ptrdiff_t>(x) * f.channels);
    }
  }
}

// The interior rows in blocks of 2 x kCount pixels; each row's last pixels
// go through the plain pixel function.
template <typename T, int kBytes>
ZECAM_LANES_INLINE void VectorInterior(const Frame& f, const T* src, T* first_row) {
  using L = lanes::Lanes<T, kBytes>;
  using V = typename L::V;
  constexpr int kPixels = 2 * L::kCount;
  const V max = L::Splat(f.max);
  for (int y = 2; y < f.height - 2; ++y) {
    const BayerRow row = BayerRowOf(f.cells, y);
    const FiveRows<T> raw(src, f.width, y);
    const T* const* rows = raw.rows;
    T* out = first_row + y * f.step;
    int x = 2;
    // A block reads up to 2 columns past its last pixel and one more for
    // the odd lanes' load.
    for (; x + kPixels + 3 <= f.width; x += kPixels) {
      const LaneWindow<L, T, 2> green_window{rows, x + row.green_parity};
      const LaneWindow<L, T, 2> colour_window{rows, x + 1 - row.green_parity};
      V green[3], colour[3];
      green[kGreenChannel] = green_window(0, 0);
      AtGreen<L>(green_window, max, &green[row.own], &green[row.other]);
      colour[row.own] = colour_window(0, 0);
      AtColour<L>(colour_window, max, &colour[kGreenChannel], &colour[row.other]);
      StoreBayerBlock<L>(row, green, colour, f.channels,
                         out + static_cast<ptrdiff_t>(x) * f.channels);
    }
    for (; x < f.width - 2; ++x)
      PlainPixel(f.cells, src, f.width, x, y, f.max, out + static_cast<ptrdiff_t>(x) * f.channels);
  }
}

template <typename T>
struct Interior {
  const Frame& f;
  const T* src;
  T* first_row;

  template <int kBytes>
  ZECAM_LANES_INLINE void Run() const {
    if constexpr (kBytes == 0) {
      PlainInterior(f, src, first_row);
    } else {
      VectorInterior<T, kBytes>(f, src, first_row);
    }
  }
};

}  // namespace

template <typename T>
bool DemosaicVngRows(const uint8_t cell_codes[4], const T* src, int width, int height, int bits,
                     int channels, T* first_row, ptrdiff_t step, KernelForm form) {
  if (!KernelFormAvailable(form)) return false;
  Frame frame{};
  if (!BorderThenInterior(cell_codes, src, width, height, bits, channels, first_row, step, &frame))
    return true;
  lanes::RunInForm(form, Interior<T>{frame, src, first_row});
  return true;
}

template <typename T>
void DemosaicVng(int bayer, const uint8_t* color_codes, int width, int height, const T* src, T* dst,
                 int bits, int channels, bool top_down, bool use_vector) {
  if (!color_codes || !dst || bayer < 0 || bayer > 3 || height <= 0) return;
  ptrdiff_t step = 0;
  T* first = FirstImageRow(dst, height, RowPitch<T>(width, channels), top_down, &step);
  DemosaicVngRows(color_codes + 4 * bayer, src, width, height, bits, channels, first, step,
                  FastestKernelForm(use_vector));
}

template <typename T>
unsigned VngKeptDirections(const uint8_t cell_codes[4], const T* src, int width, int x, int y) {
  const PlainWindow<T> s{src + static_cast<ptrdiff_t>(y) * width + x, width};
  int g[kDirections];
  if (cell_codes[CellIndex(x, y)] == kGreenChannel) {
    GreenGradients<PlainOps>(s, g);
  } else {
    ColourGradients<PlainOps>(s, g);
  }
  const int threshold = Threshold<PlainOps>(g);
  unsigned kept = 0;
  for (int d = 0; d < kDirections; ++d)
    if (g[d] <= threshold) kept |= 1u << d;
  return kept;
}

#define ZECAM_INSTANTIATE_VNG(T)                                                                   \
  template bool DemosaicVngRows<T>(const uint8_t*, const T*, int, int, int, int, T*, ptrdiff_t,    \
                                   KernelForm);                                                    \
  template void DemosaicVng<T>(int, const uint8_t*, int, int, const T*, T*, int, int, bool, bool); \
  template unsigned VngKeptDirections<T>(const uint8_t*, const T*, int, int, int);

ZECAM_INSTANTIATE_VNG(uint8_t)
ZECAM_INSTANTIATE_VNG(uint16_t)

#undef ZECAM_INSTANTIATE_VNG

}  // namespace zecam
