// The polygon and the curve.
#include "measure/vxpathshapes.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "measure/vxshapegeometry.h"

// VxPathShape

bool VxPathShape::isMoved(const QPointF& p) { return isComplete() && VxShape::isMoved(p); }

// The limit is on the index, so the last point taken is 999999. A higher index returns quietly and
// leaves the points as they were.
void VxPathShape::setPt(int i, const QPointF& p) {
  if (i < kMostPoints) VxShape::setPt(i, p);
}

QRectF VxPathShape::getLabelUpdateRect() const { return labelRowsRect(); }

// The label hangs on P0. Below two points the origin stands in, which also keeps an empty shape
// from asking for a point it lacks.
QPointF VxPathShape::getLabelRoot() const { return isComplete() ? getPt(0) : QPointF(0, 0); }

// Joins the bands of all segments, the closing one included, so the cost grows with the number of
// points. The hit test therefore asks one segment at a time instead of calling this.
QRegion VxPathShape::getUpdateRegion(int tolerance) const {
  QRegion region;
  if (!isComplete()) return region;
  for (int i = 0; i < pointCount(); ++i)
    region += lineRegion(segmentStart(i), segmentEnd(i), tolerance);
  return region;
}

void VxPathShape::preparePaint() {
  VxShape::preparePaint();
  if (derivedIsCurrent()) return;
  // Filled apart from derived_ and moved in at the end. Until then derived_ still carries the old
  // edit number, so the call to twiceSignedArea() below sums the new points instead of handing
  // back the old value.
  Derived derived;
  const QList<QPointF>& p = points();
  const int n = p.size();
  // The same sums, in the same order, as the measured values make.
  for (int i = 1; i < n; ++i) derived.openLength += vxgeom::distance(p.at(i - 1), p.at(i));
  if (n >= 2) derived.closingLength = vxgeom::distance(p.at(n - 1), p.at(0));
  derived.twiceSignedArea = twiceSignedArea();
  // With 5000 points the pieces are segments 0 to 4095 and 4096 to 4999. Both bounds include point
  // 4096, where the two pieces join.
  for (int first = 0; first < n; first += kPieceSegments)
    derived.pieces << pieceBounds(first, std::min(n, first + kPieceSegments));
  derived.edits = pointEdits();
  derived_ = std::move(derived);
}

QRectF VxPathShape::pieceBounds(int first, int end) const {
  // Segments first .. end - 1 of the closed outline: points first .. end,
  // the last of them P0 again for the closing segment.
  const QList<QPointF>& p = points();
  QPointF low = p.at(first), high = low;
  for (int i = first + 1; i <= end; ++i) {
    // The remainder turns index n into 0, which brings in P0 for the closing segment.
    const QPointF& point = p.at(i % p.size());
    low = QPointF(std::min(low.x(), point.x()), std::min(low.y(), point.y()));
    high = QPointF(std::max(high.x(), point.x()), std::max(high.y(), point.y()));
  }
  return QRectF(low, high);
}

// Between a change of the points and the next preparePaint() the sum is made afresh, so a caller
// gets the length of the present points either way.
double VxPathShape::openLength() const {
  if (derivedIsCurrent()) return derived_.openLength;
  double sum = 0;
  for (int i = 1; i < pointCount(); ++i) sum += vxgeom::distance(getPt(i - 1), getPt(i));
  return sum;
}

double VxPathShape::closedLength() const {
  // Guards the lookup of the last point, whose index would be -1 in an empty shape.
  if (pointCount() < 2) return 0;
  const double closing = derivedIsCurrent() ? derived_.closingLength
                                            : vxgeom::distance(getPt(pointCount() - 1), getPt(0));
  return openLength() + closing;
}

// For the square (0,0), (10,0), (10,10), (0,10) the terms are 0, 100, 100 and 0, giving 200 for an
// area of 100. Going round the other way gives -200.
double VxPathShape::twiceSignedArea() const {
  if (derivedIsCurrent()) return derived_.twiceSignedArea;
  double sum = 0;
  for (int i = 0; i < pointCount(); ++i) {
    const QPointF a = segmentStart(i), b = segmentEnd(i);
    sum += a.x() * b.y() - b.x() * a.y();
  }
  return sum;
}

