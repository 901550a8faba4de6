// Histogram counting, normalisation and the full-depth histogram.

#include "pipeline/histogram.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "pipeline/image_layout.h"
#include "pipeline/luma.h"

namespace zecam {
namespace {

// The 256-bin bin of `value`: its top 8 bits at `shift`, or the last bin
// for a value beyond the work depth.
inline uint32_t Bin(uint32_t value, unsigned shift) { return std::min(value >> shift, 255u); }

// The shift from the work depth to 8 bits; byte samples have none, which
// the compiler then knows.
template <typename T>
unsigned ShiftTo8(int work_bits) {
  if constexpr (sizeof(T) == 1) return 0;
  return work_bits > 8 ? static_cast<unsigned>(work_bits - 8) : 0;
}

template <typename T>
void CountGrey(unsigned shift, int channels, const T* image, size_t pitch, int width, int rows,
               uint32_t* counts) {
  for (int y = 0; y < rows; ++y) {
    const T* px = image + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x, px += channels) ++counts[Bin(px[0], shift)];
  }
}

// The luma of `count` colour pixels from `px` into `out`, through the
// tables.
template <typename T, int kChannels, int kRed>
void LumaRun(const double* const luma[3], const T* px, int count, uint16_t* out) {
  constexpr int kBlue = 2 - kRed;
  for (int x = 0; x < count; ++x, px += kChannels)
    out[x] = static_cast<uint16_t>(LumaOf(luma, px[kRed], px[1], px[kBlue]));
}

// A step of the AVX2 luma takes four pixels in loads of 16 bytes, each
// holding kPerLoad whole pixels: four of bytes, two of words.
template <typename T>
constexpr int kPerLoad = sizeof(T) == 1 ? 4 : 2;

// Byte shuffles that move sample c of the pixels of load j of a step to
// the low end of their 32-bit lanes (pixel j kPerLoad + i into lane
// j kPerLoad + i), clearing the rest.
template <typename T, int kChannels>
struct LumaShuffles {
  static constexpr int kLoads = 4 / kPerLoad<T>;
  alignas(16) int8_t take[3][kLoads][16] = {};
  constexpr LumaShuffles() {
    constexpr int kSize = static_cast<int>(sizeof(T));
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < kLoads; ++j)
        for (int b = 0; b < 16; ++b) {
          const int lane = b / 4, byte = b % 4, pixel = lane - j * kPerLoad<T>;
          const bool taken = pixel >= 0 && pixel < kPerLoad<T> && byte < kSize;
          take[c][j][b] = static_cast<int8_t>(taken ? (kChannels * pixel + c) * kSize + byte : -1);
        }
  }
};
template <typename T, int kChannels>
constexpr LumaShuffles<T, kChannels> kLumaShuffles{};

// One sample of a step's four pixels as doubles.
template <typename T, int kChannels>
__attribute__((target("avx2"), always_inline)) inline __m256d LumaChannelAvx2(const __m128i loads[],
                                                                              int c) {
  const auto& take = kLumaShuffles<T, kChannels>.take[c];
  __m128i lanes = _mm_setzero_si128();
  for (int j = 0; j < LumaShuffles<T, kChannels>::kLoads; ++j)
    lanes = _mm_or_si128(
        lanes,
        _mm_shuffle_epi8(loads[j], _mm_load_si128(reinterpret_cast<const __m128i*>(take[j]))));
  return _mm256_cvtepi32_pd(lanes);
}

// The AVX2 form of LumaRun: four pixels a step, their products and sums in
// doubles as the tables hold them and in the tables' order.  A step's last
// load reads 16 bytes, so the plain form does the pixels a step would read
// past; returns the pixels done.
template <typename T, int kChannels, int kRed>
__attribute__((target("avx2"))) int LumaRunAvx2(const T* px, int count, uint16_t* out) {
  constexpr int kBlue = 2 - kRed;
  constexpr int kLoads = LumaShuffles<T, kChannels>::kLoads, kPer = kPerLoad<T>;
  // Samples from a step's first to the end of its last load.
  constexpr int kReach = (4 - kPer) * kChannels + 16 / static_cast<int>(sizeof(T));
  const __m256d red = _mm256_set1_pd(kLumaWeights[0]), green = _mm256_set1_pd(kLumaWeights[1]),
                blue = _mm256_set1_pd(kLumaWeights[2]);
  int x = 0;
  for (; x * kChannels + kReach <= count * kChannels; x += 4) {
    __m128i loads[kLoads];
    for (int j = 0; j < kLoads; ++j)
      loads[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + (x + j * kPer) * kChannels));
    const __m256d y =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(LumaChannelAvx2<T, kChannels>(loads, kRed), red),
                                    _mm256_mul_pd(LumaChannelAvx2<T, kChannels>(loads, 1), green)),
                      _mm256_mul_pd(LumaChannelAvx2<T, kChannels>(loads, kBlue), blue));
    const __m128i whole = _mm256_cvttpd_epi32(y);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi32(whole, whole));
  }
  return x;
}

