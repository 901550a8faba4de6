// The library's own bilinear demosaic and the border fill.
//
// The interior row loop is written once as an always-inlined body and built
// for the baseline processor and, through function-level target attributes,
// for AVX2; images of three channels get vector rows in AVX2 and AVX-512
// (PairVectors).  Every form computes the same integer sums, so all give
// the same image.

#include "pipeline/demosaic_bilinear.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "api/startup.h"
#include "pipeline/bayer.h"
#include "pipeline/image_layout.h"
#include "pipeline/permute_avx512.h"
#include "pipeline/prefetch.h"
#include "pipeline/sample_lanes.h"
#include "pipeline/stream_store.h"

namespace zecam {

namespace {

// Mosaic rows y - 1, y and y + 1, null outside the frame.
template <typename T>
struct RowsAround {
  const T* row[3];

  RowsAround(const MosaicRows<T>& mosaic, int width, int height, int y) {
    for (int d = -1; d <= 1; ++d)
      row[d + 1] = y + d >= 0 && y + d < height ? mosaic.Row(y + d, width) : nullptr;
  }
};

// A sum of a few samples over their count, truncated: the same integer as
// the truncated floating-point quotient, which is never within 1 / count of
// the next integer when it is not one itself.
template <typename T>
void BorderPixel(const uint8_t cell_codes[4], const RowsAround<T>& around, int width, int x, int y,
                 uint32_t max_value, int channels, T* out) {
  const int centre = cell_codes[CellIndex(x, y)];
  // Slot 3 takes the neighbours that count for no channel: the centre's
  // colour and codes beyond the three channels.
  uint32_t sum[4] = {0, 0, 0, 0};
  uint32_t count[4] = {0, 0, 0, 0};
  for (int dy = -1; dy <= 1; ++dy) {
    const T* row = around.row[dy + 1];
    if (!row) continue;
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx;
      if ((dx == 0 && dy == 0) || nx < 0 || nx >= width) continue;
      const int code = cell_codes[CellIndex(nx, y + dy)];
      const int slot = code == centre || code > 2 ? 3 : code;
      sum[slot] += row[nx];
      ++count[slot];
    }
  }
  const int written = channels < 3 ? channels : 3;
  for (int c = written - 1; c >= 0; --c) {
    if (c == centre) {
      out[c] = around.row[1][x];
    } else if (count[c] == 0) {
      out[c] = 0;  // no neighbour of that colour (frames under 2 x 2)
    } else {
      const uint32_t mean = sum[c] / count[c];
      out[c] = static_cast<T>(mean > max_value ? max_value : mean);
    }
  }
}

// BorderPixel for the columns `from` to `to` - 1 of image row y in a Bayer
// cell: a green pixel's horizontal neighbours hold the colour of its row,
// its vertical ones the other colour, its diagonal ones green; a red or
// blue pixel's direct neighbours are green and its diagonal ones the other
// colour.  Every one of the columns has a left neighbour (kLeft), a right
// one (kRight) or both, and kRowsBeside rows beside, `beside[0]` and, with
// 2, `beside[1]`; so every mean has the same count, at least one, for
// every pixel, and divides by a constant.
template <bool kLeft, bool kRight, int kRowsBeside, typename T>
void BorderColumns(const uint8_t cell_codes[4], const T* mid, const T* const beside[2], int y,
                   int from, int to, uint32_t max_value, int channels, T* row) {
  constexpr uint32_t kSides = uint32_t{kLeft} + uint32_t{kRight};
  const auto cap = [max_value](uint32_t v) {
    return static_cast<T>(v > max_value ? max_value : v);
  };
  const auto sides = [](const T* r, int x) {
    return (kLeft ? uint32_t{r[x - 1]} : 0u) + (kRight ? uint32_t{r[x + 1]} : 0u);
  };
  for (int x = from; x < to; ++x) {
    const int centre = cell_codes[CellIndex(x, y)];
    T* px = row + static_cast<ptrdiff_t>(x) * channels;
    const uint32_t horizontal = sides(mid, x);
    uint32_t vertical = beside[0][x], diagonal = sides(beside[0], x);
    if constexpr (kRowsBeside == 2) {
      vertical += beside[1][x];
      diagonal += sides(beside[1], x);
    }
    if (centre == kGreenChannel) {
      px[cell_codes[CellIndex(x + 1, y)]] = cap(horizontal / kSides);
      px[cell_codes[CellIndex(x, y + 1)]] = cap(vertical / kRowsBeside);
      px[kGreenChannel] = mid[x];
    } else {
      px[kGreenChannel] = cap((horizontal + vertical) / (kSides + kRowsBeside));
      px[2 - centre] = cap(diagonal / (kSides * kRowsBeside));
      px[centre] = mid[x];
    }
  }
}

// The border pixels of image row y in a Bayer cell, with kRowsBeside rows
// beside it.
template <int kRowsBeside, typename T>
void BayerBorderRow(const uint8_t cell_codes[4], const T* mid, const T* const beside[2], int width,
                    int y, bool whole_row, uint32_t max_value, int channels, T* row) {
  const auto columns = [&](auto left, auto right, int from, int to) {
    BorderColumns<decltype(left)::value, decltype(right)::value, kRowsBeside>(
        cell_codes, mid, beside, y, from, to, max_value, channels, row);
  };
  const std::true_type has;
  const std::false_type lacks;
  columns(lacks, has, 0, 1);
  if (whole_row) {
    columns(has, has, 1, width - 1);
  } else {
    columns(has, has, 1, 2);
    columns(has, has, width - 2, width - 1);
  }
  columns(has, lacks, width - 1, width);
}

// The border pixels of image row y: all of the first two and the last two
// rows, the first two and the last two of any other.
template <typename T>
void BorderRow(const uint8_t cell_codes[4], const MosaicRows<T>& mosaic, int width, int height,
               int y, uint32_t max_value, int channels, T* row) {
  const RowsAround<T> around(mosaic, width, height, y);
  const bool whole_row = y < 2 || y >= height - 2;
  if (width >= 4 && height >= 2 && channels >= 3 && IsBayerCell(cell_codes)) {
    const T* beside[2] = {around.row[0], around.row[2]};
    if (!beside[0]) std::swap(beside[0], beside[1]);
    if (beside[1])
      BayerBorderRow<2>(cell_codes, around.row[1], beside, width, y, whole_row, max_value,
                        channels, row);
    else
      BayerBorderRow<1>(cell_codes, around.row[1], beside, width, y, whole_row, max_value,
                        channels, row);
    return;
  }
  for (int x = 0; x < width; ++x) {
    if (!whole_row && x == 2) x = width - 2 > 2 ? width - 2 : 2;
    if (x >= width) break;
    BorderPixel(cell_codes, around, width, x, y, max_value, channels,
                row + static_cast<ptrdiff_t>(x) * channels);
  }
}

// One output row of interior pixels, two a step.  `up`, `mid` and `down` are
// the raw rows above, at and below the output row, all offset to the first
// interior column.  kGreenFirst: the pixel at an even offset is green.
// kOwn: the channel of the other colour of this row; kOther = 2 - kOwn the
// channel of the colour of the rows above and below.
template <typename T, int C, bool kGreenFirst, int kOwn>
__attribute__((always_inline)) inline void InteriorRow(const T* __restrict up,
                                                       const T* __restrict mid,
                                                       const T* __restrict down, T* __restrict out,
                                                       int pairs) {
  constexpr int kOther = 2 - kOwn;
  for (int k = 0; k < pairs; ++k) {
    const int x = 2 * k;
    T* g = out + (kGreenFirst ? x : x + 1) * C;
    T* n = out + (kGreenFirst ? x + 1 : x) * C;
    const int gx = kGreenFirst ? x : x + 1;
    const int nx = kGreenFirst ? x + 1 : x;
    const unsigned g_self = mid[gx];
    g[kGreenChannel] = static_cast<T>((g_self + up[gx - 1]) >> 1);
    g[kOwn] = static_cast<T>((unsigned{mid[gx - 1]} + mid[gx + 1]) >> 1);
    g[kOther] = static_cast<T>((unsigned{up[gx]} + down[gx]) >> 1);
    n[kOwn] = mid[nx];
    n[kGreenChannel] =
        static_cast<T>((unsigned{mid[nx - 1]} + mid[nx + 1] + up[nx] + down[nx]) >> 2);
    n[kOther] =
        static_cast<T>((unsigned{up[nx - 1]} + up[nx + 1] + down[nx - 1] + down[nx + 1]) >> 2);
  }
}

// The vector forms of InteriorRow for three channels.  A vector of kBytes
// bytes of samples is split into even and odd columns in lanes twice as
// wide (16-bit lanes for bytes, 32-bit for words), so the sums of
// InteriorRow fit and every form gives the same samples.  The formulas are
// written once with the compiler's vector types and take the instructions
// of the form they are inlined into; the forms differ in how they join
// the even and odd columns and spread the three channels over the pixels.
template <typename T, int kBytes>
struct PairVectors {
  using Lane = std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>;
  typedef Lane V __attribute__((vector_size(kBytes)));
  static constexpr int kPairsPerStep = kBytes / static_cast<int>(sizeof(Lane));
  static constexpr int kHalf = 8 * static_cast<int>(sizeof(T));

