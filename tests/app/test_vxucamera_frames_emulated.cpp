// The USB camera's frame services on the built camera library and the
// emulated bus: a snap of the scene, a dark-field capture that finds the
// sensor's hot pixels and repairs them, and depth of field fed by the
// stream.
#include <QDir>
#include <QSignalSpy>
#include <algorithm>

#include "camera/vxdfc.h"
#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "frames_test_support.h"
#include "nelva_test.h"
#include "shell/main.h"
#include "shell/vxutils.h"
#include "usbsim.h"

namespace sim = zecam::usbsim;
using nelva::test::applicationSettings;
using nelva::test::FrameContext;

namespace {

// Hot pixels planted in the black bar (bar 7 covers columns 1764 to 1951
// of a 2016-wide frame whatever the scene's drift).
const QList<QPoint> kHot = {{1800, 300}, {1851, 301}, {1900, 500}, {1777, 640}};

// A QM01 at 10 frames a second showing preview resolution 2.
VexocamDeviceV2 plugShowingQM01(bool withLight) {
  cfgWrite("QH01", "PreviewResolution", 2);
  cfgWrite("QH01", "SnapResolution", 2);
  sim::DeviceConfig config;
  config.model = "QM01";
  config.bus = 3;
  config.address = 9;
  config.fps = 10;
  if (withLight) {
    config.light = 1.0;
    for (const QPoint& p : kHot)
      config.hot.push_back({static_cast<uint32_t>(p.x()), static_cast<uint32_t>(p.y())});
  }
  sim::AddDevice(config);
  VexocamDeviceV2 list[ZECAM_MAX];
  if (g_lib->Zecam_EnumV2(list) != 1) return VexocamDeviceV2{};
  return list[0];
}

// The brightest channel of the pixel at (x, y) of the camera's buffer.
int level(const uint8_t* frame, int width, int x, int y) {
  const uint8_t* p = frame + static_cast<size_t>(y) * ((width * 3 + 3) & ~3) + x * 3;
  return std::max({p[0], p[1], p[2]});
}

// The median level of the 5 × 5 square around (x, y).
int median5(const uint8_t* frame, int width, int x, int y) {
  std::vector<int> v;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) v.push_back(level(frame, width, x + dx, y + dy));
  std::nth_element(v.begin(), v.begin() + 12, v.end());
  return v[12];
}

// A camera that keeps a copy of each frame it has finished handling.
class CopyingCamera : public VxUCamera {
 public:
  using VxUCamera::VxUCamera;
  void onEventCome(uint event, uint value) override {
    VxUCamera::onEventCome(event, value);
    if (event == 4 && frameBuffer) {
      const size_t bytes = VxUCamera::frameBytes(frameHeader.biWidth, frameHeader.biHeight);
      last.assign(frameBuffer, frameBuffer + bytes);
      ++handled;
    }
  }
  std::vector<uint8_t> last;
  int handled = 0;
};

}  // namespace

