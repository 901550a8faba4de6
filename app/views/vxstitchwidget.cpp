// The stitching result view's paint widget: reports, the region of
// interest, painting and the panorama at the end.
#include "views/vxstitchwidget.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QUndoStack>
#include <cfloat>
#include <cstring>

#include "livestitch/vxblend.h"
#include "livestitch/vxprocessor.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "shell/maploader.h"
#include "shell/vxappcontext.h"
#include "shell/vxmessagebox.h"

namespace {

const QColor kBackground(171, 171, 171);
const QColor kBarGrey(98, 98, 98);
// The message box's only button (OK), which is also its default.
constexpr unsigned kOkButton = 0x80;
// The most a panorama is reduced to fit one image.
constexpr int kMostReduction = 64;

// One axis of the region: the visible extent where the canvas is larger,
// moved into it; the whole canvas otherwise.  Returns {start, length}.
QPair<int, int> clampAxis(int start, int visible, int canvas) {
  if (visible >= canvas) return {0, canvas};
  if (start < 0) start = 0;
  if (start + visible > canvas) start = canvas - visible;
  return {start, visible};
}

}  // namespace

VxStitchWidget::VxStitchWidget(QWidget* parent) : VxWidget(parent) {
  noticeFont_ = QApplication::font();
  noticeFont_.setPixelSize(32);
}

void VxStitchWidget::setInitSize(int width, int height) {
  imageW_ = width;
  imageH_ = height;
  centre_ = QPoint((width - 1) / 2, (height - 1) / 2);
  VxShape::m_fW = width;
  VxShape::m_fH = height;
  if (stitching_)
    offset_ = QPoint(curW_ / 2 + posX_ - width / 2, curH_ / 2 + posY_ - height / 2);
  else
    offset_ = QPoint(0, 0);
}

void VxStitchWidget::viewChanged() {
  if (stitching_)
    repaintPending_ = true;
  else
    update();
}

void VxStitchWidget::setScale(const double& scale) {
  if (qAbs(scale - scale_) <= 1e-6) return;
  scale_ = scale;
  viewChanged();
}

void VxStitchWidget::setXOffset(int x) {
  offset_.setX(x);
  viewChanged();
}

void VxStitchWidget::setYOffset(int y) {
  offset_.setY(y);
  viewChanged();
}

void VxStitchWidget::setTrack(const bool& track) {
  track_ = track;
  if (stitching_) repaintPending_ = true;
  emit trackModeChanged(track);
}

void VxStitchWidget::setExpanding(bool expanding) {
  expanding_ = expanding;
  update();
}

void VxStitchWidget::present(void* data, int width, int height) {
  if (!data || !stitching_ || !roiRect_.isValid() || width <= 0 || height <= 0) return;
  if (live_.isNull() || live_.size() != QSize(width, height))
    live_ = QImage(width, height, QImage::Format_RGB888);
  if (live_.isNull()) return;
  const size_t rowBytes = size_t(width) * 3;
  const size_t stride = (rowBytes + 3) & ~size_t(3);
  const auto* source = static_cast<const uchar*>(data);
  for (int y = 0; y < height; ++y) std::memcpy(live_.scanLine(y), source + y * stride, rowBytes);
  update();
}

void VxStitchWidget::present(void* outData, int outW, int outH, int curW, int curH, int posX,
                             int posY, int quality, float sharpness, int bupdate, int bsize) {
  if (!processor_ || !outData) return;
  stitching_ = true;
  posX_ = posX;
  posY_ = posY;
  curW_ = curW;
  curH_ = curH;
  if (QSize(outW, outH) != QSize(imageW_, imageH_) || bsize != 0) {
    setInitSize(outW, outH);
    emit canvasSizeChanged(scale_);
  }
  frameColour_ = quality == 2 ? QColor(255, 255, 0) : quality == 3 ? QColor(255, 0, 0)
                                                                   : QColor(0, 255, 0);
  sharpness_ = sharpness - 0.01f > 1e-6f ? sharpness : 0.0f;
  if ((curW != 0 || curH != 0) && (posX != 0 || posY != 0)) updateRoiImage(bupdate);
  update();
}

void VxStitchWidget::calcRoiRect(const int& posX, const int& posY, const int& curW,
                                 const int& curH) {
  const int visibleW = int(width() / scale_);
  const int visibleH = int(height() / scale_);
  int x, y;
  if (track_) {
    x = curW / 2 + posX - visibleW / 2;
    y = curH / 2 + posY - visibleH / 2;
  } else {
    x = imageW_ / 2 + offset_.x() - visibleW / 2;
    y = imageH_ / 2 + offset_.y() - visibleH / 2;
  }
  const auto [x1, w] = clampAxis(x, visibleW, imageW_);
  const auto [y1, h] = clampAxis(y, visibleH, imageH_);
  roiRect_ = QRect(QPoint(x1, y1), QPoint(x1 + w - 1, y1 + h - 1));
  if (!track_) return;
  offset_ = QPoint((roiRect_.left() + roiRect_.right()) / 2 - centre_.x(),
                   (roiRect_.top() + roiRect_.bottom()) / 2 - centre_.y());
  emit changeHorScrollValue(offset_.x() / 10);
  emit changeVerScrollValue(offset_.y() / 10);
}

