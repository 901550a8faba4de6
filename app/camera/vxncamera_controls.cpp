// The network back-end's controls: the value slots the dock wires to the
// panels, the default buttons and the white-balance region.
//
// Each value slot writes one library parameter and records the value in
// the current set whatever the camera answers; most tell the panels
// through `sendEvent`.
#include <algorithm>

#include "camera/vxlibloader.h"
#include "camera/vxncamera.h"
#include "shell/main.h"
#include "shell/vxutils.h"

namespace {

// The region defaults: a 320 x 240 region in the middle of the frame.
constexpr int kDefaultRegionWidth = 320;
// With the width above this only feeds the defaults of loadAuxRect; a region found in the settings
// or drawn by the user may have another size.
constexpr int kDefaultRegionHeight = 240;

}  // namespace

// --- Value slots -------------------------------------------------------------------------------

void VxNCamera::onExpTimeValueChanged(int value) {
  if (!handle) return;
  put(VEXONAM_PARA_EXPOTIME, value);
  // The value came from the panel, so only the label event goes back. onLightFrequencyClicked
  // sends eEvtExpoTime instead, for a time it has read from the camera.
  emit sendEvent(eEvtExpoTimeLabel, value);
  currentParams[eParamExpoTime].val = value;
}

void VxNCamera::onExpGainValueChanged(int value) {
  if (!handle) return;
  put(VEXONAM_PARA_AGAIN, value);
  emit sendEvent(eEvtGainLabel, value);
  currentParams[eParamExpoGain].val = value;
}

void VxNCamera::onExpTgtValueChanged(int value) {
  if (!handle) return;
  put(VEXONAM_PARA_EXPOTARGET, value);
  emit sendEvent(eEvtExpoTarget, value);
  currentParams[eParamAutoExpoTarget].val = value;
}

void VxNCamera::onAutoExpStateChanged(int state) {
  if (!handle) return;
  // Qt::Checked is 2, while the parameter and the set take 0 or 1, so the state is reduced first.
  // A partially checked box counts as off.
  const int on = state == Qt::Checked;
  put(VEXONAM_PARA_AEXPO, on);
  currentParams[eParamAutoExpo].val = on;
}

void VxNCamera::onLowLightCompStateChanged(int state) {
  if (!handle) return;
  const int on = state == Qt::Checked;
  put(VEXONAM_PARA_LOWLIGHT, on);
  currentParams[eParamExpoComp].val = on;
}

void VxNCamera::onSliderPressed() { expSliderHeld = true; }
void VxNCamera::onSliderReleased() { expSliderHeld = false; }

void VxNCamera::onCaptureImageClicked(bool) {
  if (handle) snapPending = true;
}

void VxNCamera::onAWBStateChanged(int state) {
  // A state equal to the one held ends here, so a panel that merely repeats the present state
  // causes no write and no further events.
  if (!handle || state == currentParams[eParamAutoWb].val) return;
  put(VEXONAM_PARA_AWB, state);
  currentParams[eParamAutoWb].val = state;
  emit sendEvent(eEvtAutoWhiteBalance, state);
  emit auxRectChanged();
}

// Only the camera is written: the automatic state in the set stays as it was, so onAWBStateChanged
// still compares against the old one.
void VxNCamera::onWBClicked(bool) {
  if (handle) put(VEXONAM_PARA_AWB, 1);
}

void VxNCamera::onWBTempValueChanged(int value) {
  if (!handle) return;
  // Automatic white balance owns the temperature.
  if (currentParams[eParamAutoWb].val == 0) put(VEXONAM_PARA_TEMP, value);
  // The label and the set follow the value even when the write above was left out.
  emit sendEvent(eEvtTemperature, value);
  currentParams[eParamWbTemp].val = value;
}

void VxNCamera::onWBTintValueChanged(int value) {
  if (!handle) return;
  put(VEXONAM_PARA_TINT, value);
  emit sendEvent(eEvtTint, value);
  currentParams[eParamWbTint].val = value;
}

