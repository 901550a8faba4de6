// Stand-in for the processor-optimised image library: argument checks and
// delegation to the library's own kernels.

#include "pipeline/ipp_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <utility>

#include "pipeline/demosaic_ahd.h"
#include "pipeline/demosaic_bilinear.h"
#include "pipeline/demosaic_vng.h"
#include "pipeline/kernel_form.h"

namespace zecam::accel {

namespace {

template <typename T>
constexpr T kMaxSample = std::numeric_limits<T>::max();

template <typename T>
constexpr int kSampleBits = 8 * static_cast<int>(sizeof(T));

bool StepFits(int step, int samples_per_row, size_t sample_bytes) {
  const int64_t magnitude = std::llabs(static_cast<int64_t>(step));
  return magnitude >= static_cast<int64_t>(samples_per_row) * static_cast<int64_t>(sample_bytes) &&
         magnitude % static_cast<int64_t>(sample_bytes) == 0;
}

template <typename T>
T* RowAt(T* first, int step, int row) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(first) + static_cast<ptrdiff_t>(step) * row);
}

// Cell codes (column even/row even, even/odd, odd/even, odd/odd) of a grid
// for R, G, B output; `blue_first` exchanges red and blue.
void GridCellCodes(CfaGrid grid, bool blue_first, uint8_t cells[4]) {
  static const uint8_t kCells[4][4] = {
      {2, 1, 1, 0},  // B G / G R
      {0, 1, 1, 2},  // R G / G B
      {1, 0, 2, 1},  // G B / R G
      {1, 2, 0, 1},  // G R / B G
  };
  for (int i = 0; i < 4; ++i) {
    const uint8_t code = kCells[static_cast<int>(grid)][i];
    cells[i] = blue_first && code != 1 ? static_cast<uint8_t>(2 - code) : code;
  }
}

template <typename T>
int CheckCfaArguments(const T* src, Rect roi, Size src_size, int src_step, const T* dst,
                      int dst_step, CfaGrid grid, int dst_channels) {
  if (!src || !dst) return kStatusNullPointer;
  if (roi.width < 1 || roi.height < 1 || roi.x != 0 || roi.y != 0 || roi.width != src_size.width ||
      roi.height != src_size.height)
    return kStatusSizeError;
  if (static_cast<int64_t>(src_step) !=
          static_cast<int64_t>(roi.width) * static_cast<int64_t>(sizeof(T)) ||
      !StepFits(dst_step, roi.width * dst_channels, sizeof(T)))
    return kStatusStepError;
  if (static_cast<int>(grid) < 0 || static_cast<int>(grid) > 3) return kStatusBadArgument;
  return kStatusOk;
}

struct GaussianHeader {
  int width;
  int height;
  int kernel_size;
  int sample_bytes;
  int channels;
};

int StateBytes(int kernel_size) {
  return static_cast<int>(sizeof(GaussianHeader) + sizeof(float) * kernel_size);
}

bool GaussianShapeValid(Size roi, int kernel_size, int sample_bytes, int channels) {
  return roi.width > 0 && roi.height > 0 && kernel_size >= 3 && kernel_size % 2 == 1 &&
         kernel_size <= 255 && (sample_bytes == 1 || sample_bytes == 2) &&
         (channels == 1 || channels == 3) && static_cast<int64_t>(roi.width) * channels < (1 << 24);
}

template <typename T>
void ReversePixels(T* row, int width, int channels) {
  for (int left = 0, right = width - 1; left < right; ++left, --right) {
    std::swap_ranges(row + left * channels, row + (left + 1) * channels, row + right * channels);
  }
}

// The first three samples of every pixel from one image into another of
// another pixel size; other samples of the destination are left alone.
template <typename T>
int CopyFirstThree(const T* src, int src_step, int src_channels, T* dst, int dst_step,
                   int dst_channels, Size roi) {
  if (!src || !dst) return kStatusNullPointer;
  if (roi.width < 1 || roi.height < 1) return kStatusSizeError;
  if (!StepFits(src_step, src_channels * roi.width, sizeof(T)) ||
      !StepFits(dst_step, dst_channels * roi.width, sizeof(T)))
    return kStatusStepError;
  for (int y = 0; y < roi.height; ++y) {
    const T* in = RowAt(src, src_step, y);
    T* out = RowAt(dst, dst_step, y);
    for (int x = 0; x < roi.width; ++x)
      std::copy_n(in + src_channels * x, 3, out + dst_channels * x);
  }
  return kStatusOk;
}

