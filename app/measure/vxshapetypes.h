// The records the measurement layer shares with the rest of the
// application: the shape kinds, units and pen styles, a shape type's default
// pen, a calibration, and one measured shape as the measurement list and the
// CSV export see it.
#ifndef NELVA_MEASURE_VXSHAPETYPES_H
#define NELVA_MEASURE_VXSHAPETYPES_H

#include <QColor>
#include <QPointF>
#include <QString>

// The kinds of measurement and annotation shape.  0 to 24 index the default
// pens; the cross lines have none.
enum eShapeType {
  eRect = 0,
  eEllipse = 1,
  ePolygon = 2,
  eHLine = 3,
  eVLine = 4,
  eArbLine = 5,
  eArrow = 6,
  ePoint = 7,
  eAngle = 8,
  e4PtAngle = 9,
  eParallel = 10,
  eTwoParallels = 11,
  eVertical = 12,
  e4PtVertical = 13,
  eCircle = 14,
  e2PtCircle = 15,
  e3PtCircle = 16,
  eCurve = 17,
  eAnnulus = 18,
  eTwoCircles = 19,
  e3PtTwoCircles = 20,
  eArc = 21,
  eText = 22,
  eScaleBar = 23,
  eCalibrationLine = 24,
  eCrossHLine = 25,
  eCrossVLine = 26,
};

// Length units; the value is also the entry of the unit lists.
enum eUnit {
  eUnitPixel = 0,
  eUnitNanometre = 1,
  eUnitMicrometre = 2,
  eUnitMillimetre = 3,
  eUnitCentimetre = 4,
  eUnitMetre = 5,
  eUnitInch = 6,
};

enum ePenStyle {
  ePenSolid = 0,
  ePenDash = 1,
  ePenDot = 2,
  ePenDashDot = 3,
  ePenDashDotDot = 4,
};

// The default pen of one shape type; a new shape takes width, style and
// colour from the entry of its type.
struct tagShapeProperty {
  int type = eRect;  // eShapeType
  QString name;
  int width = 0;
  ePenStyle style = ePenSolid;
  QColor color;
};

// A named calibration.  An empty magnification marks "none".
struct Calibration {
  QString magnification;
  double resolution = 0.0;  // pixels per metre
  int unit = eUnitPixel;    // eUnit
};

// One shape as a row of the measurement list.  Lengths are in the current
// unit; a value the kind does not have is negative and a point it does not
// have is (0, 0): readers show both as absent.
struct tagShapeItem {
  int index = 0;  // position in the view's shape list
  int type = eRect;  // eShapeType
  QString name;
  bool visible = true;
  bool locked = false;
  int penWidth = 0;
  int penStyle = ePenSolid;  // ePenStyle
  QColor color;
  int labelSupported = 0;  // label bits
  int labelShown = 0;
  QString text;  // null for every kind but the text box
  QPointF center;
  QPointF start;
  QPointF end;
  double length = -1;
  double angle = -1;
  double diameter = -1;
  double perimeter = -1;
  double area = -1;
  double distance = -1;
  double width = -1;
};

#endif  // NELVA_MEASURE_VXSHAPETYPES_H
