// The edge-directed demosaic: its formulas, the plain three-pass form and
// the row-by-row vector forms.
//
// The formulas are written once over an operation set (sample_lanes.h).
// The plain form visits the frame three times with a single running index
// and reads pass-1 greens back from the output image.  The vector forms
// compute the pass-1 greens of one row ahead into a ring of three rows and
// then finish the row before it: its green pixels and its red and blue
// pixels in separate vectors (bayer_lanes.h), the pixels the blocks leave
// at the end of a row one by one with the same formulas.

#include "pipeline/demosaic_edge.h"

#include <initializer_list>

#include "pipeline/bayer.h"
#include "pipeline/bayer_lanes.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/image_layout.h"
#include "pipeline/sample_lanes.h"

namespace zecam {

namespace {

using lanes::Abs;
using lanes::Clamp;
using lanes::PlainOps;
using lanes::Select;

template <class L>
ZECAM_LANES_INLINE typename L::V Interpolate(typename L::V a, typename L::V b, typename L::V d,
                                             typename L::V c1, typename L::V c2) {
  using V = typename L::V;
  const auto between = ((a < b) & (b < d)) | ((d < b) & (b < a));
  const V zero = L::Splat(0);
  // Outside the span the quotient is not used; 0 / 1 keeps it harmless.
  const V inside =
      c1 + L::MulDiv(c2 - c1, Select(between, b - a, zero), Select(between, d - a, L::Splat(1)));
  const V outside = (2 * b - a - d) / 4 + (c1 + c2) / 2;
  return Select(between, inside, outside);
}

// Pass 1 at a red or blue pixel: green along the smoothest of N, E, W, S.
template <class L, class S>
ZECAM_LANES_INLINE typename L::V GreenAtColour(const S& s, typename L::V max) {
  using V = typename L::V;
  const V t = s(0, 0);
  const V vertical = Abs(s(-1, 0) - s(1, 0));
  const V horizontal = Abs(s(0, -1) - s(0, 1));
  V best = 2 * Abs(s(-2, 0) - t) + vertical;
  V green = (t + 3 * s(-1, 0) + s(1, 0) - s(-2, 0)) / 4;
  const V gradients[3] = {2 * Abs(s(0, 2) - t) + horizontal, 2 * Abs(s(0, -2) - t) + horizontal,
                          2 * Abs(s(2, 0) - t) + vertical};
  const V estimates[3] = {(t + 3 * s(0, 1) + s(0, -1) - s(0, 2)) / 4,
                          (t + 3 * s(0, -1) + s(0, 1) - s(0, -2)) / 4,
                          (t + 3 * s(1, 0) + s(-1, 0) - s(2, 0)) / 4};
  for (int d = 0; d < 3; ++d) {
    const auto smoother = gradients[d] < best;  // equal keeps the earlier direction
    best = Select(smoother, gradients[d], best);
    green = Select(smoother, estimates[d], green);
  }
  return Clamp(green, max);
}

// Pass 2 at a green pixel: the colours of its horizontal and of its
// vertical neighbours.  `g` reads pass-1 greens.
template <class L, class S, class G>
ZECAM_LANES_INLINE void AtGreen(const S& s, const G& g, typename L::V max,
                                typename L::V* horizontal, typename L::V* vertical) {
  const typename L::V centre = g(0, 0);
  *vertical = Clamp(Interpolate<L>(g(-1, 0), centre, g(1, 0), s(-1, 0), s(1, 0)), max);
  *horizontal = Clamp(Interpolate<L>(g(0, -1), centre, g(0, 1), s(0, -1), s(0, 1)), max);
}

// Pass 3 at a red or blue pixel: the other of red and blue along the
// smoother diagonal, the anti-diagonal on a tie.
template <class L, class S, class G>
ZECAM_LANES_INLINE typename L::V AtColour(const S& s, const G& g, typename L::V max) {
  using V = typename L::V;
  const V c = s(0, 0), green = g(0, 0);
  const V anti = Abs(s(-2, 2) - c) + Abs(c - s(2, -2)) + Abs(s(-1, 1) - s(1, -1)) +
                 Abs(g(-1, 1) - green) + Abs(green - g(1, -1));
  const V main = Abs(s(-2, -2) - c) + Abs(c - s(2, 2)) + Abs(s(-1, -1) - s(1, 1)) +
                 Abs(g(-1, -1) - green) + Abs(green - g(1, 1));
  const auto along_main = main < anti;
  const V a = Select(along_main, g(-1, -1), g(-1, 1));
  const V d = Select(along_main, g(1, 1), g(1, -1));
  const V c1 = Select(along_main, s(-1, -1), s(-1, 1));
  const V c2 = Select(along_main, s(1, 1), s(1, -1));
  return Clamp(Interpolate<L>(a, green, d, c1, c2), max);
}

using Frame = KernelFrame;

// The green channel of the output image around one pixel.
template <typename T>
struct OutputGreen {
  const T* first_row;
  ptrdiff_t step;
  int channels, x, y;
  int operator()(int dy, int dx) const {
    return first_row[(y + dy) * step + static_cast<ptrdiff_t>(x + dx) * channels + kGreenChannel];
  }
};

template <typename T>
void PlainPasses(const Frame& f, const T* src, T* first_row) {
  const size_t pixels = static_cast<size_t>(f.width) * f.height;
  for (int pass = 1; pass <= 3; ++pass) {
    for (size_t i = 0; i < pixels; ++i) {
      const int y = static_cast<int>(i / f.width);
      const int x = static_cast<int>(i % f.width);
      if (!f.Interior(x, y)) continue;
      const PlainWindow<T> s{src + i, f.width};
      const OutputGreen<T> g{first_row, f.step, f.channels, x, y};
      T* out = first_row + y * f.step + static_cast<ptrdiff_t>(x) * f.channels;
      const int code = f.cells[CellIndex(x, y)];
      if (pass == 1) {
        out[kGreenChannel] =
            static_cast<T>(code == kGreenChannel ? s(0, 0) : GreenAtColour<PlainOps>(s, f.max));
        out[code] = static_cast<T>(s(0, 0));
      } else if (pass == 2 && code == kGreenChannel) {
        int horizontal = 0, vertical = 0;
        AtGreen<PlainOps>(s, g, f.max, &horizontal, &vertical);
        out[f.cells[CellIndex(x + 1, y)]] = static_cast<T>(horizontal);
        out[f.cells[CellIndex(x, y + 1)]] = static_cast<T>(vertical);
      } else if (pass == 3 && code != kGreenChannel) {
        out[f.cells[CellIndex(x + 1, y + 1)]] = static_cast<T>(AtColour<PlainOps>(s, g, f.max));
      }
    }
  }
}

// The row forms: pass-1 greens of image row y into `green` (width
// samples); border rows and columns copy the border's greens.
template <typename T, int kBytes>
ZECAM_LANES_INLINE void GreenRow(const Frame& f, const T* src, const T* first_row, int y,
                                 T* green) {
  const T* out = first_row + y * f.step;
  const auto border_green = [&](int x) {
    green[x] = out[static_cast<ptrdiff_t>(x) * f.channels + kGreenChannel];
  };
  if (y < 2 || y >= f.height - 2) {
    for (int x = 0; x < f.width; ++x) border_green(x);
    return;
  }
  for (int x : {0, 1, f.width - 2, f.width - 1}) border_green(x);
  const BayerRow row = BayerRowOf(f.cells, y);
  const FiveRows<T> raw(src, f.width, y);
  const T* const* rows = raw.rows;
  int x = 2;
  if constexpr (kBytes > 0) {
    using L = lanes::Lanes<T, kBytes>;
    using V = typename L::V;
    constexpr int kPixels = 2 * L::kCount;
    const V max = L::Splat(f.max);
    for (; x + kPixels + 3 <= f.width; x += kPixels) {
      const V own = L::LoadEven(rows[2] + x + row.green_parity);
      const V estimate = GreenAtColour<L>(LaneWindow<L, T, 2>{rows, x + 1 - row.green_parity}, max);
      if (row.green_parity == 0) {
        L::StorePairs(own, estimate, green + x);
      } else {
        L::StorePairs(estimate, own, green + x);
      }
    }
  }
  for (; x < f.width - 2; ++x) {
    const PlainRows<T, 2> s{rows, x};
    green[x] = static_cast<T>(
        f.cells[CellIndex(x, y)] == kGreenChannel ? s(0, 0) : GreenAtColour<PlainOps>(s, f.max));
  }
}

// Passes 2 and 3 of interior row y; `greens` are the pass-1 greens of rows
// y - 1, y and y + 1.
template <typename T, int kBytes>
ZECAM_LANES_INLINE void FinishRow(const Frame& f, const T* src, const T* const greens[3], int y,
                                  T* out) {
  const BayerRow row = BayerRowOf(f.cells, y);
  const FiveRows<T> raw(src, f.width, y);
  const T* const* rows = raw.rows;
  int x = 2;
  if constexpr (kBytes > 0) {
    using L = lanes::Lanes<T, kBytes>;
    using V = typename L::V;
    constexpr int kPixels = 2 * L::kCount;
    const V max = L::Splat(f.max);
    for (; x + kPixels + 3 <= f.width; x += kPixels) {
      const int green_column = x + row.green_parity, colour_column = x + 1 - row.green_parity;
      const LaneWindow<L, T, 1> green_raw{rows + 1, green_column};
      const LaneWindow<L, T, 1> green_g{greens, green_column};
      const LaneWindow<L, T, 2> colour_raw{rows, colour_column};
      const LaneWindow<L, T, 1> colour_g{greens, colour_column};
      V green[3], colour[3];
      green[kGreenChannel] = green_raw(0, 0);
      AtGreen<L>(green_raw, green_g, max, &green[row.own], &green[row.other]);
      colour[row.own] = colour_raw(0, 0);
      colour[kGreenChannel] = colour_g(0, 0);
      colour[row.other] = AtColour<L>(colour_raw, colour_g, max);
      StoreBayerBlock<L>(row, green, colour, f.channels,
                         out + static_cast<ptrdiff_t>(x) * f.channels);
    }
  }
  for (; x < f.width - 2; ++x) {
    const PlainRows<T, 2> s{rows, x};
    const PlainRows<T, 1> g{greens, x};
    T* px = out + static_cast<ptrdiff_t>(x) * f.channels;
    if (f.cells[CellIndex(x, y)] == kGreenChannel) {
      int horizontal = 0, vertical = 0;
      AtGreen<PlainOps>(s, g, f.max, &horizontal, &vertical);
      px[kGreenChannel] = static_cast<T>(s(0, 0));
      px[row.own] = static_cast<T>(horizontal);
      px[row.other] = static_cast<T>(vertical);
    } else {
      px[row.own] = static_cast<T>(s(0, 0));
      px[kGreenChannel] = static_cast<T>(g(0, 0));
      px[row.other] = static_cast<T>(AtColour<PlainOps>(s, g, f.max));
    }
  }
}

// The interior one row at a time, the greens one row ahead in a ring of
// three rows.
template <typename T, int kBytes>
ZECAM_LANES_INLINE void RowInterior(const Frame& f, const T* src, T* first_row, T* ring) {
  const auto ring_row = [&](int y) { return ring + static_cast<ptrdiff_t>(y % 3) * f.width; };
  GreenRow<T, kBytes>(f, src, first_row, 1, ring_row(1));
  GreenRow<T, kBytes>(f, src, first_row, 2, ring_row(2));
  for (int y = 2; y < f.height - 2; ++y) {
    GreenRow<T, kBytes>(f, src, first_row, y + 1, ring_row(y + 1));
    const T* const greens[3] = {ring_row(y - 1), ring_row(y), ring_row(y + 1)};
    FinishRow<T, kBytes>(f, src, greens, y, first_row + y * f.step);
  }
}

template <typename T>
struct Interior {
  const Frame& f;
  const T* src;
  T* first_row;
  T* ring;  // three rows of greens; null for the plain form

