// The calibration line: its length, ticks, hit bands and drawing.
#include "measure/vxannotationshapes.h"

#include <QPainter>
#include <cmath>

#include "shell/vxutils.h"

bool VxCalibrationShape::isMoved(const QPointF& p) { return isComplete() && VxShape::isMoved(p); }

void VxCalibrationShape::setPt(int i, const QPointF& p) {
  if (i < 0 || i > pointCount()) return;
  VxShape::setPt(i, p);
  if (isComplete()) updateExternShape();
}

QPointF VxCalibrationShape::getLabelRoot() const {
  return isComplete() ? (getPt(0) + getPt(1)) / 2 : QPointF(0, 0);
}

QRegion VxCalibrationShape::getUpdateRegion(int tolerance) const {
  if (!isComplete()) return QRegion();
  return lineRegion(getPt(0), getPt(1), tolerance) +
         lineRegion(getExternPt(0), getExternPt(1), tolerance) +
         lineRegion(getExternPt(2), getExternPt(3), tolerance);
}

double VxCalibrationShape::getLength() const {
  if (!isComplete()) return -1;
  const QPointF d = getPt(1) - getPt(0);
  return std::hypot(d.x(), d.y());
}

void VxCalibrationShape::updateExternShape() {
  if (!isComplete()) return;
  const QPointF p0 = getPt(0);
  const QPointF p1 = getPt(1);
  if (std::abs(p0.x() - p1.x()) < 1e-6) {
    const QPointF side(30, 0);
    editExternPoints() = {p0 - side, p0 + side, p1 - side, p1 + side};
    return;
  }
  const double theta = std::atan((p0.y() - p1.y()) / (p0.x() - p1.x()));
  const QPointF side = 30 * QPointF(-std::sin(theta), std::cos(theta));
  editExternPoints() = {p0 + side, p0 - side, p1 + side, p1 - side};
}

void VxCalibrationShape::paintShapePrivate(QPainter& painter) const {
  if (!isComplete()) return;
  painter.drawLine(getPt(0) + m_offset, getPt(1) + m_offset);
  QPen ticks = painter.pen();
  ticks.setStyle(Qt::DashLine);
  painter.setPen(ticks);
  painter.drawLine(getExternPt(0) + m_offset, getExternPt(1) + m_offset);
  painter.drawLine(getExternPt(2) + m_offset, getExternPt(3) + m_offset);
  const QString text = getCalibrationText();
  paintLabel(painter, getLabelRect(text, 0), text);
}

QString VxCalibrationShape::getCalibrationText() const {
  return QString::number(getLength(), 'f', 2) + QLatin1Char(' ') + getUnitStr(eUnitPixel);
}
