// The cooling, gain, flip, frame-speed, light-source, bit-depth,
// sharpness and dark-field panels end to end: the window built as exe_main
// builds it, the built libraries on the emulated bus with a QM01 at 10
// frames a second streaming 2016 x 1342.  The panels' controls are clicked
// and moved; the library (read through `g_lib` on the camera's handle), the
// emulated device's registers and the frames the live view shows tell that
// each choice arrived.  A QM07 shows the third conversion-gain level, and a
// stored cooling target survives an open and a close unchanged.
//
// Runs on a virtual X display (its ctest command starts xvfb-run).  With
// NELVA_TEST_SHOTS set it leaves the panels (cooling.png, gain.png,
// gain-hdr.png, flip.png, speed.png, power.png, sample.png, bitdepth.png,
// dfc.png during a capture, misc.png), the shown frames at full size
// (live-plain.png, live-hflip.png, live-vflip.png, live-dfc.png) and the
// settings file of the stored-target case (NELVA.conf) there.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <cstdlib>
#include <functional>
#include <memory>

#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "panel_test_support.h"
#include "panels/vxdfcpanel.h"
#include "panels/vxsettingpanels.h"
#include "panels/vxtecpanel.h"
#include "text_fit.h"
#include "views/vxpresentview.h"
#include "views/vxwidget.h"

using namespace nelva::test;

namespace {

// Numbered options of the camera library read back here.
enum Option : uint32_t {
  kOptionBitDepth = 6,
  kOptionFanSpeed = 7,
  kOptionTec = 8,
  kOptionTecTarget = 15,
  kOptionConversionGain = 25,
  kOptionSharpening = 30,
};

// FPGA registers of the emulated QM01.
constexpr uint16_t kRegisterTec = 0x4700;
constexpr uint16_t kRegisterTecTarget = 0x4800;
constexpr uint16_t kRegisterWideSamples = 0x0200;

// Mean of (R + G + B) / 3 over a rectangle of an image.
double brightness(const QImage& image, const QRect& area) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uchar* row = rgb.constScanLine(y);
    for (int x = area.left(); x <= area.right(); ++x)
      sum += (row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3.0;
  }
  return sum / (double(area.width()) * area.height());
}

// Mean of |R - G| + |G - B| over a rectangle: near 0 on grey.
double colourfulness(const QImage& image, const QRect& area) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uchar* row = rgb.constScanLine(y);
    for (int x = area.left(); x <= area.right(); ++x)
      sum += std::abs(row[3 * x] - row[3 * x + 1]) + std::abs(row[3 * x + 1] - row[3 * x + 2]);
  }
  return sum / (double(area.width()) * area.height());
}

// Saves an image as <name>.png in $NELVA_TEST_SHOTS; true when the variable
// is unset or the picture was written.
bool saveFrameShot(const QImage& image, const QString& name) {
  const QString folder = qEnvironmentVariable("NELVA_TEST_SHOTS");
  if (folder.isEmpty()) return true;
  return QDir().mkpath(folder) && image.save(QDir(folder).filePath(name + ".png"));
}

// The main window over the emulated bus with the first listed camera open.
class OpenWindow {
 public:
  // False when the window could not open a camera.
  bool open() {
    window_ = showMainWindow();
    if (!window_) return false;
    VxLabel* label = entryLabel(*window_, 0);
    if (!label) return false;
    QTest::mouseClick(label, Qt::LeftButton);
    dock = window_->ctrlPanel;
    camera = qobject_cast<VxUCamera*>(dock->camera);
    live = qobject_cast<VxVideoView*>(window_->currentView());
    return camera && live && waitFrames(2);
  }
  // Closes the window, which closes the camera and stores its settings.
  bool close() {
    const bool closed = window_->close();
    qApp->removeEventFilter(window_.get());
    window_.reset();
    return closed;
  }
  ~OpenWindow() {
    if (window_) close();
  }

