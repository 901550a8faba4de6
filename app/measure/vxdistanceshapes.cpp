// The parallel, the two parallels, the perpendicular and the four-point
// perpendicular: their constraints, derived points, bands and drawing.
#include "measure/vxdistanceshapes.h"

#include <QPainter>
#include <cmath>

#include "measure/vxshapegeometry.h"

using vxgeom::distance;

namespace {

QPointF mid(const QPointF& a, const QPointF& b) { return (a + b) / 2; }

}  // namespace

// VxDistanceShape

VxDistanceShape::VxDistanceShape(eShapeType kind, int points, int labels)
    : VxShape(kind), completeAt_(points) {
  setLabelSets(labels, labels);
}

// An unfinished shape cannot be hit, whatever the base class would answer.
bool VxDistanceShape::isMoved(const QPointF& p) { return isComplete() && VxShape::isMoved(p); }

// With P0 (0, 0), P1 (10, 0) and P2 (0, 5), setting P3 of a VxParallel to (8, 9) takes the
// direction (10, 0), t = 80 / 100 = 0.8 and stores (8, 5).
void VxDistanceShape::setPt(int i, const QPointF& p) {
  if (!acceptsPoint(i)) return;
  const int anchor = anchorOf(i);
  if (anchor >= 0) {
    VxShape::setPt(i, foot(p, getPt(anchor), directionOf(i)));
  } else if (isComplete()) {
    // The direction is taken before the point changes, so a dragged P0 stays on the line P0P1 and
    // the constrained lines keep their relation to it.
    VxShape::setPt(i, foot(p, getPt(i), directionOf(i)));
  } else {
    VxShape::setPt(i, p);
    // Nothing derived is due yet. The kinds that use this method end on an anchored point (3 or
    // 7), so the point that completes them goes on to the updates below.
    return;
  }
  // The centre points come first, since VxTwoParallels::updateDistPts projects from them.
  updateExternShape();
  updateDistPts();
}

QList<LabelRow> VxDistanceShape::labelRows() const {
  if (!isComplete() || !showsLabel(eLabelBitDistance)) return {};
  return {{eLabelDistance}};
}

QPointF VxDistanceShape::alongFirst() const {
  const QPointF p0 = getPt(0), p1 = getPt(1);
  // Coincident points end here too, which gives foot a direction that is not zero. The length of
  // the result is free, as foot divides it out.
  if (std::abs(p0.x() - p1.x()) < 1e-6) return QPointF(0, 1);
  return p1 - p0;
}

QPointF VxDistanceShape::acrossFirst() const {
  const QPointF p0 = getPt(0), p1 = getPt(1);
  if (std::abs(p0.y() - p1.y()) < 1e-6) return QPointF(0, 1);
  // The difference turned by a right angle: P0 (0, 0) and P1 (4, 3) give (3, -4), and 4 * 3 + 3 *
  // -4 = 0.
  return QPointF(p1.y() - p0.y(), p0.x() - p1.x());
}

QPointF VxDistanceShape::foot(const QPointF& p, const QPointF& q, const QPointF& d) {
  // d must not be zero. t is not held to 0..1, so the foot may lie beyond the ends of the drawn
  // segment; the paint methods bridge that gap with dashes.
  const double t = QPointF::dotProduct(p - q, d) / QPointF::dotProduct(d, d);
  return q + t * d;
}

// The offset is added here, so callers pass lines without it; adding it before the call as well
// would shift them twice.
void VxDistanceShape::paintDashed(QPainter& painter, const QList<QLineF>& lines) {
  painter.save();
  QPen dashed = painter.pen();
  dashed.setStyle(Qt::DashLine);
  painter.setPen(dashed);
  for (const QLineF& l : lines) painter.drawLine(l.translated(m_offset));
  painter.restore();
}

void VxDistanceShape::paintLabelStep(QPainter& painter) const {
  // The hint is not put back, so the paint methods draw their lines first and call this last.
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintLabelRows(painter);
}

// VxParallel

VxParallel::VxParallel() : VxDistanceShape(eParallel, 4, eLabelBitDistance) {}

int VxParallel::anchorOf(int i) const { return i == 3 ? 2 : -1; }

QPointF VxParallel::getLabelRoot() const {
  return isComplete() ? mid(getDistPt(0), getDistPt(1)) : QPointF(0, 0);
}

QRegion VxParallel::getUpdateRegion(int tolerance) const {
  QRegion region;
  if (pointCount() >= 2) region += lineRegion(getPt(0), getPt(1), tolerance);
  if (isComplete()) {
    region += lineRegion(getPt(2), getPt(3), tolerance);
    region += lineRegion(getDistPt(0), getDistPt(1), tolerance);
    // D1 may lie outside the segment P2P3, so the dashed link to P2 needs a strip of its own.
    region += lineRegion(getDistPt(1), getPt(2), tolerance);
  }
  return region;
}

