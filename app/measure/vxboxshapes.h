// The box kinds: the rectangle and the ellipse, each drawn with two clicks
// at opposite corners P0 and P1 of an axis-parallel box B (in any order).
// The rectangle measures its length (across), width (down), perimeter and
// area; the ellipse inscribed in B its two axes, perimeter and area.
//
// Both share VxBoxShape: eight handles on the box (corners and edge
// middles, numbered from P0 as stored, so handle 0 is always on P0), the
// labels stacked above the middle of the top edge, and a hit band of about
// five pixels on either side of the outline, never the interior.
#ifndef NELVA_MEASURE_VXBOXSHAPES_H
#define NELVA_MEASURE_VXBOXSHAPES_H

#include <cmath>

#include "measure/vxshape.h"

class VxBoxShape : public VxShape {
 public:
  bool isMoved(const QPointF& p) override;
  // With both points: 0 (x0, y0), 1 (x0, ym), 2 (x0, y1), 3 (xm, y0),
  // 4 (xm, y1), 5 (x1, y0), 6 (x1, ym), 7 (x1, y1); none before.
  QList<QRectF> getResizeRects() override;
  QRectF getLabelUpdateRect() const override;
  QPointF getLabelRoot() const override;
  QRegion getUpdateRegion(int tolerance) const override;

 protected:
  VxBoxShape(eShapeType kind, QRegion::RegionType outline) : VxShape(kind), outline_(outline) {}
  VxBoxShape(const VxBoxShape* other) : VxShape(other), outline_(other->outline_) {}

  bool isComplete() const { return pointCount() == 2; }
  double boxWidth() const { return std::abs(getPt(1).x() - getPt(0).x()); }
  double boxHeight() const { return std::abs(getPt(1).y() - getPt(0).y()); }

 private:
  QRegion::RegionType outline_;
};

class VxRect : public VxBoxShape {
 public:
  VxRect();
  explicit VxRect(const VxRect* other) : VxBoxShape(other) {}
  VxShape* clone() const override { return new VxRect(this); }

  double getLength() const override;
  double getWidth() const override;
  QPointF getStartPt() const override;
  QPointF getEndPt() const override;
  double getPerimeter() const override;
  double getArea() const override;
  // Area, perimeter, width, length: those shown, from row 0 up.
  QList<LabelRow> labelRows() const override;
  void paintShapePrivate(QPainter& painter) const override;
};

class VxEllipse : public VxBoxShape {
 public:
  VxEllipse();
  explicit VxEllipse(const VxEllipse* other) : VxBoxShape(other) {}
  VxShape* clone() const override { return new VxEllipse(this); }

  double getLongAxis() const override;
  double getShortAxis() const override;
  // Ramanujan's second form with a correction toward 4a for flat ellipses;
  // 0 for coinciding points.
  double getPerimeter() const override;
  double getArea() const override;
  // The short axis in row 0 and the long one above it, when shown.
  QList<LabelRow> labelRows() const override;
  void paintShapePrivate(QPainter& painter) const override;
  // The two axes through the box's middle, dashed in the shape's pen.
  void drawAxis(QPainter& painter) const;
};

#endif  // NELVA_MEASURE_VXBOXSHAPES_H
