// The stitching result view and its paint widget against a real engine:
// reports, the region of the canvas shown while stitching, tracking and
// scrolling, painting the live frame, and the panorama at the end,
// finished off the GUI thread.
#include <QScrollBar>
#include <QSignalSpy>
#include <QUndoStack>
#include <chrono>
#include <thread>
#include <vector>

#include "blend_gate.h"
#include "livestitch/stitchending.h"
#include "livestitch/vxblend.h"
#include "livestitch/vxprocessor.h"
#include "measure/vxmeasuremanager.h"
#include "nelva_test.h"
#include "shell/maploader.h"
#include "view_test_support.h"
#include "views/vxstitchview.h"
#include "views/vxstitchwidget.h"

namespace {

using nelva::test::FakeAppContext;
using zecam::test::BlendGate;

// A held blend waits at most this long: a GUI call that waited for it
// shows as a blend that went on unopened.
constexpr auto kHold = BlendGate::kLongHold;

void noReport(void*, void*, int, int, int, int, int, int, int, int, eImageproStitchQuality, float,
              int, int) {}
void noEvent(void*, eImageproStitchEvent) {}

// An engine of `frame` sized frames (64 x 48 unless given) on a canvas of
// `w` x `h`, started and given no frame: its registration thread has made
// the canvas, which answers getData, or has given up on it.
std::unique_ptr<CVxProcessor> engine(long w = 512, long h = 384, QSize frame = QSize(64, 48)) {
  auto started = std::make_unique<CVxProcessor>(frame.width(), frame.height(), w, h, 0, &noReport,
                                                &noEvent, nullptr, IMAGEPRO_RGB24);
  started->startProcess();
  const auto patience = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!started->canvas() && started->running() && std::chrono::steady_clock::now() < patience)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return started;
}

// A frame the way the camera delivers it: 24-bit pixels of one grey,
// rows padded to 4 bytes.
std::vector<uchar> greyFrame(int w, int h, uchar level) {
  return std::vector<uchar>(size_t((w * 3 + 3) & ~3) * size_t(h), level);
}

// A widget of 400 x 300 on the 512 x 384 canvas of an engine.
struct StitchingWidget {
  StitchingWidget() {
    widget.resize(400, 300);
    widget.installProcessor(processor.get());
    widget.setInitSize(512, 384);
  }
  FakeAppContext context;
  std::unique_ptr<CVxProcessor> processor = engine();
  VxStitchWidget widget;
};

int countPixels(const QImage& image, const std::function<bool(QColor)>& match) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += match(image.pixelColor(x, y));
  return n;
}

}  // namespace

class TestVxStitchView : public QObject {
  Q_OBJECT

 private slots:
  void aResizedCanvasIsAnnounced() {
    StitchingWidget stitching;
    VxStitchWidget& widget = stitching.widget;
    QSignalSpy sized(&widget, &VxStitchWidget::canvasSizeChanged);
    int canvas = 0;
    widget.present(&canvas, 512, 384, 64, 48, 10, 10, 1, 0, 1, 0);
    QCOMPARE(sized.count(), 0);
    widget.present(&canvas, 512, 384, 64, 48, 10, 10, 1, 0, 1, 1);  // bsize: the same size
    QCOMPARE(sized.count(), 1);
    widget.present(&canvas, 640, 384, 64, 48, 10, 10, 1, 0, 1, 0);
    QCOMPARE(sized.count(), 2);
    QCOMPARE(widget.imageSize(), QSize(640, 384));
    // Without an engine or canvas pointer a report changes nothing.
    widget.installProcessor(nullptr);
    widget.present(&canvas, 700, 500, 64, 48, 10, 10, 1, 0, 1, 1);
    QCOMPARE(sized.count(), 2);
  }

