// The three- and four-point angles: values, hit bands, arcs, the node of
// two lines and what is drawn around it.
#include "measure/vxangleshapes.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "measure/vxshapegeometry.h"

using vxgeom::kPi;

namespace {

// Measures the angle between two arms or two directed lines and builds the arcs and helper lines
// drawn with it. Each getAngle hands direction vectors to angleBetween, and its -1 for a missing
// angle keeps the label away. Painting draws the strokes, asks auxArc or construction for the rest
// and ends with the label. The outline bounds take their geometry from the same two methods, so
// they follow what is painted. Everything is computed in image coordinates; the shared m_offset is
// added only when drawing.
constexpr double kTwoPi = 6.2831852;

QRectF arcSquare(const QPointF& centre) { return vxgeom::squareAround(centre, 20); }

void drawDashed(QPainter& painter, const QLineF& line) {
  painter.drawLine(line.translated(VxShape::m_offset));
}

void drawArc(QPainter& painter, const AngleArc& arc) {
  painter.drawArc(arc.rect.translated(VxShape::m_offset), arc.start, arc.span);
}

}  // namespace

// VxAngleShape

QList<LabelRow> VxAngleShape::labelRows() const {
  // An angle of exactly 0 is a valid reading and keeps its label; only a negative one means that
  // there is none.
  if (!isComplete() || !showsLabel(eLabelBitAngle) || getAngle() < 0) return {};
  return {{eLabelAngle}};
}

double VxAngleShape::angleBetween(const QPointF& u, const QPointF& w) {
  // atan2(0, 0) yields 0, so without this test an arm of no length would read as a real angle of 0
  // degrees.
  if ((u.x() == 0 && u.y() == 0) || (w.x() == 0 && w.y() == 0)) return -1;
  const double cross = u.x() * w.y() - u.y() * w.x();
  const double dot = u.x() * w.x() + u.y() * w.y();
  // Taking the cross product's absolute value drops the side on which w lies, so the result stays
  // within 0 to 180. For u = (1, 0) and w = (0, 1) or (0, -1), the cross product is 1 or -1 and
  // the dot product 0: both give 90.
  const double angle = std::atan2(std::abs(cross), dot) / kPi * 180;
  return std::isfinite(angle) ? angle : -1;
}

void VxAngleShape::paintAngleLabel(QPainter& painter) const {
  // The hint is left off on the painter, and both paint methods call this after their strokes.
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintLabelRows(painter);
}

// VxAngle

VxAngle::VxAngle() : VxAngleShape(eAngle) { setLabelSets(eLabelBitAngle, eLabelBitAngle); }

bool VxAngle::isMoved(const QPointF& p) { return isComplete() && VxShape::isMoved(p); }

QPointF VxAngle::getLabelRoot() const { return isComplete() ? getPt(1) : QPointF(0, 0); }

QRegion VxAngle::getUpdateRegion(int tolerance) const {
  QRegion region;
  // While the shape is being drawn the region grows arm by arm, so two points already give the
  // first band.
  if (pointCount() >= 2) region += lineRegion(getPt(0), getPt(1), tolerance);
  if (pointCount() >= 3) region += lineRegion(getPt(2), getPt(1), tolerance);
  return region;
}

double VxAngle::getAngle() const {
  if (pointCount() < 3) return -1;
  return angleBetween(getPt(0) - getPt(1), getPt(2) - getPt(1));
}

double VxAngle::calcAngle(const QPointF& p, const QPointF& q) {
  // Equal x would divide by zero below. Coinciding points fall in here too and give 90.
  if (p.x() == q.x()) return p.y() > q.y() ? 270 : 90;
  const double e = std::atan(-(p.y() - q.y()) / (p.x() - q.x())) / kPi * 180;
  // atan covers only the right half plane, so points to the left are turned by 180 and those at
  // the lower right by 360. Seen from (0, 0), the point (-10, 10) gives 45 + 180 = 225 and (10,
  // 10) gives -45 + 360 = 315.
  if (p.x() < q.x()) return e + 180;
  return p.y() > q.y() ? e + 360 : e;
}

bool VxAngle::auxArc(AngleArc* arc) const {
  const double angle = getAngle();
  // A valid angle also means that both arms have a length, so the directions below are never taken
  // between coinciding points.
  if (!isComplete() || angle < 0) return false;
  const QPointF vertex = getPt(1);
  const double b = calcAngle(getPt(0), vertex);
  const double c = calcAngle(getPt(2), vertex);
  // The arc covers the smaller opening: clockwise across 0 when the
  // directions lie more than half a turn apart.
  double span = angle;
  // With directions of 10 and 350 degrees the opening is 20: the arc starts at 10, the smaller
  // one, and runs -20 to end at -10, which is 350.
  if ((c > b && c - b > 180) || (b > c && b - c > 180)) span = -span;
  arc->rect = arcSquare(vertex);
  arc->start = int(16 * std::min(b, c));
  arc->span = int(16 * span);
  return true;
}

