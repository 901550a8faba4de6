// The measurement manager without the mouse: names, adding and removing
// with undo, property and point commands, key moves, edits from a record,
// selection, the calibration line, stored shapes, copies, flips, the line
// profile, and who frees which shape.
#include <QPainter>
#include <QSignalSpy>
#include <QUndoStack>
#include <atomic>
#include <cmath>
#include <memory>

#include "measure/vxcommands.h"
#include "measure/vxlineshapes.h"
#include "measure_test_support.h"
#include "nelva_test.h"

using nelva::test::ImageInView;
using nelva::test::MessageLog;
using nelva::test::shapeOf;
using nelva::test::StandInShape;
using nelva::test::TestManager;

namespace {

// A shape that counts the live ones, so a test sees who freed what.
class TrackedShape : public StandInShape {
 public:
  // Each way to make or destroy a shape changes the counter, the copying constructor included; one
  // left out would make the totals wrong for every test after it.
  explicit TrackedShape(eShapeType kind) : StandInShape(kind) { ++alive; }
  explicit TrackedShape(const TrackedShape* other) : StandInShape(other) { ++alive; }
  ~TrackedShape() override { --alive; }
  // Copies stay tracked, so those the manager makes through clone are counted like the originals.
  VxShape* clone() const override { return new TrackedShape(this); }
  // Shapes may be deleted on another thread.
  static std::atomic<int> alive;
};
std::atomic<int> TrackedShape::alive{0};

// Makes a real shape through the factory and hands it to the caller. In these tests addShape takes
// it over, or a unique_ptr holds it.
VxShape* makeLine(eShapeType kind, QPointF a, QPointF b) {
  VxShape* shape = VxShapeFactory::createShape(kind);
  shape->setPt(0, a);
  shape->setPt(1, b);
  return shape;
}

TrackedShape* tracked(QPointF a, QPointF b) {
  auto* shape = new TrackedShape(eArbLine);
  shape->setPt(0, a);
  shape->setPt(1, b);
  return shape;
}

// Reads the manager's own list without copying shapes, so it leaves the live count alone.
QStringList namesOf(const VxMeasureManager& manager) {
  QStringList names;
  for (const VxShape* shape : manager.getShapeListRef()) names << shape->name();
  return names;
}

// The focused shapes' indices.
QList<int> focusedOf(const VxMeasureManager& manager) {
  QList<int> focused;
  // The indices come out in list order, not in the order the shapes were chosen, and the expected
  // lists are written that way.
  const QList<VxShape*> shapes = manager.getShapeListRef();
  for (int i = 0; i < shapes.size(); ++i) {
    if (shapes.at(i)->isFocused()) focused << i;
  }
  return focused;
}

}  // namespace

