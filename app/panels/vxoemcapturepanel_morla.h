// The capture panel of one customer's microscopes, shown in place of the
// plain capture panel when the organisation registered at start-up is
// "Morla": besides the buttons and resolution lists it drives a motorised
// focus, a light source, timed capture (interval, count or total time, with
// light compensation) and a date, time and temperature watermark.
//
// `VxOemCapturePanel` supplies the title bar.  The panel never calls the
// camera: every action leaves it as a signal of the capture-panel
// interface, and the main window reads the timed-capture values through
// `getCapTime` and its siblings.  Its timed-capture and watermark settings
// live in the application's settings file, read at construction and
// written at destruction.  GUI thread.
#ifndef NELVA_PANELS_VXOEMCAPTUREPANEL_MORLA_H
#define NELVA_PANELS_VXOEMCAPTUREPANEL_MORLA_H

#include "panels/vxcapturepanel.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTimer;

class VxOemCapturePanel : public VxCapturePanel {
  Q_OBJECT

 public:
  void initNavBar() override;

 protected:
  explicit VxOemCapturePanel(QWidget* dock);
};

class VxOemCapturePanel_MORLA : public VxOemCapturePanel {
  Q_OBJECT

 public:
  explicit VxOemCapturePanel_MORLA(QWidget* dock);
  ~VxOemCapturePanel_MORLA() override;

  void initGroupBox() override;
  // Group 15: every timed-capture control (the others go to the base).
  void enableUI(int group, bool on) override;
  // The focus slider runs upside down: its position is maximum - value.
  void setFocusValue(int value, int minimum, int maximum) override;
  // A stored light value wins over the camera's, which is then told.
  void setLightSourceValue(int value, int minimum, int maximum) override;
  // Switches between idle and running; the dock ends a run with false.
  void setAutoCapStatus(const bool& on) override;
  // The interval in seconds.
  int getCapTime() const override;
  // The count in count mode, else 0.
  int getCapNum() const override;
  // The total time in seconds in total-time mode, else 0.
  int getCapTotalTime() const override;
  // The light-compensation seconds while its box is checked, else 0.
  int getLightCompTime() const override;

  // 0 continuous, 1 by count, 2 by total time.
  void setCapMode(int mode);
  int capMode() const { return capMode_; }
  bool isRunning() const { return running_; }
  // Shows date, time and temperature and emits the watermark text.
  void showInfo();
  void loadCapParams();
  void saveCapParams();
  void startInfoTimer(bool on);

 private slots:
  void onCoarseAddCkbClicked();
  void onCoarseReduceCkbClicked();
  void onFineAddCkbClicked();
  void onFineReduceCkbClicked();
  void onFocusSliderReleased();
  void onLightSliderMoved(int val);
  void onCapModeRadioClicked();
  void onCapCompCkbClicked();
  void onCapBtnClicked();
  void onInfoCkbClicked();
  void onInfoTimeout();

 private:
  void stepFocus(int step);
  void showRunState();

  const int coarseStep_ = 10;
  const int fineStep_ = 2;
  const int defaultCapTime_ = 300;
  const int defaultCapNum_ = 10;
  const int defaultTotalTime_ = 86400;
  const int defaultLightComp_ = 3;

 public:
  // The controls, for the dock's tests and the pictures of the panel.
  QPushButton* coarseAdd = nullptr;
  QPushButton* coarseReduce = nullptr;
  QPushButton* fineAdd = nullptr;
  QPushButton* fineReduce = nullptr;
  QSlider* focusSlider = nullptr;
  QLabel* focusMaxLabel = nullptr;
  QLabel* focusMinLabel = nullptr;
  QSlider* lightSlider = nullptr;
  QLabel* lightValueLabel = nullptr;
  QSpinBox* intervalMinutes = nullptr;
  QSpinBox* intervalSeconds = nullptr;
  QRadioButton* continuousRadio = nullptr;
  QRadioButton* countRadio = nullptr;
  QSpinBox* countSpin = nullptr;
  QRadioButton* totalRadio = nullptr;
  QSpinBox* totalHours = nullptr;
  QSpinBox* totalMinutes = nullptr;
  QCheckBox* lightCompBox = nullptr;
  QSpinBox* lightCompSpin = nullptr;
  QPushButton* capButton = nullptr;
  QLabel* dateValue = nullptr;
  QLabel* timeValue = nullptr;
  QLabel* tempValue = nullptr;
  QCheckBox* dateBox = nullptr;
  QCheckBox* timeBox = nullptr;
  QCheckBox* tempBox = nullptr;

 private:
  QTimer* infoTimer_ = nullptr;
  int capMode_ = 0;
  int lightValue_ = -1;  // the light value to restore; -1: none stored
  // A timed capture runs (the button shows stop).
  bool running_ = false;
};

#endif  // NELVA_PANELS_VXOEMCAPTUREPANEL_MORLA_H
