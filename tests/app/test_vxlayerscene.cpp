// The picture a layer's scene keeps at a view: painted anew at a new view,
// in bands on several threads for a large layer, and brought up to date by
// edits, it holds exactly the pixels of painting every shape whole in list
// order onto one device, for every kind, every edit, and a view stopped
// half way; and the threads it paints on yield to the window's.
#include <QPainter>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "measure/vxannotationshapes.h"
#include "measure/vxlayerscene.h"
#include "measure/vxlayerthreads.h"
#include "measure_test_support.h"
#include "nelva_test.h"
#include "shell/maploader.h"

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

using nelva::test::FakeAppContext;
using nelva::test::shapeOf;
using nelva::test::useImage;
using Edit = VxLayerScene::Edit;
using View = VxLayerScene::View;

namespace {

using Points = QList<QPointF>;
using Shapes = std::vector<std::unique_ptr<VxShape>>;

QString buildFolder() { return QFileInfo(QStringLiteral(NELVA_PATH)).path(); }

// The points that complete each kind, around (0, 0).
Points pointsOf(eShapeType kind) {
  switch (kind) {
    case eRect:
    case eEllipse:
    case eText:
      return {{-40, -25}, {38, 31}};
    case ePolygon:
      return {{-40, -30}, {35, -22}, {12, 38}, {-30, 20}};
    case eCurve:
      return {{-45, 10}, {-20, -30}, {5, 25}, {30, -20}, {48, 15}};
    case eHLine:
    case eCrossHLine:
      return {{-50, 3}, {47, 3}};
    case eVLine:
    case eCrossVLine:
      return {{4, -40}, {4, 44}};
    case eArbLine:
    case eArrow:
    case eCalibrationLine:
      return {{-44, -30}, {41, 28}};
    case ePoint:
      return {{2, 3}};
    case eAngle:
      return {{-45, -20}, {0, 25}, {40, -35}};
    case e4PtAngle:
      return {{-45, -30}, {-5, 20}, {45, -25}, {10, 30}};
    case eParallel:
      return {{-40, -20}, {40, -10}, {-35, 25}, {30, 30}};
    case eTwoParallels:
      return {{-40, -30}, {40, -25}, {-40, -5}, {40, 0}, {-40, 15}, {40, 20}, {-40, 35}, {40, 40}};
    case eVertical:
      return {{-40, -20}, {40, 10}, {0, 40}};
    case e4PtVertical:
      return {{-40, -20}, {40, 10}, {-10, 35}, {20, 40}};
    case eCircle:
    case e2PtCircle:
      return {{0, 0}, {30, 22}};
    case e3PtCircle:
      return {{-30, 0}, {0, -28}, {26, 10}};
    case eAnnulus:
      return {{0, 0}, {18, 10}, {36, 12}};
    case eTwoCircles:
      return {{-20, 0}, {0, 12}, {25, 5}, {40, 12}};
    case e3PtTwoCircles:
      return {{-30, 0}, {-20, -12}, {-10, 0}, {10, 0}, {20, 14}, {32, 0}};
    case eArc:
      return {{-35, 10}, {0, -30}, {38, 8}};
    case eScaleBar:
      return {{0, 0}};
  }
  return {};
}

// How a test shape's points lie: as pointsOf has them, turned half round,
// or all on one line (a circle, an arc or an angle without width).
enum class Lie { kPlain, kTurned, kStraight };

// A shape of the kind at `at`, its points lying as `lie` says: every label
// it has shown, a pen of `width` and `style`.
std::unique_ptr<VxShape> shapeAt(eShapeType kind, QPointF at, int width, int style,
                                 Lie lie = Lie::kPlain) {
  Points points = pointsOf(kind);
  for (int i = 0; i < points.size(); ++i) {
    const QPointF p =
        lie == Lie::kStraight ? QPointF(-40 + 13 * i, (-40 + 13 * i) / 3.0) : points.at(i);
    points[i] = at + (lie == Lie::kTurned ? -p : p);
  }
  std::unique_ptr<VxShape> shape;
  if (kind == eScaleBar) {
    auto bar = std::make_unique<VxScaleBar>();
    bar->setLength(90);
    bar->setPt(0, points.at(0));
    shape = std::move(bar);
  } else {
    shape = shapeOf(kind, points);
  }
  if (kind == eText) shape->setText(QStringLiteral("A note\nof two lines"));
  shape->setShownLabels(shape->supportedLabels());
  shape->setPenWidth(width);
  shape->setPenStyle(style);
  shape->setFocused(false);
  return shape;
}

// A view of `pixels` at `scale`, the image's point `middle` at its centre;
// the shapes offset as a widget offsets them.
View viewAt(QSize pixels, double scale, QPointF middle) {
  View view;
  view.pixels = pixels;
  view.ratio = 1.0;
  view.offset = QPointF(-320, -240);
  view.transform.translate((pixels.width() - 1) / 2, (pixels.height() - 1) / 2);
  view.transform.scale(scale, scale);
  view.transform.translate(-(middle.x() + view.offset.x()), -(middle.y() + view.offset.y()));
  view.clip = QRect(QPoint(-320, -240), QPoint(319, 239));
  view.hints = QPainter::Antialiasing;
  view.values = VxPaintValues(scale, 0.0, eUnitPixel);
  return view;
}

// Every shape whole in list order at the view, onto one device.
QImage paintedWhole(const View& view, VxShape* calibration, const Shapes& shapes) {
  QImage device(view.pixels, QImage::Format_ARGB32_Premultiplied);
  device.fill(Qt::transparent);
  const VxPaintValues::Use values(view.values);
  const QPointF offset = VxShape::m_offset;
  VxShape::m_offset = view.offset;
  VxShape::setPaintArea(view.area());
  {
    QPainter painter(&device);
    painter.setRenderHints(view.hints);
    painter.setTransform(view.transform);
    painter.setClipRect(view.clip);
    QList<VxShape*> list;
    for (const auto& shape : shapes) list << shape.get();
    VxLayerScene::paintWhole(painter, calibration, list);
  }
  VxShape::setPaintArea(QRectF());
  VxShape::m_offset = offset;
  return device;
}

Edit insert(int index, VxShape* shape) {
  return Edit{Edit::Kind::kInsert, index, shape, std::unique_ptr<VxShape>(shape->paintCopy())};
}
Edit replace(VxShape* shape) {
  return Edit{Edit::Kind::kReplace, -1, shape, std::unique_ptr<VxShape>(shape->paintCopy())};
}
Edit removal(int index, VxShape* shape) { return Edit{Edit::Kind::kRemove, index, shape, nullptr}; }

VxLayerScene::Edits edits(Edit edit) {
  VxLayerScene::Edits list;
  list.push_back(std::move(edit));
  return list;
}

// How many pixels differ; with NELVA_TEST_SHOTS both pictures are left
// there when any do.
int differing(const QImage& a, const QImage& b, const QString& name) {
  if (a.size() != b.size()) return -1;
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) count += p[x] != q[x];
  }
  const QString shots = qEnvironmentVariable("NELVA_TEST_SHOTS");
  if (count > 0 && !shots.isEmpty()) {
    a.save(QDir(shots).filePath(name + QStringLiteral("-kept.png")));
    b.save(QDir(shots).filePath(name + QStringLiteral("-whole.png")));
  }
  return count;
}

