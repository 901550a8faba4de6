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
// Which sliders are live follows the automatic-exposure check box: with it
// on only the target, with it off only the exposure time and the gain.
// Each enable operation keeps the dock's flag for its control, and the
// check box state is combined with the flags kept, so switching automatic
// exposure never brings a control to life that the camera lacks.
// GUI thread.
#ifndef NELVA_PANELS_VXEXPPANEL_H
#define NELVA_PANELS_VXEXPPANEL_H

#include "panels/vxpanel.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QGridLayout;
class QSlider;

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

// The controls both panels share: the automatic-exposure check box, the
// exposure time with its button, the gain with its label and the defaults
// button.  Abstract: the two panels add their own setting and the layout.
class VxExpTimeGainPanel : public VxExpPanel {
  Q_OBJECT

 public:
  void enableExpTime(bool enabled) override;
  void enableGain(bool enabled) override;
  void enableAE(bool enabled) override;
  void enableDefBtn(bool enabled) override;
  // Sets the check box (which reports a change), then applies the kept
  // flags under the new state.
  void setAutoExp(bool on) override;
  bool isAutoExp() const override;
  void setGainValue(int value, int minimum, int maximum) override;
  // Moves the slider only when it stands more than 1 away.
  void setExpTimeValue(int position, int minimum, int maximum) override;
  int getExpSliderPos() const override;
  int getGainSliderPos() const override;
  void setExpTimeLabel(unsigned int time) override;
  void setGainLabel(int gain) override;

  // The exposure-time text of a time in microseconds: "01h02m03s4.00ms",
  // "01m00s0.00ms", "12.34ms".
  static QString exposureText(unsigned long long microseconds);

 protected:
  explicit VxExpTimeGainPanel(QWidget* titleBarParent);

  // Creates the shared controls and their connections.
  void makeSharedControls();
  // The eight-column grid of the controls.
  static QGridLayout* makeGrid();
  // Lays out rows 4 to 7 (time and gain) of the eight-column grid.
  void addTimeAndGainRows(QGridLayout* grid);
  // The group box: the grid, then the defaults button.
  void finishGroupBox(QGridLayout* grid);
  // Enables each control from its flag and the check box.
  virtual void applyEnabledStates();
  // The microseconds a time given to setExpTimeLabel stands for.
  virtual unsigned long long labelMicroseconds(unsigned int time) const { return time; }
  // The gain as the gain label shows it: divided by 100 with two decimals
  // (`VxNExpPanel`) or itself with one (`VxLLExpPanel`).
  virtual QString gainText(int gain) const = 0;

  QCheckBox* aeCheck_ = nullptr;
  QLabel* expTimeName_ = nullptr;
  QSlider* expTimeSlider_ = nullptr;
  QPushButton* expTimeButton_ = nullptr;
  QLabel* gainName_ = nullptr;
  QSlider* gainSlider_ = nullptr;
  QLabel* gainValue_ = nullptr;
  QPushButton* defaultsButton_ = nullptr;
  bool expTimeAllowed_ = true;
  bool gainAllowed_ = true;

 private:
  void onValueChangedExpTime(int position);
  void onValueChangedExpGain(int value);
};

class VxNExpPanel : public VxExpTimeGainPanel {
  Q_OBJECT

 public:
  explicit VxNExpPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;
  void enableTarget(bool enabled) override;
  void setTargetValue(int value, int minimum, int maximum) override;
  void setTargetLabel(int target) override;

 protected:
  void applyEnabledStates() override;
  unsigned long long labelMicroseconds(unsigned int time) const override;
  QString gainText(int gain) const override;

  QLabel* targetName_ = nullptr;
  QSlider* targetSlider_ = nullptr;
  QLabel* targetValue_ = nullptr;
  bool targetAllowed_ = true;

 private:
  void onValueChangedAETgt(int value);
};

class VxLLExpPanel : public VxExpTimeGainPanel {
  Q_OBJECT

 public:
  explicit VxLLExpPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;
  void enableLLC(bool enabled) override;
  // Sets the check box, which reports a change.
  void setLLC(bool on) override;

 protected:
  QString gainText(int gain) const override;

  QCheckBox* llcCheck_ = nullptr;
};

#endif  // NELVA_PANELS_VXEXPPANEL_H