// The luma of a run in the widest form up to `form`.
template <typename T, int kChannels, int kRed>
void Luma(KernelForm form, const double* const luma[3], const T* px, int count, uint16_t* out) {
  int done = 0;
  if (form >= KernelForm::kAvx2 && KernelFormAvailable(KernelForm::kAvx2))
    done = LumaRunAvx2<T, kChannels, kRed>(px, count, out);
  LumaRun<T, kChannels, kRed>(luma, px + done * kChannels, count - done, out + done);
}

// Pixels are counted a run at a time, their luma first.
constexpr int kLumaRun = 512;

template <typename T, bool kBgr>
void CountColour(const double* const luma[3], unsigned shift, KernelForm form, int channels,
                 const T* image, size_t pitch, int width, int rows, HistogramCounts counts) {
  constexpr int kRed = kBgr ? 2 : 0, kBlue = kBgr ? 0 : 2;
  uint16_t lumas[kLumaRun];
  for (int y = 0; y < rows; ++y) {
    const T* row = image + static_cast<size_t>(y) * pitch;
    for (int first = 0; first < width; first += kLumaRun) {
      const int n = std::min(kLumaRun, width - first);
      const T* px = row + static_cast<size_t>(first) * channels;
      if (channels == 3)
        Luma<T, 3, kRed>(form, luma, px, n, lumas);
      else
        Luma<T, 4, kRed>(form, luma, px, n, lumas);
      for (int x = 0; x < n; ++x, px += channels) {
        ++counts[0][Bin(lumas[x], shift)];
        ++counts[1][Bin(px[kRed], shift)];
        ++counts[2][Bin(px[1], shift)];
        ++counts[3][Bin(px[kBlue], shift)];
      }
    }
  }
}

template <typename T>
HistogramShape ShapeOf(const PlEngine<T>& e) {
  HistogramShape shape;
  shape.workBits = e.workBits;
  shape.channels = e.outChannels;
  shape.bgr = e.bgr != 0;
  shape.form = FastestKernelForm(e.simdEnabled != 0);
  return shape;
}

}  // namespace

template <typename T>
void CountHistogram(const HistogramShape& shape, const double* const luma[3], bool grey,
                    const T* image, int width, int rows, HistogramCounts counts) {
  std::memset(counts, 0, sizeof(HistogramCounts));
  AddToHistogram(shape, luma, grey, image, width, rows, counts);
}

template <typename T>
void PL_AddToHistogram(const PlEngine<T>& e, bool grey, const T* image, int width, int rows,
                       HistogramCounts counts) {
  const double* luma[3];
  LumaTablePointers(e, luma);
  AddToHistogram(ShapeOf(e), luma, grey, image, width, rows, counts);
}

template <typename T>
void AddToHistogram(const HistogramShape& shape, const double* const luma[3], bool grey,
                    const T* image, int width, int rows, HistogramCounts counts) {
  if (!image || width <= 0 || rows <= 0) return;
  const unsigned shift = ShiftTo8<T>(shape.workBits);
  const size_t pitch = RowPitch<T>(width, shape.channels);
  if (grey || shape.channels < 3)
    CountGrey(shift, shape.channels, image, pitch, width, rows, counts[0]);
  else if (shape.bgr)
    CountColour<T, true>(luma, shift, shape.form, shape.channels, image, pitch, width, rows,
                         counts);
  else
    CountColour<T, false>(luma, shift, shape.form, shape.channels, image, pitch, width, rows,
                          counts);
}

