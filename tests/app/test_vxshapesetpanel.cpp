// The shape-defaults page and its pen editors: the 25 rows, the default
// button, an edit reaching its own entry only, loading that writes nothing
// back, and edits before anything was loaded.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

#include "measure/vxmeasureitem.h"
#include "nelva_test.h"
#include "shell/maploader.h"
#include "shell/vxshapesetpanel.h"
#include "shell/vxutils.h"

namespace {

// 25 entries with pens unlike the defaults, named so that an edit is seen
// to keep the fields it does not own.
QList<tagShapeProperty> storedProps() {
  // The index doubles as the type, so entry n belongs to row n of the panel.
  QList<tagShapeProperty> props;
  for (int type = 0; type < 25; ++type) {
    tagShapeProperty p;
    p.type = type;
    p.name = QStringLiteral("kept %1").arg(type);
    // Widths run from 1 to 8 and start over at type 8, so none equals the default 0 and none
    // exceeds the 8 at which the width editor stops.
    p.width = 1 + type % 8;
    p.style = ePenStyle(type % 5);
    // Types 21 to 24 reuse the first four names, so colours repeat and only the name field is
    // unique to each entry.
    p.color = QColor(VxMeasureItem::colorNames().at(type % 21));
    props << p;
  }
  return props;
}

// QColor equality includes the alpha channel, so a pen that differs only in opacity counts as
// changed.
bool samePen(const tagShapeProperty& a, const tagShapeProperty& b) {
  return a.type == b.type && a.name == b.name && a.width == b.width && a.style == b.style &&
         a.color == b.color;
}

// Finds the first combo box at any depth below the item. The result is null for an item without
// one, so pass only colour or style editors.
QComboBox* list(VxMeasureItem* item) { return item->findChild<QComboBox*>(); }

}  // namespace

