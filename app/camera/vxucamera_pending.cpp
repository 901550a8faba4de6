// Operations of the USB back-end that are not built yet: the trigger and
// I/O lines.  Each has its final signature and does nothing until its part
// is built.
#include "camera/vxucamera.h"

// --- Trigger and I/O lines ---------------------------------------------------------------------
void VxUCamera::setIOControl(const IOParam&) {}
void VxUCamera::resetCounter() {}
void VxUCamera::onCaptureModeChanged(bool) {}
void VxUCamera::onEventTrigger(eTriggerType) {}
void VxUCamera::onTriggerTimeChanged(qulonglong) {}
void VxUCamera::onTriggerSourceChanged(int) {}
void VxUCamera::onTriggerNumberChanged(int) {}
void VxUCamera::timerEvent(QTimerEvent*) {}
