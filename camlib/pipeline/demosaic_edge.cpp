// The edge-directed demosaic: its formulas, the plain three-pass form and
// the row-by-row vector forms.
//
// The formulas are written once over an operation set (sample_lanes.h).
// The plain form visits the frame three times with a single running index
// and reads pass-1 greens back from the output image.  The vector forms
// (SSE4.1, AVX2 and AVX-512) split each raw row by column parity into a
// ring of six rows, compute the pass-1 greens of one row ahead into a ring
// of three split rows and then finish the row before it: its green pixels
// and its red and blue pixels in separate vectors, every neighbour of a
// vector one plain load away, the results interleaved into pixels by whole
// register shuffles.  The last column of an odd width is done alone with
// the same formulas.

#include "pipeline/demosaic_edge.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>

#include "pipeline/bayer.h"
#include "pipeline/bayer_lanes.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/image_layout.h"
#include "pipeline/sample_lanes.h"

namespace zecam {

namespace {

using lanes::Abs;
using lanes::Clamp;
using lanes::Less;
using lanes::Max;
using lanes::Min;
using lanes::PlainOps;
using lanes::Select;

template <class L>
ZECAM_LANES_INLINE typename L::V Interpolate(typename L::V a, typename L::V b, typename L::V d,
                                             typename L::V c1, typename L::V c2) {
  using V = typename L::V;
  // b lies strictly between a and d when its steps to them have opposite
  // signs.
  const V rise = b - a, fall = b - d;
  const auto between = L::Opposite(rise, fall);
  if constexpr (L::kCount == 1) {
    // c1 and c2 are samples, never negative: halving is a shift.
    return between ? c1 + L::MulDiv(c2 - c1, rise, rise - fall)
                   : (rise + fall) / 4 + ((c1 + c2) >> 1);
  } else {
    // Both cases are a truncated quotient added to a base: between,
    // (c2 - c1) rise / (rise - fall) added to c1; outside, (rise + fall) / 4
    // added to (c1 + c2) / 2.  So every lane takes one quotient, of
    // operands chosen lane by lane.
    return Select(between, c1, (c1 + c2) >> 1) +
           L::MulDiv(Select(between, c2 - c1, rise + fall), Select(between, rise, L::Splat(1)),
                     Select(between, rise - fall, L::Splat(4)));
  }
}

// An interpolated colour ready to be stored: clamped, where the store does
// not clamp it itself (PackedPairs).
template <class L>
ZECAM_LANES_INLINE typename L::V Stored(typename L::V v, typename L::V max) {
  if constexpr (L::kPackedPairs) {
    return v;
  } else {
    return Clamp(v, max);
  }
}

// 1 where `condition` holds, else 0: a lane mask is -1 where it holds.
template <typename V, typename Condition>
ZECAM_LANES_INLINE V OneWhere(Condition condition) {
  if constexpr (std::is_same_v<V, Condition>) {
    return V{} - condition;
  } else {
    return condition;
  }
}

// Pass 1 at a red or blue pixel: green along the smoothest of N, E, W, S.
template <class L, class S>
ZECAM_LANES_INLINE typename L::V GreenAtColour(const S& s, typename L::V max) {
  using V = typename L::V;
  const V t = s(0, 0);
  const V up = s(-1, 0), down = s(1, 0), left = s(0, -1), right = s(0, 1);
  // Each direction's step from its far sample to t.  N and S share the
  // rest of their gradients, |up - down|, and E and W theirs, so each
  // pair is decided by its steps alone (equal ones keep N and E); of the
  // two winners, N wins a tie and S loses one, as the order has them.
  const V north = t - s(-2, 0), east = t - s(0, 2), west = t - s(0, -2), south = t - s(2, 0);
  const V north_size = Abs(north), east_size = Abs(east), west_size = Abs(west),
          south_size = Abs(south);
  const auto take_south = south_size < north_size;
  const auto take_west = west_size < east_size;
  const V vertical = 2 * Min(north_size, south_size) + Abs(up - down);
  const V horizontal = 2 * Min(east_size, west_size) + Abs(left - right);
  const auto take_horizontal = horizontal < vertical + OneWhere<V>(take_south);
  // Four times the estimate, t + 3 near + opposite - far: the step, twice
  // the near sample and the axis' two.
  const V step =
      Select(take_horizontal, Select(take_west, west, east), Select(take_south, south, north));
  const V near =
      Select(take_horizontal, Select(take_west, left, right), Select(take_south, down, up));
  const V axis = Select(take_horizontal, left + right, up + down);
  // The quarter is clamped at 0, so flooring it (a shift) gives the
  // truncated quotient's result.
  return Clamp((step + 2 * near + axis) >> 2, max);
}

// Pass 2 at a green pixel: the colours of its horizontal and of its
// vertical neighbours.  `g` reads pass-1 greens; the pixel's own is its
// sample.
template <class L, class S, class G>
ZECAM_LANES_INLINE void AtGreen(const S& s, const G& g, typename L::V max,
                                typename L::V* horizontal, typename L::V* vertical) {
  const typename L::V centre = s(0, 0);
  *vertical = Stored<L>(Interpolate<L>(g(-1, 0), centre, g(1, 0), s(-1, 0), s(1, 0)), max);
  *horizontal = Stored<L>(Interpolate<L>(g(0, -1), centre, g(0, 1), s(0, -1), s(0, 1)), max);
}

// Pass 3 at a red or blue pixel: the other of red and blue along the
// smoother diagonal, the anti-diagonal on a tie.
template <class L, class S, class G>
ZECAM_LANES_INLINE typename L::V AtColour(const S& s, const G& g, typename L::V max) {
  using V = typename L::V;
  const V c = s(0, 0), green = g(0, 0);
  // Summed as trees, for shorter chains.
  const V anti = (Abs(s(-2, 2) - c) + Abs(c - s(2, -2))) +
                 (Abs(s(-1, 1) - s(1, -1)) + (Abs(g(-1, 1) - green) + Abs(green - g(1, -1))));
  const V main = (Abs(s(-2, -2) - c) + Abs(c - s(2, 2))) +
                 (Abs(s(-1, -1) - s(1, 1)) + (Abs(g(-1, -1) - green) + Abs(green - g(1, 1))));
  const auto along_main = main < anti;
  const V a = Select(along_main, g(-1, -1), g(-1, 1));
  const V d = Select(along_main, g(1, 1), g(1, -1));
  const V c1 = Select(along_main, s(-1, -1), s(-1, 1));
  const V c2 = Select(along_main, s(1, 1), s(1, -1));
  return Stored<L>(Interpolate<L>(a, green, d, c1, c2), max);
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

// ---- The vector forms ------------------------------------------------------

// Rows split by column parity: half h of a row holds the samples of
// columns h, h + 2, h + 4, ... as lanes, so that the lanes of one kind of
// pixel and every neighbour of theirs are one plain load away.  A ring of
// `rows` such rows, `pitch` lanes a half.
template <typename Lane>
struct SplitRing {
  Lane* lanes;
  size_t pitch;
  int rows;

  Lane* Half(int row, int half) const {
    return lanes + (static_cast<size_t>(row % rows) * 2 + half) * pitch;
  }
};

// s(dy, dx) for lanes of column parity kParity from lane `first`: lane i
// is the pixel of column 2 (first + i) + kParity, rows[kRadius + dy] the
// halves of the row dy below.
template <class L, int kParity, int kRadius>
struct SplitWindow {
  using Lane = typename L::Lane;
  const Lane* const (*rows)[2];
  int first;

  ZECAM_LANES_INLINE typename L::V operator()(int dy, int dx) const {
    const int column = kParity + dx;  // relative to 2 first; -2 to 3
    return L::LoadLanes(rows[kRadius + dy][column & 1] + first + (column >> 1));
  }
};

// s(dy, dx) of the pixel in column x, from split rows as SplitWindow's.
template <typename Lane, int kRadius>
struct SplitPixel {
  const Lane* const (*rows)[2];
  int x;

  int operator()(int dy, int dx) const {
    const int column = x + dx;
    return rows[kRadius + dy][column & 1][column >> 1];
  }
};

// Raw rows split one ahead of the greens, which run one row ahead of the
// finished rows: raw rows y - 2 .. y + 3 and greens y - 1 .. y + 1 live at
// once.
constexpr int kRawRows = 6;
constexpr int kGreenRows = 3;

template <typename T, int kBytes, typename Lane_ = lanes::WideLane<T>>
struct VectorRows {
  using L = lanes::Lanes<T, kBytes, Lane_>;
  using V = typename L::V;
  using Lane = typename L::Lane;
  static constexpr int kCount = L::kCount;  // pixels of one kind in a block

  const Frame& f;
  const T* src;
  T* first_row;
  SplitRing<Lane> raw, green;

  // The first lane of the last block: blocks of 2 kCount pixels from even
  // columns cover columns 2 to width - 3, the last one overlapping the one
  // before it, but for the last column of an odd width, which is left to
  // the pixel formulas.
  int LastBlock() const { return (f.width - 2 - 2 * kCount) / 2; }
  bool LastColumnAlone() const { return f.width % 2 == 1; }

  // Blocks in pairs in the forms of 32 bytes or less: the pointers of a
  // block's rows outnumber the processor's registers, and a pair reloads
  // them once (in AVX-512 the pairs measured slower).
  static constexpr bool kPairs = kBytes <= 32;

  template <class Body>
  ZECAM_LANES_INLINE void Blocks(const Body& body) const {
    const int last = LastBlock();
    int first = 1;
    if constexpr (kPairs) {
      for (; first + kCount < last; first += 2 * kCount) {
        body(first);
        body(first + kCount);
      }
    }
    for (;; first += kCount) {
      if (first > last) first = last;
      body(first);
      if (first == last) break;
    }
  }

  void SplitRaw(int y) const {
    // The width is read once: the frame's fields could alias the lanes the
    // loop stores, so each pass would read it again.
    const int width = f.width;
    const T* row = src + static_cast<ptrdiff_t>(y) * width;
    Lane* halves[2] = {raw.Half(y, 0), raw.Half(y, 1)};
    int x = 0;
    for (; x + 2 * kCount <= width; x += 2 * kCount) {
      V even, odd;
      L::LoadPairs(row + x, &even, &odd);
      L::StoreLanes(even, halves[0] + x / 2);
      L::StoreLanes(odd, halves[1] + x / 2);
    }
    for (; x < width; ++x) halves[x & 1][x >> 1] = row[x];
  }

  // Pass-1 greens of row y at its red and blue pixels (its green pixels'
  // are their samples); border rows and columns take the border's.
  template <int kGreenParity>
  ZECAM_LANES_INLINE void Greens(int y) const {
    Lane* out[2] = {green.Half(y, 0), green.Half(y, 1)};
    const T* image = first_row + y * f.step;
    const auto border_green = [&](int x) {
      out[x & 1][x >> 1] = image[static_cast<ptrdiff_t>(x) * f.channels + kGreenChannel];
    };
    if (y < 2 || y >= f.height - 2) {
      for (int x = 0; x < f.width; ++x) border_green(x);
      return;
    }
    const Lane* rows[5][2];
    for (int dy = -2; dy <= 2; ++dy)
      for (int h = 0; h < 2; ++h) rows[dy + 2][h] = raw.Half(y + dy, h);
    const V max = L::Splat(f.max);
    Blocks([&](int first) ZECAM_LANES_INLINE_LAMBDA {
      const SplitWindow<L, 1 - kGreenParity, 2> colour{rows, first};
      L::StoreLanes(GreenAtColour<L>(colour, max), out[1 - kGreenParity] + first);
    });
    if (LastColumnAlone() && ((f.width - 3) & 1) != kGreenParity) {
      const int x = f.width - 3;
      const SplitPixel<Lane, 2> s{rows, x};
      out[x & 1][x >> 1] = static_cast<Lane>(GreenAtColour<PlainOps>(s, f.max));
    }
    for (int x : {0, 1, f.width - 2, f.width - 1}) border_green(x);
  }

  // Passes 2 and 3 of interior row y, the row's colour pixels in channel
  // kOwn, into pixels of kChannels samples (the frame's channels, fixed
  // for the compiler so that the stores of a block branch on nothing).
  template <int kGreenParity, int kOwn, int kChannels>
  ZECAM_LANES_INLINE void Finish(int y) const {
    constexpr int kOther = 2 - kOwn;
    const Lane* rows[5][2];
    const Lane* greens[3][2];
    for (int dy = -2; dy <= 2; ++dy)
      for (int h = 0; h < 2; ++h) rows[dy + 2][h] = raw.Half(y + dy, h);
    for (int dy = -1; dy <= 1; ++dy)
      for (int h = 0; h < 2; ++h) greens[dy + 1][h] = green.Half(y + dy, h);
    const V max = L::Splat(f.max);
    const BayerRow row = BayerRowOf(f.cells, y);
    T* out = first_row + y * f.step;
    // The frame and the output are far larger than the caches and the
    // processor's own prefetching brings them late, so each block asks for
    // the raw samples SplitRaw takes two rows on and for the output of the
    // next row, and each row for the border greens Greens reads three rows
    // on; this is worth about a seventh of the 8-bit time.
    const T* raw_ahead = src + static_cast<ptrdiff_t>(std::min(y + 5, f.height - 1)) * f.width;
    T* out_ahead = first_row + std::min(y + 1, f.height - 1) * f.step;
    const T* border_ahead = first_row + std::min(y + 4, f.height - 1) * f.step;
    __builtin_prefetch(border_ahead);
    __builtin_prefetch(border_ahead + static_cast<ptrdiff_t>(f.width - 1) * kChannels);
    constexpr int kLine = 64;
    const int block_bytes = 2 * kCount * kChannels * static_cast<int>(sizeof(T));
    Blocks([&](int first) ZECAM_LANES_INLINE_LAMBDA {
      for (int at = 0; at < kBytes; at += kLine)
        __builtin_prefetch(reinterpret_cast<const char*>(raw_ahead + 2 * first) + at);
      char* const block_out =
          reinterpret_cast<char*>(out_ahead + static_cast<ptrdiff_t>(2 * first) * kChannels);
      for (int at = 0; at < block_bytes; at += kLine) __builtin_prefetch(block_out + at, 1);
      const SplitWindow<L, kGreenParity, 1> green_raw{rows + 1, first};
      const SplitWindow<L, kGreenParity, 1> green_g{greens, first};
      const SplitWindow<L, 1 - kGreenParity, 2> colour_raw{rows, first};
      const SplitWindow<L, 1 - kGreenParity, 1> colour_g{greens, first};
      V at_green[3], at_colour[3];
      // Pass 3 first: its chain from the loads to the quotient is the
      // longest, and pass 2 fills the wait for it.
      at_colour[kOwn] = colour_raw(0, 0);
      at_colour[kGreenChannel] = colour_g(0, 0);
      at_colour[kOther] = AtColour<L>(colour_raw, colour_g, max);
      at_green[kGreenChannel] = green_raw(0, 0);
      AtGreen<L>(green_raw, green_g, max, &at_green[kOwn], &at_green[kOther]);
      T* const block = out + static_cast<ptrdiff_t>(2 * first) * kChannels;
      if constexpr (L::kPackedPairs) {
        // Channels by constant indexes (see InterleaveHalves).
        const auto plane = [&](int c) ZECAM_LANES_INLINE_LAMBDA {
          return kGreenParity == 0 ? L::PackedPairs(at_green[c], at_colour[c])
                                   : L::PackedPairs(at_colour[c], at_green[c]);
        };
        const typename L::Pixels planes[3] = {plane(0), plane(1), plane(2)};
        lanes::StorePackedChannels(planes, kChannels, block);
      } else {
        StoreBayerBlock<L>(row, at_green, at_colour, kChannels, block);
      }
    });
    if (LastColumnAlone()) {
      const int x = f.width - 3;
      const SplitPixel<Lane, 2> s{rows, x};
      const SplitPixel<Lane, 1> g{greens, x};
      T* px = out + static_cast<ptrdiff_t>(x) * kChannels;
      if ((x & 1) == kGreenParity) {
        int horizontal = 0, vertical = 0;
        AtGreen<PlainOps>(s, g, f.max, &horizontal, &vertical);
        px[kGreenChannel] = static_cast<T>(s(0, 0));
        px[kOwn] = static_cast<T>(horizontal);
        px[kOther] = static_cast<T>(vertical);
      } else {
        px[kOwn] = static_cast<T>(s(0, 0));
        px[kGreenChannel] = static_cast<T>(g(0, 0));
        px[kOther] = static_cast<T>(AtColour<PlainOps>(s, g, f.max));
      }
    }
  }

  // Runs body(integral_constant<green parity>) for row y.
  template <class Body>
  ZECAM_LANES_INLINE void WithParity(int y, const Body& body) const {
    if (BayerRowOf(f.cells, y).green_parity == 0) {
      body(std::integral_constant<int, 0>{});
    } else {
      body(std::integral_constant<int, 1>{});
    }
  }

  ZECAM_LANES_INLINE void GreensOf(int y) const {
    WithParity(y, [&](auto parity) ZECAM_LANES_INLINE_LAMBDA { Greens<parity()>(y); });
  }

  ZECAM_LANES_INLINE void FinishOf(int y) const {
    const bool own_first = BayerRowOf(f.cells, y).own == 0;
    const bool three = f.channels == 3;
    WithParity(y, [&](auto parity) ZECAM_LANES_INLINE_LAMBDA {
      if (own_first) {
        three ? Finish<parity(), 0, 3>(y) : Finish<parity(), 0, 4>(y);
      } else {
        three ? Finish<parity(), 2, 3>(y) : Finish<parity(), 2, 4>(y);
      }
    });
  }

  // The border of row y, written just before its greens are read: a pass
  // of its own over the whole frame would wait for every row's ends.
  void Border(int y) const {
    DemosaicBorderRow(f.cells, src, f.width, f.height, static_cast<uint32_t>(f.max), f.channels, y,
                      first_row + y * f.step);
  }

  ZECAM_LANES_INLINE void Run() const {
    for (int y = 0; y < 5; ++y) SplitRaw(y);
    for (int y = 0; y < 3; ++y) Border(y);
    GreensOf(1);
    GreensOf(2);
    for (int y = 2; y < f.height - 2; ++y) {
      if (y + 3 < f.height) SplitRaw(y + 3);
      Border(y + 1);
      GreensOf(y + 1);
      FinishOf(y);
    }
    Border(f.height - 1);
  }

  // The narrowest frame the blocks fit.
  static bool Fits(int width) { return width >= 2 * kCount + 4; }

  static size_t Pitch(int width) { return (static_cast<size_t>(width) / 2 + 1 + 15) / 16 * 16; }
  static size_t Bytes(int width) {
    return (kRawRows + kGreenRows) * 2 * Pitch(width) * sizeof(Lane) + 64;
  }
};

// The widest lanes any vector form takes, for the size of its memory.
template <typename T>
size_t VectorBytes(int width) {
  return VectorRows<T, 64>::Bytes(width);
}

// The interior, and the border with it: the vector forms write it row by
// row as they go, the plain form first.
template <typename T>
struct Interior {
  static constexpr bool kHasAvx512Form = true;
  const Frame& f;
  const T* src;
  T* first_row;
  int bits;
  void* memory;  // VectorBytes; null for the plain form

  template <int kBytes>
  ZECAM_LANES_INLINE void Run() const {
    if constexpr (kBytes > 0) {
      // 16-bit samples of at most 12 bits fit lanes of their own width.
      if constexpr (sizeof(T) == 2) {
        if (f.max <= 4095 && RunRows<VectorRows<T, kBytes, int16_t>>()) return;
      }
      if (RunRows<VectorRows<T, kBytes>>()) return;
    }
    DemosaicBorderRows(f.cells, src, f.width, f.height, bits, f.channels, first_row, f.step);
    PlainPasses(f, src, first_row);
  }

  template <class Rows>
  ZECAM_LANES_INLINE bool RunRows() const {
    using Lane = typename Rows::Lane;
    if (!memory || !Rows::Fits(f.width)) return false;
    const size_t pitch = Rows::Pitch(f.width);
    auto* lanes = reinterpret_cast<Lane*>((reinterpret_cast<uintptr_t>(memory) + 63) / 64 * 64);
    Rows{f,
         src,
         first_row,
         {lanes, pitch, kRawRows},
         {lanes + kRawRows * 2 * pitch, pitch, kGreenRows}}
        .Run();
    return true;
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
  if (OwnKernelShape(cell_codes, src, width, height, channels, first_row) != KernelShape::kWhole) {
    Frame border_only{};
    BorderThenInterior(cell_codes, src, width, height, bits, channels, first_row, step,
                       &border_only);
    return true;
  }
  const Frame frame{cell_codes, width, height, static_cast<int>(SampleMax<T>(bits)),
                    channels,   step};
  void* memory = nullptr;
  DemosaicWorkspace temporary;
  if (form != KernelForm::kPlain) {
    DemosaicWorkspace& owned = work ? *work : temporary;
    memory = owned.Reserve(VectorBytes<T>(width));
  }
  lanes::RunInForm(memory ? form : KernelForm::kPlain,
                   Interior<T>{frame, src, first_row, bits, memory});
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
                   FastestKernelForm(use_vector, KernelForm::kAvx512), work);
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
