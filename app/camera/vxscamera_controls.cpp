// The video-device back-end's control slots, default buttons, resolution
// change and recording.
#include <QRect>

#include "camera/vxscamera.h"
#include "camera/vxscmoslinux.h"
#include "shell/vxappcontext.h"
#include "views/vxpresentview.h"

namespace {

// Turns input from the control panels into device calls. A slot does nothing while no device is
// open; otherwise it typically stores the new value in currentParams, passes it to the device and
// reports it with sendEvent so the panels can follow. The default buttons take their values from
// defaultParams instead, and for some controls they only send the event. Slots that change a flip
// also recompute the auxiliary rectangles. A resolution change stops recording and processing
// first, switches the device, and then rebuilds what depends on the frame size.
VxVideoView* currentLiveView() {
  return qobject_cast<VxVideoView*>(VxAppContext::current().currentView());
}

}  // namespace

// --- Control slots --------------------------------------------------------------------------

// A value slot: with the control offered, the value is kept, set and
// reported.
void VxSCamera::setControl(int slot, int value, void (VxSCMOS::*setter)(long), eEvent event) {
  // An unsupported control drops the value entirely: it is neither stored nor reported. The setter
  // is a pointer to a virtual member, so the call still reaches the override of the concrete
  // device class.
  if (!device_ || !currentParams[slot].supported) return;
  currentParams[slot].val = value;
  (device_.get()->*setter)(value);
  // The reported value is the requested one, not one read back from the device.
  emit sendEvent(event, value);
}

void VxSCamera::onAutoExpStateChanged(int state) {
  if (!device_) return;
  device_->setAutoExposure(state != 0);
  // Any nonzero state is stored as 1, so a checkbox state of 2 becomes 1.
  currentParams[eParamAutoExpo].val = state != 0;
  // The exposure rectangle is hidden in manual mode (state 0) and shown in automatic mode. The
  // cast yields null when the current view is of another type, and then there is nothing to hide.
  if (isEXPROISupp())
    if (VxVideoView* live = currentLiveView()) live->hideAuxRect(eAuxRectExposure, state == 0);
}

void VxSCamera::onExpTimeValueChanged(int value) {
  if (!device_ || !currentParams[eParamExpoTime].supported) return;
  currentParams[eParamExpoTime].val = value;
  // In automatic mode the value is stored and shown but not sent, so the slider does not interfere
  // with the device's own regulation.
  if (!currentParams[eParamAutoExpo].val) device_->setExposureTime(value);
  emit sendEvent(eEvtExpoTimeLabel, value);
}

void VxSCamera::onExpGainValueChanged(int value) {
  if (!device_ || !currentParams[eParamExpoGain].supported) return;
  currentParams[eParamExpoGain].val = value;
  // Gain follows the same rule as exposure time: it is sent in manual mode only.
  if (!currentParams[eParamAutoExpo].val) device_->setGain(value);
  emit sendEvent(eEvtGainLabel, value);
}

void VxSCamera::onExpTgtValueChanged(int value) {
  setControl(eParamAutoExpoTarget, value, &VxSCMOS::setTarget, eEvtExpoTarget);
}

void VxSCamera::onAWBStateChanged(int state) {
  if (!device_) return;
  device_->setAutoWhiteBalance(state);
  // Unlike automatic exposure, the state is kept as passed, without reduction to 0 or 1.
  currentParams[eParamAutoWb].val = state;
  emit auxRectChanged();
  emit sendEvent(eEvtAutoWhiteBalance, state);
}

void VxSCamera::onWBClicked(bool) {
  if (!device_) return;
  device_->setAWBOnePush();
  // The panels receive the default gains, not values measured by the device, and this slot leaves
  // currentParams as it was.
  emit sendEvent(eEvtRedGain, int(defaultParams[eParamWbRed].val));
  emit sendEvent(eEvtGreenGain, int(defaultParams[eParamWbGreen].val));
  emit sendEvent(eEvtBlueGain, int(defaultParams[eParamWbBlue].val));
  emit sendEvent(eEvtRepaint, 2);
}

void VxSCamera::onWBTempValueChanged(int value) {
  if (!device_ || !defaultParams[eParamWbTemp].supported) return;
  currentParams[eParamWbTemp].val = value;
  device_->setColorTempture(value);
  emit sendEvent(eEvtTemperature, value);
}

void VxSCamera::onWBRValueChanged(int value) {
  setControl(eParamWbRed, value, &VxSCMOS::setWBRed, eEvtRedGain);
}

