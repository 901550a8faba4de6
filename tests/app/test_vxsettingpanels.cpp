// The flip, frame-speed, light-source, sampling and bit-depth panels on
// their own: what a fresh panel shows, which setters report (the `toggled`
// radios and the slider do, the `clicked` controls never), what clicks
// report, the light-source index against the radio order, and the
// bit-depth texts from a language file, hostile ones included.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>

#include "nelva_test.h"
#include "panel_test_support.h"
#include "panels/vxsettingpanels.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "text_fit.h"

using namespace nelva::test;

// The check boxes report only what the user does: the setters change them without a signal. Both
// boxes work independently, in their state as well as in their enabling.
class VxFlipPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void settersAreSilentClicksReport() {
    PanelOnDock<VxFlipPanel> flip;
    // Tests that click or compare positions show the panel first; those that only call setters and
    // read values leave it hidden.
    flip.show();
    VxFlipPanel& panel = *flip.panel;
    QCOMPARE(panel.iconPath, QStringLiteral(":/images/flip.png"));
    QCOMPARE(panel.title, g_ml->value("ids_flip"));
    auto* horizontal = control<QCheckBox>(panel, "hflip");
    auto* vertical = control<QCheckBox>(panel, "vflip");
    QVERIFY(horizontal && vertical);
    QCOMPARE(horizontal->text(), g_ml->value("ids_horz"));
    QCOMPARE(vertical->text(), g_ml->value("ids_vert"));
    QVERIFY(horizontal->y() < vertical->y());
    QVERIFY(!horizontal->isChecked() && !vertical->isChecked());
    QVERIFY(horizontal->isEnabled() && vertical->isEnabled());

    SignalLog log;
    log.watch(&panel, &VxFlipPanel::clickedHFlip, "h");
    log.watch(&panel, &VxFlipPanel::clickedVFlip, "v");
    panel.setHFlipChecked(true);
    panel.setVFlipChecked(true);
    QVERIFY(horizontal->isChecked() && vertical->isChecked());
    panel.setVFlipChecked(false);
    // Three setter calls have changed the boxes by now, and none of them may have reached the log.
    QVERIFY(log.lines.isEmpty());

    clickButton(horizontal);
    clickButton(vertical);
    // The reported value is the state after the click. The setters left horizontal checked and
    // vertical unchecked, so the clicks give false and true. take() also empties the log for the
    // next check.
    QCOMPARE(log.take(), QStringList({"h(false)", "v(true)"}));

    panel.enabledHFlip(false);
    QVERIFY(!horizontal->isEnabled() && vertical->isEnabled());
    // This click falls on a disabled box and must report nothing. The empty log at the end covers
    // it together with the enabling calls around it.
    clickButton(horizontal);
    panel.enabledVFlip(false);
    panel.enabledHFlip(true);
    QVERIFY(horizontal->isEnabled() && !vertical->isEnabled());
    QVERIFY(log.lines.isEmpty());
  }
};

// Unlike the flip boxes, the slider reports a change made by the setter too, but only when its
// position really changes.
class VxFramePanelTest : public QObject {
  Q_OBJECT

