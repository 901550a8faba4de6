// The shapes that annotate rather than construct.  Here: the calibration
// line, a line whose pixel length the user matches to a known distance
// while calibrating.  The measurement manager holds it apart from its shape
// list; it has no label set, shows its length in pixels whatever the unit,
// and keeps four tick ends (E0, E1 at P0; E2, E3 at P1) 30 pixels to either
// side of its ends, across the line.
#ifndef NELVA_MEASURE_VXANNOTATIONSHAPES_H
#define NELVA_MEASURE_VXANNOTATIONSHAPES_H

#include "measure/vxshape.h"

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

  // The length with two decimals and the pixel unit: "100.00 px".
  QString getCalibrationText() const;

 private:
  bool isComplete() const { return pointCount() == 2; }
};

#endif  // NELVA_MEASURE_VXANNOTATIONSHAPES_H
