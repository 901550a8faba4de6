// The line shapes: segment length and label, the row- and column-bound
// lines, the arrow head, and the cross lines.
#include "measure/vxlineshapes.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "measure/vxshapegeometry.h"

namespace {

// Whether p lies in the rectangle spanned by a and b, edges included; a
// rectangle without width or height holds nothing.
bool inSpannedRect(const QPointF& a, const QPointF& b, const QPointF& p) {
  const double left = std::min(a.x(), b.x());
  const double right = std::max(a.x(), b.x());
  const double top = std::min(a.y(), b.y());
  const double bottom = std::max(a.y(), b.y());
  if (left == right || top == bottom) return false;
  return p.x() >= left && p.x() <= right && p.y() >= top && p.y() <= bottom;
}

// The hit test of the row- and column-bound lines: the box of P0 and P1
// grown 4 pixels across the line.
bool axisBandHit(bool horizontal, const QPointF& p0, const QPointF& p1, const QPointF& p) {
  const QPointF across = horizontal ? QPointF(0, 4) : QPointF(4, 0);
  return inSpannedRect(p0 - across, p1 + across, p);
}

}  // namespace

// VxSegment

VxSegment::VxSegment(eShapeType kind) : VxShape(kind) {
  setLabelSets(eLabelBitLength, eLabelBitLength);
}

double VxSegment::getLength() const {
  if (!isComplete()) return -1;
  const QPointF d = getPt(1) - getPt(0);
  return std::hypot(d.x(), d.y());
}

QPointF VxSegment::getStartPt() const { return pointCount() >= 1 ? getPt(0) : QPointF(0, 0); }
QPointF VxSegment::getEndPt() const { return pointCount() >= 2 ? getPt(1) : QPointF(0, 0); }

QPointF VxSegment::getLabelRoot() const {
  return isComplete() ? (getPt(0) + getPt(1)) / 2 : QPointF(0, 0);
}

QRectF VxSegment::getLabelUpdateRect() const { return labelRowsRect(); }

QList<LabelRow> VxSegment::labelRows() const {
  if (!isComplete() || !showsLabel(eLabelBitLength)) return {};
  return {{eLabelLength}};
}

QRegion VxSegment::getUpdateRegion(int tolerance) const {
  return pointCount() >= 2 ? lineRegion(getPt(0), getPt(1), tolerance) : QRegion();
}

void VxSegment::paintShapePrivate(QPainter& painter) const {
  if (!isComplete()) return;
  painter.drawLine(getPt(0) + m_offset, getPt(1) + m_offset);
  paintLengthLabel(painter);
}

void VxSegment::paintLengthLabel(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintLabelRows(painter);
}

// VxArbLine

bool VxArbLine::isMoved(const QPointF& p) { return pointCount() >= 2 && VxShape::isMoved(p); }

// VxAxisLine

bool VxAxisLine::isMoved(const QPointF& p) {
  // Hidden and locked lines are not hit, as with every kind.
  if (!isVisible() || isLocked() || pointCount() < 2) return false;
  return axisBandHit(isHorizontal(), getPt(0), getPt(1), p);
}

void VxAxisLine::setPt(int i, const QPointF& p) {
  if (i < 0 || i > pointCount()) return;
  // The row (column) comes from the point itself, or for a new second
  // point from P0.
  if (i == 0 && pointCount() == 0) {
    VxSegment::setPt(i, p);
    return;
  }
  const QPointF anchor = i < pointCount() ? getPt(i) : getPt(0);
  VxSegment::setPt(i, isHorizontal() ? QPointF(p.x(), anchor.y()) : QPointF(anchor.x(), p.y()));
}

// VxArrow

bool VxArrow::isMoved(const QPointF& p) { return pointCount() >= 2 && VxShape::isMoved(p); }

void VxArrow::setPt(int i, const QPointF& p) {
  if (i < 0 || i > pointCount()) return;
  VxSegment::setPt(i, p);
  if (pointCount() == 2) updateExternShape();
}

QRegion VxArrow::getUpdateRegion(int tolerance) const {
  if (!isComplete()) return QRegion();
  const QPointF tip = getPt(1);
  return lineRegion(getPt(0), tip, tolerance) + lineRegion(tip, getExternPt(0), tolerance) +
         lineRegion(tip, getExternPt(1), tolerance);
}

void VxArrow::updateExternShape() {
  if (!isComplete()) return;
  QPointF w0, w1;
  vxgeom::arrowWings(getPt(0), getPt(1), 24, 15.84, &w0, &w1);
  editExternPoints() = {w0, w1};
}

void VxArrow::paintShapePrivate(QPainter& painter) const {
  if (pointCount() == 1) {
    // The tail alone shows as a dot while the arrow is drawn.
    painter.drawLine(getPt(0) + m_offset, getPt(0) + m_offset);
    return;
  }
  if (!isComplete()) return;
  const QPointF tip = getPt(1) + m_offset;
  painter.drawLine(getPt(0) + m_offset, tip);
  painter.drawLine(tip, getExternPt(0) + m_offset);
  painter.drawLine(tip, getExternPt(1) + m_offset);
  paintLengthLabel(painter);
}

// VxCrossLine

bool VxCrossLine::isMoved(const QPointF& p) {
  if (!isVisible() || isLocked() || pointCount() < 2) return false;
  return axisBandHit(isHorizontal(), getPt(0), getPt(1), p);
}

void VxCrossLine::moveDiff(const QPointF& d) {
  const QPointF across = isHorizontal() ? QPointF(0, d.y()) : QPointF(d.x(), 0);
  for (QPointF& point : editPoints()) point += across;
}

QList<QRectF> VxCrossLine::getResizeRects() {
  QList<QRectF> rects;
  for (const QPointF& point : points()) rects << handleRect(point);
  if (pointCount() == 2) rects << handleRect((getPt(0) + getPt(1)) / 2);
  setResizeRects(rects);
  return rects;
}

QRegion VxCrossLine::getUpdateRegion(int tolerance) const {
  return pointCount() >= 2 ? lineRegion(getPt(0), getPt(1), tolerance) : QRegion();
}

void VxCrossLine::paintShapePrivate(QPainter& painter) const {
  if (pointCount() < 2) return;
  painter.drawLine(getPt(0) + m_offset, getPt(1) + m_offset);
}