  void aFrameAtTheOriginRefreshesNoRegion() {
    StitchingWidget stitching;
    VxStitchWidget& widget = stitching.widget;
    int canvas = 0;
    widget.present(&canvas, 512, 384, 64, 48, 0, 0, 1, 0, 1, 0);
    QVERIFY(widget.isStitching());
    QVERIFY(!widget.roiRect().isValid());
    QVERIFY(widget.roiImage().isNull());
    widget.present(&canvas, 512, 384, 64, 48, 2, 0, 1, 0, 1, 0);
    QVERIFY(widget.roiRect().isValid());
    QCOMPARE(widget.roiImage().size(), QSize(400, 300));
  }

  void theRegionFollowsTheFrameOrTheOffset_data() {
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("track");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QRect>("frame");  // posX, posY, curW, curH
    QTest::addColumn<QRect>("region");
    QTest::addColumn<QPoint>("scroll");  // horizontal, vertical; (99, 99): none
    // Widget 400 x 300.
    QTest::newRow("tracking: the frame in the middle")
        << QSize(2560, 1920) << 1.0 << true << QPoint() << QRect(1000, 800, 320, 240)
        << QRect(960, 770, 400, 300) << QPoint(-12, -4);
    QTest::newRow("wider but lower than the canvas")
        << QSize(300, 1000) << 1.0 << true << QPoint() << QRect(0, 900, 100, 100)
        << QRect(0, 700, 300, 300) << QPoint(0, 35);
    QTest::newRow("a start before the canvas is clamped")
        << QSize(2560, 1920) << 1.0 << true << QPoint() << QRect(0, 2, 64, 48)
        << QRect(0, 0, 400, 300) << QPoint(-108, -81);
    QTest::newRow("free: the offset at scale 2")
        << QSize(2560, 1920) << 2.0 << false << QPoint(100, -50) << QRect(1000, 800, 320, 240)
        << QRect(1280, 835, 200, 150) << QPoint(99, 99);
  }
  void theRegionFollowsTheFrameOrTheOffset() {
    QFETCH(QSize, canvas);
    QFETCH(double, scale);
    QFETCH(bool, track);
    QFETCH(QPoint, offset);
    QFETCH(QRect, frame);
    QFETCH(QRect, region);
    QFETCH(QPoint, scroll);
    FakeAppContext context;
    VxStitchWidget widget;
    widget.resize(400, 300);
    widget.setInitSize(canvas.width(), canvas.height());
    widget.setScale(scale);
    widget.setTrack(track);
    widget.setXOffset(offset.x());
    widget.setYOffset(offset.y());
    QSignalSpy horizontal(&widget, &VxStitchWidget::changeHorScrollValue);
    QSignalSpy vertical(&widget, &VxStitchWidget::changeVerScrollValue);
    widget.calcRoiRect(frame.x(), frame.y(), frame.width(), frame.height());
    QCOMPARE(widget.roiRect(), region);
    if (scroll == QPoint(99, 99)) {
      QCOMPARE(horizontal.count(), 0);
      QCOMPARE(widget.getOffsetPt(), offset);
    } else {
      QCOMPARE(horizontal.count(), 1);
      QCOMPARE(horizontal.at(0).at(0).toInt(), scroll.x());
      QCOMPARE(vertical.at(0).at(0).toInt(), scroll.y());
    }
  }

  void withoutTrackingTheRegionWaitsForAChange() {
    FakeAppContext context;
    auto processor = engine();
    VxStitchView view;
    VxStitchWidget* widget = view.paintWidget();
    widget->resize(400, 300);
    widget->installProcessor(processor.get());
    view.setInitSize(512, 384);
    int canvas = 0;
    widget->present(&canvas, 512, 384, 64, 48, 100, 100, 1, 0, 1, 0);
    QVERIFY(!widget->roiImage().isNull());
    widget->setTrack(false);
    widget->present(&canvas, 512, 384, 64, 48, 10, 10, 1, 0, 0, 0);  // the toggle is a change
    const qint64 kept = widget->roiImage().cacheKey();
    widget->present(&canvas, 512, 384, 64, 48, 20, 20, 1, 0, 0, 0);
    widget->present(&canvas, 512, 384, 64, 48, 30, 30, 1, 0, 0, 0);
    QCOMPARE(widget->roiImage().cacheKey(), kept);
    // A zoom: the next report reads the region again, the whole canvas now.
    view.setScale(0.5);
    QCOMPARE(widget->roiImage().cacheKey(), kept);
    widget->present(&canvas, 512, 384, 64, 48, 30, 30, 1, 0, 0, 0);
    QVERIFY(widget->roiImage().cacheKey() != kept);
    QCOMPARE(widget->roiRect(), QRect(0, 0, 512, 384));
    QCOMPARE(widget->roiImage().size(), QSize(256, 192));
    // A scroll, likewise.
    const qint64 zoomed = widget->roiImage().cacheKey();
    view.setOffsetX(40);
    widget->present(&canvas, 512, 384, 64, 48, 30, 30, 1, 0, 0, 0);
    QVERIFY(widget->roiImage().cacheKey() != zoomed);
  }

