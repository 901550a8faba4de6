// The white-balance panels: temperature and tint (`VxTWBPanel`), automatic
// white balance with a temperature (`VxAWBPanel`), and red, green and blue
// gains (`VxRGBWBPanel`, with or without mode buttons, and `VxROIWBPanel`).
//
// `VxWBPanel` is the interface through which the dock drives whichever is
// current: virtual operations whose base bodies do nothing (or answer the
// values of a panel without the control: not automatic, manual, over the
// region, slider position 0) and the signals every panel emits.  The panels
// never call the camera.
//
// For now the four panels have their title bar and an empty group box and
// keep the interface's defaults.  GUI thread.
#ifndef NELVA_PANELS_VXWBPANEL_H
#define NELVA_PANELS_VXWBPANEL_H

#include "panels/vxpanel.h"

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
  void initGroupBox() override;
};

class VxTWBPanel : public VxWBPanel {
  Q_OBJECT

 public:
  explicit VxTWBPanel(QWidget* titleBarParent);
};

class VxAWBPanel : public VxWBPanel {
  Q_OBJECT

 public:
  explicit VxAWBPanel(QWidget* titleBarParent);
};

class VxRGBWBPanel : public VxWBPanel {
  Q_OBJECT

 public:
  // modeButtons: show the global and manual mode buttons.
  VxRGBWBPanel(QWidget* titleBarParent, bool modeButtons);

  bool hasModeButtons() const { return modeButtons_; }

 private:
  bool modeButtons_;
};

class VxROIWBPanel : public VxWBPanel {
  Q_OBJECT

 public:
  explicit VxROIWBPanel(QWidget* titleBarParent);
};

#endif  // NELVA_PANELS_VXWBPANEL_H