void VxAngle::paintShapePrivate(QPainter& painter) const {
  if (pointCount() < 2) return;
  painter.drawLine(getPt(0) + m_offset, getPt(1) + m_offset);
  if (!isComplete()) return;
  painter.drawLine(getPt(1) + m_offset, getPt(2) + m_offset);
  AngleArc arc;
  if (auxArc(&arc)) {
    painter.save();
    QPen dashed = painter.pen();
    dashed.setStyle(Qt::DashLine);
    painter.setPen(dashed);
    drawArc(painter, arc);
    painter.restore();
  }
  paintAngleLabel(painter);
}

QRectF VxAngle::outlineBounds() const {
  vxgeom::Extent bounds;
  bounds.add(VxAngleShape::outlineBounds());
  AngleArc arc;
  // The whole square counts, although the arc fills only part of it.
  if (auxArc(&arc)) bounds.add(arc.rect);
  return bounds.rect();
}

// Vx4PtAngle

Vx4PtAngle::Vx4PtAngle() : VxAngleShape(e4PtAngle) { setLabelSets(eLabelBitAngle, eLabelBitAngle); }

bool Vx4PtAngle::isMoved(const QPointF& p) { return isComplete() && VxShape::isMoved(p); }

QPointF Vx4PtAngle::getLabelRoot() const { return isComplete() ? getPt(0) : QPointF(0, 0); }

QRegion Vx4PtAngle::getUpdateRegion(int tolerance) const {
  QRegion region;
  if (pointCount() < 2) return region;
  region += lineRegion(getPt(0), getPt(1), tolerance);
  if (!isComplete()) return region;
  region += lineRegion(getPt(2), getPt(3), tolerance);
  const QPointF node = getNode();
  // Null stands for no node; without this test the bands would run to the image origin.
  if (!node.isNull()) {
    region += lineRegion(node, getPt(0), tolerance);
    region += lineRegion(node, getPt(2), tolerance);
  }
  return region;
}

double Vx4PtAngle::getAngle() const {
  if (!isComplete()) return -1;
  return angleBetween(getPt(1) - getPt(0), getPt(3) - getPt(2));
}

Vx4PtAngle::Line Vx4PtAngle::getPara(const QPointF& a, const QPointF& b) {
  // For (20, -5) and (20, 5) this gives 10, 0 and -200, which is 10x - 200 = 0, or x = 20. Two
  // equal points give all zeros, and thus a zero determinant in getNode.
  return {b.y() - a.y(), a.x() - b.x(), b.x() * a.y() - b.y() * a.x()};
}

QPointF Vx4PtAngle::getNode() const {
  if (!isComplete()) return QPointF(0, 0);
  const Line l1 = getPara(getPt(0), getPt(1));
  const Line l2 = getPara(getPt(2), getPt(3));
  const double det = l1.a * l2.b - l2.a * l1.b;
  // The negated comparison also catches a NaN determinant, which a plain "less than" would let
  // through.
  if (!(std::abs(det) >= 1e-6)) return QPointF(0, 0);
  // Cramer's rule. The x axis through (0, 0) and (10, 0) has the coefficients 0, -10, 0; with the
  // line x = 20 above, det is 100 and the node is (2000 / 100, 0) = (20, 0).
  const QPointF node((l1.b * l2.c - l2.b * l1.c) / det, (l2.a * l1.c - l1.a * l2.c) / det);
  // Nearly parallel lines meet far beyond any image, where no band or
  // dashed line can be built: they count as not meeting.
  if (!(std::abs(node.x()) <= vxgeom::kFarthestCentre) ||
      !(std::abs(node.y()) <= vxgeom::kFarthestCentre))
    return QPointF(0, 0);
  return node;
}

bool Vx4PtAngle::nodeOnLine(const QPointF& n, const QPointF& a, const QPointF& b) {
  // One axis is enough because n already lies on the infinite line through a and b. Both ends
  // count as inside.
  if (a.x() != b.x()) return n.x() >= std::min(a.x(), b.x()) && n.x() <= std::max(a.x(), b.x());
  return n.y() >= std::min(a.y(), b.y()) && n.y() <= std::max(a.y(), b.y());
}

void Vx4PtAngle::calArrowPt(const QPointF& p, const QPointF& q, QPointF* w0, QPointF* w1) {
  // The arrow shape's head at a third of its size.
  vxgeom::arrowWings(p, q, 8, 5.28, w0, w1);
}

double Vx4PtAngle::calcAngle(const QPointF& p, const QPointF& q) {
  if (p.x() == q.x()) return p.y() > q.y() ? 270 : 90;
  const double theta = std::atan((q.y() - p.y()) / (q.x() - p.x()));
  double c = 0;
  if (p.x() < q.x()) {
    c = kPi;
  } else if (theta < 0) {
    c = kTwoPi;
  }
  // theta grows clockwise on screen, hence the subtraction from 360. A point straight to the right
  // gives 360 here, where VxAngle::calcAngle gives 0.
  return 360 - (c + theta) / kPi * 180;
}

