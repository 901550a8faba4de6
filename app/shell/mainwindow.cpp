// The main window: construction and layout, the side bar and docks, keys,
// the application-wide event filter and closing.
#include "shell/mainwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "camera/vxcamera.h"
#include "camera/vxlibloader.h"
#include "measure/infodialog.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxpanel.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/qttranslations.h"
#include "shell/vxautocapturedlg.h"
#include "shell/vxdockbar.h"
#include "shell/vxmessagebox.h"
#include "shell/vxmodal.h"
#include "shell/vxsetdlg.h"
#include "shell/vxtabwidget.h"
#include "shell/vxtriggeroptiondlg.h"
#include "views/imagesaver.h"

namespace {

constexpr unsigned kCancel = 0x40;
constexpr unsigned kOk = 0x80;

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  imageReader_.setMaxThreadCount(1);
  imageReader_.setExpiryTimeout(0);
  loadSettings();
  g_mw = this;
  VxAppContext::install(this);
  // Every text key resolves from here on, and Qt's own widgets (the file
  // dialogs above all) speak the same language while the window lives.
  if (g_ml) g_ml->init();
  installQtTranslations(language, this);

  setDlg = new VxSetDlg(this);
  triggerOptionDlg = new VxTriggerOptionDlg(this);
  connect(triggerOptionDlg, &VxTriggerOptionDlg::counterReset, this,
          &MainWindow::onTriggerCounterReset);
  triggerOptionDlg->setTriggerShowMode(triggerShowMode);
  triggerOptionDlg->savePanel()->setParams(saveParam);
  triggerOptionDlg->setIOParam(ioParam);
  autoCaptureDlg = new VxAutoCaptureDlg(this);

  createStatusBar();
  createControlPanel();
  createDisplayPanel();
  createToolBar();
  setStyleSheet(QStringLiteral(";"));

  g_lib->Zecam_HotPlug(&MainWindow::VexocamHotPlugCallback, this);
  hotPlugRegistered_ = true;
  // Events of a library thread reach the dock queued.
  connect(this, &MainWindow::vexonamEvent, ctrlPanel, &VxCtrlPanel::notifyEvent);
  g_lib->Vexonam_Init(&MainWindow::VexonamEventCallback, this);
  g_lib->Vexonam_PriFlag(0, 1);
  if (!get__SUPPORT_NAM()) g_lib->Vexonam_PriFlag(0, 2);

  setFocusPolicy(Qt::ClickFocus);
  setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
}

MainWindow::~MainWindow() {
  // A file still being read is given up at once.
  stopReading_ = true;
  // Nor a file half-written: the saves in flight end first.
  ImageSaver::shared().finishAll();
  // A window destroyed without an accepted close still leaves no callback
  // and no camera behind.
  if (hotPlugRegistered_ && g_lib) g_lib->Zecam_HotPlug(nullptr, nullptr);
  if (ctrlPanel && ctrlPanel->camera) ctrlPanel->closeDevice();
  // The views outlive this part of the window: what they report while
  // they go (their undo history cleared) must not reach it.
  for (int i = 0; tabWidget && i < tabWidget->count(); ++i)
    if (QWidget* page = tabWidget->widget(i)) page->disconnect(this);
  if (g_mw == this) g_mw = nullptr;
}

QSize MainWindow::sizeHint() const { return QSize(1000, 800); }

bool MainWindow::nativeEvent(const QByteArray&, void*, long*) { return false; }

void MainWindow::createStatusBar() {
  autoCapItem = new VxStatusBarItem(QString(), nullptr);
  recordItem = new VxStatusBarItem(QString(), nullptr);
  fpsItem = new VxStatusBarItem(QString(), nullptr);
  tempItem = new VxStatusBarItem(QString(), nullptr);
  canvasSizeItem = new VxStatusBarItem(QString(), nullptr);
  resolutionItem = new VxStatusBarItem(QString(), nullptr);
  connect(resolutionItem, &VxStatusBarItem::itemDoubleClicked, this,
          &MainWindow::onResLabelDoubleClicked);
  for (VxStatusBarItem* item :
       {autoCapItem, recordItem, fpsItem, tempItem, canvasSizeItem, resolutionItem})
    statusBar()->addPermanentWidget(item);
}

