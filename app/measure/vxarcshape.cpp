// The arc shape.
#include "measure/vxarcshape.h"

#include <QLineF>
#include <QPainter>
#include <cmath>

namespace {
// Measures, draws and hit-tests the circular arc through three clicked points. Two points are
// treated as a plain line, three collinear ones as two joined segments, and a real arc goes on to
// centre, radius and span. None of these is stored: they are worked out from the points at each
// call, so they cannot lag behind a moved point. Repainting and hit testing both ask
// straightPieces() first and turn to the small squares along the arc when it returns nothing.
constexpr int kTolerance = 5;
}  // namespace

VxArc::VxArc() : VxShape(eArc) {
  setLabelSets(eLabelBitLength | eLabelBitAngle | eLabelBitDiameter, eLabelBitDiameter);
}

bool VxArc::isMoved(const QPointF& p) { return isComplete() && VxShape::isMoved(p); }

bool VxArc::isArc() const {
  QPointF centre;
  return isComplete() && vxgeom::circumcentre(getPt(0), getPt(1), getPt(2), &centre);
}

QPointF VxArc::getCenter() const {
  QPointF centre;
  vxgeom::circumcentre(getPt(0), getPt(1), getPt(2), &centre);
  return centre;
}

vxgeom::ArcSpan VxArc::getAng() const {
  return vxgeom::sweptInterval(getCenter(), getPt(0), getPt(1), getPt(2));
}

double VxArc::getRadius() const { return vxgeom::distance(getPt(0), getCenter()); }

QRectF VxArc::getDrawRect() const {
  if (pointCount() < 2) return QRectF();
  if (!isArc()) return VxShape::getDrawRect();
  return vxgeom::arcBounds(getCenter(), getRadius(), getPt(0), getPt(2), getAng());
}

QRectF VxArc::getPaintRect() const {
  if (pointCount() == 2) return VxShape::getDrawRect();
  if (!isComplete()) return QRectF();
  const QPointF centre = getCenter();
  // The circle passes through all three points, so the distance from P1 gives the same radius as
  // getRadius() takes from P0.
  return vxgeom::squareAround(centre, vxgeom::distance(getPt(1), centre));
}

QRectF VxArc::getLabelUpdateRect() const { return labelRowsRect(); }

QPointF VxArc::getLabelRoot() const { return isComplete() ? getPt(0) : QPointF(0, 0); }

QList<QLineF> VxArc::straightPieces() const {
  // With P2 still on P1 the second segment would have no length, so P0-P1 alone stands for the
  // shape.
  if (pointCount() == 2 || (isComplete() && QPointF(getPt(1)) == getPt(2)))
    return {QLineF(getPt(0), getPt(1))};
  if (isComplete() && !isArc()) return {QLineF(getPt(0), getPt(1)), QLineF(getPt(1), getPt(2))};
  // An empty list means a real arc or fewer than two points; callers must tell the two apart
  // before they use the circle.
  return {};
}

QRegion VxArc::getUpdateRegion(int tolerance) const {
  QRegion region;
  if (pointCount() < 2) return region;
  const QList<QLineF> pieces = straightPieces();
  for (const QLineF& piece : pieces) region += lineRegion(piece.p1(), piece.p2(), tolerance);
  if (!pieces.isEmpty()) return region;
  for (const QRect& square : vxgeom::arcSquares(getCenter(), getRadius(), getAng(), tolerance))
    region += square;
  return region;
}

bool VxArc::hits(const QPoint& p) {
  const QList<QLineF> pieces = straightPieces();
  for (const QLineF& piece : pieces) {
    if (lineRegion(piece.p1(), piece.p2(), kTolerance).contains(p)) return true;
  }
  if (!pieces.isEmpty() || !isComplete()) return false;
  for (const QRect& square : vxgeom::arcSquares(getCenter(), getRadius(), getAng(), kTolerance)) {
    if (square.contains(p)) return true;
  }
  return false;
}

double VxArc::getDiameter() const { return isArc() ? 2 * getRadius() : -1; }

double VxArc::getAngle() const {
  if (!isArc()) return -1;
  const vxgeom::ArcSpan span = getAng();
  // The span runs from P0 to P2 and its sign gives the direction; the angle is its size alone.
  return std::abs(span.end - span.start);
}

double VxArc::getLength() const {
  // The share of the circumference that is swept: diameter 10 and 90 degrees give 10 * pi * 90 /
  // 360, about 7.85.
  return isArc() ? getDiameter() * vxgeom::kPi * getAngle() / 360 : -1;
}

QList<LabelRow> VxArc::labelRows() const {
  if (!isArc()) return {};
  QList<LabelRow> rows;
  if (showsLabel(eLabelBitLength)) rows << LabelRow{eLabelLength};
  if (showsLabel(eLabelBitAngle)) rows << LabelRow{eLabelAngle};
  if (showsLabel(eLabelBitDiameter)) rows << LabelRow{eLabelDiameter};
  return rows;
}

void VxArc::paintShapePrivate(QPainter& painter) const {
  if (pointCount() == 2) {
    painter.drawLine(getPt(0) + m_offset, getPt(1) + m_offset);
    return;
  }
  if (!isComplete()) return;
  if (isArc()) {
    const vxgeom::ArcSpan span = getAng();
    // drawArc() counts in sixteenths of a degree, so a sweep of 90 degrees is passed as 1440, and
    // a negative one runs clockwise.
    painter.drawArc(getPaintRect().translated(m_offset), int(std::trunc(16 * span.start)),
                    int(std::trunc(16 * (span.end - span.start))));
  } else {
    const QPointF line[] = {getPt(0) + m_offset, getPt(1) + m_offset, getPt(2) + m_offset};
    painter.drawPolyline(line, 3);
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintLabelRows(painter);
}
