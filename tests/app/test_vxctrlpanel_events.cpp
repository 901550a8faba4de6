// The dock's reactions to the camera's remaining events and its own
// actions, in the main window over the in-process camera library with a
// camera double behind the dock's wiring: errors close the camera before
// they are reported, warnings, the dark field, power, sampling, sharpness,
// the end of a trigger run, repaints and the count-down; a new preview
// resolution; the trigger gate with its range texts; the capture mode;
// flips that mirror the live shapes; watermark, quick save, the OEM timed
// capture and the I/O settings handed on.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <memory>

#include "camera/vxauxrect.h"
#include "camera/vxcamera.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "panel_test_support.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxcolorpanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxdfcpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxhistwidget.h"
#include "panels/vxsettingpanels.h"
#include "panels/vxtimerdialog.h"
#include "panels/vxwbpanel.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxtabwidget.h"
#include "views/vxpresentview.h"
#include "views/vxwidget.h"

using nelva::test::applicationSettings;
using nelva::test::FakeCameraLibrary;
using nelva::test::requireControl;

// Makes the enum known to Qt's meta type system; initTestCase() registers it by name as well, for
// the call of onTrigger by name.
Q_DECLARE_METATYPE(eTriggerType)

namespace {

// A camera that opens without a device and logs what the dock hands it.
class EventCamera : public VxCamera {
 public:
  QStringList calls;
  int width = 64;
  int height = 48;

  int camType() const override { return 1; }
  // Stands in for opening the hardware: it fills in the frame size, which otherwise would have no
  // source, and reports success with 0.
  int openDevice() override {
    frameHeader.biWidth = width;
    frameHeader.biHeight = height;
    return 0;
  }
  // The enum is written as its number, so a single trigger reads "trigger 1" in the expected
  // lists.
  void onEventTrigger(eTriggerType type) override {
    calls << QStringLiteral("trigger %1").arg(type);
  }
  void setIOControl(const IOParam& p) override {
    calls << QStringLiteral("io line %1 delay %2").arg(p.lineSelect).arg(p.triggerDelay);
  }
  void resetCounter() override { calls << QStringLiteral("reset counter"); }
  void enableQuickSave(bool on) override { calls << QStringLiteral("quick save %1").arg(on); }
  void setLightStatus(const bool& on) override { calls << QStringLiteral("light %1").arg(on); }
  // Only whether there is a callback is logged; null reads as "off".
  void installHistCb(HistogramCallback callback, void*) override {
    calls << QStringLiteral("histogram %1").arg(callback ? "on" : "off");
  }
  // The flips do nothing in the camera, so the flip test sees just what the dock does to the
  // shapes.
  void onHFlipClicked(bool) override {}
  void onVFlipClicked(bool) override {}
};

// A capture panel that logs how the dock drives it.
class LoggingCapturePanel : public VxNCapturePanel {
 public:
  using VxNCapturePanel::VxNCapturePanel;
  QStringList calls;
  bool autoExp = false;

