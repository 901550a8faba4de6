// The dock's colour side: each white-balance, colour and histogram event
// reaches the current panel's setter, the white-balance mode sets the
// enabled states, other events leave these panels alone, and the camera's
// levels reach the histogram.
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QtTest>
#include <functional>

#include "nelva_test.h"
#include "panels/vxcolorpanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxhistwidget.h"
#include "panels/vxwbpanel.h"
#include "shell/maploader.h"

namespace {

// A missing slider gives -9999, which none of the expected values equals, so a wrong key fails the
// check and does not crash.
int sliderValue(QWidget* panel, const char* key) {
  QSlider* slider = panel->findChild<QSlider*>(QString::fromLatin1(key));
  return slider ? slider->value() : -9999;
}

// The slider of a gain, else the button of the key.
bool enabled(QWidget* panel, const char* key) {
  // isEnabled(), used below, also takes the parents into account, so a control inside a disabled
  // group box counts as disabled.
  QWidget* widget = panel->findChild<QSlider*>(QString::fromLatin1(key));
  if (!widget) widget = panel->findChild<QPushButton*>(QString::fromLatin1(key));
  return widget && widget->isEnabled();
}

using Check = std::function<bool(VxCtrlPanel&)>;

}  // namespace

// Lets a std::function travel through the QVariant behind addColumn() and QFETCH. The macro has to
// stand at global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(Check)

