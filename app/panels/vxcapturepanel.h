// The capture panels: the sub-panel right below the camera list, with the
// snap and record buttons and the lists of preview and still resolutions.
//
// `VxCapturePanel` is the one interface through which the dock drives
// whichever capture panel is current (the plain `VxNCapturePanel`, the
// trigger panel, the OEM capture panel): virtual operations whose base
// bodies do nothing or answer 0 / false, so that a panel overrides only
// what it has, and every signal any capture panel emits.  A capture panel
// never calls the camera; the dock connects its signals.
//
// Control groups of `enableUI(group, on)`; each class handles its own and
// passes every call on to its base, a number nobody handles does nothing:
//   0 snap button, 1 record button, 2 snap list, 3 preview list (the base);
//   4 mode buttons, 6 exposure target, 7 exposure time, 8 gain,
//   11 single, 12 loop, 13 sequence trigger (the trigger panel);
//   15 timed capture (the OEM capture panel).
// GUI thread.
#ifndef NELVA_PANELS_VXCAPTUREPANEL_H
#define NELVA_PANELS_VXCAPTUREPANEL_H

#include <QString>

#include "camera/cameraparam.h"
#include "camera/vxcameratypes.h"
#include "panels/vxpanel.h"

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QPushButton;

class VxCapturePanel : public VxPanel {
  Q_OBJECT

 public:
  // Enables or disables a group of controls (see above).
  virtual void enableUI(int group, bool on);
  // Empties the preview list, then the snap list.
  virtual void clearComBox();
  virtual void setAutoExp(bool on);
  virtual bool isAutoExp() const;
  virtual bool isTriggerMode() const;
  // (value, minimum, maximum); a minimum and maximum of 0 keep the range.
  virtual void setExpTgtValue(int value, int minimum, int maximum);
  virtual void setExpGainValue(int value, int minimum, int maximum);
  virtual void setExpTimeValue(int position, int minimum, int maximum);
  virtual void setExpTgtLabel(int target);
  virtual void setExpTimeLabel(unsigned int microseconds);
  virtual void setExpGainLabel(int gain);
  virtual void enableTriggerPanel(bool on, const CameraParam& params);
  virtual void setVideoModeOn(bool video);
  virtual void triggerDone();
  virtual void setTriggerTimeValue(long microseconds, long maximum);
  virtual void initTriggerSource(unsigned int modelFlags, unsigned int ioLines);
  virtual void setTriggerSourceValue(int index, bool enabled);
  virtual void setTriggerNumberValue(int number, bool enabled);
  virtual int getExpTimeSliderPos() const;
  virtual int getExpGainSliderPos() const;
  virtual long long getTriggerTimeValue() const;  // microseconds
  virtual void setFocusValue(int value, int minimum, int maximum);
  virtual void setLightSourceValue(int value, int minimum, int maximum);
  virtual void setAutoCapStatus(const bool& on);
  // Timed capture: interval and total time in seconds, number of captures,
  // light compensation in seconds.
  virtual int getCapTime() const;
  virtual int getCapNum() const;
  virtual int getCapTotalTime() const;
  virtual int getLightCompTime() const;

  // Appends an entry (user data -1) to the preview or snap list.
  void appendPreviewRes(const QString& text);
  void appendSnapRes(const QString& text);
  void setPreviewBoxIndex(int index);
  void setSnapBoxIndex(int index);
  // The record button shows "stop" while recording, else "record".
  void setRecordState(bool recording);
  // The snap (F8) and record (F9) keys: the button, when enabled, is
  // pressed as a click would press it, collapsed panel or not; false when
  // it is disabled.  The main window owns the keys, so that they work
  // wherever its focus is.
  bool pressSnap();
  bool pressRecord();

  // The camera lets the user type in an exact exposure time (set by the
  // dock); only the trigger panel consults it.
  bool timeEdit = false;

 signals:
  void expPanelHideStatusChanged(int type);
  void curPrevResIndexChanged(int index);
  void curSnapResIndexChanged(int index);
  void clickedBtnCapture(bool checked);
  void clickedBtnRecord(bool checked);
  void sliderPressed();
  void sliderReleased();
  void expTimeSliderReleased();
  void aexpStateChanged(int state);
  void expTgtValueChanged(int value);
  void expTimeValueChanged(int position);
  void expGainValueChanged(int value);
  // True for video mode, false for trigger mode.
  void captureModeChanged(bool video);
  void trigger(eTriggerType type);
  void triggerTimeChange(qulonglong microseconds);
  void triggerSourceChange(int index);
  void triggerNumberChange(int number);
  void btnOptionClicked();
  void valueExpTimeEdit();
  void focusValueChanged(int value);
  void lightValueChanged(int value);
  void startCapture(bool start);
  void showWatermark(QString text);

 protected:
  // Builds the base without a parent; the title bar and the buttons start
  // as children of `titleBarParent` (the dock).
  explicit VxCapturePanel(QWidget* titleBarParent);

  // For initGroupBox: the snap and record buttons side by side, children
  // of the title-bar parent, disabled until a camera opens.
  QHBoxLayout* makeCaptureButtons();
  // For initGroupBox: the preview list in row 0 and the snap list in row 1,
  // each after its label and across `listColumns` columns.
  QGridLayout* makeResolutionGrid(int listColumns);

  QComboBox* previewList_ = nullptr;
  QComboBox* snapList_ = nullptr;
  QPushButton* snapButton_ = nullptr;
  QPushButton* recordButton_ = nullptr;
};

// The plain capture panel: buttons and resolution lists only.
class VxNCapturePanel : public VxCapturePanel {
  Q_OBJECT

 public:
  explicit VxNCapturePanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;
};

#endif  // NELVA_PANELS_VXCAPTUREPANEL_H
