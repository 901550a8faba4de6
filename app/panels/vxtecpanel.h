// The cooling panel (`VxTecPanel`: cooler on or off, its target in whole
// degrees Celsius, the fan speed) and the conversion-gain panel
// (`VxGainPanel`: "LCG", "HCG" or "HDR").  They never call the camera.
//
// For now both have their title bar, an empty group box and their
// operations with empty bodies (no mode chosen).  GUI thread.
#ifndef NELVA_PANELS_VXTECPANEL_H
#define NELVA_PANELS_VXTECPANEL_H

#include "panels/vxpanel.h"

class VxTecPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxTecPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  void setTecOn(bool on);
  void enableTecOn(bool enabled);
  // Tenths of a degree: (value, minimum, maximum); 0 and 0 keep the range.
  void setTemp(int value, int minimum, int maximum);
  void setFanSpeedValue(unsigned int value, unsigned int minimum, unsigned int maximum);
  void enableFanSpeedSet(bool enabled);

 signals:
  void fanSpeedLevelChanged(int level);
  void tecTempChanged(int degrees);
  void tecStatusChanged(bool on, int degrees = 0);

 private slots:
  void onTecStatusChanged();
  void onTecTempChanged();
  void onFanSpeedLevelChanged(int level);
};

class VxGainPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxGainPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  // 0 "LCG", 1 "HCG", 2 "HDR", -1 none.
  int GetGainMode();
  // levels: 1 two levels, 2 three.
  void setGainMode(int levels, int mode, bool checked);

 signals:
  void clickedGain(int mode, bool checked);

 private slots:
  void onClickedGain(bool checked = false);
};

#endif  // NELVA_PANELS_VXTECPANEL_H