  template <int kBytes>
  ZECAM_LANES_INLINE void Run() const {
    if constexpr (kBytes == 0) {
      PlainPasses(f, src, first_row);
    } else {
      RowInterior<T, kBytes>(f, src, first_row, ring);
    }
  }
};

}  // namespace

int EdgeInterpolate(int a, int b, int d, int c1, int c2) {
  return Interpolate<PlainOps>(a, b, d, c1, c2);
}

template <typename T>
bool DemosaicEdgeRows(const uint8_t cell_codes[4], const T* src, int width, int height, int bits,
                      int channels, T* first_row, ptrdiff_t step, KernelForm form,
                      DemosaicWorkspace* work) {
  if (!KernelFormAvailable(form)) return false;
  Frame frame{};
  if (!BorderThenInterior(cell_codes, src, width, height, bits, channels, first_row, step, &frame))
    return true;
  T* ring = nullptr;
  DemosaicWorkspace temporary;
  if (form != KernelForm::kPlain) {
    DemosaicWorkspace& memory = work ? *work : temporary;
    ring = static_cast<T*>(memory.Reserve(3 * static_cast<size_t>(width) * sizeof(T)));
  }
  lanes::RunInForm(ring ? form : KernelForm::kPlain, Interior<T>{frame, src, first_row, ring});
  return true;
}

template <typename T>
void DemosaicEdge(int bayer, const uint8_t* color_codes, int width, int height, const T* src,
                  T* dst, int bits, int channels, bool top_down, bool use_vector,
                  DemosaicWorkspace* work) {
  if (!color_codes || !dst || bayer < 0 || bayer > 3 || height <= 0) return;
  ptrdiff_t step = 0;
  T* first = FirstImageRow(dst, height, RowPitch<T>(width, channels), top_down, &step);
  DemosaicEdgeRows(color_codes + 4 * bayer, src, width, height, bits, channels, first, step,
                   FastestKernelForm(use_vector), work);
}

#define ZECAM_INSTANTIATE_EDGE(T)                                                                  \
  template bool DemosaicEdgeRows<T>(const uint8_t*, const T*, int, int, int, int, T*, ptrdiff_t,   \
                                    KernelForm, DemosaicWorkspace*);                               \
  template void DemosaicEdge<T>(int, const uint8_t*, int, int, const T*, T*, int, int, bool, bool, \
                                DemosaicWorkspace*);

ZECAM_INSTANTIATE_EDGE(uint8_t)
ZECAM_INSTANTIATE_EDGE(uint16_t)

#undef ZECAM_INSTANTIATE_EDGE

}  // namespace zecam
