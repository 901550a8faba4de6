// The trigger panel on its own: the source lists of each kind of camera
// with the numbers their entries carry, the rules a source sets for the
// buttons, time boxes and frame count, the presses of the trigger buttons
// and their end, the mode switch, the trigger time split into its boxes,
// the exposure and gain controls and what they report, and every text
// whole at the dock's width.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include "nelva_test.h"
#include "panel_test_support.h"
#include "panels/vxtriggerpanel.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "text_fit.h"

using namespace nelva::test;

namespace {

QStringList entryTexts(const QComboBox& list) {
  QStringList texts;
  for (int i = 0; i < list.count(); ++i) texts << list.itemText(i);
  return texts;
}

// Reads the number stored with each entry, in list order. An entry without stored data converts to
// 0, so it would look like the source numbered 0.
QList<int> entryNumbers(const QComboBox& list) {
  QList<int> numbers;
  for (int i = 0; i < list.count(); ++i) numbers << list.itemData(i).toInt();
  return numbers;
}

// Turns text keys into the wording loaded by initTestCase(). The _data functions can use it
// because Qt Test runs initTestCase() before any of them.
QStringList textsOf(std::initializer_list<const char*> keys) {
  QStringList texts;
  for (const char* key : keys) texts << MapLoader::text(key);
  return texts;
}

// A camera's trigger parameters: source, trigger time range.
CameraParam triggerParams(int source, long long maximum) {
  // Each slot is filled in the order value, minimum, maximum, supported. The time is 20000
  // microseconds, from 10 up to the maximum the test passes in.
  CameraParam p;
  p[eParamTriggerSource] = {source, 0, 5, true};
  p[eParamTriggerExpoTime] = {20000, 10, maximum, true};
  return p;
}

}  // namespace

