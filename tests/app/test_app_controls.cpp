// The camera controls end to end: the window built as exe_main builds it,
// the built libraries on the emulated bus with a QM01 at 10 frames a
// second whose sensor answers its exposure and gain ("light" 1), and the
// camera's settings stored with automatic exposure off.  The panels' own
// signals drive the camera through the dock's wiring; the library, the
// emulated device and the frames show that each setting arrived, and the
// settings file holds them after the window closed.
//
// Runs on a virtual X display (its ctest command starts xvfb-run).  With
// NELVA_TEST_SHOTS set it leaves dock-qm01.png, the settings file
// NELVA.conf and controls.txt (one line per check) there.
#include <QElapsedTimer>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <cstdlib>
#include <memory>

#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "check_log.h"
#include "emulated_window.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxcolorpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxsettingpanels.h"
#include "panels/vxtriggerpanel.h"
#include "views/vxpresentview.h"

using namespace nelva::test;

namespace {

// Mean byte of a frame of 24-bit pixels in rows padded to 4 bytes, over
// the columns [x0, x1) of the rows [y0, y1).
double mean(const uint8_t* frame, int width, int x0, int x1, int y0, int y1) {
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0 * 3; x < x1 * 3; ++x) sum += frame[size_t(y) * stride + size_t(x)];
  return sum / (double(y1 - y0) * (x1 - x0) * 3);
}

bool near(int a, int b) { return std::abs(a - b) <= 1; }

QString rectText(const VexocamRect& r) {
  return QStringLiteral("(%1, %2, %3, %4)").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
}

}  // namespace