class TestVxCtrlPanelColour : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { texts_.init("en", nelva::test::programFolder()); }

  void eachEventReachesItsPanel_data() {
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("value");
    QTest::addColumn<Check>("check");
    // Returns the white-balance panel current at the time of the check. The lambdas below capture
    // it by copy, as they run after this function has returned.
    const auto temp = [](VxCtrlPanel& d) { return d.wbPanel; };
    QTest::newRow("tint") << 14 << 1800
                          << Check([=](VxCtrlPanel& d) {
                               return sliderValue(temp(d), "IDD_CAMERAWB.tint") == 1800;
                             });
    QTest::newRow("temperature") << 15 << 3000
                                 << Check([=](VxCtrlPanel& d) {
                                      return sliderValue(temp(d), "IDD_CAMERAWB.tem") == 3000;
                                    });
    QTest::newRow("hue") << 19 << -30
                         << Check([](VxCtrlPanel& d) {
                              return sliderValue(d.colorPanel, "ids_hue") == -30;
                            });
    QTest::newRow("saturation") << 20 << 200
                                << Check([](VxCtrlPanel& d) {
                                     return sliderValue(d.colorPanel, "ids_sat") == 200;
                                   });
    QTest::newRow("gamma") << 21 << 150
                           << Check([](VxCtrlPanel& d) {
                                return sliderValue(d.colorPanel, "ids_gamma") == 150;
                              });
    QTest::newRow("contrast") << 22 << -50
                              << Check([](VxCtrlPanel& d) {
                                   return sliderValue(d.colorPanel, "ids_con") == -50;
                                 });
    QTest::newRow("brightness") << 23 << 20
                                << Check([](VxCtrlPanel& d) {
                                     return sliderValue(d.colorPanel, "ids_bri") == 20;
                                   });
    // With value 1 the channel box is left with a single entry and the widget shows channel 4.
    QTest::newRow("grey histogram") << 24 << 1
                                    << Check([](VxCtrlPanel& d) {
                                         return d.histPanel->findChild<QComboBox*>()->count() == 1 &&
                                                d.histPanel->histWidget()->channel() == 4;
                                       });
    // 0x102 is 258, and the channel becomes 2, the low byte of the value.
    QTest::newRow("histogram channel") << 25 << 0x102
                                       << Check([](VxCtrlPanel& d) {
                                            return d.histPanel->histWidget()->channel() == 2;
                                          });
    // Event 9 belongs to another panel. 6503 and 128 are the values the two sliders have in a
    // newly built dock, so neither may have moved.
    QTest::newRow("exposure gain: not these panels")
        << 9 << 300 << Check([](VxCtrlPanel& d) {
             return sliderValue(d.wbPanel, "IDD_CAMERAWB.tem") == 6503 &&
                    sliderValue(d.colorPanel, "ids_sat") == 128;
           });
  }
  void eachEventReachesItsPanel() {
    QFETCH(int, event);
    QFETCH(int, value);
    QFETCH(Check, check);
    // A new dock for each row, so a value left by one event cannot satisfy the check of the next.
    VxCtrlPanel dock(nullptr);
    // The tint and temperature sliders are looked up in wbPanel, so the rows hold only while the
    // panel current after construction is of this type.
    QVERIFY(qobject_cast<VxTWBPanel*>(dock.wbPanel));
    dock.handleEvent(static_cast<eEvent>(event), value);
    QVERIFY(check(dock));
  }

  void gainEventsReachTheGainPanel() {
    VxCtrlPanel dock(nullptr);
    // Events go to whichever panel wbPanel points at. Redirecting the pointer is enough here; the
    // dock still owns both panels.
    dock.wbPanel = dock.roiWbPanel;
    dock.handleEvent(eEvtRedGain, -20);
    dock.handleEvent(eEvtGreenGain, 30);
    dock.handleEvent(eEvtBlueGain, -40);
    // Value 2 is the region mode, which isROi() confirms below.
    dock.handleEvent(eEvtAutoWhiteBalance, 2);
    QCOMPARE(sliderValue(dock.roiWbPanel, "ids_red"), -20);
    QCOMPARE(sliderValue(dock.roiWbPanel, "ids_green"), 30);
    QCOMPARE(sliderValue(dock.roiWbPanel, "ids_blue"), -40);
    QVERIFY(dock.roiWbPanel->isROi());
  }

  // Manual mode offers the gains and the defaults button, the region mode only the white-balance
  // button, and the whole-image mode none of the three.
  void theModeEventSetsTheEnabledStates_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("gains");
    QTest::addColumn<bool>("defaults");
    QTest::addColumn<bool>("push");
    QTest::newRow("manual") << 0 << true << true << false;
    QTest::newRow("whole image") << 1 << false << false << false;
    QTest::newRow("region") << 2 << false << false << true;
  }
  void theModeEventSetsTheEnabledStates() {
    QFETCH(int, mode);
    QFETCH(bool, gains);
    QFETCH(bool, defaults);
    QFETCH(bool, push);
    VxCtrlPanel dock(nullptr);
    VxRGBWBPanel* panel = dock.rgbWbModePanel;
    dock.wbPanel = panel;
    panel->setWBMode(mode);
    // Each child is enabled first, group boxes included, so a control found disabled afterwards
    // was disabled by the event.
    for (QWidget* w : panel->findChildren<QWidget*>()) w->setEnabled(true);
    dock.handleEvent(eEvtWhiteBalanceMode, mode);
    QCOMPARE(enabled(panel, "ids_red"), gains);
    QCOMPARE(enabled(panel, "ids_blue"), gains);
    QCOMPARE(enabled(panel, "ids_defaults"), defaults);
    QCOMPARE(enabled(panel, "ids_whitebalance"), push);
    // Another value changes nothing.
    dock.handleEvent(eEvtWhiteBalanceMode, 3);
    // After mode 3 the gains are as the valid mode left them: still enabled in the manual row,
    // still disabled in the other two.
    QCOMPARE(enabled(panel, "ids_red"), gains);
  }

  void theCameraLevelsReachTheHistogram() {
    VxCtrlPanel dock(nullptr);
    ushort low[4] = {1, 2, 3, 4}, high[4] = {200, 210, 220, 230};
    // The slot runs directly within this call, so the arrays on the stack are alive while it reads
    // them. The type names in Q_ARG must match the slot's signature.
    QVERIFY(QMetaObject::invokeMethod(&dock, "onLevelChanged", Q_ARG(ushort*, low),
                                      Q_ARG(ushort*, high)));
    VxHistWidget* widget = dock.histPanel->histWidget();
    // Each of the four channels has its own pair: for p = 3 the low level is 4 and the high level
    // 230. The casts give QCOMPARE the same type on both sides.
    for (int p = 0; p < 4; ++p) {
      QCOMPARE(int(widget->lowLevel(p)), p + 1);
      QCOMPARE(int(widget->highLevel(p)), 200 + 10 * p);
    }
  }

 private:
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxCtrlPanelColour)
#include "test_vxctrlpanel_colour.moc"
