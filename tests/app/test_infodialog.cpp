// The property dialog: which rows it shows, what the lock box disables,
// OK without a change as a cancel, colours outside the named ones kept,
// typed points kept on the image, and the dialog a double click on a shape
// opens through the measurement manager.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/vxmeasureeditors.h"
#include "measure/vxmeasureitem.h"
#include "measure_test_support.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "shell/maploader.h"

using nelva::test::FakeAppContext;
using nelva::test::ModalAnswers;

namespace {

// Rows of the dialog's table.
enum Row { kLabel, kText, kCentre, kStart, kEnd, kDiameter, kPerimeter, kArea, kLength };

tagShapeItem lineItem() {
  tagShapeItem item;
  item.index = 0;
  item.type = eArbLine;
  item.name = QStringLiteral("L1");
  item.color = QColor(QStringLiteral("blue"));
  item.penWidth = 1;
  item.labelSupported = 0x18;
  item.labelShown = 0x08;
  item.center = QPointF(60, 10);
  item.start = QPointF(10, 10);
  item.end = QPointF(110, 10);
  item.length = 100;
  item.angle = 0;
  return item;
}

// Types into the x or y editor of a point row and ends the edit as the
// focus leaving it does (Enter would also press the dialog's OK).
void typeCoordinate(InfoDialog& dialog, int row, bool x, const QString& text) {
  auto* point = qobject_cast<InfoPointItem*>(dialog.rowEditor(row)->editor());
  QVERIFY(point);
  point->beginEdit(x);
  InfoBaseItem* editor = x ? point->xEditor() : point->yEditor();
  QVERIFY(editor->isEditing());
  editor->lineEdit()->selectAll();
  QTest::keyClicks(editor->lineEdit(), text);
  emit editor->lineEdit()->editingFinished();
}

}  // namespace