class TestAppControls : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
  }

  void theControlsReachTheCamera() {
    CheckLog checks(QStringLiteral("controls.txt"));
    applicationSettings().clear();
    {
      QSettings settings = applicationSettings();
      settings.setValue(QStringLiteral("QH01/AutoExposureEnable"), 0);
      settings.setValue(QStringLiteral("QH01/PreviewResolution"), 2);
    }
    sim::DeviceConfig config;
    config.model = "QM01";
    config.bus = 3;
    config.address = 9;
    config.fps = 10;
    config.light = 1.0;
    const sim::DeviceId device = sim::AddDevice(config);

    auto window = showMainWindow();
    QVERIFY(window);
    VxLabel* label = entryLabel(*window, 0);
    QVERIFY(label);
    QTest::mouseClick(label, Qt::LeftButton);
    VxCtrlPanel* dock = window->ctrlPanel;
    auto* camera = qobject_cast<VxUCamera*>(dock->camera);
    QVERIFY(camera);
    auto* live = qobject_cast<VxVideoView*>(window->currentView());
    QVERIFY(live);
    // True once n more frames were pulled (a minute at most).
    const auto waitFrames = [camera](int n) {
      const int start = camera->pulledFrames;
      QElapsedTimer clock;
      clock.start();
      while (camera->pulledFrames < start + n && clock.elapsed() < 60000) QTest::qWait(20);
      return camera->pulledFrames >= start + n;
    };
    QVERIFY(waitFrames(2));

    // --- The panels of a QM01 -------------------------------------------------------------
    CHECK(dock->capturePanel == dock->triggerPanel && !dock->triggerPanel->isHidden(),
          "the trigger panel stands in place of the capture panel");
    CHECK(dock->nCapturePanel->isHidden(), "the plain capture panel is hidden");
    CHECK(dock->expPanel->isHidden() && !dock->shownPanels.contains(dock->expPanel),
          "no exposure panel (the trigger panel has its own exposure controls)");
    CHECK(dock->samplePanel->isHidden() && !dock->shownPanels.contains(dock->samplePanel),
          "no sample panel (no bin/skip)");
    QTest::qWait(200);
    auto* area = dock->findChild<QScrollArea*>();
    QVERIFY(area);
    bool inside = true;
    for (VxPanel* panel : qAsConst(dock->shownPanels))
      inside = inside && panel->mapTo(area->viewport(), QPoint(panel->width(), 0)).x() <=
                             area->viewport()->width();
    CHECK(inside, "every shown panel ends inside the dock's column");
    QVERIFY(saveTestShot(*window->cameraDock, QStringLiteral("dock-qm01")));
    CHECK(camera->frameHeader.biWidth == 2016 && camera->frameHeader.biHeight == 1342,
          "the stored preview resolution 2 streams 2016 x 1342");

    HZecam handle = camera->handle;
    VxCapturePanel* capture = dock->capturePanel;

    // --- Gain ------------------------------------------------------------------------------
    emit capture->expGainValueChanged(100);
    QVERIFY(waitFrames(4));
    const int w = camera->frameHeader.biWidth, h = camera->frameHeader.biHeight;
    const double at100 = mean(camera->frameBuffer, w, 0, w, 0, h);
    emit capture->expGainValueChanged(300);
    // Frames already on their way were exposed at the old gain, and how many
    // there are depends on the machine's load: look for the brighter ones.
    double at300 = 0;
    QElapsedTimer gainClock;
    gainClock.start();
    while (gainClock.elapsed() < 60000 && waitFrames(1)) {
      at300 = mean(camera->frameBuffer, w, 0, w, 0, h);
      if (at300 >= 1.3 * at100) break;
    }
    uint16_t gain = 0;
    g_lib->Zecam_get_ExpoAGain(handle, &gain);
    CHECK(gain == 300, QStringLiteral("gain 300 -> Zecam_get_ExpoAGain %1").arg(gain));
    CHECK(at300 >= 1.3 * at100,
          QStringLiteral("frame mean %1 at gain 300, %2 at 100").arg(at300).arg(at100));

    // --- Colour ----------------------------------------------------------------------------
    emit dock->colorPanel->valueHueChanged(45);
    emit dock->colorPanel->valueSatChanged(200);
    emit dock->colorPanel->valueConChanged(20);
    emit dock->colorPanel->valueGamChanged(150);
    int32_t hue = 0, saturation = 0, contrast = 0, gamma = 0;
    g_lib->Zecam_get_Hue(handle, &hue);
    g_lib->Zecam_get_Saturation(handle, &saturation);
    g_lib->Zecam_get_Contrast(handle, &contrast);
    g_lib->Zecam_get_Gamma(handle, &gamma);
    CHECK(hue == 45, QStringLiteral("hue 45 -> Zecam_get_Hue %1").arg(hue));
    CHECK(saturation == 200, QStringLiteral("saturation 200 -> Zecam_get_Saturation %1").arg(saturation));
    CHECK(contrast == 20, QStringLiteral("contrast 20 -> Zecam_get_Contrast %1").arg(contrast));
    CHECK(gamma == 150, QStringLiteral("gamma 150 -> Zecam_get_Gamma %1").arg(gamma));

    // --- Preview resolution ----------------------------------------------------------------
    sim::ClearJournal(device);
    emit capture->curPrevResIndexChanged(1);
    // The camera restarts on a thread of its own.
    const auto windowProgrammed = [device] {
      bool widthWritten = false, heightWritten = false;
      for (const sim::JournalEntry& e : sim::Journal(device)) {
        if (e.kind != sim::JournalKind::kFpgaWrite) continue;
        widthWritten = widthWritten || (e.index == 0xA200 && e.value == 3024 / 4);
        heightWritten = heightWritten || (e.index == 0xA400 && e.value == 2012);
      }
      return widthWritten && heightWritten;
    };
    CHECK(QTest::qWaitFor(windowProgrammed, 30000),
          "preview index 1 -> the device journal programs the 3024 x 2012 window");
    QVERIFY(waitFrames(3));
    CHECK(camera->frameHeader.biWidth == 3024 && camera->frameHeader.biHeight == 2012,
          QStringLiteral("frames of 3024 x 2012 arrive (%1 pulled)").arg(camera->pulledFrames));
    emit capture->curPrevResIndexChanged(2);
    QVERIFY(waitFrames(3));
    CHECK(camera->frameHeader.biWidth == 2016 && camera->currentParams[eParamPreviewRes].val == 2,
          "back at preview index 2: frames of 2016 x 1342");

    // --- The exposure region -----------------------------------------------------------------
    const QRect region(QPoint(300, 200), QPoint(699, 499));
    emit live->auxRectChanged(region, eAuxRectExposure);
    VexocamRect r{};
    g_lib->Zecam_get_AEAuxRect(handle, &r);
    CHECK(near(r.left, 300) && near(r.top, 200) && near(r.right, 700) && near(r.bottom, 500),
          QStringLiteral("exposure region (300, 200)-(699, 499) from the live view -> "
                         "Zecam_get_AEAuxRect %1")
              .arg(rectText(r)));

    // --- Horizontal flip ---------------------------------------------------------------------
    const auto rampRising = [camera] {
      const int fw = camera->frameHeader.biWidth, fh = camera->frameHeader.biHeight;
      const double left = mean(camera->frameBuffer, fw, 0, fw / 20, fh - fh / 8, fh);
      const double right = mean(camera->frameBuffer, fw, fw - fw / 20, fw, fh - fh / 8, fh);
      return left < right;
    };
    const bool risingBefore = rampRising();
    emit dock->flipPanel->clickedHFlip(true);
    QVERIFY(waitFrames(4));
    int32_t hflip = 0;
    g_lib->Zecam_get_HFlip(handle, &hflip);
    CHECK(hflip == 1, QStringLiteral("horizontal flip -> Zecam_get_HFlip %1").arg(hflip));
    CHECK(risingBefore && !rampRising(), "the bottom rows' grey ramp is reversed");
    // The region stays on the pixels it covered: it is mirrored in the
    // unflipped frame.
    QRect exposure, whiteBalance;
    camera->getRects(exposure, whiteBalance);
    CHECK(near(exposure.left(), 1316) && near(exposure.right(), 1715),
          QStringLiteral("the flip mirrors the region to (%1, %2)-(%3, %4)")
              .arg(exposure.left())
              .arg(exposure.top())
              .arg(exposure.right())
              .arg(exposure.bottom()));
    // Drawn again where it was: the library takes it mirrored.
    emit live->auxRectChanged(region, eAuxRectExposure);
    g_lib->Zecam_get_AEAuxRect(handle, &r);
    CHECK(near(r.left, 1316) && near(r.right, 1716) && near(r.top, 200) && near(r.bottom, 500),
          QStringLiteral("the region drawn again with the flip -> Zecam_get_AEAuxRect %1")
              .arg(rectText(r)));

    // --- Close: the settings hold the values -----------------------------------------------------
    QVERIFY(window->close());
    QSettings settings = applicationSettings();
    settings.beginGroup(QStringLiteral("QH01"));
    const auto stored = [&settings](const char* key) {
      return settings.value(QString::fromLatin1(key)).toInt();
    };
    struct Expected {
      const char* key;
      int value;
    };
    for (const Expected& e : {Expected{"ExposureAGain", 300}, Expected{"Hue", 45},
                              Expected{"Saturation", 200}, Expected{"Contrast", 20},
                              Expected{"Gamma", 150}, Expected{"HFlip", 1},
                              Expected{"PreviewResolution", 2}, Expected{"AutoExposureEnable", 0}})
      CHECK(stored(e.key) == e.value,
            QStringLiteral("\"QH01\" %1 = %2").arg(QLatin1String(e.key)).arg(stored(e.key)));
    for (const Expected& e : {Expected{"ExpRectLeftP", 300}, Expected{"ExpRectTopP", 200},
                              Expected{"ExpRectRightP", 699}, Expected{"ExpRectBottomP", 499}})
      CHECK(near(stored(e.key), e.value),
            QStringLiteral("\"QH01\" %1 = %2").arg(QLatin1String(e.key)).arg(stored(e.key)));
    settings.endGroup();
    const QString shots = qEnvironmentVariable("NELVA_TEST_SHOTS");
    if (!shots.isEmpty()) {
      QFile::remove(QDir(shots).filePath(QStringLiteral("NELVA.conf")));
      QVERIFY(QFile::copy(settings.fileName(), QDir(shots).filePath(QStringLiteral("NELVA.conf"))));
    }
    qApp->removeEventFilter(window.get());
    window.reset();
    sim::RemoveAllDevices();
  }

 private:
  EmulatedLibraries libraries_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppControls)
#include "test_app_controls.moc"
