// The dock's exposure side and its reactions to the camera, in the main
// window over the in-process camera library, with a camera double behind
// the dock's wiring that records the exposure times it is given: snapping
// to the power panel's step, the slider and the exact-time dialog
// (accepted, cancelled, the camera gone while it is open), the defaults,
// the automatic-exposure switch, the exposure events with the last time
// shown, the recording state, snapped stills and timed captures.
#include <fitsio.h>

#include <QComboBox>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <memory>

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
#include "panels/vxctrlpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxexptimeeditdialog.h"
#include "panels/vxsettingpanels.h"
#include "save_test_support.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxautocapturedlg.h"
#include "shell/vxsavepanel.h"
#include "views/vxpresentview.h"

using nelva::test::applicationSettings;
using nelva::test::FakeCameraLibrary;
using nelva::test::requireControl;

namespace {

// A camera whose exposure slider is one position per 100 µs, which opens
// without a device and records the exposure times and gains it is given.
class ExposureCamera : public VxCamera {
 public:
  // Returned by camType(). The tests set it to 3 for a video device, whose exposure times are not
  // snapped.
  int kind = 1;
  // In call order. open() empties this list and the gains after the opening, so a test sees only
  // what its own steps sent.
  QList<int> times;
  QList<int> gains;
  // Ratio by resolution index, in line with the 64, 32 and 16 pixel widths that open() lists.
  // Index 2 turns a calibration of 1000 into 250 in stills().
  double ratios[3] = {1.0, 0.5, 0.25};

  int camType() const override { return kind; }
  // Returns 0 for success and sets the frame size to the first entry of the resolution list that
  // open() gives the camera.
  int openDevice() override {
    frameHeader.biWidth = 64;
    frameHeader.biHeight = 48;
    return 0;
  }
  // Stores the value as well as recording it, so that later reads of the current exposure time see
  // what was last sent.
  void onExpTimeValueChanged(int value) override {
    times << value;
    currentParams[eParamExpoTime].val = value;
  }
  void onExpGainValueChanged(int value) override {
    gains << value;
    currentParams[eParamExpoGain].val = value;
  }
  // Indexes from 3 up give 1.0, which keeps the read inside the array.
  double getResolutionRatio(unsigned int index) override { return index < 3 ? ratios[index] : 1.0; }
  // The division drops the remainder: 8333 µs becomes position 83, and _expSlider2Real() turns
  // that back into 8300. Exact times are therefore checked in the recorded list, not on the
  // slider.
  int _real2ExpSlider(long microseconds) override { return static_cast<int>(microseconds / 100); }
  long _expSlider2Real(int position) override { return position * 100L; }
  // With the range of exposureCamera(), 100 to 1000000 µs, the slider runs from 1 to 10000.
  void _expSliderRange(long minimum, long maximum, int* low, int* high) override {
    *low = static_cast<int>(minimum / 100);
    *high = static_cast<int>(maximum / 100);
  }
};

// A colour camera without trigger: exposure 100 µs to 1 s at 10 ms, gain
// 100 to 1600, target 16 to 220, exact-time edits, lit at 50 Hz (the power
// panel, set at the open, gives the dock its 10 ms step).
CameraParam exposureCamera() {
  CameraParam p;
  // The loop's flag lasts only for the slots not assigned below; the assignments replace the whole
  // slot, flag included.
  for (eCamParam slot : {eParamPreviewRes, eParamAutoExpo, eParamAutoExpoTarget, eParamExpoTime,
                         eParamUnnamed6, eParamExpoGain, eParamPowerFrequency})
    p[slot].supported = true;
  // The values are, in order, current value, minimum, maximum and the supported flag.
  p[eParamPreviewRes] = {0, 0, 2, true};
  p[eParamSnapRes] = {0, 0, 2, false};
  p[eParamExpoTime] = {10000, 100, 1000000, true};
  p[eParamExpoGain] = {100, 100, 1600, true};
  p[eParamAutoExpoTarget] = {120, 16, 220, true};
  p[eParamPowerFrequency] = {1, 0, 2, true};
  return p;
}

}  // namespace

