// The single circles, the two-circle kinds and the annulus.
#include "measure/vxcircleshapes.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "measure/vxshapegeometry.h"

using vxgeom::distance;
using vxgeom::kPi;
using vxgeom::squareAround;

// VxRoundShape

VxRoundShape::VxRoundShape(eShapeType kind, int count, int centreHandle)
    : VxShape(kind), count_(count), centreHandle_(centreHandle) {
  setLabelSets(eLabelBitPerimeter | eLabelBitArea | eLabelBitDiameter, eLabelBitDiameter);
}

// The point count and centre handle index are copied along with the base part, so a clone becomes
// complete and is grabbed at the same point as its source.
VxRoundShape::VxRoundShape(const VxRoundShape* other)
    : VxShape(other), count_(other->count_), centreHandle_(other->centreHandle_) {}

bool VxRoundShape::isMoved(const QPointF& p) {
  if (!isComplete() || !isVisible() || isLocked()) return false;
  // The size check comes first because the centre's handle may not be in the list yet: for a
  // Vx2PtCircle it is index 2, which exists only once both points are placed.
  if (centreHandle_ < resizeRects().size() && resizeRects().at(centreHandle_).contains(p))
    return true;
  return VxShape::isMoved(p);
}

bool VxRoundShape::isResized(const QPointF& p) const {
  if (!isVisible() || isLocked()) return false;
  const int handle = getResizeHandleIndex(p);
  // A press on the centre handle is left to isMoved, so one press never counts as both a move and
  // a resize. A negative index means p is on no handle.
  return handle >= 0 && handle != centreHandle_;
}

QRectF VxRoundShape::getDrawRect() const {
  if (!isComplete()) return QRectF(0, 0, 0, 0);
  const double d = getDiameter();
  return squareAround(getCenter(), d / 2);
}

QList<QRectF> VxRoundShape::getResizeRects() {
  QList<QRectF> rects;
  for (const QPointF& point : points()) rects << handleRect(point);
  // Only kinds built with centreHandle_ equal to count_ get this extra handle, 2 for Vx2PtCircle
  // and 3 for Vx3PtCircle. It must follow exactly count_ point handles to land on that index.
  // VxCircle uses handle 0, its centre point, and adds nothing.
  if (centreHandle_ == count_ && pointCount() == count_) rects << handleRect(getCenter());
  setResizeRects(rects);
  return rects;
}

QRectF VxRoundShape::getLabelUpdateRect() const { return labelRowsRect(); }

QRegion VxRoundShape::getUpdateRegion(int tolerance) const {
  if (!isComplete()) return QRegion();
  return vxgeom::outlineBand(getDrawRect(), tolerance, QRegion::Ellipse);
}

double VxRoundShape::getPerimeter() const {
  // getDiameter gives -1 while points are missing, and that marker is passed on instead of being
  // multiplied. A diameter of 0 is a valid measure and gives 0.
  const double d = getDiameter();
  return d < 0 ? -1 : d * kPi;
}

double VxRoundShape::getArea() const {
  const double d = getDiameter();
  // Radius squared times pi, so a diameter of 10 gives 5 * pi * 5, about 78.5.
  return d < 0 ? -1 : d / 2 * kPi * (d / 2);
}

QList<LabelRow> VxRoundShape::labelRows() const {
  if (!isComplete()) return {};
  // Rows close up when a label is hidden: without the area, the perimeter takes row 0.
  QList<LabelRow> rows;
  if (showsLabel(eLabelBitArea)) rows << LabelRow{eLabelArea};
  if (showsLabel(eLabelBitPerimeter)) rows << LabelRow{eLabelPerimeter};
  if (showsLabel(eLabelBitDiameter)) rows << LabelRow{eLabelDiameter};
  return rows;
}

