// The dark-field panel (`VxDfcPanel`: capture a dark frame averaged over a
// number of frames, its progress, the correction on or off) and the
// miscellaneous panel (`VxMiscPanel`: sharpness and denoise with a
// defaults button).  They never call the camera.
//
// The dark-field panel is driven by the dock: a capture click is reported
// whatever the button says (the dock decides what it means), the dock
// writes the button's text and the progress, and it enables the check box
// once a dark frame exists.  Every change of the check box, the dock's
// included, is reported.  The sliders of the miscellaneous panel report
// every change of their position, a setter's included.
//
// The controls carry object names ("dfcCapture", "dfcEnable",
// "dfcFrames", "dfcProgress"; "sharpness", "sharpnessValue", "denoise",
// "denoiseValue", "miscDefaults") by which tests find them.  GUI thread.
#ifndef NELVA_PANELS_VXDFCPANEL_H
#define NELVA_PANELS_VXDFCPANEL_H

#include <QString>

#include "panels/vxpanel.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

class VxDfcPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxDfcPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  void setCheckBoxEnabled(bool enabled);
  void setCheckBoxChecked(bool checked);
  // Frames to average.
  int getCurrentNums() const;
  void setProgressInfo(QString text);
  void setBtnText(QString text);

 signals:
  void clickedDfcCapture();
  void dfcStatusChanged(bool on);

 private slots:
  void onClickedDfcCapture(bool checked = false);
  void onStatusChanged(int state);

 private:
  QPushButton* captureButton_ = nullptr;
  QCheckBox* enableBox_ = nullptr;
  QSpinBox* framesBox_ = nullptr;
  QLabel* progressLabel_ = nullptr;
};

class VxMiscPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxMiscPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  void enableSharpness(bool enabled);
  void enableDenoise(bool enabled);
  // (value, minimum, maximum); 0 and 0 keep the range.  A changed position
  // emits the value signal.
  void setSharpnessValue(int value, int minimum, int maximum);
  void setDenoiseValue(int value, int minimum, int maximum);
  void setSharpnessLabel(int value);
  void setDenoiseLabel(int value);

 signals:
  void valueSharpnessChanged(int value);
  void valueDenoiseChanged(int value);
  void clickedMiscDefault();

 private slots:
  void onValueSharpnessChanged(int value);
  void onValueDenoiseChanged(int value);

 private:
  QLabel* sharpnessName_ = nullptr;
  QSlider* sharpnessSlider_ = nullptr;
  QLabel* sharpnessValue_ = nullptr;
  QLabel* denoiseName_ = nullptr;
  QSlider* denoiseSlider_ = nullptr;
  QLabel* denoiseValue_ = nullptr;
  QPushButton* defaultsButton_ = nullptr;
};

#endif  // NELVA_PANELS_VXDFCPANEL_H
