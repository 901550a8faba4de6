// The engine's level range: pairs, tables, automatic points; see the header.

#include "pipeline/level_range.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "api/log.h"

namespace zecam {

// Turns low/high pairs into lookup tables and can derive the pairs from histograms. Pairs are
// normalised, stored in the settings under settingsLock, then built into a fresh table set that is
// published whole. levelLock is taken first and held across both steps, so concurrent callers
// cannot store in one order and publish in the other. Automatic levels copy the histograms under
// histogramLock, release it, and then go through the same setter as manual ones.
void NormalizeLevelPairs(uint8_t low[4], uint8_t high[4]) {
  for (int c = 0; c < 4; ++c) {
    if (low[c] < high[c]) continue;
    low[c] = 0;
    high[c] = 255;
  }
}

template <typename T>
void BuildLevelTable(uint8_t low, uint8_t high, int bits, T* table, size_t entries) {
  if (low >= high) {
    low = 0;
    high = 255;
  }
  const double max = static_cast<double>((1u << bits) - 1u);
  // The pair is given in 8-bit units and moved up to the working depth: a low of 16 becomes 256 at
  // 12 bits. `bits` must be at least 8, or the shift count would be negative.
  const int64_t black = int64_t{low} << (bits - 8);
  const double scale = 255.0 / (high - low);
  for (size_t v = 0; v < entries; ++v) {
    // Signed arithmetic lets inputs below black go negative and clamp to 0 instead of wrapping. At
    // 8 bits with the pair 16 and 235, input 100 gives 84 x 255 / 219 = 97.8, stored as 97, and
    // input 255 gives 278.3, limited to 255.
    const double x =
        static_cast<double>(std::max<int64_t>(0, static_cast<int64_t>(v) - black)) * scale;
    table[v] = static_cast<T>(x > max ? max : x);
  }
}

namespace {

// Builds the tables of the engine's present pairs and publishes them; the
// caller holds `levelLock`, so rebuilds publish in the order their values
// were set.
template <typename T>
void BuildLevelTablesLocked(PlEngine<T>& e) ZECAM_REQUIRES(e.levelLock) {
  uint8_t low[4], high[4];
  {
    // The pairs are copied out so that settingsLock is not held while four whole tables are
    // filled.
    MutexLock lock(e.settingsLock);
    std::copy_n(e.settings.levelLow, 4, low);
    std::copy_n(e.settings.levelHigh, 4, high);
  }
  NormalizeLevelPairs(low, high);
  constexpr size_t n = kTableEntries<T>;
  std::shared_ptr<PlLevelTables<T>> tables;
  try {
    // Built as a new object, not by editing the published one, which other holders may still be
    // reading. If memory runs out, nothing is published and the earlier tables stay.
    tables = std::make_shared<PlLevelTables<T>>();
    tables->lut.resize(4 * n);
  } catch (const std::bad_alloc&) {
    ZLOG_ERROR("%s: no memory for the level tables", "PL_BuildLevelTables");
    return;
  }
  // Grey first (channel 3), then output samples 0, 1, 2.
  static constexpr int kChannelOfTable[4] = {3, 0, 1, 2};
  bool identity = true;
  for (int t = 0; t < 4; ++t) {
    const int c = kChannelOfTable[t];
    BuildLevelTable(low[c], high[c], e.workBits, tables->lut.data() + t * n, n);
    // Only the exact pair 0 and 255 counts: black is then 0 and the factor 1, so the table returns
    // its input.
    identity = identity && low[c] == 0 && high[c] == 255;
  }
  tables->identity = identity ? 1 : 0;
  e.tables.Publish(&PlTableSet<T>::level, std::shared_ptr<const PlLevelTables<T>>(tables));
}

}  // namespace

template <typename T>
int PL_SetLevelRange(PlEngine<T>* e, const uint8_t low[4], const uint8_t high[4]) {
  if (!e) return 0;
  uint8_t l[4], h[4];
  std::copy_n(low, 4, l);
  std::copy_n(high, 4, h);
  NormalizeLevelPairs(l, h);
  MutexLock order(e->levelLock);
  {
    MutexLock lock(e->settingsLock);
    std::copy_n(l, 4, e->settings.levelLow);
    std::copy_n(h, 4, e->settings.levelHigh);
  }
  if (!(e->ModelFlags() & kModelLevelRangeHw)) BuildLevelTablesLocked(*e);
  return 1;
}

template <typename T>
void PL_BuildLevelTables(PlEngine<T>& e) {
  MutexLock order(e.levelLock);
  BuildLevelTablesLocked(e);
}

uint8_t HistogramLowPoint(const float h[256]) {
  constexpr double kShare = 0.006;
  float sum = 0;
  for (int i = 0; i < 255; ++i) {
    sum += h[i];
    // Looks one bin ahead and stops when adding it would move the sum further from 0.006. With
    // bins 0.002, 0.003 and 0.010, the sums are 0.002, 0.005 and 0.015, so the walk stops at i = 1
    // and returns 2. The comparison is strict, so empty bins are walked through, and an all-zero
    // histogram returns 0.
    const float next = sum + h[i + 1];
    if (std::fabs(static_cast<double>(next) - kShare) >
        std::fabs(static_cast<double>(sum) - kShare))
      return static_cast<uint8_t>(i + 1);
  }
  return 0;
}

uint8_t HistogramHighPoint(const float h[256]) {
  constexpr double kShare = 0.006;
  float sum = 0;
  for (int i = 255; i > 0; --i) {
    sum += h[i];
    const float next = sum + h[i - 1];
    if (std::fabs(static_cast<double>(next) - kShare) >
        std::fabs(static_cast<double>(sum) - kShare))
      return static_cast<uint8_t>(i - 1);
  }
  return 255;
}

template <typename T>
void PL_AutoLevelRange(PlEngine<T>& e) {
  float histograms[4][256];
  {
    MutexLock lock(e.histogramLock);
    std::copy_n(&e.histogramTables[0][0], 4 * 256, &histograms[0][0]);
  }
  // Starting from the opposite ends lets the first histogram replace both values. One all-zero
  // histogram yields 0 and 255 and so opens the range fully for all channels.
  uint8_t low = 255, high = 0;
  for (const auto& h : histograms) {
    low = std::min(low, HistogramLowPoint(h));
    high = std::max(high, HistogramHighPoint(h));
  }
  ZLOG_DEBUG("%s: %hhu, %hhu", "CalcLevelRangeAuto", low, high);
  const uint8_t lows[4] = {low, low, low, low};
  const uint8_t highs[4] = {high, high, high, high};
  // A frame whose pixels all fall in bin 128 gives low = high = 128, which the setter normalises
  // to 0 and 255.
  PL_SetLevelRange(&e, lows, highs);
}

template <typename T>
void PL_RequestAutoLevelRange(PlEngine<T>& e) {
  {
    MutexLock lock(e.histogramLock);
    // Any request beyond bit 0 (one frame only) counts every frame.
    const bool every_frame = (e.hooks.histogramCount & ~1u) != 0;
    // The request is recorded under the same lock that guards the test. The block ends before
    // PL_AutoLevelRange, which takes histogramLock itself.
    if (!every_frame) {
      e.autoLevelsDue = true;
      return;
    }
  }
  PL_AutoLevelRange(e);
}

template <typename T>
void PL_AutoLevelRangeDue(PlEngine<T>& e) {
  {
    MutexLock lock(e.histogramLock);
    if (!e.autoLevelsDue) return;
    // Cleared under the lock that tested it, so several requests made before one frame lead to a
    // single update.
    e.autoLevelsDue = false;
  }
  PL_AutoLevelRange(e);
}

#define ZECAM_INSTANTIATE_LEVELS(T)                                               \
  template void BuildLevelTable<T>(uint8_t, uint8_t, int, T*, size_t);            \
  template int PL_SetLevelRange<T>(PlEngine<T>*, const uint8_t*, const uint8_t*); \
  template void PL_BuildLevelTables<T>(PlEngine<T>&);                             \
  template void PL_AutoLevelRange<T>(PlEngine<T>&);                               \
  template void PL_RequestAutoLevelRange<T>(PlEngine<T>&);                        \
  template void PL_AutoLevelRangeDue<T>(PlEngine<T>&);
ZECAM_INSTANTIATE_LEVELS(uint8_t)
ZECAM_INSTANTIATE_LEVELS(uint16_t)
#undef ZECAM_INSTANTIATE_LEVELS

}  // namespace zecam
