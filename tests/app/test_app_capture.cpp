// The exposure controls end to end: the window built as exe_main builds
// it, the built libraries on the emulated bus with a QM01 at 10 frames a
// second whose sensor answers its exposure and gain ("light" 0.25), its
// trigger hidden from the application so that the dock shows the plain
// capture panel and the exposure panel.  The panels' controls are used as
// a user would: the automatic-exposure box, the exact-time dialog (run
// through the modal seam and filled by the test), the gain and target
// sliders and the defaults button; the library reads every value back and
// the frames show the exposure.  F9 starts and stops a recording, an MP4
// that ffprobe reads as H.264 at the frame's size.  Finally the camera is
// unplugged while the exposure dialog is open, and the dialog's OK
// afterwards reaches nothing.
//
// Runs on a virtual X display (its ctest command starts xvfb-run).  With
// NELVA_TEST_SHOTS set it leaves capture-panel.png, exposure-panel-auto.png,
// dock.png and record.mp4 there.
#include <QCheckBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "modal_answers.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxexptimeeditdialog.h"
#include "text_fit.h"
#include "video_probe.h"
#include "views/vxpresentview.h"

using namespace nelva::test;

namespace {

// The trigger bits (software, external and the trigger I/O) taken off a
// model record, so that the application offers the plain capture panel and
// the exposure panel.
void takeTriggerOff(VexocamModelV2& model) { model.flag &= ~uint64_t(0x380000); }

// Mean of (R + 2G + B) / 4 over the middle of a frame (40 to 60 percent
// of each side), rows padded to 4 bytes.
double centreMean(const uint8_t* frame, int width, int height) {
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  const int x0 = width * 2 / 5, x1 = width * 3 / 5, y0 = height * 2 / 5, y1 = height * 3 / 5;
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = frame + size_t(y) * stride + size_t(x) * 3;
      sum += (p[0] + 2.0 * p[1] + p[2]) / 4.0;
    }
  return sum / (double(y1 - y0) * (x1 - x0));
}

// The library's event: automatic exposure changed the time or the gain.
const uint kExposureEvent = 0x0001;

template <typename T>
T* named(QWidget* panel, const char* name) {
  return panel->findChild<T*>(QString::fromLatin1(name));
}

void pressOk(QDialog& dialog) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->text() == g_ml->value("ids_ok")) QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

