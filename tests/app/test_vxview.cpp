// The view base: its layout and neutral defaults, zoom steps, fitting, the
// scroll bars, and the quick and dialog saves with their questions.
#include <errno.h>

#include <QImageReader>
#include <QScrollBar>
#include <QSignalSpy>
#include <optional>

#include "modal_answers.h"
#include "nelva_test.h"
#include "save_test_support.h"
#include "shell/maploader.h"
#include "view_test_support.h"

using nelva::test::FakeAppContext;
using nelva::test::ModalAnswers;
using nelva::test::TestView;

namespace {

// Only the folder part of NELVA_PATH is kept, because texts_.init() takes a folder. NELVA_PATH has
// to be a string literal from the build, since QStringLiteral accepts nothing else.
QString buildFolder() { return QFileInfo(QStringLiteral(NELVA_PATH)).path(); }

// Only what the base requires.
class BareView : public VxView {
 public:
  // With just these two overrides in place, whatever theBaseAnswersNeutrally() reads is the base's
  // own answer and not one of TestView's.
  eViewType type() const override { return eLiveView; }
  void present(void*, int, int) override {}
};

// A view whose writes succeed or fail as told, without a file: each ends
// as the event loop turns, as a write on the saver's thread does.
class StubWriteView : public TestView {
 public:
  // The result handed to every write of this view. The tests leave it as constructed, and they
  // expect the save to end with a name, so the default counts as a success.
  WriteResult writeResult;

 protected:
  // Takes the place of the real write, so tests can use paths such as /x.png or /data/m31.fits
  // without touching the disk. It doesn't call TestView::write(), yet the tests still find
  // view.writes filled, so the recording doesn't depend on this override.
  void write(ImageSaveJob job, std::function<void(const ImageSaveOutcome&)> ended) override {
    ImageSaveOutcome outcome;
    outcome.path = job.path;
    outcome.result = writeResult;
    // Calling ended() directly would finish the save inside saveImage(), an order the real saver
    // doesn't have. The lambda holds copies because job and outcome are gone when it runs, and
    // with this as context the call is dropped if the view is destroyed first.
    QMetaObject::invokeMethod(
        this, [ended, outcome] { ended(outcome); }, Qt::QueuedConnection);
  }
};

// The name a save through the view ends with, once it has ended: empty
// when it wrote nothing or none was started.
QString savedName(VxView& view, bool quick, bool withLayer) {
  // The spy is in place before the save starts, so that an end reported early is counted as well.
  QSignalSpy ended(&view, &VxView::saveEnded);
  // False means that no save was started, as after a cancelled dialog. No signal would follow, and
  // waiting for one would use up the whole timeout.
  if (!view.saveImage(quick, withLayer)) return QString();
  // qWaitFor() runs the event loop, which the queued end of a write needs in order to arrive.
  // After 120000 ms the text below is returned; it matches no expected name, so the caller's
  // comparison fails with a readable reason.
  if (!QTest::qWaitFor([&ended] { return !ended.isEmpty(); }, 120000))
    return QStringLiteral("(the save did not end)");
  // saveEnded carries the name first and the success flag second. A failed write also ends with
  // the signal, so the flag decides whether the name counts.
  return ended.at(0).at(1).toBool() ? ended.at(0).at(0).toString() : QString();
}

// A non-null picture gives the real writers something to encode. The fill is needed because QImage
// leaves the pixels of a new image uninitialised.
QImage smallImage() {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  return image;
}

// The save dialog's list of types, in the English texts.
const QString kSaveTypes = QStringLiteral(
    "PNG image (*.png);;JPEG image (*.jpg *.jpeg);;TIFF image (*.tif *.tiff);;"
    "FITS image (*.fits);;All supported images (*.png *.jpg *.jpeg *.tif *.tiff *.fits)");

}  // namespace