 private slots:
  void aFreshPanel() {
    PanelOnDock<VxFramePanel> frame;
    VxFramePanel& panel = *frame.panel;
    QCOMPARE(panel.iconPath, QStringLiteral(":/images/speed.png"));
    QCOMPARE(panel.title, g_ml->value("ids_framerate"));
    auto* slider = control<QSlider>(panel, "frameSpeed");
    QVERIFY(slider);
    // The range 0 to 3 holds before any setter call, and it is the one the setter rows fall back
    // on when given no range.
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 3);
    QCOMPARE(slider->value(), 0);
    QCOMPARE(slider->singleStep(), 1);
    QCOMPARE(slider->tickPosition(), QSlider::TicksAbove);
    QStringList texts;
    // The labels are searched by text alone, so their order and place are left open.
    for (QLabel* label : panel.findChildren<QLabel*>()) texts << label->text();
    QVERIFY(texts.contains(g_ml->value("IDD_CAMERASPEED.low")));
    QVERIFY(texts.contains(g_ml->value("IDD_CAMERASPEED.high")));
    QVERIFY(texts.contains(g_ml->value("IDD_CAMERASPEED.com")));
  }

  // (value, minimum, maximum) -> the range, the position and what the
  // slider reported.
  void theSetter_data() {
    QTest::addColumn<uint>("value");
    QTest::addColumn<uint>("minimum");
    QTest::addColumn<uint>("maximum");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("emitted");
    // A minimum and maximum of 0 leave the range as it was: the top stays 3, the slider moves from
    // 0 to 2 and reports 2.
    QTest::newRow("2, range kept") << 2u << 0u << 0u << 3 << 2 << QStringList({"speed(2)"});
    // The slider already stands at 0, and a slider emits no change for the value it has.
    QTest::newRow("0, unchanged") << 0u << 0u << 0u << 3 << 0 << QStringList();
    // A real range replaces the default one, so the top drops from 3 to 1 before the position is
    // checked.
    QTest::newRow("1 of 0 .. 1") << 1u << 0u << 1u << 1 << 1 << QStringList({"speed(1)"});
    // 9 lies above the kept range 0 to 3, so the slider stops at 3, and 3 is also what it reports,
    // not the 9 asked for.
    QTest::newRow("clamped at 3") << 9u << 0u << 0u << 3 << 3 << QStringList({"speed(3)"});
  }
  void theSetter() {
    QFETCH(uint, value);
    QFETCH(uint, minimum);
    QFETCH(uint, maximum);
    QFETCH(int, top);
    QFETCH(int, position);
    QFETCH(QStringList, emitted);
    PanelOnDock<VxFramePanel> frame;
    SignalLog log;
    // The log is attached before the setter runs, since the report comes during that call.
    log.watch(frame.panel.get(), &VxFramePanel::valueFrameSpeedChanged, "speed");
    frame.panel->setFrameSpeedValue(value, minimum, maximum);
    auto* slider = control<QSlider>(*frame.panel, "frameSpeed");
    QCOMPARE(slider->maximum(), top);
    QCOMPARE(slider->value(), position);
    QCOMPARE(log.take(), emitted);
  }
};