  // True once n more frames were pulled (a minute at most).
  bool waitFrames(int n) const {
    const int start = camera->pulledFrames;
    QElapsedTimer clock;
    clock.start();
    while (camera->pulledFrames < start + n && clock.elapsed() < 60000) QTest::qWait(20);
    return camera->pulledFrames >= start + n;
  }
  // True once `done` holds (a minute at most), looking every 20 ms.
  static bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000) QTest::qWait(20);
    return done();
  }
  // The frame the live view shows.
  QImage shown() const { return live->paintWidget()->image().copy(); }
  // The first shown frame that satisfies `wanted` within 50 frames, or a
  // null image: frames the library had finished before a change still
  // come first, more of them on a loaded machine.
  QImage waitShown(const std::function<bool(const QImage&)>& wanted) const {
    for (int frame = 0; frame < 50 && waitFrames(1); ++frame) {
      const QImage image = shown();
      if (wanted(image)) return image;
    }
    return QImage();
  }
  int option(uint32_t code) const {
    int32_t value = -12345;
    g_lib->Zecam_get_Option(camera->handle, code, &value);
    return value;
  }
  // Expands a collapsed panel and leaves a picture of it; false when a text
  // of the panel is cut in the dock.
  static bool expandAndShoot(VxPanel* panel, const QString& name) {
    if (panel->isCollapse()) panel->changePanelStatus();
    QTest::qWait(50);
    const QStringList cut = cutTexts(*panel);
    if (!cut.isEmpty()) qWarning("%s", qPrintable(cut.join('\n')));
    return cut.isEmpty() && saveTestShot(*panel, name);
  }

  VxCtrlPanel* dock = nullptr;
  VxUCamera* camera = nullptr;
  VxVideoView* live = nullptr;

 private:
  std::unique_ptr<MainWindow> window_;
};

sim::DeviceId plug(const char* model) {
  sim::DeviceConfig config;
  config.model = model;
  config.bus = 3;
  config.address = 9;
  config.fps = 10;
  return sim::AddDevice(config);
}

}  // namespace

