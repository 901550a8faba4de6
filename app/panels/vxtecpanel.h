// The cooling panel (`VxTecPanel`: cooler on or off, its target in whole
// degrees Celsius, the fan speed) and the conversion-gain panel
// (`VxGainPanel`: "LCG", "HCG" or "HDR").  They never call the camera: the
// dock loads them and wires their signals.
//
// Cooling: the target crosses the setter in tenths of a degree and is shown
// and emitted in whole degrees.  The user's switch-over runs the full
// toggle handling (the target goes with "on", the fan goes to its top
// speed; a fan moved to 0 switches the cooler off).  `setTecOn` only shows
// the state the camera already holds: it emits nothing and leaves the fan
// alone, so loading a camera never rewrites its target or its fan.
//
// Conversion gain: the radios are wired through `clicked`, so only the
// user's choice is reported.  The controls carry object names ("tecOn",
// "tecOff", "tecTarget", "tecApply", "fanSpeed"; "gainHcg", "gainLcg",
// "gainHdr") by which tests find them.  GUI thread.
#ifndef NELVA_PANELS_VXTECPANEL_H
#define NELVA_PANELS_VXTECPANEL_H

#include "panels/vxpanel.h"

class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

class VxTecPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxTecPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  // Shows the cooler's state: the radio, and the target and apply button
  // usable exactly while it is on.  Nothing is emitted.
  void setTecOn(bool on);
  // Enables or disables both radios; disabling also disables the target and
  // the apply button, enabling leaves them as they were.
  void enableTecOn(bool enabled);
  // Tenths of a degree: (value, minimum, maximum); 0 and 0 keep the range.
  void setTemp(int value, int minimum, int maximum);
  // (value, minimum, maximum); 0 and 0 keep the range.  A changed position
  // emits `fanSpeedLevelChanged`.
  void setFanSpeedValue(unsigned int value, unsigned int minimum, unsigned int maximum);
  void enableFanSpeedSet(bool enabled);

 signals:
  void fanSpeedLevelChanged(int level);
  // Whole degrees Celsius.
  void tecTempChanged(int degrees);
  // The target in whole degrees when switched on, 0 when switched off.
  void tecStatusChanged(bool on, int degrees = 0);

 private slots:
  void onTecStatusChanged();
  void onTecTempChanged();
  void onFanSpeedLevelChanged(int level);

 private:
  // Declared in this order, the title-bar parent in the base.
  QPushButton* applyButton_ = nullptr;
  QRadioButton* onRadio_ = nullptr;
  QRadioButton* offRadio_ = nullptr;
  QSpinBox* targetBox_ = nullptr;
  QSlider* fanSlider_ = nullptr;
};

class VxGainPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxGainPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  // 0 "LCG", 1 "HCG", 2 "HDR", -1 none.
  int GetGainMode();
  // levels: 1 two levels ("HDR" disabled), 2 three; any other disables the
  // panel.  The radio of the mode takes `checked`, the others the opposite;
  // an unknown mode disables the panel and changes no radio.  Nothing is
  // emitted.
  void setGainMode(int levels, int mode, bool checked);

 signals:
  void clickedGain(int mode, bool checked);

 private slots:
  void onClickedGain(bool checked = false);

 private:
  QRadioButton* hcgRadio_ = nullptr;
  QRadioButton* lcgRadio_ = nullptr;
  QRadioButton* hdrRadio_ = nullptr;
};

#endif  // NELVA_PANELS_VXTECPANEL_H