  struct Pairs {
    V even;    // samples at even offsets 2k
    V odd;     // at 2k + 1
    V before;  // at 2k - 1
    V after;   // at 2k + 2
  };

  static ZECAM_LANES_INLINE V Load(const T* p) {
    V v;
    std::memcpy(&v, p, kBytes);
    return v;
  }
  static ZECAM_LANES_INLINE Pairs LoadPairs(const T* p) {
    const V low = V{} + static_cast<Lane>((1u << kHalf) - 1);
    const V at = Load(p);
    return {at & low, at >> kHalf, Load(p - 1) & low, Load(p + 1) >> kHalf};
  }
  static ZECAM_LANES_INLINE V Mean2(V a, V b) { return (a + b) >> 1; }

  // Channel c of the pixels of kPairsPerStep pairs: of pixel 2k in lane k
  // of even[c], of pixel 2k + 1 in lane k of odd[c].  The sums of the
  // vertical neighbours serve both pixels of a pair.
  struct Channels {
    V even[3];
    V odd[3];
  };
  template <bool kGreenFirst, int kOwn>
  static ZECAM_LANES_INLINE Channels Interpolate(const T* up, const T* mid, const T* down) {
    constexpr int kOther = 2 - kOwn;
    const Pairs u = LoadPairs(up), m = LoadPairs(mid), d = LoadPairs(down);
    Channels c;
    if constexpr (kGreenFirst) {
      const V vertical = u.even + d.even;
      c.even[kGreenChannel] = Mean2(m.even, u.before);
      c.even[kOwn] = Mean2(m.before, m.odd);
      c.even[kOther] = vertical >> 1;
      c.odd[kOwn] = m.odd;
      c.odd[kGreenChannel] = ((m.even + m.after) + (u.odd + d.odd)) >> 2;
      c.odd[kOther] = (vertical + (u.after + d.after)) >> 2;
    } else {
      const V vertical = u.odd + d.odd;
      c.even[kOwn] = m.even;
      c.even[kGreenChannel] = ((m.before + m.odd) + (u.even + d.even)) >> 2;
      c.even[kOther] = ((u.before + d.before) + vertical) >> 2;
      c.odd[kGreenChannel] = Mean2(m.odd, u.even);
      c.odd[kOwn] = Mean2(m.even, m.after);
      c.odd[kOther] = vertical >> 1;
    }
    return c;
  }
};

// The vector forms of InteriorRow for 16-bit samples below 2^14, whose sums
// of four still fit 16-bit lanes: a lane a pixel, each formula taken in
// every lane and each pixel's chosen by its column's parity, with no
// splitting and packing of even and odd columns.  The steps tell the bits
// at and above 2^14 of the samples they read (`seen`), so that a row with
// a larger one is taken again by the pairs' forms.
template <int kBytes>
struct NarrowVectors {
  using T = uint16_t;
  // Spelt through kBytes: GCC gives a template-sized vector whose element
  // type depends on no template parameter no vector type.
  using Lane = std::conditional_t<kBytes != 0, uint16_t, uint16_t>;
  typedef Lane V __attribute__((vector_size(kBytes)));
  static constexpr int kPixels = kBytes / 2;
  static constexpr int kPairsPerStep = kPixels / 2;
  static constexpr uint16_t kBeyond = 0xC000;

