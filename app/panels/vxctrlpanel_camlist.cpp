// The control dock's camera list, and opening and closing the camera.
#include <QAction>
#include <QHash>
#include <QIcon>
#include <QTimer>
#include <cstring>

#include "camera/vxcamera.h"
#include "camera/vxlibloader.h"
#include "camera/vxncamera.h"
#include "camera/vxscamera.h"
#include "camera/vxscmoslinux.h"
#include "camera/vxucamera.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxhistwidget.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxappcontext.h"
#include "shell/vxtabwidget.h"
#include "views/vxpresentview.h"

namespace {

// A fixed-size text field up to its first zero, never past its end.
template <size_t N>
QString fieldText(const char (&field)[N]) {
  return QString::fromUtf8(field, int(strnlen(field, N)));
}

template <size_t N>
bool sameField(const char (&a)[N], const char (&b)[N]) {
  return strncmp(a, b, N) == 0;
}

// The list's names of the devices of one enumeration, in its order.  Two
// cameras of one model share a name: the later ones are numbered so that
// each has an entry of its own.  A device named before (`given`, by its
// key) keeps its name while it stays plugged in, whatever others come and
// go, so that the open camera's entry still reads as its tab; one that
// arrives takes the first name its model has free: "QH01", "QH01 (2)", ...
QStringList listNames(const QVector<QByteArray>& keys, const QStringList& models,
                      const QHash<QByteArray, QString>& given) {
  QStringList names;
  QStringList taken;
  QVector<bool> kept(keys.size(), false);
  for (int i = 0; i < keys.size(); ++i) {
    const auto before = given.constFind(keys.at(i));
    kept[i] = before != given.cend() && !taken.contains(*before);
    names << (kept.at(i) ? *before : QString());
    if (kept.at(i)) taken << *before;
  }
  for (int i = 0; i < keys.size(); ++i) {
    if (kept.at(i)) continue;
    QString name = models.at(i);
    for (int n = 2; taken.contains(name); ++n)
      name = QStringLiteral("%1 (%2)").arg(models.at(i)).arg(n);
    names[i] = name;
    taken << name;
  }
  return names;
}

}  // namespace

void VxCtrlPanel::enumUCamList() {
  camListPanel->clearCamList();
  devCount = 0;
  if (g_lib) devCount = int(qMin<unsigned>(g_lib->Zecam_EnumV2(devTable), ZECAM_MAX));
  QVector<QByteArray> keys;
  QStringList models;
  for (int i = 0; i < devCount; ++i) {
    models << fieldText(devTable[i].displayname);
    keys << fieldText(devTable[i].id).toUtf8() + '\0' + models.constLast().toUtf8();
  }
  const QStringList names = listNames(keys, models, deviceNames_);
  deviceNames_.clear();
  for (int i = 0; i < devCount; ++i) {
    deviceNames_.insert(keys.at(i), names.at(i));
    camListPanel->addCam(names.at(i), 1, i);
  }
}

void VxCtrlPanel::enumSCamList() {
  if (!VxSCameraF::m_pSCam) VxSCameraF::m_pSCam = new VXSCMOSCAMERALINUX;
  VXSCMOSCAMERA* factory = VxSCameraF::m_pSCam;
  scamDevs = factory->enumSCMOSDevice();
  for (int i = 0; i < scamDevs.size(); ++i) camListPanel->addCam(scamDevs.at(i).name, 3, i);
  disconnect(factory, &VXSCMOSCAMERA::scmosHotPlug, this, &VxCtrlPanel::onEventHotPlug);
  connect(factory, &VXSCMOSCAMERA::scmosHotPlug, this, &VxCtrlPanel::onEventHotPlug);
}

void VxCtrlPanel::enumNCamList() {
  netCount = 0;
  if (!g_lib) return;
  netCount = qBound(0, int(g_lib->Vexonam_Enum(netTable, 64)), 64);
  if (netCount == 0) return;
  // The record of an open network camera stays: the removal check and the
  // panels' configuration read it, whatever the library now lists first.
  if (!camera || camera->camType() != 2) curNDev = netTable[0];
  camListPanel->addCam(fieldText(netTable[0].displayname), 2, 0);
}

void VxCtrlPanel::enumCamList(bool startUp) {
  enumUCamList();
  if (get__SUPPORT_SCAM()) enumSCamList();
  if (!startUp && get__SUPPORT_NAM()) enumNCamList();
  if (camListPanel->getCamList().isEmpty())
    camListPanel->addCam(MapLoader::text("ids_nodevice"), 0, 0);
  markOpenEntry();
}

void VxCtrlPanel::markOpenEntry() {
  int position = -1;
  const QList<VXCamList> entries = camListPanel->getCamList();
  for (int i = 0; i < entries.size(); ++i)
    if (isOpenDevice(entries.at(i).kind, entries.at(i).index)) position = i;
  camListPanel->markOpen(position);
}

int VxCtrlPanel::deviceCount(int kind) const {
  switch (kind) {
    case 1: return devCount;
    case 2: return netCount;
    case 3: return scamDevs.size();
    default: return 0;
  }
}

int VxCtrlPanel::openKind() const {
  if (!camera) return 0;
  if (camera->camType() == 2) return 2;
  if (qobject_cast<VxSCamera*>(camera)) return 3;
  return camera->camType() == 1 ? 1 : 0;
}

bool VxCtrlPanel::isOpenDevice(int kind, int index) const {
  if (kind == 0 || kind != openKind() || index < 0 || index >= deviceCount(kind)) return false;
  switch (kind) {
    case 1: return sameField(devTable[index].id, curUDev.id);
    case 2: return sameField(netTable[index].id, curNDev.id);
    case 3: return scamDevs.at(index).id == curSDev.id;
    default: return false;
  }
}

