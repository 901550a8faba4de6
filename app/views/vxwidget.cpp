// The paint widgets: mapping, painting, mouse routing and saving.
#include "views/vxwidget.h"

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QMouseEvent>
#include <QPainter>
#include <QUndoStack>
#include <cstring>

#include "camera/vxauxrect.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "shell/maploader.h"
#include "shell/vxappcontext.h"
#include "views/imagesaver.h"

namespace {

// Routes mouse events and image data for two widget classes that share one screen-to-image
// transform. Mouse positions become image pixels and go to the measurement manager or, on a live
// view, to one of two region rectangles; results show up through update(), which queues a
// paintEvent. Frames and stills enter through present() or adopt(), which set the geometry when
// the size changes. The image size and some paint values live in static fields of VxShape and
// VxAuxRect, shared by all views, so a view that becomes current has to publish its own size
// through resetMManager() before shapes are clamped to it.
const QColor kBackground(171, 171, 171);

// The platform's keys of a standard action followed by those of `extra`
// that it lacks.
QList<QKeySequence> withKeys(QKeySequence::StandardKey standard, const QList<QKeySequence>& extra) {
  QList<QKeySequence> keys = QKeySequence::keyBindings(standard);
  // Platform keys stay first and duplicates are skipped: platform keys of just Ctrl+Y with extras
  // Ctrl+Y and Ctrl+Shift+Z give two entries, not three.
  for (const QKeySequence& key : extra)
    if (!keys.contains(key)) keys << key;
  return keys;
}

}  // namespace