void VxParallel::updateDistPts() {
  if (!isComplete()) return;
  const QPointF d0 = mid(getPt(0), getPt(1));
  // P0 (0, 0), P1 (10, 0) and P2 (20, 5) give D0 (5, 0), t = -150 / 100 = -1.5 and D1 (5, 5): a
  // distance of 5, even if P2P3 runs away from D1.
  editDistPoints() = {d0, foot(d0, getPt(2), alongFirst())};
}

// -1 means no distance yet. The same test keeps the distance points from being read before
// updateDistPts has set them.
double VxParallel::getDistance() const {
  return isComplete() ? distance(getDistPt(0), getDistPt(1)) : -1;
}

void VxParallel::paintShapePrivate(QPainter& painter) const {
  if (pointCount() < 2) return;
  painter.drawLine(getPt(0) + m_offset, getPt(1) + m_offset);
  if (!isComplete()) return;
  painter.drawLine(getPt(2) + m_offset, getPt(3) + m_offset);
  paintDashed(painter, {line(getDistPt(0), getDistPt(1)), line(getDistPt(1), getPt(2))});
  paintLabelStep(painter);
}

// VxTwoParallels

VxTwoParallels::VxTwoParallels() : VxDistanceShape(eTwoParallels, 8, eLabelBitDistance) {}

// P4 is free while drawing, but P5 and P7 take the default direction, that of P0P1; this is what
// makes the second pair parallel to the first.
int VxTwoParallels::anchorOf(int i) const { return i == 3 || i == 5 || i == 7 ? i - 1 : -1; }

QPointF VxTwoParallels::getLabelRoot() const {
  return isComplete() ? mid(getDistPt(0), getDistPt(1)) : QPointF(0, 0);
}

QRegion VxTwoParallels::getUpdateRegion(int tolerance) const {
  QRegion region;
  const int n = pointCount();
  // Counted apart from the points, because the centre points are rebuilt by updateExternShape and
  // not by each point set.
  const int centres = externPoints().size();
  if (n >= 2) region += lineRegion(getPt(0), getPt(1), tolerance);
  if (n >= 4) region += lineRegion(getPt(2), getPt(3), tolerance);
  if (n >= 4 && centres >= 2) region += lineRegion(getExternPt(0), getExternPt(1), tolerance);
  if (n >= 6) region += lineRegion(getPt(4), getPt(5), tolerance);
  if (isComplete()) {
    region += lineRegion(getPt(6), getPt(7), tolerance);
    if (centres >= 4) region += lineRegion(getExternPt(2), getExternPt(3), tolerance);
    region += lineRegion(getDistPt(0), getDistPt(1), tolerance);
    region += lineRegion(getDistPt(1), getPt(6), tolerance);
  }
  return region;
}

void VxTwoParallels::updateExternShape() {
  QList<QPointF> centres;
  // The ends are paired by the signs of the lines' x extents, so a second
  // line drawn the other way does not cross the centre line.
  const auto centreLine = [&](int first) {
    const QPointF a0 = getPt(first), a1 = getPt(first + 1);
    const QPointF b0 = getPt(first + 2), b1 = getPt(first + 3);
    // For (0, 0)-(10, 0) and (10, 4)-(0, 4) the product is -100, so the ends are swapped and the
    // centre line is (0, 2)-(10, 2). Paired in drawing order, both centres would fall on (5, 2).
    if ((a0.x() - a1.x()) * (b0.x() - b1.x()) >= 0) {
      centres << mid(a0, b0) << mid(a1, b1);
    } else {
      centres << mid(a0, b1) << mid(a1, b0);
    }
  };
  if (pointCount() >= 4) centreLine(0);
  if (pointCount() >= 8) centreLine(4);
  // Replaced as a whole, so no centres of an earlier state remain; pair B, when present, is at
  // indexes 2 and 3.
  editExternPoints() = centres;
}

void VxTwoParallels::updateDistPts() {
  if (!isComplete() || externPoints().size() < 4) return;
  const QPointF e0 = getExternPt(0), e1 = getExternPt(1);
  const QPointF d0 = mid(e0, e1);
  const QPointF along = std::abs(e0.x() - e1.x()) < 1e-6 ? QPointF(0, 1) : e1 - e0;
  // All lines are parallel, so centre line A's direction serves for B too. With pair A at y = 0
  // and 2 and pair B at y = 10 and 14, the centre lines are at 1 and 12 and the distance is 11.
  editDistPoints() = {d0, foot(d0, getExternPt(2), along)};
}

double VxTwoParallels::getDistance() const {
  return isComplete() ? distance(getDistPt(0), getDistPt(1)) : -1;
}

