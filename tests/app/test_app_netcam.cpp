// Network cameras and the OEM capture panel end to end: the window built as
// exe_main builds it, the built camera library on the emulated USB bus and
// the network library's drop-in with one emulated network camera, which its
// discovery announces a moment after the window installs its callback.
//
// The dock lists the network camera once it is announced and opens it; the
// live view shows the camera's pattern; exposure, gain, flips and the
// white-balance region reach the camera; two seconds are recorded inside
// the library.  With the organisation "Morla" registered, a QM01's dock
// shows the OEM capture panel, whose date and time boxes put the watermark
// on the live view and whose timed capture writes three pictures.
//
// Runs on a virtual X display (its ctest command starts xvfb-run).  With
// NELVA_TEST_SHOTS set it leaves netcam-live.png, netcam-frame.png (the
// view's image), netcam-expected.png (the pattern), netcam.mp4,
// oem-panel.png and oem-capture/ there.
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <memory>

#include "camera/vxcamera.h"
#include "camera/vxncamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "panel_test_support.h"
#include "panels/vxexppanel.h"
#include "panels/vxoemcapturepanel_morla.h"
#include "panels/vxsettingpanels.h"
#include "save_test_support.h"
#include "shell/vxtabwidget.h"
#include "video_probe.h"
#include "views/vxpresentview.h"
#include "views/vxwidget.h"
#include "zenamsim.h"

using namespace nelva::test;

namespace {

// The folder for the pictures a person looks at, or a scratch folder.
QString shotsFolder(const QTemporaryDir& scratch) {
  const QString shots = qEnvironmentVariable("NELVA_TEST_SHOTS");
  return shots.isEmpty() ? scratch.path() : shots;
}

// The emulated camera's frame with the pattern shift of `image`: blue runs
// along x from the shift.
QImage expectedPattern(const QImage& image) {
  QImage expected(image.size(), QImage::Format_RGB888);
  const int shift = qBlue(image.pixel(0, 0));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const zenam::sim::Bgr p = zenam::sim::PatternPixel(x, y, shift);
      expected.setPixel(x, y, qRgb(p.r, p.g, p.b));
    }
  return expected;
}

int32_t cameraValue(VxNCamera& camera, int id) {
  int32_t value = -1;
  g_lib->Vexonam_get_Para(camera.handle, id, &value);
  return value;
}

QStringList picturesIn(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("*.jpg"), QStringLiteral("*.png"),
                                 QStringLiteral("*.tif"), QStringLiteral("*.bmp")},
                                QDir::Files, QDir::Name);
}

}  // namespace

