// The exposure-panel interface with its neutral defaults, and the two
// exposure panels.
#include "panels/vxexppanel.h"

namespace {
const char kExposureIcon[] = ":/images/exposure.png";
}  // namespace

VxExpPanel::VxExpPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
}

void VxExpPanel::hideStatusChanged() { emit expPanelHideStatusChanged(1); }
void VxExpPanel::enableTarget(bool) {}
void VxExpPanel::enableExpTime(bool) {}
void VxExpPanel::enableGain(bool) {}
void VxExpPanel::enableLLC(bool) {}
void VxExpPanel::enableAE(bool) {}
void VxExpPanel::enableDefBtn(bool) {}
void VxExpPanel::setAutoExp(bool) {}
void VxExpPanel::setLLC(bool) {}
bool VxExpPanel::isAutoExp() const { return false; }
void VxExpPanel::setTargetValue(int, int, int) {}
void VxExpPanel::setGainValue(int, int, int) {}
void VxExpPanel::setExpTimeValue(int, int, int) {}
int VxExpPanel::getExpSliderPos() const { return 0; }
int VxExpPanel::getGainSliderPos() const { return 0; }
void VxExpPanel::setTargetLabel(int) {}
void VxExpPanel::setExpTimeLabel(unsigned int) {}
void VxExpPanel::setGainLabel(int) {}

VxNExpPanel::VxNExpPanel(QWidget* titleBarParent) : VxExpPanel(titleBarParent) { initPanel(); }

void VxNExpPanel::initNavBar() {
  makeNavBar(kExposureIcon, "ids_expandgain");
}

void VxNExpPanel::initGroupBox() { makeEmptyGroupBox(); }

VxLLExpPanel::VxLLExpPanel(QWidget* titleBarParent) : VxExpPanel(titleBarParent) { initPanel(); }

void VxLLExpPanel::initNavBar() {
  makeNavBar(kExposureIcon, "ids_expandgain");
}

void VxLLExpPanel::initGroupBox() { makeEmptyGroupBox(); }