// A destination's row step in bytes as a step in samples.
template <typename T>
ptrdiff_t SampleStep(int dst_step) {
  return dst_step / static_cast<int>(sizeof(T));
}

}  // namespace

template <typename T>
int CfaToRgb(const T* src, Rect roi, Size src_size, int src_step, T* dst, int dst_step,
             CfaGrid grid, int interpolation) {
  if (interpolation != 0) return kStatusBadArgument;
  const int status = CheckCfaArguments(src, roi, src_size, src_step, dst, dst_step, grid, 3);
  if (status != kStatusOk) return status;
  uint8_t cells[4];
  GridCellCodes(grid, false, cells);
  DemosaicBilinearRows(cells, src, roi.width, roi.height, kSampleBits<T>, 3, dst,
                       SampleStep<T>(dst_step), true);
  return kStatusOk;
}

template <typename T>
int CfaToBgraVng(const T* src, Rect roi, Size src_size, int src_step, T* dst, int dst_step,
                 CfaGrid grid, const float scale[4]) {
  if (!scale) return kStatusNullPointer;
  for (int c = 0; c < 4; ++c) {
    if (scale[c] != 1.0f) return kStatusBadArgument;
  }
  const int status = CheckCfaArguments(src, roi, src_size, src_step, dst, dst_step, grid, 4);
  if (status != kStatusOk) return status;
  uint8_t cells[4];
  GridCellCodes(grid, true, cells);
  DemosaicVngRows(cells, src, roi.width, roi.height, kSampleBits<T>, 4, dst,
                  SampleStep<T>(dst_step), FastestKernelForm(true));
  for (int y = 0; y < roi.height; ++y) {
    T* row = RowAt(dst, dst_step, y);
    for (int x = 0; x < roi.width; ++x) row[4 * x + 3] = kMaxSample<T>;
  }
  return kStatusOk;
}

template <typename T>
int DemosaicAhd(const T* src, Rect roi, Size src_size, int src_step, T* dst, int dst_step,
                CfaGrid grid, T* tmp, int tmp_step, size_t tmp_bytes) {
  if (!tmp) return kStatusNullPointer;
  if (tmp_step <= 0) return kStatusStepError;
  const int status = CheckCfaArguments(src, roi, src_size, src_step, dst, dst_step, grid, 3);
  if (status != kStatusOk) return status;
  uint8_t cells[4];
  GridCellCodes(grid, false, cells);
  if (!DemosaicAhdInMemory(cells, 0, src, roi.width, roi.height, kSampleBits<T>, 3, dst,
                           SampleStep<T>(dst_step), FastestKernelForm(true), tmp, tmp_bytes))
    return kStatusNoMemory;
  return kStatusOk;
}

template <typename T>
int CopyFourToThree(const T* src, int src_step, T* dst, int dst_step, Size roi) {
  return CopyFirstThree(src, src_step, 4, dst, dst_step, 3, roi);
}

template <typename T>
int CopyThreeIntoFour(const T* src, int src_step, T* dst, int dst_step, Size roi) {
  return CopyFirstThree(src, src_step, 3, dst, dst_step, 4, roi);
}

int GaussianBufferSizes(Size roi, int kernel_size, int sample_bytes, int channels, int* state_bytes,
                        int* work_bytes) {
  if (!state_bytes || !work_bytes) return kStatusNullPointer;
  if (!GaussianShapeValid(roi, kernel_size, sample_bytes, channels)) return kStatusSizeError;
  *state_bytes = StateBytes(kernel_size);
  // One row of the vertical pass, in floats.
  *work_bytes = static_cast<int>(sizeof(float)) * roi.width * channels;
  return kStatusOk;
}

int GaussianInit(Size roi, int kernel_size, float sigma, BorderMode border, int sample_bytes,
                 int channels, void* state, int state_bytes) {
  if (!state) return kStatusNullPointer;
  if (!GaussianShapeValid(roi, kernel_size, sample_bytes, channels) ||
      state_bytes < StateBytes(kernel_size))
    return kStatusSizeError;
  if (border != BorderMode::kReplicate || !(sigma > 0.0f)) return kStatusBadArgument;
  if (reinterpret_cast<uintptr_t>(state) % alignof(GaussianHeader) != 0) return kStatusBadArgument;
  auto* header = static_cast<GaussianHeader*>(state);
  *header = GaussianHeader{roi.width, roi.height, kernel_size, sample_bytes, channels};
  float* weights = reinterpret_cast<float*>(header + 1);
  const int radius = kernel_size / 2;
  double sum = 0;
  for (int i = 0; i < kernel_size; ++i) {
    const double d = i - radius;
    weights[i] = static_cast<float>(std::exp(-d * d / (2.0 * sigma * sigma)));
    sum += weights[i];
  }
  for (int i = 0; i < kernel_size; ++i) weights[i] = static_cast<float>(weights[i] / sum);
  return kStatusOk;
}

