// The white-balance panels: temperature and tint (`VxTWBPanel`), automatic
// white balance with a temperature (`VxAWBPanel`), and red, green and blue
// gains (`VxRGBWBPanel`, with or without mode buttons, and `VxROIWBPanel`).
//
// `VxWBPanel` is the interface through which the dock drives whichever is
// current: virtual operations whose base bodies do nothing (or answer the
// values of a panel without the control: not automatic, manual, over the
// region, slider position 0) and the signals every panel emits.  The panels
// never call the camera: sliders report every value change, also one a
// setter made, and their value labels always show them; buttons report
// only clicks.
//
// White-balance modes: 0 manual gains, 1 automatic over the whole image, 2
// automatic over the white-balance region.  GUI thread.
#ifndef NELVA_PANELS_VXWBPANEL_H
#define NELVA_PANELS_VXWBPANEL_H

#include "panels/vxpanel.h"
#include "panels/vxsliderrow.h"

class QButtonGroup;
class QCheckBox;
class QPushButton;
class QRadioButton;

class VxWBPanel : public VxPanel {
  Q_OBJECT

 public:
  // Emits wbPanelHideStatusChanged(2).
  void hideStatusChanged() override;
  virtual void enableTemp(bool enabled);
  virtual void enableTint(bool enabled);
  virtual void enableAWB(bool enabled);
  virtual void enableBtns(bool enabled);
  virtual void enableBtnPush(bool enabled);
  virtual void enableBtnDft(bool enabled);
  virtual void enableWBR(bool enabled);
  virtual void enableWBG(bool enabled);
  virtual void enableWBB(bool enabled);
  virtual void enableWBMode(bool enabled);
  virtual void setAutoWB(int mode);
  // (value, minimum, maximum); a minimum and maximum of 0 keep the range.
  virtual void setTempValue(unsigned int value, unsigned int minimum, unsigned int maximum);
  virtual void setTintValue(unsigned int value, unsigned int minimum, unsigned int maximum);
  virtual void setWBRValue(unsigned int value, unsigned int minimum, unsigned int maximum);
  virtual void setWBGValue(unsigned int value, unsigned int minimum, unsigned int maximum);
  virtual void setWBBValue(unsigned int value, unsigned int minimum, unsigned int maximum);
  virtual bool isAutoWB();
  virtual bool isManual();
  virtual bool isROi();
  virtual void setWBMode(int mode);
  virtual int getTempSliderPos();
  virtual int getTintSliderPos();
  virtual int getWBRSliderPos();
  virtual int getWBGSliderPos();
  virtual int getWBBSliderPos();
  virtual void setTempLabel(int value);
  virtual void SetTintLabel(int value);
  virtual void setWBRLabel(int value);
  virtual void setWBGLabel(int value);
  virtual void setWBBLabel(int value);

 signals:
  void sliderPressed();
  void sliderReleased();
  // Always 2, the white-balance panels' code.
  void wbPanelHideStatusChanged(int type);
  // Automatic check box: 1 checked, 0 not; region panel: the mode.
  void stateAutoWBChanged(int state);
  void clickedWB(bool checked);
  void clickedWBDft(bool checked);
  void valueWBTempChanged(int value);
  void valueWBTintChanged(int value);
  void valueWBRChanged(int value);
  void valueWBGChanged(int value);
  void valueWBBChanged(int value);
  // 0 manual, 1 global automatic, 2 automatic over the region.
  void wbMode(int mode);

 protected:
  explicit VxWBPanel(QWidget* titleBarParent);

  void initNavBar() override;
};

// Colour temperature and tint, a one-time white balance and the defaults.
class VxTWBPanel : public VxWBPanel {
  Q_OBJECT

 public:
  explicit VxTWBPanel(QWidget* titleBarParent);

  void initGroupBox() override;
  void enableTemp(bool enabled) override;
  void enableTint(bool enabled) override;
  // Both buttons.
  void enableBtns(bool enabled) override;
  void setTempValue(unsigned int value, unsigned int minimum, unsigned int maximum) override;
  void setTintValue(unsigned int value, unsigned int minimum, unsigned int maximum) override;
  int getTempSliderPos() override;
  int getTintSliderPos() override;
  void setTempLabel(int value) override;
  void SetTintLabel(int value) override;

 private slots:
  void onValueChangedWBTemp(int value);
  void onValueChangedWBTint(int value);

 private:
  QPushButton* defaultsButton_ = nullptr;
  QPushButton* whiteBalanceButton_ = nullptr;
  VxSliderRow temp_;
  VxSliderRow tint_;
  QLabel* comment_ = nullptr;
};

// Automatic white balance on or off, and the colour temperature.
class VxAWBPanel : public VxWBPanel {
  Q_OBJECT

 public:
  explicit VxAWBPanel(QWidget* titleBarParent);

