// The measurement list: the selection made with clicks and keys and the
// messages it posts, column states, locked rows, edits in the cells and in
// the property dialog, and rows that keep their row as index when rows are
// inserted or removed before them.
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>
#include <functional>

#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/vxmeasureeditors.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasureitem.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "shell/maploader.h"

using nelva::test::ModalAnswers;

namespace {

// Positions among the list's 19 columns, limited to those the tests touch. They must follow the
// table's column order, since cell() and cellCentre() pass them on as plain column numbers.
enum Column { kVisible = 0, kLock = 1, kName = 3, kCentre = 6, kPenWidth = 16, kPenColor = 17 };

// The geometry shifts right with the index, so rows differ in position as well as name: index 1
// runs from (11, 10) to (31, 20) around (21, 15). Width 20 and height 10 give the perimeter of 60
// and the area of 200.
tagShapeItem rectItem(int index, const QString& name) {
  tagShapeItem item;
  item.index = index;
  item.type = eRect;
  item.name = name;
  item.color = QColor(QStringLiteral("red"));
  item.labelSupported = 0x1F;
  item.labelShown = 0x02;
  item.center = QPointF(20 + index, 15);
  item.start = QPointF(10 + index, 10);
  item.end = QPointF(30 + index, 20);
  item.perimeter = 60;
  item.area = 200;
  return item;
}

// A shown list of rows R0, R1, ... recording what it posts as "msg:value".
struct List {
  // g_iMulti is global and outlives a list, so it is cleared here and again in the destructor to
  // keep one test's held key from reaching the next. The rows are added before the connection is
  // made, so posted starts without anything sent while filling.
  explicit List(int rows) {
    g_iMulti = 0;
    for (int row = 0; row < rows; ++row) list.addShapeItem(rectItem(row, QStringLiteral("R%1").arg(row)));
    QObject::connect(&list, &VxMeasureInfo::postTableMsg, [this](eMMsg msg, int value) {
      posted << QStringLiteral("%1:%2").arg(int(msg)).arg(value);
    });
    // Mouse events are aimed at cell rectangles, so the list needs a real size and has to be shown
    // before a test clicks in it.
    list.resize(1200, 400);
    list.show();
  }
  ~List() { g_iMulti = 0; }

  InfoTable* table() const { return list.table(); }
  // visualRect() answers in viewport coordinates, which is why the mouse events below go to the
  // viewport and not to the table itself.
  QPoint cellCentre(int row, int column) const {
    return table()->visualRect(table()->model()->index(row, column)).center();
  }
  // A press on the cell, reported as a click once the double-click time
  // would have passed.
  void click(int row, int column = kName) {
    QTest::mousePress(table()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(row, column));
    QTest::mouseRelease(table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                        cellCentre(row, column));
    // The running timer shows that the table holds the click back in case a second one follows.
    // Invoking the slot by name then stands in for the timeout, so the tests do not wait out the
    // double-click time.
    QVERIFY(table()->singleClickTimer()->isActive());
    QMetaObject::invokeMethod(table(), "onSingleClicked");
  }
  void doubleClick(int row, int column = kName) {
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       cellCentre(row, column));
    // A double-click has to stop the timer its first press started, or a single click would be
    // reported on top of it.
    QVERIFY(!table()->singleClickTimer()->isActive());
  }
  // The key goes to the list while the clicks inside action carry no modifier. The list therefore
  // has to remember Ctrl or Shift from the key press until the release, and the release must come
  // after the action.
  void withKey(Qt::Key key, const std::function<void()>& action) {
    QTest::keyPress(&list, key);
    action();
    QTest::keyRelease(&list, key);
  }
  // selectedRows() promises no order, so the rows are sorted. Expected values are given in
  // ascending order here, while chosenRows() keeps the order in which rows were chosen.
  QList<int> highlighted() const {
    QList<int> rows;
    for (const QModelIndex& index : table()->selectionModel()->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  QList<int> indexes() const {
    QList<int> result;
    for (const tagShapeItem& item : list.m_shapeItems) result << item.index;
    return result;
  }
  // Gives null for a row that holds no editors at the moment, which
  // rowsComingIntoViewGetTheirEditors() uses to tell which rows are filled.
  VxMeasureItem* cell(int row, int column) const { return list.cellEditor(row, column); }

  VxMeasureInfo list;
  QStringList posted;
};

// Types into the line edit of a running edit and ends it with Enter.
void typeAndEnter(InfoBaseItem* editor, const QString& text) {
  QVERIFY(editor->isEditing());
  editor->lineEdit()->selectAll();
  QTest::keyClicks(editor->lineEdit(), text);
  QTest::keyClick(editor->lineEdit(), Qt::Key_Return);
}

}  // namespace

class TestVxMeasureInfo : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { texts_.init("en", nelva::test::programFolder()); }

