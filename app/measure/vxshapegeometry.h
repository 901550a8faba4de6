// The plane geometry the measurement shapes share: pi as every measured
// value uses it, the circle through three points, the angle of a point
// around a centre and the interval an arc sweeps, the hit bands of boxes,
// circles and arcs, and the extent of what a shape draws.
//
// Three points count as collinear when twice their triangle's area is below
// 1e-6 square pixels or when the circle through them would be centred more
// than 1,000,000 pixels from the first point, the farthest any stored point
// may lie.  Nearly straight triples otherwise put the centre so far away
// that the values, labels and regions made from it are meaningless or
// overflow; for them the first point stands in as the centre.
#ifndef NELVA_MEASURE_VXSHAPEGEOMETRY_H
#define NELVA_MEASURE_VXSHAPEGEOMETRY_H

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QVector>
#include <algorithm>
#include <cmath>

namespace vxgeom {

// The smallest rectangle holding every point and rectangle added, also
// rectangles of no width or height, which QRectF::united leaves out; a
// null rectangle while nothing was added.
class Extent {
 public:
  Extent& add(const QRectF& r) {
    const QRectF n = r.normalized();
    if (!any_) {
      rect_ = n;
      any_ = true;
    } else {
      rect_.setCoords(std::min(rect_.left(), n.left()), std::min(rect_.top(), n.top()),
                      std::max(rect_.right(), n.right()), std::max(rect_.bottom(), n.bottom()));
    }
    return *this;
  }
  Extent& add(const QPointF& p) { return add(QRectF(p, p)); }
  Extent& add(const QList<QPointF>& points) {
    for (const QPointF& p : points) add(p);
    return *this;
  }
  QRectF rect() const { return rect_; }

 private:
  QRectF rect_;
  bool any_ = false;
};

// Pi as every measured value of the shapes takes it.
constexpr double kPi = 3.1415926;

// The farthest a circle's centre may lie from its first point.
constexpr double kFarthestCentre = 1000000;

// The centre of the circle through a, b and c, and whether one exists: for
// collinear points (see above) the result is a and the answer false.
bool circumcentre(const QPointF& a, const QPointF& b, const QPointF& c, QPointF* centre);

inline double distance(const QPointF& a, const QPointF& b) {
  const QPointF d = b - a;
  return std::hypot(d.x(), d.y());
}

// The square of radius r around c.
inline QRectF squareAround(const QPointF& c, double r) {
  return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
}

// The direction of p seen from c in degrees, 0 up to 360, counter-clockwise
// on screen (image y grows downward), 0 pointing right; 0 for p on c.
double angleAround(const QPointF& c, const QPointF& p);

// The interval an arc from p0 through p1 to p2 around c sweeps, in
// degrees: start in [0, 360), end above it by at most 360, and the arc from
// start to end passes p1.
struct ArcSpan {
  double start = 0;
  double end = 0;
};
ArcSpan sweptInterval(const QPointF& c, const QPointF& p0, const QPointF& p1, const QPointF& p2);

// The wing ends of an arrow head at tip for the stroke from tail: back
// along the stroke, then side to either side.  A stroke without width
// along x points straight up or down (down when it has no length).
void arrowWings(const QPointF& tail, const QPointF& tip, double back, double side, QPointF* w0,
                QPointF* w1);

// The bounding box of the arc of radius r around c over span that ends in
// p0 and p2: their box, pushed out to each extreme of the circle the arc
// passes strictly inside its interval.
QRectF arcBounds(const QPointF& c, double r, const QPointF& p0, const QPointF& p2, ArcSpan span);

// The hit squares of an arc: one per degree from start while below end + 1,
// each of half-side r / 180 x pi / 2 + tolerance around the arc point,
// widened to whole pixels.
QVector<QRect> arcSquares(const QPointF& c, double r, ArcSpan span, int tolerance);

// The band around the outline of a box or of the ellipse inscribed in it:
// the box grown by the tolerance and widened to whole pixels, minus that
// integer rectangle with each edge moved twice the tolerance inward (the
// whole outer shape when that is empty).  Empty for a box no image holds;
// an ellipse's band holds only the rows and columns within reach of a
// press on the image (VxShape::m_fW, m_fH) and a margin.
QRegion outlineBand(const QRectF& box, int tolerance, QRegion::RegionType type);

}  // namespace vxgeom

#endif  // NELVA_MEASURE_VXSHAPEGEOMETRY_H
