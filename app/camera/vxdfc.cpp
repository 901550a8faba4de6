// Dark-field capture, hot pixels and correction of live frames.
#include "camera/vxdfc.h"

#include <immintrin.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "api/processor_features.h"
#include "pipeline/kernel_form.h"
#include "pipeline/prefetch.h"

namespace {

// Luminance weights as byte tables: no multiplication per pixel.
struct LumaTables {
  std::array<uint8_t, 256> red{}, green{}, blue{};
  LumaTables() {
    for (int i = 0; i < 256; ++i) {
      red[i] = static_cast<uint8_t>(i * 0.299);
      green[i] = static_cast<uint8_t>(i * 0.587);
      blue[i] = static_cast<uint8_t>(i * 0.114);
    }
  }
};

const LumaTables& lumaTables() {
  static const LumaTables tables;
  return tables;
}

// dst = max(0, dst − dark) over n bytes, written from the formula.
void subtractPlain(uint8_t* dst, const uint8_t* dark, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = dst[i] < dark[i] ? 0 : dst[i] - dark[i];
}

// How far ahead of the line in hand the AVX-512 form asks for both
// streams: on the processors measured with it (Zen 5) the lines come more
// slowly on their own than the subtraction takes them, and nearer than a
// few kilobytes they still come late.  The AVX2 form asks for nothing: on
// the AVX2-only processors measured (Zen 3) the two streams come in time
// on their own, and the requests only slowed them (floor over ours 0.92
// with them, 1.07 without).
constexpr size_t kDarkAhead = 4096;

// The same a line (64 bytes) at a time in two vectors of 32 bytes, each a
// saturating subtraction.
__attribute__((target("avx2"))) void subtractAvx2(uint8_t* dst, const uint8_t* dark, size_t n) {
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    for (size_t half = i; half < i + 64; half += 32) {
      auto* to = reinterpret_cast<__m256i*>(dst + half);
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dark + half));
      _mm256_storeu_si256(to, _mm256_subs_epu8(_mm256_loadu_si256(to), d));
    }
  }
  subtractPlain(dst + i, dark + i, n - i);
}

// A line at a time in one vector, both streams asked for kDarkAhead on.
__attribute__((target(ZECAM_AVX512_TARGET))) void subtractAvx512(uint8_t* dst,
                                                                 const uint8_t* dark, size_t n) {
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    zecam::PrefetchAhead(dst + i, kDarkAhead);
    zecam::PrefetchAhead(dark + i, kDarkAhead);
    const __m512i d = _mm512_loadu_si512(dark + i);
    _mm512_storeu_si512(dst + i, _mm512_subs_epu8(_mm512_loadu_si512(dst + i), d));
  }
  subtractPlain(dst + i, dark + i, n - i);
}

using Subtract = void (*)(uint8_t*, const uint8_t*, size_t);

Subtract subtractOf(DfcForm form) {
  switch (form) {
    case DfcForm::kAvx512:
      return subtractAvx512;
    case DfcForm::kAvx2:
      return subtractAvx2;
    case DfcForm::kPlain:
      break;
  }
  return subtractPlain;
}

Subtract fastestSubtract() {
  switch (zecam::FastestKernelForm(true, zecam::KernelForm::kAvx512)) {
    case zecam::KernelForm::kAvx512:
      return subtractOf(DfcForm::kAvx512);
    case zecam::KernelForm::kAvx2:
      return subtractOf(DfcForm::kAvx2);
    default:
      return subtractOf(DfcForm::kPlain);
  }
}

// sum += bytes over n values, eight at a time widened to 16 bits.
void addWidening(uint16_t* sum, const uint8_t* bytes, size_t n) {
  using Bytes8 = uint8_t __attribute__((vector_size(8)));
  using Words8 = uint16_t __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    Bytes8 b;
    Words8 w;
    std::memcpy(&b, bytes + i, 8);
    std::memcpy(&w, sum + i, 16);
    w += __builtin_convertvector(b, Words8);
    std::memcpy(sum + i, &w, 16);
  }
  for (; i < n; ++i) sum[i] = static_cast<uint16_t>(sum[i] + bytes[i]);
}

// Above this mean luminance the frame is not dark: no pixel is hot.
constexpr uint64_t kDarkMeanLimit = 64;
// A hot pixel stands more than this above the mean.
constexpr unsigned kHotMargin = 16;

}  // namespace

bool dfcFormAvailable(DfcForm form) {
  switch (form) {
    case DfcForm::kAvx512:
      return zecam::ProcessorHasAvx512();
    case DfcForm::kAvx2:
      return zecam::ProcessorHasAvx2();
    case DfcForm::kPlain:
      break;
  }
  return true;
}

bool subtractDark(DfcForm form, uint8_t* dst, const uint8_t* dark, size_t n) {
  if (!dfcFormAvailable(form)) return false;
  subtractOf(form)(dst, dark, n);
  return true;
}

void VxDfc::FreeDeleter::operator()(void* p) const { std::free(p); }

VxDfc::~VxDfc() = default;

