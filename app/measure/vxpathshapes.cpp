// The polygon and the curve.
#include "measure/vxpathshapes.h"

#include <QPainter>
#include <QPolygonF>
#include <cmath>

#include "measure/vxshapegeometry.h"

// VxPathShape

bool VxPathShape::isMoved(const QPointF& p) { return isComplete() && VxShape::isMoved(p); }

QRectF VxPathShape::getLabelUpdateRect() const { return labelRowsRect(); }

QPointF VxPathShape::getLabelRoot() const { return isComplete() ? getPt(0) : QPointF(0, 0); }

QRegion VxPathShape::getUpdateRegion(int tolerance) const {
  QRegion region;
  if (!isComplete()) return region;
  for (int i = 0; i < pointCount(); ++i)
    region += lineRegion(segmentStart(i), segmentEnd(i), tolerance);
  return region;
}

bool VxPathShape::hits(const QPoint& p) {
  if (!isComplete()) return false;
  // A segment's band reaches less than 1.5 tolerances past the segment's
  // box (its corners sit t along and t across the ends), plus a pixel for
  // rounding to the integer polygon.
  constexpr int kTolerance = 5;
  const double reach = 1.5 * kTolerance + 1;
  for (int i = 0; i < pointCount(); ++i) {
    const QPointF a = segmentStart(i), b = segmentEnd(i);
    if (p.x() < std::min(a.x(), b.x()) - reach || p.x() > std::max(a.x(), b.x()) + reach ||
        p.y() < std::min(a.y(), b.y()) - reach || p.y() > std::max(a.y(), b.y()) + reach)
      continue;
    if (lineRegion(a, b, kTolerance).contains(p)) return true;
  }
  return false;
}

// VxPolygon

VxPolygon::VxPolygon() : VxPathShape(ePolygon) {
  setLabelSets(eLabelBitPerimeter | eLabelBitArea, eLabelBitPerimeter | eLabelBitArea);
}

double VxPolygon::getPerimeter() const {
  if (!isComplete()) return -1;
  double sum = 0;
  for (int i = 0; i < pointCount(); ++i) sum += vxgeom::distance(segmentStart(i), segmentEnd(i));
  return sum;
}

double VxPolygon::getArea() const {
  if (!isComplete()) return -1;
  double sum = 0;
  for (int i = 0; i < pointCount(); ++i) {
    const QPointF a = segmentStart(i), b = segmentEnd(i);
    sum += a.x() * b.y() - b.x() * a.y();
  }
  return std::abs(sum / 2);
}

QList<LabelRow> VxPolygon::labelRows() const {
  if (!isComplete()) return {};
  QList<LabelRow> rows;
  if (showsLabel(eLabelBitArea)) rows << LabelRow{eLabelArea};
  if (showsLabel(eLabelBitPerimeter)) rows << LabelRow{eLabelPerimeter};
  return rows;
}

void VxPolygon::paintShapePrivate(QPainter& painter) const {
  if (!isComplete()) return;
  QPolygonF outline;
  for (const QPointF& point : points()) outline << point + m_offset;
  painter.drawPolygon(outline, Qt::OddEvenFill);
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintLabelRows(painter);
}

// VxCurve

VxCurve::VxCurve() : VxPathShape(eCurve) { setLabelSets(eLabelBitLength, eLabelBitLength); }

QList<QRectF> VxCurve::getResizeRects() {
  QList<QRectF> rects;
  if (pointCount() >= 1) rects << handleRect(getPt(0));
  if (pointCount() >= 2) rects << handleRect(getPt(pointCount() - 1));
  setResizeRects(rects);
  return rects;
}

double VxCurve::getLength() const {
  double sum = 0;
  for (int i = 1; i < pointCount(); ++i) sum += vxgeom::distance(getPt(i - 1), getPt(i));
  return sum;
}

QList<LabelRow> VxCurve::labelRows() const {
  if (!isComplete() || !showsLabel(eLabelBitLength)) return {};
  return {{eLabelLength}};
}

void VxCurve::paintShapePrivate(QPainter& painter) const {
  if (!isComplete()) return;
  for (int i = 1; i < pointCount(); ++i)
    painter.drawLine(getPt(i - 1) + m_offset, getPt(i) + m_offset);
  paintLabelRows(painter);
}
