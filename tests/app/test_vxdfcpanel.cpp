// The dark-field and sharpness/denoise panels on their own: the frame
// count's range, what the check box and the capture button report, the
// texts the dock writes, and the sliders with their value labels.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include "nelva_test.h"
#include "panel_test_support.h"
#include "panels/vxdfcpanel.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "text_fit.h"

using namespace nelva::test;

// Each test builds its own PanelOnDock, so no check state, frame count or button text carries over
// to the next. Controls are fetched by object name, so renaming one in the panel makes the lookup
// here fail. Expected texts come from g_ml by key, which is why main loads the table before any
// test runs.
class VxDfcPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void aFreshPanel() {
    PanelOnDock<VxDfcPanel> dfc;
    VxDfcPanel& panel = *dfc.panel;
    QCOMPARE(panel.iconPath, QStringLiteral(":/images/dfc.png"));
    QCOMPARE(panel.title, g_ml->value("ids_dfc"));
    auto* enable = control<QCheckBox>(panel, "dfcEnable");
    auto* capture = control<QPushButton>(panel, "dfcCapture");
    auto* progress = control<QLabel>(panel, "dfcProgress");
    QVERIFY(enable && capture && progress);
    QCOMPARE(enable->text(), g_ml->value("ids_en"));
    // A new panel offers the capture but not yet the correction: the box starts disabled, and a
    // test that wants to click it has to call setCheckBoxEnabled(true) first.
    QVERIFY(!enable->isChecked() && !enable->isEnabled());
    QCOMPARE(capture->text(), g_ml->value("ids_capture"));
    QVERIFY(capture->isEnabled());
    QVERIFY(progress->text().isEmpty());
    QCOMPARE(panel.getCurrentNums(), 10);
    QStringList texts;
    for (QLabel* label : panel.findChildren<QLabel*>()) texts << label->text();
    QVERIFY(texts.contains(g_ml->value("ids_qu")));
    QVERIFY(texts.contains(g_ml->value("IDD_CAMERADFC.tip")));
  }

  // Typed counts: 0 and 100 are refused, 1 and 99 taken.
  void theFrameCountIsOneTo99_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("frames");
    // 10 is the count of a fresh panel. 0 lies below the minimum, and on Enter a plain QSpinBox
    // goes back to its last valid value, which is that 10.
    QTest::newRow("0") << "0" << 10;
    // A plain QSpinBox takes 1 and then 10 while this is typed and refuses the third digit, as 100
    // is above 99. The 10 expected here is thus the typed one, not the starting count.
    QTest::newRow("100") << "100" << 10;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("99") << "99" << 99;
  }
  void theFrameCountIsOneTo99() {
    QFETCH(QString, typed);
    QFETCH(int, frames);
    PanelOnDock<VxDfcPanel> dfc;
    dfc.show();
    auto* count = control<QSpinBox>(*dfc.panel, "dfcFrames");
    QVERIFY(count);
    QCOMPARE(count->minimum(), 1);
    QCOMPARE(count->maximum(), 99);
    count->setFocus();
    // With the old text selected the first key replaces it; otherwise the digits would be added to
    // the 10 already there.
    count->selectAll();
    QTest::keyClicks(count, typed);
    QTest::keyClick(count, Qt::Key_Enter);
    count->clearFocus();
    QCOMPARE(dfc.panel->getCurrentNums(), frames);
  }

  // Every change of the check box reports, the dock's too; the same state
  // again reports nothing.
  void theCheckBoxReportsEachChange() {
    PanelOnDock<VxDfcPanel> dfc;
    dfc.show();
    VxDfcPanel& panel = *dfc.panel;
    SignalLog log;
    log.watch(&panel, &VxDfcPanel::dfcStatusChanged, "dfc");
    // The box is still disabled here. That stops the user's clicks but not a change of state from
    // code, so the call reports.
    panel.setCheckBoxChecked(true);
    QCOMPARE(log.take(), QStringList({"dfc(true)"}));
    panel.setCheckBoxChecked(true);
    QVERIFY(log.lines.isEmpty());
    panel.setCheckBoxEnabled(true);
    clickButton(control<QCheckBox>(panel, "dfcEnable"));
    // The click has already cleared the box, so this call repeats the state and adds no line; the
    // next one gives dfc(true). Three steps, two lines.
    panel.setCheckBoxChecked(false);
    panel.setCheckBoxChecked(true);
    QCOMPARE(log.take(), QStringList({"dfc(false)", "dfc(true)"}));
  }

  // A click reports whatever the button says; the dock decides.
  void aCaptureClickReportsWhateverTheText_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("capture") << "ids_capture";
    QTest::newRow("stop") << "ids_stop";
  }
  void aCaptureClickReportsWhateverTheText() {
    QFETCH(QString, key);
    PanelOnDock<VxDfcPanel> dfc;
    dfc.show();
    VxDfcPanel& panel = *dfc.panel;
    SignalLog log;
    log.watch(&panel, &VxDfcPanel::clickedDfcCapture, "capture");
    // The check box's signal is logged too, so the single line expected at the end also shows that
    // a capture click leaves the correction switch alone.
    log.watch(&panel, &VxDfcPanel::dfcStatusChanged, "dfc");
    panel.setBtnText(g_ml->value(key.toLatin1().constData()));
    auto* capture = control<QPushButton>(panel, "dfcCapture");
    QCOMPARE(capture->text(), g_ml->value(key.toLatin1().constData()));
    clickButton(capture);
    QCOMPARE(log.take(), QStringList({"capture()"}));
  }

  // At the dock's width every text shows whole, during a capture too.
  void nothingIsCutAt320() {
    PanelOnDock<VxDfcPanel> dfc;
    dfc.panel->setBtnText(g_ml->value("ids_stop"));
    dfc.panel->setProgressInfo(QStringLiteral("99 / 99"));
    dfc.panel->setFixedWidth(320);
    QStringList cut = cutTexts(*dfc.panel);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    PanelOnDock<VxMiscPanel> misc;
    misc.panel->setSharpnessValue(500, 0, 500);
    misc.panel->setFixedWidth(320);
    cut = cutTexts(*misc.panel);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
  }

  // The progress shows whole at the dock's width, written while frames
  // arrive into a label that started empty.
  void theDockWritesTheProgress() {
    PanelOnDock<VxDfcPanel> dfc;
    dfc.show();
    QVERIFY(QTest::qWaitForWindowExposed(dfc.panel.get()));
    auto* progress = control<QLabel>(*dfc.panel, "dfcProgress");
    for (const QString& text : {QStringLiteral("3 / 10"), QStringLiteral("99 / 99")}) {
      dfc.panel->setProgressInfo(text);
      // setText only posts the request for a new layout. Without handling it here the label could
      // still have the width it had when empty.
      QApplication::processEvents();
      QCOMPARE(progress->text(), text);
      QVERIFY2(progress->contentsRect().width() >= progress->fontMetrics().horizontalAdvance(text),
               qPrintable(QStringLiteral("%1 in %2 pixels").arg(text).arg(progress->width())));
    }
    dfc.panel->setProgressInfo(QStringLiteral(" "));
    QCOMPARE(progress->text(), QStringLiteral(" "));
  }
};

