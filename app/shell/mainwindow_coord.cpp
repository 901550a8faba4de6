// The main window's settings, capture coordination, errors, warnings and
// status bar.
#include <QAction>
#include <QDebug>
#include <QLocale>
#include <QSpinBox>
#include <QStatusBar>

#include "camera/vxcamera.h"
#include "camera/vxucamera.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxcapturepanel.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/settingsfile.h"
#include "shell/vxautocapturedlg.h"
#include "shell/vxdockbar.h"
#include "shell/vxmessagebox.h"
#include "shell/vxmodal.h"
#include "shell/vxtriggeroptiondlg.h"
#include "shell/vxutils.h"
#include "views/imagesaver.h"
#include "views/vxpresentview.h"
#include "views/vxproview.h"

namespace {

// Moves the window's state to and from the settings file, chooses where a capture's name and
// limits come from, delivers triggered frames, and shows errors, warnings and status text.
// loadSettings and saveSettings copy the same fields in opposite directions, and the setters and
// accepted dialogs here change a member first and then save everything. capOem selects between the
// capture panel and the automatic capture dialog as the source of capture values, while
// triggerShowMode selects where a triggered frame goes. Faults that need an answer open a message
// box; passing ones go to the status bar.
constexpr unsigned kOk = 0x80;
// How long a passing message stays in the status bar: long enough to read
// a path, short enough not to be taken for the state of things.
constexpr int kMessageMs = 6000;

}  // namespace

// --- Settings ----------------------------------------------------------------------------------

void MainWindow::loadSettings() {
  boundApplicationSettings();
  const AppSettings s = readAppSettings(*openApplicationSettings(), QLocale::system());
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
  // The window holds these so that saveSettings can hand them back to the writer; otherwise the
  // next save would pass on an empty list.
  unusableCalibrations = s.unusableCalibrations;
}

void MainWindow::saveSettings() {
  // Starts from defaults, so a field added to AppSettings must be copied both here and in
  // loadSettings, or each save writes its default.
  AppSettings s;
  s.defaultWorkDir = defaultWorkDir_;
  s.defaultImgFmt = defaultImgFmt_;
  s.triggerShowMode = triggerShowMode;
  // The bar has the current choice once it exists; before that the loaded index goes back
  // unchanged. Positions count from 1: index 2 is calibrations.at(1), and 0 selects none.
  s.calibrationIndex = measureBar ? measureBar->getMagnifyIndex() : calibrationIndex;
  s.withLayer = withLayer_;
  s.panelWidth = panelWidth;
  s.saveParam = saveParam;
  s.ioParam = ioParam;
  s.language = language;
  s.measureStates = measureStates;
  s.shapeProperties = shapeProperties;
  s.calibrations = calibrations;
  s.unusableCalibrations = unusableCalibrations;
  const WriteResult result =
      changeApplicationSettings([&s](QSettings& file) { writeAppSettings(file, s); });
  // A WriteResult tests true on success, so everything below is the failure path. The log gets the
  // reason even when g_ml is not there to word a message.
  if (result) return;
  // The file as it was stays; what the user confirmed holds for this run.
  const QString path = openApplicationSettings()->fileName();
  qWarning().noquote() << QStringLiteral("%1: not written: %2").arg(path, result.reason());
  if (g_ml) showMessage(g_ml->format("ids_savefilefail2", {path, result.reason()}));
}

void MainWindow::setDefaultWorkDir(const QString& folder) {
  // Choosing the same folder again costs no write of the settings file.
  if (folder == defaultWorkDir_) return;
  defaultWorkDir_ = folder;
  saveSettings();
}

void MainWindow::setDefaultImgFmt(const QString& filter) {
  if (filter == defaultImgFmt_) return;
  defaultImgFmt_ = filter;
  saveSettings();
}

