// The dark-field panel (`VxDfcPanel`: capture a dark frame averaged over a
// number of frames, its progress, the correction on or off) and the
// miscellaneous panel (`VxMiscPanel`: sharpness and denoise with a
// defaults button).  They never call the camera.
//
// For now both have their title bar, an empty group box and their
// operations with empty bodies.  GUI thread.
#ifndef NELVA_PANELS_VXDFCPANEL_H
#define NELVA_PANELS_VXDFCPANEL_H

#include <QString>

#include "panels/vxpanel.h"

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
};

class VxMiscPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxMiscPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  void enableSharpness(bool enabled);
  void enableDenoise(bool enabled);
  // (value, minimum, maximum); 0 and 0 keep the range.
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
};

#endif  // NELVA_PANELS_VXDFCPANEL_H
