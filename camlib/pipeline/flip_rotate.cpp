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

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "api/aligned_buffer.h"
#include "api/log.h"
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
// Rotate90 and Rotate270 with p and r named after the output.
template <typename S, int C>
void QuarterTurn(const S* src, size_t src_pitch, S* dst, size_t dst_pitch, int width, int height,
                 int channels, bool clockwise) {
  constexpr int kTile = 32;
  const size_t n = C ? C : static_cast<size_t>(channels);
  for (int p0 = 0; p0 < height; p0 += kTile) {
    const int p1 = std::min(height, p0 + kTile);
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int x1 = std::min(width, x0 + kTile);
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

template <typename S>
void TurnQuarter(S* image, S* scratch, int width, int height, int channels, bool clockwise) {
  if (!image || !scratch || width <= 0 || height <= 0 || channels <= 0) return;
  const size_t in_pitch = RowPitch<S>(width, channels);
  std::memcpy(scratch, image, sizeof(S) * in_pitch * static_cast<size_t>(height));
  WithPixelSize(channels, [&](auto c) {
    QuarterTurn<S, decltype(c)::value>(scratch, in_pitch, image, RowPitch<S>(height, channels),
                                       width, height, channels, clockwise);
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
void Rotate90(S* image, S* scratch, int width, int height, int channels) {
  TurnQuarter(image, scratch, width, height, channels, true);
}

template <typename S>
void Rotate180(S* image, int width, int height, int channels) {
  ReversePixels(image, RowPitch<S>(width, channels), width, height, channels, true);
}

template <typename S>
void Rotate270(S* image, S* scratch, int width, int height, int channels) {
  TurnQuarter(image, scratch, width, height, channels, false);
}

template <typename T>
size_t RotateScratchBytes(const PlEngine<T>& e, int width, int height, size_t sample_bytes) {
  const int ch = e.outChannels;
  const auto bytes = [&](int w, int h) {
    if (w <= 0 || h <= 0) return size_t{0};
    return PaddedStride(static_cast<uint64_t>(w), static_cast<uint32_t>(ch * 8 * sample_bytes)) *
           static_cast<size_t>(h);
  };
  const int frame_w = std::max(e.rawWidth, e.outWidth), frame_h = std::max(e.rawHeight, e.outHeight);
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
void FlipRotateImage(PlEngine<T>& e, S* image, int width, int height, int bits) {
  const int ch = e.outChannels;
  const uint8_t flip = e.settings.flip & (kFlipHorizontal | kFlipVertical);
  const uint32_t proc = e.settings.procFlags;
  if (flip) MirrorImage(flip, width, height, image, ch, e.ippEnabled != 0);
  if (proc & kProcNegative) NegateImage(image, width, height, ch, bits, e.simdEnabled != 0);
  if (proc & kProcRotate90) {
    if (S* scratch = RotateScratchFor<T, S>(e, width, height))
      Rotate90(image, scratch, width, height, ch);
  } else if (proc & kProcRotate180) {
    Rotate180(image, width, height, ch);
  } else if (proc & kProcRotate270) {
    if (S* scratch = RotateScratchFor<T, S>(e, width, height))
      Rotate270(image, scratch, width, height, ch);
  }
}

}  // namespace

template <typename T>
void PL_FlipRotate(PlEngine<T>& e, void* narrow, uint16_t* wide, int width, int height) {
  if (width <= 0 || height <= 0) return;
  if constexpr (sizeof(T) == 2) {
    if (OutputIs16Bit(e.outputFormat)) {
      if (narrow) FlipRotateImage(e, static_cast<uint16_t*>(narrow), width, height, e.workBits);
      return;
    }
  }
  if (narrow) FlipRotateImage(e, static_cast<uint8_t*>(narrow), width, height, 8);
  if (wide) FlipRotateImage(e, wide, width, height, sizeof(T) == 2 ? e.workBits : 16);
}

#define ZECAM_INSTANTIATE_FLIP_KERNELS(S)                                 \
  template void ReversePixels<S>(S*, size_t, int, int, int, bool); \
  template void FlipRows<S>(int, int, S*, int);                    \
  template void MirrorImage<S>(uint8_t, int, int, S*, int, bool);  \
  template void Rotate90<S>(S*, S*, int, int, int);                \
  template void Rotate180<S>(S*, int, int, int);                   \
  template void Rotate270<S>(S*, S*, int, int, int);
ZECAM_INSTANTIATE_FLIP_KERNELS(uint8_t)
ZECAM_INSTANTIATE_FLIP_KERNELS(uint16_t)
#undef ZECAM_INSTANTIATE_FLIP_KERNELS

#define ZECAM_INSTANTIATE_FLIP_STEP(T)                                               \
  template size_t RotateScratchBytes<T>(const PlEngine<T>&, int, int, size_t); \
  template void PL_FlipRotate<T>(PlEngine<T>&, void*, uint16_t*, int, int);
ZECAM_INSTANTIATE_FLIP_STEP(uint8_t)
ZECAM_INSTANTIATE_FLIP_STEP(uint16_t)
#undef ZECAM_INSTANTIATE_FLIP_STEP

}  // namespace zecam
