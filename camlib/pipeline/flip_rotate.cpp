// Flips, quarter turns and the half turn, and the engine's step that runs
// them with the negative.
//
// The pixel kernels are instantiated per samples-a-pixel count (1, 3 and 4,
// the engine's; any other count takes a general loop), so a pixel moves as
// one small fixed-size copy.  Quarter turns walk the image in square tiles:
// a tile's input rows and output rows both stay in the first-level cache
// while its columns are gathered, which is what makes a turn of a large
// frame cost little more than the copies it needs.

#include "pipeline/flip_rotate.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "api/aligned_buffer.h"
#include "api/log.h"
#include "api/startup.h"
#include "device/frame_copy.h"
#include "pipeline/image_layout.h"
#include "pipeline/ipp_layer.h"
#include "pipeline/negate.h"
#include "pipeline/pl_engine.h"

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
// reverses it in place).
template <typename S, int C>
void ReverseRowPair(S* a, S* b, int width, int channels) {
  const size_t n = C ? C : static_cast<size_t>(channels);
  if (a == b) {
    for (int left = 0, right = width - 1; left < right; ++left, --right)
      SwapPixels<S, C>(a + left * n, a + right * n, channels);
    return;
  }
  for (int x = 0; x < width; ++x) SwapPixels<S, C>(a + x * n, b + (width - 1 - x) * n, channels);
}

// Output pixel p of output row r of a quarter turn receives input row
// (clockwise ? p : height - 1 - p), pixel (clockwise ? width - 1 - r : r):
// Rotate90 and Rotate270 with p and r named after the output.  This form
// fills output pixels [p_begin, p_end) of the output rows of input columns
// [x_begin, x_end), a pixel at a time.
template <typename S, int C>
void QuarterTurn(const S* src, size_t src_pitch, S* dst, size_t dst_pitch, int width, int height,
                 int channels, bool clockwise, int p_begin, int p_end, int x_begin, int x_end) {
  constexpr int kTile = 32;
  const size_t n = C ? C : static_cast<size_t>(channels);
  for (int p0 = p_begin; p0 < p_end; p0 += kTile) {
    const int p1 = std::min(p_end, p0 + kTile);
    for (int x0 = x_begin; x0 < x_end; x0 += kTile) {
      const int x1 = std::min(x_end, x0 + kTile);
      for (int x = x0; x < x1; ++x) {
        S* out = dst + static_cast<size_t>(clockwise ? width - 1 - x : x) * dst_pitch;
        const S* in = src + x * n;
        if (clockwise) {
          for (int p = p0; p < p1; ++p)
            CopyPixel<S, C>(out + p * n, in + static_cast<size_t>(p) * src_pitch, channels);
        } else {
          for (int p = p0; p < p1; ++p)
            CopyPixel<S, C>(out + p * n, in + static_cast<size_t>(height - 1 - p) * src_pitch,
                            channels);
        }
      }
    }
  }
}

// The AVX2 form for pixels of three or four bytes: blocks of eight input
// rows by eight pixels, each pixel widened to a 32-bit lane, the 8 x 8
// block of lanes transposed and every lane narrowed back.  A row of three-
// byte pixels is read 16 bytes at a time from its first and fifth pixel:
// up to 4 bytes beyond the block's 24, which the caller keeps inside the
// row.

template <int C>
__attribute__((target("avx2"), always_inline)) inline __m256i LoadPixels(const uint8_t* p) {
  if constexpr (C == 4) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  } else {
    const __m256i both = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                           0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm256_shuffle_epi8(both, widen);
  }
}

