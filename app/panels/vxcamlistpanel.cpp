// The camera list panel: title bar and group box.
#include "panels/vxcamlistpanel.h"

VxCamListPanel::VxCamListPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxCamListPanel::initNavBar() { makeNavBar(":/images/camera.png", "ids_cameralist"); }

void VxCamListPanel::initGroupBox() { makeEmptyGroupBox(); }

void VxCamListPanel::addCam(const QString&, int, int) {}

void VxCamListPanel::clearCamList() {}

QList<VXCamList> VxCamListPanel::getCamList() const { return entries_; }

void VxCamListPanel::remove(QLayout*) {}

void VxCamListPanel::onCamClicked(int) {}
