// Flips, quarter turns and the half turn, and the engine's step that runs
// them with the negative.
//
// The pixel kernels are instantiated per samples-a-pixel count (1, 3 and 4,
// the engine's; any other count takes a general loop), so a pixel moves as
// one small fixed-size copy.  Rows are reversed in vectors of whole pixels
// where the processor has them.  Quarter turns walk the image in tiles whose
// input and output rows stay near in the caches and in the address
// translations while their columns are gathered, in vector blocks where
// the processor has them, which is what makes a turn of a large frame cost
// little more than the copies it needs.

#include "pipeline/flip_rotate.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "api/aligned_buffer.h"
#include "api/log.h"
#include "api/processor_features.h"
#include "device/frame_copy.h"
#include "pipeline/image_layout.h"
#include "pipeline/ipp_layer.h"
#include "pipeline/negate.h"
#include "pipeline/pl_engine.h"
#include "pipeline/sample_lanes.h"

namespace zecam {
namespace {

// Calls `f` with the samples-a-pixel count as a constant for the engine's
// counts, and as 0 (meaning: use `channels`) for any other.
template <typename F>
void WithPixelSize(int channels, F&& f) {
  switch (channels) {
    case 1:
      return f(std::integral_constant<int, 1>{});
    case 3:
      return f(std::integral_constant<int, 3>{});
    case 4:
      return f(std::integral_constant<int, 4>{});
    default:
      return f(std::integral_constant<int, 0>{});
  }
}

template <typename S, int C>
[[gnu::always_inline]] inline void SwapPixels(S* a, S* b, int channels) {
  const int n = C ? C : channels;
  for (int i = 0; i < n; ++i) std::swap(a[i], b[i]);
}

template <typename S, int C>
[[gnu::always_inline]] inline void CopyPixel(S* dst, const S* src, int channels) {
  if constexpr (C > 0)
    std::memcpy(dst, src, sizeof(S) * C);
  else
    std::memcpy(dst, src, sizeof(S) * static_cast<size_t>(channels));
}

// Reverses row `a` into row `b` and row `b` into row `a` (the same row:
// reverses it in place), but for the `done` pixels at each end that a
// vector form has traded already: the first of `a` with the last of `b`
// (the same row: its first and its last).
template <typename S, int C>
void ReverseRowPair(S* a, S* b, int width, int channels, int done = 0) {
  const size_t n = C ? C : static_cast<size_t>(channels);
  if (a == b) {
    for (int left = done, right = width - 1 - done; left < right; ++left, --right)
      SwapPixels<S, C>(a + left * n, a + right * n, channels);
    return;
  }
  for (int x = done; x < width; ++x) SwapPixels<S, C>(a + x * n, b + (width - 1 - x) * n, channels);
}

// Rows reversed in vectors of kBytes bytes, pixels of kPixelBytes bytes.
// A chunk is the kPixels whole pixels one vector holds.  Chunks are traded
// in pairs, chunk k from the left end of one row with chunk k from the
// right end of the other (or of the same row), each reversed by one
// permutation of its vector.  A left chunk moves in the vector that begins
// with it, a right chunk in the vector that ends with it; where pixels do
// not fill a vector (three and six bytes), the vector holds kSpill bytes
// past its chunk, towards the next chunk inwards, and stores them back as
// it loaded them.  The next step's vectors are loaded before this step's
// are stored: loading them after a store they overlap would have to wait
// until that store reached the cache.
template <int kPixelBytes, int kBytes>
struct ChunkReversal {
  static constexpr int kPixels = kBytes / kPixelBytes;
  static constexpr int kUsed = kPixels * kPixelBytes;
  static constexpr int kSpill = kBytes - kUsed;
  typedef uint8_t Bytes __attribute__((vector_size(kBytes)));

