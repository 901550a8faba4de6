// The property editors: label entries and their bits, colours by red, green
// and blue, numbers and points typed in (full-width digits, text typed back
// unchanged, values that are no finite number), the lock and visibility
// buttons, what a lock disables, and when two rows are the same.
#include <QLineEdit>
#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "measure/texteditdialog.h"
#include "measure/vxmeasureeditors.h"
#include "measure/vxmeasureitem.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "shell/maploader.h"

// The data table carries tagShapeItem in a column, which addColumn() and QFETCH can do only for a
// type known to the meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(tagShapeItem)

namespace {

QStringList entryTexts(const QComboBox& box) {
  QStringList texts;
  for (int i = 0; i < box.count(); ++i) texts << box.itemText(i);
  return texts;
}

// Types into a running line edit and ends the edit with Enter.
void typeAndEnter(InfoBaseItem& item, const QString& text) {
  QLineEdit* edit = item.lineEdit();
  QVERIFY(item.isEditing());
  // Inserted as an input method commits it: full-width forms included.
  edit->selectAll();
  // insert() replaces the selection, so the old text is gone before Enter ends the edit.
  edit->insert(text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// The base that rowsAreEqual_data() copies and alters one field at a time. The start has no
// coordinate at 0, so the case that moves it to x = 0 is a real change.
tagShapeItem sampleItem() {
  tagShapeItem item;
  item.index = 3;
  item.type = eRect;
  item.name = QStringLiteral("R1");
  item.color = QColor(QStringLiteral("lime"));
  item.center = QPointF(20, 15);
  item.start = QPointF(10, 10);
  item.end = QPointF(30, 20);
  item.area = 200;
  item.length = 20;
  return item;
}

}  // namespace

class TestVxMeasureItem : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { texts_.init("en", nelva::test::programFolder()); }

  void labelEntriesFollowTheSupportedBits() {
    VxMeasureItem item(eItemLabel, nullptr);
    auto* box = qobject_cast<LabelItem*>(item.editor());
    QVERIFY(box);
    // 0x121 has three bits set, 0x100, 0x20 and 0x01, and each gets an entry after "None" and "All
    // labels". The checks below tie 0x20 to entry 3 and 0x01 to entry 4, which leaves 0x100 for
    // the combined entry 2.
    item.setLabelContent(tagShapeLabel(0x121));
    QCOMPARE(entryTexts(*box),
             (QStringList{"None", "All labels",
                          MapLoader::text("ids_sheet5") + " & " + MapLoader::text("ids_width"),
                          MapLoader::text("ids_angle"), MapLoader::text("ids_perimeter")}));
    item.setContent(tagShapeLabel(0x20));
    QCOMPARE(box->currentIndex(), 3);
    // When all supported bits are shown, the box picks "All labels" at index 1 and not one of the
    // single entries.
    item.setContent(tagShapeLabel(0x121));
    QCOMPARE(box->currentIndex(), 1);

    // The spy is attached after the content was set from code, so the one report counted comes
    // from the change of entry.
    QSignalSpy changed(&item, &VxMeasureItem::contentChanged);
    box->setCurrentIndex(4);
    QCOMPARE(changed.count(), 1);
    tagShapeLabel shown = eLabelBitNone;
    item.getContent(&shown);
    QCOMPARE(int(shown), 0x01);

    // A kind without labels, shown in the same editor: "None" alone.
    item.setLabelContent(eLabelBitNone);
    item.setContent(eLabelBitNone);
    QCOMPARE(entryTexts(*box), QStringList{"None"});
    QCOMPARE(box->currentIndex(), 0);
    // And a kind of other bits afterwards gets only its own entries.
    item.setLabelContent(tagShapeLabel(0x0A));
    // 0x0A has two bits, so four entries remain. The list has to be rebuilt and not added to, or
    // those of 0x121 would still be there.
    QCOMPARE(entryTexts(*box), (QStringList{"None", "All labels", MapLoader::text("ids_sheet5"),
                                            MapLoader::text("ids_sheet4")}));
  }

  void coloursAreMatchedByRedGreenAndBlue_data() {
    QTest::addColumn<QColor>("shown");
    QTest::addColumn<QString>("entry");
    QColor translucentLime(QStringLiteral("lime"));
    translucentLime.setAlpha(100);
    QTest::newRow("lime at another alpha") << translucentLime << "lime";
    QTest::newRow("white") << QColor(Qt::white) << "white";
    // No entry has these components, so the box falls back to red, and reading the content gives
    // red and not the colour that was set.
    QTest::newRow("outside the names") << QColor(1, 2, 3) << "red";
  }
  void coloursAreMatchedByRedGreenAndBlue() {
    QFETCH(QColor, shown);
    QFETCH(QString, entry);
    VxMeasureItem item(eItemPenColor, nullptr);
    item.setContent(shown);
    QColor read;
    item.getContent(&read);
    // The colour read back is the entry's own, so lime set with an alpha of 100 returns fully
    // opaque.
    QCOMPARE(read, QColor(entry));
    auto* box = qobject_cast<PenColorItem*>(item.editor());
    QCOMPARE(box->currentIndex(), PenColorItem::colorNames().indexOf(entry));
    // Content set from code must not count as a choice made by the user.
    QVERIFY(!box->isPicked());
  }

  void numbersTypedIn_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("number");
    QTest::addColumn<int>("reports");
    QTest::newRow("full-width") << QString::fromUtf16(u"\uff11\uff12\uff0e\uff15") << 12.5 << 1;
    QTest::newRow("plain") << "7.25" << 7.25 << 1;
    // The editor shows 10 as "10.00", so this is its own text typed back, with no report. The rows
    // below also end at 10 but do report once, so an unchanged number alone does not silence the
    // report.
    QTest::newRow("typed back unchanged") << "10.00" << 10.0 << 0;
    QTest::newRow("not a number") << "nan" << 10.0 << 1;
    QTest::newRow("infinite") << "inf" << 10.0 << 1;
    QTest::newRow("negative infinite") << "-inf" << 10.0 << 1;
    QTest::newRow("text") << "abc" << 10.0 << 1;
  }
  void numbersTypedIn() {
    QFETCH(QString, typed);
    QFETCH(double, number);
    QFETCH(int, reports);
    InfoBaseItem item(eItemNumber, nullptr);
    item.setEditable(true);
    item.setNumber(10);
    item.show();
    QSignalSpy changed(&item, &InfoBaseItem::contentDidChange);
    item.setEditState(true);
    typeAndEnter(item, typed);
    QVERIFY(!item.isEditing());
    QCOMPARE(item.number(), number);
    // After a refused entry the text has to return to the kept number, "10.00", and not stay at
    // what was typed.
    QCOMPARE(item.text(), QString::number(number, 'f', 2));
    QCOMPARE(changed.count(), reports);
  }

