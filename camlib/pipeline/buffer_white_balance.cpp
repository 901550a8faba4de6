// One-shot white balance of an image the caller holds.

#include "pipeline/buffer_white_balance.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "api/image_geometry.h"

namespace zecam {

namespace {

constexpr int kChannels = 3;
// Gains are fixed-point numbers with 8 fraction bits.
constexpr int32_t kUnitGain = 256;
// A mean at most this small counts as none for the gain of sample 2.
constexpr double kTinyMean = 1.0 / (1 << 23);
constexpr double kTinyDivisor = 1e-10;

// The truncated gain when `gain` is a positive 32-bit value; compared in
// double, before any conversion, so that no overflow reaches an integer.
std::optional<int32_t> PositiveGain(double gain) {
  if (!(gain >= 1.0 && gain < 2147483648.0)) return std::nullopt;
  return static_cast<int32_t>(gain);
}

struct Window {
  int left, top, right, bottom;
};

template <typename Sample>
class SampleImage {
 public:
  SampleImage(void* image, int width, int height, size_t stride)
      : base_(static_cast<uint8_t*>(image)), width_(width), height_(height), stride_(stride) {}

  // Row `y` counted from the top: the rows are stored bottom-up.
  Sample* Row(int y) const {
    return reinterpret_cast<Sample*>(base_ + static_cast<size_t>(height_ - 1 - y) * stride_);
  }

  std::array<double, kChannels> Means(const Window& w) const {
    std::array<double, kChannels> sum{};
    for (int y = w.top; y < w.bottom; ++y) {
      // A row's sums are exact in 64 bits: at most 2^31 samples below 2^16.
      uint64_t row_sum[kChannels] = {};
      const Sample* p = Row(y) + static_cast<size_t>(w.left) * kChannels;
      for (int x = w.left; x < w.right; ++x, p += kChannels)
        for (int c = 0; c < kChannels; ++c) row_sum[c] += p[c];
      for (int c = 0; c < kChannels; ++c) sum[c] += static_cast<double>(row_sum[c]);
    }
    const double pixels =
        static_cast<double>(w.right - w.left) * static_cast<double>(w.bottom - w.top);
    for (double& s : sum) s /= pixels;
    return sum;
  }

  // Every sample of every pixel through the table of its channel; a sample
  // above the tables' range takes their last entry.
  void Apply(const std::array<std::vector<Sample>, kChannels>& tables) const {
    const size_t last = tables[0].size() - 1;
    for (int y = 0; y < height_; ++y) {
      Sample* p = Row(y);
      for (int x = 0; x < width_; ++x, p += kChannels)
        for (int c = 0; c < kChannels; ++c) p[c] = tables[c][std::min<size_t>(p[c], last)];
    }
  }

 private:
  uint8_t* base_;
  int width_;
  int height_;
  size_t stride_;
};

template <typename Sample>
HRESULT Balance(void* image, int width, int height, const Window& window, int bits,
                size_t stride) {
  const SampleImage<Sample> samples(image, width, height, stride);
  const std::optional<std::array<double, 3>> factors =
      WhiteBalanceFactors(samples.Means(window));
  if (!factors) return S_FALSE;
  // Byte samples use the whole byte whatever their bits.
  const uint32_t max = bits <= 8 ? 255u : (1u << bits) - 1;
  std::array<std::vector<Sample>, kChannels> tables;
  for (int c = 0; c < kChannels; ++c) {
    tables[c].resize(size_t{max} + 1);
    for (uint32_t v = 0; v <= max; ++v) {
      const double scaled = (*factors)[c] * v;
      tables[c][v] = static_cast<Sample>(scaled > max ? max : static_cast<uint32_t>(scaled));
    }
  }
  samples.Apply(tables);
  return S_OK;
}

}  // namespace

std::optional<std::array<double, 3>> WhiteBalanceFactors(const std::array<double, 3>& mean) {
  // A mean of 0 for sample 0 divides by zero: no gain.
  if (!(mean[0] > 0)) return std::nullopt;
  const std::optional<int32_t> gain0 = PositiveGain(kUnitGain * mean[1] / mean[0]);
  const double divisor2 = (mean[2] <= kTinyMean || mean[0] <= kTinyMean) ? kTinyDivisor : mean[2];
  const std::optional<int32_t> gain2 = PositiveGain(kUnitGain * mean[1] / divisor2);
  if (!gain0 || !gain2) return std::nullopt;
  if (*gain0 == kUnitGain && *gain2 == kUnitGain) return std::nullopt;
  // Divided by the smallest, so that no factor is below 1.
  const double smallest = std::min({*gain0, *gain2, kUnitGain});
  return std::array<double, 3>{*gain0 / smallest, kUnitGain / smallest, *gain2 / smallest};
}

HRESULT BufferWhiteBalance(void* image, int width, int height, int left, int top, int right,
                           int bottom, int bits) {
  if (image == nullptr) return E_POINTER;
  if (width <= 0 || height <= 0 || bits < 1 || bits > 16) return E_INVALIDARG;
  const bool wide = bits > 8;
  const size_t stride = PaddedStride(static_cast<uint64_t>(width), wide ? 48 : 24);
  if (stride > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max()) / height)
    return E_INVALIDARG;
  const Window window{std::max(left, 0), std::max(top, 0), std::min(right, width),
                      std::min(bottom, height)};
  if (window.left >= window.right || window.top >= window.bottom) return S_FALSE;
  return wide ? Balance<uint16_t>(image, width, height, window, bits, stride)
              : Balance<uint8_t>(image, width, height, window, bits, stride);
}

}  // namespace zecam