VxWidget::VxWidget(QWidget* parent) : QWidget(parent), manager_(new VxMeasureManager) {
  // Without tracking, moves arrive only while a button is held, and the hover test that sets
  // focused_ before a press would not run.
  setMouseTracking(true);
  setAutoFillBackground(false);
  connect(manager_, &VxMeasureManager::postMeasureMsg, this, &VxWidget::onRecvMeasureMsg);
  connect(manager_, &VxMeasureManager::postProfileMsg, this, &VxWidget::onRecvProfileMsg);
  // Undo and redo go through the manager, which ends a drawing first.  Their
  // keys are the platform's, and Ctrl+Z for undo, Ctrl+Y and Ctrl+Shift+Z
  // for redo where the platform has others.
  QUndoStack* stack = manager_->undoStack();
  auto* undo = new QAction(this);
  undo->setShortcuts(withKeys(QKeySequence::Undo, {QKeySequence(Qt::CTRL + Qt::Key_Z)}));
  // canUndoChanged reports changes only, so the starting state is read once here.
  undo->setEnabled(stack->canUndo());
  connect(stack, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
  connect(undo, &QAction::triggered, manager_, &VxMeasureManager::undo);
  auto* redo = new QAction(this);
  redo->setShortcuts(withKeys(
      QKeySequence::Redo,
      {QKeySequence(Qt::CTRL + Qt::Key_Y), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z)}));
  redo->setEnabled(stack->canRedo());
  connect(stack, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
  connect(redo, &QAction::triggered, manager_, &VxMeasureManager::redo);
  // A shortcut fires only for an action attached to a widget; having this widget as parent is not
  // enough.
  addAction(undo);
  addAction(redo);
}

// The manager has no QObject parent, so this widget is its sole owner. Derived destructors have
// already run by now.
VxWidget::~VxWidget() { delete manager_; }

QPointF VxWidget::centerToImageCrood() const { return QPointF(centre_ + offset_); }

// Inverse of the paintEvent transform. With width 801, scale 2, offset 10 and centre 499, widget x
// 420 gives (420 - 400) / 2 + 10 + 499 = 519. The limits come from the static VxShape size, not
// from imageW_ and imageH_.
QPointF VxWidget::mapToImageCoord(const QPointF& point) const {
  // Integer division, as in paintEvent: width 800 gives 399 in both. Using 399.5 in one place
  // would shift clicks against the picture.
  const QPointF middle((width() - 1) / 2, (height() - 1) / 2);
  double x = (point.x() - middle.x()) / scale_ + offset_.x() + centre_.x();
  double y = (point.y() - middle.y()) / scale_ + offset_.y() + centre_.y();
  x = qMin(qMax(x, 0.0), VxShape::m_fW);
  y = qMin(qMax(y, 0.0), VxShape::m_fH);
  return QPointF(qRound(x), qRound(y));
}

void VxWidget::resetMManager() {
  if (qRound(VxShape::m_fW) != imageW_ || qRound(VxShape::m_fH) != imageH_) {
    VxShape::m_fW = imageW_;
    VxShape::m_fH = imageH_;
  }
}

double VxWidget::layerResolution() const { return manager_->resolution(); }

// The shapes are passed as a count and a callback, so they are copied only when the callback runs.
// It holds a plain pointer to the manager, which must still exist then.
ImageSaveJob VxWidget::saveJob(const QString& path, bool withLayer, MeasurementsFate* fate) const {
  VxMeasureManager* manager = manager_;
  const ShownImage shown{image_,
                         watermark_,
                         int(manager->getShapeListRef().size()),
                         [manager] { return manager->shapeCopies(); },
                         layerResolution(),
                         scale_};
  return saveJobFor(shown, path, withLayer, fate);
}

// A null outcome.drawn leaves the pixels as they are, while the shapes are still handled according
// to `fate`.
void VxWidget::takeSaved(const ImageSaveOutcome& outcome, MeasurementsFate fate) {
  // The shown image becomes what the file holds: the watermark and burnt
  // shapes are in its pixels now.
  if (!outcome.drawn.isNull() && keepsSavedPixels()) image_ = outcome.drawn;
  switch (fate) {
    case MeasurementsFate::kNone:
    case MeasurementsFate::kKept:
      // Clearing drops the commands without undoing them: the shapes stay, and the stack's signals
      // disable the undo and redo actions.
      manager_->undoStack()->clear();
      break;
    case MeasurementsFate::kBurnt:
      manager_->reSetMMager();
      break;
    case MeasurementsFate::kLeftOut:
      break;  // they are the view's alone: still unsaved
  }
  update();
}

// Message 0 is dropped and 2 is a cursor request that ends here. The others are forwarded with
// `first` only, after 1 and 6 have also queued a repaint.
void VxWidget::onRecvMeasureMsg(eMMsg msg, int first, int second) {
  if (int(msg) == 0) return;
  if (int(msg) == 2) {
    if (first == 1) {
      if (second == 4)
        setCursor(QCursor(QPixmap(QStringLiteral(":/images/dragMoveCursor.png")), 12, 10));
      else if (second == 5)
        setCursor(QCursor(QPixmap(QStringLiteral(":/images/labelMoveCursor.png"))));
      else if (second == 3)
        setCursor(Qt::ArrowCursor);
    } else if (first == 2 && second >= 0 && second <= Qt::LastCursor) {
      // `second` is a Qt cursor shape number here; the range test keeps the cast within the enum's
      // standard shapes.
      setCursor(Qt::CursorShape(second));
    }
    return;
  }
  if (int(msg) == 1 || int(msg) == 6) update();
  emit postCustomMsg(msg, first);
}

void VxWidget::onRecvProfileMsg(QPointF, QPointF) {}

// A still view returns before the rectangles exist, so both pointers stay null and other methods
// must test live_ or the pointer.
VxPresentWidget::VxPresentWidget(bool live, QWidget* parent) : VxWidget(parent), live_(live) {
  if (!live_) return;
  whiteBalance_ = new VxAuxRect(MapLoader::text("ids_whitebalance"), QColor(Qt::red),
                                eAuxRectWhiteBalance, this);
  exposure_ =
      new VxAuxRect(MapLoader::text("ids_autoe"), QColor(Qt::green), eAuxRectExposure, this);
  for (VxAuxRect* rect : {whiteBalance_, exposure_}) {
    connect(rect, &VxAuxRect::sizeChanged, this, &VxPresentWidget::auxRectChanged);
    connect(rect, &VxAuxRect::sizeChangedFini, this, &VxPresentWidget::auxRectChangedFini);
  }
}

// Deleting a QObject removes it from its parent's child list, so the base destructor cannot delete
// the rectangles again.
VxPresentWidget::~VxPresentWidget() {
  delete whiteBalance_;
  delete exposure_;
}

VxAuxRect* VxPresentWidget::auxRect(eAuxRectType type) const {
  if (type == eAuxRectWhiteBalance) return whiteBalance_;
  if (type == eAuxRectExposure) return exposure_;
  return nullptr;
}

void VxPresentWidget::setInitSize(int w, int h) {
  if (w <= 0 || h <= 0) return;
  // A still image of that size stays: an opened file's view is given the
  // size of the image it already holds, which may take gigabytes.
  if (live_ || image_.size() != QSize(w, h)) {
    image_ = QImage(w, h, QImage::Format_RGB888);
    image_.fill(kBackground);
  }
  // Runs even when the still image is kept, so the pan offset returns to (0, 0) while the zoom
  // stays.
  setImageGeometry(w, h);
}

void VxPresentWidget::setImageGeometry(int w, int h) {
  imageW_ = w;
  imageH_ = h;
  offset_ = QPoint(0, 0);
  centre_ = QPoint((w - 1) / 2, (h - 1) / 2);
  VxShape::m_fW = w;
  VxShape::m_fH = h;
  // Only a live view has rectangles; a still must not overwrite the bounds they share.
  if (live_) {
    VxAuxRect::m_iMaxW = w;
    VxAuxRect::m_iMaxH = h;
  }
}

void VxPresentWidget::present(void* data, int w, int h) {
  if (!data || w <= 0 || h <= 0) return;
  if (w != imageW_ || h != imageH_) {
    if (!live_) return;
    // The camera streams another size: its first frame is the new image,
    // centred, with no empty picture before it.
    image_ = QImage(w, h, QImage::Format_RGB888);
    setImageGeometry(w, h);
  }
  // A still image may have left another format: frames are 24-bit.  The
  // picture a save is still writing is left to it: the frame goes into
  // pixels of its own rather than into a copy of the old ones.
  if (image_.format() != QImage::Format_RGB888 || !image_.isDetached())
    image_ = QImage(w, h, QImage::Format_RGB888);
  const qsizetype rowBytes = qsizetype(w) * 3;
  // Rounds up to a multiple of 4: w = 5 gives 15 bytes of pixels and a stride of 16. The source
  // must follow this layout and hold red, green, blue in that order, since bytes are copied
  // unchanged.
  const qsizetype stride = (rowBytes + 3) & ~qsizetype(3);
  const auto* source = static_cast<const uchar*>(data);
  for (int y = 0; y < h; ++y)
    std::memcpy(image_.scanLine(y), source + y * stride, size_t(rowBytes));
  update();
}

// The deep copy keeps the picture independent of a buffer the caller may reuse.
void VxPresentWidget::present(const QImage& image) { adopt(image.copy()); }

// An image of the same size keeps the current pan offset; another size recentres the view. Null
// images are ignored.
void VxPresentWidget::adopt(QImage&& image) {
  if (image.isNull()) return;
  if (image.width() != imageW_ || image.height() != imageH_)
    setImageGeometry(image.width(), image.height());
  image_ = std::move(image);
  update();
}

// The scale must be above zero, since the mouse mapping and the watermark's size divide by it.
void VxPresentWidget::setScale(const double& scale) {
  if (qAbs(scale - scale_) <= 1e-6) return;
  scale_ = scale;
  if (live_) VxAuxRect::m_fScale = scale;
  update();
}

void VxPresentWidget::setXOffset(int x) {
  offset_.setX(x);
  update();
}

void VxPresentWidget::setYOffset(int y) {
  offset_.setY(y);
  update();
}

void VxPresentWidget::setAuxRect(eAuxRectType type, const QRect& rect) {
  if (VxAuxRect* region = auxRect(type)) {
    // Set directly, so unlike a mouse drag this does not go through the rectangle's size signals.
    region->rect_ = rect;
    update();
  }
}

void VxPresentWidget::hideAuxRect(eAuxRectType type, const bool& hide) {
  if (VxAuxRect* region = auxRect(type)) {
    region->hidden_ = hide;
    update();
  }
}

QRgb VxPresentWidget::getImageValue(int x, int y) const {
  if (image_.isNull() || !image_.valid(x, y)) return qRgba(0, 0, 0, 255);
  return image_.pixel(x, y);
}

void VxPresentWidget::setWatermark(const QString& text) {
  watermark_ = text;
  update();
}

// White balance is tested first and wins where the two overlap.
VxAuxRect* VxPresentWidget::getFocusedAuxRect(const QPointF& p) const {
  if (!live_) return nullptr;
  if (whiteBalance_->hasFocus(p)) return whiteBalance_;
  if (exposure_->hasFocus(p)) return exposure_;
  return nullptr;
}

void VxPresentWidget::updateCursor(int pos) {
  switch (pos) {
    case ePosInside:
      setCursor(Qt::SizeAllCursor);
      break;
    case ePosTopLeft:
    case ePosBottomRight:
      setCursor(Qt::SizeFDiagCursor);
      break;
    case ePosTopRight:
    case ePosBottomLeft:
      setCursor(Qt::SizeBDiagCursor);
      break;
    case ePosTop:
    case ePosBottom:
      setCursor(Qt::SizeVerCursor);
      break;
    case ePosLeft:
    case ePosRight:
      setCursor(Qt::SizeHorCursor);
      break;
    default:
      // Values above the last corner mean an arrow; other unlisted values leave the cursor
      // unchanged.
      if (pos > ePosBottomRight) setCursor(Qt::ArrowCursor);
      break;
  }
}

double VxPresentWidget::layerResolution() const {
  // A live image is measured with the calibration in force.
  return live_ ? VxAppContext::current().getResolution() : VxWidget::layerResolution();
}

QPointF VxPresentWidget::eventPoint(QMouseEvent* event) const {
  return mapToImageCoord(QPointF(qRound(event->localPos().x()), qRound(event->localPos().y())));
}

// A manager in interaction state 1 takes the press first. Otherwise a left press on a live view
// drags the rectangle that an earlier move put in focused_. With none focused, the press looks for
// one and only records it, without starting a drag.
void VxPresentWidget::mousePressEvent(QMouseEvent* event) {
  const QPointF p = eventPoint(event);
  if (manager_->interactionState() == 1) {
    manager_->mousePress(event, p);
    return;
  }
  if (live_ && event->button() == Qt::LeftButton) {
    if (focused_) {
      focused_->mousePress(p);
      dragging_ = true;
      update();
      manager_->setMeasureMode(eModeSelect);
      manager_->setCurShape(nullptr);
      return;
    }
    focused_ = getFocusedAuxRect(p);
    if (!focused_) manager_->mousePress(event, p);
    return;
  }
  if (!focused_) manager_->mousePress(event, p);
}

void VxPresentWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = eventPoint(event);
  if (manager_->interactionState() == 1) {
    manager_->mouseMove(p);
    return;
  }
  if (dragging_) {
    if (focused_) {
      // The rectangle is not looked up again during a drag, so a fast pointer that leaves it keeps
      // hold of it.
      focused_->mouseMove(p);
      update();
      return;
    }
    focused_ = getFocusedAuxRect(p);
    if (!focused_) manager_->mouseMove(p);
    return;
  }
  focused_ = getFocusedAuxRect(p);
  if (focused_) {
    updateCursor(focused_->mouseHover(p));
  } else {
    manager_->mouseMove(p);
  }
}