// Each test row gets a new panel on a shown dock. init() connects the panel's signals to lambdas
// that write them into log as short texts such as "trigger(1)", in the order they arrive. A test
// drives the widgets or the panel's setters and then compares the whole log, so an extra or
// repeated signal fails as surely as a missing one.
class VxTriggerPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { texts.init(QStringLiteral("en"), programFolder()); }
  void init() {
    dock = std::make_unique<PanelOnDock<VxTriggerPanel>>();
    dock->show();
    panel = dock->panel.get();
    source = control<QComboBox>(*panel, "triggerSource");
    single = control<QPushButton>(*panel, "single");
    loop = control<QPushButton>(*panel, "loop");
    sequence = control<QPushButton>(*panel, "sequence");
    number = control<QSpinBox>(*panel, "triggerNumber");
    // The order of these names fixes the indexes used throughout: 0 hours, 1 minutes, 2 seconds, 3
    // milliseconds, 4 microseconds.
    for (const char* name : {"hours", "minutes", "seconds", "milliseconds", "microseconds"})
      boxes << control<QSpinBox>(*panel, name);
    // A widget that is not found fails here, and Qt Test then skips the test function, so no test
    // runs with a null pointer.
    QVERIFY(source && single && loop && sequence && number && !boxes.contains(nullptr));
    // The log is a member and outlives the panel of the previous row, so it is emptied here,
    // before the connections below are made.
    log.clear();
    // These connections end when cleanup() destroys the panel. Without that, a later row would log
    // each signal more than once, as the receiver is the test object that lives through the whole
    // run.
    connect(panel, &VxCapturePanel::trigger, this,
            [this](eTriggerType t) { log << QStringLiteral("trigger(%1)").arg(t); });
    connect(panel, &VxCapturePanel::triggerSourceChange, this,
            [this](int s) { log << QStringLiteral("source(%1)").arg(s); });
    connect(panel, &VxCapturePanel::triggerTimeChange, this,
            [this](qulonglong us) { log << QStringLiteral("time(%1)").arg(us); });
    connect(panel, &VxCapturePanel::triggerNumberChange, this,
            [this](int n) { log << QStringLiteral("number(%1)").arg(n); });
    connect(panel, &VxCapturePanel::captureModeChanged, this,
            [this](bool video) { log << QStringLiteral("video(%1)").arg(video); });
    connect(panel, &VxCapturePanel::expGainValueChanged, this,
            [this](int g) { log << QStringLiteral("gain(%1)").arg(g); });
    connect(panel, &VxCapturePanel::expTgtValueChanged, this,
            [this](int t) { log << QStringLiteral("target(%1)").arg(t); });
    connect(panel, &VxCapturePanel::aexpStateChanged, this,
            [this](int s) { log << QStringLiteral("auto(%1)").arg(s); });
    connect(panel, &VxCapturePanel::expPanelHideStatusChanged, this,
            [this](int c) { log << QStringLiteral("collapse(%1)").arg(c); });
  }
  // Destroying the dock leaves the widget pointers dangling until the next init(). The list of
  // boxes has to be emptied because init() appends to it: otherwise indexes 0 to 4 would still
  // name the destroyed boxes.
  void cleanup() {
    dock.reset();
    boxes.clear();
  }

  // --- Sources -------------------------------------------------------------------------------

  void theSourceLists_data() {
    // Bit 0x80000 offers the software trigger and 0x100000 the external one. With I/O lines the
    // numbers run from 0 to 5 and software is 5; without them software is 0 and external is 1. The
    // list is enabled only when it leaves a choice.
    QTest::addColumn<uint>("flags");
    QTest::addColumn<uint>("ioLines");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("both kinds, I/O lines")
        << 0x180000u << 2u
        << textsOf({"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1", "ids_ioctrlco", "ids_ioctrlpw",
                    "ids_sw"})
        << QList<int>{0, 1, 2, 3, 4, 5} << true;
    QTest::newRow("both kinds") << 0x180000u << 0u << textsOf({"ids_sw", "ids_extrigger"})
                                << QList<int>{0, 1} << true;
    QTest::newRow("software only")
        << 0x80000u << 0u << textsOf({"ids_sw"}) << QList<int>{0} << false;
    QTest::newRow("software only, I/O lines: still number 5")
        << 0x80000u << 2u << textsOf({"ids_sw"}) << QList<int>{5} << false;
    QTest::newRow("external only")
        << 0x100000u << 0u << textsOf({"ids_extrigger"}) << QList<int>{1} << false;
  }
  void theSourceLists() {
    QFETCH(uint, flags);
    QFETCH(uint, ioLines);
    QFETCH(QStringList, entries);
    QFETCH(QList<int>, numbers);
    QFETCH(bool, enabled);
    panel->initTriggerSource(flags, ioLines);
    QCOMPARE(entryTexts(*source), entries);
    QCOMPARE(entryNumbers(*source), numbers);
    QCOMPARE(source->isEnabled(), enabled);
    // Filling a combo box moves its index from -1 to 0, but that must not be reported as a change
    // of source.
    QVERIFY(log.isEmpty());
    // The number of the software entry is the camera's software source.
    QCOMPARE(panel->isSoftware(ioLines ? 5 : 0), true);
    QCOMPARE(panel->isSoftware(ioLines ? 0 : 1), false);
  }

  // The camera's source number picks the entry that carries it.
  void theSourceIsChosenByItsNumber() {
    // With both kinds and I/O lines, index and number are the same, so 5 selects index 5. After
    // the second initTriggerSource() the only entry has number 5 at index 0, and the unlisted 3
    // must neither move the choice nor send a signal.
    panel->initTriggerSource(0x180000, 2);
    panel->setTriggerSourceValue(5, true);
    QCOMPARE(source->currentIndex(), 5);
    QCOMPARE(log, QStringList{"source(5)"});
    QVERIFY(single->isEnabled() && loop->isEnabled() && sequence->isEnabled());
    log.clear();
    panel->initTriggerSource(0x80000, 2);
    panel->setTriggerSourceValue(3, false);  // not listed: the choice stays
    QCOMPARE(source->currentIndex(), 0);
    QVERIFY(log.isEmpty());
    QVERIFY(!source->isEnabled());
  }

  // Software allows everything, the pulse generator nothing, the counter only the time boxes, and
  // the isolated input the time boxes and the frame count.
  void theSourceRules_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<bool>("timeBoxes");
    QTest::addColumn<bool>("numberBox");
    QTest::newRow("software") << 5 << true << true << true;
    QTest::newRow("pulse generator") << 4 << false << false << false;
    QTest::newRow("counter") << 3 << false << true << false;
    QTest::newRow("isolated input") << 0 << false << true << true;
  }
  void theSourceRules() {
    QFETCH(int, index);
    QFETCH(bool, buttons);
    QFETCH(bool, timeBoxes);
    QFETCH(bool, numberBox);
    panel->initTriggerSource(0x180000, 2);
    // 1000000000 microseconds are 1000 s, or 16 min 40 s. Minutes can therefore be reached and
    // hours cannot, whatever the source.
    panel->setTriggerTimeValue(20000, 1000000000);  // every unit reachable but hours
    // A combo box reports only a real change. The list stands at 0 after it is filled, so the row
    // for index 0 first moves to 1; the other rows start from 0.
    source->setCurrentIndex(index == 0 ? 1 : 0);
    log.clear();
    source->setCurrentIndex(index);
    QCOMPARE(log, QStringList{QStringLiteral("source(%1)").arg(index)});
    QCOMPARE(single->isEnabled(), buttons);
    QCOMPARE(loop->isEnabled(), buttons);
    QCOMPARE(sequence->isEnabled(), buttons);
    // Microseconds and minutes are the smallest and the largest unit within the maximum, so both
    // ends of the usable boxes are checked.
    QCOMPARE(boxes.at(4)->isEnabled(), timeBoxes);
    QCOMPARE(boxes.at(1)->isEnabled(), timeBoxes);
    QVERIFY(!boxes.at(0)->isEnabled());  // beyond the maximum
    QCOMPARE(number->isEnabled(), numberBox);
  }

  // --- Trigger buttons -----------------------------------------------------------------------

  void singlePressedTwice() {
    useSoftware();
    // The panel acts on the press and not on the finished click: the text and the signal are
    // checked before the button is released. The logged numbers are 1 for single, 2 for sequence,
    // 3 for loop and 0 for stop.
    QTest::mousePress(single, Qt::LeftButton);
    QCOMPARE(single->text(), MapLoader::text("ids_stop"));
    QCOMPARE(log, QStringList{"trigger(1)"});
    QTest::mouseRelease(single, Qt::LeftButton);
    QTest::mousePress(single, Qt::LeftButton);
    QCOMPARE(single->text(), MapLoader::text("IDD_CAMERATRIGGER.si"));
    QCOMPARE(log, (QStringList{"trigger(1)", "trigger(0)"}));
  }

  // A single press during a loop stops the loop; the loop button keeps
  // its text until the run is over.
  void singleDuringALoopStops() {
    useSoftware();
    QTest::mousePress(loop, Qt::LeftButton);
    QTest::mouseRelease(loop, Qt::LeftButton);
    // What counts is that a run is active, not which button started it. The press sends a stop
    // instead of trigger(1), and the single button never shows the stop text.
    QTest::mousePress(single, Qt::LeftButton);
    QCOMPARE(log, (QStringList{"trigger(3)", "trigger(0)"}));
    QCOMPARE(single->text(), MapLoader::text("IDD_CAMERATRIGGER.si"));
    QCOMPARE(loop->text(), MapLoader::text("ids_stop"));
    panel->triggerDone();
    QCOMPARE(loop->text(), MapLoader::text("IDD_CAMERATRIGGER.lp"));
  }

  void sequenceNeedsTheSoftwareSource() {
    panel->initTriggerSource(0x180000, 2);
    source->setCurrentIndex(1);
    // Source 1 is not the software source. The button is enabled by hand because a disabled one
    // would ignore the press, and the test would then not reach the check in the press handling
    // itself.
    sequence->setEnabled(true);
    log.clear();
    QTest::mousePress(sequence, Qt::LeftButton);
    QVERIFY(log.isEmpty());
    QCOMPARE(sequence->text(), MapLoader::text("IDD_CAMERATRIGGER.sq"));
    source->setCurrentIndex(5);
    log.clear();
    QTest::mousePress(sequence, Qt::LeftButton);
    QCOMPARE(log, QStringList{"trigger(2)"});
  }

  // triggerDone() sends the stop without asking whether a run is active, so a receiver has to
  // accept a stop it did not expect.
  void triggerDoneWhileIdleStillStops() {
    panel->triggerDone();
    QCOMPARE(log, QStringList{"trigger(0)"});
  }

  // A start the receiver refuses at once ends idle: the next press starts
  // again instead of sending a stop.
  void aStartRefusedInsideTheSignalEndsIdle() {
    useSoftware();
    bool refused = false;
    connect(panel, &VxCapturePanel::trigger, this, [&](eTriggerType t) {
      // triggerDone() itself emits trigger(0), which comes back into this lambda; the test for
      // eTriggerStop keeps that from calling it again. The refused flag limits the refusal to the
      // first start, so the second press below can go through.
      if (t != eTriggerStop && !refused) {
        refused = true;
        panel->triggerDone();
      }
    });
    QTest::mousePress(single, Qt::LeftButton);
    QCOMPARE(single->text(), MapLoader::text("IDD_CAMERATRIGGER.si"));
    QTest::mouseRelease(single, Qt::LeftButton);
    log.clear();
    QTest::mousePress(single, Qt::LeftButton);
    // Had the panel set its running state after the signal returned, it would still believe in a
    // run here, and this press would log trigger(0).
    QCOMPARE(log, QStringList{"trigger(1)"});
  }

  // --- Time, number, whole panel ------------------------------------------------------------

  void theTriggerTimeInItsBoxes_data() {
    // 3723004005 microseconds split into 1 h, 2 min, 3 s, 4 ms and 5 microseconds. The hours box
    // ends at 99, so 100 h reads back as 99 x 3600000000 = 356400000000. A box is enabled when its
    // unit fits into the maximum; a maximum of 0 disables all five but still shows the time.
    QTest::addColumn<qlonglong>("time");
    QTest::addColumn<qlonglong>("maximum");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<QList<bool>>("enabled");
    QTest::addColumn<qlonglong>("readBack");
    QTest::newRow("5 s of 5 s") << 5000000LL << 5000000LL << QList<int>{0, 0, 5, 0, 0}
                                << QList<bool>{false, false, true, true, true} << 5000000LL;
    QTest::newRow("100 h shows 99")
        << 360000000000LL << 360000000000LL << QList<int>{99, 0, 0, 0, 0}
        << QList<bool>{true, true, true, true, true} << 356400000000LL;
    QTest::newRow("every unit") << 3723004005LL << 3723004005LL << QList<int>{1, 2, 3, 4, 5}
                                << QList<bool>{true, true, true, true, true} << 3723004005LL;
    QTest::newRow("maximum 0: all disabled")
        << 1500LL << 0LL << QList<int>{0, 0, 0, 1, 500}
        << QList<bool>{false, false, false, false, false} << 1500LL;
  }
  void theTriggerTimeInItsBoxes() {
    QFETCH(qlonglong, time);
    QFETCH(qlonglong, maximum);
    QFETCH(QList<int>, shown);
    QFETCH(QList<bool>, enabled);
    QFETCH(qlonglong, readBack);
    panel->setTriggerTimeValue(static_cast<long>(time), static_cast<long>(maximum));
    for (int unit = 0; unit < 5; ++unit) {
      QCOMPARE(boxes.at(unit)->value(), shown.at(unit));
      QCOMPARE(boxes.at(unit)->isEnabled(), enabled.at(unit));
    }
    QCOMPARE(panel->getTriggerTimeValue(), readBack);
    QVERIFY(!log.isEmpty());
    // Only the last entry is compared, which leaves open how many intermediate times are reported
    // while the boxes are filled one after another.
    QCOMPARE(log.last(), QStringLiteral("time(%1)").arg(readBack));
  }

  void typingATimeReportsTheWhole() {
    panel->setTriggerTimeValue(2000000, 5000000);
    log.clear();
    // Changing one box reports the sum of all five once: 2 s and 250 ms give 2250000.
    boxes.at(3)->setValue(250);
    QCOMPARE(log, QStringList{"time(2250000)"});
  }

  void theFrameCount() {
    // The box holds 1 to 65534: 0 is raised to 1 and 70000 is cut to 65534. The setter below both
    // reports the number and, with false, locks the box.
    number->setValue(0);
    QCOMPARE(number->value(), 1);
    number->setValue(70000);
    QCOMPARE(number->value(), 65534);
    log.clear();
    panel->setTriggerNumberValue(10, false);
    QCOMPARE(log, QStringList{"number(10)"});
    QVERIFY(!number->isEnabled());
  }

  // The rows differ in one point from a change of source by hand: with an external source,
  // enableTriggerPanel() turns off single and loop but leaves sequence enabled.
  void theWholeTriggerControls_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("sourceValue");
    QTest::addColumn<bool>("singleAndLoop");
    QTest::addColumn<bool>("secondsBox");
    QTest::newRow("on, software") << true << 5 << true << true;
    QTest::newRow("on, external") << true << 0 << false << true;
    QTest::newRow("off") << false << 5 << false << false;
  }
  void theWholeTriggerControls() {
    QFETCH(bool, on);
    QFETCH(int, sourceValue);
    QFETCH(bool, singleAndLoop);
    QFETCH(bool, secondsBox);
    panel->initTriggerSource(0x180000, 2);
    // The source list has to be filled first, because the source value is looked up among its
    // entries. The maximum of 5 s keeps the minutes box off in every row, while the seconds box
    // follows the switch.
    panel->enableTriggerPanel(on, triggerParams(sourceValue, 5000000));
    QCOMPARE(single->isEnabled(), singleAndLoop);
    QCOMPARE(loop->isEnabled(), singleAndLoop);
    QCOMPARE(sequence->isEnabled(), on);
    QCOMPARE(control<QPushButton>(*panel, "option")->isEnabled(), on);
    QCOMPARE(control<QRadioButton>(*panel, "videoMode")->isEnabled(), on);
    QCOMPARE(source->isEnabled(), on);
    QCOMPARE(number->isEnabled(), on);
    QCOMPARE(boxes.at(2)->isEnabled(), secondsBox);
    QVERIFY(!boxes.at(1)->isEnabled());
  }

  void theModeSwitch() {
    useSoftware();
    auto* videoGroup = control<QGroupBox>(*panel, "videoGroup");
    auto* triggerGroup = control<QGroupBox>(*panel, "triggerGroup");
    auto* gain = control<QSlider>(*panel, "gain");
    // Automatic exposure takes over the gain slider in video mode only. It is turned on first, so
    // that the switch to trigger mode has to release the slider and the switch back has to lock it
    // again.
    panel->setAutoExp(true);
    log.clear();
    clickButton(control<QRadioButton>(*panel, "triggerMode"));
    QVERIFY(panel->isTriggerMode());
    QVERIFY(!videoGroup->isEnabled() && triggerGroup->isEnabled());
    QVERIFY(gain->isEnabled());
    QCOMPARE(log, QStringList{"video(0)"});
    clickButton(control<QRadioButton>(*panel, "videoMode"));
    QVERIFY(!panel->isTriggerMode());
    QVERIFY(videoGroup->isEnabled() && !triggerGroup->isEnabled());
    QVERIFY(!gain->isEnabled());  // automatic exposure sets it
    QCOMPARE(log, (QStringList{"video(0)", "video(1)"}));
  }

  // --- Exposure and gain ---------------------------------------------------------------------

  void theGainReportsUnlessAutomaticInVideoMode() {
    // The first call sets the range 100 to 1600. Later calls pass 0 and 0, which leaves that range
    // as it is; otherwise 150 could not be reported below.
    panel->setExpGainValue(100, 100, 1600);
    panel->setAutoExp(true);
    log.clear();
    panel->setExpGainValue(200, 0, 0);
    QVERIFY(log.isEmpty());
    panel->setVideoModeOn(false);
    log.clear();
    panel->setExpGainValue(150, 0, 0);
    QCOMPARE(log, QStringList{"gain(150)"});
  }

  void theTargetReportsUnderAutomaticExposure() {
    auto* label = control<QLabel>(*panel, "targetValue");
    // The label follows the target at any time, but the signal is sent only while automatic
    // exposure is on. The 2 in auto(2) equals Qt::Checked.
    panel->setExpTgtValue(90, 0, 0);
    QCOMPARE(label->text(), QStringLiteral("90"));
    QVERIFY(log.isEmpty());
    panel->setAutoExp(true);
    QCOMPARE(log, QStringList{"auto(2)"});
    panel->setExpTgtValue(100, 0, 0);
    QCOMPARE(log, (QStringList{"auto(2)", "target(100)"}));
    QCOMPARE(label->text(), QStringLiteral("100"));
  }

  void theExposureTimeControls() {
    auto* slider = control<QSlider>(*panel, "exposureTime");
    auto* button = control<QPushButton>(*panel, "exposureTimeButton");
    panel->enableUI(7, true);
    QVERIFY(slider->isEnabled() && !button->isEnabled());
    // timeEdit is a plain member, so enableUI() is called again for the button to take the new
    // value.
    panel->timeEdit = true;
    panel->enableUI(7, true);
    QVERIFY(button->isEnabled());
    // A step of 1, from 50 to 51, leaves the slider alone, and a step of 2, to 52, moves it.
    panel->setExpTimeValue(50, 0, 100);
    panel->setExpTimeValue(51, 0, 0);
    QCOMPARE(slider->value(), 50);  // within 1: stays
    panel->setExpTimeValue(52, 0, 0);
    QCOMPARE(slider->value(), 52);
    // The label takes microseconds: 12340 become 12.34 ms, and 61000000 become 1 min, 1 s and 0.00
    // ms.
    panel->setExpTimeLabel(12340);
    QCOMPARE(button->text(), QStringLiteral("12.34ms"));
    panel->setExpTimeLabel(61000000);
    QCOMPARE(button->text(), QStringLiteral("01m01s0.00ms"));
  }

  void theGainLabel_data() {
    // The gain comes in hundredths and is shown with one decimal, so 250 gives 2.5. The text
    // before the first call has two decimals, 1.00.
    QTest::addColumn<int>("gain");
    QTest::addColumn<QString>("text");
    QTest::newRow("250") << 250 << "2.5";
    QTest::newRow("100") << 100 << "1.0";
    QTest::newRow("1600") << 1600 << "16.0";
  }
  void theGainLabel() {
    QFETCH(int, gain);
    QFETCH(QString, text);
    QCOMPARE(control<QLabel>(*panel, "gainValue")->text(), QStringLiteral("1.00"));
    panel->setExpGainLabel(gain);
    QCOMPARE(control<QLabel>(*panel, "gainValue")->text(), text);
  }

  void collapsingReportsTheExposureCode() {
    panel->changePanelStatus();
    QCOMPARE(log, QStringList{"collapse(1)"});
  }

  void nothingIsCutAt320() {
    useSoftware();
    panel->setVideoModeOn(false);
    panel->setTriggerTimeValue(5000000, 5000000);
    const QStringList cut = cutTexts(*panel);
    // The picture goes into the working directory before the check, so it is there to look at when
    // the check fails.
    panel->grab().save(QStringLiteral("trigger-panel.png"));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
  }

 private:
  // Fills the six-entry list and picks software, which has index 5 and number 5. The log is
  // cleared last, so a test starts without the source signal this causes.
  void useSoftware() {
    panel->initTriggerSource(0x180000, 2);
    source->setCurrentIndex(5);
    log.clear();
  }

  MapLoader texts;
  // Owns the panel and its widgets. The pointers below are borrowed and valid only between init()
  // and cleanup().
  std::unique_ptr<PanelOnDock<VxTriggerPanel>> dock;
  VxTriggerPanel* panel = nullptr;
  QComboBox* source = nullptr;
  QPushButton* single = nullptr;
  QPushButton* loop = nullptr;
  QPushButton* sequence = nullptr;
  QSpinBox* number = nullptr;
  QList<QSpinBox*> boxes;
  QStringList log;
};

// The class with Q_OBJECT is declared in a .cpp file, so the output of moc has to be included
// after it for the meta-object code to be compiled.
NELVA_TEST_MAIN(VxTriggerPanelTest)
#include "test_vxtriggerpanel.moc"
