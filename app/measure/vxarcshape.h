// The arc: a circular arc from P0 through P1 to P2, measuring its
// diameter, the angle it sweeps (degrees) and its length along the arc.
//
// The circle is the one through the three points (vxshapegeometry.h).
// Three collinear points make no arc: the shape then has no values and no
// labels and is drawn and hit as the line P0-P1-P2.  The hit region of an
// arc is a chain of about one small square per degree, which the hit test
// asks square by square.
#ifndef NELVA_MEASURE_VXARCSHAPE_H
#define NELVA_MEASURE_VXARCSHAPE_H

#include <QLineF>

#include "measure/vxshape.h"
#include "measure/vxshapegeometry.h"

class VxArc : public VxShape {
 public:
  VxArc();
  explicit VxArc(const VxArc* other) : VxShape(other) {}
  VxShape* clone() const override { return new VxArc(this); }

  bool isMoved(const QPointF& p) override;
  // The arc's bounding box; the points' box while it is drawn or straight.
  QRectF getDrawRect() const override;
  QRectF getLabelUpdateRect() const override;
  QPointF getLabelRoot() const override;
  QRegion getUpdateRegion(int tolerance) const override;
  double getLength() const override;
  double getAngle() const override;
  double getDiameter() const override;
  // Length, angle, diameter: those shown, from row 0 up.
  QList<LabelRow> labelRows() const override;
  void paintShapePrivate(QPainter& painter) const override;

  // Whether the three points make an arc.
  bool isArc() const;
  // The centre of the circle through the points: P0 when they are
  // collinear, (0, 0) for a missing point.
  QPointF getCenter() const;
  vxgeom::ArcSpan getAng() const;
  double getRadius() const;
  // The rectangle the painter's arc is drawn in.
  QRectF getPaintRect() const;

 protected:
  bool hits(const QPoint& p) override;

 private:
  bool isComplete() const { return pointCount() == 3; }
  // The segments the shape is hit on when it is no arc.
  QList<QLineF> straightPieces() const;
};

#endif  // NELVA_MEASURE_VXARCSHAPE_H