// Each test builds its own manager inside the fixture made by init. Shapes go to the manager with
// addShape or addExifShapes, undo commands hold those that are out of the list, and cleanup checks
// that no tracked shape is left.
class TestVxMeasureManager : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // The modifier state is global and appendingNeedsCtrl changes it, so it is cleared before each
    // test.
    g_iMulti = 0;
    shown_ = std::make_unique<ImageInView>(1000, 800);
  }
  void cleanup() {
    shown_.reset();
    // The test's manager is gone by now, so a count above 0 means a leaked shape and one below 0 a
    // shape freed twice. Tests that free on another thread must wait for it themselves before they
    // return.
    QCOMPARE(TrackedShape::alive.load(), 0);
  }

  // Names.

  void linesShareTheirPrefix() {
    VxMeasureManager manager;
    manager.addShape(makeLine(eHLine, {10, 10}, {50, 10}));
    manager.addShape(makeLine(eVLine, {10, 10}, {10, 50}));
    manager.addShape(makeLine(eArbLine, {10, 10}, {50, 50}));
    manager.addShape(makeLine(eArrow, {10, 10}, {50, 50}));
    manager.addShape(makeLine(eCrossHLine, {0, 70}, {100, 70}));
    // The arrow counts under a prefix of its own, while the cross line goes on from the three
    // lines before it and becomes L4.
    QCOMPARE(namesOf(manager), (QStringList{"L1", "L2", "L3", "Ao1", "L4"}));
    QCOMPARE(manager.assignDftName(eRect), QStringLiteral("R1"));
  }

  void aNameCanReturnAfterARemoval() {
    VxMeasureManager manager;
    manager.addShape(makeLine(eArbLine, {10, 10}, {50, 50}));
    manager.addShape(makeLine(eArbLine, {10, 60}, {50, 90}));
    manager.choseShape(0, false);
    manager.rmShape();
    manager.addShape(makeLine(eArbLine, {10, 100}, {50, 150}));
    // The number is one more than the shapes with that prefix now in the list. After L1 is removed
    // one line is left, so the new one is L2 again. Names are therefore not unique and cannot
    // identify a shape.
    QCOMPARE(namesOf(manager), (QStringList{"L2", "L2"}));
  }

  void addUndoRedoKeepsTheNameAndAppends() {
    VxMeasureManager manager;
    MessageLog log(manager);
    VxShape* first = makeLine(eArbLine, {10, 10}, {50, 50});
    manager.addShape(first);
    VxShape* second = makeLine(eHLine, {10, 60}, {50, 60});
    manager.addShape(second);
    QCOMPARE(log.valuesOf(eMsgAdded), (QList<int>{0, 1}));
    QCOMPARE(manager.curShape(), second);
    manager.undo();
    manager.undo();
    QVERIFY(manager.getShapeListRef().isEmpty());
    QCOMPARE(manager.curShape(), nullptr);
    manager.redo();
    // Redo puts back the same object, not a copy, so pointers held from before the undo stay good
    // and the name is not assigned afresh.
    QCOMPARE(manager.getShapeListRef(), QList<VxShape*>{first});
    QCOMPARE(first->name(), QStringLiteral("L1"));
    QCOMPARE(manager.curShape(), first);
    QVERIFY(first->isFocused());
  }

  // Removing.

  void removedShapesComeBackWhereTheyWere() {
    VxMeasureManager manager;
    MessageLog log(manager);
    QList<VxShape*> shapes;
    for (int i = 0; i < 5; ++i) {
      shapes << makeLine(eArbLine, QPointF(10, 10 + 100 * i), QPointF(90, 60 + 100 * i));
      manager.addShape(shapes.last());
    }
    manager.choseShape(1, false);
    manager.choseShape(3, true);
    log.clear();
    manager.rmShape();
    // The removals are reported from the highest index down. Each index is then still right for a
    // listener that drops its rows one by one; with 1 first, the other shape would have moved to
    // 2.
    QCOMPARE(log.valuesOf(eMsgRemoved), (QList<int>{3, 1}));
    QCOMPARE(manager.getShapeListRef(), (QList<VxShape*>{shapes[0], shapes[2], shapes[4]}));
    // Once the chosen shapes are gone, the last one in the list becomes the current shape.
    QCOMPARE(manager.curShape(), shapes[4]);
    manager.undo();
    // Undo returns shapes to their old indices, 1 and 3, instead of appending them.
    QCOMPARE(manager.getShapeListRef(), shapes);
    QCOMPARE(manager.curShape(), shapes[3]);  // the last one put back
    manager.redo();
    QCOMPARE(manager.getShapeListRef().size(), 3);
  }

  // Neither lock nor visibility protects a selected shape from being removed, while the
  // calibration line stays even when it has the focus.
  void removingTakesLockedAndHiddenSelectedShapesButNeverTheCalibrationLine() {
    VxMeasureManager manager;
    manager.addShape(makeLine(eArbLine, {10, 10}, {90, 60}));
    manager.addShape(makeLine(eArbLine, {10, 110}, {90, 160}));
    manager.addShape(makeLine(eArbLine, {10, 210}, {90, 260}));
    manager.setLock(manager.getShapeListRef()[0], true);
    manager.setVisible(manager.getShapeListRef()[1], false);
    // The type of the second argument picks the overload: an int gives a range of indices, here 0
    // to 1, whereas true or false means add to the selection or replace it.
    manager.choseShape(0, 1);
    manager.enableCalibration(true);
    manager.choseShape(0, 1);  // the calibration line loses its focus here
    // The focus is set directly, because choosing list shapes has just taken it away and the test
    // needs the line focused when rmShape runs.
    manager.calibrationShape()->setFocused(true);
    manager.rmShape();
    QCOMPARE(namesOf(manager), QStringList{"L3"});
    QVERIFY(manager.calibrationShape());
  }

  // The shapes of a large layer go away from the window's thread: those
  // removed once their command is dropped, the rest with the manager, each
  // once and none left.
  void aLargeLayerIsFreedWholeOffTheWindowsThread() {
    const int before = TrackedShape::alive.load();
    {
      VxMeasureManager manager;
      QList<VxShape*> shapes;
      for (int i = 0; i < 3000; ++i) shapes << tracked(QPointF(i % 300, 10), QPointF(i % 300, 90));
      // The manager owns the shapes from here on, and no undo command is made for them. The local
      // list is kept only to compare pointers.
      manager.addExifShapes(shapes);
      manager.choseShape(0, 1499);
      manager.rmShape();
      QCOMPARE(manager.getShapeListRef().size(), 1500);
      QCOMPARE(manager.getShapeListRef().first(), shapes[1500]);
      // Until now the remove command held the 1500 shapes for a possible undo; clearing the stack
      // drops the command and with it those shapes.
      manager.undoStack()->clear();
      // The shapes are freed on another thread, so the count is polled for up to a minute instead
      // of being checked once.
      QTRY_COMPARE_WITH_TIMEOUT(TrackedShape::alive.load(), before + 1500, 60000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(TrackedShape::alive.load(), before, 60000);
  }

  // A layer that weighs much to paint, whether by its shapes or by the
  // points or characters of a few, is painted on the layers' threads: the
  // paint right after it is still waiting for the picture, which a later
  // paint shows.  A light layer is painted at once.
  void aLayerHeavyToPaintIsPaintedOffTheWindowsThread() {
    const auto lines = [](int count) {
      QList<VxShape*> shapes;
      for (int i = 0; i < count; ++i)
        shapes << makeLine(eArbLine, QPointF(i % 900, 10), QPointF(i % 900, 700));
      return shapes;
    };
    const auto polygon = [](int points) {
      QList<QPointF> outline;
      // The two angles advance at slightly different rates, so the outline does not simply retrace
      // itself. It stays within x 100 to 900 and y 100 to 700, inside the image.
      for (int i = 0; i < points; ++i)
        outline << QPointF(500 + 400 * std::cos(i * 0.01), 400 + 300 * std::sin(i * 0.0103));
      return QList<VxShape*>{shapeOf(ePolygon, outline).release()};
    };
    const auto texts = [](int count, int characters) {
      QList<VxShape*> shapes;
      for (int i = 0; i < count; ++i) {
        // release() gives up the smart pointer's ownership, since the manager will take the shape
        // over.
        VxShape* text = shapeOf(eText, {{10.0 + i, 10}, {900, 700}}).release();
        text->setText(QString(characters, QLatin1Char('m')));
        shapes << text;
      }
      return shapes;
    };
    // The pairs set a light layer against a heavy one of the same sort. The texts differ most
    // clearly by total characters: 10 times 100 makes 1,000, while 100 times 10,000 makes a
    // million.
    const struct {
      const char* name;
      QList<VxShape*> shapes;
      bool atOnce;
    } cases[] = {
        {"10 lines", lines(10), true},
        {"1,000 lines", lines(1000), true},
        {"3,000 lines", lines(3000), false},
        {"a polygon of 500 points", polygon(500), true},
        {"a polygon of 100,000 points", polygon(100000), false},
        {"10 texts of 100 characters", texts(10, 100), true},
        {"100 texts of 10,000 characters", texts(100, 10000), false},
    };
    for (const auto& heavy : cases) {
      VxMeasureManager manager;
      manager.addExifShapes(heavy.shapes);
      QImage image(1000, 800, QImage::Format_ARGB32_Premultiplied);
      // Clears the image first, so that each attempt starts from an empty picture and nothing of
      // an earlier paint remains.
      const auto paint = [&] {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        manager.paintInView(painter, image.rect(), nullptr);
      };
      paint();
      QVERIFY2(manager.showsCurrentLayer() == heavy.atOnce, heavy.name);
      // The comma expression paints again on every try. A finished picture is taken up by a later
      // paint, so polling showsCurrentLayer alone could wait in vain.
      QTRY_VERIFY2_WITH_TIMEOUT((paint(), manager.showsCurrentLayer()), heavy.name, 60000);
    }
  }

  // With nothing to remove no command is made, so the user does not get an undo step without
  // effect.
  void removingNothingPushesNothing() {
    VxMeasureManager manager;
    manager.rmShape();
    manager.rmAllShapes();
    QCOMPARE(manager.undoStack()->count(), 0);
  }

  void removeAllAndBack() {
    VxMeasureManager manager;
    MessageLog log(manager);
    for (int i = 0; i < 3; ++i) manager.addShape(makeLine(eArbLine, QPointF(10, 10 + 100 * i), QPointF(90, 60 + 100 * i)));
    const QList<VxShape*> shapes = manager.getShapeListRef();
    log.clear();
    manager.rmAllShapes();
    QVERIFY(manager.getShapeListRef().isEmpty());
    // An index of -1 stands for the whole list, so three removals come as one message.
    QCOMPARE(log.valuesOf(eMsgRemoved), QList<int>{-1});
    QCOMPARE(manager.curShape(), nullptr);
    log.clear();
    manager.undo();
    QCOMPARE(manager.getShapeListRef(), shapes);
    // One message for the whole list, not one a shape: the list refills
    // itself a batch at a time.
    QCOMPARE(log.count(eMsgAdded), 0);
    QCOMPARE(log.count(eMsgRefill), 1);
    // As after a partial undo, the last shape put back becomes the current one.
    QCOMPARE(manager.curShape(), shapes[2]);
  }

  void aShapeOutsideTheListIsNotReportedAsRemoved() {
    VxMeasureManager manager;
    MessageLog log(manager);
    // The unique_ptr keeps ownership: _rmShape must leave a shape it does not find in its list
    // alone, or it would be freed twice.
    std::unique_ptr<VxShape> stranger(makeLine(eArbLine, {1, 1}, {5, 5}));
    manager._rmShape(stranger.get());
    manager._rmShape(nullptr);
    QVERIFY(log.messages.isEmpty());
    manager.addShape(makeLine(eArbLine, {10, 10}, {90, 60}));
    log.clear();
    // Indices past the end and below zero are passed over without a message.
    manager._rmShape(QList<int>{4, -1});
    QCOMPARE(log.count(eMsgRemoved), 0);
    QCOMPARE(manager.getShapeListRef().size(), 1);
  }

  void resettingDropsShapesAndHistory() {
    VxMeasureManager manager;
    manager.addShape(tracked({10, 10}, {90, 60}));
    manager.addShape(tracked({10, 110}, {90, 160}));
    manager.reSetMMager();
    QVERIFY(manager.getShapeListRef().isEmpty());
    QCOMPARE(manager.undoStack()->count(), 0);
    // For this small number of shapes the count is already 0 when reSetMMager returns, so no
    // waiting is needed.
    QCOMPARE(TrackedShape::alive.load(), 0);
  }

  // Property commands.

  void eachPropertyEditIsItsOwnUndoStep() {
    // Two edits in a row on one shape are not merged: the first undo gives back the name L1 and
    // leaves the colour green, and only the second brings back red.
    VxMeasureManager manager;
    VxShape* shape = makeLine(eArbLine, {10, 10}, {90, 60});
    manager.addShape(shape);
    manager.setColor(shape, Qt::green);
    manager.setName(shape, "edge");
    manager.undo();
    QCOMPARE(shape->name(), QStringLiteral("L1"));
    QCOMPARE(shape->color(), QColor(Qt::green));
    manager.undo();
    QCOMPARE(shape->color(), QColor("red"));
    manager.redo();
    manager.redo();
    QCOMPARE(shape->name(), QStringLiteral("edge"));
  }

  void unchangedValuesPushNothing() {
    VxMeasureManager manager;
    VxShape* shape = makeLine(eArbLine, {10, 10}, {90, 60});
    manager.addShape(shape);
    manager.setVisible(shape, true);
    manager.setLock(shape, false);
    manager.setName(shape, "L1");
    manager.setColor(shape, QColor("red"));
    manager.setWidth(shape, shape->penWidth());
    manager.setStyle(shape, ePenSolid);
    manager.setText(shape, QString());
    manager.setName(nullptr, "x");
    manager.addShape(nullptr);
    // The one command is the first addShape. Setting a value to what it already is adds none, and
    // neither does a null shape.
    QCOMPARE(manager.undoStack()->count(), 1);
  }

  void everyPropertyRoundTrips() {
    VxMeasureManager manager;
    VxShape* shape = new StandInShape(eText);
    shape->setPt(0, {10, 10});
    shape->setPt(1, {90, 60});
    manager.addShape(shape);
    // The shape is hidden and locked by the first two edits, and the later ones still take effect,
    // so these setters do not depend on either state.
    manager.setVisible(shape, false);
    manager.setLock(shape, true);
    manager.setWidth(shape, 5);
    manager.setStyle(shape, ePenDashDotDot);
    manager.setText(shape, "note");
    manager.setLabelDiff(shape, {4, 5});
    // The offset kept for a label drag is back at zero once the move has been stored.
    QCOMPARE(manager.labelStartOffset(), QPointF(0, 0));
    manager.setPts(shape, {{20, 20}, {70, 40}});
    // One add and seven edits make eight. The loops below go back and forth over the seven, so the
    // shape stays in the list throughout.
    QCOMPARE(manager.undoStack()->count(), 8);
    for (int i = 0; i < 7; ++i) manager.undo();
    QVERIFY(shape->isVisible());
    QVERIFY(!shape->isLocked());
    QCOMPARE(shape->penWidth(), 0);
    QCOMPARE(shape->penStyle(), int(ePenSolid));
    QCOMPARE(shape->getText(), QString());
    QCOMPARE(shape->labelOffset(), QPointF(0, 0));
    QCOMPARE(shape->points(), (QList<QPointF>{{10, 10}, {90, 60}}));
    for (int i = 0; i < 7; ++i) manager.redo();
    QVERIFY(!shape->isVisible());
    QCOMPARE(shape->getText(), QStringLiteral("note"));
    QCOMPARE(shape->labelOffset(), QPointF(4, 5));
    QCOMPARE(shape->points(), (QList<QPointF>{{20, 20}, {70, 40}}));
  }

  // Key moves.

  void aKeyMoveOfEverySelectedShapeIsOneUndoStep() {
    VxMeasureManager manager;
    for (int i = 0; i < 4; ++i) manager.addShape(makeLine(eArbLine, QPointF(10, 10 + 100 * i), QPointF(90, 60 + 100 * i)));
    const QList<VxShape*> shapes = manager.getShapeListRef();
    manager.choseShape(0, 2);
    // Adds an undo step of its own, which is why the count is taken after it.
    manager.setLock(shapes[3], true);  // unfocused anyway
    const int before = manager.undoStack()->count();
    manager.move(eDirRight, 1);
    QCOMPARE(manager.undoStack()->count(), before + 1);
    // The count before the move is also the index of the command the move pushed.
    QCOMPARE(manager.undoStack()->text(before), QStringLiteral("update pts"));
    for (int i = 0; i < 3; ++i) QCOMPARE(shapes[i]->getPt(0), QPointF(11, 10 + 100 * i));
    QCOMPARE(shapes[3]->getPt(0), QPointF(10, 310));
    manager.undo();
    for (int i = 0; i < 3; ++i) QCOMPARE(shapes[i]->getPt(0), QPointF(10, 10 + 100 * i));
  }

  // The directions are given as plain numbers so that a value outside the enum, 9, can be tested
  // as well. Both 0 and 9 must leave the shape where it is.
  void keyMoveDirections_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<QPointF>("moved");
    QTest::newRow("none") << 0 << QPointF(0, 0);
    QTest::newRow("left") << 1 << QPointF(-3, 0);
    QTest::newRow("right") << 2 << QPointF(3, 0);
    QTest::newRow("up") << 3 << QPointF(0, -3);
    QTest::newRow("down") << 4 << QPointF(0, 3);
    QTest::newRow("unknown") << 9 << QPointF(0, 0);
  }
  void keyMoveDirections() {
    QFETCH(int, direction);
    QFETCH(QPointF, moved);
    VxMeasureManager manager;
    VxShape* shape = makeLine(eArbLine, {100, 100}, {200, 150});
    manager.addShape(shape);
    manager.move(eDirection(direction), 3);
    QCOMPARE(shape->getPt(0), QPointF(100, 100) + moved);
    // The add is the first command. A move by nothing must not push a second one.
    QCOMPARE(manager.undoStack()->count(), moved.isNull() ? 1 : 2);
  }

  void aKeyMoveLeavesLockedAndHiddenShapes() {
    VxMeasureManager manager;
    VxShape* shape = makeLine(eArbLine, {100, 100}, {200, 150});
    manager.addShape(shape);
    manager.setLock(shape, true);
    manager.move(eDirDown, 5);
    QCOMPARE(shape->getPt(0), QPointF(100, 100));
    // The two commands are the add and the lock; the refused move leaves no step behind.
    QCOMPARE(manager.undoStack()->count(), 2);
  }

  // Edits from a record.

  void anItemEditIsOneUndoStep() {
    VxMeasureManager manager;
    VxShape* shape = makeLine(eArbLine, {10, 10}, {30, 30});
    manager.addShape(shape);
    QList<tagShapeItem> items;
    // The record brings its index along, and updateShapeWithInfo uses that to find the shape
    // again.
    manager.getShapeItemList(items);
    tagShapeItem item = items.at(0);
    item.name = "edge";
    item.color = Qt::blue;
    item.center = QPointF(120, 220);
    item.labelShown = 0;
    manager.updateShapeWithInfo(item);
    QCOMPARE(shape->name(), QStringLiteral("edge"));
    QCOMPARE(shape->color(), QColor(Qt::blue));
    // The old centre was (20, 20), so the new one shifts both points by (100, 200): (10, 10)
    // becomes (110, 210).
    QCOMPARE(shape->points(), (QList<QPointF>{{110, 210}, {130, 230}}));
    QCOMPARE(shape->shownLabels(), 0);
    QCOMPARE(manager.undoStack()->count(), 2);
    QCOMPARE(manager.undoStack()->text(1), QStringLiteral("update info"));
    manager.undo();
    QCOMPARE(shape->name(), QStringLiteral("L1"));
    QCOMPARE(shape->color(), QColor("red"));
    QCOMPARE(shape->points(), (QList<QPointF>{{10, 10}, {30, 30}}));
    QCOMPARE(shape->shownLabels(), 0);  // assigned without undo
  }

  void anEditedStartMovesOnlyTheStart() {
    VxMeasureManager manager;
    VxShape* shape = makeLine(eArbLine, {10, 10}, {20, 20});
    manager.addShape(shape);
    tagShapeItem item;
    shape->getInfo(0, &item);
    // Only the start differs from the shape's state. The record still carries the old centre of
    // (15, 15), and that must not pull the line back after its start has moved.
    item.start = QPointF(12, 10);
    manager.updateShapeWithInfo(item);
    QCOMPARE(shape->points(), (QList<QPointF>{{12, 10}, {20, 20}}));
  }

  void itemPointsAreInTheCurrentUnit() {
    shown_->context->resolution = 2000;  // 0.5 mm per pixel
    shown_->context->unit = eUnitMillimetre;
    VxMeasureManager manager;
    VxShape* shape = makeLine(eArbLine, {10, 10}, {20, 20});
    manager.addShape(shape);
    tagShapeItem item;
    shape->getInfo(0, &item);
    // 2000 pixels a metre is 0.5 mm a pixel, so the pixel point (20, 20) is shown as (10, 10). On
    // the way back 15 mm and 5 mm are divided by 0.5 and give (30, 10).
    QCOMPARE(item.end, QPointF(10, 10));
    item.end = QPointF(15, 5);
    manager.updateShapeWithInfo(item);
    QCOMPARE(shape->getPt(1), QPointF(30, 10));
  }

  void withoutStartAndEndOnlyTheCentreMoves() {
    VxMeasureManager manager;
    VxShape* shape = new StandInShape(eCircle);  // a kind without start and end
    shape->setPt(0, {100, 100});
    shape->setPt(1, {150, 100});
    manager.addShape(shape);
    tagShapeItem item;
    shape->getInfo(0, &item);
    // For this kind the record's start stays at zero. It must not be taken as a position to move
    // to.
    QCOMPARE(item.start, QPointF(0, 0));
    item.center = QPointF(200, 300);
    manager.updateShapeWithInfo(item);
    // The centre was (125, 100), the middle of the two points. Moving it to (200, 300) shifts both
    // by (75, 200).
    QCOMPARE(shape->points(), (QList<QPointF>{{175, 300}, {225, 300}}));
  }

  void anItemOutsideTheListChangesNothing() {
    VxMeasureManager manager;
    manager.addShape(makeLine(eArbLine, {10, 10}, {20, 20}));
    tagShapeItem item;
    item.index = 3;
    item.name = "x";
    manager.updateShapeWithInfo(item);
    // The second call tries the other side of the range; neither index may reach a shape or add an
    // undo step.
    item.index = -1;
    manager.updateShapeWithInfo(item);
    QCOMPARE(manager.undoStack()->count(), 1);
    QCOMPARE(namesOf(manager), QStringList{"L1"});
  }

  // Selection.

  void choosingShapes() {
    VxMeasureManager manager;
    MessageLog log(manager);
    for (int i = 0; i < 4; ++i) manager.addShape(makeLine(eArbLine, QPointF(10, 10 + 100 * i), QPointF(90, 60 + 100 * i)));
    const QList<VxShape*> shapes = manager.getShapeListRef();
    log.clear();
    manager.choseShape(1, false);
    QCOMPARE(focusedOf(manager), QList<int>{1});
    QCOMPARE(manager.curShape(), shapes[1]);
    manager.choseShape(3, true);
    QCOMPARE(focusedOf(manager), (QList<int>{1, 3}));
    manager.choseShape(9, false);  // outside: the current shape
    QCOMPARE(focusedOf(manager), QList<int>{3});
    // Each of the three calls posts one update, also the one whose index fell back to the current
    // shape.
    QCOMPARE(log.count(eMsgUpdate), 3);
    manager.choseShape(2, 0);  // a range, either order
    QCOMPARE(focusedOf(manager), (QList<int>{0, 1, 2}));
    // Choosing a range changes the focus but not the current shape, which may then be outside the
    // selection.
    QCOMPARE(manager.curShape(), shapes[3]);
    manager.choseShape(2, 7);  // beyond the list: the current shape
    QCOMPARE(focusedOf(manager), (QList<int>{2, 3}));
    log.clear();
    // A negative start is not replaced by the current shape: the selection is emptied and nothing
    // is posted.
    manager.choseShape(-1, 2);
    QVERIFY(focusedOf(manager).isEmpty());
    QVERIFY(log.messages.isEmpty());
  }

  void settingTheCurrentShapeAgainPostsNothing() {
    VxMeasureManager manager;
    MessageLog log(manager);
    VxShape* shape = makeLine(eArbLine, {10, 10}, {20, 20});
    manager.addShape(shape);
    log.clear();
    manager.setCurShape(shape);
    QVERIFY(log.messages.isEmpty());
    // Setting no current shape is a real change, so it is posted, and it also takes the focus from
    // the old one.
    manager.setCurShape(nullptr);
    QCOMPARE(log.count(eMsgCurrent), 1);
    QVERIFY(!shape->isFocused());
  }

  void appendingNeedsCtrl() {
    VxMeasureManager manager;
    MessageLog log(manager);
    manager.addShape(makeLine(eArbLine, {10, 10}, {20, 20}));
    manager.addShape(makeLine(eArbLine, {10, 110}, {20, 120}));
    VxShape* first = manager.getShapeListRef()[0];
    QVERIFY(!manager.appendShape(first));
    g_iMulti = 2;  // Shift alone
    QVERIFY(!manager.appendShape(first));
    // The value is a set of bits: 1 is Ctrl and 2 is Shift.
    g_iMulti = 1;
    QVERIFY(!manager.appendShape(nullptr));
    log.clear();
    QVERIFY(manager.appendShape(first));
    QCOMPARE(log.valuesOf(eMsgAppended), QList<int>{0});
    // The second shape kept its focus from being added last, so the append makes two, and the
    // appended shape becomes the current one.
    QCOMPARE(focusedOf(manager), (QList<int>{0, 1}));
    QCOMPARE(manager.curShape(), first);
  }

  // The calibration line.

  void theCalibrationLineSpansTheMiddleOfTheVisibleImage() {
    VxMeasureManager manager;
    MessageLog log(manager);
    manager.enableCalibration(true);
    VxShape* line = manager.calibrationShape();
    QVERIFY(line);
    QCOMPARE(line->kind(), eCalibrationLine);
    // The line covers the middle 60 percent of what is visible: a width of 1000 gives 200 to 800,
    // at half the height of 800.
    QCOMPARE(line->points(), (QList<QPointF>{{200, 400}, {800, 400}}));
    QCOMPARE(manager.curShape(), line);
    // The calibration line is held apart from the list, so it appears neither among the shapes nor
    // in their records, although it can be the current shape.
    QVERIFY(manager.getShapeListRef().isEmpty());
    QList<tagShapeItem> items;
    manager.getShapeItemList(items);
    QVERIFY(items.isEmpty());
    manager.enableCalibration(true);  // still the one line
    QCOMPARE(manager.calibrationShape(), line);
    manager.enableCalibration(false);
    QCOMPARE(manager.calibrationShape(), nullptr);
    QCOMPARE(manager.curShape(), nullptr);
  }

  void theCalibrationLineFollowsTheView() {
    shown_->view->scale = 0.5;
    shown_->view->canvasSize = QSize(4000, 3000);
    // At a scale of 0.5 the 1000 pixels of the view show 2000 of the image, and 60 percent of that
    // is 1200. Around the centre of 2100 this runs from 1500 to 2700.
    shown_->view->offset = QPoint(100, -50);  // centre (2100, 1450); 2000 pixels across
    VxMeasureManager manager;
    manager.enableCalibration(true);
    QCOMPARE(manager.calibrationShape()->points(), (QList<QPointF>{{1500, 1450}, {2700, 1450}}));
    shown_->context->view = nullptr;  // no view: the image
    VxMeasureManager other;
    other.enableCalibration(true);
    QCOMPARE(other.calibrationShape()->points(), (QList<QPointF>{{200, 400}, {800, 400}}));
  }

  void theCalibrationLineIsPaintedFirstAndReportsItsLength() {
    VxMeasureManager manager;
    manager.addShape(makeLine(eArbLine, {10, 10}, {20, 20}));
    manager.enableCalibration(true);
    QSignalSpy lengths(&manager, &VxMeasureManager::calibrationLengthChanged);
    QImage image(1000, 800, QImage::Format_RGB32);
    QPainter painter(&image);
    // Painting is what sends the length, so a listener hears of it with each paint; here 800 - 200
    // = 600 pixels.
    manager.paint(painter);
    painter.end();
    QCOMPARE(lengths.count(), 1);
    QCOMPARE(lengths.at(0).at(0).toDouble(), 600.0);
  }

  void theCalibrationLineIsHitFirstAndFlipsWithTheShapes() {
    VxMeasureManager manager;
    VxShape* shape = makeLine(eArbLine, {100, 400}, {900, 400});
    manager.addShape(shape);
    manager.enableCalibration(true);
    // Both lines run through this point and the calibration line wins. At x 150 it has not begun
    // yet, so the shape below is hit.
    QCOMPARE(manager.shapeAt({500, 400}), manager.calibrationShape());
    QCOMPARE(manager.shapeAt({150, 400}), shape);
    manager.hFlip();
    // In this image of 1000 by 800 a flip maps x to 998 - x, so 200 becomes 798, and further down
    // y to 798 - y, so 400 becomes 398. The points keep their order, so the line now runs from
    // right to left.
    QCOMPARE(manager.calibrationShape()->points(), (QList<QPointF>{{798, 400}, {198, 400}}));
    QCOMPARE(shape->points(), (QList<QPointF>{{898, 400}, {98, 400}}));
    manager.vFlip();
    QCOMPARE(shape->getPt(0), QPointF(898, 398));
  }

  // Stored shapes.

  void storedShapesAreTakenOver() {
    VxMeasureManager manager;
    MessageLog log(manager);
    // An empty layer posts nothing, so listeners need not refill their lists for it.
    manager.addExifShapes({});
    QVERIFY(log.messages.isEmpty());
    const QList<VxShape*> stored = {tracked({1, 1}, {5, 5}), tracked({1, 11}, {5, 15}),
                                    tracked({1, 21}, {5, 25})};
    manager.addExifShapes(stored);
    // One message for the whole layer, not one a shape.
    QVERIFY(log.valuesOf(eMsgAdded).isEmpty());
    QCOMPARE(log.valuesOf(eMsgRefill), QList<int>{-1});
    QCOMPARE(manager.getShapeListRef(), stored);
    QCOMPARE(manager.curShape(), stored[2]);
    // Loading a layer cannot be undone, so opening a file starts with an empty history.
    QCOMPARE(manager.undoStack()->count(), 0);
  }

  void storedShapesReplaceWhatTheViewHeld() {
    VxMeasureManager manager;
    manager.addShape(tracked({1, 1}, {5, 5}));
    manager.addShape(tracked({1, 11}, {5, 15}));
    manager.choseShape(0, false);
    manager.rmShape();
    manager.addExifShapes({tracked({1, 21}, {5, 25})});
    // Before the load one shape was in the list and one was held by the remove command. Both are
    // freed, which leaves the stored one alone.
    QCOMPARE(TrackedShape::alive.load(), 1);
    QCOMPARE(manager.getShapeListRef().size(), 1);
    QCOMPARE(manager.undoStack()->count(), 0);
  }

  // Copies and records.

  void copiesAreNewAndTheOutListIsEmptiedFirst() {
    VxMeasureManager manager;
    manager.addShape(tracked({1, 1}, {5, 5}));
    manager.addShape(tracked({1, 11}, {5, 15}));
    std::unique_ptr<VxShape> old(tracked({9, 9}, {10, 10}));
    QList<VxShape*> out{old.get()};
    // The list is emptied without deleting what it pointed to, since old still owns that shape.
    // The copies put in its place belong to the caller, who deletes them below.
    manager.getShapeList(out);
    QCOMPARE(out.size(), 2);
    QVERIFY(!manager.getShapeListRef().contains(out[0]));
    QCOMPARE(out[1]->name(), QStringLiteral("L2"));
    QCOMPARE(out[1]->points(), manager.getShapeListRef()[1]->points());
    qDeleteAll(out);
    QList<tagShapeItem> items{tagShapeItem()};
    manager.getShapeItemList(items);
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[1].index, 1);
    QCOMPARE(items[1].name, QStringLiteral("L2"));
  }

  // The line profile and messages.

  void theProfileIsTheCurrentLine() {
    VxMeasureManager manager;
    QList<QPair<QPointF, QPointF>> profiles;
    connect(&manager, &VxMeasureManager::postProfileMsg, this,
            [&profiles](QPointF a, QPointF b) { profiles << qMakePair(a, b); });
    // With no current shape a profile is still sent, with both ends at (0, 0). A cross line gives
    // the same, so a listener has to read that pair as no line.
    manager.updateProfile();
    manager.addShape(makeLine(eArrow, {10, 20}, {30, 40}));
    manager.updateProfile();
    manager.addShape(makeLine(eCrossHLine, {10, 20}, {30, 20}));
    manager.updateProfile();
    QCOMPARE(profiles.size(), 3);
    QCOMPARE(profiles[0], qMakePair(QPointF(0, 0), QPointF(0, 0)));
    QCOMPARE(profiles[1], qMakePair(QPointF(10, 20), QPointF(30, 40)));
    QCOMPARE(profiles[2], qMakePair(QPointF(0, 0), QPointF(0, 0)));
  }

  void updateMessages() {
    VxMeasureManager manager;
    MessageLog log(manager);
    manager.updateAll();
    manager.updateShape(nullptr, true);
    // This shape is outside the manager's list and remains the test's to free; asking for an
    // update does not hand it over.
    std::unique_ptr<VxShape> shape(makeLine(eArbLine, {1, 1}, {5, 5}));
    manager.updateShape(shape.get(), false);
    QCOMPARE(log.messages, (QList<MessageLog::Message>{{eMsgUpdate, 0, -1}, {eMsgUpdate, -1, -1}}));
  }

  void theSelectModePostsItsMessage() {
    VxMeasureManager manager;
    MessageLog log(manager);
    manager.setMeasureMode(eModeLine);
    QVERIFY(log.messages.isEmpty());
    QCOMPARE(manager.interactionState(), 0);
    manager.setMeasureMode(eModeNoDraw23);
    QCOMPARE(manager.interactionState(), 2);
    manager.setMeasureMode(eModeSelect);
    // One message in all, after three changes of mode: only the select mode posts it, and it also
    // sets the interaction state back from 2 to 0.
    QCOMPARE(log.valuesOf(eMsgSelectMode).size(), 1);
    QCOMPARE(manager.interactionState(), 0);
  }

  // Ownership: every shape is freed once, by its one owner.

  void anUndoneAddIsFreedWhenANewEditCutsItOff() {
    VxMeasureManager manager;
    manager.addShape(tracked({1, 1}, {5, 5}));
    manager.addShape(tracked({1, 11}, {5, 15}));
    manager.undo();
    QCOMPARE(TrackedShape::alive.load(), 2);
    // Three shapes have been made by now. The new command drops the undone one from the stack, and
    // its shape goes with it, so two remain.
    manager.addShape(tracked({1, 21}, {5, 25}));  // drops the undone add
    QCOMPARE(TrackedShape::alive.load(), 2);
    QCOMPARE(manager.getShapeListRef().size(), 2);
  }

  void aDoneRemoveIsFreedWithTheHistory() {
    VxMeasureManager manager;
    manager.addShape(tracked({1, 1}, {5, 5}));
    manager.addShape(tracked({1, 11}, {5, 15}));
    // Takes the second shape, which has the focus from being added last. Its command then owns it,
    // so the count stays at 2 until the history is cleared.
    manager.rmShape();
    QCOMPARE(TrackedShape::alive.load(), 2);
    manager.undoStack()->clear();
    QCOMPARE(TrackedShape::alive.load(), 1);
  }

  void anAddAndARemoveOfOneShapeBothUndoneFreeItOnce() {
    VxMeasureManager manager;
    manager.addShape(tracked({1, 1}, {5, 5}));
    manager.rmShape();
    manager.undo();  // the remove: back in the list
    manager.undo();  // the add: out again, held by the add
    QCOMPARE(TrackedShape::alive.load(), 1);
    // Both dropped commands point to the same shape, but only the undone add owns it at this
    // point. If the undone remove freed it as well, it would be deleted twice.
    manager.addShape(tracked({1, 11}, {5, 15}));  // cuts both commands off
    QCOMPARE(TrackedShape::alive.load(), 1);
  }

  void aRemoveAllUndoneAndRedoneIsFreedOnce() {
    VxMeasureManager manager;
    manager.addShape(tracked({1, 1}, {5, 5}));
    manager.addShape(tracked({1, 11}, {5, 15}));
    manager.rmAllShapes();
    manager.undo();
    manager.redo();
    // After the redo the command owns both shapes again. The undo and redo before must have moved
    // that ownership to the list and back, or the shapes would be freed twice or left behind.
    manager.undoStack()->clear();
    QCOMPARE(TrackedShape::alive.load(), 0);
  }

  void rmAllObjectsFreesShapesCalibrationAndHistory() {
    VxMeasureManager manager;
    MessageLog log(manager);
    manager.addShape(tracked({1, 1}, {5, 5}));
    manager.addShape(tracked({1, 11}, {5, 15}));
    manager.addShape(tracked({1, 21}, {5, 25}));
    manager.choseShape(0, false);
    manager.rmShape();       // one held by a remove
    manager.undo();
    manager.undo();          // one held by an undone add
    manager.enableCalibration(true);
    log.clear();
    // At this point two shapes are in the list, one is held by the undone add and the calibration
    // line is on, so a single call has to free from three places.
    manager.rmAllObjects();
    QCOMPARE(TrackedShape::alive.load(), 0);
    QCOMPARE(manager.calibrationShape(), nullptr);
    QCOMPARE(manager.curShape(), nullptr);
    QCOMPARE(manager.undoStack()->count(), 0);
    QCOMPARE(log.valuesOf(eMsgUpdate), QList<int>{-1});
    manager.undoStack()->clear();  // the caller's clear finds nothing left
  }

  void theManagerFreesItsListAndItsHistoryOnce() {
    {
      VxMeasureManager manager;
      manager.addShape(tracked({1, 1}, {5, 5}));
      manager.addShape(tracked({1, 11}, {5, 15}));
      manager.addShape(tracked({1, 21}, {5, 25}));
      manager.choseShape(1, false);
      manager.rmShape();
      manager.undo();
      manager.undo();
      manager.undo();
      // The undos took back the remove and the last two adds, and this brings one add back. When
      // the block ends, two shapes are in the list and the third belongs to its undone add.
      manager.redo();
      manager.enableCalibration(true);
    }
    QCOMPARE(TrackedShape::alive.load(), 0);
  }

 private:
  // Made anew for each test, because some tests change its resolution, unit or view and the next
  // one must not see that.
  std::unique_ptr<ImageInView> shown_;
};

NELVA_TEST_MAIN(TestVxMeasureManager)
#include "test_vxmeasuremanager.moc"
