// The settings block of a processing engine.
//
// `PlSettings` holds every user setting of the image pipeline that travels
// with a preset: it is copied byte for byte into the engine part of a
// stored preset record (offsets 128 to 279 of the 344-byte record), so its
// layout is a stored format and every byte of it, padding included, is
// spelled out.  The three rectangles are kept in relative units: 1/10,000,000
// of the frame's width or height.
#ifndef ZECAM_PIPELINE_PL_SETTINGS_H
#define ZECAM_PIPELINE_PL_SETTINGS_H

#include <cstddef>
#include <cstdint>

#include "api/rect.h"

namespace zecam {

struct PlSettings {
  uint8_t pipelineFlags;  // bit 2: the caller's linear table is in force
  uint8_t aeTarget;
  uint16_t expoGain;  // analog gain, percent
  int32_t aeEnable;   // 0 off, 1 continuous, 2 once
  uint32_t expoTime;  // microseconds
  int32_t hue;
  int32_t saturation;
  int32_t brightness;
  int32_t contrast;
  int32_t gamma;
  uint8_t chrome;  // grey output
  uint8_t aePercent;
  uint8_t videoDemosaic;
  uint8_t stillDemosaic;
  uint8_t flip;  // bit 0 horizontal, bit 1 vertical
  uint8_t antiShutter;
  uint8_t pad0[2];
  // Temperature and tint, or in RGB-gain mode the packed gains: R in the low
  // and G in the high half of the first word, B in the second.
  uint32_t wbTemp;
  uint32_t wbTint;
  uint8_t levelLow[4];
  uint8_t levelHigh[4];
  Rect aeRect;
  Rect awbRect;
  uint8_t vignetEnable;
  uint8_t pad1[7];
  double vignetAmount;
  double vignetMidPoint;
  uint8_t lightFrequency;  // 0 60 Hz, 1 50 Hz, 2 DC
  uint8_t pad2[3];
  uint32_t procFlags;
  Rect abbRect;
  uint16_t blackBalance[3];
  uint8_t aePolicy;
  uint8_t pad3;
  uint32_t aeThreshold;
  uint8_t pad4[4];  // rounds the block to the 152 bytes of the record part
};

static_assert(sizeof(PlSettings) == 152, "the engine part of a preset record is 152 bytes");
static_assert(offsetof(PlSettings, wbTemp) == 40);
static_assert(offsetof(PlSettings, aeRect) == 56);
static_assert(offsetof(PlSettings, vignetAmount) == 96);
static_assert(offsetof(PlSettings, lightFrequency) == 112);
static_assert(offsetof(PlSettings, procFlags) == 116);
static_assert(offsetof(PlSettings, abbRect) == 120);
static_assert(offsetof(PlSettings, blackBalance) == 136);
static_assert(offsetof(PlSettings, aeThreshold) == 144);

// Bits of `procFlags`.
enum ProcFlag : uint32_t {
  kProcNegative = 1u << 0,
  kProcRotate90 = 1u << 3,
  kProcRotate180 = 1u << 4,
  kProcRotate270 = 1u << 5,
  kProcRotateMask = kProcRotate90 | kProcRotate180 | kProcRotate270,
  kProcCgBit0 = 1u << 6,
  kProcCurve1 = 1u << 7,
  kProcCurve2 = 1u << 8,
  kProcCurveMask = kProcCurve1 | kProcCurve2,
  kProcCgBit1 = 1u << 9,
  kProcHotPixelRepair = 1u << 12,
  kProcLowNoise = 1u << 14,
  kProcUsmShift = 20,
  kProcUsmMask = 0x1FFu << kProcUsmShift,
};

constexpr uint8_t kPipelineLinear = 1u << 2;

// Defaults and ranges of the settings.
constexpr int32_t kRelativeFull = 10000000;
constexpr Rect kDefaultRelativeRect{4000000, 4000000, 6000000, 6000000};
constexpr uint8_t kAeTargetDefault = 120, kAeTargetMin = 16, kAeTargetMax = 220;
constexpr int32_t kHueMin = -180, kHueMax = 180;
constexpr int32_t kSaturationDefault = 128, kSaturationMax = 255;
constexpr int32_t kBrightnessMin = -64, kBrightnessMax = 64;
constexpr int32_t kContrastMin = -100, kContrastMax = 100;
constexpr int32_t kGammaDefault = 100, kGammaMin = 20, kGammaMax = 180;
constexpr uint32_t kWbTempDefault = 6503, kWbTempMin = 2000, kWbTempMax = 15000;
constexpr uint32_t kWbTintDefault = 1000, kWbTintMin = 200, kWbTintMax = 2500;
constexpr int32_t kWbGainNeutral = 128;
constexpr double kVignetAmountMax = 100.0, kVignetMidPointDefault = 0.125,
                 kVignetMidPointMax = 0.25;
constexpr uint8_t kLightFrequencyDc = 2;
constexpr uint8_t kAePolicyDefault = 1;
constexpr uint32_t kAeThresholdDefault = 5;
constexpr uint32_t kUsmStrengthMax = 500;

}  // namespace zecam

#endif  // ZECAM_PIPELINE_PL_SETTINGS_H