void VxStitchWidget::updateRoiImage(int bupdate) {
  if (bupdate == 0 && !repaintPending_ && !track_) return;
  repaintPending_ = false;
  calcRoiRect(posX_, posY_, curW_, curH_);
  CVxBlend* canvas = processor_ ? processor_->canvas() : nullptr;
  if (!canvas || !roiRect_.isValid()) return;
  // The canvas is read into a spare image: while the engine enlarges the
  // canvas getData refuses, and the region shown stays as it was.
  QImage spare(int(roiRect_.width() * scale_), int(roiRect_.height() * scale_),
               QImage::Format_RGB888);
  if (spare.isNull()) return;
  if (canvas->getData(spare.bits(), spare.width(), spare.height(), roiRect_.x(), roiRect_.y(),
                      roiRect_.width(), roiRect_.height()))
    roiImage_.swap(spare);
}

void VxStitchWidget::endStitch() {
  stitching_ = false;
  repaintPending_ = false;
  setTrack(false);
  manager_->reSetMMager();
  if (!processor_) return;
  processor_->stopProcess();
  int x = 0, y = 0, w = 0, h = 0;
  processor_->getCropParams(x, y, w, h);
  CVxBlend* canvas = processor_->canvas();
  if (w > 0 && h > 0 && canvas) {
    // A panorama too large for one image is read at the largest whole
    // reduction that fits, its resolution reduced with it.
    int reduction = 1;
    QImage panorama(w, h, QImage::Format_RGB888);
    while (panorama.isNull() && reduction < kMostReduction) {
      ++reduction;
      panorama = QImage(w / reduction, h / reduction, QImage::Format_RGB888);
    }
    if (panorama.isNull() || !canvas->getData(panorama.bits(), panorama.width(),
                                              panorama.height(), x, y, w, h)) {
      processor_ = nullptr;
      VxMessageBox(VxAppContext::current().dialogParent(), MapLoader::text("ids_stitchfail"),
                   kOkButton, kOkButton)
          .display();
      update();
      return;
    }
    setInitSize(panorama.width(), panorama.height());
    image_ = panorama;
    if (reduction > 1) manager_->setResolution(manager_->resolution() / reduction);
    emit canvasSizeChanged(scale_);
  }
  processor_ = nullptr;
  update();
}

void VxStitchWidget::paintLiveFrame(QPainter& painter) {
  painter.translate(curW_ / 2 + posX_ - (roiRect_.left() + roiRect_.right()) / 2,
                    curH_ / 2 + posY_ - (roiRect_.top() + roiRect_.bottom()) / 2);
  const QRect image(-live_.width() / 2, -live_.height() / 2, live_.width(), live_.height());
  painter.drawImage(image, live_);
  QPen framePen(frameColour_, 6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  painter.setPen(framePen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(image.adjusted(-3, -3, 3, 3));
  if (sharpness_ > FLT_EPSILON) {
    const QRect bar(QPoint(image.left() - 2, image.top() - 35),
                    QPoint(image.right() + 2, image.top() - 12));
    painter.setPen(QPen(kBarGrey, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(bar);
    painter.setBrush(kBarGrey);
    painter.drawRect(QRect(bar.left(), bar.top(), int((image.width() + 4) * sharpness_),
                           bar.height()));
    painter.setBrush(Qt::NoBrush);
  }
  if (expanding_) {
    QFont font = noticeFont_;
    font.setPointSizeF(20 / scale_);
    painter.setFont(font);
    painter.setPen(QColor(Qt::red));
    const int line = QFontMetrics(font).height();
    painter.drawText(QRect(image.left() + 10, image.bottom() - 10 - line, image.width() - 20, line),
                     Qt::AlignLeft | Qt::AlignVCenter, MapLoader::text("ids_stitchexpand"));
  }
}

void VxStitchWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(event->rect(), kBackground);
  const QPointF middle((width() - 1) / 2, (height() - 1) / 2);
  if (stitching_) {
    if (!roiImage_.isNull())
      painter.drawImage(QPointF(middle.x() - roiImage_.width() / 2.0,
                                middle.y() - roiImage_.height() / 2.0),
                        roiImage_);
    if (!live_.isNull() && roiRect_.isValid()) {
      painter.save();
      painter.translate(middle);
      painter.scale(scale_, scale_);
      paintLiveFrame(painter);
      painter.restore();
    }
  } else if (!image_.isNull()) {
    painter.save();
    painter.translate(middle);
    painter.scale(scale_, scale_);
    painter.translate(-offset_.x(), -offset_.y());
    painter.drawImage(QRect(-centre_.x(), -centre_.y(), image_.width(), image_.height()), image_);
    painter.restore();
  }
  painter.translate(middle);
  painter.scale(scale_, scale_);
  painter.translate(-offset_.x(), -offset_.y());
  painter.setClipRect(QRect(-centre_.x(), -centre_.y(), imageW_, imageH_));
  VxShape::m_offset = QPointF(-centre_.x(), -centre_.y());
  manager_->paint(painter);
}

QPointF VxStitchWidget::eventPoint(QMouseEvent* event) const {
  return mapToImageCoord(QPointF(qRound(event->localPos().x()), qRound(event->localPos().y())));
}

void VxStitchWidget::mousePressEvent(QMouseEvent* event) {
  manager_->mousePress(event, eventPoint(event));
}

void VxStitchWidget::mouseMoveEvent(QMouseEvent* event) { manager_->mouseMove(eventPoint(event)); }

void VxStitchWidget::mouseReleaseEvent(QMouseEvent* event) {
  manager_->mouseRelease(event, eventPoint(event));
  update();
}

void VxStitchWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (manager_->mouseDoubleClick(event, eventPoint(event))) return;
  setTrack(!track_);
}

void VxStitchWidget::resizeEvent(QResizeEvent* event) {
  VxWidget::resizeEvent(event);
  if (stitching_) repaintPending_ = true;
}
