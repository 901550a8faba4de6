// The application's only top-level window.
//
// It hosts the view tabs in the centre, the camera dock (or, while that is
// hidden, the side bar) on the left, the measurement list in a bottom dock,
// the main, measurement and advanced tool bars on top and six status items.
// It keeps the application's settings (read once at construction, written
// each time the user confirms a change and at the close), creates the
// views and names their tabs, opens and saves image files, names generated
// files, shows the dock's errors and warnings, and relays the two
// libraries' callbacks to the GUI thread.  It is the views' and shapes'
// application context.
//
// GUI thread only, but for the two static callbacks, which only emit.
#ifndef NELVA_SHELL_MAINWINDOW_H
#define NELVA_SHELL_MAINWINDOW_H

#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>

#include "camera/vxcameratypes.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxshapetypes.h"
#include "panels/vxctrlpanel.h"
#include "shell/appsettings.h"
#include "shell/vxappcontext.h"
#include "shell/vxsavepanel.h"
#include "views/imagefile.h"
#include "zenam.h"

class QAction;
class QComboBox;
class QDockWidget;
class QKeyEvent;
class QTabWidget;
class QToolBar;
class QToolButton;
class VxAdvBar;
class VxAutoCaptureDlg;
class VxDockBar;
class VxImageView;
class VxMeasureInfo;
class VxProView;
class VxSetDlg;
class VxStatusBarItem;
class VxTabWidget;
class VxTriggerOptionDlg;
class VxVideoView;
class VxView;
struct ImageFileRead;

// What happens to the frames of a multiple trigger: shown live, opened as
// still tabs, or saved.
enum eTriggerShowMode : int {
  eTriggerShowLive = 0,
  eTriggerShowTab = 1,
  eTriggerShowSave = 2,
};

class MainWindow : public QMainWindow, public VxAppContext {
  Q_OBJECT

 public:
  // Needs the bound libraries (`g_lib`) and the text table (`g_ml`, may be
  // null in tests).
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  bool eventFilter(QObject* watched, QEvent* event) override;
  QSize sizeHint() const override;

  // Settings: read once at construction, written whenever the user
  // confirms a change (a failed write is told in the status bar).
  void loadSettings();
  void saveSettings();
  // Ends the program as a quit that asks nothing would (SIGTERM, SIGINT,
  // SIGHUP): a dialog on show is dismissed and none is shown any more, the
  // saves in flight are written, a time-lapse stops, a recording is
  // finalised with the camera's close, the settings are written; then the
  // event loop ends with 0.  Unsaved images are left unsaved.
  void quitWithoutQuestions();

  // Views and tabs.
  VxVideoView* createVideoView();
  VxImageView* createImageView(bool capture);
  VxProView* createEdfView(ePOS pos) override;
  VxProView* createStitchView() override;
  // Adds the view as a tab; a view that cannot be added (null, or a title
  // already open, whose tab is selected instead) is deleted.
  void addViewTab(VxView* view, QString title, int width, int height, double resolution,
                  bool makeCurrent) override;
  bool isViewExist(const QString& title);
  VxView* videoView() const;
  VxView* processingView() const override;
  void endProcessing() override;
  QString getSaveFileName(bool video) override;
  void initZoomComboBox();
  QImage loadTifImage(const QString& path);
  // Whether image files asked for with onShowImage are still being read;
  // each opens its tab, or says why it has none, once it has been read.
  bool isReadingImages() const { return !imageQueue_.isEmpty(); }
  // What the images in the tabs may take together (openImagesBudget() at
  // start); a file whose open would pass it is refused.
  void setOpenImagesBudget(qint64 bytes) { openImagesBudget_ = bytes; }
  // The bytes of the pictures the tabs hold.
  qint64 openImagesBytes() const;

  // Measurement and calibration.
  Calibration getCurCalibration() const;
  double calibrationResolution() const override { return getCurCalibration().resolution; }
  double getResolution() const override;
  eUnit getUnit() const override;
  void addCalibration(const Calibration& c);
  // The measurement list follows the current view's manager: rows added,
  // removed, refreshed (all, or the selected, visible and unlocked shapes)
  // and selected.
  void addMMInfoItem(int index);
  void removeMMInfoItem(int index);
  void updateMMInfoItem(bool all);
  void selectMMInfoItem();
  void selectMMInfoItem(int const& row);
  // The list refilled from the current view; the bar enabled for it.
  void resetMeasureStatus();
  // The list made anew from the current view's shapes (listShapes).
  void refillMeasureList();
  // Lists up to `most` of the current view's shapes that the list lacks.
  // The list's rows are always the first shapes of the current view; the
  // rest come kListBatch an event-loop turn, so that a layer of hundreds of
  // thousands of shapes keeps the window answering.
  void listShapes(int most);
  // Writes up to `most` rows anew from the first still due (updateMMInfoItem
  // with all), the rest kListBatch an event-loop turn.
  void refreshRows(int most);
  // The measurement bar enabled for the current view.
  void enableMeasureBar();

