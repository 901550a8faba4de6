// The dock's actions that need more than the panel that asked: trigger
// commands gated by the trigger exposure range, the switch between video
// and trigger mode, the I/O settings and counter of the options dialog,
// flips that mirror the live view's shapes, the watermark, quick save and
// the OEM panel's timed capture.

#include "camera/vxcamera.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxdfcpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxsettingpanels.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxutils.h"
#include "views/vxpresentview.h"

namespace {

// "1h2m3s4ms5" + the microsecond unit; a part that is 0 is left out.
QString triggerTimeText(long long microseconds) {
  unsigned int h = 0, m = 0, s = 0, ms = 0, us = 0;
  formatTime(static_cast<unsigned long>(qMax(0LL, microseconds)), h, m, s, ms, us);
  QString text;
  if (h) text += QString::number(h) + QLatin1Char('h');
  if (m) text += QString::number(m) + QLatin1Char('m');
  if (s) text += QString::number(s) + QLatin1Char('s');
  if (ms) text += QString::number(ms) + QLatin1String("ms");
  if (us) text += QString::number(us) + MapLoader::text("ids_us");
  return text;
}

}  // namespace

VxView* VxCtrlPanel::currentLiveView() const {
  if (!g_mw) return nullptr;
  VxView* view = g_mw->currentView();
  return view && view->type() == eLiveView ? view : nullptr;
}

// --- Trigger ------------------------------------------------------------------------------------

void VxCtrlPanel::onTrigger(eTriggerType type) {
  if (!camera) return;
  const CameraParamSlot& time = camera->currentParams[eParamTriggerExpoTime];
  if (!time.supported || time.val == 0) return;
  // A stop is always carried out; a start needs a time the camera takes.
  if (type != eTriggerStop && (time.val < time.min || time.val > time.max)) {
    emit warnOccured(eWarnTriggerTimeRange);
    capturePanel->triggerDone();
    return;
  }
  const CameraParam params = camera->currentParams;
  switch (type) {
    case eTriggerStop:
      capturePanel->enableUI(1, true);
      capturePanel->enableUI(3, true);
      capturePanel->enableUI(8, params[eParamExpoGain].supported);
      capturePanel->enableTriggerPanel(true, params);
      break;
    case eTriggerSingle:
    case eTriggerSequence:
    case eTriggerLoop: {
      // Only the button that started the run stays live, to stop it.
      capturePanel->enableUI(1, false);
      capturePanel->enableUI(3, false);
      capturePanel->enableUI(8, false);
      capturePanel->enableTriggerPanel(false, params);
      const int button = type == eTriggerSingle ? 11 : type == eTriggerSequence ? 13 : 12;
      capturePanel->enableUI(button, true);
      break;
    }
  }
  emit eventTrigger(type);
}

void VxCtrlPanel::getTriggerTimeString(QString& minText, QString& maxText) const {
  if (!camera) return;
  const CameraParamSlot& time = camera->currentParams[eParamTriggerExpoTime];
  minText = triggerTimeText(time.min);
  maxText = triggerTimeText(time.max);
}

void VxCtrlPanel::onCaptureModeChanged(bool video) {
  if (!camera) return;
  // Dark frames are taken from the free-running stream only.
  dfcPanel->setEnable(video);
  auto* live = qobject_cast<VxVideoView*>(currentLiveView());
  if (!live) return;
  if (video) {
    live->hideAuxRect(eAuxRectExposure, !capturePanel->isAutoExp());
    powerPanel->setEnable(camera->currentParams[eParamPowerFrequency].supported);
  } else {
    live->hideAuxRect(eAuxRectExposure, true);
    powerPanel->setEnable(false);
  }
}

void VxCtrlPanel::setIOControlParams(const IOParam& param) {
  if (camera) camera->setIOControl(param);
}

void VxCtrlPanel::resetTriggerCounter() {
  if (camera) camera->resetCounter();
}

// --- Flips, watermark, quick save, timed capture ------------------------------------------------

void VxCtrlPanel::onHFlipClicked(bool) {
  VxView* view = currentLiveView();
  if (camera && view && view->getMManager()) view->getMManager()->hFlip();
}

void VxCtrlPanel::onVFlipClicked(bool) {
  VxView* view = currentLiveView();
  if (camera && view && view->getMManager()) view->getMManager()->vFlip();
}

void VxCtrlPanel::onShowWatermark(const QString& text) {
  if (VxView* view = currentLiveView()) view->setWatermark(text);
}

void VxCtrlPanel::onQuickSaveImage() {
  if (!camera) return;
  if (!camera->isProcessing()) {
    // The next frame is saved.
    camera->enableQuickSave(true);
    return;
  }
  // While stitching or fusing, the live view shows the result so far.
  VxView* view = currentLiveView();
  if (!view) return;
  // The view tells where the picture went, or why it did not.
  view->saveImage(true, g_mw->withLayer());
}

void VxCtrlPanel::onStartCapture(bool start) {
  if (!camera) return;
  if (start) expPanel->setAutoExp(false);
  if (g_mw) g_mw->setCapOem(start);
  // The light stays on unless a timed capture waits for it between shots.
  const bool light = !start || capturePanel->getLightCompTime() <= 0;
  camera->setLightStatus(light);
  camera->enableAutoCapture(start);
}
