// The main window on the in-process camera library: its parts in order,
// the libraries it registers with, the wheel, keys, closing, and the view
// tabs with opening, saving and naming files.
#include <sys/stat.h>

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDockWidget>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QThreadPool>
#include <QToolBar>
#include <QWheelEvent>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <exiv2/exiv2.hpp>

#include "camera/vxcamera.h"
#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "jpeg_scans.h"
#include "layer_bytes.h"
#include "measure/infotable.h"
#include "measure/vxannotationshapes.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasurelayer.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxpathshapes.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxcapturepanel.h"
#include "png_chunks.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxdockbar.h"
#include "shell/vxmessagebox.h"
#include "shell/vxsetdlg.h"
#include "shell/vxtabwidget.h"
#include "tiff_builder.h"
#include "views/filestructure.h"
#include "views/imagefile.h"
#include "views/vxpresentview.h"
#include "views/vxproview.h"
#include "views/vxwidget.h"

using nelva::test::applicationSettings;
using nelva::test::FakeCameraLibrary;
using nelva::test::ModalAnswers;
using nelva::test::sharedStripsTiff;
using nelva::test::TiffBuilder;

namespace {

constexpr unsigned kNo = 0x01;
constexpr unsigned kCancel = 0x40;
// The camera library's event: a frame to pull.
constexpr unsigned kFrameEvent = 4;

// A window over the fake library with the English texts.
struct Window {
  Window() {
    g_zoomcnt = 13;
    window.reset(new MainWindow(nullptr));
    texts.init(QStringLiteral("en"), nelva::test::programFolder());
  }
  ~Window() { window.reset(); }
  MainWindow* operator->() const { return window.get(); }
  MainWindow& operator*() const { return *window; }

  FakeCameraLibrary lib;
  MapLoader texts;
  std::unique_ptr<MainWindow> window;
};

QImage picture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(QColor(90, 140, 30));
  return image;
}

// A still view of an opened file, added as a tab.
VxImageView* addStill(MainWindow& window, const QString& title = QString()) {
  VxImageView* view = window.createImageView(false);
  window.addViewTab(view, title, 64, 48, 0.0, true);
  view->present(picture(64, 48));
  return view;
}

bool sendWheel(MainWindow& window, QObject* target, int delta) {
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  return window.eventFilter(target, &wheel);
}

QStringList tabTitles(const MainWindow& window) {
  QStringList titles;
  for (int i = 0; i < window.tabWidget->count(); ++i) titles << window.tabWidget->tabText(i);
  return titles;
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, format).write(image);
  return bytes;
}
QByteArray pngOf(const QImage& image) { return encoded(image, "png"); }

QByteArray bigEndian32(quint32 v) {
  QByteArray bytes(4, '\0');
  qToBigEndian(v, bytes.data());
  return bytes;
}

// The CRC of PNG chunks (ISO 3309), bit by bit.
quint32 pngCrc(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= quint8(c);
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// A PNG file whose header claims width x height, with a few bytes of
// pixel data.
QByteArray pngClaiming(quint32 width, quint32 height) {
  auto chunk = [](const char* type, const QByteArray& data) {
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian32(quint32(data.size())) + typed + bigEndian32(pngCrc(typed));
  };
  const QByteArray header =
      bigEndian32(width) + bigEndian32(height) + QByteArray("\x08\x02\0\0\0", 5);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
         chunk("IDAT", QByteArray(16, '\0')) + chunk("IEND", QByteArray());
}

// A small JPEG, baseline or progressive, whose frame header claims width
// x height.
QByteArray jpegClaiming(quint16 width, quint16 height, bool progressive = false) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpg");
  writer.setProgressiveScanWrite(progressive);
  writer.write(picture(32, 16));
  const int frame = jpeg.indexOf(QByteArray(progressive ? "\xFF\xC2" : "\xFF\xC0", 2));
  if (frame < 0) return QByteArray();
  // Marker, length, precision, then the height and the width.
  jpeg[frame + 5] = char(height >> 8);
  jpeg[frame + 6] = char(height);
  jpeg[frame + 7] = char(width >> 8);
  jpeg[frame + 8] = char(width);
  return jpeg;
}

// A grey 8-bit TIFF whose header claims width x height over one small
// strip; with entries that share one megabyte, or with a private entry
// that claims `tagBytes` bytes at its strip.
QByteArray tiffClaiming(quint32 width, quint32 height, int sharingOneMegabyte = 0,
                        quint32 tagBytes = 0) {
  TiffBuilder tiff(false);
  const uint32_t strip = tiff.data(QByteArray(64, '\x7f'));
  const uint32_t shared = tiff.data(QByteArray(sharingOneMegabyte ? 1 << 20 : 0, 's'));
  tiff.longValue(256, width);
  tiff.longValue(257, height);
  tiff.shortValue(258, 8);
  tiff.shortValue(259, 1);
  tiff.shortValue(262, 1);
  tiff.longValue(273, strip);
  tiff.longValue(278, height);
  tiff.longValue(279, 64);
  // Private entries that all point at the same megabyte.
  for (int i = 0; i < sharingOneMegabyte; ++i)
    tiff.entry(uint16_t(60000 + i), 7, 1 << 20, tiff.field32(shared));
  if (tagBytes > 0) tiff.entry(59999, 1, tagBytes, tiff.field32(strip));
  tiff.endIfd();
  return tiff.bytes;
}

// A TIFF whose strips are a JPEG stream, of the compression Qt does not
// decode: the fallback's.  More than one strip are all that stream.
QByteArray jpegInTiff(const QByteArray& jpeg, quint32 width, quint32 height, int strips = 1) {
  TiffBuilder tiff(false);
  const uint32_t strip = tiff.data(jpeg);
  tiff.longValue(256, width);
  tiff.longValue(257, height);
  tiff.shortArray(258, {8, 8, 8});
  tiff.shortValue(259, 34892);
  tiff.shortValue(262, 6);
  tiff.shortValue(277, 3);
  tiff.longValue(278, height);
  tiff.longArray(273, std::vector<uint32_t>(size_t(strips), strip));
  tiff.longArray(279, std::vector<uint32_t>(size_t(strips), uint32_t(jpeg.size())));
  tiff.endIfd();
  return tiff.bytes;
}

// The bytes of a 64 x 48 picture saved as `suffix` with `count` rectangles
// in its layer, as a save writes them.
QByteArray layeredFile(const char* suffix, int count) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("layered.") + QLatin1String(suffix));
  if (!picture(64, 48).save(path)) return QByteArray();
  QList<VxShape*> shapes;
  for (int i = 0; i < count; ++i) {
    VxShape* shape = VxShapeFactory::createShape(eRect);
    shape->setPt(0, QPointF(2 + i, 3));
    shape->setPt(1, QPointF(20 + i, 30));
    shapes << shape;
  }
  const WriteResult result = VxExiv2Manager::sharedInstance().save(path, 2000.0, shapes);
  const bool saved = result.ok();
  if (!saved) qWarning("%s: %s", suffix, qPrintable(result.reason()));
  qDeleteAll(shapes);
  QFile file(path);
  return saved && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stores `value` as the MakerNote of the image file at path, with Exiv2.
void storeMakerNote(const QString& path, const QByteArray& value) {
  auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  Exiv2::DataValue data(Exiv2::undefined);
  data.read(reinterpret_cast<const Exiv2::byte*>(value.constData()), long(value.size()));
  Exiv2::ExifData exif;
  exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &data);
  image->setExifData(exif);
  image->writeMetadata();
}

// The bytes with the little-endian int32 at `at` replaced.
QByteArray withInt32(QByteArray bytes, int at, quint32 value) {
  if (at >= 0 && at + 4 <= bytes.size()) qToLittleEndian(value, bytes.data() + at);
  return bytes;
}

}  // namespace

