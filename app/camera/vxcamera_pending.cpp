// Frame services of the camera base that are not built yet: showing,
// recording, snapping, quick save, timed capture, the processing engines
// and the dark field.  Each has its final signature and does nothing (no
// engine ever exists, so isProcessing is false) until its part is built;
// the frame handlers already call them in their final order.
#include "camera/vxcamera.h"

void VxCamera::doImageRecord(void*, int, int) {}
void VxCamera::doImageSnap(void*, int, int) {}
void VxCamera::doQuickSave(void*, int, int) {}
void VxCamera::doImageAutoCap() {}
void VxCamera::doImageProcess(void*, int, int, int) {}
void VxCamera::enableAutoCapture(bool) {}
void VxCamera::doRecVideo(int, int) {}
void VxCamera::stopRec() {}
void VxCamera::doProcess(eAdvMode) {}
void VxCamera::stopProcess() {}
bool VxCamera::isProcessing() const { return false; }
bool VxCamera::initDfc(int) { return true; }
void VxCamera::onShowStitchImage(void*, int, int, int, int, int, int, int, float, int, int) {}
void VxCamera::onDoStitchEvent(int) {}
void VxCamera::onShowEdfImage(int, void*, int, int, int, int) {}
void VxCamera::onDoEdfEvent(int) {}
