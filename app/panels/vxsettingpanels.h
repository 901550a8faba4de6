// Five small setting panels of the camera dock, one camera setting each:
// image flip (`VxFlipPanel`), frame speed (`VxFramePanel`), light-source
// frequency (`VxPowerPanel`), binning or skipping (`VxSamplePanel`) and
// output bit depth (`VxBitdepthPanel`).  They never call the camera.
//
// For now each has its title bar, an empty group box and its operations
// with empty bodies (no choice made).  GUI thread.
#ifndef NELVA_PANELS_VXSETTINGPANELS_H
#define NELVA_PANELS_VXSETTINGPANELS_H

#include "panels/vxpanel.h"

class QCheckBox;
class QRadioButton;
class QSlider;

class VxFlipPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxFlipPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  void setHFlipChecked(bool checked);
  void setVFlipChecked(bool checked);
  void enabledHFlip(bool enabled);
  void enabledVFlip(bool enabled);

 signals:
  void clickedHFlip(bool checked);
  void clickedVFlip(bool checked);

 private:
  QCheckBox* hFlipBox_ = nullptr;
  QCheckBox* vFlipBox_ = nullptr;
};

class VxFramePanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxFramePanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  // (value, minimum, maximum); 0 and 0 keep the range.
  void setFrameSpeedValue(unsigned int value, unsigned int minimum, unsigned int maximum);

 signals:
  void valueFrameSpeedChanged(int level);

 private slots:
  void onValueChangedFrameSpeedLevel(int level);

 private:
  QSlider* speedSlider_ = nullptr;
};

class VxPowerPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxPowerPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  // 1 the 50 Hz choice, 0 60 Hz, 2 DC, -1 none.
  int GetCheckedIndex();
  // Checks or unchecks the radio of the index; other indexes are ignored.
  // A radio that becomes checked reports as a click does.
  void setChecked(int index, bool checked);

 signals:
  void clickedLightFrequency(int index, bool checked);
  // The exposure-time step of the frequency, milliseconds.
  void expTimeStepChanged(float step);

 private slots:
  void onClickedLightFrequency(bool checked = false);

 private:
  QRadioButton* ac50Radio_ = nullptr;
  QRadioButton* ac60Radio_ = nullptr;
  QRadioButton* dcRadio_ = nullptr;
};

class VxSamplePanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxSamplePanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  // 0 binning, 1 skipping, -1 none.
  int GetSubSampleMode();
  // The mode's radio takes `checked`, its partner the opposite; another mode
  // disables the panel.
  void setSubSampleMode(int mode, bool checked);

 signals:
  void clickedSubSample(int mode, bool checked);

 private slots:
  void onClickedSubsample(bool checked = false);

 private:
  QRadioButton* binRadio_ = nullptr;
  QRadioButton* skipRadio_ = nullptr;
};

class VxBitdepthPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxBitdepthPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  // 0 the low depth, 1 the high depth, -1 none.
  int GetBitdepthMode();
  // The high radio names the camera's depth (16 for a camera of 8 bits,
  // whose high radio is disabled); a maximum other than 8, 10, 12, 14 or 16
  // leaves texts and enabling.  The mode's radio takes `checked`, its
  // partner the opposite; another mode disables the panel.
  void setBitdepthMode(int maximumBits, int mode, bool checked);

 signals:
  void clickedBitdepth(int mode, bool checked);

 private slots:
  void onClickedBitdepth(bool checked = false);

 private:
  QRadioButton* lowRadio_ = nullptr;
  QRadioButton* highRadio_ = nullptr;
};

#endif  // NELVA_PANELS_VXSETTINGPANELS_H
