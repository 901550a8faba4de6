// The dock's small dialogs and the time-lapse dialog: the exact exposure
// time (range texts, which boxes show, the first values, the entered time
// to the microsecond, a time outside the range refused with the message),
// the count-down's ticks, and the time-lapse choices.  Dialogs run through
// the modal seam and are answered by the test as a user would.
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include "modal_answers.h"
#include "nelva_test.h"
#include "panels/vxexptimeeditdialog.h"
#include "panels/vxtimerdialog.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxautocapturedlg.h"
#include "shell/vxmodal.h"
#include "text_fit.h"

namespace {

// Searches all descendants and returns the first button whose text matches exactly, or nullptr.
// The texts come from g_ml, so the tests do not depend on the wording.
QPushButton* buttonWithText(QDialog& dialog, const QString& text) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// A failed QVERIFY leaves only this helper, not the caller: the test is marked as failed and goes
// on.
void pressOk(QDialog& dialog) {
  QPushButton* ok = buttonWithText(dialog, g_ml->value("ids_ok"));
  QVERIFY(ok);
  QTest::mouseClick(ok, Qt::LeftButton);
}

// Types a value into a box as a user would: select all, type, Tab.
void typeInto(QAbstractSpinBox* box, const QString& text) {
  box->setFocus();
  box->selectAll();
  QTest::keyClicks(box, text);
  // Turns the typed text into the box's value at once, with no Tab and no change of focus; the OK
  // handler then reads the new number.
  box->interpretText();
}

}  // namespace

// Simple checks build a dialog and read its public boxes, labels and timer. Where OK or Cancel
// matters, the test first hands ModalAnswers what to do and then calls VxModal::exec, because exec
// returns only when the dialog is finished. Times are in microseconds unless the dialog's
// milliseconds flag is set.
class TestVxExpTimeDialogs : public QObject {
  Q_OBJECT

 private slots:
  void theRangeAndTheBoxesOfAFiveSecondMaximum() {
    // Initial time, minimum and maximum: 12340 µs is the 12.34 ms expected in the box, with 0 in
    // the seconds.
    VxExpTimeEditDialog dialog(12340, 100, 5000000, false, nullptr);
    QCOMPARE(dialog.minText, QStringLiteral("0.10 ms"));
    QCOMPARE(dialog.maxText, QStringLiteral("5 s"));
    bool rangeShown = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
      rangeShown |= label->text() == QStringLiteral("[0.10 ms, 5 s]");
    QVERIFY(rangeShown);
    // isVisible() is false for every child of a dialog that is not shown, so the box checks have
    // to come after this.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A maximum of 5 s never needs minutes or hours, so those boxes are left out.
    QVERIFY(!dialog.hoursBox->isVisible());
    QVERIFY(!dialog.minutesBox->isVisible());
    QVERIFY(dialog.secondsBox->isVisible());
    QVERIFY(dialog.msBox->isVisible());
    // Side by side, each unit's name below its box.
    QCOMPARE(dialog.secondsBox->y(), dialog.msBox->y());
    QVERIFY(dialog.secondsBox->x() < dialog.msBox->x());
    QCOMPARE(dialog.msBox->value(), 12.34);
    QCOMPARE(dialog.secondsBox->value(), 0);
    QCOMPARE(dialog.msBox->width(), 100);
  }

