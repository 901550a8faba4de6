// The angle, distance and annotation kinds: the three- and four-point
// angles with their arcs and constructions, straight arms and parallel
// lines; the parallel, two parallels, perpendicular and four-point
// perpendicular against independent formulas and under drags; the point
// marker, the scale bar and the text box; the scale bar placed by the
// manager; and the records of these kinds in the layer.
#include <QFontMetrics>
#include <QPainter>
#include <QRandomGenerator>
#include <QStaticText>
#include <QUndoStack>
#include <QtEndian>
#include <cmath>
#include <memory>
#include <typeinfo>

#include "measure/vxangleshapes.h"
#include "measure/vxannotationshapes.h"
#include "measure/vxdistanceshapes.h"
#include "measure/vxmeasurelayer.h"
#include "measure_test_support.h"
#include "nelva_test.h"
#include "shell/maploader.h"

using nelva::test::FakeAppContext;
using nelva::test::Mouse;
using nelva::test::paintAlone;
using nelva::test::shapeOf;
using nelva::test::TestManager;
using nelva::test::useImage;

namespace {

using Points = QList<QPointF>;

// Pi as the shapes take it: a straight angle reads 180 pi / kPi degrees.
constexpr double kPi = 3.1415926;
// The shapes divide by the shorter pi, so a straight angle comes out as about 180.0000031. That is
// outside the 1e-6 allowed below, hence this constant and not a plain 180.
const double kStraight = 180 * M_PI / kPi;

// The folder of NELVA_PATH, from which the texts are loaded.
QString buildFolder() { return QFileInfo(QStringLiteral(NELVA_PATH)).path(); }

// A blank canvas and a painter set up as paintShape sets it for the kind.
struct Reference {
  // Format, white fill, font, pen and antialiasing must equal those of paintAlone's canvas,
  // because the images are compared pixel by pixel. The size has to be the one given to paintAlone
  // as well.
  Reference(const VxShape& shape, QSize size = QSize(200, 200))
      : image(size, QImage::Format_RGB32) {
    image.fill(Qt::white);
    painter.begin(&image);
    painter.setFont(shape.font());
    painter.setPen(shape.getPen());
    painter.setRenderHint(QPainter::Antialiasing, true);
  }
  // Ends the painter before the image is handed out, so this is the last call on a Reference;
  // nothing can be drawn afterwards.
  QImage done() {
    painter.end();
    return image;
  }
  // Declared before the painter, so that the painter is destroyed first and does not outlive the
  // image it paints on.
  QImage image;
  QPainter painter;
};

// The size of the cross product divided by the length of a is the distance of b from the line
// along a: for (100, 0) and (10, 30) it is 3000 / 100 = 30. Zero means parallel.
double cross(const QPointF& a, const QPointF& b) { return a.x() * b.y() - a.y() * b.x(); }
double length(const QPointF& a) { return std::hypot(a.x(), a.y()); }

// Both coordinates run from 0 up to, but not including, the range.
QPointF randomPoint(QRandomGenerator& random, double range) {
  return QPointF(random.bounded(range), random.bounded(range));
}

// Reads four bytes in the layer's little-endian order whatever the machine's own order is. The
// caller must keep at + 4 within the array.
int32_t int32At(const QByteArray& bytes, int at) {
  return qFromLittleEndian<int32_t>(bytes.constData() + at);
}

}  // namespace

class TestVxConstructionShapes : public QObject {
  Q_OBJECT

 private slots:
  // The labels of the four-point perpendicular are compared with loaded texts, so those must be
  // there before the first test.
  void initTestCase() {
    texts_.init("en", buildFolder());
    nelva::test::useZoomTable();
  }
  // Qt Test calls this before each test function and each data row, so a test that changes the
  // image does not affect the next.
  void init() { useImage(1280, 960); }

  void theFactoryMakesEachKindsClass() {
    const QList<int> kinds = {ePoint,    eAngle,       e4PtAngle, eParallel, eTwoParallels,
                              eVertical, e4PtVertical, eText,     eScaleBar};
    // Entry i belongs to kind i above, so the two lists must stay in step. The four-point
    // perpendicular has 8, like the scale bar, and not the 64 of the other distances, since it
    // shows lengths; a text box has no labels.
    const QList<int> labels = {16, 32, 32, 64, 64, 64, 8, 0, 8};
    for (int i = 0; i < kinds.size(); ++i) {
      auto shape = shapeOf(eShapeType(kinds[i]), {});
      QCOMPARE(int(shape->kind()), kinds[i]);
      QCOMPARE(shape->supportedLabels(), labels[i]);
      QCOMPARE(shape->shownLabels(), labels[i]);
      // Comparing the dynamic types catches a class that forgets its own clone and would hand back
      // an object of its base class.
      std::unique_ptr<VxShape> copy(shape->clone());
      QCOMPARE(typeid(*copy).name(), typeid(*shape).name());
    }
    // The text and the bar's length travel with a copy.
    auto text = shapeOf(eText, {{1, 2}, {30, 40}});
    text->setText("note");
    QCOMPARE(std::unique_ptr<VxShape>(text->clone())->getText(), QStringLiteral("note"));
    auto bar = shapeOf<VxScaleBar>(eScaleBar, {{100, 100}});
    bar->setLength(64);
    std::unique_ptr<VxShape> barCopy(bar->clone());
    QCOMPARE(barCopy->getLength(), 64.0);
    // External point 3 is the lower end of the right tick: half the length, 32, to the right of
    // the centre and 12 below it, which gives (132, 112).
    QCOMPARE(barCopy->getExternPt(3), QPointF(132, 112));
  }

  // Angles.