class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  void init() { applicationSettings().clear(); }

  void theBarsEntriesAndStatusItemsInOrder() {
    Window w;
    QList<QToolBar*> top;
    for (QToolBar* bar : w->findChildren<QToolBar*>())
      if (w->toolBarArea(bar) == Qt::TopToolBarArea) top << bar;
    QCOMPARE(top.size(), 3);
    QCOMPARE(top[0]->objectName(), QStringLiteral("mainBar"));
    QVERIFY(qobject_cast<VxMeasureBar*>(top[1]));
    QVERIFY(qobject_cast<VxAdvBar*>(top[2]));
    QCOMPARE(w->toolBarArea(w->dockBar), Qt::LeftToolBarArea);

    const QList<QAction*> entries = top[0]->actions();
    QCOMPARE(entries.size(), 7);
    QCOMPARE(entries[0], w->openAction);
    QCOMPARE(entries[1], w->saveAction);
    QCOMPARE(entries[2], w->quickSaveAction);
    QCOMPARE(entries[3], w->autoCapAction);
    QCOMPARE(top[0]->widgetForAction(entries[4]), w->zoomComboBox);
    QCOMPARE(entries[5], w->optionAction);
    QCOMPARE(entries[6], w->aboutAction);
    QVERIFY(w->openAction->isEnabled() && w->optionAction->isEnabled());
    QVERIFY(!w->saveAction->isEnabled() && !w->quickSaveAction->isEnabled());
    QVERIFY(!w->autoCapAction->isEnabled());
    QCOMPARE(w->zoomComboBox->count(), 0);
    QCOMPARE(w->openAction->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(w->saveAction->shortcut(), QKeySequence(QKeySequence::Save));
    for (QAction* action : {w->openAction, w->saveAction, w->quickSaveAction, w->autoCapAction,
                            w->optionAction, w->aboutAction})
      QVERIFY(!action->icon().pixmap(22, 22).isNull());

    // The status items, left to right.
    const QList<VxStatusBarItem*> items = {w->autoCapItem,    w->recordItem,
                                           w->fpsItem,        w->tempItem,
                                           w->canvasSizeItem, w->resolutionItem};
    for (VxStatusBarItem* item : items) item->setContent(QStringLiteral("x"));
    w->resize(1000, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(&*w));
    for (int i = 1; i < items.size(); ++i) {
      QCOMPARE(items[i]->parentWidget(), w->statusBar());
      QVERIFY(items[i]->mapTo(&*w, QPoint()).x() > items[i - 1]->mapTo(&*w, QPoint()).x());
    }
    QVERIFY(w->cameraDock->isVisible());
    QVERIFY(!w->dockBar->isVisible());
    QVERIFY(!w->infoDock->isVisible());
    QCOMPARE(w->cameraDock->widget(), w->ctrlPanel);
  }

  void theLibrariesAreJoinedOnce() {
    Window w;
    QCOMPARE(w.lib.callsOf({"HotPlug", "Vexonam_"}),
             QStringList({"HotPlug callback", "Vexonam_Init callback", "Vexonam_PriFlag 0 1"}));
    // The dock listed the camera at start-up, without asking the network.
    QCOMPARE(w->ctrlPanel->camListPanel->getCamList().size(), 1);
    QCOMPARE(w->ctrlPanel->camListPanel->getCamList()[0].name, QStringLiteral("QH01"));
  }

  void theWheelStepsTheZoom() {
    Window w;
    addStill(*w);
    QCOMPARE(w->zoomComboBox->count(), 13);
    QCOMPARE(w->zoomComboBox->itemText(0), QStringLiteral("10%"));
    QCOMPARE(w->zoomComboBox->itemText(12), QStringLiteral("400%"));

    w->zoomComboBox->setCurrentIndex(12);
    QVERIFY(sendWheel(*w, w->tabWidget, 120));
    QCOMPARE(w->zoomComboBox->currentIndex(), 12);
    QVERIFY(sendWheel(*w, w->tabWidget, -120));
    QCOMPARE(w->zoomComboBox->currentIndex(), 11);
    QCOMPARE(w->currentView()->getScale(), 3.0);

    w->zoomComboBox->setCurrentIndex(0);
    QVERIFY(sendWheel(*w, w->tabWidget, -120));
    QCOMPARE(w->zoomComboBox->currentIndex(), 0);
    QVERIFY(sendWheel(*w, w->tabWidget, 120));
    QCOMPARE(w->zoomComboBox->currentIndex(), 1);

    // A sideways scroll has no vertical step: no zoom.
    QVERIFY(sendWheel(*w, w->tabWidget, 0));
    QCOMPARE(w->zoomComboBox->currentIndex(), 1);

    // No slider reacts to the wheel; other widgets get it.
    QSlider slider;
    slider.setValue(10);
    QVERIFY(sendWheel(*w, &slider, 120));
    QCOMPARE(slider.value(), 10);
    QVERIFY(!sendWheel(*w, w->ctrlPanel, 120));
  }

  void theWheelPassesWithoutAZoomList() {
    Window w;
    QVERIFY(!sendWheel(*w, w->tabWidget, 120));
  }

  // The keys of the shapes: Delete and Backspace ask before deleting what
  // is selected (and ask nothing while nothing is), the arrows move; other
  // keys go on to the measurement list.
  void theShapeKeys() {
    Window w;
    VxImageView* still = addStill(*w);
    VxMeasureManager* manager = still->getMManager();
    QVERIFY(manager);
    ModalAnswers answers;
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
      const QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QVERIFY(w->handleKeyEvent(press));
    }
    QVERIFY(answers.boxes().isEmpty());

    auto* line = VxShapeFactory::createShape(eArbLine);
    line->setPt(0, QPointF(5, 5));
    line->setPt(1, QPointF(30, 20));
    manager->addShape(line);
    QVERIFY(line->isFocused());
    answers.pressButton(kCancel);
    answers.pressButton(0x80);
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QCoreApplication::sendEvent(&*w, &press);
    }
    QCOMPARE(answers.boxes().size(), 2);
    QCOMPARE(answers.boxes()[0].text, MapLoader::text("ids_deleteitem"));
    QCOMPARE(answers.boxes()[0].defaultCode, 0x80u);
    QVERIFY(manager->getShapeListRef().isEmpty());

    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
      QVERIFY(w->handleKeyEvent(QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier)));
    QVERIFY(!w->handleKeyEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier)));
  }

  void aCancelledCloseKeepsEverything() {
    Window w;
    VxImageView* capture = w->createImageView(true);
    w->addViewTab(capture, QString(), 64, 48, 0.0, true);
    capture->present(picture(64, 48));
    ModalAnswers answers;
    answers.pressButton(kCancel);
    w->show();
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(w->tabWidget->count(), 1);
    QVERIFY(!applicationSettings().contains(QStringLiteral("DefaultWorkDir")));
    QVERIFY(w.lib.callsOf({"Vexonam_Fini", "HotPlug null"}).isEmpty());
  }

  // Quitting with unsaved images beside the live camera asks about each of
  // them first, by its tab's name and with that tab shown; nothing closes,
  // the camera least of all, until every answer is in, and a cancel keeps
  // the window as it was.
  void quittingAsksAboutEveryUnsavedImageBeforeClosingAnything_data() {
    QTest::addColumn<QList<unsigned>>("presses");
    QTest::addColumn<bool>("closed");
    QTest::newRow("cancel") << QList<unsigned>{kCancel} << false;
    QTest::newRow("no, then cancel") << QList<unsigned>{kNo, kCancel} << false;
    QTest::newRow("no to both") << QList<unsigned>{kNo, kNo} << true;
  }
  void quittingAsksAboutEveryUnsavedImageBeforeClosingAnything() {
    QFETCH(QList<unsigned>, presses);
    QFETCH(bool, closed);
    Window w;
    VxProView* stitched = w->createStitchView();
    w->addViewTab(stitched, MapLoader::text("ids_stitch"), 64, 48, 0.0, true);
    const VXCamList entry = w->ctrlPanel->camListPanel->getCamList().value(0);
    emit w->ctrlPanel->camListPanel->camClicked(entry);
    QVERIFY(w->ctrlPanel->camera);
    VxImageView* capture = w->createImageView(true);
    w->addViewTab(capture, QString(), 64, 48, 0.0, false);
    capture->present(picture(64, 48));
    QCOMPARE(tabTitles(*w), (QStringList{"Stitch1*", "Video[QH01]", "1*"}));
    QCOMPARE(w->tabWidget->currentIndex(), 1);

    ModalAnswers answers;
    QStringList shown;
    QList<bool> cameraOpen;
    for (unsigned code : presses)
      answers.act([&, code](QDialog& dialog) {
        shown << w->tabWidget->tabText(w->tabWidget->currentIndex());
        cameraOpen << (w->ctrlPanel->camera != nullptr);
        static_cast<VxMessageBox&>(dialog).button(code)->click();
      });
    w.lib.calls.clear();
    w->show();
    QCOMPARE(w->close(), closed);
    QCOMPARE(answers.boxes().size(), presses.size());
    QCOMPARE(answers.boxes().at(0).text,
             w.texts.format("ids_promptsavenamed", {QStringLiteral("Stitch1")}));
    QCOMPARE(shown.at(0), QStringLiteral("Stitch1*"));
    if (presses.size() > 1) {
      QCOMPARE(answers.boxes().at(1).text, w.texts.format("ids_promptsavenamed", {QStringLiteral("1")}));
      QCOMPARE(shown.at(1), QStringLiteral("1*"));
    }
    QVERIFY(!cameraOpen.contains(false));
    if (closed) {
      QVERIFY(!w->ctrlPanel->camera);
      QCOMPARE(w.lib.callsOf({"Close"}), QStringList{"Close"});
      return;
    }
    QVERIFY(w->isVisible());
    QVERIFY(w->ctrlPanel->camera);
    QVERIFY(w.lib.callsOf({"Close", "Stop"}).isEmpty());
    QCOMPARE(tabTitles(*w), (QStringList{"Stitch1*", "Video[QH01]", "1*"}));
    QCOMPARE(w->tabWidget->currentIndex(), 1);
    QCOMPARE(w->currentView()->type(), eLiveView);
  }

  // Every Snap takes a still from the open camera, wherever the user is:
  // on the still the last snap opened, with the capture panel collapsed,
  // or with the dock hidden behind the side bar; F8 is the window's key.
  // F9 records the same way, whatever the record button's text.
  void everySnapTakesAStillWhereverTheUserIs_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the snap button") << "button";
    QTest::newRow("F8") << "F8";
    QTest::newRow("F8, the panel collapsed") << "F8 collapsed";
    QTest::newRow("F8, the dock behind the side bar") << "F8 side bar";
    QTest::newRow("F8, a stitching run on show") << "F8 stitching";
  }
  void everySnapTakesAStillWhereverTheUserIs() {
    QFETCH(QString, how);
    Window w;
    // A camera of one small resolution, whose frames the test hands over.
    w.lib.model.preview = 1;
    w.lib.model.still = 1;
    w.lib.model.res[0] = {320, 240};
    w.lib.results[QStringLiteral("get_Size")] = nelva::test::kNotImplemented;
    const VXCamList entry = w->ctrlPanel->camListPanel->getCamList().value(0);
    emit w->ctrlPanel->camListPanel->camClicked(entry);
    auto* camera = qobject_cast<VxUCamera*>(w->ctrlPanel->camera);
    QVERIFY(camera);
    w->show();
    QApplication::setActiveWindow(&*w);
    QVERIFY(QTest::qWaitForWindowActive(&*w));
    VxCapturePanel* panel = w->ctrlPanel->capturePanel;
    auto* snap = panel->findChild<QPushButton*>(QStringLiteral("snap"));
    QVERIFY(snap);
    if (how.contains(QLatin1String("collapsed"))) panel->changePanelStatus();
    if (how.contains(QLatin1String("side bar"))) w->onHideSideDocks();
    // The frames go to the engine as well; a snap takes them all the same.
    ModalAnswers answers;
    const bool stitching = how.contains(QLatin1String("stitching"));
    if (stitching) {
      w->ctrlPanel->onProcess(eAdvStitch);
      QVERIFY(camera->isProcessing());
      QCOMPARE(w->currentView()->type(), eResultView);
    }
    QCOMPARE(snap->isVisible(), how == QLatin1String("button") || how == QLatin1String("F8") ||
                                    stitching);

    const auto frame = [&] {
      w.lib.frames << FakeCameraLibrary::Frame{uint32_t(camera->frameHeader.biWidth),
                                               uint32_t(camera->frameHeader.biHeight),
                                               {20, 120, 200}};
      camera->onEventCome(kFrameEvent, 0);
    };
    for (int still = 1; still <= 3; ++still) {
      QVERIFY(snap->isEnabled());
      if (how == QLatin1String("button"))
        QTest::mouseClick(snap, Qt::LeftButton);
      else
        QTest::keyClick(&*w, Qt::Key_F8);
      QTRY_VERIFY(camera->snapPending);
      frame();
      QCOMPARE(w->tabWidget->count(), 1 + (stitching ? 1 : 0) + still);
      QCOMPARE(w->currentView()->type(), eStillView);
      QCOMPARE(w->tabWidget->tabText(w->tabWidget->currentIndex()),
               QStringLiteral("%1*").arg(still));
    }

    // F9 presses the record button from the last still as well, whose
    // text may hold a mnemonic of its own (this library records nothing:
    // the press is what counts).
    QObject::disconnect(panel, &VxCapturePanel::clickedBtnRecord, camera, nullptr);
    w.texts.insert("ids_stop", "&Stop", false);
    panel->setRecordState(true);
    QSignalSpy records(panel, &VxCapturePanel::clickedBtnRecord);
    QTest::keyClick(&*w, Qt::Key_F9);
    QTRY_COMPARE(records.count(), 1);
    if (stitching) QVERIFY(camera->isProcessing());
    QCOMPARE(answers.boxes().size(), 0);
  }

  // At 1280 x 800 every action of the top bars shows, none behind a bar's
  // extension arrow: the bars take a second row rather than hide some; in
  // a wide window they share one row again.
  void everyToolBarActionShowsAt1280x800() {
    Window w;
    const QList<QToolBar*> bars = w->findChildren<QToolBar*>();
    const auto hidden = [&bars] {
      QStringList names;
      for (QToolBar* bar : bars) {
        if (!bar->isVisible() || bar->orientation() != Qt::Horizontal) continue;
        for (QAction* action : bar->actions()) {
          QWidget* shown = bar->widgetForAction(action);
          if (action->isVisible() && shown && !shown->isVisible())
            names << bar->objectName() + QLatin1Char('/') +
                         (action->toolTip().isEmpty() ? action->text() : action->toolTip());
        }
      }
      return names;
    };
    const auto rows = [&bars] {
      QSet<int> tops;
      for (QToolBar* bar : bars)
        if (bar->isVisible() && bar->orientation() == Qt::Horizontal) tops << bar->y();
      return tops.size();
    };
    w->resize(1280, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(&*w));
    QTRY_COMPARE(hidden(), QStringList());
    QCOMPARE(rows(), 2);
    QVERIFY(nelva::test::saveTestShot(*w, QStringLiteral("toolbars-1280")));
    w->resize(2400, 800);
    QTRY_COMPARE(rows(), 1);
    QCOMPARE(hidden(), QStringList());
  }

  // Without a camera, F8 and F9 say so in the status bar.
  void theCaptureKeysSayWhyTheyCannotAct() {
    Window w;
    w->show();
    QApplication::setActiveWindow(&*w);
    QVERIFY(QTest::qWaitForWindowActive(&*w));
    addStill(*w);
    for (Qt::Key key : {Qt::Key_F8, Qt::Key_F9}) {
      w->statusBar()->clearMessage();
      QTest::keyClick(&*w, key);
      QCOMPARE(w->statusBar()->currentMessage(), MapLoader::text("ids_nocameraopen"));
    }
    QCOMPARE(w->tabWidget->count(), 1);
  }

  void anAcceptedCloseClosesTheCameraFirst() {
    Window w;
    const VXCamList entry = w->ctrlPanel->camListPanel->getCamList().value(0);
    emit w->ctrlPanel->camListPanel->camClicked(entry);
    QVERIFY(w->ctrlPanel->camera);
    QCOMPARE(w->tabWidget->count(), 1);
    QCOMPARE(w->tabWidget->tabText(0), QStringLiteral("Video[QH01]"));

    VxImageView* capture = w->createImageView(true);
    w->addViewTab(capture, QString(), 64, 48, 0.0, true);
    capture->present(picture(64, 48));
    ModalAnswers answers;
    answers.pressButton(kNo);
    w.lib.calls.clear();
    w->show();
    QVERIFY(w->close());
    QCOMPARE(w.lib.callsOf({"Close", "HotPlug", "Vexonam_"}),
             QStringList({"Close", "HotPlug null", "Vexonam_Fini"}));
    QVERIFY(!w->ctrlPanel->camera);
    QSettings settings = applicationSettings();
    QVERIFY(settings.contains(QStringLiteral("DefaultWorkDir")));
    QCOMPARE(settings.value(QStringLiteral("Default_Property/size")).toInt(), 25);
    QVERIFY(settings.childGroups().contains(QStringLiteral("QH01")));
    QVERIFY(settings.childGroups().contains(QStringLiteral("PanelStatus")));
    // The window's end registers nothing again.
    w.lib.calls.clear();
    w.window.reset();
    QVERIFY(w.lib.callsOf({"HotPlug", "Vexonam_"}).isEmpty());
  }

  void tabsAreNumberedAndNeverRenumbered() {
    Window w;
    addStill(*w);
    addStill(*w);
    QCOMPARE(tabTitles(*w), QStringList({"1", "2"}));
    delete w->tabWidget->widget(0);
    addStill(*w);
    QCOMPARE(tabTitles(*w), QStringList({"2", "3"}));
    // A fresh capture is unsaved work.
    VxImageView* capture = w->createImageView(true);
    w->addViewTab(capture, QString(), 64, 48, 0.0, true);
    QCOMPARE(w->tabWidget->tabText(2), QStringLiteral("4*"));
    w->addViewTab(w->createStitchView(), MapLoader::text("ids_stitch"), 64, 48, 0.0, false);
    w->addViewTab(w->createEdfView(ePOS(0)), MapLoader::text("ids_edf"), 64, 48, 0.0, false);
    QCOMPARE(w->tabWidget->tabText(3), MapLoader::text("ids_stitch") + QStringLiteral("1*"));
    QCOMPARE(w->tabWidget->tabText(4), MapLoader::text("ids_edf") + QStringLiteral("1*"));
    // Added in the background: the current view stays.
    QCOMPARE(w->currentView(), capture);
  }

  void aViewThatGetsNoTabIsDeleted() {
    Window w;
    addStill(*w, QStringLiteral("same"));
    QPointer<VxImageView> second = w->createImageView(false);
    w->addViewTab(second, QStringLiteral("same"), 64, 48, 0.0, true);
    QVERIFY(second.isNull());
    QCOMPARE(w->tabWidget->count(), 1);
  }

  void closingTheLastTabDisablesZoomAndSaving() {
    Window w;
    VxVideoView* live = w->createVideoView();
    w->addViewTab(live, QStringLiteral("QH01"), 64, 48, 0.0, true);
    QVERIFY(w->quickSaveAction->isEnabled());
    QVERIFY(w->zoomComboBox->isEnabled());
    w->canvasSizeItem->setContent(QStringLiteral("x"));
    delete live;
    QVERIFY(!w->currentView());
    QVERIFY(!w->zoomComboBox->isEnabled());
    QVERIFY(!w->saveAction->isEnabled());
    QVERIFY(!w->quickSaveAction->isEnabled());
    QVERIFY(w->canvasSizeItem->text().isEmpty());
  }

  void aFileOpensOnceByItsFullPath() {
    Window w;
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("a")));
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("b")));
    for (const char* name : {"a.png", "a/x.png", "b/x.png"})
      QVERIFY(picture(40, 30).save(folder.filePath(QString::fromLatin1(name))));
    // Files are read off the GUI thread: the tab comes from the event loop,
    // and a file asked for again while it is read opens once.
    w->onShowImage(QFileInfo(folder.filePath(QStringLiteral("a.png"))));
    QVERIFY(w->isReadingImages());
    QCOMPARE(w->tabWidget->count(), 0);
    w->onShowImage(QFileInfo(folder.filePath(QStringLiteral("a.png"))));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
    QCOMPARE(tabTitles(*w), QStringList({"a.png"}));
    w->onShowImage(QFileInfo(folder.filePath(QStringLiteral("a.png"))));
    QVERIFY(!w->isReadingImages());
    // Tabs come in the order the files were asked for.
    w->onShowImage(QFileInfo(folder.filePath(QStringLiteral("a/x.png"))));
    w->onShowImage(QFileInfo(folder.filePath(QStringLiteral("b/x.png"))));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
    QCOMPARE(tabTitles(*w), QStringList({"a.png", "x.png", "x.png (2)"}));
    // Asking for an open file again selects its tab.
    w->onShowImage(QFileInfo(folder.filePath(QStringLiteral("a/x.png"))));
    QVERIFY(!w->isReadingImages());
    QCOMPARE(w->tabWidget->currentIndex(), 1);
    QCOMPARE(w->currentView()->getFrameSize(), QSize(40, 30));
    QCOMPARE(w->defaultWorkDir(), QFileInfo(folder.filePath(QStringLiteral("b"))).absoluteFilePath());
  }

  void aJpegInTiffOpensThroughTheFallback() {
    Window w;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("jpeg.tif"));
    writeFile(path, jpegInTiff(encoded(picture(32, 16), "jpg"), 32, 16));
    ModalAnswers answers;
    w->onShowImage(QFileInfo(path));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
    QVERIFY(answers.boxes().isEmpty());
    QCOMPARE(tabTitles(*w), QStringList({"jpeg.tif"}));
    QCOMPARE(w->currentView()->getFrameSize(), QSize(32, 16));
  }

  // A JPEG is read within a bound of its scans: libjpeg visits the whole
  // image in each, and 50,000 empty scans in a 700 KB file kept it at work
  // for minutes.  A file of as many scans as the bound opens; one more is
  // refused before any reader starts, and so is a TIFF whose strips hold
  // such a stream.
  void aJpegIsReadWithinABoundOfItsScans_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opens");
    const QByteArray progressive = jpegClaiming(32, 16, true);
    const int written = progressive.count(QByteArray("\xFF\xDA", 2));
    QVERIFY(written > 1);
    const auto scans = [&](int total) {
      return nelva::test::withEmptyScans(progressive, total - written);
    };
    const int most = filestructure::kMaxJpegScans;
    QTest::newRow("at the bound") << "bound.jpg" << scans(most) << true;
    QTest::newRow("one more") << "more.jpg" << scans(most + 1) << false;
    QTest::newRow("in a TIFF") << "more.tif" << jpegInTiff(scans(most + 1), 32, 16) << false;
  }
  void aJpegIsReadWithinABoundOfItsScans() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opens);
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    writeFile(path, bytes);
    Window w;
    ModalAnswers answers;
    w->onShowImage(QFileInfo(path));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
    if (opens) {
      QVERIFY(answers.boxes().isEmpty());
      QCOMPARE(w->currentView()->getFrameSize(), QSize(32, 16));
      return;
    }
    QCOMPARE(w->tabWidget->count(), 0);
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().constFirst().text,
             w.texts.format("ids_openimagefail",
                            {name, w.texts.format("ids_imagetoomanyscans",
                                                  {filestructure::kMaxJpegScans})}));
  }

  // A window that goes while a file is read stops the read and leaves
  // nothing of it behind: no tab, no box, nothing the reader held.
  void aWindowThatGoesWhileAFileIsReadStopsTheRead() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.png"));
    QVERIFY(picture(4000, 4000).save(path));
    ModalAnswers answers;
    {
      Window w;
      w->onShowImage(QFileInfo(path));
      QVERIFY(w->isReadingImages());
    }
    QVERIFY(answers.boxes().isEmpty());
    // A window after it reads the file whole.
    Window w;
    w->onShowImage(QFileInfo(path));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
    QCOMPARE(w->currentView()->getFrameSize(), QSize(4000, 4000));
  }

  // Text chunks that unpack to 16 MB, a comment and EXIF never reach Qt's
  // readers: the pictures open, and carry none of it.
  void metadataReachesNoReader() {
    Window w;
    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("text.png"));
    const QString jpeg = folder.filePath(QStringLiteral("comment.jpg"));
    writeFile(png, nelva::test::textChunksPng(pngOf(picture(64, 48)), 2, 8 << 20, true));
    QByteArray jpegBytes = encoded(picture(64, 48), "jpg");
    const QByteArray comment("\xFF\xFE\x00\x06note", 8);
    const QByteArray exif = QByteArray("\xFF\xE1\x00\x08", 4) + QByteArray("Exif\0\0", 6);
    jpegBytes.insert(2, comment + exif);
    writeFile(jpeg, jpegBytes);
    ModalAnswers answers;
    w->onShowImage(QFileInfo(png));
    w->onShowImage(QFileInfo(jpeg));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
    QVERIFY(answers.boxes().isEmpty());
    QCOMPARE(tabTitles(*w), QStringList({"text.png", "comment.jpg"}));
    for (int i = 0; i < 2; ++i) {
      auto* view = qobject_cast<VxImageView*>(w->tabWidget->widget(i));
      QVERIFY(view);
      QCOMPARE(view->paintWidget()->image().size(), QSize(64, 48));
      QVERIFY(view->paintWidget()->image().textKeys().isEmpty());
    }
  }

  // The images in the tabs share one budget: an open that would pass what
  // they leave is refused, saying what it needs, what is left of how much,
  // and to close other images; a closed tab gives its share back.
  void openImagesShareTheMemoryTheyMayTake() {
    Window w;
    w->setOpenImagesBudget(10000000);
    QTemporaryDir folder;
    QImage megapixel(1000, 1000, QImage::Format_RGB32);
    megapixel.fill(QColor(20, 90, 160));
    QStringList paths;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
      paths << folder.filePath(QString::fromLatin1(name));
      QVERIFY(megapixel.save(paths.last()));
    }
    // 4 MB each.
    ModalAnswers answers;
    w->onShowImage(QFileInfo(paths[0]));
    w->onShowImage(QFileInfo(paths[1]));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
    QCOMPARE(w->openImagesBytes(), qint64(8000000));
    answers.act([](QDialog& box) {
      QVERIFY(nelva::test::saveTestShot(box, QStringLiteral("open-no-room")));
    });
    w->onShowImage(QFileInfo(paths[2]));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
    QCOMPARE(tabTitles(*w), QStringList({"a.png", "b.png"}));
    QCOMPARE(answers.boxes().size(), 1);
    // 4,000,024 bytes with the reader's map of the file; 2 MB left.
    QCOMPARE(answers.boxes().constFirst().text,
             w.texts.format("ids_openimagefail", {QStringLiteral("c.png"),
                                                  w.texts.format("ids_imagenoroom", {5, 2, 10})}));
    delete w->tabWidget->widget(0);
    w->onShowImage(QFileInfo(paths[2]));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
    QCOMPARE(tabTitles(*w), QStringList({"b.png", "c.png"}));
  }

  // Every file that gives no picture says so, with its name and why, and
  // opens no tab: missing, not a regular file, a type that is not shown,
  // damaged, or one whose decode would take more than an open may, which
  // is refused from its header before anything of it is decoded: the MB
  // named are what its pixels at their depth, its decoder's buffers and
  // the metadata its library keeps take.  Among them small files that
  // claim gigabytes: TIFF directories whose entries share their data or
  // claim a huge count (named as what is too large, not as the pixels),
  // TIFFs whose strips all share one row (8 and 16 bits; the 16-bit one
  // of 400 million pixels, fewer than a 3 x 3 mosaic of QM19 frames), a
  // progressive JPEG of as many pixels whose coefficients libjpeg would
  // keep, the fallback's TIFF header and the JPEG stream in its strips,
  // and 20,000 JPEG strips at one offset that claim more bytes than the
  // file holds.
  void aFileThatGivesNoPictureSaysWhy() {
    TiffBuilder bogus(false);  // a strip of 0xFFFFFF00 bytes in a 200-byte file
    bogus.longValue(256, 32);
    bogus.longValue(257, 16);
    bogus.longValue(273, 100);
    bogus.longValue(279, 0xFFFFFF00u);
    bogus.endIfd();
    bogus.bytes.append(200 - bogus.bytes.size(), '\0');
    QByteArray fits("SIMPLE  =                    T");
    fits.append(2880 - fits.size(), ' ');
    QByteArray noise;
    for (int i = 0; i < 4096; ++i) noise.append(char((i * 7919) >> 3));
    const QByteArray png = pngOf(picture(64, 48));
    // One white pixel; Qt reads GIF, nelva does not show it.
    const QByteArray gif = QByteArray::fromHex(
        "47494638396101000100800000000000ffffff21f90401000000002c000000000100010000020244"
        "01003b");
    const QByteArray jpegStrips = jpegInTiff(encoded(picture(32, 16), "jpg"), 32, 16, 20000);
    // The file, its bytes, and why: a text key, and for a file too large
    // the size it claims and the MB opening it would take.
    const struct {
      const char* name;
      QByteArray bytes;
      const char* reason;
      int width = 0, height = 0, megabytes = 0;
    } files[] = {
        {"missing.png", {}, "ids_imageunreadable"},
        {"folder.png", {}, "ids_imageunreadable"},
        {"pipe.png", {}, "ids_imageunreadable"},
        {"image.fits", fits, "ids_imagetype"},
        {"noise.dat", noise, "ids_imagetype"},
        {"picture.gif", gif, "ids_imagetype"},
        {"noise.png", noise, "ids_imagedamaged"},
        {"empty.jpg", {}, "ids_imagedamaged"},
        {"cut.png", png.left(png.size() / 2), "ids_imagedamaged"},
        {"huge.tif", bogus.bytes, "ids_imagedamaged"},
        {"jpeg-strips.tif", jpegStrips, "ids_imagedamaged"},
        // 4 bytes a pixel, and the reader's map of the file.
        {"claims.png", pngClaiming(100000, 100000), "ids_imagetoolarge", 100000, 100000, 40001},
        {"claims.jpg", jpegClaiming(60000, 60000), "ids_imagetoolarge", 60000, 60000, 14401},
        // 1 byte a pixel, and a strip libtiff cuts from it.
        {"claims.tif", tiffClaiming(100000, 100000), "ids_imagetoolarge", 100000, 100000, 10001},
        // A directory of 1,000 entries that share one megabyte: libtiff
        // read each, 2.1 GB from 1 MB; each byte counted at 9, twice.  Its
        // metadata is what is too large, not its 64 x 48 pixels.
        {"entries.tif", tiffClaiming(64, 48, 1000), "ids_imagemetadatatoolarge", 0, 0, 18875},
        // One entry of 2^31 bytes: 38,655 MB.
        {"tag.tif", tiffClaiming(16, 12, 0, 1u << 31), "ids_imagemetadatatoolarge", 0, 0, 38655},
        // The fallback: the JPEG stream's pixels and the stream itself.
        {"jpeg-claims.tif", jpegInTiff(jpegClaiming(60000, 60000), 32, 16), "ids_imagetoolarge",
         60000, 60000, 14401},
        // 8 bytes a pixel, a strip of one row and the directory's 40,000
        // strip offsets and counts: 3.2 GB from 280 KB.
        {"strips-16.tif", sharedStripsTiff(20000, 20000, 16), "ids_imagetoolarge", 20000, 20000,
         3202},
        // 4 bytes a pixel: 2.3 GB from 260 KB.
        {"strips-8.tif", sharedStripsTiff(24000, 24000, 8), "ids_imagetoolarge", 24000, 24000,
         2306},
        // 1.6 GB of pixels and 1.2 GB of coefficients (4:2:0), and the map.
        {"progressive.jpg", jpegClaiming(20000, 20000, true), "ids_imagetoolarge", 20000, 20000,
         2801},
    };
    Window w;
    QTemporaryDir folder;
    for (const auto& file : files) {
      const QString name = QString::fromLatin1(file.name);
      const QString path = folder.filePath(name);
      if (name == "folder.png") {
        QVERIFY(QDir(folder.path()).mkdir(name));
      } else if (name == "pipe.png") {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
      } else if (name != "missing.png") {
        QVERIFY2(!file.bytes.isEmpty() || name == "empty.jpg", file.name);
        writeFile(path, file.bytes);
      }
      ModalAnswers answers;
      answers.answerFile(path);
      if (name == "strips-16.tif")
        answers.act([](QDialog& box) {
          QVERIFY(nelva::test::saveTestShot(box, QStringLiteral("open-refused")));
        });
      w->onOpenImage();
      QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
      QVERIFY2(w->tabWidget->count() == 0, file.name);
      QVERIFY2(answers.boxes().size() == 1, file.name);
      const ModalAnswers::ShownBox& box = answers.boxes().constFirst();
      const int budget = int(kImageOpenBudget / 1000000);
      const QString why =
          file.width > 0 ? w.texts.format(file.reason,
                                          {file.width, file.height, file.megabytes, budget})
          : file.megabytes > 0 ? w.texts.format(file.reason, {file.megabytes, budget})
                               : w.texts.value(file.reason);
      QCOMPARE(box.text, w.texts.format("ids_openimagefail", {name, why}));
      QCOMPARE(box.codes, QList<unsigned>{0x80});
    }
    // A cancelled dialog says nothing.
    ModalAnswers answers;
    w->onOpenImage();
    QVERIFY(!w->isReadingImages());
    QVERIFY(answers.boxes().isEmpty());
  }

  // A layer of more shapes than a view may take, or with a shape that
  // claims more points or characters than a shape may hold, refuses the
  // file, shown by a short file that claims them; a layer whose shapes
  // would take more than the images open leave is refused as such an image
  // is.  Before, a polygon of 40 million points opened at 7.4 GB and froze
  // the window for 30 s.
  void aLayerBeyondWhatItsShapesMayHoldRefusesTheFile_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("budget");  // what the images open may take; 0: the machine's
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QList<int>>("values");
    using nelva::test::LayerBytes;
    const auto at = [](qint64 i) { return QPoint(int(i % 60), int(i / 60 % 40)); };
    const int most = VxPathShape::kMostPoints;
    // The shapes themselves do not matter: records of a kind no program
    // writes count against the limit as much as any other.
    LayerBytes shapes, polygon, curve, text, large;
    shapes.unknownRecords(vxlayer::kMaxShapes + 1);
    QTest::newRow("more shapes than a layer may bring")
        << shapes.value() << qint64(0) << "ids_layertoomanyshapes"
        << QList<int>{vxlayer::kMaxShapes};
    polygon.path(6, most + 1, at, 10);
    curve.path(16, most + 1, at, 10);
    text.text(QStringLiteral("a note"), QRect(4, 4, 40, 20), VxText::kMostUnits + 2);
    QTest::newRow("a polygon of a point more")
        << polygon.value() << qint64(0) << "ids_layertoomanypoints" << QList<int>{most};
    QTest::newRow("a curve of a point more")
        << curve.value() << qint64(0) << "ids_layertoomanypoints" << QList<int>{most};
    QTest::newRow("a text of a character more")
        << text.value() << qint64(0) << "ids_layertextoolong" << QList<int>{VxText::kMostUnits};
    // 1 MB of points that take 12 MB as shapes, beside 10 MB the images
    // may take: the megabytes it would take, left, and shared.
    for (int i = 0; i < 120; ++i) large.path(6, 1000, at);
    const QByteArray value = large.value();
    const qint64 needs = value.size() + vxlayer::survey(value).bytes;
    QTest::newRow("more than the images open leave")
        << value << qint64(10000000) << "ids_imagenoroom"
        << QList<int>{int((needs + 999999) / 1000000), 10, 10};
  }
  void aLayerBeyondWhatItsShapesMayHoldRefusesTheFile() {
    QFETCH(QByteArray, value);
    QFETCH(qint64, budget);
    QFETCH(QString, reason);
    QFETCH(QList<int>, values);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("claims.tif"));
    QVERIFY(picture(64, 48).save(path));
    storeMakerNote(path, value);

    Window w;
    if (budget > 0) w->setOpenImagesBudget(budget);
    ModalAnswers answers;
    answers.answerFile(path);
    w->onOpenImage();
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
    QCOMPARE(w->tabWidget->count(), 0);
    QCOMPARE(answers.boxes().size(), 1);
    QList<FormatArg> args(values.begin(), values.end());
    QCOMPARE(
        answers.boxes().constFirst().text,
        w.texts.format("ids_openimagefail", {QStringLiteral("claims.tif"),
                                             w.texts.format(reason.toLatin1().constData(), args)}));
  }

  // A layer whose place is in the file but that cannot be read whole
  // refuses the file, as a layer of too many shapes does: opened without
  // it, the image would be saved over it.  Before, a maker note of 2^28
  // bytes or more (Exiv2 skips it without a word) opened as no layer.
  void aLayerThatCannotBeReadRefusesTheFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("shapes");  // -1: refused for its layer

    const QByteArray tiff = layeredFile("tif", 3);
    const QByteArray jpeg = layeredFile("jpg", 3);
    const QByteArray png = layeredFile("png", 3);
    QVERIFY(!tiff.isEmpty() && !jpeg.isEmpty() && !png.isEmpty());
    QTest::newRow("TIFF layer") << "whole.tif" << tiff << 3;
    QTest::newRow("JPEG layer") << "whole.jpg" << jpeg << 3;
    QTest::newRow("PNG layer") << "whole.png" << png << 3;

    // The maker note's entry: tag 0x927C, undefined, then its count.
    const int note = tiff.indexOf(QByteArray("\x7c\x92\x07\x00", 4));
    QVERIFY(note > 0);
    QTest::newRow("a maker note of 2^28 bytes, cut")
        << "cut.tif" << withInt32(tiff, note + 4, 1u << 28) << -1;
    // IFD0's pointer to the EXIF directory, past the file's end.
    const int pointer = tiff.indexOf(QByteArray("\x69\x87\x04\x00\x01\x00\x00\x00", 8));
    QVERIFY(pointer > 0);
    QTest::newRow("the EXIF lost")
        << "lost.tif" << withInt32(tiff, pointer + 8, quint32(tiff.size() + 1000)) << -1;
    const int segment = jpeg.indexOf(QByteArray("Exif\0\0", 6));
    QVERIFY(segment > 0);
    QTest::newRow("a cut EXIF segment") << "cut.jpg" << jpeg.left(segment + 40) << -1;
    // Bytes of the compressed profile changed, its chunk's CRC made right.
    const int profile = png.indexOf("zTXtRaw profile type exif");
    QVERIFY(profile > 4);
    QByteArray damaged = png;
    const int length = qFromBigEndian<qint32>(damaged.constData() + profile - 4);
    for (int i = 30; i < 40 && i < length; ++i)
      damaged[profile + 4 + i] = char(~damaged[profile + 4 + i]);
    const QByteArray crc = bigEndian32(pngCrc(damaged.mid(profile, 4 + length)));
    damaged.replace(profile + 4 + length, 4, crc);
    QTest::newRow("a damaged PNG profile") << "damaged.png" << damaged << -1;
    // A raw profile that claims more EXIF than an open can take a layer
    // from is refused from its first line: before, it was unpacked whole
    // (1.9 GB from a 1.8 MB file) to learn that.
    const QByteArray claiming = nelva::test::zlibOfRepeats(
        nelva::test::rawProfileHead(1000000000), QByteArray(72, '0') + '\n', 1 << 20);
    QTest::newRow("a PNG profile claiming 1 GB")
        << "claiming.png"
        << nelva::test::withChunks(pngOf(picture(64, 48)),
                                   {nelva::test::zTxtChunk("Raw profile type exif", claiming)})
        << -1;

    // Another program's maker note is no layer: the file opens without
    // shapes.
    QTemporaryDir folder;
    const QString other = folder.filePath(QStringLiteral("other.tif"));
    QVERIFY(picture(64, 48).save(other));
    static const char makers[] = "SOMEMAKER\0\0\0\x01\x02\x03\x04 the maker's own note";
    storeMakerNote(other, QByteArray(makers, sizeof makers - 1));
    QFile otherFile(other);
    QVERIFY(otherFile.open(QIODevice::ReadOnly));
    QTest::newRow("another program's maker note") << "other.tif" << otherFile.readAll() << 0;
  }

  void aLayerThatCannotBeReadRefusesTheFile() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, shapes);
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    writeFile(path, bytes);

    Window w;
    ModalAnswers answers;
    answers.answerFile(path);
    if (shapes < 0) {
      answers.act([](QDialog& box) {
        QVERIFY(nelva::test::saveTestShot(box, QStringLiteral("layer_unreadable")));
        box.accept();
      });
    }
    w->onOpenImage();
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
    if (shapes < 0) {
      QCOMPARE(w->tabWidget->count(), 0);
      QCOMPARE(answers.boxes().size(), 1);
      QCOMPARE(answers.boxes().constFirst().text,
               w.texts.format("ids_openimagefail", {name, MapLoader::text("ids_layerunreadable")}));
      return;
    }
    QVERIFY(answers.boxes().isEmpty());
    QCOMPARE(w->tabWidget->count(), 1);
    VxMeasureManager* manager = w->currentView()->getMManager();
    QCOMPARE(manager->getShapeListRef().size(), shapes);
    // The layer's resolution comes with it.
    QCOMPARE(manager->resolution(), shapes > 0 ? 2000.0 : 0.0);
    QCOMPARE(w->measureInfo->shapeItemCount(), shapes);
  }

  // An image whose layer stores a resolution opens with it in force, so
  // that without any calibration the unit list shows a unit of length
  // (micrometres) rather than pixels, and the rows are in it: a line of
  // 100 px at 2e6 px/m lists 50 µm.  A tab without a resolution shows
  // pixels; back on the image, the unit the user chose there stays.
  void aStoredResolutionOpensInAUnitOfLength() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("calibrated.tif"));
    QVERIFY(picture(400, 300).save(path));
    VxShape* line = VxShapeFactory::createShape(eArbLine);
    line->setPt(0, QPointF(100, 100));
    line->setPt(1, QPointF(200, 100));
    QVERIFY(VxExiv2Manager::sharedInstance().save(path, 2e6, {line}).ok());
    delete line;

    Window w;
    QVERIFY(w->calibrations.isEmpty());
    QCOMPARE(w->measureBar->getUnitIndex(), int(eUnitPixel));
    w->onShowImage(QFileInfo(path));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
    VxView* image = w->currentView();
    QVERIFY(image);
    QCOMPARE(w->getResolution(), 2e6);
    QCOMPARE(w->measureBar->getUnitIndex(), int(eUnitMicrometre));
    QCOMPARE(w->getUnit(), eUnitMicrometre);
    QTRY_COMPARE(w->measureInfo->shapeItemCount(), 1);
    QCOMPARE(w->measureInfo->getShapeItem(0).length, 50.0);

    addStill(*w);
    QCOMPARE(w->measureBar->getUnitIndex(), int(eUnitPixel));
    w->tabWidget->setCurrentWidget(image);
    QCOMPARE(w->measureBar->getUnitIndex(), int(eUnitMicrometre));
    w->measureBar->setUnitIndex(eUnitMillimetre);
    QCOMPARE(w->measureInfo->getShapeItem(0).length, 0.05);
    w->tabWidget->setCurrentIndex(1);
    w->tabWidget->setCurrentWidget(image);
    QCOMPARE(w->measureBar->getUnitIndex(), int(eUnitMillimetre));
  }

  // The shapes of a large layer reach the view in one step and the list
  // takes their rows over several turns of the event loop; a shape removed
  // meanwhile, listed or not yet, leaves one row for each shape that stays,
  // in order, and the view paints their labels.
  void aLargeLayerListsEveryShape() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.tif"));
    QVERIFY(picture(900, 700).save(path));
    constexpr int kShapes = 20000;
    QList<VxShape*> stored;
    for (int i = 0; i < kShapes; ++i) {
      VxShape* shape = VxShapeFactory::createShape(i % 2 ? eRect : eArbLine);
      const QPointF corner(10 + (i % 80) * 10, 10 + (i / 80) % 60 * 10);
      shape->setPt(0, corner);
      shape->setPt(1, corner + QPointF(5 + i % 7, 4));
      stored << shape;
    }
    QVERIFY(VxExiv2Manager::sharedInstance().save(path, 0.0, stored).ok());
    qDeleteAll(stored);

    Window w;
    w->resize(1000, 700);
    w->show();
    w->setInfoWidgetHidden(false);
    w->onShowImage(QFileInfo(path));
    while (w->isReadingImages()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    auto* view = dynamic_cast<VxPresentView*>(w->currentView());
    QVERIFY(view);
    VxMeasureManager* manager = view->getMManager();
    QCOMPARE(manager->getShapeListRef().size(), kShapes);
    const int listed = w->measureInfo->shapeItemCount();
    QVERIFY2(listed > 0 && listed < kShapes, qPrintable(QString::number(listed)));
    // One shape the list has and one it has not taken yet.
    const QString gone = manager->getShapeListRef().at(5)->name();
    const QString later = manager->getShapeListRef().at(kShapes - 3)->name();
    for (int index : {kShapes - 3, 5}) {
      manager->choseShape(index, false);
      manager->rmShape();
    }
    QTRY_COMPARE_WITH_TIMEOUT(w->measureInfo->shapeItemCount(), kShapes - 2, 60000);
    const QList<VxShape*> shapes = manager->getShapeListRef();
    const QList<tagShapeItem> rows = w->measureInfo->getShapeItems();
    QCOMPARE(shapes.size(), kShapes - 2);
    for (int i = 0; i < rows.size(); ++i) {
      QCOMPARE(rows.at(i).index, i);
      QCOMPARE(rows.at(i).name, shapes.at(i)->name());
    }
    QCOMPARE(rows.at(4).name, QStringLiteral("L3"));
    QVERIFY(std::none_of(rows.begin(), rows.end(), [&](const tagShapeItem& row) {
      return row.name == gone || row.name == later;
    }));
    // The current shape's row is chosen once it is there.
    QCOMPARE(w->measureInfo->table()->currentRow(), manager->indexOf(manager->curShape()));

    // The labels are painted: the rectangles' label ink (pure red text) is
    // in the view.
    view->updateScale(100);
    view->paintWidget()->repaint();
    QTRY_VERIFY_WITH_TIMEOUT(manager->showsCurrentLayer(), 60000);
    const QImage painted =
        view->paintWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    for (int y = 0; y < painted.height(); ++y)
      for (int x = 0; x < painted.width(); ++x) {
        const QRgb p = painted.pixel(x, y);
        if (qRed(p) > 240 && qGreen(p) < 40 && qBlue(p) < 40) ++ink;
      }
    QVERIFY2(ink > painted.width() * painted.height() / 100, qPrintable(QString::number(ink)));
    QVERIFY(nelva::test::saveTestShot(*w, QStringLiteral("large_layer")));
  }

  // A layer of thousands of shapes is kept as a picture between paints,
  // painted on a thread of its own in bands on the pool's threads: after an
  // edit, a pan and a zoom, each with the view cutting through rows of
  // shapes and labels on every side, the view shows to the bit what painting
  // every shape whole in list order over the picture shows.
  void aLargeLayerKeptBetweenPaintsIsEachShapePaintedWhole_data() {
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    QTest::newRow("bands on four") << 4;
  }

  void aLargeLayerKeptBetweenPaintsIsEachShapePaintedWhole() {
    QFETCH(int, threads);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("many.tif"));
    QImage shown(900, 700, QImage::Format_RGB888);
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) shown.setPixel(x, y, qRgb(x % 200, 120, y % 150));
    QVERIFY(shown.save(path));
    QList<VxShape*> shapes;
    constexpr int kShapes = 3000;
    for (int i = 0; i < kShapes; ++i) {
      VxShape* shape = VxShapeFactory::createShape(i % 7 ? eRect : eEllipse);
      const QPointF corner(10 + (i % 50) * 17, 40 + (i / 50) * 11);
      shape->setPt(0, corner);
      shape->setPt(1, corner + QPointF(20 + i % 9, 14 + i % 5));
      shapes << shape;
    }
    QVERIFY(VxExiv2Manager::sharedInstance().save(path, 0.0, shapes).ok());
    qDeleteAll(shapes);

    const int poolThreads = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    const auto restore =
        qScopeGuard([&] { QThreadPool::globalInstance()->setMaxThreadCount(poolThreads); });
    Window w;
    w->resize(1000, 700);
    w->show();
    ModalAnswers answers;
    answers.answerFile(path);
    w->onOpenImage();
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 60000);
    auto* view = dynamic_cast<VxPresentView*>(w->currentView());
    QVERIFY(view);
    VxMeasureManager* manager = view->getMManager();
    QTRY_COMPARE_WITH_TIMEOUT(manager->getShapeListRef().size(), kShapes, 60000);
    VxPresentWidget* widget = view->paintWidget();

    // What the view shows once its kept picture is current, and what it
    // would show with every shape painted whole over the picture.
    const auto compare = [&](const char* step) {
      // Painted at the view as it now is, then as its picture comes.
      widget->repaint();
      QTRY_VERIFY_WITH_TIMEOUT(manager->showsCurrentLayer(), 60000);
      const QImage painted = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const double scale = widget->getScale();
      const QPoint centre = widget->centre(), offset = widget->getOffsetPt();
      const QSize image = widget->imageSize();
      QTransform at;
      at.translate((widget->width() - 1) / 2, (widget->height() - 1) / 2);
      at.scale(scale, scale);
      at.translate(-offset.x(), -offset.y());
      const QRect imageRect(
          QPoint(-centre.x(), -centre.y()),
          QPoint(image.width() - centre.x() - 1, image.height() - centre.y() - 1));
      QImage layer(widget->size(), QImage::Format_ARGB32_Premultiplied);
      layer.fill(Qt::transparent);
      {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(at);
        painter.setClipRect(imageRect);
        VxShape::m_offset = QPointF(-centre.x(), -centre.y());
        manager->paint(painter);
      }
      QImage whole(widget->size(), QImage::Format_ARGB32_Premultiplied);
      {
        QPainter painter(&whole);
        painter.fillRect(whole.rect(), QColor(171, 171, 171));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(at);
        painter.drawImage(QRect(-centre.x(), -centre.y(), image.width(), image.height()),
                          widget->image(), widget->image().rect());
        painter.setClipRect(imageRect);
        painter.resetTransform();
        painter.drawImage(QPointF(0, 0), layer);
      }
      whole = whole.convertToFormat(QImage::Format_RGB32);
      int differing = 0, labelInk = 0;
      for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
          const QRgb a = painted.pixel(x, y);
          differing += a != whole.pixel(x, y);
          if (qRed(a) > 240 && qGreen(a) < 40 && qBlue(a) < 40) ++labelInk;
        }
      }
      const int total = painted.width() * painted.height();
      QVERIFY2(labelInk > total / 100, qPrintable(QString::number(labelInk)));
      QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1: %2 of %3 pixels differ")
                                              .arg(QLatin1String(step))
                                              .arg(differing)
                                              .arg(total)));
    };
    // At 100 %, the image's middle at the view's top-left quarter; the
    // shape in the view's middle current, with its handles and label frame.
    view->updateScale(100);
    view->setOffsetX(180);
    view->setOffsetY(150);
    manager->choseShape(42 * 50 + 36, false);
    compare("first");
    if (QTest::currentTestFailed()) return;
    // An edit: the current shape moved by keys, another hidden, one gone.
    manager->move(eDirRight, 9);
    manager->move(eDirDown, 4);
    manager->setVisible(manager->getShapeListRef().at(41 * 50 + 35), false);
    manager->choseShape(43 * 50 + 37, false);
    manager->rmShape();
    manager->choseShape(42 * 50 + 36, false);
    compare("edit");
    if (QTest::currentTestFailed()) return;
    // A pan, then a zoom.
    view->setOffsetX(120);
    view->setOffsetY(90);
    compare("pan");
    if (QTest::currentTestFailed()) return;
    view->updateScale(250);
    compare("zoom");
  }

  void theOpenDialogStartsInTheWorkingFolder() {
    Window w;
    QTemporaryDir folder;
    QVERIFY(picture(20, 10).save(folder.filePath(QStringLiteral("p.png"))));
    w->setDefaultWorkDir(QStringLiteral("/no/such/folder"));
    ModalAnswers answers;
    answers.answerFile(folder.filePath(QStringLiteral("p.png")));
    w->onOpenImage();
    QTRY_VERIFY_WITH_TIMEOUT(!w->isReadingImages(), 30000);
    QCOMPARE(answers.fileRequests().size(), 1);
    QCOMPARE(answers.fileRequests()[0].directory, QDir::homePath());
    QCOMPARE(tabTitles(*w), QStringList({"p.png"}));
    // Cancelled: nothing.
    w->onOpenImage();
    QCOMPARE(w->tabWidget->count(), 1);
  }

  void generatedNamesFollowTheAcceptedSettings() {
    Window w;
    QTemporaryDir folder;
    w->saveParam.imagePath = folder.filePath(QStringLiteral("accepted"));
    // An edit of the preferences that was cancelled.
    SSParam cancelled = w->saveParam;
    cancelled.imagePath = folder.filePath(QStringLiteral("cancelled"));
    w->setDlg->savePanel()->setParams(cancelled);
    const QString name = w->getSaveFileName(false);
    QVERIFY2(name.startsWith(folder.filePath(QStringLiteral("accepted/"))), qPrintable(name));
  }

  void aFolderThatCannotBeMadeGivesNoName() {
    Window w;
    w->saveParam.imagePath = QStringLiteral("/proc/no-such-folder/pictures");
    ModalAnswers answers;
    QVERIFY(w->getSaveFileName(false).isEmpty());
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes()[0].text, QStringLiteral("Failed to make path"));
  }

  void undoStateMarksTheViewThatSentIt() {
    Window w;
    VxImageView* background = addStill(*w, QStringLiteral("one.png"));
    VxImageView* current = addStill(*w, QStringLiteral("two.png"));
    QCOMPARE(w->currentView(), current);
    emit background->canUndoChanged(true);
    QCOMPARE(tabTitles(*w), QStringList({"one.png*", "two.png"}));
    QVERIFY(!w->saveAction->isEnabled());
    emit current->canUndoChanged(true);
    QCOMPARE(tabTitles(*w), QStringList({"one.png*", "two.png*"}));
    QVERIFY(w->saveAction->isEnabled());
    emit background->canUndoChanged(false);
    QCOMPARE(tabTitles(*w), QStringList({"one.png", "two.png*"}));
    // A fresh capture's save state does not follow its undo stack.
    VxImageView* capture = w->createImageView(true);
    w->addViewTab(capture, QString(), 64, 48, 0.0, true);
    emit capture->canUndoChanged(false);
    QCOMPARE(w->tabWidget->tabText(2), QStringLiteral("1*"));
  }

  void theEndOfAProcessingClearsTheAdvancedBar() {
    Window w;
    VxProView* result = w->createStitchView();
    w->addViewTab(result, MapLoader::text("ids_stitch"), 64, 48, 0.0, true);
    result->setProcessing(true);
    w->advBar->stitchAction()->trigger();
    QVERIFY(w->advBar->isStitching());
    QCOMPARE(w->processingView(), result);
    w->endProcessing();
    QVERIFY(!result->isProcessing());
    QVERIFY(!w->advBar->isStitching());
    QVERIFY(!w->processingView());
  }

  void camerasOfOneNameAreToldApartByTheirId() {
    FakeCameraLibrary lib;
    VexocamDeviceV2 first = lib.device("QH01");
    VexocamDeviceV2 second = lib.device("QH01");
    std::strncpy(second.id, "vx-1-2-1351-4836", sizeof second.id - 1);
    VexocamDeviceV2 third = lib.device("QH01");
    std::strncpy(third.id, "vx-1-3-1351-4836", sizeof third.id - 1);
    // A name that fills its 64 bytes without a terminator.
    VexocamDeviceV2 full = lib.device("");
    std::memset(full.displayname, 'N', sizeof full.displayname);
    std::strncpy(full.id, "vx-1-4-1351-4836", sizeof full.id - 1);
    lib.enumerated = {first, second, third, full};
    VxCtrlPanel dock(nullptr);
    QStringList names;
    for (const VXCamList& entry : dock.camListPanel->getCamList()) names << entry.name;
    QCOMPARE(names, QStringList({"QH01", "QH01 (2)", "QH01 (3)", QString(64, QLatin1Char('N'))}));
    QCOMPARE(dock.camListPanel->getCamList()[2].index, 2);
  }

  void theListsLabels() {
    VxCamListPanel panel(nullptr);
    panel.addCam(QStringLiteral("A"), 1, 0);
    panel.addCam(QStringLiteral("A"), 1, 1);  // listed already
    panel.addCam(QStringLiteral("A"), 2, 0);  // another kind
    panel.addCam(QStringLiteral("none"), 0, 0);
    QCOMPARE(panel.getCamList().size(), 3);
    QSignalSpy clicks(&panel, &VxCamListPanel::camClicked);
    QList<VxLabel*> labels = panel.findChildren<VxLabel*>();
    std::sort(labels.begin(), labels.end(),
              [](VxLabel* a, VxLabel* b) { return a->position() < b->position(); });
    QCOMPARE(labels.size(), 3);
    QTest::mouseClick(labels[1], Qt::RightButton);
    QTest::mouseClick(labels[2], Qt::LeftButton);  // the placeholder
    QCOMPARE(clicks.size(), 0);
    QTest::mouseClick(labels[1], Qt::LeftButton);
    QCOMPARE(clicks.size(), 1);
    const VXCamList entry = clicks[0][0].value<VXCamList>();
    QCOMPARE(entry.kind, 2);
    QCOMPARE(entry.name, QStringLiteral("A"));
    // Under the mouse a device's label is a link; the placeholder stays.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(labels[0], &enter);
    QCoreApplication::sendEvent(labels[2], &enter);
    QVERIFY(labels[0]->styleSheet().contains(QStringLiteral("underline")));
    QVERIFY(labels[2]->styleSheet().isEmpty());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(labels[0], &leave);
    QVERIFY(!labels[0]->styleSheet().contains(QStringLiteral("underline")));

    panel.clearCamList();
    QVERIFY(panel.getCamList().isEmpty());
    QVERIFY(panel.findChildren<VxLabel*>().isEmpty());
    panel.addCam(QStringLiteral("A"), 1, 0);
    QCOMPARE(panel.getCamList().size(), 1);
  }

  void aClosedResultViewGivesTheAdvancedBarBackOnlyWithACamera() {
    Window w;
    w->advBar->enableAdv(true);
    w->ctrlPanel->closeView(eResultView);
    QVERIFY(!w->advBar->edfAction()->isEnabled());
    emit w->ctrlPanel->camListPanel->camClicked(w->ctrlPanel->camListPanel->getCamList().value(0));
    QVERIFY(w->ctrlPanel->camera);
    w->advBar->enableAdv(false);
    w->ctrlPanel->closeView(eResultView);
    QVERIFY(w->advBar->edfAction()->isEnabled());
    // A still view changes nothing.
    w->ctrlPanel->closeView(eStillView);
    QVERIFY(w->ctrlPanel->camera);
  }

  // A result tab closed while its run goes on ends the run through the
  // dock, before the bar is given back; the bar then starts the next run.
  void closingAResultTabMidRunEndsTheRun() {
    Window w;
    w.lib.width = 64;
    w.lib.height = 48;
    emit w->ctrlPanel->camListPanel->camClicked(w->ctrlPanel->camListPanel->getCamList().value(0));
    VxCamera* camera = w->ctrlPanel->camera;
    QVERIFY(camera);
    const int tabs = w->tabWidget->count();
    w->advBar->edfAction()->trigger();
    QVERIFY(camera->isProcessing());
    QCOMPARE(w->tabWidget->count(), tabs + 1);
    ModalAnswers answers;
    answers.pressButton(kNo);
    emit w->tabWidget->tabCloseRequested(tabs);
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(w->tabWidget->count(), tabs);
    QVERIFY(!camera->isProcessing());
    QVERIFY(!w->advBar->isEdfRunning());
    QVERIFY(w->advBar->edfAction()->isEnabled());
    w->advBar->edfAction()->trigger();
    QVERIFY(camera->isProcessing());
    QCOMPARE(w->tabWidget->count(), tabs + 1);
    w->advBar->edfAction()->trigger();
    QVERIFY(!camera->isProcessing());
  }

  void theContextOfViewsAndShapesIsTheWindow() {
    Window w;
    QCOMPARE(&VxAppContext::current(), static_cast<VxAppContext*>(&*w));
    QCOMPARE(w->getUnit(), eUnitPixel);
    QCOMPARE(w->getResolution(), 0.0);
    w.window.reset();
    QVERIFY(!VxAppContext::current().currentView());
  }
};

NELVA_TEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
