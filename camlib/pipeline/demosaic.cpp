// The demosaic stage: callback, method choice, own kernels and the
// optimised-library paths.

#include "pipeline/demosaic.h"

#include <immintrin.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "pipeline/demosaic_ahd.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/demosaic_edge.h"
#include "pipeline/demosaic_vng.h"
#include "pipeline/image_layout.h"
#include "pipeline/ipp_layer.h"
#include "pipeline/kernel_form.h"
#include "pipeline/luma.h"

namespace zecam {

namespace {

using accel::CfaGrid;

// The grid that names the true layout of each Bayer index, and the one that
// names it with red and blue exchanged.  An operation that writes R, G, B
// gets the first for R,G,B output and the second for B,G,R output; the VNG
// operation, which writes B, G, R, A, the other way round.
constexpr CfaGrid kNaturalGrid[4] = {CfaGrid::kGrbg, CfaGrid::kRggb, CfaGrid::kBggr,
                                     CfaGrid::kGbrg};
// Exchanging red and blue turns RGGB into BGGR and GRBG into GBRG, so entry by entry this must
// stay the exchanged form of the table above.
constexpr CfaGrid kSwappedGrid[4] = {CfaGrid::kGbrg, CfaGrid::kBggr, CfaGrid::kRggb,
                                     CfaGrid::kGrbg};

// Oriented view of an image for the optimised layer: its first image row
// and a byte step that is negative for bottom-up storage.
template <typename T>
T* Oriented(T* image, int pitch_bytes, int height, bool top_down, int* step) {
  // FirstImageRow works in samples and the optimised layer in bytes, so the pitch is divided going
  // in and the step multiplied coming out.
  ptrdiff_t sample_step = 0;
  T* first = FirstImageRow(image, height, static_cast<size_t>(pitch_bytes) / sizeof(T), top_down,
                           &sample_step);
  *step = static_cast<int>(sample_step * static_cast<ptrdiff_t>(sizeof(T)));
  return first;
}

template <typename T>
void LimitToDepth(const DemosaicParams<T>& engine, T* dst, int width, int height, int channels) {
  // Byte images need no limit, so for them the call compiles to nothing.
  if constexpr (sizeof(T) == 2) {
    ClampToBitDepth16(dst, engine.bits, width, height, channels, engine.simd_enabled);
  }
}

// Methods 1, 3 and 4 through the optimised layer; false, with nothing
// written, when a buffer the path needs is missing or too small.
template <typename T>
bool RunOptimised(const DemosaicParams<T>& engine, int method, int bayer, int channels, int width,
                  int height, const T* src, T* dst) {
  const int sample = static_cast<int>(sizeof(T));
  const int pitch3 = static_cast<int>(RowPitch<T>(width, 3)) * sample;
  // Four-channel rows are packed without padding, while three-channel rows take their pitch from
  // RowPitch. Both pitches are in bytes.
  const int pitch4 = width * 4 * sample;
  const accel::Rect roi{0, 0, width, height};
  const accel::Size size{width, height};
  const int src_step = width * sample;
  T* staging = static_cast<T*>(engine.staging);
  int step = 0;

  // The VNG operation writes four channels. Four-channel output therefore goes straight to dst,
  // and three-channel output passes through the staging buffer. The buffer is checked before
  // anything is written, so the caller can still fall back to the plain kernels.
  if (method == 1) {
    if (channels == 3 && (!staging || engine.staging_bytes < static_cast<size_t>(pitch4) * height))
      return false;
    const CfaGrid grid = engine.bgr ? kNaturalGrid[bayer] : kSwappedGrid[bayer];
    const float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    T* target = channels == 4 ? dst : staging;
    T* first = Oriented(target, pitch4, height, engine.top_down, &step);
    accel::CfaToBgraVng(src, roi, size, src_step, first, step, grid, scale);
    // Staging already has the row order dst needs, because Oriented was applied to it. The copy
    // therefore starts at the buffer's base with positive pitches and ignores top_down.
    if (channels == 3) accel::CopyFourToThree(staging, pitch4, dst, pitch3, size);
    LimitToDepth(engine, dst, width, height, channels);
    return true;
  }

  // The reverse of the case above: these operations write three channels, so here it is
  // four-channel output that needs staging, sized with the padded three-channel pitch.
  if (channels == 4 && (!staging || engine.staging_bytes < static_cast<size_t>(pitch3) * height))
    return false;
  const CfaGrid grid = engine.bgr ? kSwappedGrid[bayer] : kNaturalGrid[bayer];
  T* target = channels == 3 ? dst : staging;
  T* first = Oriented(target, pitch3, height, engine.top_down, &step);
  if (method == 3) {
    // The scratch row step, in bytes, covers six pixels more than the image width and follows the
    // output's channel count: padded rows for three channels, packed rows for four.
    const int tmp_step = channels == 3 ? static_cast<int>(RowPitch<T>(width + 6, 3)) * sample
                                       : (width + 6) * 4 * sample;
    // Without room for its rows the operation writes nothing.
    if (accel::DemosaicAhd(src, roi, size, src_step, first, step, grid,
                           static_cast<T*>(engine.ahd_scratch), tmp_step,
                           engine.ahd_scratch_bytes) != accel::kStatusOk)
      return false;
  } else {
    accel::CfaToRgb(src, roi, size, src_step, first, step, grid, 0);
  }
  if (channels == 4) accel::CopyThreeIntoFour(staging, pitch3, dst, pitch4, size);
  if (method == 3) LimitToDepth(engine, dst, width, height, channels);
  return true;
}

// Colour output of 3 or 4 channels.
template <typename T>
void DemosaicColour(const DemosaicParams<T>& engine, int bayer, const uint8_t* color_codes,
                    int method, int channels, int width, int height, const T* src, T* dst) {
  // Numbers above 4 become method 0, which the switch below sends to the bilinear kernel.
  if (method > 4) method = 0;
  const bool optimised = engine.ipp_enabled && (method == 1 || method == 3 || method == 4);
  // When the optimised path declines, the same method number goes on to the switch. Method 4 has
  // no case of its own there, so without the optimised layer it comes out as bilinear.
  if (optimised && RunOptimised(engine, method, bayer, channels, width, height, src, dst)) return;
  switch (method) {
    case 1:
      DemosaicVng(bayer, color_codes, width, height, src, dst, engine.bits, channels,
                  engine.top_down, engine.simd_enabled);
      break;
    case 2:
      DemosaicEdge(bayer, color_codes, width, height, src, dst, engine.bits, channels,
                   engine.top_down, engine.simd_enabled, engine.work);
      break;
    case 3:
      // Unlike the other kernels called here, this one is also told the output's colour order.
      DemosaicAhd(engine.work, bayer, color_codes, width, height, src, dst, engine.bits, channels,
                  engine.top_down, engine.bgr, engine.simd_enabled);
      break;
    default:
      DemosaicBilinear(bayer, color_codes, width, height, src, dst, engine.bits, channels,
                       engine.top_down, engine.simd_enabled);
      break;
  }
}

// Clamps whole runs when no vector form applies, and also finishes the samples left over by the
// two vector forms.
void ClampRunScalar(uint16_t* p, size_t count, uint16_t max_value) {
  for (size_t i = 0; i < count; ++i) p[i] = std::min(p[i], max_value);
}

void ClampRunSse2(uint16_t* p, size_t count, uint16_t max_value) {
  const __m128i limit = _mm_set1_epi16(static_cast<short>(max_value));
  size_t i = 0;
  // Stops while a full vector still fits, so nothing beyond `count` is read or written. With limit
  // 4095, a sample of 5000 loses the excess 905, while for 100 the saturating subtraction gives 0
  // and the sample stays.
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // v - max(v - limit, 0) = min(v, limit) without an unsigned min.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_sub_epi16(v, _mm_subs_epu16(v, limit)));
  }
  ClampRunScalar(p + i, count - i, max_value);
}

// The attribute enables AVX2 for this function alone, so it may be called only after the processor
// has been found to support it, as ClampToBitDepth16 does through FastestKernelForm.
__attribute__((target("avx2"))) void ClampRunAvx2(uint16_t* p, size_t count, uint16_t max_value) {
  const __m256i limit = _mm256_set1_epi16(static_cast<short>(max_value));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), _mm256_min_epu16(v, limit));
  }
  ClampRunScalar(p + i, count - i, max_value);
}

}  // namespace

