// The live-view path end to end: the window built as exe_main builds it,
// the built libraries on the emulated bus with a QM01 at 10 frames a
// second.  The camera is listed, opened by a click and shows moving
// pictures; a quick save writes the picture, which reopens in a still tab
// of the frame's size; closing the live tab closes the camera and its
// threads; closing the window writes the settings and leaves no thread.
//
// Runs on a virtual X display (its ctest command starts xvfb-run).  With
// NELVA_TEST_SHOTS set it leaves live-1.png, live-2.png, reopened.png and
// the settings file NELVA.conf there.
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <memory>

#include "camera/vxcamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "modal_answers.h"
#include "shell/vxtabwidget.h"
#include "views/vxpresentview.h"

using namespace nelva::test;

namespace {

// Whether a picture holds more than one colour over a grid of samples.
bool isFlat(const QImage& image) {
  if (image.isNull()) return true;
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7)
      if (image.pixel(x, y) != first) return false;
  return true;
}

}  // namespace

class TestAppLive : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
    // The window system's own helper threads start with the first window
    // shown and stay: a window shown first starts them before the count.
    QWidget first;
    first.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    QTest::qWait(200);
  }

  void aCameraIsListedOpenedShownSavedAndClosed() {
    applicationSettings().clear();
    QTemporaryDir pictures;
    applicationSettings().setValue(QStringLiteral("SavePath_Image"), pictures.path());
    plugQM01(7);

    const int threadsBeforeWindow = threadCount();
    qInfo("threads before the window: %s", qPrintable(threadNames()));
    auto window = showMainWindow();
    QVERIFY(window);

    // The dock lists the camera under its display name; a click opens it.
    const QList<VXCamList> list = window->ctrlPanel->camListPanel->getCamList();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].name, QStringLiteral("QH01"));
    const int threadsBeforeOpen = threadCount();
    VxLabel* label = entryLabel(*window, 0);
    QVERIFY(label);
    QTest::mouseClick(label, Qt::LeftButton);
    VxCamera* camera = window->ctrlPanel->camera;
    QVERIFY(camera);
    auto* live = qobject_cast<VxVideoView*>(window->currentView());
    QVERIFY(live);
    QCOMPARE(window->tabWidget->tabText(0), camera->displayName());
    const QSize frame(camera->frameHeader.biWidth, camera->frameHeader.biHeight);

    // Two pictures of the live view a second apart: neither flat, and the
    // scene moved between them.
    QTRY_VERIFY_WITH_TIMEOUT(camera->frameTotal >= 3, 30000);
    QTest::qWait(300);
    const QImage first = live->grab().toImage();
    QVERIFY(saveTestShot(*window, QStringLiteral("live-1")));
    const uint32_t framesAtFirst = camera->frameTotal;
    QTest::qWait(1000);
    QTRY_VERIFY_WITH_TIMEOUT(camera->frameTotal > framesAtFirst, 30000);
    QTest::qWait(200);
    const QImage second = live->grab().toImage();
    QVERIFY(saveTestShot(*window, QStringLiteral("live-2")));
    QVERIFY(!isFlat(first));
    QVERIFY(!isFlat(second));
    QVERIFY(first != second);
    QVERIFY(!window->fpsItem->text().isEmpty());

    // A quick save writes the picture; opened, it shows in a still tab of
    // the frame's size.
    QSignalSpy quickSaved(live, &VxView::saveEnded);
    QVERIFY(live->saveImage(true, true));
    QTRY_VERIFY_WITH_TIMEOUT(!quickSaved.isEmpty(), 30000);
    const QString saved = quickSaved.at(0).at(0).toString();
    QVERIFY2(quickSaved.at(0).at(1).toBool() && QFileInfo::exists(saved), qPrintable(saved));
    QVERIFY(saved.startsWith(pictures.path()));
    window->onShowImage(QFileInfo(saved));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isReadingImages(), 30000);
    QCOMPARE(window->tabWidget->count(), 2);
    auto* still = qobject_cast<VxImageView*>(window->currentView());
    QVERIFY(still);
    QCOMPARE(still->getFrameSize(), frame);
    QCOMPARE(window->tabWidget->tabText(1), QFileInfo(saved).fileName());
    QTest::qWait(200);
    QVERIFY(saveTestShot(*window, QStringLiteral("reopened")));

    // Closing the live tab closes the camera with its threads.
    {
      ModalAnswers answers;
      emit window->tabWidget->tabCloseRequested(0);
      QCOMPARE(answers.boxes().size(), 0);
    }
    QVERIFY(!window->ctrlPanel->camera);
    QCOMPARE(window->tabWidget->count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBeforeOpen, 10000);

    // The accepted close writes the application keys, the panels' states
    // and the camera's group.
    QVERIFY(window->close());
    QSettings settings = applicationSettings();
    for (const char* key : {"DefaultWorkDir", "PanelWidth", "SavePath_Image", "SettingLang",
                            "Default_Property/size", "MeasureState_Visible"})
      QVERIFY2(settings.contains(QString::fromLatin1(key)), key);
    QCOMPARE(settings.value(QStringLiteral("SavePath_Image")).toString(), pictures.path());
    QVERIFY(settings.childGroups().contains(QStringLiteral("PanelStatus")));
    QVERIFY(settings.childGroups().contains(QStringLiteral("QH01")));
    const QString shots = qEnvironmentVariable("NELVA_TEST_SHOTS");
    if (!shots.isEmpty()) {
      QFile::remove(QDir(shots).filePath(QStringLiteral("NELVA.conf")));
      QVERIFY(QFile::copy(settings.fileName(), QDir(shots).filePath(QStringLiteral("NELVA.conf"))));
    }

    qApp->removeEventFilter(window.get());
    window.reset();
    QTRY_VERIFY2_WITH_TIMEOUT(threadCount() == threadsBeforeWindow, qPrintable(threadNames()),
                              10000);
    sim::RemoveAllDevices();
  }

 private:
  EmulatedLibraries libraries_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppLive)
#include "test_app_live.moc"
