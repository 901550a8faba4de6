// The trigger panel: its title bar and group box.
#include "panels/vxtriggerpanel.h"

VxTriggerPanel::VxTriggerPanel(QWidget* titleBarParent) : VxCapturePanel(titleBarParent) {
  initPanel();
}

void VxTriggerPanel::initNavBar() {
  makeNavBar(":/images/res.png", "ids_capres");
}

void VxTriggerPanel::initGroupBox() { makeEmptyGroupBox(); }

bool VxTriggerPanel::isSoftware(int) const { return false; }

void VxTriggerPanel::enableTriggerTimeSpinbox(long long) {}
