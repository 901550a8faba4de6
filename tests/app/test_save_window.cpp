// Saving from the main window, offscreen: the save runs on the saver's
// thread while the window goes on (the tab marked and read-only, other
// tabs measured), a tab closed and the program quit while it runs, the
// window gone with a save in flight; a type that cannot keep the
// measurements named before anything is written, with the tab's mark and
// the close question agreeing with the file; shapes burnt in as their tab
// showed them; and a mono image written as one channel at its depth.
//
// Nothing here waits on the saver's thread by chance: until the event loop
// turns, a save started from the window is still in flight for the window,
// whatever its thread has done by then.
#include <errno.h>

#include <QImageReader>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>
#include <memory>
#include <vector>

#include "fake_camera_library.h"
#include "fits_test_support.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "save_test_support.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxtabwidget.h"
#include "views/vxpresentview.h"
#include "views/vxwidget.h"

using nelva::test::entriesOf;
using nelva::test::FakeCameraLibrary;
using nelva::test::FitsHeader;
using nelva::test::ModalAnswers;
using nelva::test::noisePicture;
using nelva::test::readFitsHeader;
using nelva::test::saveAndWait;
using nelva::test::savesEnd;

namespace {

// Message box buttons.
constexpr unsigned kYes = 0x02, kContinue = 0x10, kChooseAgain = 0x20, kCancel = 0x40, kOk = 0x80;

// A picture a mono camera delivers: red, green and blue alike.
QImage monoPicture(int width, int height) {
  QImage colour = noisePicture(width, height);
  for (int y = 0; y < height; ++y) {
    uchar* row = colour.scanLine(y);
    for (int x = 0; x < width; ++x) row[3 * x + 1] = row[3 * x + 2] = row[3 * x];
  }
  return colour;
}

VxShape* line(QPointF from, QPointF to) {
  VxShape* shape = VxShapeFactory::createShape(eArbLine);
  shape->setPt(0, from);
  shape->setPt(1, to);
  return shape;
}

int shapesOf(VxView* view) { return view->getMManager()->getShapeListRef().size(); }

}  // namespace

class TestSaveWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    texts_.init(QStringLiteral("en"), nelva::test::programFolder());
    g_zoomcnt = 13;
  }

  void init() {
    window_ = std::make_unique<MainWindow>(nullptr);
    window_->resize(1200, 900);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    folder_ = std::make_unique<QTemporaryDir>();
  }
  void cleanup() {
    QVERIFY(savesEnd());
    window_.reset();
    folder_.reset();
  }

  // While the save runs the tab says so and its measurements cannot
  // change; the user zooms it and measures on another tab.  Once written,
  // the tab takes the file's name and is the user's again.
  void aSaveRunsWhileTheWindowGoesOn() {
    MainWindow& w = *window_;
    VxImageView* other = capture(QStringLiteral("other"), noisePicture(320, 240));
    VxImageView* view = capture(QStringLiteral("saved"), noisePicture(400, 300));
    view->getMManager()->addShape(line({20, 20}, {300, 200}));
    const QString path = folder_->filePath(QStringLiteral("a.png"));
    ModalAnswers answers;
    answers.answerFile(path);
    w.onSaveImage();

    QVERIFY(view->isSaving());
    const int index = w.tabWidget->indexOf(view);
    QVERIFY(!w.tabWidget->tabIcon(index).isNull());
    QCOMPARE(w.tabWidget->tabToolTip(index), texts_.value("ids_saving"));
    QVERIFY(!w.saveAction->isEnabled());
    QVERIFY(!w.measureBar->isEnabled());
    VxMeasureManager* manager = view->getMManager();
    QVERIFY(manager->isReadOnly());
    manager->rmAllShapes();
    manager->undo();
    manager->setMeasureMode(eModeLine);
    QTest::mouseClick(view->paintWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseClick(view->paintWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 90));
    manager->setMeasureMode(eModeSelect);
    QCOMPARE(shapesOf(view), 1);
    view->updateScale(50);
    QCOMPARE(view->getScale(), 0.5);
    // Another tab is measured meanwhile.
    w.tabWidget->setCurrentWidget(other);
    QVERIFY(w.measureBar->isEnabled());
    other->getMManager()->addShape(line({10, 10}, {100, 100}));
    QCOMPARE(shapesOf(other), 1);

    QVERIFY(savesEnd());
    QVERIFY(!view->isSaving());
    QVERIFY(w.tabWidget->tabIcon(index).isNull());
    QCOMPARE(w.tabWidget->tabToolTip(index), QString());
    QCOMPARE(w.tabWidget->tabText(index), QStringLiteral("a.png"));
    QVERIFY(!manager->isReadOnly());
    QVERIFY(answers.boxes().isEmpty());
    double resolution = 0;
    const QList<VxShape*> kept = VxExiv2Manager::sharedInstance().load(path, resolution);
    QCOMPARE(kept.size(), 1);
    qDeleteAll(kept);
    w.tabWidget->setCurrentWidget(view);
    QVERIFY(w.measureBar->isEnabled());
    QVERIFY(!w.saveAction->isEnabled());
  }

  // A tab closed while its save runs waits for it: it closes once the file
  // is written, without a question, and the file is whole.
  void aTabClosedWhileItsSaveRunsClosesOnceWritten() {
    MainWindow& w = *window_;
    const QImage picture = noisePicture(600, 400);
    VxImageView* view = capture(QStringLiteral("capture"), picture);
    const QString path = folder_->filePath(QStringLiteral("a.tif"));
    ModalAnswers answers;
    answers.answerFile(path);
    w.onSaveImage();
    const QPointer<VxImageView> page(view);
    emit w.tabWidget->tabCloseRequested(w.tabWidget->indexOf(view));
    QVERIFY(page);
    QCOMPARE(w.tabWidget->indexOf(view), 0);
    QVERIFY(savesEnd());
    QTRY_VERIFY(!page);
    QCOMPARE(w.tabWidget->count(), 0);
    QVERIFY(answers.boxes().isEmpty());
    QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB888), picture);
    QCOMPARE(entriesOf(folder_->path()), QStringList{"a.tif"});
  }

  // A save that fails still says so, and a close asked for meanwhile then
  // asks about the image that was not saved.
  void aTabClosedWhileItsSaveFailsIsAskedAboutAfterwards() {
    MainWindow& w = *window_;
    VxImageView* view = capture(QStringLiteral("capture"), noisePicture(64, 48));
    const QString path = folder_->filePath(QStringLiteral("missing/a.png"));
    ModalAnswers answers;
    answers.answerFile(path);
    answers.pressButton(kOk);
    answers.pressButton(kCancel);
    w.onSaveImage();
    emit w.tabWidget->tabCloseRequested(w.tabWidget->indexOf(view));
    QVERIFY(savesEnd());
    QTRY_COMPARE(answers.boxes().size(), 2);
    QCOMPARE(answers.boxes().at(0).text,
             g_ml->format("ids_savefilefail2", {path, qt_error_string(ENOENT)}));
    QCOMPARE(answers.boxes().at(1).text,
             texts_.format("ids_promptsavenamed", {QStringLiteral("capture")}));
    QCOMPARE(w.tabWidget->indexOf(view), 0);
    QVERIFY(view->saveEnabled());
  }

  // Quitting waits for a save in flight, one started before or one the
  // quit's own question started: the window stays until the file is
  // written, then closes by itself.
  void quittingWaitsForTheSaveInFlight_data() {
    QTest::addColumn<bool>("savedBefore");
    QTest::newRow("saved before the quit") << true;
    QTest::newRow("saved at the quit's question") << false;
  }
  void quittingWaitsForTheSaveInFlight() {
    QFETCH(bool, savedBefore);
    MainWindow& w = *window_;
    const QImage picture = noisePicture(800, 600);
    capture(QStringLiteral("capture"), picture);
    const QString path = folder_->filePath(QStringLiteral("a.png"));
    ModalAnswers answers;
    if (!savedBefore) answers.pressButton(kYes);
    answers.answerFile(path);
    if (savedBefore) w.onSaveImage();
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QVERIFY(savesEnd());
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(answers.boxes().size(), savedBefore ? 0 : 1);
    QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB888), picture);
    QCOMPARE(entriesOf(folder_->path()), QStringList{"a.png"});
  }

  // A window that goes with a save in flight (no close, no event loop)
  // writes it whole first.
  void aWindowGoneWithASaveInFlightLeavesTheFileWhole() {
    const QImage picture = noisePicture(700, 500);
    capture(QStringLiteral("capture"), picture);
    const QString path = folder_->filePath(QStringLiteral("a.fits"));
    {
      ModalAnswers answers;
      answers.answerFile(path);
      window_->onSaveImage();
      window_.reset();
    }
    const FitsHeader header = readFitsHeader(path);
    QCOMPARE(header.status, 0);
    QCOMPARE(header.axes[0], 700L);
    QCOMPARE(header.axes[1], 500L);
    QCOMPARE(entriesOf(folder_->path()), QStringList{"a.fits"});
  }

  // A type whose file cannot keep the measurements says so in those words
  // before anything is written, and offers another.  Going on writes the
  // pixels; the tab keeps its mark and the close question asks, as the
  // measurements are in no file.
  void aTypeThatCannotKeepTheMeasurementsSaysSoFirst_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withLayer");
    QTest::newRow("fits with the layer") << "m.fits" << true;
    QTest::newRow("fits, burnt in") << "m.fits" << false;
    QTest::newRow("bmp with the layer") << "m.bmp" << true;
  }
  void aTypeThatCannotKeepTheMeasurementsSaysSoFirst() {
    QFETCH(QString, name);
    QFETCH(bool, withLayer);
    MainWindow& w = *window_;
    w.setWithLayer(withLayer);
    VxImageView* view = capture(QStringLiteral("capture"), noisePicture(64, 48));
    view->getMManager()->addShape(line({5, 5}, {50, 40}));
    const QString path = folder_->filePath(name);
    ModalAnswers answers;
    answers.answerFile(path);
    bool writtenBefore = true;
    answers.act([&](QDialog& box) {
      writtenBefore = QFileInfo::exists(path);
      qobject_cast<VxMessageBox*>(&box)->button(kContinue)->click();
    });
    w.onSaveImage();
    QVERIFY(savesEnd());
    QVERIFY(!writtenBefore);
    QCOMPARE(answers.boxes().size(), 1);
    const ModalAnswers::ShownBox& box = answers.boxes().at(0);
    QCOMPARE(box.text, texts_.value("ids_savenolayer"));
    QCOMPARE(box.codes, (QList<unsigned>{kContinue, kCancel, kChooseAgain}));
    QCOMPARE(box.defaultShown, kChooseAgain);
    QVERIFY(!QImageReader(path).format().isEmpty() || name.endsWith(QLatin1String(".fits")));
    QVERIFY(QFileInfo(path).size() > 64 * 48);
    QCOMPARE(shapesOf(view), 1);
    QCOMPARE(w.tabWidget->tabText(w.tabWidget->indexOf(view)), name + QLatin1Char('*'));
    QVERIFY(w.saveAction->isEnabled());
    ModalAnswers closing;
    closing.pressButton(kCancel);
    emit w.tabWidget->tabCloseRequested(w.tabWidget->indexOf(view));
    QCOMPARE(closing.boxes().size(), 1);
    QCOMPARE(closing.boxes().at(0).text, texts_.format("ids_promptsavenamed", {name}));
    QCOMPARE(w.tabWidget->indexOf(view), 0);
    w.setWithLayer(true);
  }

  // Choosing again: the measurements go into a type that keeps them, and
  // the tab is saved; cancelling writes nothing.
  void anotherTypeKeepsTheMeasurements() {
    MainWindow& w = *window_;
    VxImageView* view = capture(QStringLiteral("capture"), noisePicture(64, 48));
    view->getMManager()->addShape(line({5, 5}, {50, 40}));
    {
      ModalAnswers answers;
      answers.answerFile(folder_->filePath(QStringLiteral("m.bmp")));
      answers.pressButton(kCancel);
      w.onSaveImage();
      QVERIFY(savesEnd());
      QVERIFY(entriesOf(folder_->path()).isEmpty());
      QVERIFY(view->saveEnabled());
    }
    const QString path = folder_->filePath(QStringLiteral("m.png"));
    ModalAnswers answers;
    answers.answerFile(folder_->filePath(QStringLiteral("m.fits")));
    answers.pressButton(kChooseAgain);
    answers.answerFile(path);
    w.onSaveImage();
    QVERIFY(savesEnd());
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(entriesOf(folder_->path()), QStringList{"m.png"});
    double resolution = 0;
    const QList<VxShape*> kept = VxExiv2Manager::sharedInstance().load(path, resolution);
    QCOMPARE(kept.size(), 1);
    qDeleteAll(kept);
    QCOMPARE(w.tabWidget->tabText(w.tabWidget->indexOf(view)), QStringLiteral("m.png"));
    QVERIFY(!view->saveEnabled());
    ModalAnswers closing;
    const QPointer<VxImageView> page(view);
    emit w.tabWidget->tabCloseRequested(w.tabWidget->indexOf(view));
    QVERIFY(closing.boxes().isEmpty());
    QVERIFY(!page);
  }

  // Burnt shapes are drawn as their tab showed them when the save began,
  // even when another tab of another zoom is current by the time they are
  // drawn into the copy, or was when the save began.
  void burntShapesAreDrawnAsTheirTabShowedThem() {
    MainWindow& w = *window_;
    w.setWithLayer(false);
    const QImage picture = noisePicture(300, 200);
    VxImageView* far = capture(QStringLiteral("far"), noisePicture(300, 200));
    far->setScale(0.25);
    const auto saveWithALine = [&](const QString& name, bool switchTabs) {
      VxImageView* view = capture(name, picture);
      view->setScale(1.0);
      view->getMManager()->addShape(line({20, 30}, {250, 150}));
      ModalAnswers answers;
      answers.answerFile(folder_->filePath(name));
      w.onSaveImage();
      if (switchTabs) w.tabWidget->setCurrentWidget(far);
      return savesEnd();
    };
    QVERIFY(saveWithALine(QStringLiteral("kept.png"), false));
    QVERIFY(saveWithALine(QStringLiteral("switched.png"), true));
    const QImage kept(folder_->filePath(QStringLiteral("kept.png")));
    QVERIFY(kept != picture.convertToFormat(kept.format()));
    QCOMPARE(QImage(folder_->filePath(QStringLiteral("switched.png"))), kept);
    // Saved on its way out while another tab is current from the start.
    VxImageView* closed = capture(QStringLiteral("closed"), picture);
    closed->setScale(1.0);
    closed->getMManager()->addShape(line({20, 30}, {250, 150}));
    w.tabWidget->setCurrentWidget(far);
    {
      ModalAnswers answers;
      answers.pressButton(kYes);
      answers.answerFile(folder_->filePath(QStringLiteral("closed.png")));
      emit w.tabWidget->tabCloseRequested(w.tabWidget->indexOf(closed));
      QVERIFY(savesEnd());
    }
    QCOMPARE(QImage(folder_->filePath(QStringLiteral("closed.png"))), kept);
    w.setWithLayer(true);
  }

  // A mono camera's image -- red, green and blue alike -- is written as one
  // channel in every type; it opens again as it was.
  void aMonoImageIsWrittenAsOneChannel_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("tiff") << "mono.tif";
    QTest::newRow("png") << "mono.png";
    QTest::newRow("jpeg") << "mono.jpg";
    QTest::newRow("fits") << "mono.fits";
  }
  void aMonoImageIsWrittenAsOneChannel() {
    QFETCH(QString, name);
    MainWindow& w = *window_;
    const QImage picture = monoPicture(622, 416);
    capture(QStringLiteral("QH06"), picture);
    const QString path = folder_->filePath(name);
    QVERIFY(savedWithoutAQuestion(path));
    if (name.endsWith(QLatin1String(".fits"))) {
      const FitsHeader header = readFitsHeader(path);
      QCOMPARE(header.status, 0);
      QCOMPARE(header.naxis, 2);
      QCOMPARE(header.bitpix, 8);
      QVERIFY(QFileInfo(path).size() < 622 * 416 + 20000);
      return;
    }
    QCOMPARE(QImageReader(path).imageFormat(), QImage::Format_Grayscale8);
    if (!name.endsWith(QLatin1String(".jpg"))) QVERIFY(QFileInfo(path).size() < 622 * 416 + 20000);
    // It opens again, the pixels as they were (a JPEG's nearly).
    window_->onShowImage(QFileInfo(path));
    QTRY_VERIFY(!window_->isReadingImages());
    auto* opened = qobject_cast<VxImageView*>(w.currentView());
    QVERIFY(opened && opened->filePath() == path);
    const QImage shown = opened->getCurImage().convertToFormat(QImage::Format_RGB888);
    QCOMPARE(shown.size(), picture.size());
    if (!name.endsWith(QLatin1String(".jpg"))) QCOMPARE(shown, picture);
  }

  // An image of 16-bit grey keeps its depth where the type has it (TIFF,
  // PNG, FITS), JPEG takes 8 bits; colour stays colour, the last pixel
  // alone enough.
  void greyKeepsItsDepthAndColourStays_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("source");  // QImage::Format
    QTest::addColumn<int>("written");
    QTest::newRow("16-bit tiff") << "deep.tif" << int(QImage::Format_Grayscale16)
                                 << int(QImage::Format_Grayscale16);
    QTest::newRow("16-bit png") << "deep.png" << int(QImage::Format_Grayscale16)
                                << int(QImage::Format_Grayscale16);
    QTest::newRow("16-bit jpeg") << "deep.jpg" << int(QImage::Format_Grayscale16)
                                 << int(QImage::Format_Grayscale8);
    QTest::newRow("16-bit fits") << "deep.fits" << int(QImage::Format_Grayscale16) << 16;
    QTest::newRow("16-bit grey as colour")
        << "deep64.png" << int(QImage::Format_RGBX64) << int(QImage::Format_Grayscale16);
    QTest::newRow("one coloured pixel, tiff")
        << "colour.tif" << int(QImage::Format_RGB888) << int(QImage::Format_RGB32);
    QTest::newRow("one coloured pixel, fits") << "colour.fits" << int(QImage::Format_RGB888) << 8;
  }
  void greyKeepsItsDepthAndColourStays() {
    QFETCH(QString, name);
    QFETCH(int, source);
    QFETCH(int, written);
    QImage picture = QImage(monoPicture(80, 60)).convertToFormat(QImage::Format(source));
    if (source == QImage::Format_Grayscale16 || source == QImage::Format_RGBX64) {
      // Values that need all 16 bits.
      const int samples = source == QImage::Format_RGBX64 ? 4 : 1;
      for (int y = 0; y < 60; ++y) {
        auto* row = reinterpret_cast<quint16*>(picture.scanLine(y));
        for (int x = 0; x < 80; ++x)
          for (int k = 0; k < samples; ++k)
            row[samples * x + k] = k == 3 ? 0xFFFF : quint16(x * 811 + y * 7);
      }
    } else {
      picture.setPixel(79, 59, qRgb(1, 2, 3));
    }
    capture(QStringLiteral("deep"), picture);
    const QString path = folder_->filePath(name);
    QVERIFY(savedWithoutAQuestion(path));
    if (name.endsWith(QLatin1String(".fits"))) {
      const FitsHeader header = readFitsHeader(path);
      QCOMPARE(header.status, 0);
      QCOMPARE(header.bitpix, written);
      QCOMPARE(header.naxis, written == 16 ? 2 : 3);
      if (written == 16) {
        QCOMPARE(header.zero, 32768.0);
        const std::vector<unsigned short> values =
            nelva::test::readFitsPlane<unsigned short>(path, 1, 80 * 60, TUSHORT);
        QCOMPARE(values.size(), size_t(80 * 60));
        QCOMPARE(values[1], quint16(811));
        QCOMPARE(values[80 * 60 - 1], quint16(79 * 811 + 59 * 7));
      }
      return;
    }
    const QImage back(path);
    QCOMPARE(int(back.format()), written);
    if (written == QImage::Format_Grayscale16)
      QCOMPARE(back.pixelColor(79, 59).rgba64().red(), quint16(79 * 811 + 59 * 7));
  }

  // A large layer, kept on a thread of its own, saved right after edits no
  // paint has shown yet: the layer stored holds every shape as it then
  // stood, and the shapes burnt into a save are those drawn whole at the
  // view's zoom.
  void aLargeLayerSavedRightAfterAnEditHasTheEdit() {
    const QImage image = noisePicture(800, 600);
    VxImageView* view = capture(QStringLiteral("large"), image);
    VxMeasureManager* manager = view->getMManager();
    QList<VxShape*> shapes;
    for (int i = 0; i < 3000; ++i)
      shapes << line(QPointF(10 + i % 700, 20 + i % 500), QPointF(60 + i % 700, 40 + i % 500));
    manager->addExifShapes(shapes);
    view->paintWidget()->repaint();
    QTRY_VERIFY_WITH_TIMEOUT(manager->showsCurrentLayer(), 60000);

    manager->choseShape(1500, false);
    manager->move(eDirRight, 40);
    const QString kept = folder_->filePath(QStringLiteral("kept.tif"));
    QVERIFY(saveAndWait(*view, kept, true));
    double resolution = 0;
    const QList<VxShape*> stored = VxExiv2Manager::sharedInstance().load(kept, resolution);
    const auto freeStored = qScopeGuard([&] { qDeleteAll(stored); });
    QCOMPARE(stored.size(), shapes.size());
    for (int i = 0; i < shapes.size(); ++i) QCOMPARE(stored[i]->points(), shapes[i]->points());
    QCOMPARE(stored[1500]->getPt(0), QPointF(10 + 1500 % 700 + 40, 20 + 1500 % 500));

    manager->move(eDirDown, 7);
    QImage expected = image.copy();
    {
      QList<VxShape*> copies;
      manager->getShapeList(copies);
      const VxPaintValues values(view->getScale(), 0.0, eUnitPixel);
      const VxPaintValues::Use use(values);
      VxExiv2Manager::sharedInstance().burn(copies, expected);
      qDeleteAll(copies);
    }
    const QString burnt = folder_->filePath(QStringLiteral("burnt.png"));
    QVERIFY(saveAndWait(*view, burnt, false));
    QCOMPARE(QImage(burnt).convertToFormat(QImage::Format_RGB888),
             expected.convertToFormat(QImage::Format_RGB888));
    QVERIFY(manager->getShapeListRef().isEmpty());
  }

 private:
  // The current tab saved through the dialog to `path`: written, and
  // nothing asked.
  bool savedWithoutAQuestion(const QString& path) {
    ModalAnswers answers;
    answers.answerFile(path);
    window_->onSaveImage();
    return savesEnd() && answers.boxes().isEmpty() && QFileInfo::exists(path);
  }

  VxImageView* capture(const QString& title, const QImage& picture) {
    VxImageView* view = window_->createImageView(true);
    window_->addViewTab(view, title, picture.width(), picture.height(), 0.0, true);
    view->present(picture);
    return view;
  }

  MapLoader texts_;
  FakeCameraLibrary lib_;
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<MainWindow> window_;
};

NELVA_TEST_MAIN(TestSaveWindow)
#include "test_save_window.moc"
