// The trigger panel end to end: the window built as exe_main builds it, the
// built libraries on the emulated bus with a QM01 at 10 frames a second
// (software trigger only, no I/O lines; it cannot count frames, so its
// sequences and loops are re-triggered by the camera's timer).  Video mode
// streams; trigger mode sends no frame until a trigger; a single trigger
// brings exactly one frame at the trigger exposure time, a sequence of 3
// three frames, a loop frames until it is stopped; back in video mode the
// stream and the video exposure return.  The frames are the camera's
// library image events; the emulator's register journal shows the trigger
// after the exposure; F9 during a loop records nothing and the status bar
// says why.  The options dialog has no I/O page for this camera.
// A camera unplugged during a loop closes once, with one message, and the
// panel ends idle.
//
// The same camera with two I/O lines and both trigger kinds in its model
// record (the enumeration wrapped, everything else the real library): the
// options dialog's OK with line 2 and a debouncer of 500 sends the thirteen
// I/O-line settings, which the library's own trace shows in order.
//
// Prints "trigger_frames single=<n> sequence=<n> after_stop=<n>".  Runs on a
// virtual X display; with NELVA_TEST_SHOTS set it leaves trigger-video.png,
// trigger-mode.png, trigger-running.png, trigger-options.png,
// trigger-options-io.png and dock-trigger.png there.
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <cstdio>
#include <memory>

#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "modal_answers.h"
#include "panel_test_support.h"
#include "panels/vxtriggerpanel.h"
#include "shell/vxtriggeroptiondlg.h"
#include "text_fit.h"

using namespace nelva::test;

namespace {

constexpr uint kImageEvent = 0x0004;
constexpr uint32_t kOptionTriggerMode = 11;
constexpr uint16_t kTriggerRegister = 0x0A00;

// Two I/O lines and both trigger kinds (software and external) in a model
// record.
void giveIoLines(VexocamModelV2& model) {
  model.ioctrol = 2;
  model.flag |= 0x180000;
}

// The trigger options dialog that the panel's option button opens through
// the modal seam, its I/O page shown or not.
VxTriggerOptionDlg* optionsDialog(QDialog& shown) {
  auto* dialog = qobject_cast<VxTriggerOptionDlg*>(&shown);
  if (dialog) dialog->show();
  return dialog;
}

void pressDialogButton(QDialog& dialog, const char* textKey) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->text() == g_ml->value(textKey)) QTest::mouseClick(button, Qt::LeftButton);
}

// The calls the library's trace shows from its line `first` on, as
// "Zecam_IoControl: arg = (<handle>, 2, 12, 500, (nil))" (its own log
// lines left out).
QStringList calls(const QStringList& trace, int first) {
  QStringList made;
  for (int i = first; i < trace.size(); ++i) {
    const int at = trace[i].indexOf(QLatin1String("]Zecam_"));
    if (at >= 0) made << trace[i].mid(at + 1);
  }
  return made;
}

// The place in `made` of the first call of `name` whose last argument is
// `last`; -1 when there is none.
int callOf(const QStringList& made, const QString& name, const QString& last) {
  for (int i = 0; i < made.size(); ++i)
    if (made[i].startsWith(name + QStringLiteral(": ")) &&
        made[i].endsWith(QStringLiteral(", ") + last + QLatin1Char(')')))
      return i;
  return -1;
}

}  // namespace

