// The exposure panels: automatic exposure, exposure time, analogue gain and
// a defaults button.  `VxNExpPanel` adds the automatic exposure's target;
// `VxLLExpPanel` a low-light compensation check box instead.
//
// `VxExpPanel` is the interface through which the dock drives either:
// virtual operations with neutral defaults and the signals both emit.  The
// panels never call the camera.  The exposure-time slider works on the
// camera's slider scale; times for the labels are microseconds (or
// milliseconds while `msUnit` is set, `VxNExpPanel` only).
//
// For now `VxNExpPanel` and `VxLLExpPanel` have their title bar and an
// empty group box.  GUI thread.
#ifndef NELVA_PANELS_VXEXPPANEL_H
#define NELVA_PANELS_VXEXPPANEL_H

#include "panels/vxpanel.h"

class VxExpPanel : public VxPanel {
  Q_OBJECT

 public:
  // Emits expPanelHideStatusChanged(1).
  void hideStatusChanged() override;
  virtual void enableTarget(bool enabled);
  virtual void enableExpTime(bool enabled);
  virtual void enableGain(bool enabled);
  virtual void enableLLC(bool enabled);
  virtual void enableAE(bool enabled);
  virtual void enableDefBtn(bool enabled);
  virtual void setAutoExp(bool on);
  virtual void setLLC(bool on);
  virtual bool isAutoExp() const;
  // (value, minimum, maximum); a minimum and maximum of 0 keep the range.
  virtual void setTargetValue(int value, int minimum, int maximum);
  virtual void setGainValue(int value, int minimum, int maximum);
  virtual void setExpTimeValue(int position, int minimum, int maximum);
  virtual int getExpSliderPos() const;
  virtual int getGainSliderPos() const;
  virtual void setTargetLabel(int target);
  virtual void setExpTimeLabel(unsigned int time);
  virtual void setGainLabel(int gain);

  // Set: the times given to setExpTimeLabel are milliseconds.
  bool msUnit = false;
  // Set: the camera lets the user type in an exposure time.
  bool timeEdit = false;

 signals:
  void sliderPressed();
  void sliderReleased();
  void expTimeSliderReleased();
  // Qt check states: 0 or 2.
  void stateAEChanged(int state);
  void stateLLCChanged(int state);
  void clickedExpDft(bool checked);
  void valueAETgtChanged(int value);
  void valueExpTimeChanged(int position);
  void valueExpGainChanged(int value);
  // Always 1, the exposure panels' code.
  void expPanelHideStatusChanged(int type);
  void valueExpTimeEdit();

 protected:
  // Builds the base without a parent; the title bar becomes a child of
  // `titleBarParent` (the dock).
  explicit VxExpPanel(QWidget* titleBarParent);
};

class VxNExpPanel : public VxExpPanel {
  Q_OBJECT

 public:
  explicit VxNExpPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;
};

class VxLLExpPanel : public VxExpPanel {
  Q_OBJECT

 public:
  explicit VxLLExpPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;
};

#endif  // NELVA_PANELS_VXEXPPANEL_H
