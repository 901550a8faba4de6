// The colour kernel.

#include "pipeline/color_process.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pipeline/color_mix.h"
#include "pipeline/image_layout.h"
#include "pipeline/luma.h"
#include "pipeline/stream_store.h"
#include "pipeline/tone_apply.h"

namespace zecam {

namespace {

using Mix = ColourMix;

// What the kernel does, chosen once per call: the mix, and whether the tone
// table follows it.
struct Plan {
  Mix mix = Mix::kNone;
  bool tone = false;
};

template <typename T>
Plan ChoosePlan(const ColorProcessParams<T>& p) {
  const bool hue_or_saturation = p.hue != 0 || p.saturation != 128;
  if (p.isp_colour) return {p.grey ? Mix::kGreyClamp : Mix::kNone, p.skip_isp_gamma};
  if (p.grey) return {hue_or_saturation ? Mix::kGreyHueSat : Mix::kGreyClamp, true};
  const bool matrix = p.matrix_enabled || p.saturation != 128 || p.hue != 0;
  const bool tone = p.brightness != 0 || p.gamma != 100 || p.contrast != 0;
  return {matrix ? Mix::kMatrix : Mix::kNone, tone};
}

bool IsGrey(Mix mix) { return mix == Mix::kGreyClamp || mix == Mix::kGreyHueSat; }

template <typename T>
bool TablesPresent(const ColorProcessParams<T>& p, Plan plan, bool colour_pixels) {
  if (plan.tone && !p.tone_lut) return false;
  if (plan.mix == Mix::kGreyHueSat && !p.hs_row) return false;
  if (IsGrey(plan.mix) && colour_pixels && !(p.luma[0] && p.luma[1] && p.luma[2])) return false;
  if (plan.mix == Mix::kMatrix) {
    for (const int64_t* table : p.matrix_tables) {
      if (!table) return false;
    }
  }
  return true;
}

template <typename T>
bool LevelGiven(const ColorProcessParams<T>& p) {
  return p.level[0] && p.level[1] && p.level[2];
}

// The per-sample tables a call applies after its mix, one per output
// sample (the same one thrice for grey pixels); null when the mixed values
// are stored.  Indices are at most M.
template <typename T>
struct SampleTables {
  const T* table[3] = {};
  bool Any() const { return table[0] != nullptr; }
};

// The tone table alone, or the tone, level and curve tables composed for
// every value up to M into `scratch`.
template <typename T>
SampleTables<T> ComposeTables(const ColorProcessParams<T>& p, Plan plan, uint32_t max_value,
                              bool one_table) {
  SampleTables<T> tables;
  const T* tone = plan.tone ? p.tone_lut : nullptr;
  const T* const* level = LevelGiven(p) ? p.level : nullptr;
  if (!level && !p.curve) {
    if (tone) tables.table[0] = tables.table[1] = tables.table[2] = tone;
    return tables;
  }
  const size_t entries = size_t{max_value} + 1;
  const int count = one_table ? 1 : 3;
  for (int k = 0; k < count; ++k) {
    T* out = p.table_scratch + k * entries;
    for (uint32_t v = 0; v <= max_value; ++v) {
      uint32_t x = tone ? tone[v] : v;
      if (level) x = level[k][x];
      if (p.curve) x = p.curve[x];
      out[v] = static_cast<T>(x);
    }
    tables.table[k] = out;
  }
  if (one_table) tables.table[1] = tables.table[2] = tables.table[0];
  return tables;
}

struct Limits {
  int32_t max_value;
  double hue_saturation_factor;
};

// The grey mixes' index: at most M.
template <Mix kMix>
int32_t GreyIndex(const Limits& limits, int32_t luma) {
  if constexpr (kMix == Mix::kGreyClamp) {
    return std::min(limits.max_value, luma);
  } else {
    const double e = luma * limits.hue_saturation_factor;
    return static_cast<int32_t>(std::clamp(e, 0.0, static_cast<double>(limits.max_value)));
  }
}

// A sample as a table index: values above M read M's entry.
template <typename T>
uint32_t SampleIndex(T s, uint32_t max_value) {
  if constexpr (sizeof(T) == 1) {
    return s;
  } else {
    return std::min<uint32_t>(s, max_value);
  }
}

// One-sample images: the sample is the pixel's luma.  A share of `ahead`
// is asked for before each row.
template <typename T, Mix kMix, bool kTable>
void GreyImage(const SampleTables<T>& tables, const Limits& limits, int width, int height,
               T* image, MemorySpan ahead) {
  const size_t pitch = RowPitch<T>(width, 1);
  const T* table = tables.table[0];
  const auto max_value = static_cast<uint32_t>(limits.max_value);
  for (int y = 0; y < height; ++y) {
    PrefetchSpan(ShareOf(ahead, y, height));
    T* row = image + y * pitch;
    for (int x = 0; x < width; ++x) {
      if constexpr (kMix == Mix::kNone) {
        row[x] = table[SampleIndex(row[x], max_value)];
      } else {
        const int32_t v = GreyIndex<kMix>(limits, row[x]);
        row[x] = kTable ? table[v] : static_cast<T>(v);
      }
    }
  }
}

// The matrix's output channel k, clamped to 0..M.
int32_t MatrixValue(const int64_t* const t[9], int k, uint32_t r, uint32_t g, uint32_t b,
                    int32_t max_value) {
  const int64_t h = t[3 * k][r] + t[3 * k + 1][g] + t[3 * k + 2][b];
  // Without a branch: the sign of a sum is as good as random.
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(h, 0) >> 14, max_value));
}

