// The depth-of-field result view: forwarding to its paint widget.
#include "views/vxedfview.h"

#include <QBoxLayout>
#include <QUndoStack>

#include "measure/vxmeasuremanager.h"
#include "views/vxedfwidget.h"

// Joins the view interface to a VxEdfWidget that is made without a parent, placed in the content
// layout and deleted by the destructor. Two streams of images pass through: present carries live
// frames to the widget's corner inset, and presentResult carries fusion results to the widget's
// own image. Measuring signals and undo changes travel the other way, from the widget and its
// manager to the view's signals.
VxEdfView::VxEdfView(QWidget* parent, ePOS pos)
    : VxProView(parent), widget_(new VxEdfWidget(nullptr, pos)) {
  contentLayout()->insertWidget(0, widget_);
  connect(widget_, &VxWidget::postCustomMsg, this, &VxView::customMeasureMsg);
  connect(widget_, &VxWidget::postProMsg, this, &VxView::profileMsg);
  connect(widget_->getMManager()->undoStack(), &QUndoStack::canUndoChanged, this,
          &VxView::canUndoChanged);
}

// Deleting a child widget takes it out of its parent, so the QWidget part of the view, destroyed
// later, does not delete it again.
VxEdfView::~VxEdfView() { delete widget_; }

void VxEdfView::setInitSize(int width, int height) { widget_->setInitSize(width, height); }
void VxEdfView::resetMManager() { widget_->resetMManager(); }
VxMeasureManager* VxEdfView::getMManager() { return widget_->getMManager(); }
QPointF VxEdfView::getCenter2Image() const { return widget_->centerToImageCrood(); }
QPoint VxEdfView::getOffsetPt() const { return widget_->getOffsetPt(); }
double VxEdfView::getScale() const { return widget_->getScale(); }
void VxEdfView::setScale(const double& scale) { widget_->setScale(scale); }
void VxEdfView::setOffsetX(const int& x) { widget_->setXOffset(x); }
void VxEdfView::setOffsetY(const int& y) { widget_->setYOffset(y); }
QSize VxEdfView::getWidgetSize() const { return widget_->size(); }
QSize VxEdfView::getCanvasSize() const { return widget_->imageSize(); }

QString VxEdfView::getCanvResInfo() const {
  return resolutionText(widget_->getMManager()->resolution());
}

// A saved result counts as savable again as soon as its undo stack holds a step that can be
// undone.
bool VxEdfView::saveEnabled() const {
  return widget_->getMManager()->undoStack()->canUndo() || VxProView::saveEnabled();
}

// The widget clears the undo stack on either change, after which saveEnabled rests on the saved
// flag alone.
void VxEdfView::setProcessing(const bool& processing) {
  VxProView::setProcessing(processing);
  widget_->setProcessing(processing);
}

VxWidget* VxEdfView::resultWidget() const { return widget_; }

QImage VxEdfView::getCurImage() { return widget_->image(); }

void VxEdfView::present(void* data, int width, int height) {
  widget_->presentAddtionWidget(data, width, height);
}

void VxEdfView::presentResult(void* data, int width, int height) {
  widget_->present(data, width, height);
}