void ClampToBitDepth16(uint16_t* image, int bits, int width, int height, int channels,
                       bool use_vector) {
  // With 16 bits every sample value is in range, so there is nothing to clamp.
  if (!image || bits >= 16 || width <= 0 || height <= 0 || channels <= 0) return;
  const uint16_t max_value = static_cast<uint16_t>(MaxSampleValue(bits));
  auto run = ClampRunScalar;
  // Forms above AVX2 take this run too, as there is no wider one. The SSE2 run is considered only
  // when this test fails.
  if (FastestKernelForm(use_vector) >= KernelForm::kAvx2)
    run = ClampRunAvx2;
  else if (use_vector && KernelFormAllowed(KernelForm::kSse41))
    run = ClampRunSse2;
  const size_t row_samples = static_cast<size_t>(width) * channels;
  const size_t pitch = RowPitch<uint16_t>(width, channels);
  // Without padding the image is one unbroken run, which saves the calls per row and leaves at
  // most one scalar tail.
  if (pitch == row_samples) {
    run(image, row_samples * height, max_value);
    return;
  }
  // Going row by row leaves the padding bytes untouched.
  for (int y = 0; y < height; ++y) run(image + y * pitch, row_samples, max_value);
}

template <typename T>
void ReduceToLuma(const T* rgb, T* grey, int width, int height, bool bgr,
                  const double* const luma[3]) {
  const size_t rgb_pitch = RowPitch<T>(width, 3);
  const size_t grey_pitch = RowPitch<T>(width, 1);
  // Green is the middle sample in both orders; only red and blue trade places, at 0 and 2 or at 2
  // and 0.
  const int red = bgr ? 2 : 0;
  const int blue = 2 - red;
  constexpr int32_t kLargest = std::numeric_limits<T>::max();
  // Each image steps by its own padded pitch. Rows keep their storage order, so a bottom-up image
  // stays bottom-up.
  for (int y = 0; y < height; ++y) {
    const T* in = rgb + y * rgb_pitch;
    T* out = grey + y * grey_pitch;
    for (int x = 0; x < width; ++x) {
      const T* px = in + 3 * x;
      // Capped before the narrowing cast, since a byte luma of 256 would otherwise be stored as 0.
      out[x] = static_cast<T>(std::min(LumaOf(luma, px[red], px[1], px[blue]), kLargest));
    }
  }
}