  void anHourMaximumShowsAllFourBoxesInRows() {
    // The initial time lies above the maximum of 3600000000 and is still split as it is, not cut
    // to the range: the boxes must read 1, 2, 3 and 4.0.
    VxExpTimeEditDialog dialog(3723004005L, 100, 3600000000L, false, nullptr);
    QCOMPARE(dialog.maxText, QStringLiteral("1 h"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QAbstractSpinBox*> boxes{dialog.hoursBox, dialog.minutesBox, dialog.secondsBox,
                                         dialog.msBox};
    for (int i = 0; i < boxes.size(); ++i) {
      QVERIFY(boxes.at(i)->isVisible());
      // Each box must stand lower than the one before it, unlike the single row of the 5 s dialog.
      if (i > 0) QVERIFY(boxes.at(i)->y() > boxes.at(i - 1)->y());
    }
    // 1 h 2 min 3 s 4 ms 5 µs: the microseconds go.
    QCOMPARE(dialog.hoursBox->value(), 1);
    QCOMPARE(dialog.minutesBox->value(), 2);
    QCOMPARE(dialog.secondsBox->value(), 3);
    QCOMPARE(dialog.msBox->value(), 4.0);
  }

  void rangeTexts_data() {
    // Units that are zero are left out, so 3605 s is "1 h 5 s" with no minutes. Decimals appear
    // only for a fraction of a millisecond, and from one minute on that fraction is dropped:
    // 60000250 µs is "1 min", while 1500250 µs keeps its 500.25 ms.
    QTest::addColumn<uint>("time");
    QTest::addColumn<bool>("milliseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("sub-millisecond") << 100u << false << "0.10 ms";
    QTest::newRow("whole milliseconds") << 12000u << false << "12 ms";
    QTest::newRow("seconds with a fraction") << 1500250u << false << "1 s 500.25 ms";
    QTest::newRow("minutes") << 61500000u << false << "1 min 1 s 500 ms";
    QTest::newRow("minutes drop microseconds") << 60000250u << false << "1 min";
    QTest::newRow("hour and seconds") << 3605000000u << false << "1 h 5 s";
    QTest::newRow("milliseconds flag") << 1500u << true << "1 s 500 ms";
    QTest::newRow("nothing") << 0u << false << "0 ms";
  }
  void rangeTexts() {
    QFETCH(uint, time);
    QFETCH(bool, milliseconds);
    QFETCH(QString, text);
    // The range given here plays no part in the text; only the milliseconds flag matters to
    // getExactTime.
    VxExpTimeEditDialog dialog(1, 1, 1000, milliseconds, nullptr);
    QCOMPARE(dialog.getExactTime(time), text);
  }

  // What OK does with the boxes, through the modal seam.
  void confirming_data() {
    // `value` is what the dialog holds afterwards, even when refused: 6 s leaves 6000000. The
    // first row guards the conversion, since 2.01 * 1000 in floating point is just below 2010 and
    // cutting it off would give 2009. With the milliseconds flag 0.5 becomes 0, which is under the
    // minimum of 1.
    QTest::addColumn<bool>("milliseconds");
    QTest::addColumn<qlonglong>("initial");
    QTest::addColumn<qlonglong>("maximum");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("ms");
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("2.01 ms is 2,010 µs") << false << 10000LL << 5000000LL << 0 << "2.01" << 2010LL
                                         << true;
    QTest::newRow("unchanged 2.01 ms") << false << 2010LL << 5000000LL << 0 << "" << 2010LL << true;
    QTest::newRow("6 s over a 5 s maximum") << false << 10000LL << 5000000LL << 6 << "0"
                                            << 6000000LL << false;
    QTest::newRow("0.5 ms in milliseconds is 0") << true << 10LL << 1000LL << 0 << "0.5" << 0LL
                                                 << false;
    QTest::newRow("0.004 ms counts nothing") << false << 10000LL << 5000000LL << 1 << "0.004"
                                             << 1000000LL << true;
  }
  void confirming() {
    QFETCH(bool, milliseconds);
    QFETCH(qlonglong, initial);
    QFETCH(qlonglong, maximum);
    QFETCH(int, seconds);
    QFETCH(QString, ms);
    QFETCH(qlonglong, value);
    QFETCH(bool, accepted);
    nelva::test::ModalAnswers answers;
    VxExpTimeEditDialog dialog(static_cast<long>(initial), 1, static_cast<long>(maximum),
                               milliseconds, nullptr);
    // Only stored here; it runs once exec below has shown the dialog. The captured locals are
    // alive then, as exec has not returned.
    answers.act([&](QDialog& shown) {
      QCOMPARE(&shown, static_cast<QDialog*>(&dialog));
      // With no text to type, the boxes keep what the constructor put in, so OK has to give back
      // the initial time exactly.
      if (!ms.isEmpty()) {
        typeInto(dialog.secondsBox, QString::number(seconds));
        typeInto(dialog.msBox, ms);
      }
      pressOk(dialog);
      // Refused: the dialog is still open after the message.
      QCOMPARE(dialog.isVisible(), !accepted);
    });
    // Has to be set up before exec: the message opens inside pressOk, while the code above is
    // still waiting for the click to return.
    if (!accepted) answers.pressButton(0x80);
    const int result = VxModal::exec(dialog);
    QCOMPARE(result, accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(dialog.value, value);
    QCOMPARE(answers.boxes().size(), accepted ? 0 : 1);
    if (!accepted) {
      const QString text = answers.boxes().first().text;
      QVERIFY2(text.contains(dialog.minText) && text.contains(dialog.maxText), qPrintable(text));
      // A leftover placeholder would mean that a range text was not filled in.
      QVERIFY(!text.contains(QLatin1String("%s")));
      QCOMPARE(answers.boxes().first().codes, QList<unsigned>{0x80});
    }
  }

  void cancelKeepsTheValue() {
    nelva::test::ModalAnswers answers;
    VxExpTimeEditDialog dialog(40000, 100, 5000000, false, nullptr);
    answers.act([&](QDialog&) {
      typeInto(dialog.msBox, "10");
      QTest::mouseClick(buttonWithText(dialog, g_ml->value("ids_cancel")), Qt::LeftButton);
    });
    QCOMPARE(VxModal::exec(dialog), int(QDialog::Rejected));
    // Typing 10 changes the box but not the value: only OK takes the boxes over, so 40000 stays.
    QCOMPARE(dialog.value, 40000LL);
  }

  void theCountDownTicks() {
    VxTimerDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), g_ml->value("IDD_WAIT.t"));
    dialog.startTimer(3);
    QCOMPARE(dialog.countLabel->text(), QStringLiteral("3"));
    QVERIFY(dialog.timer->isActive());
    QCOMPARE(dialog.timer->interval(), 1000);
    QStringList shown;
    for (int tick = 0; tick < 3; ++tick) {
      // Checked before each tick: the dialog must not be accepted while seconds remain.
      QCOMPARE(dialog.result(), 0);
      // Called directly rather than waiting for the timer, so the test does not take three
      // seconds; the interval was checked above.
      dialog.onTimeout();
      shown << dialog.countLabel->text();
    }
    QCOMPARE(shown, (QStringList{"2", "1", "0"}));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.timer->isActive());
  }

  // The count is lowered first and compared afterwards, so 0 becomes -1 and must still end the
  // dialog. A test for exactly 0 would count on for ever.
  void aCountDownFromZeroEndsAtTheFirstTick() {
    VxTimerDialog dialog(nullptr);
    dialog.startTimer(0);
    QCOMPARE(dialog.countLabel->text(), QStringLiteral("0"));
    dialog.onTimeout();
    QCOMPARE(dialog.countLabel->text(), QStringLiteral("-1"));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }

  void timeLapseChoices() {
    VxAutoCaptureDlg dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), g_ml->value("IDD_AUTO.tl"));
    QVERIFY(dialog.intervalButton()->isChecked());
    QVERIFY(!dialog.everyFrameButton()->isChecked());
    QVERIFY(dialog.intervalBox()->isEnabled());
    QCOMPARE(dialog.intervalBox()->value(), 5);
    QVERIFY(dialog.countCheck()->isChecked());
    QVERIFY(dialog.countBox()->isEnabled());
    QCOMPARE(dialog.countBox()->value(), 10);
    QCOMPARE(dialog.intervalBox()->minimum(), 1);
    QCOMPARE(dialog.intervalBox()->maximum(), 3600);
    QCOMPARE(dialog.countBox()->minimum(), 1);
    QCOMPARE(dialog.countBox()->maximum(), 9999);