  // Logged and then passed on to the real panel, while enableTriggerPanel() and triggerDone() are
  // only logged.
  void enableUI(int group, bool on) override {
    calls << QStringLiteral("ui %1 %2").arg(group).arg(on);
    VxNCapturePanel::enableUI(group, on);
  }
  void enableTriggerPanel(bool on, const CameraParam& p) override {
    // The maximum is logged along with the state, which shows that the camera's own parameters
    // were handed over.
    calls << QStringLiteral("panel %1 max %2").arg(on).arg(p[eParamTriggerExpoTime].max);
  }
  void triggerDone() override { calls << QStringLiteral("done"); }
  bool isAutoExp() const override { return autoExp; }
};

// A frame of 24-bit pixels, rows padded to 4 bytes, every byte `value`.
QByteArray frameOf(int width, int height, char value) {
  // Adding 3 and clearing the two lowest bits rounds a row up to a multiple of 4. Five pixels take
  // 15 bytes and are padded to 16; 16 pixels take 48 and stay 48, so a frame of 16 x 12 has 576
  // bytes.
  return QByteArray(((width * 3 + 3) & ~3) * height, value);
}

// Each entry holds the value, the lowest and highest value, and whether the camera supports it.
// The preview resolution is an index, and its highest value 2 is the last of the three sizes
// open() puts into resList.
CameraParam eventCamera() {
  CameraParam p;
  p[eParamPreviewRes] = {0, 0, 2, true};
  p[eParamSnapRes] = {0, 0, 2, false};
  p[eParamExpoTime] = {10000, 100, 1000000, true};
  p[eParamExpoGain] = {100, 100, 1600, true};
  p[eParamAutoExpoTarget] = {120, 16, 220, true};
  p[eParamPowerFrequency] = {1, 0, 2, true};
  p[eParamSharpness] = {0, 0, 500, true};
  p[eParamDenoise] = {0, 0, 100, true};
  p[eParamBinSkip] = {0, 0, 1, true};
  return p;
}

}  // namespace

class TestVxCtrlPanelEvents : public QObject {
  Q_OBJECT

