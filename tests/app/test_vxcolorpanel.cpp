// The colour and chroma panels: the sliders' ranges and start values, the
// setters with the signals they cause and the labels they leave, and the
// colour, grey and negative choice.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>
#include <functional>

#include "nelva_test.h"
#include "panels/vxcolorpanel.h"
#include "shell/maploader.h"
#include "text_fit.h"

namespace {

using Setter = void (VxColorPanel::*)(unsigned int, unsigned int, unsigned int);

// One row per slider. The key is both the slider's object name and the id of its label text, and
// the signal is kept as a SIGNAL string so that signals can sit in a plain table and be handed to
// QSignalSpy.
struct Control {
  const char* key;
  Setter setter;
  const char* signal;
};

// The order matters: enablingTouchesOneSliderOnly pairs row i here with entry i of its own list,
// so both must be changed together.
const Control kControls[] = {
    {"ids_hue", &VxColorPanel::setHueValue, SIGNAL(valueHueChanged(int))},
    {"ids_sat", &VxColorPanel::setSatValue, SIGNAL(valueSatChanged(int))},
    {"ids_bri", &VxColorPanel::setBriValue, SIGNAL(valueBriChanged(int))},
    {"ids_con", &VxColorPanel::setContValue, SIGNAL(valueConChanged(int))},
    {"ids_gamma", &VxColorPanel::setGammaValue, SIGNAL(valueGamChanged(int))},
};

// A key that is not in the table falls back to the hue row instead of failing, so the keys in the
// data rows must match the table exactly.
const Control& control(const QString& key) {
  for (const Control& c : kControls)
    if (key == QLatin1String(c.key)) return c;
  return kControls[0];
}

// The value label is named after its slider with "/value" added. A missing label gives "(none)",
// which fails the comparison with a readable text instead of dereferencing null.
QString valueText(QWidget& panel, const QString& key) {
  QLabel* label = panel.findChild<QLabel*>(key + "/value");
  return label ? label->text() : QStringLiteral("(none)");
}

// The id in the object name is the same number that clickedColorMode carries: 0 is colour, 1 grey
// and 2 negative.
QRadioButton* modeButton(VxChromaPanel& panel, int id) {
  return panel.findChild<QRadioButton*>(QStringLiteral("mode%1").arg(id));
}

}  // namespace

class TestVxColorPanel : public QObject {
  Q_OBJECT

 private slots:
  // Expected label texts come from the static MapLoader::text, so the texts are loaded once before
  // any test runs.
  void initTestCase() { texts_.init("en", nelva::test::programFolder()); }

