// The live, still and processing views: what each forwards, when a still
// view offers saving, where it saves without a dialog, and closing tabs
// with and without saving, a cancelled save included.
#include <QSignalSpy>
#include <QUndoStack>

#include "camera/vxauxrect.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "save_test_support.h"
#include "shell/maploader.h"
#include "view_test_support.h"
#include "views/vxpresentview.h"
#include "views/vxproview.h"
#include "views/vxwidget.h"

// Qt Test cases that drive the views through their public calls and check return values, signals
// and written files. Each test builds its own context before its views, so the context outlives
// them, and queues dialog answers before the call that opens the dialog. Saving runs on after the
// call returns: the tests wait for saveEnded before they look at the outcome. Shapes are added
// straight to the measure manager, without mouse events.
Q_DECLARE_METATYPE(eViewType)

namespace {

using nelva::test::FakeAppContext;
using nelva::test::ModalAnswers;
using nelva::test::saveAndWait;

QImage whiteImage(int w = 40, int h = 30) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(Qt::white);
  return image;
}

// The endpoints are set before the shape is handed over, so the manager receives a finished line.
// Adding it makes undo available and counts as unsaved work.
void drawLine(VxMeasureManager* manager) {
  VxShape* shape = VxShapeFactory::createShape(eArbLine);
  shape->setPt(0, QPointF(1, 1));
  shape->setPt(1, QPointF(20, 20));
  manager->addShape(shape);
}

}  // namespace