  static ZECAM_LANES_INLINE V Load(const T* p) {
    V v;
    std::memcpy(&v, p, kBytes);
    return v;
  }
  // `even` in the lanes of even columns, `odd` in the others.
  template <size_t... kLane>
  static ZECAM_LANES_INLINE V ByParity(V even, V odd, std::index_sequence<kLane...>) {
    return __builtin_shufflevector(even, odd, (kLane % 2 ? kPixels : 0) + kLane...);
  }
  static ZECAM_LANES_INLINE V ByParity(V even, V odd) {
    return ByParity(even, odd, std::make_index_sequence<kPixels>{});
  }

  // Channel c of the step's pixels in order as planes[c].
  template <bool kGreenFirst, int kOwn>
  static ZECAM_LANES_INLINE void Planes(const T* up, const T* mid, const T* down, V planes[3],
                                        V* seen) {
    constexpr int kOther = 2 - kOwn;
    const V u = Load(up), m = Load(mid), d = Load(down);
    const V horizontal = Load(mid - 1) + Load(mid + 1), vertical = u + d;
    const V diagonal = (Load(up - 1) + Load(down - 1)) + (Load(up + 1) + Load(down + 1));
    // At a green pixel, and at one of the row's own colour.
    const V green_at_green = (m + Load(up - 1)) >> 1, green_at_own = (horizontal + vertical) >> 2;
    const V own_at_green = horizontal >> 1;
    const V other_at_green = vertical >> 1, other_at_own = diagonal >> 2;
    if constexpr (kGreenFirst) {
      planes[kGreenChannel] = ByParity(green_at_green, green_at_own);
      planes[kOwn] = ByParity(own_at_green, m);
      planes[kOther] = ByParity(other_at_green, other_at_own);
    } else {
      planes[kGreenChannel] = ByParity(green_at_own, green_at_green);
      planes[kOwn] = ByParity(m, own_at_green);
      planes[kOther] = ByParity(other_at_own, other_at_green);
    }
    *seen |= u | m | d;
  }