  void theSlidersStartAtTheirDefaults_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::newRow("hue") << "ids_hue" << -180 << 180 << 0;
    QTest::newRow("saturation") << "ids_sat" << 0 << 255 << 128;
    QTest::newRow("brightness") << "ids_bri" << -64 << 64 << 0;
    QTest::newRow("contrast") << "ids_con" << -100 << 100 << 0;
    QTest::newRow("gamma") << "ids_gamma" << 20 << 180 << 100;
  }
  void theSlidersStartAtTheirDefaults() {
    QFETCH(QString, key);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QWidget dock;
    VxColorPanel panel(&dock);
    QSlider* slider = panel.findChild<QSlider*>(key);
    QVERIFY(slider);
    QCOMPARE(slider->minimum(), minimum);
    QCOMPARE(slider->maximum(), maximum);
    QCOMPARE(slider->value(), value);
    QCOMPARE(slider->maximumHeight(), 16);
    QCOMPARE(valueText(panel, key), QString::number(value));
    // The label and the slider share one object name, and the type given to findChild tells them
    // apart.
    QCOMPARE(panel.findChild<QLabel*>(key)->text(), MapLoader::text(qPrintable(key)));
    QCOMPARE(panel.iconPath, QStringLiteral(":/images/color.png"));
  }

  void settersMoveTheSliderAndSignal_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<int>>("arguments");  // value, minimum, maximum
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    // A minimum equal to the maximum, here 0 and 0, leaves the slider's range as it was: 30 is set
    // within -180 to 180.
    QTest::newRow("hue, range kept") << "ids_hue" << QList<int>{30, 0, 0} << 30 << -180 << 180;
    QTest::newRow("saturation clamped") << "ids_sat" << QList<int>{300, 0, 255} << 255 << 0 << 255;
    // The setters take unsigned int, so -20 is passed as a wrapped value and has to come out as
    // -20 again, as do both limits.
    QTest::newRow("negative brightness") << "ids_bri" << QList<int>{-20, -64, 64} << -20 << -64
                                         << 64;
    // The new range applies before the value is clamped: -150 ends at -50, not at the old minimum
    // of -100.
    QTest::newRow("contrast, new range") << "ids_con" << QList<int>{-150, -50, 50} << -50 << -50
                                         << 50;
    QTest::newRow("gamma") << "ids_gamma" << QList<int>{150, 0, 0} << 150 << 20 << 180;
  }
  void settersMoveTheSliderAndSignal() {
    QFETCH(QString, key);
    QFETCH(QList<int>, arguments);
    QFETCH(int, expected);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QWidget dock;
    VxColorPanel panel(&dock);
    const Control& c = control(key);
    // The spy is attached after construction and before the setter, so signals sent while the
    // panel is built are not counted.
    QSignalSpy spy(&panel, c.signal);
    (panel.*c.setter)(arguments[0], arguments[1], arguments[2]);
    QSlider* slider = panel.findChild<QSlider*>(key);
    QCOMPARE(slider->value(), expected);
    QCOMPARE(slider->minimum(), minimum);
    QCOMPARE(slider->maximum(), maximum);
    QCOMPARE(valueText(panel, key), QString::number(expected));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), expected);
    (panel.*c.setter)(arguments[0], arguments[1], arguments[2]);
    QCOMPARE(spy.size(), 1);  // the same value again is no change
  }

  void enablingTouchesOneSliderOnly() {
    QWidget dock;
    VxColorPanel panel(&dock);
    // In the order of kControls, because the loop below uses one index for both.
    const QList<std::function<void(bool)>> enables = {
        [&](bool on) { panel.enableHue(on); }, [&](bool on) { panel.enableSat(on); },
        [&](bool on) { panel.enableBri(on); }, [&](bool on) { panel.enableCont(on); },
        [&](bool on) { panel.enableGamma(on); }};
    // Each round disables one slider, checks all five, and enables it again so that the next round
    // starts with every slider enabled.
    for (int i = 0; i < enables.size(); ++i) {
      enables[i](false);
      for (int j = 0; j < enables.size(); ++j)
        QCOMPARE(panel.findChild<QSlider*>(kControls[j].key)->isEnabled(), j != i);
      enables[i](true);
    }
  }

  void pressesAndTheDefaultsButtonAreForwarded() {
    QWidget dock;
    VxColorPanel panel(&dock);
    QSignalSpy pressed(&panel, &VxColorPanel::sliderPressed);
    QSignalSpy released(&panel, &VxColorPanel::sliderReleased);
    QSignalSpy defaults(&panel, &VxColorPanel::clickedColorDft);
    // The slider's own signals are emitted directly, which checks the forwarding without simulated
    // mouse events.
    for (const Control& c : kControls) {
      emit panel.findChild<QSlider*>(c.key)->sliderPressed();
      emit panel.findChild<QSlider*>(c.key)->sliderReleased();
    }
    panel.findChild<QPushButton*>("ids_defaults")->click();
    // One press and one release from each of the five sliders; the defaults button must add to
    // neither count.
    QCOMPARE(pressed.size(), 5);
    QCOMPARE(released.size(), 5);
    QCOMPARE(defaults.size(), 1);
  }

  void thePanelsShowTheirTextsWholeAtTheDockWidth() {
    QWidget dock;
    VxColorPanel colour(&dock);
    VxChromaPanel plain(&dock, false);
    VxChromaPanel negative(&dock, true);
    for (VxPanel* panel : {static_cast<VxPanel*>(&colour), static_cast<VxPanel*>(&plain),
                           static_cast<VxPanel*>(&negative)}) {
      // The width is fixed before the check because whether a text is cut depends on the room its
      // widget gets.
      panel->setFixedWidth(320);
      const QStringList cut = nelva::test::cutTexts(*panel);
      QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    }
  }

  void chromaClicksCarryTheModeAndColour_data() {
    QTest::addColumn<bool>("negative");
    QTest::newRow("colour and grey") << false;
    QTest::newRow("with negative") << true;
  }
  void chromaClicksCarryTheModeAndColour() {
    QFETCH(bool, negative);
    QWidget dock;
    VxChromaPanel panel(&dock, negative);
    // Qt reports children of a hidden widget as not visible, so the panel is shown before the
    // negative button's visibility is checked.
    panel.show();
    QCOMPARE(panel.iconPath, QStringLiteral(":/images/mode.png"));
    QVERIFY(panel.IsPolyMode() && modeButton(panel, 0)->isChecked());
    QCOMPARE(modeButton(panel, 2)->isVisible(), negative);
    QSignalSpy spy(&panel, &VxChromaPanel::clickedColorMode);
    // Colour is already chosen at the start, so grey is clicked first to make both clicks real
    // changes.
    modeButton(panel, 1)->click();
    modeButton(panel, 0)->click();
    QCOMPARE(spy.size(), 2);
    // The arguments are the mode's id and whether it is colour, so grey sends 1 and false, and
    // negative below sends 2 and false.
    QCOMPARE(spy.at(0), (QList<QVariant>{1, false}));
    QCOMPARE(spy.at(1), (QList<QVariant>{0, true}));
    if (negative) {
      modeButton(panel, 2)->click();
      QCOMPARE(spy.at(2), (QList<QVariant>{2, false}));
    }
  }

  void settingTheColourModeIsSilent() {
    QWidget dock;
    VxChromaPanel panel(&dock, true);
    QSignalSpy spy(&panel, &VxChromaPanel::clickedColorMode);
    // Starting from negative shows that setting grey also leaves the third mode. The spy is
    // already attached, so this setChecked must be silent too.
    modeButton(panel, 2)->setChecked(true);
    panel.setColorModeChecked(false);
    QVERIFY(modeButton(panel, 1)->isChecked() && !panel.IsPolyMode());
    panel.setColorModeChecked(true);
    QVERIFY(modeButton(panel, 0)->isChecked() && panel.IsPolyMode());
    // Grey is set a second time, now coming from colour instead of negative.
    panel.setColorModeChecked(false);
    QVERIFY(modeButton(panel, 1)->isChecked());
    QCOMPARE(spy.size(), 0);
  }

 private:
  MapLoader texts_;
};

// The test class is declared in this source file, so the moc output has to be included after it.
NELVA_TEST_MAIN(TestVxColorPanel)
#include "test_vxcolorpanel.moc"
