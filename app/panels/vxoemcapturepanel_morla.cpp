// The OEM capture panel: its title bar and group box.
#include "panels/vxoemcapturepanel_morla.h"

VxOemCapturePanel::VxOemCapturePanel(QWidget* dock) : VxCapturePanel(dock) {}

void VxOemCapturePanel::initNavBar() {
  makeNavBar(":/images/res.png", "ids_capres");
}

VxOemCapturePanel_MORLA::VxOemCapturePanel_MORLA(QWidget* dock) : VxOemCapturePanel(dock) {
  initPanel();
}

void VxOemCapturePanel_MORLA::initGroupBox() { makeEmptyGroupBox(); }
