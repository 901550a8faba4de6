// The area and round kinds: rectangle, ellipse, polygon, curve, the three
// single circles, two circles, three-point two circles, annulus and arc.
// Known values in pixels and in every unit; the formulas against
// independent ones (a numeric arc length, random circles, triangulated
// polygons); hit bands, handles and drags through the manager; straight and
// coinciding points; painting; and every kind through the layer's bytes.
#include <QPainter>
#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <typeinfo>

#include "measure/vxarcshape.h"
#include "measure/vxboxshapes.h"
#include "measure/vxcircleshapes.h"
#include "measure/vxmeasurelayer.h"
#include "measure/vxpathshapes.h"
#include "measure/vxshapegeometry.h"
#include "measure_test_support.h"
#include "nelva_test.h"
#include "shell/maploader.h"
#include "shell/vxutils.h"

using nelva::test::FakeAppContext;
using nelva::test::Mouse;
using nelva::test::paintAlone;
using nelva::test::shapeOf;
using nelva::test::TestManager;
using nelva::test::useImage;

namespace {

using Points = QList<QPointF>;
// Expected areas and perimeters use this shortened value. theAnnulusAreaIsTheRing allows an error
// of just 1e-9, while M_PI would shift a ring area of 201.06 by about 3.4e-6, so the shapes' own
// constant has to agree with this one.
constexpr double kPi = 3.1415926;

QString buildFolder() { return QFileInfo(QStringLiteral(NELVA_PATH)).path(); }

// The values of tagShapeItem in column order.
QList<double> valuesOf(VxShape& shape) {
  // The order of the returned list is a contract: knownValues picks its scale factor by position,
  // with 1 for the angle and 4 for the area. Reordering the list silently applies the wrong unit
  // factor.
  tagShapeItem item;
  shape.getInfo(0, &item);
  return {item.length, item.angle, item.diameter, item.perimeter, item.area, item.distance,
          item.width};
}

// The tolerance is absolute, so callers that want a relative one scale it themselves. A NaN on
// either side makes the comparison false and so fails the check.
bool close(double a, double b, double tolerance) { return std::abs(a - b) <= tolerance; }

// Counts the pixels that differ from pure white, so the pale edge pixels of antialiased lines
// count too. It expects an image that was filled with white before painting.
int inked(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != qRgb(255, 255, 255);
  return n;
}

// The arc length of the ellipse of semi-axes a and b by Simpson's rule.
double ellipseArcLength(double a, double b) {
  // Simpson's rule needs an even number of intervals. One quarter of the ellipse is integrated and
  // multiplied by 4.
  const int n = 20000;
  const auto speed = [&](double t) { return std::hypot(a * std::sin(t), b * std::cos(t)); };
  const double h = (M_PI / 2) / n;
  double sum = speed(0) + speed(M_PI / 2);
  // Inner samples weigh 4 at odd and 2 at even positions, the two ends 1. For a = b = 1 the sum is
  // 2 + 4 * 10000 + 2 * 9999 = 60000, and 4 * 60000 * h / 3 with h = (pi / 2) / 20000 gives 2 pi.
  for (int i = 1; i < n; ++i) sum += (i % 2 ? 4 : 2) * speed(i * h);
  return 4 * sum * h / 3;
}

}  // namespace

