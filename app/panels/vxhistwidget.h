// The histogram panel: the live image's histogram with the black and white
// level markers of the camera's level stretch, a channel choice and the
// defaults and automatic-levels buttons.  It never calls the camera.
//
// Collapsing or expanding it emits histPanelHideStatusChanged(9), with
// which the dock switches the camera's histogram feed off while the panel
// cannot be seen.
//
// For now the panel has its title bar, an empty group box and its setters
// with empty bodies; the histogram widget comes with its controls.  GUI
// thread.
#ifndef NELVA_PANELS_VXHISTWIDGET_H
#define NELVA_PANELS_VXHISTWIDGET_H

#include <QtGlobal>

#include "panels/vxpanel.h"

class VxHistPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxHistPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;
  // Emits histPanelHideStatusChanged(9).
  void hideStatusChanged() override;

  // Four 256-bin tables: red, green, blue, grey.
  void setHistogram(const float (*tables)[256]);
  // Four low and four high levels: red, green, blue, grey.
  void setLevel(const unsigned short* low, const unsigned short* high);
  // 0 red, 1 green, 2 blue, 3 the three together, 4 grey.
  void setHistogramChannel(unsigned char channel);
  // 0 colour camera, 1 monochrome camera.
  void setHistMode(int mode);

 signals:
  // The arrays hold four values each and live during the emission.
  void levelChanged(ushort* low, ushort* high);
  void currentIndexChanged(int index);
  void clickedHisDft(bool checked);
  void clickedHisAuto(bool checked);
  // Always 9, the histogram panel's code.
  void histPanelHideStatusChanged(int type);
};

#endif  // NELVA_PANELS_VXHISTWIDGET_H
