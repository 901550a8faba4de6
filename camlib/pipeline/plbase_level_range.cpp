// The controller's level range: manual levels, the software automatic
// levels taken from the frame histograms, and, on models whose device has a
// level-range unit of its own, the device modes with their stored keys and
// the levels the device reports.
//
// Keys: "LevelRange" holds the mode as an unsigned 16-bit number (0, 2 or
// 65534 for -2), "LevelRangeLow" and "LevelRangeHigh" the four channels'
// values packed low byte first (Implcfg::PutLevelRange).

#include <algorithm>

#include "api/implcfg.h"
#include "api/log.h"
#include "pipeline/level_range.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

constexpr uint16_t kModeManual = 0;
constexpr uint16_t kModeAutoOnce = 1;         // the device computes them; its result is stored
constexpr uint16_t kModeAuto = 2;             // the device computes them on every frame
constexpr uint16_t kModeReset = 0xFFFE;       // -2: software levels, the device's at full range
constexpr uint16_t kModeRegionOnly = 0xFFFF;  // -1: only the region changes

void LowBytes(const uint16_t in[4], uint8_t out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(in[c]);
}

void Widen(const uint8_t in[4], uint16_t out[4]) { std::copy_n(in, 4, out); }

}  // namespace

HRESULT PlBase::put_LevelRange(const uint8_t low[4], const uint8_t high[4]) {
  return WithEngine([&](auto& e) { PL_SetLevelRange(&e, low, high); }) ? S_OK : E_UNEXPECTED;
}

HRESULT PlBase::SetLevelRangeV2(uint16_t mode, const Rect* roi, const uint16_t low[4],
                                const uint16_t high[4]) {
  if (!(ModelFlags() & kModelLevelRangeHw)) {
    if (mode == kModeAutoOnce) {
      CalcLevelRangeAuto();
      return S_OK;
    }
    if (mode != kModeManual) return E_INVALIDARG;
    if (!low || !high) return E_POINTER;
    uint8_t l[4], h[4];
    LowBytes(low, l);
    LowBytes(high, h);
    return put_LevelRange(l, h);
  }

  const bool manual = mode == kModeManual || mode == kModeReset;
  if (!manual && mode != kModeAutoOnce && mode != kModeAuto && mode != kModeRegionOnly)
    return E_INVALIDARG;
  if (manual && (!low || !high)) return E_POINTER;
  if (roi) {
    int width = 0, height = 0;
    OutputSize(&width, &height);
    if (roi->left < 0 || roi->top < 0 || roi->right > width || roi->bottom > height ||
        roi->right < roi->left || roi->bottom < roi->top)
      return E_INVALIDARG;
    levelRangeRoi = *roi;
  }

  if (mode == kModeRegionOnly)
    return DeviceWrite([&] { return PlbWriteLevelRange(mode, roi, nullptr, nullptr); });

  levelRangeMode = mode;
  if (!manual) {
    ZLOG_DEBUG("%s: %hu", "SetLevelRangeV2", mode);
    const HRESULT hr = DeviceWrite([&] { return PlbWriteLevelRange(mode, roi, nullptr, nullptr); });
    if (Failed(hr)) return hr;
    if (mode == kModeAutoOnce)
      levelRangeSaveCount = 0;
    else if (config)
      config->PutU16("LevelRange", mode);
    return hr;
  }

  uint8_t l[4], h[4];
  LowBytes(low, l);
  LowBytes(high, h);
  put_LevelRange(l, h);
  if (config) {
    config->PutU16("LevelRange", mode);
    config->PutLevelRange(low, high);
  }
  ZLOG_DEBUG("%s: %hu, low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)", "SetLevelRangeV2",
             mode, l[0], l[1], l[2], l[3], h[0], h[1], h[2], h[3]);
  return DeviceWrite([&] {
    if (mode == kModeReset) {
      // The software levels stay in force; the device's go back to the full
      // range.
      static constexpr uint16_t kZero[4] = {0, 0, 0, 0};
      static constexpr uint16_t kFull[4] = {255, 255, 255, 255};
      return PlbWriteLevelRange(0, roi, kZero, kFull);
    }
    uint16_t sent_low[4], sent_high[4];
    Widen(l, sent_low);
    Widen(h, sent_high);
    return PlbWriteLevelRange(0, roi, sent_low, sent_high);
  });
}

HRESULT PlBase::PlbWriteLevelRange(uint16_t mode, const Rect* roi, const uint16_t* low,
                                   const uint16_t* high) {
  if (!device) return E_UNEXPECTED;
  if (!roi && !levelRangeRoi.IsEmpty()) roi = &levelRangeRoi;
  return device->bWriteLevelRange(mode, roi, low, high);
}

void PlBase::CalcLevelRangeAuto() {
  WithEngine([](auto& e) { PL_RequestAutoLevelRange(e); });
}

void PlBase::SaveLevelRange(const uint8_t low[4], const uint8_t high[4]) {
  if (levelRangeMode.load() != kModeAutoOnce) return;
  if (static_cast<uint16_t>(levelRangeSaveCount.fetch_add(1) + 1) != 2) return;
  ZLOG_DEBUG("%s: low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)", "SaveLevelRange",
             low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]);
  if (!config) return;
  uint16_t l[4], h[4];
  Widen(low, l);
  Widen(high, h);
  config->PutU16("LevelRange", kModeManual);
  config->PutLevelRange(l, h);
}

void PlBase::PlbRestoreLevelRange() {
  if (!(ModelFlags() & kModelLevelRangeHw)) return;
  // The mode is stored as an unsigned 16-bit number; a stored -2 is taken
  // too.
  const int32_t stored = config ? config->GetIntOr("LevelRange", 0) : 0;
  uint16_t mode = kModeManual;
  if (stored == kModeAuto) mode = kModeAuto;
  if (stored == kModeReset || stored == -2) mode = kModeReset;
  levelRangeMode = mode;
  const uint32_t low_word = config ? config->Get<uint32_t>("LevelRangeLow", 0, 0, UINT32_MAX) : 0;
  const uint32_t high_word =
      config ? config->Get<uint32_t>("LevelRangeHigh", 0xFFFFFFFFu, 0, UINT32_MAX) : 0xFFFFFFFFu;
  // Full-range manual levels need nothing; the device modes are restored
  // whatever levels are stored.
  if (mode == kModeManual && low_word == 0 && high_word == 0xFFFFFFFFu) return;
  uint16_t low[4], high[4];
  for (int c = 0; c < 4; ++c) {
    low[c] = static_cast<uint8_t>(low_word >> (8 * c));
    high[c] = static_cast<uint8_t>(high_word >> (8 * c));
  }
  ZLOG_DEBUG("%s: levelrange = %hu, low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)",
             "InitPipeLineStep2", mode, low[0], low[1], low[2], low[3], high[0], high[1], high[2],
             high[3]);
  SetLevelRangeV2(mode, nullptr, low, high);
}

}  // namespace zecam
