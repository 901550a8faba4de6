// Flat-field and dark-field kernels: their plain forms, the choice of the
// vector forms (field_forms.h; the dark field alone has SSE4.1 and AVX2
// forms of its own here), and the gain, dark-frame and hot-pixel
// computations.

#include "pipeline/field_correction.h"

#include <algorithm>
#include <cstring>

#include "pipeline/field_forms.h"

namespace zecam {
namespace {

// --- Flat field, then the dark field when kDark ---------------------------------------------

template <bool kDark, typename T>
void FieldRun(size_t count, T* raw, const uint32_t* gain, const T* dark, uint32_t max) {
  // Samples are corrected in place and each depends only on its own index, so FieldForm can start
  // this loop at whatever sample the vector code stopped at.
  for (size_t i = 0; i < count; ++i) {
    // Clamping first bounds the 32-bit product below by max * gain; with max 4095, gains up to
    // 1048832 cannot overflow it.
    const uint32_t s = std::min<uint32_t>(raw[i], max);
    // Gains are fixed point with 12 fraction bits, so 4096 means 1.0: a sample of 1000 with gain
    // 6144 gives 1500.
    const uint32_t flat = std::min<uint32_t>((s * gain[i]) >> 12, max);
    if constexpr (kDark) {
      // The operands are unsigned, so the comparison must come before the subtraction: 90 minus
      // 100 would wrap instead of giving 0.
      raw[i] = static_cast<T>(flat > dark[i] ? flat - dark[i] : 0);
    } else {
      raw[i] = static_cast<T>(flat);
    }
  }
}

// The flat field in `form`, followed by the dark field when `dark` is
// given; false, with nothing changed, when the processor lacks the form.
template <typename T>
bool FieldForm(KernelForm form, size_t count, T* raw, uint32_t work_bits, const uint32_t* gain,
               const T* dark) {
  // This test must precede the switch, as the vector functions run instructions the processor may
  // not have.
  if (!KernelFormAvailable(form)) return false;
  const uint32_t max = FieldMaxSample<T>(work_bits);
  // Counts the samples finished from the start of the run. The plain form leaves it at 0, so the
  // loop below then covers the whole run.
  size_t done = 0;
  switch (form) {
    case KernelForm::kAvx512:
      done = FieldVectorsAvx512(count, raw, max, gain, dark);
      break;
    case KernelForm::kAvx2:
      done = FieldVectorsAvx2(count, raw, max, gain, dark);
      break;
    case KernelForm::kSse41:
      done = FieldVectorsSse41(count, raw, max, gain, dark);
      break;
    case KernelForm::kPlain:
      break;
  }
  // Finishes the samples the vector function left. Without a dark frame the pointer is null and is
  // passed on without an offset.
  if (dark)
    FieldRun<true>(count - done, raw + done, gain + done, dark + done, max);
  else
    FieldRun<false>(count - done, raw + done, gain + done, dark, max);
  return true;
}

// --- Dark field -------------------------------------------------------------------------------

template <typename T>
void DfcRun(size_t count, T* raw, const T* dark) {
  for (size_t i = 0; i < count; ++i) raw[i] = static_cast<T>(raw[i] > dark[i] ? raw[i] - dark[i] : 0);
}

// `blocks` aligned blocks of `Bytes` bytes: s - min(s, d), an unsigned
// saturating subtraction.  Written with vector types, it takes the
// instructions of the form it is inlined into.
template <typename T, size_t Bytes>
[[gnu::always_inline]] inline void DfcBlocks(T* raw, const T* dark, size_t blocks) {
  typedef T Vector __attribute__((vector_size(Bytes)));
  constexpr size_t kStep = Bytes / sizeof(T);
  for (size_t i = 0; i < blocks; ++i) {
    Vector s, d;
    // Both addresses are promised to be multiples of Bytes, so callers must align them first, as
    // DfcVector does; a misaligned pointer here is undefined behaviour.
    std::memcpy(&s, __builtin_assume_aligned(raw + i * kStep, Bytes), Bytes);
    std::memcpy(&d, __builtin_assume_aligned(dark + i * kStep, Bytes), Bytes);
    // The comparison selects per lane, so s = 100, d = 30 leaves 70, while s = 20, d = 30
    // subtracts 20 and leaves 0.
    s -= s < d ? s : d;
    std::memcpy(__builtin_assume_aligned(raw + i * kStep, Bytes), &s, Bytes);
  }
}

// The target attribute lets the inlined block loop use SSE4.1 in this function alone, so it may be
// called only after the processor check in PL_ApplyDfcForm.
template <typename T>
__attribute__((target("sse4.1"))) void DfcBlocksSse41(T* raw, const T* dark, size_t blocks) {
  DfcBlocks<T, 16>(raw, dark, blocks);
}

template <typename T>
__attribute__((target("avx2"))) void DfcBlocksAvx2(T* raw, const T* dark, size_t blocks) {
  DfcBlocks<T, 32>(raw, dark, blocks);
}

// Splits the run into a plain head up to the first aligned address, whole aligned blocks, and a
// plain tail. `bytes` must equal the block size of blocks_op, because the block count is derived
// from it.
template <typename T>
void DfcVector(size_t count, T* raw, const T* dark, size_t bytes,
               void (*blocks_op)(T*, const T*, size_t)) {
  const auto offset = [bytes](const void* p) { return reinterpret_cast<uintptr_t>(p) % bytes; };
  // The outer remainder turns a full `bytes` into 0 when raw is already aligned. With 32-byte
  // blocks, an offset of 6 leaves 26 bytes, or 13 16-bit samples.
  const size_t to_boundary = (bytes - offset(raw)) % bytes;
  // If the two offsets differ, no head length aligns both arrays, and a distance that is not a
  // whole number of samples never reaches the boundary. Either way the whole run is done plainly.
  if (offset(raw) != offset(dark) || to_boundary % sizeof(T)) {
    DfcRun(count, raw, dark);
    return;
  }
  // A run that ends before the boundary is all head, which leaves zero blocks and an empty tail.
  const size_t head = std::min(to_boundary / sizeof(T), count);
  const size_t step = bytes / sizeof(T);
  const size_t blocks = (count - head) / step;
  DfcRun(head, raw, dark);
  blocks_op(raw + head, dark + head, blocks);
  // For example, 100 16-bit samples with a head of 13 and blocks of 16 make 5 blocks, so end is 93
  // and 7 samples remain.
  const size_t end = head + blocks * step;
  DfcRun(count - end, raw + end, dark + end);
}

}  // namespace

// --- Kernels ----------------------------------------------------------------------------------

template <typename T>
bool PL_ApplyFfcDfcForm(KernelForm form, size_t count, T* raw, uint32_t work_bits,
                        const uint32_t* gain, const T* dark) {
  return FieldForm(form, count, raw, work_bits, gain, dark);
}

template <typename T>
void PL_ApplyFfcDfc(size_t count, T* raw, uint32_t work_bits, const uint32_t* gain, const T* dark,
                    bool use_vector) {
  FieldForm(FastestKernelForm(use_vector, KernelForm::kAvx512), count, raw, work_bits, gain, dark);
}

template <typename T>
bool PL_ApplyFfcForm(KernelForm form, size_t count, T* raw, uint32_t work_bits,
                     const uint32_t* gain) {
  // T is given explicitly because it cannot be deduced from a null pointer literal.
  return FieldForm<T>(form, count, raw, work_bits, gain, nullptr);
}

template <typename T>
void PL_ApplyFfc(size_t count, T* raw, uint32_t work_bits, const uint32_t* gain, bool use_vector) {
  FieldForm<T>(FastestKernelForm(use_vector, KernelForm::kAvx512), count, raw, work_bits, gain,
               nullptr);
}

template <typename T>
bool PL_ApplyDfcForm(KernelForm form, size_t count, T* raw, const T* dark) {
  if (!KernelFormAvailable(form)) return false;
  // AVX-512 shares the 32-byte AVX2 blocks here, since the dark field has no wider form.
  if (form == KernelForm::kAvx2 || form == KernelForm::kAvx512)
    DfcVector(count, raw, dark, 32, DfcBlocksAvx2<T>);
  else if (form == KernelForm::kSse41)
    DfcVector(count, raw, dark, 16, DfcBlocksSse41<T>);
  else
    DfcRun(count, raw, dark);
  return true;
}

template <typename T>
void PL_ApplyDfc(size_t count, T* raw, const T* dark, bool use_vector) {
  PL_ApplyDfcForm(FastestKernelForm(use_vector), count, raw, dark);
}

template <typename T>
void AccumulateField(size_t count, const T* raw, uint32_t* sum) {
  // Adds to what sum already holds, so the caller zeroes it before the first frame. Full-scale
  // 16-bit samples fill 32 bits after 65537 frames.
  for (size_t i = 0; i < count; ++i) sum[i] += raw[i];
}

// --- Gain table, dark frame, hot pixels -------------------------------------------------------

int MosaicColour(int bayer, int x, int y) {
  // Colours of the even and odd columns of even and odd rows (bayer.h).
  static constexpr int kCell[4][2][2] = {
      {{1, 0}, {2, 1}},  // 0: G R / B G
      {{0, 1}, {1, 2}},  // 1: R G / G B
      {{2, 1}, {1, 0}},  // 2: B G / G R
      {{1, 2}, {0, 1}},  // 3: G B / R G
  };
  // Keeps the table index in range; any other pattern number reports colour 0.
  if (bayer < 0 || bayer > 3) return 0;
  return kCell[bayer][y & 1][x & 1];
}

// Each gain is the mean of the pixel's colour over the pixel's own value, times 4096. A mean of
// 2000 and a pixel of 1600 give 5120, or 1.25. Both come from the same sums, so the number of
// frames cancels out.
bool BuildFlatGains(const uint32_t* sum, int width, int height, int bayer, uint32_t work_bits,
                    uint32_t* gain) {
  if (width <= 0 || height <= 0) return false;
  const bool mosaic = bayer >= 0 && bayer <= 3;
  double totals[3] = {}, counts[3] = {};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int c = mosaic ? MosaicColour(bayer, x, y) : 0;
      totals[c] += sum[static_cast<size_t>(y) * width + x];
      counts[c] += 1;
    }
  // A colour with no light or no pixels would give a zero mean or a division by zero, so the build
  // stops before gain is written.
  for (int c = 0; c < (mosaic ? 3 : 1); ++c)
    if (!(totals[c] > 0)) return false;
  const double limit = GainLimit(work_bits);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const int c = mosaic ? MosaicColour(bayer, x, y) : 0;
      // A pixel that summed to zero counts as 1, which avoids dividing by zero.
      const double v = sum[i] ? sum[i] : 1.0;
      // The limit is applied before the cast because converting a double too large for uint32_t is
      // undefined.
      gain[i] = static_cast<uint32_t>(std::min(limit, totals[c] * 4096.0 / (v * counts[c])));
    }
  return true;
}