  void aTextIsEditedInTheTextDialog() {
    InfoBaseItem item(eItemText, nullptr);
    item.setEditable(true);
    item.setString(QStringLiteral("note"));
    QSignalSpy changed(&item, &InfoBaseItem::contentDidChange);
    nelva::test::ModalAnswers answers;
    // setEditState(true) opens the dialog and does not return before it closes, so each answer is
    // registered ahead of its call.
    auto answerWith = [&answers](const QString& text) {
      answers.act([text](QDialog& dialog) {
        auto& editor = static_cast<TextEditDialog&>(dialog);
        // This runs for each of the three dialogs and finds "note" each time, which shows that
        // neither the refused text nor the unchanged one altered the item.
        QCOMPARE(editor.getTextString(), QStringLiteral("note"));
        editor.setTextString(text);
        editor.okButton()->click();
      });
    };
    // An empty text is refused, the same text is no change.
    answerWith(QString());
    item.setEditState(true);
    answerWith(QStringLiteral("note"));
    item.setEditState(true);
    QCOMPARE(changed.count(), 0);
    answerWith(QStringLiteral("new note"));
    item.setEditState(true);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(item.string(), QStringLiteral("new note"));
    QCOMPARE(answers.dialogs(),
             (QStringList{"TextEditDialog", "TextEditDialog", "TextEditDialog"}));
  }