class TestAppDevicePanels : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
  }
  void init() { applicationSettings().clear(); }
  void cleanup() { sim::RemoveAllDevices(); }

  void theQm01Panels() {
    applicationSettings().setValue(QStringLiteral("QH01/PreviewResolution"), 2);
    const sim::DeviceId device = plug("QM01");
    OpenWindow w;
    QVERIFY(w.open());
    VxCtrlPanel* dock = w.dock;
    QCOMPARE(w.camera->frameHeader.biWidth, 2016);
    QVERIFY(w.waitFrames(2));
    QVERIFY(saveFrameShot(w.shown(), QStringLiteral("live-plain")));

    // --- Cooling --------------------------------------------------------------------------
    VxTecPanel* tec = dock->tecPanel;
    QVERIFY(!tec->isHidden());
    QVERIFY(w.expandAndShoot(tec, QStringLiteral("cooling")));
    auto* on = control<QRadioButton>(*tec, "tecOn");
    auto* target = control<QSpinBox>(*tec, "tecTarget");
    auto* apply = control<QPushButton>(*tec, "tecApply");
    auto* fan = control<QSlider>(*tec, "fanSpeed");
    QVERIFY(on && target && apply && fan);
    clickButton(on);
    QCOMPARE(w.option(kOptionTec), 1);
    QCOMPARE(int(sim::FpgaRegister(device, kRegisterTec)), 1);
    QCOMPARE(w.option(kOptionFanSpeed), fan->maximum());
    target->setValue(-5);
    clickButton(apply);
    QCOMPARE(w.option(kOptionTecTarget), -50);
    QCOMPARE(int(sim::FpgaRegister(device, kRegisterTecTarget)), 0xFFCE);
    fan->setValue(0);
    QCOMPARE(w.option(kOptionTec), 0);
    QCOMPARE(w.option(kOptionFanSpeed), 0);
    QCOMPARE(int(sim::FpgaRegister(device, kRegisterTec)), 0);
    fan->setValue(1);
    QCOMPARE(w.option(kOptionFanSpeed), 1);

    // --- Conversion gain: two levels ------------------------------------------------------
    VxGainPanel* gain = dock->gainPanel;
    QVERIFY(!gain->isHidden());
    QVERIFY(w.expandAndShoot(gain, QStringLiteral("gain")));
    QVERIFY(!control<QRadioButton>(*gain, "gainHdr")->isEnabled());
    clickButton(control<QRadioButton>(*gain, "gainLcg"));
    QCOMPARE(w.option(kOptionConversionGain), 0);
    clickButton(control<QRadioButton>(*gain, "gainHcg"));
    QCOMPARE(w.option(kOptionConversionGain), 1);

    // --- Frame speed ----------------------------------------------------------------------
    VxFramePanel* frame = dock->framePanel;
    QVERIFY(w.expandAndShoot(frame, QStringLiteral("speed")));
    auto* speed = control<QSlider>(*frame, "frameSpeed");
    const int fastest = speed->value();
    speed->setValue(0);
    uint16_t level = 99;
    g_lib->Zecam_get_Speed(w.camera->handle, &level);
    QCOMPARE(int(level), 0);
    speed->setValue(fastest);
    QVERIFY(w.waitFrames(2));

    // --- Light-source frequency -----------------------------------------------------------
    VxPowerPanel* power = dock->powerPanel;
    QVERIFY(w.expandAndShoot(power, QStringLiteral("power")));
    int32_t hz = -1;
    clickButton(control<QRadioButton>(*power, "ac50"));
    g_lib->Zecam_get_HZ(w.camera->handle, &hz);
    QCOMPARE(hz, 1);
    clickButton(control<QRadioButton>(*power, "dc"));
    g_lib->Zecam_get_HZ(w.camera->handle, &hz);
    QCOMPARE(hz, 2);

    // --- Bit depth (sampling is not offered) ----------------------------------------------
    QVERIFY(dock->samplePanel->isHidden() && !dock->shownPanels.contains(dock->samplePanel));
    VxBitdepthPanel* depth = dock->bitdepthPanel;
    QVERIFY(w.expandAndShoot(depth, QStringLiteral("bitdepth")));
    auto* high = control<QRadioButton>(*depth, "highDepth");
    QCOMPARE(high->text(), g_ml->format("ids_bits", {14}));
    clickButton(high);
    QCOMPARE(w.option(kOptionBitDepth), 1);
    QCOMPARE(int(sim::FpgaRegister(device, kRegisterWideSamples)), 1);
    QVERIFY(w.waitFrames(3));
    clickButton(control<QRadioButton>(*depth, "lowDepth"));
    QCOMPARE(w.option(kOptionBitDepth), 0);
    QCOMPARE(int(sim::FpgaRegister(device, kRegisterWideSamples)), 0);
    QVERIFY(w.waitFrames(2));

    // --- Sharpness (the QM01 has no denoise) ----------------------------------------------
    VxMiscPanel* misc = dock->miscPanel;
    QVERIFY(w.expandAndShoot(misc, QStringLiteral("misc")));
    QVERIFY(!control<QSlider>(*misc, "denoise")->isEnabled());
    auto* sharpness = control<QSlider>(*misc, "sharpness");
    QCOMPARE(sharpness->maximum(), 500);
    sharpness->setValue(300);
    QCOMPARE(w.option(kOptionSharpening) & 0xFFFF, 300);
    QCOMPARE(control<QLabel>(*misc, "sharpnessValue")->text(), QStringLiteral("300"));
    sharpness->setValue(0);

    // --- Dark field -----------------------------------------------------------------------
    VxDfcPanel* dfc = dock->dfcPanel;
    if (dfc->isCollapse()) dfc->changePanelStatus();
    auto* capture = control<QPushButton>(*dfc, "dfcCapture");
    auto* progress = control<QLabel>(*dfc, "dfcProgress");
    auto* enable = control<QCheckBox>(*dfc, "dfcEnable");
    QVERIFY(!enable->isEnabled());
    QVERIFY(w.waitFrames(2));
    const QImage plain = w.shown();
    const QRect whole = plain.rect();
    const double uncorrected = brightness(plain, whole);
    // What the dock shows at each report of the capture: its slot runs
    // before this one, wired earlier.
    QStringList progressSeen;
    QImage duringCapture;
    const QMetaObject::Connection watch =
        connect(w.camera, &VxCamera::dfcCaptureCallback, dfc, [&](int step, int total) {
          progressSeen << progress->text() + QStringLiteral(" [") + capture->text() + ']';
          if (step == 5 && total == 10) duringCapture = dfc->grab().toImage();
        });
    clickButton(capture);
    QCOMPARE(capture->text(), g_ml->value("ids_stop"));
    QVERIFY(OpenWindow::waitFor([&] { return capture->text() == g_ml->value("ids_capture"); }));
    disconnect(watch);
    QStringList expected;
    for (int k = 1; k < 10; ++k)
      expected << QStringLiteral("%1 / 10 [%2]").arg(k).arg(g_ml->value("ids_stop"));
    expected << QStringLiteral("%1 [%2]").arg(g_ml->value("ids_dfcdone"),
                                              g_ml->value("ids_capture"));
    QCOMPARE(progressSeen, expected);
    QVERIFY(saveFrameShot(duringCapture, QStringLiteral("dfc")));
    QVERIFY(cutTexts(*dfc).isEmpty());
    QCOMPARE(progress->text(), g_ml->value("ids_dfcdone"));
    QVERIFY(enable->isEnabled());
    clickButton(enable);
    QVERIFY(w.waitFrames(3));
    const QImage corrected = w.shown();
    QVERIFY(saveFrameShot(corrected, QStringLiteral("live-dfc")));
    const double correctedMean = brightness(corrected, whole);
    QVERIFY2(correctedMean < uncorrected / 3,
             qPrintable(QStringLiteral("%1 corrected, %2 before").arg(correctedMean).arg(uncorrected)));
    clickButton(enable);
    QVERIFY(w.waitFrames(3));
    const double after = brightness(w.shown(), whole);
    QVERIFY2(after > uncorrected * 0.8,
             qPrintable(QStringLiteral("%1 after, %2 before").arg(after).arg(uncorrected)));

    // --- Flips ----------------------------------------------------------------------------
    // The eight bars, 252 pixels each in a 2016-wide frame, fill the top
    // two thirds, white at the left, black at the right; the scene drifts
    // left by up to 64 pixels, wrapping white in at the right edge.  These
    // columns show white and black whatever the drift, unflipped and
    // mirrored.
    VxFlipPanel* flip = dock->flipPanel;
    QVERIFY(w.expandAndShoot(flip, QStringLiteral("flip")));
    const int width = plain.width(), height = plain.height();
    QCOMPARE(width, 2016);
    // Columns [left, right) of the top half, or of the bottom half when the
    // frame is upside down.
    const auto columns = [height](int left, int right, bool upsideDown = false) {
      const int top = upsideDown ? height / 2 : 16;
      return QRect(QPoint(left, top), QPoint(right - 1, top + height / 2 - 17));
    };
    const auto whiteAtLeft = [&](const QImage& f, bool upsideDown = false) {
      return brightness(f, columns(16, 166, upsideDown)) >
             brightness(f, columns(1780, 1940, upsideDown)) + 60;
    };
    const auto whiteAtRight = [&](const QImage& f) {
      return brightness(f, columns(1850, 2000)) > brightness(f, columns(76, 236)) + 60;
    };
    const QRect barsMiddle(0, 16, width, height / 4);
    const QRect rampRows(0, height - height / 4, width, height / 4 - 16);
    QVERIFY(whiteAtLeft(plain, false));
    clickButton(control<QCheckBox>(*flip, "hflip"));
    int32_t flipped = 0;
    g_lib->Zecam_get_HFlip(w.camera->handle, &flipped);
    QCOMPARE(flipped, 1);
    const QImage mirrored = w.waitShown(whiteAtRight);
    QVERIFY2(!mirrored.isNull(), "the white bar comes to the right");
    QVERIFY(saveFrameShot(mirrored, QStringLiteral("live-hflip")));
    clickButton(control<QCheckBox>(*flip, "hflip"));
    clickButton(control<QCheckBox>(*flip, "vflip"));
    g_lib->Zecam_get_VFlip(w.camera->handle, &flipped);
    QCOMPARE(flipped, 1);
    // The grey ramp on top, the coloured bars below.
    QVERIFY2(colourfulness(plain, barsMiddle) > 3 * colourfulness(plain, rampRows) + 20,
             "the plain frame: bars on top");
    const QRect topRows(0, 16, width, height / 4);
    const QRect bottomRows(0, height - height / 2, width, height / 4);
    const QImage upsideDown = w.waitShown([&](const QImage& f) {
      return whiteAtLeft(f, true) &&
             colourfulness(f, bottomRows) > 3 * colourfulness(f, topRows) + 20;
    });
    const QImage last = w.shown();
    QVERIFY2(!upsideDown.isNull(),
             qPrintable(QStringLiteral("the grey ramp comes to the top, the white bar back left: "
                                       "white %1, black %2, top %3, bottom %4")
                            .arg(brightness(last, columns(16, 166, true)))
                            .arg(brightness(last, columns(1780, 1940, true)))
                            .arg(colourfulness(last, topRows))
                            .arg(colourfulness(last, bottomRows))));
    QVERIFY(saveFrameShot(upsideDown, QStringLiteral("live-vflip")));

    QVERIFY(w.close());
  }

  // A three-level model offers "HDR", and the camera takes it.
  void aQm07OffersHdr() {
    applicationSettings().setValue(QStringLiteral("QH04/PreviewResolution"), 1);
    plug("QM07");
    OpenWindow w;
    QVERIFY(w.open());
    VxGainPanel* gain = w.dock->gainPanel;
    QVERIFY(!gain->isHidden());
    auto* hdr = control<QRadioButton>(*gain, "gainHdr");
    QVERIFY(hdr->isEnabled());
    QCOMPARE(gain->GetGainMode(), 1);
    clickButton(hdr);
    QCOMPARE(w.option(kOptionConversionGain), 2);
    QCOMPARE(gain->GetGainMode(), 2);
    QVERIFY(w.expandAndShoot(gain, QStringLiteral("gain-hdr")));
    QVERIFY(w.close());
  }

  // Loading the panels sends nothing back: a stored target of -5.5 degrees
  // reaches the camera as it is and is stored again as it was.
  void aStoredTargetSurvivesOpenAndClose() {
    {
      QSettings settings = applicationSettings();
      settings.setValue(QStringLiteral("QH01/PreviewResolution"), 2);
      settings.setValue(QStringLiteral("QH01/TecSwitch"), 1);
      settings.setValue(QStringLiteral("QH01/TargetTempture"), -55);
    }
    const sim::DeviceId device = plug("QM01");
    OpenWindow w;
    QVERIFY(w.open());
    QVERIFY(w.waitFrames(2));
    QCOMPARE(w.option(kOptionTec), 1);
    QCOMPARE(w.option(kOptionTecTarget), -55);
    QCOMPARE(int(sim::FpgaRegister(device, kRegisterTecTarget)), 0x10000 - 55);
    VxTecPanel* tec = w.dock->tecPanel;
    QVERIFY(control<QRadioButton>(*tec, "tecOn")->isChecked());
    QCOMPARE(control<QSpinBox>(*tec, "tecTarget")->value(), -5);
    QVERIFY(w.close());
    QSettings settings = applicationSettings();
    QCOMPARE(settings.value(QStringLiteral("QH01/TargetTempture")).toInt(), -55);
    QCOMPARE(settings.value(QStringLiteral("QH01/TecSwitch")).toInt(), 1);
    const QString shots = qEnvironmentVariable("NELVA_TEST_SHOTS");
    if (!shots.isEmpty()) {
      QFile::remove(QDir(shots).filePath(QStringLiteral("NELVA.conf")));
      QVERIFY(QFile::copy(settings.fileName(), QDir(shots).filePath(QStringLiteral("NELVA.conf"))));
    }
  }

  // The sampling panel, which no emulated model offers, as the dock would
  // show it for binning.
  void theSamplingPanelsPicture() {
    PanelOnDock<VxSamplePanel> sample;
    sample.panel->setSubSampleMode(0, true);
    sample.show();
    QVERIFY(QTest::qWaitForWindowExposed(sample.panel.get()));
    QVERIFY(cutTexts(*sample.panel).isEmpty());
    QVERIFY(saveTestShot(*sample.panel, QStringLiteral("sample")));
  }

 private:
  EmulatedLibraries libraries_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppDevicePanels)
#include "test_app_device_panels.moc"