template <typename T>
void AverageDarkFrame(size_t count, const uint32_t* sum, uint32_t frames, T* dark) {
  // Zero frames count as one, so the division is always defined.
  const uint32_t n = std::max<uint32_t>(frames, 1);
  for (size_t i = 0; i < count; ++i) dark[i] = static_cast<T>(sum[i] / n);
}

// The first sweep finds each colour's mean, the second lists pixels well above it in row order.
// Both leave out two pixels at each edge.
template <typename T>
std::vector<HotPixel> FindHotPixels(const T* dark, int width, int height, int bayer,
                                    uint32_t work_bits) {
  std::vector<HotPixel> hot;
  if (width <= 4 || height <= 4) return hot;
  const bool mosaic = bayer >= 0 && bayer <= 3;
  // Brings deeper samples to an 8-bit scale so that the fixed limits 64 and 16 suit every depth;
  // at 12 bits the divisor is 16.
  const double scale = work_bits > 8 ? static_cast<double>(1u << (work_bits - 8)) : 1.0;
  double sums[3] = {}, counts[3] = {};
  for (int y = 2; y < height - 2; ++y)
    for (int x = 2; x < width - 2; ++x) {
      const int c = mosaic ? MosaicColour(bayer, x, y) : 0;
      sums[c] += dark[static_cast<size_t>(y) * width + x];
      counts[c] += 1;
    }
  double means[3];
  for (int c = 0; c < 3; ++c) {
    // A monochrome frame divides by the whole frame's pixel count.
    const double n = mosaic ? counts[c] : static_cast<double>(width) * height;
    means[c] = n > 0 ? sums[c] / n / scale : 0.0;
    // A mean above 64, or 1024 at 12 bits, yields an empty list for the whole frame, not just for
    // that colour.
    if (means[c] > 64) return hot;
  }
  for (int y = 2; y < height - 2; ++y)
    for (int x = 2; x < width - 2; ++x) {
      const int c = mosaic ? MosaicColour(bayer, x, y) : 0;
      // At 12 bits a pixel must exceed its colour's mean by more than 256 raw levels; exactly 256
      // is not enough.
      if (dark[static_cast<size_t>(y) * width + x] / scale > means[c] + 16)
        hot.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
    }
  return hot;
}