void VxRoundShape::paintShapePrivate(QPainter& painter) const {
  if (!isComplete()) return;
  const QRectF square = getDrawRect();
  // The square is empty for a circle of no size, such as three points in a line; then only the
  // dashed diameter below can show the shape.
  if (!square.isEmpty()) painter.drawEllipse(square.translated(m_offset));
  if (showsLabel(eLabelBitDiameter)) drawDiameter(painter);
  // Switched off only after the outline and diameter are drawn, so those keep the painter's own
  // setting and just the label rows lose smoothing.
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintLabelRows(painter);
}

void VxRoundShape::drawDiameter(QPainter& painter) const {
  if (!isComplete()) return;
  // The dashed pen is confined between save and restore; otherwise the label rows painted next
  // would inherit it.
  painter.save();
  QPen pen = painter.pen();
  pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  painter.drawLine(diameterStart() + m_offset, diameterEnd() + m_offset);
  painter.restore();
}

QRectF VxRoundShape::outlineBounds() const {
  vxgeom::Extent bounds;
  bounds.add(VxShape::outlineBounds());
  // For points in a line at x = 0, 10 and 20 the centre is P0, so the diameter runs from -20 to
  // 20, beyond what the points alone would cover.
  if (isComplete()) bounds.add(diameterStart()).add(diameterEnd());
  return bounds.rect();
}

// VxCircle

QPointF VxCircle::getLabelRoot() const { return isComplete() ? getPt(0) : QPointF(0, 0); }

double VxCircle::getDiameter() const {
  return isComplete() ? 2 * distance(getPt(0), getPt(1)) : -1;
}

// Vx2PtCircle

QPointF Vx2PtCircle::getLabelRoot() const { return isComplete() ? getCenter() : QPointF(0, 0); }

double Vx2PtCircle::getDiameter() const {
  return isComplete() ? distance(getPt(0), getPt(1)) : -1;
}

QPointF Vx2PtCircle::getCenter() const {
  return pointCount() >= 2 ? (getPt(0) + getPt(1)) / 2 : QPointF(0, 0);
}

// Vx3PtCircle

QRectF Vx3PtCircle::getDrawRect() const {
  // Testing for above 0 rules out both the -1 of an incomplete circle and the 0 of points in a
  // line.
  return getDiameter() > 0 ? VxRoundShape::getDrawRect() : QRectF(0, 0, 0, 0);
}

QPointF Vx3PtCircle::getLabelRoot() const { return isComplete() ? getPt(0) : QPointF(0, 0); }

QRegion Vx3PtCircle::getUpdateRegion(int tolerance) const {
  // This check must precede the line below, since diameterStart and diameterEnd read the third
  // point.
  if (!isComplete()) return QRegion();
  if (getDrawRect().isEmpty()) return lineRegion(diameterStart(), diameterEnd(), tolerance);
  return VxRoundShape::getUpdateRegion(tolerance);
}

double Vx3PtCircle::getDiameter() const {
  // Any rim point would serve, as all three are equally far from the centre. For points in a line
  // the centre is P0 itself, so the distance to P0 is 0.
  return isComplete() ? 2 * distance(getPt(0), getCenter()) : -1;
}

QPointF Vx3PtCircle::getCenter() const {
  if (pointCount() < 3) return QPointF(0, 0);
  QPointF centre;
  vxgeom::circumcentre(getPt(0), getPt(1), getPt(2), &centre);
  return centre;
}

void Vx3PtCircle::paintShapePrivate(QPainter& painter) const {
  if (pointCount() == 2) {
    painter.drawLine(getPt(0) + m_offset, getPt(1) + m_offset);
    return;
  }
  VxRoundShape::paintShapePrivate(painter);
}

// VxCirclePair

bool VxCirclePair::isMoved(const QPointF& p) { return isComplete() && VxShape::isMoved(p); }

QRectF VxCirclePair::getLabelUpdateRect() const { return labelRowsRect(); }

