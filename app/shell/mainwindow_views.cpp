// The main window's views: creating them, their tabs and titles, the
// current view, zoom, opening and saving image files and generated names.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFutureWatcher>
#include <QtConcurrent>
#include <algorithm>
#include <memory>
#include <new>

#include "camera/vxcamera.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "shell/filetypes.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxdockbar.h"
#include "shell/vxmessagebox.h"
#include "shell/vxmodal.h"
#include "shell/vxsetdlg.h"
#include "shell/vxtabwidget.h"
#include "views/imagefile.h"
#include "views/imagefileread.h"
#include "views/tifimage.h"
#include "views/vxedfview.h"
#include "views/vxpresentview.h"
#include "views/vxproview.h"
#include "views/vxstitchview.h"
#include "views/vxwidget.h"

namespace {

constexpr unsigned kOk = 0x80;

// The file a still tab shows, or empty for any other page.
QString filePathOf(QWidget* page) {
  auto* still = qobject_cast<VxImageView*>(page);
  return still ? still->filePath() : QString();
}

}  // namespace

VxVideoView* MainWindow::createVideoView() { return new VxVideoView(tabWidget); }

VxImageView* MainWindow::createImageView(bool capture) {
  return new VxImageView(capture, tabWidget);
}

VxProView* MainWindow::createEdfView(ePOS pos) { return new VxEdfView(tabWidget, pos); }

VxProView* MainWindow::createStitchView() { return new VxStitchView(tabWidget); }

bool MainWindow::isViewExist(const QString& title) {
  for (int i = 0; i < tabWidget->count(); ++i) {
    if (tabWidget->tabText(i) == title) {
      tabWidget->setCurrentIndex(i);
      return true;
    }
  }
  return false;
}

void MainWindow::addViewTab(VxView* view, QString title, int width, int height,
                            double resolution, bool makeCurrent) {
  if (!view) return;
  // A view that gets no tab would stay a hidden child of the tabs for good.
  if (isViewExist(title)) {
    delete view;
    return;
  }
  if (currentView_) {
    if (VxMeasureManager* manager = currentView_->getMManager())
      manager->setMeasureMode(eModeSelect);
  }
  setUpdatesEnabled(false);
  connect(view, &VxView::customMeasureMsg, this, &MainWindow::onRecvCustomMsg);
  connect(view, &VxView::profileMsg, this, &MainWindow::onRecvProMsg);
  connect(view, &VxView::scaleIndexChanged, zoomComboBox, &QComboBox::setCurrentIndex);
  connect(view, QOverload<eViewType>::of(&VxView::close), ctrlPanel, &VxCtrlPanel::closeView);
  connect(view, &VxView::canvChanged, this, &MainWindow::updateStatusBar);
  connect(view, &VxView::canUndoChanged, this, &MainWindow::onCanUndoChanged);
  connect(view, &VxView::resultReady, this, &MainWindow::onResultReady);
  connect(view, &VxView::saveEnded, this, &MainWindow::onViewSaved);
  connect(view, &VxView::savingChanged, this, &MainWindow::onViewSaving);

  if (title.isEmpty())
    title = QString::number(++viewCount);
  else if (title == MapLoader::text("ids_edf"))
    title += QString::number(++edfCount);
  else if (title == MapLoader::text("ids_stitch"))
    title += QString::number(++stitchCount);
  if (view->saveEnabled()) title += QLatin1Char('*');

  view->setInitSize(width, height);
  if (VxMeasureManager* manager = view->getMManager()) {
    manager->setResolution(resolution);
    manager->updateAll();
  }
  tabWidget->addTab(view, title);
  if (makeCurrent) tabWidget->setCurrentWidget(view);
  setUpdatesEnabled(true);
}

VxView* MainWindow::videoView() const {
  for (int i = 0; i < tabWidget->count(); ++i) {
    auto* view = qobject_cast<VxView*>(tabWidget->widget(i));
    if (view && view->type() == eLiveView) return view;
  }
  return nullptr;
}

VxView* MainWindow::processingView() const {
  for (int i = 0; i < tabWidget->count(); ++i) {
    auto* view = qobject_cast<VxView*>(tabWidget->widget(i));
    if (view && view->type() == eResultView && view->isProcessing()) return view;
  }
  return nullptr;
}

