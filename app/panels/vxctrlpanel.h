// The content of the main window's camera dock: the hub between the user,
// the setting panels and the open camera.
//
// The dock creates every setting panel once, stacked in one scrolling
// column (`allPanels`, in layout order); `shownPanels` are the ones in use
// for the open camera, and the "current" pointers name the one of each
// family of alternatives that is shown (capture, exposure, white balance,
// chroma).  It disables the panels' camera controls while no camera is
// open, stores the panels' collapsed states in the settings group
// "PanelStatus", and while a camera is open feeds the status bar once a
// second and the histogram panel while it can be seen.
//
// The dock lists the cameras (camera-library devices told apart by their
// id, equal names numbered " (2)", " (3)", each kept while its camera
// stays plugged in), opens the one clicked with a live view tab titled by
// its entry, and closes it when its tab closes, when it is unplugged or
// when it fails; a camera that goes away takes its live tab with it, so no
// tab is left that shows a camera no longer open.
//
// Panels never call the camera and the camera never calls the panels:
// after each open the dock fits its panels to the camera, wires their
// signals to the camera or to itself and the camera's signals back, and
// turns the camera's events into panel updates.  GUI thread, except
// `histogramCallback` and the emission of `eventHotPlug`, which come from
// library threads.
#ifndef NELVA_PANELS_VXCTRLPANEL_H
#define NELVA_PANELS_VXCTRLPANEL_H

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>
#include <QtGlobal>

#include "api/zecam.h"
#include "camera/vxcameratypes.h"
#include "camera/vxscmoslinux.h"
#include "panels/vxcamlistpanel.h"
#include "views/vxview.h"
#include "zenam.h"

class QScrollArea;
class QTimer;
class QVBoxLayout;
class VxAWBPanel;
class VxBitdepthPanel;
class VxCamera;
class VxCapturePanel;
class VxChromaPanel;
class VxColorPanel;
class VxDfcPanel;
class VxExpPanel;
class VxFlipPanel;
class VxFramePanel;
class VxGainPanel;
class VxHistPanel;
class VxLLExpPanel;
class VxMiscPanel;
class VxNCapturePanel;
class VxNExpPanel;
class VxPanel;
class VxPowerPanel;
class VxRGBWBPanel;
class VxROIWBPanel;
class VxSamplePanel;
class VxTWBPanel;
class VxTecPanel;
class VxTriggerPanel;
class VxVideoView;
class VxWBPanel;

// Errors the dock reports to the main window, which names them to the user.
enum eErrors : int {
  eErrOpenFailed = 0,      // the camera did not open or start
  eErrPreview = 1,         // the live image failed
  eErrSurpriseRemoval = 2,  // the open camera went away
  eErrDevice = 3,          // the camera reported an error
  eErrCapture = 4,         // a still could not be taken
  eErrRecordStart = 5,     // recording did not start
  eErrRecordStop = 6,      // recording did not end well
};

// Warnings the dock reports to the main window.
enum eWarnings : int {
  eWarnTriggerTimeRange = 0,  // the trigger exposure time is out of range
  eWarnMakePath = 1,          // a save folder could not be made
};

Q_DECLARE_METATYPE(eErrors)
Q_DECLARE_METATYPE(eWarnings)

class VxCtrlPanel : public QWidget {
  Q_OBJECT

 public:
  // Creates the panels, lays them out, disables their camera controls and
  // lists the cameras.
  explicit VxCtrlPanel(QWidget* parent);

  // Puts every panel back in layout order and shows the shown ones (the
  // camera dock comes back from the side bar).
  void reLayoutPanels();
  // Enables or disables the camera controls of all panels.  The capture
  // panel as a whole and its snap button follow whether a camera is open,
  // and the dark-field panel whether one is open outside trigger mode.
  void enablePanels(bool enabled);
  // The collapsed state of each panel in "PanelStatus".
  void savePanelsStatus();
  // Applies the stored states, then enables the panels.
  void loadPanelsStatus();
  // A view tab closed: the open camera's live view closes the camera (a
  // call that comes from another view's signal changes nothing).
  void closeView(eViewType type);
  // The OEM capture panel of the organisation (`org` "Morla"), else null.
  VxCapturePanel* makeCaptureOem(const char* org);