 private slots:
  // One window for the whole suite: each case opens its own camera and
  // closes it again.
  void initTestCase() {
    qRegisterMetaType<eTriggerType>("eTriggerType");
    // The stored settings are cleared and the camera library is replaced before the window is
    // built, so its construction depends on neither the machine nor an earlier run.
    applicationSettings().clear();
    lib = std::make_unique<FakeCameraLibrary>();
    g_zoomcnt = 13;
    window = std::make_unique<MainWindow>(nullptr);
    texts.init(QStringLiteral("en"), nelva::test::programFolder());
    // The dock belongs to the window; this pointer is valid until cleanupTestCase() resets the
    // window.
    dock = window->ctrlPanel;
  }
  void cleanupTestCase() {
    // Objects passed to deleteLater() go while the window and the library still exist. The window
    // then goes before the library, the reverse of the order in which they were made.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.reset();
    lib.reset();
  }
  void init() {
    // The main window shows errors and warnings in message boxes.
    answers = std::make_unique<nelva::test::ModalAnswers>();
  }
  // Closes the tabs from last to first, because closing one shifts the indexes of those behind it.
  // The answers stay in place until the closing is over, since it may ask a question.
  void cleanup() {
    // Every tab closes as by its close button; the live one closes the
    // camera.  Stills are not asked about: the answers close the question.
    for (int i = window->tabWidget->count() - 1; i >= 0; --i)
      QMetaObject::invokeMethod(window->tabWidget, "closeWidgetAt", Q_ARG(int, i));
    if (dock->camera) dock->closeDevice();
    answers.reset();
    // The original panel goes back before the logging one is deleted, so the dock does not point
    // at a deleted panel.
    if (logPanel) dock->capturePanel = original;
    delete logPanel;
    logPanel = nullptr;
    window->hide();
    // Cameras handed to deleteLater() are removed now, so that none lives on into the next case.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // --- Events --------------------------------------------------------------------------------

  // The camera's error closes it first, from inside its own signal; the
  // camera object goes once control is back in the event loop.
  void anErrorClosesTheCameraBeforeItIsReported() {
    // A QPointer turns null when its object is destroyed, which is how the end of the test sees
    // the camera go.
    QPointer<EventCamera> camera = open();
    bool closedFirst = false;
    int reported = -1;
    connect(dock, &VxCtrlPanel::errorOccured, this, [&](eErrors error) {
      // Sampled at the moment of the report: checking dock->camera after the emission could not
      // tell which of the two came first.
      closedFirst = dock->camera == nullptr;
      reported = error;
    });
    emit camera->sendEvent(eEvtError, 3);
    QCOMPARE(reported, 3);
    QVERIFY(closedFirst);
    QVERIFY(!dock->camera);
    // No event loop runs in this test, so the pending deletion is carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(camera.isNull());
  }

  void aWarningIsPassedOn() {
    EventCamera* camera = open();
    QSignalSpy warnings(dock, &VxCtrlPanel::warnOccured);
    emit camera->sendEvent(eEvtWarning, 1);
    QCOMPARE(warnings.size(), 1);
    // The value 1 of the event arrives as the enumerator eWarnMakePath. A warning, unlike an
    // error, leaves the camera open.
    QCOMPARE(warnings.at(0).at(0).value<eWarnings>(), eWarnMakePath);
    QVERIFY(dock->camera);
  }

  void anInvalidDarkFieldIsSwitchedOff() {
    EventCamera* camera = open();
    auto* box = requireControl<QCheckBox>(*dock->dfcPanel, "dfcEnable");
    // The box is enabled and checked first, so the event has both states to take back.
    dock->dfcPanel->setCheckBoxEnabled(true);
    box->setChecked(true);
    emit camera->sendEvent(eEvtDfcInvalid, 0);
    QVERIFY(!box->isChecked());
    QVERIFY(!box->isEnabled());
  }

  void settingEventsReachTheirPanels() {
    EventCamera* camera = open();
    // The camera opens with 1, so 2 and then 0 are both real changes, each with its own button.
    emit camera->sendEvent(eEvtPowerFrequency, 2);
    QVERIFY(requireControl<QRadioButton>(*dock->powerPanel, "dc")->isChecked());
    emit camera->sendEvent(eEvtPowerFrequency, 0);
    QVERIFY(requireControl<QRadioButton>(*dock->powerPanel, "ac60")->isChecked());
    emit camera->sendEvent(eEvtBinSkip, 1);
    QVERIFY(requireControl<QRadioButton>(*dock->samplePanel, "skipping")->isChecked());
    emit camera->sendEvent(eEvtSharpness, 321);
    QCOMPARE(requireControl<QSlider>(*dock->miscPanel, "sharpness")->value(), 321);
    QCOMPARE(requireControl<QSlider>(*dock->miscPanel, "sharpness")->maximum(), 500);  // range kept
    emit camera->sendEvent(eEvtDenoise, 42);
    QCOMPARE(requireControl<QSlider>(*dock->miscPanel, "denoise")->value(), 42);
  }

  void theEndOfATriggerRunReachesTheCapturePanel() {
    EventCamera* camera = open();
    // Swapped in after the camera was opened, so the log starts empty whatever the opening did to
    // the capture panel.
    LoggingCapturePanel* panel = logCapturePanel();
    emit camera->sendEvent(eEvtTriggerDone, 0);
    QCOMPARE(panel->calls, QStringList{"done"});
  }

  // Values 0 to 4 each name one panel, in the order of the array in the test; other values,
  // negative ones included, must repaint none of the five.
  void repaintsReachTheNamedPanelOnly_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("panel");  // index into the dock's five, -1: none
    QTest::newRow("capture") << 0 << 0;
    QTest::newRow("exposure") << 1 << 1;
    QTest::newRow("white balance") << 2 << 2;
    QTest::newRow("colour") << 3 << 3;
    QTest::newRow("misc") << 4 << 4;
    QTest::newRow("7: none") << 7 << -1;
    QTest::newRow("-1: none") << -1 << -1;
  }
  void repaintsReachTheNamedPanelOnly() {
    QFETCH(int, value);
    QFETCH(int, panel);
    EventCamera* camera = open();
    VxPanel* const panels[] = {dock->capturePanel, dock->expPanel, dock->wbPanel, dock->colorPanel,
                               dock->miscPanel};
    // Collapsed, every panel of the dock is in sight.
    for (VxPanel* each : dock->allPanels)
      if (!each->isCollapse()) each->changePanelStatus();
    // The window is made tall because a widget outside the visible part of a scroll area gets no
    // paint event, and its counter would stay at 0.
    window->resize(1200, 2000);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    PaintCounter counters[5];
    for (int i = 0; i < 5; ++i) {
      panels[i]->setVisible(true);
      panels[i]->installEventFilter(&counters[i]);
    }
    // Paint events left over from showing the window are delivered first and the counters zeroed
    // after that, so only the event's own repaint is counted.
    QCoreApplication::processEvents();
    for (PaintCounter& counter : counters) counter.paints = 0;
    // No events are processed between this emission and the check, so the panel has to be painted
    // within the call itself. The others, at most scheduled for later, keep a count of 0.
    emit camera->sendEvent(eEvtRepaint, value);
    for (int i = 0; i < 5; ++i) QCOMPARE(counters[i].paints > 0, i == panel);
  }

