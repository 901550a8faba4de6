// The main window's settings, calibration, capture coordination, errors,
// warnings and status bar.
#include <QAction>
#include <QLocale>
#include <QSettings>
#include <QSpinBox>

#include "camera/vxcamera.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxcapturepanel.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxautocapturedlg.h"
#include "shell/vxdockbar.h"
#include "shell/vxmessagebox.h"
#include "shell/vxmodal.h"
#include "shell/vxtriggeroptiondlg.h"
#include "shell/vxutils.h"
#include "views/vxpresentview.h"
#include "views/vxproview.h"

namespace {

constexpr unsigned kOk = 0x80;
constexpr unsigned kCancel = 0x40;


}  // namespace

// --- Settings ----------------------------------------------------------------------------------

void MainWindow::loadSettings() {
  QSettings file(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
  const AppSettings s = readAppSettings(file, QLocale::system());
  defaultWorkDir_ = s.defaultWorkDir;
  defaultImgFmt_ = s.defaultImgFmt;
  triggerShowMode = s.triggerShowMode;
  calibrationIndex = s.calibrationIndex;
  withLayer_ = s.withLayer;
  panelWidth = s.panelWidth;
  saveParam = s.saveParam;
  ioParam = s.ioParam;
  language = s.language;
  measureStates = s.measureStates;
  shapeProperties = s.shapeProperties;
  calibrations = s.calibrations;
}

void MainWindow::saveSettings() {
  AppSettings s;
  s.defaultWorkDir = defaultWorkDir_;
  s.defaultImgFmt = defaultImgFmt_;
  s.triggerShowMode = triggerShowMode;
  s.calibrationIndex = measureBar ? measureBar->getMagnifyIndex() : calibrationIndex;
  s.withLayer = withLayer_;
  s.panelWidth = panelWidth;
  s.saveParam = saveParam;
  s.ioParam = ioParam;
  s.language = language;
  s.measureStates = measureStates;
  s.shapeProperties = shapeProperties;
  s.calibrations = calibrations;
  QSettings file(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
  writeAppSettings(file, s);
}

tagShapeProperty MainWindow::shapeProperty(eShapeType type) const {
  if (type >= 0 && type < shapeProperties.size()) return shapeProperties.at(type);
  tagShapeProperty property;
  property.type = type;
  property.color = getDefColor(type);
  return property;
}

// --- Measurement and calibration ---------------------------------------------------------------

Calibration MainWindow::getCurCalibration() const {
  const int index = measureBar ? measureBar->getMagnifyIndex() : 0;
  if (index < 1 || index > calibrations.size()) return Calibration();
  return calibrations.at(index - 1);
}

double MainWindow::getResolution() const {
  if (currentView_ && (currentView_->type() == eStillView || currentView_->type() == eResultView)) {
    if (VxMeasureManager* manager = currentView_->getMManager()) return manager->resolution();
  }
  return getCurCalibration().resolution;
}

eUnit MainWindow::getUnit() const {
  if (measureBar && getResolution() > 0) return eUnit(measureBar->getUnitIndex());
  return eUnitPixel;
}

void MainWindow::addCalibration(const Calibration& c) {
  calibrations << c;
  measureBar->addCalibration(c.magnification);
  measureBar->setMagnifyIndex(calibrations.size());
  measureBar->setUnitIndex(c.unit);
}

void MainWindow::resetMeasureStatus() {
  measureInfo->rmShapeItem(-1);
  measureBar->setEnabled(currentView_ && currentView_->supportMeasure());
  if (!currentView_) return;
  if (VxMeasureManager* manager = currentView_->getMManager()) {
    manager->setMeasureMode(eModeSelect);
    QList<tagShapeItem> items;
    manager->getShapeItemList(items);
    for (const tagShapeItem& item : qAsConst(items)) measureInfo->addShapeItem(item);
  }
}

void MainWindow::onMagnifyIndexChanged(int index) {
  if (index >= 1 && index <= calibrations.size())
    measureBar->setUnitIndex(calibrations.at(index - 1).unit);
  if (currentView_)
    if (VxMeasureManager* manager = currentView_->getMManager()) manager->updateAll();
}

void MainWindow::onUnitIndexChanged(int) {
  if (currentView_)
    if (VxMeasureManager* manager = currentView_->getMManager()) manager->updateAll();
}

void MainWindow::setWithLayer(bool const& withLayer) { withLayer_ = withLayer; }

void MainWindow::onShapeClicked(eActType act) {
  VxMeasureManager* manager = currentView_ ? currentView_->getMManager() : nullptr;
  if (!manager) return;
  switch (act) {
    case eActMoveLeft: manager->move(eDirLeft, 1); break;
    case eActMoveRight: manager->move(eDirRight, 1); break;
    case eActMoveUp: manager->move(eDirUp, 1); break;
    case eActMoveDown: manager->move(eDirDown, 1); break;
    case eActDelete:
      if (VxMessageBox(this, MapLoader::text("ids_deleteitem"), kOk | kCancel, kOk).display() ==
          kOk)
        manager->rmShape();
      break;
    default:
      // The drawing tools come with the measurement tool bar.
      break;
  }
}

// The list messages and calibration dialogs come with the measurement
// tools.
void MainWindow::onScaleBarClicked() {}
void MainWindow::onCalibrationClicked() {}
void MainWindow::onCalibrationComplete(Calibration const&) {}
void MainWindow::onCalibrationApply(double const&) {}
void MainWindow::onDeleteAllClicked() {}
void MainWindow::onRecvCustomMsg(eMMsg, int) {}
void MainWindow::onRecvTableMsg(eMMsg, int) {}
void MainWindow::onResLabelDoubleClicked() {}
void MainWindow::onExportClicked() {}
void MainWindow::onNotifyProfile() {}
void MainWindow::onCurMeasureTabChanged(int) {}

// --- Capture coordination ----------------------------------------------------------------------

void MainWindow::enableAutoCap(bool enabled) { autoCapAction->setEnabled(enabled); }

void MainWindow::resetAdvStatus(bool enable) {
  if (!advBar) return;
  advBar->reset();
  advBar->enableAdv(enable);
}

void MainWindow::setCapOem(bool const& on) {
  VxCamera* camera = ctrlPanel ? ctrlPanel->camera : nullptr;
  if (camera && camera->autoCaptureOn) return;
  if (on == capOem) return;
  capOem = on;
  autoCapAction->setEnabled(!on);
}

void MainWindow::onAutoCap() {
  VxCamera* camera = ctrlPanel->camera;
  if (camera && camera->autoCaptureOn) {
    if (capOem) {
      setCapOem(false);
    } else {
      autoCapAction->setIcon(QIcon(QStringLiteral(":/images/acstart.svg")));
      autoCapAction->setToolTip(MapLoader::text("ids_videostarttimelapse"));
    }
    camera->enableAutoCapture(false);
    return;
  }
  autoCaptureDlg->savePanel()->setParams(saveParam);
  if (VxModal::exec(*autoCaptureDlg) != QDialog::Accepted) return;
  autoCapAction->setIcon(QIcon(QStringLiteral(":/images/acstop.svg")));
  autoCapAction->setToolTip(MapLoader::text("ids_videostoptimelapse"));
  saveParam = autoCaptureDlg->savePanel()->getParams();
  if (camera) camera->enableAutoCapture(true);
}

QString MainWindow::getCaptureName() {
  return capOem ? getSaveFileName(false) : autoCaptureDlg->savePanel()->getFileName(false);
}

int MainWindow::getCaptureNum() const {
  if (capOem) return ctrlPanel->capturePanel->getCapNum();
  return autoCaptureDlg->countBox()->isEnabled() ? autoCaptureDlg->countBox()->value() : 0;
}

double MainWindow::getCaptureTime() const {
  if (capOem) return ctrlPanel->capturePanel->getCapTime();
  return autoCaptureDlg->intervalBox()->isEnabled() ? autoCaptureDlg->intervalBox()->value() : 0;
}

int MainWindow::getCaptureTotalTime() const {
  return capOem ? ctrlPanel->capturePanel->getCapTotalTime() : -1;
}

int MainWindow::getCaptureCompTime() const {
  return capOem ? ctrlPanel->capturePanel->getLightCompTime() : -1;
}

void MainWindow::onMultiTrigger(QImage image) {
  if (currentView_ && currentView_->type() == eLiveView)
    fpsItem->setContent(ctrlPanel->camera ? ctrlPanel->camera->fpsInfo() : QString());
  if (triggerShowMode == eTriggerShowLive) {
    if (auto* live = qobject_cast<VxVideoView*>(videoView())) live->present(image);
  } else if (triggerShowMode == eTriggerShowTab) {
    VxImageView* view = createImageView(true);
    addViewTab(view, QString(), image.width(), image.height(), 0.0, true);
    view->present(image);
  }
  // Saving triggered frames comes with the trigger options.
}

void MainWindow::onTriggerCounterReset() {}
void MainWindow::onOpenTriggerOptionDlg() {}
void MainWindow::onUpdateList(QString) {}
void MainWindow::onRecvProMsg(int*, int, bool) {}

void MainWindow::onHistImageChanged(QImage& image) {
  if (auto* still = qobject_cast<VxImageView*>(currentView_)) still->present(image);
}

// The about box comes with its dialog.
void MainWindow::onOpenAbout() {}

// --- Errors, warnings and the status bar -------------------------------------------------------

void MainWindow::handleError(eErrors code) {
  static const char* const kKeys[] = {"ids_previewfail", "ids_previewfail", "ids_surpriseremoval",
                                      "ids_previewfail", "ids_captureerror", "ids_recordfail1",
                                      "ids_recordfail1"};
  if (code < 0 || code >= int(sizeof kKeys / sizeof *kKeys)) return;
  const QString text = g_ml ? g_ml->value(kKeys[code]) : QString();
  if (text.isEmpty()) return;
  VxMessageBox(this, text, kOk, kOk).display();
}

void MainWindow::handleWarning(eWarnings code) {
  QString text;
  if (code == eWarnMakePath)
    text = QStringLiteral("Failed to make path");
  else if (code == eWarnTriggerTimeRange && g_ml)
    // The trigger exposure limits come with the trigger panel.
    text = g_ml->format("ids_exptimeoutofrange", {QString(), QString()});
  if (text.isEmpty()) return;
  VxMessageBox(this, text, kOk, kOk).display();
}

void MainWindow::updateStatusBar() {
  if (!currentView_) {
    for (VxStatusBarItem* item : {canvasSizeItem, resolutionItem, fpsItem, recordItem, tempItem})
      item->setContent(QString());
    return;
  }
  canvasSizeItem->setContent(currentView_->getCanvSizeInfo());
  resolutionItem->setContent(currentView_->getCanvResInfo());
  if (currentView_->type() == eLiveView) {
    fpsItem->setContent(ctrlPanel->camera ? ctrlPanel->camera->fpsInfo() : QString());
  } else {
    fpsItem->setContent(QString());
    recordItem->setContent(QString());
    tempItem->setContent(QString());
  }
}