template <typename T>
void PL_Histogram(PlEngine<T>& e, bool grey, const T* image, int width, int height, bool normalise,
                  HistogramCounts counts) {
  const double* luma[3];
  LumaTablePointers(e, luma);
  CountHistogram(ShapeOf(e), luma, grey, image, width, height, counts);
  if (!normalise) return;
  const HistogramSet sets[1] = {counts};
  PL_NormaliseHistogram(e, sets, 1, static_cast<double>(width) * height, grey || e.outChannels < 3);
}

template <typename T>
void PL_NormaliseHistogram(PlEngine<T>& e, const HistogramSet* sets, size_t set_count,
                           double pixels, bool grey) {
  const double scale = pixels > 0 ? 1.0 / pixels : 0.0;
  MutexLock lock(e.histogramLock);
  for (int t = 0; t < (grey ? 1 : 4); ++t)
    for (int i = 0; i < 256; ++i) {
      uint64_t sum = 0;
      for (size_t s = 0; s < set_count; ++s) sum += sets[s][t][i];
      e.histogramTables[t][i] = static_cast<float>(static_cast<double>(sum) * scale);
    }
  if (grey)
    for (int t = 1; t < 4; ++t)
      std::copy(std::begin(e.histogramTables[0]), std::end(e.histogramTables[0]),
                std::begin(e.histogramTables[t]));
}

template <typename T>
void PL_HistogramFromHardware(PlEngine<T>& e, const uint64_t counts[256], double pixels) {
  const double scale = pixels > 0 ? 1.0 / pixels : 0.0;
  MutexLock lock(e.histogramLock);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<float>(static_cast<double>(counts[i]) * scale);
    for (auto& table : e.histogramTables) table[i] = v;
  }
}

template <typename T>
void PL_RawHistogram(PlEngine<T>& e, const T* image, int width, int height, bool grey,
                     RawHistogramCallback callback, void* context) {
  if (!callback || e.rawHistCounts.empty()) return;
  const uint32_t bins = MaxSampleValue(e.workBits) + 1;
  const uint32_t last = bins - 1;
  const int channels = e.outChannels;
  grey = grey || channels < 3;
  uint32_t* counts = e.rawHistCounts.data();
  std::fill(counts, counts + (grey ? 1 : 3) * size_t{bins}, 0u);
  const size_t pitch = RowPitch<T>(std::max(width, 0), channels);
  // Count array of each counted sample: red, green, blue in the output's
  // sample order, or the one array of a grey image.
  uint32_t* arrays[3] = {counts, counts + bins, counts + 2 * size_t{bins}};
  if (e.bgr && !grey) std::swap(arrays[0], arrays[2]);
  const int samples = grey ? 1 : 3;
  for (int y = 0; y < height; ++y) {
    const T* px = image + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x, px += channels)
      for (int k = 0; k < samples; ++k) ++arrays[k][std::min<uint32_t>(px[k], last)];
  }
  const uint32_t bits = e.workBits;
  callback(counts, grey ? bits | 0x8000u : bits, context, bins * 4);
}

#define ZECAM_INSTANTIATE_HISTOGRAM(T)                                                             \
  template void CountHistogram<T>(const HistogramShape&, const double* const*, bool, const T*,     \
                                  int, int, HistogramCounts);                                      \
  template void AddToHistogram<T>(const HistogramShape&, const double* const*, bool, const T*,     \
                                  int, int, HistogramCounts);                                      \
  template void PL_AddToHistogram<T>(const PlEngine<T>&, bool, const T*, int, int,                 \
                                     HistogramCounts);                                             \
  template void PL_Histogram<T>(PlEngine<T>&, bool, const T*, int, int, bool, HistogramCounts);    \
  template void PL_NormaliseHistogram<T>(PlEngine<T>&, const HistogramSet*, size_t, double, bool); \
  template void PL_HistogramFromHardware<T>(PlEngine<T>&, const uint64_t*, double);                \
  template void PL_RawHistogram<T>(PlEngine<T>&, const T*, int, int, bool, RawHistogramCallback,   \
                                   void*);
ZECAM_INSTANTIATE_HISTOGRAM(uint8_t)
ZECAM_INSTANTIATE_HISTOGRAM(uint16_t)
#undef ZECAM_INSTANTIATE_HISTOGRAM

}  // namespace zecam