// The index is not the radio's place on the panel: 0 is 60 Hz, 1 is 50 Hz and 2 is DC, while 50 Hz
// stands first. -1 means that no radio is checked. A radio that becomes checked reports its index
// and then its exposure step, whether by click or by setter.
class VxPowerPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void aFreshPanel() {
    PanelOnDock<VxPowerPanel> power;
    power.show();
    VxPowerPanel& panel = *power.panel;
    QCOMPARE(panel.iconPath, QStringLiteral(":/images/light.png"));
    QCOMPARE(panel.title, g_ml->value("ids_power"));
    auto* ac50 = control<QRadioButton>(panel, "ac50");
    auto* ac60 = control<QRadioButton>(panel, "ac60");
    auto* dc = control<QRadioButton>(panel, "dc");
    QVERIFY(ac50 && ac60 && dc);
    QCOMPARE(ac50->text(), g_ml->value("IDD_CAMERALS.ac50"));
    QCOMPARE(ac60->text(), g_ml->value("IDD_CAMERALS.ac60"));
    QCOMPARE(dc->text(), g_ml->value("IDD_CAMERALS.dc"));
    // 50 Hz is shown first, though its index is 1.
    QVERIFY(ac50->y() < ac60->y() && ac60->y() < dc->y());
    QCOMPARE(panel.GetCheckedIndex(), -1);
  }

  // setChecked(index, true) from 50 Hz: the radio of the camera's index,
  // and the index with its exposure step reported as by a click.
  void theIndexIsTheCamerasValue_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QStringList>("emitted");
    // The step equals half a mains period in milliseconds: 1000 / (2 * 60) = 8.333333 here, and
    // 1000 / (2 * 50) = 10 for 50 Hz.
    QTest::newRow("0: 60 Hz") << 0 << "ac60"
                              << QStringList({"frequency(0, true)", "step(8.333333)"});
    // The test starts at 50 Hz, so checking it again toggles nothing and no signal follows.
    QTest::newRow("1: 50 Hz, already checked") << 1 << "ac50" << QStringList();
    QTest::newRow("2: DC") << 2 << "dc" << QStringList({"frequency(2, true)", "step(0.001)"});
    // An index outside 0 to 2 changes no radio, so the starting 50 Hz stays checked and the log
    // stays empty.
    QTest::newRow("3: ignored") << 3 << "ac50" << QStringList();
    QTest::newRow("-1: ignored") << -1 << "ac50" << QStringList();
  }
  void theIndexIsTheCamerasValue() {
    QFETCH(int, index);
    QFETCH(QString, radio);
    QFETCH(QStringList, emitted);
    PanelOnDock<VxPowerPanel> power;
    VxPowerPanel& panel = *power.panel;
    SignalLog log;
    log.watch(&panel, &VxPowerPanel::clickedLightFrequency, "frequency");
    log.watch(&panel, &VxPowerPanel::expTimeStepChanged, "step");
    // Every row starts from 50 Hz. Taking its two reports here leaves the log with nothing but
    // what the second call causes.
    panel.setChecked(1, true);
    QCOMPARE(log.take(), QStringList({"frequency(1, true)", "step(10)"}));
    panel.setChecked(index, true);
    QCOMPARE(log.take(), emitted);
    // The byte array made by toLatin1() lives until the end of the full expression, so the pointer
    // stays valid during the lookup.
    QVERIFY(control<QRadioButton>(panel, radio.toLatin1().constData())->isChecked());
    // An accepted index is read back as itself; a rejected one leaves the starting index 1.
    QCOMPARE(panel.GetCheckedIndex(), index >= 0 && index <= 2 ? index : 1);
  }

  // Only the radio that becomes checked reports; unchecking reports
  // nothing.
  void anUncheckedRadioIsSilent() {
    PanelOnDock<VxPowerPanel> power;
    power.show();
    VxPowerPanel& panel = *power.panel;
    SignalLog log;
    log.watch(&panel, &VxPowerPanel::clickedLightFrequency, "frequency");
    log.watch(&panel, &VxPowerPanel::expTimeStepChanged, "step");
    panel.setChecked(2, true);
    log.take();
    panel.setChecked(2, false);  // an exclusive radio stays checked
    QVERIFY(log.lines.isEmpty());
    // The click toggles two radios, DC off and 60 Hz on, yet only the pair of reports for index 0
    // may appear.
    clickButton(control<QRadioButton>(panel, "ac60"));
    QCOMPARE(log.take(), QStringList({"frequency(0, true)", "step(8.333333)"}));
    QCOMPARE(panel.GetCheckedIndex(), 0);
  }

  void theStepsAreSinglePrecisionMilliseconds() {
    PanelOnDock<VxPowerPanel> power;
    QList<float> steps;
    // The step is collected as the float the signal carries, because the log holds only its text.
    connect(power.panel.get(), &VxPowerPanel::expTimeStepChanged,
            [&steps](float step) { steps << step; });
    // No radio is checked at first and each index differs from the one before, so every call
    // reports and three steps arrive in this order.
    for (int index : {0, 1, 2}) power.panel->setChecked(index, true);
    QCOMPARE(steps, QList<float>({8.333333f, 10.0f, 0.001f}));
  }
};

// Modes are 0 for binning and 1 for skipping, with -1 read back while neither is checked. Here the
// setter is silent and only clicks report, in contrast to the light-source panel.
class VxSamplePanelTest : public QObject {
  Q_OBJECT