void MainWindow::endProcessing() {
  auto* view = qobject_cast<VxProView*>(processingView());
  if (!view) return;
  view->setProcessing(false);
  // The run ended without the bar: its buttons must not think it still runs.
  if (advBar) advBar->clearRunning();
  if (view == currentView_) {
    view->fitWindow();
    saveAction->setEnabled(view->saveEnabled() && !view->isFinishing());
    updateStatusBar();
  }
}

void MainWindow::onResultReady() {
  auto* view = qobject_cast<VxView*>(sender());
  if (!view) return;
  if (view != currentView_) {
    // The result's size went to the shapes' canvas; it is the current
    // view's again.
    if (currentView_) currentView_->resetMManager();
    return;
  }
  view->fitWindow();
  saveAction->setEnabled(view->saveEnabled());
  updateStatusBar();
}

void MainWindow::onCurTabChanged(int index) {
  currentView_ = qobject_cast<VxView*>(tabWidget->widget(index));
  // The unit list follows the resolution in force on this tab.
  showUnitInForce();
  resetMeasureStatus();
  resetHistStatus();
  if (currentView_) {
    currentView_->resetMManager();
    if (zoomComboBox->count() < 2) initZoomComboBox();
    zoomComboBox->setEnabled(true);
    if (!currentView_->isFitted()) currentView_->fitWindow();
    zoomComboBox->setCurrentIndex(currentView_->getScaleIndex());
    saveAction->setEnabled(currentView_->saveEnabled() && !currentView_->isProcessing() &&
                           !currentView_->isFinishing() && !currentView_->isSaving());
    quickSaveAction->setEnabled(currentView_->quickSaveEnabled());
    ctrlPanel->enablePanels(currentView_->type() == eLiveView);
    measureBar->setEnable(measureInfo->shapeItemCount() > 0);
  } else {
    zoomComboBox->setEnabled(false);
    saveAction->setEnabled(false);
    quickSaveAction->setEnabled(false);
    ctrlPanel->enablePanels(false);
    measureBar->setEnable(false);
  }
  updateStatusBar();
}

void MainWindow::initZoomComboBox() {
  zoomComboBox->clear();
  for (int i = 0; i < g_zoomcnt; ++i)
    zoomComboBox->addItem(QStringLiteral("%1%").arg(g_zoom[i]));
}

void MainWindow::onCurZoomScaleIndexChanged(int index) {
  auto* view = qobject_cast<VxView*>(tabWidget->currentWidget());
  if (view && index >= 0 && index < g_zoomcnt) view->updateScale(g_zoom[index]);
}

void MainWindow::onOpenImage() {
  if (!QDir(defaultWorkDir_).exists()) defaultWorkDir_ = QDir::homePath();
  // Named types, as the save dialog lists them; the dialog starts with the
  // first, every type it opens.
  const QString path =
      VxModal::getOpenFileName(nullptr, QString(), defaultWorkDir_, nameFilters(imageOpenTypes()));
  onShowImage(QFileInfo(path));
}

void MainWindow::onShowImage(QFileInfo file) {
  if (file.filePath().isEmpty()) return;
  // A file is open at most once; another file of the same name is not the
  // same file.
  const QString path = file.absoluteFilePath();
  for (int i = 0; i < tabWidget->count(); ++i) {
    if (filePathOf(tabWidget->widget(i)) == path) {
      tabWidget->setCurrentIndex(i);
      return;
    }
  }
  // One being read opens when it has been read.
  if (imageQueue_.contains(path)) return;
  imageQueue_.append(path);
  if (imageQueue_.size() == 1) readNextImage();
}

qint64 MainWindow::openImagesBytes() const {
  qint64 bytes = 0;
  // Each view shows its picture through its one paint widget.
  for (int i = 0; i < tabWidget->count(); ++i)
    if (const auto* widget = tabWidget->widget(i)->findChild<VxWidget*>())
      bytes += widget->image().sizeInBytes();
  return bytes;
}