  // Byte i of a chunk reversed: byte Mirrored(i) of the chunk.
  static constexpr int Mirrored(int i) {
    return kPixelBytes * (kPixels - 1 - i / kPixelBytes) + i % kPixelBytes;
  }
  // Lane i of a left vector from the right vector, and the other way; the
  // spill lanes take any lane, the own vector's replace them.
  static constexpr int LeftFromRight(int i) { return i < kUsed ? kSpill + Mirrored(i) : i; }
  static constexpr int RightFromLeft(int i) { return i < kSpill ? i : Mirrored(i - kSpill); }

  static ZECAM_LANES_INLINE Bytes Load(const uint8_t* p) {
    Bytes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static ZECAM_LANES_INLINE void Store(uint8_t* p, Bytes v) { std::memcpy(p, &v, sizeof v); }

  // `moved` with the spill lanes of `own`: those past kUsed in a left
  // vector, before kSpill in a right one.
  template <bool kLeft, size_t... kLane>
  static ZECAM_LANES_INLINE Bytes KeepSpill(Bytes moved, Bytes own, std::index_sequence<kLane...>) {
    if constexpr (kSpill == 0) {
      return moved;
    } else {
      constexpr Bytes spill = {
          static_cast<uint8_t>((kLeft ? kLane >= kUsed : kLane < kSpill) ? 0xFF : 0)...};
      return (moved & ~spill) | (own & spill);
    }
  }
  template <size_t... kLane>
  static ZECAM_LANES_INLINE Bytes ToLeft(Bytes right, Bytes left, std::index_sequence<kLane...> i) {
    return KeepSpill<true>(__builtin_shufflevector(right, right, LeftFromRight(kLane)...), left, i);
  }
  template <size_t... kLane>
  static ZECAM_LANES_INLINE Bytes ToRight(Bytes left, Bytes right,
                                          std::index_sequence<kLane...> i) {
    return KeepSpill<false>(__builtin_shufflevector(left, left, RightFromLeft(kLane)...), right, i);
  }

  // Trades chunks 0 .. steps - 1 (steps > 0) from the left of row `a` with
  // those from the right of row `b`, rows of `width` pixels.  The last
  // step's vectors, spill included, must lie inside the rows and, in one
  // row, each outside the other's chunk.
  static ZECAM_LANES_INLINE void Trade(uint8_t* a, uint8_t* b, int width, int steps) {
    using Lanes = std::make_index_sequence<kBytes>;
    uint8_t* const b_end = b + static_cast<size_t>(width) * kPixelBytes - kBytes;
    Bytes left = Load(a), right = Load(b_end);
    for (int k = 0; k < steps; ++k) {
      uint8_t* const at_left = a + static_cast<size_t>(k) * kUsed;
      uint8_t* const at_right = b_end - static_cast<size_t>(k) * kUsed;
      Bytes next_left = left, next_right = right;
      if (k + 1 < steps) {
        next_left = Load(at_left + kUsed);
        next_right = Load(at_right - kUsed);
      }
      Store(at_left, ToLeft(right, left, Lanes{}));
      Store(at_right, ToRight(left, right, Lanes{}));
      left = next_left;
      right = next_right;
    }
  }
};

// ReverseRowPair in vectors of kBytes bytes; kBytes 0 is the plain form,
// the only one of pixels of another count than 1, 3 and 4 (C 0).
template <typename S, int C, int kBytes>
ZECAM_LANES_INLINE void ReverseRowPairIn(S* a, S* b, int width, int channels) {
  int done = 0;
  if constexpr (kBytes > 0 && C > 0) {
    using Chunks = ChunkReversal<static_cast<int>(sizeof(S)) * C, kBytes>;
    constexpr int n = Chunks::kPixels;
    // Within one row the chunks from both ends must leave a pixel between
    // them for the spill of the vectors; rows of their own only need the
    // last left vector inside the row.
    const int steps =
        a == b ? (width - (Chunks::kSpill ? 1 : 0)) / (2 * n)
               : static_cast<int>((static_cast<size_t>(width) * C * sizeof(S) - Chunks::kSpill) /
                                  Chunks::kUsed);
    if (steps > 0) {
      Chunks::Trade(reinterpret_cast<uint8_t*>(a), reinterpret_cast<uint8_t*>(b), width, steps);
      done = steps * n;
    }
  }
  ReverseRowPair<S, C>(a, b, width, channels, done);
}

// ReversePixels of pixels of C samples (C 0: `channels`) in the form
// RunInForm picks.
template <typename S, int C>
struct PixelReversal {
  static constexpr bool kHasAvx512Form = true;
  S* image;
  size_t pitch;
  int width, height, channels;
  bool row_order;