QRegion VxCirclePair::getUpdateRegion(int tolerance) const {
  QRegion region;
  // There is no completeness check because each square and the centre line answer for their own
  // points. A half-drawn VxTwoCircles with three points yields circle 1 and the centre line.
  for (const QRectF& square : {getRect1(), getRect2()}) {
    if (!square.isEmpty()) region += vxgeom::outlineBand(square, tolerance, QRegion::Ellipse);
  }
  QPointF from, to;
  if (centreLine(&from, &to)) region += lineRegion(from, to, tolerance);
  return region;
}

QList<LabelRow> VxCirclePair::labelRows() const {
  if (!isComplete()) return {};
  QList<LabelRow> rows;
  // The annulus is excluded because its getDistance is the ring's width, not a distance between
  // centres.
  if (kind() != eAnnulus && showsLabel(eLabelBitDistance)) rows << LabelRow{eLabelDistance};
  if (showsLabel(eLabelBitDiameter)) rows << LabelRow{eLabelDiameter, 2} << LabelRow{eLabelDiameter, 1};
  return rows;
}

// On false the two outputs stay untouched, so callers must test the result before using them. The
// annulus keeps this default, having a single centre.
bool VxCirclePair::centreLine(QPointF*, QPointF*) const { return false; }

void VxCirclePair::drawCircle(QPainter& painter, const QRectF& square) {
  if (!square.isEmpty()) painter.drawEllipse(square.translated(m_offset));
}

void VxCirclePair::drawDashed(QPainter& painter, const QPointF& from, const QPointF& to) {
  painter.save();
  QPen pen = painter.pen();
  pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  painter.drawLine(from + m_offset, to + m_offset);
  painter.restore();
}

// VxTwoCircles

VxTwoCircles::VxTwoCircles() : VxCirclePair(eTwoCircles, 4) {
  // 1024 is a label bit no drawing reads; stored settings carry it.
  setLabelSets(eLabelBitDistance | eLabelBitDiameter | 1024, eLabelBitDistance);
}

QRectF VxTwoCircles::getDrawRect() const {
  if (!isComplete()) return QRectF(0, 0, 0, 0);
  const QRectF a = getRect1(), b = getRect2();
  const double left = std::min(a.left(), b.left()), top = std::min(a.top(), b.top());
  // The box spans both circles even if one lies inside the other. Centre (20, 20) with radius 10
  // and centre (60, 30) with radius 20 give left 10, top 10, width 70, height 40.
  return QRectF(left, top, std::max(a.right(), b.right()) - left,
                std::max(a.bottom(), b.bottom()) - top);
}

QPointF VxTwoCircles::getLabelRoot() const {
  return isComplete() ? (getPt(0) + getPt(2)) / 2 : QPointF(0, 0);
}

double VxTwoCircles::getDiameter() const {
  return isComplete() ? 2 * distance(getPt(0), getPt(1)) : -1;
}

double VxTwoCircles::getDiameter2() const {
  return isComplete() ? 2 * distance(getPt(2), getPt(3)) : -1;
}

double VxTwoCircles::getDistance() const {
  return isComplete() ? distance(getPt(0), getPt(2)) : -1;
}

void VxTwoCircles::paintShapePrivate(QPainter& painter) const {
  // The drawing grows with the points: circle 1 from two, the centre line from three, circle 2 and
  // the labels from four.
  if (pointCount() >= 2) drawCircle(painter, getRect1());
  if (pointCount() >= 3) drawDashed(painter, getPt(0), getPt(2));
  if (!isComplete()) return;
  drawCircle(painter, getRect2());
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintLabelRows(painter);
}

QRectF VxTwoCircles::getRect1() const {
  if (pointCount() < 2) return QRectF(0, 0, 0, 0);
  return squareAround(getPt(0), distance(getPt(0), getPt(1)));
}

QRectF VxTwoCircles::getRect2() const {
  if (pointCount() < 4) return QRectF(0, 0, 0, 0);
  return squareAround(getPt(2), distance(getPt(2), getPt(3)));
}