void VxSCamera::onWBGValueChanged(int value) {
  setControl(eParamWbGreen, value, &VxSCMOS::setWBGreen, eEvtGreenGain);
}

void VxSCamera::onWBBValueChanged(int value) {
  setControl(eParamWbBlue, value, &VxSCMOS::setWBBlue, eEvtBlueGain);
}

void VxSCamera::onWBMode(int mode) {
  if (!device_) return;
  device_->setWBMode(eWBMode(mode));
  // Mode 0 is eWBManual. The stored gains are sent again after the mode switch so that the device
  // works with the user's values; other modes leave the gains alone.
  if (mode == 0) {
    device_->setWBBlue(long(currentParams[eParamWbBlue].val));
    device_->setWBGreen(long(currentParams[eParamWbGreen].val));
    device_->setWBRed(long(currentParams[eParamWbRed].val));
  }
  emit sendEvent(eEvtWhiteBalanceMode, mode);
}

void VxSCamera::onHueValueChanged(int value) {
  setControl(eParamHue, value, &VxSCMOS::setHue, eEvtHue);
}

void VxSCamera::onSatValueChanged(int value) {
  setControl(eParamSaturation, value, &VxSCMOS::setSaturation, eEvtSaturation);
}

void VxSCamera::onBriValueChanged(int value) {
  setControl(eParamBrightness, value, &VxSCMOS::setBrightness, eEvtBrightness);
}

void VxSCamera::onContrastValueChanged(int value) {
  setControl(eParamContrast, value, &VxSCMOS::setContrast, eEvtContrast);
}

void VxSCamera::onGammaValueChanged(int value) {
  setControl(eParamGamma, value, &VxSCMOS::setGamma, eEvtGamma);
}

void VxSCamera::onSharpnessValueChanged(int value) {
  setControl(eParamSharpness, value, &VxSCMOS::setSharpness, eEvtSharpness);
}

void VxSCamera::onDenoiseValueChanged(int value) {
  setControl(eParamDenoise, value, &VxSCMOS::setDenoise, eEvtDenoise);
}

void VxSCamera::onColorModeClicked(int index, bool) {
  if (!device_ || !currentParams[eParamChrome].supported) return;
  currentParams[eParamChrome].val = index;
  device_->setColorMode(eColor(index));
}

void VxSCamera::onVFlipClicked(bool checked) {
  if (!device_ || !currentParams[eParamVFlip].supported) return;
  currentParams[eParamVFlip].val = checked;
  // With a software flip the device is not told, because the base's frame chain turns the image;
  // the stored value is updated either way.
  if (!softVFlip_) device_->setFlipMode(eFlipVertical, checked);
  // The regions are mirrored into the device's frame, so a new flip state requires them to be
  // computed again.
  reCalAuxRect();
}

void VxSCamera::onHFlipClicked(bool checked) {
  if (!device_ || !currentParams[eParamHFlip].supported) return;
  currentParams[eParamHFlip].val = checked;
  if (!softHFlip_) device_->setFlipMode(eFlipHorizontal, checked);
  reCalAuxRect();
}

void VxSCamera::onPanelHideStatusChanged(int type) {
  if (device_ && (type == 1 || type == 2)) reCalAuxRect();
}

void VxSCamera::onLightFrequencyClicked(int index, bool) {
  if (!device_) return;
  if (currentParams[eParamPowerFrequency].supported && index >= 0 && index <= 2) {
    // The panel lists 60 Hz first while ePower starts with 50 Hz, so the index needs translating:
    // index 0 becomes ePower60Hz, which is 1. What is stored is the panel index, not the device
    // value.
    device_->setPowerFrequency(ePower(powerIndexToDevice(index)));
    currentParams[eParamPowerFrequency].val = index;
  }
  if (currentParams[eParamExpoTime].supported) {
    // The exposure time is read back after the frequency was set, since the device may have
    // adjusted it. This also runs when the index was out of range.
    const long t = device_->getExposureTime();
    currentParams[eParamExpoTime].val = t;
    emit sendEvent(eEvtExpoTimeLabel, int(t));
  }
}

