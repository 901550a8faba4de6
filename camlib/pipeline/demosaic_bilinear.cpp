// The library's own bilinear demosaic and the border fill.
//
// The interior row loop is written once as an always-inlined body and built
// for the baseline processor and, through function-level target attributes,
// for AVX2; byte images of three channels get a hand-vectorised row.  Every
// form computes the same integer sums, so all give the same image.

#include "pipeline/demosaic_bilinear.h"

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "api/startup.h"
#include "pipeline/bayer.h"
#include "pipeline/image_layout.h"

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

template <typename T>
void BorderPixel(const uint8_t cell_codes[4], const RowsAround<T>& around, int width, int x, int y,
                 uint32_t max_value, int channels, T* out) {
  const int centre = cell_codes[CellIndex(x, y)];
  uint32_t sum[3] = {0, 0, 0};
  uint32_t count[3] = {0, 0, 0};
  for (int dy = -1; dy <= 1; ++dy) {
    const T* row = around.row[dy + 1];
    if (!row) continue;
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx;
      if ((dx == 0 && dy == 0) || nx < 0 || nx >= width) continue;
      const int code = cell_codes[CellIndex(nx, y + dy)];
      if (code == centre || code > 2) continue;
      sum[code] += row[nx];
      ++count[code];
    }
  }
  const int written = channels < 3 ? channels : 3;
  for (int c = written - 1; c >= 0; --c) {
    if (c == centre) {
      out[c] = around.row[1][x];
    } else if (count[c] == 0) {
      out[c] = 0;  // no neighbour of that colour (frames under 2 x 2)
    } else {
      const double mean = static_cast<double>(sum[c]) / count[c];
      out[c] = mean > max_value ? static_cast<T>(max_value) : static_cast<T>(mean);
    }
  }
}

// The border pixels of image row y: all of the first two and the last two
// rows, the first two and the last two of any other.
template <typename T>
void BorderRow(const uint8_t cell_codes[4], const MosaicRows<T>& mosaic, int width, int height,
               int y, uint32_t max_value, int channels, T* row) {
  const RowsAround<T> around(mosaic, width, height, y);
  const bool whole_row = y < 2 || y >= height - 2;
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

// AVX2 form of InteriorRow for three channels.  A 256-bit load holds 32
// byte or 16 word samples; they are split into even and odd columns in lanes
// twice as wide (16-bit lanes for bytes, 32-bit for words), so the sums of
// InteriorRow fit and both forms give the same samples.  Pairs left over at
// the end of a row go through InteriorRow.
template <typename T>
struct WideLanes {
  static constexpr int kPairsPerStep = 16 / static_cast<int>(sizeof(T));
  static constexpr int kLaneBits = 16 * static_cast<int>(sizeof(T));

  __attribute__((target("avx2"), always_inline)) static __m256i Add(__m256i a, __m256i b) {
    if constexpr (sizeof(T) == 1) return _mm256_add_epi16(a, b);
    return _mm256_add_epi32(a, b);
  }
  template <int kShift>
  __attribute__((target("avx2"), always_inline)) static __m256i ShiftRight(__m256i a) {
    if constexpr (sizeof(T) == 1) return _mm256_srli_epi16(a, kShift);
    return _mm256_srli_epi32(a, kShift);
  }
  template <int kShift>
  __attribute__((target("avx2"), always_inline)) static __m256i ShiftLeft(__m256i a) {
    if constexpr (sizeof(T) == 1) return _mm256_slli_epi16(a, kShift);
    return _mm256_slli_epi32(a, kShift);
  }
  __attribute__((target("avx2"), always_inline)) static __m256i LowHalf(__m256i a) {
    if constexpr (sizeof(T) == 1) return _mm256_and_si256(a, _mm256_set1_epi16(0x00FF));
    return _mm256_and_si256(a, _mm256_set1_epi32(0xFFFF));
  }
  __attribute__((target("avx2"), always_inline)) static __m256i Mean2(__m256i a, __m256i b) {
    return ShiftRight<1>(Add(a, b));
  }
  __attribute__((target("avx2"), always_inline)) static __m256i Mean4(__m256i a, __m256i b,
                                                                      __m256i c, __m256i d) {
    return ShiftRight<2>(Add(Add(a, b), Add(c, d)));
  }
  // Even columns back into the low half of each lane, odd into the high.
  __attribute__((target("avx2"), always_inline)) static __m256i Join(__m256i even, __m256i odd) {
    return _mm256_or_si256(even, ShiftLeft<kLaneBits / 2>(odd));
  }
};

struct PairLanes {
  __m256i even;    // samples at even offsets 2k
  __m256i odd;     // at 2k + 1
  __m256i before;  // at 2k - 1
  __m256i after;   // at 2k + 2
};

template <typename T>
__attribute__((target("avx2"), always_inline)) inline PairLanes LoadPairs(const T* p) {
  using L = WideLanes<T>;
  const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
  const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  return {L::LowHalf(at), L::template ShiftRight<L::kLaneBits / 2>(at), L::LowHalf(left),
          L::template ShiftRight<L::kLaneBits / 2>(right)};
}

// Byte shuffles that spread three planes of samples over interleaved
// three-sample pixels, per 128-bit lane: mask [v][c] fills output block v
// (16 bytes) from plane c.  Each mask is repeated for both lanes.
template <typename T>
struct Interleave3Masks {
  int8_t mask[3][3][32];
  constexpr Interleave3Masks() : mask{} {
    constexpr int kBytes = static_cast<int>(sizeof(T));
    for (int v = 0; v < 3; ++v)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 32; ++i) {
          const int j = 16 * v + i % 16;
          const int sample = j / kBytes;
          const int source = (sample / 3) * kBytes + j % kBytes;
          mask[v][c][i] = static_cast<int8_t>(sample % 3 == c ? source : -128);
        }
  }
};
template <typename T>
constexpr Interleave3Masks<T> kInterleave3{};

