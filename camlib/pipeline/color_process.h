// The colour kernel: colour matrix with hue and saturation, grey conversion
// and tone table, applied to the demosaiced work image; and, when the caller
// asks, the level range and the curve in the same pass.
//
// The matrix, hue and saturation are folded into nine tables (one per input
// and output channel, 14 fraction bits), so a pixel costs nine look-ups,
// three additions and three shifts.  Which combination of steps applies is
// decided once per call; the pixel loops carry no branches on the settings.
// The tone, level and curve tables that follow the matrix are composed into
// one table per output sample first, so they cost one look-up together and
// give exactly what the three stages give one after the other.
//
// The vector forms (AVX2 and AVX-512, byte images of three or four
// samples) multiply by the factors the matrix tables were built from
// instead of looking them up, in 32-bit lanes when no sum can leave that
// range, and give exactly the plain form's image.  The kernel writes only
// the rows it is given, so bands of one image may be processed on several
// threads at once.
#ifndef ZECAM_PIPELINE_COLOR_PROCESS_H
#define ZECAM_PIPELINE_COLOR_PROCESS_H

#include <cstdint>

#include "pipeline/color_mix.h"
#include "pipeline/kernel_form.h"
#include "pipeline/prefetch.h"

namespace zecam {

// The engine state the colour kernel reads; tables are the engine's and
// hold 256 (8-bit engine) or 65,536 (16-bit engine) entries.
template <typename T>
struct ColorProcessParams {
  bool grey = false;            // grey output: the engine's chrome setting
  bool isp_colour = false;      // the camera already applied matrix and white balance
  bool skip_isp_gamma = false;  // ... but not its gamma: the tone table still applies
  bool matrix_enabled = false;
  bool bgr = false;                // samples B, G, R instead of R, G, B
  const double* luma[3] = {};      // the engine's luma tables (luma.h)
  const double* hs_row = nullptr;  // first row of the hue/saturation matrix
  const T* tone_lut = nullptr;
  // Table 3k + j: input channel j into output k; 64-bit, since a 16-bit
  // sample times a large factor does not fit 32 bits.
  const int64_t* matrix_tables[9] = {};
  int contrast = 0;
  int gamma = 100;
  int hue = 0;
  int saturation = 128;
  int brightness = 0;
  int work_bits = 8;
  int channels = 3;  // 1, 3 or 4 samples per pixel
  // The factors the nine matrix tables were built from: table t holds
  // v x matrix_fixed[t] for every v up to the maximum.  Null: the tables
  // alone are read, in every form.
  const int32_t* matrix_fixed = nullptr;
  // What the level range and the curve stages would do next, or null for
  // none: output sample k through level[k] (a grey image's table in all
  // three), then every sample through `curve`.
  const T* level[3] = {};
  const T* curve = nullptr;
  // Room for 3 x (M + 1) samples where the tone, level and curve tables are
  // composed; needed when `level` or `curve` is given (without it the level
  // range and the curve follow as passes of their own).
  T* table_scratch = nullptr;
  KernelForm form = KernelForm::kPlain;
};

// How a pixel's samples are formed before the per-sample tables (the
// kernel's plan, chosen once from its parameters).
enum class ColourMix {
  kNone,        // the samples stay
  kMatrix,      // colour matrix, clamped to 0..M
  kGreyClamp,   // all three samples = min(M, Y)
  kGreyHueSat,  // all three = Y x (hue/saturation row sum), clamped
};

// The colour kernel of one set of parameters, prepared once for any number
// of runs on rows of one or more images (the strips of a frame's bands):
// the plan is chosen, the tone, level and curve tables are composed into
// the parameters' `table_scratch` and the vector form is set up.  The
// parameters' tables and scratch must not change while it is used.
template <typename T>
class ColourKernel {
 public:
  // `level_and_curve_only`: only the level range and the curve, the mix and
  // the tone table left out (PL_ApplyLevelAndCurve).
  ColourKernel(const ColorProcessParams<T>& params, bool level_and_curve_only);

  // `rows` rows of `width` pixels of `image` (rows padded, image_layout.h),
  // in place.  `ahead` is asked for meanwhile: by the vector forms a line a
  // step, by the plain form a share before each row, before the level and
  // curve passes all at once.
  void Run(int width, int rows, T* image, MemorySpan ahead = {}) const;

  // The same rows finished into the rows of `out`, padded alike (the bytes
  // after a row's pixels are left as they were), past the caches when
  // `past_caches`, the stores fenced; `image` is scratch, its rows left
  // finished or as they were.  Three-sample byte pixels of the vector forms
  // go straight into `out` where its rows lie on 16 bytes; all others are
  // finished in place and copied.  `ahead` is asked for as Run asks.
  void RunInto(int width, int rows, T* image, T* out, bool past_caches,
               MemorySpan ahead = {}) const;

 private:
  enum class Step { kNothing, kLevelAndCurvePasses, kMixThenPasses, kComposed };

  // The composed step on the rows, finished into `out` (null: in place),
  // asking for `ahead` meanwhile.
  void RunComposed(int width, int rows, T* image, T* out, bool past_caches,
                   MemorySpan ahead) const;

  ColorProcessParams<T> params_;
  Step step_ = Step::kNothing;
  ColourMix mix_ = ColourMix::kNone;
  // The table each sample goes through after the mix (null: the mixed
  // value is stored), and the grey mixes' limits.
  const T* tables_[3] = {};
  int32_t maxValue_ = 0;
  double hueSaturationFactor_ = 0;
  ByteMix vector_;
  bool vectorSet_ = false;
};

// Processes `height` rows of `width` pixels of `image` (rows padded,
// image_layout.h) in place.  A fourth sample is never changed.  A
// one-sample grey image (grey output formats) holds luma already: its
// sample is taken as the pixel's luma.  Samples above M read the tone,
// level and curve tables at M (the builders make those entries repeat M's).
template <typename T>
void PL_ColorProcess(const ColorProcessParams<T>& params, int width, int height, T* image);

// Only the level range and the curve of `params` (its mix and tone table
// are not used), in one pass: what follows the colour kernel when a
// histogram is counted between them.  Sample k goes through level[k], a
// one-sample image through level[0].
template <typename T>
void PL_ApplyLevelAndCurve(const ColorProcessParams<T>& params, int width, int height, T* image);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_COLOR_PROCESS_H
