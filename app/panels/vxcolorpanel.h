// The colour panels: hue, saturation, brightness, contrast and gamma with a
// defaults button (`VxColorPanel`), and the colour, grey and (in one of its
// two variants) negative choice (`VxChromaPanel`).  They never call the
// camera: the dock sets them and wires their signals.  A slider reports
// every value change, also one a setter made, and its value label always
// shows it; the radios report clicks only.  GUI thread.
#ifndef NELVA_PANELS_VXCOLORPANEL_H
#define NELVA_PANELS_VXCOLORPANEL_H

#include "panels/vxpanel.h"
#include "panels/vxsliderrow.h"

class QButtonGroup;
class QPushButton;
class QRadioButton;

class VxColorPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxColorPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  void enableHue(bool enabled);
  void enableSat(bool enabled);
  void enableBri(bool enabled);
  void enableCont(bool enabled);
  void enableGamma(bool enabled);
  // (value, minimum, maximum), used as signed; 0 and 0 keep the range.
  void setHueValue(unsigned int value, unsigned int minimum, unsigned int maximum);
  void setSatValue(unsigned int value, unsigned int minimum, unsigned int maximum);
  void setBriValue(unsigned int value, unsigned int minimum, unsigned int maximum);
  void setContValue(unsigned int value, unsigned int minimum, unsigned int maximum);
  void setGammaValue(unsigned int value, unsigned int minimum, unsigned int maximum);
  void SetHueLabel(int value);
  void SetSatLabel(int value);
  void SetBriLabel(int value);
  void SetContLabel(int value);
  void SetGammaLabel(int value);

 signals:
  void sliderPressed();
  void sliderReleased();
  void clickedColorDft(bool checked);
  void valueHueChanged(int value);
  void valueSatChanged(int value);
  void valueBriChanged(int value);
  void valueConChanged(int value);
  void valueGamChanged(int value);

 private slots:
  void onValueChangedHue(int value);
  void onValueChangedSat(int value);
  void onValueChangedBri(int value);
  void onValueChangedContrast(int value);
  void onValueChangedGamma(int value);

 private:
  QPushButton* defaultsButton_ = nullptr;
  VxSliderRow hue_;
  VxSliderRow saturation_;
  VxSliderRow brightness_;
  VxSliderRow contrast_;
  VxSliderRow gamma_;
};

class VxChromaPanel : public VxPanel {
  Q_OBJECT

 public:
  // negative: offer the negative choice as well.
  VxChromaPanel(QWidget* titleBarParent, bool negative);

  void initNavBar() override;
  void initGroupBox() override;

  // True while colour is chosen.
  bool IsPolyMode();
  // Chooses colour (true) or grey, emitting nothing.
  void setColorModeChecked(bool color);

  bool hasNegative() const { return negative_; }

 signals:
  // The choice (0 colour, 1 grey, 2 negative) and whether it is colour.
  void clickedColorMode(int mode, bool color);

 private slots:
  void onClickedColorMode();

 private:
  QRadioButton* colorButton_ = nullptr;     // id 0
  QRadioButton* grayButton_ = nullptr;      // id 1
  QRadioButton* negativeButton_ = nullptr;  // id 2, laid out only with `negative_`
  QButtonGroup* modeGroup_ = nullptr;
  bool negative_;
};

#endif  // NELVA_PANELS_VXCOLORPANEL_H
