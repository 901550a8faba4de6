// The depth-of-field result view's results.
#include "views/vxedfview.h"

#include "camera/vxcamera.h"

VxEdfView::VxEdfView(QWidget* parent, ePOS pos) : VxProView(parent), pos_(pos) {}

void VxEdfView::presentResult(void* data, int width, int height) {
  QImage image = VxCamera::createImage(data, width, height, QImage::Format_RGB888);
  if (image.isNull()) return;
  ++results_;
  result_ = image;
}
