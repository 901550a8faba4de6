// The rectangle and the ellipse.
#include "measure/vxboxshapes.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "measure/vxshapegeometry.h"

// VxBoxShape

bool VxBoxShape::isMoved(const QPointF& p) { return isComplete() && VxShape::isMoved(p); }

// Besides returning the handles, this stores them through setResizeRects(); an incomplete box
// stores an empty list, which clears earlier handles.
QList<QRectF> VxBoxShape::getResizeRects() {
  QList<QRectF> rects;
  if (isComplete()) {
    // For P0 (10, 40) and P1 (30, 20) the middle m is (20, 30): handle 0 lies on (10, 40) and
    // handle 3 on (20, 40), although that is the bottom edge on screen. The order of the list
    // below is the handle numbering, so it must not be rearranged.
    const QPointF a = getPt(0), b = getPt(1), m = (a + b) / 2;
    for (const QPointF& p : {a, QPointF(a.x(), m.y()), QPointF(a.x(), b.y()), QPointF(m.x(), a.y()),
                             QPointF(m.x(), b.y()), QPointF(b.x(), a.y()), QPointF(b.x(), m.y()), b})
      rects << handleRect(p);
  }
  setResizeRects(rects);
  return rects;
}

QRectF VxBoxShape::getLabelUpdateRect() const { return labelRowsRect(); }

QPointF VxBoxShape::getLabelRoot() const {
  if (!isComplete()) return QPointF(0, 0);
  // y grows downwards, so the smaller y is the top edge whichever corner was clicked first: for y
  // 40 and 20 the labels start from 20.
  return QPointF((getPt(0).x() + getPt(1).x()) / 2, std::min(getPt(0).y(), getPt(1).y()));
}

QRegion VxBoxShape::getUpdateRegion(int tolerance) const {
  return isComplete() ? vxgeom::outlineBand(getDrawRect(), tolerance, outline_) : QRegion();
}

// VxRect

VxRect::VxRect() : VxBoxShape(eRect, QRegion::Rectangle) {
  setLabelSets(eLabelBitPerimeter | eLabelBitArea | eLabelBitLengthWidth, eLabelBitLengthWidth);
}

// Length is the horizontal side even when it is the shorter one. As in the other measurements
// here, -1 stands for no value yet.
double VxRect::getLength() const { return isComplete() ? boxWidth() : -1; }
double VxRect::getWidth() const { return isComplete() ? boxHeight() : -1; }
QPointF VxRect::getStartPt() const { return pointCount() >= 1 ? getPt(0) : QPointF(0, 0); }
QPointF VxRect::getEndPt() const { return isComplete() ? getPt(1) : QPointF(0, 0); }
double VxRect::getPerimeter() const { return isComplete() ? 2 * (boxWidth() + boxHeight()) : -1; }
double VxRect::getArea() const { return isComplete() ? boxWidth() * boxHeight() : -1; }

QList<LabelRow> VxRect::labelRows() const {
  if (!isComplete()) return {};
  QList<LabelRow> rows;
  if (showsLabel(eLabelBitArea)) rows << LabelRow{eLabelArea};
  if (showsLabel(eLabelBitPerimeter)) rows << LabelRow{eLabelPerimeter};
  // Either flag brings both rows, so width and length appear together.
  if (showsLabel(eLabelBitLengthWidth) || showsLabel(eLabelBitLength))
    rows << LabelRow{eLabelWidth} << LabelRow{eLabelLength};
  return rows;
}

void VxRect::paintShapePrivate(QPainter& painter) const {
  if (!isComplete()) return;
  // The test skips the outline alone; the labels below are painted in either case.
  if (!outsidePaintArea(penBounds(getDrawRect())))
    painter.drawRect(getDrawRect().translated(m_offset));
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintLabelRows(painter);
}

// VxEllipse

VxEllipse::VxEllipse() : VxBoxShape(eEllipse, QRegion::Ellipse) {
  setLabelSets(eLabelBitAxes, eLabelBitAxes);
}

double VxEllipse::getLongAxis() const {
  return isComplete() ? std::max(boxWidth(), boxHeight()) : -1;
}

double VxEllipse::getShortAxis() const {
  return isComplete() ? std::min(boxWidth(), boxHeight()) : -1;
}

double VxEllipse::getPerimeter() const {
  if (!isComplete()) return -1;
  const double a = getLongAxis() / 2;
  const double b = getShortAxis() / 2;
  // Both semi-axes 0: the correction would divide 0 by 0.
  if (a <= 0) return 0;
  // h is 0 for a circle and 1 for an ellipse flattened to a line.
  const double h = std::pow((a - b) / (a + b), 2);
  // k matters for very flat ellipses only: with b half of a it is 0.5 to the power 33.697, below
  // 1e-10, while at b = 0 it is 1.
  const double k = std::pow((a - b) / a, 33.697);
  // c is chosen so that the flat limit comes out exactly. With b = 0, h and k are 1 and the
  // product is pi * a * 14/11 * 22 / (7 * pi) = 4a, so a = 5 gives 20; a circle has h = k = 0 and
  // gives 2 * pi * a.
  const double c = 22 / (7 * vxgeom::kPi) - 1;
  return vxgeom::kPi * (a + b) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h))) * (1 + c * k);
}

double VxEllipse::getArea() const {
  return isComplete() ? getLongAxis() / 2 * vxgeom::kPi * (getShortAxis() / 2) : -1;
}

QList<LabelRow> VxEllipse::labelRows() const {
  if (!isComplete() || !showsLabel(eLabelBitAxes)) return {};
  return {{eLabelShortAxis}, {eLabelLongAxis}};
}

void VxEllipse::paintShapePrivate(QPainter& painter) const {
  if (!isComplete()) return;
  if (!outsidePaintArea(penBounds(getDrawRect())))
    painter.drawEllipse(getDrawRect().translated(m_offset));
  if (showsLabel(eLabelBitAxes)) drawAxis(painter);
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintLabelRows(painter);
}

void VxEllipse::drawAxis(QPainter& painter) const {
  if (pointCount() < 2) return;
  const QPointF a = getPt(0), b = getPt(1), m = (a + b) / 2;
  // The dashed pen is confined between save() and restore(), so the labels painted afterwards get
  // the shape's own pen back.
  painter.save();
  QPen pen = painter.pen();
  pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  painter.drawLine(QPointF(m.x(), a.y()) + m_offset, QPointF(m.x(), b.y()) + m_offset);
  painter.drawLine(QPointF(a.x(), m.y()) + m_offset, QPointF(b.x(), m.y()) + m_offset);
  painter.restore();
}
