// The white-balance interface with its defaults, and the four panels.
#include "panels/vxwbpanel.h"

VxWBPanel::VxWBPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
}

void VxWBPanel::initNavBar() { makeNavBar(":/images/wb.png", "ids_whitebalance"); }
void VxWBPanel::initGroupBox() { makeEmptyGroupBox(); }

void VxWBPanel::hideStatusChanged() { emit wbPanelHideStatusChanged(2); }
void VxWBPanel::enableTemp(bool) {}
void VxWBPanel::enableTint(bool) {}
void VxWBPanel::enableAWB(bool) {}
void VxWBPanel::enableBtns(bool) {}
void VxWBPanel::enableBtnPush(bool) {}
void VxWBPanel::enableBtnDft(bool) {}
void VxWBPanel::enableWBR(bool) {}
void VxWBPanel::enableWBG(bool) {}
void VxWBPanel::enableWBB(bool) {}
void VxWBPanel::enableWBMode(bool) {}
void VxWBPanel::setAutoWB(int) {}
void VxWBPanel::setTempValue(unsigned int, unsigned int, unsigned int) {}
void VxWBPanel::setTintValue(unsigned int, unsigned int, unsigned int) {}
void VxWBPanel::setWBRValue(unsigned int, unsigned int, unsigned int) {}
void VxWBPanel::setWBGValue(unsigned int, unsigned int, unsigned int) {}
void VxWBPanel::setWBBValue(unsigned int, unsigned int, unsigned int) {}
bool VxWBPanel::isAutoWB() { return false; }
bool VxWBPanel::isManual() { return true; }
bool VxWBPanel::isROi() { return true; }
void VxWBPanel::setWBMode(int) {}
int VxWBPanel::getTempSliderPos() { return 0; }
int VxWBPanel::getTintSliderPos() { return 0; }
int VxWBPanel::getWBRSliderPos() { return 0; }
int VxWBPanel::getWBGSliderPos() { return 0; }
int VxWBPanel::getWBBSliderPos() { return 0; }
void VxWBPanel::setTempLabel(int) {}
void VxWBPanel::SetTintLabel(int) {}
void VxWBPanel::setWBRLabel(int) {}
void VxWBPanel::setWBGLabel(int) {}
void VxWBPanel::setWBBLabel(int) {}

VxTWBPanel::VxTWBPanel(QWidget* titleBarParent) : VxWBPanel(titleBarParent) { initPanel(); }

VxAWBPanel::VxAWBPanel(QWidget* titleBarParent) : VxWBPanel(titleBarParent) { initPanel(); }

VxRGBWBPanel::VxRGBWBPanel(QWidget* titleBarParent, bool modeButtons)
    : VxWBPanel(titleBarParent), modeButtons_(modeButtons) {
  initPanel();
}

VxROIWBPanel::VxROIWBPanel(QWidget* titleBarParent) : VxWBPanel(titleBarParent) { initPanel(); }