  static ZECAM_LANES_INLINE uint32_t Beyond(const V& seen) {
    uint32_t bits = 0;
    for (int i = 0; i < kPixels; ++i) bits |= seen[i];
    return bits & kBeyond;
  }
};

// The uncached stores of a row fill whole cache lines: they start on a line
// and end on one, and the row's cached stores (the pairs before and after,
// and the border) touch no line they write, which would hold the line's
// write-combining back.
constexpr int kLineBytes = 64;

// Lines at each end of a row that the row's cached stores mostly write.
constexpr int kEndLines = 4;

// Pairs of a row before the first whose output starts on a line; all of
// them when none does (a pair is 6 samples).
template <typename T>
int StreamHead(const T* out, int pairs) {
  const auto address = reinterpret_cast<uintptr_t>(out);
  for (int k = 0; k < kLineBytes && k < pairs; ++k)
    if ((address + 6 * sizeof(T) * k) % kLineBytes == 0) return k;
  return pairs;
}

// Of the three mosaic rows a step reads, the one below comes from memory
// for the first time; the line this far on in it is asked for a step
// ahead.
constexpr int kPrefetchBytes = 1024;

// Even and odd pixels of 32-byte lanes as one register of samples: each
// 16-byte half the half's even pixels, then its odd ones (PlaneSample's
// packed order).
template <typename T, typename V>
__attribute__((target("avx2"), always_inline)) inline __m256i PackPairs(V even, V odd) {
  const auto e = reinterpret_cast<__m256i>(even), o = reinterpret_cast<__m256i>(odd);
  if constexpr (sizeof(T) == 1)
    return _mm256_packus_epi16(e, o);
  else
    return _mm256_packus_epi32(e, o);
}

// The steps of rows of one kind in AVX2: Run<kStream> takes `steps` steps
// of pairs from the first pair on (kStream: their stores bypass the caches)
// and tells the sample bits its lanes cannot take (only the narrow ones
// can meet any); `Exact` are the steps that take every sample.
template <typename T, bool kGreenFirst, int kOwn, bool kNarrow>
struct StepsAvx2 {
  static constexpr int kBytes = 32;
  static constexpr int kPairsPerStep = PairVectors<T, kBytes>::kPairsPerStep;
  static constexpr bool kHasBeyond = kNarrow;
  using Exact = StepsAvx2<T, kGreenFirst, kOwn, false>;