class TestAppNetcam : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(devices_.isValid());
    const QString file = devices_.filePath(QStringLiteral("netcam.json"));
    QFile json(file);
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(R"([{"id": "net-e2e", "name": "Bench camera", "fps": 20, "appear_ms": 1500,
                    "resolutions": [[641, 480], [320, 240]]}])");
    json.close();
    qputenv("ZENAMSIM_DEVICES", file.toLocal8Bit());
    QVERIFY(libraries_.bind(QStringLiteral(ZENAMSIM_DROPIN_PATH)));
    libraries_.loadTexts();
  }

  void aNetworkCameraIsListedOpenedAndRecorded() {
    QTemporaryDir scratch;
    const QString folder = shotsFolder(scratch);
    QVERIFY(QDir().mkpath(folder));
    QTemporaryDir videos;
    applicationSettings().clear();
    applicationSettings().setValue(QStringLiteral("SavePath_Video"), videos.path());

    auto window = showMainWindow();
    QVERIFY(window);
    // Listed once its discovery announces it.
    QTRY_VERIFY_WITH_TIMEOUT(entryOfKind(*window, 2) >= 0, 30000);
    VxLabel* label = entryLabel(*window, entryOfKind(*window, 2));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Bench camera"));
    QTest::mouseClick(label, Qt::LeftButton);
    auto* camera = qobject_cast<VxNCamera*>(window->ctrlPanel->camera);
    QVERIFY(camera);
    QCOMPARE(camera->frameHeader.biWidth, 641);
    auto* live = qobject_cast<VxVideoView*>(window->currentView());
    QVERIFY(live);
    QCOMPARE(window->tabWidget->tabText(0), camera->displayName());
    QTRY_VERIFY_WITH_TIMEOUT(camera->frameTotal >= 3, 30000);

    // The view's image is the camera's pattern, red, green and blue in place.
    const QImage frame = live->paintWidget()->image().copy();
    QCOMPARE(frame.size(), QSize(641, 480));
    const QImage expected = expectedPattern(frame);
    QCOMPARE(frame.convertToFormat(QImage::Format_RGB888), expected);
    QTest::qWait(300);
    QVERIFY(saveTestShot(*window, QStringLiteral("netcam-live")));
    if (!qEnvironmentVariableIsEmpty("NELVA_TEST_SHOTS")) {
      QVERIFY(frame.save(QDir(folder).filePath(QStringLiteral("netcam-frame.png"))));
      QVERIFY(expected.save(QDir(folder).filePath(QStringLiteral("netcam-expected.png"))));
    }

    // The panels' controls reach the camera.
    VxCtrlPanel& dock = *window->ctrlPanel;
    QVERIFY(dock.expPanel);
    emit dock.expPanel->stateAEChanged(Qt::Unchecked);
    QCOMPARE(cameraValue(*camera, VEXONAM_PARA_AEXPO), 0);
    emit dock.expPanel->valueExpGainChanged(250);
    QCOMPARE(cameraValue(*camera, VEXONAM_PARA_AGAIN), 250);
    emit dock.expPanel->valueExpTimeChanged(dock.expPanel->getExpSliderPos() / 2);
    QCOMPARE(cameraValue(*camera, VEXONAM_PARA_EXPOTIME),
             int32_t(camera->currentParams[eParamExpoTime].val));
    emit live->auxRectChanged(QRect(QPoint(10, 20), QPoint(109, 219)), eAuxRectWhiteBalance);
    emit dock.flipPanel->clickedHFlip(true);
    QCOMPARE(cameraValue(*camera, VEXONAM_PARA_HFLIP), 1);
    emit dock.flipPanel->clickedVFlip(true);
    QCOMPARE(cameraValue(*camera, VEXONAM_PARA_VFLIP), 1);
    // The region as the flipped camera delivers it.
    QCOMPARE(cameraValue(*camera, VEXONAM_PARA_WBROI_LEFT), 641 - 1 - 109);
    QCOMPARE(cameraValue(*camera, VEXONAM_PARA_WBROI_TOP), 480 - 1 - 219);
    QCOMPARE(cameraValue(*camera, VEXONAM_PARA_WBROI_WIDTH), 100);
    QCOMPARE(cameraValue(*camera, VEXONAM_PARA_WBROI_HEIGHT), 200);

    // A recording inside the library while eleven frames are shown: the
    // first may have left the library before the recording started, so it
    // holds at least ten.
    QSignalSpy stopped(camera, &VxCamera::stopedRecVideo);
    emit dock.capturePanel->clickedBtnRecord(true);
    QVERIFY(camera->recording);
    const uint32_t framesAtStart = camera->frameTotal;
    QTRY_VERIFY_WITH_TIMEOUT(camera->frameTotal >= framesAtStart + 11, 60000);
    emit dock.capturePanel->clickedBtnRecord(true);
    const uint32_t shownWhileRecording = camera->frameTotal - framesAtStart;
    QCOMPARE(stopped.count(), 1);
    const QString video = stopped.at(0).at(1).toString();
    const zenam::test::VideoFacts facts = zenam::test::ProbeVideo(video.toStdString());
    QVERIFY2(facts.opened, qPrintable(video));
    QCOMPARE(facts.width, 641);
    QCOMPARE(facts.height, 480);
    QVERIFY2(facts.frames >= 10, qPrintable(QStringLiteral("%1 frames recorded, %2 shown meanwhile")
                                                .arg(facts.frames)
                                                .arg(shownWhileRecording)));
    const auto probe = zenam::test::Ffprobe(video.toStdString());
    if (!probe.empty()) QCOMPARE(QString::fromStdString(probe.at("width")), QStringLiteral("641"));
    if (!qEnvironmentVariableIsEmpty("NELVA_TEST_SHOTS")) {
      const QString copy = QDir(folder).filePath(QStringLiteral("netcam.mp4"));
      QFile::remove(copy);
      QVERIFY(QFile::copy(video, copy));
    }

    closeWindow(std::move(window));
  }

  void theOemPanelWatermarksAndCapturesOnATimer() {
    QTemporaryDir scratch;
    const QString shots = shotsFolder(scratch);
    const QString folder = QDir(shots).filePath(QStringLiteral("oem-capture"));
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    applicationSettings().clear();
    applicationSettings().setValue(QStringLiteral("SavePath_Image"), folder);
    QCoreApplication::setOrganizationName(QStringLiteral("Morla"));
    const sim::DeviceId qm01 = plugQM01(7);

    auto window = showMainWindow();
    QVERIFY(window);
    VxCtrlPanel& dock = *window->ctrlPanel;
    auto* oem = qobject_cast<VxOemCapturePanel_MORLA*>(dock.capturePanel);
    QVERIFY(oem);
    QVERIFY(oem->isVisible());
    QTest::mouseClick(entryLabel(*window, entryOfKind(*window, 1)), Qt::LeftButton);
    QVERIFY(dock.camera);
    auto* live = qobject_cast<VxVideoView*>(window->currentView());
    QVERIFY(live);
    QTRY_VERIFY_WITH_TIMEOUT(dock.camera->frameTotal >= 2, 30000);

    // Date and time on the live view.
    clickButton(oem->dateBox);
    clickButton(oem->timeBox);
    const QRegularExpression stamp(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    QVERIFY2(stamp.match(live->getWatermark()).hasMatch(), qPrintable(live->getWatermark()));
    QVERIFY(saveTestShot(*oem, QStringLiteral("oem-panel")));

    // Every second, three pictures, then the button offers a start again.
    oem->intervalMinutes->setValue(0);
    oem->intervalSeconds->setValue(1);
    clickButton(oem->countRadio);
    oem->countSpin->setValue(3);
    clickButton(oem->capButton);
    QVERIFY(oem->isRunning());
    QCOMPARE(oem->capButton->text(), g_ml->value("ids_stopdspz"));
    QTRY_VERIFY_WITH_TIMEOUT(!oem->isRunning(), 60000);
    QVERIFY(nelva::test::savesEnd());
    QCOMPARE(oem->capButton->text(), g_ml->value("ids_strtdspz"));
    const QStringList pictures = picturesIn(folder);
    QCOMPARE(pictures.size(), 3);
    for (const QString& name : pictures)
      QVERIFY2(!QImage(QDir(folder).filePath(name)).isNull(), qPrintable(name));

    closeWindow(std::move(window));
    sim::RemoveDevice(qm01);
    QCoreApplication::setOrganizationName(QString());
  }

 private:
  // The list position of the first entry of `kind`, or -1.
  static int entryOfKind(const MainWindow& window, int kind) {
    const QList<VXCamList> list = window.ctrlPanel->camListPanel->getCamList();
    for (int i = 0; i < list.size(); ++i)
      if (list[i].kind == kind) return i;
    return -1;
  }

  static void closeWindow(std::unique_ptr<MainWindow> window) {
    window->ctrlPanel->closeDevice();
    QVERIFY(window->close());
    qApp->removeEventFilter(window.get());
  }

  QTemporaryDir devices_;
  EmulatedLibraries libraries_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppNetcam)
#include "test_app_netcam.moc"
