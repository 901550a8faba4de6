// The shape base and the kinds built so far: the factory's table, the
// defaults a new shape takes, hit bands and handles, moves kept inside the
// image, flips, labels and the snapshot record with and without a
// calibration; the line kinds, the arrow head, the cross lines and the
// calibration line; and what painting puts on the image.
#include <QPainter>
#include <cmath>
#include <memory>
#include <typeinfo>

#include "measure/vxannotationshapes.h"
#include "measure/vxlineshapes.h"
#include "measure_test_support.h"
#include "nelva_test.h"
#include "shell/maploader.h"

using nelva::test::FakeAppContext;
using nelva::test::StandInShape;
using nelva::test::TestView;
using nelva::test::useImage;

namespace {

// The folder that holds the file or program NELVA_PATH names; initTestCase() has the text table
// loaded from it.
QString buildFolder() { return QFileInfo(QStringLiteral(NELVA_PATH)).path(); }

// A shape whose measured values are fields.
class ValuedShape : public StandInShape {
 public:
  using StandInShape::StandInShape;
  // The overrides hand out plain fields, so a label test can pick a length, an area or a label
  // rectangle directly instead of finding points that would produce them.
  double getLength() const override { return length; }
  double getArea() const override { return area; }
  double getAngle() const override { return angle; }
  QPointF getPosition() const override { return position; }
  QPointF getLabelRoot() const override { return root; }
  QRectF getLabelUpdateRect() const override { return labelRect; }
  // Gives the same rectangle as getLabelUpdateRect(), so the area to repaint and the area to press
  // cannot differ in these tests.
  QRectF labelBand() const override { return labelRect; }

  // A field a test leaves alone stays at -1, the same negative mark a line with one point returns
  // for its length.
  double length = -1;
  double area = -1;
  double angle = -1;
  QPointF position;
  QPointF root;
  QRectF labelRect;
};

// Takes ownership of the raw pointer the factory returns. The result is null for a kind the
// factory does not make, and of the callers only theFactoryMakesEveryKind() checks for that; the
// others must pass a kind that exists.
std::unique_ptr<VxShape> create(eShapeType kind) {
  return std::unique_ptr<VxShape>(VxShapeFactory::createShape(kind));
}

// A complete line of the kind from a to b, set point by point.
std::unique_ptr<VxShape> line(eShapeType kind, QPointF a, QPointF b) {
  // Point 0 has to come first: setPt() ignores an index beyond the current count, so starting with
  // point 1 would lose it. For the row and column kinds point 0 also fixes the row or column that
  // point 1 is forced onto.
  auto shape = create(kind);
  shape->setPt(0, a);
  shape->setPt(1, b);
  return shape;
}

// An absolute tolerance for points that come out of trigonometry. It also works where the expected
// coordinate is 0, for which a relative comparison has no scale.
bool near(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9; }

// Counts exact matches only, so pixels blended by antialiasing are left out. That is why the
// painting tests ask for "more than" a number where something is drawn and for exact counts only
// where nothing is.
int countColour(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
  return n;
}

QImage paintOn(VxShape& shape, QSize size = QSize(200, 200)) {
  QImage image(size, QImage::Format_RGB32);
  // A new QImage has undefined content. With a white ground a pixel the shape did not touch equals
  // qRgb(255, 255, 255), which the tests count on.
  image.fill(Qt::white);
  QPainter painter(&image);
  shape.paintShape(painter);
  // The painter has to be finished before the image is handed out, because it still holds the
  // image as its device.
  painter.end();
  return image;
}

}  // namespace