void Vx4PtAngle::drawAuxLine(const QPointF& n, const QPointF& e1, const QPointF& e2,
                             const QPointF* target, AngleConstruction* out) {
  const double a1 = calcAngle(e1, n);
  double span = calcAngle(e2, n) - a1;
  // Both directions lie within one turn, so a single correction brings the span to the shorter way
  // round. From 350 to 10 the difference is -340, which becomes 20.
  if (span > 180) {
    span -= 360;
  } else if (span < -180) {
    span += 360;
  }
  out->hasArc = true;
  out->arc = {arcSquare(n), int(16 * a1), int(16 * span)};
  if (!target || target->x() == n.x()) return;
  const double phi = std::atan((target->y() - n.y()) / (target->x() - n.x()));
  const QPointF reach = 80 * QPointF(std::cos(phi), std::sin(phi));
  out->hasExtension = true;
  // phi lies between -90 and 90 degrees, so reach points toward larger x and is subtracted for a
  // target on the left.
  out->extension = QLineF(n, target->x() > n.x() ? n + reach : n - reach);
}

AngleConstruction Vx4PtAngle::construction() const {
  AngleConstruction out;
  const QPointF node = getNode();
  if (node.isNull()) return out;
  const QPointF p0 = getPt(0), p1 = getPt(1), p2 = getPt(2), p3 = getPt(3);
  // A line that does not reach the node is dashed to its end nearer in x;
  // it is reversed when that end is its second point.
  const auto reaches = [&](const QPointF& a, const QPointF& b, bool* reversed) {
    *reversed = false;
    if (nodeOnLine(node, a, b)) return;
    *reversed = std::abs(b.x() - node.x()) < std::abs(a.x() - node.x());
    out.dashed << QLineF(node, *reversed ? b : a);
  };
  bool firstReversed = false, secondReversed = false;
  reaches(p0, p1, &firstReversed);
  reaches(p2, p3, &secondReversed);
  // With neither line reversed, the node sees P1 and P3 in the lines' own directions. With both
  // reversed it sees both backwards, and the opposite opening has the same size.
  if (firstReversed == secondReversed) {
    drawAuxLine(node, p1, p3, nullptr, &out);
  } else if (firstReversed) {
    // A single reversed line would show the supplement of the measured angle, so its direction is
    // carried on past the node. With P0 = (0, 0), P1 = (10, 0) and the node at (20, 0), P1 lies to
    // the left, but along = (30, 0) lies to the right as the line runs.
    const QPointF along = node + (p1 - p0);
    drawAuxLine(node, along, p3, &along, &out);
  } else {
    const QPointF along = node + (p3 - p2);
    drawAuxLine(node, p1, along, &along, &out);
  }
  return out;
}

QRectF Vx4PtAngle::outlineBounds() const {
  vxgeom::Extent bounds;
  bounds.add(VxAngleShape::outlineBounds());
  // Steps over the arrow tips P1 and P3, so a third point without its partner adds no head.
  for (int i = 1; i < pointCount(); i += 2) {
    QPointF w0, w1;
    calArrowPt(getPt(i - 1), getPt(i), &w0, &w1);
    bounds.add(w0).add(w1);
  }
  if (!isComplete()) return bounds.rect();
  const AngleConstruction aux = construction();
  for (const QLineF& line : aux.dashed) bounds.add(line.p1()).add(line.p2());
  if (aux.hasArc) bounds.add(aux.arc.rect);
  if (aux.hasExtension) bounds.add(aux.extension.p1()).add(aux.extension.p2());
  return bounds.rect();
}

void Vx4PtAngle::paintShapePrivate(QPainter& painter) const {
  if (pointCount() < 2) return;
  const auto arrow = [&painter](const QPointF& from, const QPointF& to) {
    QPointF w0, w1;
    calArrowPt(from, to, &w0, &w1);
    painter.drawLine(from + m_offset, to + m_offset);
    painter.drawLine(to + m_offset, w0 + m_offset);
    painter.drawLine(to + m_offset, w1 + m_offset);
  };
  arrow(getPt(0), getPt(1));
  if (!isComplete()) return;
  arrow(getPt(2), getPt(3));
  const AngleConstruction aux = construction();
  // construction sets the arc whenever there is a node, so without one the dashed lines and the
  // extension are absent too.
  if (aux.hasArc) {
    painter.save();
    QPen dashed = getPen();
    dashed.setStyle(Qt::DashLine);
    painter.setPen(dashed);
    for (const QLineF& line : aux.dashed) drawDashed(painter, line);
    drawArc(painter, aux.arc);
    if (aux.hasExtension) drawDashed(painter, aux.extension);
    painter.restore();
  }
  paintAngleLabel(painter);
}
