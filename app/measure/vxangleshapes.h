// The angle kinds: the three-point angle, measured at a vertex P1 between
// the arms to P0 and P2, and the four-point angle, measured between the
// directed lines P0P1 and P2P3, which also shows where their extensions
// meet.  Both show one label, the angle in degrees.
//
// The angle is computed from the arms' (lines') direction vectors as
// atan2(|u x w|, u . w): the interior angle of the law of cosines, without
// its cancellation, so straight arms and parallel lines read 0 or 180 and
// never NaN.  An arm or a line of no length has no angle (-1): no label and
// no arc.
//
// Directions are measured counter-clockwise on screen (image y grows
// downward) from the positive x axis, in degrees.  The arcs are drawn on
// the 40 x 40 square around the vertex or the node, in sixteenths of a
// degree truncated toward zero, dashed in the shape's pen.
#ifndef NELVA_MEASURE_VXANGLESHAPES_H
#define NELVA_MEASURE_VXANGLESHAPES_H

#include <QLineF>

#include "measure/vxshape.h"

// An arc as QPainter::drawArc takes it.
struct AngleArc {
  QRectF rect;
  int start = 0;  // sixteenths of a degree
  int span = 0;
};

// Shared by both kinds: one angle label above the anchor.
class VxAngleShape : public VxShape {
 public:
  QRectF getLabelUpdateRect() const override { return labelRowsRect(); }
  // The angle, once the points are complete, it exists and it is shown.
  QList<LabelRow> labelRows() const override;

 protected:
  using VxShape::VxShape;
  virtual bool isComplete() const = 0;
  // The interior angle between u and w in degrees; -1 when either is null.
  static double angleBetween(const QPointF& u, const QPointF& w);
  void paintAngleLabel(QPainter& painter) const;
};

class VxAngle : public VxAngleShape {
 public:
  VxAngle();
  explicit VxAngle(const VxAngle* other) : VxAngleShape(other) {}
  VxShape* clone() const override { return new VxAngle(this); }

  bool isMoved(const QPointF& p) override;
  QPointF getLabelRoot() const override;
  // The bands of the arms drawn so far; never the arc.
  QRegion getUpdateRegion(int tolerance) const override;
  // 0 to 180 degrees at the vertex, -1 without it.
  double getAngle() const override;
  void paintShapePrivate(QPainter& painter) const override;
  // The arms and the arc's square.
  QRectF outlineBounds() const override;

  // The direction of p seen from q, 0 up to 360.
  static double calcAngle(const QPointF& p, const QPointF& q);
  // The arc over the smaller opening between the arms; false without an
  // angle.
  bool auxArc(AngleArc* arc) const;

 protected:
  bool isComplete() const override { return pointCount() == 3; }
};

// What the four-point angle draws besides its two arrows.
struct AngleConstruction {
  QList<QLineF> dashed;  // from the node to a line that does not reach it
  bool hasArc = false;
  AngleArc arc;
  bool hasExtension = false;
  QLineF extension;  // 80 pixels beyond the node along a reversed line
};

class Vx4PtAngle : public VxAngleShape {
 public:
  Vx4PtAngle();
  explicit Vx4PtAngle(const Vx4PtAngle* other) : VxAngleShape(other) {}
  VxShape* clone() const override { return new Vx4PtAngle(this); }

  bool isMoved(const QPointF& p) override;
  QPointF getLabelRoot() const override;
  // The lines' bands and, when they meet, the bands from the node to P0
  // and to P2.
  QRegion getUpdateRegion(int tolerance) const override;
  // 0 to 180 degrees between the directed lines, -1 without them.
  double getAngle() const override;
  void paintShapePrivate(QPainter& painter) const override;
  // The arrows with their heads and the construction around the node.
  QRectF outlineBounds() const override;

  // The line through a and b as A x + B y + C = 0.
  struct Line {
    double a, b, c;
  };
  static Line getPara(const QPointF& a, const QPointF& b);
  // Where the infinite lines meet; (0, 0) for none (fewer than four
  // points, parallel lines, a node more than 1,000,000 pixels out), so a
  // node on the image origin counts as none.
  QPointF getNode() const;
  // Whether n lies within the segment's extent along x (along y for a
  // vertical segment).
  static bool nodeOnLine(const QPointF& n, const QPointF& a, const QPointF& b);
  // The wing ends of a small arrow head at q for the stroke from p.
  static void calArrowPt(const QPointF& p, const QPointF& q, QPointF* w0, QPointF* w1);
  // The direction of p seen from q, above 0 up to 360.
  static double calcAngle(const QPointF& p, const QPointF& q);
  // The dashed lines, arc and extension at the node; empty without one.
  AngleConstruction construction() const;

 protected:
  bool isComplete() const override { return pointCount() == 4; }

 private:
  // The arc at n from the direction of e1 to that of e2, and the extension
  // toward the target when there is one.
  static void drawAuxLine(const QPointF& n, const QPointF& e1, const QPointF& e2,
                          const QPointF* target, AngleConstruction* out);
};

#endif  // NELVA_MEASURE_VXANGLESHAPES_H