  void initGroupBox() override;
  void enableTemp(bool enabled) override;
  void enableAWB(bool enabled) override;
  // The defaults button.
  void enableBtns(bool enabled) override;
  // Checks the box for a mode other than 0 (a change emits
  // stateAutoWBChanged), then enables the temperature in mode 0 only.
  void setAutoWB(int mode) override;
  void setTempValue(unsigned int value, unsigned int minimum, unsigned int maximum) override;
  bool isAutoWB() override;
  int getTempSliderPos() override;
  void setTempLabel(int value) override;

 private slots:
  void onStateChangedAWB(int state);
  void onValueChangedWBTemp(int value);

 private:
  QCheckBox* autoBox_ = nullptr;
  QPushButton* defaultsButton_ = nullptr;
  VxSliderRow temp_;
};

// Red, green and blue gains.  With mode buttons the panel offers the
// global and manual modes and the red and blue gains only; the region mode
// button and the green row exist in both forms but are left out of the
// layout where unused.  A mode click only emits wbMode: the camera answers
// with its mode and the dock sets the enabled states.
class VxRGBWBPanel : public VxWBPanel {
  Q_OBJECT

 public:
  // modeButtons: show the global and manual mode buttons.
  VxRGBWBPanel(QWidget* titleBarParent, bool modeButtons);

  bool hasModeButtons() const { return modeButtons_; }

  void initGroupBox() override;
  // With mode buttons a gain slider is enabled only in manual mode.
  void enableWBR(bool enabled) override;
  void enableWBG(bool enabled) override;
  void enableWBB(bool enabled) override;
  // The defaults button, and the white-balance button (with mode buttons
  // only in region mode).
  void enableBtns(bool enabled) override;
  void enableBtnPush(bool enabled) override;
  void enableBtnDft(bool enabled) override;
  void enableWBMode(bool enabled) override;
  void setWBRValue(unsigned int value, unsigned int minimum, unsigned int maximum) override;
  void setWBGValue(unsigned int value, unsigned int minimum, unsigned int maximum) override;
  void setWBBValue(unsigned int value, unsigned int minimum, unsigned int maximum) override;
  bool isManual() override;
  // Checks the mode's button (other modes change nothing); emits nothing.
  void setWBMode(int mode) override;
  int getWBRSliderPos() override;
  int getWBGSliderPos() override;
  int getWBBSliderPos() override;
  void setWBRLabel(int value) override;
  void setWBGLabel(int value) override;
  void setWBBLabel(int value) override;

 private slots:
  void onValueChangedWBR(int value);
  void onValueChangedWBG(int value);
  void onValueChangedWBB(int value);
  void onRadioClickedWB();

 private:
  void enableGain(const VxSliderRow& row, bool enabled);
  // Whether the white-balance button may be enabled.
  bool pushAllowed() const;

  QPushButton* defaultsButton_ = nullptr;
  QPushButton* whiteBalanceButton_ = nullptr;
  QButtonGroup* modeGroup_ = nullptr;
  QRadioButton* globalButton_ = nullptr;  // group id 0
  QRadioButton* manualButton_ = nullptr;  // group id 1
  QRadioButton* regionButton_ = nullptr;  // group id 2
  VxSliderRow red_;
  VxSliderRow green_;
  VxSliderRow blue_;
  bool modeButtons_;
};

// Red, green and blue gains with the three modes as radio buttons, none
// chosen at first.  A mode click applies the mode to the panel (gains
// enabled in manual mode only) and emits stateAutoWBChanged with it.
class VxROIWBPanel : public VxWBPanel {
  Q_OBJECT

 public:
  explicit VxROIWBPanel(QWidget* titleBarParent);

  void initGroupBox() override;
  void enableBtnDft(bool enabled) override;
  void enableWBR(bool enabled) override;
  void enableWBG(bool enabled) override;
  void enableWBB(bool enabled) override;
  void enableWBMode(bool enabled) override;
  // 0 manual, 2 region, any other the whole image; emits nothing.
  void setAutoWB(int mode) override;
  void setWBRValue(unsigned int value, unsigned int minimum, unsigned int maximum) override;
  void setWBGValue(unsigned int value, unsigned int minimum, unsigned int maximum) override;
  void setWBBValue(unsigned int value, unsigned int minimum, unsigned int maximum) override;
  bool isManual() override;
  bool isROi() override;
  int getWBRSliderPos() override;
  int getWBGSliderPos() override;
  int getWBBSliderPos() override;
  void setWBRLabel(int value) override;
  void setWBGLabel(int value) override;
  void setWBBLabel(int value) override;

 private slots:
  void onWBRadioClicked();
  void onWBRValueChanged(int value);
  void onWBGValueChanged(int value);
  void onWBBValueChanged(int value);

 private:
  QRadioButton* globalButton_ = nullptr;
  QRadioButton* manualButton_ = nullptr;
  QRadioButton* regionButton_ = nullptr;
  VxSliderRow red_;
  VxSliderRow green_;
  VxSliderRow blue_;
  QPushButton* defaultsButton_ = nullptr;
};

#endif  // NELVA_PANELS_VXWBPANEL_H