  // The camera list and opening and closing.
  void enumCamList(bool startUp);
  void enumUCamList();
  void enumSCamList();
  void enumNCamList();
  // A network-library event (GUI thread).
  void notifyEvent(uint event, uint para);
  void openCamera();
  void closeDevice();

  // The panels of the open camera: the variants of its kind, the panels of
  // its features, the resolution lists, the stored collapsed states, the
  // wiring and the values.  False when there is no camera, or when the
  // panels could not be wired to it: the camera is then closed and the
  // failed open reported.
  bool reConfigPanels();
  // Wires every panel signal to the open camera or to the dock, and the
  // camera's signals back (the connections made before are removed
  // first).  False, with nothing wired, when a connection could not be
  // made (no camera, a missing panel or main window).
  bool connectSignals();
  // Removes exactly the connections connectSignals made.
  void disConnectSignals();
  // Loads the panels with the open camera's values, ranges and offered
  // features.
  void reSetParamRange();

  // An exposure time snapped to `expTimeStep` and kept inside the camera's
  // range (microseconds); unchanged for a video device or without a camera.
  long formatExpTime(const long& t) const;
  // Snaps the camera's exposure time to the step and shows it in both
  // panels.
  void updateExpTimeStep();

  // The camera changed its preview resolution: the snap list and the
  // histogram feed follow.  The live view keeps its picture until
  // fitLiveView.
  void curPreviewResChanged();
  // The live view shows the first frame of the camera's new size: its
  // zoom, shapes and regions and the status bar follow.
  void fitLiveView();
  // The trigger exposure range of the open camera as texts such as
  // "1s500ms" (units that are 0 left out); unchanged without a camera.
  void getTriggerTimeString(QString& minText, QString& maxText) const;
  // The trigger options dialog's I/O settings and counter reset, handed to
  // the open camera.
  void setIOControlParams(const IOParam& param);
  void resetTriggerCounter();

  // The camera library's histogram feed (a library thread): four tables of
  // 256 bins, valid during the call.
  static void histogramCallback(const float* a, const float* b, const float* c, const float* d,
                                void* ctx);

  // The panels in use, in dock order; the main window walks them to switch
  // the bar mode.
  QList<VxPanel*> shownPanels;
  // Every panel of the dock, in layout order.
  QList<VxPanel*> allPanels;

  VxCamListPanel* camListPanel = nullptr;
  VxCapturePanel* capturePanel = nullptr;  // current
  VxNCapturePanel* nCapturePanel = nullptr;
  VxTriggerPanel* triggerPanel = nullptr;
  VxCapturePanel* oemCapturePanel = nullptr;  // null unless the organisation has one
  VxExpPanel* expPanel = nullptr;             // current
  VxNExpPanel* nExpPanel = nullptr;
  VxLLExpPanel* llExpPanel = nullptr;
  VxWBPanel* wbPanel = nullptr;  // current
  VxAWBPanel* awbPanel = nullptr;
  VxTWBPanel* twbPanel = nullptr;
  VxRGBWBPanel* rgbWbPanel = nullptr;      // without mode buttons
  VxRGBWBPanel* rgbWbModePanel = nullptr;  // with mode buttons
  VxROIWBPanel* roiWbPanel = nullptr;
  VxColorPanel* colorPanel = nullptr;
  VxPowerPanel* powerPanel = nullptr;
  VxFramePanel* framePanel = nullptr;
  VxChromaPanel* chromaPanel = nullptr;  // current
  VxChromaPanel* chromaPlainPanel = nullptr;
  VxChromaPanel* chromaNegPanel = nullptr;  // with the negative choice
  VxFlipPanel* flipPanel = nullptr;
  VxSamplePanel* samplePanel = nullptr;
  VxBitdepthPanel* bitdepthPanel = nullptr;
  VxHistPanel* histPanel = nullptr;
  VxDfcPanel* dfcPanel = nullptr;
  VxMiscPanel* miscPanel = nullptr;
  VxTecPanel* tecPanel = nullptr;
  VxGainPanel* gainPanel = nullptr;