  // The count-down runs modally through the dialog seam, without a parent.
  void theCountDownRunsItsDialog() {
    EventCamera* camera = open();
    int remaining = -1;
    // Starts as the dock and not as null, so a null at the end shows that the handler ran and read
    // the dialog's parent.
    QWidget* parent = dock;
    answers->act([&](QDialog& shown) {
      auto* dialog = qobject_cast<VxTimerDialog*>(&shown);
      QVERIFY(dialog);
      remaining = dialog->remaining;
      parent = dialog->parentWidget();
      // The emission below returns only after the modal dialog has ended, so the handler has to
      // accept it.
      shown.accept();
    });
    emit camera->sendEvent(eEvtCountDown, 5);
    QCOMPARE(answers->dialogs(), QStringList{"VxTimerDialog"});
    QCOMPARE(remaining, 5);
    QCOMPARE(parent, static_cast<QWidget*>(nullptr));
  }

  void unknownCodesAreIgnored() {
    EventCamera* camera = open();
    LoggingCapturePanel* panel = logCapturePanel();
    QSignalSpy errors(dock, &VxCtrlPanel::errorOccured);
    QSignalSpy warnings(dock, &VxCtrlPanel::warnOccured);
    // Codes the dock does not act on: no panel call, no report, and the camera stays open.
    for (int code : {8, 11, 36, 40}) emit camera->sendEvent(static_cast<eEvent>(code), 1);
    QVERIFY(panel->calls.isEmpty());
    QVERIFY(errors.isEmpty() && warnings.isEmpty());
    QVERIFY(dock->camera);
  }