template <int C>
__attribute__((target("avx2"), always_inline)) inline void StorePixels(uint8_t* p, __m256i v) {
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

__attribute__((target("avx2"), always_inline)) inline void Transpose8x8(__m256i r[8]) {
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

// Output pixels [0, p_end) of the output rows of input columns [0, x_end),
// both multiples of 8, a band of input rows at a time: the band's rows and
// the output rows' cache lines stay near while the band crosses the image.
template <int C>
__attribute__((target("avx2"))) void QuarterTurnAvx2(const uint8_t* src, size_t src_pitch,
                                                     uint8_t* dst, size_t dst_pitch, int width,
                                                     int height, bool clockwise, int p_end,
                                                     int x_end) {
  constexpr int kBand = 32, kAhead = 32;
  for (int band = 0; band < p_end; band += kBand) {
    const int band_end = std::min(p_end, band + kBand);
    for (int x0 = 0; x0 < x_end; x0 += 8) {
      // The output rows' lines four blocks ahead are asked for now: the
      // stores then seldom wait for the lines they fill.
      if (x0 + kAhead < x_end) {
        for (int j = 0; j < 8; ++j) {
          const int x = x0 + kAhead + j;
          const uint8_t* line =
              dst + static_cast<size_t>(clockwise ? width - 1 - x : x) * dst_pitch + band * C;
          for (int b = 0; b < (band_end - band) * C; b += 64)
            _mm_prefetch(reinterpret_cast<const char*>(line + b), _MM_HINT_T0);
        }
      }
      for (int p0 = band; p0 < band_end; p0 += 8) {
        __m256i r[8];
        for (int k = 0; k < 8; ++k) {
          const int y = clockwise ? p0 + k : height - 1 - p0 - k;
          r[k] = LoadPixels<C>(src + static_cast<size_t>(y) * src_pitch + x0 * C);
        }
        Transpose8x8(r);
        for (int j = 0; j < 8; ++j) {
          const int x = x0 + j;
          StorePixels<C>(
              dst + static_cast<size_t>(clockwise ? width - 1 - x : x) * dst_pitch + p0 * C, r[j]);
        }
      }
    }
  }
}

template <typename S>
void TurnQuarter(S* image, S* scratch, int width, int height, int channels, bool clockwise,
                 bool use_vector) {
  if (!image || !scratch || width <= 0 || height <= 0 || channels <= 0) return;
  const size_t in_pitch = RowPitch<S>(width, channels), out_pitch = RowPitch<S>(height, channels);
  // A frame is far larger than the caches, and the turn reads the copy back
  // row by row anyway: the copy goes past them and leaves them to the
  // image lines the turn writes.
  StreamCopy(reinterpret_cast<uint8_t*>(scratch), reinterpret_cast<const uint8_t*>(image),
             sizeof(S) * in_pitch * static_cast<size_t>(height));
  WithPixelSize(channels, [&](auto c) {
    constexpr int C = decltype(c)::value;
    int p_end = 0, x_end = 0;
    if constexpr (sizeof(S) == 1 && (C == 3 || C == 4)) {
      if (use_vector && Startup().avx2) {
        p_end = height & ~7;
        x_end = width & ~7;
        if (C == 3 && 3 * static_cast<size_t>(x_end) + 4 > in_pitch) x_end = std::max(0, x_end - 8);
        QuarterTurnAvx2<C>(scratch, in_pitch, image, out_pitch, width, height, clockwise, p_end,
                           x_end);
      }
    }
    // What the blocks left: the last output pixels of every output row, and
    // the output rows of the last input columns.
    QuarterTurn<S, C>(scratch, in_pitch, image, out_pitch, width, height, channels, clockwise,
                      p_end, height, 0, width);
    QuarterTurn<S, C>(scratch, in_pitch, image, out_pitch, width, height, channels, clockwise, 0,
                      p_end, x_end, width);
  });
}

}  // namespace

template <typename S>
void ReversePixels(S* image, size_t pitch, int width, int height, int channels, bool row_order) {
  if (!image || width <= 0 || height <= 0 || channels <= 0) return;
  WithPixelSize(channels, [&](auto c) {
    constexpr int C = decltype(c)::value;
    if (!row_order) {
      for (int y = 0; y < height; ++y) {
        S* row = image + static_cast<size_t>(y) * pitch;
        ReverseRowPair<S, C>(row, row, width, channels);
      }
      return;
    }
    // Rows i and height - 1 - i trade reversed; an odd middle row turns
    // on itself.
    for (int top = 0, bottom = height - 1; top <= bottom; ++top, --bottom)
      ReverseRowPair<S, C>(image + static_cast<size_t>(top) * pitch,
                           image + static_cast<size_t>(bottom) * pitch, width, channels);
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
void MirrorImage(uint8_t flip_bits, int width, int height, S* image, int channels, bool use_ipp) {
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
    ReversePixels(image, RowPitch<S>(width, channels), width, height, channels, false);
  if (vertical) FlipRows(width, height, image, channels);
}

template <typename S>
void Rotate90(S* image, S* scratch, int width, int height, int channels, bool use_vector) {
  TurnQuarter(image, scratch, width, height, channels, true, use_vector);
}

template <typename S>
void Rotate180(S* image, int width, int height, int channels) {
  ReversePixels(image, RowPitch<S>(width, channels), width, height, channels, true);
}

template <typename S>
void Rotate270(S* image, S* scratch, int width, int height, int channels, bool use_vector) {
  TurnQuarter(image, scratch, width, height, channels, false, use_vector);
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
  if (flip) MirrorImage(flip, width, height, image, ch, e.ippEnabled != 0);
  if (proc & kProcNegative) NegateImage(image, width, height, ch, bits, e.simdEnabled != 0);
  if (proc & kProcRotate90) {
    if (S* scratch = RotateScratchFor<T, S>(e, width, height))
      Rotate90(image, scratch, width, height, ch, e.simdEnabled != 0);
  } else if (proc & kProcRotate180) {
    Rotate180(image, width, height, ch);
  } else if (proc & kProcRotate270) {
    if (S* scratch = RotateScratchFor<T, S>(e, width, height))
      Rotate270(image, scratch, width, height, ch, e.simdEnabled != 0);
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

#define ZECAM_INSTANTIATE_FLIP_KERNELS(S)                          \
  template void ReversePixels<S>(S*, size_t, int, int, int, bool); \
  template void FlipRows<S>(int, int, S*, int);                    \
  template void MirrorImage<S>(uint8_t, int, int, S*, int, bool);  \
  template void Rotate90<S>(S*, S*, int, int, int, bool);          \
  template void Rotate180<S>(S*, int, int, int);                   \
  template void Rotate270<S>(S*, S*, int, int, int, bool);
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
