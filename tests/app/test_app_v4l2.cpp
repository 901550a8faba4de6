// Video devices end to end: the window built as exe_main builds it, with
// a device factory that lists emulated V4L2 nodes (the shipped one lists
// none).  The dock lists a YUYV-only node and one whose first format is
// MJPG; each opens with a live view of the node's pattern; the panels'
// exposure and flip reach the node's controls; a node unplugged while open
// closes the camera with the surprise-removal message.
//
// Runs on a virtual X display (its ctest command starts xvfb-run).  With
// NELVA_TEST_SHOTS set it leaves v4l2-yuyv.png and v4l2-mjpgfirst.png (the
// live views' pictures) and v4l2-expected.png (the pattern's first frame
// through the conversion) there.
#include <QGuiApplication>
#include <QScreen>
#include <memory>
#include <vector>

#include "camera/scamlinux.h"
#include "camera/vxscamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "modal_answers.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxsettingpanels.h"
#include "shell/vxtabwidget.h"
#include "v4l2_test_support.h"
#include "v4l2sim.h"
#include "views/vxpresentview.h"
#include "views/vxwidget.h"

using namespace nelva::test;

namespace {

const std::string kYuyvNode = "/dev/video0";
const std::string kMjpgFirstNode = "/dev/video1";

QImage patternFrame(int w, int h, uint64_t n) {
  std::vector<uint8_t> yuyv(size_t(w) * 2 * h);
  v4l2sim::Bus::pattern(yuyv.data(), uint32_t(w), uint32_t(h), uint32_t(w) * 2, n);
  QImage image(w, h, QImage::Format_RGB888);
  SCamLinux::convert_yuv_to_rgb_buffer(yuyv.data(), w * 2, image.bits(), image.bytesPerLine(), w,
                                       h);
  return image;
}

// Whether the picture is one of the pattern's frames.
bool isPatternFrame(const QImage& picture) {
  if (picture.isNull()) return false;
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  for (uint64_t n = 0; n < 256; ++n)
    if (rgb == patternFrame(rgb.width(), rgb.height(), n)) return true;
  return false;
}

bool saveShot(const QImage& image, const QString& name) {
  const QString folder = qEnvironmentVariable("NELVA_TEST_SHOTS");
  if (folder.isEmpty()) return true;
  return QDir().mkpath(folder) && image.save(QDir(folder).filePath(name + ".png"));
}

v4l2sim::NodeConfig mjpgFirst() {
  v4l2sim::NodeConfig config = v4l2sim::webcam(kMjpgFirstNode);
  v4l2sim::Format mjpg;
  mjpg.fourcc = V4L2_PIX_FMT_MJPEG;
  mjpg.description = "Motion-JPEG";
  v4l2sim::FrameSize hd;
  hd.width = 1280;
  hd.height = 720;
  mjpg.sizes = {hd};
  config.formats.insert(config.formats.begin(), mjpg);
  return config;
}

}  // namespace

class TestAppV4l2 : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
  }

  void videoDevicesAreListedOpenedDrivenAndUnplugged() {
    applicationSettings().clear();
    v4l2sim::Bus bus;
    bus.addNode(v4l2sim::webcam(kYuyvNode));
    bus.addNode(mjpgFirst());
    EmulatedNodeFactory factory(bus);

    auto window = showMainWindow();
    QVERIFY(window);
    VxCtrlPanel& dock = *window->ctrlPanel;

    const QList<VXCamList> list = dock.camListPanel->getCamList();
    QCOMPARE(list.size(), 2);
    for (int i = 0; i < 2; ++i) QCOMPARE(list[i].kind, 3);
    QCOMPARE(list[0].name, QStringLiteral("Emulated /dev/video0"));
    QCOMPARE(list[1].name, QStringLiteral("Emulated /dev/video1"));
    QVERIFY(saveShot(patternFrame(640, 480, 0), QStringLiteral("v4l2-expected")));

    const struct {
      int position;
      const char* shot;
    } devices[] = {{0, "v4l2-yuyv"}, {1, "v4l2-mjpgfirst"}};
    for (const auto& d : devices) {
      VxLabel* label = entryLabel(*window, d.position);
      QVERIFY(label);
      QTest::mouseClick(label, Qt::LeftButton);
      auto* camera = qobject_cast<VxSCamera*>(dock.camera);
      QVERIFY(camera);
      QCOMPARE(camera->camType(), 3);
      auto* live = qobject_cast<VxVideoView*>(window->currentView());
      QVERIFY(live);
      QCOMPARE(camera->frameHeader.biWidth, 640);
      QTRY_VERIFY_WITH_TIMEOUT(camera->frameTotal >= 3, 30000);
      // The view takes the frame through its event queue.
      QTRY_VERIFY_WITH_TIMEOUT(isPatternFrame(live->paintWidget()->image()), 30000);
      const QImage picture = live->paintWidget()->image().copy();
      QVERIFY(isPatternFrame(picture));
      QVERIFY(saveShot(picture, QString::fromLatin1(d.shot)));
      if (d.position == 1) break;
      // The panels' signals reach the node's controls.
      const std::string& node = kYuyvNode;
      emit dock.flipPanel->clickedVFlip(true);
      QCOMPARE(bus.control(node, V4L2_CID_VFLIP), 1);
      camera->onAutoExpStateChanged(0);
      camera->onExpTimeValueChanged(int(camera->slider2Real(camera->real2Slider(50000))));
      QCOMPARE(bus.control(node, V4L2_CID_EXPOSURE_AUTO), int(V4L2_EXPOSURE_MANUAL));
      // 50 ms lies on step -4 of the powers of two: 62.5 ms, 625 units.
      QCOMPARE(bus.control(node, V4L2_CID_EXPOSURE_ABSOLUTE), 625);
      {
        ModalAnswers answers;
        emit window->tabWidget->tabCloseRequested(0);
        QCOMPARE(answers.boxes().size(), 0);
      }
      QVERIFY(!dock.camera);
    }

    // The open node goes away: the list loses it and the camera closes
    // with the surprise-removal message.
    {
      ModalAnswers answers;
      bus.removeNode(kMjpgFirstNode);
      QTRY_COMPARE_WITH_TIMEOUT(answers.boxes().size(), 1, 10000);
      QCOMPARE(answers.boxes()[0].text, MapLoader::text("ids_surpriseremoval"));
    }
    QVERIFY(!dock.camera);
    QCOMPARE(dock.camListPanel->getCamList().size(), 1);
    QCOMPARE(bus.misuse(), 0);

    QVERIFY(window->close());
    qApp->removeEventFilter(window.get());
    window.reset();
    QCOMPARE(bus.openDescriptors(), 0);
    QCOMPARE(bus.mappings(), 0);
  }

 private:
  EmulatedLibraries libraries_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppV4l2)
#include "test_app_v4l2.moc"