  template <int kBytes>
  ZECAM_LANES_INLINE void Run() const {
    if (!row_order) {
      for (int y = 0; y < height; ++y) {
        S* row = image + static_cast<size_t>(y) * pitch;
        ReverseRowPairIn<S, C, kBytes>(row, row, width, channels);
      }
      return;
    }
    // Rows i and height - 1 - i trade reversed; an odd middle row turns
    // on itself.
    for (int top = 0, bottom = height - 1; top <= bottom; ++top, --bottom)
      ReverseRowPairIn<S, C, kBytes>(image + static_cast<size_t>(top) * pitch,
                                     image + static_cast<size_t>(bottom) * pitch, width, channels);
  }
};

// Output pixel p of output row r of a quarter turn receives input row
// (clockwise ? p : height - 1 - p), pixel (clockwise ? width - 1 - r : r):
// Rotate90 and Rotate270 with p and r named after the output.
struct TurnGeometry {
  const uint8_t* src;  // the scratch copy
  size_t src_pitch;    // bytes
  uint8_t* dst;        // the image
  size_t dst_pitch;    // bytes
  int width, height;   // of the input
  bool clockwise;

  // Input row of output pixel p, and output row of input column x.
  const uint8_t* InputRow(int p) const {
    return src + static_cast<size_t>(clockwise ? p : height - 1 - p) * src_pitch;
  }
  uint8_t* OutputRow(int x) const {
    return dst + static_cast<size_t>(clockwise ? width - 1 - x : x) * dst_pitch;
  }
};

// Calls tile(p0, p1, x0, x1) for tiles of output pixels [p0, p1) of the
// output rows of input columns [x0, x1) that cover [p_begin, p_end) x
// [x_begin, x_end).  A tile's kTileRows input rows and kTileColumns output
// rows touch few enough pages that their address translations stay
// cached, and its lines fit the second-level cache; rows crossing the
// whole width would touch a new page for every output row.
constexpr int kTileRows = 1024, kTileColumns = 64;

template <class Tile>
[[gnu::always_inline]] inline void ForEachTile(int p_begin, int p_end, int x_begin, int x_end,
                                               Tile&& tile) {
  for (int p0 = p_begin; p0 < p_end; p0 += kTileRows)
    for (int x0 = x_begin; x0 < x_end; x0 += kTileColumns)
      tile(p0, std::min(p_end, p0 + kTileRows), x0, std::min(x_end, x0 + kTileColumns));
}

// Fills output pixels [p_begin, p_end) of the output rows of input columns
// [x_begin, x_end), a pixel at a time; a pixel is C samples of S (C 0:
// `channels`).
template <typename S, int C>
void QuarterTurn(const TurnGeometry& g, int channels, int p_begin, int p_end, int x_begin,
                 int x_end) {
  const size_t n = C ? C : static_cast<size_t>(channels);
  ForEachTile(p_begin, p_end, x_begin, x_end, [&](int p0, int p1, int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
      S* out = reinterpret_cast<S*>(g.OutputRow(x));
      for (int p = p0; p < p1; ++p)
        CopyPixel<S, C>(out + p * n, reinterpret_cast<const S*>(g.InputRow(p)) + x * n, channels);
    }
  });
}

// The vector forms for pixels of three or four bytes: square blocks of
// input rows by pixels, each pixel widened to a 32-bit lane, the block of
// lanes transposed and every lane narrowed back.  Within a tile the blocks
// of one group of output rows follow each other along the rows.

// AVX2: blocks of 16 x 16, each turned in four of 8 x 8.  A row of
// three-byte pixels is read 16 bytes at a time from its first and fifth
// pixel: up to 4 bytes beyond the 24 of eight pixels.
struct BlocksAvx2 {
  static constexpr int kSize = 16;
  static constexpr size_t kReadBeyond = 4;

