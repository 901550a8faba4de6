// The kinds with a free number of points P0 ... P(n-1): the polygon, a
// closed outline measuring perimeter and area, and the curve, a freehand
// open line measuring its length.  Both count as complete from two points.
//
// They share VxPathShape: the labels stacked above P0 and the hit band of
// about five pixels around every segment of the closed outline, the curve's
// chord from its last point back to P0 included.  A curve drawn by hand
// holds hundreds of points, so the hit test asks only the segments whose
// band can hold the point; the answer is that of the whole region.
#ifndef NELVA_MEASURE_VXPATHSHAPES_H
#define NELVA_MEASURE_VXPATHSHAPES_H

#include "measure/vxshape.h"

class VxPathShape : public VxShape {
 public:
  bool isMoved(const QPointF& p) override;
  QRectF getLabelUpdateRect() const override;
  QPointF getLabelRoot() const override;
  QRegion getUpdateRegion(int tolerance) const override;

 protected:
  using VxShape::VxShape;
  bool isComplete() const { return pointCount() >= 2; }
  bool hits(const QPoint& p) override;
  // The ends of segment i of the closed outline (the last one closes it).
  QPointF segmentStart(int i) const { return getPt(i); }
  QPointF segmentEnd(int i) const { return getPt((i + 1) % pointCount()); }
};

class VxPolygon : public VxPathShape {
 public:
  VxPolygon();
  explicit VxPolygon(const VxPolygon* other) : VxPathShape(other) {}
  VxShape* clone() const override { return new VxPolygon(this); }

  double getPerimeter() const override;
  // The shoelace sum's absolute value: the lobes of a crossing outline
  // cancel.
  double getArea() const override;
  // The area in row 0, the perimeter above it, when shown.
  QList<LabelRow> labelRows() const override;
  void paintShapePrivate(QPainter& painter) const override;
};

class VxCurve : public VxPathShape {
 public:
  VxCurve();
  explicit VxCurve(const VxCurve* other) : VxPathShape(other) {}
  VxShape* clone() const override { return new VxCurve(this); }

  // Its handles show in the focus frame but are never dragged.
  bool isResized(const QPointF&) const override { return false; }
  // One handle on P0 and one on the last point.
  QList<QRectF> getResizeRects() override;
  // Along the open line; 0 below two points.
  double getLength() const override;
  QList<LabelRow> labelRows() const override;
  // The open line and, keeping antialiasing, its length label.
  void paintShapePrivate(QPainter& painter) const override;
};

#endif  // NELVA_MEASURE_VXPATHSHAPES_H