void MainWindow::readNextImage() {
  const QString path = imageQueue_.first();
  // Measured here, as the tabs are the GUI thread's; while the file is
  // read they can only shrink.
  const qint64 held = openImagesBytes(), shared = openImagesBudget_;
  // The image leaves the future's result when it is shown, so the view
  // holds the only reference to its pixels.  The read catches what its
  // readers throw; only the result's own allocation is left, and a null
  // result says it failed.
  using Read = std::shared_ptr<ImageFileRead>;
  auto* watcher = new QFutureWatcher<Read>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
    const Read read = watcher->result();
    watcher->deleteLater();
    imageQueue_.removeFirst();
    if (read) {
      showReadImage(path, *read);
    } else {
      ImageFileRead failed;
      failed.refusal.reason = ImageRefusal::OutOfMemory;
      showReadImage(path, failed);
    }
    if (!imageQueue_.isEmpty()) readNextImage();
  });
  // Shapes made on the reader's thread cannot ask the window for their
  // pens.
  auto pens = std::make_shared<const VxShape::PenTable>();
  // The window waits for the reader when it goes, after it stops it.
  const std::atomic<bool>* stop = &stopReading_;
  watcher->setFuture(QtConcurrent::run(&imageReader_, [path, held, shared, pens, stop]() -> Read {
    try {
      auto read = std::make_shared<ImageFileRead>();
      read->read(path, held, shared, *pens, stop);
      return read;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }));
}

void MainWindow::showReadImage(const QString& path, ImageFileRead& read) {
  const QFileInfo file(path);
  const auto refuse = [&](const QString& why) {
    const QString text = g_ml ? g_ml->format("ids_openimagefail", {file.fileName(), why}) : QString();
    VxMessageBox(this, text, kOk, kOk).display();
  };
  // Opened without its shapes, the image could be saved over its own
  // layer: a file refused for it is not opened at all.
  const QString why = read.refusalText();
  if (!why.isNull()) {
    refuse(why);
    return;
  }

  QString title = file.fileName();
  for (int n = 2; [&] {
         for (int i = 0; i < tabWidget->count(); ++i)
           if (tabWidget->tabText(i) == title) return true;
         return false;
       }();
       ++n)
    title = QStringLiteral("%1 (%2)").arg(file.fileName()).arg(n);

  VxImageView* view = createImageView(false);
  view->setFilePath(path);
  const QSize size = read.image.size();
  // Before the tab: the view keeps the picture it is then given the size of.
  view->adopt(std::move(read.image));
  addViewTab(view, title, size.width(), size.height(), read.layer.resolution(), true);
  if (VxMeasureManager* manager = view->getMManager())
    manager->addExifShapes(read.layer.takeShapes());
  defaultWorkDir_ = file.absolutePath();
}

QImage MainWindow::loadTifImage(const QString& path) { return ::loadTifImage(path); }

void MainWindow::onSaveImage() {
  auto* view = qobject_cast<VxView*>(tabWidget->currentWidget());
  // One save of a view at a time: the next one saves what this one made.
  if (!view || view->isSaving()) return;
  view->saveImage(false, withLayer_);
}

void MainWindow::onViewSaved(const QString& name, bool written) {
  auto* view = qobject_cast<VxView*>(sender());
  const int index = tabWidget->indexOf(view);
  if (!written || index < 0 || view->type() == eLiveView) return;
  // The mark and the close question go by the same state.
  tabWidget->setTabText(index, name + (view->saveEnabled() ? QStringLiteral("*") : QString()));
  if (view == currentView_) saveAction->setEnabled(view->saveEnabled() && !view->isSaving());
}

void MainWindow::onViewSaving() {
  if (sender() != currentView_) return;
  saveAction->setEnabled(currentView_->saveEnabled() && !currentView_->isProcessing() &&
                         !currentView_->isFinishing() && !currentView_->isSaving());
  enableMeasureBar();
}

QString MainWindow::getSaveFileName(bool video) {
  // The panel may hold an edit the user cancelled: names follow what was
  // accepted.
  setDlg->savePanel()->setParams(saveParam);
  const QString name = setDlg->savePanel()->getFileName(video);
  if (name.isEmpty()) {
    handleWarning(eWarnMakePath);
    return QString();
  }
  return name;
}

void MainWindow::onCanUndoChanged(bool canUndo) {
  // The view that sent it, which need not be the current one.
  auto* view = qobject_cast<VxView*>(sender());
  if (!view) view = currentView_;
  const int index = tabWidget->indexOf(view);
  if (!view || index < 0) return;
  auto* still = qobject_cast<VxImageView*>(view);
  auto* result = qobject_cast<VxProView*>(view);
  if (!((still && !still->isUnsaved()) || (result && result->isSaved()))) return;
  if (view == currentView_) {
    saveAction->setEnabled(canUndo);
    tabWidget->setToSave(canUndo);
    return;
  }
  QString title = tabWidget->tabText(index);
  if (canUndo && !title.endsWith(QLatin1Char('*')))
    title += QLatin1Char('*');
  else if (!canUndo && title.endsWith(QLatin1Char('*')))
    title.chop(1);
  tabWidget->setTabText(index, title);
}