class TestVxShape : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once before the first test. The label tests need the text table, and the
  // zoom table is set up here for the whole run as well.
  void initTestCase() {
    texts_.init("en", buildFolder());
    nelva::test::useZoomTable();
  }
  // Runs before each test and each data row, so a test that sets another image size, as the flip
  // test does, leaves nothing behind. Expected numbers elsewhere rest on this 640 by 480 image.
  void init() { useImage(640, 480); }

  // The factory.

  void theFactoryMakesEveryKind() {
    // The range starts at -1 and runs to 27, and null is expected for any value not between eRect
    // and eCrossVLine. A new kind after eCrossVLine therefore needs the bound below changed too.
    for (int kind = -1; kind <= 27; ++kind) {
      auto shape = create(eShapeType(kind));
      QCOMPARE(bool(shape), kind >= eRect && kind <= eCrossVLine);
      // A shape being there is not enough: comparing its kind catches two table entries that were
      // swapped.
      if (shape) QCOMPARE(int(shape->kind()), kind);
    }
  }

  // Defaults.

  void aNewShapeIsFocusedVisibleUnlockedAndUnnamed() {
    // While this object lives, the shapes find an application to ask for settings, view and
    // resolution. Tests that leave it out exercise the fallbacks used without a main window.
    FakeAppContext context;
    auto shape = create(eArbLine);
    QVERIFY(shape->isFocused());
    QVERIFY(shape->isVisible());
    QVERIFY(!shape->isLocked());
    QVERIFY(shape->isRegionDirty());
    // isNull() is stricter than isEmpty(): a name set to an empty string would fail here.
    QVERIFY(shape->name().isNull());
    QCOMPARE(shape->font().pixelSize(), 20);
    QCOMPARE(shape->labelOffset(), QPointF(0, 0));
    QCOMPARE(shape->color(), QColor("red"));
    QCOMPARE(shape->supportedLabels(), 8);
    QCOMPARE(shape->shownLabels(), 8);
    QVERIFY(shape->getText().isNull());
  }

  void labelSetsOfTheKinds_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("labels");
    QTest::newRow("horizontal") << int(eHLine) << 8;
    QTest::newRow("vertical") << int(eVLine) << 8;
    QTest::newRow("line") << int(eArbLine) << 8;
    QTest::newRow("arrow") << int(eArrow) << 8;
    // The calibration and cross lines support no labels, which is why the later tests find their
    // label rectangle empty.
    QTest::newRow("calibration") << int(eCalibrationLine) << 0;
    QTest::newRow("cross horizontal") << int(eCrossHLine) << 0;
    QTest::newRow("cross vertical") << int(eCrossVLine) << 0;
  }
  void labelSetsOfTheKinds() {
    QFETCH(int, kind);
    QFETCH(int, labels);
    auto shape = create(eShapeType(kind));
    QCOMPARE(shape->supportedLabels(), labels);
    QCOMPARE(shape->shownLabels(), labels);
  }

  void theDefaultPenComesFromTheSettingsWithinTheEditorsRange_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("expectedWidth");
    QTest::addColumn<int>("expectedStyle");
    QTest::newRow("as stored") << 3 << 2 << 3 << 2;
    QTest::newRow("widest") << 8 << 4 << 8 << 4;
    // A width out of range goes to the nearest bound, 12 to 8 and -3 to 0. A style out of range is
    // not clamped: 7 becomes 0, not 4.
    QTest::newRow("too wide") << 12 << 1 << 8 << 1;
    QTest::newRow("negative width") << -3 << 0 << 0 << 0;
    QTest::newRow("unknown style") << 1 << 7 << 1 << 0;
    QTest::newRow("negative style") << 1 << -1 << 1 << 0;
  }
  void theDefaultPenComesFromTheSettingsWithinTheEditorsRange() {
    QFETCH(int, width);
    QFETCH(int, style);
    QFETCH(int, expectedWidth);
    QFETCH(int, expectedStyle);
    FakeAppContext context;
    // The settings are filled in before create(), because a new shape takes its pen from them.
    context.properties[eHLine].width = width;
    context.properties[eHLine].style = ePenStyle(style);
    context.properties[eHLine].color = QColor("teal");
    auto shape = create(eHLine);
    QCOMPARE(shape->penWidth(), expectedWidth);
    QCOMPARE(shape->penStyle(), expectedStyle);
    QCOMPARE(shape->color(), QColor("teal"));
  }

  void theCrossLinesDrawWithTheLinesPen() {
    FakeAppContext context;
    // Only the entry of eArbLine is changed. A cross line that read an entry of its own would not
    // come out navy and 2 wide.
    context.properties[eArbLine].color = QColor("navy");
    context.properties[eArbLine].width = 2;
    auto shape = create(eCrossVLine);
    QCOMPARE(shape->color(), QColor("navy"));
    QCOMPARE(shape->penWidth(), 2);
  }

  void withoutAMainWindowTheKindsColourIsUsed() {
    // No FakeAppContext here, so the colour comes from the kind itself, the width is 0, the style
    // is solid and one pixel counts as one unit.
    auto shape = create(eArrow);
    QCOMPARE(shape->color(), QColor("brown"));
    QCOMPARE(shape->penWidth(), 0);
    QCOMPARE(shape->penStyle(), int(ePenSolid));
    QCOMPARE(shape->pixel2UnitRatio(), 1.0);
  }

  // Points.

  void setPtReplacesAppendsOrIgnores() {
    auto shape = create(eArbLine);
    shape->setPt(1, QPointF(5, 5));  // beyond the count
    shape->setPt(-1, QPointF(5, 5));
    QCOMPARE(shape->pointCount(), 0);
    // With no points yet, 0 is the one index that appends; index 1 above would have left a gap.
    // Once both points exist, setting index 0 again replaces it and the count stays 2.
    shape->setPt(0, QPointF(1, 2));
    shape->setPt(1, QPointF(3, 4));
    shape->setPt(0, QPointF(9, 9));
    QCOMPARE(shape->points(), (QList<QPointF>{{9, 9}, {3, 4}}));
    // Reading past the end gives (0, 0) instead of failing, and so do the outer and distance
    // points, which a plain line does not have. A caller cannot tell this from a real point at the
    // origin.
    QCOMPARE(shape->getPt(5), QPointF(0, 0));
    QCOMPARE(shape->getExternPt(0), QPointF(0, 0));
    QCOMPARE(shape->getDistPt(0), QPointF(0, 0));
    QCOMPARE(shape->getInsets({}), QRectF());
    // The rectangle is normalised although point 0 is the lower right one: x runs from 3 to 9 and
    // y from 4 to 9, so the size is 6 by 5 and the centre (6, 6.5).
    QCOMPARE(shape->getDrawRect(), QRectF(3, 4, 6, 5));
    QCOMPARE(shape->getCenterPt(), QPointF(6, 6.5));
  }

  // Hit bands.

  void straightBandsAreTheEndsBoxWidened_data() {
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<QRect>("band");
    // With a tolerance of 5, x runs from 10 - 5 to 10 + 5 and y from 10 - 5 to 50 + 5, which gives
    // 10 by 50 from (5, 5). The next row swaps the ends and must give the same band.
    QTest::newRow("vertical") << QPointF(10, 10) << QPointF(10, 50) << QRect(5, 5, 10, 50);
    QTest::newRow("vertical, upward") << QPointF(10, 50) << QPointF(10, 10) << QRect(5, 5, 10, 50);
    QTest::newRow("horizontal") << QPointF(50, 20) << QPointF(10, 20) << QRect(5, 15, 50, 10);
    // The band is rounded outward to whole pixels: 10.5 - 5 = 5.5 goes down to 5 and 30.25 + 5 =
    // 35.25 goes up to 36, so the width is 31.
    QTest::newRow("fractional ends") << QPointF(10.5, 20) << QPointF(30.25, 20)
                                     << QRect(5, 15, 31, 10);
  }
  void straightBandsAreTheEndsBoxWidened() {
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(QRect, band);
    auto shape = create(eArbLine);
    QCOMPARE(shape->lineRegion(a, b, 5), QRegion(band));
  }

  void slantedBandsReachTheToleranceAroundTheSegment_data() {
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    // A 30-40-50 triangle, so the unit vector in the test is exactly (0.6, 0.8). The four rows
    // cover both slopes in both drawing directions.
    QTest::newRow("rising") << QPointF(0, 0) << QPointF(30, 40);
    QTest::newRow("rising, reversed") << QPointF(30, 40) << QPointF(0, 0);
    QTest::newRow("falling") << QPointF(0, 40) << QPointF(30, 0);
    QTest::newRow("falling, reversed") << QPointF(30, 0) << QPointF(0, 40);
  }
  void slantedBandsReachTheToleranceAroundTheSegment() {
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    auto shape = create(eArbLine);
    const QRegion band = shape->lineRegion(a, b, 5);
    const QPointF along = (b - a) / 50.0;  // unit vector, both segments are 50 long
    // The unit vector turned by a right angle, for example (-0.8, 0.6) for the rising segment.
    const QPointF across(-along.y(), along.x());
    // QRegion holds whole pixels, so the probes are rounded. They lie 3 and 8 pixels out, well to
    // either side of the tolerance of 5, so that rounding cannot change the answer.
    const auto at = [](QPointF p) { return p.toPoint(); };
    const QPointF mid = (a + b) / 2;
    QVERIFY(band.contains(at(mid)));
    QVERIFY(band.contains(at(mid + 3 * across)));
    QVERIFY(band.contains(at(mid - 3 * across)));
    QVERIFY(!band.contains(at(mid + 8 * across)));
    QVERIFY(!band.contains(at(mid - 8 * across)));
    // The band also reaches past both ends by the tolerance, so the same two distances are probed
    // along the segment.
    QVERIFY(band.contains(at(b + 3 * along)));
    QVERIFY(band.contains(at(a - 3 * along)));
    QVERIFY(!band.contains(at(b + 8 * along)));
    QVERIFY(!band.contains(at(a - 8 * along)));
  }

  void hiddenOrLockedShapesOfEveryKindAreNotHit_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("hidden");
    for (int kind : {eHLine, eVLine, eArbLine, eArrow, eCalibrationLine, eCrossHLine, eCrossVLine}) {
      // The number keeps the row names apart even if two kinds should share a short string.
      const QByteArray name = typeToShortString(eShapeType(kind)).toLatin1() + QByteArray::number(kind);
      QTest::newRow(name + " hidden") << kind << true;
      QTest::newRow(name + " locked") << kind << false;
    }
  }
  void hiddenOrLockedShapesOfEveryKindAreNotHit() {
    QFETCH(int, kind);
    QFETCH(bool, hidden);
    // The column kinds keep their second point in the first one's column, so they need an end
    // below the start; a horizontal end would shrink them to a point.
    const bool vertical = kind == eVLine || kind == eCrossVLine;
    const QPointF end = vertical ? QPointF(100, 200) : QPointF(200, 100);
    const QPointF middle = (QPointF(100, 100) + end) / 2;
    auto shape = line(eShapeType(kind), QPointF(100, 100), end);
    // First prove that the shape can be hit, or the refusals further down would mean nothing. The
    // call for the resize rectangles matters as well: without handles isResized() is false
    // whatever the visible and locked flags say.
    QVERIFY(shape->isMoved(middle));
    QVERIFY(shape->getResizeRects().size() >= 2);
    if (hidden) {
      shape->setVisible(false);
    } else {
      shape->setLocked(true);
    }
    QVERIFY(!shape->isMoved(middle));
    QVERIFY(!shape->isResized(QPointF(100, 100)));
    QVERIFY(!shape->isLabelMoved(shape->getLabelUpdateRect().center()));
  }

  void theHitRegionIsCachedUntilThePointsChange() {
    auto shape = line(eArbLine, QPointF(10, 10), QPointF(10, 50));
    QVERIFY(shape->isMoved(QPointF(10, 30)));
    // The first hit test built the region and cleared the flag. The move sets it again, and the
    // next isMoved() builds the region at the new place, here 100 pixels to the right.
    QVERIFY(!shape->isRegionDirty());
    shape->moveDiff(QPointF(100, 0));
    QVERIFY(shape->isRegionDirty());
    QVERIFY(!shape->isMoved(QPointF(10, 30)));
    QVERIFY(shape->isMoved(QPointF(110, 30)));
  }

  void everyChangeOfPointsMakesTheRegionStale() {
    // Unfocused shapes too: a flip, a restore and a point edit.
    auto shape = line(eArbLine, QPointF(10, 10), QPointF(10, 50));
    shape->setFocused(false);
    QVERIFY(shape->isMoved(QPointF(10, 30)));
    shape->hFlip();  // x 10 → 628
    QVERIFY(!shape->isMoved(QPointF(10, 30)));
    QVERIFY(shape->isMoved(QPointF(628, 30)));
    shape->assignPoints({QPointF(300, 10), QPointF(300, 50)});
    QVERIFY(shape->isMoved(QPointF(300, 30)));
    // The line ended at y 50, so a hit at y 300 is possible only with a region rebuilt after this
    // edit.
    shape->setPt(1, QPointF(300, 400));
    QVERIFY(shape->isMoved(QPointF(300, 300)));
    shape->vFlip();
    QVERIFY(shape->isMoved(QPointF(300, 100)));
  }

  // Handles.

  void handlesStayAboutEightScreenPixelsWide_data() {
    QTest::addColumn<double>("scale");  // 0: no current view
    QTest::addColumn<double>("side");
    QTest::newRow("no view") << 0.0 << 8.0;
    QTest::newRow("scale 1") << 1.0 << 8.0;
    // The side is divided by the zoom, 8 / 2 = 4 image pixels, so the handle looks the same size
    // on screen.
    QTest::newRow("scale 2") << 2.0 << 4.0;
    // 8 / 3 is 2.67, but the side comes out as 2, so handles are only about eight screen pixels
    // wide: 6 in this case.
    QTest::newRow("scale 3") << 3.0 << 2.0;
    QTest::newRow("scale 0.5") << 0.5 << 16.0;
    QTest::newRow("scale 0.1") << 0.1 << 80.0;
  }
  void handlesStayAboutEightScreenPixelsWide() {
    QFETCH(double, scale);
    QFETCH(double, side);
    FakeAppContext context;
    TestView view;
    view.scale = scale;
    // For scale 0 the view is not handed over, which tests the fallback of 8 image pixels.
    if (scale > 0) context.view = &view;
    auto shape = create(eArbLine);
    const QRectF handle = shape->handleRect(QPointF(100, 50));
    QCOMPARE(handle.size(), QSizeF(side, side));
    QCOMPARE(handle.center(), QPointF(100, 50));
  }

  void handlesExistOnlyOnceTheFrameWasMade() {
    auto shape = line(eArbLine, QPointF(10, 10), QPointF(100, 10));
    // Handles are not worked out from the points on demand. Until getResizeRects() has run, even a
    // press exactly on an end finds none and the index is -1.
    QVERIFY(!shape->isResized(QPointF(10, 10)));
    QCOMPARE(shape->getResizeHandleIndex(QPointF(10, 10)), -1);
    QCOMPARE(shape->getResizeRects().size(), 2);
    // Without a view a handle is 8 wide, so the first covers 6 to 14 in both directions and holds
    // (12, 8); the second covers x 96 to 104 and holds (97, 11).
    QVERIFY(shape->isResized(QPointF(12, 8)));
    QCOMPARE(shape->getResizeHandleIndex(QPointF(12, 8)), 0);
    QCOMPARE(shape->getResizeHandleIndex(QPointF(97, 11)), 1);
    QCOMPARE(shape->getResizeHandleIndex(QPointF(50, 10)), -1);
  }

  // Moves and flips.

  void movesAreKeptInsideTheImage_data() {
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<QPointF>("move");
    QTest::addColumn<QPointF>("kept");
    QTest::newRow("inside") << QRectF(100, 100, 50, 50) << QPointF(7, -3) << QPointF(7, -3);
    // The box ends at 600 + 40 = 640, the image's width, so nothing of the move to the right is
    // left.
    QTest::newRow("touching the right edge, +5") << QRectF(600, 100, 40, 50) << QPointF(5, 0)
                                                 << QPointF(0, 0);
    QTest::newRow("left edge at 10, -20") << QRectF(10, 100, 40, 50) << QPointF(-20, 0)
                                          << QPointF(-10, 0);
    // The two directions are limited separately: x keeps its 3, while y is cut to 480 - 450 = 30.
    QTest::newRow("bottom") << QRectF(10, 400, 40, 50) << QPointF(3, 100) << QPointF(3, 30);
    QTest::newRow("top") << QRectF(10, 4, 40, 50) << QPointF(0, -9) << QPointF(0, -4);
  }
  void movesAreKeptInsideTheImage() {
    QFETCH(QRectF, box);
    QFETCH(QPointF, move);
    QFETCH(QPointF, kept);
    // The line runs between the box's corners, so its own rectangle is the box. That lets the
    // result of adjustDiff() be compared with what moveDiff() really does to the points.
    auto shape = line(eArbLine, box.topLeft(), box.bottomRight());
    QCOMPARE(shape->adjustDiff(move, box), kept);
    shape->moveDiff(move);
    QCOMPARE(shape->getPt(0), box.topLeft() + kept);
    QCOMPARE(shape->getPt(1), box.bottomRight() + kept);
  }

  void flipsMirrorAboutTheEvenAxis_data() {
    QTest::addColumn<double>("side");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    // The expected values fit an axis made from the whole half of side - 1: for 1920 that is 959,
    // so x becomes 2 * 959 - x and 0 lands on 1918, not 1919. For 1921 the half is 960 and 0 lands
    // on 1920.
    QTest::newRow("1920 wide, x 0") << 1920.0 << 0.0 << 1918.0;
    QTest::newRow("1921 wide, x 0") << 1921.0 << 0.0 << 1920.0;
    QTest::newRow("1920 wide, x 100.5") << 1920.0 << 100.5 << 1817.5;
    QTest::newRow("one pixel") << 1.0 << 0.0 << 0.0;
  }
  void flipsMirrorAboutTheEvenAxis() {
    QFETCH(double, side);
    QFETCH(double, from);
    QFETCH(double, to);
    // A square image lets one side length serve both the horizontal and the vertical flip.
    useImage(side, side);
    auto shape = create(eArbLine);
    QPointF p(from, from);
    shape->hFlip(p);
    QCOMPARE(p, QPointF(to, from));
    shape->vFlip(p);
    QCOMPARE(p, QPointF(to, to));
    // Flipping twice has to bring the point back exactly, the fractional one too; otherwise
    // repeated flips would make shapes creep.
    shape->hFlip(p);
    shape->vFlip(p);
    QCOMPARE(p, QPointF(from, from));
  }

  void aFlipKeepsTheLabelOffset() {
    auto shape = line(eArrow, QPointF(10, 100), QPointF(110, 100));
    shape->setLabelOffset(QPointF(3, 4));
    shape->hFlip();
    QCOMPARE(shape->points(), (QList<QPointF>{{628, 100}, {528, 100}}));
    QCOMPARE(shape->labelOffset(), QPointF(3, 4));
    // The head points the other way now.
    QVERIFY(near(shape->getExternPt(0), QPointF(552, 115.84)));
  }

  // Labels.

  void labelTexts_data() {
    QTest::addColumn<double>("resolution");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("label");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("value");  // after "<name>:" ...
    QTest::addColumn<QString>("unitText");
    const QString um = QStringLiteral("µm");
    // Without a resolution the unit setting has no effect and the value stays in pixels.
    QTest::newRow("length in pixels") << 0.0 << 3 << int(eLabelLength) << 0 << "50.00" << "px";
    // At 1,000,000 pixels per metre a pixel is 0.001 mm, so 50 pixels are 0.05 mm.
    QTest::newRow("length in mm") << 1e6 << 3 << int(eLabelLength) << 0 << "0.05" << "mm";
    // The unit's text comes from the text table, so the row carries a placeholder that the test
    // replaces.
    QTest::newRow("length in µm") << 1e6 << 2 << int(eLabelLength) << 0 << "50.00" << "<um>";
    // Areas take the ratio twice: at 0.01 mm per pixel, 12345 * 0.01 * 0.01 = 1.2345, shown as
    // 1.23.
    QTest::newRow("area in mm²") << 1e5 << 3 << int(eLabelArea) << 0 << "1.23" << "mm²";
    QTest::newRow("angle has no unit") << 1e5 << 3 << int(eLabelAngle) << 0 << "30.00°" << "";
    QTest::newRow("position") << 1e6 << 3 << int(eLabelPosition) << 0 << "(0.01,0.02)" << "mm";
    // Index 2 does not read getLength(), which would give 50.00. This shape has no such value, so
    // the missing mark -1 is shown like any number.
    QTest::newRow("second length") << 0.0 << 0 << int(eLabelLength) << 2 << "-1.00" << "px";
  }
  void labelTexts() {
    QFETCH(double, resolution);
    QFETCH(int, unit);
    QFETCH(int, label);
    QFETCH(int, index);
    QFETCH(QString, value);
    QFETCH(QString, unitText);
    FakeAppContext context;
    context.resolution = resolution;
    context.unit = eUnit(unit);
    ValuedShape shape(eRect);
    shape.length = 50;
    shape.area = 12345;
    shape.angle = 30;
    shape.position = QPointF(10, 20);
    if (unitText == "<um>") unitText = texts_.value("ids_abbrum");
    QString name = shape.getLabelName(eLabel(label));
    // Labels after the first carry their index behind the name, before the colon. A label without
    // a name, such as the position, gets no colon either.
    if (index > 0) name += QString::number(index);
    if (!name.isEmpty()) name += ":";
    QCOMPARE(shape.getLabelValue(eLabel(label), index), value);
    QCOMPARE(shape.getLabelText(eLabel(label), index), name + value + unitText + " ");
  }

  void labelNames() {
    ValuedShape rect(eRect);
    QCOMPARE(rect.getLabelName(eLabelLength), texts_.value("ids_sheet5"));
    // Both axes share one word from the table and are told apart by the letter behind it.
    QCOMPARE(rect.getLabelName(eLabelLongAxis), texts_.value("ids_sheet3") + "A");
    QCOMPARE(rect.getLabelName(eLabelShortAxis), texts_.value("ids_sheet3") + "B");
    QCOMPARE(rect.getLabelName(eLabelPosition), QString());
    // A label value outside the enumeration gives empty text, for the name and for the value.
    QCOMPARE(rect.getLabelName(eLabel(42)), QString());
    QCOMPARE(rect.getLabelValue(eLabel(42), 0), QString());
    // The scale bar and the calibration line carry no name and no colon.
    ValuedShape bar(eScaleBar);
    bar.length = 10;
    QCOMPARE(bar.getLabelName(eLabelLength), QString());
    QCOMPARE(bar.getLabelText(eLabelLength, 0), QStringLiteral("10px "));
  }

  void aScaleBarOfAWholeLengthShowsNoDecimals_data() {
    QTest::addColumn<double>("resolution");
    QTest::addColumn<double>("millimetres");
    QTest::addColumn<QString>("value");
    // The pixel length is found by a division, so multiplying back may miss 100 by a rounding
    // error. The text must still be the plain whole number.
    QTest::newRow("100 mm at 666,666.67 px/m") << 666666.67 << 100.0 << "100";
    QTest::newRow("10 mm at 100,000 px/m") << 1e5 << 10.0 << "10";
    QTest::newRow("12.5 mm") << 1e5 << 12.5 << "12.50";
    QTest::newRow("0.5 mm, integer part 0") << 1e5 << 0.5 << "0.50";
    QTest::newRow("1 mm") << 333333.33 << 1.0 << "1";
  }
  void aScaleBarOfAWholeLengthShowsNoDecimals() {
    QFETCH(double, resolution);
    QFETCH(double, millimetres);
    QFETCH(QString, value);
    FakeAppContext context;
    context.resolution = resolution;
    context.unit = eUnitMillimetre;
    ValuedShape bar(eScaleBar);
    // Turns the wanted length back into pixels: at 100,000 pixels per metre a pixel is 0.01 mm, so
    // 10 mm becomes 1000 pixels.
    bar.length = millimetres / px2UnitRatio(resolution, eUnitMillimetre);
    QCOMPARE(bar.getLabelValue(eLabelLength, 0), value);
    // Other kinds always show two decimals.
    ValuedShape other(eArbLine);
    other.length = bar.length;
    QCOMPARE(other.getLabelValue(eLabelLength, 0), QString::number(millimetres, 'f', 2));
  }

  void labelRowsStackUpwardAboveTheAnchor() {
    ValuedShape shape(eRect);
    shape.root = QPointF(100, 200);
    shape.setLabelOffset(QPointF(3, -4));
    // The expected size is measured with the shape's own font, so the test does not depend on the
    // fonts installed.
    const QFontMetrics metrics(shape.font());
    const double width = metrics.horizontalAdvance("Area:1.00px ");
    const double height = 1.2 * metrics.height();
    const QRectF row0 = shape.getLabelRect("Area:1.00px ", 0);
    const QRectF row1 = shape.getLabelRect("Area:1.00px ", 1);
    // The anchor and the offset add up: the bottom is at 200 - 4 = 196 and the middle at 100 + 3 =
    // 103. Row 1 sits directly on top of row 0 without a gap.
    QCOMPARE(row0.bottom(), 200.0 - 4);
    QCOMPARE(row0.center().x(), 100.0 + 3);
    QCOMPARE(row0.width(), width);
    QCOMPARE(row0.height(), height);
    QCOMPARE(row1.bottom(), row0.top());
  }

  void aPressOnTheLabelsBorderDoesNotCatchIt() {
    ValuedShape shape(eRect);
    shape.labelRect = QRectF(10.5, 20.5, 30, 12);  // whole-pixel border 10, 20, 40, 32
    // The press is cut to whole pixels, not rounded: 10.7 becomes 10 and lies on the border, while
    // 39.9 further down becomes 39 and still hits. Rounding would turn both answers round.
    QVERIFY(!shape.isLabelMoved(QPointF(10.7, 25)));
    QVERIFY(shape.isLabelMoved(QPointF(11.2, 25)));
    QVERIFY(!shape.isLabelMoved(QPointF(40.3, 25)));
    QVERIFY(shape.isLabelMoved(QPointF(39.9, 25)));
    QVERIFY(!shape.isLabelMoved(QPointF(20, 20.9)));
    QVERIFY(!shape.isLabelMoved(QPointF(20, 32.4)));
    QVERIFY(shape.isLabelMoved(QPointF(20, 31.5)));
    QVERIFY(!shape.isLabelMoved(QPointF(60, 25)));
  }

  void aLabelStickingOutOfTheImageIsPushedBack() {
    // A line along the top edge: its label would lie above the image.
    auto shape = line(eArbLine, QPointF(100, 2), QPointF(200, 2));
    // The label's bottom is anchored at the line's middle, (150, 2), so nearly all of it starts
    // above the image.
    QVERIFY(shape->getLabelUpdateRect().top() < 0);
    // The correction goes into the label offset and is just large enough to bring the top to 0.
    // The label already fits sideways, so x stays 0.
    shape->adjustLabel();
    QCOMPARE(shape->getLabelUpdateRect().top(), 0.0);
    QVERIFY(shape->labelOffset().y() > 0);
    QCOMPARE(shape->labelOffset().x(), 0.0);
  }

  // The snapshot.

  void theRecordScalesLengthsAndMarksMissingValues_data() {
    QTest::addColumn<double>("resolution");
    QTest::addColumn<double>("r");
    QTest::newRow("no calibration") << 0.0 << 1.0;
    // 2000 pixels per metre are 2 pixels per millimetre, so r is 0.5.
    QTest::newRow("0.5 mm per pixel") << 2000.0 << 0.5;
  }
  void theRecordScalesLengthsAndMarksMissingValues() {
    QFETCH(double, resolution);
    QFETCH(double, r);
    FakeAppContext context;
    context.resolution = resolution;
    context.unit = eUnitMillimetre;
    auto shape = line(eArbLine, QPointF(0, 0), QPointF(30, 40));
    shape->setName("L1");
    shape->setLocked(true);
    shape->setPenWidth(3);
    shape->setPenStyle(ePenDot);
    tagShapeItem item;
    shape->getInfo(7, &item);
    QCOMPARE(item.index, 7);
    QCOMPARE(item.type, int(eArbLine));
    QCOMPARE(item.name, QStringLiteral("L1"));
    QVERIFY(item.visible);
    QVERIFY(item.locked);
    QCOMPARE(item.penWidth, 3);
    QCOMPARE(item.penStyle, int(ePenDot));
    QCOMPARE(item.color, QColor("red"));
    QCOMPARE(item.labelSupported, 8);
    QCOMPARE(item.labelShown, 8);
    QVERIFY(item.text.isNull());
    // Positions are scaled as well as lengths: the centre (15, 20) is recorded as (7.5, 10) at 0.5
    // mm per pixel.
    QCOMPARE(item.center, QPointF(15, 20) * r);
    QCOMPARE(item.start, QPointF(0, 0));
    QCOMPARE(item.end, QPointF(30, 40) * r);
    QCOMPARE(item.length, 50 * r);
    // Values a line does not have: negative, scaled like present ones.
    QCOMPARE(item.angle, -1.0);
    // Readers of the record must test for a negative value, not for -1: at 0.5 mm per pixel a
    // missing length reads -0.5 and a missing area -0.25. Only the angle, which has no length
    // unit, stays at -1.
    QCOMPARE(item.diameter, -r);
    QCOMPARE(item.perimeter, -r);
    QCOMPARE(item.area, -r * r);
    QCOMPARE(item.distance, -r);
    QCOMPARE(item.width, -r);
  }

  // Copies.

  void aCopyKeepsEverythingButTheDragStartAndTheFont() {
    auto arrow = line(eArrow, QPointF(10, 10), QPointF(100, 60));
    arrow->setName("Ao1");
    arrow->setColor(Qt::cyan);
    arrow->setPenWidth(4);
    arrow->setPenStyle(ePenDashDot);
    arrow->setFocused(false);
    arrow->setLabelOffset(QPointF(5, 6));
    arrow->setShownLabels(0);
    // Gives the original a drag start and, with the next call, resize rectangles. Without them the
    // checks on the copy would compare empty lists and prove nothing.
    arrow->keepDragStart();
    arrow->getResizeRects();
    // clone() returns a raw pointer that the caller owns.
    std::unique_ptr<VxShape> copy(arrow->clone());
    QVERIFY(dynamic_cast<VxArrow*>(copy.get()));
    QCOMPARE(copy->name(), QStringLiteral("Ao1"));
    QCOMPARE(copy->color(), QColor(Qt::cyan));
    QCOMPARE(copy->penWidth(), 4);
    QCOMPARE(copy->penStyle(), int(ePenDashDot));
    QVERIFY(!copy->isFocused());
    QCOMPARE(copy->labelOffset(), QPointF(5, 6));
    QCOMPARE(copy->shownLabels(), 0);
    QCOMPARE(copy->points(), arrow->points());
    QCOMPARE(copy->getExternPt(1), arrow->getExternPt(1));
    QCOMPARE(copy->resizeRects(), arrow->resizeRects());
    QVERIFY(copy->dragStartPoints().isEmpty());
    // The copy starts with Qt's default font, not with the 20 pixel font of a newly created shape.
    QCOMPARE(copy->font(), QFont());
  }

  void everyKindCopiesToItsOwnClass() {
    for (int kind : {eHLine, eVLine, eArbLine, eArrow, eCalibrationLine, eCrossHLine, eCrossVLine}) {
      // For eVLine the second point falls back to x 1, which leaves a line of length 0; the copy
      // must repeat that as well.
      auto shape = line(eShapeType(kind), QPointF(1, 2), QPointF(30, 2));
      std::unique_ptr<VxShape> copy(shape->clone());
      // typeid looks at the object behind the pointer, so a kind that inherited its parent's
      // clone() would show up here as the parent class.
      QCOMPARE(typeid(*copy).name(), typeid(*shape).name());
      QCOMPARE(copy->getLength(), shape->getLength());
    }
  }

  // The line kinds.

  void aLineWithOnePointHasNothingToShow_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("horizontal") << int(eHLine);
    QTest::newRow("vertical") << int(eVLine);
    QTest::newRow("line") << int(eArbLine);
    QTest::newRow("arrow") << int(eArrow);
  }
  void aLineWithOnePointHasNothingToShow() {
    QFETCH(int, kind);
    auto shape = create(eShapeType(kind));
    shape->setPt(0, QPointF(40, 50));
    // -1 says there is no length yet; a complete line whose ends coincide measures 0 instead.
    QCOMPARE(shape->getLength(), -1.0);
    QCOMPARE(shape->getLabelRoot(), QPointF(0, 0));
    QVERIFY(shape->getUpdateRegion(5).isEmpty());
    QVERIFY(shape->getLabelUpdateRect().isEmpty());
    QCOMPARE(shape->getStartPt(), QPointF(40, 50));
    QCOMPARE(shape->getEndPt(), QPointF(0, 0));
    QVERIFY(!shape->isMoved(QPointF(40, 50)));
    // Only the arrow draws anything: a dot at its tail.
    shape->setFocused(false);
    shape->setPenWidth(4);
    const QImage image = paintOn(*shape);
    // The left side is true when at least one pixel is no longer white, and that has to be so
    // exactly for the arrow.
    QCOMPARE(countColour(image, qRgb(255, 255, 255)) < 200 * 200, kind == eArrow);
  }

  void aCompleteLineMeasuresAndLabelsItsLength() {
    auto shape = line(eArbLine, QPointF(10, 10), QPointF(40, 50));
    QCOMPARE(shape->getLength(), 50.0);
    QCOMPARE(shape->getStartPt(), QPointF(10, 10));
    QCOMPARE(shape->getEndPt(), QPointF(40, 50));
    QCOMPARE(shape->getLabelRoot(), QPointF(25, 30));
    const QRectF label = shape->getLabelUpdateRect();
    // The area to repaint is the label's rectangle grown outward to whole pixels, so no painted
    // edge is left over.
    QCOMPARE(label, QRectF(shape->getLabelRect(shape->getLabelText(eLabelLength, 0), 0).toAlignedRect()));
    QCOMPARE(label.bottom(), 30.0);
    shape->setShownLabels(0);
    QVERIFY(shape->getLabelUpdateRect().isEmpty());
    // The band follows the segment; the line beyond its ends is not hit.
    QVERIFY(shape->isMoved(QPointF(34, 42)));
    QVERIFY(!shape->isMoved(QPointF(60, 76)));
  }

  void theHorizontalLineKeepsItsRow() {
    auto shape = create(eHLine);
    shape->setPt(0, QPointF(100, 100));
    shape->setPt(1, QPointF(200, 300));  // drawn: the second point takes P0's row
    QCOMPARE(shape->points(), (QList<QPointF>{{100, 100}, {200, 100}}));
    shape->setPt(1, QPointF(250, 40));  // an end dragged anywhere changes only its x
    // Moving the first end keeps the row too: 700 is dropped and only x 90 is taken, so the length
    // becomes 250 - 90 = 160.
    shape->setPt(0, QPointF(90, 700));
    QCOMPARE(shape->points(), (QList<QPointF>{{90, 100}, {250, 100}}));
    QCOMPARE(shape->getLength(), 160.0);
    // The row kind follows the base's rule as well: with two points index 3 is ignored.
    shape->setPt(3, QPointF(1, 1));
    QCOMPARE(shape->pointCount(), 2);
  }

  void theVerticalLineKeepsItsColumn() {
    auto shape = create(eVLine);
    shape->setPt(0, QPointF(100, 100));
    shape->setPt(1, QPointF(300, 200));
    // x -5 is dropped, since the column was fixed by the first point, and only y changes. The
    // length is then 200 - 50 = 150.
    shape->setPt(0, QPointF(-5, 50));
    QCOMPARE(shape->points(), (QList<QPointF>{{100, 50}, {100, 200}}));
    QCOMPARE(shape->getLength(), 150.0);
  }

  void rowAndColumnLinesAreHitInTheirBoxGrownByFour_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPointF>("p");
    QTest::addColumn<bool>("hit");
    for (int kind : {eHLine, eCrossHLine}) {
      const QByteArray name = kind == eHLine ? "horizontal " : "cross horizontal ";
      QTest::newRow(name + "on the line") << kind << QPointF(150, 100) << true;
      // The band grows only across the line and includes its border: 96 and 104 hit, 105 does not.
      // Along the line nothing is added, so x 201 misses although it is one pixel past the end.
      QTest::newRow(name + "4 above") << kind << QPointF(150, 96) << true;
      QTest::newRow(name + "4 below") << kind << QPointF(200, 104) << true;
      QTest::newRow(name + "5 below") << kind << QPointF(150, 105) << false;
      QTest::newRow(name + "past the end") << kind << QPointF(201, 100) << false;
    }
    for (int kind : {eVLine, eCrossVLine}) {
      const QByteArray name = kind == eVLine ? "vertical " : "cross vertical ";
      QTest::newRow(name + "4 left") << kind << QPointF(96, 150) << true;
      QTest::newRow(name + "5 right") << kind << QPointF(105, 150) << false;
    }
  }
  void rowAndColumnLinesAreHitInTheirBoxGrownByFour() {
    QFETCH(int, kind);
    QFETCH(QPointF, p);
    QFETCH(bool, hit);
    const bool horizontal = kind == eHLine || kind == eCrossHLine;
    // The ends are given from the far one to the near one, so the box has to be normalised before
    // it can be hit.
    auto shape = horizontal ? line(eShapeType(kind), QPointF(200, 100), QPointF(100, 100))
                            : line(eShapeType(kind), QPointF(100, 200), QPointF(100, 100));
    QCOMPARE(shape->isMoved(p), hit);
  }

  void aHorizontalLineOfNoLengthCannotBeHit() {
    auto shape = line(eHLine, QPointF(100, 100), QPointF(100, 100));
    // The box grows only across the line, so with no length it has no width and stays empty, even
    // at the line's own point.
    QVERIFY(!shape->isMoved(QPointF(100, 100)));
    QCOMPARE(shape->getLength(), 0.0);
  }

  void theArrowHeadOpensTowardTheTail_data() {
    QTest::addColumn<QPointF>("tail");
    QTest::addColumn<QPointF>("tip");
    QTest::addColumn<QPointF>("w0");
    QTest::addColumn<QPointF>("w1");
    // Each wing ends 24 back from the tip and 15.84 to the side, here 100 - 24 = 76. W0 is on the
    // left as seen travelling from tail to tip, W1 on the right, which is why their signs swap
    // when the arrow turns round.
    QTest::newRow("left to right") << QPointF(0, 0) << QPointF(100, 0) << QPointF(76, -15.84)
                                   << QPointF(76, 15.84);
    QTest::newRow("right to left") << QPointF(100, 0) << QPointF(0, 0) << QPointF(24, 15.84)
                                   << QPointF(24, -15.84);
    QTest::newRow("downward") << QPointF(50, 0) << QPointF(50, 100) << QPointF(65.84, 76)
                              << QPointF(34.16, 76);
    QTest::newRow("upward") << QPointF(50, 100) << QPointF(50, 0) << QPointF(34.16, 24)
                            << QPointF(65.84, 24);
    // Two equal points have no direction, so the head is drawn as for a downward arrow: 24 above
    // the tip, y 26, with the wings 15.84 to either side.
    QTest::newRow("coincident: a downward head") << QPointF(50, 50) << QPointF(50, 50)
                                                 << QPointF(65.84, 26) << QPointF(34.16, 26);
  }
  void theArrowHeadOpensTowardTheTail() {
    QFETCH(QPointF, tail);
    QFETCH(QPointF, tip);
    QFETCH(QPointF, w0);
    QFETCH(QPointF, w1);
    auto arrow = line(eArrow, tail, tip);
    // The message gives the computed point, since a failed near() alone would say only that it was
    // false.
    QVERIFY2(near(arrow->getExternPt(0), w0), qPrintable(QStringLiteral("%1,%2").arg(arrow->getExternPt(0).x()).arg(arrow->getExternPt(0).y())));
    QVERIFY(near(arrow->getExternPt(1), w1));
  }

  void aSlantedArrowFollowsTheFormula() {
    // From right to left: W0 = P1 + 24 (cos, sin) + 15.84 (-sin, cos).
    auto arrow = line(eArrow, QPointF(100, 100), QPointF(0, 50));
    const double theta = std::atan(50.0 / 100.0);
    // Points from the tip back toward the tail, and n is that vector turned by a right angle. The
    // wing is built from the tip with these two, so the test checks an angle the level and upright
    // rows cannot.
    const QPointF c(std::cos(theta), std::sin(theta));
    const QPointF n(-std::sin(theta), std::cos(theta));
    QVERIFY(near(arrow->getExternPt(0), QPointF(0, 50) + 24 * c + 15.84 * n));
    QVERIFY(near(arrow->getExternPt(1), QPointF(0, 50) + 24 * c - 15.84 * n));
  }

  void theWingsFollowAMoveAndAreHit() {
    auto arrow = line(eArrow, QPointF(100, 100), QPointF(200, 100));
    // Ten pixels below the shaft, too far to be caught by it, so the hit can only come from the
    // wing that ends at (176, 115.84).
    QVERIFY(arrow->isMoved(QPointF(180, 110)));  // on the lower wing
    QVERIFY(!arrow->isMoved(QPointF(150, 115)));
    arrow->moveDiff(QPointF(10, 20));
    QVERIFY(near(arrow->getExternPt(0), QPointF(186, 104.16)));
    QVERIFY(near(arrow->getExternPt(1), QPointF(186, 135.84)));
    // The spot hit before the move, shifted by the same (10, 20). It shows that the hit region
    // follows the wings and not just the end points.
    QVERIFY(arrow->isMoved(QPointF(190, 130)));
  }

  void crossLinesMoveAcrossOnlyAndLeaveTheImage() {
    auto horizontal = line(eCrossHLine, QPointF(0, 100), QPointF(640, 100));
    // The part of the move along the line is dropped and the rest is not limited: 100 + 500 = 600
    // is taken although the image is 480 high. Cross lines thus differ from the shapes
    // adjustDiff() holds back.
    horizontal->moveDiff(QPointF(50, 500));
    QCOMPARE(horizontal->points(), (QList<QPointF>{{0, 600}, {640, 600}}));
    auto vertical = line(eCrossVLine, QPointF(100, 0), QPointF(100, 480));
    vertical->moveDiff(QPointF(-150, 30));
    QCOMPARE(vertical->points(), (QList<QPointF>{{-50, 0}, {-50, 480}}));
    // Hit testing does not depend on the image's bounds, so a line moved out to x -50 can still be
    // caught.
    QVERIFY(vertical->isMoved(QPointF(-50, 200)));
  }

  void crossLinesShowAMiddleHandleThatCannotBeDragged() {
    auto shape = line(eCrossHLine, QPointF(0, 100), QPointF(200, 100));
    const QList<QRectF> handles = shape->getResizeRects();
    QCOMPARE(handles.size(), 3);
    QCOMPARE(handles.at(2).center(), QPointF(100, 100));
    // The three rectangles exist by now, so the refusal comes from the kind and not from missing
    // handles. The ends refuse in the same way.
    QVERIFY(!shape->isResized(QPointF(100, 100)));
    QVERIFY(!shape->isResized(QPointF(0, 100)));
    QCOMPARE(shape->getLength(), -1.0);
    QVERIFY(shape->getLabelUpdateRect().isEmpty());
    auto one = create(eCrossVLine);
    one->setPt(0, QPointF(5, 5));
    // With one point there is no middle, so only that point's handle is made.
    QCOMPARE(one->getResizeRects().size(), 1);
  }

  // The calibration line.

  void theCalibrationLineShowsItsPixelLengthWithTicks() {
    FakeAppContext context;
    context.resolution = 1e6;
    context.unit = eUnitMillimetre;  // the text stays in pixels
    auto shape = line(eCalibrationLine, QPointF(0, 0), QPointF(100, 0));
    // getCalibrationText() is called through the derived type. The cast holds because the factory
    // makes this class for eCalibrationLine.
    auto* calibration = static_cast<VxCalibrationShape*>(shape.get());
    QCOMPARE(calibration->getCalibrationText(), QStringLiteral("100.00 px"));
    QCOMPARE(shape->getLabelRoot(), QPointF(50, 0));
    // Outer points 0 and 1 are the tick at the first end, 2 and 3 the one at the second; each
    // reaches 30 pixels to either side of the line.
    QVERIFY(near(shape->getExternPt(0), QPointF(0, 30)));
    QVERIFY(near(shape->getExternPt(1), QPointF(0, -30)));
    QVERIFY(near(shape->getExternPt(2), QPointF(100, 30)));
    QVERIFY(near(shape->getExternPt(3), QPointF(100, -30)));
    // 25 pixels away from the line itself, so only the tick can account for the hit.
    QVERIFY(shape->isMoved(QPointF(0, 25)));  // on a tick
    QVERIFY(shape->getLabelUpdateRect().isEmpty());
    QCOMPARE(shape->getLabelName(eLabelLength), QString());
  }

  void aVerticalCalibrationLineHasHorizontalTicks() {
    auto shape = line(eCalibrationLine, QPointF(50, 0), QPointF(50, 100));
    // Dividing the height by the width is impossible here, but the order of the points must stay
    // the same rule: the first is at the line's direction turned by a right angle, which for a
    // downward line is the left side, 50 - 30 = 20.
    QCOMPARE(shape->getExternPt(0), QPointF(20, 0));
    QCOMPARE(shape->getExternPt(1), QPointF(80, 0));
    QCOMPARE(shape->getExternPt(2), QPointF(20, 100));
    QCOMPARE(shape->getExternPt(3), QPointF(80, 100));
  }

  void aDraggedCalibrationEndMovesFreelyAndItsTicksFollow() {
    auto shape = line(eCalibrationLine, QPointF(0, 0), QPointF(100, 0));
    // Unlike the row and column kinds, this line takes both coordinates of the dragged end, so it
    // becomes a diagonal and its ticks must turn with it.
    shape->setPt(1, QPointF(100, 100));
    QCOMPARE(shape->getLength(), std::hypot(100.0, 100.0));
    // The tick's 30 pixels split evenly over x and y at 45 degrees, about 21.21 each.
    const double s = 30 / std::sqrt(2.0);
    QVERIFY(near(shape->getExternPt(2), QPointF(100 - s, 100 + s)));
    auto one = create(eCalibrationLine);
    one->setPt(0, QPointF(1, 1));
    QCOMPARE(one->getLength(), -1.0);
    QVERIFY(one->getUpdateRegion(5).isEmpty());
    QVERIFY(!one->isMoved(QPointF(1, 1)));
  }

  // Painting.

  void aFocusedLineShowsItselfItsLabelAndItsHandles() {
    FakeAppContext context;
    context.properties[eArbLine].color = QColor(0, 128, 0);
    context.properties[eArbLine].width = 1;
    // y 150.5 is the middle of pixel row 150, so a pen 1 wide covers that row alone and keeps its
    // pure colour for the exact count.
    auto shape = line(eArbLine, QPointF(20, 150.5), QPointF(180, 150.5));
    const QImage image = paintOn(*shape);
    QVERIFY(countColour(image, qRgb(0, 128, 0)) > 100);     // the line
    // The label is painted red although the line's pen is green, so the two can be counted apart.
    QVERIFY(countColour(image, qRgb(255, 0, 0)) > 20);      // the label
    QVERIFY(countColour(image, qRgb(0, 0, 255)) > 20);      // handles and label frame
    // The handle is 8 wide and centred on x 20, so its left edge falls on 16.
    QCOMPARE(QColor(image.pixel(20 - 4, 150)), QColor(Qt::blue));  // the first handle's left edge
    shape->setFocused(false);
    // Blue is used only for what focus adds, so losing the focus has to remove the last blue
    // pixel. Hiding the shape then leaves the whole image white.
    QCOMPARE(countColour(paintOn(*shape), qRgb(0, 0, 255)), 0);
    shape->setVisible(false);
    QCOMPARE(countColour(paintOn(*shape), qRgb(255, 255, 255)), 200 * 200);
  }

  void paintingHonoursTheOffset() {
    auto shape = line(eCrossHLine, QPointF(0, 10.5), QPointF(199, 10.5));
    shape->setColor(QColor(0, 0, 0));
    shape->setFocused(false);
    VxShape::m_offset = QPointF(0, 50);
    const QImage image = paintOn(*shape);
    // The offset is static and shared by the shapes. It is put back before the checks because a
    // failed QCOMPARE returns at once and would leave later tests painting 50 pixels lower.
    VxShape::m_offset = QPointF(0, 0);
    // The line's row 10.5 plus 50 gives 60.5, which is pixel row 60; the old row must stay empty,
    // so the line was shifted and not drawn twice.
    QCOMPARE(QColor(image.pixel(100, 60)), QColor(Qt::black));
    QCOMPARE(QColor(image.pixel(100, 10)), QColor(Qt::white));
  }

  void thePenFollowsWidthStyleAndZoom_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("style");
    QTest::addColumn<double>("scale");  // 0: no view
    QTest::addColumn<double>("penWidth");
    QTest::addColumn<int>("penStyle");
    QTest::newRow("width 3, dash") << 3 << 1 << 2.0 << 3.0 << int(Qt::DashLine);
    // Width 0 means one screen pixel, which at scale 2 is 1 / 2 = 0.5 image pixels. A set width,
    // as in the row above, is not divided by the zoom.
    QTest::newRow("width 0 at scale 2") << 0 << 2 << 2.0 << 0.5 << int(Qt::DotLine);
    // Without a view the width stays 0, which Qt draws as a cosmetic pen one pixel wide.
    QTest::newRow("width 0 without view") << 0 << 3 << 0.0 << 0.0 << int(Qt::DashDotLine);
    QTest::newRow("dash-dot-dot") << 1 << 4 << 1.0 << 1.0 << int(Qt::DashDotDotLine);
    // setPenStyle() is given 9 here, and the pen falls back to a solid line.
    QTest::newRow("unknown style") << 1 << 9 << 1.0 << 1.0 << int(Qt::SolidLine);
  }
  void thePenFollowsWidthStyleAndZoom() {
    QFETCH(int, width);
    QFETCH(int, style);
    QFETCH(double, scale);
    QFETCH(double, penWidth);
    QFETCH(int, penStyle);
    FakeAppContext context;
    TestView view;
    view.scale = scale;
    if (scale > 0) context.view = &view;
    auto shape = create(eArbLine);
    shape->setColor(Qt::magenta);
    shape->setPenWidth(width);
    shape->setPenStyle(style);
    const QPen pen = shape->getPen();
    QCOMPARE(pen.widthF(), penWidth);
    QCOMPARE(int(pen.style()), penStyle);
    QCOMPARE(pen.color(), QColor(Qt::magenta));
  }

  void labelsKeepTheirSizeOnScreen() {
    FakeAppContext context;
    TestView view;
    view.scale = 2.0;
    context.view = &view;
    auto shape = line(eArbLine, QPointF(10, 10), QPointF(50, 10));
    // The painting has to come first because it sets the label font for the current zoom. Until
    // then the font has a size in pixels, for which pointSizeF() returns -1.
    paintOn(*shape);
    QCOMPARE(shape->font().pointSizeF(), 10.0);
  }

 private:
  // Loaded once in initTestCase() and kept for the whole run. Expected names are looked up here,
  // so a change of wording in the table does not break the label tests.
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxShape)
#include "test_vxshape.moc"
