// The camera's regions on the live view: the automatic-exposure and the
// white-balance rectangles, each shown only while the panel that uses it
// is expanded and in the mode that uses it.
#include "camera/vxcamera.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxwbpanel.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "views/vxpresentview.h"

void VxCtrlPanel::onAuxRectChanged() {
  if (!camera || !g_mw) return;
  QRect exposure, whiteBalance;
  camera->getRects(exposure, whiteBalance);
  auto* live = qobject_cast<VxVideoView*>(g_mw->videoView());
  // The regions are of the camera's frame: a view that still shows frames
  // of the size before takes them when it fits the new size.
  if (!live || live->getCanvasSize() != QSize(static_cast<int>(camera->frameHeader.biWidth),
                                              static_cast<int>(camera->frameHeader.biHeight)))
    return;
  live->setAuxRect(eAuxRectExposure, exposure);
  live->setAuxRect(eAuxRectWhiteBalance, whiteBalance);

  // With a trigger the capture panel holds the exposure controls.
  const bool exposureHidden =
      triggerSupported
          ? capturePanel->isCollapse() || capturePanel->isTriggerMode() ||
                !capturePanel->isAutoExp()
          : !(camera->isEXPROISupp() && !expPanel->isCollapse() && expPanel->isAutoExp());
  live->hideAuxRect(eAuxRectExposure, exposureHidden);
  const bool whiteBalanceShown = camera->isWBSupp() && camera->isWBROISupp() &&
                                 !wbPanel->isCollapse() && wbPanel->isROi();
  live->hideAuxRect(eAuxRectWhiteBalance, !whiteBalanceShown);
}