void MainWindow::createControlPanel() {
  dockBar = new VxDockBar(this);
  dockBar->hide();
  addToolBar(Qt::LeftToolBarArea, dockBar);
  connect(dockBar, &VxDockBar::sideBarHidden, this, &MainWindow::onShowSideDocks);

  cameraDock = new QDockWidget(MapLoader::text("ids_camera"), this);
  cameraDock->setObjectName(QStringLiteral("cameraDock"));
  cameraDock->setAllowedAreas(Qt::LeftDockWidgetArea);
  cameraDock->setFeatures(QDockWidget::DockWidgetClosable);
  auto* title = new VxDockTitle(VxDockTitle::eCameraDock, cameraDock);
  cameraDock->setTitleBarWidget(title);
  addDockWidget(Qt::LeftDockWidgetArea, cameraDock);

  ctrlPanel = new VxCtrlPanel(this);
  connect(ctrlPanel, &VxCtrlPanel::notifyFpsInfo, fpsItem, &VxStatusBarItem::setContent);
  connect(ctrlPanel, &VxCtrlPanel::notifyRecordInfo, recordItem, &VxStatusBarItem::setContent);
  connect(ctrlPanel, &VxCtrlPanel::notifyAutoCapInfo, autoCapItem, &VxStatusBarItem::setContent);
  connect(ctrlPanel, &VxCtrlPanel::notifyTempInfo, tempItem, &VxStatusBarItem::setContent);
  connect(ctrlPanel, &VxCtrlPanel::notifyProfileInfo, this, &MainWindow::onNotifyProfile);
  connect(ctrlPanel, &VxCtrlPanel::errorOccured, this, &MainWindow::handleError);
  connect(ctrlPanel, &VxCtrlPanel::warnOccured, this, &MainWindow::handleWarning);
  connect(ctrlPanel, &VxCtrlPanel::openTriggerOptionDlg, this,
          &MainWindow::onOpenTriggerOptionDlg);
  connect(ctrlPanel, &VxCtrlPanel::autoCaptureFinished, this, &MainWindow::onAutoCap);
  connect(title, &VxDockTitle::hideDock, this, &MainWindow::onHideSideDocks);

  cameraDock->setWidget(ctrlPanel);
  cameraDock->raise();
  reLayoutActions();

  // Snap and record are the window's keys, not their buttons': a button's
  // own shortcut works only while the button is shown, and its panel may be
  // collapsed or the dock hidden behind the side bar.
  const auto key = [this](Qt::Key code) {
    auto* shortcut = new QShortcut(QKeySequence(code), this);
    shortcut->setAutoRepeat(false);
    return shortcut;
  };
  connect(key(Qt::Key_F8), &QShortcut::activated, ctrlPanel, [this] { onCaptureKey(false); });
  connect(key(Qt::Key_F9), &QShortcut::activated, ctrlPanel, [this] { onCaptureKey(true); });
}

void MainWindow::onCaptureKey(bool record) {
  VxCapturePanel* panel = ctrlPanel->capturePanel;
  if (record ? panel->pressRecord() : panel->pressSnap()) return;
  // A key that cannot act says why.  With a camera open, only a trigger
  // run keeps a button off: record's, until the run ends.
  showMessage(MapLoader::text(ctrlPanel->camera ? "ids_recordtriggerrun" : "ids_nocameraopen"));
}