  template <bool kStream>
  __attribute__((target("avx2"))) static uint32_t Run(const T* up, const T* mid, const T* down,
                                                      T* out, int steps) {
    using Pairs = PairVectors<T, kBytes>;
    using Narrow = NarrowVectors<kBytes>;
    typename Narrow::V seen{};
    for (int step = 0; step < steps; ++step) {
      const int k = step * kPairsPerStep;
      PrefetchAhead(down + 2 * k, kPrefetchBytes);
      __m256i planes[3], pixels[3];
      if constexpr (kNarrow) {
        typename Narrow::V narrow[3];
        Narrow::template Planes<kGreenFirst, kOwn>(up + 2 * k, mid + 2 * k, down + 2 * k, narrow,
                                                   &seen);
        for (int i = 0; i < 3; ++i) planes[i] = reinterpret_cast<__m256i>(narrow[i]);
      } else {
        const typename Pairs::Channels c =
            Pairs::template Interpolate<kGreenFirst, kOwn>(up + 2 * k, mid + 2 * k, down + 2 * k);
        for (int i = 0; i < 3; ++i) planes[i] = PackPairs<T>(c.even[i], c.odd[i]);
      }
      lanes::InterleaveThree<T, !kNarrow>(planes, pixels);
      auto* at = reinterpret_cast<__m256i*>(out + 6 * k);
      for (int i = 0; i < 3; ++i) {
        if constexpr (kStream)
          _mm256_stream_si256(at + i, pixels[i]);
        else
          _mm256_storeu_si256(at + i, pixels[i]);
      }
    }
    return Narrow::Beyond(seen);
  }
};

// The same in AVX-512, for the pairs' lanes only (the narrow ones were
// slower there): planes of 64 bytes spread over the pixels by two permutes
// a register (permute_avx512.h); with kStream every store fills a whole
// cache line past the caches.
template <typename T, bool kGreenFirst, int kOwn>
struct StepsAvx512 {
  static constexpr int kBytes = 64;
  static constexpr int kPairsPerStep = PairVectors<T, kBytes>::kPairsPerStep;
  static constexpr bool kHasBeyond = false;
  using Exact = StepsAvx512;

