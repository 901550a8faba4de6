// The video-device back-end on emulated V4L2 nodes: open and the parameter
// set, the software flip, the monitor, the power frequency, the stored
// regions and resolution, a resolution change and the exposure slider.
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "camera/scamlinux.h"
#include "camera/vxscamera.h"
#include "camera/vxscmoslinux.h"
#include "camera_test_support.h"
#include "nelva_test.h"
#include "shell/maploader.h"
#include "shell/vxutils.h"
#include "v4l2_test_support.h"
#include "v4l2sim.h"

using nelva::test::applicationSettings;
using nelva::test::EmulatedNodeFactory;
using nelva::test::EventLog;

namespace {

const std::string kNode = "/dev/video0";
const QString kId = QStringLiteral("/dev/video0");
const QString kName = QStringLiteral("Emulated /dev/video0");

v4l2sim::NodeConfig withoutControl(v4l2sim::NodeConfig config, uint32_t id) {
  std::vector<v4l2sim::Control> kept;
  for (const auto& c : config.controls)
    if (c.id != id) kept.push_back(c);
  config.controls = kept;
  return config;
}

// The pattern's frame n through the conversion, 24-bit RGB.
QImage expectedFrame(int w, int h, uint64_t n) {
  std::vector<uint8_t> yuyv(size_t(w) * 2 * h);
  v4l2sim::Bus::pattern(yuyv.data(), uint32_t(w), uint32_t(h), uint32_t(w) * 2, n);
  QImage image(w, h, QImage::Format_RGB888);
  SCamLinux::convert_yuv_to_rgb_buffer(yuyv.data(), w * 2, image.bits(), image.bytesPerLine(), w,
                                       h);
  return image;
}

// The journal's lines other than the stream's own dequeues and requeues,
// which the capture thread goes on making between any two looks.
int callsBesideTheStream(const v4l2sim::Bus& bus) {
  int calls = 0;
  for (const std::string& line : bus.journal())
    if (line.find(" VIDIOC_DQBUF") == std::string::npos &&
        line.find(" VIDIOC_QBUF") == std::string::npos)
      ++calls;
  return calls;
}

}  // namespace

class VxSCameraTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<v4l2sim::Bus> bus;
  std::unique_ptr<EmulatedNodeFactory> factory;
  std::unique_ptr<VxSCamera> camera;
  MapLoader texts;

  // The open starts the capture and restarts it for the stored settings; the
  // capture thread then queues its buffers and turns the stream on after the
  // open returned.  A test that counts the calls made after the open waits
  // for that thread's first frame, or it would count the stream's start.
  void open(const v4l2sim::NodeConfig& config) {
    bus->addNode(config);
    factory->enumSCMOSDevice();
    camera = std::make_unique<VxSCamera>(kId, kName);
    QCOMPARE(camera->openDevice(), 0);
    QTRY_VERIFY(camera->frameTotal >= 1);
  }

 private slots:
  void initTestCase() { texts.insert(QStringLiteral("ids_video"), QStringLiteral("Video"), false); }
  void init() {
    applicationSettings().clear();
    bus = std::make_unique<v4l2sim::Bus>();
    factory = std::make_unique<EmulatedNodeFactory>(*bus);
  }
  void cleanup() {
    if (camera) camera->closeDevice();
    camera.reset();
    factory.reset();
    bus.reset();
  }

  void opensAsKindThreeWithTheDevicesValues() {
    open(v4l2sim::webcam(kNode));
    QCOMPARE(camera->camType(), 3);
    QCOMPARE(camera->displayName(), QStringLiteral("Video[Emulated /dev/video0]"));
    QCOMPARE(camera->frameHeader.biWidth, 640);
    QCOMPARE(camera->frameHeader.biHeight, 480);
    QCOMPARE(camera->resList, (QList<QSize>{QSize(640, 480), QSize(320, 240)}));
    const CameraParam& p = camera->currentParams;
    QCOMPARE(p[eParamPreviewRes].max, 1LL);
    QCOMPARE(p[eParamSnapRes].max, 1LL);
    QVERIFY(p[eParamAutoExpo].supported);
    QCOMPARE(p[eParamExpoTime].val, 15600LL);
    QCOMPARE(p[eParamExpoTime].min, 100LL);
    QCOMPARE(p[eParamExpoTime].max, 1000000LL);
    QVERIFY(p[eParamExpoGain].supported);
    QCOMPARE(p[eParamExpoGain].max, 100LL);
    QCOMPARE(p[eParamWbTemp].val, 4600LL);
    QVERIFY(p[eParamWbTemp].supported);
    QCOMPARE(p[eParamPowerFrequency].val, 1LL);  // the node's 50 Hz
    QCOMPARE(p[eParamHue].min, -40LL);
    QVERIFY(camera->isWBSupp());
    QVERIFY(!camera->xuCtrl());
    // Frames reach the buffer.
    QTRY_VERIFY(camera->frameTotal >= 2);
  }

  // A node that does not start fails the open; closing it stores nothing
  // over the camera's stored values.
  void aMissingFactoryOrNodeFailsTheOpen() {
    const QByteArray group = kName.toUtf8();
    cfgWrite(group.constData(), "Hue", 7);
    cfgWrite(group.constData(), "WBRectLeftP", 123);
    camera = std::make_unique<VxSCamera>(kId, kName);
    QCOMPARE(camera->openDevice(), 1);
    v4l2sim::NodeConfig config = v4l2sim::webcam(kNode);
    config.formats[0].fourcc = V4L2_PIX_FMT_MJPEG;
    bus->addNode(config);
    factory->enumSCMOSDevice();
    QCOMPARE(camera->openDevice(), 1);
    camera->closeDevice();
    QCOMPARE(bus->openDescriptors(), 0);
    QCOMPARE(cfgRead(group.constData(), "Hue", 0, -100, 100), 7LL);
    QCOMPARE(cfgRead(group.constData(), "WBRectLeftP", 0, 0, 1000), 123LL);
  }

  // A colour control the node lacks is not offered.
  void aMissingColourControlIsNotOffered() {
    open(withoutControl(v4l2sim::webcam(kNode), V4L2_CID_HUE));
    QVERIFY(!camera->currentParams[eParamHue].supported);
    QVERIFY(camera->currentParams[eParamSaturation].supported);
    bus->clearJournal();
    camera->onHueValueChanged(3);
    QCOMPARE(callsBesideTheStream(*bus), 0);
  }

  // Without VFLIP the flip is done in software.
  void withoutVFlipTheFlipIsSoftware() {
    open(withoutControl(v4l2sim::webcam(kNode), V4L2_CID_VFLIP));
    bus->clearJournal();
    camera->onVFlipClicked(true);
    QCOMPARE(camera->currentParams[eParamVFlip].val, 1LL);
    QCOMPARE(bus->count("ioctl 101 VIDIOC_S_CTRL"), 0);
    QSignalSpy captured(camera.get(), &VxCamera::imageCaptured);
    camera->onCaptureImageClicked();
    QTRY_COMPARE(captured.count(), 1);
    const QImage image = captured.at(0).at(0).value<QImage>();
    bool matched = false;
    for (uint64_t n = 0; n <= bus->framesDequeued() && !matched; ++n)
      matched = image == expectedFrame(640, 480, n).mirrored(false, true);
    QVERIFY(matched);
  }

  void aHardwareFlipSetsTheControl() {
    open(v4l2sim::webcam(kNode));
    camera->onHFlipClicked(true);
    QCOMPARE(bus->control(kNode, V4L2_CID_HFLIP), 1);
  }

  // With automatic exposure on, the monitor sends only what changed.
  void theMonitorSendsChangesOnly() {
    open(v4l2sim::webcam(kNode));
    QCOMPARE(camera->currentParams[eParamAutoExpo].val, 1LL);
    EventLog log(*camera);
    QTest::qWait(1100);
    QCOMPARE(log.events.size(), 0);
    bus->setControl(kNode, V4L2_CID_EXPOSURE_ABSOLUTE, 200);
    QTRY_COMPARE(log.events.size(), 1);
    QTest::qWait(1100);
    QCOMPARE(log.events, (nelva::test::Events{{eEvtExpoTime, 20000}}));
    QCOMPARE(camera->currentParams[eParamExpoTime].val, 20000LL);
  }

  void powerFrequencyIndexes() {
    open(v4l2sim::webcam(kNode));
    const struct {
      int index;
      int control;
    } cases[] = {{1, 1}, {0, 2}, {2, 0}};
    for (const auto& c : cases) {
      camera->onLightFrequencyClicked(c.index, true);
      QCOMPARE(camera->currentParams[eParamPowerFrequency].val, (long long)c.index);
      QCOMPARE(bus->control(kNode, V4L2_CID_POWER_LINE_FREQUENCY), c.control);
    }
  }

  void theExposureSliderWritesTheControl() {
    open(v4l2sim::webcam(kNode));
    camera->onAutoExpStateChanged(0);
    QCOMPARE(bus->control(kNode, V4L2_CID_EXPOSURE_AUTO), int(V4L2_EXPOSURE_MANUAL));
    camera->onExpTimeValueChanged(50000);
    QCOMPARE(bus->control(kNode, V4L2_CID_EXPOSURE_ABSOLUTE), 500);
  }

  // Stored regions are per mille, right and bottom inclusive.
  void storedRegionsPerMille() {
    const QByteArray group = kName.toUtf8();
    for (const char* key : {"WBRectLeftP", "WBRectTopP", "ExpRectLeftP", "ExpRectTopP"})
      cfgWrite(group.constData(), key, 0);
    for (const char* key : {"WBRectRightP", "WBRectBottomP", "ExpRectRightP", "ExpRectBottomP"})
      cfgWrite(group.constData(), key, 1000);
    open(v4l2sim::webcam(kNode));
    QRect exposure, whiteBalance;
    camera->getRects(exposure, whiteBalance);
    QCOMPARE(whiteBalance, QRect(QPoint(0, 0), QPoint(639, 479)));
    QCOMPARE(exposure, QRect(QPoint(0, 0), QPoint(639, 479)));
    // Written back the same.
    camera->closeDevice();
    QCOMPARE(cfgRead(group.constData(), "WBRectRightP", 0, 0, 1000), 1000LL);
    QCOMPARE(cfgRead(group.constData(), "ExpRectBottomP", 0, 0, 1000), 1000LL);
  }

  void defaultRegions() {
    open(v4l2sim::webcam(kNode));
    QRect exposure, whiteBalance;
    camera->getRects(exposure, whiteBalance);
    QCOMPARE(whiteBalance, QRect(QPoint(256, 192), QPoint(383, 287)));
  }

  // A stored index one past the list is clamped to the last size.
  void aStoredResolutionOfTheCountIsSafe() {
    cfgWrite(kName.toUtf8().constData(), "PreviewResolution", 2);
    open(v4l2sim::webcam(kNode));
    QCOMPARE(camera->currentParams[eParamPreviewRes].val, 1LL);
    QCOMPARE(camera->frameHeader.biWidth, 320);
  }

  void aResolutionChangeMapsAgain() {
    open(v4l2sim::webcam(kNode));
    EventLog log(*camera);
    const int maps = bus->count("mmap");
    camera->onCurPreviewResIndexChanged(1);
    QCOMPARE(camera->frameHeader.biWidth, 320);
    QCOMPARE(camera->frameHeader.biHeight, 240);
    QCOMPARE(bus->count("mmap") - maps, 4);
    QVERIFY(log.events.contains({eEvtPreviewResolution, 0}));
    const uint32_t before = camera->frameTotal;
    QTRY_VERIFY(camera->frameTotal > before + 1);
    // The same index and one past the list do nothing.
    bus->clearJournal();
    camera->onCurPreviewResIndexChanged(1);
    camera->onCurPreviewResIndexChanged(2);
    QCOMPARE(callsBesideTheStream(*bus), 0);
    QCOMPARE(bus->misuse(), 0);
  }

  void theKindThreeSliderIsPowersOfTwoSeconds() {
    open(v4l2sim::webcam(kNode));
    int lo = 0, hi = 0;
    camera->getExpSliderRange(100, 500000, &lo, &hi);
    QCOMPARE(lo, 1);
    QCOMPARE(hi, 13);
    QCOMPARE(camera->real2Slider(100), 1);
    QCOMPARE(camera->real2Slider(500000), 13);
    QCOMPARE(camera->slider2Real(13), 500000L);
    QCOMPARE(camera->slider2Real(1), 122L);
  }

  // A node without exposure control: times below 1 µs count as 1 µs.
  void noExposureControlGivesAZeroRange() {
    open(withoutControl(v4l2sim::webcam(kNode), V4L2_CID_EXPOSURE_ABSOLUTE));
    const CameraParam& p = camera->currentParams;
    QCOMPARE(p[eParamExpoTime].max, 0LL);
    int lo = 0, hi = 0;
    camera->getExpSliderRange(long(p[eParamExpoTime].min), long(p[eParamExpoTime].max), &lo, &hi);
    QCOMPARE(lo, 1);
    QCOMPARE(hi, 1);
    QCOMPARE(camera->real2Slider(0), 1);
  }

  void closeStopsAndReleases() {
    open(v4l2sim::webcam(kNode));
    camera->closeDevice();
    QCOMPARE(camera->frameBuffer, nullptr);
    QCOMPARE(bus->openDescriptors(), 0);
    QCOMPARE(bus->mappings(), 0);
    QCOMPARE(bus->misuse(), 0);
    // Slots do nothing now.
    bus->clearJournal();
    camera->onHFlipClicked(true);
    camera->onCurPreviewResIndexChanged(1);
    QCOMPARE(bus->journal().size(), size_t(0));
  }
};

NELVA_TEST_MAIN(VxSCameraTest)
#include "test_vxscamera.moc"