  // The open camera, null while none is open.
  VxCamera* camera = nullptr;
  // The exposure time the labels show (microseconds); -1 after an open.
  long long lastExpTime = -1;
  QTimer* infoTimer = nullptr;
  VexocamDeviceV2 devTable[ZECAM_MAX] = {};
  int devCount = 0;  // records of devTable filled by the last enumeration
  VexocamDeviceV2 curUDev = {};
  VexonamDevice netTable[64] = {};
  int netCount = 0;
  VexonamDevice curNDev = {};
  QVector<tagVXSCMOSDev> scamDevs;  // video devices of the last enumeration
  tagVXSCMOSDev curSDev;            // the video device opened last
  bool triggerSupported = false;
  long long expTimeStep = 1;  // microseconds

 signals:
  void notifyFpsInfo(QString text);
  void notifyTempInfo(QString text);
  void notifyRecordInfo(QString text);
  void notifyAutoCapInfo(QString text);
  void notifyProfileInfo();
  // Emitted by the camera library's hot-plug callback on its thread.
  void eventHotPlug(QString text);
  void eventTrigger(eTriggerType type);
  void errorOccured(eErrors error);
  void warnOccured(eWarnings warning);
  void openTriggerOptionDlg();
  void autoCaptureFinished();

 public slots:
  void onQuickSaveImage();
  void handleEvent(eEvent event, int value);
  // The advanced bar's stitching or depth-of-field command.
  void onProcess(eAdvMode mode);

 private slots:
  void onCamClicked(VXCamList entry);
  // The status texts, once a second while a camera is open.
  void onShowVideoInfo();
  void onAutoExpStateChanged(int state);
  void onExpTimeStepChanged(float step);
  void onSliderExpTimeChanged(int position);
  void onSliderExpTimeReleased();
  void onValueExpTimeEdit();
  void onExpDftClicked(bool checked = false);
  void onLevelChanged(ushort* low, ushort* high);
  void onEventEnum();
  void onEventHotPlug(QString text);
  // The histogram panel collapsed, expanded, shown or hidden (type 9):
  // the histogram flows only while it can be seen.
  void onHistPanelHideStatusChanged(int type);
  void onAuxRectChanged();
  void onDfcCaptureCallback(int done, int total);
  void onDfcCaptureClicked();
  void onStartedRecVideo(int result);
  void onStopedRecVideo(int result, QString path);
  void onDfcEnabled(bool on);
  void onImageCaptured(QImage image);
  void onImageAutoCaptured(QImage image);
  void onTrigger(eTriggerType type);
  void onCaptureModeChanged(bool video);
  void onHFlipClicked(bool checked);
  void onVFlipClicked(bool checked);
  void onStartCapture(bool start);
  void onShowWatermark(const QString& text);

 private:
  friend class VxCtrlPanelWiringTest;

  // Whether the open camera is among the devices enumerated last.
  bool cameraStillListed() const;
  // The devices of a list kind (1 camera library, 2 network, 3 video)
  // that the last enumeration found.
  int deviceCount(int kind) const;
  // The list kind of the open camera; 0 when none is open or it is of no
  // list.
  int openKind() const;
  // Whether the device at `index` of that kind's table is the open
  // camera's: the same device, by its id, whatever the list calls it.
  bool isOpenDevice(int kind, int index) const;
  // The open camera went away or failed: it is closed, its live tab ends
  // and the panels empty as when the user closes the tab; then the user
  // is told `error`.
  void loseCamera(eErrors error);
  // The white-balance, colour and histogram events; false for any other.
  bool handleColourEvent(eEvent event, int value);
  // The camera list shows which entry is the open camera's (none while
  // no camera is open).
  void markOpenEntry();
  // The main window's current view when it is the live view, else null.
  VxView* currentLiveView() const;
  void initSubPanels();
  void initPanel();
  // Widens the scroll area to the shown panels.
  void fitPanelWidth();

  QVBoxLayout* panelLayout_ = nullptr;
  QScrollArea* scrollArea_ = nullptr;
  // The connections of connectSignals, in the order they were made.
  QList<QMetaObject::Connection> wiring_;
  // The live view of the open camera, and the camera list's name for it.
  QPointer<VxVideoView> liveView_;
  QString cameraName_;
  // The list's name of each camera-library device found last, by its id
  // and model name: a camera keeps its name while it stays plugged in.
  QHash<QByteArray, QString> deviceNames_;
};

#endif  // NELVA_PANELS_VXCTRLPANEL_H
