// The colour kernel.

#include "pipeline/color_process.h"

#include <algorithm>

#include "pipeline/image_layout.h"
#include "pipeline/luma.h"

namespace zecam {

namespace {

// What the kernel does to a pixel, chosen once per call.
enum class Step {
  kNone,
  kGreyClamp,   // all three samples = min(M, Y)
  kGreyTone,    // all three = tone[min(M, Y)]
  kGreyHueSat,  // all three = tone[Y x (hue/saturation row sum), clamped]
  kToneEach,    // each sample s = tone[s]
  kMatrix,      // colour matrix, clamped
  kMatrixTone,  // colour matrix, clamped, then tone
};

template <typename T>
Step ChooseStep(const ColorProcessParams<T>& p) {
  const bool hue_or_saturation = p.hue != 0 || p.saturation != 128;
  if (p.isp_colour) {
    if (!p.skip_isp_gamma) return p.grey ? Step::kGreyClamp : Step::kNone;
    return p.grey ? Step::kGreyTone : Step::kToneEach;
  }
  if (p.grey) return hue_or_saturation ? Step::kGreyHueSat : Step::kGreyTone;
  const bool matrix = p.matrix_enabled || p.saturation != 128 || p.hue != 0;
  const bool tone = p.brightness != 0 || p.gamma != 100 || p.contrast != 0;
  if (matrix) return tone ? Step::kMatrixTone : Step::kMatrix;
  return tone ? Step::kToneEach : Step::kNone;
}

// A one-sample image holds luma: the matrix has nothing to mix, so only the
// grey and tone parts of a step remain.
Step GreyImageStep(Step step) {
  switch (step) {
    case Step::kMatrix:
      return Step::kNone;
    case Step::kMatrixTone:
      return Step::kToneEach;
    default:
      return step;
  }
}

template <typename T>
bool TablesPresent(const ColorProcessParams<T>& p, Step step, bool colour_pixels) {
  const bool tone = step == Step::kGreyTone || step == Step::kGreyHueSat ||
                    step == Step::kToneEach || step == Step::kMatrixTone;
  if (tone && !p.tone_lut) return false;
  if (step == Step::kGreyHueSat && !p.hs_row) return false;
  const bool luma =
      step == Step::kGreyClamp || step == Step::kGreyTone || step == Step::kGreyHueSat;
  if (luma && colour_pixels && !(p.luma[0] && p.luma[1] && p.luma[2])) return false;
  if (step == Step::kMatrix || step == Step::kMatrixTone) {
    for (const int64_t* table : p.matrix_tables) {
      if (!table) return false;
    }
  }
  return true;
}

struct Limits {
  int32_t max_value;
  double hue_saturation_factor;
};

template <typename T>
T GreyValue(Step step, const ColorProcessParams<T>& p, const Limits& limits, int32_t luma) {
  switch (step) {
    case Step::kGreyClamp:
      return static_cast<T>(std::min(limits.max_value, luma));
    case Step::kGreyTone:
      return p.tone_lut[std::min(limits.max_value, luma)];
    default: {  // kGreyHueSat
      const double e = luma * limits.hue_saturation_factor;
      const double clamped = std::clamp(e, 0.0, static_cast<double>(limits.max_value));
      return p.tone_lut[static_cast<int32_t>(clamped)];
    }
  }
}

template <typename T, Step kStep>
void GreyImage(const ColorProcessParams<T>& p, const Limits& limits, int width, int height,
               T* image) {
  const size_t pitch = RowPitch<T>(width, 1);
  for (int y = 0; y < height; ++y) {
    T* row = image + y * pitch;
    for (int x = 0; x < width; ++x) {
      if constexpr (kStep == Step::kToneEach) {
        row[x] = p.tone_lut[row[x]];
      } else {
        row[x] = GreyValue(kStep, p, limits, row[x]);
      }
    }
  }
}

template <typename T>
int32_t MatrixValue(const ColorProcessParams<T>& p, int k, T r, T g, T b, int32_t max_value) {
  const int64_t h =
      p.matrix_tables[3 * k][r] + p.matrix_tables[3 * k + 1][g] + p.matrix_tables[3 * k + 2][b];
  if (h < 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(h >> 14, max_value));
}

template <typename T, Step kStep, int kRed, int kBlue>
void ColourImage(const ColorProcessParams<T>& p, const Limits& limits, int width, int height,
                 T* image) {
  const int channels = p.channels;
  const size_t pitch = RowPitch<T>(width, channels);
  for (int y = 0; y < height; ++y) {
    T* px = image + y * pitch;
    for (int x = 0; x < width; ++x, px += channels) {
      const T r = px[kRed];
      const T g = px[1];
      const T b = px[kBlue];
      if constexpr (kStep == Step::kToneEach) {
        px[kRed] = p.tone_lut[r];
        px[1] = p.tone_lut[g];
        px[kBlue] = p.tone_lut[b];
      } else if constexpr (kStep == Step::kMatrix || kStep == Step::kMatrixTone) {
        int32_t out[3];
        for (int k = 0; k < 3; ++k) out[k] = MatrixValue(p, k, r, g, b, limits.max_value);
        if constexpr (kStep == Step::kMatrixTone) {
          for (int32_t& v : out) v = p.tone_lut[v];
        }
        px[kRed] = static_cast<T>(out[0]);
        px[1] = static_cast<T>(out[1]);
        px[kBlue] = static_cast<T>(out[2]);
      } else {
        const int32_t luma = LumaOf(p.luma, r, g, b);
        const T v = GreyValue(kStep, p, limits, luma);
        px[0] = px[1] = px[2] = v;
      }
    }
  }
}

template <typename T, Step kStep>
void RunStep(const ColorProcessParams<T>& p, const Limits& limits, int width, int height,
             T* image) {
  if (p.channels == 1) {
    GreyImage<T, kStep>(p, limits, width, height, image);
  } else if (p.bgr) {
    ColourImage<T, kStep, 2, 0>(p, limits, width, height, image);
  } else {
    ColourImage<T, kStep, 0, 2>(p, limits, width, height, image);
  }
}

}  // namespace

template <typename T>
void PL_ColorProcess(const ColorProcessParams<T>& params, int width, int height, T* image) {
  if (!image || width <= 0 || height <= 0) return;
  if (params.channels != 1 && params.channels != 3 && params.channels != 4) return;
  const bool colour_pixels = params.channels != 1;
  Step step = ChooseStep(params);
  if (!colour_pixels) step = GreyImageStep(step);
  if (step == Step::kNone || !TablesPresent(params, step, colour_pixels)) return;
  Limits limits{static_cast<int32_t>(SampleMax<T>(params.work_bits)), 0};
  if (step == Step::kGreyHueSat) {
    limits.hue_saturation_factor = params.hs_row[0] + params.hs_row[1] + params.hs_row[2];
  }
  switch (step) {
    case Step::kGreyClamp:
      return RunStep<T, Step::kGreyClamp>(params, limits, width, height, image);
    case Step::kGreyTone:
      return RunStep<T, Step::kGreyTone>(params, limits, width, height, image);
    case Step::kGreyHueSat:
      return RunStep<T, Step::kGreyHueSat>(params, limits, width, height, image);
    case Step::kToneEach:
      return RunStep<T, Step::kToneEach>(params, limits, width, height, image);
    case Step::kMatrix:
      return RunStep<T, Step::kMatrix>(params, limits, width, height, image);
    case Step::kMatrixTone:
      return RunStep<T, Step::kMatrixTone>(params, limits, width, height, image);
    case Step::kNone:
      return;
  }
}

template void PL_ColorProcess<uint8_t>(const ColorProcessParams<uint8_t>&, int, int, uint8_t*);
template void PL_ColorProcess<uint16_t>(const ColorProcessParams<uint16_t>&, int, int, uint16_t*);

}  // namespace zecam