// Qt Test calls the private slots by name: initTestCase once, init before each test function and
// again before each data row, and a slot ending in _data to fill the table its namesake fetches
// from. The label texts are loaded once for the whole run, while the image size is set anew each
// time, so a test may change it without disturbing the next.
class TestVxAreaShapes : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // labelsStackAsEachKindOrdersThem compares whole English label strings, so the language is
    // fixed here instead of being left to the machine's settings.
    texts_.init("en", buildFolder());
    nelva::test::useZoomTable();
  }
  // Restores the image size before each test, which matters after
  // theCircleHandlesOfThreePointTwoCircles has switched to a 400 by 300 image to test clamping.
  void init() { useImage(640, 480); }

  void theFactoryMakesEachKindsClass() {
    // The three lists run in parallel, so a new kind needs an entry at the same position in each.
    const QList<int> kinds = {eRect,      eEllipse,    ePolygon,    eCircle,        e2PtCircle, e3PtCircle,
                              eCurve,     eAnnulus,    eTwoCircles, e3PtTwoCircles, eArc};
    // The numbers are sums of label bits. The rectangle's 259 is 256 + 2 + 1, and its shown value
    // of 256 is one of those bits. In each row the shown bits are a subset of the supported ones.
    const QList<int> supported = {259, 4, 3, 131, 131, 131, 8, 128, 1216, 192, 168};
    const QList<int> shown = {256, 4, 3, 128, 128, 128, 8, 128, 64, 64, 128};
    for (int i = 0; i < kinds.size(); ++i) {
      // An empty point list is enough here: kind, label masks and clone have to work before a
      // shape has a single point.
      auto shape = shapeOf(eShapeType(kinds[i]), {});
      QCOMPARE(int(shape->kind()), kinds[i]);
      QCOMPARE(shape->supportedLabels(), supported[i]);
      QCOMPARE(shape->shownLabels(), shown[i]);
      // The caller owns what clone returns, so it goes straight into a unique_ptr.
      std::unique_ptr<VxShape> copy(shape->clone());
      // Dereferencing gives typeid the dynamic type. A class that inherited its parent's clone
      // would come back as the parent and fail here.
      QCOMPARE(typeid(*copy).name(), typeid(*shape).name());
    }
  }

  // Known values: length, angle, diameter, perimeter, area, distance,
  // width in pixels (-1: absent), then in every unit at 2,000,000 px/m.
  void knownValues_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<Points>("points");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QPointF>("centre");
    // Absent and zero are different results. A one-point polygon has no perimeter (-1), while an
    // ellipse squeezed to one spot has a perimeter of 0.
    const double n = -1;
    QTest::newRow("rectangle") << int(eRect) << Points{{10, 10}, {30, 20}}
                               << QList<double>{20, n, n, 60, 200, n, 10} << QPointF(20, 15);
    QTest::newRow("rectangle with one point") << int(eRect) << Points{{10, 10}}
                                              << QList<double>{n, n, n, n, n, n, n} << QPointF(10, 10);
    QTest::newRow("ellipse") << int(eEllipse) << Points{{0, 0}, {40, 20}}
                             << QList<double>{n, n, n, 96.884489, 628.31852, n, n} << QPointF(20, 10);
    QTest::newRow("round ellipse") << int(eEllipse) << Points{{0, 0}, {30, 30}}
                                   << QList<double>{n, n, n, kPi * 30, kPi * 225, n, n} << QPointF(15, 15);
    // With no height the outline runs along the 40 pixels and back, so the perimeter is 80 and the
    // area 0.
    QTest::newRow("flat ellipse") << int(eEllipse) << Points{{0, 0}, {40, 0}}
                                  << QList<double>{n, n, n, 80, 0, n, n} << QPointF(20, 0);
    QTest::newRow("ellipse of one spot") << int(eEllipse) << Points{{5, 5}, {5, 5}}
                                         << QList<double>{n, n, n, 0, 0, n, n} << QPointF(5, 5);
    QTest::newRow("square polygon") << int(ePolygon) << Points{{0, 0}, {10, 0}, {10, 10}, {0, 10}}
                                    << QList<double>{n, n, n, 40, 100, n, n} << QPointF(5, 5);
    // Going round the other way flips the sign of the cross-product sum, so this row demands that
    // the area is given as a magnitude.
    QTest::newRow("square polygon backwards") << int(ePolygon) << Points{{0, 10}, {10, 10}, {10, 0}, {0, 0}}
                                              << QList<double>{n, n, n, 40, 100, n, n} << QPointF(5, 5);
    // The closing edge counts even with two points: 5 out and 5 back make 10.
    QTest::newRow("two-point polygon") << int(ePolygon) << Points{{0, 0}, {3, 4}}
                                       << QList<double>{n, n, n, 10, 0, n, n} << QPointF(1.5, 2);
    // Two edges are diagonals of 10 * sqrt(2) and two are 10 long. The cross products are 0, -100,
    // 100 and 0, so the two triangles of the bow tie cancel and the area is 0.
    QTest::newRow("crossing polygon") << int(ePolygon) << Points{{0, 0}, {10, 10}, {10, 0}, {0, 10}}
                                      << QList<double>{n, n, n, 20 + 20 * std::sqrt(2.0), 0, n, n}
                                      << QPointF(5, 5);
    QTest::newRow("one-point polygon") << int(ePolygon) << Points{{4, 4}}
                                       << QList<double>{n, n, n, n, n, n, n} << QPointF(4, 4);
    // The two segments are 5 and 6 long, with no closing edge. The centre is that of the box from
    // (0, 0) to (3, 10), not a point on the curve.
    QTest::newRow("curve") << int(eCurve) << Points{{0, 0}, {3, 4}, {3, 10}}
                           << QList<double>{11, n, n, n, n, n, n} << QPointF(1.5, 5);
    // One point already gives a curve a length of 0, unlike the polygon, whose values stay absent
    // until the second point.
    QTest::newRow("one-point curve") << int(eCurve) << Points{{4, 4}}
                                     << QList<double>{0, n, n, n, n, n, n} << QPointF(4, 4);
    QTest::newRow("circle") << int(eCircle) << Points{{0, 0}, {3, 4}}
                            << QList<double>{n, n, 10, 31.415926, 78.539815, n, n} << QPointF(0, 0);
    // Without a rim point the centre reads (0, 0), not the one point that is set.
    QTest::newRow("circle with one point") << int(eCircle) << Points{{7, 7}}
                                           << QList<double>{n, n, n, n, n, n, n} << QPointF(0, 0);
    // The points are the ends of a diameter: their distance of 10 is the diameter and their
    // midpoint the centre. The eCircle row above takes them as centre and rim.
    QTest::newRow("two-point circle") << int(e2PtCircle) << Points{{0, 0}, {6, 8}}
                                      << QList<double>{n, n, 10, 31.415926, 78.539815, n, n} << QPointF(3, 4);
    // The right angle lies at (0, 0), so the side from (10, 0) to (0, 10) is the diameter:
    // sqrt(200), or 2 * sqrt(50), about 14.14.
    const double d3 = 2 * std::sqrt(50.0);
    QTest::newRow("three-point circle") << int(e3PtCircle) << Points{{0, 0}, {10, 0}, {0, 10}}
                                        << QList<double>{n, n, d3, d3 * kPi, d3 * d3 / 4 * kPi, n, n}
                                        << QPointF(5, 5);
    // Three points in a line give zeros here, where the straight arc below gives absent values.
    // Callers have to handle both forms.
    QTest::newRow("straight three-point circle") << int(e3PtCircle) << Points{{20, 20}, {25, 25}, {30, 30}}
                                                 << QList<double>{n, n, 0, 0, 0, n, n} << QPointF(0, 0);
    // The radii are 5 and 3 about (0, 0) and (20, 0). The diameter column holds the first
    // circle's, and the centre is that of the common box: (-5 + 23) / 2 = 9, not the midpoint 10
    // between the circles.
    QTest::newRow("two circles") << int(eTwoCircles) << Points{{0, 0}, {5, 0}, {20, 0}, {20, 3}}
                                 << QList<double>{n, n, 10, n, n, 20, n} << QPointF(9, 0);
    QTest::newRow("three-point two circles")
        << int(e3PtTwoCircles) << Points{{0, 0}, {10, 0}, {0, 10}, {40, 0}, {50, 0}, {40, 10}}
        << QList<double>{n, n, d3, n, n, 40, n} << QPointF(25, 5);
    // The straight first circle shrinks to its first point, (0, 0), with diameter 0. The distance
    // runs from there to the other centre, (45, 5), and the shape's centre is halfway between
    // them.
    QTest::newRow("three-point two circles, one straight")
        << int(e3PtTwoCircles) << Points{{0, 0}, {1, 1}, {2, 2}, {40, 0}, {50, 0}, {40, 10}}
        << QList<double>{n, n, 0, n, n, std::hypot(45.0, 5.0), n} << QPointF(22.5, 2.5);
    // The radii are 10 and 6: the area is 3.1415926 * (100 - 36) = 201.0619264 and the distance is
    // the ring's width, 4.
    QTest::newRow("annulus") << int(eAnnulus) << Points{{0, 0}, {10, 0}, {0, 6}}
                             << QList<double>{n, n, 20, n, 201.0619264, 4, n} << QPointF(0, 0);
    // The first rim point alone fixes the first diameter; area and distance wait for the second
    // one.
    QTest::newRow("annulus with two points") << int(eAnnulus) << Points{{0, 0}, {10, 0}}
                                             << QList<double>{n, n, 20, n, n, n, n} << QPointF(0, 0);
    // y grows downwards, so (0, -10) is the top. The length is 10 * 3.1415926, and the centre is
    // that of the half's box, y from -10 to 0, not the centre of the circle.
    QTest::newRow("upper semicircle") << int(eArc) << Points{{10, 0}, {0, -10}, {-10, 0}}
                                      << QList<double>{31.415926, 180, 20, n, n, n, n} << QPointF(0, -5);
    QTest::newRow("lower semicircle") << int(eArc) << Points{{10, 0}, {0, 10}, {-10, 0}}
                                      << QList<double>{31.415926, 180, 20, n, n, n, n} << QPointF(0, 5);
    QTest::newRow("two-point arc") << int(eArc) << Points{{0, 0}, {10, 4}}
                                   << QList<double>{n, n, n, n, n, n, n} << QPointF(5, 2);
    // The points are off a line by just 0.0001, which would put a circle of about 1e8 pixels
    // radius through them. That counts as straight, so the measured values are absent.
    QTest::newRow("straight arc") << int(eArc) << Points{{10, 400}, {110, 400}, {210, 400.0001}}
                                  << QList<double>{n, n, n, n, n, n, n} << QPointF(110, 400.00005);
  }
  void knownValues() {
    QFETCH(int, kind);
    QFETCH(Points, points);
    QFETCH(QList<double>, values);
    QFETCH(QPointF, centre);
    FakeAppContext context;
    auto shape = shapeOf(eShapeType(kind), points);
    const QList<double> pixels = valuesOf(*shape);
    for (int k = 0; k < values.size(); ++k) {
      // The tolerance is relative above 1 and a flat 1e-5 below, so expected zeros can be compared
      // too.
      if (!close(pixels[k], values[k], 1e-5 * std::max(1.0, std::abs(values[k]))))
        QFAIL(qPrintable(QStringLiteral("column %1: %2, not %3").arg(k).arg(pixels[k], 0, 'g', 12).arg(values[k])));
    }
    // getCenterPt is checked before a resolution is set, in pixels, and is not looked at again in
    // the unit loop.
    QVERIFY(close(shape->getCenterPt().x(), centre.x(), 1e-9));
    QVERIFY(close(shape->getCenterPt().y(), centre.y(), 1e-9));
    // In units: lengths times the ratio, the area times its square, the
    // angle as it is; absent values stay negative.
    context.resolution = 2000000;
    // Stepping by integer relies on the units from eUnitNanometre to eUnitInch having consecutive
    // values.
    for (int unit = eUnitNanometre; unit <= eUnitInch; ++unit) {
      context.unit = eUnit(unit);
      const double r = px2UnitRatio(2000000, eUnit(unit));
      const QList<double> scaled = valuesOf(*shape);
      for (int k = 0; k < values.size(); ++k) {
        // Multiplying -1 by a ratio would give some other negative number, so only the sign is
        // asked for.
        if (values[k] < 0) {
          QVERIFY(scaled[k] < 0);
          continue;
        }
        // An angle keeps its value, an area scales by the square, and the rest by the ratio
        // itself. A rectangle of 20 by 10 pixels has a length of 20 r but an area of 200 r * r.
        const double factor = k == 1 ? 1 : k == 4 ? r * r : r;
        QVERIFY2(close(scaled[k], values[k] * factor, 1e-5 * std::max(1e-9, values[k] * factor)),
                 qPrintable(QStringLiteral("unit %1 column %2").arg(unit).arg(k)));
      }
    }
  }

  // Formulas against independent ones.

  void theEllipsePerimeterFollowsItsArcLength() {
    // The bound lies slightly above 1 because repeated additions of 0.05 may overshoot it, which
    // would drop the round case.
    for (double ratio = 0.05; ratio <= 1.0001; ratio += 0.05) {
      const double a = 100, b = a * ratio;
      auto ellipse = shapeOf(eEllipse, {{0, 0}, {2 * a, 2 * b}});
      const double expected = ellipseArcLength(a, b);
      QVERIFY2(std::abs(ellipse->getPerimeter() / expected - 1) < 1e-4,
               qPrintable(QString::number(ratio)));
    }
    // A flat ellipse is tested apart from the loop, and upright: its height of 75 is traversed
    // twice, giving 150.
    auto flat = shapeOf(eEllipse, {{0, 0}, {0, 2 * 37.5}});
    QVERIFY(close(flat->getPerimeter(), 4 * 37.5, 1e-9));
  }

  void randomCirclesAndArcs() {
    // A fixed seed gives the same trials on each run, so the trial number in a failure message
    // leads back to its points.
    QRandomGenerator random(61);
    for (int trial = 0; trial < 500; ++trial) {
      const auto any = [&] { return QPointF(random.bounded(5000.0), random.bounded(5000.0)); };
      const QPointF a = any(), b = any(), c = any();
      QPointF centre;
      // Nearly straight triples have no circle to check; nearlyStraightPointsMakeNoFarCircle
      // covers them.
      if (!vxgeom::circumcentre(a, b, c, &centre)) continue;
      const double ra = vxgeom::distance(centre, a);
      QVERIFY(std::abs(vxgeom::distance(centre, b) / ra - 1) < 1e-9);
      QVERIFY(std::abs(vxgeom::distance(centre, c) / ra - 1) < 1e-9);

      auto arc = shapeOf(eArc, {a, b, c});
      auto* shape = static_cast<VxArc*>(arc.get());
      const vxgeom::ArcSpan span = shape->getAng();
      // The start is kept in [0, 360), while the end may pass 360. The end is thus always the
      // larger number, and an arc across zero needs no special case.
      QVERIFY(span.start >= 0 && span.start < 360 && span.end > span.start && span.end <= span.start + 360);
      // The middle point's angle may need a full turn added to fall inside the span. With a span
      // of 300 to 400 degrees, a middle point at 20 is found as 380.
      const double middle = vxgeom::angleAround(centre, b);
      QVERIFY((span.start < middle && middle < span.end) ||
              (span.start < middle + 360 && middle + 360 < span.end));
      // The box of 3,600 points along the arc.
      double left = a.x(), right = a.x(), top = a.y(), bottom = a.y();
      // Sampling includes both ends of the span, so the box covers b and c although it starts from
      // a alone.
      for (int k = 0; k <= 3600; ++k) {
        const double theta = (span.start + (span.end - span.start) * k / 3600) * M_PI / 180;
        // The sine is subtracted because angles grow counterclockwise while y grows downwards.
        const QPointF p(centre.x() + ra * std::cos(theta), centre.y() - ra * std::sin(theta));
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
      }
      const QRectF box = shape->getDrawRect();
      // The samples lie at most 0.1 degrees apart, so they miss an extreme point by no more than
      // about 4e-7 of the radius. The tolerance is far wider than that error.
      const double tolerance = 1e-3 * ra;
      QVERIFY2(close(box.left(), left, tolerance) && close(box.right(), right, tolerance) &&
                   close(box.top(), top, tolerance) && close(box.bottom(), bottom, tolerance),
               qPrintable(QStringLiteral("trial %1").arg(trial)));
    }
  }

  void convexPolygonsAreTheirFans() {
    QRandomGenerator random(62);
    for (int trial = 0; trial < 50; ++trial) {
      // bounded(20) yields 0 to 19, so there are 3 to 22 corners and always at least one triangle.
      const int n = 3 + random.bounded(20);
      const QPointF c(random.bounded(1000.0), random.bounded(1000.0));
      // Points on an ellipse in angle order make a convex polygon.
      QList<double> angles;
      for (int i = 0; i < n; ++i) angles << random.bounded(2 * M_PI);
      // Without the sort the edges would cross, and the fan below would no longer equal the
      // polygon's area.
      std::sort(angles.begin(), angles.end());
      Points points;
      for (double t : angles) points << c + QPointF(300 * std::cos(t), 150 * std::sin(t));
      auto polygon = shapeOf(ePolygon, points);
      double fan = 0;
      // The fan takes n - 2 triangles, all sharing point 0. In a convex polygon they neither
      // overlap nor leave gaps, so their absolute areas can simply be added.
      for (int i = 1; i + 1 < n; ++i) {
        const QPointF u = points[i] - points[0], v = points[i + 1] - points[0];
        fan += std::abs(u.x() * v.y() - u.y() * v.x()) / 2;
      }
      QVERIFY(std::abs(polygon->getArea() - fan) <= 1e-9 * fan);
    }
  }

  // A path keeps its measured values for its paints and labels once it is
  // painted: they follow every change of its points, whatever made it.
  void aPathsValuesFollowEveryChangeAfterAPaint() {
    const auto perimeter = [](const Points& p, bool closed) {
      double sum = 0;
      for (int i = 1; i < p.size(); ++i)
        sum += std::hypot(p[i].x() - p[i - 1].x(), p[i].y() - p[i - 1].y());
      // This closing edge is what separates a polygon's perimeter from a curve's length.
      if (closed) sum += std::hypot(p.last().x() - p[0].x(), p.last().y() - p[0].y());
      return sum;
    };
    const auto area = [](const Points& p) {
      double sum = 0;
      for (int i = 0; i < p.size(); ++i) {
        // The remainder wraps the last corner round to the first. Half the absolute sum of the
        // cross products is the area, whichever way the points run.
        const QPointF a = p[i], b = p[(i + 1) % p.size()];
        sum += a.x() * b.y() - b.x() * a.y();
      }
      return std::abs(sum) / 2;
    };
    auto polygon = shapeOf(ePolygon, {{10, 10}, {110, 10}, {110, 60}, {10, 60}});
    auto curve = shapeOf(eCurve, {{10, 10}, {40, 50}, {90, 20}});
    // The changes pile up on the same two shapes in this order. setPt at index pointCount()
    // appends a point, and the last step leaves both shapes with two points, where the polygon's
    // area has to become 0.
    const QList<std::function<void(VxShape&)>> changes = {
        [](VxShape& s) { s.setPt(2, QPointF(150, 90)); },
        [](VxShape& s) { s.setPt(s.pointCount(), QPointF(5, 200)); },
        [](VxShape& s) { s.moveDiff(QPointF(7, 3)); },
        [](VxShape& s) { s.hFlip(); },
        [](VxShape& s) {
          s.assignPoints({{1, 2}, {300, 4}, {200, 250}});
        },
        [](VxShape& s) { s.popBackPt(); },
    };
    for (int i = 0; i < changes.size(); ++i) {
      // Painting before each change makes the shapes store their measured values. Without it a
      // change that fails to discard the stored values would go unnoticed.
      paintAlone(*polygon, eLabelBitPerimeter | eLabelBitArea, QSize(320, 320));
      paintAlone(*curve, eLabelBitLength, QSize(320, 320));
      changes[i](*polygon);
      changes[i](*curve);
      // The expected values come from the points the shape now holds, so the test needs no
      // knowledge of where hFlip puts them.
      const Points p = polygon->points(), c = curve->points();
      QVERIFY2(close(polygon->getPerimeter(), perimeter(p, true), 1e-9),
               qPrintable(QString::number(i)));
      QVERIFY2(close(polygon->getArea(), area(p), 1e-9), qPrintable(QString::number(i)));
      QVERIFY2(close(curve->getLength(), perimeter(c, false), 1e-9),
               qPrintable(QString::number(i)));
    }
  }

  // A path takes at most kMostPoints points, one a mouse move while a
  // curve is drawn or one a record's point as a layer is read.
  void aPathTakesAtMostTheMostPoints() {
    for (const eShapeType kind : {ePolygon, eCurve}) {
      auto path = shapeOf(kind, {});
      // The bound is inclusive on purpose: it offers one point more than fits. The coordinates
      // wrap at 600 and 400 to stay inside the 640 by 480 image.
      for (int i = 0; i <= VxPathShape::kMostPoints; ++i)
        path->setPt(i, QPointF(i % 600, i / 600 % 400));
      // The count shows that the extra point was not appended, and the last point that it did not
      // overwrite the one before it.
      QCOMPARE(path->pointCount(), VxPathShape::kMostPoints);
      QCOMPARE(path->points().constLast(), QPointF((VxPathShape::kMostPoints - 1) % 600,
                                                   (VxPathShape::kMostPoints - 1) / 600 % 400));
    }
  }

  void theAnnulusAreaIsTheRing() {
    // The pairs cover either rim being the larger, a second radius of 0 and a ring of no width.
    // For 6 and 10 the difference of squares is -64, so the area needs its absolute value.
    for (const auto& [r1, r2] : {std::pair{10.0, 6.0}, {6.0, 10.0}, {25.5, 0.0}, {7.0, 7.0}}) {
      auto annulus = shapeOf(eAnnulus, {{100, 100}, {100 + r1, 100}, {100, 100 - r2}});
      QVERIFY(close(annulus->getArea(), std::abs(kPi * (r1 * r1 - r2 * r2)), 1e-9));
      QVERIFY(close(annulus->getDistance(), std::abs(r1 - r2), 1e-12));
    }
  }

  // Hit bands.

  void bandsAreHitInteriorsAreNot_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<Points>("points");
    QTest::addColumn<Points>("hits");
    QTest::addColumn<Points>("misses");
    // Points 4 pixels to either side of an edge are hits, points 10 pixels away are misses, and
    // the inside does not count.
    QTest::newRow("rectangle") << int(eRect) << Points{{100, 100}, {300, 200}}
                               << Points{{100, 150}, {96, 150}, {104, 150}, {200, 200}, {300, 100}}
                               << Points{{200, 150}, {110, 150}, {90, 150}, {200, 210}};
    // The corner (100, 100) of the box is a miss: the band follows the curve, not the rectangle
    // that defines it.
    QTest::newRow("ellipse") << int(eEllipse) << Points{{100, 100}, {300, 200}}
                             << Points{{100, 150}, {200, 100}, {200, 203}, {297, 150}}
                             << Points{{200, 150}, {110, 110}, {100, 100}, {200, 90}};
    // (150, 150) lies on the edge from the last point back to the first, so the closing edge can
    // be grabbed as well.
    QTest::newRow("polygon") << int(ePolygon) << Points{{100, 100}, {300, 100}, {200, 200}}
                             << Points{{200, 100}, {250, 150}, {150, 150}, {200, 103}}
                             << Points{{200, 130}, {200, 90}, {300, 200}};
    // (200, 100) lies on the straight chord between the ends and is a hit, although that chord is
    // not part of the curve's length.
    QTest::newRow("curve, closing chord") << int(eCurve) << Points{{100, 100}, {200, 50}, {300, 100}}
                                          << Points{{150, 75}, {200, 100}, {250, 75}}
                                          << Points{{200, 80}, {200, 40}};
    QTest::newRow("circle") << int(eCircle) << Points{{200, 200}, {250, 200}}
                            << Points{{250, 200}, {200, 150}, {150, 200}, {200, 254}}
                            << Points{{200, 200}, {230, 200}, {260, 200}};
    // Qt's own ellipse regions fail beyond about 130,000 pixels.
    QTest::newRow("a circle of radius 200,000") << int(eCircle) << Points{{-199700, 240}, {300, 240}}
                                                << Points{{300, 240}, {296, 100}, {303, 400}}
                                                << Points{{200, 240}, {400, 240}};
    // The band reaches both ways along the line: (0, 100) is as far to the left of the first point
    // as (200, 100) is to its right, and both are hits.
    QTest::newRow("straight three-point circle") << int(e3PtCircle) << Points{{100, 100}, {150, 100}, {200, 100}}
                                                 << Points{{0, 100}, {100, 103}, {200, 100}}
                                                 << Points{{100, 110}, {210, 100}};
    // The radii are 30 and 20, so x = 70 and x = 320 are the outer rims. (200, 100) hits the line
    // that joins the two centres.
    QTest::newRow("two circles and their line") << int(eTwoCircles) << Points{{100, 100}, {130, 100}, {300, 100}, {300, 120}}
                                                << Points{{70, 100}, {200, 100}, {320, 100}}
                                                << Points{{100, 110}, {300, 110}, {200, 120}};
    QTest::newRow("three-point two circles, one straight")
        << int(e3PtTwoCircles) << Points{{100, 100}, {110, 100}, {120, 100}, {300, 80}, {320, 100}, {300, 120}}
        << Points{{280, 100}, {200, 100}} << Points{{100, 120}, {300, 112}};
    // The radii are 50 and 30. (240, 200) lies within the ring but 10 pixels from either rim, so
    // it is a miss.
    QTest::newRow("annulus") << int(eAnnulus) << Points{{200, 200}, {250, 200}, {200, 230}}
                             << Points{{250, 200}, {200, 230}, {170, 200}}
                             << Points{{200, 200}, {240, 200}, {260, 200}, {200, 215}};
    // (129, 129) lies on the rim at 45 degrees, as 200 - 70.7 = 129.3. (200, 300) is on the same
    // circle but on the half the arc does not sweep.
    QTest::newRow("upper semicircle") << int(eArc) << Points{{300, 200}, {200, 100}, {100, 200}}
                                      << Points{{300, 200}, {200, 100}, {129, 129}}
                                      << Points{{200, 200}, {200, 300}, {200, 150}};
    QTest::newRow("straight arc") << int(eArc) << Points{{100, 100}, {200, 100}, {300, 100}}
                                  << Points{{150, 100}, {250, 103}} << Points{{200, 110}, {310, 100}};
  }
  void bandsAreHitInteriorsAreNot() {
    QFETCH(int, kind);
    QFETCH(Points, points);
    QFETCH(Points, hits);
    QFETCH(Points, misses);
    auto shape = shapeOf(eShapeType(kind), points);
    for (const QPointF& p : hits) QVERIFY2(shape->isMoved(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    for (const QPointF& p : misses) QVERIFY2(!shape->isMoved(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    // The pieces the hit test asks make the region it stands for.
    const QRegion region = shape->getUpdateRegion(5);
    // Hit test and region must give the same answer for hits and misses alike. The probes have
    // whole coordinates, so toPoint moves none of them.
    for (const QPointF& p : hits + misses) QCOMPARE(region.contains(p.toPoint()), shape->isMoved(p));
  }

  void incompleteShapesAreNotGrabbed_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<Points>("points");
    QTest::newRow("rectangle") << int(eRect) << Points{{100, 100}};
    QTest::newRow("polygon") << int(ePolygon) << Points{{100, 100}};
    QTest::newRow("curve") << int(eCurve) << Points{{100, 100}};
    QTest::newRow("circle") << int(eCircle) << Points{{100, 100}};
    // Kinds with a fixed number of points are given one too few. The three-point circle already
    // draws a chord at this stage, yet still cannot be grabbed.
    QTest::newRow("three-point circle") << int(e3PtCircle) << Points{{100, 100}, {140, 100}};
    QTest::newRow("two circles") << int(eTwoCircles) << Points{{100, 100}, {120, 100}, {200, 100}};
    QTest::newRow("annulus") << int(eAnnulus) << Points{{100, 100}, {120, 100}};
    QTest::newRow("arc") << int(eArc) << Points{{100, 100}, {120, 100}};
  }
  void incompleteShapesAreNotGrabbed() {
    QFETCH(int, kind);
    QFETCH(Points, points);
    auto shape = shapeOf(eShapeType(kind), points);
    // Not even the shape's own points count as hits while it is incomplete.
    for (const QPointF& p : points) QVERIFY(!shape->isMoved(p));
    QVERIFY(shape->labelRows().isEmpty());
    QCOMPARE(shape->getLabelUpdateRect(), QRectF());
  }

  // Circles: the centre handle moves, the others resize.

  void theCentreHandleMovesTheRimHandleResizes() {
    auto circle = shapeOf(eCircle, {{200, 200}, {250, 200}});
    const QList<QRectF> handles = circle->getResizeRects();
    QCOMPARE(handles.size(), 2);
    // The same circle misses its centre in bandsAreHitInteriorsAreNot, where no handles were
    // requested. Here getResizeRects has run first, and the centre handle makes that spot movable.
    QVERIFY(circle->isMoved({200, 200}));
    QVERIFY(!circle->isResized({200, 200}));
    QVERIFY(circle->isResized({250, 200}));
    auto two = shapeOf(e2PtCircle, {{100, 100}, {160, 180}});
    QCOMPARE(two->getResizeRects().size(), 3);
    // The handles at 0 and 1 belong to the two points; the one at 2 is the midpoint of (100, 100)
    // and (160, 180).
    QCOMPARE(two->resizeRects().at(2).center(), QPointF(130, 140));
    QVERIFY(two->isMoved({130, 140}));
    QVERIFY(!two->isResized({130, 140}));
    QVERIFY(two->isResized({160, 180}));
    // A circle so small its handles overlap: the centre handle is first.
    auto tiny = shapeOf(eCircle, {{300, 300}, {302, 300}});
    tiny->getResizeRects();
    QVERIFY(!tiny->isResized({301, 300}));
    QVERIFY(tiny->isMoved({301, 300}));
  }

  void hiddenOrLockedCirclesAreNotGrabbed() {
    for (int kind : {eCircle, e2PtCircle, e3PtCircle}) {
      const Points points{{200, 200}, {250, 200}, {200, 250}};
      // The two-point kinds take just the first two points, the three-point circle all of them.
      auto circle = shapeOf(eShapeType(kind), points.mid(0, kind == e3PtCircle ? 3 : 2));
      // The handles are taken while the circle is still visible and unlocked, so the loops test
      // spots that would otherwise be grabbed.
      const QList<QRectF> handles = circle->getResizeRects();
      for (bool hide : {true, false}) {
        // Each pass sets one state and clears the other: first hidden but unlocked, then visible
        // but locked. Either one alone has to block the grab.
        circle->setVisible(!hide);
        circle->setLocked(hide ? false : true);
        for (const QRectF& handle : handles) {
          QVERIFY(!circle->isMoved(handle.center()));
          QVERIFY(!circle->isResized(handle.center()));
        }
      }
    }
  }

  void draggingTheHandlesThroughTheManager() {
    FakeAppContext context;
    TestManager manager;
    Mouse mouse{manager};
    // Handle 2 of a rectangle moves its left and bottom edges.
    manager.setMeasureMode(eModeRect);
    mouse.drawTwoPoints({10, 10}, {30, 20});
    // The switch to select mode makes the next drag edit the shape instead of drawing a new one.
    manager.setMeasureMode(eModeSelect);
    VxShape* box = manager.getShapeListRef().at(0);
    box->getResizeRects();
    mouse.drag({10, 20}, {5, 25});
    // The handle at (10, 20) goes to (5, 25): x of the first point becomes 5 and y of the second
    // becomes 25, while the opposite edges stay put.
    QCOMPARE(box->points(), (Points{{5, 10}, {30, 25}}));

    // A circle: its centre handle moves it whole, its rim handle resizes.
    manager.setMeasureMode(eModeCircle);
    mouse.drawTwoPoints({200, 200}, {240, 200});
    manager.setMeasureMode(eModeSelect);
    VxShape* circle = manager.getShapeListRef().at(1);
    manager.choseShape(1, false);
    circle->getResizeRects();
    mouse.drag({200, 200}, {210, 220});
    QCOMPARE(circle->points(), (Points{{210, 220}, {250, 220}}));
    // The handles are requested again because the circle has just moved, and the next drag starts
    // from the rim's new place.
    circle->getResizeRects();
    mouse.drag({250, 220}, {260, 220});
    QCOMPARE(circle->points(), (Points{{210, 220}, {260, 220}}));

    // The curve's handles are never dragged: a press there moves it.
    manager.setMeasureMode(eModeCurve);
    // The press and the two moves each leave a point. The release repeats the last position and
    // adds none, so the curve has three points.
    mouse.press({400, 100});
    mouse.move({420, 110});
    mouse.move({440, 100});
    mouse.release({440, 100});
    manager.setMeasureMode(eModeSelect);
    VxShape* curve = manager.getShapeListRef().at(2);
    manager.choseShape(2, false);
    QCOMPARE(curve->getResizeRects().size(), 2);
    QVERIFY(!curve->isResized({400, 100}));
    // The press lands on the curve's end point, yet all three points shift by 5 instead of the end
    // alone.
    mouse.drag({440, 100}, {445, 100});
    QCOMPARE(curve->points(), (Points{{405, 100}, {425, 110}, {445, 100}}));
  }

  void theCircleHandlesOfThreePointTwoCircles() {
    useImage(400, 300);
    auto shape = shapeOf(e3PtTwoCircles, {{100, 100}, {120, 120}, {100, 140}, {250, 100}, {270, 120}, {250, 140}});
    QCOMPARE(shape->getDistPt(0), QPointF(100, 120));
    QCOMPARE(shape->getDistPt(1), QPointF(250, 120));
    const QList<QRectF> handles = shape->getResizeRects();
    // Handles 0 to 5 are the six points; 6 and 7 are the centres of the two circles.
    QCOMPARE(handles.size(), 8);
    QCOMPARE(handles.at(6).center(), QPointF(100, 120));
    QCOMPARE(handles.at(7).center(), QPointF(250, 120));
    // Handle 6 far right: the rightmost point of circle 1 stops at the
    // image's width; circle 2 stays.
    shape->setPt(6, {1000, 120});
    // The rightmost point may go from 120 to 400 at most, so the shift is 280 instead of the
    // requested 900. The whole circle shifts by that amount and keeps its shape.
    QCOMPARE(shape->points().mid(0, 3), (Points{{380, 100}, {400, 120}, {380, 140}}));
    QCOMPARE(shape->points().mid(3), (Points{{250, 100}, {270, 120}, {250, 140}}));
    QCOMPARE(shape->getDistPt(0), QPointF(380, 120));
    // Handle 7 moves circle 2 alone.
    shape->setPt(7, {150, 200});
    // The centre goes from (250, 120) to (150, 200), so each point of circle 2 shifts by (-100,
    // 80).
    QCOMPARE(shape->points().mid(3), (Points{{150, 180}, {170, 200}, {150, 220}}));
    QCOMPARE(shape->getDistPt(1), QPointF(150, 200));
    QCOMPARE(shape->points().at(0), QPointF(380, 100));
    // Beyond the points of an incomplete shape nothing changes.
    auto partial = shapeOf(e3PtTwoCircles, {{1, 1}, {2, 3}, {5, 1}});
    partial->setPt(6, {50, 50});
    partial->setPt(7, {50, 50});
    partial->setPt(5, {50, 50});
    QCOMPARE(partial->pointCount(), 3);
  }

  // Straight and coinciding points.

  void nearlyStraightPointsMakeNoFarCircle_data() {
    QTest::addColumn<Points>("points");
    QTest::addColumn<bool>("circle");
    // The circle here has a radius of about 500,000 pixels and is still accepted.
    QTest::newRow("twice the area 2e-6") << Points{{0, 0}, {1, 0}, {2, 2e-6}} << true;
    // Twice the area is 10, much more than in the row above, yet the radius would be about 1e11.
    // The size of the triangle alone cannot decide the case.
    QTest::newRow("1e-3 off at 10,000 px") << Points{{0, 0}, {10000, 0}, {20000, 1e-3}} << false;
    QTest::newRow("twice the area 1e-7") << Points{{0, 0}, {1, 0}, {2, 1e-7}} << false;
    QTest::newRow("coinciding") << Points{{5, 5}, {5, 5}, {5, 5}} << false;
    QTest::newRow("two coinciding") << Points{{5, 5}, {5, 5}, {9, 9}} << false;
  }
  void nearlyStraightPointsMakeNoFarCircle() {
    QFETCH(Points, points);
    QFETCH(bool, circle);
    QPointF centre;
    QCOMPARE(vxgeom::circumcentre(points[0], points[1], points[2], &centre), circle);
    // The centre has to be usable even when circumcentre returns false: it stays within the limit
    // of the first point.
    QVERIFY(vxgeom::distance(centre, points[0]) <= vxgeom::kFarthestCentre);
    auto round = shapeOf(e3PtCircle, points);
    auto arc = shapeOf(eArc, points);
    // Joining the list to itself gives both circles of the pair the same three points.
    auto pair = shapeOf(e3PtTwoCircles, points + points);
    // The shapes must give finite values and survive a hit test and a paint; the answer of isMoved
    // itself does not matter here.
    for (VxShape* shape : {round.get(), arc.get(), pair.get()}) {
      for (double value : valuesOf(*shape)) QVERIFY(std::isfinite(value));
      const QRectF box = shape->getDrawRect();
      QVERIFY(std::isfinite(box.left()) && std::isfinite(box.width()) && std::isfinite(box.height()));
      shape->isMoved(points[0]);
      paintAlone(*shape, shape->supportedLabels());
    }
    if (!circle) {
      // The two fallbacks differ: the circle shrinks to diameter 0 at its first point, while the
      // arc reports its values as absent and takes its box from the points alone.
      QCOMPARE(round->getDiameter(), 0.0);
      QCOMPARE(static_cast<Vx3PtCircle*>(round.get())->getCenter(), points[0]);
      QCOMPARE(arc->getDiameter(), -1.0);
      QCOMPARE(arc->getAngle(), -1.0);
      QCOMPARE(arc->getLength(), -1.0);
      QVERIFY(arc->labelRows().isEmpty());
      QCOMPARE(arc->getDrawRect(), arc->getInsets(points));
      QCOMPARE(static_cast<Vx3PtTwoCircles*>(pair.get())->getRect1(), QRectF(0, 0, 0, 0));
    }
  }

  // Painting.

  void theSemicircleIsAChainOf181Squares() {
    const QVector<QRect> squares =
        vxgeom::arcSquares({0, 0}, 10, vxgeom::sweptInterval({0, 0}, {10, 0}, {0, -10}, {-10, 0}), 5);
    // One square per degree from 0 to 180, both ends included, makes 181.
    QCOMPARE(squares.size(), 181);
    // The half side is the 5 pixels asked for plus 10 * pi / 360, half a degree of arc at this
    // radius. Rounded outwards, the first square runs from (4, -6) and is 12 wide and high.
    QCOMPARE(squares.first(), QRectF(10 - 5.0872665, -5.0872665, 2 * 5.0872665, 2 * 5.0872665).toAlignedRect());
    auto reversed = shapeOf(eArc, {{-10, 0}, {0, -10}, {10, 0}});
    // Swapping the end points must give the same span: the middle point alone decides which side
    // is swept.
    const vxgeom::ArcSpan span = static_cast<VxArc*>(reversed.get())->getAng();
    QCOMPARE(span.start, 0.0);
    QCOMPARE(span.end, 180.0);
    auto lower = shapeOf(eArc, {{10, 0}, {0, 10}, {-10, 0}});
    QCOMPARE(lower->getDrawRect(), QRectF(-10, 0, 20, 10));
    // The long way round: end points at 10 and 100 degrees, the middle one
    // at 350.
    auto around = [](double degrees) {
      return QPointF(100 * std::cos(degrees * M_PI / 180), -100 * std::sin(degrees * M_PI / 180));
    };
    // The short way from 10 to 100 degrees would miss the middle point at 350. The sweep therefore
    // starts at 100 and runs 270 degrees to 370, which is 10 plus a full turn.
    const vxgeom::ArcSpan longWay = vxgeom::sweptInterval({0, 0}, around(10), around(350), around(100));
    QVERIFY(close(longWay.start, 100, 1e-4) && close(longWay.end, 370, 1e-4));
  }

  void theArcIsDrawnAsThePaintersArc() {
    auto arc = shapeOf(eArc, {{110, 100}, {100, 90}, {90, 100}});
    // With a label mask of 0 the image holds the arc alone and can be compared pixel by pixel.
    const QImage drawn = paintAlone(*arc, 0);
    QImage expected(drawn.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    QPainter painter(&expected);
    painter.setPen(arc->getPen());
    painter.setRenderHint(QPainter::Antialiasing, true);
    // drawArc counts in sixteenths of a degree, counterclockwise from three o'clock, so 2880 is
    // the upper half turn. The box is that of the circle of radius 10 about (100, 100).
    painter.drawArc(QRectF(90, 90, 20, 20), 0, 2880);
    painter.end();
    QCOMPARE(drawn, expected);
    // Guards against two blank images comparing equal.
    QVERIFY(inked(drawn) > 20);
  }

  void whatEachKindDraws_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<Points>("points");
    QTest::addColumn<bool>("draws");
    QTest::newRow("three-point circle, chord") << int(e3PtCircle) << Points{{20, 20}, {120, 20}} << true;
    QTest::newRow("circle, one point") << int(eCircle) << Points{{20, 20}} << false;
    QTest::newRow("curve, one point") << int(eCurve) << Points{{20, 20}} << false;
    QTest::newRow("polygon, one point") << int(ePolygon) << Points{{20, 20}} << false;
    QTest::newRow("three-point two circles, two points") << int(e3PtTwoCircles) << Points{{20, 20}, {30, 40}} << false;
    // The first rim is drawn as soon as its point is set, although the annulus can be grabbed only
    // with three points.
    QTest::newRow("annulus, two points") << int(eAnnulus) << Points{{100, 100}, {130, 100}} << true;
    QTest::newRow("straight arc") << int(eArc) << Points{{20, 20}, {60, 20}, {100, 20}} << true;
  }
  void whatEachKindDraws() {
    QFETCH(int, kind);
    QFETCH(Points, points);
    QFETCH(bool, draws);
    auto shape = shapeOf(eShapeType(kind), points);
    // All supported labels are switched on, so a row that expects no drawing rules out stray label
    // text as well.
    QCOMPARE(inked(paintAlone(*shape, shape->supportedLabels())) > 0, draws);
    if (kind == e3PtCircle) {
      // The chord alone, as a line would draw it.
      QImage expected(200, 200, QImage::Format_RGB32);
      expected.fill(Qt::white);
      QPainter painter(&expected);
      painter.setPen(shape->getPen());
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.drawLine(points[0], points[1]);
      painter.end();
      // Comparing whole images demands the same size, pen and antialiasing as paintAlone uses by
      // default.
      QCOMPARE(paintAlone(*shape, 0), expected);
    }
  }

  void labelsStackAsEachKindOrdersThem_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<Points>("points");
    QTest::addColumn<QStringList>("labels");
    // The lists run from the row nearest the anchor upwards, so the last entry is the top one. The
    // trailing space is part of each label.
    QTest::newRow("rectangle") << int(eRect) << Points{{10, 10}, {30, 20}}
                               << QStringList{"Area:200.00px\u00b2 ", "Perimeter:60.00px ", "Width:10.00px ",
                                              "Length:20.00px "};
    // The ellipse supports a single label bit, yet it yields two rows, told apart by their index.
    QTest::newRow("ellipse") << int(eEllipse) << Points{{0, 0}, {40, 20}}
                             << QStringList{"DiameterB:20.00px ", "DiameterA:40.00px "};
    QTest::newRow("two circles") << int(eTwoCircles) << Points{{0, 0}, {5, 0}, {20, 0}, {20, 3}}
                                 << QStringList{"Distance:20.00px ", "Diameter2:6.00px ", "Diameter1:10.00px "};
    QTest::newRow("annulus") << int(eAnnulus) << Points{{0, 0}, {10, 0}, {0, 6}}
                             << QStringList{"Diameter2:12.00px ", "Diameter1:20.00px "};
    QTest::newRow("arc") << int(eArc) << Points{{10, 0}, {0, -10}, {-10, 0}}
                         << QStringList{"Length:31.42px ", "Angle:180.00\u00b0 ", "Diameter:20.00px "};
  }
  void labelsStackAsEachKindOrdersThem() {
    QFETCH(int, kind);
    QFETCH(Points, points);
    QFETCH(QStringList, labels);
    auto shape = shapeOf(eShapeType(kind), points);
    // By default some kinds show fewer labels than they support, so all are switched on to see the
    // full order.
    shape->setShownLabels(shape->supportedLabels());
    QStringList texts;
    for (const LabelRow& row : shape->labelRows()) texts << shape->getLabelText(row.label, row.index);
    QCOMPARE(texts, labels);
    // The update rectangle holds every row, the top one above the anchor.
    const QRectF bounds = shape->getLabelUpdateRect();
    const QString top = texts.last();
    QVERIFY(bounds.contains(shape->getLabelRect(top, texts.size() - 1).toAlignedRect()));
    // Rows stack upwards from the anchor, so the rectangle may reach at most one pixel below it.
    QVERIFY(bounds.bottom() <= shape->getLabelRoot().y() + 1);
  }

  // The layer: every kind written and read back.

  void everyKindThroughTheLayer_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<Points>("points");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("length");
    // The fractions are there to be lost: the layer keeps whole pixels, so 100.7 is read back as
    // 100 and 140.5 as 140.
    const Points six{{100.7, 100.2}, {120.9, 120}, {100, 140.5}, {250, 100}, {270, 120}, {250, 140}};
    QTest::newRow("rectangle") << int(eRect) << six.mid(0, 2) << 3 << 0 << 225;
    QTest::newRow("ellipse") << int(eEllipse) << six.mid(0, 2) << 3 << 2 << 225;
    // A path's record grows by 8 bytes a point: 201 + 5 * 8 = 241 here and 201 + 6 * 8 = 249 for
    // the curve. The circle kinds take 269 bytes whether they use two points or six.
    QTest::newRow("polygon") << int(ePolygon) << six.mid(0, 5) << 6 << 5 << 241;
    QTest::newRow("curve") << int(eCurve) << six << 16 << 6 << 249;
    // The three single circles share code 10 and differ only in the variant. Rectangle and ellipse
    // share code 3 in the same way.
    QTest::newRow("circle") << int(eCircle) << six.mid(0, 2) << 10 << 0 << 269;
    QTest::newRow("two-point circle") << int(e2PtCircle) << six.mid(0, 2) << 10 << 1 << 269;
    QTest::newRow("three-point circle") << int(e3PtCircle) << six.mid(0, 3) << 10 << 2 << 269;
    QTest::newRow("annulus") << int(eAnnulus) << six.mid(0, 3) << 12 << 4 << 269;
    QTest::newRow("two circles") << int(eTwoCircles) << six.mid(0, 4) << 13 << 5 << 269;
    QTest::newRow("three-point two circles") << int(e3PtTwoCircles) << six << 13 << 6 << 269;
    QTest::newRow("arc") << int(eArc) << six.mid(0, 3) << 11 << 3 << 269;
  }
  void everyKindThroughTheLayer() {
    QFETCH(int, kind);
    QFETCH(Points, points);
    QFETCH(int, code);
    QFETCH(int, variant);
    QFETCH(int, length);
    FakeAppContext context;
    // release hands the shape over to the raw list, which owns it until qDeleteAll at the end.
    QList<VxShape*> shapes{shapeOf(eShapeType(kind), points).release()};
    const QByteArray value = vxlayer::encode(shapes, 1500);
    // The first record starts 208 bytes into the value. Its length is at offset 0 and its code at
    // offset 4, both little-endian.
    const char* record = value.constData() + 52 + 156;
    QCOMPARE(qFromLittleEndian<int32_t>(record), length);
    QCOMPARE(qFromLittleEndian<int32_t>(record + 4), code);
    // The line code of the boxes, the point count of paths, the variant of
    // circles.
    QCOMPARE(qFromLittleEndian<int32_t>(record + 197), variant);
    double resolution = 0;
    // decode writes the resolution into its second argument and returns shapes the caller has to
    // delete.
    const QList<VxShape*> read = vxlayer::decode(value, resolution);
    QCOMPARE(resolution, 1500.0);
    QCOMPARE(read.size(), 1);
    QCOMPARE(int(read.at(0)->kind()), kind);
    Points truncated;
    // trunc cuts towards zero, as the stored integers do; rounding would turn 100.7 into 101 and
    // fail.
    for (const QPointF& p : points) truncated << QPointF(std::trunc(p.x()), std::trunc(p.y()));
    QCOMPARE(read.at(0)->points(), truncated);
    if (kind == e3PtTwoCircles) {
      // The centres are rebuilt from the points read.
      auto fresh = shapeOf(e3PtTwoCircles, truncated);
      // The shape read back must match one built from the truncated points, not the original
      // centre, which came from fractional points.
      QCOMPARE(read.at(0)->getDistPt(0), fresh->getDistPt(0));
      QCOMPARE(read.at(0)->getDistPt(1), fresh->getDistPt(1));
      // The record itself does hold a centre, that of the original circle 1, truncated, 56 bytes
      // after the variant.
      QCOMPARE(qFromLittleEndian<int32_t>(record + 197 + 56), int(std::trunc(shapes.at(0)->getDistPt(0).x())));
    }
    qDeleteAll(shapes);
    qDeleteAll(read);
  }

 private:
  // Kept as a member so that the texts loaded in initTestCase stay available to all the tests.
  MapLoader texts_;
};

// The moc include below is needed because a Q_OBJECT class is defined in a source file; without it
// the class lacks its meta-object code and the test does not link.
NELVA_TEST_MAIN(TestVxAreaShapes)
#include "test_vxareashapes.moc"
