// The cooling and conversion-gain panels on their own: the target's
// tenths and whole degrees, what a user's switch-over, the apply button and
// the fan report and in which order, that the dock's setters report
// nothing, and the gain radios by levels and modes.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include "nelva_test.h"
#include "panel_test_support.h"
#include "panels/vxtecpanel.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "text_fit.h"

using namespace nelva::test;

// Drives the cooling panel and the conversion-gain panel without a camera and compares what they
// show with what they emit. Before each slot, init builds a fresh panel on a dock, looks its
// controls up by name and attaches a log that turns an emission into a line such as "fan(3)". The
// slots then act through the panel's setters or through clicks and compare the logged lines, their
// order included. A take() before the action drops what the setup emitted, so the expected list
// covers the action alone. Both test classes work this way, and main runs them in one process with
// the same texts.
class VxTecPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    tec = std::make_unique<PanelOnDock<VxTecPanel>>();
    tec->show();
    VxTecPanel* panel = tec->panel.get();
    on = control<QRadioButton>(*panel, "tecOn");
    off = control<QRadioButton>(*panel, "tecOff");
    target = control<QSpinBox>(*panel, "tecTarget");
    apply = control<QPushButton>(*panel, "tecApply");
    fan = control<QSlider>(*panel, "fanSpeed");
    // A failure here makes Qt Test skip the slot, so the slots use these pointers without checking
    // them.
    QVERIFY(on && off && target && apply && fan);
    log = std::make_unique<SignalLog>();
    // Watching starts after the panel is built and shown, so nothing it emits before this point is
    // in the log.
    log->watch(panel, &VxTecPanel::fanSpeedLevelChanged, "fan");
    log->watch(panel, &VxTecPanel::tecTempChanged, "temp");
    log->watch(panel, &VxTecPanel::tecStatusChanged, "status");
  }
  void cleanup() {
    // The log is connected to the panel, so it goes first, while the panel still exists.
    log.reset();
    tec.reset();
  }

  void aFreshPanel() {
    VxTecPanel& panel = *tec->panel;
    QCOMPARE(panel.iconPath, QStringLiteral(":/images/cooling.png"));
    QCOMPARE(panel.title, g_ml->value("ids_cool"));
    // Neither radio is checked until a setter or a click says what state the cooler is in. The
    // target and the apply button can be used in that state all the same.
    QVERIFY(!on->isChecked() && !off->isChecked());
    QCOMPARE(on->text(), g_ml->value("IDD_CAMERACOOL.on"));
    QCOMPARE(off->text(), g_ml->value("IDD_CAMERACOOL.off"));
    QCOMPARE(apply->text(), g_ml->value("ids_apply"));
    QVERIFY(target->isEnabled() && apply->isEnabled());
    QCOMPARE(target->minimum(), -30);
    QCOMPARE(target->maximum(), 40);
    QCOMPARE(target->value(), 0);
    QCOMPARE(fan->minimum(), 0);
    QCOMPARE(fan->maximum(), 99);
    QCOMPARE(fan->value(), 0);
    QCOMPARE(fan->tickPosition(), QSlider::TicksAbove);
    QCOMPARE(fan->tickInterval(), 1);
    // The target's label names the unit.
    const QString label = g_ml->value("ids_ttemp") + "(" + g_ml->value("ids_ucelsius") + "):";
    // The label is searched for by its full text, so its place in the layout does not matter.
    bool labelled = false;
    for (QLabel* text : panel.findChildren<QLabel*>()) labelled = labelled || text->text() == label;
    QVERIFY(labelled);
    QVERIFY(log->lines.isEmpty());
  }

  // Tenths in, whole degrees shown, truncated toward zero.
  void theTargetInTenths_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("shownMinimum");
    QTest::addColumn<int>("shownMaximum");
    QTest::addColumn<int>("shown");
    // A minimum and maximum of 0 mean "keep the range", so the limits stay at -30 and 40 while
    // -305 / 10 gives -30.
    QTest::newRow("-305, range kept") << -305 << 0 << 0 << -30 << 40 << -30;
    QTest::newRow("250 in -300 .. 400") << 250 << -300 << 400 << -30 << 40 << 25;
    // Rounding down or to the nearest degree would give -6; integer division gives -5.
    QTest::newRow("-55 truncates to -5") << -55 << 0 << 0 << -30 << 40 << -5;
    // 99 / 10 gives 9, where rounding would show 10.
    QTest::newRow("a new range") << 99 << -200 << 200 << -20 << 20 << 9;
    // 390 becomes 39, above the new maximum of 30, so the box shows 30.
    QTest::newRow("clamped by the range") << 390 << -100 << 300 << -10 << 30 << 30;
  }
  void theTargetInTenths() {
    QFETCH(int, value);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, shownMinimum);
    QFETCH(int, shownMaximum);
    QFETCH(int, shown);
    tec->panel->setTemp(value, minimum, maximum);
    QCOMPARE(target->minimum(), shownMinimum);
    QCOMPARE(target->maximum(), shownMaximum);
    QCOMPARE(target->value(), shown);
    QVERIFY(log->lines.isEmpty());
  }

  // Neither radio is checked at first, so the click toggles only one of them and the status is
  // reported once. The fan then jumps to the top of its range, from 1 to 3, and reports that after
  // the status.
  void aClickOnOnSendsTheTargetThenTheFansTop() {
    target->setValue(-5);
    tec->panel->setFanSpeedValue(1, 0, 3);
    // Drops the "fan(1)" that setting up the slider has just emitted.
    log->take();
    clickButton(on);
    QVERIFY(on->isChecked());
    QCOMPARE(log->take(), QStringList({"status(true, -5)", "fan(3)"}));
    QCOMPARE(fan->value(), 3);
    QVERIFY(target->isEnabled() && apply->isEnabled());
  }

  // From off to on both radios toggle: each run sees the final state.
  void aSwitchOverReportsTwiceTheFinalState() {
    tec->panel->setTecOn(false);
    // The fan already stands at its top, 2 of 0 .. 2. Switching on cannot move it, so no fan line
    // joins the two status lines.
    tec->panel->setFanSpeedValue(2, 0, 2);
    log->take();
    clickButton(on);
    QCOMPARE(log->take(), QStringList({"status(true, 0)", "status(true, 0)"}));
    // Switching off leaves the fan where it is: only the status is reported.
    clickButton(off);
    QCOMPARE(log->take(), QStringList({"status(false, 0)", "status(false, 0)"}));
    QVERIFY(!target->isEnabled() && !apply->isEnabled());
  }

  // Moving the slider to 0 checks the off radio. Both radios toggle, so two status lines come out,
  // and only then "fan(0)": the cooler is told to stop before its fan is.
  void aFanAtZeroSwitchesTheCoolerOffFirst() {
    tec->panel->setFanSpeedValue(2, 0, 3);
    // Puts the cooler on, which also raises the fan from 2 to 3; both reports are dropped by the
    // next line.
    clickButton(on);
    log->take();
    fan->setValue(0);
    QVERIFY(off->isChecked());
    QCOMPARE(log->take(), QStringList({"status(false, 0)", "status(false, 0)", "fan(0)"}));
    QVERIFY(!target->isEnabled() && !apply->isEnabled());
    // The link works one way: raising the fan from 0 does not switch the cooler on again.
    fan->setValue(1);
    QCOMPARE(log->take(), QStringList({"fan(1)"}));
    QVERIFY(off->isChecked());
  }

  void theTargetGoesOutOnlyWithApply() {
    tec->panel->setTecOn(true);
    target->setFocus();
    // With the old value selected, the typed text replaces it instead of being added to it.
    target->selectAll();
    QTest::keyClicks(target, "-12");
    // The box takes the value while it is being typed, so the empty log below shows that a changed
    // value alone is not sent.
    QCOMPARE(target->value(), -12);
    QVERIFY(log->lines.isEmpty());
    clickButton(apply);
    QCOMPARE(log->take(), QStringList({"temp(-12)"}));
  }

  void disablingTheRadiosDisablesTheTarget_data() {
    QTest::addColumn<bool>("coolerOn");
    QTest::newRow("cooler on") << true;
    QTest::newRow("cooler off") << false;
  }
  void disablingTheRadiosDisablesTheTarget() {
    QFETCH(bool, coolerOn);
    tec->panel->setTecOn(coolerOn);
    // Disabling the radios also greys the target and the apply button, whether the cooler was on
    // or off.
    tec->panel->enableTecOn(false);
    QVERIFY(!on->isEnabled() && !off->isEnabled());
    QVERIFY(!target->isEnabled() && !apply->isEnabled());
    // Enabling the radios leaves the target as it was.
    tec->panel->enableTecOn(true);
    QVERIFY(on->isEnabled() && off->isEnabled());
    QVERIFY(!target->isEnabled() && !apply->isEnabled());
    // It is setTecOn that makes the target usable again. In the "cooler on" row the on radio is
    // checked already, so this must not depend on the radio toggling.
    tec->panel->setTecOn(true);
    tec->panel->enableTecOn(true);
    QVERIFY(target->isEnabled() && apply->isEnabled());
    QVERIFY(log->lines.isEmpty());
  }

  // The dock shows the camera's state: nothing goes back to the camera and
  // the fan stays where it was.
  void setTecOnIsSilent_data() {
    // Read only when "fresh" is false; the fresh rows carry a value that is not used.
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("fresh");  // neither radio checked before
    QTest::addColumn<bool>("coolerOn");
    QTest::newRow("fresh, on") << false << true << true;
    QTest::newRow("fresh, off") << false << true << false;
    QTest::newRow("off to on") << false << false << true;
    QTest::newRow("on to off") << true << false << false;
    QTest::newRow("on again") << true << false << true;
  }
  void setTecOnIsSilent() {
    QFETCH(bool, before);
    QFETCH(bool, fresh);
    QFETCH(bool, coolerOn);
    // The fan is set to 1, below its top of 3, because a user's click on "on" would push it to 3.
    // Finding it still at 1 shows that the setter does not take that path.
    tec->panel->setFanSpeedValue(1, 0, 3);
    tec->panel->setTemp(-55, 0, 0);
    if (!fresh) tec->panel->setTecOn(before);
    log->take();
    tec->panel->setTecOn(coolerOn);
    QCOMPARE(on->isChecked(), coolerOn);
    QCOMPARE(off->isChecked(), !coolerOn);
    QCOMPARE(target->isEnabled(), coolerOn);
    QCOMPARE(apply->isEnabled(), coolerOn);
    QCOMPARE(fan->value(), 1);
    QCOMPARE(target->value(), -5);
    QVERIFY2(log->lines.isEmpty(), qPrintable(log->lines.join("; ")));
  }

  // At the dock's width every text shows whole, the target's label with
  // its unit next to the box and the apply button included.
  void nothingIsCutAt320() {
    // Shows -30, one of the longest values in the range -30 .. 40, so the box is checked with a
    // full-length number.
    tec->panel->setTemp(-305, 0, 0);
    const QStringList cut = cutTexts(*tec->panel);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
  }

  // Unlike setTemp and setTecOn, setFanSpeedValue does emit, but only when the slider's position
  // changes.
  void theFanSetter_data() {
    QTest::addColumn<uint>("value");
    QTest::addColumn<uint>("minimum");
    QTest::addColumn<uint>("maximum");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("emitted");
    QTest::newRow("range 0 .. 1, 1") << 1u << 0u << 1u << 1 << 1 << QStringList({"fan(1)"});
    // As with the target, a range of 0 .. 0 leaves the limits alone, so 5 fits under the maximum
    // of 99.
    QTest::newRow("range kept") << 5u << 0u << 0u << 99 << 5 << QStringList({"fan(5)"});
    // The slider of a fresh panel stands at 0 already. Only its maximum changes, to 3, and nothing
    // is emitted.
    QTest::newRow("same position") << 0u << 0u << 3u << 3 << 0 << QStringList();
  }
  void theFanSetter() {
    QFETCH(uint, value);
    QFETCH(uint, minimum);
    QFETCH(uint, maximum);
    QFETCH(int, top);
    QFETCH(int, position);
    QFETCH(QStringList, emitted);
    tec->panel->setFanSpeedValue(value, minimum, maximum);
    QCOMPARE(fan->maximum(), top);
    QCOMPARE(fan->value(), position);
    QCOMPARE(log->take(), emitted);
    tec->panel->enableFanSpeedSet(false);
    QVERIFY(!fan->isEnabled());
    tec->panel->enableFanSpeedSet(true);
    QVERIFY(fan->isEnabled());
  }

 private:
  std::unique_ptr<PanelOnDock<VxTecPanel>> tec;
  std::unique_ptr<SignalLog> log;
  // Borrowed from the panel that tec owns: cleanup leaves these pointers dangling until the next
  // init looks them up again.
  QRadioButton* on = nullptr;
  QRadioButton* off = nullptr;
  QSpinBox* target = nullptr;
  QPushButton* apply = nullptr;
  QSlider* fan = nullptr;
};

