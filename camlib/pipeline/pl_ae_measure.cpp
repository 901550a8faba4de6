// The brightness measurement of the automatic exposure.
//
// A frame is measured over the AE rectangle, or the device's own value is
// taken when it measures brightness itself.  Raw mosaic and monochrome
// formats (0 to 4) average their samples, scaled to 8 bits; cameras whose
// image processor appends a statistics block give three colour sums
// instead; packed YUV (6, 11) averages the luma bytes mapped to full range;
// the mosaics of formats 9 and 10 average their samples and take 3/2 of
// it.  Frame rows are stored bottom-up: rectangle row y is buffer row
// height - 1 - y.

#include "pipeline/pl_auto_exposure.h"

#include <algorithm>
#include <array>
#include <optional>

#include "api/log.h"
#include "pipeline/pixel_format.h"
#include "pipeline/pl_frame.h"

namespace zecam {
namespace {

constexpr int32_t kMaxBrightness = 255;
// Bytes of the three signed 64-bit colour sums at the start of the
// statistics block.
constexpr size_t kStatisticsBytes = 24;

int32_t ClampBrightness(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, kMaxBrightness));
}

// The measured frame: its size, the part of the AE rectangle inside it and
// the bytes of one row.
struct Area {
  int32_t width = 0, height = 0;
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  size_t row_bytes = 0;
  int64_t Pixels() const { return int64_t{x1 - x0} * (y1 - y0); }
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  // The buffer row of rectangle row y.
  size_t RowOffset(int32_t y) const { return static_cast<size_t>(height - 1 - y) * row_bytes; }
};

Area Clip(const Rect& r, int32_t width, int32_t height, size_t sample_bytes) {
  Area a;
  a.width = width;
  a.height = height;
  a.x0 = std::max(r.left, 0);
  a.x1 = std::min(r.right, width);
  a.y0 = std::max(r.top, 0);
  a.y1 = std::min(r.bottom, height);
  a.row_bytes = static_cast<size_t>(std::max(width, 0)) * sample_bytes;
  return a;
}

// True when the frame's bytes hold every row the area reads.
bool RowsPresent(const Area& a, const RawFrame& frame) {
  return frame.data && static_cast<uint64_t>(a.row_bytes) * static_cast<uint64_t>(a.height) <=
                           frame.size;
}

// The three colour sums of the statistics block behind `pixel_bytes` of
// pixel data, when the frame carries them.
std::optional<std::array<int64_t, 3>> StatisticsSums(const RawFrame& frame, size_t pixel_bytes) {
  if (!frame.data || pixel_bytes > frame.size) return std::nullopt;
  PlFrame<uint8_t> f;
  f.statistics = frame.data + pixel_bytes;
  f.statisticsBytes = frame.size - pixel_bytes;
  std::array<int64_t, 3> sums;
  if (!ReadStatistics(f, 0, sums.data(), kStatisticsBytes)) return std::nullopt;
  return sums;
}

int64_t Weighted(int64_t r, int64_t g, int64_t b) {
  return static_cast<int64_t>(static_cast<double>(r) * 0.299 + static_cast<double>(g) * 0.587 +
                              static_cast<double>(b) * 0.114);
}

// The weighted statistics sums over the area; each sum is first divided by
// 2^`shift` (samples wider than 8 bits).
int64_t WeightedSums(const std::array<int64_t, 3>& s, int shift, int64_t pixels) {
  const int64_t d = int64_t{1} << shift;
  return Weighted(s[0] / d, s[1] / d, s[2] / d) / pixels;
}

// Sum of the samples of the area, each shifted right by `shift`.
template <typename T>
uint64_t SampleSum(const RawFrame& frame, const Area& a, int shift) {
  uint64_t sum = 0;
  for (int32_t y = a.y0; y < a.y1; ++y) {
    const T* row = reinterpret_cast<const T*>(frame.data + a.RowOffset(y));
    uint64_t row_sum = 0;
    for (int32_t x = a.x0; x < a.x1; ++x) row_sum += row[x] >> shift;
    sum += row_sum;
  }
  return sum;
}

// Formats 0 to 4: one sample a pixel.
template <typename T>
std::optional<int32_t> MeasureRaw(const PlEngine<T>& e, const RawFrame& frame, const Area& a) {
  constexpr bool kWide = sizeof(T) == 2;
  if (a.Empty()) {
    if (kWide)
      ZLOG_DEBUG("%s: bad, w = %d, h = %d, rc = [%d, %d, %d, %d]", "GetAverageIntensityUshort",
                 a.width, a.height, a.x0, a.y0, a.x1, a.y1);
    return std::nullopt;
  }
  if (!RowsPresent(a, frame)) return std::nullopt;
  const int work_shift = e.workBits > 8 ? e.workBits - 8 : 0;
  int64_t value = 0;
  const std::optional<std::array<int64_t, 3>> sums =
      (e.ModelFlags() & kModelIsp) ? StatisticsSums(frame, a.row_bytes * a.height) : std::nullopt;
  if (sums) {
    ZLOG_DEBUG("%s: %lld, %lld, %lld", kWide ? "GetAverageIntensityUshort" : "GetAverageIntensityByte",
               static_cast<long long>((*sums)[0]), static_cast<long long>((*sums)[1]),
               static_cast<long long>((*sums)[2]));
    if (kWide) {
      value = WeightedSums(*sums, 0, a.Pixels()) / (int64_t{1} << work_shift);
    } else {
      value = WeightedSums(*sums, e.sensorBits > 8 ? e.sensorBits - 8 : 0, a.Pixels());
    }
  } else {
    value = static_cast<int64_t>(SampleSum<T>(frame, a, 0) / static_cast<uint64_t>(a.Pixels()));
    if (kWide) value >>= work_shift;
  }
  if (kWide)
    ZLOG_DEBUG("%s = %lld", "GetAverageIntensityUshort", static_cast<long long>(value));
  else
    ZLOG_DEBUG("%s = %u", "GetAverageIntensityByte", static_cast<unsigned>(ClampBrightness(value)));
  return ClampBrightness(value);
}