  // A new preview resolution: the status bar claims no frame while the
  // stream is stopped; the snap list follows while the camera has no stills
  // of its own and the histogram is fed again while its panel is open.  The live view keeps its picture until the first frame of the new
  // size, which it then shows at once, fitted, with the regions of that
  // size.
  void aNewPreviewResolution() {
    EventCamera* camera = open();
    // The same three sizes in the same order as resList, so an index into one fits the other.
    dock->capturePanel->appendSnapRes(QStringLiteral("64 x 48"));
    dock->capturePanel->appendSnapRes(QStringLiteral("32 x 24"));
    dock->capturePanel->appendSnapRes(QStringLiteral("16 x 12"));
    // The feed is installed again only for an open panel, and the check below expects "histogram
    // on".
    if (dock->histPanel->isCollapse()) dock->histPanel->changePanelStatus();
    auto* live = qobject_cast<VxVideoView*>(window->videoView());
    QVERIFY(live);
    const QByteArray old = frameOf(64, 48, 0x5A);
    camera->doImageShow(const_cast<char*>(old.constData()), 64, 48);
    const QImage before = live->paintWidget()->image();
    // The stream stops: the status bar claims no frame from then on.
    camera->noteFrame();
    // A total other than 0, so the ending \": 0\" below shows that restartFrameCount() took
    // effect.
    camera->frameTotal = 12;
    camera->restartFrameCount();
    emit camera->sendEvent(eEvtStreamStopped, 0);
    QCOMPARE(window->fpsItem->text(), camera->fpsInfo());
    QVERIFY(camera->fpsInfo().endsWith(QStringLiteral(": 0")));
    // Forgets what opening and stopping logged; from here on only the new resolution adds calls.
    camera->calls.clear();
    // Index 2 is 16 x 12. The frame header is changed with it, so the index and the frame size
    // agree when the event arrives.
    camera->currentParams[eParamPreviewRes].val = 2;
    camera->frameHeader.biWidth = 16;
    camera->frameHeader.biHeight = 12;
    emit camera->sendEvent(eEvtPreviewResolution, 0);
    auto* snapList = dock->capturePanel->findChildren<QComboBox*>().at(1);
    QCOMPARE(snapList->currentIndex(), 2);
    QCOMPARE(camera->calls, QStringList{"histogram on"});
    // The event alone changes neither the size nor the picture of the live view; the first frame
    // of 16 x 12 below does both.
    QCOMPARE(live->getFrameSize(), QSize(64, 48));
    QCOMPARE(live->paintWidget()->image(), before);

    const QByteArray next = frameOf(16, 12, 0x33);
    camera->doImageShow(const_cast<char*>(next.constData()), 16, 12);
    QCOMPARE(live->getFrameSize(), QSize(16, 12));
    // The middle of the new frame. With each byte 0x33 the order of the colour channels does not
    // matter.
    QCOMPARE(live->paintWidget()->image().pixel(8, 6), qRgb(0x33, 0x33, 0x33));
    // The regions are bounded by the new width, 16, and no longer by 64.
    QCOMPARE(VxAuxRect::m_iMaxW, 16);

    // A camera with stills of its own keeps the snap choice.
    camera->stillMatchesPreview = true;
    camera->currentParams[eParamPreviewRes].val = 1;
    emit camera->sendEvent(eEvtPreviewResolution, 0);
    // The preview has moved to index 1, but the snap list stays at 2, the index it had before.
    QCOMPARE(snapList->currentIndex(), 2);
  }

  // --- Trigger -------------------------------------------------------------------------------