  template <int C>
  __attribute__((target("avx2"), always_inline)) static inline __m256i Load(const uint8_t* p) {
    if constexpr (C == 4) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    } else {
      const __m256i both = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
      const __m256i widen =
          _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                           0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
      return _mm256_shuffle_epi8(both, widen);
    }
  }

  template <int C>
  __attribute__((target("avx2"), always_inline)) static inline void Store(uint8_t* p, __m256i v) {
    if constexpr (C == 4) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    } else {
      // Each lane's twelve bytes together, then the two lanes' side by side.
      const __m256i narrow =
          _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                           -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14);
      const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, narrow),
                                                         _mm256_setr_epi32(0, 1, 2, 5, 6, 7, 3, 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(packed, 1));
    }
  }

  __attribute__((target("avx2"), always_inline)) static inline void Transpose(__m256i r[8]) {
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
      t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
      t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
      u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
      u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
      u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
      u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
      r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
      r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
  }

  // The block of output pixels p0.. of the output rows of input columns
  // x0.. .
  template <int C>
  __attribute__((target("avx2"))) static void Turn(const TurnGeometry& g, int p0, int x0, bool) {
    for (int p = p0; p < p0 + kSize; p += 8)
      for (int x = x0; x < x0 + kSize; x += 8) {
        __m256i r[8];
        for (int k = 0; k < 8; ++k) r[k] = Load<C>(g.InputRow(p + k) + x * C);
        Transpose(r);
        for (int j = 0; j < 8; ++j) Store<C>(g.OutputRow(x + j) + p * C, r[j]);
      }
  }
};

ZECAM_AVX512_CODE_BEGIN

// AVX-512: blocks of 16 x 16.  A row of three-byte pixels is read 64
// bytes at a time, 16 beyond the block's 48, and written so too when the
// next block along the output row comes right after and writes those 16
// bytes again; else as 32 and 16 bytes.  (Masked moves would keep to the
// 48 bytes, but take several times as long on some processors.)
struct BlocksAvx512 {
  static constexpr int kSize = 16;
  static constexpr size_t kReadBeyond = 16;