int inked(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) != 0;
  return count;
}

}  // namespace

class TestVxLayerScene : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { texts_.init("en", buildFolder()); }
  void init() { useImage(640, 480); }

  // Every kind, moved, its handles shown and hidden, over and under shapes
  // of its kind, at three zooms: the picture kept through the edits is
  // the one painted whole, to the bit.
  void everyKindRepaintsWhereItWasAndIs_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("lie");
    for (int kind = eRect; kind <= eCrossVLine; ++kind) {
      if (kind == eCalibrationLine) continue;  // never in the list
      for (double scale : {0.45, 1.0, 2.7}) {
        for (const auto& [lie, tag] :
             {std::make_pair(Lie::kPlain, ""), std::make_pair(Lie::kTurned, " turned"),
              std::make_pair(Lie::kStraight, " straight")}) {
          const QByteArray name = typeToShortString(eShapeType(kind)).toLatin1() +
                                  QByteArray::number(kind) + " at " + QByteArray::number(scale) +
                                  tag;
          QTest::newRow(name.constData()) << kind << scale << int(lie);
        }
      }
    }
  }
  void everyKindRepaintsWhereItWasAndIs() {
    QFETCH(int, kind);
    QFETCH(double, scale);
    QFETCH(int, lie);
    const Lie lying = Lie(lie);
    FakeAppContext context;
    const eShapeType type = eShapeType(kind);
    const View view = viewAt(QSize(640, 480), scale, QPointF(320, 240));
    Shapes shapes;
    const int styles[] = {ePenSolid, ePenDash, ePenDot, ePenSolid, ePenDashDot};
    for (int i = 0; i < 5; ++i)
      shapes.push_back(
          shapeAt(type, QPointF(290 + 17 * i, 220 + 9 * i), (3 * i) % 9, styles[i], lying));
    VxLayerScene scene;
    VxLayerScene::Edits first;
    for (int i = 0; i < int(shapes.size()); ++i)
      first.push_back(insert(i, shapes[size_t(i)].get()));
    scene.apply(std::move(first));
    QVERIFY(scene.showAt(view));
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    QCOMPARE(differing(scene.picture(), paintedWhole(view, nullptr, shapes), name + "-0"), 0);
    // Something to compare (a box or a cross line in a line may show
    // next to nothing).
    if (lying != Lie::kStraight) QVERIFY(inked(scene.picture()) > 200);

    const auto step = [&](VxLayerScene::Edits change, const QString& what) {
      scene.apply(std::move(change));
      QVERIFY(scene.showAt(view));
      QCOMPARE(differing(scene.picture(), paintedWhole(view, nullptr, shapes), name + what), 0);
    };
    // Moved out from under the others, with its handles and label frame.
    VxShape* moved = shapes[2].get();
    moved->moveDiff(QPointF(-61, 37));
    moved->setFocused(true);
    step(edits(replace(moved)), "-moved");
    // Its handles and labels gone again.
    moved->setFocused(false);
    moved->setShownLabels(0);
    step(edits(replace(moved)), "-plain");
    // Hidden; removed; a new one under all the others.
    shapes[0]->setVisible(false);
    step(edits(replace(shapes[0].get())), "-hidden");
    std::unique_ptr<VxShape> removed = std::move(shapes[3]);
    shapes.erase(shapes.begin() + 3);
    step(edits(removal(3, removed.get())), "-removed");
    shapes.insert(shapes.begin(), shapeAt(type, QPointF(330, 250), 8, ePenDashDotDot, lying));
    step(edits(insert(0, shapes[0].get())), "-inserted");
  }

  // A layer of thousands of shapes and labels painted in bands on the
  // painting threads holds what one device holds; a view stopped half way
  // leaves the picture at the view before, and the next view is painted
  // whole.
  void aLargeLayerIsPaintedInBandsAsOneDevice() {
    FakeAppContext context;
    QRandomGenerator random(11);
    Shapes shapes;
    const eShapeType kinds[] = {eRect, eEllipse, eArbLine, eCircle, eAngle, eText};
    for (int i = 0; i < 3000; ++i) {
      const QPointF at(random.bounded(640.0), random.bounded(480.0));
      shapes.push_back(shapeAt(kinds[i % 6], at, random.bounded(4), random.bounded(5)));
      if (i % 97 == 0) shapes.back()->setFocused(true);
    }
    VxLayerScene scene;
    VxLayerScene::Edits all;
    for (int i = 0; i < int(shapes.size()); ++i) all.push_back(insert(i, shapes[size_t(i)].get()));
    scene.apply(std::move(all));
    const View near = viewAt(QSize(700, 520), 1.7, QPointF(300, 200));
    QVERIFY(scene.showAt(near));
    QCOMPARE(differing(scene.picture(), paintedWhole(near, nullptr, shapes), "bands"), 0);

    const QImage before = scene.picture();
    const View far = viewAt(QSize(700, 520), 0.6, QPointF(320, 240));
    QVERIFY(!scene.showAt(far, [] { return true; }));
    QVERIFY(scene.view().sameAs(near));
    QCOMPARE(scene.picture(), before);
    QVERIFY(scene.showAt(far));
    QCOMPARE(differing(scene.picture(), paintedWhole(far, nullptr, shapes), "bands-far"), 0);
  }

  // The threads that paint and free layers run below the window's
  // thread, so that a layer painted on every processor leaves the event
  // loop its turns.
  void theLayersThreadsYieldToTheWindow() {
#ifdef __linux__
    const auto niceHere = [] { return getpriority(PRIO_PROCESS, id_t(gettid())); };
    const int window = niceHere();
    if (window >= 19) QSKIP("the process runs at the lowest priority already");
    std::atomic<int> painting{window};
    runTogether({[&] { painting = niceHere(); }});
    QVERIFY2(painting > window, qPrintable(QString::number(painting)));
    std::atomic<int> layer{window};
    std::atomic<bool> ran{false};
    QVERIFY(startOn(layerThreads(), [&] {
      layer = niceHere();
      ran = true;
    }));
    QTRY_VERIFY_WITH_TIMEOUT(ran, 30000);
    QVERIFY2(layer > window, qPrintable(QString::number(layer)));
#else
    QSKIP("thread priorities are read on Linux");
#endif
  }

  // The calibration line is under every shape, and follows its edits.
  void theCalibrationLineIsPaintedUnderTheShapes() {
    FakeAppContext context;
    const View view = viewAt(QSize(640, 480), 1.3, QPointF(320, 240));
    Shapes shapes;
    shapes.push_back(shapeAt(eRect, QPointF(310, 235), 6, ePenSolid));
    std::unique_ptr<VxShape> line = shapeOf(eCalibrationLine, {{250, 240}, {390, 240}});
    VxLayerScene scene;
    VxLayerScene::Edits first;
    first.push_back(insert(0, shapes[0].get()));
    first.push_back(
        Edit{Edit::Kind::kCalibration, -1, nullptr, std::unique_ptr<VxShape>(line->paintCopy())});
    scene.apply(std::move(first));
    QVERIFY(scene.showAt(view));
    QCOMPARE(differing(scene.picture(), paintedWhole(view, line.get(), shapes), "calibration"), 0);
    line->setPt(1, QPointF(330, 300));
    scene.apply(edits(
        Edit{Edit::Kind::kCalibration, -1, nullptr, std::unique_ptr<VxShape>(line->paintCopy())}));
    QVERIFY(scene.showAt(view));
    QCOMPARE(
        differing(scene.picture(), paintedWhole(view, line.get(), shapes), "calibration-moved"), 0);
    scene.apply(edits(Edit{Edit::Kind::kCalibration, -1, nullptr, nullptr}));
    QVERIFY(scene.showAt(view));
    QCOMPARE(differing(scene.picture(), paintedWhole(view, nullptr, shapes), "calibration-gone"),
             0);
  }

  // Emptied, the picture is clear; the copies handed out are the shapes'.
  void aClearedSceneShowsNothingAndCopiesItsShapes() {
    FakeAppContext context;
    const View view = viewAt(QSize(320, 240), 1.0, QPointF(320, 240));
    Shapes shapes;
    shapes.push_back(shapeAt(eArbLine, QPointF(320, 240), 2, ePenSolid));
    shapes.push_back(shapeAt(eEllipse, QPointF(330, 250), 0, ePenDash));
    VxLayerScene scene;
    VxLayerScene::Edits first;
    first.push_back(insert(0, shapes[0].get()));
    first.push_back(insert(1, shapes[1].get()));
    scene.apply(std::move(first));
    QVERIFY(scene.showAt(view));
    const QList<VxShape*> copies = scene.copies();
    const auto freeCopies = qScopeGuard([&] { qDeleteAll(copies); });
    QCOMPARE(copies.size(), 2);
    QCOMPARE(int(copies.at(1)->kind()), int(eEllipse));
    QCOMPARE(copies.at(0)->points(), shapes[0]->points());
    scene.apply(edits(Edit{Edit::Kind::kClear, -1, nullptr, nullptr}));
    QVERIFY(scene.showAt(view));
    QCOMPARE(scene.shapeCount(), 0);
    QCOMPARE(inked(scene.picture()), 0);
  }

 private:
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxLayerScene)
#include "test_vxlayerscene.moc"