  template <bool kStream>
  ZECAM_AVX512_FUNCTION static uint32_t Run(const T* up, const T* mid, const T* down, T* out,
                                            int steps) {
    using Pairs = PairVectors<T, kBytes>;
    for (int step = 0; step < steps; ++step) {
      const int k = step * kPairsPerStep;
      PrefetchAhead(down + 2 * k, kPrefetchBytes);
      const typename Pairs::Channels c =
          Pairs::template Interpolate<kGreenFirst, kOwn>(up + 2 * k, mid + 2 * k, down + 2 * k);
      __m512i plane[3];
      for (int i = 0; i < 3; ++i)
        plane[i] = reinterpret_cast<__m512i>(c.even[i] | (c.odd[i] << Pairs::kHalf));
      auto* at = reinterpret_cast<__m512i*>(out + 6 * k);
      for (int r = 0; r < 3; ++r) {
        const __m512i pixels = avx512::ScatterPlanes<T, 3>(plane, r);
        if constexpr (kStream)
          _mm512_stream_si512(at + r, pixels);
        else
          _mm512_storeu_si512(at + r, pixels);
      }
    }
    return 0;
  }
};

// A row of three-sample pixels in a vector form (Steps), a step (kPerStep
// pairs) at a time.  With cached stores the steps run from the first pair
// on, the last one overlapping the one before where the pairs are no whole
// number of steps (it stores the same pixels again).  With uncached ones
// (kStream) they run over whole lines, from a pair whose output starts on
// a line; the pairs before and after, at least a step of them where there
// are any, take cached steps.  Rows of fewer pairs than a step go through
// InteriorRow.  A row with samples the steps' lanes cannot take is taken
// again by the exact steps.
template <typename T, bool kGreenFirst, int kOwn, class Steps, bool kStream>
void InteriorRow3Vector(const T* up, const T* mid, const T* down, T* out, int pairs) {
  constexpr int kPerStep = Steps::kPairsPerStep;
  if (pairs < kPerStep) {
    InteriorRow<T, 3, kGreenFirst, kOwn>(up, mid, down, out, pairs);
    return;
  }
  uint32_t beyond = 0;
  const auto steps = [&](auto stream, int from, int count) {
    beyond |= Steps::template Run<decltype(stream)::value>(up + 2 * from, mid + 2 * from,
                                                           down + 2 * from, out + 6 * from, count);
  };
  const std::true_type streamed_stores;
  const std::false_type cached_stores;
  // Pairs `from` to `from` + `count` - 1 (none, or at least a step) in
  // cached stores.
  const auto cached = [&](int from, int count) {
    if (count <= 0) return;
    steps(cached_stores, from, count / kPerStep);
    if (count % kPerStep) steps(cached_stores, from + count - kPerStep, 1);
  };
  if constexpr (!kStream) {
    cached(0, pairs);
  } else {
    // Steps that end on a line: 192 bytes, one or two steps.
    constexpr int kBytes = Steps::kBytes;
    constexpr int kStepsPerLines = 3 * kBytes % kLineBytes == 0 ? 1 : kLineBytes / kBytes;
    constexpr int kPairsPerLines = kStepsPerLines * kPerStep;
    int head = StreamHead(out, pairs);
    if (head % kPairsPerLines < kPerStep && head % kPairsPerLines > 0) head += kPairsPerLines;
    int streamed = head < pairs ? (pairs - head) / kPairsPerLines * kStepsPerLines : 0;
    const int rest = pairs - head - streamed * kPerStep;
    if (rest > 0 && rest < kPerStep && streamed > 0) streamed -= kStepsPerLines;
    if (streamed <= 0) {
      cached(0, pairs);
    } else {
      cached(0, head);
      steps(streamed_stores, head, streamed);
      const int tail = head + streamed * kPerStep;
      cached(tail, pairs - tail);
    }
  }
  if constexpr (Steps::kHasBeyond) {
    // The steps read the samples of their own columns; the formulas also
    // read the one before the first and the one after the last.
    constexpr uint32_t kBeyond = NarrowVectors<Steps::kBytes>::kBeyond;
    for (const T* row : {up, mid, down}) beyond |= (row[-1] | row[2 * pairs]) & kBeyond;
    if (beyond) {
      // The first pass's uncached stores go out before the second's land
      // on the same lines.
      if constexpr (kStream) _mm_sfence();
      InteriorRow3Vector<T, kGreenFirst, kOwn, typename Steps::Exact, kStream>(up, mid, down, out,
                                                                              pairs);
    }
  }
}

// The plain row loop built for AVX2, where the compiler may use wider
// vectors.
template <typename T, int C, bool kGreenFirst, int kOwn>
__attribute__((target("avx2"))) void InteriorRowAvx2(const T* up, const T* mid, const T* down,
                                                     T* out, int pairs) {
  InteriorRow<T, C, kGreenFirst, kOwn>(up, mid, down, out, pairs);
}

template <typename T, int C, bool kGreenFirst, int kOwn>
void InteriorRowBaseline(const T* up, const T* mid, const T* down, T* out, int pairs) {
  InteriorRow<T, C, kGreenFirst, kOwn>(up, mid, down, out, pairs);
}

template <typename T>
using RowFunction = void (*)(const T*, const T*, const T*, T*, int);

struct RowKind {
  bool green_first;
  int own;
};

// A type as a value, for the generic lambdas that pick a row function.
template <class T>
struct TypeTag {
  using type = T;
};

// The row function of `kind` in `form` (the AVX2 loop stands for both
// vector forms with four channels); `stream` picks the uncached stores
// where the form has them, `narrow` the AVX2 form's narrow lanes for 16-bit
// samples of at most 14 bits.
template <typename T, int C>
RowFunction<T> RowFunctionOf(RowKind kind, KernelForm form, bool stream, bool narrow) {
  const auto pick = [&](auto green_first, auto own) -> RowFunction<T> {
    constexpr bool kGreenFirst = decltype(green_first)::value;
    constexpr int kOwn = decltype(own)::value;
    if (form < KernelForm::kAvx2) return InteriorRowBaseline<T, C, kGreenFirst, kOwn>;
    if constexpr (C == 3) {
      const auto row = [stream](auto steps) -> RowFunction<T> {
        using Steps = typename decltype(steps)::type;
        return stream ? InteriorRow3Vector<T, kGreenFirst, kOwn, Steps, true>
                      : InteriorRow3Vector<T, kGreenFirst, kOwn, Steps, false>;
      };
      if (form == KernelForm::kAvx512) return row(TypeTag<StepsAvx512<T, kGreenFirst, kOwn>>{});
      if constexpr (sizeof(T) == 2)
        if (narrow) return row(TypeTag<StepsAvx2<T, kGreenFirst, kOwn, true>>{});
      return row(TypeTag<StepsAvx2<T, kGreenFirst, kOwn, false>>{});
    } else {
      return InteriorRowAvx2<T, C, kGreenFirst, kOwn>;
    }
  };
  using GreenFirst = std::true_type;
  using ColourFirst = std::false_type;
  using Red = std::integral_constant<int, 0>;
  using Blue = std::integral_constant<int, 2>;
  if (kind.green_first)
    return kind.own == 2 ? pick(GreenFirst{}, Blue{}) : pick(GreenFirst{}, Red{});
  return kind.own == 2 ? pick(ColourFirst{}, Blue{}) : pick(ColourFirst{}, Red{});
}

// The kind of the interior rows of one parity, or false when the cell is no
// Bayer cell (greens on one diagonal, the two other colours on the other).
bool RowKindOf(const uint8_t cell_codes[4], int row_parity, RowKind* kind) {
  const int even_column = cell_codes[row_parity];
  const int odd_column = cell_codes[2 + row_parity];
  kind->green_first = even_column == kGreenChannel;
  kind->own = kind->green_first ? odd_column : even_column;
  const int other = kind->green_first ? even_column : odd_column;
  return other == kGreenChannel && (kind->own == 0 || kind->own == 2);
}

// The interior of a frame: 2 x 2 cells from row and column 2 on, each row
// computed from the mosaic rows above, at and below it by the function of
// its parity.
template <typename T>
struct Interior {
  RowFunction<T> even_row = nullptr;  // image rows 2, 4, ...
  RowFunction<T> odd_row = nullptr;
  int last_row = -1;  // the last row the cells cover
  int pairs = 0;
  int channels = 0;

