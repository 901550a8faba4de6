// The circle kinds.
//
// Single circles (VxRoundShape), which differ only in how the circle is
// placed: VxCircle (centre P0, then a rim point P1), Vx2PtCircle (the ends
// of a diameter) and Vx3PtCircle (three rim points; for collinear points,
// see vxshapegeometry.h, the centre is P0 and the diameter 0).  Each
// measures diameter, perimeter and area, draws an optional dashed diameter
// and has a centre handle that moves the whole circle while every other
// handle moves its point.
//
// Pairs of circles (VxCirclePair): VxTwoCircles (centre and rim point of
// each), Vx3PtTwoCircles (three rim points of each, the centres kept as its
// distance points D0 and D1) and VxAnnulus (one centre, a rim point on each
// circle).  They measure both diameters and the distance of the centres, or
// for the annulus the ring's width and area.
//
// Every kind is hit on a band of about five pixels around each circle it
// draws, never inside.
#ifndef NELVA_MEASURE_VXCIRCLESHAPES_H
#define NELVA_MEASURE_VXCIRCLESHAPES_H

#include "measure/vxshape.h"

class VxRoundShape : public VxShape {
 public:
  // The centre handle grabs the circle, as does the band around it; a
  // hidden or locked circle is grabbed by neither.
  bool isMoved(const QPointF& p) override;
  // A handle other than the centre handle (the first handle containing p
  // decides); never for a hidden or locked circle.
  bool isResized(const QPointF& p) const override;
  // The square of side d around the centre once complete.
  QRectF getDrawRect() const override;
  // One handle per point, then, where the centre is no point, the centre.
  QList<QRectF> getResizeRects() override;
  QRectF getLabelUpdateRect() const override;
  QRegion getUpdateRegion(int tolerance) const override;
  double getPerimeter() const override;
  double getArea() const override;
  // Area, perimeter, diameter: those shown, from row 0 up.
  QList<LabelRow> labelRows() const override;
  void paintShapePrivate(QPainter& painter) const override;
  // The dashed diameter from 2C - P to P, P the last point.
  void drawDiameter(QPainter& painter) const;
  // The square and the diameter, which for three points in a line is all
  // there is and reaches past them.
  QRectF outlineBounds() const override;

  // The centre C; (0, 0) while points are missing.
  virtual QPointF getCenter() const = 0;

 protected:
  VxRoundShape(eShapeType kind, int count, int centreHandle);
  VxRoundShape(const VxRoundShape* other);

  bool isComplete() const { return pointCount() >= count_; }
  // The ends of the dashed diameter.
  QPointF diameterStart() const { return 2 * getCenter() - getPt(count_ - 1); }
  QPointF diameterEnd() const { return getPt(count_ - 1); }

 private:
  int count_;         // the points that complete the circle
  int centreHandle_;  // the index of the centre's handle
};

class VxCircle : public VxRoundShape {
 public:
  VxCircle() : VxRoundShape(eCircle, 2, 0) {}
  explicit VxCircle(const VxCircle* other) : VxRoundShape(other) {}
  VxShape* clone() const override { return new VxCircle(this); }

  QPointF getLabelRoot() const override;
  double getDiameter() const override;
  QPointF getCenter() const override { return getPt(0); }
};

class Vx2PtCircle : public VxRoundShape {
 public:
  Vx2PtCircle() : VxRoundShape(e2PtCircle, 2, 2) {}
  explicit Vx2PtCircle(const Vx2PtCircle* other) : VxRoundShape(other) {}
  VxShape* clone() const override { return new Vx2PtCircle(this); }

  QPointF getLabelRoot() const override;
  double getDiameter() const override;
  QPointF getCenter() const override;
};

class Vx3PtCircle : public VxRoundShape {
 public:
  Vx3PtCircle() : VxRoundShape(e3PtCircle, 3, 3) {}
  explicit Vx3PtCircle(const Vx3PtCircle* other) : VxRoundShape(other) {}
  VxShape* clone() const override { return new Vx3PtCircle(this); }