class TestVxShapeSetPanel : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once before the other slots, so the texts are loaded before any panel is
  // built.
  void initTestCase() { texts_.init(QStringLiteral("en"), nelva::test::programFolder()); }

  void oneRowPerTypeWithRedSolidPens() {
    VxShapeSetPanel panel(nullptr);
    QTreeWidget* tree = panel.tree();
    QVERIFY(tree->isHeaderHidden());
    QCOMPARE(tree->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(tree->topLevelItemCount(), 25);
    for (int type = 0; type < 25; ++type) {
      QTreeWidgetItem* row = tree->topLevelItem(type);
      QCOMPARE(row->text(0), typeToStringFull(eShapeType(type)));
      QVERIFY(row->isExpanded());
      QCOMPARE(row->childCount(), 1);
      // The editors sit on the child item, while the top-level item carries only the title. The
      // comparison below shows that row() returns the very widget the tree displays.
      auto* editors = qobject_cast<PropTreeItem*>(tree->itemWidget(row->child(0), 0));
      QCOMPARE(editors, panel.row(type));
      QCOMPARE(editors->getWidth(), 0);
      QCOMPARE(editors->getColor(), QColor(QStringLiteral("red")));
      QCOMPARE(editors->getStyle(), ePenSolid);
    }
    QCOMPARE(tree->topLevelItem(24)->text(0), QStringLiteral("Calibration"));
    // The pens shown so far are only the editors' starting values; no entry exists until a list is
    // set or the button is clicked.
    QVERIFY(panel.props().isEmpty());
    QCOMPARE(panel.defaultButton()->text(), QStringLiteral("Default"));
    QCOMPARE(panel.findChild<QLabel*>()->text(), QStringLiteral("Default pen of each shape type"));
  }

  void theDefaultButtonGivesEveryTypeItsOwnColour() {
    VxShapeSetPanel panel(nullptr);
    // Loading named entries with other pens first makes the reset visible in each of them.
    panel.setProps(storedProps());
    QTest::mouseClick(panel.defaultButton(), Qt::LeftButton);
    QCOMPARE(panel.props().size(), 25);
    for (int type = 0; type < 25; ++type) {
      const tagShapeProperty& p = panel.props().at(type);
      QCOMPARE(p.type, type);
      // The loaded names are gone, so the button replaces whole entries and not just their pens.
      QVERIFY(p.name.isEmpty());
      QCOMPARE(p.width, 0);
      QCOMPARE(p.style, ePenSolid);
      QCOMPARE(p.color, getDefColor(eShapeType(type)));
      // The editors must follow the entries, otherwise the page would show pens that are no longer
      // stored.
      QCOMPARE(panel.row(type)->getWidth(), 0);
      QCOMPARE(panel.row(type)->getColor(), getDefColor(eShapeType(type)));
      QCOMPARE(panel.row(type)->getStyle(), ePenSolid);
    }
  }

  void anEditChangesItsOwnEntryOnly() {
    VxShapeSetPanel panel(nullptr);
    const QList<tagShapeProperty> stored = storedProps();
    panel.setProps(stored);
    QComboBox* colours = list(panel.row(3)->colorEditor());
    // Changing the index in code emits the same change signal as a choice by the user.
    colours->setCurrentIndex(VxMeasureItem::colorNames().indexOf(QStringLiteral("blue")));
    QCOMPARE(panel.props().at(3).color, QColor(QStringLiteral("blue")));
    QCOMPARE(panel.props().at(3).name, stored.at(3).name);
    QCOMPARE(panel.props().at(3).width, stored.at(3).width);
    for (int type = 0; type < 25; ++type)
      if (type != 3)
        QVERIFY2(samePen(panel.props().at(type), stored.at(type)),
                 qPrintable(QString::number(type)));

    // Entry 5 was loaded with width 1 + 5 % 8 = 6 and style 5 % 5 = 0. Two edits in a row must
    // both arrive, the second without undoing the first.
    panel.row(5)->widthEditor()->findChild<QSpinBox*>()->setValue(3);
    // The enum value serves as the index, so the style list has to keep the order of ePenStyle.
    list(panel.row(5)->styleEditor())->setCurrentIndex(ePenDashDot);
    QCOMPARE(panel.props().at(5).width, 3);
    QCOMPARE(panel.props().at(5).style, ePenDashDot);
  }

  void loadingWritesNothingBack() {
    VxShapeSetPanel panel(nullptr);
    QList<tagShapeProperty> stored = storedProps();
    // A colour the editor does not offer shows as its first, red, but the
    // entry keeps it until the row is edited.
    stored[7].color = QColor(1, 2, 3);
    // Filling the editors changes their values, which must not be taken for edits and written over
    // the entries.
    panel.setProps(stored);
    for (int type = 0; type < 25; ++type) QVERIFY(samePen(panel.props().at(type), stored.at(type)));
    QCOMPARE(panel.row(7)->getColor(), QColor(QStringLiteral("red")));
    // Row 9 was loaded with width 1 + 9 % 8 = 2 and style 9 % 5 = 4.
    QCOMPARE(panel.row(9)->getWidth(), stored.at(9).width);
    QCOMPARE(panel.row(9)->getStyle(), stored.at(9).style);
    QCOMPARE(panel.row(9)->getColor(), stored.at(9).color);
  }

  void editsBeforeAnythingIsLoadedGoNowhere() {
    VxShapeSetPanel panel(nullptr);
    panel.row(0)->widthEditor()->findChild<QSpinBox*>()->setValue(4);
    QVERIFY(panel.props().isEmpty());
    // A shorter list sets its own rows; edits beyond it go nowhere.
    QList<tagShapeProperty> few = storedProps().mid(0, 3);
    panel.setProps(few);
    // Entry 2 has width 1 + 2 % 8 = 3, while row 3 has no entry and keeps its starting 0.
    QCOMPARE(panel.row(2)->getWidth(), few.at(2).width);
    QCOMPARE(panel.row(3)->getWidth(), 0);
    panel.row(10)->widthEditor()->findChild<QSpinBox*>()->setValue(6);
    QCOMPARE(panel.props().size(), 3);
    // Entry 1 was loaded with the second colour, so index 0 is a real change and emits a signal.
    list(panel.row(1)->colorEditor())->setCurrentIndex(0);
    QCOMPARE(panel.props().at(1).color, QColor(QStringLiteral("red")));
  }

  void theRowEditorsAnnounceEachChange() {
    PropTreeItem item(2, QColor(QStringLiteral("lime")), ePenDot, nullptr);
    QCOMPARE(item.getWidth(), 2);
    QCOMPARE(item.getColor(), QColor(QStringLiteral("lime")));
    QCOMPARE(item.getStyle(), ePenDot);
    const QList<QLabel*> labels = item.findChildren<QLabel*>();
    // One label for each of the three editors.
    QCOMPARE(labels.size(), 3);
    QCOMPARE(labels.at(0)->text(), QStringLiteral("Line width"));
    QSignalSpy changed(&item, &PropTreeItem::treeItemChanged);
    // Width goes from 2 to 3 and the style from dot to dash. Each editor whose value changes
    // signals once, so one call can announce several changes.
    item.setPen(3, QColor(QStringLiteral("lime")), ePenDash);
    QCOMPARE(changed.count(), 2);  // the colour stayed
    // 9 is above the editor's range and is held at its upper end.
    item.widthEditor()->setContent(9);
    QCOMPARE(item.getWidth(), 8);
  }

  void theColourEditorMatchesOnRedGreenAndBlue() {
    VxMeasureItem colour(eItemPenColor, nullptr);
    QCOMPARE(colour.minimumWidth(), 90);
    QColor read;
    colour.getContent(&read);
    QCOMPARE(read, QColor(QStringLiteral("red")));
    QColor translucentLime(QStringLiteral("lime"));
    // The colour read back is opaque, so it comes from the editor's own list and is not the value
    // passed in.
    translucentLime.setAlpha(40);
    colour.setContent(translucentLime);
    colour.getContent(&read);
    QCOMPARE(read, QColor(QStringLiteral("lime")));
    // The editor showed lime until now, so an unknown colour selects red and does not leave the
    // previous choice standing.
    colour.setContent(QColor(1, 2, 3));
    colour.getContent(&read);
    QCOMPARE(read, QColor(QStringLiteral("red")));
    // Other kinds' values leave the output alone.
    int width = 7;
    colour.getContent(&width);
    QCOMPARE(width, 7);
  }

 private:
  // A member and not a local of initTestCase, so the loader lives through all the slots.
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxShapeSetPanel)
#include "test_vxshapesetpanel.moc"