void VxNCamera::onWBRValueChanged(int value) {
  if (!handle) return;
  put(VEXONAM_PARA_WBGAIN_R, value);
  emit sendEvent(eEvtRedGain, value);
  currentParams[eParamWbRed].val = value;
}

void VxNCamera::onWBGValueChanged(int value) {
  if (!handle) return;
  put(VEXONAM_PARA_WBGAIN_G, value);
  emit sendEvent(eEvtGreenGain, value);
  currentParams[eParamWbGreen].val = value;
}

void VxNCamera::onWBBValueChanged(int value) {
  if (!handle) return;
  put(VEXONAM_PARA_WBGAIN_B, value);
  emit sendEvent(eEvtBlueGain, value);
  currentParams[eParamWbBlue].val = value;
}

void VxNCamera::onHueValueChanged(int value) {
  if (!handle) return;
  put(VEXONAM_PARA_HUE, value);
  emit sendEvent(eEvtHue, value);
  currentParams[eParamHue].val = value;
}

void VxNCamera::onSatValueChanged(int value) {
  if (!handle) return;
  put(VEXONAM_PARA_SATURATION, value);
  emit sendEvent(eEvtSaturation, value);
  currentParams[eParamSaturation].val = value;
}

void VxNCamera::onBriValueChanged(int value) {
  if (!handle) return;
  put(VEXONAM_PARA_BRIGHTNESS, value);
  emit sendEvent(eEvtBrightness, value);
  currentParams[eParamBrightness].val = value;
}

void VxNCamera::onContrastValueChanged(int value) {
  if (!handle) return;
  put(VEXONAM_PARA_CONTRAST, value);
  emit sendEvent(eEvtContrast, value);
  currentParams[eParamContrast].val = value;
}

void VxNCamera::onGammaValueChanged(int value) {
  if (!handle) return;
  put(VEXONAM_PARA_GAMMA, value);
  emit sendEvent(eEvtGamma, value);
  currentParams[eParamGamma].val = value;
}

void VxNCamera::onSharpnessValueChanged(int value) {
  // Without support in the current set the camera is not written and no event goes out.
  if (!handle || !currentParams[eParamSharpness].supported) return;
  put(VEXONAM_PARA_SHARPNESS, value);
  emit sendEvent(eEvtSharpness, value);
}

void VxNCamera::onDenoiseValueChanged(int value) {
  if (!handle || !currentParams[eParamDenoise].supported) return;
  put(VEXONAM_PARA_DENOISE, value);
  emit sendEvent(eEvtDenoise, value);
}

void VxNCamera::onColorModeClicked(int, bool colour) {
  if (!handle) return;
  // The button speaks of colour and the parameter of its absence, so the flag is inverted: true
  // writes 0, false writes 1.
  const int grey = !colour;
  put(VEXONAM_PARA_CHROME, grey);
  currentParams[eParamChrome].val = grey;
}

void VxNCamera::onVFlipClicked(bool checked) {
  if (!handle) return;
  // The flip must be in the set before the region is handled: putRegion and reCalAuxRect both
  // mirror by the flips held there, not by what the camera reports.
  currentParams[eParamVFlip].val = checked;
  put(vFlipId(), checked);
  // The camera's region is one of the frame it delivers: it is written
  // again for the new orientation, so that it stays where the user put it.
  if (wbRect.isValid()) putRegion();
  reCalAuxRect();
}

void VxNCamera::onHFlipClicked(bool checked) {
  if (!handle) return;
  // Same order as in onVFlipClicked: set first, then the camera, then the region, which is
  // mirrored by the flips in the set.
  currentParams[eParamHFlip].val = checked;
  put(hFlipId(), checked);
  // The camera's region is one of the frame it delivers: it is written
  // again for the new orientation, so that it stays where the user put it.
  if (wbRect.isValid()) putRegion();
  reCalAuxRect();
}