template <typename T>
__attribute__((target("avx2"), always_inline)) inline __m256i Mask(int v, int c) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kInterleave3<T>.mask[v][c]));
}

// Pairs of a row before the first whose output starts on a 32-byte
// boundary, or -1 when none of a step's pairs does (a pair is 6 samples).
template <typename T>
int PairsToBoundary(const T* out) {
  const auto address = reinterpret_cast<uintptr_t>(out);
  for (int k = 0; k < WideLanes<T>::kPairsPerStep; ++k)
    if ((address + 6 * sizeof(T) * k) % 32 == 0) return k;
  return -1;
}

// kStream: the steps' stores bypass the caches, from the first pair whose
// output is aligned for them (the pairs before it take cached stores).
template <typename T, bool kGreenFirst, int kOwn, bool kStream>
__attribute__((target("avx2"))) void InteriorRow3Avx2(const T* up, const T* mid, const T* down,
                                                      T* out, int pairs) {
  using L = WideLanes<T>;
  constexpr int kOther = 2 - kOwn;
  int k = 0;
  if constexpr (kStream) {
    k = PairsToBoundary(out);
    if (k < 0 || k > pairs) k = pairs;  // no aligned step: all cached
    InteriorRow<T, 3, kGreenFirst, kOwn>(up, mid, down, out, k);
  }
  const __m256i m00 = Mask<T>(0, 0), m01 = Mask<T>(0, 1), m02 = Mask<T>(0, 2);
  const __m256i m10 = Mask<T>(1, 0), m11 = Mask<T>(1, 1), m12 = Mask<T>(1, 2);
  const __m256i m20 = Mask<T>(2, 0), m21 = Mask<T>(2, 1), m22 = Mask<T>(2, 2);
  for (; k + L::kPairsPerStep <= pairs; k += L::kPairsPerStep) {
    const PairLanes u = LoadPairs(up + 2 * k);
    const PairLanes m = LoadPairs(mid + 2 * k);
    const PairLanes d = LoadPairs(down + 2 * k);
    __m256i even[3];
    __m256i odd[3];
    if constexpr (kGreenFirst) {
      even[kGreenChannel] = L::Mean2(m.even, u.before);
      even[kOwn] = L::Mean2(m.before, m.odd);
      even[kOther] = L::Mean2(u.even, d.even);
      odd[kOwn] = m.odd;
      odd[kGreenChannel] = L::Mean4(m.even, m.after, u.odd, d.odd);
      odd[kOther] = L::Mean4(u.even, u.after, d.even, d.after);
    } else {
      even[kOwn] = m.even;
      even[kGreenChannel] = L::Mean4(m.before, m.odd, u.even, d.even);
      even[kOther] = L::Mean4(u.before, u.odd, d.before, d.odd);
      odd[kGreenChannel] = L::Mean2(m.odd, u.even);
      odd[kOwn] = L::Mean2(m.even, m.after);
      odd[kOther] = L::Mean2(u.odd, d.odd);
    }
    // One plane per channel, first half of the pixels in the low lane.
    const __m256i p0 = L::Join(even[0], odd[0]);
    const __m256i p1 = L::Join(even[1], odd[1]);
    const __m256i p2 = L::Join(even[2], odd[2]);
    const __m256i b0 =
        _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(p0, m00), _mm256_shuffle_epi8(p1, m01)),
                        _mm256_shuffle_epi8(p2, m02));
    const __m256i b1 =
        _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(p0, m10), _mm256_shuffle_epi8(p1, m11)),
                        _mm256_shuffle_epi8(p2, m12));
    const __m256i b2 =
        _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(p0, m20), _mm256_shuffle_epi8(p1, m21)),
                        _mm256_shuffle_epi8(p2, m22));
    // Low lanes hold the first 48 bytes, high lanes the next 48.
    const __m256i o[3] = {_mm256_permute2x128_si256(b0, b1, 0x20),
                          _mm256_permute2x128_si256(b2, b0, 0x30),
                          _mm256_permute2x128_si256(b1, b2, 0x31)};
    auto* at = reinterpret_cast<__m256i*>(out + 6 * k);
    for (int i = 0; i < 3; ++i) {
      if constexpr (kStream)
        _mm256_stream_si256(at + i, o[i]);
      else
        _mm256_storeu_si256(at + i, o[i]);
    }
  }
  InteriorRow<T, 3, kGreenFirst, kOwn>(up + 2 * k, mid + 2 * k, down + 2 * k, out + 6 * k,
                                       pairs - k);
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

