// The mouse protocol of the measurement manager: drawing point by point in
// each kind of mode, cancelling by right click and by every other action
// taken while a shape is drawn, selecting with and without Ctrl, dragging
// shapes, handles and labels with the undo steps they leave, the double
// click, the cursors, and the resize rule of the box kinds.
#include <QPainter>
#include <QUndoStack>
#include <memory>

#include "measure/texteditdialog.h"
#include "measure/vxlineshapes.h"
#include "measure_test_support.h"
#include "modal_answers.h"
#include "nelva_test.h"

using nelva::test::ImageInView;
using nelva::test::MessageLog;
using nelva::test::Mouse;
using nelva::test::StandInShape;
using nelva::test::TestManager;

namespace {

using Points = QList<QPointF>;

// Makes the handles of every focused shape, as painting does.
void paint(VxMeasureManager& manager) {
  // The image is thrown away; only the handle rectangles that painting leaves in the shapes
  // matter. It has the 640 by 480 size of the view made in init(). Call this after a shape is
  // selected and before a press or cursor query is meant to meet one of its handles.
  QImage image(640, 480, QImage::Format_RGB32);
  QPainter painter(&image);
  manager.paint(painter);
}

// Answers the manager's property dialog for one test.
class DialogAnswers {
 public:
  // The hook is static in VxMeasureManager, so it serves whichever manager a test uses. The lambda
  // holds this, so the object must stay where it was built for as long as the hook is set; the
  // destructor replaces the hook with an empty one before the members go.
  DialogAnswers() {
    VxMeasureManager::Dialogs dialogs;
    dialogs.editProperties = [this](QWidget* parent, tagShapeItem* item) {
      // The item is copied before edit changes it, so shown keeps the values the manager offered,
      // not the ones the test typed in. A cancelled call is recorded too.
      shown << *item;
      askedParent = parent;
      if (!edit) return false;
      edit(*item);
      return true;
    };
    VxMeasureManager::setDialogs(dialogs);
  }
  ~DialogAnswers() { VxMeasureManager::setDialogs({}); }

  std::function<void(tagShapeItem&)> edit;  // empty: cancelled
  QList<tagShapeItem> shown;
  QWidget* askedParent = nullptr;
};

}  // namespace