  // Empty for collinear points (diameter 0).
  QRectF getDrawRect() const override;
  QPointF getLabelRoot() const override;
  // A collinear circle, with no square, is hit on its dashed diameter.
  QRegion getUpdateRegion(int tolerance) const override;
  double getDiameter() const override;
  QPointF getCenter() const override;
  // With two points, the chord while the third is placed.
  void paintShapePrivate(QPainter& painter) const override;
};

// Two circles and their labels.
class VxCirclePair : public VxShape {
 public:
  bool isMoved(const QPointF& p) override;
  QRectF getLabelUpdateRect() const override;
  // The bands around both circles (a circle without a square adds none)
  // and around the line between the centres.
  QRegion getUpdateRegion(int tolerance) const override;
  // The distance in row 0, then diameter 2 and diameter 1 above it; the
  // annulus shows only its diameters, 2 below 1.
  QList<LabelRow> labelRows() const override;

  // The squares bounding circle 1 and 2, empty while their points are
  // missing.
  virtual QRectF getRect1() const = 0;
  virtual QRectF getRect2() const = 0;

 protected:
  VxCirclePair(eShapeType kind, int count) : VxShape(kind), count_(count) {}
  VxCirclePair(const VxCirclePair* other) : VxShape(other), count_(other->count_) {}

  bool isComplete() const { return pointCount() >= count_; }
  // The centres' line the hit band follows; none by default.
  virtual bool centreLine(QPointF* from, QPointF* to) const;
  // The circle inscribed in a square that is not empty.
  static void drawCircle(QPainter& painter, const QRectF& square);
  // A dashed line in the shape's pen.
  static void drawDashed(QPainter& painter, const QPointF& from, const QPointF& to);

 private:
  int count_;
};

class VxTwoCircles : public VxCirclePair {
 public:
  VxTwoCircles();
  explicit VxTwoCircles(const VxTwoCircles* other) : VxCirclePair(other) {}
  VxShape* clone() const override { return new VxTwoCircles(this); }

  QRectF getDrawRect() const override;
  QPointF getLabelRoot() const override;
  // Twice each radius.
  double getDiameter() const override;
  double getDiameter2() const override;
  double getDistance() const override;
  void paintShapePrivate(QPainter& painter) const override;
  QRectF getRect1() const override;
  QRectF getRect2() const override;

 protected:
  bool centreLine(QPointF* from, QPointF* to) const override;
};

class Vx3PtTwoCircles : public VxCirclePair {
 public:
  Vx3PtTwoCircles();
  explicit Vx3PtTwoCircles(const Vx3PtTwoCircles* other) : VxCirclePair(other) {}
  VxShape* clone() const override { return new Vx3PtTwoCircles(this); }

  // Points 0 to 5 as drawn; with six points, 6 and 7 move circle 1 or 2
  // whole (its centre to p, kept inside the image).
  void setPt(int i, const QPointF& p) override;
  QRectF getDrawRect() const override;
  // One handle per point, then one per centre.
  QList<QRectF> getResizeRects() override;
  QPointF getLabelRoot() const override;
  // D0 = C1 from three points on, D1 = C2 with six.
  void updateDistPts() override;
  double getDiameter() const override;
  double getDiameter2() const override;
  double getDistance() const override;
  void paintShapePrivate(QPainter& painter) const override;
  QRectF getRect1() const override;
  QRectF getRect2() const override;

  // The centres; (0, 0) while their points are missing.
  QPointF getCenter1() const;
  QPointF getCenter2() const;

 protected:
  bool centreLine(QPointF* from, QPointF* to) const override;
};

class VxAnnulus : public VxCirclePair {
 public:
  VxAnnulus();
  explicit VxAnnulus(const VxAnnulus* other) : VxCirclePair(other) {}
  VxShape* clone() const override { return new VxAnnulus(this); }

  QRectF getDrawRect() const override;
  QPointF getLabelRoot() const override;
  double getDiameter() const override;
  double getDiameter2() const override;
  // The ring's area.
  double getArea() const override;
  // The ring's width.
  double getDistance() const override;
  void paintShapePrivate(QPainter& painter) const override;
  QRectF getRect1() const override;
  QRectF getRect2() const override;
};

#endif  // NELVA_MEASURE_VXCIRCLESHAPES_H