// Qt Test runs init() and cleanup() around each test and each data row, so every row gets a new
// window, dock and library. A slot ending in _data supplies the rows of the test it is named
// after.
class TestVxCtrlPanelExposure : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // Cleared before the window is built, so that settings stored by an earlier test cannot shape
    // this one.
    applicationSettings().clear();
    lib = std::make_unique<FakeCameraLibrary>();
    g_zoomcnt = 13;
    window = std::make_unique<MainWindow>(nullptr);
    texts.init(QStringLiteral("en"), nelva::test::programFolder());
    dock = window->ctrlPanel;
    // A step of 1 leaves times as they are, until opening a camera or the test itself sets another
    // step.
    dock->expTimeStep = 1;
  }
  void cleanup() {
    // Closing leaves the camera's deletion to the event loop. The next line carries it out while
    // the window still exists, and the library goes last because the window works over it.
    if (dock->camera) dock->closeDevice();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.reset();
    lib.reset();
  }

  // --- Snapping ------------------------------------------------------------------------------

  void snapping_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<qlonglong>("step");
    QTest::addColumn<bool>("trigger");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("snapped");
    // Times go to the nearest multiple of the step. 3000 would round to 0, which is under the
    // minimum of 100, so the result is the first step, 10000.
    QTest::newRow("below the minimum: one step up") << 1 << 10000LL << false << 3000 << 10000;
    QTest::newRow("a half goes up") << 1 << 10000LL << false << 5000 << 10000;
    QTest::newRow("just below a half") << 1 << 10000LL << false << 14999 << 10000;
    QTest::newRow("a half above a step") << 1 << 10000LL << false << 15000 << 20000;
    // 1006000 rounds to 1010000, past the maximum of 1000000, and comes back one step.
    QTest::newRow("above the maximum: one step down") << 1 << 10000LL << false << 1006000
                                                      << 1000000;
    // Trigger support raises the limit from the exposure slot's 1000000 to 5000000, so 4996000 may
    // round up to it. 5006000 rounds to 5010000 and comes back one step.
    QTest::newRow("trigger camera: up to 5 s") << 1 << 10000LL << true << 4996000 << 5000000;
    QTest::newRow("trigger camera: beyond 5 s") << 1 << 10000LL << true << 5006000 << 5000000;
    // 10000 / 8333 is about 1.2, so the nearest multiple is one step.
    QTest::newRow("60 Hz step") << 1 << 8333LL << false << 10000 << 8333;
    QTest::newRow("step 1 keeps the time") << 1 << 1LL << false << 12345 << 12345;
    QTest::newRow("video device keeps the time") << 3 << 10000LL << false << 3000 << 3000;
  }
  void snapping() {
    QFETCH(int, kind);
    QFETCH(qlonglong, step);
    QFETCH(bool, trigger);
    QFETCH(int, requested);
    QFETCH(int, snapped);
    // This camera is never opened: the snapping needs only its type and its parameters.
    ExposureCamera camera;
    camera.kind = kind;
    camera.currentParams = exposureCamera();
    // Only the supported flag varies between rows. The slot's own maximum of 15 s is not the limit
    // the rows expect, which is 5 s.
    camera.currentParams[eParamTriggerExpoTime] = {0, 10, 15000000, trigger};
    dock->camera = &camera;
    dock->expTimeStep = step;
    QCOMPARE(dock->formatExpTime(requested), long(snapped));
    // The camera lives on the stack, so the dock has to let go of it before cleanup(), which would
    // otherwise close it.
    dock->camera = nullptr;
  }

  void thePowerPanelsStepSnapsTheExposure() {
    ExposureCamera* camera = open();
    // The panel speaks in milliseconds, the dock in whole microseconds: 8.333333 ms becomes 8333.
    // The camera's 10000 is snapped again at once, to one step of 8333, and the slider lands on
    // 8333 / 100 = 83.
    emit dock->powerPanel->expTimeStepChanged(8.333333f);
    QCOMPARE(dock->expTimeStep, 8333LL);
    QCOMPARE(camera->times, QList<int>{8333});
    QCOMPARE(exposureSlider()->value(), 83);
    // A video device keeps its own times.
    camera->kind = 3;
    // For a video device the signal changes neither the step nor the exposure, so the list still
    // holds the single earlier entry.
    emit dock->powerPanel->expTimeStepChanged(10.0f);
    QCOMPARE(dock->expTimeStep, 8333LL);
    QCOMPARE(camera->times, QList<int>{8333});
  }

  // The camera hears snapped times while the slider is dragged; the slider
  // itself snaps once it is let go.
  void aDragSendsSnappedTimes() {
    ExposureCamera* camera = open();
    dock->expTimeStep = 10000;
    // Position 123 is 12300 µs and snaps down to 10000; position 178 is 17800 µs and snaps up to
    // 20000.
    emit dock->expPanel->valueExpTimeChanged(123);
    emit dock->expPanel->valueExpTimeChanged(178);
    QCOMPARE(camera->times, (QList<int>{10000, 20000}));
    // Puts the slider off the grid, as a drag would. The release then moves it to 20000 / 100 =
    // 200. Only the last recorded time is compared, so the number of calls made on the way does
    // not matter.
    exposureSlider()->setValue(178);
    emit dock->expPanel->expTimeSliderReleased();
    QCOMPARE(exposureSlider()->value(), 200);
    QCOMPARE(camera->times.last(), 20000);
  }

  // --- The exact-time dialog -----------------------------------------------------------------

  void theDialogAccepted() {
    ExposureCamera* camera = open();
    // Set after the opening; the dialog's maximum of 5 s shows that the limit is worked out when
    // the dialog is opened.
    camera->currentParams[eParamTriggerExpoTime].supported = true;
    nelva::test::ModalAnswers answers;
    // The answer is set up before the click, because the click does not return until the modal
    // dialog has closed.
    answers.act([this](QDialog& shown) {
      auto* dialog = qobject_cast<VxExpTimeEditDialog*>(&shown);
      QVERIFY(dialog);
      QCOMPARE(dialog->parentWidget(), static_cast<QWidget*>(dock));
      QCOMPARE(dialog->value, 10000LL);
      QCOMPARE(dialog->minimum, 100LL);
      QCOMPARE(dialog->maximum, 5000000LL);  // a trigger camera: 5 s
      QVERIFY(!dialog->milliseconds);
      dialog->msBox->setValue(40.0);
      pressOk(*dialog);
    });
    QTest::mouseClick(requireControl<QPushButton>(*dock->expPanel, "exposureTimeButton"), Qt::LeftButton);
    QCOMPARE(answers.dialogs(), QStringList{"VxExpTimeEditDialog"});
    // 40 ms is 40000 µs, already a multiple of the 10 ms step, so it arrives unchanged and puts
    // the slider at 400.
    QCOMPARE(camera->times, QList<int>{40000});
    QCOMPARE(exposureSlider()->value(), 400);
  }

  void theDialogCancelled() {
    ExposureCamera* camera = open();
    nelva::test::ModalAnswers answers;
    answers.act([](QDialog& shown) {
      qobject_cast<VxExpTimeEditDialog*>(&shown)->msBox->setValue(40.0);
      shown.reject();
    });
    // Asks for the dialog through the capture panel, the second way to it beside the exposure
    // panel's button.
    emit dock->capturePanel->valueExpTimeEdit();
    QCOMPARE(answers.dialogs().size(), 1);
    QCOMPARE(camera->times, QList<int>());
    // Still the opening exposure, 10000 µs at 100 µs per position.
    QCOMPARE(exposureSlider()->value(), 100);
  }

  // The camera is unplugged while the dialog is open: what the user then
  // confirms reaches no camera.
  void theCameraGoneWhileTheDialogIsOpen() {
    // A QPointer becomes null when its object is deleted, which lets the test tell a closed camera
    // from a deleted one.
    QPointer<ExposureCamera> camera = open();
    nelva::test::ModalAnswers answers;
    answers.act([this](QDialog& shown) {
      // Runs inside the dialog's own event loop, so the dock has lost its camera by the time the
      // dialog returns as accepted.
      dock->closeDevice();
      qobject_cast<VxExpTimeEditDialog*>(&shown)->msBox->setValue(40.0);
      pressOk(shown);
    });
    emit dock->expPanel->valueExpTimeEdit();
    QVERIFY(!dock->camera);
    QVERIFY(camera);  // its deletion waits for the event loop
    QCOMPARE(camera->times, QList<int>());
  }

  // --- Defaults and the automatic-exposure switch --------------------------------------------

  void theDefaults_data() {
    QTest::addColumn<bool>("automatic");
    QTest::newRow("manual") << false;
    QTest::newRow("automatic: only the target") << true;
  }
  void theDefaults() {
    QFETCH(bool, automatic);
    ExposureCamera* camera = open();
    camera->defaultParams = camera->currentParams;
    // The three defaults differ from the current 120, 10000 and 100, so a control that was not
    // reset shows.
    camera->defaultParams[eParamAutoExpoTarget].val = 100;
    camera->defaultParams[eParamExpoTime].val = 20000;
    camera->defaultParams[eParamExpoGain].val = 200;
    dock->expPanel->setAutoExp(automatic);
    // Emptied after the mode is set, so that the lists hold only what the defaults button sends.
    camera->times.clear();
    camera->gains.clear();
    emit dock->expPanel->clickedExpDft(false);
    QCOMPARE(requireControl<QSlider>(*dock->expPanel, "target")->value(), 100);
    // In automatic mode neither time nor gain is sent and the slider stays at 100. In manual mode
    // 20000 µs puts it at 200.
    QCOMPARE(camera->times, automatic ? QList<int>() : QList<int>{20000});
    QCOMPARE(camera->gains, automatic ? QList<int>() : QList<int>{200});
    QCOMPARE(exposureSlider()->value(), automatic ? 100 : 200);
  }

  void theAutomaticExposureSwitch_data() {
    QTest::addColumn<bool>("target");
    QTest::addColumn<bool>("time");
    QTest::addColumn<bool>("gain");
    QTest::addColumn<bool>("power");
    QTest::newRow("all") << true << true << true << true;
    QTest::newRow("no target") << false << true << true << true;
    // Two slots are cleared in this row, time and power frequency; the other rows clear one at
    // most.
    QTest::newRow("no time") << true << false << true << false;
    QTest::newRow("no gain") << true << true << false << true;
    QTest::newRow("no power frequency") << true << true << true << false;
  }
  void theAutomaticExposureSwitch() {
    QFETCH(bool, target);
    QFETCH(bool, time);
    QFETCH(bool, gain);
    QFETCH(bool, power);
    // Built here and not by open(), because the supported flags have to be in place before the
    // camera is opened.
    ExposureCamera* camera = new ExposureCamera;
    camera->currentParams = exposureCamera();
    camera->currentParams[eParamAutoExpoTarget].supported = target;
    camera->currentParams[eParamExpoTime].supported = time;
    camera->currentParams[eParamExpoGain].supported = gain;
    camera->currentParams[eParamPowerFrequency].supported = power;
    open(camera);
    QSlider* targetSlider = requireControl<QSlider>(*dock->expPanel, "target");
    QSlider* gainSlider = requireControl<QSlider>(*dock->expPanel, "gain");
    // The second round shows that controls come back after having been switched off. Target is
    // usable only in automatic mode, time and gain only in manual mode, and the power box follows
    // its own support in both.
    for (bool on : {true, false, true, false}) {
      dock->expPanel->setAutoExp(on);
      QCOMPARE(targetSlider->isEnabled(), on && target);
      QCOMPARE(exposureSlider()->isEnabled(), !on && time);
      QCOMPARE(gainSlider->isEnabled(), !on && gain);
      QCOMPARE(dock->powerPanel->groupBox()->isEnabled(), power);
    }
  }

  // --- Events --------------------------------------------------------------------------------

  void exposureEventsShowEachTimeOnce() {
    ExposureCamera* camera = open();
    QPushButton* button = requireControl<QPushButton>(*dock->expPanel, "exposureTimeButton");
    // -1 means that no time has been shown yet, so the first event counts as new.
    QCOMPARE(dock->lastExpTime, -1LL);
    emit camera->sendEvent(eEvtExpoTime, 20000);
    QCOMPARE(button->text(), QStringLiteral("20.00ms"));
    QCOMPARE(exposureSlider()->value(), 200);
    QCOMPARE(dock->lastExpTime, 20000LL);
    // The same time again, as a time or as a label: nothing.
    dock->expPanel->setExpTimeLabel(1);
    emit camera->sendEvent(eEvtExpoTime, 20000);
    emit camera->sendEvent(eEvtExpoTimeLabel, 20000);
    // The label was set by hand to 1 µs, which reads 0.00ms. It would read 20.00ms again if either
    // repeated event had been shown.
    QCOMPARE(button->text(), QStringLiteral("0.00ms"));
    // A label event moves no slider.
    emit camera->sendEvent(eEvtExpoTimeLabel, 30000);
    QCOMPARE(button->text(), QStringLiteral("30.00ms"));
    QCOMPARE(exposureSlider()->value(), 200);
    // Event 10 is snapped first.
    dock->expTimeStep = 10000;
    // 44000 is 4.4 steps of 10000, so 40000 is shown and the slider goes to 400.
    emit camera->sendEvent(eEvtExpoTime, 44000);
    QCOMPARE(button->text(), QStringLiteral("40.00ms"));
    QCOMPARE(exposureSlider()->value(), 400);
  }

  // The last time shown belongs to the camera that showed it: after a
  // reopen the same time is shown again.
  void theLastTimeIsForgottenAtAnOpen() {
    ExposureCamera* camera = open();
    emit camera->sendEvent(eEvtExpoTime, 30000);
    dock->closeDevice();
    // A different object: the first camera is closed and waits for its deletion, so the old
    // pointer must not be used any more.
    camera = open();
    QPushButton* button = requireControl<QPushButton>(*dock->expPanel, "exposureTimeButton");
    QCOMPARE(button->text(), QStringLiteral("10.00ms"));
    // If the last time had survived the reopening, this event would count as a repeat and the
    // button would stay at 10.00ms.
    emit camera->sendEvent(eEvtExpoTime, 30000);
    QCOMPARE(button->text(), QStringLiteral("30.00ms"));
    QCOMPARE(exposureSlider()->value(), 300);
  }

  void otherExposureEvents() {
    ExposureCamera* camera = open();
    emit camera->sendEvent(eEvtAutoExposure, 1);
    QVERIFY(dock->expPanel->isAutoExp());
    emit camera->sendEvent(eEvtExpoTarget, 150);
    QCOMPARE(requireControl<QSlider>(*dock->expPanel, "target")->value(), 150);
    QCOMPARE(requireControl<QLabel>(*dock->expPanel, "targetValue")->text(), QStringLiteral("150"));
    // Gain is in hundredths: 250 reads 2.50. The label event is checked on the label alone, the
    // gain event after it on the slider too.
    emit camera->sendEvent(eEvtGainLabel, 250);
    QCOMPARE(requireControl<QLabel>(*dock->expPanel, "gainValue")->text(), QStringLiteral("2.50"));
    emit camera->sendEvent(eEvtGain, 300);
    QCOMPARE(requireControl<QSlider>(*dock->expPanel, "gain")->value(), 300);
    QCOMPARE(requireControl<QLabel>(*dock->expPanel, "gainValue")->text(), QStringLiteral("3.00"));
    emit camera->sendEvent(eEvtAutoExposure, 0);
    QVERIFY(!dock->expPanel->isAutoExp());
  }

  // --- Recording -----------------------------------------------------------------------------

  void recordingStartsAndStops() {
    ExposureCamera* camera = open();
    nelva::test::ModalAnswers answers;  // the main window tells the failures
    QSignalSpy errors(dock, &VxCtrlPanel::errorOccured);
    QPushButton* record = nullptr;
    // The button has no name to look it up by here, so its text and visibility pick it out.
    // isVisibleTo() asks whether it would show if the dock did, which works even when the window
    // itself is not on screen.
    for (QPushButton* button : dock->findChildren<QPushButton*>())
      if (button->text() == g_ml->value("ids_reco") && button->isVisibleTo(dock)) record = button;
    QVERIFY(record);
    QComboBox* previews = dock->capturePanel->groupBox()->findChildren<QComboBox*>().first();
    // 0 reports success and other values a failure, both for the start and for the stop.
    emit camera->startedRecVideo(0);
    QCOMPARE(record->text(), g_ml->value("ids_stop"));
    QVERIFY(!previews->isEnabled());
    QVERIFY(!dock->framePanel->groupBox()->isEnabled());
    emit camera->stopedRecVideo(0, QStringLiteral("/tmp/v0001.mp4"));
    QCOMPARE(record->text(), g_ml->value("ids_reco"));
    QVERIFY(previews->isEnabled());
    QVERIFY(dock->framePanel->groupBox()->isEnabled());
    QCOMPARE(window->statusBar()->currentMessage(),
             g_ml->format("ids_savedto", {QStringLiteral("/tmp/v0001.mp4")}));
    QCOMPARE(errors.size(), 0);
    emit camera->startedRecVideo(1);
    // A failed start leaves the button offering to record, so the user can try again.
    QCOMPARE(record->text(), g_ml->value("ids_reco"));
    emit camera->stopedRecVideo(1, QString());
    // The spy has counted since the start of the test: the successful pair added nothing, the
    // failed start and the failed stop one each. Each of them also brings up a message box, which
    // the answers object closes.
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors.at(0).at(0).value<eErrors>(), eErrRecordStart);
    QCOMPARE(errors.at(1).at(0).value<eErrors>(), eErrRecordStop);
    QCOMPARE(answers.boxes().size(), 2);
    QVERIFY(dock->camera);  // recording failures leave the camera open
  }

  // --- Stills --------------------------------------------------------------------------------

  void stills_data() {
    QTest::addColumn<int>("snapIndex");
    QTest::addColumn<int>("shapes");
    QTest::addColumn<double>("resolution");
    // Index 0 has the ratio 1.0, the same as the preview, so shapes drawn on the live view still
    // fit. Index 2 has 0.25: the shapes are left out and 1000 becomes 250.
    QTest::newRow("the preview's resolution: the shapes come along") << 0 << 1 << 1000.0;
    QTest::newRow("another resolution: the calibration scaled") << 2 << 0 << 250.0;
  }
  void stills() {
    QFETCH(int, snapIndex);
    QFETCH(int, shapes);
    QFETCH(double, resolution);
    Calibration calibration;
    calibration.magnification = QStringLiteral("10x");
    calibration.resolution = 1000.0;
    window->addCalibration(calibration);
    ExposureCamera* camera = open();
    camera->currentParams[eParamSnapRes].val = snapIndex;
    VxView* live = window->videoView();
    QVERIFY(live && live->getMManager());
    VxShape* line = VxShapeFactory::createShape(eHLine);
    QVERIFY(line);
    line->setPt(0, QPointF(5, 5));
    line->setPt(1, QPointF(30, 5));
    live->getMManager()->addExifShapes({line});
    live->setWatermark(QStringLiteral("sample 7"));

    // The size differs from the camera's 64 by 48 frame, so the size check below shows that the
    // still holds this image and not a live one.
    QImage image(40, 30, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    emit camera->imageCaptured(image);
    auto* still = qobject_cast<VxImageView*>(window->currentView());
    QVERIFY(still);
    QCOMPARE(still->getCurImage().size(), QSize(40, 30));
    QCOMPARE(still->getMManager()->getShapeListRef().size(), shapes);
    QCOMPARE(still->getMManager()->resolution(), resolution);
    QCOMPARE(still->getWatermark(), QStringLiteral("sample 7"));
    // The live view keeps its line: taking a still does not move shapes out of it.
    QCOMPARE(live->getMManager()->getShapeListRef().size(), 1);
  }

  void timedCapturesAreSaved_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("FITS") << 3 << ".fits";
    QTest::newRow("PNG") << 1 << ".png";
  }
  void timedCapturesAreSaved() {
    QFETCH(int, type);
    QFETCH(QString, suffix);
    QTemporaryDir folder;
    SSParam naming;
    naming.imagePath = folder.path();
    naming.imagePrefix = QStringLiteral("a");
    naming.imageRules = 4;
    naming.imageType = type;
    // Has to come before the capture, since the file's folder, prefix and type are taken from the
    // save panel.
    window->autoCaptureDlg->savePanel()->setParams(naming);
    ExposureCamera* camera = open();
    // A row is 41 * 3 = 123 bytes, padded to 124. Code that took the rows as packed would be off
    // by one more byte with each row.
    QImage image(41, 7, QImage::Format_RGB888);  // rows padded to 4 bytes
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 5, y * 30, 200));
    emit camera->imageAutoCaptured(image);
    // Waits for the saving to end before the file is looked for.
    QVERIFY(nelva::test::savesEnd());
    const QString name = folder.filePath(QStringLiteral("a0001") + suffix);
    QVERIFY2(QFile::exists(name), qPrintable(name));
    if (type == 1) {
      // PNG loses nothing, so the pixels can be compared exactly once the loaded image is back in
      // the same format.
      QCOMPARE(QImage(name).convertToFormat(QImage::Format_RGB888), image);
      return;
    }
    // The planes as the FITS reader sees them: red, green, blue, in the
    // image's row order, without the rows' padding.
    fitsfile* file = nullptr;
    int status = 0;
    // This variant takes the name literally, without CFITSIO's extended file name syntax, so
    // special characters in the temporary path do no harm.
    fits_open_diskfile(&file, name.toUtf8().constData(), READONLY, &status);
    int bitpix = 0, naxis = 0;
    long axes[3] = {0, 0, 0};
    fits_get_img_param(file, 3, &bitpix, &naxis, axes, &status);
    // CFITSIO functions do nothing when the status passed in is already an error, so one check
    // covers both calls.
    QCOMPARE(status, 0);
    QCOMPARE(naxis, 3);
    // FITS lists the fastest-varying axis first: width, height, then the colour planes.
    QCOMPARE(axes[0], 41L);
    QCOMPARE(axes[1], 7L);
    QCOMPARE(axes[2], 3L);
    std::vector<unsigned char> pixels(41 * 7 * 3);
    // FITS pixel coordinates start at 1, not 0.
    long first[3] = {1, 1, 1};
    fits_read_pix(file, TBYTE, first, static_cast<LONGLONG>(pixels.size()), nullptr,
                  pixels.data(), nullptr, &status);
    fits_close_file(file, &status);
    QCOMPARE(status, 0);
    // Mismatches are counted and compared once, in place of 861 separate comparisons.
    int mismatches = 0;
    for (int plane = 0; plane < 3; ++plane)
      for (int row = 0; row < 7; ++row)
        for (int x = 0; x < 41; ++x) {
          const QRgb expected = image.pixel(x, row);
          const int value = plane == 0 ? qRed(expected) : plane == 1 ? qGreen(expected)
                                                                     : qBlue(expected);
          // Planes follow one another, each 7 rows of 41 bytes. Plane 1, row 2, x 3 is at (1 * 7 +
          // 2) * 41 + 3 = 372.
          if (pixels[(plane * 7 + row) * 41 + x] != value) ++mismatches;
        }
    QCOMPARE(mismatches, 0);
  }

  void theEndOfATimedSeries() {
    ExposureCamera* camera = open();
    QSignalSpy finished(dock, &VxCtrlPanel::autoCaptureFinished);
    // An empty image marks the end of a series. It is passed on as finished only while the
    // camera's autoCaptureOn is set.
    emit camera->imageAutoCaptured(QImage());
    QCOMPARE(finished.size(), 0);  // no series runs
    camera->autoCaptureOn = true;
    emit camera->imageAutoCaptured(QImage());
    QCOMPARE(finished.size(), 1);
    camera->autoCaptureOn = false;
  }

  // What the main window reads of the time-lapse dialog.
  void theTimeLapseResults() {
    VxAutoCaptureDlg* dialog = window->autoCaptureDlg;
    // The dialog's starting values, 5.0 and 10, with the settings cleared by init().
    QCOMPARE(window->getCaptureTime(), 5.0);
    QCOMPARE(window->getCaptureNum(), 10);
    dialog->everyFrameButton()->setChecked(true);
    // An interval of 0 stands for every frame, and a count of 0 below for no limit on the number.
    QCOMPARE(window->getCaptureTime(), 0.0);
    dialog->countCheck()->setChecked(false);
    QCOMPARE(window->getCaptureNum(), 0);
  }

 private:
  // Opens a camera (a new one by default) as a click in the list does.
  ExposureCamera* open(ExposureCamera* camera = nullptr) {
    if (!camera) {
      camera = new ExposureCamera;
      camera->currentParams = exposureCamera();
    }
    // Current and default values start out equal; a test that needs them apart changes the
    // defaults afterwards.
    camera->defaultParams = camera->currentParams;
    camera->resList = {{64, 48}, {32, 24}, {16, 12}};
    // As the dock's child the camera is deleted with it at the latest, so the tests do not delete
    // it themselves.
    camera->setParent(dock);
    // The device and the camera have to be set before openCamera(), which takes no arguments and
    // works on what the dock holds.
    dock->curUDev = lib->device();
    dock->camera = camera;
    dock->openCamera();
    // QVERIFY returns without a value, so it cannot be used in a function that returns a pointer;
    // qFatal ends the whole run instead.
    if (dock->camera != camera) qFatal("the camera did not open");
    camera->times.clear();
    camera->gains.clear();
    return camera;
  }
  QSlider* exposureSlider() const { return requireControl<QSlider>(*dock->expPanel, "exposureTime"); }
  static void pressOk(QDialog& dialog) {
    // Finds the button by its text in the loaded language, so it works for any dialog with such a
    // button and does nothing if there is none.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
      if (button->text() == g_ml->value("ids_ok")) QTest::mouseClick(button, Qt::LeftButton);
  }

  // Declared before the window, so that even without cleanup() the window would be destroyed
  // first.
  std::unique_ptr<FakeCameraLibrary> lib;
  std::unique_ptr<MainWindow> window;
  MapLoader texts;
  // Belongs to the window; init() sets it anew for each test, and it must not be used once
  // cleanup() has destroyed the window.
  VxCtrlPanel* dock = nullptr;
};

NELVA_TEST_MAIN(TestVxCtrlPanelExposure)
#include "test_vxctrlpanel_exposure.moc"