  void aRefusedReadKeepsTheRegionImage() {
    FakeAppContext context;
    auto processor = engine(256, 192);  // smaller than the view's canvas
    VxStitchWidget widget;
    widget.resize(200, 150);
    widget.installProcessor(processor.get());
    int canvas = 0;
    widget.present(&canvas, 256, 192, 64, 48, 10, 10, 1, 0, 1, 0);
    const QImage before = widget.roiImage();
    QVERIFY(!before.isNull());
    // The view believes the canvas grew; the engine refuses the region.
    widget.present(&canvas, 1024, 768, 64, 48, 600, 500, 1, 0, 1, 0);
    QVERIFY(widget.roiRect().right() > 256);
    QCOMPARE(widget.roiImage().cacheKey(), before.cacheKey());
  }

  void theFrameBarAndNoticeArePainted() {
    StitchingWidget stitching;
    VxStitchWidget& widget = stitching.widget;
    int canvas = 0;
    const auto render = [&](int quality, float sharpness) {
      widget.present(&canvas, 512, 384, 100, 80, 200, 150, quality, sharpness, 1, 0);
      std::vector<uchar> frame = greyFrame(100, 80, 128);
      widget.present(frame.data(), 100, 80);
      return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // The live frame is centred on its place relative to the region's centre.
    render(1, 0);
    const QRect region = widget.roiRect();
    const QPoint topLeft((400 - 1) / 2 + 250 - (region.left() + region.right()) / 2 - 50,
                         (300 - 1) / 2 + 190 - (region.top() + region.bottom()) / 2 - 40);
    const auto near = [](QColor c, QColor want) {
      return qAbs(c.red() - want.red()) < 8 && qAbs(c.green() - want.green()) < 8 &&
             qAbs(c.blue() - want.blue()) < 8;
    };
    struct Case {
      int quality;
      QColor colour;
    };
    for (const Case& c : {Case{2, QColor(255, 255, 0)}, Case{3, QColor(255, 0, 0)},
                          Case{1, QColor(0, 255, 0)}, Case{0, QColor(0, 255, 0)}}) {
      const QImage shot = render(c.quality, 0);
      QVERIFY2(near(shot.pixelColor(topLeft.x() + 50, topLeft.y() - 4), c.colour),
               qPrintable(QString::number(c.quality)));
      QCOMPARE(widget.frameColour(), c.colour);
    }
    // Sharpness 0.5: trunc(104 x 0.5) = 52 pixels of the bar are filled.
    QImage shot = render(1, 0.5f);
    const int barRow = topLeft.y() - 24;
    const int left = topLeft.x() - 2;
    QVERIFY(near(shot.pixelColor(left + 10, barRow), QColor(98, 98, 98)));
    QVERIFY(near(shot.pixelColor(left + 48, barRow), QColor(98, 98, 98)));
    QVERIFY(!near(shot.pixelColor(left + 56, barRow), QColor(98, 98, 98)));
    shot = render(1, 0.01f);
    QCOMPARE(widget.sharpness(), 0.0f);
    QVERIFY(!near(shot.pixelColor(left + 10, barRow), QColor(98, 98, 98)));
    // The enlargement notice: red text inside the frame, gone after event 5.
    MapLoader texts;
    texts.insert(QStringLiteral("ids_stitchexpand"), QStringLiteral("Enlarging"), false);
    const QRect live(topLeft, QSize(100, 80));
    const auto red = [](QColor c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
    widget.setExpanding(true);
    shot = render(1, 0);
    QVERIFY(countPixels(shot.copy(live), red) > 0);
    widget.setExpanding(false);
    shot = render(1, 0);
    QCOMPARE(countPixels(shot.copy(live), red), 0);
  }

  void aDoubleClickTogglesTracking() {
    FakeAppContext context;
    VxStitchView view;
    view.resize(500, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    VxStitchWidget* widget = view.paintWidget();
    QVERIFY(widget->isTracking());
    auto* horizontal = view.findChildren<QScrollBar*>().value(0);
    QVERIFY(horizontal);
    QVERIFY(!horizontal->isEnabled());
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QVERIFY(!widget->isTracking());
    QVERIFY(horizontal->isEnabled());
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QVERIFY(widget->isTracking());
    QVERIFY(!horizontal->isEnabled());

    // A double click on a shape opens its properties, and is only that.
    view.setInitSize(400, 300);
    VxMeasureManager* manager = view.getMManager();
    manager->setMeasureMode(eModeLine);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(20, 50));
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(120, 50));
    manager->setMeasureMode(eModeSelect);
    QCOMPARE(manager->getShapeListRef().size(), 1);
    int asked = 0;
    VxMeasureManager::Dialogs dialogs;
    dialogs.editProperties = [&asked](QWidget*, tagShapeItem*) {
      ++asked;
      return false;
    };
    VxMeasureManager::setDialogs(dialogs);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(70, 50));
    VxMeasureManager::setDialogs({});
    QCOMPARE(asked, 1);
    QVERIFY(widget->isTracking());
    QVERIFY(!horizontal->isEnabled());
  }