void VxTwoParallels::paintShapePrivate(QPainter& painter) const {
  // With an odd count the last point still lacks its partner and gets no line: five points draw
  // two lines.
  for (int first = 0; first + 1 < pointCount(); first += 2)
    painter.drawLine(getPt(first) + m_offset, getPt(first + 1) + m_offset);
  QList<QLineF> dashed;
  const int centres = externPoints().size();
  if (centres >= 2) dashed << line(getExternPt(0), getExternPt(1));
  if (centres >= 4 && isComplete()) {
    dashed << line(getExternPt(2), getExternPt(3)) << line(getDistPt(0), getDistPt(1))
           << line(getDistPt(1), getExternPt(2));
  }
  paintDashed(painter, dashed);
  if (isComplete()) paintLabelStep(painter);
}

// VxVertical

VxVertical::VxVertical() : VxDistanceShape(eVertical, 3, eLabelBitDistance) {}

// The base method would return before the updates when the free point P2 completes the shape,
// leaving it without its foot. This one updates after each point; updateDistPts itself waits for
// the third.
void VxVertical::setPt(int i, const QPointF& p) {
  if (!acceptsPoint(i)) return;
  VxShape::setPt(i, p);
  updateDistPts();
}

QPointF VxVertical::getLabelRoot() const {
  return isComplete() ? mid(getDistPt(0), getPt(2)) : QPointF(0, 0);
}

QRegion VxVertical::getUpdateRegion(int tolerance) const {
  QRegion region;
  if (pointCount() >= 2) region += lineRegion(getPt(0), getPt(1), tolerance);
  if (isComplete()) region += lineRegion(getDistPt(0), getPt(2), tolerance);
  return region;
}

void VxVertical::updateDistPts() {
  if (pointCount() < 3) return;
  // P0 (0, 0), P1 (10, 0) and P2 (14, 6) give the foot (14, 0), beyond P1, and a distance of 6.
  editDistPoints() = {foot(getPt(2), getPt(0), alongFirst()), getPt(2)};
}

double VxVertical::getDistance() const {
  return pointCount() >= 3 ? distance(getDistPt(0), getPt(2)) : -1;
}

void VxVertical::paintShapePrivate(QPainter& painter) const {
  if (pointCount() < 2) return;
  painter.drawLine(getPt(0) + m_offset, getPt(1) + m_offset);
  if (!isComplete()) return;
  painter.drawLine(getPt(2) + m_offset, getDistPt(0) + m_offset);
  // Shows the first line carried on to the foot when that lies outside P0P1.
  paintDashed(painter, {line(getPt(0), getDistPt(0))});
  paintLabelStep(painter);
}

// Vx4PtVertical

Vx4PtVertical::Vx4PtVertical() : VxDistanceShape(e4PtVertical, 4, eLabelBitLength) {}

int Vx4PtVertical::anchorOf(int i) const { return i == 3 ? 2 : -1; }

// P2 has no anchor, but on a complete shape it slides along this direction as well, so moving it
// leaves the second line where it is.
QPointF Vx4PtVertical::directionOf(int i) const { return i >= 2 ? acrossFirst() : alongFirst(); }

QPointF Vx4PtVertical::getLabelRoot() const { return isComplete() ? getPt(0) : QPointF(0, 0); }

QRegion Vx4PtVertical::getUpdateRegion(int tolerance) const {
  QRegion region;
  if (pointCount() >= 2) region += lineRegion(getPt(0), getPt(1), tolerance);
  if (isComplete()) {
    region += lineRegion(getPt(2), getPt(3), tolerance);
    region += lineRegion(getDistPt(0), getPt(2), tolerance);
  }
  return region;
}

double Vx4PtVertical::getLength() const {
  // Known from two points on, while the second length waits for P3.
  return pointCount() >= 2 ? distance(getPt(0), getPt(1)) : -1;
}

double Vx4PtVertical::getLength2() const {
  return isComplete() ? distance(getPt(2), getPt(3)) : -1;
}

void Vx4PtVertical::updateDistPts() {
  if (!isComplete()) return;
  // As P2P3 is perpendicular to the first line, this foot is also where the two lines meet. P0 (0,
  // 0), P1 (4, 3) and P2 (5, 10) give t = 50 / 25 = 2 and D0 (8, 6). Only the drawing and its
  // region use it; the lengths do not.
  editDistPoints() = {foot(getPt(2), getPt(0), alongFirst())};
}

QList<LabelRow> Vx4PtVertical::labelRows() const {
  if (!isComplete() || !showsLabel(eLabelBitLength)) return {};
  return {{eLabelLength, 2}, {eLabelLength, 1}};
}

void Vx4PtVertical::paintShapePrivate(QPainter& painter) const {
  if (pointCount() < 2) return;
  painter.drawLine(getPt(0) + m_offset, getPt(1) + m_offset);
  if (!isComplete()) return;
  painter.drawLine(getPt(2) + m_offset, getPt(3) + m_offset);
  paintDashed(painter, {line(getDistPt(0), getPt(0)), line(getDistPt(0), getPt(2))});
  paintLabelStep(painter);
}