template <typename T>
void RepairHotPixels(const std::vector<HotPixel>& pixels, int width, int height, bool mono,
                     T* raw) {
  // In a mosaic the nearest pixels of the same colour along a row or column are two away, so a
  // distance of 1 would mix colours.
  const int d = mono ? 1 : 2;
  const auto at = [&](int x, int y) -> uint32_t { return raw[static_cast<size_t>(y) * width + x]; };
  for (const HotPixel& p : pixels) {
    const int x = p.x, y = p.y;
    // Pixels lacking one of the four neighbours stay as they are, which also keeps listed
    // positions outside the frame from being accessed.
    if (x < d || y < d || x + d >= width || y + d >= height) continue;
    // Repairs happen in place, so a later pixel in the list may average an already repaired
    // neighbour. The mean truncates: 10, 11, 12 and 14 give 11.
    raw[static_cast<size_t>(y) * width + x] =
        static_cast<T>((at(x - d, y) + at(x + d, y) + at(x, y - d) + at(x, y + d)) >> 2);
  }
}

// The templates are defined only in this source file, so a new one called from elsewhere needs a
// line here or linking fails.
#define ZECAM_INSTANTIATE_FIELD(T)                                                        \
  template void PL_ApplyFfc<T>(size_t, T*, uint32_t, const uint32_t*, bool);              \
  template bool PL_ApplyFfcForm<T>(KernelForm, size_t, T*, uint32_t, const uint32_t*);    \
  template void PL_ApplyDfc<T>(size_t, T*, const T*, bool);                               \
  template bool PL_ApplyDfcForm<T>(KernelForm, size_t, T*, const T*);                     \
  template void PL_ApplyFfcDfc<T>(size_t, T*, uint32_t, const uint32_t*, const T*, bool); \
  template bool PL_ApplyFfcDfcForm<T>(KernelForm, size_t, T*, uint32_t, const uint32_t*,  \
                                      const T*);                                          \
  template void AccumulateField<T>(size_t, const T*, uint32_t*);                          \
  template void AverageDarkFrame<T>(size_t, const uint32_t*, uint32_t, T*);               \
  template std::vector<HotPixel> FindHotPixels<T>(const T*, int, int, int, uint32_t);     \
  template void RepairHotPixels<T>(const std::vector<HotPixel>&, int, int, bool, T*);
ZECAM_INSTANTIATE_FIELD(uint8_t)
ZECAM_INSTANTIATE_FIELD(uint16_t)
#undef ZECAM_INSTANTIATE_FIELD

}  // namespace zecam
