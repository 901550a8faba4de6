// The trigger and I/O options dialog: the fresh states, the rules of the
// line, direction and output mode, what a confirmation reads (the chosen
// line's debouncer only, line 1 keeping line 0's time, a debouncer loaded
// for the line the list kept), the I/O page removed and added again, the
// show modes with the save panel, the counter reset, and every text whole.
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>
#include <memory>

#include "nelva_test.h"
#include "panel_test_support.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxsavepanel.h"
#include "shell/vxtriggeroptiondlg.h"
#include "text_fit.h"

using namespace nelva::test;

// Puts the trigger options dialog through its use: load a record with setIOParam, work the lists
// and boxes, press OK or Cancel, and read the record back with getIOParam. Each slot gets a new
// dialog, so no choice carries over from one slot to the next. The texts must be loaded before the
// first dialog is built, because buttons and some radios are found by their captions. The lists
// and boxes are found by object name instead.
class VxTriggerOptionDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { texts.init(QStringLiteral("en"), programFolder()); }
  void init() { dialog = std::make_unique<VxTriggerOptionDlg>(nullptr); }
  void cleanup() { dialog.reset(); }

  void theFreshDialog() {
    QCOMPARE(list("line")->currentIndex(), 0);
    QVERIFY(!list("gpioMode")->isEnabled());
    QCOMPARE(control<QLabel>(*dialog, "format")->text(), MapLoader::text("ids_ioctrloc"));
    for (const char* on : {"debouncer", "triggerDelay"}) QVERIFY(box(on)->isEnabled());
    QVERIFY(list("inputActivation")->isEnabled());
    for (const char* off : {"outputInverter", "outputMode", "strobeDelayMode"})
      QVERIFY2(!list(off)->isEnabled(), off);
    for (const char* off : {"strobeDelay", "strobeDuration", "userValue"})
      QVERIFY2(!box(off)->isEnabled(), off);
    QCOMPARE(box("counterValue")->value(), 1);
    QCOMPARE(box("userValue")->maximum(), 99);
    QCOMPARE(tabs()->count(), 2);
  }

  void theLines() {
    IOParam p;
    p.debouncerTimeIso = 120;
    p.debouncerTimeG0 = 340;
    dialog->setIOParam(p);
    QCOMPARE(box("debouncer")->value(), 120);
    list("line")->setCurrentIndex(2);
    QVERIFY(list("gpioMode")->isEnabled());
    QCOMPARE(control<QLabel>(*dialog, "format")->text(), QStringLiteral("TTL"));
    QCOMPARE(list("outputInverter")->currentIndex(), 1);
    QCOMPARE(box("debouncer")->value(), 340);
    QVERIFY(box("debouncer")->isEnabled());  // GPIO0 starts as an input
    list("line")->setCurrentIndex(1);
    QVERIFY(!list("gpioMode")->isEnabled());
    QVERIFY(!box("debouncer")->isEnabled());
    QCOMPARE(box("debouncer")->value(), 0);
    QVERIFY(list("outputInverter")->isEnabled());
    QVERIFY(list("outputMode")->isEnabled());
    QCOMPARE(list("outputInverter")->currentIndex(), 0);
  }

  void theOutputModes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("strobe");
    QTest::addColumn<bool>("user");
    QTest::newRow("waiting for trigger") << 0 << false << false;
    QTest::newRow("exposure active") << 1 << false << false;
    QTest::newRow("strobe") << 2 << true << false;
    QTest::newRow("user output") << 3 << false << true;
  }
  void theOutputModes() {
    QFETCH(int, mode);
    QFETCH(bool, strobe);
    QFETCH(bool, user);
    list("line")->setCurrentIndex(1);
    // A combo box signals only when its index changes. Going to another entry first makes sure
    // that the row's mode, 0 included, arrives as a real change.
    list("outputMode")->setCurrentIndex(mode == 0 ? 1 : 0);
    list("outputMode")->setCurrentIndex(mode);
    QCOMPARE(list("strobeDelayMode")->isEnabled(), strobe);
    QCOMPARE(box("strobeDelay")->isEnabled(), strobe);
    QCOMPARE(box("strobeDuration")->isEnabled(), strobe);
    QCOMPARE(box("userValue")->isEnabled(), user);
    // Back to an input: every output control off again.
    list("line")->setCurrentIndex(0);
    QVERIFY(!list("outputMode")->isEnabled());
    QVERIFY(!box("strobeDelay")->isEnabled() && !box("userValue")->isEnabled());
  }

  void okWithLine2StoresOnlyTheGpioTime() {
    IOParam p;
    p.debouncerTimeIso = 120;
    p.debouncerTimeG0 = 340;
    p.format = 7;
    dialog->setIOParam(p);
    list("line")->setCurrentIndex(2);
    box("debouncer")->setValue(500);
    box("triggerDelay")->setValue(16);
    list("pulseSource")->setCurrentIndex(2);
    QVERIFY(pressOk());
    const IOParam read = dialog->getIOParam();
    QCOMPARE(read.lineSelect, 2);
    QCOMPARE(read.debouncerTimeG0, 500);
    QCOMPARE(read.debouncerTimeIso, 120);
    QCOMPARE(read.triggerDelay, 16);
    QCOMPARE(read.pulseSource, 2);
    QCOMPARE(read.format, 7);  // carried along
    QCOMPARE(read.outputInverter, 1);
  }

  // The line list keeps line 2 between showings: the next load shows
  // line 2's time, and an untouched OK keeps both times.
  void aLoadShowsTheKeptLinesTime() {
    list("line")->setCurrentIndex(2);
    IOParam p;
    p.debouncerTimeIso = 120;
    p.debouncerTimeG0 = 340;
    dialog->setIOParam(p);
    QCOMPARE(box("debouncer")->value(), 340);
    QVERIFY(pressOk());
    QCOMPARE(dialog->getIOParam().debouncerTimeG0, 340);
    QCOMPARE(dialog->getIOParam().debouncerTimeIso, 120);
  }

  void okWithLine1KeepsLine0sTime() {
    IOParam p;
    p.debouncerTimeIso = 120;
    dialog->setIOParam(p);
    list("line")->setCurrentIndex(1);
    QVERIFY(pressOk());
    QCOMPARE(dialog->getIOParam().lineSelect, 1);
    QCOMPARE(dialog->getIOParam().gpioMode, 0);
    QCOMPARE(dialog->getIOParam().debouncerTimeIso, 120);
  }

  // OK stores what the box shows, so an empty record comes back with a counter of 1.
  void aCounterOf0IsConfirmedAs1() {
    dialog->setIOParam(IOParam{});
    QCOMPARE(box("counterValue")->value(), 1);
    QVERIFY(pressOk());
    QCOMPARE(dialog->getIOParam().counterValue, 1);
  }

  void cancelKeepsTheRecord() {
    IOParam p;
    p.triggerDelay = 9;
    dialog->setIOParam(p);
    box("triggerDelay")->setValue(100);
    dialog->show();
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->text() == MapLoader::text("ids_cancel"))
        QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    // getIOParam returns the stored record, not the controls: the box holds 100, but without OK
    // the record keeps its 9.
    QCOMPARE(dialog->getIOParam().triggerDelay, 9);
  }

  void theIoPageComesAndGoes() {
    // Kept to prove that the very same page returns. A rebuilt page would lose the 77 entered
    // while it was away.
    QWidget* page = tabs()->widget(1);
    dialog->setIOSupp(false);
    // Removing the page twice must do no more than removing it once.
    dialog->setIOSupp(false);
    QCOMPARE(tabs()->count(), 1);
    // The box is still found through the dialog although its page is not among the tabs.
    box("triggerDelay")->setValue(77);
    dialog->setIOSupp(true);
    QCOMPARE(tabs()->count(), 2);
    QCOMPARE(tabs()->widget(1), page);
    QCOMPARE(tabs()->tabText(1), MapLoader::text("ids_ioctrl"));
    QCOMPARE(box("triggerDelay")->value(), 77);
  }

  // The page is read while it is away too.
  void theHiddenPageIsStillRead() {
    dialog->setIOSupp(false);
    box("triggerDelay")->setValue(42);
    QVERIFY(pressOk());
    QCOMPARE(dialog->getIOParam().triggerDelay, 42);
  }

  // Show mode 2 enables the save panel. Clicking the other radio, found by its caption, changes
  // the mode to 0 and greys the panel again.
  void theShowModes() {
    dialog->show();
    dialog->setTriggerShowMode(2);
    QVERIFY(dialog->savePanel()->isEnabled());
    QRadioButton* live = nullptr;
    for (QRadioButton* radio : dialog->findChildren<QRadioButton*>())
      if (radio->text() == MapLoader::text("IDD_AUTO.sv")) live = radio;
    QVERIFY(live);
    clickButton(live);
    QCOMPARE(dialog->getTriggerShowMode(), 0);
    QVERIFY(!dialog->savePanel()->isEnabled());
  }

  void theResetButtonOnlySignals() {
    dialog->show();
    QSignalSpy resets(dialog.get(), &VxTriggerOptionDlg::counterReset);
    // The button sits on the second page, which must be in front for the click to reach it.
    tabs()->setCurrentIndex(1);
    QTest::mouseClick(control<QPushButton>(*dialog, "counterReset"), Qt::LeftButton);
    QCOMPARE(resets.size(), 1);
    QVERIFY(dialog->isVisible());
  }

  void nothingIsCut() {
    dialog->setTriggerShowMode(2);
    dialog->show();
    tabs()->setCurrentIndex(0);
    QStringList cut = cutTexts(*dialog);
    // The pictures go to the working directory for a person to look at; the test does not depend
    // on them being written.
    dialog->grab().save(QStringLiteral("trigger-options.png"));
    tabs()->setCurrentIndex(1);
    list("line")->setCurrentIndex(1);
    list("outputMode")->setCurrentIndex(2);
    cut += cutTexts(*dialog);
    dialog->grab().save(QStringLiteral("trigger-options-io.png"));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
  }

 private:
  QComboBox* list(const char* name) {
    auto* found = control<QComboBox>(*dialog, name);
    // QVERIFY returns without a value, so it cannot be used in a function that returns a pointer.
    // qFatal ends the run and names the missing control.
    if (!found) qFatal("no list %s", name);
    return found;
  }
  QSpinBox* box(const char* name) {
    auto* found = control<QSpinBox>(*dialog, name);
    if (!found) qFatal("no box %s", name);
    return found;
  }
  QTabWidget* tabs() { return dialog->findChild<QTabWidget*>(); }
  // OK acts on release, as the user's click does.
  bool pressOk() {
    // The dialog has to be visible to take the click. The return value tells whether the dialog
    // closed as accepted.
    dialog->show();
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->text() == MapLoader::text("ids_ok")) QTest::mouseClick(button, Qt::LeftButton);
    return dialog->result() == QDialog::Accepted;
  }

  MapLoader texts;
  std::unique_ptr<VxTriggerOptionDlg> dialog;
};

NELVA_TEST_MAIN(VxTriggerOptionDlgTest)
#include "test_vxtriggeroptiondlg.moc"
