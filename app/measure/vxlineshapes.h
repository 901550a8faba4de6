// The straight-line shapes: the line, the horizontal and vertical lines and
// the arrow, which measure the length between their two points P0 and P1,
// and the two cross lines, plain lines that move only across their own
// direction.
//
// The four measuring kinds share VxSegment: length, start and end points,
// the label above the midpoint, the hit band around P0P1 and the drawing of
// the line and its length label; the horizontal and vertical lines share
// VxAxisLine, the cross lines VxCrossLine.  The horizontal (vertical) line
// keeps both points on one row (column) when a single point is set; only
// whole-shape moves, flips and the restores of undo change that row.  The
// arrow keeps the ends of its head wings as its two external points.
#ifndef NELVA_MEASURE_VXLINESHAPES_H
#define NELVA_MEASURE_VXLINESHAPES_H

#include "measure/vxshape.h"

// A two-point segment that measures its length.
class VxSegment : public VxShape {
 public:
  double getLength() const override;
  QPointF getStartPt() const override;
  QPointF getEndPt() const override;
  QPointF getLabelRoot() const override;
  QRectF getLabelUpdateRect() const override;
  QRegion getUpdateRegion(int tolerance) const override;
  void paintShapePrivate(QPainter& painter) const override;
  // The length, once both points exist and when it is shown.
  QList<LabelRow> labelRows() const override;

 protected:
  explicit VxSegment(eShapeType kind);
  explicit VxSegment(const VxSegment* other) : VxShape(other) {}

  bool isComplete() const { return pointCount() == 2; }
  // The length label in Qt's red with antialiasing off, when it is shown.
  void paintLengthLabel(QPainter& painter) const;
};

class VxArbLine : public VxSegment {
 public:
  VxArbLine() : VxSegment(eArbLine) {}
  explicit VxArbLine(const VxArbLine* other) : VxSegment(other) {}
  VxShape* clone() const override { return new VxArbLine(this); }

  bool isMoved(const QPointF& p) override;
};

// A line on one row (horizontal) or one column (vertical).
class VxAxisLine : public VxSegment {
 public:
  // Hit inside the line's box grown 4 pixels across the line.
  bool isMoved(const QPointF& p) override;
  // Changes only the along-line coordinate of an existing point; a second
  // point takes P0's row (column).
  void setPt(int i, const QPointF& p) override;

 protected:
  using VxSegment::VxSegment;
  bool isHorizontal() const { return kind() == eHLine; }
};

class VxHLine : public VxAxisLine {
 public:
  VxHLine() : VxAxisLine(eHLine) {}
  explicit VxHLine(const VxHLine* other) : VxAxisLine(other) {}
  VxShape* clone() const override { return new VxHLine(this); }
};

class VxVLine : public VxAxisLine {
 public:
  VxVLine() : VxAxisLine(eVLine) {}
  explicit VxVLine(const VxVLine* other) : VxAxisLine(other) {}
  VxShape* clone() const override { return new VxVLine(this); }
};

class VxArrow : public VxSegment {
 public:
  VxArrow() : VxSegment(eArrow) {}
  explicit VxArrow(const VxArrow* other) : VxSegment(other) {}
  VxShape* clone() const override { return new VxArrow(this); }

  bool isMoved(const QPointF& p) override;
  void setPt(int i, const QPointF& p) override;
  // The shaft's band and, with both points, the bands of the two wings.
  QRegion getUpdateRegion(int tolerance) const override;
  // The wing ends W0 and W1: 24 pixels back along the shaft from the tip
  // and 15.84 pixels to either side.
  void updateExternShape() override;
  void paintShapePrivate(QPainter& painter) const override;
};

// A line without label that moves only across its own direction, and
// whose handles cannot be dragged.
class VxCrossLine : public VxShape {
 public:
  // Hit inside the line's box grown 4 pixels across the line.
  bool isMoved(const QPointF& p) override;
  bool isResized(const QPointF&) const override { return false; }
  // Moves by d's component across the line, not kept inside the image.
  void moveDiff(const QPointF& d) override;
  // A handle at each point and one at the midpoint.
  QList<QRectF> getResizeRects() override;
  QRegion getUpdateRegion(int tolerance) const override;
  void paintShapePrivate(QPainter& painter) const override;

 protected:
  using VxShape::VxShape;
  bool isHorizontal() const { return kind() == eCrossHLine; }
};

class VxCrossHLine : public VxCrossLine {
 public:
  VxCrossHLine() : VxCrossLine(eCrossHLine) {}
  explicit VxCrossHLine(const VxCrossHLine* other) : VxCrossLine(other) {}
  VxShape* clone() const override { return new VxCrossHLine(this); }
};

class VxCrossVLine : public VxCrossLine {
 public:
  VxCrossVLine() : VxCrossLine(eCrossVLine) {}
  explicit VxCrossVLine(const VxCrossVLine* other) : VxCrossLine(other) {}
  VxShape* clone() const override { return new VxCrossVLine(this); }
};

#endif  // NELVA_MEASURE_VXLINESHAPES_H
