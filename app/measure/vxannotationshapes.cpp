// The text box, the point marker, the scale bar and the calibration line:
// their geometry, hit bands and drawing.
#include "measure/vxannotationshapes.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "shell/vxutils.h"

// VxText

namespace {

// A line elided as QFontMetrics::elidedText elides it, worked out from as
// little of its start as decides it: a text may hold one line of
// thousands of characters, of which a box shows a few.
QString elidedLine(const QFontMetrics& metrics, const QString& line, int width) {
  // The cut must lie well before the end of what is laid out, so that the
  // shaping of the glyphs there is that of the whole line.
  constexpr int kBeyondCut = 64;
  // The elided text keeps the line's bidirectional controls past the cut.
  const bool controls = std::any_of(line.begin(), line.end(), [](QChar c) {
    // The first range holds the embedding and override controls, the second the isolates. One of
    // them anywhere in the line skips the shortcut and has the whole line elided.
    return (c.unicode() >= 0x202A && c.unicode() <= 0x202E) ||
           (c.unicode() >= 0x2066 && c.unicode() <= 0x2069);
  });
  // Lines of up to 256 units skip the loop. Each further try doubles the start that is laid out,
  // so the work stays in proportion to what the box can show.
  for (int take = 256; !controls && take < line.size(); take *= 2) {
    const QString shown =
        metrics.elidedText(line.left(take), Qt::ElideRight, width, Qt::TextShowMnemonic);
    // If 30 units show, 30 + 64 fits within 256 and the result stands. If 250 show, 314 does not,
    // and 512 units are tried.
    if (shown.size() + kBeyondCut <= take) return shown;
  }
  return metrics.elidedText(line, Qt::ElideRight, width, Qt::TextShowMnemonic);
}

}  // namespace

VxText::VxText() : VxBoxShape(eText, QRegion::Rectangle) {}

void VxText::setText(const QString& text) {
  if (text.size() <= kMostUnits) {
    assign(text_, text);
    return;
  }
  // Not between the two halves of a surrogate pair.
  const int cut = text.at(kMostUnits - 1).isHighSurrogate() ? kMostUnits - 1 : kMostUnits;
  assign(text_, text.left(cut));
}

QRegion VxText::getUpdateRegion(int tolerance) const {
  if (!isComplete()) return QRegion();
  const QRectF box = getDrawRect().adjusted(-tolerance, -tolerance, tolerance, tolerance);
  // Points lie within 1,000,000 pixels: the box fits a region.
  if (!(box.width() <= 1e7 && box.height() <= 1e7)) return QRegion();
  return QRegion(box.toAlignedRect());
}

void VxText::paintShapePrivate(QPainter& painter) const {
  if (!isComplete() || text_.isEmpty()) return;
  // Nothing shows outside the box.
  const QRectF reach = paintReach(painter, 0);
  if (!meetsReach(getDrawRect(), reach)) return;
  const QRectF box = getDrawRect().translated(m_offset);
  const QFontMetrics metrics = painter.fontMetrics();
  const int width = int(box.width());
  const int spacing = metrics.lineSpacing();
  painter.save();
  // Intersecting keeps a clip that the painter already has, instead of replacing it.
  painter.setClipRect(box, Qt::IntersectClip);
  QRectF row(box.left(), box.top(), box.width(), spacing);
  // The test includes the text's size, so an empty text part after a final line break still counts
  // as a row. For "a\nb" start takes the values 0 and 2, then 4, which ends the loop.
  for (int start = 0; start <= text_.size() && row.top() < box.bottom();
       row.translate(0, spacing)) {
    // A row a line's spacing above or below the paint area shows no glyph.
    if (reach.isValid() && row.top() - spacing > reach.bottom()) break;
    int end = text_.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = text_.size();
    // Rows above the paint area are not drawn, but their line breaks are still searched for, since
    // start has to move past them.
    if (!reach.isValid() || row.bottom() + spacing >= reach.top()) {
      const QString line = text_.mid(start, end - start);
      painter.drawText(row, Qt::AlignHCenter | Qt::AlignTop, elidedLine(metrics, line, width));
    }
    start = end + 1;
  }
  painter.restore();
}

// VxPoint

VxPoint::VxPoint() : VxShape(ePoint) { setLabelSets(eLabelBitPosition, eLabelBitPosition); }