void VxNCamera::onPanelHideStatusChanged(int type) {
  // Only type 2 rereads the region from the camera; a change of any other panel leaves it as it
  // is.
  if (handle && type == 2) reCalAuxRect();
}

void VxNCamera::onLightFrequencyClicked(int index, bool) {
  // An index of -1 selects nothing and is dropped before it could reach the camera or the set.
  if (!handle || index == -1) return;
  put(VEXONAM_PARA_HZ, index);
  if (index == 0 || index == 1) {
    // The choice of index 0 or 1 also touches the exposure. A device with this flag has automatic
    // exposure switched on after the frequency was written; for others the exposure time is read
    // back, so that set and panel show what the camera now holds. Any other index skips both.
    if (device.flag & VEXONAM_FLAG_AE_AFTER_HZ) {
      put(VEXONAM_PARA_AEXPO, 1);
    } else {
      int time = 0;
      get(VEXONAM_PARA_EXPOTIME, &time);
      currentParams[eParamExpoTime].val = time;
      emit sendEvent(eEvtExpoTime, time);
    }
  }
  currentParams[eParamPowerFrequency].val = index;
}

// --- Default buttons ---------------------------------------------------------------------------

void VxNCamera::onExpDftClicked(bool) {
  if (!handle) return;
  // With automatic exposure on, the camera chooses time and gain itself, so only its target goes
  // back to the default; otherwise time and gain do.
  if (currentParams[eParamAutoExpo].val) {
    putDefault(VEXONAM_PARA_EXPOTARGET);
  } else {
    putDefault(VEXONAM_PARA_EXPOTIME);
    putDefault(VEXONAM_PARA_AGAIN);
    currentParams[eParamExpoTime].val = defaultParams[eParamExpoTime].val;
  }
  // The number tells the default buttons apart: 1 here, then 2 for white balance, 3 for colour and
  // 4 for the remaining controls.
  emit sendEvent(eEvtRepaint, 1);
}

void VxNCamera::onWBDftClicked(bool) {
  if (!handle) return;
  // Each id must be in the parameter table: paraSlot gives -1 for any other, and the result is
  // used as an index without a check.
  for (const int id : {VEXONAM_PARA_TEMP, VEXONAM_PARA_TINT, VEXONAM_PARA_WBGAIN_R,
                       VEXONAM_PARA_WBGAIN_G, VEXONAM_PARA_WBGAIN_B})
    if (defaultParams[paraSlot(id)].supported) putDefault(id);
  emit sendEvent(eEvtRepaint, 2);
}

void VxNCamera::onColorDftClicked(bool) {
  if (!handle) return;
  for (const int id : {VEXONAM_PARA_HUE, VEXONAM_PARA_SATURATION, VEXONAM_PARA_BRIGHTNESS,
                       VEXONAM_PARA_CONTRAST, VEXONAM_PARA_GAMMA})
    putDefault(id);
  emit sendEvent(eEvtRepaint, 3);
}

void VxNCamera::onMiscDftClicked() {
  if (!handle) return;
  // Support is looked up in the current set here, whereas onWBDftClicked asks the default set.
  if (currentParams[eParamDenoise].supported) putDefault(VEXONAM_PARA_DENOISE);
  if (currentParams[eParamSharpness].supported) putDefault(VEXONAM_PARA_SHARPNESS);
  emit sendEvent(eEvtRepaint, 4);
}

// --- The white-balance region ------------------------------------------------------------------

QRect VxNCamera::mirrored(const QRect& rect, const QSize& size, bool hflip, bool vflip) {
  // Edges are read from rect and written to out, so setting one edge cannot disturb the other. In
  // a frame 640 wide, left 100 and right 199 become 440 and 539; the width stays 100, and a second
  // pass gives 639 - 539 = 100 and 639 - 440 = 199 again.
  QRect out = rect;
  if (hflip) {
    out.setLeft(size.width() - 1 - rect.right());
    out.setRight(size.width() - 1 - rect.left());
  }
  if (vflip) {
    out.setTop(size.height() - 1 - rect.bottom());
    out.setBottom(size.height() - 1 - rect.top());
  }
  return out;
}