tagShapeProperty MainWindow::shapeProperty(eShapeType type) const {
  // The type's number is its position in the list. With 5 entries, types 0 to 4 come from the list
  // and type 5 gets a fresh property with only its type and default colour filled in.
  if (type >= 0 && type < shapeProperties.size()) return shapeProperties.at(type);
  tagShapeProperty property;
  property.type = type;
  property.color = getDefColor(type);
  return property;
}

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
      // The next run's names count from "0001" again.
      autoCaptureDlg->savePanel()->resetNumber();
    }
    camera->enableAutoCapture(false);
    return;
  }
  // The trigger options and the preferences edit the same saveParam, so the panel is loaded before
  // each showing to pick up what was changed there.
  autoCaptureDlg->savePanel()->setParams(saveParam);
  // Cancelling starts nothing and leaves saveParam and the settings file as they were.
  if (VxModal::exec(*autoCaptureDlg) != QDialog::Accepted) return;
  autoCapAction->setIcon(QIcon(QStringLiteral(":/images/acstop.svg")));
  autoCapAction->setToolTip(MapLoader::text("ids_videostoptimelapse"));
  saveParam = autoCaptureDlg->savePanel()->getParams();
  saveSettings();
  if (camera) camera->enableAutoCapture(true);
}

QString MainWindow::getCaptureName() {
  return capOem ? getSaveFileName(false) : autoCaptureDlg->savePanel()->getFileName(false);
}

int MainWindow::getCaptureNum() const {
  if (capOem) return ctrlPanel->capturePanel->getCapNum();
  // A disabled box counts as 0 whatever number it still holds: 25 in a disabled box gives 0, in an
  // enabled one 25.
  return autoCaptureDlg->countBox()->isEnabled() ? autoCaptureDlg->countBox()->value() : 0;
}

double MainWindow::getCaptureTime() const {
  if (capOem) return ctrlPanel->capturePanel->getCapTime();
  return autoCaptureDlg->intervalBox()->isEnabled() ? autoCaptureDlg->intervalBox()->value() : 0;
}

int MainWindow::getCaptureTotalTime() const {
  // The dialog is not asked for a total time, so -1 is returned whenever capOem is off.
  return capOem ? ctrlPanel->capturePanel->getCapTotalTime() : -1;
}

int MainWindow::getCaptureCompTime() const {
  return capOem ? ctrlPanel->capturePanel->getLightCompTime() : -1;
}

void MainWindow::onMultiTrigger(QImage image) {
  // The rate is written only while a live view is current; updateStatusBar blanks it for other
  // views, and a trigger arriving then must not fill it again.
  if (currentView_ && currentView_->type() == eLiveView)
    fpsItem->setContent(ctrlPanel->camera ? ctrlPanel->camera->fpsInfo() : QString());
  if (triggerShowMode == eTriggerShowLive) {
    // If videoView() gives no VxVideoView, the cast is null and the frame is dropped.
    if (auto* live = qobject_cast<VxVideoView*>(videoView())) live->present(image);
  } else if (triggerShowMode == eTriggerShowTab) {
    VxImageView* view = createImageView(true);
    addViewTab(view, QString(), image.width(), image.height(), 0.0, true);
    view->present(image);
  } else if (triggerShowMode == eTriggerShowSave) {
    saveTriggeredFrame(image);
  }
}

void MainWindow::saveTriggeredFrame(const QImage& image) {
  QString path = triggerOptionDlg->savePanel()->getFileName(false);
  if (path.isEmpty()) {
    handleWarning(eWarnMakePath);
    return;
  }
  // Never over an earlier file: "(0)", "(1)", ... before the extension.
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  int dot = path.lastIndexOf(QLatin1Char('.'));
  // A dot before the last slash belongs to a folder. In "/home/a.b/frame" the dot is at 7 and the
  // slash at 9, so the number goes at the end: "/home/a.b/frame(0)".
  if (dot <= slash) dot = path.size();
  // Each try is built from the untouched name, so "a.png" leads to "a(0).png" and then "a(1).png",
  // not "a(0)(1).png".
  const QString name = path;
  for (int i = 0; ImageSaver::isTaken(path); ++i)
    path = name.left(dot) + QStringLiteral("(%1)").arg(i) + name.mid(dot);
  ImageSaveJob job;
  job.path = path;
  job.image = image;
  ImageSaver::shared().start(std::move(job), this, [this](const ImageSaveOutcome& outcome) {
    // Only a failed save is reported; a successful one passes silently.
    if (!outcome.result) showSaved(outcome.path, outcome.result);
  });
}

void MainWindow::onTriggerCounterReset() {
  if (ctrlPanel) ctrlPanel->resetTriggerCounter();
}

bool MainWindow::cameraHasIOLines() const {
  // Only a camera of the camera library has a model record to ask.
  auto* camera = qobject_cast<VxUCamera*>(ctrlPanel ? ctrlPanel->camera : nullptr);
  // The cast also gives null for a missing panel or camera, so both count as having no lines.
  return camera && camera->model().ioctrol != 0;
}