  // Capture coordination and status.
  void setCapOem(bool const& on);
  void enableAutoCap(bool enabled);
  void resetAdvStatus(bool enable) override;
  QString getCaptureName();
  int getCaptureNum() const override;
  double getCaptureTime() const override;
  int getCaptureTotalTime() const override;
  int getCaptureCompTime() const override;
  void updateStatusBar();

  // Side bar and docks.
  void switchNavBar();
  void setInfoWidgetHidden(bool const& hidden);
  // The keys that act on the current view's shapes: delete, and the arrows
  // that move them; false for any other key.
  bool handleKeyEvent(const QKeyEvent& event);

  // The application context.
  VxView* currentView() const override { return currentView_; }
  tagShapeProperty shapeProperty(eShapeType type) const override;
  QString defaultWorkDir() const override { return defaultWorkDir_; }
  void setDefaultWorkDir(const QString& folder) override;
  QString defaultImgFmt() const override { return defaultImgFmt_; }
  void setDefaultImgFmt(const QString& filter) override;
  bool withLayer() const override { return withLayer_; }
  IOParam triggerIoParam() const override { return ioParam; }
  QWidget* dialogParent() const override { return const_cast<MainWindow*>(this); }
  void showMessage(const QString& text) override;

  // The camera library's hot-plug callback (a library thread): tells the
  // camera dock, queued.
  static void VexocamHotPlugCallback(void* ctx);
  // The network-camera library's event callback; runs on a library thread
  // and only emits `vexonamEvent` on the window given as `ctx`.
  static void VexonamEventCallback(unsigned int event, unsigned int para, void* ctx,
                                   VexonamEventExtra* extra);

  // Members, public for the dock, the cameras and the tests.
  VxTabWidget* tabWidget = nullptr;
  QTabWidget* measureTabWidget = nullptr;
  VxCtrlPanel* ctrlPanel = nullptr;
  VxTriggerOptionDlg* triggerOptionDlg = nullptr;
  VxAutoCaptureDlg* autoCaptureDlg = nullptr;
  // The open calibration dialog, null once it reported its end.
  QPointer<VxCalibrationDlg> calibrationDlg;
  QComboBox* zoomComboBox = nullptr;
  QAction* openAction = nullptr;
  QAction* saveAction = nullptr;
  QAction* quickSaveAction = nullptr;
  QAction* autoCapAction = nullptr;
  QAction* optionAction = nullptr;
  QAction* aboutAction = nullptr;
  VxStatusBarItem* recordItem = nullptr;
  VxStatusBarItem* fpsItem = nullptr;
  VxStatusBarItem* tempItem = nullptr;
  VxStatusBarItem* canvasSizeItem = nullptr;
  VxStatusBarItem* resolutionItem = nullptr;
  VxStatusBarItem* autoCapItem = nullptr;
  VxSetDlg* setDlg = nullptr;
  int viewCount = 0;
  int edfCount = 0;
  int stitchCount = 0;
  bool mousePressed = false;
  int panelWidth = 0;
  int infoDockHeight = 0;
  QDockWidget* cameraDock = nullptr;
  QDockWidget* infoDock = nullptr;
  VxDockBar* dockBar = nullptr;
  SSParam saveParam;
  IOParam ioParam = {};
  QString language;
  QList<bool> measureStates;
  QList<tagShapeProperty> shapeProperties;
  int triggerShowMode = eTriggerShowLive;
  QList<Calibration> calibrations;
  // Stored calibration entries that could not be read, kept for the file.
  QList<QVariantMap> unusableCalibrations;
  int calibrationIndex = 1;
  QToolButton* infoButton = nullptr;
  VxMeasureInfo* measureInfo = nullptr;
  VxMeasureBar* measureBar = nullptr;
  VxAdvBar* advBar = nullptr;
  bool capOem = false;

 signals:
  void vexonamEvent(unsigned int event, unsigned int para);

 public slots:
  void onOpenAbout();
  void onAutoCap();
  void onSetting();
  void onOpenTriggerOptionDlg();
  void onMultiTrigger(QImage image);
  void onTriggerCounterReset();
  void onUpdateList(QString text);
  void handleError(eErrors code);
  void handleWarning(eWarnings code);
  void onHistImageChanged(QImage& image);
  void onRecvProMsg(int* data, int row, bool gray);

