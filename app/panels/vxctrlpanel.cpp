// The control dock: its panels, their layout, enabling, the stored
// collapsed states, the status texts, the histogram feed with its switch and
// the dark-field capture.
#include "panels/vxctrlpanel.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "camera/vxcamera.h"
#include "camera/vxdfc.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxcolorpanel.h"
#include "panels/vxdfcpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxhistwidget.h"
#include "panels/vxoemcapturepanel_morla.h"
#include "panels/vxsettingpanels.h"
#include "panels/vxtecpanel.h"
#include "panels/vxtriggerpanel.h"
#include "panels/vxwbpanel.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxappcontext.h"
#include "shell/vxutils.h"
#include "views/vxpresentview.h"

namespace {

const char kStatusGroup[] = "PanelStatus";

}  // namespace

VxCtrlPanel::VxCtrlPanel(QWidget* parent) : QWidget(parent) {
  initSubPanels();
  initPanel();
  enablePanels(false);
  enumCamList(true);
  connect(this, &VxCtrlPanel::eventHotPlug, this, &VxCtrlPanel::onEventHotPlug);
}

VxCapturePanel* VxCtrlPanel::makeCaptureOem(const char* org) {
  if (org && std::strcmp(org, "Morla") == 0) return new VxOemCapturePanel_MORLA(this);
  return nullptr;
}

void VxCtrlPanel::initSubPanels() {
  camListPanel = new VxCamListPanel(this);
  connect(camListPanel, &VxCamListPanel::camClicked, this, &VxCtrlPanel::onCamClicked);
  nCapturePanel = new VxNCapturePanel(this);
  triggerPanel = new VxTriggerPanel(this);
  triggerPanel->hide();
  oemCapturePanel = makeCaptureOem(QCoreApplication::organizationName().toUtf8().constData());
  if (oemCapturePanel) nCapturePanel->hide();
  nExpPanel = new VxNExpPanel(this);
  llExpPanel = new VxLLExpPanel(this);
  llExpPanel->hide();
  twbPanel = new VxTWBPanel(this);
  awbPanel = new VxAWBPanel(this);
  awbPanel->hide();
  rgbWbPanel = new VxRGBWBPanel(this, false);
  rgbWbPanel->hide();
  rgbWbModePanel = new VxRGBWBPanel(this, true);
  rgbWbModePanel->hide();
  roiWbPanel = new VxROIWBPanel(this);
  roiWbPanel->hide();
  colorPanel = new VxColorPanel(this);
  powerPanel = new VxPowerPanel(this);
  framePanel = new VxFramePanel(this);
  chromaPlainPanel = new VxChromaPanel(this, false);
  chromaNegPanel = new VxChromaPanel(this, true);
  chromaNegPanel->hide();
  flipPanel = new VxFlipPanel(this);
  samplePanel = new VxSamplePanel(this);
  bitdepthPanel = new VxBitdepthPanel(this);
  histPanel = new VxHistPanel(this);
  dfcPanel = new VxDfcPanel(this);
  tecPanel = new VxTecPanel(this);
  miscPanel = new VxMiscPanel(this);
  gainPanel = new VxGainPanel(this);

  capturePanel = oemCapturePanel ? oemCapturePanel : nCapturePanel;
  expPanel = nExpPanel;
  wbPanel = twbPanel;
  chromaPanel = chromaPlainPanel;

  // Every setting panel but the camera list and the capture panel starts
  // collapsed.
  const QList<VxPanel*> collapsed = {expPanel,     wbPanel,     colorPanel,    powerPanel,
                                     framePanel,   chromaPanel, flipPanel,     samplePanel,
                                     bitdepthPanel, histPanel,  dfcPanel,      tecPanel,
                                     miscPanel,    gainPanel};
  for (VxPanel* panel : collapsed) panel->changePanelStatus();

  allPanels << camListPanel << nCapturePanel << triggerPanel;
  if (oemCapturePanel) allPanels << oemCapturePanel;
  allPanels << nExpPanel << llExpPanel << twbPanel << awbPanel << rgbWbPanel << rgbWbModePanel
            << roiWbPanel << colorPanel << powerPanel << framePanel << chromaPlainPanel
            << chromaNegPanel << flipPanel << samplePanel << bitdepthPanel << histPanel
            << dfcPanel << gainPanel << tecPanel << miscPanel;

  shownPanels << camListPanel << capturePanel << expPanel << wbPanel << colorPanel << powerPanel
              << framePanel << chromaPanel << flipPanel << samplePanel << bitdepthPanel
              << histPanel << dfcPanel << gainPanel << tecPanel << miscPanel;
}