void MainWindow::createDisplayPanel() {
  auto* layout = new QVBoxLayout;
  tabWidget = new VxTabWidget(this);
  connect(tabWidget, &QTabWidget::currentChanged, this, &MainWindow::onCurTabChanged);
  layout->addWidget(tabWidget);

  infoButton = new QToolButton;
  infoButton->setFixedSize(DpiScale(20), DpiScale(12));
  infoButton->setStyleSheet(
      QStringLiteral("QToolButton:hover{ background:light gray } "
                     "QToolButton{ border-radius:6px; background:transparent}"));
  layout->addWidget(infoButton, 0, Qt::AlignHCenter | Qt::AlignBottom);

  measureInfo = new VxMeasureInfo;
  // A double click on a shape edits it in a property dialog of its own.
  VxMeasureManager::setDialogs(VxMeasureManager::Dialogs{&InfoDialog::editItem});
  measureInfo->setShapeItemStates(measureStates);
  measureTabWidget = new QTabWidget;
  measureTabWidget->setTabPosition(QTabWidget::South);
  measureTabWidget->addTab(measureInfo, MapLoader::text("ids_measurement"));

  infoDock = new QDockWidget(this);
  infoDock->setObjectName(QStringLiteral("infoDock"));
  infoDock->setAllowedAreas(Qt::BottomDockWidgetArea);
  infoDock->setFeatures(QDockWidget::DockWidgetClosable);
  infoDock->setTitleBarWidget(new QWidget);
  addDockWidget(Qt::BottomDockWidgetArea, infoDock);
  infoDock->setWidget(measureTabWidget);

  setInfoWidgetHidden(true);
  infoDockHeight = infoDock->sizeHint().height();

  connect(infoButton, &QToolButton::clicked, this, &MainWindow::onInfoBtnClicked);
  connect(measureInfo, &VxMeasureInfo::postTableMsg, this, &MainWindow::onRecvTableMsg);

  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* central = new QWidget;
  central->setLayout(layout);
  setCentralWidget(central);
}

void MainWindow::createToolBar() {
  setContextMenuPolicy(Qt::NoContextMenu);
  auto* bar = new QToolBar;
  mainBar_ = bar;
  bar->setObjectName(QStringLiteral("mainBar"));
  bar->setStyleSheet(QStringLiteral(";"));
  bar->setIconSize(QSize(TOOLBARSIZE, TOOLBARSIZE));
  bar->setAllowedAreas(Qt::TopToolBarArea);
  bar->setFloatable(false);
  addToolBar(bar);

  auto makeAction = [this, bar](const char* icon, const char* key, bool enabled) {
    auto* action = new QAction(QIcon(QString::fromLatin1(icon)), MapLoader::text(key), this);
    action->setEnabled(enabled);
    bar->addAction(action);
    return action;
  };
  openAction = makeAction(":/images/open.svg", "ids_open", true);
  openAction->setShortcut(QKeySequence::Open);
  connect(openAction, &QAction::triggered, this, &MainWindow::onOpenImage);
  saveAction = makeAction(":/images/save.svg", "ids_save", false);
  saveAction->setShortcut(QKeySequence::Save);
  connect(saveAction, &QAction::triggered, this, &MainWindow::onSaveImage);
  quickSaveAction = makeAction(":/images/qsave.svg", "ids_quicksave", false);
  connect(quickSaveAction, &QAction::triggered, ctrlPanel, &VxCtrlPanel::onQuickSaveImage);
  autoCapAction = makeAction(":/images/acstart.svg", "ids_videostarttimelapse", false);
  connect(autoCapAction, &QAction::triggered, this, &MainWindow::onAutoCap);

  zoomComboBox = new QComboBox;
  zoomComboBox->setObjectName(QStringLiteral("zoom"));
  zoomComboBox->setToolTip(MapLoader::text("ids_zoom"));
  bar->addWidget(zoomComboBox);
  connect(zoomComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &MainWindow::onCurZoomScaleIndexChanged);

  optionAction = makeAction(":images/set.svg", "ids_option", true);
  connect(optionAction, &QAction::triggered, this, &MainWindow::onSetting);
  aboutAction = makeAction(":/images/about.svg", "ids_about", true);
  connect(aboutAction, &QAction::triggered, this, &MainWindow::onOpenAbout);

  measureBar = new VxMeasureBar;
  addToolBar(measureBar);
  connect(measureBar, &VxMeasureBar::clicked, this, &MainWindow::onShapeClicked);
  connect(measureBar, &VxMeasureBar::scaleBarClicked, this, &MainWindow::onScaleBarClicked);
  connect(measureBar, &VxMeasureBar::deleteAllClicked, this, &MainWindow::onDeleteAllClicked);
  connect(measureBar, &VxMeasureBar::saveWithLayer, this,
          [this](bool on) { setWithLayer(on); });
  connect(measureBar, &VxMeasureBar::calibrationClicked, this,
          &MainWindow::onCalibrationClicked);
  connect(measureBar, &VxMeasureBar::curUnitChanged, this, &MainWindow::onUnitIndexChanged);
  connect(measureBar, &VxMeasureBar::curMagnifyChanged, this,
          &MainWindow::onMagnifyIndexChanged);
  // The calibration the user chooses is kept at once.
  connect(measureBar, &VxMeasureBar::magnifyChosen, this, [this] { saveSettings(); });
  connect(measureBar, &VxMeasureBar::exportClicked, this, &MainWindow::onExportClicked);
  measureBar->addCalibrations(calibrations);
  measureBar->setWithLayer(withLayer_);
  measureBar->setMagnifyIndex(calibrationIndex);
  measureBar->setUnitIndex(getUnit());

  if (g__EXTRA_BAR()) {
    advBar = new VxAdvBar(nullptr);
    addToolBar(advBar);
    connect(advBar, &VxAdvBar::process, ctrlPanel, &VxCtrlPanel::onProcess);
  }
  wrapToolBars();
}

