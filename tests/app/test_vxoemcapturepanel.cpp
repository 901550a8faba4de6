// The OEM capture panel on its own: its controls and stored settings, the
// checks of the start button, the run state, the focus and light-source
// rules and the watermark text, with a camera double on a dock for the
// temperature.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "camera_test_support.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "panel_test_support.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxoemcapturepanel_morla.h"
#include "shell/main.h"
#include "shell/maploader.h"

using namespace nelva::test;
using Panel = VxOemCapturePanel_MORLA;
using KeyValue = QPair<QString, int>;

namespace {

// A camera with a temperature.
class WarmCamera : public VxCamera {
 public:
  // 23.5 has an exact binary form, so the text with two decimals is exactly "23.50" and
  // theWatermarkText() can compare it without rounding.
  float getTemp() const override { return 23.5f; }
};

// The order is a contract with theTenKeysRoundTrip(): its expected values run parallel to this
// list, and the first three entries are read as booleans.
const char* const kKeys[] = {"OemCaptureWatermarkDate", "OemCaptureWatermarkTime",
                             "OemCaptureWatermarkTemp", "OemCaptureTime",
                             "OemCaptureNumber",        "OemCaptureTotalTime",
                             "OemCaptureLightComp",     "OemCaptureMode",
                             "OemCaptureLight",         "OemCaptureLightVal"};

}  // namespace

