// The measurement-list page: one checkable row per column, the three fixed
// columns found by position whatever the texts, clicks toggling the other
// rows, and states of the wrong length ignored.
#include <QListWidget>
#include <QVector>
#include <QtTest>
#include <memory>

#include "nelva_test.h"
#include "shell/maploader.h"
#include "shell/vxoptionpanel.h"
#include "shell/vxutils.h"

namespace {

// The rectangle of an item is in viewport coordinates, so the row is scrolled into view first and
// the click goes to the viewport, not to the list. It lands in the middle of the row rather than
// on the check mark, so the tests also show that the whole row reacts.
void clickRow(VxOptionPanel& panel, int row) {
  QListWidget* list = panel.list();
  list->scrollToItem(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                    list->visualItemRect(list->item(row)).center());
}

// The detour through QVector is for its constructor taking a count and a value.
QList<bool> uniform(int count, bool state) { return QVector<bool>(count, state).toList(); }

QList<bool> allChecked() { return uniform(19, true); }

}  // namespace

class TestVxOptionPanel : public QObject {
  Q_OBJECT

 private slots:
  // Each test and each data row gets its own empty loader. One row overwrites a title, which must
  // not reach the next, and tests that want texts load them themselves.
  void init() { texts_.reset(new MapLoader); }
  void cleanup() { texts_.reset(); }

  void aFreshPageHasEveryColumnChecked() {
    texts_->init(QStringLiteral("en"), nelva::test::programFolder());
    VxOptionPanel panel(nullptr);
    QListWidget* list = panel.list();
    QCOMPARE(list->count(), 19);
    QVERIFY(list->alternatingRowColors());
    const QStringList titles = getInfoList(true);
    for (int row = 0; row < 19; ++row) {
      QCOMPARE(list->item(row)->text(), titles.at(row));
      QCOMPARE(list->item(row)->checkState(), Qt::Checked);
      // Rows 0 to 2 are the fixed columns and are disabled. The cast is needed because QCOMPARE
      // wants the same type on both sides.
      QCOMPARE(bool(list->item(row)->flags() & Qt::ItemIsEnabled), row >= 3);
      QVERIFY(!(list->item(row)->flags() & Qt::ItemIsSelectable));
    }
    QCOMPARE(list->item(1)->text(), QStringLiteral("Lock"));
    QCOMPARE(panel.getStates(), allChecked());
  }

  void clicksToggleAllButTheFixedColumns() {
    texts_->init(QStringLiteral("en"), nelva::test::programFolder());
    VxOptionPanel panel(nullptr);
    panel.show();
    // Clicks aimed at item positions need a window that is really shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The fixed rows keep their check mark because the click has no effect on them.
    for (int row : {0, 1, 2}) {
      clickRow(panel, row);
      QCOMPARE(panel.list()->item(row)->checkState(), Qt::Checked);
    }
    clickRow(panel, 3);  // "Name"
    QCOMPARE(panel.list()->item(3)->checkState(), Qt::Unchecked);
    QList<bool> expected = allChecked();
    expected[3] = false;
    QCOMPARE(panel.getStates(), expected);
    clickRow(panel, 3);
    QCOMPARE(panel.list()->item(3)->checkState(), Qt::Checked);
    // Row 18 is the last of the 19, so both ends of the changeable range, 3 and 18, are covered.
    clickRow(panel, 18);
    QCOMPARE(panel.getStates().last(), false);
  }

  // A language file that words a column like a fixed one, or leaves every
  // title empty, locks no other column.
  void textsDoNotDecideWhichColumnsAreFixed_data() {
    QTest::addColumn<bool>("nameLikeType");
    QTest::newRow("name worded like type") << true;
    QTest::newRow("no texts at all") << false;
  }
  void textsDoNotDecideWhichColumnsAreFixed() {
    QFETCH(bool, nameLikeType);
    if (nameLikeType) {
      texts_->init(QStringLiteral("en"), nelva::test::programFolder());
      // Gives row 3 the same title as the fixed row 2. A panel that looked up its fixed columns by
      // text would now lock row 3 as well.
      texts_->insert(QStringLiteral("ids_name"), texts_->value("ids_type"), false);
    }
    VxOptionPanel panel(nullptr);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Makes sure the changed title has arrived; otherwise the loop below would prove nothing.
    if (nameLikeType) QCOMPARE(panel.list()->item(3)->text(), panel.list()->item(2)->text());
    for (int row = 3; row < 19; ++row) {
      clickRow(panel, row);
      QCOMPARE(panel.list()->item(row)->checkState(), Qt::Unchecked);
    }
    clickRow(panel, 2);
    QCOMPARE(panel.list()->item(2)->checkState(), Qt::Checked);
  }

  void statesOfTheWrongLengthChangeNothing() {
    VxOptionPanel panel(nullptr);
    QList<bool> states = allChecked();
    // One row differs from the default, so a panel that fell back to all checked on a bad list
    // would be noticed.
    states[5] = false;
    panel.setStates(states);
    QCOMPARE(panel.getStates(), states);

    // One short, one too many and then none. The entries are all false, so even a partly applied
    // list would change the result.
    panel.setStates(uniform(18, false));
    QCOMPARE(panel.getStates(), states);
    panel.setStates(uniform(20, false));
    QCOMPARE(panel.getStates(), states);
    panel.setStates({});
    QCOMPARE(panel.getStates(), states);

    // Every row follows a list of the right length, the last one too.
    QList<bool> next = allChecked();
    next[18] = false;
    // Unlike a click, setStates() can also uncheck a fixed column.
    next[0] = false;
    panel.setStates(next);
    QCOMPARE(panel.getStates(), next);
    QCOMPARE(panel.list()->item(18)->checkState(), Qt::Unchecked);
  }

 private:
  std::unique_ptr<MapLoader> texts_;
};

NELVA_TEST_MAIN(TestVxOptionPanel)
#include "test_vxoptionpanel.moc"