void VxNCamera::getRects(QRect&, QRect& whiteBalanceRegion) { whiteBalanceRegion = wbRect; }

void VxNCamera::onAuxRectChanged(const QRect& rect, eAuxRectType type) {
  if (!handle || type != eAuxRectWhiteBalance) return;
  // The region is kept as drawn; mirroring happens only on the way to the camera.
  wbRect = rect;
  putRegion();
}

void VxNCamera::putRegion() {
  const QRect onFrame = mirrored(wbRect, librarySize(), currentParams[eParamHFlip].val != 0,
                                 currentParams[eParamVFlip].val != 0);
  // QRect counts both edges, so left 440 and right 539 are written as left 440 and width 100.
  put(VEXONAM_PARA_WBROI_LEFT, onFrame.left());
  put(VEXONAM_PARA_WBROI_TOP, onFrame.top());
  put(VEXONAM_PARA_WBROI_WIDTH, onFrame.width());
  put(VEXONAM_PARA_WBROI_HEIGHT, onFrame.height());
}

void VxNCamera::getAuxRect(QRect* rect, unsigned kind) {
  if (!handle || !rect) return;
  *rect = QRect(QPoint(0, 0), QPoint(-1, -1));
  if (kind != 2) return;
  int left = 0, top = 0, width = 0, height = 0;
  // One unanswered read is enough to leave the invalid rectangle in place, so a caller never sees
  // a region mixed from answers and zeros.
  if (!get(VEXONAM_PARA_WBROI_LEFT, &left) || !get(VEXONAM_PARA_WBROI_TOP, &top) ||
      !get(VEXONAM_PARA_WBROI_WIDTH, &width) || !get(VEXONAM_PARA_WBROI_HEIGHT, &height))
    return;
  *rect = QRect(left, top, width, height);
}

void VxNCamera::reCalAuxRect() {
  if (!handle) return;
  // Starts out invalid, so the test below also holds if getAuxRect returns without filling it.
  QRect onFrame;
  getAuxRect(&onFrame, 2);
  // A camera that tells no region keeps the one held.
  if (onFrame.isValid())
    wbRect = mirrored(onFrame, librarySize(), currentParams[eParamHFlip].val != 0,
                      currentParams[eParamVFlip].val != 0);
  // Sent even when the held region was kept, since the flips may have changed around it.
  emit auxRectChanged();
}

void VxNCamera::loadAuxRect() {
  const QByteArray group = settingsGroup();
  if (!handle || group.isEmpty()) return;
  const QSize size = librarySize();
  const int w = size.width(), h = size.height();
  // Centres the default: a 1920 x 1080 frame gives left 800 and top 420, hence right 1120 and
  // bottom 660 as exclusive edges.
  const int left = (w - kDefaultRegionWidth) / 2;
  const int top = (h - kDefaultRegionHeight) / 2;
  const char* g = group.constData();
  // The values under these keys are pixels of the present frame, bounded by its size; VxSCamera
  // uses the same key names for per mille.
  const int l = static_cast<int>(cfgRead(g, "WBRectLeftP", left, 0, w));
  const int t = static_cast<int>(cfgRead(g, "WBRectTopP", top, 0, h));
  const int r = static_cast<int>(cfgRead(g, "WBRectRightP", left + kDefaultRegionWidth, 0, w));
  const int b = static_cast<int>(cfgRead(g, "WBRectBottomP", top + kDefaultRegionHeight, 0, h));
  // Stored right and bottom lie one past the region while QRect includes them: 800 and 1120 become
  // the pixels 800 to 1119. Only the member is set; putRegion has to send it to the camera.
  wbRect = QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}
