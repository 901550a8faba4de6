// The dark-field and miscellaneous panels: title bars and group boxes.
#include "panels/vxdfcpanel.h"

VxDfcPanel::VxDfcPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxDfcPanel::initNavBar() { makeNavBar(":/images/dfc.png", "ids_dfc"); }
void VxDfcPanel::initGroupBox() { makeEmptyGroupBox(); }
void VxDfcPanel::setCheckBoxEnabled(bool) {}
void VxDfcPanel::setCheckBoxChecked(bool) {}
int VxDfcPanel::getCurrentNums() const { return 0; }
void VxDfcPanel::setProgressInfo(QString) {}
void VxDfcPanel::setBtnText(QString) {}
void VxDfcPanel::onClickedDfcCapture(bool) {}
void VxDfcPanel::onStatusChanged(int) {}

VxMiscPanel::VxMiscPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxMiscPanel::initNavBar() { makeNavBar(":/images/misc.png", "ids_misc"); }
void VxMiscPanel::initGroupBox() { makeEmptyGroupBox(); }
void VxMiscPanel::enableSharpness(bool) {}
void VxMiscPanel::enableDenoise(bool) {}
void VxMiscPanel::setSharpnessValue(int, int, int) {}
void VxMiscPanel::setDenoiseValue(int, int, int) {}
void VxMiscPanel::setSharpnessLabel(int) {}
void VxMiscPanel::setDenoiseLabel(int) {}
void VxMiscPanel::onValueSharpnessChanged(int) {}
void VxMiscPanel::onValueDenoiseChanged(int) {}
