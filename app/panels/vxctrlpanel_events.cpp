// The control dock's reactions to the open camera: its events turned into
// panel updates, errors and warnings, a new preview resolution, recording
// started and stopped, and the stills it hands back (a snap opens a tab, a
// timed capture is saved).
#include "camera/vxcamera.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxcolorpanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxdfcpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxhistwidget.h"
#include "panels/vxsettingpanels.h"
#include "panels/vxtimerdialog.h"
#include "panels/vxwbpanel.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/vxmodal.h"
#include "views/imagesaver.h"
#include "views/vxpresentview.h"

void VxCtrlPanel::handleEvent(eEvent event, int value) {
  if (handleColourEvent(event, value)) return;
  switch (event) {
    case eEvtError:
      // The camera is gone or unusable: closed, with its tab, before the
      // user is told.  A camera unplugged while it was busy (a new
      // resolution, a still) fails before the hot-plug news arrives: the
      // bus, listed again, tells a disconnection from a failure.
      enumCamList(false);
      loseCamera(cameraStillListed() ? static_cast<eErrors>(value) : eErrSurpriseRemoval);
      break;
    case eEvtWarning:
      emit warnOccured(static_cast<eWarnings>(value));
      break;
    case eEvtDfcInvalid:
      // The dark field is gone, and with it what the panel said of it.
      dfcPanel->setCheckBoxChecked(false);
      dfcPanel->setCheckBoxEnabled(false);
      dfcPanel->setProgressInfo(QString());
      break;
    case eEvtAutoExposure:
      expPanel->setAutoExp(value != 0);
      capturePanel->setAutoExp(value != 0);
      break;
    case eEvtExpoTarget:
      expPanel->setTargetValue(value, 0, 0);
      capturePanel->setExpTgtValue(value, 0, 0);
      break;
    case eEvtLowLightComp:
      expPanel->setLLC(value != 0);
      break;
    case eEvtExpoTimeLabel:
      if (value == lastExpTime) break;
      lastExpTime = value;
      expPanel->setExpTimeLabel(static_cast<unsigned int>(value));
      capturePanel->setExpTimeLabel(static_cast<unsigned int>(value));
      break;
    case eEvtGainLabel:
      expPanel->setGainLabel(value);
      capturePanel->setExpGainLabel(value);
      break;
    case eEvtGain:
      expPanel->setGainValue(value, 0, 0);
      expPanel->setGainLabel(value);
      capturePanel->setExpGainValue(value, 0, 0);
      capturePanel->setExpGainLabel(value);
      break;
    case eEvtExpoTime: {
      if (!camera) break;
      const long t = formatExpTime(value);
      if (t == lastExpTime) break;
      lastExpTime = t;
      const int position = camera->real2Slider(t);
      expPanel->setExpTimeValue(position, 0, 0);
      expPanel->setExpTimeLabel(static_cast<unsigned int>(t));
      capturePanel->setExpTimeValue(position, 0, 0);
      capturePanel->setExpTimeLabel(static_cast<unsigned int>(t));
      break;
    }
    case eEvtPreviewResolution:
      curPreviewResChanged();
      break;
    case eEvtFrameSize:
      fitLiveView();
      break;
    case eEvtStreamStopped:
      // The status bar claims no frame from now on.
      onShowVideoInfo();
      break;
    case eEvtPowerFrequency:
      powerPanel->setChecked(value, true);
      break;
    case eEvtBinSkip:
      samplePanel->setSubSampleMode(value, true);
      break;
    case eEvtSharpness:
      miscPanel->setSharpnessValue(value, 0, 0);
      break;
    case eEvtDenoise:
      miscPanel->setDenoiseValue(value, 0, 0);
      break;
    case eEvtTriggerDone:
      capturePanel->triggerDone();
      break;
    case eEvtRepaint: {
      VxPanel* const panels[] = {capturePanel, expPanel, wbPanel, colorPanel, miscPanel};
      if (value >= 0 && value < 5) panels[value]->repaint();
      break;
    }
    case eEvtCountDown: {
      // Modal: the dock takes no further event until the count ends.
      VxTimerDialog countDown(nullptr);
      countDown.startTimer(value);
      VxModal::exec(countDown);
      break;
    }
    default:
      break;
  }
}

