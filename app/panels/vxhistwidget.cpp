// The histogram panel: title bar and group box.
#include "panels/vxhistwidget.h"

VxHistPanel::VxHistPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxHistPanel::initNavBar() { makeNavBar(":/images/histogram.png", "ids_histogram"); }
void VxHistPanel::initGroupBox() { makeEmptyGroupBox(); }
void VxHistPanel::hideStatusChanged() { emit histPanelHideStatusChanged(9); }
void VxHistPanel::setHistogram(const float (*)[256]) {}
void VxHistPanel::setLevel(const unsigned short*, const unsigned short*) {}
void VxHistPanel::setHistogramChannel(unsigned char) {}
void VxHistPanel::setHistMode(int) {}
