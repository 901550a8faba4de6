// White and black balance: the colour-temperature model, the one-push
// results, and the raw white-balance gain tables.
//
// White balance keeps three channel gains, described either by a colour
// temperature and a tint (temperature/tint mode, gains with 256 = 1.0) or
// set directly (RGB-gain mode, 128 = neutral); the configuration's mode is
// chosen when the camera opens.  The temperature model follows the daylight
// locus into linear sRGB.  A one-push balance reduces a window of the frame
// to three counts and three sums (pl_one_push.h) and hands them here.
//
// The gains reach the raw mosaic through three tables whose slopes keep the
// smallest gain at 1 and raise the others; the tables are published whole
// (pl_tables.h), so a frame never sees a half-built set.
#ifndef ZECAM_PIPELINE_BALANCE_H
#define ZECAM_PIPELINE_BALANCE_H

#include <cstdint>
#include <memory>

#include "pipeline/pl_engine.h"
#include "pipeline/pl_tables.h"

namespace zecam {

// Neutral temperature and tint, and their ranges.
constexpr int32_t kNeutralTemp = 6503;
constexpr int32_t kNeutralTint = 1000;
constexpr int32_t kTempMin = 2000, kTempMax = 15000;
constexpr int32_t kTintMin = 200, kTintMax = 2500;

struct Rgb {
  double r, g, b;
};

// The linear sRGB colour of daylight at `kelvin`, scaled so that its
// largest component is 1.
Rgb DaylightWhiteRgb(double kelvin);

// Gains (256 = 1.0) that make light of `temp` kelvin grey, the green gain
// divided by `tint` / 1000.  6503 K with tint 1000 gives exactly 256 each;
// other values are first limited to 2000..15000 K and 200..2500.
void TempTintToGains(int32_t temp, int32_t tint, int32_t gains[3]);

struct TempTint {
  int32_t temp = kNeutralTemp;
  int32_t tint = kNeutralTint;
  bool inRange = true;
};

// The temperature and tint whose gains have the ratios of `r`, `g`, `b`:
// a bisection on the temperature for the red-to-blue ratio, then the tint
// from green.  Equal gains give 6503 K and 1000.  A gain of 0 or less has no
// temperature: 6503 K and 1000, out of range.
TempTint GainsToTempTint(int32_t r, int32_t g, int32_t b);

// Temperature/tint mode: the gains that a measured (`r`, 256, `b`) turns
// into.  A measurement in range keeps its gains; otherwise temperature and
// tint are limited to their ranges and the gains recomputed from them.
// `measured` gives the temperature and tint that are stored.
void SettleTempTint(TempTint* measured, int32_t r, int32_t b, int32_t gains[3]);

// One-push white balance from the window's pixel counts and sample sums
// (red, green, blue whatever the byte order).  Sets `wbGain` (and in
// temperature/tint mode `wbTemp` and `wbTint`), rebuilds the gain tables and
// writes the result to the configuration.  Zero counts, a dark channel or a
// ratio beyond 32 bits give neutral gains.
template <typename T>
void PL_WbFromChannelSums(PlEngine<T>& engine, uint32_t count_r, uint32_t count_g, uint32_t count_b,
                          double sum_r, double sum_g, double sum_b);

// One-push black balance: each colour's offset is the truncated mean of its
// samples, limited to the engine's sample range; a colour without samples
// keeps its offset.  On models whose processor applies black balance the
// offsets are handed to it.
template <typename T>
void PL_BlackBalanceFromSums(PlEngine<T>& engine, uint32_t count_r, uint32_t count_g,
                             uint32_t count_b, double sum_r, double sum_g, double sum_b);

// Reports a finished one-push white balance to the controller: temperature
// and tint, or the three gains in RGB-gain mode.
template <typename T>
void PL_NotifyWhiteBalance(PlEngine<T>& engine);

// Gain tables that change nothing, switched off.
template <typename T>
std::shared_ptr<PlWbTables<T>> IdentityWbTables();

// Rebuilds the raw white-balance tables from `wbGain` x `initWbGain` and
// publishes them; on models with an image-signal processor hands it the
// gains (256 = 1.0).  Equal products leave the tables off; a product of 0 or
// less makes them the identity.
template <typename T>
void PL_UpdateWbGain(PlEngine<T>& engine);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_BALANCE_H