// A slider and its label share a name, the label's ending in "Value": sharpness goes with
// sharpnessValue. The tests rely on that to reach both from one string. setSharpnessValue and
// setDenoiseValue move the slider, and the report and the label follow from that; the label
// setters write a text directly.
class VxMiscPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void aFreshPanel() {
    PanelOnDock<VxMiscPanel> misc;
    VxMiscPanel& panel = *misc.panel;
    QCOMPARE(panel.iconPath, QStringLiteral(":/images/misc.png"));
    QCOMPARE(panel.title, g_ml->value("ids_misc"));
    for (const char* name : {"sharpness", "denoise"}) {
      auto* slider = control<QSlider>(panel, name);
      QVERIFY(slider);
      QCOMPARE(slider->orientation(), Qt::Horizontal);
      QCOMPARE(slider->minimum(), 0);
      QCOMPARE(slider->maximum(), 99);
      QCOMPARE(slider->value(), 0);
      QCOMPARE(control<QLabel>(panel, (QByteArray(name) + "Value").constData())->text(),
               QStringLiteral("0"));
    }
    QCOMPARE(control<QPushButton>(panel, "miscDefaults")->text(), g_ml->value("ids_defaults"));
    QStringList texts;
    for (QLabel* label : panel.findChildren<QLabel*>()) texts << label->text();
    QVERIFY(texts.contains(g_ml->value("ids_srp")));
    QVERIFY(texts.contains(g_ml->value("ids_den")));
  }

  // (slider, value, minimum, maximum) after the value 40 in 0 .. 100: the
  // range, the position, the label and what was reported.
  void theSetters_data() {
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("emitted");
    // The single report of 120 shows that the range is widened before the value is set: in the
    // other order 120 would be cut to the old top of 100 and reported as 100.
    QTest::newRow("sharpness 120 in 0 .. 500")
        << "sharpness" << 120 << 0 << 500 << 500 << 120 << QStringList({"sharpness(120)"});
    // Bounds of 0 and 0 leave the range as it was, so the top stays 100 and 70 fits.
    QTest::newRow("sharpness 70, range kept")
        << "sharpness" << 70 << 0 << 0 << 100 << 70 << QStringList({"sharpness(70)"});
    // The value is clamped before it is reported: 120 becomes 100, and signal, slider and label
    // agree on that.
    QTest::newRow("denoise 120, range kept: clamped")
        << "denoise" << 120 << 0 << 0 << 100 << 100 << QStringList({"denoise(100)"});
    QTest::newRow("denoise 40 again") << "denoise" << 40 << 0 << 0 << 100 << 40 << QStringList();
  }
  void theSetters() {
    QFETCH(QString, slider);
    QFETCH(int, value);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, top);
    QFETCH(int, position);
    QFETCH(QStringList, emitted);
    PanelOnDock<VxMiscPanel> misc;
    VxMiscPanel& panel = *misc.panel;
    const bool sharpness = slider == QLatin1String("sharpness");
    const auto set = [&panel, sharpness](int v, int lo, int hi) {
      if (sharpness)
        panel.setSharpnessValue(v, lo, hi);
      else
        panel.setDenoiseValue(v, lo, hi);
    };
    set(40, 0, 100);
    SignalLog log;
    log.watch(&panel, &VxMiscPanel::valueSharpnessChanged, "sharpness");
    log.watch(&panel, &VxMiscPanel::valueDenoiseChanged, "denoise");
    set(value, minimum, maximum);
    const QByteArray name = slider.toLatin1();
    QCOMPARE(control<QSlider>(panel, name.constData())->maximum(), top);
    QCOMPARE(control<QSlider>(panel, name.constData())->value(), position);
    QCOMPARE(control<QLabel>(panel, (name + "Value").constData())->text(),
             QString::number(position));
    QCOMPARE(log.take(), emitted);
  }

  // The value signal goes out before the label changes.
  void theSignalComesBeforeTheLabel() {
    PanelOnDock<VxMiscPanel> misc;
    VxMiscPanel& panel = *misc.panel;
    QString labelSeen;
    // The lambda runs inside the setter, at the moment of the signal, so it reads the label as it
    // stands then: still the "0" of a fresh panel. The "30" is there only once the setter has
    // returned.
    connect(&panel, &VxMiscPanel::valueSharpnessChanged, [&panel, &labelSeen](int) {
      labelSeen = control<QLabel>(panel, "sharpnessValue")->text();
    });
    panel.setSharpnessValue(30, 0, 500);
    QCOMPARE(labelSeen, QStringLiteral("0"));
    QCOMPARE(control<QLabel>(panel, "sharpnessValue")->text(), QStringLiteral("30"));
  }

  void labelsEnablingAndDefaults() {
    PanelOnDock<VxMiscPanel> misc;
    misc.show();
    VxMiscPanel& panel = *misc.panel;
    // Both numbers lie outside the slider's 0 to 99, yet the labels must show them unchanged:
    // these setters write the text without clamping to the range.
    panel.setSharpnessLabel(-7);
    panel.setDenoiseLabel(250);
    QCOMPARE(control<QLabel>(panel, "sharpnessValue")->text(), QStringLiteral("-7"));
    QCOMPARE(control<QLabel>(panel, "denoiseValue")->text(), QStringLiteral("250"));
    panel.enableDenoise(false);
    QVERIFY(!control<QSlider>(panel, "denoise")->isEnabled());
    QVERIFY(control<QSlider>(panel, "sharpness")->isEnabled());
    panel.enableSharpness(false);
    panel.enableDenoise(true);
    QVERIFY(!control<QSlider>(panel, "sharpness")->isEnabled());
    QVERIFY(control<QSlider>(panel, "denoise")->isEnabled());
    QSignalSpy defaults(&panel, &VxMiscPanel::clickedMiscDefault);
    clickButton(control<QPushButton>(panel, "miscDefaults"));
    QCOMPARE(defaults.count(), 1);
  }
};

int main(int argc, char** argv) {
  nelva::test::IsolatedSettings settings;
  QApplication app(argc, argv);
  MapLoader texts;
  texts.init("en", nelva::test::programFolder());
  VxDfcPanelTest dfc;
  VxMiscPanelTest misc;
  // The plain | runs both test objects even when one has failures, where || would skip the second.
  // qExec returns 0 for success, so the result is 0 only if both passed. C++ does not fix which
  // operand runs first, so neither object may depend on the other.
  return QTest::qExec(&dfc, argc, argv) | QTest::qExec(&misc, argc, argv);
}
#include "test_vxdfcpanel.moc"