void VxSCamera::onExpDftClicked(bool) {
  if (!device_) return;
  const CameraParam& p = defaultParams;
  if (p[eParamAutoExpo].supported) {
    // The automatic state is announced before the values because the time and gain slots reach the
    // device only while the stored state is manual. With an automatic default, only the target is
    // announced.
    emit sendEvent(eEvtAutoExposure, int(p[eParamAutoExpo].val));
    if (p[eParamAutoExpo].val == 0) {
      if (p[eParamExpoTime].supported) emit sendEvent(eEvtExpoTime, int(p[eParamExpoTime].val));
      if (p[eParamExpoGain].supported) emit sendEvent(eEvtGain, int(p[eParamExpoGain].val));
    } else if (p[eParamAutoExpoTarget].supported) {
      emit sendEvent(eEvtExpoTarget, int(p[eParamAutoExpoTarget].val));
    }
  }
  // The repaint argument tells the groups apart: 1 for exposure, 2 for white balance, 3 for
  // colour, 4 for denoise and sharpness.
  emit sendEvent(eEvtRepaint, 1);
}

void VxSCamera::onWBDftClicked(bool) {
  if (!device_) return;
  const CameraParam& p = defaultParams;
  if (p[eParamWbBlue].supported) {
    // The gains go straight to the device as well as to the panels, whereas the temperature below
    // is only announced.
    device_->setWBBlue(long(p[eParamWbBlue].val));
    emit sendEvent(eEvtBlueGain, int(p[eParamWbBlue].val));
  }
  if (p[eParamWbGreen].supported) {
    device_->setWBGreen(long(p[eParamWbGreen].val));
    emit sendEvent(eEvtGreenGain, int(p[eParamWbGreen].val));
  }
  if (p[eParamWbRed].supported) {
    device_->setWBRed(long(p[eParamWbRed].val));
    emit sendEvent(eEvtRedGain, int(p[eParamWbRed].val));
  }
  if (p[eParamWbTemp].supported) {
    emit sendEvent(eEvtTemperature, int(p[eParamWbTemp].val));
    emit sendEvent(eEvtAutoWhiteBalance, device_->isAutoWhiteBalanceSupport() ? 1 : 0);
  }
  emit sendEvent(eEvtRepaint, 2);
}

void VxSCamera::onColorDftClicked(bool) {
  if (!device_) return;
  const CameraParam& p = defaultParams;
  struct Step {
    int slot;
    void (VxSCMOS::*setter)(long);
    eEvent event;
  };
  // Each row ties a parameter slot to its setter and event; the three must belong to the same
  // control, or one control's default lands in another.
  const Step steps[] = {{eParamHue, &VxSCMOS::setHue, eEvtHue},
                        {eParamBrightness, &VxSCMOS::setBrightness, eEvtBrightness},
                        {eParamSaturation, &VxSCMOS::setSaturation, eEvtSaturation},
                        {eParamContrast, &VxSCMOS::setContrast, eEvtContrast},
                        {eParamGamma, &VxSCMOS::setGamma, eEvtGamma}};
  for (const Step& s : steps) {
    if (!p[s.slot].supported) continue;
    (device_.get()->*s.setter)(long(p[s.slot].val));
    emit sendEvent(s.event, int(p[s.slot].val));
  }
  emit sendEvent(eEvtRepaint, 3);
}

void VxSCamera::onMiscDftClicked() {
  if (!device_) return;
  if (currentParams[eParamDenoise].supported)
    emit sendEvent(eEvtDenoise, int(defaultParams[eParamDenoise].val));
  if (currentParams[eParamSharpness].supported)
    emit sendEvent(eEvtSharpness, int(defaultParams[eParamSharpness].val));
  emit sendEvent(eEvtRepaint, 4);
}

// --- Resolution and recording -------------------------------------------------------------

void VxSCamera::onCurPreviewResIndexChanged(int index) {
  // Choosing the current index again returns early, so the stream is not interrupted for nothing.
  if (!device_ || index < 0 || index == currentParams[eParamPreviewRes].val ||
      index >= resList.size())
    return;
  // A recording or an engine cannot follow a new frame size.
  if (recording) stopRec();
  if (isProcessing()) stopProcess();
  currentParams[eParamPreviewRes].val = index;
  currentParams[eParamSnapRes].val = index;
  // The device switches before sizeFrame, which takes the new dimensions from it.
  device_->setPreviewResolution(index);
  sizeFrame();
  restartFrameCount();
  // Regions are stored per mille, so they are loaded again for the new size: 500 per mille is 320
  // pixels at a width of 640 and 960 at 1920.
  loadAuxRect();
  emit sendEvent(eEvtPreviewResolution, 0);
  frameTimer.restart();
}

void VxSCamera::onRecordVideoClicked(bool) {
  if (!device_) return;
  const QSize size = device_->getResolution();
  doRecVideo(size.width(), size.height());
  emit sendEvent(eEvtRepaint, 0);
}
