// The region rectangles: hit test, drag rules and painting.
#include "camera/vxauxrect.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "views/vxwidget.h"

double VxAuxRect::m_fScale = 1.0;
int VxAuxRect::m_iMaxW = 0;
int VxAuxRect::m_iMaxH = 0;

namespace {

// Handles catch the pointer within this many pixels.
constexpr int kGripReach = 4;
bool near(int value, int at) { return value >= at - kGripReach && value <= at + kGripReach; }

}  // namespace

VxAuxRect::VxAuxRect(const QString& title, const QColor& colour, eAuxRectType type, QWidget* widget)
    : type_(type), title_(title), widget_(widget) {
  pen_ = QPen(colour, 0, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
  pen_.setCosmetic(true);
}

int VxAuxRect::getPosType(QPointF point, const QRect& r) const {
  const int x = int(point.x()), y = int(point.y());
  const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
  const int mx = x1 + (x2 - x1 + 1) / 2, my = y1 + (y2 - y1 + 1) / 2;
  int pos = (x1 < x && x < x2 && y1 < y && y < y2) ? ePosInside : ePosNone;
  if (near(x, x1) && near(y, y1)) pos = ePosTopLeft;
  if (near(x, x2) && near(y, y1)) pos = ePosTopRight;
  if (near(x, x1) && near(y, y2)) pos = ePosBottomLeft;
  if (near(x, x2) && near(y, y2)) pos = ePosBottomRight;
  if (near(x, x1) && near(y, my)) pos = ePosLeft;
  if (near(x, x2) && near(y, my)) pos = ePosRight;
  if (near(x, mx)) {
    if (near(y, y1)) pos = ePosTop;
    if (near(y, y2)) pos = ePosBottom;
  }
  return pos;
}

bool VxAuxRect::hasFocus(const QPointF& point) {
  grip_ = getPosType(point, rect_);
  return grip_ != ePosNone && !hidden_;
}

int VxAuxRect::mouseHover(const QPointF& point) const {
  return hidden_ ? int(ePosNone) : getPosType(point, rect_);
}

void VxAuxRect::mousePress(const QPointF& point) { last_ = point; }

void VxAuxRect::mouseMove(const QPointF& point) { updateRect(point); }

void VxAuxRect::mouseRelease() {
  emit sizeChangedFini(rect_, type_);
  grip_ = ePosNone;
}

void VxAuxRect::updateRect(const QPointF& point) {
  if (grip_ == ePosNone) return;
  const int dx = qRound(point.x() - last_.x()), dy = qRound(point.y() - last_.y());
  const int px = int(point.x()), py = int(point.y());
  int x1 = rect_.left(), y1 = rect_.top(), x2 = rect_.right(), y2 = rect_.bottom();
  switch (grip_) {
    case ePosInside:
      x1 += dx;
      x2 += dx;
      y1 += dy;
      y2 += dy;
      break;
    case ePosTopLeft:
      x1 = px;
      y1 = py;
      break;
    case ePosTop:
      y1 = py;
      break;
    case ePosTopRight:
      x2 = px;
      y1 = py;
      break;
    case ePosLeft:
      x1 = px;
      break;
    case ePosRight:
      x2 = px;
      break;
    case ePosBottomLeft:
      x1 = px;
      y2 = py;
      break;
    case ePosBottom:
      y2 = py;
      break;
    case ePosBottomRight:
      x2 = px;
      y2 = py;
      break;
    default:
      break;
  }
  last_ = point;
  // Keep a usable size, room above for the label and clear of the edges.
  if (x2 - x1 < 25 || y2 - y1 < 25 || x1 < 5 || y1 < 10 / m_fScale + 5 || x2 >= m_iMaxW - 4 ||
      y2 >= m_iMaxH - 4)
    return;
  rect_.setCoords(x1, y1, x2, y2);
  emit sizeChanged(rect_, type_);
}

QRectF VxAuxRect::paint(QPainter& painter, const QPoint& offset, const QRectF& taken) {
  if (hidden_ || rect_.right() < rect_.left() || rect_.bottom() < rect_.top() ||
      rect_.right() - rect_.left() <= 9)
    return QRectF();
  const QRect shifted = rect_.translated(-offset);
  painter.save();
  painter.setPen(pen_);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(shifted);
  QFont font = painter.font();
  font.setPointSizeF(15 / m_fScale);
  painter.setFont(font);
  const QFontMetricsF metrics(font, painter.device());
  const QRectF image(QPointF(0, 0) - offset, QSizeF(m_iMaxW, m_iMaxH));
  const QPointF at = titlePlace(shifted, metrics, taken, image);
  painter.drawText(at, title_);
  drawCornerRect(painter, shifted);
  painter.restore();
  return titleBox(at, metrics);
}

QRectF VxAuxRect::titleBox(const QPointF& baseline, const QFontMetricsF& metrics) const {
  return QRectF(baseline.x(), baseline.y() - metrics.ascent(),
                metrics.horizontalAdvance(title_), metrics.height());
}

QPointF VxAuxRect::titlePlace(const QRect& rect, const QFontMetricsF& metrics,
                              const QRectF& taken, const QRectF& image) const {
  // Above the top-left corner, as always while no other title stands
  // there.  Else below the rectangle, or inside it under its top edge; else
  // on the other title's line, after it or, where the image ends first,
  // before it.  Each place keeps the gap the title has above; one away from
  // the corner must not leave the image.
  constexpr double kGap = 10;
  const double left = rect.left() + kGap;
  const QPointF above(left, rect.top() - kGap);
  const QPointF below(left, rect.bottom() + kGap + metrics.ascent());
  const QPointF inside(left, rect.top() + kGap + metrics.ascent());
  const auto free = [&](const QPointF& place) {
    return taken.isEmpty() || !titleBox(place, metrics).intersects(taken);
  };
  const auto onImage = [&](const QPointF& place) {
    return image.isEmpty() || image.contains(titleBox(place, metrics));
  };
  if (free(above)) return above;
  if (free(below) && onImage(below)) return below;
  if (free(inside)) return inside;
  const double space = metrics.horizontalAdvance(QLatin1Char(' '));
  const QPointF after(taken.right() + space, taken.top() + metrics.ascent());
  const QPointF before(taken.left() - space - metrics.horizontalAdvance(title_), after.y());
  return onImage(after) || !onImage(before) ? after : before;
}

void VxAuxRect::drawCornerRect(QPainter& painter, const QRect& rect) {
  // Five screen pixels each way at any zoom, but never more than a tenth of
  // the region's shorter side: at a low zoom a small region keeps its
  // edges in sight between its handles.
  const int shorter = qMin(rect.width(), rect.height());
  const int a = qMax(1, qMin(int(5 / m_fScale), shorter / 10));
  const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
  const int midX = x2 - (x2 - x1 + 1) / 2, midY = y2 - (y2 - y1 + 1) / 2;
  const QPoint handles[] = {{x1, y1},   {midX, y1}, {x2, y1},   {x1, midY},
                            {x2, midY}, {x1, y2},   {midX, y2}, {x2, y2}};
  // The shift back to image pixels: the painter draws the region at -offset.
  const QPoint toImage = rect_.topLeft() - rect.topLeft();
  auto* present = qobject_cast<VxPresentWidget*>(widget_);
  painter.setBrush(Qt::NoBrush);
  for (const QPoint& h : handles) {
    QColor colour(Qt::black);
    if (present) {
      const QPoint at = h + toImage;
      colour = reverseColor(present->getImageValue(at.x(), at.y()));
    }
    QPen pen(colour, 0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawRect(QRect(QPoint(h.x() - a, h.y() - a), QPoint(h.x() + a - 1, h.y() + a - 1)));
  }
}

QColor VxAuxRect::reverseColor(unsigned int rgb) {
  const int lightness = QColor::fromRgb(rgb).lightness();
  return QColor(255 - lightness, 255 - lightness, 255 - lightness);
}