  void onOpenImage();
  void onShowImage(QFileInfo file);
  void onSaveImage();
  void onCurZoomScaleIndexChanged(int index);
  void onCurTabChanged(int index);
  void onCanUndoChanged(bool canUndo);
  // A result view's result arrived after its run ended.
  void onResultReady();

  void onShapeClicked(eActType act);
  void onScaleBarClicked();
  void onMagnifyIndexChanged(int index);
  void onUnitIndexChanged(int index);
  void onCalibrationClicked();
  void onCalibrationComplete(Calibration const& c);
  void onCalibrationApply(double const& resolution);
  void onDeleteAllClicked();
  void onRecvCustomMsg(eMMsg msg, int value);
  void onRecvTableMsg(eMMsg msg, int value);
  void onResLabelDoubleClicked();
  void onExportClicked();
  void onNotifyProfile();
  void onCurMeasureTabChanged(int index);
  void setWithLayer(bool const& withLayer);

  void onHideSideDocks();
  void onShowSideDocks(bool const& folder);
  void reLayoutActions();
  void onInfoBtnClicked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

 private:
  void createStatusBar();
  void createControlPanel();
  void createDisplayPanel();
  void createToolBar();
  // The top bars in rows: each in the row of the bars before it while it
  // fits there, else at the start of a row of its own.
  void wrapToolBars();
  // F8 (snap) and F9 (record): the capture panel's button pressed, or the
  // status bar says why it cannot be.
  void onCaptureKey(bool record);
  // The unit list shows the unit lengths are given in on the current tab:
  // pixels wherever no resolution is in force, else the unit last chosen
  // while one was.
  void showUnitInForce();
  // A frame of a multiple trigger saved under the next free name.
  void saveTriggeredFrame(const QImage& image);
  // A recording, then a time-lapse, still running are asked about, each
  // once (Cancel, the default, keeps both running: false); once the user
  // agreed to every one they stop, before the unsaved images are asked
  // about.
  bool stopsCaptureToClose();
  // Saves still being written: true, and the window closes once they end.
  bool closesAfterSaves();
  // A view's save ended: the tab takes the file's name and shows whether
  // the view still holds unsaved work.
  void onViewSaved(const QString& name, bool written);
  // A view began or stopped saving: what acts on it follows.
  void onViewSaving();
  // The open camera is a camera-library camera whose model has I/O lines.
  bool cameraHasIOLines() const;
  void resetHistStatus() {}
  // Reads the first file of the queue on a worker thread.
  void readNextImage();
  // A read file in a new tab, or a box that says why it has no image.
  void showReadImage(const QString& path, ImageFileRead& read);

  QString defaultWorkDir_;
  QString defaultImgFmt_;
  QToolBar* mainBar_ = nullptr;
  bool withLayer_ = true;
  // The unit last chosen (or set by a calibration) while a resolution was
  // in force: the unit list's entry on views that have one.  Until one is
  // chosen, micrometres, the scale of a microscope's pixels: a resolution in
  // force is never shown as pixels unasked.
  int calibratedUnit_ = eUnitMicrometre;
  VxView* currentView_ = nullptr;
  // The next batch of the list is due at the next event-loop turn.
  bool listingShapes_ = false;
  // The rows from this one on are still to be written anew (-1: none), and
  // their next batch is due at the next turn.
  int refreshFrom_ = -1;
  bool refreshingRows_ = false;
  // The view a calibration was started on: the dialog's reports act on it,
  // whichever tab is current by then.
  QPointer<VxView> calibrationView_;
  // The hot-plug watch was registered and is removed at the close.
  bool hotPlugRegistered_ = false;
  // A close that waits for the saver.
  QMetaObject::Connection closeAfterSaves_;
  // A quit without questions is under way.
  bool quitting_ = false;
  // The camera, the libraries' callbacks and the settings were left.
  bool shutDown_ = false;
  // Leaves the camera and the libraries and writes the settings, once.
  void shutDown();
  // Image files to open, in the order asked for, read one at a time (two
  // large ones at once would take twice the memory an open may take): the
  // first is being read.
  QStringList imageQueue_;
  qint64 openImagesBudget_ = openImagesBudget();
  // Set when the window goes: the file being read then gives its reader
  // nothing more (stoppablefile.h), so the wait below is short.
  std::atomic<bool> stopReading_{false};
  // The thread that reads them, none while nothing is read.  Last: the
  // window waits for a read in progress before anything else of it goes.
  QThreadPool imageReader_;
};

#endif  // NELVA_SHELL_MAINWINDOW_H
