// The USB back-end against the built camera library on the emulated USB
// bus.  The program links the emulator, so the libzecam.so that the binding
// loads uses the emulator's libusb-1.0.so.0, already loaded; the cameras are
// plugged with usbsim.h.
#include <QDir>

#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "nelva_test.h"
#include "shell/main.h"
#include "usbsim.h"

namespace sim = zecam::usbsim;
using nelva::test::applicationSettings;
using nelva::test::EventLog;
using nelva::test::ObservedCamera;

namespace {

int threadCount() {
  return QDir(QStringLiteral("/proc/self/task"))
      .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
      .size();
}

// A QM01 sending 10 frames a second.
sim::DeviceId plugQM01(const sim::Fault* fault = nullptr) {
  sim::DeviceConfig config;
  config.model = "QM01";
  config.bus = 3;
  config.address = 7;
  config.fps = 10;
  const sim::DeviceId id = sim::AddDevice(config);
  if (fault) sim::InjectFault(id, *fault);
  return id;
}

// The enumerated record of the one camera on the bus.
bool enumerateOne(VexocamDeviceV2* device) {
  VexocamDeviceV2 list[ZECAM_MAX];
  if (g_lib->Zecam_EnumV2(list) != 1) return false;
  *device = list[0];
  return true;
}

struct Rgb {
  int r, g, b;
};
// The pixel at (x, y) of the image.  The camera asks for rows top first.
Rgb pixel(const VxCamera& camera, int x, int y) {
  const int stride = (camera.frameHeader.biWidth * 3 + 3) & ~3;
  const int row = y;
  const uint8_t* p = camera.frameBuffer + row * stride + x * 3;
  return {p[0], p[1], p[2]};
}

}  // namespace

class VxUCameraEmulated : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries.link(QStringLiteral("libzecam.so"), QStringLiteral(ZECAM_LIBRARY_PATH)));
    QVERIFY(libraries.link(QStringLiteral("libzenam.so"), QStringLiteral(ZENAM_LIBRARY_PATH)));
    QVERIFY(loader.initLoader(libraries.path()));
    QVERIFY(loader.missingCalledEntries().isEmpty());
  }

  void init() { applicationSettings().clear(); }
  void cleanup() { sim::RemoveAllDevices(); }

  void aQM01StreamsItsSceneIntoTheBuffer() {
    cfgWrite("QH01", "PreviewResolution", 2);
    plugQM01();
    VexocamDeviceV2 device;
    QVERIFY(enumerateOne(&device));
    QCOMPARE(QString::fromUtf8(device.displayname), QStringLiteral("QH01"));

    const int threadsBefore = threadCount();
    ObservedCamera camera(device);
    QCOMPARE(camera.openDevice(), 0);
    QCOMPARE(camera.currentParams[eParamPreviewRes].val, 2LL);
    QCOMPARE(camera.frameHeader.biWidth, 2016);
    QCOMPARE(camera.frameHeader.biHeight, 1342);
    QTRY_VERIFY_WITH_TIMEOUT(camera.pulledFrames >= 2, 30000);
    for (QThread* thread : camera.eventThreads) QCOMPARE(thread, QThread::currentThread());

    // The scene's bars, red then blue, in the image's upper two thirds (the
    // scene drifts by up to 64 columns); the grey ramp below them.
    const Rgb red = pixel(camera, 1300, 200);
    const Rgb blue = pixel(camera, 1550, 200);
    const Rgb dark = pixel(camera, 100, 1300);
    const Rgb light = pixel(camera, 1900, 1300);
    for (const Rgb& grey : {dark, light})
      QVERIFY2(qAbs(grey.r - grey.g) <= 8 && qAbs(grey.g - grey.b) <= 8,
               qPrintable(QStringLiteral("%1 %2 %3").arg(grey.r).arg(grey.g).arg(grey.b)));
    QVERIFY2(light.g > dark.g + 150, qPrintable(QStringLiteral("%1 %2").arg(dark.g).arg(light.g)));
    QVERIFY2(red.r > 2 * red.g && red.r > 2 * red.b,
             qPrintable(QStringLiteral("%1 %2 %3").arg(red.r).arg(red.g).arg(red.b)));
    QVERIFY2(blue.b > 2 * blue.r && blue.b > 2 * blue.g,
             qPrintable(QStringLiteral("%1 %2 %3").arg(blue.r).arg(blue.g).arg(blue.b)));

    const uint32_t total = camera.frameTotal;
    const int pulled = camera.pulledFrames;
    QTRY_VERIFY_WITH_TIMEOUT(camera.pulledFrames > pulled && camera.frameTotal > total, 30000);

    camera.closeDevice();
    QVERIFY(camera.handle == nullptr);
    QTRY_COMPARE(threadCount(), threadsBefore);
    QSettings settings = applicationSettings();
    settings.beginGroup(QStringLiteral("QH01"));
    for (const QString& key : VxCamera::paramKeys(false))
      QVERIFY2(settings.contains(key), qPrintable(key));
    QCOMPARE(settings.value(QStringLiteral("PreviewResolution")).toInt(), 2);
  }

  void aCameraThatDoesNotGetReadyDoesNotOpen() {
    const sim::Fault neverReady{sim::FaultKind::kNeverReady};
    plugQM01(&neverReady);
    VexocamDeviceV2 device;
    QVERIFY(enumerateOne(&device));
    VxUCamera camera(device);
    QCOMPARE(camera.openDevice(), 1);
    QVERIFY(camera.handle == nullptr);
    QVERIFY(applicationSettings().allKeys().isEmpty());
  }

  // The library reports the removal as event 0x81, which the camera
  // ignores; the dock closes it on the hot-plug notice.
  void aCameraRemovedWhileStreaming() {
    const sim::DeviceId id = plugQM01();
    VexocamDeviceV2 device;
    QVERIFY(enumerateOne(&device));
    ObservedCamera camera(device);
    EventLog log(camera);
    QCOMPARE(camera.openDevice(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(camera.pulledFrames >= 1, 30000);
    QVERIFY(sim::RemoveDevice(id));
    QTRY_VERIFY_WITH_TIMEOUT(camera.events.contains(0x81u), 30000);
    for (const auto& [code, value] : log.events)
      QVERIFY2(code != eEvtError, qPrintable(QString::number(value)));
    QVERIFY(camera.handle != nullptr);
    camera.closeDevice();
    QVERIFY(camera.handle == nullptr);
  }

 private:
  nelva::test::LibraryFolder libraries;
  VXLibLoader loader;
};

NELVA_TEST_MAIN(VxUCameraEmulated)
#include "test_vxucamera_emulated.moc"