void VxCtrlPanel::curPreviewResChanged() {
  if (!camera) return;
  const CameraParam& p = camera->currentParams;
  if (!camera->stillMatchesPreview)
    capturePanel->setSnapBoxIndex(static_cast<int>(p[eParamPreviewRes].val));
  if (!histPanel->isCollapse()) camera->installHistCb(&VxCtrlPanel::histogramCallback, this);
}

void VxCtrlPanel::fitLiveView() {
  VxView* view = currentLiveView();
  if (!camera || !view) return;
  if (VxMeasureManager* shapes = view->getMManager()) shapes->reSetMMager();
  view->fitWindow();
  g_mw->updateStatusBar();
  onAuxRectChanged();
}

void VxCtrlPanel::onStartedRecVideo(int result) {
  if (result != 0) {
    emit errorOccured(eErrRecordStart);
    return;
  }
  capturePanel->setRecordState(true);
  capturePanel->enableUI(3, false);
  framePanel->setEnable(false);
}

void VxCtrlPanel::onStopedRecVideo(int result, QString path) {
  capturePanel->setRecordState(false);
  capturePanel->enableUI(3, true);
  framePanel->setEnable(true);
  if (result != 0) {
    emit errorOccured(eErrRecordStop);
    return;
  }
  if (g_mw) g_mw->showSaved(path, WriteResult());
}

void VxCtrlPanel::onImageCaptured(QImage image) {
  if (!camera || !g_mw) return;
  VxImageView* still = g_mw->createImageView(true);
  if (!still) return;
  double resolution = g_mw->getCurCalibration().resolution;
  const CameraParam& p = camera->currentParams;
  if (auto* live = qobject_cast<VxVideoView*>(g_mw->videoView())) {
    VxMeasureManager* liveShapes = live->getMManager();
    VxMeasureManager* stillShapes = still->getMManager();
    if (p[eParamPreviewRes].val == p[eParamSnapRes].val) {
      // The shapes were drawn on this very picture.
      if (liveShapes && stillShapes) {
        QList<VxShape*> copies;
        liveShapes->getShapeList(copies);
        stillShapes->addExifShapes(copies);
      }
    } else {
      resolution = resolution *
                   camera->getResolutionRatio(static_cast<unsigned>(p[eParamSnapRes].val)) /
                   camera->getResolutionRatio(static_cast<unsigned>(p[eParamPreviewRes].val));
    }
    still->setWatermark(live->getWatermark());
  }
  // The still becomes the current tab, where the user looks for it.
  g_mw->addViewTab(still, QString(), image.width(), image.height(), resolution, true);
  still->present(image);
}

void VxCtrlPanel::onImageAutoCaptured(QImage image) {
  if (image.isNull()) {
    // The end of a timed series.
    if (camera && camera->autoCaptureOn) {
      capturePanel->setAutoCapStatus(false);
      emit autoCaptureFinished();
    }
    return;
  }
  if (!g_mw) return;
  const QString name = g_mw->getCaptureName();
  if (name.isEmpty()) return;
  // The live view's watermark goes into the pictures (not into FITS).
  VxView* view = g_mw->currentView();
  const QString watermark = view && view->type() == eLiveView ? view->getWatermark() : QString();
  // Written on the saver's thread: a capture that was written goes without
  // a word; one that failed says so.
  ImageSaver::shared().start(saveJobFor({std::move(image), watermark, 0, {}, 0.0, 0.0}, name, true),
                             g_mw, [](const ImageSaveOutcome& outcome) {
                               if (!outcome.result && g_mw)
                                 g_mw->showSaved(outcome.path, outcome.result);
                             });
}