  // False, with no interior, when the frame or the cell has none.
  bool Set(const uint8_t cell_codes[4], int width, int height, int channels_, KernelForm form,
           bool stream, bool narrow) {
    RowKind even{}, odd{};
    if (width < 5 || height < 5 || !RowKindOf(cell_codes, 0, &even) ||
        !RowKindOf(cell_codes, 1, &odd))
      return false;
    channels = channels_;
    if (channels == 3) {
      even_row = RowFunctionOf<T, 3>(even, form, stream, narrow);
      odd_row = RowFunctionOf<T, 3>(odd, form, stream, narrow);
    } else if (channels == 4) {
      even_row = RowFunctionOf<T, 4>(even, form, stream, narrow);
      odd_row = RowFunctionOf<T, 4>(odd, form, stream, narrow);
    } else {
      return false;
    }
    last_row = 3 + ((height - 5) & ~1);
    pairs = ((width - 5) >> 1) + 1;
    return true;
  }

  void Row(const MosaicRows<T>& mosaic, int width, int y, T* row) const {
    if (y < 2 || y > last_row) return;
    (y & 1 ? odd_row : even_row)(mosaic.Row(y - 1, width) + 2, mosaic.Row(y, width) + 2,
                                 mosaic.Row(y + 1, width) + 2, row + 2 * channels, pairs);
  }
};

// Border and interior of image rows first to last - 1 (row r at
// out + (r - first) x step).  Row by row the border comes first, so that
// the interior overwrites it where an odd size makes them overlap.
template <typename T>
void BilinearRows(const uint8_t cell_codes[4], const MosaicRows<T>& mosaic, int width, int height,
                  int bits, int channels, int first, int last, T* out, ptrdiff_t step,
                  KernelForm form, bool stream) {
  if (!KernelFormAvailable(form)) form = KernelForm::kPlain;
  Interior<T> interior;
  // Samples of at most 14 bits take the narrow lanes (any larger one found
  // there costs its row a second pass).
  const bool narrow = sizeof(T) == 2 && bits <= 14;
  const bool has_interior =
      interior.Set(cell_codes, width, height, channels, form, stream, narrow);
  const uint32_t max_value = SampleMax<T>(bits);
  for (int y = first; y < last; ++y) {
    T* row = out + static_cast<ptrdiff_t>(y - first) * step;
    // The cached stores at both ends of a row (the border, and the pairs
    // before and after the uncached ones) would each wait for a line from
    // memory: the first and the last lines of the row are asked for some
    // rows ahead.
    if (y + 8 < last) {
      const auto first_line = reinterpret_cast<uintptr_t>(row + 8 * step);
      const auto last_line = first_line + (width * channels - 1) * sizeof(T);
      for (int line = 0; line < kEndLines; ++line) {
        __builtin_prefetch(reinterpret_cast<const void*>(first_line + kLineBytes * line), 1);
        __builtin_prefetch(reinterpret_cast<const void*>(last_line - kLineBytes * line), 1);
      }
      const T* below = mosaic.Row(y + 4, width);
      __builtin_prefetch(below);
      __builtin_prefetch(below + width - 1);
    }
    BorderRow(cell_codes, mosaic, width, height, y, max_value, channels, row);
    if (has_interior) interior.Row(mosaic, width, y, row);
  }
  if (stream) _mm_sfence();  // the uncached stores before anything that follows
}

}  // namespace

KernelShape OwnKernelShape(const uint8_t* cell_codes, const void* src, int width, int height,
                           int channels, const void* first_row) {
  if (!cell_codes || !src || !first_row || width < 4 || height < 4) return KernelShape::kNothing;
  if (channels != 3 && channels != 4) return KernelShape::kNothing;
  if (width < 5 || height < 5 || !IsBayerCell(cell_codes)) return KernelShape::kBorderOnly;
  return KernelShape::kWhole;
}