class TestAppCapture : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
    untriggered_.emplace(&takeTriggerOff);
  }
  void cleanupTestCase() { untriggered_.reset(); }

  void theExposureControlsReachTheCamera() {
    applicationSettings().clear();
    {
      QSettings settings = applicationSettings();
      settings.setValue(QStringLiteral("QH01/PreviewResolution"), 2);
      settings.setValue(QStringLiteral("SavePath_Video"), videos_.path());
    }
    sim::DeviceConfig config;
    config.model = "QM01";
    config.bus = 3;
    config.address = 11;
    config.fps = 10;
    config.light = 0.25;
    const sim::DeviceId device = sim::AddDevice(config);

    auto window = showMainWindow();
    QVERIFY(window);
    ModalAnswers answers;
    VxLabel* label = entryLabel(*window, 0);
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("QH01"));
    auto* camera = qobject_cast<VxUCamera*>(openEntry(*window, 0));
    QVERIFY(camera);
    VxCtrlPanel* dock = window->ctrlPanel;
    const HZecam handle = camera->handle;
    const auto waitFrames = [&camera](int n) {
      const int start = camera->pulledFrames;
      QElapsedTimer clock;
      clock.start();
      while (camera->pulledFrames < start + n && clock.elapsed() < 60000) QTest::qWait(20);
      return camera->pulledFrames >= start + n;
    };
    QVERIFY(waitFrames(2));

    // --- The panels of a camera without trigger ---------------------------------------------
    QVERIFY(dock->capturePanel == dock->nCapturePanel);
    QVERIFY(!dock->nCapturePanel->isHidden());
    QCOMPARE(QString(dock->expPanel->metaObject()->className()), QStringLiteral("VxNExpPanel"));
    QVERIFY(!dock->expPanel->isHidden());
    if (dock->expPanel->isCollapse()) dock->expPanel->changePanelStatus();
    QTest::qWait(200);
    const auto wholeTexts = [](QWidget& widget) {
      const QStringList cut = cutTexts(widget);
      QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    };
    wholeTexts(*dock->nCapturePanel);
    QVERIFY(saveTestShot(*dock->nCapturePanel, QStringLiteral("capture-panel")));

    auto* autoExposure = named<QCheckBox>(dock->expPanel, "autoExposure");
    auto* timeButton = named<QPushButton>(dock->expPanel, "exposureTimeButton");
    auto* gainSlider = named<QSlider>(dock->expPanel, "gain");
    auto* targetSlider = named<QSlider>(dock->expPanel, "target");
    auto* defaults = named<QPushButton>(dock->expPanel, "defaults");
    QVERIFY(autoExposure && timeButton && gainSlider && targetSlider && defaults);

    // --- Manual exposure ----------------------------------------------------------------------
    if (!autoExposure->isChecked()) QTest::mouseClick(autoExposure, Qt::LeftButton);
    QTest::mouseClick(autoExposure, Qt::LeftButton);
    QVERIFY(!autoExposure->isChecked());
    int enabled = -1;
    g_lib->Zecam_get_AutoExpoEnable(handle, &enabled);
    QCOMPARE(enabled, 0);
    QVERIFY(timeButton->isEnabled());

    // The exact time through the dialog; the frames answer it.
    const auto setTime = [&](double ms) {
      answers.act([ms](QDialog& shown) {
        auto* dialog = qobject_cast<VxExpTimeEditDialog*>(&shown);
        QVERIFY(dialog);
        dialog->msBox->setValue(ms);
        pressOk(*dialog);
      });
      QTest::mouseClick(timeButton, Qt::LeftButton);
    };
    const auto exposure = [handle] {
      unsigned int time = 0;
      g_lib->Zecam_get_ExpoTime(handle, &time);
      return time;
    };
    const auto frameMean = [&] {
      return centreMean(camera->frameBuffer, camera->frameHeader.biWidth,
                        camera->frameHeader.biHeight);
    };
    // Frames already on their way show the time before: the mean is read
    // once it answers, within 80 frames.
    const auto meanOnceTrue = [&](const std::function<bool(double)>& answered) {
      double m = frameMean();
      for (int frames = 0; frames < 80 && !answered(m); ++frames) {
        if (!waitFrames(1)) break;
        m = frameMean();
      }
      return m;
    };
    setTime(10.0);
    QCOMPARE(exposure(), 10000u);
    QCOMPARE(timeButton->text(), QStringLiteral("10.00ms"));
    QVERIFY(waitFrames(10));
    const double at10 = frameMean();
    setTime(40.0);
    QCOMPARE(exposure(), 40000u);
    QCOMPARE(timeButton->text(), QStringLiteral("40.00ms"));
    const double at40 = meanOnceTrue([at10](double m) { return m >= 3 * at10; });
    std::printf("exposure_means 10000=%.2f 40000=%.2f\n", at10, at40);
    std::fflush(stdout);
    QVERIFY2(at40 >= 3 * at10, qPrintable(QStringLiteral("%1 at 40 ms, %2 at 10 ms")
                                               .arg(at40)
                                               .arg(at10)));
    setTime(10.0);
    QCOMPARE(exposure(), 10000u);
    meanOnceTrue([at10](double m) { return m <= 1.2 * at10; });

    gainSlider->setValue(200);
    unsigned short gain = 0;
    g_lib->Zecam_get_ExpoAGain(handle, &gain);
    QCOMPARE(int(gain), 200);
    const double gained = meanOnceTrue([at10](double m) { return m >= 1.6 * at10; });
    QVERIFY2(gained >= 1.6 * at10,
             qPrintable(QStringLiteral("%1 at gain 200, %2 at 100").arg(gained).arg(at10)));

    // --- Automatic exposure -------------------------------------------------------------------
    QList<uint> events;
    const QMetaObject::Connection listening = connect(
        camera, &VxCamera::eventOccurred, this, [&events](uint event, uint) { events << event; },
        Qt::DirectConnection);
    QTest::mouseClick(autoExposure, Qt::LeftButton);
    g_lib->Zecam_get_AutoExpoEnable(handle, &enabled);
    QCOMPARE(enabled, 1);
    QVERIFY(targetSlider->isEnabled());
    QVERIFY(!gainSlider->isEnabled());
    targetSlider->setValue(60);
    unsigned short target = 0;
    g_lib->Zecam_get_AutoExpoTarget(handle, &target);
    QCOMPARE(int(target), 60);
    {
      const int start = camera->pulledFrames;
      while (!events.contains(kExposureEvent) && camera->pulledFrames < start + 40)
        QTest::qWait(20);
    }
    disconnect(listening);
    QVERIFY2(events.contains(kExposureEvent), "no exposure event within 40 frames");
    // The button shows the library's time on the power panel's step, once
    // the time it reported last is the one in force (it still converges).
    QTRY_COMPARE_WITH_TIMEOUT(
        timeButton->text(), VxExpTimeGainPanel::exposureText(dock->formatExpTime(long(exposure()))),
        20000);
    wholeTexts(*dock->expPanel);
    QVERIFY(saveTestShot(*dock->expPanel, QStringLiteral("exposure-panel-auto")));

    // Back to manual exposure and the camera's defaults.
    QTest::mouseClick(autoExposure, Qt::LeftButton);
    QTest::mouseClick(defaults, Qt::LeftButton);
    QCOMPARE(exposure(), 10000u);
    g_lib->Zecam_get_ExpoAGain(handle, &gain);
    QCOMPARE(int(gain), 100);
    wholeTexts(*dock->expPanel);
    QVERIFY(saveTestShot(*window->cameraDock, QStringLiteral("dock")));

    // --- Recording by F9 ------------------------------------------------------------------------
    // F9 is the window's record key, which the active window takes; it
    // presses the record button, which clicks once its press is shown.
    auto* record = dock->capturePanel->findChild<QPushButton*>(QStringLiteral("record"));
    QVERIFY(record);
    QSignalSpy stopped(camera, &VxCamera::stopedRecVideo);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F9);
    QTRY_VERIFY_WITH_TIMEOUT(camera->recording, 20000);
    QCOMPARE(record->text(), g_ml->value("ids_stop"));
    QVERIFY(waitFrames(10));
    QTest::keyClick(window.get(), Qt::Key_F9);
    QTRY_VERIFY_WITH_TIMEOUT(!camera->recording, 20000);
    QCOMPARE(record->text(), g_ml->value("ids_reco"));
    QCOMPARE(stopped.count(), 1);
    const QString video = stopped.at(0).at(1).toString();
    QVERIFY2(video.startsWith(videos_.path()) && video.endsWith(QStringLiteral(".mp4")),
             qPrintable(video));
    const std::map<std::string, std::string> probe = zenam::test::Ffprobe(video.toStdString());
    QVERIFY2(!probe.empty(), qPrintable(QStringLiteral("ffprobe did not read ") + video));
    QCOMPARE(QString::fromStdString(probe.at("codec_name")), QStringLiteral("h264"));
    QCOMPARE(QString::fromStdString(probe.at("width")), QString::number(2016));
    QCOMPARE(QString::fromStdString(probe.at("height")), QString::number(1342));
    QVERIFY2(std::stoi(probe.at("nb_read_frames")) >= 10, probe.at("nb_read_frames").c_str());
    const QString shots = qEnvironmentVariable("NELVA_TEST_SHOTS");
    if (!shots.isEmpty()) {
      const QString copy = QDir(shots).filePath(QStringLiteral("record.mp4"));
      QFile::remove(copy);
      QVERIFY(QFile::copy(video, copy));
    }

    // --- Unplugged while the dialog is open ----------------------------------------------------
    answers.act([&](QDialog& shown) {
      sim::RemoveDevice(device);
      QTRY_VERIFY_WITH_TIMEOUT(!dock->camera, 20000);
      qobject_cast<VxExpTimeEditDialog*>(&shown)->msBox->setValue(20.0);
      pressOk(shown);
    });
    answers.pressButton(0x80);  // the removal's message
    const int boxesBefore = answers.boxes().size();
    QTest::mouseClick(timeButton, Qt::LeftButton);
    QVERIFY(!dock->camera);
    QCOMPARE(answers.boxes().size(), boxesBefore + 1);
    QCOMPARE(answers.boxes().last().text, g_ml->value("ids_surpriseremoval"));

    qApp->removeEventFilter(window.get());
    window.reset();
    sim::RemoveAllDevices();
  }

 private:
  EmulatedLibraries libraries_;
  std::optional<EditedModels> untriggered_;
  QTemporaryDir videos_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppCapture)
#include "test_app_capture.moc"