  void valuesShowTwoDecimalsOrNothing() {
    InfoBaseItem number(eItemNumber, nullptr);
    number.setNumber(0);
    QCOMPARE(number.text(), QStringLiteral("0.00"));
    // -1 marks a value that does not exist and shows as dashes, while 0 is a real measurement and
    // shows as 0.00. A null string is shown with the same dashes.
    number.setNumber(-1);
    QCOMPARE(number.text(), QStringLiteral("--"));
    InfoBaseItem string(eItemString, nullptr);
    string.setString(QString());
    QCOMPARE(string.text(), QStringLiteral("--"));
    string.setString(QStringLiteral(""));
    QCOMPARE(string.text(), QString());
  }

  void lockedOrReadOnlyEditorsRefuseAnEdit() {
    InfoBaseItem readOnly(eItemString, nullptr);
    readOnly.setString(QStringLiteral("R1"));
    // Editors start out read-only: without setEditable(true) the request to edit is dropped.
    readOnly.setEditState(true);
    QVERIFY(!readOnly.isEditing());
    VxMeasureItem name(eItemString, nullptr);
    name.setEditable(true);
    name.setLock(true);
    name.beginEdit(QPoint(1, 1));
    QVERIFY(!qobject_cast<InfoBaseItem*>(name.editor())->isEditing());
    // The lock and the editable flag are kept apart, so unlocking brings editing back without
    // another setEditable().
    name.setLock(false);
    name.beginEdit(QPoint(1, 1));
    QVERIFY(qobject_cast<InfoBaseItem*>(name.editor())->isEditing());
  }