bool VxDfc::initDfc(long width, long height, int frames, Callback callback, void* ctx) {
  if (isCapturing()) {
    // The running capture ends at its own size: its sums cannot describe a
    // frame of another one.
    finishDfcSum();
    return true;
  }
  if (width <= 0 || height <= 0 || frames < 1 || frames > kMaxFrames) return true;
  // 3 sums a pixel must be addressable.
  if (static_cast<unsigned long>(width) > SIZE_MAX / 6 / static_cast<unsigned long>(height))
    return true;
  if (width != width_ || height != height_) {
    // A dark frame of another size can never be applied again.
    dark_.reset();
    hotPixels_.clear();
  }
  width_ = width;
  height_ = height;
  callback_ = callback;
  ctx_ = ctx;
  sums_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  framesSummed_ = 0;
  framesToAverage_ = frames;
  return false;
}

bool VxDfc::dfcRender(const uint8_t* frame) {
  if (!isCapturing()) return true;
  if (!frame) return false;
  const size_t rowBytes = frameRowBytes();
  const size_t packed = static_cast<size_t>(width_) * 3;
  uint16_t* sum = sums_.data();
  for (long y = 0; y < height_; ++y, sum += packed)
    addWidening(sum, frame + static_cast<size_t>(y) * rowBytes, packed);
  ++framesSummed_;
  if (framesSummed_ < framesToAverage_) {
    if (callback_) callback_(ctx_, framesSummed_, framesToAverage_, nullptr);
  } else {
    finishDfcSum();
  }
  return false;
}

void VxDfc::finishDfcSum() {
  if (framesSummed_ > 0 && !sums_.empty()) {
    Bytes dark(static_cast<uint8_t*>(std::malloc(darkBytes())));
    if (dark) {
      const unsigned n = framesSummed_;
      uint8_t* out = dark.get();
      for (size_t i = 0, count = sums_.size(); i < count; ++i)
        out[i] = static_cast<uint8_t>(sums_[i] / n);
      replaceDark(std::move(dark));
    }
  }
  std::vector<uint16_t>().swap(sums_);
  framesToAverage_ = 0;
  framesSummed_ = 0;
  // The receiver may replace the dark frame inside the call (the camera
  // does): nothing here reads it afterwards.
  if (dark_ && callback_)
    callback_(ctx_, static_cast<int>(width_), static_cast<int>(height_), dark_.get());
}

void VxDfc::dfcData(uint8_t* data) {
  if (!data) return;
  replaceDark(Bytes(data));
}

void VxDfc::setDfcData(const uint8_t* data) {
  if (!data || width_ <= 0 || height_ <= 0) return;
  Bytes copy(static_cast<uint8_t*>(std::malloc(darkBytes())));
  if (!copy) return;
  std::memcpy(copy.get(), data, darkBytes());
  replaceDark(std::move(copy));
}

void VxDfc::replaceDark(Bytes data) {
  dark_ = std::move(data);
  findHotPixels();
}

void VxDfc::findHotPixels() {
  hotPixels_.clear();
  if (!dark_ || height_ < 3 || width_ < 3) return;
  const LumaTables& t = lumaTables();
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  auto luma = [&t](const uint8_t* p) -> unsigned {
    return t.red[p[0]] + t.green[p[1]] + t.blue[p[2]];
  };
  // 64 bits: a bright full-size frame overflows 32.
  uint64_t sum = 0;
  for (long y = 1; y < height_ - 1; ++y) {
    const uint8_t* row = dark_.get() + static_cast<size_t>(y) * rowBytes;
    for (long x = 1; x < width_ - 1; ++x) sum += luma(row + x * 3);
  }
  const uint64_t mean = sum / (static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_));
  if (mean > kDarkMeanLimit) return;
  const unsigned limit = static_cast<unsigned>(mean) + kHotMargin;
  for (long y = 1; y < height_ - 1; ++y) {
    const uint8_t* row = dark_.get() + static_cast<size_t>(y) * rowBytes;
    for (long x = 1; x < width_ - 1; ++x) {
      if (luma(row + x * 3) > limit) {
        hotPixels_.push_back(x);
        hotPixels_.push_back(y);
      }
    }
  }
}

void VxDfc::dfc(uint8_t* frame) const {
  if (!frame || !dark_ || !enabled_ || isCapturing()) return;
  const size_t rowBytes = frameRowBytes();
  const size_t packed = static_cast<size_t>(width_) * 3;
  const Subtract subtract = fastestSubtract();
  // The hot pixels of a row are repaired once the row below has lost the
  // dark frame: their neighbours are then as after a pass over the whole
  // frame (the list runs in row order, so the rows above and the pixels on
  // the left are repaired already), and the three rows are still in the
  // cache.
  size_t hot = 0;
  const auto repairUpTo = [&](long row) {
    for (; hot + 1 < hotPixels_.size() && hotPixels_[hot + 1] <= row; hot += 2) {
      const size_t x = static_cast<size_t>(hotPixels_[hot]);
      const size_t y = static_cast<size_t>(hotPixels_[hot + 1]);
      uint8_t* p = frame + y * rowBytes + x * 3;
      for (int c = 0; c < 3; ++c) {
        const unsigned around =
            p[c - static_cast<ptrdiff_t>(rowBytes)] + p[c + rowBytes] + p[c - 3] + p[c + 3];
        p[c] = static_cast<uint8_t>(around >> 2);
      }
    }
  };
  const uint8_t* dark = dark_.get();
  for (long y = 0; y < height_; ++y, dark += packed) {
    subtract(frame + static_cast<size_t>(y) * rowBytes, dark, packed);
    repairUpTo(y - 1);
  }
  repairUpTo(height_ - 1);
}