void MainWindow::wrapToolBars() {
  // A bar that would not fit beside the bars before it starts a row of its
  // own: no action hides behind a bar's extension arrow while the window is
  // as wide as the widest bar.  (Narrower still, the arrow's list holds
  // what does not fit.)
  const int spacing = style()->pixelMetric(QStyle::PM_ToolBarSeparatorExtent, nullptr, this);
  int used = 0;
  for (QToolBar* bar :
       {mainBar_, static_cast<QToolBar*>(measureBar), static_cast<QToolBar*>(advBar)}) {
    if (!bar) continue;
    const int wanted = bar->sizeHint().width();
    const bool beside = used == 0 || used + spacing + wanted <= width();
    if (beside == toolBarBreak(bar)) {
      if (beside)
        removeToolBarBreak(bar);
      else
        insertToolBarBreak(bar);
    }
    used = beside && used != 0 ? used + spacing + wanted : wanted;
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  wrapToolBars();
}

// --- Side bar and docks ------------------------------------------------------------------------

void MainWindow::switchNavBar() {
  for (VxPanel* panel : qAsConst(ctrlPanel->shownPanels)) panel->switchNavBar();
}

void MainWindow::reLayoutActions() {
  dockBar->resetBar();
  const bool barShown = dockBar->isVisible();
  for (VxPanel* panel : qAsConst(ctrlPanel->shownPanels)) {
    panel->reset(barShown);
    panel->setVisible(!barShown);
    dockBar->addItem(panel);
  }
}

void MainWindow::onHideSideDocks() {
  switchNavBar();
  cameraDock->hide();
  dockBar->show();
}

void MainWindow::onShowSideDocks(bool const&) {
  ctrlPanel->reLayoutPanels();
  switchNavBar();
  cameraDock->show();
}

void MainWindow::setInfoWidgetHidden(bool const& hidden) {
  infoButton->setArrowType(hidden ? Qt::UpArrow : Qt::DownArrow);
  infoDock->setHidden(hidden);
}

void MainWindow::onInfoBtnClicked() { setInfoWidgetHidden(infoDock->isVisible()); }

// --- Keys and the event filter -----------------------------------------------------------------

bool MainWindow::handleKeyEvent(const QKeyEvent& event) {
  eActType act;
  // The platform's delete key (Delete here), and Backspace as before.
  if (event.matches(QKeySequence::Delete) || event.key() == Qt::Key_Backspace) {
    onShapeClicked(eActDelete);
    return true;
  }
  switch (event.key()) {
    case Qt::Key_Left: act = eActMoveLeft; break;
    case Qt::Key_Right: act = eActMoveRight; break;
    case Qt::Key_Up: act = eActMoveUp; break;
    case Qt::Key_Down: act = eActMoveDown; break;
    default: return false;
  }
  onShapeClicked(act);
  return true;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (handleKeyEvent(*event))
    event->accept();
  else if (measureInfo)
    measureInfo->handleKeyPressEvent(event, false);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
  if (measureInfo) measureInfo->handleKeyReleaseEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Wheel: {
      if (tabWidget && qobject_cast<VxTabWidget*>(watched) == tabWidget) {
        const int count = zoomComboBox->count();
        if (count > 1) {
          const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
          // A sideways scroll carries no vertical step: it does not zoom.
          if (delta == 0) return true;
          const int index = zoomComboBox->currentIndex();
          zoomComboBox->setCurrentIndex(delta < 0 ? qMax(0, index - 1)
                                                  : qMin(count - 1, index + 1));
          return true;
        }
      } else if (qobject_cast<QSlider*>(watched)) {
        return true;
      }
      break;
    }
    case QEvent::MouseButtonPress: mousePressed = true; break;
    case QEvent::MouseButtonRelease: mousePressed = false; break;
    case QEvent::Resize:
      if (tabWidget && watched == tabWidget) {
        if (mousePressed) {
          if (cameraDock->isVisible()) panelWidth = cameraDock->width();
          if (infoDock->isVisible()) infoDockHeight = infoDock->height();
        } else {
          if (panelWidth != 0) resizeDocks({cameraDock}, {panelWidth}, Qt::Horizontal);
          if (infoDockHeight != 0) resizeDocks({infoDock}, {infoDockHeight}, Qt::Vertical);
        }
      }
      break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

// --- Closing -----------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
  // A capture still running is asked about first.  Pages being saved, or
  // saved on their way out, close once their files are written, and the
  // window tries again.  A quit without questions leaves the pages as they
  // are.
  if (!quitting_ && (!stopsCaptureToClose() || !tabWidget->closeAll(-1, [this] { close(); }) ||
                     closesAfterSaves())) {
    event->ignore();
    return;
  }
  event->accept();
  shutDown();
  QMainWindow::closeEvent(event);
}

void MainWindow::shutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  // The camera closes (and writes its settings) before the libraries are
  // left: no callback may reach a window or camera on its way out.
  if (ctrlPanel->camera) ctrlPanel->closeDevice();
  if (hotPlugRegistered_) {
    g_lib->Zecam_HotPlug(nullptr, nullptr);
    hotPlugRegistered_ = false;
  }
  saveSettings();
  g_lib->Vexonam_Fini();
}