  void aLockDisablesEveryButtonButTheLock_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("enabledWhileLocked");
    QTest::newRow("visible") << int(eItemVisible) << false;
    QTest::newRow("lock") << int(eItemLock) << true;
    QTest::newRow("label") << int(eItemLabel) << false;
    QTest::newRow("pen width") << int(eItemPenWidth) << false;
    QTest::newRow("colour") << int(eItemPenColor) << false;
    QTest::newRow("style") << int(eItemPenStyle) << false;
  }
  void aLockDisablesEveryButtonButTheLock() {
    QFETCH(int, kind);
    QFETCH(bool, enabledWhileLocked);
    VxMeasureItem item(eItemType(kind), nullptr);
    // Editable is switched on first so that the lock is the one thing that can disable the editor.
    item.setEditable(true);
    item.setLock(true);
    QCOMPARE(item.editor()->isEnabled(), enabledWhileLocked);
    item.setLock(false);
    QVERIFY(item.editor()->isEnabled());
  }

  void pointsShowNothingForTheOriginAndIgnoreItTyped() {
    VxMeasureItem item(eItemPoint, nullptr);
    auto* point = qobject_cast<InfoPointItem*>(item.editor());
    item.setEditable(true);
    item.show();
    // A new point is (0, 0), which is taken as no point: the x editor shows the dashes for both
    // coordinates and the y editor is hidden.
    QCOMPARE(point->xEditor()->text(), QStringLiteral("--"));
    QVERIFY(point->yEditor()->isHidden());

    item.setContent(QPointF(5, 6));
    QCOMPARE(point->xEditor()->text(), QStringLiteral("5.00"));
    QVERIFY(!point->yEditor()->isHidden());
    QSignalSpy changed(&item, &VxMeasureItem::contentChanged);
    // The left half edits x, the right half y.
    item.beginEdit(QPoint(1, 1));
    typeAndEnter(*point->xEditor(), "0");
    // A single 0 is fine, because (0, 6) is not the origin.
    QCOMPARE(point->point(), QPointF(0, 6));
    QCOMPARE(changed.count(), 1);
    item.beginEdit(QPoint(item.width() - 2, 1));
    typeAndEnter(*point->yEditor(), "0");
    QPointF read;
    item.getContent(&read);
    // A y of 0 would turn (0, 6) into the origin, so it is dropped: the point stays, the report
    // count remains 1 and the editor shows 6.00 again.
    QCOMPARE(read, QPointF(0, 6));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(point->yEditor()->text(), QStringLiteral("6.00"));
  }

  void aLockButtonClickTogglesOnceAndReportsOnce() {
    VxMeasureItem item(eItemLock, nullptr);
    auto* button = qobject_cast<LockItem*>(item.editor());
    // Taken before the first click, as the key identifies the pixmap's content and lets the icons
    // of the two states be told apart without comparing images.
    const qint64 unlockedIcon = button->icon().pixmap(16).cacheKey();
    QVERIFY(!button->icon().isNull());
    QSignalSpy changed(&item, &VxMeasureItem::contentChanged);
    button->click();
    bool locked = false;
    item.getContent(&locked);
    // If both the button and its owner toggled the state on one click, it would end up unlocked
    // again, and a doubled signal would make the count 2.
    QVERIFY(locked);
    QCOMPARE(changed.count(), 1);
    QVERIFY(button->icon().pixmap(16).cacheKey() != unlockedIcon);
    button->click();
    item.getContent(&locked);
    QVERIFY(!locked);
    QCOMPARE(changed.count(), 2);
  }

  void rowsAreEqual_data() {
    QTest::addColumn<tagShapeItem>("other");
    QTest::addColumn<bool>("equal");
    tagShapeItem item = sampleItem();
    // Each lambda is called on the spot and returns a changed copy of the sample. The index says
    // where a row stands and not what it holds, so 9 against 3 still compares equal.
    QTest::newRow("another index") << [&] {
      tagShapeItem o = item;
      o.index = 9;
      return o;
    }() << true;
    QTest::newRow("area 2e-6 apart") << [&] {
      tagShapeItem o = item;
      o.area += 2e-6;
      return o;
    }() << false;
    // Together with the case above this brackets the tolerance for the area: a difference of 5e-7
    // passes and 2e-6 does not.
    QTest::newRow("area 5e-7 apart") << [&] {
      tagShapeItem o = item;
      o.area += 5e-7;
      return o;
    }() << true;
    QTest::newRow("centre within fuzz") << [&] {
      tagShapeItem o = item;
      o.center.rx() += 1e-13;
      return o;
    }() << true;
    // For a centre at x = 20, 1e-13 passes as rounding noise while 1e-6 already counts as a move.
    QTest::newRow("centre moved") << [&] {
      tagShapeItem o = item;
      o.center.rx() += 1e-6;
      return o;
    }() << false;
    // A relative tolerance shrinks to nothing when one value is 0, so a coordinate of 0 gets a
    // case of its own.
    QTest::newRow("a point from the origin") << [&] {
      tagShapeItem o = item;
      o.start = QPointF(0, 10);
      return o;
    }() << false;
    // Alpha counts when rows are compared, unlike in the pen colour box, which matches by red,
    // green and blue.
    QTest::newRow("colour alpha") << [&] {
      tagShapeItem o = item;
      o.color.setAlpha(100);
      return o;
    }() << false;
    QTest::newRow("label") << [&] {
      tagShapeItem o = item;
      o.labelShown = 2;
      return o;
    }() << false;
  }
  void rowsAreEqual() {
    QFETCH(tagShapeItem, other);
    QFETCH(bool, equal);
    // Compared in both orders, because a tolerance scaled by one side alone could give different
    // answers.
    QCOMPARE(sampleItem() == other, equal);
    QCOMPARE(other == sampleItem(), equal);
  }

 private:
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxMeasureItem)
#include "test_vxmeasureitem.moc"
