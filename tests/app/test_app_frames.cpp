// Recording and quick save end to end: the window built as exe_main builds
// it, the built libraries on the emulated bus with a QM01 at 10 frames a
// second showing preview resolution 2 (2016 x 1342).  A recording of about
// 3 s, started and stopped with the record button, holds every frame
// handed to it; a quick save with a line drawn on the live view keeps the
// line in its layer and reopens with it at the frame's size.  A mono
// camera's (QH06) quick saves are one channel.
//
// Runs on a virtual X display (its ctest command starts xvfb-run).  With
// NELVA_TEST_SHOTS set, the save folders are there, and it leaves
// record.txt ("file=<video> frames=<written>"), quick.txt ("file=<jpeg>")
// and quick-reopened.png.
#include <QDirIterator>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <memory>

#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "fits_test_support.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "save_test_support.h"
#include "shell/vxutils.h"
#include "video_probe.h"
#include "views/vxpresentview.h"

using namespace nelva::test;

namespace {

// The files of a folder tree with the suffix, newest last.
QStringList filesIn(const QString& folder, const QString& suffix) {
  QStringList found;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith(suffix)) found << path;
  }
  return found;
}

bool writeText(const QString& folder, const QString& name, const QString& text) {
  QFile file(QDir(folder).filePath(name));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(text.toUtf8() + '\n') > 0;
}

}  // namespace

