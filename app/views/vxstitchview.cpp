// The stitching result view's reports.
#include "views/vxstitchview.h"

VxStitchView::VxStitchView(QWidget* parent) : VxProView(parent) {}

void VxStitchView::present(void* canvasData, int, int, int, int, int posX, int posY, int, float,
                           int, int) {
  if (!canvasData) return;
  ++reports_;
  lastPosition_ = QPoint(posX, posY);
}
