// The hit index answers as asking every shape in list order would: over a
// table of kinds, sizes, labels and flags, after edits of the shapes and
// the list, at other zooms, units and calibrations, and while a long list
// is still being indexed.
#include <QCoreApplication>
#include <QPainter>
#include <memory>

#include "measure/vxhitindex.h"
#include "measure_test_support.h"
#include "nelva_test.h"

using nelva::test::ImageInView;

namespace {

struct Kind {
  eShapeType kind;
  int points;
};
const Kind kKinds[] = {{eRect, 2},   {eEllipse, 2}, {ePolygon, 4},   {eHLine, 2},
                       {eVLine, 2},  {eArbLine, 2}, {eArrow, 2},     {ePoint, 1},
                       {eAngle, 3},  {eCircle, 2},  {e3PtCircle, 3}, {eArc, 3},
                       {eText, 2},   {eCurve, 4},   {eAnnulus, 3},   {eTwoCircles, 4}};

// Deterministic spread of numbers.
class Numbers {
 public:
  double next(double below) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(state_ >> 33) / double(1ULL << 31) * below;
  }

 private:
  quint64 state_ = 7;
};

// `count` shapes of the kinds in turn over a 1000 x 800 image, some large,
// some labelled, a few hidden or locked.
QList<VxShape*> makeShapes(int count) {
  Numbers numbers;
  QList<VxShape*> shapes;
  for (int i = 0; i < count; ++i) {
    const Kind& kind = kKinds[i % std::size(kKinds)];
    VxShape* shape = VxShapeFactory::createShape(kind.kind);
    const double size = i % 17 == 0 ? 400 : 5 + numbers.next(60);
    const QPointF origin(numbers.next(1000), numbers.next(800));
    for (int p = 0; p < kind.points; ++p)
      shape->setPt(p, origin + QPointF(numbers.next(size), numbers.next(size)));
    shape->setShownLabels(i % 3 == 0 ? shape->supportedLabels() : 0);
    if (i % 5 == 0) shape->setLabelOffset(QPointF(numbers.next(80) - 40, numbers.next(80) - 40));
    shape->setVisible(i % 23 != 0);
    shape->setLocked(i % 29 == 0);
    shape->setFocused(i % 7 == 0);
    shapes << shape;
  }
  return shapes;
}

VxShape* askingEach(const QList<VxShape*>& shapes, const QPointF& p) {
  for (VxShape* shape : shapes)
    if (shape->isMoved(p) || shape->isLabelMoved(p)) return shape;
  return nullptr;
}

// The index's answers against asking each, at points over the image and
// past its edges, whole and in between; the count of those that hit.
int compareOver(VxHitIndex& index, const QList<VxShape*>& shapes, double step) {
  int hits = 0;
  for (double y = -30; y < 830; y += step)
    for (double x = -30; x < 1030; x += step) {
      for (const QPointF p : {QPointF(x, y), QPointF(x + 0.5, y + 0.25)}) {
        VxShape* expected = askingEach(shapes, p);
        VxShape* found = index.shapeAt(p);
        if (found != expected) {
          qWarning("at (%g, %g): shape %lld, asking each %lld", p.x(), p.y(),
                   static_cast<long long>(shapes.indexOf(found)),
                   static_cast<long long>(shapes.indexOf(expected)));
          return -1;
        }
        if (expected) ++hits;
      }
    }
  return hits;
}

}  // namespace

class TestVxHitIndex : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    shown_ = std::make_unique<ImageInView>(1000, 800);
  }
  void cleanup() {
    qDeleteAll(shapes_);
    shapes_.clear();
    shown_.reset();
  }

  void answersAsAskingEachThroughEditsAndViews() {
    shapes_ = makeShapes(160);
    VxHitIndex index(shapes_);
    QVERIFY(compareOver(index, shapes_, 6) > 100);
    QVERIFY(index.isComplete());

    // Edits of the shapes: points, label, flags, labels shown.
    shapes_.at(3)->moveDiff(QPointF(200, 150));
    shapes_.at(4)->setLabelOffset(QPointF(-60, 90));
    shapes_.at(5)->setVisible(false);
    shapes_.at(23)->setVisible(true);
    shapes_.at(29)->setLocked(false);
    shapes_.at(6)->setShownLabels(shapes_.at(6)->supportedLabels());
    shapes_.at(9)->setShownLabels(0);
    shapes_.at(10)->setPt(1, QPointF(990, 790));
    QVERIFY(compareOver(index, shapes_, 6) > 100);
    // Focus answers nothing: the index stays.
    for (VxShape* shape : shapes_) shape->setFocused(!shape->isFocused());
    QVERIFY(index.isComplete());
    QVERIFY(compareOver(index, shapes_, 6) > 100);

    // The same point asked again after the shape it hit is hidden.
    const QPointF onAShape = shapes_.at(12)->getPt(0);
    VxShape* hit = askingEach(shapes_, onAShape);
    QVERIFY(hit != nullptr);
    QCOMPARE(index.shapeAt(onAShape), hit);
    hit->setVisible(false);
    QCOMPARE(index.shapeAt(onAShape), askingEach(shapes_, onAShape));
    QVERIFY(index.shapeAt(onAShape) != hit);
    hit->setVisible(true);
    QCOMPARE(index.shapeAt(onAShape), hit);

    // Edits of the list.
    delete shapes_.takeAt(0);
    VxShape* added = VxShapeFactory::createShape(eRect);
    added->setPt(0, QPointF(480, 380));
    added->setPt(1, QPointF(520, 420));
    shapes_.insert(40, added);
    shapes_.move(50, 2);
    index.listChanged();
    QVERIFY(compareOver(index, shapes_, 6) > 100);

    // Zooms (the labels keep their size on screen), a calibration, a unit.
    for (double scale : {0.1, 0.5, 3.0, 12.0}) {
      shown_->view->scale = scale;
      QVERIFY2(compareOver(index, shapes_, 6) > 100, qPrintable(QString::number(scale)));
    }
    shown_->context->resolution = 2e5;
    QVERIFY(compareOver(index, shapes_, 6) > 100);
    shown_->context->unit = eUnitMicrometre;
    QVERIFY(compareOver(index, shapes_, 6) > 100);
  }

  void aLongListAnswersWhileItIsIndexedAndOnceItIs() {
    shapes_ = makeShapes(2 * VxHitIndex::kBatch + 500);
    VxHitIndex index(shapes_);
    index.prepare();
    QVERIFY(!index.isComplete());
    QVERIFY(compareOver(index, shapes_, 37) > 10);
    // Partly indexed.
    QCoreApplication::processEvents();
    QVERIFY(compareOver(index, shapes_, 37) > 10);
    QTRY_VERIFY_WITH_TIMEOUT(index.isComplete(), 60000);
    QVERIFY(compareOver(index, shapes_, 37) > 10);
    // A change meanwhile starts it anew; its answers stay those of asking
    // each.
    shapes_.at(VxHitIndex::kBatch + 1)->moveDiff(QPointF(100, 100));
    index.prepare();
    QCoreApplication::processEvents();
    QVERIFY(compareOver(index, shapes_, 37) > 10);
    QTRY_VERIFY_WITH_TIMEOUT(index.isComplete(), 60000);
    QVERIFY(compareOver(index, shapes_, 37) > 10);
  }

 private:
  std::unique_ptr<ImageInView> shown_;
  QList<VxShape*> shapes_;
};

NELVA_TEST_MAIN(TestVxHitIndex)
#include "test_vxhitindex.moc"