template <typename T>
void PL_Demosaic(const DemosaicParams<T>& engine, int bayer, const uint8_t* color_codes, int method,
                 int width, int height, const T* src, T* dst) {
  // A callback replaces the whole stage. It runs ahead of the argument checks and receives
  // pointers and sizes as given, while the method, the colour codes and the channel count are not
  // passed on.
  if (engine.callback) {
    engine.callback(BayerLabel(bayer), static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                    src, dst, engine.bits, engine.callback_context);
    return;
  }
  // The Bayer index selects an entry of the four-element grid tables, so it must lie within 0 to
  // 3.
  if (!color_codes || !src || !dst || bayer < 0 || bayer > 3 || width <= 0 || height <= 0) return;
  if (engine.channels == 3 || engine.channels == 4) {
    DemosaicColour(engine, bayer, color_codes, method, engine.channels, width, height, src, dst);
  } else if (engine.channels == 1 && engine.luma[0] && engine.luma[1] && engine.luma[2]) {
    // Grey output is made from a full three-channel image, so the intermediate needs room for
    // padded three-channel rows.
    const size_t samples = RowPitch<T>(width, 3) * height;
    std::vector<T> temporary;
    T* rgb = engine.grey_rgb;
    // The engine's buffer is used when it is large enough. Otherwise the vector provides the room,
    // and it has to outlive both calls below because rgb points into it.
    if (rgb == nullptr || engine.grey_rgb_samples < samples) {
      temporary.resize(samples);
      rgb = temporary.data();
    }
    // The channel count is passed as 3 although the engine's is 1. The luma step reads the result
    // with the same bgr setting, so red and blue get their own weights.
    DemosaicColour(engine, bayer, color_codes, method, 3, width, height, src, rgb);
    ReduceToLuma(rgb, dst, width, height, engine.bgr, engine.luma);
  }
}

// The templates are defined only in this source file, so the two sample types must be instantiated
// here for other sources to link against them.
template void PL_Demosaic<uint8_t>(const DemosaicParams<uint8_t>&, int, const uint8_t*, int, int,
                                   int, const uint8_t*, uint8_t*);
template void PL_Demosaic<uint16_t>(const DemosaicParams<uint16_t>&, int, const uint8_t*, int, int,
                                    int, const uint16_t*, uint16_t*);
template void ReduceToLuma<uint8_t>(const uint8_t*, uint8_t*, int, int, bool, const double* const*);
template void ReduceToLuma<uint16_t>(const uint16_t*, uint16_t*, int, int, bool,
                                     const double* const*);

}  // namespace zecam