class TestInfoDialog : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { texts_.init("en", nelva::test::programFolder()); }
  void init() { nelva::test::useImage(800, 600); }

  void rowsOfAbsentValuesAreHidden() {
    InfoDialog dialog(nullptr);
    tagShapeItem item = lineItem();
    item.start = item.end = QPointF();
    item.diameter = item.perimeter = item.area = -1;
    item.length = 0;
    dialog.setShapeItem(item);
    InfoTable* table = dialog.table();
    QCOMPARE(table->rowCount(), 12);
    QList<int> shown;
    for (int row = 0; row < table->rowCount(); ++row)
      if (!table->isRowHidden(row)) shown << row;
    // Label, centre, length, angle: no text, no start or end, no diameter,
    // perimeter, area, distance or width.
    QCOMPARE(shown, (QList<int>{kLabel, kCentre, kLength, 9}));
    auto* length = qobject_cast<InfoBaseItem*>(dialog.rowEditor(kLength)->editor());
    QCOMPARE(length->text(), QStringLiteral("0.00"));
    QCOMPARE(dialog.typeLabel()->text(), typeToString(eArbLine));
    QCOMPARE(dialog.nameEdit()->text(), QStringLiteral("L1"));

    // A reused dialog shows the next item's rows.
    item = lineItem();
    item.text = QStringLiteral("note");
    dialog.setShapeItem(item);
    QVERIFY(!table->isRowHidden(kText));
    QVERIFY(!table->isRowHidden(kStart));
    QVERIFY(table->isRowHidden(kArea));
  }

  void theLockBoxDisablesAllButItself() {
    InfoDialog dialog(nullptr);
    dialog.setShapeItem(lineItem());
    dialog.show();
    dialog.lockBox()->click();
    for (QWidget* widget :
         {static_cast<QWidget*>(dialog.visibleBox()), static_cast<QWidget*>(dialog.nameEdit()),
          static_cast<QWidget*>(dialog.table()), static_cast<QWidget*>(dialog.penWidthEditor()),
          static_cast<QWidget*>(dialog.penColorEditor()),
          static_cast<QWidget*>(dialog.penStyleEditor())})
      QVERIFY2(!widget->isEnabled(), widget->metaObject()->className());
    QVERIFY(dialog.lockBox()->isEnabled());
    dialog.okButton()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    tagShapeItem expected = lineItem();
    expected.locked = true;
    QVERIFY(dialog.m_shapeItem == expected);

    // A locked shape opens locked and can be unlocked.
    dialog.setShapeItem(expected);
    QVERIFY(!dialog.nameEdit()->isEnabled());
    dialog.lockBox()->click();
    QVERIFY(dialog.nameEdit()->isEnabled());
  }

  void okWithoutAChangeIsACancel() {
    InfoDialog dialog(nullptr);
    dialog.setShapeItem(lineItem());
    dialog.show();
    dialog.okButton()->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.m_shapeItem == lineItem());
  }

  void aLabelChangeAloneIsAccepted() {
    InfoDialog dialog(nullptr);
    dialog.setShapeItem(lineItem());
    dialog.show();
    auto* labels = qobject_cast<LabelItem*>(dialog.rowEditor(kLabel)->editor());
    labels->setCurrentIndex(0);
    dialog.okButton()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.m_shapeItem.labelShown, 0);
    QCOMPARE(dialog.m_shapeItem.name, QStringLiteral("L1"));
  }

  void aColourOutsideTheNamesChangesOnlyWhenPicked() {
    InfoDialog dialog(nullptr);
    tagShapeItem item = lineItem();
    item.color = QColor(1, 2, 3);
    dialog.setShapeItem(item);
    dialog.show();
    QCOMPARE(dialog.penColorEditor()->currentIndex(), 0);
    dialog.nameEdit()->setText(QStringLiteral("renamed"));
    dialog.okButton()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.m_shapeItem.color, QColor(1, 2, 3));
    QCOMPARE(dialog.m_shapeItem.name, QStringLiteral("renamed"));

    // Picking red, the entry already shown, makes it red.
    dialog.setShapeItem(item);
    PenColorItem* colours = dialog.penColorEditor();
    emit colours->activated(0);
    dialog.okButton()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.m_shapeItem.color, QColor(QStringLiteral("red")));
  }

  void aTypedPointIsKeptOnTheImageInTheUnitOfTheValues() {
    // 2,000,000 px/m in micrometres: 0.5 um a pixel, an 800 x 600 image is
    // 400 x 300 um.
    FakeAppContext context;
    context.resolution = 2000000;
    context.unit = eUnitMicrometre;
    InfoDialog dialog(nullptr);
    tagShapeItem item = lineItem();
    item.start = QPointF(5, 5);
    dialog.setShapeItem(item);
    dialog.show();
    typeCoordinate(dialog, kStart, true, "1000");
    typeCoordinate(dialog, kStart, false, "-3");
    dialog.okButton()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.m_shapeItem.start, QPointF(400, 0));
    QCOMPARE(dialog.m_shapeItem.end, item.end);

    // Typed as (0, 0) it is no point: nothing changes.
    dialog.setShapeItem(item);
    typeCoordinate(dialog, kStart, true, "0");
    typeCoordinate(dialog, kStart, false, "0");
    dialog.okButton()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.m_shapeItem.start, QPointF(0, 5));
  }

  void aDoubleClickOnAShapeEditsItInADialogOfItsOwn() {
    FakeAppContext context;
    QWidget parent;
    context.parent = &parent;
    VxMeasureManager::setDialogs(VxMeasureManager::Dialogs{&InfoDialog::editItem});
    nelva::test::TestManager manager;
    manager.setMeasureMode(eModeSelect);
    VxShape* line = VxShapeFactory::createShape(eArbLine);
    line->setPt(0, QPointF(10, 10));
    line->setPt(1, QPointF(110, 10));
    manager.addShape(line);

    ModalAnswers answers;
    answers.act([&parent](QDialog& shown) {
      auto* dialog = qobject_cast<InfoDialog*>(&shown);
      QVERIFY(dialog);
      QCOMPARE(dialog->parentWidget(), &parent);
      typeCoordinate(*dialog, kStart, true, "20");
      dialog->okButton()->click();
    });
    nelva::test::Mouse mouse{manager};
    QVERIFY(mouse.doubleClick(QPointF(60, 10)));
    QCOMPARE(answers.dialogs(), QStringList{"InfoDialog"});
    // Only the start moved, and the dialog is gone.
    QCOMPARE(line->getPt(0), QPointF(20, 10));
    QCOMPARE(line->getPt(1), QPointF(110, 10));
    QVERIFY(parent.findChildren<InfoDialog*>().isEmpty());
    // Cancelled, nothing changes.
    answers.act([](QDialog& shown) { static_cast<InfoDialog&>(shown).cancelButton()->click(); });
    QVERIFY(mouse.doubleClick(QPointF(60, 10)));
    QCOMPARE(line->getPt(0), QPointF(20, 10));
    QCOMPARE(manager.undoStack()->count(), 2);
    VxMeasureManager::setDialogs({});
  }

 private:
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestInfoDialog)
#include "test_infodialog.moc"