// Pixels of three or four samples from column `first` on.
template <typename T, Mix kMix, bool kTable, int kRed>
void ColourRow(const ColorProcessParams<T>& p, const SampleTables<T>& tables, const Limits& limits,
               int first, int width, T* row) {
  constexpr int kBlue = 2 - kRed;
  const int channels = p.channels;
  const int32_t max_value = limits.max_value;
  // Locals, so that writing the samples does not make the compiler reload
  // them.
  const T* const t_red = tables.table[kRed];
  const T* const t_green = tables.table[1];
  const T* const t_blue = tables.table[kBlue];
  const int64_t* const matrix[9] = {p.matrix_tables[0], p.matrix_tables[1], p.matrix_tables[2],
                                    p.matrix_tables[3], p.matrix_tables[4], p.matrix_tables[5],
                                    p.matrix_tables[6], p.matrix_tables[7], p.matrix_tables[8]};
  const double* const luma[3] = {p.luma[0], p.luma[1], p.luma[2]};
  T* px = row + static_cast<size_t>(first) * channels;
  for (int x = first; x < width; ++x, px += channels) {
    const T r = px[kRed];
    const T g = px[1];
    const T b = px[kBlue];
    if constexpr (kMix == Mix::kNone) {
      const auto m = static_cast<uint32_t>(max_value);
      px[kRed] = t_red[SampleIndex(r, m)];
      px[1] = t_green[SampleIndex(g, m)];
      px[kBlue] = t_blue[SampleIndex(b, m)];
    } else if constexpr (kMix == Mix::kMatrix) {
      const int32_t out_r = MatrixValue(matrix, 0, r, g, b, max_value);
      const int32_t out_g = MatrixValue(matrix, 1, r, g, b, max_value);
      const int32_t out_b = MatrixValue(matrix, 2, r, g, b, max_value);
      px[kRed] = kTable ? t_red[out_r] : static_cast<T>(out_r);
      px[1] = kTable ? t_green[out_g] : static_cast<T>(out_g);
      px[kBlue] = kTable ? t_blue[out_b] : static_cast<T>(out_b);
    } else {
      const int32_t v = GreyIndex<kMix>(limits, LumaOf(luma, r, g, b));
      px[0] = px[1] = px[2] = kTable ? t_green[v] : static_cast<T>(v);
    }
  }
}

// The vector form's job for byte pixels, when the kernel has one: a mix the
// vector forms do (the matrix, or none before a table) on three or four
// samples, in the AVX2 or AVX-512 form the parameters allow and the
// processor has.
template <typename T>
bool VectorJob(const ColorProcessParams<T>& p, Plan plan, const SampleTables<T>& tables,
               ByteMix* job) {
  if constexpr (sizeof(T) != 1) {
    return false;
  } else {
    if (p.form < KernelForm::kAvx2 || !KernelFormAvailable(p.form)) return false;
    if (p.channels != 3 && p.channels != 4) return false;
    if (plan.mix == Mix::kMatrix) {
      if (!p.matrix_fixed || !ByteMixFitsLanes(p.matrix_fixed)) return false;
      job->factors = p.matrix_fixed;
    } else if (plan.mix != Mix::kNone) {
      return false;
    }
    for (int s = 0; s < 3; ++s) job->tables[s] = tables.table[s];
    job->channels = p.channels;
    job->bgr = p.bgr;
    PrepareByteMix(*job, p.form);
    return true;
  }
}

// Where finished rows go: back into the image (`rows` null), or into the
// rows of another image padded alike, past the caches when `stream`; and
// the memory asked for meanwhile.
template <typename T>
struct RowsOut {
  T* rows = nullptr;
  bool stream = false;
  MemorySpan ahead;
};

