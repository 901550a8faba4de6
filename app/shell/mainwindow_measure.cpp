// The main window between the measurement tool bar, the measurement list
// and the current view's measurement manager: tools and keys, the list kept
// in step with the manager, calibrations, the scale bar and the CSV export.
#include <QComboBox>
#include <QFileInfo>
#include <QIODevice>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "camera/vxcamera.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxreadcalibdlg.h"
#include "measure/vxscalebardlg.h"
#include "measure/vxshape.h"
#include "shell/filereplacement.h"
#include "shell/filetypes.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxmessagebox.h"
#include "shell/vxmodal.h"
#include "shell/vxutils.h"
#include "views/vxview.h"

namespace {

constexpr unsigned kNo = 0x01;
constexpr unsigned kYes = 0x02;
constexpr unsigned kCalibrateAnyway = 0x10;
constexpr unsigned kCancel = 0x40;
constexpr unsigned kOk = 0x80;

// The drawing mode of each tool of the measurement bar, by tool.
constexpr eMMode kToolModes[] = {
    eModeSelect,        eModePoint,        eModeAngle,        eMode4PtAngle,
    eModeArrow,         eModeLine,         eModeHLine,        eModeVLine,
    eModeParallel,      eModeTwoParallels, eModeVertical,     eMode4PtVertical,
    eModeArc,           eModeCurve,        eModeRect,         eModeEllipse,
    eModeCircle,        eMode2PtCircle,    eMode3PtCircle,    eModeTwoCircles,
    eMode3PtTwoCircles, eModeAnnulus,      eModePolygon,      eModeText,
};
constexpr int kToolCount = int(sizeof kToolModes / sizeof *kToolModes);

// Rows the list takes an event-loop turn: a few milliseconds of the
// window's time.
constexpr int kListBatch = 8192;

VxMeasureManager* managerOf(VxView* view) { return view ? view->getMManager() : nullptr; }

// Views that keep a resolution of their own: a still image and a
// processing result, which has the pixel scale of the frames it was made
// of.  A live view measures with the calibration in force.
bool takesOwnResolution(const VxView* view) {
  return view && (view->type() == eStillView || view->type() == eResultView);
}

}  // namespace

Calibration MainWindow::getCurCalibration() const {
  const int index = measureBar ? measureBar->getMagnifyIndex() : 0;
  if (index < 1 || index > calibrations.size()) return Calibration();
  return calibrations.at(index - 1);
}

