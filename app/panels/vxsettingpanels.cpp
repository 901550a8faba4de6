// The flip, frame-speed, light-source, sampling and bit-depth panels:
// title bars and group boxes.
#include "panels/vxsettingpanels.h"

VxFlipPanel::VxFlipPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxFlipPanel::initNavBar() { makeNavBar(":/images/flip.png", "ids_flip"); }
void VxFlipPanel::initGroupBox() { makeEmptyGroupBox(); }
void VxFlipPanel::setHFlipChecked(bool) {}
void VxFlipPanel::setVFlipChecked(bool) {}
void VxFlipPanel::enabledHFlip(bool) {}
void VxFlipPanel::enabledVFlip(bool) {}

VxFramePanel::VxFramePanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxFramePanel::initNavBar() { makeNavBar(":/images/speed.png", "ids_framerate"); }
void VxFramePanel::initGroupBox() { makeEmptyGroupBox(); }
void VxFramePanel::setFrameSpeedValue(unsigned int, unsigned int, unsigned int) {}
void VxFramePanel::onValueChangedFrameSpeedLevel(int) {}

VxPowerPanel::VxPowerPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxPowerPanel::initNavBar() { makeNavBar(":/images/light.png", "ids_power"); }
void VxPowerPanel::initGroupBox() { makeEmptyGroupBox(); }
int VxPowerPanel::GetCheckedIndex() { return -1; }
void VxPowerPanel::setChecked(int, bool) {}
void VxPowerPanel::onClickedLightFrequency(bool) {}

VxSamplePanel::VxSamplePanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxSamplePanel::initNavBar() { makeNavBar(":/images/sample.png", "ids_sampling"); }
void VxSamplePanel::initGroupBox() { makeEmptyGroupBox(); }
int VxSamplePanel::GetSubSampleMode() { return -1; }
void VxSamplePanel::setSubSampleMode(int, bool) {}
void VxSamplePanel::onClickedSubsample(bool) {}

VxBitdepthPanel::VxBitdepthPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxBitdepthPanel::initNavBar() { makeNavBar(":/images/bitdepth.png", "ids_bitdepth"); }
void VxBitdepthPanel::initGroupBox() { makeEmptyGroupBox(); }
int VxBitdepthPanel::GetBitdepthMode() { return -1; }
void VxBitdepthPanel::setBitdepthMode(int, int, bool) {}
void VxBitdepthPanel::onClickedBitdepth(bool) {}