bool VxPoint::isMoved(const QPointF& p) {
  // This replaces the base class's test instead of adding to it, so visibility and the lock must
  // be checked here.
  if (!isVisible() || isLocked() || pointCount() == 0) return false;
  const QRectF square = getDrawRect();
  return p.x() >= square.left() && p.x() <= square.right() && p.y() >= square.top() &&
         p.y() <= square.bottom();
}

QRectF VxPoint::getDrawRect() const {
  if (pointCount() == 0) return QRectF();
  const double side = penWidth() + 12;
  // A pen 2 wide gives a side of 14, from 7 left of P0 to 7 right of it.
  return QRectF(getPt(0).x() - side / 2, getPt(0).y() - side / 2, side, side);
}

QPointF VxPoint::getLabelRoot() const { return pointCount() == 1 ? getPt(0) : QPointF(0, 0); }

QRegion VxPoint::getUpdateRegion(int tolerance) const {
  if (pointCount() == 0) return QRegion();
  const QRectF r = getDrawRect().adjusted(-tolerance, -tolerance, tolerance, tolerance);
  const QPoint topLeft(int(std::round(r.left())), int(std::round(r.top())));
  const QPoint bottomRight(int(std::round(r.right())), int(std::round(r.bottom())));
  // A QRect built from two corners includes the second one, hence the step back by one. With P0 at
  // (50, 50), pen width 2 and tolerance 3, the edges are 40 and 60, and the region covers pixels
  // 40 to 59.
  return QRegion(QRect(topLeft, bottomRight - QPoint(1, 1)));
}

void VxPoint::paintShapePrivate(QPainter& painter) const {
  if (pointCount() != 1) return;
  const QRectF square = getDrawRect().translated(m_offset);
  const QPointF centre = square.center();
  painter.drawLine(QPointF(square.left(), centre.y()), QPointF(square.right(), centre.y()));
  painter.drawLine(QPointF(centre.x(), square.top()), QPointF(centre.x(), square.bottom()));
  // Switched off after the strokes, so it affects only the label.
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintLabelRows(painter);
}

QList<LabelRow> VxPoint::labelRows() const {
  if (pointCount() != 1 || !showsLabel(eLabelBitPosition)) return {};
  return {{eLabelPosition}};
}

QPointF VxPoint::getPosition() const { return pointCount() >= 1 ? getPt(0) : QPointF(0, 0); }

// VxScaleBar

VxScaleBar::VxScaleBar() : VxShape(eScaleBar) { setLabelSets(eLabelBitLength, eLabelBitLength); }

bool VxScaleBar::isMoved(const QPointF& p) { return pointCount() >= 1 && VxShape::isMoved(p); }

void VxScaleBar::setPt(int i, const QPointF& p) {
  // One point: the centre.
  if (i != 0) return;
  VxShape::setPt(i, p);
  updateExternShape();
}

QRectF VxScaleBar::getDrawRect() const {
  // The ticks exist only once a centre has been set; until then there is no rectangle to give.
  if (externPoints().size() < 4) return QRectF();
  return QRectF(getExternPt(0), getExternPt(3));
}

QList<QRectF> VxScaleBar::getResizeRects() {
  // Empties the stored handles too, so that none are left over from earlier.
  setResizeRects({});
  return {};
}

QPointF VxScaleBar::getLabelRoot() const { return isPlaced() ? getPt(0) : QPointF(0, 0); }

QRegion VxScaleBar::getUpdateRegion(int tolerance) const {
  if (!isPlaced()) return QRegion();
  const QPointF c = getPt(0);
  const QPointF half(length_ / 2, 0);
  return lineRegion(c - half, c + half, tolerance) +
         lineRegion(getExternPt(0), getExternPt(1), tolerance) +
         lineRegion(getExternPt(2), getExternPt(3), tolerance);
}

void VxScaleBar::updateExternShape() {
  // A length set before the centre is only stored; the ticks are built when setPt places P0.
  // Either order of the two calls therefore ends in the same shape.
  if (pointCount() < 1) return;
  const QPointF c = getPt(0);
  const double half = length_ / 2;
  // getDrawRect relies on this order, with E0 at the top left and E3 at the bottom right. A centre
  // of (100, 50) and a length of 40 give (80, 38), (80, 62), (120, 38) and (120, 62).
  editExternPoints() = {QPointF(c.x() - half, c.y() - 12), QPointF(c.x() - half, c.y() + 12),
                        QPointF(c.x() + half, c.y() - 12), QPointF(c.x() + half, c.y() + 12)};
}