// A test builds its panel with make(), usually after storing the settings it wants read, and drops
// it with oem.reset() when it needs the values written back. QtTest runs init() and cleanup()
// around each data row too, so no row sees the settings or the panel of another.
class VxOemCapturePanelTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { texts_.init("en", nelva::test::programFolder()); }
  // Not part of cleanup(), which would drop the dock after each row and defeat its sharing in
  // theWatermarkText().
  void cleanupTestCase() { dock_.reset(); }
  // Also removes what the previous panel stored when cleanup() destroyed it, so a panel starts
  // from its defaults unless the test writes keys first.
  void init() { applicationSettings().clear(); }
  void cleanup() { oem.reset(); }

  void aFreshPanel() {
    make();
    Panel& p = panel();
    QCOMPARE(p.iconPath, QStringLiteral(":/images/res.png"));
    QCOMPARE(p.title, g_ml->value("ids_capres"));
    // The interval is given in seconds: 5 minutes and 0 seconds make 5 * 60 + 0 = 300.
    QCOMPARE(p.getCapTime(), 300);
    QCOMPARE(p.intervalMinutes->value(), 5);
    QCOMPARE(p.intervalSeconds->value(), 0);
    QCOMPARE(p.intervalSeconds->maximum(), 60);
    QCOMPARE(p.intervalMinutes->maximum(), 999);
    QCOMPARE(p.countSpin->value(), 10);
    QCOMPARE(p.countSpin->minimum(), 1);
    QCOMPARE(p.countSpin->maximum(), 9999);
    QCOMPARE(p.totalHours->value(), 24);
    QCOMPARE(p.totalHours->maximum(), 199);
    QCOMPARE(p.totalMinutes->value(), 0);
    QCOMPARE(p.lightCompSpin->value(), 3);
    QCOMPARE(p.lightCompSpin->maximum(), 3600);
    QVERIFY(p.continuousRadio->isChecked());
    QCOMPARE(p.capMode(), 0);
    // Continuous capture needs neither a count nor a total time, so the fields of the other two
    // modes are locked.
    QVERIFY(!p.countSpin->isEnabled() && !p.totalHours->isEnabled());
    QVERIFY(!p.lightCompBox->isChecked() && !p.lightCompSpin->isEnabled());
    QCOMPARE(p.capButton->text(), g_ml->value("ids_strtdspz"));
    QCOMPARE(p.capButton->height(), ICONBUTTONHEIGHT);
    QCOMPARE(p.coarseAdd->size(), QSize(28, 28));
    QCOMPARE(p.lightValueLabel->text(), QStringLiteral("0"));
    QVERIFY(!QIcon(QStringLiteral(":/images/morlastart.svg")).isNull());
    QVERIFY(!QIcon(QStringLiteral(":/images/morlastop.svg")).isNull());
    QVERIFY(saveTestShot(p, QStringLiteral("oem-panel")));
  }

  void storedValuesFillTheControls() {
    {
      // The inner block ends the settings object, and with it writes any pending change, before
      // the panel reads the keys.
      QSettings s = applicationSettings();
      // 90061 s is 25 * 3600 + 1 * 60 + 1: the controls show 25 hours and 1 minute, and the odd
      // second has no field to go to. The interval of 125 s splits into 2 minutes and 5 seconds.
      s.setValue("OemCaptureTotalTime", 90061);
      s.setValue("OemCaptureTime", 125);
      s.setValue("OemCaptureMode", 2);
      s.setValue("OemCaptureLight", 1);
      s.setValue("OemCaptureLightComp", 9);
      s.setValue("OemCaptureWatermarkTime", true);
    }
    make();
    Panel& p = panel();
    QCOMPARE(p.totalHours->value(), 25);
    QCOMPARE(p.totalMinutes->value(), 1);
    QCOMPARE(p.intervalMinutes->value(), 2);
    QCOMPARE(p.intervalSeconds->value(), 5);
    QVERIFY(p.totalRadio->isChecked());
    // Mode 2 is the total-time mode, so its fields are open and the count stays locked.
    QVERIFY(p.totalHours->isEnabled() && !p.countSpin->isEnabled());
    QVERIFY(p.lightCompBox->isChecked() && p.lightCompSpin->isEnabled());
    QVERIFY(p.timeBox->isChecked() && !p.dateBox->isChecked());
  }

  void aStoredModeOutsideTheThreeIsContinuous() {
    applicationSettings().setValue("OemCaptureMode", 7);
    make();
    QVERIFY(panel().continuousRadio->isChecked());
    QCOMPARE(panel().capMode(), 0);
    // The panel writes its settings by the time it is gone, so the stored 7 is replaced by the
    // mode really in use.
    oem.reset();
    QCOMPARE(applicationSettings().value("OemCaptureMode").toInt(), 0);
  }

  // Sets the controls to values other than their defaults, checks the raw keys after the panel is
  // destroyed, then builds a second panel from them. The time box is left off on purpose, so that
  // swapped watermark keys would show.
  void theTenKeysRoundTrip() {
    make();
    Panel& p = panel();
    p.dateBox->setChecked(true);
    p.tempBox->setChecked(true);
    p.intervalMinutes->setValue(3);
    p.intervalSeconds->setValue(7);
    p.countSpin->setValue(42);
    p.totalHours->setValue(2);
    p.totalMinutes->setValue(30);
    p.lightCompSpin->setValue(11);
    p.lightCompBox->setChecked(true);
    p.setCapMode(1);
    // No light value is stored yet, so the panel takes over 60 and later stores it as the last of
    // the ten.
    p.setLightSourceValue(60, 0, 100);
    oem.reset();
    QSettings s = applicationSettings();
    // The interval is 3 * 60 + 7 = 187 and the total time 2 * 3600 + 30 * 60 = 9000. The total is
    // stored although mode 1 counts captures: the keys hold what the controls show, not what the
    // getters return for the current mode.
    const QList<int> expected = {1, 0, 1, 187, 42, 9000, 11, 1, 1, 60};
    for (int i = 0; i < 10; ++i) {
      const QVariant value = s.value(kKeys[i]);
      // The three watermark keys are booleans.
      const int read = i < 3 ? int(value.toBool()) : value.toInt();
      // Comparing pairs keeps the key beside its value, so a mismatch in the loop can be traced to
      // its key.
      QCOMPARE(KeyValue(kKeys[i], read), KeyValue(kKeys[i], expected[i]));
    }
    // init() does not run in between, so this panel reads what the first one wrote.
    make();
    Panel& again = panel();
    QVERIFY(again.dateBox->isChecked() && !again.timeBox->isChecked() && again.tempBox->isChecked());
    QCOMPARE(again.getCapTime(), 187);
    QCOMPARE(again.getCapNum(), 42);
    QCOMPARE(again.getLightCompTime(), 11);
    QVERIFY(again.countRadio->isChecked());
  }

  // Count and total time are set once and then stay; only the mode changes. Each getter must give
  // its value in its own mode and 0 in the others, with 1 * 3600 + 2 * 60 = 3720 for the total.
  void theValuesPerMode() {
    make();
    Panel& p = panel();
    p.countSpin->setValue(5);
    p.totalHours->setValue(1);
    p.totalMinutes->setValue(2);
    struct Row {
      QRadioButton* radio;
      int num, total;
    };
    for (const Row& row : {Row{p.continuousRadio, 0, 0}, Row{p.countRadio, 5, 0},
                           Row{p.totalRadio, 0, 3720}}) {
      clickButton(row.radio);
      QCOMPARE(p.getCapNum(), row.num);
      QCOMPARE(p.getCapTotalTime(), row.total);
    }
    // The spin box already reads 3, but the compensation time counts only while its check box is
    // on.
    QCOMPARE(p.getLightCompTime(), 0);
    clickButton(p.lightCompBox);
    QVERIFY(p.lightCompSpin->isEnabled());
    QCOMPARE(p.getLightCompTime(), 3);
  }

  // The rows fix the order of the checks as well as their limits. A zero interval is reported
  // before a zero total time, and in mode 2 the light time is not compared at all: 5 s with 3 s of
  // light passes there and fails in mode 0. With 3 s of light, 6 s is still refused and 7 s
  // accepted, so being longer than the light time is not enough. An empty message marks a row that
  // must start.
  void theStartButtonChecksTheSettings_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("light");
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("totalMinutes");
    QTest::addColumn<QString>("message");
    QTest::newRow("no interval") << 0 << 0 << 0 << false << 1 << 0 << "ids_capspanerr";
    QTest::newRow("5 s, light 3 s") << 0 << 5 << 0 << true << 1 << 0 << "ids_capstless";
    QTest::newRow("6 s, light 3 s") << 0 << 6 << 1 << true << 1 << 0 << "ids_capstless";
    QTest::newRow("7 s, light 3 s") << 0 << 7 << 0 << true << 1 << 0 << "";
    QTest::newRow("no total time") << 0 << 5 << 2 << true << 0 << 0 << "ids_captterr";
    QTest::newRow("total time skips the light check") << 0 << 5 << 2 << true << 0 << 1 << "";
    QTest::newRow("interval first") << 0 << 0 << 2 << false << 0 << 0 << "ids_capspanerr";
  }
  void theStartButtonChecksTheSettings() {
    QFETCH(int, minutes);
    QFETCH(int, seconds);
    QFETCH(int, mode);
    QFETCH(bool, light);
    QFETCH(int, hours);
    QFETCH(int, totalMinutes);
    QFETCH(QString, message);
    make();
    Panel& p = panel();
    p.intervalMinutes->setValue(minutes);
    p.intervalSeconds->setValue(seconds);
    p.setCapMode(mode);
    p.lightCompBox->setChecked(light);
    p.totalHours->setValue(hours);
    p.totalMinutes->setValue(totalMinutes);
    ModalAnswers answers;
    // The answer has to be prepared before the click, because a modal box opened by the click
    // would wait for one. The same code is checked below as the only one the box lists.
    answers.pressButton(0x80);
    QSignalSpy started(&p, &VxCapturePanel::startCapture);
    clickButton(p.capButton);
    if (message.isEmpty()) {
      QCOMPARE(answers.boxes().size(), 0);
      QCOMPARE(started.size(), 1);
      QCOMPARE(started.at(0).at(0).toBool(), true);
      QVERIFY(p.isRunning());
      QCOMPARE(p.capButton->text(), g_ml->value("ids_stopdspz"));
    } else {
      QCOMPARE(answers.boxes().size(), 1);
      QCOMPARE(answers.boxes().at(0).text, g_ml->value(message.toLatin1().constData()));
      QCOMPARE(answers.boxes().at(0).codes, QList<unsigned>{0x80});
      // A refused start must leave no trace: neither a signal nor a changed run state.
      QCOMPARE(started.size(), 0);
      QVERIFY(!p.isRunning());
    }
  }

  void runningDisablesTheTimedCaptureControls() {
    make();
    Panel& p = panel();
    // In mode 1 the count field is normally open, so finding it disabled below is due to the run
    // and not to the mode.
    p.setCapMode(1);
    QSignalSpy started(&p, &VxCapturePanel::startCapture);
    clickButton(p.capButton);
    QVERIFY(p.isRunning());
    // The list type is spelled out because the pointers have different classes, from which no
    // common element type can be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{
             p.coarseAdd, p.focusSlider, p.lightSlider, p.intervalMinutes, p.countRadio,
             p.countSpin, p.totalRadio, p.lightCompBox, p.dateBox})
      QVERIFY2(!w->isEnabled(), w->metaObject()->className());
    QVERIFY(p.capButton->isEnabled());
    // The run state is the panel's own, whatever the button's text reads.
    p.capButton->setText(g_ml->value("ids_strtdspz"));
    // The button now reads as if nothing were running. A panel that went by the text would start
    // again and send true; the second signal must carry false.
    clickButton(p.capButton);
    QCOMPARE(started.size(), 2);
    QCOMPARE(started.at(1).at(0).toBool(), false);
    QVERIFY(!p.isRunning());
    QCOMPARE(p.capButton->text(), g_ml->value("ids_strtdspz"));
    // Stopping does not simply enable everything: the fields follow the mode again, so the total
    // time stays locked in mode 1.
    QVERIFY(p.countSpin->isEnabled() && !p.totalHours->isEnabled());
    QVERIFY(p.coarseAdd->isEnabled() && p.dateBox->isEnabled());
    // The dock ends a run: the same as a stop, without a signal.
    p.setAutoCapStatus(true);
    // Reporting a run twice must not stack, since the single false below has to unlock the
    // controls.
    p.setAutoCapStatus(true);
    QVERIFY(!p.countRadio->isEnabled());
    p.setAutoCapStatus(false);
    QVERIFY(p.countRadio->isEnabled());
    QCOMPARE(started.size(), 2);
  }

  // The slider shows 1000 minus the focus position, so position 0 sits at the top and 300 reads as
  // 700. The signals carry the position, not the slider value, and setFocusValue() itself sends
  // none.
  void theFocusSliderRunsUpsideDown() {
    make();
    Panel& p = panel();
    SignalLog log;
    log.watch(static_cast<VxCapturePanel*>(&p), &VxCapturePanel::focusValueChanged, "focus");
    p.setFocusValue(0, 0, 1000);
    QCOMPARE(p.focusSlider->value(), 1000);
    QCOMPARE(p.focusMaxLabel->text(), QStringLiteral("1000"));
    QCOMPARE(p.focusMinLabel->text(), QStringLiteral("0"));
    // The slider is already at its end and cannot move, yet the signal asks for position -10. The
    // next step counts from the slider again: fine takes it from 1000 to 998, which is position 2,
    // and coarse to 988, which is position 12.
    clickButton(p.coarseAdd);  // past the end: the position asked for
    QCOMPARE(p.focusSlider->value(), 1000);
    clickButton(p.fineReduce);
    QCOMPARE(p.focusSlider->value(), 998);
    clickButton(p.coarseReduce);
    QCOMPARE(log.take(), (QStringList{"focus(-10)", "focus(2)", "focus(12)"}));
    // Equal limits are no range, so 0 to 1000 stays in force and only the position is taken.
    p.setFocusValue(300, 0, 0);  // the range stays
    QCOMPARE(p.focusSlider->value(), 700);
  }

  void theStoredLightValueWins() {
    make();
    SignalLog log;
    log.watch(static_cast<VxCapturePanel*>(&panel()), &VxCapturePanel::lightValueChanged, "light");
    panel().setLightSourceValue(40, 0, 100);
    QCOMPARE(panel().lightValueLabel->text(), QStringLiteral("40"));
    QCOMPARE(panel().lightSlider->value(), 40);
    // Without a stored value the camera's 40 is just shown; sending it back would be pointless.
    QCOMPARE(log.take(), QStringList{});
    panel().setLightSourceValue(10, 5, 5);  // no range: nothing
    QCOMPARE(panel().lightSlider->value(), 40);
    oem.reset();

    // Must come after the reset above, because the first panel writes its own light value to this
    // key when it goes.
    applicationSettings().setValue("OemCaptureLightVal", 150);
    make();
    SignalLog stored;
    stored.watch(static_cast<VxCapturePanel*>(&panel()), &VxCapturePanel::lightValueChanged, "light");
    // The stored 150 is first limited to the range, giving 100. That differs from the camera's 40,
    // so the panel sends 100 for the camera to follow.
    panel().setLightSourceValue(40, 0, 100);
    QCOMPARE(stored.take(), QStringList{"light(100)"});
    QCOMPARE(panel().lightValueLabel->text(), QStringLiteral("100"));
    QCOMPARE(panel().lightSlider->value(), 100);
    panel().setLightSourceValue(100, 0, 100);  // the camera agrees
    QCOMPARE(stored.take(), QStringList{});
  }

  void theWatermarkText_data() {
    QTest::addColumn<bool>("date");
    QTest::addColumn<bool>("time");
    QTest::addColumn<bool>("temp");
    // The parts are placeholders, since the date and time are only known when the row runs; the
    // test swaps them for the texts of the labels.
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("none") << false << false << false << QStringList{};
    QTest::newRow("date") << true << false << false << QStringList{"date"};
    QTest::newRow("time") << false << true << false << QStringList{"time"};
    QTest::newRow("temperature") << false << false << true << QStringList{"temp"};
    QTest::newRow("date, time") << true << true << false << QStringList{"date", "time"};
    QTest::newRow("time, temperature") << false << true << true << QStringList{"time", "temp"};
    QTest::newRow("all") << true << true << true << QStringList{"date", "time", "temp"};
  }
  void theWatermarkText() {
    QFETCH(bool, date);
    QFETCH(bool, time);
    QFETCH(bool, temp);
    QFETCH(QStringList, parts);
    // One dock for every row: building one takes a while.
    if (!dock_) dock_ = std::make_unique<VxCtrlPanel>(nullptr);
    WarmCamera camera;
    dock_->camera = &camera;
    {
      // The inner block destroys the panel while the dock still has its camera; the pointer is
      // taken back only afterwards.
      Panel p(dock_.get());
      p.dateBox->setChecked(date);
      p.timeBox->setChecked(time);
      p.tempBox->setChecked(temp);
      // Installed after the boxes are set, so only showInfo() is counted. The event loop does not
      // run in between, so the regular update cannot add a second mark.
      QSignalSpy marks(&p, &VxCapturePanel::showWatermark);
      p.showInfo();
      QCOMPARE(marks.size(), 1);
      const QString temperature = QStringLiteral("23.50") + g_ml->value("ids_ucelsius");
      // Checked in every row, also where the box is off: the boxes decide what goes into the
      // watermark, not what the labels show.
      QCOMPARE(p.tempValue->text(), temperature);
      QStringList expected;
      for (const QString& part : parts)
        expected << (part == "date"   ? p.dateValue->text()
                     : part == "time" ? p.timeValue->text()
                                      : temperature);
      // With no box checked the signal is still sent, with an empty text, so that an earlier
      // watermark can be cleared.
      QCOMPARE(marks.at(0).at(0).toString(), expected.join(QLatin1Char(' ')));
      // Parsing fails on any other layout, which tests the format without knowing the current
      // time.
      QVERIFY(QDate::fromString(p.dateValue->text(), QStringLiteral("yyyy.MM.dd")).isValid());
      QVERIFY(QTime::fromString(p.timeValue->text(), QStringLiteral("hh:mm:ss")).isValid());
    }
    dock_->camera = nullptr;
  }

  void anEmptyWatermarkOnceASecond() {
    make();
    QSignalSpy marks(&panel(), &VxCapturePanel::showWatermark);
    // The wait ends with the first mark; 3 s only leaves room for a slow machine.
    QVERIFY(marks.wait(3000));
    QCOMPARE(marks.at(0).at(0).toString(), QString());
    QVERIFY(panel().tempValue->text().isEmpty());  // no dock, no camera
    // A check box click shows at once.
    marks.clear();
    clickButton(panel().dateBox);
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks.at(0).at(0).toString(), panel().dateValue->text());
  }

 private:
  // Assigning builds the new panel before it destroys the old one. A test whose second panel must
  // read what the first one stored therefore calls oem.reset() first.
  void make() {
    oem = std::make_unique<PanelOnDock<Panel>>();
    oem->show();
  }
  // Valid only between make() and the next reset; there is no check for a missing panel.
  Panel& panel() { return *oem->panel; }

  // Declared first and so destroyed last: the texts outlive the panel and the dock.
  MapLoader texts_;
  std::unique_ptr<PanelOnDock<Panel>> oem;
  std::unique_ptr<VxCtrlPanel> dock_;
};

NELVA_TEST_MAIN(VxOemCapturePanelTest)
#include "test_vxoemcapturepanel.moc"