bool VxTwoCircles::centreLine(QPointF* from, QPointF* to) const {
  if (pointCount() < 3) return false;
  *from = getPt(2);
  *to = getPt(0);
  return true;
}

// Vx3PtTwoCircles

namespace {

// The square of the circle around c through rim; empty for radius 0.
QRectF circleSquare(const QPointF& c, const QPointF& rim) {
  const double r = distance(c, rim);
  return r > 0 ? squareAround(c, r) : QRectF(0, 0, 0, 0);
}

}  // namespace

Vx3PtTwoCircles::Vx3PtTwoCircles() : VxCirclePair(e3PtTwoCircles, 6) {
  setLabelSets(eLabelBitDistance | eLabelBitDiameter, eLabelBitDistance);
}

void Vx3PtTwoCircles::setPt(int i, const QPointF& p) {
  const int count = pointCount();
  // These indices match the centre handles that getResizeRects puts after the six point handles,
  // so dragging a centre handle arrives here.
  if ((i == 6 || i == 7) && count == 6) {
    // Circle 1 or 2 moves whole, its three points kept inside the image.
    const int first = (i - 6) * 3;
    const QList<QPointF> three = points().mid(first, 3);
    // The shift is measured from the stored centre. For i = 7 the points are 3 to 5 and the centre
    // is D1; with D1 at (50, 50) and p at (60, 45) the wanted shift is (10, -5) before adjustDiff
    // limits it. Adding one shift to all three points keeps the circle's size.
    const QPointF d = adjustDiff(p - getDistPt(i - 6), getInsets(three));
    QList<QPointF>& own = editPoints();
    for (int k = first; k < first + 3; ++k) own[k] += d;
    updateDistPts();
    return;
  }
  // An index equal to the count still goes to the base class; anything beyond it is ignored.
  if (i < 0 || i > count) return;
  VxShape::setPt(i, p);
  // While drawing, a centre first becomes known at the third and the sixth point. Once all six
  // exist, moving any of them shifts a centre, so the stored ones are refreshed each time.
  if (i == 2 || i == 5 || count == 6) updateDistPts();
}

QRectF Vx3PtTwoCircles::getDrawRect() const {
  if (!isComplete()) return QRectF(0, 0, 0, 0);
  const QPointF d0 = getDistPt(0), d1 = getDistPt(1);
  return QRectF(d0.x(), d0.y(), d1.x() - d0.x(), d1.y() - d0.y());
}

QList<QRectF> Vx3PtTwoCircles::getResizeRects() {
  QList<QRectF> rects;
  for (const QPointF& point : points()) rects << handleRect(point);
  for (const QPointF& centre : distPoints()) rects << handleRect(centre);
  setResizeRects(rects);
  return rects;
}

QPointF Vx3PtTwoCircles::getLabelRoot() const { return (getCenter1() + getCenter2()) / 2; }

void Vx3PtTwoCircles::updateDistPts() {
  if (pointCount() <= 2) return;
  QList<QPointF>& centres = editDistPoints();
  // The assignment replaces the whole list, so it holds one centre for three to five points and
  // two for six, never stale extras.
  centres = {getCenter1()};
  if (pointCount() == 6) centres << getCenter2();
}

double Vx3PtTwoCircles::getDiameter() const {
  return isComplete() ? 2 * distance(getPt(0), getCenter1()) : -1;
}

double Vx3PtTwoCircles::getDiameter2() const {
  return isComplete() ? 2 * distance(getPt(3), getCenter2()) : -1;
}

double Vx3PtTwoCircles::getDistance() const {
  // This reads the stored centres, while the diameters compute theirs afresh. Code that changes
  // the points must therefore call updateDistPts, or the distance will lag behind.
  return isComplete() ? distance(getDistPt(0), getDistPt(1)) : -1;
}

