// White and black balance computations and the raw gain tables.

#include "pipeline/balance.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "api/clamp.h"
#include "api/implcfg.h"
#include "api/log.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/pl_tables.h"

namespace zecam {
namespace {

// Turns colour sums measured on a frame into white-balance gains or black offsets, and turns the
// gains into lookup tables for raw samples. A one-push white balance goes from channel means to
// red and blue gains relative to green, then through the temperature model or a rescaling to 128,
// and ends in `wbGain`, the tables and the configuration. `wbLock` covers the gains and the table
// rebuild, and `settingsLock` is taken inside it, so code needing both must keep that order.
// PL_NotifyWhiteBalance reports what is stored and therefore belongs after the computation.
constexpr int32_t kUnitGain = 256;
constexpr int32_t kRgbNeutral = 128;

// Chromaticity x of white light at `t` kelvin: the daylight locus from
// 4000 K up, below it a curve that continues towards incandescent light.
double DaylightX(double t) {
  const double t2 = t * t, t3 = t2 * t;
  // The powers of `t` are divisors, so `t` must not be 0; the callers here stay within
  // kTempMin..kTempMax. At 6503 K the middle curve gives x of about 0.3127.
  if (t <= 4000) return 274750000.0 / t3 - 985980.0 / t2 + 1174.44 / t + 0.145986;
  if (t <= 7000) return -4607000000.0 / t3 + 2967800.0 / t2 + 99.11 / t + 0.244063;
  return -2006400000.0 / t3 + 1901800.0 / t2 + 247.48 / t + 0.23704;
}

// trunc(v) when it is a whole number of gains a signed 32-bit integer
// holds; 0 for anything else (NaN and infinities included).
int32_t TruncGain(double v) {
  return (v > -2147483648.0 && v < 2147483648.0) ? static_cast<int32_t>(v) : 0;
}

}  // namespace

Rgb DaylightWhiteRgb(double kelvin) {
  const double x = DaylightX(kelvin);
  const double y = -3 * x * x + 2.87 * x - 0.275;
  // Scales the colour so that its luminance Y is 1, which is why the middle term of the three sums
  // below is a plain constant.
  const double X = x / y, Z = (1 - x - y) / y;
  const double r = 3.24071 * X - 1.53726 - 0.498571 * Z;
  const double g = -0.969258 * X + 1.87599 + 0.0415557 * Z;
  const double b = 0.0556352 * X - 0.203996 + 1.05707 * Z;
  const double m = std::max({std::max(r, 0.0), g, b});
  return Rgb{r / m, g / m, b / m};
}

void TempTintToGains(int32_t temp, int32_t tint, int32_t gains[3]) {
  if (temp == kNeutralTemp && tint == kNeutralTint) {
    gains[0] = gains[1] = gains[2] = kUnitGain;
    return;
  }
  temp = Clamp(temp, kTempMin, kTempMax);
  tint = Clamp(tint, kTintMin, kTintMax);
  const Rgb c = DaylightWhiteRgb(temp);
  gains[0] = TruncGain(kUnitGain / c.r);
  // Dividing `c.g` by tint / 1000 multiplies the green gain by it: at the same temperature, tint
  // 2000 gives about twice the green gain of tint 1000.
  gains[1] = TruncGain(kUnitGain / (c.g / (tint / 1000.0)));
  gains[2] = TruncGain(kUnitGain / c.b);
}

TempTint GainsToTempTint(int32_t r, int32_t g, int32_t b) {
  TempTint out;
  // Tested before the check for positive gains, so three equal gains give the neutral result
  // whatever their value.
  if (r == g && g == b) return out;
  if (r <= 0 || g <= 0 || b <= 0) {
    out.inRange = false;
    return out;
  }
  // Reciprocal gains are the colour of the light. Gains 512, 256, 256 give 0.5, 1, 1; dividing by
  // the smallest makes that 1, 2, 2, so the blue-to-red ratio is 2.
  const double k = std::min({256.0 / r, 256.0 / g, 256.0 / b});
  const double rel_r = 256.0 / r / k, rel_g = 256.0 / g / k, rel_b = 256.0 / b / k;
  const double ratio = rel_b / rel_r;
  // 8500 is the midpoint of the temperature range, so the first probe is already a bisection step.
  double low = kTempMin, high = kTempMax, t = 8500;
  Rgb c{};
  do {
    c = DaylightWhiteRgb(t);
    // Light gets bluer as the temperature rises, so a ratio below the model's means that the
    // answer lies under `t`. Eleven rounds shrink the 13000 K span to about 6 K.
    if (ratio < c.b / c.r)
      high = t;
    else
      low = t;
    t = (low + high) / 2;
  } while (high - low > 10);
  // `t` never leaves the range, so a ratio beyond the model ends close to one limit and the tint
  // decides `inRange`.
  out.temp = TruncGain(t);
  // `c` belongs to the last probed temperature, one end of the final bracket, a few kelvin from
  // `t`. A tint that is no usable number truncates to 0, below kTintMin, and so counts as out of
  // range.
  out.tint = TruncGain(c.g / c.r / (rel_g / rel_r) * 1000);
  out.inRange =
      out.temp >= kTempMin && out.temp <= kTempMax && out.tint >= kTintMin && out.tint <= kTintMax;
  return out;
}

void SettleTempTint(TempTint* measured, int32_t r, int32_t b, int32_t gains[3]) {
  if (measured->inRange) {
    gains[0] = r;
    gains[1] = kUnitGain;
    gains[2] = b;
    return;
  }
  // The limited pair is written back before the gains are computed, so the stored values and the
  // gains agree: tint 3000 is kept as 2500 and the gains follow from 2500.
  measured->temp = Clamp(measured->temp, kTempMin, kTempMax);
  measured->tint = Clamp(measured->tint, kTintMin, kTintMax);
  TempTintToGains(measured->temp, measured->tint, gains);
}

template <typename T>
std::shared_ptr<PlWbTables<T>> IdentityWbTables() {
  // The three channel tables lie one after another in a single array: the entry for channel c and
  // sample v is at c * n + v.
  constexpr size_t n = kTableEntries<T>;
  auto tables = std::make_shared<PlWbTables<T>>();
  tables->lut.resize(3 * n);
  for (size_t c = 0; c < 3; ++c)
    for (size_t v = 0; v < n; ++v) tables->lut[c * n + v] = static_cast<T>(v);
  return tables;
}

namespace {

// Builds and publishes the tables for the engine's current gains; the
// caller holds `wbLock`, so concurrent rebuilds publish in the order their
// gains were set.
template <typename T>
void UpdateWbGainLocked(PlEngine<T>& e) ZECAM_REQUIRES(e.wbLock) {
  constexpr size_t n = kTableEntries<T>;
  // Widened to 64 bits before multiplying, as the product of two 32-bit gains may not fit in 32
  // bits.
  const int64_t products[3] = {int64_t{e.wbGain[0]} * e.initWbGain[0],
                               int64_t{e.wbGain[1]} * e.initWbGain[1],
                               int64_t{e.wbGain[2]} * e.initWbGain[2]};
  const bool isp = (e.ModelFlags() & kModelIsp) != 0;
  int32_t isp_gains[3] = {kUnitGain, kUnitGain, kUnitGain};
  const int64_t smallest = std::min({products[0], products[1], products[2]});
  const bool equal = products[0] == products[1] && products[1] == products[2];
  std::shared_ptr<PlWbTables<T>> tables;
  // A smallest product of 0 would be a zero divisor for the slopes below, and a negative one would
  // flip their signs.
  if (equal || smallest <= 0) {
    tables = IdentityWbTables<T>();
  } else {
    tables = std::make_shared<PlWbTables<T>>();
    tables->lut.resize(3 * n);
    const double max = e.MaxSample();
    for (size_t c = 0; c < 3; ++c) {
      // Products 200, 100, 150 give slopes 2, 1, 1.5, so sample 100 maps to 200, 100, 150. Results
      // above the largest sample are held there, since the cast to T could not represent every
      // larger value.
      const double slope = static_cast<double>(products[c]) / static_cast<double>(smallest);
      T* table = tables->lut.data() + c * n;
      for (size_t v = 0; v < n; ++v) {
        const double value = slope * static_cast<double>(v);
        table[v] = static_cast<T>(value > max ? max : value);
      }
    }
    tables->active = 1;
    int64_t scaled[3];
    for (int c = 0; c < 3; ++c) scaled[c] = products[c] * kUnitGain / smallest;
    // The same products give 512, 256, 384 for the processor. If one gain exceeds 16 bits, all
    // three stay at 256, because limiting just one would shift the colour.
    if (std::max({scaled[0], scaled[1], scaled[2]}) <= 0xFFFF)
      for (int c = 0; c < 3; ++c) isp_gains[c] = static_cast<int32_t>(scaled[c]);
  }
  // Reached only once the set is complete. The pointer is to const data, so a later change of
  // gains builds new tables instead of editing these.
  e.tables.Publish(&PlTableSet<T>::wb, std::shared_ptr<const PlWbTables<T>>(std::move(tables)));
  // Also runs when the tables are the identity; the processor then gets 256 three times, which
  // replaces gains it was given earlier.
  if (isp && e.host) e.host->IspWhiteBalance(isp_gains);
}

}  // namespace

template <typename T>
void PL_UpdateWbGain(PlEngine<T>& e) {
  MutexLock lock(e.wbLock);
  try {
    // Running out of memory while building skips the publishing, so the earlier tables stay in use
    // although `wbGain` already holds the new gains.
    UpdateWbGainLocked(e);
  } catch (const std::bad_alloc&) {
    ZLOG_ERROR("%s: no memory for the gain tables", "PL_UpdateWbGain");
  }
}

template <typename T>
void PL_WbFromChannelSums(PlEngine<T>& e, uint32_t count_r, uint32_t count_g, uint32_t count_b,
                          double sum_r, double sum_g, double sum_b) {
  // Ratios are judged in double before anything becomes an integer, so that
  // a zero count or a dark channel gives neutral gains and never a NaN.
  int32_t gain_r = kUnitGain, gain_b = kUnitGain;
  if (count_r && count_g && count_b) {
    const double mean_r = sum_r / count_r, mean_g = sum_g / count_g, mean_b = sum_b / count_b;
    constexpr double kDark = 1.0 / (1 << 23);
    // A dark red or blue mean swaps red for a tiny value, which normally pushes `ratio_r` past the
    // limit in `usable` and so leaves both gains neutral.
    const double red = (mean_r <= kDark || mean_b <= kDark) ? 1e-10 : mean_r;
    const double target = mean_g * e.initWbGain[1];
    // The initial gains are factored in because the tables multiply them in again. With all of
    // them at 256, means of 50, 100, 80 give 25600 / 50 = 512 for red and 320 for blue.
    const double ratio_r = target / (red * e.initWbGain[0] / 256);
    const double ratio_b = target / (mean_b * e.initWbGain[2] / 256);
    // NaN fails both comparisons, and the lower bound keeps the truncated gain from becoming 0.
    const auto usable = [](double ratio) { return ratio >= 1 && ratio < 2147483648.0; };
    if (usable(ratio_r) && usable(ratio_b)) {
      gain_r = static_cast<int32_t>(ratio_r);
      gain_b = static_cast<int32_t>(ratio_b);
    }
  }
  // Held to the end of the function, so the gains, the tables and the stored configuration come
  // from the same measurement.
  MutexLock lock(e.wbLock);
  if (TempTintMode(e)) {
    TempTint measured = GainsToTempTint(gain_r, kUnitGain, gain_b);
    int32_t gains[3];
    SettleTempTint(&measured, gain_r, gain_b, gains);
    std::copy(gains, gains + 3, e.wbGain);
    {
      // Callers copy the whole settings block under this lock.
      MutexLock settings(e.settingsLock);
      e.settings.wbTemp = static_cast<uint32_t>(measured.temp);
      e.settings.wbTint = static_cast<uint32_t>(measured.tint);
    }
    ZLOG_DEBUG("%s: %d, %d -> %d, %d, %d", "PL_WbFromChannelSums", measured.temp, measured.tint,
               gains[0], gains[1], gains[2]);
  } else if (gain_r == kUnitGain && gain_b == kUnitGain) {
    std::fill(e.wbGain, e.wbGain + 3, kRgbNeutral);
  } else {
    const int64_t top = std::max({gain_r, kUnitGain, gain_b});
    const int64_t half = top / 2;
    const int64_t measured[3] = {gain_r, kUnitGain, gain_b};
    for (int c = 0; c < 3; ++c) {
      // Scales the largest gain to 128 and rounds to nearest: 512, 256, 320 become 128, 64, 80,
      // which the configuration stores as 0, -64, -48.
      const int64_t v = (measured[c] * kRgbNeutral + half) / top;
      e.wbGain[c] = static_cast<int32_t>(v);
    }
    ZLOG_DEBUG("%s: %d, %d, %d", "PL_WbFromChannelSums", e.wbGain[0], e.wbGain[1], e.wbGain[2]);
  }
  try {
    UpdateWbGainLocked(e);
  } catch (const std::bad_alloc&) {
    ZLOG_ERROR("%s: no memory for the gain tables", "PL_WbFromChannelSums");
  }
  if (!e.config) return;
  if (TempTintMode(e)) {
    e.config->PutInt("WhiteBalanceTemp", static_cast<int32_t>(e.settings.wbTemp));
    e.config->PutInt("WhiteBalanceTint", static_cast<int32_t>(e.settings.wbTint));
  } else {
    e.config->PutInt("WBGainR", e.wbGain[0] - kRgbNeutral);
    e.config->PutInt("WBGainG", e.wbGain[1] - kRgbNeutral);
    e.config->PutInt("WBGainB", e.wbGain[2] - kRgbNeutral);
  }
}

template <typename T>
void PL_BlackBalanceFromSums(PlEngine<T>& e, uint32_t count_r, uint32_t count_g, uint32_t count_b,
                             double sum_r, double sum_g, double sum_b) {
  const uint32_t counts[3] = {count_r, count_g, count_b};
  const double sums[3] = {sum_r, sum_g, sum_b};
  const double max = e.MaxSample();
  uint16_t black[3];
  {
    // A caller reads and sets the offsets meanwhile.
    MutexLock lock(e.settingsLock);
    for (int c = 0; c < 3; ++c) {
      if (!counts[c]) continue;  // no sample of this colour: keep its offset
      const double mean = sums[c] / counts[c];
      // Sums from the camera's statistics block may be anything; the offset
      // stays a sample value.
      e.settings.blackBalance[c] = static_cast<uint16_t>(mean > 0 ? std::min(mean, max) : 0.0);
    }
    // The copy lets the host be called after the lock is released, with three offsets from one
    // moment.
    std::copy_n(e.settings.blackBalance, 3, black);
  }
  if (e.hasIsp && e.host) e.host->IspBlackBalance(black);
}

template <typename T>
void PL_NotifyWhiteBalance(PlEngine<T>& e) {
  if (!e.host) return;
  // A caller sets the white balance meanwhile, under the same lock.
  int32_t temp, tint, gains[3];
  {
    MutexLock lock(e.wbLock);
    // PL_WbFromChannelSums writes these two settings while holding `wbLock`, so this lock is
    // enough to read a matching pair. The host is called after its release and does not run under
    // it.
    temp = static_cast<int32_t>(e.settings.wbTemp);
    tint = static_cast<int32_t>(e.settings.wbTint);
    std::copy(e.wbGain, e.wbGain + 3, gains);
  }
  if (TempTintMode(e))
    e.host->AwbTempTintDone(temp, tint);
  else
    e.host->AwbGainsDone(gains);
}

#define ZECAM_INSTANTIATE_BALANCE(T)                                                           \
  template std::shared_ptr<PlWbTables<T>> IdentityWbTables<T>();                               \
  template void PL_WbFromChannelSums<T>(PlEngine<T>&, uint32_t, uint32_t, uint32_t, double,    \
                                        double, double);                                       \
  template void PL_BlackBalanceFromSums<T>(PlEngine<T>&, uint32_t, uint32_t, uint32_t, double, \
                                           double, double);                                    \
  template void PL_NotifyWhiteBalance<T>(PlEngine<T>&);                                        \
  template void PL_UpdateWbGain<T>(PlEngine<T>&);
// The template bodies are visible only in this source file, so other files link against these
// instantiations. A further sample type or public template needs its own entry here.
ZECAM_INSTANTIATE_BALANCE(uint8_t)
ZECAM_INSTANTIATE_BALANCE(uint16_t)
#undef ZECAM_INSTANTIATE_BALANCE

}  // namespace zecam