class TestAppFrames : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
  }

  void aRecordingAndAQuickSaveWithItsLayer() {
    QTemporaryDir scratch;
    const QString shots = qEnvironmentVariable("NELVA_TEST_SHOTS");
    const QString folder = shots.isEmpty() ? scratch.path() : shots;
    QVERIFY(QDir().mkpath(folder));
    applicationSettings().clear();
    applicationSettings().setValue(QStringLiteral("SavePath_Image"), folder);
    applicationSettings().setValue(QStringLiteral("SavePath_Video"), folder);
    applicationSettings().setValue(QStringLiteral("MeasureWithLayer"), true);
    cfgWrite("QH01", "PreviewResolution", 2);
    cfgWrite("QH01", "SnapResolution", 2);
    plugQM01(7);

    auto window = showMainWindow();
    QVERIFY(window);
    VxLabel* label = entryLabel(*window, 0);
    QVERIFY(label);
    QTest::mouseClick(label, Qt::LeftButton);
    auto* camera = qobject_cast<VxUCamera*>(window->ctrlPanel->camera);
    QVERIFY(camera);
    QCOMPARE(camera->frameHeader.biWidth, 2016);
    QCOMPARE(camera->frameHeader.biHeight, 1342);
    auto* live = qobject_cast<VxVideoView*>(window->currentView());
    QVERIFY(live);
    QTRY_VERIFY_WITH_TIMEOUT(camera->pulledFrames >= 3, 30000);

    // About 3 s of video (30 frames); every frame handled meanwhile is
    // written.
    QSignalSpy started(camera, &VxCamera::startedRecVideo);
    QSignalSpy stopped(camera, &VxCamera::stopedRecVideo);
    camera->onRecordVideoClicked();
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 0);
    const int firstFrame = camera->pulledFrames;
    QTRY_VERIFY_WITH_TIMEOUT(camera->pulledFrames >= firstFrame + 30, 120000);
    camera->onRecordVideoClicked();
    const int written = camera->pulledFrames - firstFrame;
    QCOMPARE(stopped.count(), 1);
    const QString video = stopped.at(0).at(1).toString();
    QVERIFY2(video.startsWith(folder) && QFileInfo::exists(video), qPrintable(video));
    QVERIFY(writeText(folder, QStringLiteral("record.txt"),
                      QStringLiteral("file=%1 frames=%2").arg(video).arg(written)));
    const zenam::test::VideoFacts facts = zenam::test::ProbeVideo(video.toStdString());
    QVERIFY(facts.opened);
    QCOMPARE(QString::fromStdString(facts.codec), QStringLiteral("h264"));
    QCOMPARE(facts.width, 2016);
    QCOMPARE(facts.height, 1342);
    QCOMPARE(facts.frames, written);
    qInfo("recorded %d frames, %.0f ms", written, facts.durationMs);

    // A line on the live view, then a quick save with the layer.
    VxShape* line = VxShapeFactory::createShape(eArbLine);
    line->setPt(0, QPointF(200, 300));
    line->setPt(1, QPointF(1600, 900));
    live->getMManager()->addShape(line);
    const QStringList before = filesIn(folder, QStringLiteral(".jpg"));
    camera->enableQuickSave(true);
    QTRY_VERIFY_WITH_TIMEOUT(filesIn(folder, QStringLiteral(".jpg")).size() == before.size() + 1,
                             30000);
    QString saved;
    for (const QString& path : filesIn(folder, QStringLiteral(".jpg")))
      if (!before.contains(path)) saved = path;
    QVERIFY(writeText(folder, QStringLiteral("quick.txt"), QStringLiteral("file=%1").arg(saved)));

    window->onShowImage(QFileInfo(saved));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isReadingImages(), 30000);
    auto* still = qobject_cast<VxImageView*>(window->currentView());
    QVERIFY(still);
    QCOMPARE(still->getFrameSize(), QSize(2016, 1342));
    const QList<VxShape*> shapes = still->getMManager()->getShapeListRef();
    QCOMPARE(shapes.size(), 1);
    QCOMPARE(shapes.at(0)->kind(), eArbLine);
    QCOMPARE(shapes.at(0)->points(), (QList<QPointF>{QPointF(200, 300), QPointF(1600, 900)}));
    QTest::qWait(200);
    QVERIFY(saveTestShot(*window, QStringLiteral("quick-reopened")));

    window->ctrlPanel->closeDevice();
    QVERIFY(window->close());
    qApp->removeEventFilter(window.get());
    window.reset();
    sim::RemoveAllDevices();
  }

  // A mono camera's pictures (the QH06's grey frames) are written as one
  // channel: a TIFF of one grey sample and a FITS image of two axes, a
  // third of a colour file; the TIFF opens again at the frame's size.
  void aMonoCamerasPicturesAreOneChannel() {
    QTemporaryDir folder;
    applicationSettings().clear();
    applicationSettings().setValue(QStringLiteral("SavePath_Image"), folder.path());
    cfgWrite("QH06", "PreviewResolution", 2);
    cfgWrite("QH06", "SnapResolution", 2);
    plugCamera("QM11", 9);

    auto window = showMainWindow();
    QVERIFY(window);
    VxLabel* label = entryLabel(*window, 0);
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("QH06"));
    QTest::mouseClick(label, Qt::LeftButton);
    auto* camera = qobject_cast<VxUCamera*>(window->ctrlPanel->camera);
    QVERIFY(camera);
    const QSize frame(camera->frameHeader.biWidth, qAbs(camera->frameHeader.biHeight));
    QCOMPARE(frame, QSize(2064, 1386));
    QTRY_VERIFY_WITH_TIMEOUT(camera->pulledFrames >= 3, 30000);
    const auto quickSave = [&](int type, const QString& suffix) {
      window->saveParam.imageType = type;
      camera->enableQuickSave(true);
      const bool saved =
          QTest::qWaitFor([&] { return filesIn(folder.path(), suffix).size() == 1; }, 30000);
      return saved && savesEnd() ? filesIn(folder.path(), suffix).at(0) : QString();
    };
    const QString tiff = quickSave(2, QStringLiteral(".tif"));
    QVERIFY(!tiff.isEmpty());
    QCOMPARE(QImageReader(tiff).imageFormat(), QImage::Format_Grayscale8);
    QCOMPARE(QImageReader(tiff).size(), frame);
    QVERIFY(QFileInfo(tiff).size() < qint64(frame.width()) * frame.height() + 100000);
    const QString fits = quickSave(3, QStringLiteral(".fits"));
    QVERIFY(!fits.isEmpty());
    const FitsHeader header = readFitsHeader(fits);
    QCOMPARE(header.status, 0);
    QCOMPARE(header.naxis, 2);
    QCOMPARE(header.axes[0], long(frame.width()));
    QCOMPARE(header.axes[1], long(frame.height()));

    window->onShowImage(QFileInfo(tiff));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isReadingImages(), 30000);
    auto* still = qobject_cast<VxImageView*>(window->currentView());
    QVERIFY(still);
    QCOMPARE(still->getFrameSize(), frame);

    window->ctrlPanel->closeDevice();
    QVERIFY(window->close());
    qApp->removeEventFilter(window.get());
    window.reset();
    sim::RemoveAllDevices();
  }

 private:
  EmulatedLibraries libraries_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppFrames)
#include "test_app_frames.moc"
