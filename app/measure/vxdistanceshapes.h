// The distance kinds, which relate lines to each other:
// - the parallel: the first line P0P1, a second line P2P3 kept parallel to
//   it; the distance from the first line's midpoint D0 to its foot D1 on
//   the second line;
// - the two parallels: two pairs of parallel lines (P0P1, P2P3 and P4P5,
//   P6P7, all parallel to the first), each summed up by its centre line
//   (E0E1, E2E3); the distance from the middle of centre line A to its foot
//   on centre line B;
// - the perpendicular: the line P0P1 and a point P2; the distance from P2
//   to its foot D0 on the line;
// - the four-point perpendicular: the first line P0P1 and a second line
//   P2P3 kept perpendicular to it; both lengths.
//
// The constrained points are projections: a point that must stay on a line
// through q with direction d becomes q + ((p - q) . d / d . d) d.  A first
// line with |x0 - x1| < 1e-6 counts as vertical (|y0 - y1| < 1e-6 as
// horizontal for the perpendicular's direction), so its parallels and
// perpendiculars are exactly vertical (horizontal).  Drawn points are set
// through setPt, which applies the constraints; the restores of undo set
// the points as they were.
#ifndef NELVA_MEASURE_VXDISTANCESHAPES_H
#define NELVA_MEASURE_VXDISTANCESHAPES_H

#include <QLineF>

#include "measure/vxshape.h"

// What the four kinds share: completeness, one label row set, the label
// step and the projection onto the first line's direction.
class VxDistanceShape : public VxShape {
 public:
  bool isMoved(const QPointF& p) override;
  // A point with an anchor stays on the line through the anchor along
  // directionOf; on a complete shape any other point slides along the
  // line through itself in that direction; while drawing, points without
  // an anchor are free.
  void setPt(int i, const QPointF& p) override;
  QRectF getLabelUpdateRect() const override { return labelRowsRect(); }
  // The distance, once complete and when shown.
  QList<LabelRow> labelRows() const override;

 protected:
  VxDistanceShape(eShapeType kind, int points, int labels);
  VxDistanceShape(const VxDistanceShape* other) : VxShape(other), completeAt_(other->completeAt_) {}

  bool isComplete() const { return pointCount() == completeAt_; }
  // Whether setPt may set point i: an existing one or the next, never
  // beyond the kind's points (a layer record may claim more).
  bool acceptsPoint(int i) const { return i >= 0 && i <= pointCount() && i < completeAt_; }
  // The point whose line point i keeps to, -1 for none; and that line's
  // direction (by default the first line's).
  virtual int anchorOf(int) const { return -1; }
  virtual QPointF directionOf(int) const { return alongFirst(); }
  // The first line's direction ((0, 1) for a vertical one) and the
  // direction across it ((0, 1) for a horizontal one).
  QPointF alongFirst() const;
  QPointF acrossFirst() const;
  // The foot of p on the line through q with direction d.
  static QPointF foot(const QPointF& p, const QPointF& q, const QPointF& d);
  static QLineF line(const QPointF& a, const QPointF& b) { return QLineF(a, b); }
  // Dashed, in a copy of the painter's pen.
  static void paintDashed(QPainter& painter, const QList<QLineF>& lines);
  // Antialiasing off, then the label rows.
  void paintLabelStep(QPainter& painter) const;

 private:
  int completeAt_;
};

class VxParallel : public VxDistanceShape {
 public:
  VxParallel();
  explicit VxParallel(const VxParallel* other) : VxDistanceShape(other) {}
  VxShape* clone() const override { return new VxParallel(this); }

  QPointF getLabelRoot() const override;
  QRegion getUpdateRegion(int tolerance) const override;
  // D0, the first line's midpoint, and D1, its foot on the second line.
  void updateDistPts() override;
  double getDistance() const override;
  void paintShapePrivate(QPainter& painter) const override;

 protected:
  // P3 stays on the parallel through P2; on a complete shape P0 to P2
  // slide along their own lines.
  int anchorOf(int i) const override;
};

class VxTwoParallels : public VxDistanceShape {
 public:
  VxTwoParallels();
  explicit VxTwoParallels(const VxTwoParallels* other) : VxDistanceShape(other) {}
  VxShape* clone() const override { return new VxTwoParallels(this); }

  QPointF getLabelRoot() const override;
  // The lines, the centre lines as drawn and the perpendicular.
  QRegion getUpdateRegion(int tolerance) const override;
  // The centre lines: E0E1 of pair A from four points, E2E3 of pair B
  // with eight.  Each pairs the ends so that it does not cross itself.
  void updateExternShape() override;
  // D0, the middle of centre line A, and D1, its foot on centre line B.
  void updateDistPts() override;
  double getDistance() const override;
  void paintShapePrivate(QPainter& painter) const override;

 protected:
  // P3, P5 and P7 stay on the parallels through P2, P4 and P6; on a
  // complete shape P0, P1, P2, P4 and P6 slide along their own lines.
  int anchorOf(int i) const override;
};

class VxVertical : public VxDistanceShape {
 public:
  VxVertical();
  explicit VxVertical(const VxVertical* other) : VxDistanceShape(other) {}
  VxShape* clone() const override { return new VxVertical(this); }

  // Every point moves freely; the foot follows.
  void setPt(int i, const QPointF& p) override;
  QPointF getLabelRoot() const override;
  QRegion getUpdateRegion(int tolerance) const override;
  // D0, the foot of P2 on the line, and D1, a copy of P2.
  void updateDistPts() override;
  double getDistance() const override;
  void paintShapePrivate(QPainter& painter) const override;
};

class Vx4PtVertical : public VxDistanceShape {
 public:
  Vx4PtVertical();
  explicit Vx4PtVertical(const Vx4PtVertical* other) : VxDistanceShape(other) {}
  VxShape* clone() const override { return new Vx4PtVertical(this); }

  QPointF getLabelRoot() const override;
  QRegion getUpdateRegion(int tolerance) const override;
  // |P0P1| and |P2P3|, the drawn segments.
  double getLength() const override;
  double getLength2() const override;
  // D0, the foot of P2 on the first line.
  void updateDistPts() override;
  // The second length in row 0, the first above it.
  QList<LabelRow> labelRows() const override;
  void paintShapePrivate(QPainter& painter) const override;

 protected:
  // P3 stays on the perpendicular through P2; on a complete shape P0 and
  // P1 slide along the first line, P2 along the second.
  int anchorOf(int i) const override;
  QPointF directionOf(int i) const override;
};

#endif  // NELVA_MEASURE_VXDISTANCESHAPES_H