// The vector form does what it can of each row, into the target, asking
// for the memory ahead as it goes (what is left of it is asked for at the
// end); the plain form does the rest in place, which is then copied there.
// Without the vector form a share of the memory ahead is asked for before
// each row.
template <typename T, Mix kMix, bool kTable>
void ColourImage(const ColorProcessParams<T>& p, const SampleTables<T>& tables,
                 const Limits& limits, const ByteMix* vector, int width, int height, T* image,
                 RowsOut<T> out) {
  const size_t pitch = RowPitch<T>(width, p.channels);
  ByteRowTarget target;
  target.stream = out.stream;
  target.ask = out.ahead.data;
  target.ask_end = out.ahead.data + out.ahead.bytes;
  for (int y = 0; y < height; ++y) {
    if (!vector) PrefetchSpan(ShareOf(out.ahead, y, height));
    T* row = image + y * pitch;
    T* to = out.rows ? out.rows + y * pitch : row;
    int first = 0;
    if constexpr (sizeof(T) == 1) {
      target.to = out.rows ? to : nullptr;
      if (vector) first = MixByteRow(*vector, row, width, target);
    }
    if (p.bgr)
      ColourRow<T, kMix, kTable, 2>(p, tables, limits, first, width, row);
    else
      ColourRow<T, kMix, kTable, 0>(p, tables, limits, first, width, row);
    const size_t done = static_cast<size_t>(first) * p.channels;
    if (to != row)
      std::memcpy(to + done, row + done,
                  (static_cast<size_t>(width) * p.channels - done) * sizeof(T));
  }
  // The steps ask a line at a time, and may pass the end.
  if (vector && target.ask < target.ask_end)
    PrefetchSpan({target.ask, static_cast<size_t>(target.ask_end - target.ask)});
}

template <typename T, Mix kMix, bool kTable>
void RunMix(const ColorProcessParams<T>& p, const SampleTables<T>& tables, const Limits& limits,
            const ByteMix* vector, int width, int height, T* image, RowsOut<T> out) {
  if (p.channels == 1) {
    // A one-sample image holds luma: the matrix has nothing to mix.
    if constexpr (kMix == Mix::kMatrix) {
      if constexpr (kTable) {
        GreyImage<T, Mix::kNone, true>(tables, limits, width, height, image, out.ahead);
        return;
      }
      PrefetchSpan(out.ahead);
    } else {
      GreyImage<T, kMix, kTable>(tables, limits, width, height, image, out.ahead);
    }
    return;
  }
  ColourImage<T, kMix, kTable>(p, tables, limits, vector, width, height, image, out);
}

template <typename T, Mix kMix>
void RunPlan(const ColorProcessParams<T>& p, const SampleTables<T>& tables, const Limits& limits,
             const ByteMix* vector, int width, int height, T* image, RowsOut<T> out) {
  if (tables.Any())
    RunMix<T, kMix, true>(p, tables, limits, vector, width, height, image, out);
  else
    RunMix<T, kMix, false>(p, tables, limits, vector, width, height, image, out);
}

// The level range and the curve of `p` as passes of their own.
template <typename T>
void LevelAndCurvePasses(const ColorProcessParams<T>& p, int width, int height, T* image) {
  if (LevelGiven(p))
    PL_ApplyLevelRange(false, p.level[0], p.level, width, height, image, p.channels);
  PL_ApplyCurve(p.curve, width, height, image, p.channels);
}

bool ChannelsValid(int channels) { return channels == 1 || channels == 3 || channels == 4; }

}  // namespace

template <typename T>
ColourKernel<T>::ColourKernel(const ColorProcessParams<T>& params, bool level_and_curve_only)
    : params_(params) {
  if (!ChannelsValid(params.channels)) return;
  const bool colour_pixels = params.channels != 1;
  const auto max_value = static_cast<int32_t>(SampleMax<T>(params.work_bits));
  maxValue_ = max_value;
  Plan plan;
  SampleTables<T> tables;
  if (level_and_curve_only) {
    if (!params.table_scratch) {
      step_ = Step::kLevelAndCurvePasses;
      return;
    }
    tables = ComposeTables(params, plan, static_cast<uint32_t>(max_value), !colour_pixels);
    if (!tables.Any()) return;
  } else {
    plan = ChoosePlan(params);
    if (!TablesPresent(params, plan, colour_pixels)) return;
    if ((LevelGiven(params) || params.curve) && !params.table_scratch) {
      // No room to compose: the level range and the curve as passes of
      // their own after the mix.
      step_ = Step::kMixThenPasses;
      return;
    }
    const bool one_table = IsGrey(plan.mix) || !colour_pixels;
    tables = ComposeTables(params, plan, static_cast<uint32_t>(max_value), one_table);
    if (plan.mix == Mix::kNone && !tables.Any()) return;
    if (plan.mix == Mix::kMatrix && !colour_pixels && !tables.Any()) return;
    if (plan.mix == Mix::kGreyHueSat)
      hueSaturationFactor_ = params.hs_row[0] + params.hs_row[1] + params.hs_row[2];
  }
  step_ = Step::kComposed;
  mix_ = plan.mix;
  for (int k = 0; k < 3; ++k) tables_[k] = tables.table[k];
  vectorSet_ = VectorJob(params, plan, tables, &vector_);
}