  // Ending a run hands its engine to the view, which finishes it off the
  // GUI thread: the calls return while a blend is in progress, the view
  // shows that it is finishing and has nothing to save or measure yet, and
  // the panorama, the frame as it was blended, comes once the blend is
  // done.
  void theEndOfARunIsFinishedOffTheGuiThread() {
    FakeAppContext context;
    MapLoader texts;
    texts.insert(QStringLiteral("ids_stitchfinish"), QStringLiteral("Finishing"), false);
    VxStitchView view;
    view.resize(400, 300);
    auto run = engine(640, 480, QSize(320, 240));
    QVERIFY(run->canvas());
    BlendGate blending(*run->canvas(), kHold);
    view.setProcessing(true);
    view.setInitSize(640, 480);
    view.installProcessor(run.get());
    std::vector<uchar> frame = greyFrame(320, 240, 200);
    run->pushBack(frame.data(), 320, 240, 8, 0);
    QVERIFY(blending.awaitEntered(1, kHold));

    QSignalSpy ready(&view, &VxView::resultReady);
    view.finishPanorama(std::move(run));
    view.setProcessing(false);
    QCOMPARE(blending.leftUnopened(), 0);  // nothing above waited for the blend
    QVERIFY(view.isFinishing());
    QVERIFY(view.getCurImage().isNull());
    QVERIFY(!view.closeView(true));  // nothing to save yet: the tab stays
    VxMeasureManager* manager = view.getMManager();
    manager->setMeasureMode(eModeLine);
    QTest::mouseClick(view.paintWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 50));
    QTest::mouseClick(view.paintWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(120, 50));
    manager->setMeasureMode(eModeSelect);
    QVERIFY(manager->getShapeListRef().isEmpty());
    // The notice: white text on a dark box in the middle.
    const auto dark = [](QColor c) { return c.value() < 100; };
    const auto white = [](QColor c) { return c.value() > 240 && c.saturation() < 20; };
    const QImage finishing = view.paintWidget()->grab().toImage();
    QVERIFY(countPixels(finishing, dark) > 1000);
    QVERIFY(countPixels(finishing, white) > 20);

