// The colour kernel: colour matrix with hue and saturation, grey conversion
// and tone table, applied to the demosaiced work image.
//
// The matrix, hue and saturation are folded into nine tables (one per input
// and output channel, 14 fraction bits), so a pixel costs nine look-ups,
// three additions and three shifts.  Which combination of steps applies is
// decided once per call; the pixel loops carry no branches on the settings.
// The kernel writes only the rows it is given, so bands of one image may be
// processed on several threads at once.
#ifndef ZECAM_PIPELINE_COLOR_PROCESS_H
#define ZECAM_PIPELINE_COLOR_PROCESS_H

#include <cstdint>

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
};

// Processes `height` rows of `width` pixels of `image` (rows padded,
// image_layout.h) in place.  A fourth sample is never changed.  A
// one-sample grey image (grey output formats) holds luma already: its
// sample is taken as the pixel's luma.
template <typename T>
void PL_ColorProcess(const ColorProcessParams<T>& params, int width, int height, T* image);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_COLOR_PROCESS_H
