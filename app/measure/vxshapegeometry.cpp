// Circles through three points, arc angles and intervals, outline bands.
#include "measure/vxshapegeometry.h"

#include <algorithm>
#include <cmath>

#include "measure/vxshape.h"

namespace vxgeom {
namespace {

// Regions are integer rectangles: a box beyond this cannot be one.
constexpr double kFarthestBox = 1e8;

// A NaN would slip through the comparison with the limit, so isfinite has to refuse it. The range
// is tested before boxes become integer rectangles, whose edges could otherwise overflow.
bool isBoxInRange(const QRectF& r) {
  const double values[] = {r.left(), r.top(), r.right(), r.bottom()};
  for (double v : values) {
    if (!std::isfinite(v) || std::abs(v) > kFarthestBox) return false;
  }
  return true;
}

// The columns of row y (pixel centres) inside the ellipse inscribed in r;
// false when the row misses it.
bool ellipseRow(const QRect& r, int y, int* left, int* right) {
  const double a = r.width() / 2.0, b = r.height() / 2.0;
  if (a <= 0 || b <= 0) return false;
  const double cx = r.left() + a, cy = r.top() + b;
  const double dy = (y + 0.5 - cy) / b;
  if (std::abs(dy) >= 1) return false;
  // The 0.5 terms below select columns whose centres lie inside. For a 4 by 4 box at the origin,
  // row 0 has dy -0.75 and half about 1.32, which gives columns 1 to 2.
  const double half = a * std::sqrt(1 - dy * dy);
  *left = int(std::ceil(cx - half - 0.5));
  *right = int(std::floor(cx + half - 0.5));
  return *left <= *right;
}

// Where presses land: the image (mapped positions are clamped to it) with
// a margin, or without an image a square no real picture exceeds.
QRect reachableArea(int tolerance) {
  const int margin = 3 * tolerance + 1;
  const bool image = VxShape::m_fW > 0 && VxShape::m_fH > 0 && VxShape::m_fW < kFarthestBox &&
                     VxShape::m_fH < kFarthestBox;
  if (!image) return QRect(-65536, -65536, 131072, 131072);
  return QRect(-margin, -margin, int(std::ceil(VxShape::m_fW)) + 2 * margin,
               int(std::ceil(VxShape::m_fH)) + 2 * margin);
}

}  // namespace

bool circumcentre(const QPointF& a, const QPointF& b, const QPointF& c, QPointF* centre) {
  *centre = a;
  // Relative to a, which keeps the digits of points far from the origin.
  const QPointF u = b - a;
  const QPointF v = c - a;
  const double twiceArea = u.x() * v.y() - u.y() * v.x();
  // Written as a negated >= so that a NaN area counts as collinear too; the centre then stays at
  // a.
  if (!(std::abs(twiceArea) >= 1e-6)) return false;
  const double uu = u.x() * u.x() + u.y() * u.y();
  const double vv = v.x() * v.x() + v.y() * v.y();
  // For a (0, 0), b (4, 0) and c (0, 2), twiceArea is 8, uu 16 and vv 4, so the offset is (2, 1).
  // Its length is also the circle's radius.
  const QPointF offset((v.y() * uu - u.y() * vv) / (2 * twiceArea),
                       (u.x() * vv - v.x() * uu) / (2 * twiceArea));
  const double reach = std::hypot(offset.x(), offset.y());
  if (!std::isfinite(reach) || reach > kFarthestCentre) return false;
  *centre = a + offset;
  return true;
}

double angleAround(const QPointF& c, const QPointF& p) {
  const double dx = p.x() - c.x();
  const double dy = p.y() - c.y();
  // Without this, 0 / 0 below would yield NaN. A zero dx alone is harmless: the quotient is
  // infinite and atan gives a quarter turn.
  if (dx == 0 && dy == 0) return 0;
  // 6.2831852 stands for two pi, so straight up reads 90.0000015.
  const double t = std::atan(std::abs(dy) / std::abs(dx)) / 6.2831852 * 360;
  // t is the acute angle to the horizontal, and the quadrant decides how it unfolds. A point up
  // and to the left at 45 degrees gives 180 - 45 = 135; one straight down falls in the second
  // case, near 270.
  if (p.y() <= c.y() && p.x() < c.x()) return 180 - t;
  if (p.y() > c.y() && p.x() <= c.x()) return 180 + t;
  if (p.y() > c.y() && p.x() > c.x()) return 360 - t;
  return t;
}

void arrowWings(const QPointF& tail, const QPointF& tip, double back, double side, QPointF* w0,
                QPointF* w1) {
  QPointF d;
  if (tip.x() != tail.x()) {
    const double theta = std::atan((tip.y() - tail.y()) / (tip.x() - tail.x()));
    d = QPointF(std::cos(theta), std::sin(theta));
    // atan covers only the rightward half plane, so a leftward stroke needs its direction
    // reversed.
    if (tip.x() < tail.x()) d = -d;
  } else {
    d = tail.y() > tip.y() ? QPointF(0, -1) : QPointF(0, 1);
  }
  const QPointF n(-d.y(), d.x());
  *w0 = tip - back * d - side * n;
  *w1 = tip - back * d + side * n;
}

ArcSpan sweptInterval(const QPointF& c, const QPointF& p0, const QPointF& p1, const QPointF& p2) {
  const double a0 = angleAround(c, p0);
  const double a1 = angleAround(c, p1);
  const double a2 = angleAround(c, p2);
  const double lo = std::min(a0, a2);
  const double hi = std::max(a0, a2);
  // If p1 is not strictly between the ends, the arc crosses 0 degrees. Ends at 350 and 10 through
  // 0 give 350 to 370. Equal ends give a full turn, and swapping p0 and p2 changes nothing.
  if (lo < a1 && a1 < hi) return {lo, hi};
  return {hi, lo + 360};
}

QRectF arcBounds(const QPointF& c, double r, const QPointF& p0, const QPointF& p2, ArcSpan span) {
  double left = std::min(p0.x(), p2.x());
  double right = std::max(p0.x(), p2.x());
  double top = std::min(p0.y(), p2.y());
  double bottom = std::max(p0.y(), p2.y());
  const auto passes = [&span](double angle) { return span.start < angle && angle < span.end; };
  // A span may run past 360, so each extreme is also tested one turn later: 350 to 460 passes the
  // top as 450.
  if (passes(90) || passes(450)) top = std::min(top, c.y() - r);
  if (passes(360)) right = std::max(right, c.x() + r);
  if (passes(180) || passes(540)) left = std::min(left, c.x() - r);
  if (passes(270) || passes(630)) bottom = std::max(bottom, c.y() + r);
  return QRectF(left, top, right - left, bottom - top);
}

QVector<QRect> arcSquares(const QPointF& c, double r, ArcSpan span, int tolerance) {
  QVector<QRect> squares;
  if (!isBoxInRange(squareAround(c, r)) || !(span.end - span.start <= 360)) return squares;
  // Half the length of one degree of arc, so that squares set one degree apart meet even at zero
  // tolerance.
  const double half = r / 180 * kPi * 0.5 + tolerance;
  for (double theta = span.start; theta < span.end + 1; theta += 1) {
    const double radians = theta * kPi / 180;
    const QPointF at(c.x() + r * std::cos(radians), c.y() - r * std::sin(radians));
    squares << squareAround(at, half).toAlignedRect();
  }
  return squares;
}

QRegion outlineBand(const QRectF& box, int tolerance, QRegion::RegionType type) {
  const QRectF grown = box.adjusted(-tolerance, -tolerance, tolerance, tolerance);
  if (!isBoxInRange(grown)) return QRegion();
  const QRect outer = grown.toAlignedRect();
  // With tolerance 2, a 20 pixel box at (10, 10) gives an outer square of 24 at (8, 8) and an
  // inner one of 16 at (12, 12), leaving a band 4 pixels wide.
  const QRect inner = outer.adjusted(2 * tolerance, 2 * tolerance, -2 * tolerance, -2 * tolerance);
  if (type == QRegion::Rectangle) {
    if (inner.isEmpty()) return QRegion(outer);
    return QRegion(outer).subtracted(QRegion(inner));
  }
  // Ellipses row by row, within the rows a press can reach: Qt's own
  // ellipse regions fail beyond about 130,000 pixels.
  const QRect clip = outer.intersected(reachableArea(tolerance));
  QVector<QRect> rows;
  for (int y = clip.top(); y <= clip.bottom(); ++y) {
    int left = 0, right = -1;
    if (!ellipseRow(outer, y, &left, &right)) continue;
    int innerLeft = 0, innerRight = -1;
    // Rows above or below the inner ellipse have no hole and become one run instead of two.
    const bool hole = !inner.isEmpty() && ellipseRow(inner, y, &innerLeft, &innerRight);
    const auto add = [&](int from, int to) {
      from = std::max(from, clip.left());
      to = std::min(to, clip.right());
      if (from <= to) rows << QRect(QPoint(from, y), QPoint(to, y));
    };
    if (!hole) {
      add(left, right);
    } else {
      add(left, innerLeft - 1);
      add(innerRight + 1, right);
    }
  }
  QRegion region;
  // setRects requires rectangles sorted by row, then column, without overlap. The loop adds them
  // in that order, left run before right.
  region.setRects(rows.constData(), rows.size());
  return region;
}

}  // namespace vxgeom
