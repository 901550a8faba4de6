// The stitching result view: forwarding to its paint widget and the
// scroll bars that follow it.
#include "views/vxstitchview.h"

#include <QBoxLayout>
#include <QScrollBar>
#include <QUndoStack>

#include "livestitch/vxprocessor.h"
#include "measure/vxmeasuremanager.h"
#include "views/vxstitchwidget.h"

// Connects a VxStitchWidget to the view interface and to the scroll bars. A run starts with
// installProcessor; each stitching report then lets the widget read the engine's canvas, and plain
// frames update the live picture over it. At the end finishPanorama hands the engine over, and the
// widget's resultReady, passed on from here, tells that the outcome is there. Canvas and tracking
// changes come back as signals that set the bars' range and whether they can be used.
VxStitchView::VxStitchView(QWidget* parent) : VxProView(parent), widget_(new VxStitchWidget) {
  contentLayout()->insertWidget(0, widget_);
  connect(widget_, &VxStitchWidget::canvasSizeChanged, this, &VxStitchView::onCanvasSizeChanged);
  connect(widget_, &VxStitchWidget::trackModeChanged, this, &VxStitchView::onTrackModeChanged);
  // The widget sends its offset divided by 10, so an offset of 257 pixels puts the bar at 25.
  connect(widget_, &VxStitchWidget::changeVerScrollValue, verticalBar(), &QScrollBar::setValue);
  connect(widget_, &VxStitchWidget::changeHorScrollValue, horizontalBar(), &QScrollBar::setValue);
  connect(widget_, &VxWidget::postCustomMsg, this, &VxView::customMeasureMsg);
  connect(widget_, &VxWidget::postProMsg, this, &VxView::profileMsg);
  connect(widget_, &VxStitchWidget::resultReady, this, &VxView::resultReady);
  // Comes after the trackModeChanged connection, through which it disables the bars; made earlier,
  // they would stay enabled while the widget tracks.
  widget_->setTrack(true);
  connect(widget_->getMManager()->undoStack(), &QUndoStack::canUndoChanged, this,
          &VxView::canUndoChanged);
}

// The widget's destructor closes its mailbox and cancels an ending still under way, so a late
// panorama does not reach a deleted widget.
VxStitchView::~VxStitchView() { delete widget_; }

// While tracking, the widget works out its offset anew from the current frame, so a position
// scrolled to by hand would be lost.
void VxStitchView::onTrackModeChanged(bool bTrack) {
  verticalBar()->setEnabled(!bTrack);
  horizontalBar()->setEnabled(!bTrack);
}

void VxStitchView::onCanvasSizeChanged(double scale) {
  // Done before canvChanged, so that its listeners find the bars already updated.
  updateScrollBar(scale);
  emit canvChanged();
}

void VxStitchView::setInitSize(int width, int height) { widget_->setInitSize(width, height); }
void VxStitchView::resetMManager() { widget_->resetMManager(); }
VxMeasureManager* VxStitchView::getMManager() { return widget_->getMManager(); }
QPointF VxStitchView::getCenter2Image() const { return widget_->centerToImageCrood(); }
QPoint VxStitchView::getOffsetPt() const { return widget_->getOffsetPt(); }
double VxStitchView::getScale() const { return widget_->getScale(); }
// During a run the widget only notes that a repaint is due, and a later report reads the canvas at
// the new scale; otherwise it redraws at once. The offsets below work the same way.
void VxStitchView::setScale(const double& scale) { widget_->setScale(scale); }
void VxStitchView::setOffsetX(const int& x) { widget_->setXOffset(x); }
void VxStitchView::setOffsetY(const int& y) { widget_->setYOffset(y); }
QSize VxStitchView::getWidgetSize() const { return widget_->size(); }
QSize VxStitchView::getCanvasSize() const { return widget_->imageSize(); }

QSize VxStitchView::getFrameSize() const {
  const QSize canvas = getCanvasSize();
  if (!isProcessing()) return canvas;
  // A canvas of 8000 x 6000 gives 2000 x 1500 while processing; a width of 4002 gives 1000.5,
  // rounded to 1001.
  return QSize(qRound(canvas.width() / 4.0), qRound(canvas.height() / 4.0));
}

QString VxStitchView::getCanvResInfo() const {
  return resolutionText(widget_->getMManager()->resolution());
}

bool VxStitchView::saveEnabled() const {
  return widget_->getMManager()->undoStack()->canUndo() || VxProView::saveEnabled();
}

void VxStitchView::setProcessing(const bool& processing) {
  VxProView::setProcessing(processing);
  // Starting needs no call: the first report the widget accepts puts it into its stitching state.
  if (!processing) widget_->endStitch();
}

VxWidget* VxStitchView::resultWidget() const { return widget_; }

QImage VxStitchView::getCurImage() { return widget_->image(); }

// VxProView::closeView asks this, and starts no save while it is true.
bool VxStitchView::isFinishing() const { return widget_->isFinishing(); }

// The widget drops stitching reports while it has no engine, so this has to come before the first
// one.
void VxStitchView::installProcessor(CVxProcessor* processor) {
  widget_->installProcessor(processor);
}

// The caller's pointer is empty afterwards. A null engine changes nothing and brings no
// resultReady; a second engine during finishing is just ended, and the first one's panorama still
// arrives.
void VxStitchView::finishPanorama(std::unique_ptr<CVxProcessor> engine) {
  widget_->finishPanorama(std::move(engine));
}

// Ignored until a stitching report has given the widget a valid region to draw in.
void VxStitchView::present(void* data, int width, int height) {
  widget_->present(data, width, height);
}

void VxStitchView::present(void* outData, int outW, int outH, int curW, int curH, int posX,
                           int posY, int quality, float sharpness, int bupdate, int bsize) {
  widget_->present(outData, outW, outH, curW, curH, posX, posY, quality, sharpness, bupdate,
                   bsize);
}

void VxStitchView::setExpanding(bool expanding) { widget_->setExpanding(expanding); }