void MainWindow::onOpenTriggerOptionDlg() {
  triggerOptionDlg->setTriggerShowMode(triggerShowMode);
  triggerOptionDlg->savePanel()->setParams(saveParam);
  triggerOptionDlg->setIOSupp(cameraHasIOLines());
  triggerOptionDlg->setIOParam(ioParam);
  // Nothing is read back from a cancelled dialog; the next opening loads the window's values over
  // its edits.
  if (VxModal::exec(*triggerOptionDlg) != QDialog::Accepted) return;
  triggerShowMode = triggerOptionDlg->getTriggerShowMode();
  saveParam = triggerOptionDlg->savePanel()->getParams();
  ioParam = triggerOptionDlg->getIOParam();
  if (ctrlPanel) ctrlPanel->setIOControlParams(ioParam);
  saveSettings();
}
void MainWindow::onUpdateList(QString) {}
void MainWindow::onRecvProMsg(int*, int, bool) {}

void MainWindow::onHistImageChanged(QImage& image) {
  // The image is dropped unless the current view is a VxImageView.
  if (auto* still = qobject_cast<VxImageView*>(currentView_)) still->present(image);
}

void MainWindow::onOpenAbout() {
  // The box text is HTML, so a "<" or "&" in either name must be escaped to show as itself.
  QString text = QStringLiteral("<p>%1 %2").arg(
      QString::fromUtf8(get__APP_ORG_NAME()).toHtmlEscaped(),
      QString::fromUtf8(get__APP_NAME()).toHtmlEscaped());
  // Both macros give the time this source was compiled, so a build that reuses its object file
  // keeps the earlier time.
  text += QStringLiteral("<p>") + MapLoader::text("ids_built") + QStringLiteral(": ") +
          QStringLiteral(__DATE__) + QLatin1Char(' ') + QStringLiteral(__TIME__);
  text += QStringLiteral("<p>") + MapLoader::text("ids_version") + QStringLiteral(": ") +
          QStringLiteral("Linux x64") + QLatin1Char(' ') + QString::fromUtf8(get__APP_VERSION()) +
          QLatin1Char('.') + QString::fromUtf8(get__SVNREVISION());
  const QString domain = QString::fromUtf8(get__APP_ORG_DOMAIN());
  if (domain.size() >= 2)
    text += QStringLiteral("<p><a href = ") + domain + QStringLiteral(" >") + domain +
            QStringLiteral("</a>");
  VxMessageBox(this, text, kOk, kOk).display();
}

// --- Errors, warnings and the status bar -------------------------------------------------------

void MainWindow::handleError(eErrors code) {
  // Indexed by the numeric value of eErrors, so the order must follow that enumeration: 2 gives
  // "ids_surpriseremoval". The bounds check takes its limit from the table, and 7 shows nothing.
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
  else if (code == eWarnTriggerTimeRange && g_ml) {
    // The limits fill the text as values, never as a format.
    QString minimum, maximum;
    if (ctrlPanel) ctrlPanel->getTriggerTimeString(minimum, maximum);
    text = g_ml->format("ids_exptimeoutofrange", {minimum, maximum});
  }
  // Still empty for any other code, and for the time range when g_ml is null; no blank box is
  // opened.
  if (text.isEmpty()) return;
  VxMessageBox(this, text, kOk, kOk).display();
}

void MainWindow::showMessage(const QString& text) { statusBar()->showMessage(text, kMessageMs); }

void MainWindow::updateStatusBar() {
  if (!currentView_) {
    for (VxStatusBarItem* item : {canvasSizeItem, resolutionItem, fpsItem, recordItem, tempItem})
      item->setContent(QString());
    return;
  }
  canvasSizeItem->setContent(currentView_->getCanvSizeInfo());
  resolutionItem->setContent(currentView_->getCanvResInfo());
  // A live view leaves recordItem and tempItem as they stand; any other view clears them, so they
  // don't keep text from a live view.
  if (currentView_->type() == eLiveView) {
    fpsItem->setContent(ctrlPanel->camera ? ctrlPanel->camera->fpsInfo() : QString());
  } else {
    fpsItem->setContent(QString());
    recordItem->setContent(QString());
    tempItem->setContent(QString());
  }
}