 private slots:
  void theSetterChecksAPair_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("readBack");
    QTest::addColumn<bool>("enabled");
    // The test has already chosen skipping, so this row must move the check, while the next one
    // repeats the present state.
    QTest::newRow("binning") << 0 << true << 0 << true;
    QTest::newRow("skipping") << 1 << true << 1 << true;
    // Unchecking binning is taken as choosing its partner, so mode 0 with false reads back as 1.
    QTest::newRow("binning unchecked: skipping") << 0 << false << 1 << true;
    // An unknown mode disables the panel and leaves the radios.
    QTest::newRow("mode 2") << 2 << true << 1 << false;
    QTest::newRow("mode -1") << -1 << true << 1 << false;
  }
  void theSetterChecksAPair() {
    QFETCH(int, mode);
    QFETCH(bool, checked);
    QFETCH(int, readBack);
    QFETCH(bool, enabled);
    PanelOnDock<VxSamplePanel> sample;
    VxSamplePanel& panel = *sample.panel;
    QCOMPARE(panel.GetSubSampleMode(), -1);
    SignalLog log;
    log.watch(&panel, &VxSamplePanel::clickedSubSample, "sample");
    // This first call gives the unknown modes something to preserve: they must still read back 1
    // afterwards.
    panel.setSubSampleMode(1, true);
    panel.setSubSampleMode(mode, checked);
    QCOMPARE(panel.GetSubSampleMode(), readBack);
    // The enabled state is read from the group box, which holds the radios, and not from the
    // panel.
    QCOMPARE(panel.groupBox()->isEnabled(), enabled);
    QVERIFY(log.lines.isEmpty());
  }

  void clicksReportTheMode() {
    PanelOnDock<VxSamplePanel> sample;
    sample.show();
    VxSamplePanel& panel = *sample.panel;
    QCOMPARE(panel.iconPath, QStringLiteral(":/images/sample.png"));
    QCOMPARE(panel.title, g_ml->value("ids_sampling"));
    auto* binning = control<QRadioButton>(panel, "binning");
    auto* skipping = control<QRadioButton>(panel, "skipping");
    QVERIFY(binning && skipping);
    QCOMPARE(binning->text(), g_ml->value("ids_bin"));
    QCOMPARE(skipping->text(), g_ml->value("ids_skip"));
    SignalLog log;
    log.watch(&panel, &VxSamplePanel::clickedSubSample, "sample");
    // Each click changes the choice, so exactly one report per click also shows that the radio
    // being unchecked stays silent.
    clickButton(skipping);
    clickButton(binning);
    QCOMPARE(log.take(), QStringList({"sample(1, true)", "sample(0, true)"}));
  }
};