template <typename T>
void DemosaicBorderRows(const uint8_t cell_codes[4], const T* src, int width, int height, int bits,
                        int channels, T* first_row, ptrdiff_t step) {
  if (!cell_codes || !src || !first_row || width <= 0 || height <= 0 || channels <= 0) return;
  const MosaicRows<T> mosaic{src, 0};
  const uint32_t max_value = SampleMax<T>(bits);
  for (int y = 0; y < height; ++y)
    BorderRow(cell_codes, mosaic, width, height, y, max_value, channels, first_row + y * step);
}

template <typename T>
void DemosaicBorderRow(const uint8_t cell_codes[4], const T* src, int width, int height,
                       uint32_t max_value, int channels, int y, T* row) {
  BorderRow(cell_codes, MosaicRows<T>{src, 0}, width, height, y, max_value, channels, row);
}

template <typename T>
void DemosaicBilinearRows(const uint8_t cell_codes[4], const T* src, int width, int height,
                          int bits, int channels, T* first_row, ptrdiff_t step, KernelForm form,
                          BilinearStores stores) {
  if (width < 4 || height < 4 || !cell_codes || !src || !first_row || channels <= 0) return;
  const size_t output_bytes = static_cast<size_t>(step < 0 ? -step : step) * height * sizeof(T);
  const bool stream = stores == BilinearStores::kStreamed ||
                      (stores == BilinearStores::kBySize && LargerThanLastLevelCache(output_bytes));
  BilinearRows(cell_codes, MosaicRows<T>{src, 0}, width, height, bits, channels, 0, height,
               first_row, step, form, stream);
}

template <typename T>
void DemosaicBilinearBand(const uint8_t cell_codes[4], MosaicRows<T> mosaic, int width, int height,
                          int bits, int channels, int first, int last, T* out, ptrdiff_t step,
                          KernelForm form) {
  if (width < 4 || height < 4 || !cell_codes || !mosaic.rows || !out || channels <= 0) return;
  first = first < 0 ? 0 : first;
  last = last > height ? height : last;
  BilinearRows(cell_codes, mosaic, width, height, bits, channels, first, last, out, step, form,
               false);
}

template <typename T>
void DemosaicBorder(int bayer, const uint8_t* color_codes, const T* src, T* dst, int width,
                    int height, int bits, int channels, bool top_down) {
  if (!color_codes || !dst || bayer < 0 || bayer > 3 || height <= 0) return;
  ptrdiff_t step = 0;
  T* first = FirstImageRow(dst, height, RowPitch<T>(width, channels), top_down, &step);
  DemosaicBorderRows(color_codes + 4 * bayer, src, width, height, bits, channels, first, step);
}

template <typename T>
void DemosaicBilinear(int bayer, const uint8_t* color_codes, int width, int height, const T* src,
                      T* dst, int bits, int channels, bool top_down, bool use_vector) {
  if (!color_codes || !dst || bayer < 0 || bayer > 3 || height <= 0) return;
  ptrdiff_t step = 0;
  T* first = FirstImageRow(dst, height, RowPitch<T>(width, channels), top_down, &step);
  DemosaicBilinearRows(color_codes + 4 * bayer, src, width, height, bits, channels, first, step,
                       FastestKernelForm(use_vector, KernelForm::kAvx512));
}

#define ZECAM_INSTANTIATE_BILINEAR(T)                                                             \
  template void DemosaicBorderRows<T>(const uint8_t*, const T*, int, int, int, int, T*,           \
                                      ptrdiff_t);                                                 \
  template void DemosaicBorderRow<T>(const uint8_t*, const T*, int, int, uint32_t, int, int, T*); \
  template void DemosaicBilinearRows<T>(const uint8_t*, const T*, int, int, int, int, T*,         \
                                        ptrdiff_t, KernelForm, BilinearStores);                   \
  template void DemosaicBilinearBand<T>(const uint8_t*, MosaicRows<T>, int, int, int, int, int,   \
                                        int, T*, ptrdiff_t, KernelForm);                          \
  template void DemosaicBorder<T>(int, const uint8_t*, const T*, T*, int, int, int, int, bool);   \
  template void DemosaicBilinear<T>(int, const uint8_t*, int, int, const T*, T*, int, int, bool,  \
                                    bool);

ZECAM_INSTANTIATE_BILINEAR(uint8_t)
ZECAM_INSTANTIATE_BILINEAR(uint16_t)

#undef ZECAM_INSTANTIATE_BILINEAR

}  // namespace zecam