void VxCtrlPanel::initPanel() {
  scrollArea_ = new QScrollArea(this);
  auto* inner = new QWidget;
  panelLayout_ = new QVBoxLayout;
  for (VxPanel* panel : qAsConst(allPanels)) panelLayout_->addWidget(panel);
  panelLayout_->addStretch(1);
  panelLayout_->setSizeConstraint(QLayout::SetMinimumSize);
  panelLayout_->setContentsMargins(1, 1, 1, 1);
  panelLayout_->setSpacing(1);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setLayout(panelLayout_);

  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setMinimumWidth(320);
  scrollArea_->setWidget(inner);
  connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, inner,
          QOverload<>::of(&QWidget::repaint));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scrollArea_);
  layout->setContentsMargins(1, 1, 1, 1);
  setMaximumWidth(640);
  fitPanelWidth();
}

void VxCtrlPanel::fitPanelWidth() {
  // The column is never scrolled sideways: the scroll area is at least as
  // wide as the widest shown panel, with room for the vertical scroll bar
  // that expanded panels bring.
  const int needed = scrollArea_->widget()->minimumSizeHint().width() +
                     scrollArea_->verticalScrollBar()->sizeHint().width() +
                     2 * scrollArea_->frameWidth();
  scrollArea_->setMinimumWidth(qMax(DpiScale(320), needed));
}

void VxCtrlPanel::reLayoutPanels() {
  for (int i = allPanels.size() - 1; i >= 0; --i) panelLayout_->insertWidget(0, allPanels.at(i));
  for (int i = shownPanels.size() - 1; i >= 0; --i) shownPanels.at(i)->setVisible(true);
}

void VxCtrlPanel::enablePanels(bool enabled) {
  // Without a camera nothing of the capture panel reads as live, its labels
  // and values included.  With one, snap and record act on it whichever
  // tab is current (F8 and F9 included): a still opens a tab of its own, a
  // recording started or stopped is the live stream's.
  const bool open = camera != nullptr;
  capturePanel->setEnable(open);
  capturePanel->enableUI(0, open);
  capturePanel->enableUI(1, open);
  capturePanel->enableUI(2, enabled && camera && camera->stillMatchesPreview);
  for (int group : {3, 4, 9, 6, 7, 8, 15}) capturePanel->enableUI(group, enabled);

  const QList<VxPanel*> settings = {expPanel,    wbPanel,   colorPanel,  powerPanel,
                                    framePanel,  chromaPanel, flipPanel, samplePanel,
                                    bitdepthPanel, histPanel};
  for (VxPanel* panel : settings) panel->setEnable(enabled);
  // Dark-field frames are taken from the open camera outside trigger mode,
  // whatever the other controls do.
  dfcPanel->setEnable(open && !capturePanel->isTriggerMode());
  tecPanel->setEnable(enabled);
  miscPanel->setEnable(enabled);
  gainPanel->setEnable(enabled);
}

namespace {

struct PanelKey {
  const char* key;
  long long collapsedByDefault;
};

// In the order they are written and read.
constexpr PanelKey kPanelKeys[] = {
    {"PanelCamList", 0}, {"PanelCapture", 0}, {"PanelExposure", 1},   {"PanelWb", 1},
    {"PanelColor", 1},   {"PanelChroma", 1},  {"PanelFrameSpeed", 1}, {"PanelFlip", 1},
    {"PanelPower", 1},   {"PanelSample", 1},  {"PanelBitdepth", 1},   {"PanelHist", 1},
    {"PanelDfc", 1},     {"PanelMisc", 1},    {"PanelTec", 1},        {"PanelGain", 1},
};

// The panel of each key, as kPanelKeys orders them; the current ones of the
// families with alternatives.
QList<VxPanel*> statusPanels(const VxCtrlPanel& dock) {
  return {dock.camListPanel, dock.capturePanel, dock.expPanel,      dock.wbPanel,
          dock.colorPanel,   dock.chromaPanel,  dock.framePanel,    dock.flipPanel,
          dock.powerPanel,   dock.samplePanel,  dock.bitdepthPanel, dock.histPanel,
          dock.dfcPanel,     dock.miscPanel,    dock.tecPanel,      dock.gainPanel};
}

}  // namespace

