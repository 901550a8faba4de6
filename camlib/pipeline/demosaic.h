// The demosaic stage: one raw colour-filter-array frame into a full-colour
// image.
//
// The stage picks, per frame, between a caller's demosaic routine, the
// library's own kernels and the optimised-library operations (ipp_layer.h),
// by the frame's method byte:
//
//   method  optimised layer allowed        not allowed
//   0       own bilinear                   own bilinear
//   1       VNG to B, G, R, A              own gradient-based
//   2       own edge-directed              own edge-directed
//   3       AHD                            own homogeneity-directed
//   4       CFA to R, G, B                 own bilinear
//
// (above 4 behaves as 0).  The optimised paths need the engine's staging and
// scratch buffers; a frame for which one is missing or too small runs the
// own kernel of the same method instead.
#ifndef ZECAM_PIPELINE_DEMOSAIC_H
#define ZECAM_PIPELINE_DEMOSAIC_H

#include <cstddef>
#include <cstdint>

#include "pipeline/bayer.h"
#include "pipeline/demosaic_workspace.h"

namespace zecam {

// The engine state the stage reads; the engine fills one per frame.
template <typename T>
struct DemosaicParams {
  int bits = 8;               // sample depth: 8, or the sensor depth in the 16-bit engine
  int channels = 3;           // samples per output pixel: 3 or 4, or 1 for grey output
  bool top_down = false;      // image row r at memory row r, else at height - 1 - r
  bool bgr = false;           // output channels B, G, R (the code table already says so)
  bool ipp_enabled = false;   // the optimised-library layer may be used
  bool simd_enabled = false;  // vector kernels may be used
  DemosaicCallback callback = nullptr;
  void* callback_context = nullptr;
  // Four-channel staging image of the optimised paths and the AHD scratch
  // memory, with their sizes in bytes; either may be null.
  void* staging = nullptr;
  size_t staging_bytes = 0;
  void* ahd_scratch = nullptr;
  size_t ahd_scratch_bytes = 0;
  // The engine's work memory for the own edge-directed and AHD kernels; a
  // temporary one when null.
  DemosaicWorkspace* work = nullptr;
  // The engine's luma tables (luma.h); grey output needs them.
  const double* luma[3] = {};
  // The three-channel image of grey output (RowPitch<T>(width, 3) x height
  // samples), kept by the engine so that a frame allocates nothing; a
  // temporary one when it is null or too small.
  T* grey_rgb = nullptr;
  size_t grey_rgb_samples = 0;
};

// Demosaics `src` (width x height samples, rows packed) into `dst` (rows of
// RowPitch<T>(width, channels) samples, row order by `top_down`).  Channels
// 0 to 2 are written; a fourth sample is written only by the VNG path (and
// limited to the bit depth after the VNG and AHD paths in the 16-bit
// engine).  With one output channel the frame is demosaiced into a
// three-channel image (`grey_rgb`) and reduced to its luma, so a grey image
// never receives three samples per pixel (without luma tables nothing is
// written).  `bayer` 0 to 3 indexes
// `color_codes`, the engine's 16-byte code table.  With a callback, the
// callback alone fills `dst`.
template <typename T>
void PL_Demosaic(const DemosaicParams<T>& engine, int bayer, const uint8_t* color_codes, int method,
                 int width, int height, const T* src, T* dst);

// Limits every sample of a 16-bit image (all channels of width x height
// pixels, rows padded) to 2^bits - 1; nothing with bits 16 or more.
// `use_vector` allows the AVX2 and SSE2 forms (same result).
void ClampToBitDepth16(uint16_t* image, int bits, int width, int height, int channels,
                       bool use_vector);

// Reduces a three-channel image to grey through the luma tables (luma.h),
// red in channel 2 when `bgr`.  Both images have padded rows and the same
// row order.
template <typename T>
void ReduceToLuma(const T* rgb, T* grey, int width, int height, bool bgr,
                  const double* const luma[3]);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_DEMOSAIC_H
