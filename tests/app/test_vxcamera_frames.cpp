// The camera's frame services on a camera whose buffer the test fills, a
// main window played by a context that records what it is asked, and the
// real video writer, image writers and processing engines: recording,
// snap, quick save, timed capture with its light, and the stitching and
// depth-of-field hand-off.
#include <errno.h>
#include <fitsio.h>

#include <QLibrary>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "blend_gate.h"
#include "camera/vxdfc.h"
#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "frames_test_support.h"
#include "livestitch/vxblend.h"
#include "livestitch/vxprocessor.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "save_test_support.h"
#include "shell/maploader.h"
#include "video_probe.h"
#include "views/vxedfview.h"
#include "views/vxpresentview.h"
#include "views/vxstitchview.h"
#include "views/vxstitchwidget.h"

using nelva::test::FakeCameraLibrary;
using nelva::test::FrameCamera;
using nelva::test::FrameContext;
using nelva::test::ModalAnswers;
using zecam::test::BlendGate;

// Lets a QVariant carry the enum, which closingTheTabMidRunAsksForTheStop needs to read the view
// type out of a recorded signal. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(eViewType)

namespace {

// A held blend waits at most this long: a GUI call that waited for it
// shows as a blend that went on unopened.
constexpr auto kHold = BlendGate::kLongHold;

// Starts a stitching run on `camera` and hands it one frame, whose blend
// `blending` then holds; false when it did not come to that.
bool startWithABlendHeld(FrameCamera& camera, std::unique_ptr<BlendGate>& blending) {
  // Leaves with the first blend still held. The caller owns the gate and has to open it once it
  // has looked at the state in between; a gate that is never opened lets the blend go on after
  // kHold.
  camera.texture(6);
  camera.doProcess(eAdvStitch);
  // The canvas is not there at once after the start, so it is waited for; the gate below needs it.
  if (!camera.vxProcessor ||
      !QTest::qWaitFor([&] { return camera.vxProcessor->canvas() != nullptr; }, 60000))
    return false;
  // The gate is put on the canvas before the frame is handed over. The other way round the blend
  // could be through before there was anything to hold it.
  blending = std::make_unique<BlendGate>(*camera.vxProcessor->canvas(), kHold);
  camera.doImageProcess(camera.frameBuffer, 320, 240, 8);
  return blending->awaitEntered(1, kHold);
}

// Frees the shapes a load returned, also when a failed comparison leaves the test early.
struct Owned {
  ~Owned() { qDeleteAll(shapes); }
  QList<VxShape*> shapes;
};

// The R, G, B planes of an 8-bit FITS image, each width × height.
std::vector<uint8_t> readFitsPlanes(const QString& path, long* axes) {
  // CFITSIO calls do nothing once the status they are given shows an error, so the calls can
  // follow one another and be judged once at the end. The caller has to pass three axes set to 0:
  // after a failed open they stay so, and the buffer has size 0.
  fitsfile* file = nullptr;
  int status = 0, bitpix = 0, naxis = 0;
  // The diskfile variant takes the path as it is. The ordinary open would read brackets and the
  // like in a folder name as part of CFITSIO's extended file name syntax.
  fits_open_diskfile(&file, QFile::encodeName(path).constData(), READONLY, &status);
  fits_get_img_param(file, 3, &bitpix, &naxis, axes, &status);
  std::vector<uint8_t> values(static_cast<size_t>(axes[0] * axes[1] * axes[2]));
  // FITS counts pixels from 1 on each axis.
  long first[3] = {1, 1, 1};
  fits_read_pix(file, TBYTE, first, static_cast<LONGLONG>(values.size()), nullptr, values.data(),
                nullptr, &status);
  // Closing has a status of its own, so that an earlier error neither stops the close nor is
  // overwritten by it.
  int closeStatus = 0;
  if (file) fits_close_file(file, &closeStatus);
  // Any failure, or a picture of another depth or number of axes, comes back as an empty vector,
  // which the caller checks before it indexes the planes.
  if (status != 0 || naxis != 3 || bitpix != 8) values.clear();
  return values;
}

// The live view of w x h as the current view, with the watermark "W" and
// a line from (5, 5) to 14 and 8 pixels inside the lower right corner.
void showWithWatermarkAndLine(FrameContext& context, VxVideoView& live, int width, int height) {
  live.setInitSize(width, height);
  live.setWatermark(QStringLiteral("W"));
  context.view = &live;
  VxShape* line = VxShapeFactory::createShape(eArbLine);
  line->setPt(0, QPointF(5, 5));
  // For a view of 64 x 48 the end is (50, 40), for 400 x 300 it is (386, 292): inside the picture,
  // so that the line can be seen when it is burnt in.
  line->setPt(1, QPointF(width - 14, height - 8));
  live.getMManager()->addShape(line);
}

}  // namespace