bool VxCtrlPanel::cameraStillListed() const {
  const int kind = openKind();
  // A camera of no list has no device to look for.
  if (kind == 0) return true;
  for (int i = 0; i < deviceCount(kind); ++i)
    if (isOpenDevice(kind, i)) return true;
  return false;
}

void VxCtrlPanel::onEventHotPlug(QString) {
  enumCamList(false);
  // The open camera went away only when its own id is missing: another
  // camera's arrival or removal leaves it open.
  if (camera && !cameraStillListed()) loseCamera(eErrSurpriseRemoval);
}

void VxCtrlPanel::notifyEvent(uint event, uint para) {
  if (event == 1) {
    onEventEnum();
    return;
  }
  if (camera && camera->camType() == 2) emit camera->eventOccurred(event, para);
}

void VxCtrlPanel::onEventEnum() {
  enumCamList(false);
  if (camera && camera->camType() == 2 && !cameraStillListed()) loseCamera(eErrSurpriseRemoval);
}

void VxCtrlPanel::onCamClicked(VXCamList entry) {
  if (camera) {
    // The open camera's own entry shows its live view; any other is
    // refused (one camera at a time), and the user told why.
    if (isOpenDevice(entry.kind, entry.index)) {
      if (liveView_ && g_mw) g_mw->tabWidget->setCurrentWidget(liveView_);
    } else if (entry.kind != 0) {
      VxAppContext::current().showMessage(MapLoader::text("ids_closecamerafirst"));
    }
    return;
  }
  switch (entry.kind) {
    case 1:
      if (entry.index < 0 || entry.index >= devCount) return;
      curUDev = devTable[entry.index];
      camera = new VxUCamera(curUDev);
      // Whatever happens to the camera, it never outlives the dock.
      camera->setParent(this);
      break;
    case 2:
      if (entry.index < 0 || entry.index >= netCount) return;
      curNDev = netTable[entry.index];
      camera = new VxNCamera(curNDev);
      camera->setParent(this);
      break;
    case 3:
      if (entry.index < 0 || entry.index >= scamDevs.size()) return;
      curSDev = scamDevs.at(entry.index);
      camera = new VxSCamera(curSDev.id, curSDev.name);
      camera->setParent(this);
      break;
    default:
      return;
  }
  cameraName_ = entry.name;
  openCamera();
}

void VxCtrlPanel::openCamera() {
  if (!camera) return;
  // The labels show nothing of this camera yet.
  lastExpTime = -1;
  infoTimer = new QTimer(this);
  infoTimer->setInterval(1000);
  connect(infoTimer, &QTimer::timeout, this, &VxCtrlPanel::onShowVideoInfo);

  VxVideoView* view = g_mw ? g_mw->createVideoView() : nullptr;
  if (!view || camera->openDevice() != 0) {
    delete view;
    closeDevice();
    emit errorOccured(eErrOpenFailed);
    return;
  }
  const Calibration calibration = g_mw->getCurCalibration();
  // Titled as the list names the camera: two of one model have tabs of
  // their own names.
  const QString title =
      cameraName_.isEmpty() ? camera->displayName() : VxCamera::videoTitle(cameraName_);
  liveView_ = view;
  g_mw->addViewTab(view, title, camera->frameHeader.biWidth, camera->frameHeader.biHeight,
                   calibration.resolution, true);
  g_mw->resetAdvStatus(true);
  g_mw->enableAutoCap(true);
  if (!reConfigPanels()) return;
  onAuxRectChanged();
  connect(view, &VxVideoView::auxRectChanged, camera, &VxCamera::onAuxRectChanged);
  connect(view, &VxVideoView::auxRectChangedFini, camera, &VxCamera::onAuxRectChangedFini);
  if (!histPanel->isCollapse()) camera->installHistCb(&VxCtrlPanel::histogramCallback, this);
  infoTimer->start(1000);
  markOpenEntry();
}

void VxCtrlPanel::closeDevice() {
  savePanelsStatus();
  capturePanel->triggerDone();
  if (g_mw) {
    g_mw->resetAdvStatus(false);
    g_mw->enableAutoCap(false);
    // A time-lapse that ran ends with the camera: the action starts one
    // again.
    g_mw->autoCapAction->setIcon(QIcon(QStringLiteral(":/images/acstart.svg")));
    g_mw->autoCapAction->setToolTip(MapLoader::text("ids_videostarttimelapse"));
  }
  if (infoTimer) {
    infoTimer->stop();
    delete infoTimer;
    infoTimer = nullptr;
  }
  if (camera) {
    camera->enableAutoCapture(false);
    camera->closeDevice();
    disConnectSignals();
    camera->disconnect(this);
    disconnect(camera);
    // This may run inside one of the camera's own signals: it goes once
    // control is back in the event loop.
    camera->deleteLater();
    camera = nullptr;
  }
  liveView_ = nullptr;
  cameraName_.clear();
  markOpenEntry();
  // The status texts told of the camera that is gone.
  emit notifyFpsInfo(QString());
  emit notifyTempInfo(QString());
  emit notifyRecordInfo(QString());
  emit notifyAutoCapInfo(QString());
  enablePanels(false);
}

void VxCtrlPanel::loseCamera(eErrors error) {
  const QPointer<VxVideoView> view = liveView_;
  closeDevice();
  capturePanel->clearComBox();
  // The live tab goes without its close signal: the camera it would close
  // is closed already.
  if (view && g_mw) g_mw->tabWidget->dropPage(view);
  emit errorOccured(error);
}
