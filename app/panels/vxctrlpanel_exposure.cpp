// The control dock's exposure actions: the exposure time snapped to the
// power panel's step and mirrored in the exposure and capture panels, the
// exact-time dialog, the defaults and the automatic-exposure switch.
#include <QPointer>

#include "camera/vxcamera.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxexptimeeditdialog.h"
#include "panels/vxsettingpanels.h"
#include "shell/vxmodal.h"

namespace {

// Trigger-capable cameras take exposures up to 5 s whatever their video
// range says.
const long kTriggerExposureMaximum = 5000000;
const int kVideoDevice = 3;

long exposureMaximum(const CameraParam& p) {
  return p[eParamTriggerExpoTime].supported ? kTriggerExposureMaximum
                                            : static_cast<long>(p[eParamExpoTime].max);
}

}  // namespace

long VxCtrlPanel::formatExpTime(const long& t) const {
  if (!camera || camera->camType() == kVideoDevice) return t;
  const CameraParam& p = camera->currentParams;
  const long step = static_cast<long>(expTimeStep);
  if (step <= 0) return t;
  // To the nearest step, halves up.
  const long x = static_cast<long>(t + step / 2.0);
  long r = x - x % step;
  if (r < p[eParamExpoTime].min) r += step;
  if (r > exposureMaximum(p)) r -= step;
  return r;
}

void VxCtrlPanel::updateExpTimeStep() {
  if (!camera) return;
  const long t = formatExpTime(static_cast<long>(camera->currentParams[eParamExpoTime].val));
  const int position = camera->real2Slider(t);
  expPanel->setExpTimeValue(position, 0, 0);
  capturePanel->setExpTimeValue(position, 0, 0);
  camera->onExpTimeValueChanged(static_cast<int>(t));
}

void VxCtrlPanel::onExpTimeStepChanged(float step) {
  if (camera && camera->camType() == kVideoDevice) return;
  // The step is kept for the cameras opened later.
  expTimeStep = static_cast<long long>(step * 1000);
  updateExpTimeStep();
}

void VxCtrlPanel::onSliderExpTimeChanged(int position) {
  if (!camera) return;
  // The slider stays where the user holds it until it is released.
  camera->onExpTimeValueChanged(static_cast<int>(formatExpTime(camera->slider2Real(position))));
}

void VxCtrlPanel::onSliderExpTimeReleased() { updateExpTimeStep(); }

void VxCtrlPanel::onValueExpTimeEdit() {
  if (!camera) return;
  const CameraParam& p = camera->currentParams;
  VxExpTimeEditDialog dialog(static_cast<long>(p[eParamExpoTime].val),
                             static_cast<long>(p[eParamExpoTime].min), exposureMaximum(p), false,
                             this);
  // The camera may go while the dialog is open (unplugged, failed): what
  // comes back applies only to the camera that asked.
  const QPointer<VxCamera> asking = camera;
  if (VxModal::exec(dialog) != QDialog::Accepted) return;
  if (asking.isNull() || camera != asking) return;
  const long t = formatExpTime(static_cast<long>(dialog.value));
  const int position = camera->real2Slider(t);
  expPanel->setExpTimeValue(position, 0, 0);
  capturePanel->setExpTimeValue(position, 0, 0);
  camera->onExpTimeValueChanged(static_cast<int>(t));
}

void VxCtrlPanel::onExpDftClicked(bool) {
  if (!camera) return;
  const CameraParam& defaults = camera->defaultParams;
  expPanel->setTargetValue(static_cast<int>(defaults[eParamAutoExpoTarget].val), 0, 0);
  if (!expPanel->isAutoExp()) {
    const long t = formatExpTime(static_cast<long>(defaults[eParamExpoTime].val));
    expPanel->setExpTimeValue(camera->real2Slider(t), 0, 0);
    camera->onExpTimeValueChanged(static_cast<int>(t));
    expPanel->setGainValue(static_cast<int>(defaults[eParamExpoGain].val), 0, 0);
  }
  expPanel->repaint();
}

void VxCtrlPanel::onAutoExpStateChanged(int state) {
  if (!camera) return;
  const CameraParam& p = camera->currentParams;
  const bool target = p[eParamAutoExpoTarget].supported;
  const bool time = p[eParamExpoTime].supported;
  const bool gain = p[eParamExpoGain].supported;
  if (state != 0) {
    expPanel->enableLLC(p[eParamExpoComp].supported);
    expPanel->enableTarget(target);
    expPanel->enableExpTime(false);
    expPanel->enableGain(false);
    capturePanel->enableUI(6, target);
    capturePanel->enableUI(7, false);
    capturePanel->enableUI(8, false);
  } else {
    expPanel->enableLLC(false);
    expPanel->enableTarget(false);
    expPanel->enableExpTime(time);
    expPanel->enableGain(gain);
    capturePanel->enableUI(6, false);
    capturePanel->enableUI(7, time);
    capturePanel->enableUI(8, gain);
  }
  powerPanel->setEnable(p[eParamPowerFrequency].supported);
}