class TestVxPresentView : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // getCanvResInfo builds its string from these two texts; the exact strings compared further
    // down depend on them.
    texts_.insert("ids_res", "Resolution", false);
    texts_.insert("IDD_CALIBRATE.pm", "px/m", false);
  }

  void aCaptureOffersSavingUntilSavedThenOnlyWithNewShapes() {
    FakeAppContext context;
    QTemporaryDir folder;
    VxImageView view(true);
    view.present(whiteImage());
    QVERIFY(view.saveEnabled());
    QVERIFY(saveAndWait(view, folder.filePath("a.png"), true));
    QVERIFY(!view.saveEnabled());
    QCOMPARE(view.filePath(), folder.filePath("a.png"));
    // The pixels are already on disk, so the new shape alone turns saving back on.
    drawLine(view.getMManager());
    QVERIFY(view.saveEnabled());
  }

  void aSupportedFileIsSavedWithoutADialog() {
    FakeAppContext context;
    ModalAnswers answers;
    QTemporaryDir folder;
    VxImageView opened(false);
    opened.present(whiteImage());
    QVERIFY(!opened.saveEnabled());
    opened.setFilePath(folder.filePath("x.jpg"));
    QSignalSpy ended(&opened, &VxView::saveEnded);
    // Saving works here although saveEnabled is false. True means the save has started, not that
    // the file exists, hence the wait for saveEnded.
    QVERIFY(opened.saveImage(false, false));
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).toString(), QStringLiteral("x.jpg"));
    QVERIFY(answers.fileRequests().isEmpty());
    QVERIFY(QFile::exists(folder.filePath("x.jpg")));
    // bmp is not offered: the dialog asks (and is cancelled here).
    opened.setFilePath(folder.filePath("x.bmp"));
    answers.answerFile(QString());
    QVERIFY(!opened.saveImage(false, false));
    // The jpg save made no request, so this one belongs to the bmp.
    QCOMPARE(answers.fileRequests().size(), 1);
  }

  void closingAStillView() {
    FakeAppContext context;
    ModalAnswers answers;
    QTemporaryDir folder;
    VxImageView view(true);
    view.present(whiteImage());
    // Without saving, the view agrees to close at once and asks nothing; its image stays, so the
    // same view serves the steps below.
    QVERIFY(view.closeView(false));
    QVERIFY(answers.fileRequests().isEmpty());
    // A cancelled save keeps the tab and the unsaved image.
    answers.answerFile(QString());
    QVERIFY(!view.closeView(true));
    QVERIFY(!view.isSaving());
    QVERIFY(view.saveEnabled());
    // A save that starts: the view closes once it was written.
    answers.answerFile(folder.filePath("c.png"), "*.png");
    QSignalSpy ended(&view, &VxView::saveEnded);
    // False again, as after the cancelled dialog, but now it means "not yet": isSaving tells the
    // two apart.
    QVERIFY(!view.closeView(true));
    QVERIFY(view.isSaving());
    QTRY_COMPARE(ended.count(), 1);
    QVERIFY(ended.at(0).at(1).toBool());
    QVERIFY(!view.isSaving());
    QVERIFY(QFile::exists(folder.filePath("c.png")));
    QVERIFY(!view.saveEnabled());
  }

  void aProcessingViewLeavesProcessingBeforeSaving() {
    FakeAppContext context;
    ModalAnswers answers;
    VxProView view;
    view.setProcessing(true);
    QVERIFY(view.saveEnabled());
    answers.answerFile(QString());
    QVERIFY(!view.closeView(true));  // nothing was written
    // Processing has ended even though the save was cancelled, while the result still counts as
    // unsaved.
    QVERIFY(!view.isProcessing());
    QVERIFY(view.saveEnabled());
    QCOMPARE(view.type(), eResultView);
    QCOMPARE(view.getCanvasSize(), QSize(-1, -1));
    QCOMPARE(view.getMManager(), nullptr);
    view.present(nullptr, 10, 10);  // nothing
  }

  void framesReachOnlyTheLiveView() {
    FakeAppContext context;
    std::vector<uchar> frame(12 * 4, 200);  // 4 x 4 pixels, rows of 12
    VxImageView still(true);
    still.setInitSize(4, 4);
    still.present(frame.data(), 4, 4);
    // 171 is the grey that setInitSize fills in; had the frame been taken, this would read 200.
    QCOMPARE(still.getCurImage().pixel(0, 0), qRgb(171, 171, 171));
    VxVideoView live;
    live.setInitSize(4, 4);
    live.present(frame.data(), 4, 4);
    // The last pixel shows that the whole frame arrived. The live view's getCurImage is null, so
    // the paint widget is asked instead.
    QCOMPARE(live.paintWidget()->getImageValue(3, 3), qRgb(200, 200, 200));
    QVERIFY(live.quickSaveEnabled());
    QVERIFY(!live.saveEnabled());
    QVERIFY(live.getCurImage().isNull());
  }

  void theLiveViewClosesTheCamera() {
    // The spy can record the enum argument only if its type is registered before the signal is
    // emitted.
    qRegisterMetaType<eViewType>();
    FakeAppContext context;
    VxVideoView live;
    QSignalSpy closed(&live, SIGNAL(close(eViewType)));
    QVERIFY(live.closeView(true));
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).value<eViewType>(), eLiveView);
  }

  void theLiveViewRelaysItsRegions() {
    FakeAppContext context;
    VxVideoView live;
    live.setInitSize(400, 300);
    live.setAuxRect(eAuxRectWhiteBalance, QRect(10, 20, 50, 60));
    QCOMPARE(live.paintWidget()->auxRect(eAuxRectWhiteBalance)->getAuxRect(),
             QRect(10, 20, 50, 60));
    live.hideAuxRect(eAuxRectWhiteBalance, false);
    QVERIFY(!live.paintWidget()->auxRect(eAuxRectWhiteBalance)->hidden_);
    QSignalSpy relayed(&live, &VxVideoView::auxRectChangedFini);
    // Emitted by hand in place of a finished drag; the view must pass it on exactly once.
    emit live.paintWidget()->auxRectChangedFini(QRect(1, 2, 3, 4), eAuxRectExposure);
    QCOMPARE(relayed.count(), 1);
  }

  void measurementAndResolutionOfAStillView() {
    FakeAppContext context;
    VxImageView view(false);
    QVERIFY(view.supportMeasure());
    view.setFilePath("/a/b.fits");
    QVERIFY(!view.supportMeasure());
    // Only the last suffix counts, so .fits in the middle of a name does not rule out measuring.
    view.setFilePath("/a/b.fits.png");
    QVERIFY(view.supportMeasure());
    QCOMPARE(view.getCanvResInfo(), QStringLiteral("Resolution: NA px/m"));
    view.getMManager()->setResolution(1234.567);
    QCOMPARE(view.getCanvResInfo(), QStringLiteral("Resolution: 1234.57 px/m"));
  }

  void theViewsForwardToTheirWidget() {
    FakeAppContext context;
    VxImageView view(true);
    view.setInitSize(101, 51);
    QCOMPARE(view.getCanvasSize(), QSize(101, 51));
    // The centre is (size - 1) / 2: 101 x 51 gives (50, 25). Offsets are added to it, so 3 and -2
    // lead to (53, 23) below.
    QCOMPARE(view.getCenter2Image(), QPointF(50, 25));
    view.setOffsetX(3);
    view.setOffsetY(-2);
    QCOMPARE(view.getOffsetPt(), QPoint(3, -2));
    QCOMPARE(view.getCenter2Image(), QPointF(53, 23));
    view.setScale(0.25);
    QCOMPARE(view.getScale(), 0.25);
    view.setWatermark("mark");
    QCOMPARE(view.getWatermark(), QStringLiteral("mark"));
    QSignalSpy undo(&view, &VxView::canUndoChanged);
    drawLine(view.getMManager());
    QCOMPARE(undo.count(), 1);
  }

 private:
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxPresentView)
#include "test_vxpresentview.moc"
