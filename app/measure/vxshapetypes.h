// The records the measurement layer shares with the rest of the
// application: the shape kinds, units and pen styles, the label bits and
// values, the measurement manager's modes, messages and key directions, a
// shape type's default pen, a calibration, and one measured shape as the
// measurement list and the CSV export see it.
#ifndef NELVA_MEASURE_VXSHAPETYPES_H
#define NELVA_MEASURE_VXSHAPETYPES_H

#include <QColor>
#include <QPointF>
#include <QString>
#include <QVariantMap>

// Every enum here has int as its underlying type: values come from
// settings, files and dialogs, and one outside the named ones is a value to
// check, not undefined behaviour.

// The kinds of measurement and annotation shape.  0 to 24 index the default
// pens; the cross lines have none.
enum eShapeType : int {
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
enum eUnit : int {
  eUnitPixel = 0,
  eUnitNanometre = 1,
  eUnitMicrometre = 2,
  eUnitMillimetre = 3,
  eUnitCentimetre = 4,
  eUnitMetre = 5,
  eUnitInch = 6,
};

enum ePenStyle : int {
  ePenSolid = 0,
  ePenDash = 1,
  ePenDot = 2,
  ePenDashDot = 3,
  ePenDashDotDot = 4,
};

// Label bits: which labels a kind can show and which it shows, one int.
enum tagShapeLabel : int {
  eLabelBitNone = 0,
  eLabelBitPerimeter = 1,
  eLabelBitArea = 2,
  eLabelBitAxes = 4,  // long and short axis
  eLabelBitLength = 8,
  eLabelBitPosition = 16,
  eLabelBitAngle = 32,
  eLabelBitDistance = 64,
  eLabelBitDiameter = 128,
  eLabelBitLengthWidth = 256,
};

// The single label values a kind paints for its shown bits.
enum eLabel : int {
  eLabelPerimeter = 0,
  eLabelArea = 1,
  eLabelLongAxis = 2,
  eLabelShortAxis = 3,
  eLabelLength = 4,
  eLabelPosition = 5,
  eLabelAngle = 6,
  eLabelDistance = 7,
  eLabelDiameter = 8,
  eLabelWidth = 9,
};

// What the mouse does on an image: nothing, select and edit, or draw one
// kind of shape (the comment names the kind drawn).
enum eMMode : int {
  eModeNone = 0,
  eModeSelect = 1,
  eModeRect = 2,           // eRect
  eModeEllipse = 3,        // eEllipse
  eModePolygon = 4,        // ePolygon, until a right click
  eModeCurve = 5,          // eCurve, press, drag, release
  eModeHLine = 6,          // eHLine
  eModeVLine = 7,          // eVLine
  eModeLine = 8,           // eArbLine
  eModeArrow = 9,          // eArrow
  eModePoint = 10,         // ePoint
  eModeAngle = 11,         // eAngle
  eMode4PtAngle = 12,      // e4PtAngle
  eModeParallel = 13,      // eParallel
  eModeTwoParallels = 14,  // eTwoParallels
  eModeCircle = 15,        // eCircle
  eMode2PtCircle = 16,     // e2PtCircle
  eMode3PtCircle = 17,     // e3PtCircle
  eModeAnnulus = 18,       // eAnnulus
  eModeTwoCircles = 19,    // eTwoCircles
  eMode3PtTwoCircles = 20, // e3PtTwoCircles
  eModeArc = 21,           // eArc
  eModeText = 22,          // eText, then the text is asked for
  eModeNoDraw23 = 23,      // no drawing with the mouse
  eModeNoDraw24 = 24,
  eModeVertical = 25,      // eVertical
  eMode4PtVertical = 26,   // e4PtVertical
};

// The messages of a measurement manager (postMeasureMsg) and of the
// measurement list; an unused value is -1.
enum eMMsg : int {
  eMsgNone = 0,
  eMsgUpdate = 1,       // shapes changed: 0 every row, -1 the selected ones
  eMsgCursor = 2,       // (1, manager cursor 3 arrow, 4 move, 5 label) or (2, Qt::CursorShape)
  eMsgSelectMode = 3,   // the manager went back to the select mode
  eMsgAdded = 4,        // a shape was added at index value1
  eMsgRemoved = 5,      // the shape at value1 was removed, -1: all of them
  eMsgCurrent = 6,      // the current shape changed
  eMsgAppended = 7,     // the shape at value1 joined the selection (Ctrl)
  eMsgRange = 8,        // the list's range selection
  eMsgRefill = 9,       // every shape is new: the list is made anew
};

// Key moves of the selected shapes.
enum eDirection : int {
  eDirNone = 0,
  eDirLeft = 1,
  eDirRight = 2,
  eDirUp = 3,
  eDirDown = 4,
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
  // The keys its stored entry holds besides these three (a note the user
  // or another program put there), by their path in the entry: they go
  // with the calibration through its edits and back to the file.
  QVariantMap otherKeys{};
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