  void selection_data() {
    QTest::addColumn<int>("rows");
    // An action is a letter and a row, so "p1 c2" is a plain click on row 1, then a Ctrl click on
    // row 2. In the posted strings, 6 goes with a plain click, 7 with a Ctrl click, and 8 with
    // ranges, Ctrl+A and Escape.
    QTest::addColumn<QString>("actions");  // p plain, c Ctrl, s Shift click; A Ctrl+A; E Escape
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<QStringList>("posted");
    QTest::newRow("a plain click") << 3 << "p1" << QList<int>{1} << QStringList{"6:1"};
    QTest::newRow("Ctrl adds a row") << 3 << "p1 c2" << QList<int>{1, 2}
                                     << QStringList{"6:1", "7:2"};
    // Ctrl on a row already chosen takes it out again and posts the same message 7 as adding it,
    // so a receiver has to toggle.
    QTest::newRow("Ctrl on a chosen row") << 3 << "p1 c2 c1" << QList<int>{2}
                                          << QStringList{"6:1", "7:2", "7:1"};
    // With no anchor yet, a Shift click chooses and posts nothing, but it sets the anchor: in the
    // next case the click on row 0 then selects back to row 2.
    QTest::newRow("Shift without an anchor") << 3 << "s2" << QList<int>{} << QStringList{};
    QTest::newRow("Shift, then Shift") << 3 << "s2 s0" << QList<int>{0, 1, 2}
                                       << QStringList{"8:2"};
    // Message 8 packs two numbers, the anchor in the low 16 bits and the clicked row above them.
    // From 0 to 2 that is 2 << 16 = 131072, while from 2 back to 0 it is just 2.
    QTest::newRow("Shift from the anchor") << 4 << "p0 s2" << QList<int>{0, 1, 2}
                                           << QStringList{"6:0", QString("8:%1").arg(2 << 16)};
    QTest::newRow("Ctrl+A on no rows") << 0 << "A" << QList<int>{} << QStringList{"8:0"};
    // For Ctrl+A the upper half carries the row count, 3, and not the last row, 2. With no rows
    // both halves are 0, hence "8:0" in the case above.
    QTest::newRow("Ctrl+A on three rows") << 3 << "A" << QList<int>{0, 1, 2}
                                          << QStringList{QString("8:%1").arg(3 << 16)};
    QTest::newRow("Escape") << 3 << "p1 c2 E" << QList<int>{} << QStringList{"6:1", "7:2", "8:-1"};
  }
  void selection() {
    QFETCH(int, rows);
    QFETCH(QString, actions);
    QFETCH(QList<int>, chosen);
    QFETCH(QStringList, posted);
    List list(rows);
    for (const QString& action : actions.split(QLatin1Char(' '))) {
      // "A" and "E" have no digits, so toInt() gives 0 for them, and their cases do not use the
      // row.
      const int row = action.mid(1).toInt();
      switch (action.at(0).toLatin1()) {
        case 'p': list.click(row); break;
        case 'c': list.withKey(Qt::Key_Control, [&] { list.click(row); }); break;
        case 's': list.withKey(Qt::Key_Shift, [&] { list.click(row); }); break;
        case 'A': list.withKey(Qt::Key_Control, [&] { QTest::keyClick(&list.list, Qt::Key_A); }); break;
        case 'E': QTest::keyClick(&list.list, Qt::Key_Escape); break;
      }
    }
    // Read while the list is still alive, so the 0 was left by the list handling the key releases
    // and not by ~List().
    QCOMPARE(g_iMulti, 0);
    QCOMPARE(list.list.chosenRows(), chosen);
    QCOMPARE(list.posted, posted);
    if (!chosen.isEmpty()) QCOMPARE(list.highlighted(), chosen);
  }

  void aSelectionFromTheImageShowsWithoutAMessage() {
    List list(4);
    // This call selects from code, as opposed to a click, so posted must stay empty to the end of
    // the test. With false as the second argument row 0 joins row 2, and the order of choosing is
    // kept as {2, 0}.
    list.list.choseShapeItem(2, true);
    QCOMPARE(list.list.chosenRows(), QList<int>{2});
    QCOMPARE(list.highlighted(), QList<int>{2});
    list.list.choseShapeItem(0, false);
    QCOMPARE(list.list.chosenRows(), (QList<int>{2, 0}));
    QCOMPARE(list.highlighted(), (QList<int>{0, 2}));
    // Rows -1 and 9 lie outside the four rows. They are ignored even with true, and the selection
    // stays as it was.
    list.list.choseShapeItem(-1, true);
    list.list.choseShapeItem(9, true);
    QCOMPARE(list.list.chosenRows(), (QList<int>{2, 0}));
    QVERIFY(list.posted.isEmpty());
  }