    // The two radio buttons exclude each other, so checking one is enough to clear the other, and
    // the interval box follows. The count has its own check box and is independent of them.
    dialog.everyFrameButton()->setChecked(true);
    QVERIFY(!dialog.intervalBox()->isEnabled());
    dialog.intervalButton()->setChecked(true);
    QVERIFY(dialog.intervalBox()->isEnabled());
    dialog.countCheck()->setChecked(false);
    QVERIFY(!dialog.countBox()->isEnabled());
  }

  // Each dialog shows its texts whole.
  void nothingIsCut() {
    // A failed check leaves only the lambda: that dialog gets no picture, but the remaining ones
    // are still examined.
    const auto check = [](QDialog& dialog, const char* shot) {
      const QStringList cut = nelva::test::cutTexts(dialog);
      QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
      QVERIFY(nelva::test::saveTestShot(dialog, QString::fromLatin1(shot)));
    };
    VxExpTimeEditDialog seconds(12340, 100, 5000000, false, nullptr);
    check(seconds, "exptime-5s");
    VxExpTimeEditDialog hours(3723004005L, 100, 3600000000L, false, nullptr);
    check(hours, "exptime-1h");
    VxTimerDialog countDown(nullptr);
    // Puts a number into the label, so that it is measured with a text in it.
    countDown.startTimer(3);
    check(countDown, "countdown");
    // The dialog lives to the end of the function; stopped, it cannot tick while the next one is
    // examined.
    countDown.timer->stop();
    VxAutoCaptureDlg timeLapse(nullptr);
    check(timeLapse, "autocapture");
  }

  void timeLapseOkAndCancel() {
    nelva::test::ModalAnswers answers;
    VxAutoCaptureDlg dialog(nullptr);
    answers.act([&](QDialog&) {
      typeInto(dialog.intervalBox(), "1");
      typeInto(dialog.countBox(), "3");
      pressOk(dialog);
    });
    QCOMPARE(VxModal::exec(dialog), int(QDialog::Accepted));
    QCOMPARE(dialog.intervalBox()->value(), 1);
    QCOMPARE(dialog.countBox()->value(), 3);
    // The same dialog is run a second time, so it needs a new answer; the first was for the first
    // run.
    answers.act([&](QDialog&) {
      QTest::mouseClick(buttonWithText(dialog, g_ml->value("ids_cancel")), Qt::LeftButton);
    });
    QCOMPARE(VxModal::exec(dialog), int(QDialog::Rejected));
    // The choices stay for the next showing.
    QCOMPARE(dialog.countBox()->value(), 3);
  }
};

// The texts must be loaded before the run, because both the button lookup and the expected titles
// go through g_ml. Declared after the settings and the application, they are destroyed before
// them.
int main(int argc, char** argv) {
  nelva::test::IsolatedSettings settings;
  QApplication app(argc, argv);
  MapLoader texts;
  texts.init("en", nelva::test::programFolder());
  TestVxExpTimeDialogs test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_vxexptimedialogs.moc"
