// The depth-of-field result's paint widget and the live inset it carries.
#include "views/vxedfwidget.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QUndoStack>
#include <cstring>

#include "measure/vxmeasuremanager.h"
#include "shell/main.h"

namespace {

// Paints a fusion result with a small live inset that can be dragged between the corners. A drag
// runs through both classes: the inset works out the corner under the pointer and signals its
// region, the outer widget keeps that as the preview it paints, and the release signals the
// corner, which becomes the inset's alignment in the layout. Live frames pass through the outer
// widget, which drops them unless processing is on and fits the inset's height before handing them
// over.
const QColor kInsetGrey(171, 171, 171);
const QColor kPreview(102, 102, 102, 120);
constexpr int kInsetWidth = 300;

}  // namespace

VxAdditionWidget::VxAdditionWidget(QWidget* parent, ePOS pos) : QWidget(parent), target_(pos) {}

// The size is taken from the image, not from the arguments: if the allocation fails it becomes 0 x
// 0, so the next frame differs from it and tries again.
void VxAdditionWidget::initSize(int width, int height) {
  image_ = QImage(width, height, QImage::Format_RGB888);
  image_.fill(kInsetGrey);
  size_ = image_.size();
}

// The caller's buffer must hold height times the padded row: a width of 5 has 15 bytes of pixels
// in rows of 16. The pixels are copied, so the buffer is not needed afterwards.
void VxAdditionWidget::present(void* data, int width, int height) {
  if (!data || width <= 0 || height <= 0) return;
  if (QSize(width, height) != size_) initSize(width, height);
  if (image_.isNull()) return;
  // Frames arrive with rows padded to 4 bytes, as the image keeps them.
  std::memcpy(image_.bits(), data, size_t(height) * size_t(image_.bytesPerLine()));
  update();
}

void VxAdditionWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(rect(), image_);
}

void VxAdditionWidget::enterEvent(QEvent*) { setCursor(Qt::OpenHandCursor); }

void VxAdditionWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) setCursor(Qt::ClosedHandCursor);
}

void VxAdditionWidget::mouseMoveEvent(QMouseEvent* event) {
  QWidget* parent = parentWidget();
  if (!parent) return;
  // The regions are in the parent's coordinates, so the pointer is brought into them. With a
  // parent of 1000 x 800 and an inset of 300 x 200, bottom left covers x 0 to 299 and y 600 to
  // 799.
  const QPoint p = mapToParent(event->pos());
  const int w = width(), h = height(), W = parent->width(), H = parent->height();
  const struct {
    ePOS corner;
    QRect region;
  } corners[] = {
      {ePosBottomLeft, QRect(0, H - h, w, h)},
      {ePosTopLeft, QRect(0, 0, w, h)},
      {ePosTopRight, QRect(W - w, 0, w, h)},
      {ePosBottomRight, QRect(W - w, H - h, w, h)},
  };
  // The regions overlap when the parent is less than twice the inset's width or height; the first
  // match wins, so bottom left goes before the others.
  for (const auto& corner : corners) {
    if (corner.region.contains(p)) {
      target_ = corner.corner;
      emit regionWillChange(corner.region);
      return;
    }
  }
  // A release from here sends an empty region instead of a corner.
  target_ = ePosNone;
}

void VxAdditionWidget::mouseReleaseEvent(QMouseEvent*) {
  setCursor(Qt::OpenHandCursor);
  if (target_ != ePosNone) {
    emit regionDidChange(target_);
    return;
  }
  // Dropped outside the corners: the inset stays, and so does no preview
  // of a corner it is not going to.
  emit regionWillChange(QRect());
}

VxEdfWidget::VxEdfWidget(QWidget* parent, ePOS pos)
    : VxPresentWidget(false, parent), layout_(new QHBoxLayout), inset_(new VxAdditionWidget) {
  // Without margins the inset lies flush with the edges, where mouseMoveEvent places the corner
  // regions.
  layout_->setContentsMargins(0, 0, 0, 0);
  inset_->setFixedWidth(DpiScale(kInsetWidth));
  layout_->addWidget(inset_);
  // Makes this widget the parent of the inset, which mouseMoveEvent measures against and which now
  // owns it.
  setLayout(layout_);
  // Has to follow addWidget: a layout sets no alignment for a widget it does not hold.
  setAdditionPos(pos);
  connect(inset_, &VxAdditionWidget::regionWillChange, this,
          &VxEdfWidget::onAdditionRegionWillChange);
  connect(inset_, &VxAdditionWidget::regionDidChange, this,
          &VxEdfWidget::onAdditionRegionDidChange);
}

VxEdfWidget::~VxEdfWidget() = default;

void VxEdfWidget::setAdditionPos(const ePOS& pos) {
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignBottom;
  if (pos == ePosTopLeft)
    alignment = Qt::AlignLeft | Qt::AlignTop;
  else if (pos == ePosTopRight)
    alignment = Qt::AlignRight | Qt::AlignTop;
  else if (pos == ePosBottomRight)
    alignment = Qt::AlignRight | Qt::AlignBottom;
  layout_->setAlignment(inset_, alignment);
}

void VxEdfWidget::presentAddtionWidget(void* data, int width, int height) {
  // The inset is hidden once processing ended; frames still on their way
  // are not drawn into it.
  if (!processing_ || width <= 0 || height <= 0) return;
  // With a scaled width of 300, a 1920 x 1080 frame gives 1080 * 300 / 1920 = 168.75, cut to 168.
  // The product is taken in 64 bits so that it cannot overflow an int.
  inset_->setFixedHeight(int(qint64(height) * DpiScale(kInsetWidth) / width));
  inset_->present(data, width, height);
}

void VxEdfWidget::setProcessing(const bool& processing) {
  processing_ = processing;
  inset_->setVisible(processing);
  manager_->undoStack()->clear();
}

// An empty rectangle takes the preview away, since paintEvent skips an invalid one.
void VxEdfWidget::onAdditionRegionWillChange(QRect rect) {
  preview_ = rect;
  update();
}

void VxEdfWidget::onAdditionRegionDidChange(ePOS position) {
  preview_ = QRect();
  update();
  setAdditionPos(position);
}

void VxEdfWidget::paintEvent(QPaintEvent* event) {
  // The base paints first, so that the translucent preview lies over the image; the inset, a child
  // widget, is painted above both.
  VxPresentWidget::paintEvent(event);
  if (!preview_.isValid()) return;
  QPainter painter(this);
  painter.fillRect(preview_, kPreview);
}