double MainWindow::getResolution() const {
  if (takesOwnResolution(currentView_)) {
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

void MainWindow::onMagnifyIndexChanged(int index) {
  if (index >= 1 && index <= calibrations.size())
    measureBar->setUnitIndex(calibrations.at(index - 1).unit);
  // "NA" (the calibration deleted, or none chosen) leaves a live view
  // without a resolution: its lengths are pixels again.
  showUnitInForce();
  if (VxMeasureManager* manager = managerOf(currentView_)) manager->updateAll();
}

void MainWindow::onUnitIndexChanged(int index) {
  if (getResolution() > 0) {
    calibratedUnit_ = index;
  } else if (index != eUnitPixel) {
    // Without a resolution there is nothing to convert with.
    showUnitInForce();
    return;
  }
  if (VxMeasureManager* manager = managerOf(currentView_)) manager->updateAll();
}

void MainWindow::showUnitInForce() {
  if (!measureBar) return;
  const int unit = getResolution() > 0 ? calibratedUnit_ : int(eUnitPixel);
  if (measureBar->getUnitIndex() != unit) measureBar->setUnitIndex(unit);
}

void MainWindow::setWithLayer(bool const& withLayer) {
  if (withLayer == withLayer_) return;
  withLayer_ = withLayer;
  saveSettings();
}

// --- Tools and keys ----------------------------------------------------------------------------

void MainWindow::onShapeClicked(eActType act) {
  VxMeasureManager* manager = managerOf(currentView_);
  if (!manager) return;
  switch (act) {
    case eActMoveLeft: manager->move(eDirLeft, 1); break;
    case eActMoveRight: manager->move(eDirRight, 1); break;
    case eActMoveUp: manager->move(eDirUp, 1); break;
    case eActMoveDown: manager->move(eDirDown, 1); break;
    case eActDelete: {
      // Nothing selected, nothing to ask about.
      const QList<VxShape*> shapes = manager->getShapeListRef();
      if (std::none_of(shapes.begin(), shapes.end(),
                       [](const VxShape* shape) { return shape->isFocused(); }))
        break;
      if (VxMessageBox(this, MapLoader::text("ids_deleteitem"), kOk | kCancel, kOk).display() ==
          kOk)
        manager->rmShape();
      break;
    }
    default:
      if (act >= 0 && act < kToolCount) manager->setMeasureMode(kToolModes[act]);
      break;
  }
}

void MainWindow::onDeleteAllClicked() {
  VxMeasureManager* manager = managerOf(currentView_);
  if (!manager) return;
  if (VxMessageBox(this, MapLoader::text("ids_deleteallitem"), kOk | kCancel, kOk).display() ==
      kOk)
    manager->rmAllShapes();
}

// --- The measurement list ----------------------------------------------------------------------

void MainWindow::onRecvCustomMsg(eMMsg msg, int value) {
  // The list shows the current view's shapes: what another view's manager
  // reports has no row here.
  auto* from = qobject_cast<VxView*>(sender());
  if (from && from != currentView_) return;
  switch (msg) {
    case eMsgUpdate: updateMMInfoItem(value == 0); break;
    case eMsgSelectMode: measureBar->setSelectMode(); break;
    case eMsgAdded: addMMInfoItem(value); break;
    case eMsgRemoved: removeMMInfoItem(value); break;
    case eMsgRefill: refillMeasureList(); break;
    case eMsgCurrent: selectMMInfoItem(); break;
    case eMsgAppended: selectMMInfoItem(value); break;
    default: break;
  }
}

void MainWindow::onRecvTableMsg(eMMsg msg, int value) {
  VxMeasureManager* manager = managerOf(currentView_);
  if (!manager) return;
  switch (msg) {
    case eMsgUpdate: manager->updateShapeWithInfo(measureInfo->getShapeItem(value)); break;
    case eMsgCurrent: manager->choseShape(value, false); break;
    case eMsgAppended: manager->choseShape(value, true); break;
    case eMsgRange: {
      // -1 is no range: read as halves it would name row 65535 twice.
      if (value == -1) {
        manager->choseShape(-1, -1);
        break;
      }
      const int first = value & 0xFFFF;
      const int last = (value >> 16) & 0xFFFF;
      manager->choseShape(first, last);
      break;
    }
    default: break;
  }
}

void MainWindow::enableMeasureBar() {
  // An image being saved is read-only: its shapes cannot change meanwhile.
  measureBar->setEnabled(currentView_ && currentView_->supportMeasure() &&
                         !currentView_->isSaving());
  // A calibration runs on one view at a time: while its dialog is open the
  // tools stay off on every tab, so no second one starts elsewhere.
  if (calibrationDlg) measureBar->enableBtn(false);
}

void MainWindow::resetMeasureStatus() {
  enableMeasureBar();
  if (VxMeasureManager* manager = managerOf(currentView_)) manager->setMeasureMode(eModeSelect);
  refillMeasureList();
}

void MainWindow::refillMeasureList() {
  // The rows listed anew are written as the shapes stand.
  refreshFrom_ = -1;
  measureInfo->rmShapeItem(-1);
  listShapes(kListBatch);
}

void MainWindow::listShapes(int most) {
  VxMeasureManager* manager = managerOf(currentView_);
  const QList<VxShape*> shapes = manager ? manager->getShapeListRef() : QList<VxShape*>();
  const int from = measureInfo->shapeItemCount();
  const int to = from + std::min(most, std::max(int(shapes.size()) - from, 0));
  if (to > from) {
    QList<tagShapeItem> items;
    items.reserve(to - from);
    for (int i = from; i < to; ++i) {
      tagShapeItem item;
      shapes.at(i)->getInfo(i, &item);
      items << item;
    }
    measureInfo->appendShapeItems(items, to < shapes.size());
  }
  measureBar->setEnable(measureInfo->shapeItemCount() > 0);
  if (to < shapes.size()) {
    if (listingShapes_) return;
    listingShapes_ = true;
    QTimer::singleShot(0, this, [this] {
      listingShapes_ = false;
      listShapes(kListBatch);
      // The current shape's row came with a later batch than its message.
      VxMeasureManager* listed = managerOf(currentView_);
      if (listed && measureInfo->shapeItemCount() == listed->getShapeListRef().size())
        selectMMInfoItem();
    });
  }
}

void MainWindow::addMMInfoItem(int index) {
  VxMeasureManager* manager = managerOf(currentView_);
  if (!manager) return;
  const QList<VxShape*> shapes = manager->getShapeListRef();
  // Past the rows listed so far: a later batch lists it.
  if (index > measureInfo->shapeItemCount() && index < shapes.size()) return;
  const bool inList = index >= 0 && index < shapes.size();
  VxShape* shape = inList ? shapes.at(index) : manager->curShape();
  if (shape) {
    // The row number is the shape's place in the list, also when the
    // index given was outside it.  A layer posts one add per shape: the
    // search is only for that outside case.
    tagShapeItem item;
    shape->getInfo(inList ? index : manager->indexOf(shape), &item);
    measureInfo->addShapeItem(item);
  }
  measureBar->setEnable(measureInfo->shapeItemCount() > 0);
}

void MainWindow::removeMMInfoItem(int index) {
  measureInfo->rmShapeItem(index);
  measureBar->setEnable(measureInfo->shapeItemCount() > 0);
}

void MainWindow::updateMMInfoItem(bool all) {
  VxMeasureManager* manager = managerOf(currentView_);
  if (!manager) return;
  const QList<VxShape*> shapes = manager->getShapeListRef();
  // Rows not listed yet are listed as they then are.
  const int listed = std::min(int(shapes.size()), measureInfo->shapeItemCount());
  const auto rewrite = [&](int row) {
    tagShapeItem item;
    shapes.at(row)->getInfo(row, &item);
    measureInfo->updateShapeItem(item);
  };
  if (all) {
    // Every row (a unit or a resolution changed): those the user sees at
    // once, the others a batch an event-loop turn.
    for (int row : measureInfo->rowsWithEditors())
      if (row < listed) rewrite(row);
    refreshFrom_ = 0;
    refreshRows(kListBatch);
    return;
  }
  for (int i = 0; i < listed; ++i) {
    const VxShape* shape = shapes.at(i);
    if (shape->isFocused() && shape->isVisible() && !shape->isLocked()) rewrite(i);
  }
}

void MainWindow::refreshRows(int most) {
  VxMeasureManager* manager = managerOf(currentView_);
  if (!manager) refreshFrom_ = -1;
  if (refreshFrom_ < 0) return;
  const QList<VxShape*> shapes = manager->getShapeListRef();
  const int listed = std::min(int(shapes.size()), measureInfo->shapeItemCount());
  const int to = int(std::min<qint64>(listed, qint64(refreshFrom_) + most));
  for (int i = refreshFrom_; i < to; ++i) {
    tagShapeItem item;
    shapes.at(i)->getInfo(i, &item);
    measureInfo->updateShapeItem(item);
  }
  refreshFrom_ = to < listed ? to : -1;
  if (refreshFrom_ < 0 || refreshingRows_) return;
  refreshingRows_ = true;
  QTimer::singleShot(0, this, [this] {
    refreshingRows_ = false;
    refreshRows(kListBatch);
  });
}

void MainWindow::selectMMInfoItem() {
  if (VxMeasureManager* manager = managerOf(currentView_))
    measureInfo->choseShapeItem(manager->indexOf(manager->curShape()), true);
}

void MainWindow::selectMMInfoItem(int const& row) {
  if (currentView_) measureInfo->choseShapeItem(row, false);
}

// --- Calibration -------------------------------------------------------------------------------

void MainWindow::onCalibrationClicked() {
  VxView* view = currentView_;
  VxMeasureManager* manager = managerOf(view);
  if (!manager) return;
  // One calibration at a time: the open dialog comes to the front instead.
  if (calibrationDlg) {
    calibrationDlg->raise();
    calibrationDlg->activateWindow();
    return;
  }
  // A calibration holds only at the resolution it was made at.
  if (VxCamera* camera = ctrlPanel ? ctrlPanel->camera : nullptr) {
    const QSize largest = camera->getMaxRes();
    const int width = camera->frameHeader.biWidth;
    const int height = qAbs(camera->frameHeader.biHeight);
    if (!largest.isNull() && largest.width() != width) {
      const QString text = g_ml ? g_ml->format("ids_videocalibratemax1",
                                                {width, height, largest.width(), largest.height()})
                                : QString();
      // Closing the box is its Cancel, the advice it gives.
      VxMessageBox box(this, text, 0, kCancel);
      box.addHandleBtns(kCalibrateAnyway, MapLoader::text("ids_calibrateanyway"));
      box.addHandleBtns(kCancel, MapLoader::text("ids_cancel"));
      if (box.display() != kCalibrateAnyway) return;
    }
  }
  if (view->getScale() != 1.0) {
    const QString text =
        g_ml ? g_ml->format("ids_videozoomfloat", {view->getScale() * 100.0}) : QString();
    if (VxMessageBox(this, text, kYes | kNo, kYes).display() == kNo) return;
  }
  manager->enableCalibration(true);
  measureBar->enableBtn(false);
  manager->setMeasureMode(eModeSelect);

  calibrationView_ = view;
  calibrationDlg = new VxCalibrationDlg(calibrations, takesOwnResolution(view), this);
  calibrationDlg->setAttribute(Qt::WA_DeleteOnClose);
  // Its top edge at the view's middle, centred across the view.
  const QPoint place((view->width() - 1) / 2 - calibrationDlg->width() / 2,
                     (view->height() - 1) / 2);
  calibrationDlg->move(view->mapToGlobal(place));
  connect(manager, &VxMeasureManager::calibrationLengthChanged, calibrationDlg,
          &VxCalibrationDlg::onLengthChanged);
  connect(calibrationDlg, &VxCalibrationDlg::calibrationComplete, this,
          &MainWindow::onCalibrationComplete);
  connect(calibrationDlg, &VxCalibrationDlg::calibrationApply, this,
          &MainWindow::onCalibrationApply);
  calibrationDlg->show();
}

void MainWindow::onCalibrationApply(double const& resolution) {
  // The view the calibration line was drawn on, whichever tab is current.
  VxView* view = calibrationView_;
  VxMeasureManager* manager = managerOf(view);
  if (!manager || !takesOwnResolution(view)) return;
  manager->setResolution(resolution);
  if (view == currentView_) {
    showUnitInForce();
    resolutionItem->setContent(view->getCanvResInfo());
  }
  manager->updateAll();
}

void MainWindow::onCalibrationComplete(Calibration const& c) {
  // The dialog reports once, as it closes.
  calibrationDlg = nullptr;
  measureBar->enableBtn(true);
  VxView* view = calibrationView_;
  calibrationView_ = nullptr;
  VxMeasureManager* manager = managerOf(view);
  // The view closed meanwhile: its line went with it.
  if (!manager) return;
  manager->enableCalibration(false);
  if (c.magnification.isEmpty()) return;
  addCalibration(c);
  saveSettings();
  manager->updateAll();
  if (VxMeasureManager* current = managerOf(currentView_))
    if (current != manager) current->updateAll();
}

void MainWindow::onResLabelDoubleClicked() {
  if (VxMeasureManager* manager = managerOf(currentView_)) {
    VxReadCalibDlg dialog(calibrations, getResolution(), this);
    measureInfo->choseAllShapes(false);
    if (VxModal::exec(dialog) == QDialog::Accepted) {
      const int index = dialog.magnificationBox()->currentIndex();
      if (index >= 0) {
        manager->setResolution(dialog.resolutionAt(index));
        showUnitInForce();
        manager->updateAll();
      }
    }
  }
  updateStatusBar();
  measureInfo->cancelChose(false);
}

// --- Scale bar and profile ---------------------------------------------------------------------

void MainWindow::onScaleBarClicked() {
  VxMeasureManager* manager = managerOf(currentView_);
  if (!manager) return;
  manager->setMeasureMode(eModeSelect);
  VxScaleBarDlg dialog(getResolution() != 0.0, getCurCalibration().unit, this);
  if (VxModal::exec(dialog) != QDialog::Accepted) return;
  const float length = dialog.getLength();
  if (length > 0) manager->setScaleBar(length, static_cast<eUnit>(dialog.getUnit()));
}

void MainWindow::onNotifyProfile() {
  if (currentView_ && currentView_->type() == eLiveView)
    if (VxMeasureManager* manager = currentView_->getMManager()) manager->updateProfile();
}

void MainWindow::onCurMeasureTabChanged(int) {}

// --- CSV export --------------------------------------------------------------------------------

void MainWindow::onExportClicked() {
  if (!measureInfo) return;
  // Every shape, also those the list has not taken or written anew yet.
  listShapes(std::numeric_limits<int>::max());
  refreshRows(std::numeric_limits<int>::max());
  // The values are in the unit in force, which the header names.
  QString text = formatExportHeader(getUnit()) + QLatin1Char('\n');
  for (const tagShapeItem& item : measureInfo->getShapeItems())
    if (item.visible) text += formatShapeItem(item) + QLatin1Char('\n');

  const FileType csv = csvType();
  QString filter = csv.entry();
  QString path = VxModal::getSaveFileName(this, QString(), defaultWorkDir_, filter, &filter);
  if (path.isEmpty()) return;
  path = withExtension(path, patternExtension(csv.patterns.constFirst()));
  // UTF-8 whatever the locale, so names keep every character; the file is
  // replaced whole or not at all.
  const QByteArray bytes = text.toUtf8();
  const WriteResult result = replaceFile(path, [&bytes](const QString& temporary) {
    return writeNewFile(temporary, [&bytes](QIODevice& file) {
      file.write(bytes);
      return WriteResult();
    });
  });
  if (!result) {
    const QString message =
        g_ml ? g_ml->format("ids_savefilefail2", {path, result.reason()}) : path;
    VxMessageBox(this, message, kOk, kOk).display();
    return;
  }
  defaultWorkDir_ = QFileInfo(path).absolutePath();
}