  void columnStatesNeedOneFlagPerColumn() {
    List list(1);
    QList<bool> states;
    for (int column = 0; column < 19; ++column) states << (column % 3 != 0);
    // Flag 0 is false, since 0 % 3 is 0, so column 0 would be hidden if these 18 flags were
    // applied. That it still shows proves that the short list was refused as a whole.
    list.list.setShapeItemStates(states.mid(0, 18));
    QVERIFY(!list.table()->isColumnHidden(0));
    list.list.setShapeItemStates(states);
    for (int column = 0; column < 19; ++column)
      QCOMPARE(list.table()->isColumnHidden(column), !states.at(column));
    QCOMPARE(list.list.shapeItemStates(), states);
  }

  void aLockedRowCanBeUnlockedFromItsLockButton() {
    List list(0);
    tagShapeItem item = rectItem(0, QStringLiteral("R0"));
    item.locked = true;
    list.list.addShapeItem(item);
    QVERIFY(list.cell(0, kLock)->editor()->isEnabled());
    QVERIFY(!list.cell(0, kVisible)->editor()->isEnabled());
    QVERIFY(!list.cell(0, kPenWidth)->editor()->isEnabled());
    // A locked name refuses an edit.
    list.click(0);
    // The first click makes the row current. On an unlocked row this second one would start the
    // edit, as editsInTheCellsPostOnlyChanges() relies on.
    list.click(0);
    QVERIFY(!qobject_cast<InfoBaseItem*>(list.cell(0, kName)->editor())->isEditing());

    qobject_cast<QPushButton*>(list.cell(0, kLock)->editor())->click();
    // Unlocking is posted like any other edit of the row, as message 1 with the row number, and
    // the other editors are enabled again without the row being rebuilt.
    QCOMPARE(list.posted.last(), QStringLiteral("1:0"));
    QVERIFY(!list.list.getShapeItem(0).locked);
    QVERIFY(list.cell(0, kVisible)->editor()->isEnabled());
  }

  void editsInTheCellsPostOnlyChanges() {
    List list(2);
    list.click(1);
    list.click(1);  // the current row: starts the edit
    auto* name = qobject_cast<InfoBaseItem*>(list.cell(1, kName)->editor());
    typeAndEnter(name, QStringLiteral("R1"));
    // Both entries come from the two clicks, as a click on the current row posts its selection
    // again. Typing the old name back adds nothing.
    QCOMPARE(list.posted, (QStringList{"6:1", "6:1"}));
    list.click(1);
    typeAndEnter(name, QStringLiteral("a,b"));
    // The third 6:1 is the click that reopened the edit, and 1:1 is the changed name.
    QCOMPARE(list.posted, (QStringList{"6:1", "6:1", "6:1", "1:1"}));
    QCOMPARE(list.list.getShapeItem(1).name, QStringLiteral("a,b"));
    QCOMPARE(list.list.getShapeItem(0).name, QStringLiteral("R0"));

    // The pen width, and a typed point kept on the image.
    list.posted.clear();
    qobject_cast<QSpinBox*>(list.cell(1, kPenWidth)->editor())->setValue(3);
    QCOMPARE(list.posted, QStringList{"1:1"});
    QCOMPARE(list.list.getShapeItem(1).penWidth, 3);
    // Setting the colour already shown changes nothing.
    qobject_cast<QComboBox*>(list.cell(1, kPenColor)->editor())->setCurrentIndex(0);
    QCOMPARE(list.posted, QStringList{"1:1"});
  }

  void aTypedPointIsClampedAndTheOriginIgnored() {
    // These statics bound a typed point, so they are set before the edits: x may reach 100 and y
    // 50.
    VxShape::m_fW = 100;
    VxShape::m_fH = 50;
    List list(1);
    auto* centre = qobject_cast<InfoPointItem*>(list.cell(0, kCentre)->editor());
    centre->beginEdit(true);
    typeAndEnter(centre->xEditor(), "500");
    QCOMPARE(list.posted, QStringList{"1:0"});
    // 500 is cut to the image width of 100 and y keeps its 15. The clamped point is what gets
    // stored and reported.
    QCOMPARE(list.list.getShapeItem(0).center, QPointF(100, 15));
    centre->beginEdit(true);
    typeAndEnter(centre->xEditor(), "0");
    centre->beginEdit(false);
    typeAndEnter(centre->yEditor(), "0");
    // The x of 0 was taken, giving (0, 15). The y of 0 would then have made (0, 0), which is
    // ignored, so the point keeps its last value.
    QCOMPARE(list.list.getShapeItem(0).center, QPointF(0, 15));
  }

