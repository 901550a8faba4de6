// The USB camera's capture requests: recording, snap and quick save.
#include "camera/vxucamera.h"

#include "camera/vxlibloader.h"
#include "shell/main.h"

namespace {

// A snap (quick false) or a quick save.  In trigger mode the frame on show
// is taken at once; in video mode the request waits for the next frame,
// or for the still the library is asked for when the snap resolution is
// not the preview's.
void requestStill(VxUCamera& camera, bool quick) {
  if (!camera.handle) return;
  if (camera.keptForRestart([&camera, quick] { requestStill(camera, quick); })) return;
  if (camera.captureMode == 1) {
    if (!camera.frameBuffer) return;
    QImage image = VxCamera::createImage(camera.frameBuffer,
                                         static_cast<int>(camera.frameHeader.biWidth),
                                         static_cast<int>(camera.frameHeader.biHeight),
                                         QImage::Format_RGB888);
    if (quick)
      camera.quickSaveFrame(image);
    else
      emit camera.imageCaptured(image);
    return;
  }
  bool& pending = quick ? camera.quickSavePending : camera.snapPending;
  pending = true;
  const long long snapIndex = camera.currentParams[eParamSnapRes].val;
  if (snapIndex == camera.currentParams[eParamPreviewRes].val) return;
  if (g_lib->Zecam_Snap(camera.handle, static_cast<unsigned>(snapIndex)) != 0) {
    pending = false;
    emit camera.sendEvent(eEvtError, 4);
  }
}

}  // namespace

void VxUCamera::onRecordVideoClicked(bool) {
  if (!handle) return;
  if (keptForRestart([this] { onRecordVideoClicked(); })) return;
  int32_t width = 0, height = 0;
  if (g_lib->Zecam_get_Size(handle, &width, &height) != 0) {
    width = static_cast<int32_t>(frameHeader.biWidth);
    height = static_cast<int32_t>(frameHeader.biHeight);
  }
  doRecVideo(width, height);
  emit sendEvent(eEvtRepaint, 0);
}

void VxUCamera::onCaptureImageClicked(bool) { requestStill(*this, false); }

void VxUCamera::enableQuickSave(bool) { requestStill(*this, true); }
