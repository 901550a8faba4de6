// Storing an engine's settings in the camera's configuration tree, the
// counterpart of `PL_LoadSettings`.

#include <cstdio>

#include "api/implcfg.h"
#include "pipeline/pl_engine_settings.h"

namespace zecam {
namespace {

// Writes an engine's settings into its configuration tree as separately named keys.
// PL_SaveSettings does nothing without an engine or a configuration tree, and it leaves out keys
// that the model, the colour mode or the engine's capabilities do not support. The regions start
// from the pixel rectangles in use: they are converted to relative units, put back into the
// settings block, then passed to PutRect. PutRect joins a prefix and an edge name, so "AE" with
// the left edge gives "AERectLeft".
void PutRect(Implcfg& cfg, const char* prefix, const Rect& r) {
  static constexpr const char* kEdges[4] = {"Left", "Top", "Right", "Bottom"};
  const int32_t edge[4] = {r.left, r.top, r.right, r.bottom};
  for (int i = 0; i < 4; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "%sRect%s", prefix, kEdges[i]);
    cfg.PutInt(key, edge[i]);
  }
}

}  // namespace

template <typename T>
void PL_SaveSettings(PlEngine<T>* e) {
  if (!e || !e->config) return;
  Implcfg& cfg = *e->config;
  PlSettings& s = e->settings;
  const bool colour = !e->IsMono();
  const uint64_t flags = e->ModelFlags();
  if (colour) {
    cfg.PutU8("VideoDemosaic", s.videoDemosaic);
    cfg.PutU8("StillDemosaic", s.stillDemosaic);
  }
  cfg.PutU8("AutoExposureTarget", s.aeTarget);
  cfg.PutInt("AutoExposureEnable", s.aeEnable);
  if (e->hasAePercent) cfg.PutU8("AePercent", s.aePercent);
  if (e->hasAntiShutter) cfg.PutU8("AntiShutterEffect", s.antiShutter);
  // Engines with an exposure table per resolution store the time under a key of its own for the
  // current resolution: index 2 gives "ExposureTime2". The others share the plain key.
  char expo_key[32];
  if (e->hasResExpoTable)
    std::snprintf(expo_key, sizeof expo_key, "ExposureTime%d", e->resolutionIndex);
  else
    std::snprintf(expo_key, sizeof expo_key, "ExposureTime");
  cfg.PutU32(expo_key, s.expoTime);
  cfg.PutU16("ExposureAGain", s.expoGain);
  if (colour) {
    if (TempTintMode(*e)) {
      cfg.PutInt("WhiteBalanceTemp", static_cast<int32_t>(s.wbTemp));
      cfg.PutInt("WhiteBalanceTint", static_cast<int32_t>(s.wbTint));
    } else {
      // Gains are stored as offsets from the neutral 128, so a gain of 200 is written as 72 and a
      // gain of 100 as -28. Code that reads these keys has to add 128 again.
      cfg.PutInt("WBGainR", e->wbGain[0] - kWbGainNeutral);
      cfg.PutInt("WBGainG", e->wbGain[1] - kWbGainNeutral);
      cfg.PutInt("WBGainB", e->wbGain[2] - kWbGainNeutral);
    }
    cfg.PutInt("Hue", s.hue);
    cfg.PutInt("Saturation", s.saturation);
    cfg.PutInt("Brightness", s.brightness);
  }
  cfg.PutInt("Contrast", s.contrast);
  cfg.PutInt("Gamma", s.gamma);
  if (colour) cfg.PutU8("MonochromeEnable", s.chrome);
  cfg.PutU32("MirrorDirection", s.flip);
  cfg.PutU8("AePolicy", s.aePolicy);
  cfg.PutInt("AeThreshold", static_cast<int32_t>(s.aeThreshold));
  s.aeRect = PL_RectToRelative(*e, e->aeRectPx);
  s.awbRect = PL_RectToRelative(*e, e->awbRectPx);
  s.abbRect = PL_RectToRelative(*e, e->abbRectPx);
  PutRect(cfg, "AE", s.aeRect);
  PutRect(cfg, "AWB", s.awbRect);
  PutRect(cfg, "ABB", s.abbRect);
  cfg.PutU32("HZ50", s.lightFrequency);
  cfg.PutInt("Negative", (s.procFlags & kProcNegative) ? 1 : 0);
  if (flags & kModelLowNoise) cfg.PutInt("LowNoise", (s.procFlags & kProcLowNoise) ? 1 : 0);
  // PL_ApplySettings leaves at most one rotation bit set, so the order of these tests does not
  // matter for a block that came through it. No bit set gives 0.
  const uint32_t rotate = (s.procFlags & kProcRotate90)    ? 90
                          : (s.procFlags & kProcRotate180) ? 180
                          : (s.procFlags & kProcRotate270) ? 270
                                                           : 0;
  cfg.PutU32("Rotate", rotate);
  const uint32_t tone = (s.procFlags & kProcCurve1) ? 1 : (s.procFlags & kProcCurve2) ? 2 : 0;
  cfg.PutU32("ToneMapping", tone);
  // Joins the two separate flag bits into one level: bit 1 counts 2 and bit 0 counts 1.
  if (flags & kModelCg)
    cfg.PutU8("CG", static_cast<uint8_t>(((s.procFlags & kProcCgBit1) ? 2 : 0) |
                                         ((s.procFlags & kProcCgBit0) ? 1 : 0)));
  // The strength sits in nine bits from bit 20 up, so it is masked and shifted down to a plain
  // number.
  cfg.PutInt("USM", static_cast<int32_t>((s.procFlags & kProcUsmMask) >> kProcUsmShift));
}

template void PL_SaveSettings<uint8_t>(PlEngine<uint8_t>*);
template void PL_SaveSettings<uint16_t>(PlEngine<uint16_t>*);

}  // namespace zecam