template <typename T>
int GaussianFilter(const T* src, int src_step, T* dst, int dst_step, Size roi, T border_value,
                   const void* state, void* work) {
  if (!src || !dst || !state || !work) return kStatusNullPointer;
  if (reinterpret_cast<uintptr_t>(state) % alignof(GaussianHeader) != 0 ||
      reinterpret_cast<uintptr_t>(work) % alignof(float) != 0)
    return kStatusBadArgument;
  const auto* header = static_cast<const GaussianHeader*>(state);
  if (header->sample_bytes != static_cast<int>(sizeof(T))) return kStatusBadArgument;
  if (roi.width < 1 || roi.height < 1 || roi.width > header->width || roi.height > header->height)
    return kStatusSizeError;
  const int channels = header->channels;
  const int samples = roi.width * channels;
  if (src_step <= 0 || dst_step <= 0 || !StepFits(src_step, samples, sizeof(T)) ||
      !StepFits(dst_step, samples, sizeof(T)))
    return kStatusStepError;
  if (static_cast<const void*>(src) == static_cast<const void*>(dst)) return kStatusBadArgument;
  const float* weights = reinterpret_cast<const float*>(header + 1);
  const int radius = header->kernel_size / 2;
  float* column_pass = static_cast<float*>(work);
  for (int y = 0; y < roi.height; ++y) {
    std::fill_n(column_pass, samples, 0.0f);
    for (int i = -radius; i <= radius; ++i) {
      const T* in = RowAt(src, src_step, std::clamp(y + i, 0, roi.height - 1));
      const float w = weights[i + radius];
      for (int s = 0; s < samples; ++s) column_pass[s] += w * in[s];
    }
    T* out = RowAt(dst, dst_step, y);
    for (int x = 0; x < roi.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        float value = 0.5f;
        for (int i = -radius; i <= radius; ++i) {
          const int nx = std::clamp(x + i, 0, roi.width - 1);
          value += weights[i + radius] * column_pass[nx * channels + c];
        }
        out[x * channels + c] = static_cast<T>(std::clamp(value, 0.0f, float{kMaxSample<T>}));
      }
    }
  }
  return kStatusOk;
}

template <typename T>
int MirrorInPlace(T* image, int step, Size roi, int channels, MirrorAxis axis) {
  if (!image) return kStatusNullPointer;
  if (roi.width < 1 || roi.height < 1) return kStatusSizeError;
  if (channels != 1 && channels != 3 && channels != 4) return kStatusBadArgument;
  if (axis != MirrorAxis::kVertical && axis != MirrorAxis::kBoth) return kStatusBadArgument;
  if (step <= 0 || !StepFits(step, roi.width * channels, sizeof(T))) return kStatusStepError;
  for (int y = 0; y < roi.height; ++y) ReversePixels(RowAt(image, step, y), roi.width, channels);
  if (axis == MirrorAxis::kBoth) {
    for (int top = 0, bottom = roi.height - 1; top < bottom; ++top, --bottom) {
      T* a = RowAt(image, step, top);
      std::swap_ranges(a, a + roi.width * channels, RowAt(image, step, bottom));
    }
  }
  return kStatusOk;
}

#define ZECAM_INSTANTIATE_ACCEL(T)                                                           \
  template int CfaToRgb<T>(const T*, Rect, Size, int, T*, int, CfaGrid, int);                \
  template int CfaToBgraVng<T>(const T*, Rect, Size, int, T*, int, CfaGrid, const float*);   \
  template int DemosaicAhd<T>(const T*, Rect, Size, int, T*, int, CfaGrid, T*, int, size_t); \
  template int CopyFourToThree<T>(const T*, int, T*, int, Size);                             \
  template int CopyThreeIntoFour<T>(const T*, int, T*, int, Size);                           \
  template int GaussianFilter<T>(const T*, int, T*, int, Size, T, const void*, void*);       \
  template int MirrorInPlace<T>(T*, int, Size, int, MirrorAxis);

ZECAM_INSTANTIATE_ACCEL(uint8_t)
ZECAM_INSTANTIATE_ACCEL(uint16_t)

#undef ZECAM_INSTANTIATE_ACCEL

}  // namespace zecam::accel