// Formats 6 and 11: packed YUV, two bytes a pixel.  Format 6 takes bytes 2
// and 3 of each four-byte group of two pixels, format 11 byte 1 of each
// pixel; each luma byte goes through the engine's video-range table.
template <typename T>
std::optional<int32_t> MeasureYuv(const PlEngine<T>& e, const RawFrame& frame, const Area& a) {
  if (a.Empty() || !RowsPresent(a, frame)) return std::nullopt;
  int64_t value = 0;
  const std::optional<std::array<int64_t, 3>> sums =
      (e.ModelFlags() & kModelIsp) ? StatisticsSums(frame, a.row_bytes * a.height) : std::nullopt;
  if (sums) {
    value = WeightedSums(*sums, e.sensorBits > 8 ? e.sensorBits - 8 : 0, a.Pixels());
  } else {
    int64_t sum = 0;
    for (int32_t y = a.y0; y < a.y1; ++y) {
      const uint8_t* row = frame.data + a.RowOffset(y);
      if (e.pixelFormat == 6) {
        // Groups begin at even pixels.
        for (int32_t x = a.x0 & ~1; x < a.x1 && x + 1 < a.width; x += 2)
          sum += e.videoRange[row[2 * x + 2]] + e.videoRange[row[2 * x + 3]];
      } else {
        for (int32_t x = a.x0; x < a.x1; ++x) sum += e.videoRange[row[2 * x + 1]];
      }
    }
    value = std::max<int64_t>(sum / a.Pixels(), 0);
  }
  ZLOG_DEBUG("%s = %llu", "GetAverageIntensityYuv", static_cast<unsigned long long>(value));
  return ClampBrightness(value);
}

// Formats 9 and 10: mosaics of one sample a pixel (format 10 in 16-bit
// samples, scaled to 8 bits), averaged and taken times 3/2.
template <typename T>
std::optional<int32_t> MeasureMosaic(const PlEngine<T>& e, const RawFrame& frame, const Area& a) {
  if (a.Empty() || !RowsPresent(a, frame)) return std::nullopt;
  const int shift = sizeof(T) == 2 && e.workBits > 8 ? e.workBits - 8 : 0;
  const uint64_t sum = SampleSum<T>(frame, a, shift);
  return ClampBrightness(static_cast<int64_t>(sum * 3 / 2 / static_cast<uint64_t>(a.Pixels())));
}

}  // namespace

template <typename T>
std::optional<int32_t> AeMeasure(const PlEngine<T>& e, const AeWindow& window,
                                 const RawFrame& frame, const Rect* roi) {
  if (e.hasAePercent) {
    const int32_t value =
        (window.percent == 0 || window.percent == 100) ? frame.brightness : frame.brightness_percent;
    if (value < 0) return std::nullopt;
    return ClampBrightness(value);
  }
  Rect r = window.rect;
  int32_t width = e.rawWidth, height = e.rawHeight;
  const uint8_t format = e.pixelFormat;
  const bool packed = format == 6 || format == 11 || format == 9 || format == 10;
  if (packed) {
    width = e.outWidth;
    height = e.outHeight;
  }
  if (roi) {
    if (!(roi->left <= r.left && r.right <= roi->right && roi->top <= r.top &&
          r.bottom <= roi->bottom)) {
      ZLOG_DEBUG("%s: bad roi, ae = [%d, %d, %d, %d], roi = [%d, %d, %d, %d]", "AutoExposure",
                 r.left, r.top, r.right, r.bottom, roi->left, roi->top, roi->right, roi->bottom);
      return std::nullopt;
    }
    r = Rect{r.left - roi->left, r.top - roi->top, r.right - roi->left, r.bottom - roi->top};
    width = roi->Width();
    height = roi->Height();
  }
  if (format <= 4) return MeasureRaw(e, frame, Clip(r, width, height, sizeof(T)));
  if (format == 6 || format == 11) return MeasureYuv(e, frame, Clip(r, width, height, 2));
  if (format == 9 || format == 10) return MeasureMosaic(e, frame, Clip(r, width, height, sizeof(T)));
  return std::nullopt;
}

template std::optional<int32_t> AeMeasure<uint8_t>(const PlEngine<uint8_t>&, const AeWindow&,
                                                   const RawFrame&, const Rect*);
template std::optional<int32_t> AeMeasure<uint16_t>(const PlEngine<uint16_t>&, const AeWindow&,
                                                    const RawFrame&, const Rect*);

}  // namespace zecam