// The low radio stands for 8 bits throughout, while the text and enabling of the high one follow
// the camera's maximum depth. The mode is 0 for low and 1 for high, -1 while neither is checked,
// and the setter reports nothing.
class VxBitdepthPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void aFreshPanel() {
    PanelOnDock<VxBitdepthPanel> depth;
    VxBitdepthPanel& panel = *depth.panel;
    QCOMPARE(panel.iconPath, QStringLiteral(":/images/bitdepth.png"));
    QCOMPARE(panel.title, g_ml->value("ids_bitdepth"));
    QCOMPARE(low(panel)->text(), g_ml->format("ids_bits", {8}));
    QCOMPARE(high(panel)->text(), g_ml->format("ids_bits", {16}));
    // The comparisons above take their expected text from the same table as the panel, so this
    // literal pins the actual English wording.
    QCOMPARE(low(panel)->text(), QStringLiteral("8 bits"));
    QCOMPARE(panel.GetBitdepthMode(), -1);
  }

  // (maximum, mode) after a 12-bit camera: the high radio's depth, which
  // radios can be chosen, the mode read back and the panel's state.
  void theSetter_data() {
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("highBits");
    QTest::addColumn<bool>("highEnabled");
    QTest::addColumn<int>("readBack");
    QTest::addColumn<bool>("panelEnabled");
    QTest::newRow("12 bits, high") << 12 << 1 << 12 << true << 1 << true;
    // With a maximum of 8 there is no higher depth to choose: the high radio goes from 12 back to
    // its initial 16 and is disabled.
    QTest::newRow("8 bits shows 16, disabled") << 8 << 0 << 16 << false << 0 << true;
    QTest::newRow("10 bits, low") << 10 << 0 << 10 << true << 0 << true;
    QTest::newRow("14 bits") << 14 << 1 << 14 << true << 1 << true;
    QTest::newRow("16 bits") << 16 << 1 << 16 << true << 1 << true;
    // Another depth keeps the texts and the enabling.
    QTest::newRow("11 bits: texts kept") << 11 << 0 << 12 << true << 0 << true;
    QTest::newRow("1: texts kept") << 1 << 1 << 12 << true << 1 << true;
    // The mode is unknown although the depth is valid: the radios keep the earlier high choice,
    // read back as 1, and the group is disabled.
    QTest::newRow("mode 2 disables the panel") << 12 << 2 << 12 << true << 1 << false;
  }
  void theSetter() {
    QFETCH(int, maximum);
    QFETCH(int, mode);
    QFETCH(int, highBits);
    QFETCH(bool, highEnabled);
    QFETCH(int, readBack);
    QFETCH(bool, panelEnabled);
    PanelOnDock<VxBitdepthPanel> depth;
    VxBitdepthPanel& panel = *depth.panel;
    SignalLog log;
    log.watch(&panel, &VxBitdepthPanel::clickedBitdepth, "depth");
    // The 12-bit start makes kept texts recognisable: 12 differs from the fresh panel's 16.
    panel.setBitdepthMode(12, 1, true);
    panel.setBitdepthMode(maximum, mode, true);
    QCOMPARE(high(panel)->text(), g_ml->format("ids_bits", {highBits}));
    // isEnabledTo() leaves out the group box's own state. In the mode 2 row the group is disabled,
    // so isEnabled() would be false even though the radio itself was not turned off.
    QCOMPARE(high(panel)->isEnabledTo(panel.groupBox()), highEnabled);
    QVERIFY(low(panel)->isEnabledTo(panel.groupBox()));
    QCOMPARE(low(panel)->text(), g_ml->format("ids_bits", {8}));
    QCOMPARE(panel.GetBitdepthMode(), readBack);
    QCOMPARE(panel.groupBox()->isEnabled(), panelEnabled);
    QVERIFY(log.lines.isEmpty());
  }

  void clicksReportTheMode() {
    PanelOnDock<VxBitdepthPanel> depth;
    depth.show();
    VxBitdepthPanel& panel = *depth.panel;
    // Low is checked silently first, so that the click on high and the one back to low both change
    // the choice.
    panel.setBitdepthMode(14, 0, true);
    SignalLog log;
    log.watch(&panel, &VxBitdepthPanel::clickedBitdepth, "depth");
    clickButton(high(panel));
    clickButton(low(panel));
    QCOMPARE(log.take(), QStringList({"depth(1, true)", "depth(0, true)"}));
  }

  // The depth's text comes from the language file; one that is not a
  // format of one integer is never used as one: the number stands alone.
  void aLanguagesBitsText_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("shown");
    // One integer conversion is accepted and its surrounding text kept: 12 gives 12 Bit.
    QTest::newRow("a translation") << "<all><str id=\"ids_bits\" val=\"%d Bit\"/></all>" << "12 Bit";
    // %s would take the integer for a pointer to text, so the format is not used and the bare
    // number appears.
    QTest::newRow("a text") << "<all><str id=\"ids_bits\" val=\"%s\"/></all>" << "12";
    // %n stores a count through a pointer argument instead of printing, so its presence rules the
    // text out even though a %d follows.
    QTest::newRow("a write") << "<all><str id=\"ids_bits\" val=\"%n%d\"/></all>" << "12";
    // The second %d would read an argument that was never passed.
    QTest::newRow("two integers") << "<all><str id=\"ids_bits\" val=\"%d %d\"/></all>" << "12";
    // This does name a single integer, but the field width would pad it to 999999 characters, so
    // it is refused as well.
    QTest::newRow("a wide one") << "<all><str id=\"ids_bits\" val=\"%999999d\"/></all>" << "12";
    // With no entry at all the number still appears, so the radio is never left without a text.
    QTest::newRow("none") << "<all/>" << "12";
  }
  void aLanguagesBitsText() {
    QFETCH(QString, file);
    QFETCH(QString, shown);
    // The loader in the inner block takes over g_ml, so the English one is remembered here and put
    // back once that block has ended, for the tests that follow.
    MapLoader* english = g_ml;
    {
      MapLoader language;  // g_ml while it lives
      language.loadXML(file.toUtf8(), QStringLiteral("test.xml"), false);
      // The panel is built after the language is loaded and, being declared later, is destroyed
      // before it, so the loader outlives the panel that uses its texts.
      PanelOnDock<VxBitdepthPanel> depth;
      depth.panel->setBitdepthMode(12, 1, true);
      QCOMPARE(high(*depth.panel)->text(), shown);
    }
    g_ml = english;
  }

 private:
  static QRadioButton* low(const VxBitdepthPanel& panel) {
    return control<QRadioButton>(panel, "lowDepth");
  }
  static QRadioButton* high(const VxBitdepthPanel& panel) {
    return control<QRadioButton>(panel, "highDepth");
  }
};