    blending.open();
    QVERIFY(QTest::qWaitFor([&] { return !view.isFinishing(); }, 60000));
    QCOMPARE(ready.count(), 1);
    const QImage panorama = view.getCurImage();
    QCOMPARE(panorama.size(), QSize(320, 240));
    QCOMPARE(countPixels(panorama, [](QColor c) { return c != QColor(200, 200, 200); }), 0);
    QCOMPARE(view.getCanvasSize(), QSize(320, 240));
    QCOMPARE(countPixels(view.paintWidget()->grab().toImage(), dark), 0);
  }

  // A view closed while its panorama is being finished goes at once and
  // gives the ending up: the blend in progress completes, nothing more
  // is done, and the ending's thread ends with the engine freed.
  void aViewClosedWhileFinishingGivesTheEndingUp() {
    FakeAppContext context;
    auto view = std::make_unique<VxStitchView>();
    auto run = engine(640, 480, QSize(320, 240));
    QVERIFY(run->canvas());
    BlendGate blending(*run->canvas(), kHold);
    view->setProcessing(true);
    view->installProcessor(run.get());
    std::vector<uchar> frame = greyFrame(320, 240, 200);
    run->pushBack(frame.data(), 320, 240, 8, 0);
    QVERIFY(blending.awaitEntered(1, kHold));
    view->finishPanorama(std::move(run));
    view->setProcessing(false);
    QVERIFY(StitchEnding::underWay() > 0);
    view.reset();
    QCOMPARE(blending.leftUnopened(), 0);  // the close did not wait for the blend
    blending.open();
    StitchEnding::waitForAll();
    QCOMPARE(StitchEnding::underWay(), 0);
    QCOMPARE(blending.leftUnopened(), 0);
    // Nothing reaches the gone view: the events queued for it went with it.
    QCoreApplication::processEvents();
  }

  // A run that covered nothing (its engine could not make its canvas)
  // leaves the panorama of the run before.
  void aZeroWidthCropKeepsTheImage() {
    FakeAppContext context;
    VxStitchView view;
    view.resize(300, 200);
    view.setInitSize(512, 384);
    const auto end = [&view](std::unique_ptr<CVxProcessor> run) {
      view.setProcessing(true);
      view.installProcessor(run.get());
      view.finishPanorama(std::move(run));
      view.setProcessing(false);
      return QTest::qWaitFor([&] { return !view.isFinishing(); }, 60000);
    };
    // A first run leaves its panorama: its start rectangle, 64 x 48.
    QVERIFY(end(engine()));
    const QImage before = view.getCurImage();
    QCOMPARE(before.size(), QSize(64, 48));
    // An engine that could not make its canvas covers nothing: its crop is
    // empty, and the panorama stays.
    CVxProcessor::failCanvasAllocationAfterForTesting(0);
    auto canvasless = engine();
    CVxProcessor::failCanvasAllocationAfterForTesting(-1);
    int x = -1, y = -1, w = -1, h = -1;
    canvasless->getCropParams(x, y, w, h);
    QCOMPARE(w, 0);
    QVERIFY(end(std::move(canvasless)));
    QCOMPARE(view.getCurImage().cacheKey(), before.cacheKey());
    QCOMPARE(view.getCanvasSize(), QSize(64, 48));
    QVERIFY(!view.paintWidget()->processor());
    QVERIFY(!view.paintWidget()->isTracking());
  }

  void theFrameSizeIsAQuarterWhileProcessing() {
    FakeAppContext context;
    VxStitchView view;
    view.setInitSize(2560, 1922);
    QCOMPARE(view.getFrameSize(), QSize(2560, 1922));
    view.VxProView::setProcessing(true);
    QCOMPARE(view.getFrameSize(), QSize(640, 481));  // 480.5 rounds up
  }
};

NELVA_TEST_MAIN(TestVxStitchView)
#include "test_vxstitchview.moc"