// The row function of `kind`; `stream` picks the uncached stores where the
// form has them.
template <typename T, int C>
RowFunction<T> RowFunctionOf(RowKind kind, bool avx2, bool stream) {
  const auto pick = [&](auto green_first, auto own) -> RowFunction<T> {
    constexpr bool kGreenFirst = decltype(green_first)::value;
    constexpr int kOwn = decltype(own)::value;
    if (!avx2) return InteriorRowBaseline<T, C, kGreenFirst, kOwn>;
    if constexpr (C == 3) {
      return stream ? InteriorRow3Avx2<T, kGreenFirst, kOwn, true>
                    : InteriorRow3Avx2<T, kGreenFirst, kOwn, false>;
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
  bool Set(const uint8_t cell_codes[4], int width, int height, int channels_, bool avx2,
           bool stream) {
    RowKind even{}, odd{};
    if (width < 5 || height < 5 || !RowKindOf(cell_codes, 0, &even) ||
        !RowKindOf(cell_codes, 1, &odd))
      return false;
    channels = channels_;
    if (channels == 3) {
      even_row = RowFunctionOf<T, 3>(even, avx2, stream);
      odd_row = RowFunctionOf<T, 3>(odd, avx2, stream);
    } else if (channels == 4) {
      even_row = RowFunctionOf<T, 4>(even, avx2, stream);
      odd_row = RowFunctionOf<T, 4>(odd, avx2, stream);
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
                  bool use_vector, bool stream) {
  Interior<T> interior;
  const bool has_interior =
      interior.Set(cell_codes, width, height, channels, use_vector && Startup().avx2, stream);
  const uint32_t max_value = SampleMax<T>(bits);
  for (int y = first; y < last; ++y) {
    T* row = out + static_cast<ptrdiff_t>(y - first) * step;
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
void DemosaicInteriorRows(const uint8_t cell_codes[4], const T* src, int width, int height,
                          int channels, T* first_row, ptrdiff_t step, bool use_vector) {
  if (!cell_codes || !src || !first_row) return;
  Interior<T> interior;
  if (!interior.Set(cell_codes, width, height, channels, use_vector && Startup().avx2, false))
    return;
  const MosaicRows<T> mosaic{src, 0};
  for (int y = 2; y <= interior.last_row; ++y) interior.Row(mosaic, width, y, first_row + y * step);
}

template <typename T>
void DemosaicBilinearRows(const uint8_t cell_codes[4], const T* src, int width, int height,
                          int bits, int channels, T* first_row, ptrdiff_t step, bool use_vector,
                          BilinearStores stores) {
  if (width < 4 || height < 4 || !cell_codes || !src || !first_row || channels <= 0) return;
  const size_t output_bytes = static_cast<size_t>(step < 0 ? -step : step) * height * sizeof(T);
  const size_t cache = Startup().last_level_cache;
  const bool stream = stores == BilinearStores::kStreamed ||
                      (stores == BilinearStores::kBySize && cache > 0 && output_bytes > cache);
  BilinearRows(cell_codes, MosaicRows<T>{src, 0}, width, height, bits, channels, 0, height,
               first_row, step, use_vector, stream);
}

template <typename T>
void DemosaicBilinearBand(const uint8_t cell_codes[4], MosaicRows<T> mosaic, int width, int height,
                          int bits, int channels, int first, int last, T* out, ptrdiff_t step,
                          bool use_vector) {
  if (width < 4 || height < 4 || !cell_codes || !mosaic.rows || !out || channels <= 0) return;
  first = first < 0 ? 0 : first;
  last = last > height ? height : last;
  BilinearRows(cell_codes, mosaic, width, height, bits, channels, first, last, out, step,
               use_vector, false);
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
                       use_vector);
}

#define ZECAM_INSTANTIATE_BILINEAR(T)                                                            \
  template void DemosaicBorderRows<T>(const uint8_t*, const T*, int, int, int, int, T*,          \
                                      ptrdiff_t);                                                \
  template void DemosaicInteriorRows<T>(const uint8_t*, const T*, int, int, int, T*, ptrdiff_t,  \
                                        bool);                                                   \
  template void DemosaicBilinearRows<T>(const uint8_t*, const T*, int, int, int, int, T*,        \
                                        ptrdiff_t, bool, BilinearStores);                        \
  template void DemosaicBilinearBand<T>(const uint8_t*, MosaicRows<T>, int, int, int, int, int,  \
                                        int, T*, ptrdiff_t, bool);                               \
  template void DemosaicBorder<T>(int, const uint8_t*, const T*, T*, int, int, int, int, bool);  \
  template void DemosaicBilinear<T>(int, const uint8_t*, int, int, const T*, T*, int, int, bool, \
                                    bool);

ZECAM_INSTANTIATE_BILINEAR(uint8_t)
ZECAM_INSTANTIATE_BILINEAR(uint16_t)

#undef ZECAM_INSTANTIATE_BILINEAR

}  // namespace zecam
