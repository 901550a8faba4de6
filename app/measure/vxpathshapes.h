// The kinds with a free number of points P0 ... P(n-1): the polygon, a
// closed outline measuring perimeter and area, and the curve, a freehand
// open line measuring its length.  Both count as complete from two points.
//
// They share VxPathShape: the labels stacked above P0 and the hit band of
// about five pixels around every segment of the closed outline, the curve's
// chord from its last point back to P0 included.  A curve drawn by hand
// holds hundreds of points, so the hit test asks only the segments whose
// band can hold the point; the answer is that of the whole region.
//
// A file may bring a path of up to kMostPoints points.  Its painting costs
// what shows: the outline is cut into pieces of kPieceSegments segments
// whose bounds are kept with the measured values (made again after the
// points change, when the shape is prepared for a paint), and a piece
// outside the painted area is not drawn.  A polygon of one piece is drawn
// whole; a longer one draws each piece as an open line, so its dashes
// begin again at each piece.  A curve draws its segments one by one, as
// ever, each only where it can show.  The pixels where the outline shows
// are those of drawing every piece.
#ifndef NELVA_MEASURE_VXPATHSHAPES_H
#define NELVA_MEASURE_VXPATHSHAPES_H

#include <QVector>

#include "measure/vxshape.h"

class VxPathShape : public VxShape {
 public:
  // The most points a path holds.  A curve drawn by hand gains a point a
  // mouse move: a million is a quarter of an hour of drawing at a thousand
  // moves a second.  A point beyond it is not taken.
  static constexpr int kMostPoints = 1000000;
  // The segments of a piece of the painted outline.
  static constexpr int kPieceSegments = 4096;

  bool isMoved(const QPointF& p) override;
  void setPt(int i, const QPointF& p) override;
  QRectF getLabelUpdateRect() const override;
  QPointF getLabelRoot() const override;
  QRegion getUpdateRegion(int tolerance) const override;
  // Also makes the pieces and measured values current.
  void preparePaint() override;

 protected:
  using VxShape::VxShape;
  bool isComplete() const { return pointCount() >= 2; }
  bool hits(const QPoint& p) override;
  // The ends of segment i of the closed outline (the last one closes it).
  QPointF segmentStart(int i) const { return getPt(i); }
  QPointF segmentEnd(int i) const { return getPt((i + 1) % pointCount()); }
  // The length of the open line through the points, and of the closed
  // outline; twice the shoelace sum, signed.
  double openLength() const;
  double closedLength() const;
  double twiceSignedArea() const;
  // Draws the closed outline (a polygon) or the open line (a curve) with
  // the painter's pen, the pieces outside the paint area left out.
  void paintOutline(QPainter& painter, bool closed) const;

 private:
  // What the shape derives from its points for painting and its labels,
  // valid while pointEdits() is `edits`.
  struct Derived {
    quint64 edits = ~quint64(0);
    QVector<QRectF> pieces;  // the bounds of each piece's points
    double openLength = 0;
    double closingLength = 0;
    double twiceSignedArea = 0;
  };
  bool derivedIsCurrent() const { return derived_.edits == pointEdits(); }
  QRectF pieceBounds(int first, int end) const;

  Derived derived_;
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
  // The base's handles, one a point; those of a paint are tested and drawn
  // from the points themselves, not kept apart.
  QList<QRectF> getResizeRects() override;
  int getResizeHandleIndex(const QPointF& p) const override;

 protected:
  void prepareHandles() override;
  void paintHandles(QPainter& painter, const QRectF& reach) const override;

 private:
  // A handle around the origin, at the zoom of the last paint.
  QRectF handle_;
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