  void theTriggerGate_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<qlonglong>("time");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QStringList>("panelCalls");
    QTest::addColumn<QStringList>("cameraCalls");
    QTest::addColumn<int>("warnings");
    // What each start does first: three control groups are disabled and the trigger panel is
    // switched off. One more group, depending on the kind, is then enabled: 11 for single, 13 for
    // sequence, 12 for loop.
    const QStringList started = {"ui 1 0", "ui 3 0", "ui 8 0", "panel 0 max 1500000"};
    QTest::newRow("single") << 1 << 200000LL << true << (started + QStringList{"ui 11 1"})
                            << QStringList{"trigger 1"} << 0;
    QTest::newRow("sequence") << 2 << 200000LL << true << (started + QStringList{"ui 13 1"})
                              << QStringList{"trigger 2"} << 0;
    QTest::newRow("loop") << 3 << 200000LL << true << (started + QStringList{"ui 12 1"})
                          << QStringList{"trigger 3"} << 0;
    // A stop undoes the start: the same three groups and the trigger panel are enabled again, and
    // no further group is touched.
    QTest::newRow("stop") << 0 << 200000LL << true
                          << QStringList{"ui 1 1", "ui 3 1", "ui 8 1", "panel 1 max 1500000"}
                          << QStringList{"trigger 0"} << 0;
    // 2000000 lies above the maximum of 1500000. The panel is told that the run is done, the
    // camera gets nothing, and one warning is sent; 5, below the minimum of 10, ends the same way.
    QTest::newRow("single out of range: warned, not sent")
        << 1 << 2000000LL << true << QStringList{"done"} << QStringList() << 1;
    QTest::newRow("loop below the range")
        << 3 << 5LL << true << QStringList{"done"} << QStringList() << 1;
    // The range is checked for starts only, so a stop still reaches the camera, without a warning,
    // while the time is out of range.
    QTest::newRow("stop out of range: still carried out")
        << 0 << 2000000LL << true
        << QStringList{"ui 1 1", "ui 3 1", "ui 8 1", "panel 1 max 1500000"}
        << QStringList{"trigger 0"} << 0;
    // Time 0 is also below the minimum, but it counts as having no trigger at all: no calls and no
    // warning, just as when the parameter is not supported.
    QTest::newRow("time 0: no trigger kinds")
        << 1 << 0LL << true << QStringList() << QStringList() << 0;
    QTest::newRow("no trigger") << 1 << 200000LL << false << QStringList() << QStringList() << 0;
  }
  void theTriggerGate() {
    QFETCH(int, type);
    QFETCH(qlonglong, time);
    QFETCH(bool, offered);
    QFETCH(QStringList, panelCalls);
    QFETCH(QStringList, cameraCalls);
    QFETCH(int, warnings);
    EventCamera* camera = open();
    // Value, lowest, highest, supported. Set after opening, so each row starts from the same
    // opened camera.
    camera->currentParams[eParamTriggerExpoTime] = {time, 10, 1500000, offered};
    LoggingCapturePanel* panel = logCapturePanel();
    camera->calls.clear();
    QSignalSpy warned(dock, &VxCtrlPanel::warnOccured);
    QVERIFY(QMetaObject::invokeMethod(dock, "onTrigger",
                                      Q_ARG(eTriggerType, static_cast<eTriggerType>(type))));
    QCOMPARE(panel->calls, panelCalls);
    QCOMPARE(camera->calls, cameraCalls);
    QCOMPARE(warned.size(), warnings);
    if (warnings) QCOMPARE(warned.at(0).at(0).value<eWarnings>(), eWarnTriggerTimeRange);
  }

  void theStopKeepsAGainlessCameraWithoutGain() {
    EventCamera* camera = open();
    camera->currentParams[eParamTriggerExpoTime] = {20000, 10, 1500000, true};
    // An ordinary stop enables group 8 again (\"ui 8 1\"). Without gain support the same step must
    // log \"ui 8 0\".
    camera->currentParams[eParamExpoGain].supported = false;
    LoggingCapturePanel* panel = logCapturePanel();
    QVERIFY(QMetaObject::invokeMethod(dock, "onTrigger", Q_ARG(eTriggerType, eTriggerStop)));
    QVERIFY(panel->calls.contains("ui 8 0"));
  }

  void theTriggerRangeTexts_data() {
    QTest::addColumn<qlonglong>("minimum");
    QTest::addColumn<qlonglong>("maximum");
    QTest::addColumn<QString>("minText");
    QTest::addColumn<QString>("maxText");
    // The microsecond sign comes from the loaded language texts, so the expected strings are put
    // together with it.
    const QString us = MapLoader::text("ids_us");
    QTest::newRow("µs and s") << 10LL << 15000000LL << "10" + us << "15s";
    QTest::newRow("s and ms") << 100LL << 1500000LL << "100" + us << "1s500ms";
    // 3723004005 µs are 3600 s, 120 s and 3 s, plus 4005 µs: 1h, 2m, 3s, 4ms and 5 µs. Units that
    // come to zero are left out, so 120000000 is just \"2m\" and 0 gives an empty text.
    QTest::newRow("every unit") << 1LL << 3723004005LL << "1" + us << "1h2m3s4ms5" + us;
    QTest::newRow("whole minutes") << 1000LL << 120000000LL << "1ms"
                                   << "2m";
    QTest::newRow("0 leaves everything out") << 0LL << 60000LL << ""
                                             << "60ms";
  }
  void theTriggerRangeTexts() {
    QFETCH(qlonglong, minimum);
    QFETCH(qlonglong, maximum);
    QFETCH(QString, minText);
    QFETCH(QString, maxText);
    EventCamera* camera = open();
    camera->currentParams[eParamTriggerExpoTime] = {minimum, minimum, maximum, true};
    // Both start with a text of their own, so an empty result was really written and not simply
    // left over.
    QString low = QStringLiteral("old"), high = QStringLiteral("old");
    dock->getTriggerTimeString(low, high);
    QCOMPARE(low, minText);
    QCOMPARE(high, maxText);
  }

  void theRangeTextsNeedACamera() {
    QString low = QStringLiteral("old"), high = QStringLiteral("older");
    dock->getTriggerTimeString(low, high);
    // With no camera open the two strings are left as the caller passed them.
    QCOMPARE(low, QStringLiteral("old"));
    QCOMPARE(high, QStringLiteral("older"));
  }

  // The exposure region shows only in video mode with automatic exposure, and the power panel is
  // enabled only in video mode on a camera that supports the choice.
  void theCaptureMode_data() {
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("autoExp");
    QTest::addColumn<bool>("power");
    QTest::addColumn<bool>("exposureHidden");
    QTest::addColumn<bool>("powerEnabled");
    QTest::newRow("trigger mode") << false << true << true << true << false;
    QTest::newRow("video, automatic exposure") << true << true << true << false << true;
    QTest::newRow("video, manual exposure") << true << false << true << true << true;
    QTest::newRow("video, no power choice") << true << true << false << false << false;
  }
  void theCaptureMode() {
    QFETCH(bool, video);
    QFETCH(bool, autoExp);
    QFETCH(bool, power);
    QFETCH(bool, exposureHidden);
    QFETCH(bool, powerEnabled);
    EventCamera* camera = open();
    camera->currentParams[eParamPowerFrequency].supported = power;
    LoggingCapturePanel* panel = logCapturePanel();
    panel->autoExp = autoExp;
    auto* live = qobject_cast<VxVideoView*>(window->videoView());
    QVERIFY(live);
    // The region, the dark-field panel and the power panel are each put into the opposite of the
    // expected state, so a slot that did nothing would fail all three checks.
    live->hideAuxRect(eAuxRectExposure, !exposureHidden);
    dock->dfcPanel->setEnable(!video);
    dock->powerPanel->setEnable(!powerEnabled);
    QVERIFY(QMetaObject::invokeMethod(dock, "onCaptureModeChanged", Q_ARG(bool, video)));
    QCOMPARE(dock->dfcPanel->groupBox()->isEnabled(), video);
    QCOMPARE(live->paintWidget()->auxRect(eAuxRectExposure)->hidden_, exposureHidden);
    QCOMPARE(dock->powerPanel->groupBox()->isEnabled(), powerEnabled);
  }

  void theIoSettingsAndTheCounterReachTheCamera() {
    IOParam param;
    param.lineSelect = 2;
    param.triggerDelay = 700;
    dock->setIOControlParams(param);  // no camera: nothing
    dock->resetTriggerCounter();
    EventCamera* camera = open();
    camera->calls.clear();
    dock->setIOControlParams(param);
    dock->resetTriggerCounter();
    // Exactly one of each: the two calls made before the camera was opened were dropped, not kept
    // for later.
    QCOMPARE(camera->calls, (QStringList{"io line 2 delay 700", "reset counter"}));
  }

  // --- Flips, watermark, quick save, timed capture ------------------------------------------

  void flipsMirrorTheLiveShapes() {
    EventCamera* camera = open();
    VxView* live = window->videoView();
    VxShape* line = VxShapeFactory::createShape(eHLine);
    line->setPt(0, QPointF(4, 10));
    line->setPt(1, QPointF(20, 10));
    live->getMManager()->addExifShapes({line});
    // The shape is read back from the manager's list, since that is the one the dock mirrors.
    VxShape* shown = live->getMManager()->getShapeListRef().at(0);
    const QPointF before = shown->getPt(0);
    // Emits the panel's signal, as a click on the flip control would. A horizontal flip changes x
    // and keeps y.
    emit dock->flipPanel->clickedHFlip(true);
    const QPointF mirrored = shown->getPt(0);
    QVERIFY(mirrored.x() != before.x());
    QCOMPARE(mirrored.y(), before.y());
    // Switching the flip off mirrors a second time, which brings the point back exactly and gives
    // the vertical flip its starting position.
    emit dock->flipPanel->clickedHFlip(false);
    QCOMPARE(shown->getPt(0), before);
    emit dock->flipPanel->clickedVFlip(true);
    QVERIFY(shown->getPt(0).y() != before.y());
    QCOMPARE(shown->getPt(0).x(), before.x());
    Q_UNUSED(camera);
  }

  void theWatermarkGoesToTheLiveView() {
    // The camera is needed only for its live view, which receives the watermark.
    open();
    emit dock->capturePanel->showWatermark(QStringLiteral("slide 12"));
    QCOMPARE(window->videoView()->getWatermark(), QStringLiteral("slide 12"));
  }

  void quickSaveAsksTheCameraForItsNextFrame() {
    dock->onQuickSaveImage();  // no camera: nothing
    EventCamera* camera = open();
    camera->calls.clear();
    dock->onQuickSaveImage();
    QCOMPARE(camera->calls, QStringList{"quick save 1"});
  }

  void theOemTimedCapture() {
    EventCamera* camera = open();
    camera->calls.clear();
    // Automatic exposure is switched on first, so the check below shows that starting the capture
    // turned it off.
    dock->expPanel->setAutoExp(true);
    QVERIFY(QMetaObject::invokeMethod(dock, "onStartCapture", Q_ARG(bool, true)));
    QVERIFY(!dock->expPanel->isAutoExp());
    QVERIFY(window->capOem);
    QVERIFY(camera->autoCaptureOn);
    // The plain capture panel has no light compensation: the light stays on.
    QCOMPARE(camera->calls, QStringList{"light 1"});
    QVERIFY(QMetaObject::invokeMethod(dock, "onStartCapture", Q_ARG(bool, false)));
    QVERIFY(!camera->autoCaptureOn);
    // Stopping sends the light state once more, so the log holds two entries.
    QCOMPARE(camera->calls, (QStringList{"light 1", "light 1"}));
  }

 private:
  // Counts paint events and returns false, so each event still reaches the widget it was meant
  // for.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  };

  // Opens a new camera through the dock. Parameters, resolutions and device are filled in before
  // openCamera(), which works on the camera already set in the dock. The camera is a child of the
  // dock, so callers do not delete it.
  EventCamera* open() {
    auto* camera = new EventCamera;
    camera->currentParams = eventCamera();
    camera->defaultParams = camera->currentParams;
    camera->resList = {{64, 48}, {32, 24}, {16, 12}};
    camera->setParent(dock);
    dock->curUDev = lib->device();
    dock->camera = camera;
    dock->openCamera();
    // QVERIFY contains a plain return and cannot stand in a function that returns a value.
    // qFatal() ends the run, so no caller gets a camera that is not open.
    if (dock->camera != camera) qFatal("the camera did not open");
    return camera;
  }
  // Puts a logging capture panel in the dock's place.
  LoggingCapturePanel* logCapturePanel() {
    // Call this at most once in a case: a second call would take the first logging panel for the
    // original, and cleanup() would put that one back.
    logPanel = new LoggingCapturePanel(dock);
    original = dock->capturePanel;
    dock->capturePanel = logPanel;
    return logPanel;
  }

  // Members are destroyed in reverse order, so the window goes before the library even if
  // cleanupTestCase() did not run.
  std::unique_ptr<FakeCameraLibrary> lib;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<nelva::test::ModalAnswers> answers;
  MapLoader texts;
  VxCtrlPanel* dock = nullptr;
  LoggingCapturePanel* logPanel = nullptr;
  VxCapturePanel* original = nullptr;
};

NELVA_TEST_MAIN(TestVxCtrlPanelEvents)
#include "test_vxctrlpanel_events.moc"