void MainWindow::quitWithoutQuestions() {
  if (quitting_) return;
  quitting_ = true;
  // A dialog's own event loop has to end before the window may go: the
  // rest follows once control is back in the main loop (a close already
  // under way, asking about a tab, then lets go too).
  VxModal::dismissAll([this] {
    // No file half-written: the saves in flight end first.
    ImageSaver::shared().finishAll();
    close();
    shutDown();
    QCoreApplication::exit(0);
  });
}

bool MainWindow::stopsCaptureToClose() {
  VxCamera* camera = ctrlPanel->camera;
  if (!camera) return true;
  const auto confirmed = [this](const char* key, const QString& name) {
    const QString text = g_ml ? g_ml->format(key, {name}) : QString();
    return VxMessageBox(this, text, kOk | kCancel, kCancel).display() == kOk;
  };
  if (camera->recording && !confirmed("ids_quitrecording", QFileInfo(camera->videoPath).fileName()))
    return false;
  if (camera->autoCaptureOn) {
    VxView* live = videoView();
    const int tab = live ? tabWidget->indexOf(live) : -1;
    if (!confirmed("ids_quittimelapse", tab >= 0 ? tabWidget->tabText(tab) : QString()))
      return false;
  }
  // Stopped only once every question was answered so, and at once: the
  // images a time-lapse would go on taking could keep the close waiting
  // for their saves, and the video is finished before anything else goes.
  if (camera->recording) ctrlPanel->capturePanel->pressRecord();
  if (camera->autoCaptureOn) onAutoCap();
  return true;
}

bool MainWindow::closesAfterSaves() {
  // Saves under generated names (quick saves, timed and triggered
  // captures) are written before the program ends.
  ImageSaver& saver = ImageSaver::shared();
  if (saver.isIdle()) return false;
  if (!closeAfterSaves_)
    closeAfterSaves_ = connect(&saver, &ImageSaver::idle, this, [this] {
      disconnect(closeAfterSaves_);
      closeAfterSaves_ = {};
      close();
    });
  return true;
}

// --- Library callbacks -------------------------------------------------------------------------

void MainWindow::VexocamHotPlugCallback(void* ctx) {
  // Emitting is safe from any thread; the dock's slot runs queued.
  auto* window = static_cast<MainWindow*>(ctx);
  if (window && window->ctrlPanel) emit window->ctrlPanel->eventHotPlug(QString());
}

void MainWindow::VexonamEventCallback(unsigned int event, unsigned int para, void* ctx,
                                      VexonamEventExtra* /*extra*/) {
  if (auto* window = static_cast<MainWindow*>(ctx)) emit window->vexonamEvent(event, para);
}