  // Byte i of lane k (4 bytes) from byte 3k + i of the row, i < 3.
  static constexpr uint8_t kWiden[64] = {
      0,  1,  2,  2,  3,  4,  5,  5,  6,  7,  8,  8,  9,  10, 11, 11, 12, 13, 14, 14, 15, 16,
      17, 17, 18, 19, 20, 20, 21, 22, 23, 23, 24, 25, 26, 26, 27, 28, 29, 29, 30, 31, 32, 32,
      33, 34, 35, 35, 36, 37, 38, 38, 39, 40, 41, 41, 42, 43, 44, 44, 45, 46, 47, 47};
  // Byte 3k + i of the row from byte i of lane k.
  static constexpr uint8_t kNarrow[64] = {
      0,  1,  2,  4,  5,  6,  8,  9,  10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28,
      29, 30, 32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46, 48, 49, 50, 52, 53, 54, 56, 57,
      58, 60, 61, 62, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

  template <int C>
  __attribute__((target(ZECAM_AVX512_TARGET), always_inline)) static inline __m512i Load(
      const uint8_t* p) {
    if constexpr (C == 4)
      return _mm512_loadu_si512(p);
    else
      return _mm512_permutexvar_epi8(_mm512_loadu_si512(kWiden), _mm512_loadu_si512(p));
  }

  template <int C>
  __attribute__((target(ZECAM_AVX512_TARGET), always_inline)) static inline void Store(uint8_t* p,
                                                                                       __m512i v,
                                                                                       bool whole) {
    if constexpr (C == 4) {
      _mm512_storeu_si512(p, v);
    } else {
      const __m512i packed = _mm512_permutexvar_epi8(_mm512_loadu_si512(kNarrow), v);
      if (whole) {
        _mm512_storeu_si512(p, packed);
      } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm512_extracti32x4_epi32(packed, 2));
      }
    }
  }

  // 16 rows of 16 lanes into 16 columns: lanes paired, then pairs of
  // pairs, then 128-bit quarters exchanged twice.
  __attribute__((target(ZECAM_AVX512_TARGET), always_inline)) static inline void Transpose(
      __m512i r[16]) {
    __m512i a[16], b[16];
    for (int i = 0; i < 16; i += 2) {
      a[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
      a[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
    }
    // b[4 g + c], quarter q: rows 4g .. 4g + 3 of column 4q + c.
    for (int g = 0; g < 16; g += 4) {
      b[g] = _mm512_unpacklo_epi64(a[g], a[g + 2]);
      b[g + 1] = _mm512_unpackhi_epi64(a[g], a[g + 2]);
      b[g + 2] = _mm512_unpacklo_epi64(a[g + 1], a[g + 3]);
      b[g + 3] = _mm512_unpackhi_epi64(a[g + 1], a[g + 3]);
    }
    for (int c = 0; c < 4; ++c) {
      const __m512i e0 = _mm512_shuffle_i32x4(b[c], b[4 + c], 0x44);
      const __m512i e1 = _mm512_shuffle_i32x4(b[c], b[4 + c], 0xEE);
      const __m512i f0 = _mm512_shuffle_i32x4(b[8 + c], b[12 + c], 0x44);
      const __m512i f1 = _mm512_shuffle_i32x4(b[8 + c], b[12 + c], 0xEE);
      r[c] = _mm512_shuffle_i32x4(e0, f0, 0x88);
      r[4 + c] = _mm512_shuffle_i32x4(e0, f0, 0xDD);
      r[8 + c] = _mm512_shuffle_i32x4(e1, f1, 0x88);
      r[12 + c] = _mm512_shuffle_i32x4(e1, f1, 0xDD);
    }
  }

  // `followed`: the next block along the output rows comes right after.
  template <int C>
  __attribute__((target(ZECAM_AVX512_TARGET))) static void Turn(const TurnGeometry& g, int p0,
                                                                int x0, bool followed) {
    __m512i r[16];
    for (int k = 0; k < 16; ++k) r[k] = Load<C>(g.InputRow(p0 + k) + x0 * C);
    Transpose(r);
    for (int j = 0; j < 16; ++j) Store<C>(g.OutputRow(x0 + j) + p0 * C, r[j], followed);
  }
};

ZECAM_AVX512_CODE_END

// How far the blocks of a form reach: the last block's input columns must
// leave inside the row the bytes a three-byte row load reads beyond them.
template <class Blocks, int C>
int BlockColumnEnd(int width, size_t src_pitch) {
  int x_end = width & ~(Blocks::kSize - 1);
  if (C == 3 && 3 * static_cast<size_t>(x_end) + Blocks::kReadBeyond > src_pitch)
    x_end = std::max(0, x_end - Blocks::kSize);
  return x_end;
}

// Asks for the cache lines that the block at (p, x) reads and writes, some
// blocks ahead of the one turned, so that they arrive in time: the copy
// that holds the input has just gone past the caches, and rows this far
// apart defeat the processor's own prefetching.  A block's input is kSize
// rows of kSize pixels; its output kSize rows of as many.
template <int kSize, int C>
[[gnu::always_inline]] inline void PrefetchBlock(const TurnGeometry& g, int p, int x) {
  constexpr size_t kBytes = static_cast<size_t>(kSize) * C;
  for (int k = 0; k < kSize; ++k) {
    const uint8_t* in = g.InputRow(p + k) + static_cast<size_t>(x) * C;
    uint8_t* out = g.OutputRow(x + k) + static_cast<size_t>(p) * C;
    __builtin_prefetch(in);
    __builtin_prefetch(in + kBytes - 1);
    __builtin_prefetch(out, 1);
    __builtin_prefetch(out + kBytes - 1, 1);
  }
}

// The blocks of one form over output pixels [0, p_end) of the output rows
// of input columns [0, x_end), both whole blocks, tile by tile.  A block
// is a call of its own: a call costs little beside a block's work, and
// only a function built for the form's instructions can hold them.
template <class Blocks, int C>
void TurnBlocks(const TurnGeometry& g, int p_end, int x_end) {
  constexpr int kSize = Blocks::kSize, kAhead = 12;
  ForEachTile(0, p_end, 0, x_end, [&](int p0, int p1, int x0, int x1) {
    for (int x = x0; x < x1; x += kSize)
      for (int p = p0; p < p1; p += kSize) {
        // The block kAhead after this one in the tile, in the next group
        // of output rows once this group ends.
        const int ahead = p + kAhead * kSize;
        if (ahead < p1)
          PrefetchBlock<kSize, C>(g, ahead, x);
        else if (x + kSize < x1 && p0 + (ahead - p1) < p1)
          PrefetchBlock<kSize, C>(g, p0 + (ahead - p1), x + kSize);
        Blocks::template Turn<C>(g, p, x, p + kSize < p1);
      }
  });
}

// Output pixels [0, p_end) of the output rows of input columns [0, x_end)
// in blocks of `form`, where it has them for these pixels; both ends are
// 0 otherwise.
template <typename S, int C>
void TurnInBlocks(const TurnGeometry& g, KernelForm form, int& p_end, int& x_end) {
  p_end = x_end = 0;
  if constexpr (sizeof(S) == 1 && (C == 3 || C == 4)) {
    const auto turn = [&](auto blocks) {
      using Blocks = decltype(blocks);
      p_end = g.height & ~(Blocks::kSize - 1);
      x_end = BlockColumnEnd<Blocks, C>(g.width, g.src_pitch);
      TurnBlocks<Blocks, C>(g, p_end, x_end);
    };
    if (!KernelFormAvailable(form)) return;
    if (form == KernelForm::kAvx512)
      turn(BlocksAvx512{});
    else if (form == KernelForm::kAvx2)
      turn(BlocksAvx2{});
  }
}

template <typename S>
void TurnQuarter(S* image, S* scratch, int width, int height, int channels, bool clockwise,
                 KernelForm form) {
  if (!image || !scratch || width <= 0 || height <= 0 || channels <= 0) return;
  const size_t in_pitch = RowPitch<S>(width, channels), out_pitch = RowPitch<S>(height, channels);
  // A frame is far larger than the caches, and the turn reads the copy back
  // row by row anyway: the copy goes past them and leaves them to the
  // image lines the turn writes.
  StreamCopy(reinterpret_cast<uint8_t*>(scratch), reinterpret_cast<const uint8_t*>(image),
             sizeof(S) * in_pitch * static_cast<size_t>(height));
  const TurnGeometry g{reinterpret_cast<const uint8_t*>(scratch),
                       in_pitch * sizeof(S),
                       reinterpret_cast<uint8_t*>(image),
                       out_pitch * sizeof(S),
                       width,
                       height,
                       clockwise};
  WithPixelSize(channels, [&](auto c) {
    constexpr int C = decltype(c)::value;
    int p_end, x_end;
    TurnInBlocks<S, C>(g, form, p_end, x_end);
    // What the blocks left: the last output pixels of every output row, and
    // the output rows of the last input columns.
    QuarterTurn<S, C>(g, channels, p_end, height, 0, width);
    QuarterTurn<S, C>(g, channels, 0, p_end, x_end, width);
  });
}

}  // namespace

