// The cooling and conversion-gain panels: title bars and group boxes.
#include "panels/vxtecpanel.h"

VxTecPanel::VxTecPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxTecPanel::initNavBar() { makeNavBar(":/images/cooling.png", "ids_cool"); }
void VxTecPanel::initGroupBox() { makeEmptyGroupBox(); }
void VxTecPanel::setTecOn(bool) {}
void VxTecPanel::enableTecOn(bool) {}
void VxTecPanel::setTemp(int, int, int) {}
void VxTecPanel::setFanSpeedValue(unsigned int, unsigned int, unsigned int) {}
void VxTecPanel::enableFanSpeedSet(bool) {}
void VxTecPanel::onTecStatusChanged() {}
void VxTecPanel::onTecTempChanged() {}
void VxTecPanel::onFanSpeedLevelChanged(int) {}

VxGainPanel::VxGainPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxGainPanel::initNavBar() { makeNavBar(":/images/cg.png", "ids_cvtgain"); }
void VxGainPanel::initGroupBox() { makeEmptyGroupBox(); }
int VxGainPanel::GetGainMode() { return -1; }
void VxGainPanel::setGainMode(int, int, bool) {}
void VxGainPanel::onClickedGain(bool) {}
