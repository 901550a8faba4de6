// The shapes that annotate rather than construct:
// - the text box: a box (P0, P1 opposite corners, eight handles as the
//   rectangle's) holding a text of at most kMostUnits UTF-16 units that is
//   drawn into it, each line elided on its own at the box's width, lines
//   stacked down from the box's top and clipped to it; the box is hit
//   anywhere inside.  A paint lays out only the lines that show, each from
//   as much of its start as decides where it is elided;
// - the point marker: a plus sign of 12 pixels plus the pen width around
//   P0 that shows its position; it has no handle to drag;
// - the scale bar: a bar of a given length in image pixels centred on P0,
//   with end ticks 24 pixels tall (E0, E1 at the left end; E2, E3 at the
//   right) and its length as label; it has no handles and only moves whole;
// - the calibration line: a line whose pixel length the user matches to a
//   known distance while calibrating.  The measurement manager holds it
//   apart from its shape list; it has no label set, shows its length in
//   pixels whatever the unit, and keeps four tick ends (E0, E1 at P0; E2,
//   E3 at P1) 30 pixels to either side of its ends, across the line.
#ifndef NELVA_MEASURE_VXANNOTATIONSHAPES_H
#define NELVA_MEASURE_VXANNOTATIONSHAPES_H

#include "measure/vxboxshapes.h"
#include "measure/vxshape.h"

class VxText : public VxBoxShape {
 public:
  // The longest text, in UTF-16 units: some pages of writing in a box
  // whose editor shows a few lines.  A longer one is cut to it.
  static constexpr int kMostUnits = 10000;

  VxText();
  explicit VxText(const VxText* other) : VxBoxShape(other), text_(other->text_) {}
  VxShape* clone() const override { return new VxText(this); }

  // The box grown by the tolerance, whole.
  QRegion getUpdateRegion(int tolerance) const override;
  QString getText() const override { return text_; }
  void setText(const QString& text) override;
  // The text in the shape's pen and font; no frame, no label.
  void paintShapePrivate(QPainter& painter) const override;

 private:
  QString text_;
};

class VxPoint : public VxShape {
 public:
  VxPoint();
  explicit VxPoint(const VxPoint* other) : VxShape(other) {}
  VxShape* clone() const override { return new VxPoint(this); }

  // Inside the marker's square, edges included, when visible and unlocked.
  bool isMoved(const QPointF& p) override;
  bool isResized(const QPointF&) const override { return false; }
  // The square of side 12 + pen width around P0; empty without it.
  QRectF getDrawRect() const override;
  QRectF getLabelUpdateRect() const override { return labelRowsRect(); }
  QPointF getLabelRoot() const override;
  QRegion getUpdateRegion(int tolerance) const override;
  void paintShapePrivate(QPainter& painter) const override;
  QList<LabelRow> labelRows() const override;
  QPointF getPosition() const override;
};

class VxScaleBar : public VxShape {
 public:
  // The longest bar: as far as any stored point may lie.
  static constexpr double kLongest = 1000000;

  VxScaleBar();
  explicit VxScaleBar(const VxScaleBar* other) : VxShape(other), length_(other->length_) {}
  VxShape* clone() const override { return new VxScaleBar(this); }

  // Whether a bar may be that long: finite, 0 to kLongest pixels.
  static bool isValidLength(double length) { return length >= 0 && length <= kLongest; }

  bool isMoved(const QPointF& p) override;
  bool isResized(const QPointF&) const override { return false; }
  // Sets P0 (the centre) and moves the ticks with it.
  void setPt(int i, const QPointF& p) override;
  // From E0 to E3: the bar's length by 24 pixels.
  QRectF getDrawRect() const override;
  // None: the bar only moves whole.
  QList<QRectF> getResizeRects() override;
  QPointF getLabelRoot() const override;
  // The bands of the bar and of both ticks.
  QRegion getUpdateRegion(int tolerance) const override;
  double getLength() const override { return length_; }
  // The tick ends 12 pixels above and below both ends of the bar.
  void updateExternShape() override;
  void paintShapePrivate(QPainter& painter) const override;
  // The length, while the bar is placed and it is shown.
  QList<LabelRow> labelRows() const override;
  // Its row, drawn 5 pixels higher.
  QRectF labelBounds() const override;

  // Sets the length in image pixels (one isValidLength accepts) and
  // moves the ticks.
  void setLength(double length);

 private:
  bool isPlaced() const { return pointCount() == 1; }

  double length_ = 0;
};

class VxCalibrationShape : public VxShape {
 public:
  VxCalibrationShape() : VxShape(eCalibrationLine) {}
  explicit VxCalibrationShape(const VxCalibrationShape* other) : VxShape(other) {}
  VxShape* clone() const override { return new VxCalibrationShape(this); }

  bool isMoved(const QPointF& p) override;
  // A dragged end moves freely; the ticks follow.
  void setPt(int i, const QPointF& p) override;
  QPointF getLabelRoot() const override;
  // The bands of the line and of both ticks.
  QRegion getUpdateRegion(int tolerance) const override;
  // |P0P1| in image pixels, -1 until both points exist.
  double getLength() const override;
  void updateExternShape() override;
  // The line, dashed ticks and the length text above the midpoint.
  void paintShapePrivate(QPainter& painter) const override;
  // The length text.
  QRectF labelBounds() const override;

  // The length with two decimals and the pixel unit: "100.00 px".
  QString getCalibrationText() const;

 private:
  bool isComplete() const { return pointCount() == 2; }
};

#endif  // NELVA_MEASURE_VXANNOTATIONSHAPES_H
