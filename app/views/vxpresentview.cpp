// The live view and still-image views.
#include "views/vxpresentview.h"

#include <QBoxLayout>
#include <QUndoStack>

#include "measure/vxmeasuremanager.h"
#include "shell/vxappcontext.h"
#include "shell/vxutils.h"
#include "views/imagesaver.h"
#include "views/vxwidget.h"

// Passes the view interface on to one VxPresentWidget, told at construction whether it is live.
// VxVideoView adds the signals and calls of the region rectangles. VxImageView adds a path and an
// unsaved flag, which decide whether saving is offered, where it goes and whether measuring is
// allowed. Closing an image with save only starts the save; takeSaved later brings the path and
// the flag up to date.
VxPresentView::VxPresentView(bool live, QWidget* parent)
    : VxView(parent), widget_(new VxPresentWidget(live)) {
  contentLayout()->insertWidget(0, widget_);
  connect(widget_, &VxWidget::postCustomMsg, this, &VxView::customMeasureMsg);
  connect(widget_, &VxWidget::postProMsg, this, &VxView::profileMsg);
  // VxImageView::saveEnabled reads this same stack, so the signal tells when its answer may have
  // changed.
  connect(widget_->getMManager()->undoStack(), &QUndoStack::canUndoChanged, this,
          &VxView::canUndoChanged);
}

// The widget leaves its parent as it is deleted, so the base destructors that follow do not meet
// it again.
VxPresentView::~VxPresentView() { delete widget_; }

void VxPresentView::setInitSize(int width, int height) { widget_->setInitSize(width, height); }
void VxPresentView::resetMManager() { widget_->resetMManager(); }
VxMeasureManager* VxPresentView::getMManager() { return widget_->getMManager(); }
QPointF VxPresentView::getCenter2Image() const { return widget_->centerToImageCrood(); }
double VxPresentView::getScale() const { return widget_->getScale(); }
void VxPresentView::setWatermark(const QString& text) { widget_->setWatermark(text); }
QString VxPresentView::getWatermark() const { return widget_->watermark(); }
void VxPresentView::setScale(const double& scale) { widget_->setScale(scale); }
QSize VxPresentView::getWidgetSize() const { return widget_->size(); }
QSize VxPresentView::getCanvasSize() const { return widget_->imageSize(); }
void VxPresentView::setOffsetY(const int& y) { widget_->setYOffset(y); }
void VxPresentView::setOffsetX(const int& x) { widget_->setXOffset(x); }
QPoint VxPresentView::getOffsetPt() const { return widget_->getOffsetPt(); }
void VxPresentView::present(const QImage& image) { widget_->present(image); }
// A named rvalue reference is itself an lvalue, so it has to be moved once more to arrive as an
// rvalue. Callers should not count on the image's pixels afterwards.
void VxPresentView::adopt(QImage&& image) { widget_->adopt(std::move(image)); }

ImageSaveJob VxPresentView::saveJob(const QString& path, bool withLayer, MeasurementsFate* fate) {
  return widget_->saveJob(path, withLayer, fate);
}

void VxPresentView::takeSaved(const ImageSaveOutcome& outcome, MeasurementsFate fate) {
  widget_->takeSaved(outcome, fate);
}

VxVideoView::VxVideoView(QWidget* parent) : VxPresentView(true, parent) {
  connect(widget_, &VxPresentWidget::auxRectChanged, this, &VxVideoView::auxRectChanged);
  connect(widget_, &VxPresentWidget::auxRectChangedFini, this, &VxVideoView::auxRectChangedFini);
}

void VxVideoView::present(void* data, int width, int height) {
  widget_->present(data, width, height);
}

// The save argument is ignored. Slots connected directly to close have run before true is
// returned.
bool VxVideoView::closeView(bool) {
  emit close(type());
  return true;
}

void VxVideoView::setAuxRect(eAuxRectType type, const QRect& rect) {
  widget_->setAuxRect(type, rect);
}
void VxVideoView::hideAuxRect(eAuxRectType type, const bool& hide) {
  widget_->hideAuxRect(type, hide);
}

VxImageView::VxImageView(bool unsaved, QWidget* parent)
    : VxPresentView(false, parent), unsaved_(unsaved) {}

QString VxImageView::getCanvResInfo() const {
  return resolutionText(widget_->getMManager()->resolution());
}

// An opened file starts at false, turns true with the first undoable step and goes back to false
// when every step is undone.
bool VxImageView::saveEnabled() const {
  return widget_->getMManager()->undoStack()->canUndo() || unsaved_;
}

// A deep copy, so the caller can change or keep the pixels apart from the image on show, at the
// cost of the whole image's memory.
QImage VxImageView::getCurImage() { return widget_->image().copy(); }

// Just the text after the last dot counts: "scan.v2.fits" gives "fits" and no measuring. A path
// without a dot, such as the empty one of a new capture, allows it.
bool VxImageView::supportMeasure() const {
  const int dot = path_.lastIndexOf(QLatin1Char('.'));
  return dot < 0 || path_.mid(dot + 1) != QLatin1String("fits");
}

bool VxImageView::closeView(bool save) {
  if (!save) return true;
  // Closes once the save it starts has been written.
  saveImage(false, VxAppContext::current().withLayer());
  // The view has to stay for now, because takeSaved is still to be called on it.
  return false;
}

QString VxImageView::getSavePath() {
  QString filter;
  // The call needs somewhere to put a filter, which is not used here. A path whose format cannot
  // be saved falls through to the base's choice.
  if (!path_.isEmpty() && saveSupportFormat(path_, filter)) return path_;
  return VxView::getSavePath();
}

void VxImageView::takeSaved(const ImageSaveOutcome& outcome, MeasurementsFate fate) {
  VxPresentView::takeSaved(outcome, fate);
  // With the shapes left out the view stays unsaved although a file was written, so saving remains
  // enabled.
  unsaved_ = fate == MeasurementsFate::kLeftOut;
  // Taken over whatever the fate: the next save starts from this path, and a file ending in "fits"
  // turns measuring off.
  path_ = outcome.path;
}