// Qt Test runs each private slot as a test and calls it once per row when a slot with the same
// name plus _data exists. Every test builds its own view and, where saves are involved, its own
// context and answers, so texts_ and g_ml are the state that passes from one test to the next.
class TestVxView : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the other slots. The save tests compare dialog entries and messages with the
  // English texts, and the zoom tests read g_zoom and g_zoomcnt, so both have to be ready here.
  void initTestCase() {
    texts_.init("en", buildFolder());
    nelva::test::useZoomTable();
  }

  void theBarsStartHiddenBesideThePaintWidget() {
    TestView view;
    // isHidden() is asked instead of isVisible(), because in a view that has not been shown
    // isVisible() is false for each child and would prove nothing.
    QVERIFY(view.vBar()->isHidden());
    QVERIFY(view.hBar()->isHidden());
    QVERIFY(view.vBar()->hasTracking());
    QVERIFY(view.hBar()->hasTracking());
    // Equal minimum and maximum fix the bar's thickness at 14 pixels, so the layout can't stretch
    // or squeeze it.
    QCOMPARE(view.vBar()->minimumWidth(), 14);
    QCOMPARE(view.vBar()->maximumWidth(), 14);
    QCOMPARE(view.hBar()->minimumHeight(), 14);
    QCOMPARE(view.hBar()->maximumHeight(), 14);
    QVERIFY(view.vBar()->styleSheet().startsWith("QScrollBar::handle:vertical{"));
    QVERIFY(view.hBar()->styleSheet().startsWith("QScrollBar::handle:horizontal{"));
    QVERIFY(!view.isFitted());
    QVERIFY(!view.isProcessing());
    // The paint widget stands left of the vertical bar, the horizontal bar
    // below both; a canvas larger than the widget shows both at the resize.
    view.canvasSize = QSize(4000, 3000);
    // widgetSize is the size the view reports for its calculations, while resize() below changes
    // the real window. Both are set here, so the reported size agrees with the window.
    view.widgetSize = QSize(400, 300);
    view.resize(400, 300);
    view.show();
    // The geometry checks need a finished layout, and the bars appear with the resize event that
    // showing the view delivers.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.vBar()->isVisible());
    QVERIFY(view.hBar()->isVisible());
    // QRect::right() is left + width - 1, so the strict comparison also holds for widgets that
    // touch: one at 0 with a width of 386 has right() 385, and its neighbour begins at 386.
    QVERIFY(view.paintWidget->geometry().right() < view.vBar()->geometry().left());
    QVERIFY(view.hBar()->geometry().top() > view.paintWidget->geometry().bottom());
    // The horizontal bar ends before the vertical bar's column and leaves the corner free.
    QVERIFY(view.hBar()->geometry().right() < view.vBar()->geometry().left());
  }

  void theBaseAnswersNeutrally() {
    BareView view;
    QCOMPARE(view.getMManager(), nullptr);
    QCOMPARE(view.getCenter2Image(), QPointF(0, 0));
    QCOMPARE(view.getCanvResInfo(), QString());
    QCOMPARE(view.getCanvSizeInfo(), QString());
    QVERIFY(!view.saveEnabled());
    QVERIFY(!view.quickSaveEnabled());
    QCOMPARE(view.getScale(), 1.0);
    QVERIFY(view.getCurImage().isNull());
    QVERIFY(view.supportMeasure());
    QVERIFY(view.closeView(true));
    QVERIFY(view.closeView(false));
    QCOMPARE(view.getWatermark(), QString());
    // QSize(-1, -1) is Qt's invalid size, the value of a default QSize, and it keeps "no size
    // known" apart from a real size of zero.
    QCOMPARE(view.getWidgetSize(), QSize(-1, -1));
    QCOMPARE(view.getCanvasSize(), QSize(-1, -1));
    QCOMPARE(view.getFrameSize(), QSize(-1, -1));
    // Nothing to write: a save fails and leaves no file.
    QVERIFY(!nelva::test::saveAndWait(view, "/tmp/never.png", true));
    QVERIFY(!QFileInfo::exists("/tmp/never.png"));
    QCOMPARE(view.getOffsetPt(), QPoint(0, 0));
    view.setProcessing(true);
    QVERIFY(view.isProcessing());
    // Nothing to fit.
    QSignalSpy fitted(&view, &VxView::scaleIndexChanged);
    // The frame size is invalid here, so fitWindow() has to leave without a signal and without
    // marking the view as fitted.
    view.fitWindow();
    QCOMPARE(fitted.count(), 0);
    QVERIFY(!view.isFitted());
  }

  void theCloseSignalAndQWidgetCloseBothRemain() {
    // The view lives on the heap and is deleted by hand at the end, because the checks after
    // close() still read it.
    auto* view = new BareView;
    QList<eViewType> closed;
    // The name close stands for a signal with an eViewType and for QWidget::close(), so qOverload
    // has to pick the signal. Without it the address would be ambiguous.
    connect(view, qOverload<eViewType>(&VxView::close), this,
            [&closed](eViewType type) { closed << type; });
    emit view->close(eResultView);
    QCOMPARE(closed, QList<eViewType>{eResultView});
    view->show();
    // Without an argument the call reaches QWidget::close(), which returns true when the close
    // event is accepted. The signal of the same name must not hide it.
    QVERIFY(view->close());
    QVERIFY(view->isHidden());
    delete view;
  }

  void scaleIndex_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("index");
    QTest::newRow("100 %") << 1.0 << 8;
    // The scale is turned into a whole percent by cutting the fraction: 0.339 gives 33.9 and then
    // 33, which is step 4.
    QTest::newRow("33.9 % truncates to 33") << 0.339 << 4;
    QTest::newRow("40 % is no step: 100 %") << 0.4 << 8;
    QTest::newRow("10 %") << 0.1 << 0;
    QTest::newRow("15 %") << 0.15 << 1;
    QTest::newRow("67 %") << 0.67 << 6;
    QTest::newRow("400 %") << 4.0 << 12;
    // A scale beyond the last step isn't limited to index 12. Like 40 %, it matches no step and
    // falls back to index 8, the 100 % step.
    QTest::newRow("500 %") << 5.0 << 8;
  }
  void scaleIndex() {
    QFETCH(double, scale);
    QFETCH(int, index);
    TestView view;
    view.scale = scale;
    QCOMPARE(view.getScaleIndex(), index);
  }

  void everyStepAppliedFindsItsOwnIndex() {
    TestView view;
    // updateScale() stores percent / 100 and getScaleIndex() multiplies it again and truncates. A
    // product a hair below the whole number would lose one percent and miss its step, so each
    // table entry is taken through the round trip.
    for (int i = 0; i < g_zoomcnt; ++i) {
      view.updateScale(g_zoom[i]);
      QCOMPARE(view.getScaleIndex(), i);
    }
  }

  void fit_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<int>("index");
    // The ratio is the smaller of the two sides' widget * 100 / frame. Here the width gives 250
    // and the height 208, and fitting never enlarges, so the result stays at 100 %.
    QTest::newRow("640x480 in 1600x1000: ratio 208, at most 100 %")
        << QSize(640, 480) << QSize(1600, 1000) << 8;
    // The width gives 500 * 100 / 640 = 78.1 and the height 400 * 100 / 480 = 83.3. The smaller
    // one counts, and 75 is the largest step below it.
    QTest::newRow("640x480 in 500x400: ratio 78.1, 75 %") << QSize(640, 480) << QSize(500, 400) << 7;
    QTest::newRow("20000 in 1000: ratio 5, below every step")
        << QSize(20000, 20000) << QSize(1000, 1000) << 0;
    // The step has to be strictly below the ratio, so an exact match takes the next smaller one:
    // 100 gives 75 %, and 50 gives 33 % in the next row.
    QTest::newRow("ratio exactly 100: 75 %") << QSize(1000, 800) << QSize(1000, 800) << 7;
    QTest::newRow("ratio exactly 50: 33 %") << QSize(2000, 1600) << QSize(1000, 800) << 4;
    // No step lies below a ratio of 10, so the search ends at the first step although it isn't
    // strictly smaller.
    QTest::newRow("ratio exactly 10: the first step") << QSize(10000, 8000) << QSize(1000, 800) << 0;
    // The width gives 310 * 100 / 2000 = 15.5. The fraction must be kept: cut to 15, the strict
    // comparison would reject the 15 % step and choose index 0.
    QTest::newRow("ratio 15.5: 15 %") << QSize(2000, 1000) << QSize(310, 1000) << 1;
    // The width would allow 300 and the height only 60, so the height decides.
    QTest::newRow("the narrower side decides") << QSize(1000, 1000) << QSize(3000, 600) << 5;
  }
  void fit() {
    QFETCH(QSize, frame);
    QFETCH(QSize, widget);
    QFETCH(int, index);
    TestView view;
    // No frameSize is set, so the size that gets fitted follows from canvasSize.
    // fittingUsesTheFrameSize() covers the case where the two differ.
    view.canvasSize = frame;
    view.widgetSize = widget;
    QSignalSpy chosen(&view, &VxView::scaleIndexChanged);
    view.fitWindow();
    QVERIFY(view.isFitted());
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), index);
    // One entry shows that the fit applied its scale once and didn't pass through other steps. The
    // table holds percents, the view a fraction, hence the division.
    QCOMPARE(view.appliedScales, QList<double>{g_zoom[index] / 100.0});
  }

  void fittingUsesTheFrameSize() {
    TestView view;
    // The two sizes lead to different steps: the canvas would give a ratio of 12.5 and so 10 %,
    // while the frame gives 125 and so 100 %.
    view.canvasSize = QSize(8000, 8000);
    view.frameSize = QSize(800, 800);
    view.widgetSize = QSize(1000, 1000);
    view.fitWindow();
    QCOMPARE(view.scale, 1.0);
  }

  void aFrameWithAZeroSideIsNotFitted_data() {
    QTest::addColumn<QSize>("frame");
    // The fit divides by the frame's sides, so a zero in either one has to be caught before a
    // ratio is formed.
    QTest::newRow("no width") << QSize(0, 480);
    QTest::newRow("no height") << QSize(640, 0);
    QTest::newRow("no size") << QSize(-1, -1);
  }
  void aFrameWithAZeroSideIsNotFitted() {
    QFETCH(QSize, frame);
    TestView view;
    // A fit gives at most 1.0, so a scale still at 2.0 afterwards proves that nothing was applied.
    view.scale = 2.0;
    view.canvasSize = frame;
    view.widgetSize = QSize(1000, 800);
    QSignalSpy chosen(&view, &VxView::scaleIndexChanged);
    view.fitWindow();
    QCOMPARE(chosen.count(), 0);
    QCOMPARE(view.scale, 2.0);
    QVERIFY(!view.isFitted());
  }

  void updateScaleIgnoresZeroAndNegativePercents() {
    TestView view;
    view.updateScale(0);
    view.updateScale(-50);
    QVERIFY(view.appliedScales.isEmpty());
    view.updateScale(150);
    QCOMPARE(view.appliedScales, QList<double>{1.5});
  }

  void theBarsReachHalfTheExcessInStepsOfTen() {
    TestView view;
    view.canvasSize = QSize(4000, 3000);
    view.widgetSize = QSize(1000, 800);
    view.updateScale(50);  // visible 2000 x 1600
    QVERIFY(!view.hBar()->isHidden());
    QVERIFY(!view.vBar()->isHidden());
    // The excess is 4000 - 2000 = 2000 across and 3000 - 1600 = 1400 down. Half of it lies on each
    // side of the centre, and one bar step is ten image pixels, which gives 100 and 70.
    QCOMPARE(view.hBar()->minimum(), -100);
    QCOMPARE(view.hBar()->maximum(), 100);
    QCOMPARE(view.vBar()->minimum(), -70);
    QCOMPARE(view.vBar()->maximum(), 70);
    // Moving a bar writes the offset back in image pixels, ten times the bar's value: 37 becomes
    // 370.
    view.hBar()->setValue(37);
    QCOMPARE(view.offset.x(), 370);
    view.vBar()->setValue(-12);
    QCOMPARE(view.offset.y(), -120);
    // The bars follow the offsets at the next update.
    view.offset = QPoint(415, -375);
    // updateScrollBar() takes the scale as a fraction, unlike updateScale(), which takes a
    // percent. The offsets 415 and -375 become 41.5 and -37.5 bar steps and are then rounded.
    view.updateScrollBar(0.5);
    QCOMPARE(view.hBar()->value(), 42);
    QCOMPARE(view.vBar()->value(), -38);  // halves away from zero
  }

  void anOddExcessTruncatesTowardZero() {
    TestView view;
    view.canvasSize = QSize(1039, 500);
    view.widgetSize = QSize(1000, 500);
    view.updateScrollBar(1.0);  // excess 39: 39 / 20 = 1
    QCOMPARE(view.hBar()->minimum(), -1);
    QCOMPARE(view.hBar()->maximum(), 1);
    // The canvas is exactly as high as the visible part, and an excess of zero needs no bar.
    QVERIFY(view.vBar()->isHidden());
  }

  void anImageNarrowerThanTheWidgetLosesItsBarAndOffset() {
    TestView view;
    view.canvasSize = QSize(4000, 3000);
    view.widgetSize = QSize(1000, 800);
    view.updateScale(50);
    view.hBar()->setValue(37);
    view.vBar()->setValue(20);
    // The width now fits with room to spare and the height fits exactly. Both bars have to go, and
    // the offsets of 370 and 200 set above must return to zero, or the image would stay shifted
    // with no bar to bring it back.
    view.canvasSize = QSize(1500, 1600);  // visible 2000 x 1600
    view.updateScrollBar(0.5);
    QVERIFY(view.hBar()->isHidden());
    QVERIFY(view.vBar()->isHidden());
    QCOMPARE(view.offset, QPoint(0, 0));
  }

  void aResizeUpdatesTheBarsForAPositiveScale() {
    TestView view;
    view.canvasSize = QSize(4000, 3000);
    view.widgetSize = QSize(1000, 800);
    // The visible part is the widget size divided by the scale, so a resize at scale 0 must leave
    // the bars alone.
    view.scale = 0.0;
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.hBar()->isHidden());
    view.scale = 0.5;
    // The size differs from the first one, because Qt sends a resize event only for a real change.
    view.resize(320, 220);
    QCoreApplication::processEvents();
    QVERIFY(!view.hBar()->isHidden());
    // The maximum comes from the reported widgetSize of 1000 and not from the window's 320 pixels:
    // (4000 - 1000 / 0.5) / 20 = 100.
    QCOMPARE(view.hBar()->maximum(), 100);
  }

  void widthAndCanvasTexts() {
    TestView view;
    view.canvasSize = QSize(4000, 3000);
    view.widgetSize = QSize(1000, 800);
    view.scale = 0.5;
    QCOMPARE(view.getWidth2Image(), 2000.0);
    // 1000 / 0.2 would show 5000 image pixels, more than the canvas has, so the width is limited
    // to 4000.
    view.scale = 0.2;
    QCOMPARE(view.getWidth2Image(), 4000.0);
    QCOMPARE(view.getCanvSizeInfo(), QStringLiteral("4000 x 3000"));
    view.canvasSize = QSize(0, 5);
    QCOMPARE(view.getCanvSizeInfo(), QString());
  }

  // Quick saves.

  void aQuickSaveWithoutAGeneratedNameWritesNothing() {
    FakeAppContext context;
    ModalAnswers answers;
    TestView view;
    view.image = smallImage();
    QCOMPARE(savedName(view, true, true), QString());
    // The name was asked for exactly once. The context has none to give, and the empty name ends
    // the save before anything is written.
    QCOMPARE(context.nameRequests, QList<bool>{false});
    QVERIFY(view.writes.isEmpty());
    QVERIFY(answers.boxes().isEmpty());
  }

  void aQuickSaveReturnsTheFullName() {
    FakeAppContext context;
    QTemporaryDir folder;
    const QString name = folder.filePath("q1.png");
    context.generatedNames << name;
    TestView view;
    view.image = smallImage();
    // A quick save reports the whole path, while a dialog save reports the bare file name.
    QCOMPARE(savedName(view, true, false), name);
    QCOMPARE(view.writes, (QList<QPair<QString, bool>>{{name, false}}));
    QVERIFY(QFileInfo(name).isFile());
    QCOMPARE(context.workDir, QStringLiteral("/work/dir"));  // quick saves leave it
  }

  void aQuickSaveThatWritesNothingReturnsNoName() {
    FakeAppContext context;
    ModalAnswers answers;
    // The folder doesn't exist, so the write starts and fails. This covers the failure after a
    // name was generated, unlike the test with no name at all.
    context.generatedNames << "/nonexistent-folder/q1.png";
    TestView view;
    view.image = smallImage();
    QCOMPARE(savedName(view, true, true), QString());
    QVERIFY(answers.boxes().isEmpty());  // this path reports nothing
  }

  // Dialog saves.

  void aCancelledDialogKeepsTheFilterItChose() {
    FakeAppContext context;
    ModalAnswers answers;
    // An empty name stands for the cancelled dialog. The filter is still handed back, and its
    // first pattern is what the context remembers.
    answers.answerFile(QString(), "TIFF image (*.tif *.tiff)");
    TestView view;
    QCOMPARE(savedName(view, false, true), QString());
    QCOMPARE(context.imageFilter, QStringLiteral("*.tif"));
    QCOMPARE(answers.fileRequests().size(), 1);
    const VxModal::FileRequest& request = answers.fileRequests().at(0);
    QCOMPARE(request.kind, VxModal::FileRequest::SaveFile);
    QCOMPARE(request.parent, &view);
    QCOMPARE(request.caption, QString());
    QCOMPARE(request.directory, QStringLiteral("/work/dir"));
    QCOMPARE(request.filter, kSaveTypes);
    QCOMPARE(request.selectedFilter, QStringLiteral("JPEG image (*.jpg *.jpeg)"));  // as asked
    QCOMPARE(request.options, QFileDialog::Options());
    QVERIFY(view.writes.isEmpty());
  }

  // The settings keep a pattern, or the whole entry of "all supported"
  // images as earlier versions kept it.
  void aDialogStartsFromTheRememberedFilter_data() {
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("entry");
    QTest::newRow("png") << "*.png"
                         << "PNG image (*.png)";
    QTest::newRow("second tiff pattern") << "*.tiff"
                                         << "TIFF image (*.tif *.tiff)";
    QTest::newRow("all supported")
        << "All supported images (*.png *.jpg *.jpeg *.tif *.tiff *.fits)"
        << "All supported images (*.png *.jpg *.jpeg *.tif *.tiff *.fits)";
    // A remembered pattern that no entry contains can't be preselected, so the dialog falls back
    // to the first entry.
    QTest::newRow("a type that was typed") << "*.bmp"
                                           << "PNG image (*.png)";
  }
  void aDialogStartsFromTheRememberedFilter() {
    QFETCH(QString, remembered);
    QFETCH(QString, entry);
    FakeAppContext context;
    context.imageFilter = remembered;
    ModalAnswers answers;
    QString seen;
    // The preselected entry is copied while the dialog is being asked. The empty return value
    // cancels it, so no save starts and savedName() comes back at once.
    VxModal::setFileAnswer([&seen](VxModal::FileRequest& request) {
      seen = request.selectedFilter;
      return QString();
    });
    TestView view;
    savedName(view, false, true);
    QCOMPARE(seen, entry);
  }

  void aSupportedNameIsSavedAndItsFolderRemembered() {
    FakeAppContext context;
    ModalAnswers answers;
    QTemporaryDir folder;
    answers.answerFile(folder.filePath("x.png"), "*.png");
    TestView view;
    view.image = smallImage();
    // The dialog save reports the name without its folder; the folder goes to workDir for the next
    // dialog.
    QCOMPARE(savedName(view, false, true), QStringLiteral("x.png"));
    QCOMPARE(context.workDir, folder.path());
    QCOMPARE(context.imageFilter, QStringLiteral("*.png"));
    QCOMPARE(view.writes, (QList<QPair<QString, bool>>{{folder.filePath("x.png"), true}}));
    QVERIFY(answers.boxes().isEmpty());
  }

  void aNameAtTheRootIsReturnedWholeAndTheFolderKept() {
    FakeAppContext context;
    ModalAnswers answers;
    answers.answerFile("/x.png");
    // The stub is needed because a real write would try to create a file in the root folder.
    StubWriteView view;
    QCOMPARE(savedName(view, false, false), QStringLiteral("/x.png"));
    QCOMPARE(context.workDir, QStringLiteral("/work/dir"));
  }

  // A type outside the list that a writer takes is written as typed,
  // without a question: nothing is lost (a view with shapes asks about
  // them, test_measure_window).
  void aTypeAWriterTakesIsWrittenAsTyped() {
    FakeAppContext context;
    ModalAnswers answers;
    QTemporaryDir folder;
    const QString path = folder.filePath("b.bmp");
    answers.answerFile(path, "*.png");
    TestView view;
    view.image = smallImage();
    QCOMPARE(savedName(view, false, true), QStringLiteral("b.bmp"));
    QVERIFY(answers.boxes().isEmpty());
    // The typed type is remembered although no entry lists it. The next dialog then starts at PNG,
    // as the row "a type that was typed" shows.
    QCOMPARE(context.imageFilter, QStringLiteral("*.bmp"));
    // The reader has to recognise the file's contents, so a PNG written under the name b.bmp would
    // not answer bmp.
    QCOMPARE(QImageReader(path).format(), QByteArray("bmp"));
  }

  // A type no writer takes: the question says so and offers only what can
  // work, choosing again or cancelling (going on could only fail).
  void aTypeNoWriterTakesAsksForAnother() {
    FakeAppContext context;
    ModalAnswers answers;
    QTemporaryDir folder;
    answers.answerFile(folder.filePath("b.gif"), "*.png");
    // At this question 0x40 cancels and 0x20 goes back to the dialog, as the next tests show; the
    // default button is the one that chooses again.
    answers.pressButton(0x40);
    TestView view;
    view.image = smallImage();
    QCOMPARE(savedName(view, false, true), QString());
    QCOMPARE(answers.boxes().size(), 1);
    const ModalAnswers::ShownBox& box = answers.boxes().at(0);
    QCOMPARE(box.text, texts_.value("IDD_SFT.com") +
                           "<p>  JPEG(*.jpg;*.jpeg)<p>  PNG(*.png)<p>  TIFF(*.tif;*.tiff)"
                           "<p>  FITS(*.fits)");
    QCOMPARE(box.codes, (QList<unsigned>{0x40, 0x20}));
    QCOMPARE(box.defaultShown, 0x20u);
    QVERIFY(view.writes.isEmpty());
    QVERIFY(nelva::test::entriesOf(folder.path()).isEmpty());
  }

  // FITS is written (by the FITS writer): no question about its type.
  void aFitsNameIsSavedWithoutAQuestion() {
    FakeAppContext context;
    ModalAnswers answers;
    answers.answerFile("/data/m31.fits", "FITS image (*.fits)");
    StubWriteView view;
    QCOMPARE(savedName(view, false, true), QStringLiteral("m31.fits"));
    // value(0) gives an empty pair when nothing was written, so a missing write fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(view.writes.value(0).first, QStringLiteral("/data/m31.fits"));
    QVERIFY(answers.boxes().isEmpty());
    QCOMPARE(context.imageFilter, QStringLiteral("*.fits"));
  }

  void reselectAsksAgainFromTheRememberedFilter() {
    FakeAppContext context;
    ModalAnswers answers;
    QTemporaryDir folder;
    // The answers are used up in order: the first dialog gets a type that can't be written, the
    // question sends the user back, and the second dialog gets a name that works.
    answers.answerFile(folder.filePath("a.gif"));
    answers.pressButton(0x20);
    answers.answerFile(folder.filePath("a.png"));
    TestView view;
    view.image = smallImage();
    QCOMPARE(savedName(view, false, true), QStringLiteral("a.png"));
    QCOMPARE(answers.fileRequests().size(), 2);
    // The refused name left the remembered filter alone, so the second dialog starts at JPEG just
    // as the first one did.
    QCOMPARE(answers.fileRequests().at(1).selectedFilter,
             QStringLiteral("JPEG image (*.jpg *.jpeg)"));
    QVERIFY(!QFileInfo::exists(folder.filePath("a.gif")));
    QVERIFY(QFileInfo(folder.filePath("a.png")).isFile());
  }

  void cancelOrCloseAtTheQuestionSavesNothing_data() {
    QTest::addColumn<bool>("close");
    QTest::newRow("cancel") << false;
    QTest::newRow("close button") << true;
  }
  void cancelOrCloseAtTheQuestionSavesNothing() {
    QFETCH(bool, close);
    FakeAppContext context;
    ModalAnswers answers;
    answers.answerFile("/data/a.gif");
    if (close) {
      answers.closeWindow();
    } else {
      answers.pressButton(0x40);
    }
    StubWriteView view;
    QCOMPARE(savedName(view, false, true), QString());
    QVERIFY(view.writes.isEmpty());
    QCOMPARE(context.imageFilter, QStringLiteral("*.jpg"));
  }

  // A name typed without an extension takes the chosen type's first one.
  void aNameWithoutExtensionTakesTheChosenType_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("remembered");
    QTest::newRow("png") << "/data/plain"
                         << "PNG image (*.png)"
                         << "plain.png"
                         << "*.png";
    QTest::newRow("tiff") << "/data/plain"
                          << "TIFF image (*.tif *.tiff)"
                          << "plain.tif"
                          << "*.tif";
    // The entry for all supported images begins with *.png, so PNG is what a bare name gets here.
    QTest::newRow("all supported")
        << "/data/plain"
        << "All supported images (*.png *.jpg *.jpeg *.tif *.tiff *.fits)"
        << "plain.png"
        << "*.png";
    // The leading dot marks a hidden file and starts no extension, so .plain still counts as a
    // name without one.
    QTest::newRow("hidden name") << "/data/.plain"
                                 << "FITS image (*.fits)"
                                 << ".plain.fits"
                                 << "*.fits";
    // Only the file name is searched for an extension; the dot in the folder v1.2 must not be
    // taken for one.
    QTest::newRow("dotted folder") << "/data/v1.2/plain"
                                   << "JPEG image (*.jpg *.jpeg)"
                                   << "plain.jpg"
                                   << "*.jpg";
  }
  void aNameWithoutExtensionTakesTheChosenType() {
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, saved);
    QFETCH(QString, remembered);
    FakeAppContext context;
    ModalAnswers answers;
    answers.answerFile(name, type);
    StubWriteView view;
    QCOMPARE(savedName(view, false, true), saved);
    QCOMPARE(view.writes.value(0).first, QFileInfo(name).path() + '/' + saved);
    QVERIFY(answers.boxes().isEmpty());
    QCOMPARE(context.imageFilter, remembered);
  }

  void aFailedWriteShowsThePathAndReturnsNoName() {
    FakeAppContext context;
    ModalAnswers answers;
    const QString path = "/nonexistent-folder/x.png";
    answers.answerFile(path);
    answers.pressButton(0x80);
    TestView view;
    view.image = smallImage();
    QCOMPARE(savedName(view, false, true), QString());
    QCOMPARE(answers.boxes().size(), 1);
    // The file and the system's reason.
    QCOMPARE(answers.boxes().at(0).text,
             texts_.format("ids_savefilefail2", {path, qt_error_string(ENOENT)}));
    QVERIFY(answers.boxes().at(0).text.contains(path));
    QCOMPARE(answers.boxes().at(0).codes, QList<unsigned>{0x80});
    QCOMPARE(answers.boxes().at(0).defaultShown, 0x80u);
    // The folder is remembered only after a successful write, so the next dialog doesn't open in a
    // place that failed.
    QCOMPARE(context.workDir, QStringLiteral("/work/dir"));
  }

  void aHostileFailureTextIsNeverUsedAsAFormat() {
    FakeAppContext context;
    ModalAnswers answers;
    const QString path = "/nonexistent-folder/%n%s.png";
    answers.answerFile(path);
    {
      // The block limits how long this loader lives. The view is declared after it and so is
      // destroyed first, while the loader's texts still exist.
      MapLoader hostile;  // g_ml while it lives
      hostile.insert("ids_savefilefail2", "%n%n%s", false);
      TestView view;
      view.image = smallImage();
      QCOMPARE(savedName(view, false, true), QString());
    }
    // The loader that g_ml pointed to is gone, so the pointer goes back to texts_ before anything
    // looks up a text again.
    g_ml = &texts_;
    QCOMPARE(answers.boxes().size(), 1);
    // The values alone.
    QCOMPARE(answers.boxes().at(0).text, path + ' ' + qt_error_string(ENOENT));
  }

 private:
  // Has to live as long as the test object, because the texts are looked up through g_ml in all
  // the save tests.
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxView)
#include "test_vxview.moc"