class TestAppTrigger : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind(QString(), EmulatedLibraries::Trace::on));
    libraries_.loadTexts();
  }
  void init() {
    applicationSettings().clear();
    applicationSettings().setValue(QStringLiteral("QH01/PreviewResolution"), 2);
  }

  void triggeredFramesFromTheEmulatedCamera() {
    const sim::DeviceId device = plugQM01(12);
    ModalAnswers answers;
    std::unique_ptr<MainWindow> window = showMainWindow();
    QVERIFY(window);
    auto* camera = qobject_cast<VxUCamera*>(openEntry(*window, 0));
    QVERIFY(camera);
    VxCtrlPanel* dock = window->ctrlPanel;
    int frames = 0;
    connect(camera, &VxCamera::eventOccurred, this, [&frames](uint event, uint) {
      if (event == kImageEvent) ++frames;
    });
    const HZecam handle = camera->handle;
    const auto option = [handle](uint32_t code) {
      int32_t value = -1;
      g_lib->Zecam_get_Option(handle, code, &value);
      return value;
    };
    const auto exposure = [handle] {
      uint32_t us = 0;
      g_lib->Zecam_get_ExpoTime(handle, &us);
      return us;
    };
    // Frames that come within `ms`.
    const auto framesWithin = [&frames](int ms) {
      const int before = frames;
      QTest::qWait(ms);
      return frames - before;
    };

    // --- 1. The trigger panel in video mode --------------------------------------------------
    auto* panel = qobject_cast<VxTriggerPanel*>(dock->capturePanel);
    QVERIFY(panel);
    QVERIFY(!panel->isTriggerMode());
    auto* source = control<QComboBox>(*panel, "triggerSource");
    QCOMPARE(source->count(), 1);
    QCOMPARE(source->itemText(0), g_ml->value("ids_sw"));
    QTRY_VERIFY_WITH_TIMEOUT(frames >= 3, 20000);
    auto* autoExposure = control<QCheckBox>(*panel, "autoExposure");
    if (autoExposure->isChecked()) clickButton(autoExposure);
    int32_t autoOn = -1;
    g_lib->Zecam_get_AutoExpoEnable(handle, &autoOn);
    QCOMPARE(autoOn, 0);
    const uint32_t videoExposure = exposure();
    QVERIFY(saveTestShot(*panel, QStringLiteral("trigger-video")));

    // --- 2. Trigger mode: no frame without a trigger -----------------------------------------
    clickButton(control<QRadioButton>(*panel, "triggerMode"));
    QVERIFY(panel->isTriggerMode());
    QCOMPARE(option(kOptionTriggerMode), 1);
    QTest::qWait(500);  // frames already on their way
    QCOMPARE(framesWithin(1000), 0);
    QVERIFY(saveTestShot(*panel, QStringLiteral("trigger-mode")));

    // --- 3. One frame at 200 ms ---------------------------------------------------------------
    control<QSpinBox>(*panel, "milliseconds")->setValue(200);
    QCOMPARE(panel->getTriggerTimeValue(), 200000LL);
    auto* single = control<QPushButton>(*panel, "single");
    sim::ClearJournal(device);
    const int tracedBeforeSingle = libraries_.traceLines().size();
    int before = frames;
    QTest::mousePress(single, Qt::LeftButton);
    QTest::mouseRelease(single, Qt::LeftButton);
    QCOMPARE(exposure(), 200000u);
    QTRY_COMPARE_WITH_TIMEOUT(frames - before, 1, 20000);
    // The frame ends the run: the button is back.
    QTRY_COMPARE_WITH_TIMEOUT(single->text(), g_ml->value("IDD_CAMERATRIGGER.si"), 20000);
    const int singleFrames = frames - before + framesWithin(1000);
    QCOMPARE(singleFrames, 1);
    // The exposure reaches the sensor before the trigger register is set.
    bool exposureWritten = false, triggered = false;
    for (const sim::JournalEntry& written : sim::Journal(device)) {
      if (written.kind == sim::JournalKind::kSensorWrite) exposureWritten = true;
      if (written.kind == sim::JournalKind::kFpgaWrite && written.index == kTriggerRegister &&
          written.value == 1)
        triggered = triggered || exposureWritten;
    }
    QVERIFY2(triggered, "the trigger register was not written after the exposure");
    // So the library was given them.
    const QStringList made = calls(libraries_.traceLines(), tracedBeforeSingle);
    const int exposed =
        callOf(made, QStringLiteral("Zecam_put_ExpoTime"), QStringLiteral("200000"));
    const int trigger = callOf(made, QStringLiteral("Zecam_Trigger"), QStringLiteral("1"));
    QVERIFY2(exposed >= 0 && trigger > exposed, qPrintable(made.join(QLatin1Char('\n'))));

    // --- 4. A sequence of 3, then a loop ------------------------------------------------------
    control<QSpinBox>(*panel, "triggerNumber")->setValue(3);
    auto* sequence = control<QPushButton>(*panel, "sequence");
    before = frames;
    QTest::mousePress(sequence, Qt::LeftButton);
    QTest::mouseRelease(sequence, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(sequence->text(), g_ml->value("IDD_CAMERATRIGGER.sq"), 30000);
    const int sequenceFrames = frames - before + framesWithin(1500);
    QCOMPARE(sequenceFrames, 3);
    QCOMPARE(camera->triggerTimer, 0);

    auto* loop = control<QPushButton>(*panel, "loop");
    before = frames;
    QTest::mousePress(loop, Qt::LeftButton);
    QTest::mouseRelease(loop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(frames - before >= 3, 30000);
    QVERIFY(saveTestShot(*panel, QStringLiteral("trigger-running")));
    // F9 during the run records nothing and says why.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F9);
    QCOMPARE(window->statusBar()->currentMessage(), g_ml->value("ids_recordtriggerrun"));
    QVERIFY(!camera->recording);
    QTest::mousePress(loop, Qt::LeftButton);
    QTest::mouseRelease(loop, Qt::LeftButton);
    QCOMPARE(loop->text(), g_ml->value("IDD_CAMERATRIGGER.lp"));
    QTest::qWait(500);  // a frame already exposed may still come
    const int afterStop = framesWithin(1000);
    QCOMPARE(afterStop, 0);

    // --- 5. The options dialog: no I/O page for a camera without I/O lines ---------------------
    int pages = -1;
    answers.act([&pages](QDialog& shown) {
      VxTriggerOptionDlg* dialog = optionsDialog(shown);
      QVERIFY(dialog);
      pages = dialog->findChild<QTabWidget*>()->count();
      QVERIFY(saveTestShot(*dialog, QStringLiteral("trigger-options")));
      pressDialogButton(*dialog, "ids_cancel");
    });
    clickButton(control<QPushButton>(*panel, "option"));
    QCOMPARE(pages, 1);

    // --- 6. Back to video mode ----------------------------------------------------------------
    clickButton(control<QRadioButton>(*panel, "videoMode"));
    QCOMPARE(option(kOptionTriggerMode), 0);
    QCOMPARE(exposure(), videoExposure);
    QTRY_VERIFY_WITH_TIMEOUT(framesWithin(500) > 0, 20000);
    QVERIFY(saveTestShot(*window->cameraDock, QStringLiteral("dock-trigger")));
    const QStringList cut = cutTexts(*panel);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));

    // --- 7. Unplugged during a loop -----------------------------------------------------------
    clickButton(control<QRadioButton>(*panel, "triggerMode"));
    QTest::mousePress(loop, Qt::LeftButton);
    QTest::mouseRelease(loop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(frames >= before + 1, 20000);
    answers.pressButton(0x80);
    const int boxesBefore = answers.boxes().size();
    sim::RemoveDevice(device);
    QTRY_VERIFY_WITH_TIMEOUT(!dock->camera, 20000);
    QTest::qWait(300);
    QCOMPARE(answers.boxes().size(), boxesBefore + 1);
    QCOMPARE(answers.boxes().last().text, g_ml->value("ids_surpriseremoval"));
    QCOMPARE(loop->text(), g_ml->value("IDD_CAMERATRIGGER.lp"));

    std::printf("trigger_frames single=%d sequence=%d after_stop=%d\n", singleFrames,
                sequenceFrames, afterStop);
    qApp->removeEventFilter(window.get());
    window.reset();
    sim::RemoveAllDevices();
  }

  // The options dialog's OK on a camera with I/O lines reaches the library
  // as the thirteen settings of the chosen line, in order.
  void theOptionsDialogSetsTheIoLinesInTheLibrary() {
    const EditedModels withIoLines(&giveIoLines);
    plugQM01(13);
    ModalAnswers answers;
    std::unique_ptr<MainWindow> window = showMainWindow();
    QVERIFY(window);
    auto* camera = qobject_cast<VxUCamera*>(openEntry(*window, 0));
    QVERIFY(camera);
    VxCtrlPanel* dock = window->ctrlPanel;
    QCOMPARE(camera->model().ioctrol, 2u);
    auto* panel = qobject_cast<VxTriggerPanel*>(dock->capturePanel);
    QVERIFY(panel);
    // External sources 0 to 4 and the software one.
    QCOMPARE(control<QComboBox>(*panel, "triggerSource")->count(), 6);
    clickButton(control<QRadioButton>(*panel, "triggerMode"));
    QVERIFY(panel->isTriggerMode());

    int pages = -1;
    answers.act([&pages](QDialog& shown) {
      VxTriggerOptionDlg* dialog = optionsDialog(shown);
      QVERIFY(dialog);
      auto* tabs = dialog->findChild<QTabWidget*>();
      pages = tabs->count();
      tabs->setCurrentIndex(tabs->count() - 1);
      control<QComboBox>(*dialog, "line")->setCurrentIndex(2);
      control<QSpinBox>(*dialog, "debouncer")->setValue(500);
      QVERIFY(saveTestShot(*dialog, QStringLiteral("trigger-options-io")));
      pressDialogButton(*dialog, "ids_ok");
    });
    const int traced = libraries_.traceLines().size();
    clickButton(control<QPushButton>(*panel, "option"));
    QCOMPARE(pages, 2);
    QCOMPARE(answers.dialogs(), QStringList{QStringLiteral("VxTriggerOptionDlg")});

    // Line 2 takes its own debouncer time; the settings without a line go
    // to line 0.
    const QStringList made = calls(libraries_.traceLines(), traced);
    QStringList io;
    for (const QString& call : made)
      if (call.startsWith(QLatin1String("Zecam_IoControl: "))) io << call;
    QVERIFY2(io.size() == 13, qPrintable(made.join(QLatin1Char('\n'))));
    const QList<int> types{4, 8, 10, 38, 12, 20, 22, 32, 40, 34, 36, 16, 30};
    const QList<int> onLine2{4, 8, 10, 12, 20, 32, 30};
    for (int i = 0; i < types.size(); ++i) {
      const QStringList arguments = io[i].section(QLatin1Char('('), 1).split(QStringLiteral(", "));
      QCOMPARE(arguments.value(2).toInt(), types[i]);
      QCOMPARE(arguments.value(1).toInt(), onLine2.contains(types[i]) ? 2 : 0);
    }
    QVERIFY2(io[4].contains(QLatin1String(", 2, 12, 500, ")), qPrintable(io[4]));
    // Nothing else reached the library between them.
    const int firstIo = made.indexOf(io.first());
    QCOMPARE(made.mid(firstIo, 13), io);

    clickButton(control<QRadioButton>(*panel, "videoMode"));
    window->ctrlPanel->closeDevice();
    qApp->removeEventFilter(window.get());
    window.reset();
    sim::RemoveAllDevices();
  }

 private:
  EmulatedLibraries libraries_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppTrigger)
#include "test_app_trigger.moc"
