// The stitching result view's paint widget: reports, the region of
// interest, painting and the panorama at the end.
#include "views/vxstitchwidget.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QUndoStack>
#include <cfloat>
#include <cstring>
#include <mutex>

#include "livestitch/stitchending.h"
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

// The finishing notice: its text's size, the box's margin and shade.
constexpr int kFinishingTextPixels = 22;
constexpr int kFinishingMargin = 16;
const QColor kFinishingShade(0, 0, 0, 150);

// The cropped panorama of a stopped engine, read on the ending's thread.
VxStitchPanorama readPanorama(CVxProcessor& engine) {
  VxStitchPanorama finished;
  int x = 0, y = 0, w = 0, h = 0;
  engine.getCropParams(x, y, w, h);
  CVxBlend* canvas = engine.canvas();
  if (w <= 0 || h <= 0 || !canvas) return finished;
  finished.covered = true;
  // A panorama too large for one image is read at the largest whole
  // reduction that fits, its resolution reduced with it.
  QImage panorama(w, h, QImage::Format_RGB888);
  while (panorama.isNull() && finished.reduction < kMostReduction) {
    ++finished.reduction;
    panorama = QImage(w / finished.reduction, h / finished.reduction, QImage::Format_RGB888);
  }
  try {
    if (!panorama.isNull() &&
        canvas->getData(panorama.bits(), panorama.width(), panorama.height(), x, y, w, h))
      finished.image = panorama;
  } catch (...) {
    // Lack of memory for the reduction's buffers: the run failed.
  }
  return finished;
}

// One axis of the region: the visible extent where the canvas is larger,
// moved into it; the whole canvas otherwise.  Returns {start, length}.
QPair<int, int> clampAxis(int start, int visible, int canvas) {
  if (visible >= canvas) return {0, canvas};
  if (start < 0) start = 0;
  if (start + visible > canvas) start = canvas - visible;
  return {start, visible};
}

}  // namespace

class VxStitchWidget::Mailbox {
 public:
  explicit Mailbox(VxStitchWidget* widget) : widget_(widget) {}

  // The ending's thread: the signal is emitted while the widget cannot go.
  void post(const VxStitchPanorama& panorama) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (widget_) emit widget_->panoramaFinished(panorama);
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    widget_ = nullptr;
  }

 private:
  std::mutex mutex_;
  VxStitchWidget* widget_;
};

VxStitchWidget::VxStitchWidget(QWidget* parent) : VxWidget(parent) {
  noticeFont_ = QApplication::font();
  noticeFont_.setPixelSize(32);
  qRegisterMetaType<VxStitchPanorama>();
  connect(this, &VxStitchWidget::panoramaFinished, this, &VxStitchWidget::takePanorama,
          Qt::QueuedConnection);
}

VxStitchWidget::~VxStitchWidget() {
  // The panorama is not wanted any more.  The ending's thread blends what
  // it has in work and frees the engine on its own; nothing waits here.
  if (mailbox_) mailbox_->close();
  if (ending_) ending_->cancel();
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
  processor_ = nullptr;
  update();
}

void VxStitchWidget::finishPanorama(std::unique_ptr<CVxProcessor> engine) {
  if (!engine) return;
  // A view shows one run's panorama: another engine is only ended.
  if (finishing_) {
    StitchEnding::begin(std::move(engine), nullptr);
    return;
  }
  processor_ = nullptr;
  finishing_ = true;
  mailbox_ = std::make_shared<Mailbox>(this);
  ending_ = StitchEnding::begin(std::move(engine), [mailbox = mailbox_](CVxProcessor& stopped) {
    mailbox->post(readPanorama(stopped));
  });
  update();
}

void VxStitchWidget::takePanorama(const VxStitchPanorama& panorama) {
  if (!finishing_) return;
  finishing_ = false;
  // The ending frees the engine on its own thread; it is not waited for.
  ending_.reset();
  mailbox_.reset();
  if (panorama.covered && panorama.image.isNull()) {
    update();
    // The box runs an event loop, in which the tab may close.
    const QPointer<VxStitchWidget> self(this);
    VxMessageBox(VxAppContext::current().dialogParent(), MapLoader::text("ids_stitchfail"),
                 kOkButton, kOkButton)
        .display();
    if (self) emit resultReady();
    return;
  }
  // A run that covered nothing leaves the image as it was.
  if (panorama.covered) {
    setInitSize(panorama.image.width(), panorama.image.height());
    image_ = panorama.image;
    if (panorama.reduction > 1)
      manager_->setResolution(manager_->resolution() / panorama.reduction);
    emit canvasSizeChanged(scale_);
  }
  update();
  emit resultReady();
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

void VxStitchWidget::paintFinishingNotice(QPainter& painter) {
  QFont font = QApplication::font();
  font.setPixelSize(kFinishingTextPixels);
  const QFontMetrics metrics(font);
  const int room = width() - 4 * kFinishingMargin;
  const QString text =
      metrics.elidedText(MapLoader::text("ids_stitchfinish"), Qt::ElideRight, qMax(room, 0));
  QRect box(0, 0, metrics.horizontalAdvance(text) + 2 * kFinishingMargin,
            metrics.height() + 2 * kFinishingMargin);
  box.moveCenter(rect().center());
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(kFinishingShade);
  painter.drawRoundedRect(box, 8, 8);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignCenter, text);
  painter.restore();
}

void VxStitchWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(event->rect(), kBackground);
  const QPointF middle((width() - 1) / 2, (height() - 1) / 2);
  if (stitching_ || finishing_) {
    // While finishing, the canvas as it was last read.
    if (!roiImage_.isNull())
      painter.drawImage(QPointF(middle.x() - roiImage_.width() / 2.0,
                                middle.y() - roiImage_.height() / 2.0),
                        roiImage_);
    if (stitching_ && !live_.isNull() && roiRect_.isValid()) {
      painter.save();
      painter.translate(middle);
      painter.scale(scale_, scale_);
      paintLiveFrame(painter);
      painter.restore();
    }
    if (finishing_) paintFinishingNotice(painter);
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
  const QRect imageRect(-centre_.x(), -centre_.y(), imageW_, imageH_);
  painter.setClipRect(imageRect);
  VxShape::m_offset = QPointF(-centre_.x(), -centre_.y());
  manager_->paintInView(painter, imageRect, this);
}

QPointF VxStitchWidget::eventPoint(QMouseEvent* event) const {
  return mapToImageCoord(QPointF(qRound(event->localPos().x()), qRound(event->localPos().y())));
}

// While the panorama is being finished there is nothing to measure on:
// the canvas shown gives way to the panorama, of another size.
void VxStitchWidget::mousePressEvent(QMouseEvent* event) {
  if (finishing_) return;
  manager_->mousePress(event, eventPoint(event));
}

void VxStitchWidget::mouseMoveEvent(QMouseEvent* event) {
  if (finishing_) return;
  manager_->mouseMove(eventPoint(event));
}

void VxStitchWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (finishing_) return;
  manager_->mouseRelease(event, eventPoint(event));
  update();
}

void VxStitchWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (finishing_) return;
  if (manager_->mouseDoubleClick(event, eventPoint(event))) return;
  setTrack(!track_);
}

void VxStitchWidget::resizeEvent(QResizeEvent* event) {
  VxWidget::resizeEvent(event);
  if (stitching_) repaintPending_ = true;
}