// The tests call the camera's frame services directly, in place of a running device. A
// FrameContext made at the start of a test plays the main window: it hands out the file names in
// order and records the names asked for, the tabs, the messages and the ends of runs.
class VxCameraFramesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The real video writer behind the stand-in camera library's table.
    zenam.setFileName(QStringLiteral(ZENAM_LIBRARY_PATH));
    // Has to succeed before the first init(), which looks up the three video functions in this
    // library.
    QVERIFY2(zenam.load(), qPrintable(zenam.errorString()));
    texts.insert(QStringLiteral("ids_stitch"), QStringLiteral("Stitch"), false);
    texts.insert(QStringLiteral("ids_edf"), QStringLiteral("EDF"), false);
    texts.insert(QStringLiteral("ids_stitchfail"), QStringLiteral("Stitching failed"), false);
    texts.insert(QStringLiteral("ids_errgeneric"), QStringLiteral("Processing failed"), false);
  }

  void init() {
    // A new library for each test, so that calls, queued frames and forced results do not pass
    // from one test to the next. Only the three video functions are replaced by the real ones;
    // they belong together, as the handle one of them makes is used by the others.
    library = std::make_unique<FakeCameraLibrary>();
    library->loader.Vexonam_OpenVideo =
        reinterpret_cast<decltype(&::Vexonam_OpenVideo)>(zenam.resolve("Vexonam_OpenVideo"));
    library->loader.Vexonam_WriteVideo =
        reinterpret_cast<decltype(&::Vexonam_WriteVideo)>(zenam.resolve("Vexonam_WriteVideo"));
    library->loader.Vexonam_CloseVideo =
        reinterpret_cast<decltype(&::Vexonam_CloseVideo)>(zenam.resolve("Vexonam_CloseVideo"));
  }
  // Runs after the test's own objects are gone, so a camera opened on the library never outlives
  // it.
  void cleanup() { library.reset(); }

  // --- Recording -------------------------------------------------------------

  void twentyRecordedFramesAreTwentyInTheFile() {
    FrameContext context;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    // The next name the main window will give out. Recording asks for one with true and quick save
    // with false, which nameRequests records.
    context.generatedNames << path;
    FrameCamera camera(64, 48);
    QSignalSpy started(&camera, &VxCamera::startedRecVideo);
    QSignalSpy stopped(&camera, &VxCamera::stopedRecVideo);
    camera.doRecVideo(64, 48);
    QCOMPARE(context.nameRequests, QList<bool>{true});
    QCOMPARE(started.count(), 1);
    // 0 reports success; the test of the unwritable path gets 1.
    QCOMPARE(started.at(0).at(0).toInt(), 0);
    QVERIFY(camera.recording);
    QVERIFY(!camera.recordInfo().isEmpty());
    for (int i = 0; i < 20; ++i) {
      // Each frame has another shade of red, from 0 to 190, so the twenty pictures are not all the
      // same.
      camera.fill(static_cast<uint8_t>(i * 10), 0, 0);
      camera.doImageRecord(camera.frameBuffer, 64, 48);
    }
    camera.stopRec();
    QVERIFY(!camera.recording);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(stopped.at(0).at(0).toInt(), 0);
    QCOMPARE(stopped.at(0).at(1).toString(), path);
    // Frames after the stop are not written.
    camera.doImageRecord(camera.frameBuffer, 64, 48);
    // The file is read after the frame that came too late, so the count of 20 also shows that this
    // one was left out.
    const zenam::test::VideoFacts facts = zenam::test::ProbeVideo(path.toStdString());
    QVERIFY(facts.opened);
    QCOMPARE(QString::fromStdString(facts.codec), QStringLiteral("h264"));
    QCOMPARE(facts.width, 64);
    QCOMPARE(facts.height, 48);
    QCOMPARE(facts.frames, 20);
  }

  void noNameStartsNothingAndAnUnwritablePathReportsFailure() {
    FrameContext context;
    FrameCamera camera(64, 48);
    QSignalSpy started(&camera, &VxCamera::startedRecVideo);
    // The context has no name to give, as when the user cancels. That is not a failure: no signal
    // is sent at all.
    camera.doRecVideo(64, 48);
    QCOMPARE(started.count(), 0);
    QVERIFY(!camera.recording);

    QTemporaryDir folder;
    // A plain file stands where the path wants a folder, so the video can't be created whatever
    // rights the test runs with.
    QFile file(folder.filePath(QStringLiteral("plain")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    context.generatedNames << folder.filePath(QStringLiteral("plain/clip.mp4"));
    camera.doRecVideo(64, 48);
    QCOMPARE(started.count(), 1);
    // Unlike the case without a name, a writer that can't open its file is reported, and the
    // camera has to be left not recording, so that the next request starts instead of stopping.
    QCOMPARE(started.at(0).at(0).toInt(), 1);
    QVERIFY(!camera.recording);
  }

  void aReceiverOfTheStopMayRecordAgain() {
    FrameContext context;
    QTemporaryDir folder;
    context.generatedNames << folder.filePath(QStringLiteral("a.mp4"))
                           << folder.filePath(QStringLiteral("b.mp4"));
    FrameCamera camera(64, 48);
    int restarts = 0;
    // The receiver calls back into the camera from inside the signal. The recording must be fully
    // closed and the flag cleared before the signal goes out, or this request would be taken for
    // another stop.
    connect(&camera, &VxCamera::stopedRecVideo, &camera, [&] {
      // Only the first stop starts a new file; the second one, from stopRec, is counted and left
      // at that, which gives the 2 below.
      if (restarts++ == 0) camera.doRecVideo(64, 48);
    });
    camera.doRecVideo(64, 48);
    camera.doImageRecord(camera.frameBuffer, 64, 48);
    // A second request stops, and the receiver starts the next file.
    camera.doRecVideo(64, 48);
    QVERIFY(camera.recording);
    camera.doImageRecord(camera.frameBuffer, 64, 48);
    camera.stopRec();
    QCOMPARE(restarts, 2);
    QCOMPARE(zenam::test::ProbeVideo(folder.filePath("b.mp4").toStdString()).frames, 1);
  }

  // --- Snap and quick save ------------------------------------------------------

  void aSnapIsOneDeepCopy() {
    FrameContext context;
    FrameCamera camera(5, 3);
    camera.fill(1, 2, 3);
    QSignalSpy captured(&camera, &VxCamera::imageCaptured);
    // Without a pending request a frame passes by and nothing is sent.
    camera.doImageSnap(camera.frameBuffer, 5, 3);
    QCOMPARE(captured.count(), 0);
    camera.snapPending = true;
    camera.doImageSnap(camera.frameBuffer, 5, 3);
    // The frame before has used up the request, so this one must not give a second picture.
    camera.doImageSnap(camera.frameBuffer, 5, 3);
    QCOMPARE(captured.count(), 1);
    QVERIFY(!camera.snapPending);
    // The buffer is overwritten before the picture is looked at, as the next camera frame would
    // do. The picture has to keep the colour it had when it was taken.
    camera.fill(9, 9, 9);
    const QImage image = captured.at(0).at(0).value<QImage>();
    QCOMPARE(image.size(), QSize(5, 3));
    QCOMPARE(image.format(), QImage::Format_RGB888);
    QCOMPARE(image.pixelColor(4, 2), QColor(1, 2, 3));
  }

  void quickSaveOnlyWithTheLiveViewCurrent() {
    FrameContext context;
    QTemporaryDir folder;
    context.generatedNames << folder.filePath(QStringLiteral("q.png"));
    // A view that is not the live one. The request is dropped, not kept for later, and no name is
    // asked for, so no number is used up.
    nelva::test::TestView still;
    context.view = &still;
    FrameCamera camera(32, 16);
    camera.quickSavePending = true;
    camera.doQuickSave(camera.frameBuffer, 32, 16);
    QVERIFY(!camera.quickSavePending);
    QVERIFY(context.nameRequests.isEmpty());

    VxVideoView live;
    context.view = &live;
    camera.quickSavePending = true;
    camera.doQuickSave(camera.frameBuffer, 32, 16);
    // The file is not sure to be complete when doQuickSave returns; savesEnd waits for the saving
    // to end before the picture is read.
    QVERIFY(nelva::test::savesEnd());
    QCOMPARE(context.nameRequests, QList<bool>{false});
    QCOMPARE(QImage(folder.filePath(QStringLiteral("q.png"))).size(), QSize(32, 16));
  }

  void aFitsQuickSaveHoldsThePlanesUnshearedWithoutWatermark() {
    FrameContext context;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("q.fits"));
    context.generatedNames << path;
    VxVideoView live;
    // The watermark is set although the file must not show it: the planes are compared with the
    // raw pixel values further down.
    live.setWatermark(QStringLiteral("WATERMARK"));
    context.view = &live;
    // 641 wide: rows of 1923 bytes padded to 1924.
    FrameCamera camera(641, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 641; ++x) {
        // Each plane gets its own pattern: red rises with x, green with y, and blue falls with x.
        // Swapped planes, a flipped picture or rows that slide by the padding byte each give wrong
        // numbers.
        uint8_t* p = camera.pixel(x, y);
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y * 40);
        p[2] = static_cast<uint8_t>(255 - x % 256);
      }
    // Goes straight to the saving step, past the pending flag and the check of the view in
    // doQuickSave.
    camera.quickSaveFrame(VxCamera::createImage(camera.frameBuffer, 641, 4, QImage::Format_RGB888));
    QVERIFY(nelva::test::savesEnd());
    long axes[3] = {0, 0, 0};
    const std::vector<uint8_t> planes = readFitsPlanes(path, axes);
    QCOMPARE(axes[0], 641L);
    QCOMPARE(axes[1], 4L);
    QCOMPARE(axes[2], 3L);
    QVERIFY(!planes.empty());
    // The planes lie one after another without padding, 641 * 4 = 2564 values each. The steps of
    // 80 reach the last column, 640, where red is 640 % 256 = 128 and blue 127.
    const size_t plane = 641 * 4;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 641; x += 80) {
        const size_t i = static_cast<size_t>(y) * 641 + x;
        QCOMPARE(int(planes[i]), x % 256);
        QCOMPARE(int(planes[plane + i]), y * 40);
        QCOMPARE(int(planes[2 * plane + i]), 255 - x % 256);
      }
  }

  void aPngQuickSaveKeepsTheShapesAsALayerOrBurnsThem() {
    FrameContext context;
    context.resolution = 1500.0;
    QTemporaryDir folder;
    const QString layered = folder.filePath(QStringLiteral("layer.png"));
    const QString burnt = folder.filePath(QStringLiteral("burnt.png"));
    // The names are used in this order: the first save takes the layered file, the second the
    // burnt one.
    context.generatedNames << layered << burnt;
    VxVideoView live;
    showWithWatermarkAndLine(context, live, 64, 48);
    FrameCamera camera(64, 48);
    camera.fill(128, 128, 128);
    const QImage frame = VxCamera::createImage(camera.frameBuffer, 64, 48, QImage::Format_RGB888);

    context.layer = true;
    camera.quickSaveFrame(frame);
    QVERIFY(nelva::test::savesEnd());
    double resolution = 0;
    Owned read;
    // Reads the shapes and the calibration back out of the file. The 1500 set in the context must
    // come back unchanged, as the frame has the preview's own resolution.
    read.shapes = VxExiv2Manager::sharedInstance().load(layered, resolution);
    QCOMPARE(resolution, 1500.0);
    QCOMPARE(read.shapes.size(), 1);
    QCOMPARE(read.shapes.at(0)->kind(), eArbLine);
    // The watermark is burnt in either way.
    QVERIFY(QImage(layered).convertToFormat(QImage::Format_RGB888) != frame);

    context.layer = false;
    camera.quickSaveFrame(frame);
    QVERIFY(nelva::test::savesEnd());
    Owned none;
    // With the layer off the file must hold no shapes that could be edited; loading it gives an
    // empty list although the view still has its line.
    none.shapes = VxExiv2Manager::sharedInstance().load(burnt, resolution);
    QVERIFY(none.shapes.isEmpty());
    QVERIFY(QFileInfo::exists(burnt));
  }

  // A quick save the disk has no room for leaves no file, neither its own
  // nor a part of one, and the passing message names the file and why;
  // with room, the message says where the picture went.
  void aQuickSaveWithoutRoomLeavesNothingAndSaysWhy_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withLayer");
    QTest::newRow("png with the layer") << "0001.png" << true;
    QTest::newRow("jpeg, the shapes burnt") << "0001.jpg" << false;
    QTest::newRow("fits") << "0001.fits" << false;
  }
  void aQuickSaveWithoutRoomLeavesNothingAndSaysWhy() {
    QFETCH(QString, name);
    QFETCH(bool, withLayer);
    FrameContext context;
    context.layer = withLayer;
    context.resolution = 1500.0;
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    // The same name twice: the first save fails, and the second shows that nothing of it stands in
    // the way.
    context.generatedNames << path << path;
    VxVideoView live;
    showWithWatermarkAndLine(context, live, 400, 300);
    FrameCamera camera(400, 300);
    // Noise hardly compresses, so each of the three formats needs far more than the 4096 bytes
    // allowed below; the raw picture has 400 * 300 * 3 = 360000.
    const QImage frame = nelva::test::noisePicture(400, 300);
    {
      // The limit holds to the end of this block. The wait for the save has to stay inside it, or
      // the file might be written after the limit is lifted.
      nelva::test::FileSizeLimit full(4096);
      camera.quickSaveFrame(frame);
      QVERIFY(nelva::test::savesEnd());
    }
    // The whole folder is compared, so a leftover temporary file under another name is found as
    // well.
    QCOMPARE(nelva::test::entriesOf(folder.path()), QStringList());
    const QString shown = QDir::toNativeSeparators(path);
    // Writing past a file size limit fails with EFBIG, and that system text has to reach the user.
    // The failed save leaves one message, which is why the next one is at index 1.
    QCOMPARE(context.messages,
             QStringList{g_ml->format("ids_savefilefail2", {shown, qt_error_string(EFBIG)})});
    camera.quickSaveFrame(frame);
    QVERIFY(nelva::test::savesEnd());
    QCOMPARE(nelva::test::entriesOf(folder.path()), QStringList{name});
    QCOMPARE(context.messages.value(1), g_ml->format("ids_savedto", {shown}));
  }

  void aStillOfAnotherResolutionTakesOnlyTheScaledCalibration() {
    FrameContext context;
    context.resolution = 1000.0;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("still.jpg"));
    context.generatedNames << path;
    VxVideoView live;
    live.setInitSize(64, 48);
    context.view = &live;
    live.getMManager()->addShape(VxShapeFactory::createShape(eArbLine));
    FrameCamera camera(64, 48);
    // The preview uses resolution 1 and the still resolution 0, whose ratios are 0.5 and 1.0. The
    // calibration of 1000 is scaled by 1.0 / 0.5 to the 2000 expected below. The frame itself is
    // 64 x 48 like the view, so it is the two settings that tell the camera this is another
    // resolution.
    camera.currentParams[eParamPreviewRes].val = 1;
    camera.currentParams[eParamSnapRes].val = 0;
    camera.ratios = {1.0, 0.5};  // the still is twice the preview's size
    camera.quickSaveFrame(VxCamera::createImage(camera.frameBuffer, 64, 48, QImage::Format_RGB888));
    QVERIFY(nelva::test::savesEnd());
    double resolution = 0;
    Owned read;
    read.shapes = VxExiv2Manager::sharedInstance().load(path, resolution);
    QCOMPARE(resolution, 2000.0);
    // The view has a line, yet the file must have none: its place was chosen on the preview and
    // does not fit a picture of another size.
    QVERIFY(read.shapes.isEmpty());
  }

  // --- Timed capture -------------------------------------------------------------

  void theCaptureDecision_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("capture");
    QTest::addColumn<bool>("ends");
    // Interval 5 s, N = 3, no total: three captures, the third ends.
    QTest::newRow("N 3, first") << 0 << 0 << 5 << 3 << -1 << true << false;
    // Two captures are done, so this one is the third: it is taken and ends the series. One step
    // later the count is no longer below 3, and nothing is taken.
    QTest::newRow("N 3, third") << 2 << 10 << 5 << 3 << -1 << true << true;
    QTest::newRow("N 3, after") << 3 << 15 << 5 << 3 << -1 << false << true;
    // Per frame (step 0) without limits: always, never ending.
    QTest::newRow("no limit") << 500 << 0 << 0 << 0 << 0 << true << false;
    // Total 20 s at 5 s: seconds < 15 capture; the one reaching 15 ends.
    QTest::newRow("T 20, at 5") << 1 << 5 << 5 << 0 << 20 << true << false;
    // A total of 20 s at a step of 5 s leaves captures below 20 - 5 = 15. At 10 s one is still
    // taken, and since 10 + 5 reaches 15 the series ends with it.
    QTest::newRow("T 20, at 10") << 2 << 10 << 5 << 0 << 20 << true << true;
    QTest::newRow("T 20, at 15") << 3 << 15 << 5 << 0 << 20 << false << true;
    // Both: the count keeps the series going past the total.
    QTest::newRow("T reached, N not") << 3 << 15 << 5 << 5 << 20 << true << true;
    // With both limits set, one that still has room is enough to capture and one that is reached
    // is enough to set the end. Here the count of 5 is used up while 5 s is far below 55, so both
    // answers are true.
    QTest::newRow("N reached, T not") << 5 << 5 << 5 << 5 << 60 << true << true;
  }
  void theCaptureDecision() {
    QFETCH(int, count);
    QFETCH(int, seconds);
    QFETCH(int, step);
    QFETCH(int, number);
    QFETCH(int, total);
    QFETCH(bool, capture);
    QFETCH(bool, ends);
    const VxCamera::AutoCapDecision d = VxCamera::autoCapDecision(count, seconds, step, number, total);
    QCOMPARE(d.capture, capture);
    QCOMPARE(d.ends, ends);
  }

  void aTimedSeriesOnAOneSecondTimer() {
    FrameContext context;
    context.captureTime = 1.0;
    // Two captures are wanted, but three signals come: the last one carries a null image and tells
    // the receiver that the series is over. It is not counted, so autoCapCount stays at 2.
    context.captureNum = 2;
    FrameCamera camera(8, 8);
    camera.fill(7, 8, 9);
    QSignalSpy captured(&camera, &VxCamera::imageAutoCaptured);
    camera.enableAutoCapture(true);
    // The timer exists only while a series with an interval is on; switching the series off
    // removes it.
    QVERIFY(camera.autoCapTimer);
    QTRY_COMPARE_WITH_TIMEOUT(captured.count(), 3, 20000);
    QCOMPARE(captured.at(0).at(0).value<QImage>().pixelColor(0, 0), QColor(7, 8, 9));
    QVERIFY(!captured.at(1).at(0).value<QImage>().isNull());
    QVERIFY(captured.at(2).at(0).value<QImage>().isNull());
    QCOMPARE(camera.autoCapCount, 2);
    QCOMPARE(camera.autoCapSeconds, 2);
    camera.enableAutoCapture(false);
    QVERIFY(!camera.autoCapTimer);
  }

  void withoutAnIntervalEveryFrameIsACapture() {
    FrameContext context;
    // No interval is set, so there is no timer, and the calls of doImageAutoCap drive the series.
    // It too ends with a null image as the third signal.
    context.captureNum = 2;
    FrameCamera camera(8, 8);
    QSignalSpy captured(&camera, &VxCamera::imageAutoCaptured);
    camera.enableAutoCapture(true);
    QVERIFY(!camera.autoCapTimer);
    camera.doImageAutoCap();
    camera.doImageAutoCap();
    QCOMPARE(captured.count(), 3);
    QVERIFY(captured.at(2).at(0).value<QImage>().isNull());
  }

  void theLightGoesOnBeforeEachCaptureAndOffAfterIt() {
    FrameContext context;
    context.captureTime = 3.0;
    // The light leads and trails the capture by one second. With an interval of 3 s the capture at
    // 3 s has it on from 2 s to 4 s, and it comes on again at 5 s for the one at 6 s.
    context.captureLight = 1;
    FrameCamera camera(8, 8);
    camera.enableAutoCapture(true);
    // On at 2 s, off at 4 s, on again at 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(camera.lights.size() >= 3, 20000);
    // Only the first three switches are compared, as more may have come by the time the wait ends.
    QCOMPARE(camera.lights.mid(0, 3), (QList<bool>{true, false, true}));
    QVERIFY(camera.lightTimes.at(0) < camera.lightTimes.at(1));
    camera.enableAutoCapture(false);
    QVERIFY(!camera.lightTimer);
  }

  // --- The USB camera's requests ------------------------------------------------

  void aUsbSnapWaitsForTheNextFrameOrTheStill() {
    FrameContext context;
    library->model.preview = 2;
    library->model.still = 2;
    library->model.res[0] = {64, 48};
    library->model.res[1] = {32, 24};
    VxUCamera camera(library->device());
    QCOMPARE(camera.openDevice(), 0);
    nelva::test::EventLog log(camera);
    QSignalSpy captured(&camera, &VxCamera::imageCaptured);
    // The preview's resolution: the next frame.
    library->calls.clear();
    // Preview and still have the same resolution here, so the request just waits: the flag is set
    // and the library is not asked.
    camera.onCaptureImageClicked();
    QVERIFY(camera.snapPending);
    QVERIFY(library->callsOf({QStringLiteral("Snap")}).isEmpty());
    library->frames << FakeCameraLibrary::Frame{64, 48, {1, 2, 3}};
    // The event makes the camera fetch the frame queued above and take it through the frame
    // services, where the pending snap picks it up.
    camera.onEventCome(4, 0);
    QCOMPARE(captured.count(), 1);
    QCOMPARE(captured.at(0).at(0).value<QImage>().pixelColor(10, 10), QColor(1, 2, 3));
    // Another resolution: the library is asked for a still; its failure
    // drops the request.
    camera.currentParams[eParamSnapRes].val = 1;
    // The library refuses the still. The flag has to be cleared, or the next preview frame would
    // be passed off as the picture asked for; the user hears of it through the error event.
    library->results[QStringLiteral("Snap")] = nelva::test::kFailure;
    camera.onCaptureImageClicked();
    QCOMPARE(library->callsOf({QStringLiteral("Snap")}), QStringList{QStringLiteral("Snap 1")});
    QVERIFY(!camera.snapPending);
    QCOMPARE(log.events, (nelva::test::Events{{eEvtError, 4}}));
    // Trigger mode: the frame on show, at once.
    camera.captureMode = 1;
    camera.onCaptureImageClicked();
    QCOMPARE(captured.count(), 2);
    QCOMPARE(captured.at(1).at(0).value<QImage>().size(), QSize(64, 48));
    camera.closeDevice();
  }

  void theRecordButtonStartsAndStopsAtTheLibrarysSize() {
    FrameContext context;
    QTemporaryDir folder;
    context.generatedNames << folder.filePath(QStringLiteral("usb.mp4"));
    library->model.preview = 1;
    library->model.res[0] = {64, 48};
    // The size the library reports is the one the recording is opened with; it has to match the
    // frames queued below.
    library->width = 64;
    library->height = 48;
    VxUCamera camera(library->device());
    QCOMPARE(camera.openDevice(), 0);
    nelva::test::EventLog log(camera);
    QSignalSpy started(&camera, &VxCamera::startedRecVideo);
    QSignalSpy stopped(&camera, &VxCamera::stopedRecVideo);
    camera.onRecordVideoClicked();
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 0);
    for (int i = 0; i < 3; ++i) {
      library->frames << FakeCameraLibrary::Frame{64, 48, {static_cast<uint8_t>(i * 50), 0, 0}};
      camera.onEventCome(4, 0);
    }
    // The same button stops a running recording. After that the file is closed, and it can be
    // probed for its three frames.
    camera.onRecordVideoClicked();
    QCOMPARE(stopped.count(), 1);
    // Two repaint requests are all the events that two clicks and three frames give.
    QCOMPARE(log.events, (nelva::test::Events{{eEvtRepaint, 0}, {eEvtRepaint, 0}}));
    camera.closeDevice();
    QCOMPARE(zenam::test::ProbeVideo(folder.filePath("usb.mp4").toStdString()).frames, 3);
  }

  // --- Processing ------------------------------------------------------------

  void stitchingReportsReachTheViewWhileCurrentAndProcessing() {
    FrameContext context;
    context.calibration = 1234.0;
    FrameCamera camera(320, 240);
    camera.texture(1);
    QSignalSpy events(&camera, &VxCamera::sendEvent);
    camera.doProcess(eAdvStitch);
    QVERIFY(camera.isProcessing());
    QVERIFY(camera.vxProcessor);
    QCOMPARE(context.tabs.size(), 1);
    QCOMPARE(context.tabs.at(0).title, QStringLiteral("Stitch"));
    // The tab is opened at twice the frame's width and height, and with the calibration of the
    // context.
    QCOMPARE(context.tabs.at(0).width, 640);
    QCOMPARE(context.tabs.at(0).height, 480);
    QCOMPARE(context.tabs.at(0).resolution, 1234.0);
    auto* view = qobject_cast<VxStitchView*>(context.view);
    QVERIFY(view);
    QVERIFY(view->isProcessing());
    QCOMPARE(view->paintWidget()->processor(), camera.vxProcessor);
    // Starting a run sends one event, about the automatic exposure, with the value 0.
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).value<eEvent>(), eEvtAutoExposure);
    QCOMPARE(events.at(0).at(1).toInt(), 0);

    camera.doImageProcess(camera.frameBuffer, 320, 240, 8);
    QTRY_VERIFY_WITH_TIMEOUT(view->paintWidget()->isStitching(), 30000);
    // Another tab current: reports go nowhere.
    nelva::test::TestView other;
    // The engine goes on while another tab is in front. Its reports must then be dropped and not
    // drawn into the view behind.
    context.view = &other;
    const QRect seen = view->paintWidget()->currentFrame();
    int canvas = 0;
    // The report is valid in all other respects, with a canvas address and the number of the
    // current run, so the tab in front is the one reason to drop it.
    emit camera.showStitchImage(&canvas, 2560, 1920, 320, 240, 77, 55, 1, 0.5f, 1, 0,
                                camera.currentRun());
    QCOMPARE(view->paintWidget()->currentFrame(), seen);

    // The same request again stops the run; the dark field goes with it.
    QCOMPARE(camera.initDfc(3), false);
    // The request stops the run although its tab is not the current one; the view must still learn
    // of the end, and no new tab is opened.
    camera.doProcess(eAdvStitch);
    QVERIFY(!camera.isProcessing());
    QVERIFY(!camera.vxProcessor);
    QVERIFY(!camera.dfc);
    QCOMPARE(context.endProcessingCalls, 1);
    QVERIFY(!view->isProcessing());
    QCOMPARE(events.last().at(0).value<eEvent>(), eEvtDfcInvalid);
    QCOMPARE(context.tabs.size(), 1);
  }

  // Closed or between two resolutions, a camera has no frame size to run at.
  void aCameraWithoutFramesStartsNothing() {
    FrameContext context;
    FrameCamera camera(320, 240);
    auto* buffer = camera.frameBuffer;
    // Without a buffer the camera has no frames. Both modes must return before a tab is opened, or
    // an empty one would be left behind.
    camera.frameBuffer = nullptr;
    camera.doProcess(eAdvStitch);
    camera.doProcess(eAdvEdf);
    QVERIFY(!camera.isProcessing());
    QVERIFY(context.tabs.isEmpty());
    camera.frameBuffer = buffer;
  }

  void noViewStartsNoEngine() {
    FrameContext context;
    // The main window refuses to open a result view. No engine may be started then, as nothing
    // would show its results or stop it, and no event is sent either.
    context.noViews = true;
    FrameCamera camera(320, 240);
    QSignalSpy events(&camera, &VxCamera::sendEvent);
    camera.doProcess(eAdvStitch);
    camera.doProcess(eAdvEdf);
    QVERIFY(!camera.isProcessing());
    QVERIFY(context.tabs.isEmpty());
    QCOMPARE(events.count(), 0);
  }

  void depthOfFieldResultsOfAnotherLayoutAreIgnored() {
    FrameContext context;
    FrameCamera camera(64, 48);
    camera.texture(3);
    camera.doProcess(eAdvEdf);
    QVERIFY(camera.edfPro);
    auto* view = qobject_cast<VxEdfView*>(context.view);
    QVERIFY(view);
    QCOMPARE(context.tabs.at(0).title, QStringLiteral("EDF"));
    QCOMPARE(context.tabs.at(0).width, 64);
    // A late result of a larger frame (an earlier run) is not copied.
    std::vector<uint8_t> large(static_cast<size_t>(388) * 200);
    const int run = camera.currentRun();
    emit camera.showEdfImage(0, large.data(), 388, 129, 200, 16, run);
    // A row of 64 pixels is 192 bytes, so here only the stride of 196 is wrong. In the next line
    // the layout is right and only the run number is old.
    emit camera.showEdfImage(0, large.data(), 196, 64, 48, 16, run);  // another stride
    emit camera.showEdfImage(0, large.data(), 192, 64, 48, 16, run - 1);  // an earlier run
    // The grey a view shows before its first result. Finding it unchanged means none of the three
    // reports was copied.
    QImage grey(64, 48, QImage::Format_RGB888);
    grey.fill(QColor(171, 171, 171));
    QCOMPARE(view->getCurImage(), grey);
    camera.doImageProcess(camera.frameBuffer, 64, 48, 8);
    QTRY_VERIFY_WITH_TIMEOUT(view->getCurImage() != grey, 30000);
    QCOMPARE(view->getCurImage().size(), QSize(64, 48));
    camera.stopProcess();
    QVERIFY(!camera.edfPro);
    // The result buffer goes with the engine, so a later run can't show a picture left over from
    // this one.
    QVERIFY(!camera.edfResult);
  }

  void anEngineFailureShowsOneBoxForTheRun() {
    FrameContext context;
    FrameCamera camera(320, 240);
    camera.doProcess(eAdvStitch);
    QVERIFY(camera.isProcessing());
    // Has to be there before the failure is sent: the box is modal, and the emit below returns
    // only after it is closed.
    ModalAnswers answers;
    // While the box is up the run's next failure and report arrive.
    answers.act([&camera](QDialog& box) {
      // Arrives in the box's own event loop. The run must already count as ended, or this would
      // open a second box over the first.
      emit camera.doStitchEvent(2, camera.currentRun());
      int canvas = 0;
      emit camera.showStitchImage(&canvas, 1, 1, 1, 1, 0, 0, 1, 1.0f, 1, 0, camera.currentRun());
      auto* messageBox = qobject_cast<VxMessageBox*>(&box);
      QVERIFY(messageBox && messageBox->button(0x80));
      messageBox->button(0x80)->click();
    });
    emit camera.doStitchEvent(1, camera.currentRun());
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().at(0).text, QStringLiteral("Stitching failed"));
    QCOMPARE(answers.boxes().at(0).codes, QList<unsigned>{0x80});
    QCOMPARE(context.resets, QList<bool>{true});
    QVERIFY(!camera.isProcessing());
    // The report sent while the box was up must not have reached the view.
    QVERIFY(!qobject_cast<VxStitchView*>(context.views.at(0).get())->paintWidget()->isStitching());
    // Later events of the ended run change nothing.
    emit camera.doStitchEvent(1, camera.currentRun());
    QCOMPARE(answers.boxes().size(), 1);
  }

  // Lack of memory, also for an enlargement, ends the run with one box of
  // the engine's kind; a stitch keeps the panorama made so far.
  void aLackOfMemoryEndsTheRunKeepingItsWork() {
    for (eAdvMode mode : {eAdvStitch, eAdvEdf}) {
      FrameContext context;
      FrameCamera camera(320, 240);
      camera.texture(3);
      camera.doProcess(mode);
      camera.doImageProcess(camera.frameBuffer, 320, 240, 8);
      // Exactly one of these is set, and it decides below which engine's signals are used.
      auto* stitch = qobject_cast<VxStitchView*>(context.view);
      auto* edf = qobject_cast<VxEdfView*>(context.view);
      QImage grey(320, 240, QImage::Format_RGB888);
      grey.fill(QColor(171, 171, 171));
      // The run has to have one frame worked in before the failure comes, otherwise there would be
      // nothing to keep.
      if (stitch)
        QTRY_VERIFY_WITH_TIMEOUT(stitch->paintWidget()->isStitching(), 30000);
      else
        QTRY_VERIFY_WITH_TIMEOUT(edf->getCurImage() != grey, 30000);
      ModalAnswers answers;
      answers.pressButton(0x80);
      if (stitch)
        emit camera.doStitchEvent(IMAGEPRO_STITCH_NO_MEMORY, camera.currentRun());
      else
        emit camera.doEdfEvent(IMAGEPRO_EDF_OUT_OF_MEMORY, camera.currentRun());
      QCOMPARE(answers.boxes().size(), 1);
      QCOMPARE(answers.boxes().at(0).text, stitch ? QStringLiteral("Stitching failed")
                                                  : QStringLiteral("Processing failed"));
      QCOMPARE(context.resets, QList<bool>{true});
      QVERIFY(!camera.isProcessing());
      QVERIFY(!context.view->isProcessing());
      // The work is still being completed after the box is closed, so the picture is read only
      // when the view is done with it.
      QVERIFY(QTest::qWaitFor([&] { return !context.view->isFinishing(); }, 60000));
      // The one frame registered is the panorama, with its texture.
      const QImage kept = context.view->getCurImage();
      QCOMPARE(kept.size(), QSize(320, 240));
      QVERIFY(kept != grey);
      // Two pairs of points are compared and one that differs is enough: a picture of a single
      // colour fails, while a chance match in one pair does not.
      QVERIFY(kept.pixelColor(10, 10) != kept.pixelColor(200, 100) ||
              kept.pixelColor(50, 30) != kept.pixelColor(300, 230));
    }
  }

  // The bar's other button during a run only stops that run.
  void anotherModeDuringARunStopsItAndStartsNothing() {
    FrameContext context;
    FrameCamera camera(64, 48);
    camera.doProcess(eAdvEdf);
    QVERIFY(camera.edfPro);
    // Needs a second press to start the stitching: this one ends the depth-of-field run, and the
    // count of tabs stays at 1.
    camera.doProcess(eAdvStitch);
    QVERIFY(!camera.isProcessing());
    QVERIFY(!camera.vxProcessor);
    QCOMPARE(context.tabs.size(), 1);
    QCOMPARE(context.endProcessingCalls, 1);
  }

  // Reports and events still queued from an earlier run reach nothing of
  // the run after it; the current run's report without a canvas ends it.
  void reportsOfAnEarlierRunAreDropped() {
    FrameContext context;
    FrameCamera camera(320, 240);
    camera.doProcess(eAdvStitch);
    const int first = camera.currentRun();
    // Stopping and starting gives the camera a new run number. Signals carry the number they were
    // made for, and that is how late ones are recognised.
    camera.stopProcess();
    camera.doProcess(eAdvStitch);
    QVERIFY(camera.currentRun() != first);
    auto* view = qobject_cast<VxStitchView*>(context.view);
    QVERIFY(view);
    ModalAnswers answers;
    int canvas = 0;
    // Each of the four would leave its own mark if it were taken for the current run: a stitching
    // view, an enlarging notice, a box, and the end of the run. The checks below look for them one
    // by one.
    emit camera.showStitchImage(&canvas, 2560, 1920, 320, 240, 77, 55, 1, 0.5f, 1, 0, first);
    emit camera.doStitchEvent(IMAGEPRO_STITCH_EXPANDING, first);
    emit camera.doStitchEvent(IMAGEPRO_STITCH_FAILED, first);
    emit camera.showStitchImage(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, first);
    QVERIFY(!view->paintWidget()->isStitching());
    QVERIFY(!view->paintWidget()->isExpanding());
    QVERIFY(answers.boxes().isEmpty());
    QVERIFY(camera.isProcessing());
    // The same report as before, now with the current number. No canvas means the engine has
    // nothing to show, and the run ends without a box.
    emit camera.showStitchImage(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, camera.currentRun());
    QVERIFY(!camera.isProcessing());
    QVERIFY(!view->isProcessing());
  }

  void theEnlargingNoticeFollowsEvents() {
    FrameContext context;
    FrameCamera camera(320, 240);
    camera.doProcess(eAdvStitch);
    auto* view = qobject_cast<VxStitchView*>(context.view);
    const int run = camera.currentRun();
    // Event 3 puts the notice up and event 5 takes it down. Event 7 in between must leave it
    // alone, and so must a 5 that carries the number of an earlier run.
    emit camera.doStitchEvent(3, run);
    QVERIFY(view->paintWidget()->isExpanding());
    emit camera.doStitchEvent(7, run);
    QVERIFY(view->paintWidget()->isExpanding());
    emit camera.doStitchEvent(5, run - 1);  // an earlier run's
    QVERIFY(view->paintWidget()->isExpanding());
    emit camera.doStitchEvent(5, run);
    QVERIFY(!view->paintWidget()->isExpanding());
    camera.stopProcess();
  }

  // Ending the run (the same request again, as Ctrl+T does) returns while
  // the engine still blends: the view finishes the panorama off the GUI
  // thread and then holds the engine's whole crop at full size, here the
  // one frame as it was blended.
  void endingARunReturnsWhileItsPanoramaIsFinished() {
    FrameContext context;
    FrameCamera camera(320, 240);
    std::unique_ptr<BlendGate> blending;
    QVERIFY(startWithABlendHeld(camera, blending));
    auto* view = qobject_cast<VxStitchView*>(context.view);
    QVERIFY(view);

    // Set up before the run is ended, so that the signal can't be missed.
    QSignalSpy ready(view, &VxView::resultReady);
    camera.doProcess(eAdvStitch);
    // If ending the run had waited for the blend, the gate would have let it through after kHold
    // and counted it here.
    QCOMPARE(blending->leftUnopened(), 0);  // the end did not wait for the blend
    QVERIFY(!camera.isProcessing());
    QVERIFY(!view->isProcessing());
    // Still true, because the gate is closed: the panorama can't be complete before the blend is
    // let go.
    QVERIFY(view->isFinishing());
    QCOMPARE(context.endProcessingCalls, 1);
    blending->open();
    QVERIFY(QTest::qWaitFor([&] { return !view->isFinishing(); }, 60000));
    QCOMPARE(ready.count(), 1);
    // A single frame has nothing to be blended with, so the panorama must equal it pixel for
    // pixel. Its canvas is 320 x 240, the crop, and not the size the tab was opened with.
    QCOMPARE(view->getCurImage(),
             VxCamera::createImage(camera.frameBuffer, 320, 240, QImage::Format_RGB888));
    QCOMPARE(view->getCanvasSize(), QSize(320, 240));
  }

  // A new run starts at once while the last one's panorama is being
  // finished: its tab is the one processing and gets the frames, and the
  // finished panorama goes to the tab it belongs to.
  void aNewRunStartsWhileTheLastIsFinished() {
    FrameContext context;
    FrameCamera camera(320, 240);
    std::unique_ptr<BlendGate> blending;
    QVERIFY(startWithABlendHeld(camera, blending));
    auto* first = qobject_cast<VxStitchView*>(context.view);
    QVERIFY(first);
    // The first of these calls ends the run whose blend is held, the second starts the next one.
    camera.doProcess(eAdvStitch);
    camera.doProcess(eAdvStitch);

    auto* second = qobject_cast<VxStitchView*>(context.view);
    QVERIFY(second && second != first);
    QVERIFY(camera.isProcessing());
    QCOMPARE(context.processingView(), second);
    QVERIFY(first->isFinishing());
    // The gate sits on the first run's canvas alone, so this frame is blended although the other
    // still waits.
    camera.doImageProcess(camera.frameBuffer, 320, 240, 8);
    QTRY_VERIFY_WITH_TIMEOUT(second->paintWidget()->isStitching(), 60000);
    QVERIFY(!first->paintWidget()->isStitching());
    blending->open();
    QVERIFY(QTest::qWaitFor([&] { return !first->isFinishing(); }, 60000));
    QCOMPARE(first->getCurImage().size(), QSize(320, 240));
    QVERIFY(second->isProcessing());
    // A view that is still processing has no finished picture yet; it gets one after its own run
    // is stopped.
    QVERIFY(second->getCurImage().isNull());
    camera.stopProcess();
    QVERIFY(QTest::qWaitFor([&] { return !second->isFinishing(); }, 60000));
    QCOMPARE(second->getCurImage().size(), QSize(320, 240));
  }

  // A result tab closed mid-run asks the dock, once, to stop the run; the
  // dock's answer ends the engine.
  void closingTheTabMidRunAsksForTheStop() {
    // The spy below is given the signal as a string and looks its argument type up by name, so the
    // enum has to be registered first.
    qRegisterMetaType<eViewType>();
    FrameContext context;
    for (eAdvMode mode : {eAdvStitch, eAdvEdf}) {
      FrameCamera camera(320, 240);
      camera.texture(5);
      camera.doProcess(mode);
      auto* view = qobject_cast<VxProView*>(context.view);
      QVERIFY(view);
      QSignalSpy closed(view, SIGNAL(close(eViewType)));
      // As the dock answers: the camera's run stops, with the view still
      // processing, so that the stop ends the view's run too.
      bool wasProcessing = false;
      // Runs inside closeView. The state of the view is noted before the stop, as afterwards it
      // would be false in either case.
      connect(view, QOverload<eViewType>::of(&VxView::close), this, [&] {
        wasProcessing = view->isProcessing();
        camera.stopProcess();
      });
      camera.doImageProcess(camera.frameBuffer, 320, 240, 8);
      // The context serves both modes, so the ends are compared with the count from before the tab
      // is closed.
      const int ends = context.endProcessingCalls;
      QVERIFY(view->closeView(false));
      QCOMPARE(closed.count(), 1);
      QCOMPARE(closed.at(0).at(0).value<eViewType>(), eResultView);
      QVERIFY(wasProcessing);
      QVERIFY(!camera.isProcessing());
      QVERIFY(!view->isProcessing());
      QCOMPARE(context.endProcessingCalls, ends + 1);
      // The run is over by now, so closing again must not ask the dock a second time.
      view->closeView(false);
      QCOMPARE(closed.count(), 1);
    }
  }

  void aCameraDeletedWhileProcessingHearsNoMore() {
    FrameContext context;
    for (eAdvMode mode : {eAdvStitch, eAdvEdf}) {
      // Made with new so that it can be deleted in the middle of a run, with five frames handed
      // over and the engine possibly still at work on them.
      auto* camera = new FrameCamera(320, 240);
      camera->texture(4);
      camera->doProcess(mode);
      for (int i = 0; i < 5; ++i) camera->doImageProcess(camera->frameBuffer, 320, 240, 8);
      delete camera;
      // Whatever was queued for it is dropped with it.
      QTest::qWait(200);
    }
  }

 private:
  // Loaded once and kept for the life of the test object, because the table of each new library
  // points to functions in it.
  QLibrary zenam;
  std::unique_ptr<FakeCameraLibrary> library;
  MapLoader texts;
};

NELVA_TEST_MAIN(VxCameraFramesTest)
#include "test_vxcamera_frames.moc"