  void theDialogEditsTheRowDoubleClicked() {
    List list(3);
    ModalAnswers answers;
    // OK without a change: the row alone is selected, nothing more.
    answers.act([](QDialog& dialog) { static_cast<InfoDialog&>(dialog).okButton()->click(); });
    list.doubleClick(1);
    // The double-click selects the row once although it contains two presses, and OK without a
    // change adds no message 1.
    QCOMPARE(list.posted, QStringList{"6:1"});
    answers.act([](QDialog& dialog) {
      auto& info = static_cast<InfoDialog&>(dialog);
      info.nameEdit()->setText(QStringLiteral("edited"));
      info.okButton()->click();
    });
    list.doubleClick(2);
    QCOMPARE(list.posted, (QStringList{"6:1", "6:2", "1:2"}));
    QCOMPARE(list.list.getShapeItem(2).name, QStringLiteral("edited"));
    QCOMPARE(answers.dialogs(), (QStringList{"InfoDialog", "InfoDialog"}));
  }

  void rowsComingIntoViewGetTheirEditors() {
    List list(200);
    list.list.resize(1200, 200);
    QApplication::processEvents();  // the refill's scroll to the bottom
    // Being scrolled to the bottom, row 199 has its editors and row 0 has none.
    QVERIFY(list.cell(199, kName));
    QCOMPARE(qobject_cast<InfoBaseItem*>(list.cell(199, kName)->editor())->text(),
             QStringLiteral("R199"));
    QVERIFY(!list.cell(0, kName));
    // Only the rows about the view hold editors.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Editors given up with deleteLater() remain children of the viewport until their deferred
    // deletion is delivered, so that is flushed first or they would be counted too. Editors in all
    // 200 rows would make 3800, well over the bound of 380.
    const int editors = list.table()->viewport()->findChildren<VxMeasureItem*>(
        QString(), Qt::FindDirectChildrenOnly).size();
    QVERIFY2(editors <= 19 * 20, qPrintable(QString::number(editors)));
    // The current row keeps its editors out of view.
    list.click(198);
    // Row 198 is current after the click and keeps its editors after the scroll, whereas row 100,
    // neither current nor near the top, has none.
    list.table()->scrollToTop();
    QVERIFY(list.cell(0, kName));
    QVERIFY(list.cell(198, kName));
    QVERIFY(!list.cell(100, kName));
    // A row rewritten out of view shows its new values once in view.
    tagShapeItem row = list.list.getShapeItem(120);
    row.name = QStringLiteral("renamed");
    // Row 120 is away from the view at this point, so the new name goes into the stored item, and
    // the editors have to read it from there when scrollTo() brings the row in.
    list.list.updateShapeItem(row);
    list.table()->scrollTo(list.table()->model()->index(120, kName));
    QCOMPARE(qobject_cast<InfoBaseItem*>(list.cell(120, kName)->editor())->text(),
             QStringLiteral("renamed"));
  }

  void rowsKeepTheirRowAsIndex() {
    List list(3);
    // R2 moves up to row 1 and its index has to change from 2 to 1. With the old index, the
    // dialog's edit below would aim past the end of the two remaining rows.
    list.list.rmShapeItem(1);
    QCOMPARE(list.indexes(), (QList<int>{0, 1}));
    QCOMPARE(list.list.getShapeItem(1).name, QStringLiteral("R2"));
    // The dialog's edit of row 1 is row 1's, and nothing is written beyond.
    ModalAnswers answers;
    answers.act([](QDialog& dialog) {
      auto& info = static_cast<InfoDialog&>(dialog);
      info.nameEdit()->setText(QStringLiteral("R2 edited"));
      info.okButton()->click();
    });
    list.doubleClick(1);
    QCOMPARE(list.posted.last(), QStringLiteral("1:1"));
    QCOMPARE(list.list.getShapeItem(1).name, QStringLiteral("R2 edited"));
    QCOMPARE(list.list.shapeItemCount(), 2);

    // Put back in the middle (an undone removal).
    list.list.addShapeItem(rectItem(1, QStringLiteral("R1")));
    QCOMPARE(list.indexes(), (QList<int>{0, 1, 2}));
    QCOMPARE(list.list.getShapeItem(2).name, QStringLiteral("R2 edited"));
    // Rewrites go by index, outside the list to nothing.
    tagShapeItem outside = rectItem(7, QStringLiteral("far"));
    list.list.updateShapeItem(outside);
    QCOMPARE(list.list.shapeItemCount(), 3);
    // Asking for a row outside the list yields a default item, with a null name, an invalid colour
    // and an area of 0, so callers can tell it from a real row.
    QVERIFY(list.list.getShapeItem(7).name.isNull());
    QVERIFY(!list.list.getShapeItem(7).color.isValid());
    QCOMPARE(list.list.getShapeItem(-1).area, 0.0);
    // -1 removes all rows at once, unlike choseShapeItem(), where it does nothing.
    list.list.rmShapeItem(-1);
    QCOMPARE(list.table()->rowCount(), 0);
  }

 private:
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxMeasureInfo)
#include "test_vxmeasureinfo.moc"
