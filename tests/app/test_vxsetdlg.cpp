// The preferences dialog and its language page: the page buttons and the
// page kept between showings, the window's frame and size, OK and Cancel on
// release, the language table's entries and codes, and every page's texts
// shown whole at the dialog's fixed size.
#include <QButtonGroup>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include "measure/vxcalibmanagerpanel.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxlangpanel.h"
#include "shell/vxoptionpanel.h"
#include "shell/vxsavepanel.h"
#include "shell/vxsetdlg.h"
#include "shell/vxshapesetpanel.h"
#include "text_fit.h"

using nelva::test::ModalAnswers;

// Each test builds its own dialog or panel on the stack, so no chosen page, language or
// calibration carries over from one test to the next. They share the texts loaded once before the
// first test, and the expected labels are the English ones.
class TestVxSetDlg : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { texts_.init(QStringLiteral("en"), nelva::test::programFolder()); }

  void eachPageButtonShowsItsPage() {
    VxSetDlg dialog(nullptr);
    QCOMPARE(dialog.pages()->count(), 5);
    // The dialog has not been shown yet, so isVisible() would be false whatever the tab bar's
    // state. isVisibleTo() asks whether the bar would appear along with the dialog.
    QVERIFY(!dialog.pages()->tabBar()->isVisibleTo(&dialog));
    QCOMPARE(dialog.pageButtons()->checkedId(), 0);
    QCOMPARE(dialog.pages()->currentWidget(), dialog.savePanel());
    // The position in this list is both the button id and the tab index; the titles below follow
    // the same order.
    const QList<QWidget*> pages = {dialog.savePanel(), dialog.langPanel(), dialog.optionPanel(),
                                   dialog.shapeSetPanel(), dialog.calibPanel()};
    const QStringList titles = {"Save", "Language", "Measurement list", "Shape defaults",
                                "Magnification"};
    // Starting from page 0, this order visits each page once and never clicks the page already
    // shown. A button that did nothing would leave the former page in place and fail.
    for (int id : {3, 1, 4, 0, 2}) {
      QAbstractButton* button = dialog.pageButtons()->button(id);
      QCOMPARE(button->text(), titles.at(id));
      QTest::mouseClick(button, Qt::LeftButton);
      QCOMPARE(dialog.pages()->currentWidget(), pages.at(id));
      QCOMPARE(dialog.pageButtons()->checkedId(), id);
    }
  }

  void thePageLastShownIsShownAgain() {
    VxSetDlg dialog(nullptr);
    ModalAnswers answers;
    // The action is registered before exec, which returns only once the dialog has closed. The
    // same dialog object is run twice, and leaving by Cancel must not reset its page.
    answers.act([](QDialog& shown) {
      auto& d = static_cast<VxSetDlg&>(shown);
      QTest::mouseClick(d.pageButtons()->button(3), Qt::LeftButton);
      QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
    });
    QCOMPARE(VxModal::exec(dialog), int(QDialog::Rejected));
    // -1 is no page index, so the comparison with 3 also fails if the second action never runs.
    int shownPage = -1;
    answers.act([&shownPage](QDialog& shown) {
      shownPage = static_cast<VxSetDlg&>(shown).pages()->currentIndex();
      shown.close();
    });
    VxModal::exec(dialog);
    QCOMPARE(shownPage, 3);
    QCOMPARE(dialog.pageButtons()->checkedId(), 3);
  }

  void aFixedFrameWithOnlyACloseButton() {
    VxSetDlg dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(dialog.minimumSize(), QSize(640, 480));
    QCOMPARE(dialog.maximumSize(), QSize(640, 480));
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    for (Qt::WindowType absent : {Qt::WindowContextHelpButtonHint, Qt::WindowMinimizeButtonHint,
                                  Qt::WindowMaximizeButtonHint})
      QVERIFY(!(flags & absent));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), QSize(640, 480));
    // geometry() is relative to the parent and settled by the layout, so the buttons are compared
    // only after the dialog is exposed. Cancel must end strictly left of where OK begins.
    QVERIFY(dialog.cancelButton()->geometry().right() < dialog.okButton()->geometry().left());
  }

  void okAndCancelActWhenReleased_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << true << int(QDialog::Accepted);
    QTest::newRow("Cancel") << false << int(QDialog::Rejected);
  }
  void okAndCancelActWhenReleased() {
    QFETCH(bool, ok);
    QFETCH(int, result);
    VxSetDlg dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy finished(&dialog, &QDialog::finished);
    QPushButton* button = ok ? dialog.okButton() : dialog.cancelButton();
    // Press and release are sent separately, where mouseClick would join them, so that the state
    // between them can be checked: no finished signal yet and the dialog still open.
    QTest::mousePress(button, Qt::LeftButton);
    QCOMPARE(finished.count(), 0);
    QVERIFY(dialog.isVisible());
    QTest::mouseRelease(button, Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), result);
  }

  void everyPageShowsItsTextsWhole() {
    VxSetDlg dialog(nullptr);
    // One calibration gives the table a row, so its cell texts are measured too and not just the
    // headers.
    dialog.calibPanel()->setCalibrations({{QStringLiteral("10X"), 2.5e6, eUnitMicrometre}});
    for (int id = 0; id < 5; ++id) {
      dialog.onButtonClicked(id);
      const QStringList cut = nelva::test::cutTexts(dialog);
      QVERIFY2(cut.isEmpty(), qPrintable(QString::number(id) + ": " + cut.join('\n')));
    }
    // Every language name can be scrolled into view.
    dialog.onButtonClicked(1);
    auto* scroll = dialog.langPanel()->findChild<QScrollArea*>();
    QVERIFY(scroll);
    QRadioButton* last = dialog.langPanel()->buttons().last();
    scroll->ensureWidgetVisible(last);
    // Pending events are handled first, so that the position read next is the one after scrolling.
    QApplication::processEvents();
    // The radio's rectangle is moved into viewport coordinates. contains() needs all of it inside,
    // so a name that is only partly scrolled into view fails.
    const QRect shown(last->mapTo(scroll->viewport(), QPoint()), last->size());
    QVERIFY(scroll->viewport()->rect().contains(shown));
  }

  // The calibration page keeps its own copy; deleting and clearing ask.
  void theCalibrationPageEditsItsOwnCopy() {
    VxCalibManagerPanel page(nullptr);
    QVERIFY(!page.clearButton()->isEnabled());
    QVERIFY(!page.deleteButton()->isEnabled());
    const QList<Calibration> stored = {{QStringLiteral("4X"), 1234.5678, eUnitMicrometre},
                                       {QStringLiteral("10X"), 2.5e6, eUnitMillimetre}};
    page.setCalibrations(stored);
    QCOMPARE(page.table()->rowCount(), 2);
    QCOMPARE(page.table()->item(0, 0)->text(), QStringLiteral("4X"));
    // The cell shows six significant digits, 1234.5678 becoming 1234.57.
    QCOMPARE(page.table()->item(0, 1)->text(), QStringLiteral("1234.57"));
    QCOMPARE(page.table()->horizontalHeaderItem(1)->text(), QStringLiteral("Resolution"));
    QVERIFY(page.clearButton()->isEnabled());

    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTableWidgetItem* first = page.table()->item(0, 0);
    // A table's items are drawn on its viewport and visualItemRect() answers in viewport
    // coordinates, so the click goes there and not to the table itself.
    QTest::mouseClick(page.table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      page.table()->visualItemRect(first).center());
    QVERIFY(page.deleteButton()->isEnabled());
    ModalAnswers answers;
    // The two answers are told apart by their effect: after 0x40 both calibrations remain, after
    // 0x80 the selected one is gone.
    answers.pressButton(0x40);
    QTest::mouseClick(page.deleteButton(), Qt::LeftButton);
    QCOMPARE(page.calibrations().size(), 2);
    QCOMPARE(answers.boxes().at(0).text, QStringLiteral("Delete the selected item?"));
    answers.pressButton(0x80);
    QTest::mouseClick(page.deleteButton(), Qt::LeftButton);
    QCOMPARE(page.calibrations().size(), 1);
    // The survivor is 10X, which shows that the clicked first row was removed and not simply the
    // last one.
    QCOMPARE(page.calibrations().at(0).magnification, QStringLiteral("10X"));
    QCOMPARE(page.table()->rowCount(), 1);

    answers.pressButton(0x40);
    QTest::mouseClick(page.clearButton(), Qt::LeftButton);
    QCOMPARE(page.table()->rowCount(), 1);
    answers.pressButton(0x80);
    QTest::mouseClick(page.clearButton(), Qt::LeftButton);
    QVERIFY(page.calibrations().isEmpty());
    QCOMPARE(page.table()->rowCount(), 0);
    // boxes() keeps every question asked so far: 0 and 1 came from the delete button, 2 and 3 from
    // the clear button.
    QCOMPARE(answers.boxes().at(3).text, QStringLiteral("Delete all items?"));

    page.setCalibrations({});
    QVERIFY(!page.clearButton()->isEnabled());
  }

  // The language page.

  void theTableInItsOrder() {
    VxLangPanel panel(nullptr);
    QCOMPARE(panel.buttons().size(), 19);
    QCOMPARE(g_langarr[0].code, "en");
    QCOMPARE(panel.buttons().at(4)->text(), QStringLiteral("German (Deutsch)"));
    QCOMPARE(panel.buttons().at(7)->text(), QString::fromUtf8("Japanese (日本語)"));
    QCOMPARE(panel.buttons().at(15)->text(), QString::fromUtf8("Thai (ไทย)"));
    QCOMPARE(panel.buttons().at(18)->text(), QString::fromUtf8("Ukrainian (Українська)"));
    // A fresh panel has no choice at all, so its language is empty until setLanguage or a click.
    for (QRadioButton* button : panel.buttons()) QVERIFY(!button->isChecked());
    QCOMPARE(panel.getLanguage(), QString());
    QVERIFY(panel.findChild<QLabel*>()->text().startsWith(QStringLiteral("A new language")));
  }

  void aClickGivesTheEntrysCode_data() {
    QTest::addColumn<int>("index");
    // Each row is named after its code, so a failure tells which language it concerns.
    for (int i = 0; i < 19; ++i) QTest::newRow(g_langarr[i].code) << i;
  }
  void aClickGivesTheEntrysCode() {
    QFETCH(int, index);
    VxLangPanel panel(nullptr);
    // Starting with an entry checked makes the click move the check. When the row's own code is
    // uk, the click lands on a checked radio, which must stay checked.
    panel.setLanguage(QStringLiteral("uk"));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QRadioButton* button = panel.buttons().at(index);
    // A radio button reacts only on its indicator and text, so the click goes near the left edge;
    // the centre of a wide button could miss both.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
    QCOMPARE(panel.getLanguage(), QString::fromLatin1(g_langarr[index].code));
    int checked = 0;
    for (QRadioButton* b : panel.buttons()) checked += b->isChecked();
    QCOMPARE(checked, 1);
  }

  void setLanguageTakesOnlyATableCode() {
    VxLangPanel panel(nullptr);
    panel.setLanguage(QStringLiteral("ptbr"));
    QVERIFY(panel.buttons().at(11)->isChecked());
    QCOMPARE(panel.getLanguage(), QStringLiteral("ptbr"));
    // Wrong case, a path, an empty text, a hyphen and a trailing space: codes are matched exactly,
    // and anything else leaves the former choice standing.
    for (const char* other : {"PT", "../x", "", "pt-br", "en "}) {
      panel.setLanguage(QString::fromLatin1(other));
      QCOMPARE(panel.getLanguage(), QStringLiteral("ptbr"));
    }
    // pt is also the beginning of ptbr, so this shows that the whole code is compared and the
    // shorter one can still be chosen.
    panel.setLanguage(QStringLiteral("pt"));
    QCOMPARE(panel.getLanguage(), QStringLiteral("pt"));
  }

 private:
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxSetDlg)
#include "test_vxsetdlg.moc"