void VxScaleBar::setLength(double length) {
  // A refused length leaves the old bar as it was. NaN fails both comparisons and is refused too.
  if (!isValidLength(length)) return;
  assign(length_, length);
  updateExternShape();
}

QList<LabelRow> VxScaleBar::labelRows() const {
  if (!isPlaced() || !showsLabel(eLabelBitLength)) return {};
  return {{eLabelLength}};
}

void VxScaleBar::paintShapePrivate(QPainter& painter) const {
  if (!isPlaced()) return;
  const QPointF c = getPt(0) + m_offset;
  const QPointF half(length_ / 2, 0);
  painter.drawLine(c - half, c + half);
  painter.drawLine(getExternPt(0) + m_offset, getExternPt(1) + m_offset);
  painter.drawLine(getExternPt(2) + m_offset, getExternPt(3) + m_offset);
  if (labelRows().isEmpty()) return;
  // The text sits a little higher, clear of the ticks.
  const QString text = getLabelText(eLabelLength, 0);
  paintLabel(painter, getLabelRect(text, 0).adjusted(0, -5, 0, 0), text);
}

// The shift must match the one in paintShapePrivate, or the bounds would miss the top of the
// label.
QRectF VxScaleBar::labelBounds() const { return labelInk(labelRowsRect().adjusted(0, -5, 0, 0)); }

// VxCalibrationShape

bool VxCalibrationShape::isMoved(const QPointF& p) { return isComplete() && VxShape::isMoved(p); }

void VxCalibrationShape::setPt(int i, const QPointF& p) {
  // An index equal to the count passes, a larger one does not, so the second point cannot come
  // before the first.
  if (i < 0 || i > pointCount()) return;
  VxShape::setPt(i, p);
  // The ticks depend on both ends, so moving either one rebuilds all four points.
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
  // A vertical line has no finite slope, so its ticks are set level directly. Two coinciding ends
  // take this way too, which avoids 0 / 0.
  if (std::abs(p0.x() - p1.x()) < 1e-6) {
    const QPointF side(30, 0);
    editExternPoints() = {p0 - side, p0 + side, p1 - side, p1 + side};
    return;
  }
  const double theta = std::atan((p0.y() - p1.y()) / (p0.x() - p1.x()));
  // The vector (-sin, cos) is the line's direction turned by a right angle, here 30 long. For a
  // line from (0, 0) to (100, 0) theta is 0 and side is (0, 30), so the ticks run from y = 30 to y
  // = -30 at both ends.
  const QPointF side = 30 * QPointF(-std::sin(theta), std::cos(theta));
  editExternPoints() = {p0 + side, p0 - side, p1 + side, p1 - side};
}

void VxCalibrationShape::paintShapePrivate(QPainter& painter) const {
  if (!isComplete()) return;
  // Drawn before the pen turns dashed, so the line keeps the style it was given.
  painter.drawLine(getPt(0) + m_offset, getPt(1) + m_offset);
  QPen ticks = painter.pen();
  ticks.setStyle(Qt::DashLine);
  painter.setPen(ticks);
  painter.drawLine(getExternPt(0) + m_offset, getExternPt(1) + m_offset);
  painter.drawLine(getExternPt(2) + m_offset, getExternPt(3) + m_offset);
  const QString text = getCalibrationText();
  paintLabel(painter, getLabelRect(text, 0), text);
}

QRectF VxCalibrationShape::labelBounds() const {
  // Built from the same text and rectangle as the painted label, so the bounds follow the length
  // as it changes.
  return isComplete() ? labelInk(getLabelRect(getCalibrationText(), 0)) : QRectF();
}

QString VxCalibrationShape::getCalibrationText() const {
  // Ends at (0, 0) and (30, 40) are 50 apart and read as 50.00 before the unit.
  return QString::number(getLength(), 'f', 2) + QLatin1Char(' ') + getUnitStr(eUnitPixel);
}