// Every panel of this file at the dock's width shows each text whole.
class SettingPanelsFitTest : public QObject {
  Q_OBJECT

 private slots:
  void nothingIsCutAt320() {
    PanelOnDock<VxFlipPanel> flip;
    PanelOnDock<VxFramePanel> frame;
    PanelOnDock<VxPowerPanel> power;
    PanelOnDock<VxSamplePanel> sample;
    PanelOnDock<VxBitdepthPanel> depth;
    // Radios are set before measuring, so the texts are judged in a chosen state, with 16 bits on
    // the high radio.
    power.panel->setChecked(0, true);
    sample.panel->setSubSampleMode(1, true);
    depth.panel->setBitdepthMode(16, 1, true);
    // The list's type is spelled out because the pointers have different classes, from which no
    // common element type would be deduced.
    for (VxPanel* panel : std::initializer_list<VxPanel*>{flip.panel.get(), frame.panel.get(),
                                                          power.panel.get(), sample.panel.get(),
                                                          depth.panel.get()}) {
      // The width is fixed and not merely suggested, so a panel cannot grow to make room for a
      // long text.
      panel->setFixedWidth(320);
      const QStringList cut = cutTexts(*panel);
      QVERIFY2(cut.isEmpty(), qPrintable(panel->title + ": " + cut.join('\n')));
    }
  }
};

int main(int argc, char** argv) {
  nelva::test::IsolatedSettings settings;
  QApplication app(argc, argv);
  // The texts are loaded before any test runs, because panels and expectations alike read g_ml.
  // Declared ahead of the test objects, the loader is also destroyed after them.
  MapLoader texts;
  texts.init("en", nelva::test::programFolder());
  VxFlipPanelTest flip;
  VxFramePanelTest frame;
  VxPowerPanelTest power;
  VxSamplePanelTest sample;
  VxBitdepthPanelTest depth;
  SettingPanelsFitTest fit;
  int failed = 0;
  // qExec returns the number of failed tests in one class. Combining the results with OR lets
  // every class run and keeps the exit code nonzero after any failure, but it is no total: 1 and 1
  // give 1, 1 and 2 give 3.
  for (QObject* test :
       std::initializer_list<QObject*>{&flip, &frame, &power, &sample, &depth, &fit})
    failed |= QTest::qExec(test, argc, argv);
  return failed;
}
#include "test_vxsettingpanels.moc"