class VxUCameraFramesEmulated : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries.bind());
  }
  void init() { applicationSettings().clear(); }
  void cleanup() { sim::RemoveAllDevices(); }

  void aSnapIsAFrameOfTheScene() {
    VxUCamera camera(plugShowingQM01(false));
    QCOMPARE(camera.openDevice(), 0);
    QSignalSpy captured(&camera, &VxCamera::imageCaptured);
    camera.onCaptureImageClicked();
    QTRY_COMPARE_WITH_TIMEOUT(captured.count(), 1, 30000);
    const QImage image = captured.at(0).at(0).value<QImage>();
    QCOMPARE(image.size(), QSize(2016, 1342));
    const QColor red = image.pixelColor(1300, 200);
    const QColor blue = image.pixelColor(1550, 200);
    QVERIFY2(red.red() > 2 * red.green() && red.red() > 2 * red.blue(), qPrintable(red.name()));
    QVERIFY2(blue.blue() > 2 * blue.red() && blue.blue() > 2 * blue.green(),
             qPrintable(blue.name()));
    camera.closeDevice();
  }

  void aDarkFieldFindsAndRepairsTheHotPixels() {
    CopyingCamera camera(plugShowingQM01(true));
    QCOMPARE(camera.openDevice(), 0);
    // Near black: automatic exposure off, the shortest exposure.
    uint32_t minimum = 0, maximum = 0, standard = 0;
    QCOMPARE(g_lib->Zecam_get_ExpTimeRange(camera.handle, &minimum, &maximum, &standard), 0);
    QCOMPARE(g_lib->Zecam_put_AutoExpoEnable(camera.handle, 0), 0);
    QCOMPARE(g_lib->Zecam_put_ExpoTime(camera.handle, minimum), 0);
    // Frames still on their way left the old exposure.
    const int before = camera.handled;
    QTRY_VERIFY_WITH_TIMEOUT(camera.handled >= before + 4, 60000);

    QSignalSpy progress(&camera, &VxCamera::dfcCaptureCallback);
    const int frames = 4;
    QCOMPARE(camera.initDfc(frames), false);
    QTRY_VERIFY_WITH_TIMEOUT(progress.count() >= frames, 60000);
    for (int i = 0; i < frames - 1; ++i) {
      QCOMPARE(progress.at(i).at(0).toInt(), i + 1);
      QCOMPARE(progress.at(i).at(1).toInt(), frames);
    }
    QCOMPARE(progress.at(frames - 1).at(0).toInt(), 0);
    QCOMPARE(progress.at(frames - 1).at(1).toInt(), 0);
    QVERIFY(camera.dfc->isDfcReady());
    const std::vector<int64_t>& hot = camera.dfc->hotPixels();
    for (const QPoint& p : kHot) {
      bool listed = false;
      for (size_t i = 0; i + 1 < hot.size(); i += 2)
        listed = listed || (hot[i] == p.x() && hot[i + 1] == p.y());
      QVERIFY2(listed, qPrintable(QStringLiteral("%1,%2 of %3 listed")
                                      .arg(p.x()).arg(p.y()).arg(hot.size() / 2)));
    }

    // At 10 ms the hot pixels stand out, unless corrected.
    QCOMPARE(g_lib->Zecam_put_ExpoTime(camera.handle, 10000), 0);
    int seen = camera.handled;
    QTRY_VERIFY_WITH_TIMEOUT(camera.handled >= seen + 4, 60000);
    for (const QPoint& p : kHot) {
      const int value = level(camera.last.data(), 2016, p.x(), p.y());
      const int median = median5(camera.last.data(), 2016, p.x(), p.y());
      QVERIFY2(value > median + 24, qPrintable(QStringLiteral("%1 against %2").arg(value).arg(median)));
    }
    camera.dfc->enableDfc(true);
    seen = camera.handled;
    QTRY_VERIFY_WITH_TIMEOUT(camera.handled >= seen + 2, 60000);
    for (const QPoint& p : kHot) {
      const int value = level(camera.last.data(), 2016, p.x(), p.y());
      const int median = median5(camera.last.data(), 2016, p.x(), p.y());
      QVERIFY2(qAbs(value - median) <= 24,
               qPrintable(QStringLiteral("%1 against %2").arg(value).arg(median)));
    }
    camera.closeDevice();
  }

  void depthOfFieldResultsReachTheView() {
    FrameContext context;
    VxUCamera camera(plugShowingQM01(false));
    QCOMPARE(camera.openDevice(), 0);
    camera.doProcess(eAdvEdf);
    QVERIFY(camera.edfPro);
    auto* view = qobject_cast<VxEdfView*>(context.view);
    QVERIFY(view);
    QImage grey(2016, 1342, QImage::Format_RGB888);
    grey.fill(QColor(171, 171, 171));
    QTRY_VERIFY_WITH_TIMEOUT(view->getCurImage() != grey, 120000);
    QCOMPARE(view->getCurImage().size(), QSize(2016, 1342));
    camera.closeDevice();
    QVERIFY(!camera.isProcessing());
  }

 private:
  nelva::test::EmulatedLibraries libraries;
};

NELVA_TEST_MAIN(VxUCameraFramesEmulated)
#include "test_vxucamera_frames_emulated.moc"
