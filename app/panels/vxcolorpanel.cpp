// The colour and chroma panels: title bars and group boxes.
#include "panels/vxcolorpanel.h"

VxColorPanel::VxColorPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxColorPanel::initNavBar() { makeNavBar(":/images/color.png", "ids_coloradjust"); }
void VxColorPanel::initGroupBox() { makeEmptyGroupBox(); }
void VxColorPanel::enableHue(bool) {}
void VxColorPanel::enableSat(bool) {}
void VxColorPanel::enableBri(bool) {}
void VxColorPanel::enableCont(bool) {}
void VxColorPanel::enableGamma(bool) {}
void VxColorPanel::setHueValue(unsigned int, unsigned int, unsigned int) {}
void VxColorPanel::setSatValue(unsigned int, unsigned int, unsigned int) {}
void VxColorPanel::setBriValue(unsigned int, unsigned int, unsigned int) {}
void VxColorPanel::setContValue(unsigned int, unsigned int, unsigned int) {}
void VxColorPanel::setGammaValue(unsigned int, unsigned int, unsigned int) {}
void VxColorPanel::SetHueLabel(int) {}
void VxColorPanel::SetSatLabel(int) {}
void VxColorPanel::SetBriLabel(int) {}
void VxColorPanel::SetContLabel(int) {}
void VxColorPanel::SetGammaLabel(int) {}
void VxColorPanel::onValueChangedHue(int) {}
void VxColorPanel::onValueChangedSat(int) {}
void VxColorPanel::onValueChangedBri(int) {}
void VxColorPanel::onValueChangedContrast(int) {}
void VxColorPanel::onValueChangedGamma(int) {}

VxChromaPanel::VxChromaPanel(QWidget* titleBarParent, bool negative)
    : VxPanel(nullptr), negative_(negative) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxChromaPanel::initNavBar() { makeNavBar(":/images/mode.png", "ids_colorgray"); }
void VxChromaPanel::initGroupBox() { makeEmptyGroupBox(); }
bool VxChromaPanel::IsPolyMode() { return true; }  // colour is chosen at construction
void VxChromaPanel::setColorModeChecked(bool) {}
void VxChromaPanel::onClickedColorMode() {}