void VxPathShape::paintOutline(QPainter& painter, bool closed) const {
  const QList<QPointF>& p = points();
  const int n = p.size();
  // An open line has one segment fewer than the closed outline. The pieces were cut for the closed
  // one, so the piece index stays in range for both.
  const int segments = closed ? n : n - 1;
  const QRectF reach = paintReach(painter, painter.pen().widthF());
  // Pieces are known to lie outside the paint area only while they are
  // current; else each is drawn.
  const bool known = reach.isValid() && derivedIsCurrent();
  QPolygonF line;
  for (int first = 0, piece = 0; first < segments; first += kPieceSegments, ++piece) {
    if (known && !meetsReach(derived_.pieces.at(piece), reach)) continue;
    const int end = std::min(segments, first + kPieceSegments);
    if (!closed) {
      for (int i = first; i < end; ++i) {
        const QPointF& a = p.at(i);
        const QPointF& b = p.at(i + 1);
        // Tested without m_offset, as the piece bounds are; the offset is added only to what is
        // drawn.
        if (meetsReach(QRectF(a, b).normalized(), reach))
          painter.drawLine(a + m_offset, b + m_offset);
      }
      continue;
    }
    line.clear();
    for (int i = first; i <= end; ++i) line << p.at(i % n) + m_offset;
    // Here the loop has gathered P0 to P(n-1) and P0 again. The repeated P0 is removed because
    // drawPolygon joins the last point to the first itself.
    if (segments <= kPieceSegments) {
      // The whole outline: the polygon, closed by the painter.
      line.removeLast();
      painter.drawPolygon(line, Qt::OddEvenFill);
    } else {
      painter.drawPolyline(line);
    }
  }
}

bool VxPathShape::hits(const QPoint& p) {
  if (!isComplete()) return false;
  // A segment's band reaches less than 1.5 tolerances past the segment's
  // box (its corners sit t along and t across the ends), plus a pixel for
  // rounding to the integer polygon.
  constexpr int kTolerance = 5;
  // This makes 8.5 pixels. For a segment from (10,10) to (50,10), a point at y 19 is skipped
  // without building a region, while one at y 18 goes on to the exact test.
  const double reach = 1.5 * kTolerance + 1;
  for (int i = 0; i < pointCount(); ++i) {
    const QPointF a = segmentStart(i), b = segmentEnd(i);
    if (p.x() < std::min(a.x(), b.x()) - reach || p.x() > std::max(a.x(), b.x()) + reach ||
        p.y() < std::min(a.y(), b.y()) - reach || p.y() > std::max(a.y(), b.y()) + reach)
      continue;
    if (lineRegion(a, b, kTolerance).contains(p)) return true;
  }
  return false;
}

// VxPolygon

VxPolygon::VxPolygon() : VxPathShape(ePolygon) {
  setLabelSets(eLabelBitPerimeter | eLabelBitArea, eLabelBitPerimeter | eLabelBitArea);
}

// Below two points the answer is -1, which no real length can be. Two points 5 apart give 10,
// there and back.
double VxPolygon::getPerimeter() const { return isComplete() ? closedLength() : -1; }

// The absolute value makes the result independent of the direction in which the points were set.
double VxPolygon::getArea() const { return isComplete() ? std::abs(twiceSignedArea() / 2) : -1; }

QList<LabelRow> VxPolygon::labelRows() const {
  if (!isComplete()) return {};
  QList<LabelRow> rows;
  // The order of appending decides the rows: with the area hidden, the perimeter becomes the first
  // entry.
  if (showsLabel(eLabelBitArea)) rows << LabelRow{eLabelArea};
  if (showsLabel(eLabelBitPerimeter)) rows << LabelRow{eLabelPerimeter};
  return rows;
}

QList<QRectF> VxPolygon::getResizeRects() {
  prepareHandles();
  return VxShape::getResizeRects();
}

void VxPolygon::prepareHandles() { handle_ = handleRect(QPointF()); }

int VxPolygon::getResizeHandleIndex(const QPointF& p) const {
  // The handle is null until prepareHandles() has run, and no point can be grabbed before that.
  // Where handles overlap, the lowest index wins. The index is that of the point itself, which the
  // manager then moves.
  if (handle_.isNull()) return -1;
  for (int i = 0; i < pointCount(); ++i) {
    if (handle_.translated(getPt(i)).contains(p)) return i;
  }
  return -1;
}

void VxPolygon::paintHandles(QPainter& painter, const QRectF& reach) const {
  for (const QPointF& point : points()) {
    const QRectF rect = handle_.translated(point);
    if (meetsReach(rect, reach)) painter.drawRect(rect.translated(m_offset));
  }
}

void VxPolygon::paintShapePrivate(QPainter& painter) const {
  if (!isComplete()) return;
  paintOutline(painter, true);
  // Switched off only after the outline is drawn, so it affects the labels and not the outline.
  painter.setRenderHint(QPainter::Antialiasing, false);
  paintLabelRows(painter);
}

// VxCurve

VxCurve::VxCurve() : VxPathShape(eCurve) { setLabelSets(eLabelBitLength, eLabelBitLength); }

QList<QRectF> VxCurve::getResizeRects() {
  QList<QRectF> rects;
  if (pointCount() >= 1) rects << handleRect(getPt(0));
  // A curve of a single point gets one handle, not two on the same spot.
  if (pointCount() >= 2) rects << handleRect(getPt(pointCount() - 1));
  setResizeRects(rects);
  return rects;
}

double VxCurve::getLength() const { return openLength(); }

QList<LabelRow> VxCurve::labelRows() const {
  if (!isComplete() || !showsLabel(eLabelBitLength)) return {};
  return {{eLabelLength}};
}

void VxCurve::paintShapePrivate(QPainter& painter) const {
  if (!isComplete()) return;
  paintOutline(painter, false);
  paintLabelRows(painter);
}