// Checks the gain radios in both directions: setGainMode must set them without emitting, and a
// click must emit the mode. The mode numbers do not follow the order on screen: LCG is 0, HCG is 1
// and HDR is 2, while -1 is read back when no radio is checked.
class VxGainPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    gain = std::make_unique<PanelOnDock<VxGainPanel>>();
    gain->show();
    hcg = control<QRadioButton>(*gain->panel, "gainHcg");
    lcg = control<QRadioButton>(*gain->panel, "gainLcg");
    hdr = control<QRadioButton>(*gain->panel, "gainHdr");
    QVERIFY(hcg && lcg && hdr);
    log = std::make_unique<SignalLog>();
    log->watch(gain->panel.get(), &VxGainPanel::clickedGain, "gain");
  }
  void cleanup() {
    log.reset();
    gain.reset();
  }

  void aFreshPanel() {
    VxGainPanel& panel = *gain->panel;
    QCOMPARE(panel.iconPath, QStringLiteral(":/images/cg.png"));
    QCOMPARE(panel.title, g_ml->value("ids_cvtgain"));
    QCOMPARE(hcg->text(), QStringLiteral("HCG"));
    QCOMPARE(lcg->text(), QStringLiteral("LCG"));
    QCOMPARE(hdr->text(), QStringLiteral("HDR"));
    QCOMPARE(panel.GetGainMode(), -1);
    // Top to bottom: "HCG", "LCG", "HDR".
    QVERIFY(hcg->y() < lcg->y() && lcg->y() < hdr->y());
  }

  // (levels, mode, checked) -> the mode read back, which radios can be
  // chosen, whether the panel stays usable.  Nothing is emitted.
  void setGainMode_data() {
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("readBack");
    QTest::addColumn<bool>("hdrEnabled");
    QTest::addColumn<bool>("panelEnabled");
    // Builds twelve rows. One level greys HDR only, and zero levels grey the whole panel but still
    // check the radio: levels 0 with mode 1 reads back 1. Mode 3 is unknown, so it checks nothing,
    // reads back -1 and disables the panel whatever the levels are.
    for (int levels : {1, 2, 0}) {
      for (int mode : {0, 1, 2, 3}) {
        const bool known = mode <= 2;
        QTest::addRow("levels %d, mode %d", levels, mode)
            << levels << mode << (known ? mode : -1) << (levels != 1) << (levels != 0 && known);
      }
    }
  }
  void setGainMode() {
    QFETCH(int, levels);
    QFETCH(int, mode);
    QFETCH(int, readBack);
    QFETCH(bool, hdrEnabled);
    QFETCH(bool, panelEnabled);
    VxGainPanel& panel = *gain->panel;
    panel.setGainMode(levels, mode, true);
    QCOMPARE(panel.GetGainMode(), readBack);
    QCOMPARE(panel.groupBox()->isEnabled(), panelEnabled);
    // isEnabledTo leaves the group box's own state out. Plain isEnabled would be false for all the
    // radios whenever the panel is disabled, and would hide which of them was greyed by itself.
    QCOMPARE(hdr->isEnabledTo(panel.groupBox()), hdrEnabled);
    QVERIFY(lcg->isEnabledTo(panel.groupBox()) && hcg->isEnabledTo(panel.groupBox()));
    QVERIFY(log->lines.isEmpty());
  }

  void nothingIsCutAt320() {
    gain->panel->setGainMode(2, 2, true);
    const QStringList cut = cutTexts(*gain->panel);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
  }

  // Two levels with "HDR" asked for: the radio is checked but greyed, so
  // the user cannot pick it again.
  void twoLevelsCheckTheDisabledHdr() {
    gain->panel->setGainMode(1, 2, true);
    QVERIFY(hdr->isChecked() && !hdr->isEnabled());
    // A disabled radio ignores the mouse, so the log stays empty.
    clickButton(hdr);
    QVERIFY(log->lines.isEmpty());
    // This click also unchecks HDR, yet only the radio that became checked is reported.
    clickButton(lcg);
    QCOMPARE(log->take(), QStringList({"gain(0, true)"}));
  }

  // With nothing checked yet, a click reports the radio's own mode.
  void clicksReportTheMode_data() {
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("emitted");
    QTest::newRow("LCG") << "gainLcg" << "gain(0, true)";
    QTest::newRow("HCG") << "gainHcg" << "gain(1, true)";
    QTest::newRow("HDR") << "gainHdr" << "gain(2, true)";
  }
  void clicksReportTheMode() {
    QFETCH(QString, radio);
    QFETCH(QString, emitted);
    gain->panel->setGainMode(2, 7, true);  // an unknown mode checks nothing...
    gain->panel->setEnable(true);          // ...and the dock enables the panel again
    QCOMPARE(gain->panel->GetGainMode(), -1);
    // The byte array from toLatin1 lives until the end of this statement, long enough for the
    // lookup to read the name.
    clickButton(control<QRadioButton>(*gain->panel, radio.toLatin1().constData()));
    QCOMPARE(log->take(), QStringList({emitted}));
  }

 private:
  std::unique_ptr<PanelOnDock<VxGainPanel>> gain;
  std::unique_ptr<SignalLog> log;
  QRadioButton* hcg = nullptr;
  QRadioButton* lcg = nullptr;
  QRadioButton* hdr = nullptr;
};

// One program runs two test objects, so main is written out here. The settings are set up before
// the application exists and outlive it, and the texts are loaded before any panel is built, since
// the panels take their captions from them.
int main(int argc, char** argv) {
  nelva::test::IsolatedSettings settings;
  QApplication app(argc, argv);
  MapLoader texts;
  texts.init("en", nelva::test::programFolder());
  VxTecPanelTest tec;
  VxGainPanelTest gain;
  // The single | runs both tests even if one fails, where || would stop after a failure. The exit
  // code is 0 only if both pass: 1 and 2 failures, for example, give 3. C++ does not fix which of
  // the two runs first.
  return QTest::qExec(&tec, argc, argv) | QTest::qExec(&gain, argc, argv);
}
#include "test_vxtecpanel.moc"