template <typename T>
void ColourKernel<T>::Run(int width, int rows, T* image, MemorySpan ahead) const {
  if (!image || width <= 0 || rows <= 0) return PrefetchSpan(ahead);
  switch (step_) {
    case Step::kNothing:
      return PrefetchSpan(ahead);
    case Step::kLevelAndCurvePasses:
      PrefetchSpan(ahead);
      return LevelAndCurvePasses(params_, width, rows, image);
    case Step::kMixThenPasses: {
      ColorProcessParams<T> alone = params_;
      alone.level[0] = alone.level[1] = alone.level[2] = nullptr;
      alone.curve = nullptr;
      ColourKernel<T>(alone, false).Run(width, rows, image, ahead);
      return LevelAndCurvePasses(params_, width, rows, image);
    }
    case Step::kComposed:
      return RunComposed(width, rows, image, nullptr, false, ahead);
  }
}

template <typename T>
void ColourKernel<T>::RunInto(int width, int rows, T* image, T* out, bool past_caches,
                              MemorySpan ahead) const {
  if (!image || !out || width <= 0 || rows <= 0) return PrefetchSpan(ahead);
  const size_t pitch = RowPitch<T>(width, params_.channels) * sizeof(T);
  // Stores past the caches take 16 bytes on 16 bytes.
  const bool straight =
      vectorSet_ && params_.channels == 3 &&
      (!past_caches || (reinterpret_cast<uintptr_t>(out) % 16 == 0 && pitch % 16 == 0));
  if (!straight) {
    Run(width, rows, image, ahead);
    StoreRows(out, image, rows, pitch,
              static_cast<size_t>(width) * params_.channels * sizeof(T), past_caches);
    return;
  }
  RunComposed(width, rows, image, out, past_caches, ahead);
  if (past_caches) _mm_sfence();
}

template <typename T>
void ColourKernel<T>::RunComposed(int width, int rows, T* image, T* out, bool past_caches,
                                  MemorySpan ahead) const {
  SampleTables<T> tables;
  for (int k = 0; k < 3; ++k) tables.table[k] = tables_[k];
  const Limits limits{maxValue_, hueSaturationFactor_};
  const ByteMix* vector = vectorSet_ ? &vector_ : nullptr;
  const RowsOut<T> to{out, past_caches, ahead};
  switch (mix_) {
    case Mix::kNone:
      return RunPlan<T, Mix::kNone>(params_, tables, limits, vector, width, rows, image, to);
    case Mix::kMatrix:
      return RunPlan<T, Mix::kMatrix>(params_, tables, limits, vector, width, rows, image, to);
    case Mix::kGreyClamp:
      return RunPlan<T, Mix::kGreyClamp>(params_, tables, limits, vector, width, rows, image, to);
    case Mix::kGreyHueSat:
      return RunPlan<T, Mix::kGreyHueSat>(params_, tables, limits, vector, width, rows, image, to);
  }
}

template <typename T>
void PL_ApplyLevelAndCurve(const ColorProcessParams<T>& params, int width, int height, T* image) {
  ColourKernel<T>(params, true).Run(width, height, image);
}

template <typename T>
void PL_ColorProcess(const ColorProcessParams<T>& params, int width, int height, T* image) {
  ColourKernel<T>(params, false).Run(width, height, image);
}

template class ColourKernel<uint8_t>;
template class ColourKernel<uint16_t>;
template void PL_ColorProcess<uint8_t>(const ColorProcessParams<uint8_t>&, int, int, uint8_t*);
template void PL_ColorProcess<uint16_t>(const ColorProcessParams<uint16_t>&, int, int, uint16_t*);
template void PL_ApplyLevelAndCurve<uint8_t>(const ColorProcessParams<uint8_t>&, int, int,
                                             uint8_t*);
template void PL_ApplyLevelAndCurve<uint16_t>(const ColorProcessParams<uint16_t>&, int, int,
                                              uint16_t*);

}  // namespace zecam