template <typename S>
void ReversePixels(S* image, size_t pitch, int width, int height, int channels, bool row_order,
                   KernelForm form) {
  if (!image || width <= 0 || height <= 0 || channels <= 0) return;
  WithPixelSize(channels, [&](auto c) {
    constexpr int C = decltype(c)::value;
    const PixelReversal<S, C> job{image, pitch, width, height, channels, row_order};
    if constexpr (C == 0)
      job.template Run<0>();
    else
      lanes::RunInForm(KernelFormAvailable(form) ? form : KernelForm::kPlain, job);
  });
}

template <typename S>
void FlipRows(int width, int height, S* image, int channels) {
  if (!image || width <= 0 || height <= 0 || channels <= 0) return;
  const size_t pitch = RowPitch<S>(width, channels);
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    S* a = image + static_cast<size_t>(top) * pitch;
    std::swap_ranges(a, a + pitch, image + static_cast<size_t>(bottom) * pitch);
  }
}

template <typename S>
void MirrorImage(uint8_t flip_bits, int width, int height, S* image, int channels, bool use_ipp,
                 KernelForm form) {
  if (!image || width <= 0 || height <= 0 || channels <= 0) return;
  const bool horizontal = flip_bits & kFlipHorizontal, vertical = flip_bits & kFlipVertical;
  if (horizontal && use_ipp) {
    // The library's mirror knows one, three and four samples a pixel; an
    // image of any other count is left as it is.
    const size_t step = RowPitch<S>(width, channels) * sizeof(S);
    accel::MirrorInPlace(image, static_cast<int>(step), accel::Size{width, height}, channels,
                         vertical ? accel::MirrorAxis::kBoth : accel::MirrorAxis::kVertical);
    return;
  }
  if (horizontal)
    ReversePixels(image, RowPitch<S>(width, channels), width, height, channels, false, form);
  if (vertical) FlipRows(width, height, image, channels);
}