void Vx3PtTwoCircles::paintShapePrivate(QPainter& painter) const {
  if (pointCount() >= 3) drawCircle(painter, getRect1());
  if (!isComplete()) return;
  // The centres are stored apart from the points, so having six points does not by itself prove
  // that both are there to read.
  if (distPoints().size() == 2) drawDashed(painter, getDistPt(0), getDistPt(1));
  drawCircle(painter, getRect2());
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintLabelRows(painter);
}

QRectF Vx3PtTwoCircles::getRect1() const {
  return pointCount() >= 3 ? circleSquare(getCenter1(), getPt(0)) : QRectF(0, 0, 0, 0);
}

QRectF Vx3PtTwoCircles::getRect2() const {
  return isComplete() ? circleSquare(getCenter2(), getPt(3)) : QRectF(0, 0, 0, 0);
}

QPointF Vx3PtTwoCircles::getCenter1() const {
  if (pointCount() < 3) return QPointF(0, 0);
  QPointF centre;
  vxgeom::circumcentre(getPt(0), getPt(1), getPt(2), &centre);
  return centre;
}

QPointF Vx3PtTwoCircles::getCenter2() const {
  if (pointCount() < 6) return QPointF(0, 0);
  QPointF centre;
  vxgeom::circumcentre(getPt(3), getPt(4), getPt(5), &centre);
  return centre;
}

bool Vx3PtTwoCircles::centreLine(QPointF* from, QPointF* to) const {
  if (!isComplete()) return false;
  *from = getDistPt(1);
  *to = getDistPt(0);
  return true;
}

// VxAnnulus

VxAnnulus::VxAnnulus() : VxCirclePair(eAnnulus, 3) {
  setLabelSets(eLabelBitDiameter, eLabelBitDiameter);
}

QRectF VxAnnulus::getDrawRect() const {
  if (pointCount() < 2) return QRectF(0, 0, 0, 0);
  const double r1 = distance(getPt(0), getPt(1));
  // Either rim point may be the outer one, so the larger radius decides: radii 10 and 25 give a
  // square of half side 25. With two points only circle 1 counts.
  const double r = isComplete() ? std::max(r1, distance(getPt(0), getPt(2))) : r1;
  return squareAround(getPt(0), r);
}

QPointF VxAnnulus::getLabelRoot() const { return isComplete() ? getPt(0) : QPointF(0, 0); }

double VxAnnulus::getDiameter() const {
  // Circle 1 can be measured from two points on, before the annulus is complete; diameter 2 needs
  // the third.
  return pointCount() >= 2 ? 2 * distance(getPt(0), getPt(1)) : -1;
}

double VxAnnulus::getDiameter2() const {
  return isComplete() ? 2 * distance(getPt(0), getPt(2)) : -1;
}

double VxAnnulus::getArea() const {
  if (!isComplete()) return -1;
  const double r1 = distance(getPt(0), getPt(1)), r2 = distance(getPt(0), getPt(2));
  // The absolute value makes the order of the circles irrelevant: radii 10 and 6, or 6 and 10,
  // give about 314.2 - 113.1 = 201.1.
  return std::abs(r1 * (r1 * kPi) - r2 * kPi * r2);
}

double VxAnnulus::getDistance() const {
  if (!isComplete()) return -1;
  return std::abs(distance(getPt(0), getPt(1)) - distance(getPt(0), getPt(2)));
}

void VxAnnulus::paintShapePrivate(QPainter& painter) const {
  if (pointCount() >= 2) drawCircle(painter, getRect1());
  if (!isComplete()) return;
  drawCircle(painter, getRect2());
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintLabelRows(painter);
}

QRectF VxAnnulus::getRect1() const {
  if (pointCount() < 2) return QRectF(0, 0, 0, 0);
  return squareAround(getPt(0), distance(getPt(0), getPt(1)));
}

QRectF VxAnnulus::getRect2() const {
  if (!isComplete()) return QRectF(0, 0, 0, 0);
  return squareAround(getPt(0), distance(getPt(0), getPt(2)));
}