  void knownAngles_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<Points>("points");
    // In true degrees. The value -1 marks points that give no angle.
    QTest::addColumn<double>("angle");
    // The arms run from the middle point: (20, 0) and (0, -20), with a dot product of 0.
    QTest::newRow("right angle") << int(eAngle) << Points{{120, 100}, {100, 100}, {100, 80}}
                                 << 90.0;
    // The arms are (0.1, 0.5) and (-0.2, -1), the second being -2 times the first. Rounding can
    // push the cosine just below -1, where acos has no value.
    QTest::newRow("straight arms (acos would be NaN)")
        << int(eAngle) << Points{{100.1, 400.5}, {100, 400}, {99.8, 399}} << 180.0;
    QTest::newRow("arms on each other")
        << int(eAngle) << Points{{130, 100}, {100, 100}, {110, 100}} << 0.0;
    // The first point lies on the vertex, so that arm has no direction to measure from.
    QTest::newRow("an arm of no length")
        << int(eAngle) << Points{{100, 100}, {100, 100}, {99, 99}} << -1.0;
    QTest::newRow("two points") << int(eAngle) << Points{{10, 10}, {20, 20}} << -1.0;
    // The lines' directions are (60, 0) and (40, -40). They count from first to second point of
    // each line, wherever the lines meet.
    QTest::newRow("four points, 45 degrees")
        << int(e4PtAngle) << Points{{200, 100}, {260, 100}, {200, 150}, {240, 110}} << 45.0;
    // The directions are (0.1, 0.3) and (0.4, 1.2), a factor of 4, which again puts the cosine at
    // the edge of its range after rounding.
    QTest::newRow("parallel lines")
        << int(e4PtAngle) << Points{{100, 400}, {100.1, 400.3}, {130.5, 420.5}, {130.9, 421.7}}
        << 0.0;
    // Both lines are horizontal but drawn in opposite directions, so the result is 180 and not 0.
    QTest::newRow("opposite lines")
        << int(e4PtAngle) << Points{{0, 0}, {10, 0}, {10, 5}, {0, 5}} << 180.0;
    QTest::newRow("a line of no length")
        << int(e4PtAngle) << Points{{5, 5}, {5, 5}, {0, 0}, {9, 9}} << -1.0;
    QTest::newRow("three points") << int(e4PtAngle) << Points{{0, 0}, {10, 0}, {10, 5}} << -1.0;
  }
  void knownAngles() {
    QFETCH(int, kind);
    QFETCH(Points, points);
    QFETCH(double, angle);
    auto shape = shapeOf(eShapeType(kind), points);
    // For 90 this gives about 90.0000015; the difference is far above the 1e-9 allowed, so the
    // conversion is needed.
    const double expected = angle * M_PI / kPi;  // the shapes' pi
    // Without a value there must also be no label row and no rectangle to repaint.
    if (angle < 0) {
      QCOMPARE(shape->getAngle(), -1.0);
      QVERIFY(shape->labelRows().isEmpty());
      QVERIFY(shape->getLabelUpdateRect().isNull());
    } else {
      QVERIFY(std::abs(shape->getAngle() - expected) < 1e-9);
      QCOMPARE(shape->labelRows().size(), 1);
    }
    // The list shows the angle unconverted, whatever the unit.
    FakeAppContext context;
    // A calibration and a unit are set so that a conversion applied to the angle by mistake would
    // change the number.
    context.resolution = 2e6;
    context.unit = eUnitMillimetre;
    tagShapeItem item;
    shape->getInfo(0, &item);
    QCOMPARE(item.angle, shape->getAngle());
    // Negative means that the quantity does not apply to this kind.
    QVERIFY(item.length < 0 && item.distance < 0 && item.diameter < 0);
  }

  void straightArmsAndParallelLinesReadZeroOrStraight() {
    // The fixed seed gives the same points in each run, so a failure can be repeated.
    QRandomGenerator random(62);
    for (int i = 0; i < 10000; ++i) {
      // Points along one line: the second arm the same way or the other.
      const QPointF vertex = randomPoint(random, 2000);
      const double theta = random.bounded(2 * M_PI);
      const QPointF d(std::cos(theta), std::sin(theta));
      // At least 0.01, so that neither arm shrinks to nothing and turns the result into -1.
      const double a = 0.01 + random.bounded(1000.0), b = 0.01 + random.bounded(1000.0);
      const bool opposite = random.bounded(2) == 1;
      auto three = shapeOf(eAngle, {vertex + a * d, vertex, vertex + (opposite ? -b : b) * d});
      const double angle = three->getAngle();
      // Coordinates near 2000 are exact to about 2e-13, which turns an arm of 0.01 by some 2e-11
      // radians. The tolerance leaves room for that, yet still tells kStraight from a plain 180.
      QVERIFY2(std::abs(angle - (opposite ? kStraight : 0.0)) < 1e-6,
               qPrintable(QString::number(angle)));
      // Two parallel lines, drawn alike or opposite.
      const QPointF shift = randomPoint(random, 500);
      // The second line is the first one's direction moved by the shift, so the expected angles
      // are the same as for the three points.
      auto four = shapeOf(e4PtAngle, {vertex, vertex + a * d, vertex + shift,
                                      vertex + shift + (opposite ? -b : b) * d});
      const double between = four->getAngle();
      QVERIFY2(std::abs(between - (opposite ? kStraight : 0.0)) < 1e-6,
               qPrintable(QString::number(between)));
    }
  }

  void theThreePointArcCoversTheSmallerOpening_data() {
    QTest::addColumn<Points>("points");
    // Start and span are in sixteenths of a degree, as QPainter::drawArc takes them, with positive
    // spans running counterclockwise.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("span");
    // 90 degrees are 90 * 16 = 1440. The next row swaps the arms and must give the same arc.
    QTest::newRow("right and up") << Points{{140, 100}, {100, 100}, {100, 60}} << 0 << 1440;
    QTest::newRow("up and right") << Points{{100, 60}, {100, 100}, {140, 100}} << 0 << 1440;
    // A point 40 pixels from the vertex. The sine is subtracted because y grows downwards on
    // screen while angles count counterclockwise.
    const auto at = [](double degrees) {
      const double r = degrees * M_PI / 180;
      return QPointF(100 + 40 * std::cos(r), 100 - 40 * std::sin(r));
    };
    // The opening crosses the zero direction. The arc starts at 10 degrees, 160, and runs 20
    // degrees clockwise, -320, instead of the long way round through 340 degrees.
    QTest::newRow("arms at 350 and 10") << Points{at(350), {100, 100}, at(10)} << 160 << -320;
    // Left is 180 degrees, 2880, and down is 270, so the span is a quarter turn.
    QTest::newRow("left and down") << Points{{60, 100}, {100, 100}, {100, 140}} << 2880 << 1440;
  }
  void theThreePointArcCoversTheSmallerOpening() {
    QFETCH(Points, points);
    QFETCH(int, start);
    QFETCH(int, span);
    auto angle = shapeOf<VxAngle>(eAngle, points);
    AngleArc arc;
    QVERIFY(angle->auxArc(&arc));
    // A circle of radius 20 around the vertex (100, 100).
    QCOMPARE(arc.rect, QRectF(80, 80, 40, 40));
    // The start may be off by one sixteenth of a degree from rounding to a whole number; the span
    // has to be exact.
    QVERIFY2(std::abs(arc.start - start) <= 1, qPrintable(QString::number(arc.start)));
    QCOMPARE(arc.span, span);
    // And that is what is painted: the arms solid, the arc dashed.
    Reference reference(*angle);
    reference.painter.drawLine(points[0], points[1]);
    reference.painter.drawLine(points[1], points[2]);
    // The dashed pen is a copy of the shape's pen with just the style changed, so colour and width
    // stay equal. It is set after the arms are drawn, which are solid.
    QPen dashed = angle->getPen();
    dashed.setStyle(Qt::DashLine);
    reference.painter.setPen(dashed);
    reference.painter.drawArc(arc.rect, arc.start, arc.span);
    QCOMPARE(paintAlone(*angle, 0), reference.done());
  }

  // The first arm has no length, so there is no opening to draw. The label bit is passed to
  // paintAlone to show that no label appears either.
  void anAngleWithoutValueDrawsNoArc() {
    auto angle = shapeOf<VxAngle>(eAngle, {{100, 100}, {100, 100}, {150, 120}});
    AngleArc arc;
    QVERIFY(!angle->auxArc(&arc));
    Reference reference(*angle);
    // The arm of no length is still drawn as a line from the point to itself, and the reference
    // has to do the same to match.
    reference.painter.drawLine(QPointF(100, 100), QPointF(100, 100));
    reference.painter.drawLine(QPointF(100, 100), QPointF(150, 120));
    QCOMPARE(paintAlone(*angle, eLabelBitAngle), reference.done());
  }

  void directionsAreCountedOnScreen_data() {
    QTest::addColumn<QPointF>("p");
    QTest::addColumn<double>("three");
    QTest::addColumn<double>("four");
    // The one direction where the two classes differ: the three-point angle reads 0 and the
    // four-point angle 360. The four-point arc's start value further down depends on it.
    QTest::newRow("right") << QPointF(10, 0) << 0.0 << 360.0;
    QTest::newRow("up") << QPointF(0, -10) << 90.0 << 90.0;
    QTest::newRow("left") << QPointF(-10, 0) << 180.0 << 180.0;
    QTest::newRow("down") << QPointF(0, 10) << 270.0 << 270.0;
    QTest::newRow("up right") << QPointF(10, -10) << 45.0 << 45.0;
    QTest::newRow("down right") << QPointF(10, 10) << 315.0 << 315.0;
    QTest::newRow("down left") << QPointF(-10, 10) << 225.0 << 225.0;
  }
  void directionsAreCountedOnScreen() {
    QFETCH(QPointF, p);
    QFETCH(double, three);
    QFETCH(double, four);
    // The shapes' shorter pi shifts 360 degrees by about 6e-6, so 1e-4 accepts it.
    QVERIFY(std::abs(VxAngle::calcAngle(p, QPointF()) - three) < 1e-4);
    QVERIFY(std::abs(Vx4PtAngle::calcAngle(p, QPointF()) - four) < 1e-4);
  }

  // What the four-point angle draws at the node of its lines.
  void theFourPointConstruction_data() {
    QTest::addColumn<Points>("points");
    QTest::addColumn<QPointF>("node");
    QTest::addColumn<QList<QLineF>>("dashed");
    QTest::addColumn<bool>("arc");
    QTest::addColumn<QLineF>("extension");  // null: none
    // Lines that do not meet report the null point as their node, and nothing is constructed.
    QTest::newRow("parallel lines") << Points{{10, 10}, {100, 10}, {10, 50}, {100, 50}} << QPointF()
                                    << QList<QLineF>{} << false << QLineF();
    // At y = 100 the second line, from (100, 0) to (101, 200), is halfway along, so x is 100.5.
    // The node lies within both lines, so no dashed line has to reach it.
    QTest::newRow("crossing inside both")
        << Points{{0, 100}, {200, 100}, {100, 0}, {101, 200}} << QPointF(100.5, 100)
        << QList<QLineF>{} << true << QLineF();
    // The second line ends before the node, toward it: reversed, so the
    // extension runs 80 pixels beyond the node along it.
    QTest::newRow("second line reversed")
        << Points{{200, 100}, {260, 100}, {200, 150}, {240, 110}} << QPointF(250, 100)
        << QList<QLineF>{QLineF(QPointF(250, 100), QPointF(240, 110))} << true
        << QLineF(QPointF(250, 100), QPointF(250 + 40 * std::sqrt(2.0), 100 - 40 * std::sqrt(2.0)));
    // A vertical line away from the node is never reversed: dashed to its
    // first point, no extension.
    QTest::newRow("vertical line")
        << Points{{100, 200}, {100, 150}, {80, 100}, {50, 100}} << QPointF(100, 100)
        << QList<QLineF>{QLineF(QPointF(100, 100), QPointF(100, 200)),
                         QLineF(QPointF(100, 100), QPointF(80, 100))}
        << true << QLineF();
    // The first line ends at (50, 50), short of the node and pointing at it. The dashes run from
    // the node back to that near end, and the extension goes on 80 pixels to (180, 50).
    QTest::newRow("first line reversed")
        << Points{{0, 50}, {50, 50}, {100, 0}, {100, 100}} << QPointF(100, 50)
        << QList<QLineF>{QLineF(QPointF(100, 50), QPointF(50, 50))} << true
        << QLineF(QPointF(100, 50), QPointF(180, 50));
    // The lines cross at (0, 0), the same point that parallel lines report, so here too there are
    // no dashes, no arc and no extension.
    QTest::newRow("meeting at the origin") << Points{{10, 0}, {50, 0}, {0, 10}, {0, 50}}
                                           << QPointF() << QList<QLineF>{} << false << QLineF();
  }
  void theFourPointConstruction() {
    QFETCH(Points, points);
    QFETCH(QPointF, node);
    QFETCH(QList<QLineF>, dashed);
    QFETCH(bool, arc);
    QFETCH(QLineF, extension);
    auto angle = shapeOf<Vx4PtAngle>(e4PtAngle, points);
    // The coordinates are compared with an absolute tolerance because the crossing is the result
    // of a division.
    QVERIFY(std::abs(angle->getNode().x() - node.x()) < 1e-9);
    QVERIFY(std::abs(angle->getNode().y() - node.y()) < 1e-9);
    const AngleConstruction made = angle->construction();
    QCOMPARE(made.dashed, dashed);
    QCOMPARE(made.hasArc, arc);
    // A null line in the data stands for no extension, so the flag is checked first and the line
    // itself just when one is expected.
    QCOMPARE(made.hasExtension, !extension.isNull());
    if (!extension.isNull()) {
      QVERIFY(std::abs(made.extension.length() - 80) < 1e-9);
      QVERIFY((made.extension.p2() - extension.p2()).manhattanLength() < 1e-9);
    }
    // The hit region: the lines, and the node's bands only with a node.
    QVERIFY(angle->isMoved((points[0] + points[1]) / 2));
    QVERIFY(angle->isMoved((points[2] + points[3]) / 2));
    // Nine tenths of the way from P0 to the node. With the first line reversed this is (95, 50),
    // well past the line's end at x = 50, so it is the dashed band that is hit.
    const QPointF towardNode = points[0] + 0.9 * (node - points[0]);
    // Skipped when there is no node, or when the point is so near P0 that it would say little
    // about the band.
    if (!node.isNull() && (towardNode - points[0]).manhattanLength() > 20)
      QVERIFY(angle->isMoved(towardNode) == true);
  }

  void theFourPointArcSpansTheLinesDirections() {
    // Crossing at (100, 100): the first line points right, the second up.
    auto angle = shapeOf<Vx4PtAngle>(e4PtAngle, {{50, 100}, {150, 100}, {100, 150}, {100, 20}});
    const AngleConstruction made = angle->construction();
    QVERIFY(made.hasArc);
    QCOMPARE(made.arc.rect, QRectF(80, 80, 40, 40));
    QCOMPARE(made.arc.start, 5760);  // a point straight to the right reads 360
    // The difference of -270 has 360 added and becomes 90, which is 1440 sixteenths.
    QCOMPARE(made.arc.span, 1440);   // 90 - 360, brought into -180 to 180
  }

  void anIncompleteAngleIsNotHit() {
    // Two of three points: the first arm exists, but a point in its middle is not hit until the
    // shape is complete.
    auto three = shapeOf(eAngle, {{10, 10}, {100, 10}});
    QVERIFY(!three->isMoved(QPointF(50, 10)));
    // Setting the index just past the last point appends it, and this completes the angle.
    three->setPt(2, QPointF(100, 100));
    QVERIFY(three->isMoved(QPointF(50, 10)));
    QVERIFY(three->isMoved(QPointF(100, 50)));
    QVERIFY(!three->isMoved(QPointF(88, 22)));  // on the arc: not part of the region
    // The same rule with three of four points, even though the first line is complete.
    auto four = shapeOf(e4PtAngle, {{10, 10}, {100, 10}, {10, 50}});
    QVERIFY(!four->isMoved(QPointF(50, 10)));
  }

  // Distances.

  void randomDistancesMatchIndependentFormulas() {
    QRandomGenerator random(6202);
    for (int i = 0; i < 2000; ++i) {
      const QPointF p0 = randomPoint(random, 1000), p1 = randomPoint(random, 1000);
      // A first line shorter than a pixel has hardly any direction, and the formulas below divide
      // by its length.
      if (length(p1 - p0) < 1) continue;
      const QPointF p2 = randomPoint(random, 1000), p3 = randomPoint(random, 1000);
      const QPointF u = p1 - p0;
      // The perpendicular: |cross| / |P1 - P0|.
      auto vertical = shapeOf(eVertical, {p0, p1, p2});
      // Worked out from the three raw points with no help from the shape, so an error in the
      // shape's own geometry cannot hide in the expectation.
      const double expected = std::abs(cross(u, p2 - p0)) / length(u);
      // The tolerance is relative for large distances and absolute below 1, where a relative one
      // would become too strict.
      QVERIFY(std::abs(vertical->getDistance() - expected) <= 1e-9 * std::max(1.0, expected));
      // The parallel: the distance between its lines, P3 on the second.
      auto parallel = shapeOf(eParallel, {p0, p1, p2, p3});
      // P3 is moved onto the parallel through P2, so the distance depends on P0 to P2 alone and
      // equals that of the perpendicular.
      QVERIFY(std::abs(parallel->getDistance() - expected) <= 1e-9 * std::max(1.0, expected));
      const QPointF v = parallel->getPt(3) - parallel->getPt(2);
      // The cross product grows with both lengths, so the tolerance is scaled by them; the lower
      // bound of 1 covers a very short second line.
      QVERIFY(std::abs(cross(u, v)) <= 1e-9 * length(u) * std::max(1.0, length(v)));
      // Dragging any of P0 to P2 keeps the lines and the distance.
      parallel->setPt(random.bounded(3), randomPoint(random, 1000));
      // The expected value from before the drag still holds, since a dragged point may only slide
      // along its own line.
      QVERIFY(std::abs(parallel->getDistance() - expected) <= 1e-9 * std::max(1.0, expected));
      QVERIFY(std::abs(cross(u, parallel->getPt(1) - parallel->getPt(0))) <=
              1e-9 * length(u) * 2000);
      // The four-point perpendicular: P3 across the first line.
      auto square = shapeOf(e4PtVertical, {p0, p1, p2, p3});
      const QPointF w = square->getPt(3) - square->getPt(2);
      // A dot product of zero means a right angle. It is scaled by both lengths for the same
      // reason as the cross product above.
      QVERIFY(std::abs(QPointF::dotProduct(u, w)) <= 1e-9 * length(u) * std::max(1.0, length(w)));
      QCOMPARE(square->getLength(), length(u));
      // The second length is taken from the adjusted P3, not from the random one that was passed
      // in.
      QCOMPARE(square->getLength2(), length(w));
    }
  }

  // Horizontal and vertical first lines have a slope of zero or none at all, so they are checked
  // apart from the random points.
  void axisParallelFirstLines_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<Points>("points");
    QTest::addColumn<Points>("expected");
    QTest::addColumn<double>("value");  // distance, or the first length
    // P3 is given at y = 145 and moved to P2's row, y = 130; the distance is 130 - 100 = 30.
    QTest::newRow("parallel, horizontal")
        << int(eParallel) << Points{{300, 100}, {400, 100}, {310, 130}, {360, 145}}
        << Points{{300, 100}, {400, 100}, {310, 130}, {360, 130}} << 30.0;
    // The same with x and y exchanged: P3 goes from x = 95 to P2's column at 80.
    QTest::newRow("parallel, vertical")
        << int(eParallel) << Points{{50, 10}, {50, 110}, {80, 30}, {95, 90}}
        << Points{{50, 10}, {50, 110}, {80, 30}, {80, 90}} << 30.0;
    // P2 lies far below the end of the first line. The distance is measured to the endless line,
    // 90 - 50 = 40, not to its nearest end.
    QTest::newRow("perpendicular, vertical")
        << int(eVertical) << Points{{50, 10}, {50, 110}, {90, 300}}
        << Points{{50, 10}, {50, 110}, {90, 300}} << 40.0;
    // A point on the line has a distance of 0, which is a value and must not be confused with the
    // -1 of an incomplete shape.
    QTest::newRow("perpendicular on its line")
        << int(eVertical) << Points{{0, 0}, {10, 10}, {40, 40}}
        << Points{{0, 0}, {10, 10}, {40, 40}} << 0.0;
    // P3 may leave P2 only at a right angle to the first line, so it keeps its y of 150 and takes
    // P2's x of 60.
    QTest::newRow("four-point, horizontal")
        << int(e4PtVertical) << Points{{10, 50}, {110, 50}, {60, 70}, {90, 150}}
        << Points{{10, 50}, {110, 50}, {60, 70}, {60, 150}} << 100.0;
    QTest::newRow("four-point, vertical")
        << int(e4PtVertical) << Points{{10, 50}, {10, 150}, {60, 70}, {90, 150}}
        << Points{{10, 50}, {10, 150}, {60, 70}, {90, 70}} << 100.0;
    // The first line's direction is (0.6, 0.8), so the perpendicular is (-0.8, 0.6). The offset
    // from P2 to P3, (0, 100), has 60 along it, which gives (-48, 36) and puts P3 at (352, 336).
    QTest::newRow("four-point, slanted")
        << int(e4PtVertical) << Points{{300, 300}, {330, 340}, {400, 300}, {400, 400}}
        << Points{{300, 300}, {330, 340}, {400, 300}, {352, 336}} << 50.0;
    // P2 and P3 coincide at the origin. The second line has no length, and the points must stay
    // there without upsetting the first length of 50.
    QTest::newRow("four-point from the origin")
        << int(e4PtVertical) << Points{{0, 0}, {30, 40}, {0, 0}, {0, 0}}
        << Points{{0, 0}, {30, 40}, {0, 0}, {0, 0}} << 50.0;
  }
  void axisParallelFirstLines() {
    QFETCH(int, kind);
    QFETCH(Points, points);
    QFETCH(Points, expected);
    QFETCH(double, value);
    auto shape = shapeOf(eShapeType(kind), points);
    for (int i = 0; i < expected.size(); ++i)
      QVERIFY2((shape->getPt(i) - expected[i]).manhattanLength() < 1e-9,
               qPrintable(QString::number(i)));
    // The four-point perpendicular is checked by its first length, the other kinds by their
    // distance.
    QCOMPARE(kind == e4PtVertical ? shape->getLength() : shape->getDistance(), value);
  }

  void aVerticalParallelsFootKeepsTheMidpointsRow() {
    auto parallel = shapeOf(eParallel, {{50, 10}, {50, 110}, {80, 30}, {95, 90}});
    // The first line's midpoint is at y = (10 + 110) / 2 = 60. For vertical lines the
    // perpendicular runs along that row, so its foot on the second line is (80, 60).
    QCOMPARE(parallel->getDistPt(0), QPointF(50, 60));
    QCOMPARE(parallel->getDistPt(1), QPointF(80, 60));
    // Dragging P0 across its line does nothing; along it, it slides.
    parallel->setPt(0, QPointF(90, 10));
    QCOMPARE(parallel->getPt(0), QPointF(50, 10));
    parallel->setPt(0, QPointF(20, -20));
    QCOMPARE(parallel->getPt(0), QPointF(50, -20));
    QCOMPARE(parallel->getDistance(), 30.0);
  }

  void horizontalFourPointPerpendicularMovesP2Vertically() {
    auto shape = shapeOf(e4PtVertical, {{10, 50}, {110, 50}, {60, 70}, {60, 150}});
    shape->setPt(2, QPointF(90, 120));
    // The second line is vertical, so P2 takes the new y of 120 but keeps its x of 60.
    QCOMPARE(shape->getPt(2), QPointF(60, 120));
    // The foot is where the second line's column meets the first line's row.
    QCOMPARE(shape->getDistPt(0), QPointF(60, 50));
    shape->setPt(1, QPointF(200, 80));  // slides along the first line
    QCOMPARE(shape->getPt(1), QPointF(200, 50));
  }

  void anIncompleteParallelIsNotHitButFollowsItsLine() {
    TestManager manager;
    Mouse mouse{manager};
    // The mode comes first, as the presses then place the points of a parallel.
    manager.setMeasureMode(eModeParallel);
    mouse.press({300, 100});
    mouse.press({400, 100});
    mouse.press({310, 130});
    // Three presses set P0 to P2, and the fourth point follows the mouse without being pressed, so
    // the shape counts four points here.
    mouse.move({360, 145});
    VxShape* parallel = manager.curShape();
    QCOMPARE(parallel->pointCount(), 4);
    QCOMPARE(parallel->getPt(3), QPointF(360, 130));  // on the parallel while placed
    // Takes away the point that was following the mouse. With three points the distance is -1,
    // there is no label, and even a spot on the drawn first line is not hit.
    parallel->popBackPt();
    QCOMPARE(parallel->getDistance(), -1.0);
    QVERIFY(parallel->labelRows().isEmpty());
    QVERIFY(!parallel->isMoved(QPointF(350, 100)));
  }

  void twoParallelsAreHitOnTheCentreLinesAsDrawn() {
    // Pair A's second line drawn the other way: its centre line pairs P0
    // with P3 and P1 with P2.
    auto two = shapeOf(eTwoParallels, {{100, 100},
                                       {300, 100},
                                       {300, 200},
                                       {100, 200},
                                       {100, 400},
                                       {300, 400},
                                       {100, 500},
                                       {300, 500}});
    // Halfway between P0 (100, 100) and P3 (100, 200). Pairing by index would join P0 with P2
    // instead and give (200, 150).
    QCOMPARE(two->getExternPt(0), QPointF(100, 150));
    QCOMPARE(two->getExternPt(1), QPointF(300, 150));
    QCOMPARE(two->getExternPt(2), QPointF(100, 450));
    QCOMPARE(two->getExternPt(3), QPointF(300, 450));
    // From the centre line at y = 150 to the one at y = 450.
    QCOMPARE(two->getDistance(), 300.0);
    QVERIFY(two->isMoved(QPointF(120, 150)));
    QVERIFY(two->isMoved(QPointF(280, 450)));
    // Between the centre lines but 80 pixels to the side of the perpendicular, which stands at x =
    // 200.
    QVERIFY(!two->isMoved(QPointF(120, 300)));
    // Dragging P3 moves the centre line and the perpendicular with it.
    two->setPt(3, QPointF(60, 240));
    // P3 can only slide along its own line, so the y of 240 is dropped and 200 stays. The centre
    // line's left end moves to x = (100 + 60) / 2 = 80, and its middle to (80 + 300) / 2 = 190.
    QCOMPARE(two->getPt(3), QPointF(60, 200));
    QCOMPARE(two->getExternPt(0), QPointF(80, 150));
    QCOMPARE(two->getDistPt(0), QPointF(190, 150));
  }

  void theFourPointPerpendicularShowsBothLengths() {
    FakeAppContext context;
    auto shape = shapeOf(e4PtVertical, {{0, 0}, {30, 40}, {100, 100}, {0, 0}});
    // The offset (-40, 30) is already at a right angle to (30, 40), as -1200 + 1200 = 0, so the
    // point is kept as given and the second length is 50.
    shape->setPt(3, QPointF(100 - 40, 100 + 30));
    QCOMPARE(shape->getLength(), 50.0);
    QCOMPARE(shape->getLength2(), 50.0);
    const QList<LabelRow> rows = shape->labelRows();
    QCOMPARE(rows.size(), 2);
    // The rows come in reverse: the last row holds the first length and row 0 the second.
    QCOMPARE(shape->getLabelText(rows[1].label, rows[1].index),
             texts_.value("ids_sheet5") + "1:50.00px ");
    QCOMPARE(shape->getLabelText(rows[0].label, rows[0].index),
             texts_.value("ids_sheet5") + "2:50.00px ");
  }

  // Annotations.

  void thePointMarkersSquare_data() {
    // The side is 12 pixels plus the pen's width, so a width of 4 gives 16.
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("side");
    QTest::newRow("width 0") << 0 << 12.0;
    QTest::newRow("width 4") << 4 << 16.0;
  }
  void thePointMarkersSquare() {
    QFETCH(int, width);
    QFETCH(double, side);
    auto point = shapeOf(ePoint, {{100, 100}});
    point->setPenWidth(width);
    QCOMPARE(point->getDrawRect(), QRectF(100 - side / 2, 100 - side / 2, side, side));
    QVERIFY(point->isMoved(QPointF(100 + side / 2, 100 - side / 2)));  // edges included
    // Half a pixel beyond the edge is already outside, so there is no extra margin around the
    // square.
    QVERIFY(!point->isMoved(QPointF(100 + side / 2 + 0.5, 100)));
    // A marker can be moved but has no size to drag, so even its centre is no resize handle.
    QVERIFY(!point->isResized(QPointF(100, 100)));
    QCOMPARE(point->getPosition(), QPointF(100, 100));
    QCOMPARE(point->getCenterPt(), QPointF(100, 100));
    // Hidden and locked markers are checked one after the other; each state alone must stop the
    // hit.
    point->setVisible(false);
    QVERIFY(!point->isMoved(QPointF(100, 100)));
    point->setVisible(true);
    point->setLocked(true);
    QVERIFY(!point->isMoved(QPointF(100, 100)));
  }

  void thePointMarkerPaintsAPlusAndItsPosition() {
    FakeAppContext context;
    // In pixels per metre: 500 pixels are 500 / 100000 m, or 5.00 mm, and 300 pixels are 3.00 mm.
    context.resolution = 100000;
    context.unit = eUnitMillimetre;
    auto point = shapeOf(ePoint, {{500, 300}});
    QCOMPARE(point->getLabelText(eLabelPosition, 0), QStringLiteral("(5.00,3.00)mm "));
    // The canvas is larger than the default 200 by 200, which would not contain the point (500,
    // 300).
    Reference reference(*point, QSize(600, 400));
    // Each stroke reaches 6 pixels either way from the point, half of the 12-pixel square.
    reference.painter.drawLine(QPointF(494, 300), QPointF(506, 300));
    reference.painter.drawLine(QPointF(500, 294), QPointF(500, 306));
    QCOMPARE(paintAlone(*point, 0, QSize(600, 400)), reference.done());
  }

  void aScaleBarHasTicksAndNoHandles() {
    auto bar = shapeOf<VxScaleBar>(eScaleBar, {});
    bar->setLength(1000);
    bar->setPt(0, QPointF(500, 400));
    // The ends lie half the length, 500, to each side of the centre, and the ticks reach 12 pixels
    // up and down. The points go upper then lower end, left tick first.
    QCOMPARE(bar->getExternPt(0), QPointF(0, 388));
    QCOMPARE(bar->getExternPt(1), QPointF(0, 412));
    QCOMPARE(bar->getExternPt(2), QPointF(1000, 388));
    QCOMPARE(bar->getExternPt(3), QPointF(1000, 412));
    QCOMPARE(bar->getDrawRect(), QRectF(0, 388, 1000, 24));
    QVERIFY(bar->getResizeRects().isEmpty());
    QVERIFY(!bar->isResized(QPointF(500, 400)));
    QVERIFY(bar->getLabelUpdateRect().isNull());
    // Three pixels off the bar still counts as a hit. The next spot lies on the left tick, and the
    // last, 20 pixels below the bar, is beyond the ticks.
    QVERIFY(bar->isMoved(QPointF(700, 403)));
    QVERIFY(bar->isMoved(QPointF(2, 410)));
    QVERIFY(!bar->isMoved(QPointF(500, 420)));
    // Only the centre can be set.
    bar->setPt(1, QPointF(9, 9));
    QCOMPARE(bar->pointCount(), 1);
    // A bar of no length is its two ticks on each other.
    bar->setLength(0);
    // The rectangle has no width but keeps the ticks' height, and the bar can still be hit there.
    QCOMPARE(bar->getDrawRect(), QRectF(500, 388, 0, 24));
    QVERIFY(bar->isMoved(QPointF(500, 410)));
    // Lengths beyond any image are refused.
    for (double refused : {-1.0, 1e6 + 1, qInf(), qQNaN()}) {
      // A refused length leaves the earlier one in place, here the 0 set above. NaN needs its own
      // case because every ordinary comparison with it is false.
      bar->setLength(refused);
      QCOMPARE(bar->getLength(), 0.0);
    }
  }

  void theManagerPlacesScaleBars_data() {
    // Pixels per metre; 0 means the image is not calibrated.
    QTest::addColumn<double>("resolution");
    QTest::addColumn<float>("length");
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("pixels");  // -1: no bar
    QTest::addColumn<QString>("label");
    // 10 mm at 1e5 pixels per metre are 1000 pixels. A whole number is shown without decimals,
    // while 10.5 in the next row gets two.
    QTest::newRow("10 mm") << 1e5 << 10.0f << int(eUnitMillimetre) << 1000.0 << "10mm ";
    QTest::newRow("10.5 mm") << 1e5 << 10.5f << int(eUnitMillimetre) << 1050.0 << "10.50mm ";
    QTest::newRow("0.5 mm") << 1e5 << 0.5f << int(eUnitMillimetre) << 50.0 << "0.50mm ";
    // Without a calibration the length is taken as pixels, whatever unit is passed, and the label
    // says px.
    QTest::newRow("no calibration") << 0.0 << 200.0f << int(eUnitMillimetre) << 200.0 << "200px ";
    // Far beyond the longest length a bar accepts, so no shape may be made. Infinity and NaN below
    // must end the same way.
    QTest::newRow("1e30") << 1e5 << 1e30f << int(eUnitMillimetre) << -1.0 << "";
    QTest::newRow("infinite") << 1e5 << float(qInf()) << int(eUnitMillimetre) << -1.0 << "";
    QTest::newRow("not a number") << 1e5 << float(qQNaN()) << int(eUnitMillimetre) << -1.0 << "";
    // 10 m at 1e5 pixels per metre are exactly 1e6 pixels, the longest bar that is still accepted.
    QTest::newRow("10 m") << 1e5 << 10.0f << int(eUnitMetre) << 1e6 << "10mm ";
  }
  void theManagerPlacesScaleBars() {
    QFETCH(double, resolution);
    QFETCH(float, length);
    QFETCH(int, unit);
    QFETCH(double, pixels);
    QFETCH(QString, label);
    FakeAppContext context;
    context.resolution = resolution;
    context.unit = eUnitMillimetre;
    useImage(1280, 960);
    TestManager manager;
    manager.setScaleBar(length, eUnit(unit));
    // A refused bar must leave no undo step behind either, or an undo would seem to do nothing.
    if (pixels < 0) {
      QVERIFY(manager.getShapeListRef().isEmpty());
      QCOMPARE(manager.undoStack()->count(), 0);
      return;
    }
    QCOMPARE(manager.getShapeListRef().size(), 1);
    VxShape* bar = manager.getShapeListRef().at(0);
    QCOMPARE(int(bar->kind()), int(eScaleBar));
    // The length arrives as a float, so the tolerance is relative to the bar's size.
    QVERIFY(std::abs(bar->getLength() - pixels) < 1e-6 * pixels);
    // The bar is placed at the centre of the 1280 by 960 image set above.
    QCOMPARE(bar->points(), Points{QPointF(640, 480)});
    QVERIFY(std::abs(bar->getExternPt(0).x() - (640 - pixels / 2)) < 1e-6 * pixels);
    if (unit != eUnitMetre) {
      QCOMPARE(bar->getLabelText(eLabelLength, 0), label);
    }
    QCOMPARE(bar->name(), QStringLiteral("S1"));
    // Placing the bar is a single undo step. The bar pointer belongs to the time before this call
    // and is not used after it.
    manager.undo();
    QVERIFY(manager.getShapeListRef().isEmpty());
  }

  void theScaleBarsLabelSitsFiveRowsHigher() {
    FakeAppContext context;
    auto bar = shapeOf<VxScaleBar>(eScaleBar, {});
    bar->setLength(200);
    bar->setPt(0, QPointF(200, 150));
    const QString text = bar->getLabelText(eLabelLength, 0);
    QCOMPARE(text, QStringLiteral("200px "));
    Reference reference(*bar, QSize(400, 300));
    reference.painter.drawLine(QPointF(100, 150), QPointF(300, 150));
    reference.painter.drawLine(QPointF(100, 138), QPointF(100, 162));
    reference.painter.drawLine(QPointF(300, 138), QPointF(300, 162));
    // Left-aligned and centred vertically in the raised rectangle, from the
    // whole pixel nearest to where the text starts.
    const QRectF raised = bar->getLabelRect(text, 0).adjusted(0, -5, 0, 0);
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText);
    // The layout is made with the bar's font before its size is read, since the start position is
    // worked out from that height.
    laidOut.prepare(QTransform(), bar->font());
    const QPointF start(qRound(raised.left()),
                        qRound(raised.top() + (raised.height() - laidOut.size().height()) / 2));
    // The pen changes only after the bar and its ticks are drawn, as the label is red whatever the
    // bar's colour.
    reference.painter.setPen(QColor(Qt::red));
    reference.painter.drawText(QRectF(start, laidOut.size()), Qt::AlignLeft | Qt::AlignTop, text);
    QCOMPARE(paintAlone(*bar, eLabelBitLength, QSize(400, 300)), reference.done());
  }

  void aTextIsElidedToItsBox_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("width");
    QTest::newRow("fits") << "Hi" << 200.0;
    QTest::newRow("cut with an ellipsis") << "A long note about the cell wall" << 90.0;
    QTest::newRow("two lines, each elided")
        << "first line of it\nsecond, and much longer than the box" << 150.0;
    // Eight lines are more than the 80-pixel box can show; the clip decides what remains visible
    // of the last ones.
    QTest::newRow("more lines than the box holds") << "1\n2\n3\n4\n5\n6\n7\n8" << 100.0;
    // A paint lays out only as much of a line's start as decides where it
    // is cut: the same cut as of the whole line.
    const auto repeated = [](const QString& piece, int size) {
      QString line;
      while (line.size() < size) line += piece;
      return line;
    };
    QTest::newRow("lines of thousands of characters")
        << repeated("cell wall 12 ", 3000) + "\n" + repeated("nucleus ", 6000) << 150.0;
    // A single ampersand marks a mnemonic and takes no room, while a double one shows as one
    // character. A width guessed from the number of characters would be wrong here.
    QTest::newRow("a long line of mnemonics") << repeated("&&a&b & ", 2000) << 120.0;
    // U+202E makes the text after it run from right to left, so what is shown at the cut depends
    // on a character near the line's start.
    QTest::newRow("a long line with a direction control")
        << "abc\u202Edef " + repeated("ghi jkl ", 2000) << 120.0;
    // 3000 combining accents sit on one letter and add no width, so the visible "nd" comes after a
    // very long start that has taken up almost no room.
    QTest::newRow("a long line of marks that take no room")
        << "e" + QString(3000, QChar(0x0301)) + "nd" << 150.0;
    QTest::newRow("a long right-to-left line")
        << repeated(QStringLiteral("\u0633\u0644\u0627\u0645 \u0639\u0644\u064A "), 2000) << 150.0;
    QTest::newRow("a long line of ideographs")
        << repeated(QStringLiteral("\u6F22\u5B57 "), 2000) << 150.0;
  }
  void aTextIsElidedToItsBox() {
    QFETCH(QString, text);
    QFETCH(double, width);
    // The left edge lies on half a pixel, so rounding the box to whole pixels would show up as a
    // difference.
    auto box = shapeOf(eText, {{20.5, 30}, {20.5 + width, 110}});
    box->setText(text);
    QVERIFY(box->labelRows().isEmpty());
    Reference reference(*box);
    // Taken from the painter, so that the font is measured as it will be drawn.
    const QFontMetrics metrics = reference.painter.fontMetrics();
    reference.painter.setClipRect(QRectF(20.5, 30, width, 80));
    QRectF row(20.5, 30, width, metrics.lineSpacing());
    // Each line is elided and centred by itself, one line spacing below the last. Rows past the
    // box are drawn too and removed by the clip.
    for (const QString& line : text.split('\n')) {
      // Here the whole line is elided, however long, which makes this the yardstick for the
      // shorter layout in the shape.
      reference.painter.drawText(
          row, Qt::AlignHCenter | Qt::AlignTop,
          metrics.elidedText(line, Qt::ElideRight, int(width), Qt::TextShowMnemonic));
      row.translate(0, metrics.lineSpacing());
    }
    const QImage painted = paintAlone(*box, 0);
    QCOMPARE(painted, reference.done());
    // Nothing is drawn below the box.
    for (int x = 0; x < painted.width(); ++x) QCOMPARE(painted.pixel(x, 115), qRgb(255, 255, 255));
  }

  // A text box holds at most kMostUnits units, whatever it is given, and
  // never half a surrogate pair.
  void aTextKeepsToTheLongestText_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("kept");
    const int most = VxText::kMostUnits;
    QTest::newRow("at the limit") << QString(most, 'a') << most;
    QTest::newRow("longer") << QString(most + 5000, 'a') << most;
    // This character takes two UTF-16 units, so the loop adds a whole pair each time and ends past
    // the limit.
    QString pairs;
    while (pairs.size() < most + 2) pairs += QStringLiteral("\U0001F52C");
    // The leading x puts every pair at an odd offset. With an even limit the cut would fall inside
    // a pair, so the text must stop one unit earlier.
    QTest::newRow("a pair across the limit") << "x" + pairs << most - 1;
  }
  void aTextKeepsToTheLongestText() {
    QFETCH(QString, given);
    QFETCH(int, kept);
    auto box = shapeOf(eText, {{10, 10}, {100, 50}});
    box->setText(given);
    QCOMPARE(box->getText(), given.left(kept));
  }

  void aTextBoxIsHitInsideAndResizedByItsEightHandles() {
    // With one corner the box has no area yet: it is not hit, has no handles, and paints the same
    // as a text with no points at all.
    auto box = shapeOf(eText, {{100, 100}});
    QVERIFY(!box->isMoved(QPointF(100, 100)));
    QVERIFY(box->getResizeRects().isEmpty());
    QVERIFY(paintAlone(*box, 0) == paintAlone(*shapeOf(eText, {}), 0));
    box->setPt(1, QPointF(200, 140));
    QVERIFY(box->isMoved(QPointF(150, 120)));
    // Four pixels outside the corner still counts as a hit, whereas (150, 150) is 10 pixels below
    // the box and does not.
    QVERIFY(box->isMoved(QPointF(96, 96)));
    QVERIFY(!box->isMoved(QPointF(150, 150)));
    const QList<QRectF> handles = box->getResizeRects();
    QCOMPARE(handles.size(), 8);
    // The order is part of the check: column by column from the left, each from top to bottom,
    // leaving out the centre.
    const Points centres = {{100, 100}, {100, 120}, {100, 140}, {150, 100},
                            {150, 140}, {200, 100}, {200, 120}, {200, 140}};
    for (int i = 0; i < 8; ++i) QCOMPARE(handles[i].center(), centres[i]);
    // An empty text draws nothing inside a complete box.
    QCOMPARE(paintAlone(*box, 0), paintAlone(*shapeOf(eText, {}), 0));
  }

  // The layer.

  void theLayerKeepsTheseKinds() {
    FakeAppContext context;
    // The shapes are released from their smart pointers into this list, so the test owns them and
    // deletes them at the end, together with the decoded ones.
    QList<VxShape*> shapes;
    shapes << shapeOf(eVertical, {{300, 200}, {400, 210}, {350, 240}}).release();
    auto text = shapeOf(eText, {{10, 20}, {200, 60}});
    // The text has characters beyond ASCII at index 9 and index 12, which are looked up in the
    // encoded bytes below.
    text->setText(QStringLiteral("Zellwand \u00b5m \u2713"));
    text->setColor(QColor(10, 20, 30));
    shapes << text.release();
    shapes << shapeOf(e4PtAngle, {{200, 100}, {260, 100}, {200, 150}, {240, 110}}).release();
    shapes << shapeOf(eTwoParallels, {{10, 200},
                                      {110, 200},
                                      {10, 220},
                                      {110, 240},
                                      {10, 260},
                                      {110, 260},
                                      {10, 280},
                                      {110, 290}})
                  .release();
    shapes << shapeOf(ePoint, {{500.7, 300.2}}).release();
    const QByteArray value = vxlayer::encode(shapes, 0);
    // The first record begins after two leading blocks of 52 and 156 bytes, at 208. Each record
    // starts with its own size.
    int at = 52 + 156;
    // The perpendicular: variant 2, four points for the reader, its foot in
    // slot 3.
    QCOMPARE(int32At(value, at), 297);
    QCOMPARE(int32At(value, at + 197), 2);
    QCOMPARE(int32At(value, at + 197 + 4), 4);
    const QPointF foot = shapes[0]->getDistPt(0);
    // Points start 8 bytes after the variant and take two 32-bit numbers each, so slot 3 begins at
    // 3 * 8 = 24, with y at 28. The fractions are cut off.
    QCOMPARE(int32At(value, at + 197 + 8 + 24), int(foot.x()));
    QCOMPARE(int32At(value, at + 197 + 8 + 28), int(foot.y()));
    // Steps over the perpendicular's record to the text's.
    at += 297;
    // The text in UTF-16 with its terminator.
    const QString written = shapes[1]->getText();
    // A text record grows by two bytes per UTF-16 unit: 13 units make 303 + 26 = 329. The stored
    // count is 14, as it includes the terminator.
    QCOMPARE(int32At(value, at), 303 + 2 * written.size());
    QCOMPARE(int32At(value, at + 197 + 100), written.size() + 1);
    // The characters begin 104 bytes after offset 197, two bytes each, so index 9 is the micro
    // sign and index 12 the check mark.
    QCOMPARE(qFromLittleEndian<uint16_t>(value.constData() + at + 197 + 104 + 2 * 9),
             uint16_t(0xb5));
    QCOMPARE(qFromLittleEndian<uint16_t>(value.constData() + at + 197 + 104 + 2 * 12),
             uint16_t(0x2713));
    double resolution = 0;
    const QList<VxShape*> read = vxlayer::decode(value, resolution, nullptr);
    QCOMPARE(read.size(), shapes.size());
    for (int i = 0; i < read.size(); ++i) QCOMPARE(int(read[i]->kind()), int(shapes[i]->kind()));
    // Three points come back although the record says four: the foot is in the file for its reader
    // and does not become a point of the shape.
    QCOMPARE(read[0]->points(), (Points{{300, 200}, {400, 210}, {350, 240}}));
    // The stored foot has lost its fractions, so a distance this exact must have been worked out
    // again from the three points.
    QVERIFY(std::abs(read[0]->getDistance() - shapes[0]->getDistance()) < 1e-9);
    QCOMPARE(read[1]->getText(), written);
    QCOMPARE(read[1]->color(), QColor(10, 20, 30));
    QCOMPARE(read[2]->getAngle(), shapes[2]->getAngle());
    QCOMPARE(read[3]->points(), shapes[3]->points());
    // The centre lines lie at y = 210 and y = 270; the slanted ends were already straightened when
    // the shape was built.
    QCOMPARE(read[3]->getDistance(), 60.0);
    // Coordinates are stored as whole numbers, so (500.7, 300.2) comes back as (500, 300).
    QCOMPARE(read[4]->points(), Points{QPointF(500, 300)});
    qDeleteAll(read);
    qDeleteAll(shapes);
  }

  void aRecordClaimingMorePointsThanItsKindHasKeepsTheKinds() {
    FakeAppContext context;
    QList<VxShape*> shapes{shapeOf(eParallel, {{0, 0}, {100, 0}, {0, 20}, {80, 20}}).release()};
    QByteArray value = vxlayer::encode(shapes, 0);
    // Overwrites the point count of the first record, the field right after the variant, while the
    // four real points stay as they were encoded.
    qToLittleEndian<int32_t>(8, value.data() + 52 + 156 + 197 + 4);  // eight points
    double resolution = 0;
    const QList<VxShape*> read = vxlayer::decode(value, resolution, nullptr);
    QCOMPARE(read.size(), 1);
    // The count is limited to what the kind can have, and the distance shows that the four points
    // themselves were read correctly.
    QCOMPARE(read[0]->pointCount(), 4);
    QCOMPARE(read[0]->getDistance(), 20.0);
    qDeleteAll(read);
    qDeleteAll(shapes);
  }

 private:
  // Loaded in initTestCase and kept for the whole run, as expected labels are looked up in it.
  MapLoader texts_;
};

// As the class is declared in this source file, its moc output has to follow it here.
NELVA_TEST_MAIN(TestVxConstructionShapes)
#include "test_vxconstructionshapes.moc"