void VxPresentWidget::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF p = eventPoint(event);
  dragging_ = false;
  if (live_ && focused_) focused_->mouseRelease();
  // The manager gets the release even after a rectangle drag, in which it never saw the press.
  manager_->mouseRelease(event, p);
  update();
}

void VxPresentWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  manager_->mouseDoubleClick(event, eventPoint(event));
}

void VxPresentWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), kBackground);
  painter.setRenderHint(QPainter::Antialiasing);
  if (image_.isNull()) return;
  painter.save();
  // These three steps put image x 519 back at 400 + 2 * (519 - 499 - 10) = 420, matching
  // mapToImageCoord. After them the painter's origin is the image's centre pixel.
  painter.translate((width() - 1) / 2, (height() - 1) / 2);
  painter.scale(scale_, scale_);
  painter.translate(-offset_.x(), -offset_.y());
  painter.drawImage(QRect(-centre_.x(), -centre_.y(), imageW_, imageH_), image_, image_.rect());
  if (live_) {
    // The exposure region's title keeps clear of the white balance's.
    const QRectF whiteBalanceTitle = whiteBalance_->paint(painter, centre_);
    exposure_->paint(painter, centre_, whiteBalanceTitle);
  }
  // Static and shared between views, so it is set again before this view's shapes are painted.
  VxShape::m_offset = QPointF(-centre_.x(), -centre_.y());
  const QRect imageRect(QPoint(-centre_.x(), -centre_.y()),
                        QPoint(imageW_ - centre_.x() - 1, imageH_ - centre_.y() - 1));
  // Set after the rectangles are painted, so they and their titles may extend past the image;
  // shapes and watermark may not.
  painter.setClipRect(imageRect);
  manager_->paintInView(painter, imageRect, this);
  if (!watermark_.isEmpty()) {
    painter.setPen(QColor(Qt::green));
    QFont font = painter.font();
    font.setWeight(75);
    // Dividing by the zoom cancels the painter's scale: at 0.5 the font is 20 points, drawn at an
    // apparent 10.
    font.setPointSizeF(10 / scale_);
    painter.setFont(font);
    const int margin = int(20 / scale_);
    // The box runs from the image's centre towards its lower right corner, so the text ends about
    // 20 screen pixels short of both edges at any zoom.
    painter.drawText(QRect(0, 0, centre_.x() - margin, centre_.y() - margin),
                     Qt::AlignRight | Qt::AlignBottom, watermark_);
  }
  painter.restore();
}