// Each test drives a fresh manager through Mouse, in image coordinates, and then reads the points,
// the undo stack and the posted messages. Drawing starts with setMeasureMode() and presses; the
// selecting and dragging tests then switch to eModeSelect, where the last drawn shape is still the
// current one. The shapes are plain pointers owned elsewhere, so a test may use them only while
// the manager lives.
class TestVxMeasureMouse : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before each test function, and again before each row of a data-driven one,
  // so no shape, undo step or mode passes from one to the next.
  void init() {
    // This is a global, not a member of the manager, so a test that failed while it was 1 would
    // otherwise leave the next one selecting as if Ctrl were held.
    g_iMulti = 0;
    shown_ = std::make_unique<ImageInView>(640, 480);
    manager_ = std::make_unique<TestManager>();
  }
  void cleanup() {
    // The manager goes first, while the view it was created under still exists.
    manager_.reset();
    shown_.reset();
  }

  // Drawing.

  void twoLinesAndADragThenUndo() {
    TestManager& manager = *manager_;
    Mouse mouse{manager};
    manager.setMeasureMode(eModeLine);
    mouse.press({10, 10});
    mouse.move({40, 50});
    mouse.press({40, 50});
    manager.setMeasureMode(eModeHLine);
    // A horizontal line takes its row from the first press: the second press at y = 300 gives only
    // x = 200, so the line ends at (200, 100).
    mouse.press({100, 100});
    mouse.press({200, 300});
    manager.setMeasureMode(eModeSelect);
    // At x = 34 the first line lies at 10 + 24 * 40 / 30 = 42, so the press falls exactly on it.
    // The pointer moves 10 to the right, which turns (10, 10), (40, 50) into (20, 10), (50, 50).
    // With the two adds this makes three undo steps.
    mouse.drag({34, 42}, {44, 42});
    const QList<VxShape*> shapes = manager.getShapeListRef();
    QCOMPARE(shapes.size(), 2);
    QCOMPARE(shapes[0]->name(), QStringLiteral("L1"));
    QCOMPARE(shapes[0]->points(), (Points{{20, 10}, {50, 50}}));
    QCOMPARE(shapes[1]->name(), QStringLiteral("L2"));
    QCOMPARE(shapes[1]->points(), (Points{{100, 100}, {200, 100}}));
    QCOMPARE(manager.undoStack()->count(), 3);
    QCOMPARE(manager.undoStack()->index(), 3);
    manager.undo();
    QCOMPARE(shapes[0]->points(), (Points{{10, 10}, {40, 50}}));
    QCOMPARE(manager.undoStack()->index(), 2);
  }

  // The first move adds a second point and later moves replace it, so (30, 10) is gone once the
  // pointer is at (60, 20). drawnPointCount() is 1 after one press and no move. The second press
  // puts the point at its own position, even when no move led there, and only then is the shape
  // finished, leaving one undo step.
  void theFollowingPointTracksThePointer() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeArrow);
    mouse.press({10, 10});
    QCOMPARE(manager_->interactionState(), 1);
    QCOMPARE(manager_->drawnPointCount(), 1);
    mouse.move({30, 10});
    mouse.move({60, 20});
    VxShape* arrow = manager_->curShape();
    QCOMPARE(arrow->points(), (Points{{10, 10}, {60, 20}}));
    mouse.press({70, 30});
    QCOMPARE(arrow->points(), (Points{{10, 10}, {70, 30}}));
    QCOMPARE(manager_->interactionState(), 0);
    QCOMPARE(manager_->undoStack()->count(), 1);
  }

  // A point at (0, 0) must count as a drawn point and not as one still unset, or the second press
  // would overwrite it. The length follows from the 30-40-50 triangle.
  void aLineStartsAtTheOrigin() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeLine);
    mouse.press({0, 0});
    QCOMPARE(manager_->curShape()->points(), (Points{{0, 0}}));
    QCOMPARE(manager_->drawnPointCount(), 1);
    mouse.press({30, 40});
    QCOMPARE(manager_->curShape()->points(), (Points{{0, 0}, {30, 40}}));
    QCOMPARE(manager_->curShape()->getLength(), 50.0);
  }

  void kindsCompleteAfterTheirPresses_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("presses");
    QTest::newRow("rectangle") << int(eModeRect) << 2;
    QTest::newRow("three-point angle") << int(eModeAngle) << 3;
    QTest::newRow("parallel") << int(eModeParallel) << 4;
    QTest::newRow("two parallels") << int(eModeTwoParallels) << 8;
    QTest::newRow("three-point two circles") << int(eMode3PtTwoCircles) << 6;
    QTest::newRow("perpendicular") << int(eModeVertical) << 3;
  }
  // The state is read before each press: 0 before the first, 1 while points are missing, and 0
  // again after the last. No moves are sent, so the presses alone have to supply the points, and
  // the point count must equal the press count of the row.
  void kindsCompleteAfterTheirPresses() {
    QFETCH(int, mode);
    QFETCH(int, presses);
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eMMode(mode));
    for (int i = 0; i < presses; ++i) {
      QCOMPARE(manager_->interactionState(), i == 0 ? 0 : 1);
      mouse.press(QPointF(10 + 10 * i, 20 + 5 * i));
    }
    QCOMPARE(manager_->interactionState(), 0);
    QCOMPARE(manager_->getShapeListRef().size(), 1);
    QCOMPARE(manager_->curShape()->pointCount(), presses);
    mouse.press({300, 300});  // the next press starts a new shape
    QCOMPARE(manager_->getShapeListRef().size(), 2);
  }

  void modesWithoutDrawingIgnorePresses_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("none") << 0;
    QTest::newRow("23") << 23;
    QTest::newRow("24") << 24;
    QTest::newRow("beyond the modes") << 27;
  }
  // The int is cast to eMMode unchecked, so the manager itself has to cope with numbers that start
  // no shape, 27 beyond the last mode included. Both the empty list and the untouched created
  // counter are checked, so a shape made and dropped again would show.
  void modesWithoutDrawingIgnorePresses() {
    QFETCH(int, mode);
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eMMode(mode));
    mouse.press({10, 10});
    mouse.release({10, 10});
    QVERIFY(manager_->getShapeListRef().isEmpty());
    QCOMPARE(manager_->created, 0);
  }

  void theFactoryDrawsEveryMode() {
    // Without stand-ins: every drawing mode starts a shape of its kind.
    const QList<QPair<eMMode, eShapeType>> modes = {
        {eModeRect, eRect},          {eModeEllipse, eEllipse},
        {eModePolygon, ePolygon},    {eModeCurve, eCurve},
        {eModeHLine, eHLine},        {eModeVLine, eVLine},
        {eModeLine, eArbLine},       {eModeArrow, eArrow},
        {eModePoint, ePoint},        {eModeAngle, eAngle},
        {eMode4PtAngle, e4PtAngle},  {eModeParallel, eParallel},
        {eModeTwoParallels, eTwoParallels}, {eModeCircle, eCircle},
        {eMode2PtCircle, e2PtCircle}, {eMode3PtCircle, e3PtCircle},
        {eModeAnnulus, eAnnulus},    {eModeTwoCircles, eTwoCircles},
        {eMode3PtTwoCircles, e3PtTwoCircles}, {eModeArc, eArc},
        {eModeText, eText},          {eModeVertical, eVertical},
        {eMode4PtVertical, e4PtVertical}};
    // A new manager for each mode keeps a shape that needs further presses from being still in
    // progress when the next mode is set. The single press is enough, since the shape joins the
    // list with its first point.
    for (const auto& [mode, kind] : modes) {
      VxMeasureManager manager;
      Mouse mouse{manager};
      manager.setMeasureMode(mode);
      mouse.press({10, 10});
      QCOMPARE(manager.getShapeListRef().size(), 1);
      QCOMPARE(int(manager.getShapeListRef().at(0)->kind()), int(kind));
    }
  }

  // A point is complete with its press, so the state is back at 0 at once and the release adds
  // nothing. The second shape is named Pt2, the number following the count within the kind's
  // prefix.
  void eachPressInPointModeAddsAPoint() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModePoint);
    mouse.click({10, 10});
    mouse.click({20, 20});
    QCOMPARE(manager_->interactionState(), 0);
    QCOMPARE(manager_->getShapeListRef().size(), 2);
    QCOMPARE(manager_->getShapeListRef()[1]->points(), (Points{{20, 20}}));
    QCOMPARE(manager_->getShapeListRef()[1]->name(), QStringLiteral("Pt2"));
  }

  // Here a move appends a point instead of replacing the last one. The release at (15, 13) ends
  // the drawing and adds no second copy of that position, which leaves three points.
  void aCurveFollowsThePointerUntilTheRelease() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeCurve);
    mouse.press({10, 10});
    mouse.move({12, 11});
    mouse.move({15, 13});
    mouse.release({15, 13});
    QCOMPARE(manager_->curShape()->points(), (Points{{10, 10}, {12, 11}, {15, 13}}));
    QCOMPARE(manager_->interactionState(), 0);
    mouse.move({30, 30});  // no longer drawn
    QCOMPARE(manager_->curShape()->pointCount(), 3);
  }

  // Right clicks.

  void aRightClickTakesBackTheShapeBeingDrawnForGood() {
    // Only the shape goes; the mode stays, so the user can start the next rectangle at once. The
    // undo stack must hold no step afterwards, because a redo would otherwise bring back the
    // half-drawn shape.
    Mouse mouse{*manager_};
    MessageLog log(*manager_);
    manager_->setMeasureMode(eModeRect);
    mouse.press({10, 10});
    mouse.move({50, 50});
    mouse.press({0, 0}, Qt::RightButton);
    QVERIFY(manager_->getShapeListRef().isEmpty());
    QCOMPARE(manager_->measureMode(), eModeRect);
    QCOMPARE(manager_->interactionState(), 0);
    QCOMPARE(manager_->undoStack()->count(), 0);
    manager_->redo();
    QVERIFY(manager_->getShapeListRef().isEmpty());
    QCOMPARE(log.count(eMsgSelectMode), 0);
  }

  // The same click that cancels a shape in progress leaves the drawing mode when there is none. So
  // from a half-drawn rectangle it takes two right clicks to reach eModeSelect, and only the
  // second posts eMsgSelectMode.
  void aRightClickWithNothingDrawnReturnsToSelect() {
    Mouse mouse{*manager_};
    MessageLog log(*manager_);
    manager_->setMeasureMode(eModeRect);
    mouse.press({0, 0}, Qt::RightButton);
    QCOMPARE(manager_->measureMode(), eModeSelect);
    QCOMPARE(log.count(eMsgSelectMode), 1);
    manager_->setMeasureMode(eModePoint);
    mouse.press({0, 0}, Qt::RightButton);
    QCOMPARE(manager_->measureMode(), eModeSelect);
  }

  void aRightClickInSelectModeClearsTheSelection() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeLine);
    mouse.press({10, 10});
    mouse.press({100, 10});
    manager_->setMeasureMode(eModeSelect);
    // The log starts here, after the drawing and the mode change, so that the one eMsgCurrent
    // counted below comes from the right click alone.
    MessageLog log(*manager_);
    mouse.press({0, 0}, Qt::RightButton);
    QCOMPARE(manager_->curShape(), nullptr);
    QVERIFY(!manager_->getShapeListRef()[0]->isFocused());
    QCOMPARE(log.count(eMsgCurrent), 1);
    QCOMPARE(manager_->measureMode(), eModeSelect);
  }

  // A polygon has no fixed number of presses, so the right click is what finishes it, and the mode
  // stays on for the next one. At that click it has four points, the last being (20, 60) from the
  // move; that one is dropped and the three pressed vertices remain.
  void aRightClickFinishesAPolygonKeepingItsVertices() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModePolygon);
    mouse.press({10, 10});
    mouse.move({50, 10});
    mouse.press({50, 10});
    mouse.move({50, 50});
    mouse.press({50, 50});
    mouse.move({20, 60});  // the point that follows the pointer
    mouse.press({20, 60}, Qt::RightButton);
    QCOMPARE(manager_->curShape()->points(), (Points{{10, 10}, {50, 10}, {50, 50}}));
    QCOMPARE(manager_->interactionState(), 0);
    QCOMPARE(manager_->measureMode(), eModePolygon);
    // Without a move after the last press that vertex stays.
    mouse.press({100, 100});
    mouse.move({150, 100});
    mouse.press({150, 100});
    mouse.press({150, 100}, Qt::RightButton);
    QCOMPARE(manager_->curShape()->points(), (Points{{100, 100}, {150, 100}}));
    QCOMPARE(manager_->getShapeListRef().size(), 2);
  }

  // A curve also has an open number of points, but a right click removes it whole, as it does a
  // rectangle, instead of finishing it as it does a polygon.
  void aRightClickTakesBackACurveBeingDrawn() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeCurve);
    mouse.press({10, 10});
    mouse.move({20, 20});
    mouse.press({20, 20}, Qt::RightButton);
    QVERIFY(manager_->getShapeListRef().isEmpty());
  }

  // Anything else done while a shape is drawn ends the drawing first.

  // The line has both its points, the second following the pointer: the
  // mode change asks, and the user discards it.
  void aModeChangeAfterOnePressLeavesNoShapeWhenDiscarded() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeLine);
    mouse.press({10, 10});
    mouse.move({30, 30});
    {
      // The answer has to be queued before the mode change, because the message box opens and
      // closes inside setMeasureMode(). The block ends the answering before the new arrow is
      // drawn.
      nelva::test::ModalAnswers answers;
      answers.pressButton(0x01);
      manager_->setMeasureMode(eModeArrow);
      QCOMPARE(answers.boxes().size(), 1);
    }
    QVERIFY(manager_->getShapeListRef().isEmpty());
    QCOMPARE(manager_->undoStack()->count(), 0);
    // With the line discarded this move must find nothing to edit; the press after it then starts
    // the arrow.
    mouse.move({40, 40});
    mouse.press({50, 50});  // a new arrow, not a point of the old line
    QCOMPARE(manager_->getShapeListRef().size(), 1);
    QCOMPARE(manager_->curShape()->kind(), eArrow);
  }

  // The first undo ends the drawing and stops there: the second line goes, while the add of the
  // finished first line stays on the stack. The redo has nothing to bring back, since the
  // cancelled line never left a step. Only the second undo removes the first line.
  void anUndoWhileDrawingTakesBackOnlyTheDrawnShape() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeLine);
    mouse.press({10, 10});
    mouse.press({100, 10});
    mouse.press({10, 50});
    mouse.move({80, 50});
    manager_->undo();
    QCOMPARE(manager_->getShapeListRef().size(), 1);
    QCOMPARE(manager_->getShapeListRef()[0]->points(), (Points{{10, 10}, {100, 10}}));
    QCOMPARE(manager_->interactionState(), 0);
    mouse.move({90, 60});  // the finished line is not edited
    QCOMPARE(manager_->getShapeListRef()[0]->points(), (Points{{10, 10}, {100, 10}}));
    manager_->redo();
    QCOMPARE(manager_->getShapeListRef().size(), 1);
    manager_->undo();
    QVERIFY(manager_->getShapeListRef().isEmpty());
  }

  // Unlike a line with points missing, an open polygon is kept when something interrupts it. The
  // mode change drops the following point (60, 60) and keeps the two vertices. The undo finishes
  // the second polygon with its single vertex (100, 100) and then takes back that add, which is
  // why the redo can restore it.
  void aPolygonIsFinishedByAModeChangeOrAnUndo() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModePolygon);
    mouse.press({10, 10});
    mouse.press({50, 10});
    mouse.move({60, 60});
    manager_->setMeasureMode(eModeSelect);
    QCOMPARE(manager_->getShapeListRef()[0]->points(), (Points{{10, 10}, {50, 10}}));
    manager_->setMeasureMode(eModePolygon);
    mouse.press({100, 100});
    mouse.move({120, 100});
    manager_->undo();  // finished, then taken back as a whole
    QCOMPARE(manager_->getShapeListRef().size(), 1);
    manager_->redo();
    QCOMPARE(manager_->getShapeListRef().size(), 2);
    QCOMPARE(manager_->getShapeListRef()[1]->points(), (Points{{100, 100}}));
  }

  // Each call from the list meets a line with one press. The half-drawn line is removed before the
  // call takes effect, so the list is back to one shape both times. The rename is an undo step of
  // its own, and the undo returns the name to L1 without touching the shape.
  void aSelectionOrAnEditFromTheListEndsTheDrawing() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeLine);
    mouse.press({10, 10});
    mouse.press({100, 10});
    mouse.press({10, 50});
    manager_->choseShape(0, false);
    QCOMPARE(manager_->getShapeListRef().size(), 1);
    QCOMPARE(manager_->interactionState(), 0);
    mouse.press({10, 90});
    VxShape* first = manager_->getShapeListRef()[0];
    manager_->setName(first, "edge");
    QCOMPARE(manager_->getShapeListRef().size(), 1);
    QCOMPARE(first->name(), QStringLiteral("edge"));
    manager_->undo();
    QCOMPARE(first->name(), QStringLiteral("L1"));
  }

  // Double clicks.

  void aQuickSecondPressInADrawingModeIsAPress() {
    // Qt delivers the second of two quick presses as a double click instead of a press, so without
    // this rule a line drawn quickly would miss its end point. The result false says that the
    // event was not used to open a dialog.
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeLine);
    mouse.press({10, 10});
    mouse.release({10, 10});
    QVERIFY(!mouse.doubleClick({60, 10}));
    QCOMPARE(manager_->curShape()->points(), (Points{{10, 10}, {60, 10}}));
    QCOMPARE(manager_->interactionState(), 0);
  }

  // The result of doubleClick() tells whether a dialog was asked for, not whether it was accepted:
  // a cancelled dialog gives true and leaves the undo count at 1. An accepted edit becomes an undo
  // step. The length offered for the line from x = 10 to x = 100 is 90.
  void aDoubleClickOpensThePropertyDialog() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeLine);
    mouse.press({10, 10});
    mouse.press({100, 10});
    manager_->setMeasureMode(eModeSelect);
    QWidget window;
    shown_->context->parent = &window;
    {
      // Without the dialog nothing is shown.
      QVERIFY(!mouse.doubleClick({50, 10}));
    }
    DialogAnswers dialogs;
    QVERIFY(!mouse.doubleClick({300, 300}));  // on nothing
    QVERIFY(mouse.doubleClick({50, 10}));     // cancelled
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown[0].name, QStringLiteral("L1"));
    QCOMPARE(dialogs.shown[0].length, 90.0);
    QCOMPARE(dialogs.askedParent, &window);
    QCOMPARE(manager_->undoStack()->count(), 1);
    dialogs.edit = [](tagShapeItem& item) { item.name = "span"; };
    QVERIFY(mouse.doubleClick({50, 10}));
    QCOMPARE(manager_->curShape()->name(), QStringLiteral("span"));
    manager_->undo();
    QCOMPARE(manager_->curShape()->name(), QStringLiteral("L1"));
    // The hook is still installed here, so the false below comes from the kind of shape hit and
    // not from a missing dialog.
    manager_->enableCalibration(true);
    QVERIFY(!mouse.doubleClick({320, 240}));  // the calibration line has no dialog
  }

  // The text box: its dialog runs through the modal seam.

  void anAcceptedTextStaysWithTheBoxThroughUndoAndRedo() {
    Mouse mouse{*manager_};
    QWidget window;
    shown_->context->parent = &window;
    nelva::test::ModalAnswers answers;
    QWidget* askedParent = nullptr;
    // This runs while the dialog is open, which is inside the second mouse press, so it must be
    // queued before that press. The dialog's parent is stored here and compared later, once the
    // dialog has closed.
    answers.act([&askedParent](QDialog& dialog) {
      auto* ask = qobject_cast<TextEditDialog*>(&dialog);
      QVERIFY(ask);
      askedParent = ask->parentWidget();
      QVERIFY(ask->getTextString().isEmpty());
      ask->setTextString("cell wall");
      ask->okButton()->click();
    });
    manager_->setMeasureMode(eModeText);
    mouse.press({10, 10});
    mouse.move({200, 50});
    // The box already has both points from the move, but the text is asked for only when the
    // second press completes it.
    QVERIFY(answers.dialogs().isEmpty());
    mouse.press({200, 50});
    QCOMPARE(answers.dialogs(), QStringList{"TextEditDialog"});
    QCOMPARE(askedParent, &window);
    QCOMPARE(manager_->curShape()->getText(), QStringLiteral("cell wall"));
    // The text is no step of its own: the add carries the box with it.
    QCOMPARE(manager_->undoStack()->count(), 1);
    QCOMPARE(manager_->interactionState(), 0);
    manager_->undo();
    QVERIFY(manager_->getShapeListRef().isEmpty());
    manager_->redo();
    QCOMPARE(manager_->getShapeListRef().size(), 1);
    QCOMPARE(manager_->getShapeListRef().at(0)->getText(), QStringLiteral("cell wall"));
  }

  void aCancelledOrEmptyTextRemovesTheBox_data() {
    QTest::addColumn<int>("answer");  // 0 cancel, 1 OK on an empty text, 2 closed
    QTest::newRow("cancel") << 0;
    QTest::newRow("OK on an empty text") << 1;
    QTest::newRow("window closed") << 2;
  }
  // The three ways out must end alike: no box, no undo step and no drawing in progress. OK on an
  // empty text counts as a refusal, since a box without text would leave nothing to see. The last
  // press checks that the new box begins with one point and takes none over from the refused one.
  void aCancelledOrEmptyTextRemovesTheBox() {
    QFETCH(int, answer);
    Mouse mouse{*manager_};
    nelva::test::ModalAnswers answers;
    answers.act([answer](QDialog& dialog) {
      auto* ask = qobject_cast<TextEditDialog*>(&dialog);
      QVERIFY(ask);
      if (answer == 0) ask->cancelButton()->click();
      if (answer == 1) ask->okButton()->click();
      if (answer == 2) ask->close();
    });
    manager_->setMeasureMode(eModeText);
    mouse.press({10, 10});
    mouse.press({200, 50});
    QCOMPARE(answers.dialogs().size(), 1);
    QVERIFY(manager_->getShapeListRef().isEmpty());
    QCOMPARE(manager_->undoStack()->count(), 0);
    QCOMPARE(manager_->interactionState(), 0);
    // The next box starts afresh.
    mouse.press({10, 10});
    QCOMPARE(manager_->getShapeListRef().size(), 1);
    QCOMPARE(manager_->curShape()->pointCount(), 1);
  }

  // Selecting.

  void ctrlClickAddsToTheSelection() {
    Mouse mouse{*manager_};
    MessageLog log(*manager_);
    manager_->setMeasureMode(eModeLine);
    mouse.press({10, 10});
    mouse.press({100, 10});
    mouse.press({10, 100});
    mouse.press({100, 100});
    manager_->setMeasureMode(eModeSelect);
    const QList<VxShape*> shapes = manager_->getShapeListRef();
    mouse.click({50, 10});
    QCOMPARE(manager_->curShape(), shapes[0]);
    g_iMulti = 1;
    log.clear();
    mouse.click({50, 100});
    QVERIFY(shapes[0]->isFocused());
    QVERIFY(shapes[1]->isFocused());
    QCOMPARE(manager_->curShape(), shapes[1]);
    QCOMPARE(log.valuesOf(eMsgAppended), QList<int>{1});
    g_iMulti = 0;
    log.clear();
    mouse.click({300, 300});
    QVERIFY(!shapes[0]->isFocused());
    QVERIFY(!shapes[1]->isFocused());
    QCOMPARE(manager_->curShape(), nullptr);
    QCOMPARE(log.count(eMsgCurrent), 1);
  }

  // Dragging.

  void aDragIsOneUndoStepAndAClickIsNone() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeLine);
    mouse.press({100, 100});
    mouse.press({200, 100});
    manager_->setMeasureMode(eModeSelect);
    // The shape is already current after drawing, so this click changes nothing. A press and
    // release without a move must not record a step, or undo would seem to do nothing at times.
    mouse.click({150, 100});
    QCOMPARE(manager_->undoStack()->count(), 1);
    mouse.drag({150, 100}, {160, 100});
    QCOMPARE(manager_->curShape()->points(), (Points{{110, 100}, {210, 100}}));
    QCOMPARE(manager_->undoStack()->count(), 2);
    // The text at index 0 belongs to the add of the line; index 1 is the drag.
    QCOMPARE(manager_->undoStack()->text(1), QStringLiteral("update pts"));
    manager_->undo();
    QCOMPARE(manager_->curShape()->points(), (Points{{100, 100}, {200, 100}}));
  }

  void draggingOneOfThreeSelectedShapesMovesAll() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeLine);
    for (int y : {100, 200, 300}) {
      mouse.press(QPointF(100, y));
      mouse.press(QPointF(200, y));
    }
    manager_->setMeasureMode(eModeSelect);
    const QList<VxShape*> shapes = manager_->getShapeListRef();
    mouse.click({150, 100});
    g_iMulti = 1;
    mouse.click({150, 200});
    mouse.click({150, 300});
    g_iMulti = 0;
    // The press comes without Ctrl on a shape that is already selected. It must keep the whole
    // selection, or only the third line would move. The two moves add up to (170, 280) - (150,
    // 300) = (20, -20), so the line at y = 100 ends at y = 80, and the single undo below returns
    // all three lines.
    mouse.press({150, 300});
    mouse.move({155, 290});
    mouse.move({170, 280});
    mouse.release({170, 280});
    for (int i = 0; i < 3; ++i)
      QCOMPARE(shapes[i]->points(), (Points{{120, 80.0 + 100 * i}, {220, 80.0 + 100 * i}}));
    manager_->undo();
    for (int i = 0; i < 3; ++i)
      QCOMPARE(shapes[i]->points(), (Points{{100, 100.0 + 100 * i}, {200, 100.0 + 100 * i}}));
    // The shapes are hit where they are now.
    QCOMPARE(manager_->shapeAt({150, 100}), shapes[0]);
    // The point (170, 80) lay on the first line while it was dragged. The undo has to renew the
    // outline used for hits as well as the points, or the line would still be caught at its old
    // place.
    QVERIFY(!shapes[0]->isMoved({170, 80}));
  }

  // The line's rule keeps both points on one row, as its drawing shows: the press at y = 150 still
  // ends at y = 100. The undo therefore has to get the old row past that rule for both points, and
  // the redo likewise the new row 160.
  void anUndoneDragPutsAHorizontalLineBackOnItsRow() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeHLine);
    mouse.press({100, 100});
    mouse.press({200, 150});
    manager_->setMeasureMode(eModeSelect);
    mouse.drag({150, 100}, {150, 160});
    VxShape* line = manager_->curShape();
    QCOMPARE(line->points(), (Points{{100, 160}, {200, 160}}));
    manager_->undo();
    QCOMPARE(line->points(), (Points{{100, 100}, {200, 100}}));
    manager_->redo();
    QCOMPARE(line->points(), (Points{{100, 160}, {200, 160}}));
  }

  // The wings are not among the two points of the arrow but derived from them, so an undo that
  // restored the points alone would leave the wings 20 to the right and 30 down. They are read
  // before the drag to compare with later.
  void anUndoneDragPutsTheArrowsWingsBack() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeArrow);
    mouse.press({100, 100});
    mouse.press({200, 100});
    VxShape* arrow = manager_->curShape();
    const QPointF w0 = arrow->getExternPt(0);
    const QPointF w1 = arrow->getExternPt(1);
    manager_->setMeasureMode(eModeSelect);
    mouse.drag({150, 100}, {170, 130});
    QCOMPARE(arrow->getExternPt(0), w0 + QPointF(20, 30));
    manager_->undo();
    QCOMPARE(arrow->getExternPt(0), w0);
    QCOMPARE(arrow->getExternPt(1), w1);
  }

  void draggingAHandleMovesOnePointAndIsUndone() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeHLine);
    mouse.press({100, 100});
    mouse.press({200, 100});
    manager_->setMeasureMode(eModeSelect);
    // Without this the end has no handle, and the press at (200, 100), which is also on the line
    // itself, would drag the whole line. With it the handle wins and only the end moves: x goes to
    // 260 and the pointer's y = 40 is ignored.
    paint(*manager_);
    VxShape* line = manager_->curShape();
    mouse.press({200, 100});  // on the end's handle
    mouse.move({260, 40});
    mouse.release({260, 40});
    QCOMPARE(line->points(), (Points{{100, 100}, {260, 100}}));  // the row stays
    manager_->undo();
    QCOMPARE(line->points(), (Points{{100, 100}, {200, 100}}));
  }

  // The earlier drag moved the first line from row 100 to row 120. The resize then changes only
  // the second line, though both are selected. If its undo step carried the first line's points
  // from before that drag, the undo would throw it back to row 100; it must stay at 120.
  void aResizeRecordsNoStalePointsOfTheOtherSelectedShapes() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeLine);
    mouse.press({100, 100});
    mouse.press({200, 100});
    mouse.press({100, 300});
    mouse.press({200, 300});
    manager_->setMeasureMode(eModeSelect);
    const QList<VxShape*> shapes = manager_->getShapeListRef();
    mouse.drag({150, 100}, {150, 120});  // the first line now lies at row 120
    manager_->choseShape(0, false);      // both selected from the list,
    manager_->choseShape(1, true);       // the second current
    paint(*manager_);
    mouse.press({200, 300});
    mouse.move({250, 350});
    mouse.release({250, 350});
    manager_->undo();
    QCOMPARE(shapes[1]->points(), (Points{{100, 300}, {200, 300}}));
    QCOMPARE(shapes[0]->points(), (Points{{100, 120}, {200, 120}}));
  }

  // The pointer moves 85 to the right, but the line's end at 630 has only 10 left to the image
  // width of 640. The whole line is moved by 10, keeping its length of 30, instead of having its
  // end cut off. An x of 640 itself is still allowed.
  void dragsStayInsideTheImage() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeLine);
    mouse.press({600, 100});
    mouse.press({630, 100});
    manager_->setMeasureMode(eModeSelect);
    mouse.drag({615, 100}, {700, 100});
    QCOMPARE(manager_->curShape()->points(), (Points{{610, 100}, {640, 100}}));
  }

  // The calibration line follows the drag of another shape by the same (0, 10), but it is not part
  // of the recorded step: the undo puts the measured line back on row 100 and leaves the
  // calibration line on row 250. Code that relies on undo to restore everything a drag moved must
  // allow for this.
  void theCalibrationLineMovesWithEveryDragWithoutAnUndoStep() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeLine);
    mouse.press({100, 100});
    mouse.press({200, 100});
    manager_->setMeasureMode(eModeSelect);
    manager_->enableCalibration(true);  // (128, 240) to (512, 240)
    VxShape* calibration = manager_->calibrationShape();
    mouse.drag({150, 100}, {150, 110});
    QCOMPARE(manager_->getShapeListRef()[0]->points(), (Points{{100, 110}, {200, 110}}));
    QCOMPARE(calibration->points(), (Points{{128, 250}, {512, 250}}));
    manager_->undo();
    QCOMPARE(manager_->getShapeListRef()[0]->points(), (Points{{100, 100}, {200, 100}}));
    QCOMPARE(calibration->points(), (Points{{128, 250}, {512, 250}}));
    // Dragged itself it moves alone and records nothing.
    const int steps = manager_->undoStack()->count();
    mouse.drag({320, 250}, {320, 270});
    QCOMPARE(calibration->points(), (Points{{128, 270}, {512, 270}}));
    QCOMPARE(manager_->getShapeListRef()[0]->points(), (Points{{100, 100}, {200, 100}}));
    QCOMPARE(manager_->undoStack()->count(), steps);
    QCOMPARE(manager_->shapeAt({320, 270}), calibration);
  }

  // Labels.

  void aLabelDragIsOneUndoStep() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeLine);
    mouse.press({100, 200});
    mouse.press({300, 200});
    manager_->setMeasureMode(eModeSelect);
    VxShape* line = manager_->curShape();
    // The centre of the label's rectangle is clear of the line, so the press takes the label
    // alone. The offset is kept relative to the shape: it becomes (30, -20) while the line's
    // points stay as they are, and the undo sets it back to zero.
    const QPointF grip = line->getLabelUpdateRect().center();
    QVERIFY(manager_->isLabelMoved(grip));
    mouse.press(grip);
    mouse.move(grip + QPointF(30, -20));
    mouse.release(grip + QPointF(30, -20));
    QCOMPARE(line->labelOffset(), QPointF(30, -20));
    QCOMPARE(line->points(), (Points{{100, 200}, {300, 200}}));
    QCOMPARE(manager_->undoStack()->count(), 2);
    manager_->undo();
    QCOMPARE(line->labelOffset(), QPointF(0, 0));
    QCOMPARE(manager_->labelStartOffset(), QPointF(0, 0));
  }

  // An outline under the pointer goes before a label there, even when the label belongs to another
  // shape. So A moves by 10 to x = 210 and neither label gains an offset.
  void aPressOnOneShapeAndAnothersLabelDragsTheShapeHit() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeVLine);
    mouse.press({200, 150});
    mouse.press({200, 450});  // A, first in the list, its label far below
    manager_->setMeasureMode(eModeLine);
    mouse.press({100, 210});
    mouse.press({300, 210});  // B, whose label lies across A
    VxShape* a = manager_->getShapeListRef()[0];
    VxShape* b = manager_->getShapeListRef()[1];
    const QRectF label = b->getLabelUpdateRect();
    const QPointF press(200, label.center().y());
    // The three checks prove the setting before the drag: the point is in B's label, on A's
    // outline and not on A's own label. If the label layout changes, the test fails here and not
    // with misleading coordinates further down.
    QVERIFY(label.contains(press));
    QVERIFY(a->isMoved(press));
    QVERIFY(!a->isLabelMoved(press));
    manager_->setMeasureMode(eModeSelect);
    mouse.drag(press, press + QPointF(10, 0));
    QCOMPARE(a->points(), (Points{{210, 150}, {210, 450}}));
    QCOMPARE(a->labelOffset(), QPointF(0, 0));
    QCOMPARE(b->labelOffset(), QPointF(0, 0));
  }

  // Cursors.

  void cursors() {
    Mouse mouse{*manager_};
    MessageLog log(*manager_);
    manager_->setMeasureMode(eModeLine);
    manager_->setMeasureCursor({5, 5});
    // The first number tells how to read the second: 2 goes with a Qt cursor shape, 1 with the
    // manager's own numbers, of which 3, 4 and 5 appear below.
    QCOMPARE(log.cursors.last(), qMakePair(2, int(Qt::CrossCursor)));
    mouse.press({100, 200});
    mouse.press({300, 200});
    manager_->setMeasureMode(eModeSelect);
    // The handle at (300, 200) exists only after painting; the query there would otherwise find
    // just the line and give the move cursor.
    paint(*manager_);
    VxShape* line = manager_->curShape();
    manager_->setMeasureCursor({5, 5});
    QCOMPARE(log.cursors.last(), qMakePair(1, 3));  // arrow
    manager_->setMeasureCursor({200, 200});
    QCOMPARE(log.cursors.last(), qMakePair(1, 4));  // move
    manager_->setMeasureCursor(line->getLabelUpdateRect().center());
    QCOMPARE(log.cursors.last(), qMakePair(1, 5));  // label
    manager_->setMeasureCursor({300, 200});
    QCOMPARE(log.cursors.last(), qMakePair(2, int(Qt::SizeAllCursor)));  // a line's handle
    // The last cursor logged is still the one of the handle, so the move cursor found after this
    // press and move must have been posted by the drag itself.
    mouse.press({200, 200});
    mouse.move({210, 200});
    QCOMPARE(log.cursors.last(), qMakePair(1, 4));
    mouse.release({210, 200});
  }

  void dragCursors() {
    Mouse mouse{*manager_};
    MessageLog log(*manager_);
    manager_->setMeasureMode(eModeLine);
    mouse.press({100, 200});
    mouse.press({300, 200});
    manager_->setMeasureMode(eModeSelect);
    VxShape* line = manager_->curShape();
    // A label lying on the line: the line's outline drags the line (as its
    // cursor says before the press), the rest of the label the label.
    line->setLabelOffset(QPointF(0, line->getLabelUpdateRect().height() / 2));
    const QPointF onBoth(200, 200);
    QVERIFY(line->isLabelMoved(onBoth));
    // The offset was set directly on the shape and so left no undo step. It is stored here because
    // dragging the line must not change it: the label keeps its place relative to the line and
    // travels along by (5, 5).
    const QPointF offset = line->labelOffset();
    manager_->setMeasureCursor(onBoth);
    QCOMPARE(log.cursors.last(), qMakePair(1, 4));
    mouse.press(onBoth);
    mouse.move(onBoth + QPointF(5, 5));
    QCOMPARE(log.cursors.last(), qMakePair(1, 4));
    mouse.release(onBoth + QPointF(5, 5));
    QCOMPARE(line->points(), (Points{{105, 205}, {305, 205}}));
    QCOMPARE(line->labelOffset(), offset);
    QCOMPARE(manager_->undoStack()->count(), 2);  // the line, its move
    const QRectF label = line->getLabelUpdateRect();
    // Two pixels inside the label's top left corner the point is in the label but clear of the
    // line, which the next check confirms. From there the drag changes only the offset, by (0, 7).
    const QPointF onLabel(qRound(label.left()) + 2, qRound(label.top()) + 2);
    QVERIFY(line->isLabelMoved(onLabel) && !line->isMoved(onLabel));
    manager_->setMeasureCursor(onLabel);
    QCOMPARE(log.cursors.last(), qMakePair(1, 5));
    mouse.drag(onLabel, onLabel + QPointF(0, 7));
    QCOMPARE(line->points(), (Points{{105, 205}, {305, 205}}));
    QCOMPARE(line->labelOffset(), offset + QPointF(0, 7));
  }

  void handleCursorsOfTheBoxKinds_data() {
    QTest::addColumn<QPointF>("p0");
    QTest::addColumn<QPointF>("p1");
    QTest::addColumn<QList<int>>("cursors");  // handles 0 to 7
    // The handles are numbered from the two points and not from the sides of the screen: handle 0
    // sits at the first point and handle 7 at the second. Swapping the ends of a falling diagonal
    // keeps the cursors, as opposite corners share one. On a rising diagonal handle 0 is the
    // bottom left corner, so the two diagonal cursors change places.
    const QList<int> falling = {Qt::SizeFDiagCursor, Qt::SizeHorCursor, Qt::SizeBDiagCursor,
                                Qt::SizeVerCursor,   Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                Qt::SizeHorCursor,   Qt::SizeFDiagCursor};
    const QList<int> rising = {Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeFDiagCursor,
                               Qt::SizeVerCursor,   Qt::SizeVerCursor, Qt::SizeFDiagCursor,
                               Qt::SizeHorCursor,   Qt::SizeBDiagCursor};
    QTest::newRow("top-left to bottom-right") << QPointF(100, 100) << QPointF(300, 200) << falling;
    QTest::newRow("bottom-right to top-left") << QPointF(300, 200) << QPointF(100, 100) << falling;
    QTest::newRow("bottom-left to top-right") << QPointF(100, 200) << QPointF(300, 100) << rising;
  }
  // The box is handed straight to getCursor() and is never in the manager's list. A place off the
  // handles gives Qt::SizeAllCursor, and so does a kind that is no box, wherever the pointer is.
  void handleCursorsOfTheBoxKinds() {
    QFETCH(QPointF, p0);
    QFETCH(QPointF, p1);
    QFETCH(QList<int>, cursors);
    StandInShape box(eRect);
    box.setPt(0, p0);
    box.setPt(1, p1);
    const QList<QRectF> handles = box.getResizeRects();
    QCOMPARE(handles.size(), 8);
    for (int k = 0; k < 8; ++k) QCOMPARE(manager_->getCursor(&box, handles[k].center()), cursors[k]);
    QCOMPARE(manager_->getCursor(&box, QPointF(0, 0)), int(Qt::SizeAllCursor));
    StandInShape angle(eAngle);
    QCOMPARE(manager_->getCursor(&angle, p0), int(Qt::SizeAllCursor));
  }

  // The handle picks which coordinates of the box from (100, 100) to (300, 200) take the pointer's
  // (50, 70). Handle 5, for example, sets the y of the first point and the x of the second, giving
  // (100, 70) and (50, 200). The points are not sorted afterwards, though the second now lies left
  // of the first.
  void theResizeRuleOfTheBoxKinds_data() {
    QTest::addColumn<int>("handle");
    QTest::addColumn<Points>("points");
    const QPointF p(50, 70);
    QTest::newRow("0 top-left") << 0 << Points{{50, 70}, {300, 200}};
    QTest::newRow("1 left") << 1 << Points{{50, 100}, {300, 200}};
    QTest::newRow("2 bottom-left") << 2 << Points{{50, 100}, {300, 70}};
    QTest::newRow("3 top") << 3 << Points{{100, 70}, {300, 200}};
    QTest::newRow("4 bottom") << 4 << Points{{100, 100}, {300, 70}};
    QTest::newRow("5 top-right") << 5 << Points{{100, 70}, {50, 200}};
    QTest::newRow("6 right") << 6 << Points{{100, 100}, {50, 200}};
    QTest::newRow("7 bottom-right") << 7 << Points{{100, 100}, {50, 70}};
    QTest::newRow("no handle") << 8 << Points{{100, 100}, {300, 200}};
  }
  void theResizeRuleOfTheBoxKinds() {
    QFETCH(int, handle);
    QFETCH(Points, points);
    StandInShape box(eRect);
    box.setPt(0, {100, 100});
    box.setPt(1, {300, 200});
    MessageLog log(*manager_);
    // Index 8 is one past the last handle: it must change no point and post no eMsgUpdate, while a
    // real handle posts exactly one.
    manager_->_resize(&box, handle, QPointF(50, 70));
    QCOMPARE(box.points(), points);
    QCOMPARE(log.count(eMsgUpdate), handle < 8 ? 1 : 0);
  }

  // The dragged corner goes from (100, 100) to (250, 260), beyond the fixed one at (200, 200). The
  // points keep their order, and getDrawRect() sorts them into a rectangle from (200, 200) with
  // width 50 and height 60. Code that needs a proper rectangle should use that and not the raw
  // points.
  void aCornerDraggedPastItsOppositeLeavesAValidBox() {
    Mouse mouse{*manager_};
    manager_->setMeasureMode(eModeRect);
    mouse.press({100, 100});
    mouse.press({200, 200});
    manager_->setMeasureMode(eModeSelect);
    paint(*manager_);
    VxShape* box = manager_->curShape();
    mouse.press({100, 100});
    mouse.move({250, 260});
    mouse.release({250, 260});
    QCOMPARE(box->points(), (Points{{250, 260}, {200, 200}}));
    QCOMPARE(box->getDrawRect(), QRectF(200, 200, 50, 60));
    paint(*manager_);
    // The point is the middle of the new top edge, so the hit shows that the outline follows the
    // sorted rectangle.
    QCOMPARE(manager_->shapeAt({225, 200}), box);
    manager_->undo();
    QCOMPARE(box->points(), (Points{{100, 100}, {200, 200}}));
  }

  // The release reports the line profile.

  void aReleaseReportsTheProfile() {
    // The profile must carry the ends as they are after the drag, on row 110. Only the last report
    // is compared, so any made earlier do not matter.
    Mouse mouse{*manager_};
    QList<QPair<QPointF, QPointF>> profiles;
    connect(manager_.get(), &VxMeasureManager::postProfileMsg, this,
            [&profiles](QPointF a, QPointF b) { profiles << qMakePair(a, b); });
    manager_->setMeasureMode(eModeLine);
    mouse.press({100, 100});
    mouse.press({200, 100});
    manager_->setMeasureMode(eModeSelect);
    mouse.drag({150, 100}, {150, 110});
    QCOMPARE(profiles.last(), qMakePair(QPointF(100, 110), QPointF(200, 110)));
  }

 private:
  // Members are destroyed in reverse order, so the manager would go before the view even without
  // cleanup(). Keep this order.
  std::unique_ptr<ImageInView> shown_;
  std::unique_ptr<TestManager> manager_;
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file,
// and the generated code has to see that definition.
NELVA_TEST_MAIN(TestVxMeasureMouse)
#include "test_vxmeasuremouse.moc"