template <typename S>
void Rotate90(S* image, S* scratch, int width, int height, int channels, KernelForm form) {
  TurnQuarter(image, scratch, width, height, channels, true, form);
}

template <typename S>
void Rotate180(S* image, int width, int height, int channels, KernelForm form) {
  ReversePixels(image, RowPitch<S>(width, channels), width, height, channels, true, form);
}

template <typename S>
void Rotate270(S* image, S* scratch, int width, int height, int channels, KernelForm form) {
  TurnQuarter(image, scratch, width, height, channels, false, form);
}

template <typename T>
size_t RotateScratchBytes(const PlEngine<T>& e, int width, int height, size_t sample_bytes) {
  const int ch = e.outChannels;
  const auto bytes = [&](int w, int h) {
    if (w <= 0 || h <= 0) return size_t{0};
    return PaddedStride(static_cast<uint64_t>(w), static_cast<uint32_t>(ch * 8 * sample_bytes)) *
           static_cast<size_t>(h);
  };
  const int frame_w = std::max(e.rawWidth, e.outWidth),
            frame_h = std::max(e.rawHeight, e.outHeight);
  return std::max({bytes(frame_w, frame_h), bytes(frame_h, frame_w), bytes(e.outWidth, e.outHeight),
                   bytes(e.outHeight, e.outWidth), bytes(width, height)});
}