void VxCtrlPanel::savePanelsStatus() {
  const QList<VxPanel*> panels = statusPanels(*this);
  for (int i = 0; i < panels.size(); ++i)
    cfgWrite(kStatusGroup, kPanelKeys[i].key, panels.at(i)->isCollapse() ? 1 : 0);
}

void VxCtrlPanel::loadPanelsStatus() {
  const QList<VxPanel*> panels = statusPanels(*this);
  for (int i = 0; i < panels.size(); ++i) {
    const bool collapsed =
        cfgRead(kStatusGroup, kPanelKeys[i].key, kPanelKeys[i].collapsedByDefault, 0, 1) != 0;
    if (panels.at(i)->isCollapse() != collapsed) panels.at(i)->changePanelStatus();
  }
  enablePanels(true);
}

void VxCtrlPanel::closeView(eViewType type) {
  if (type == eLiveView) {
    // Only the open camera's own tab closes it.
    if (sender() && sender() != liveView_) return;
    closeDevice();
    capturePanel->clearComBox();
  }
  if (type != eResultView) return;
  // The run goes with its tab, before the bar is reset.
  if (camera && camera->isProcessing()) camera->stopProcess();
  if (g_mw) g_mw->resetAdvStatus(camera != nullptr);
}

void VxCtrlPanel::onShowVideoInfo() {
  const VxView* view = VxAppContext::current().currentView();
  if (!camera || !view || view->type() != eLiveView) return;
  emit notifyFpsInfo(camera->fpsInfo());
  emit notifyTempInfo(camera->tempInfo(true));
  emit notifyRecordInfo(camera->recordInfo());
  emit notifyAutoCapInfo(camera->autoCapInfo());
  emit notifyProfileInfo();
}

void VxCtrlPanel::onHistPanelHideStatusChanged(int type) {
  if (!camera || type != 9) return;
  if (histPanel->isCollapse() && (!histPanel->isBarMode() || histPanel->isHidden()))
    camera->installHistCb(nullptr, nullptr);
  else
    camera->installHistCb(&VxCtrlPanel::histogramCallback, this);
}

// --- Dark-field correction ----------------------------------------------------------------------

void VxCtrlPanel::onDfcCaptureClicked() {
  if (!camera) return;
  // False: a capture started.  True: a running one ended early (its end
  // comes through onDfcCaptureCallback), or none could start.
  if (!camera->initDfc(dfcPanel->getCurrentNums())) dfcPanel->setBtnText(MapLoader::text("ids_stop"));
}

void VxCtrlPanel::onDfcCaptureCallback(int step, int total) {
  if (!camera) return;
  if (total != 0) {
    dfcPanel->setProgressInfo(QString::asprintf("%u / %u", unsigned(step), unsigned(total)));
    return;
  }
  // The end: the user sees that the dark field is there to switch on.
  const bool ready = camera->dfc && camera->dfc->isDfcReady();
  dfcPanel->setProgressInfo(ready ? MapLoader::text("ids_dfcdone") : QString());
  dfcPanel->setBtnText(MapLoader::text("ids_capture"));
  dfcPanel->setCheckBoxEnabled(ready);
}

void VxCtrlPanel::onDfcEnabled(bool on) {
  if (camera && camera->dfc) camera->dfc->enableDfc(on);
}

void VxCtrlPanel::onProcess(eAdvMode mode) {
  if (camera) camera->doProcess(mode);
}

// The library calls with (luma, red, green, blue); the panel's tables are
// red, green, blue, grey.  Only copies are handed on: the input lives during
// the call, and no widget may be touched off the GUI thread.
void VxCtrlPanel::histogramCallback(const float* a, const float* b, const float* c,
                                    const float* d, void* ctx) {
  auto* dock = static_cast<VxCtrlPanel*>(ctx);
  if (!dock || !a || !b || !c || !d) return;
  struct Tables {
    float bins[4][256];
  } tables;
  const float* const sources[4] = {b, c, d, a};
  for (int channel = 0; channel < 4; ++channel)
    std::copy(sources[channel], sources[channel] + 256, tables.bins[channel]);
  // Posted to the dock: dropped with it if it is gone before the call.
  QMetaObject::invokeMethod(
      dock,
      [dock, tables] {
        if (dock->histPanel->isVisible()) dock->histPanel->setHistogram(tables.bins);
      },
      Qt::QueuedConnection);
}