namespace {

// The scratch of a quarter turn of a `width` x `height` image of `S`,
// grown when this image needs more; null when it cannot be had.
template <typename T, typename S>
S* RotateScratchFor(PlEngine<T>& e, int width, int height) {
  const size_t needed = RowPitch<S>(width, e.outChannels) * sizeof(S) * static_cast<size_t>(height);
  if (e.rotateScratch && e.rotateScratchBytes >= needed)
    return reinterpret_cast<S*>(e.rotateScratch.get());
  const size_t bytes = RotateScratchBytes(e, width, height, sizeof(S));
  e.rotateScratch.reset(AllocStageBuffer(bytes));
  e.rotateScratchBytes = e.rotateScratch ? bytes : 0;
  if (!e.rotateScratch) {
    ZLOG_ERROR("%s: no rotation scratch of %zu bytes, image not rotated", "PL_FlipRotate", bytes);
    return nullptr;
  }
  return reinterpret_cast<S*>(e.rotateScratch.get());
}

template <typename T, typename S>
void FlipRotateImage(PlEngine<T>& e, uint8_t flip, uint32_t proc, S* image, int width, int height,
                     int bits) {
  const int ch = e.outChannels;
  const KernelForm form = FastestKernelForm(e.simdEnabled != 0, KernelForm::kAvx512);
  if (flip) MirrorImage(flip, width, height, image, ch, e.ippEnabled != 0, form);
  if (proc & kProcNegative) NegateImage(image, width, height, ch, bits, e.simdEnabled != 0);
  if (proc & kProcRotate90) {
    if (S* scratch = RotateScratchFor<T, S>(e, width, height))
      Rotate90(image, scratch, width, height, ch, form);
  } else if (proc & kProcRotate180) {
    Rotate180(image, width, height, ch, form);
  } else if (proc & kProcRotate270) {
    if (S* scratch = RotateScratchFor<T, S>(e, width, height))
      Rotate270(image, scratch, width, height, ch, form);
  }
}

}  // namespace

template <typename T>
void PL_FlipRotate(PlEngine<T>& e, void* narrow, uint16_t* wide, int width, int height) {
  if (width <= 0 || height <= 0) return;
  uint8_t flip;
  uint32_t proc;
  {
    MutexLock lock(e.settingsLock);
    flip = e.settings.flip & (kFlipHorizontal | kFlipVertical);
    proc = e.settings.procFlags;
  }
  if (!flip && !(proc & (kProcNegative | kProcRotateMask))) return;
  if constexpr (sizeof(T) == 2) {
    if (OutputIs16Bit(e.outputFormat)) {
      if (narrow)
        FlipRotateImage(e, flip, proc, static_cast<uint16_t*>(narrow), width, height, e.workBits);
      return;
    }
  }
  if (narrow) FlipRotateImage(e, flip, proc, static_cast<uint8_t*>(narrow), width, height, 8);
  if (wide) FlipRotateImage(e, flip, proc, wide, width, height, sizeof(T) == 2 ? e.workBits : 16);
}

#define ZECAM_INSTANTIATE_FLIP_KERNELS(S)                                      \
  template void ReversePixels<S>(S*, size_t, int, int, int, bool, KernelForm); \
  template void FlipRows<S>(int, int, S*, int);                                \
  template void MirrorImage<S>(uint8_t, int, int, S*, int, bool, KernelForm);  \
  template void Rotate90<S>(S*, S*, int, int, int, KernelForm);                \
  template void Rotate180<S>(S*, int, int, int, KernelForm);                   \
  template void Rotate270<S>(S*, S*, int, int, int, KernelForm);
ZECAM_INSTANTIATE_FLIP_KERNELS(uint8_t)
ZECAM_INSTANTIATE_FLIP_KERNELS(uint16_t)
#undef ZECAM_INSTANTIATE_FLIP_KERNELS

#define ZECAM_INSTANTIATE_FLIP_STEP(T)                                         \
  template size_t RotateScratchBytes<T>(const PlEngine<T>&, int, int, size_t); \
  template void PL_FlipRotate<T>(PlEngine<T>&, void*, uint16_t*, int, int);
ZECAM_INSTANTIATE_FLIP_STEP(uint8_t)
ZECAM_INSTANTIATE_FLIP_STEP(uint16_t)
#undef ZECAM_INSTANTIATE_FLIP_STEP

}  // namespace zecam
