// Quitting while the camera still captures, in the window as the program
// builds it, on the emulated QM01 (10 frames a second): a running
// recording, then a running time-lapse (named by its camera's tab), are
// each asked about once before the unsaved images; Cancel, the default,
// keeps both running; OK to every question stops them (the video is
// finished, the time-lapse takes no more images) and the window closes.
//
// Runs on a virtual X display (its ctest command starts xvfb-run).
#include <QAction>
#include <QTemporaryDir>

#include "camera/vxucamera.h"
#include "emulated_window.h"
#include "modal_answers.h"
#include "panels/vxcapturepanel.h"
#include "save_test_support.h"
#include "shell/vxautocapturedlg.h"
#include "shell/vxtabwidget.h"
#include "timelapse_form.h"
#include "views/vxpresentview.h"

using namespace nelva::test;

namespace {

constexpr unsigned kNo = 0x01;
constexpr unsigned kCancel = 0x40;
constexpr unsigned kOk = 0x80;
constexpr int kWaitMs = 60000;

// Answers the time-lapse dialog: ten PNG images, one a second, into `folder`.
void answerTimeLapse(ModalAnswers& answers, const QString& folder) {
  answers.act([folder](QDialog& dialog) {
    auto* form = qobject_cast<VxAutoCaptureDlg*>(&dialog);
    QVERIFY(form);
    fillTimeLapse(*form, folder, 10);
    dialog.accept();
  });
}

int imageCount(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files).size();
}

}  // namespace

class TestAppClose : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
  }

  void quitAsksAboutARunningCapture_data() {
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("timeLapse");
    QTest::addColumn<bool>("unsaved");
    QTest::newRow("recording") << true << false << false;
    QTest::newRow("time-lapse") << false << true << false;
    QTest::newRow("recording, time-lapse and an unsaved image") << true << true << true;
  }

  void quitAsksAboutARunningCapture() {
    QFETCH(bool, recording);
    QFETCH(bool, timeLapse);
    QFETCH(bool, unsaved);
    QTemporaryDir folder;
    const QString videos = folder.filePath(QStringLiteral("videos"));
    const QString images = folder.filePath(QStringLiteral("timelapse"));
    QVERIFY(QDir().mkpath(videos) && QDir().mkpath(images));
    const sim::DeviceId device = plugQM01(20);
    auto window = showMainWindow();
    QVERIFY(window);
    ModalAnswers answers;
    QVERIFY(QTest::qWaitFor([&] { return entryLabel(*window, 0) != nullptr; }, kWaitMs));
    QTest::mouseClick(entryLabel(*window, 0), Qt::LeftButton);
    auto* camera = qobject_cast<VxUCamera*>(window->ctrlPanel->camera);
    QVERIFY(camera);
    QVERIFY(QTest::qWaitFor([&] { return camera->pulledFrames >= 2; }, kWaitMs));
    window->saveParam.videoPath = videos;
    window->saveParam.videoSubPath = 0;
    window->saveParam.videoPrefix.clear();
    window->saveParam.videoRules = 4;

    QStringList questions;
    if (recording) {
      QVERIFY(window->ctrlPanel->capturePanel->pressRecord());
      QVERIFY(QTest::qWaitFor([&] { return camera->recording; }, kWaitMs));
      questions << g_ml->format("ids_quitrecording", {QStringLiteral("0001.mp4")});
    }
    if (timeLapse) {
      answerTimeLapse(answers, images);
      window->autoCapAction->trigger();
      QVERIFY(camera->autoCaptureOn);
      const QString tab = window->tabWidget->tabText(window->tabWidget->indexOf(window->videoView()));
      QVERIFY(!tab.isEmpty());
      questions << g_ml->format("ids_quittimelapse", {tab});
    }
    if (unsaved) {
      // A fresh capture is unsaved work.
      VxImageView* still = window->createImageView(true);
      window->addViewTab(still, QStringLiteral("still"), 64, 48, 0.0, false);
      QImage picture(64, 48, QImage::Format_RGB888);
      picture.fill(Qt::gray);
      still->present(picture);
      QVERIFY(still->saveEnabled());
      questions << g_ml->format("ids_promptsavenamed", {QStringLiteral("still")});
    }
    const auto texts = [&answers](int from) {
      QStringList shown;
      for (int i = from; i < answers.boxes().size(); ++i) shown << answers.boxes().at(i).text;
      return shown;
    };

    // Cancel on the first question asks nothing more and stops nothing.
    answers.pressButton(kCancel);
    QVERIFY(!window->close());
    QCOMPARE(texts(0), questions.mid(0, 1));
    QCOMPARE(answers.boxes().at(0).defaultCode, kCancel);
    QCOMPARE(answers.boxes().at(0).codes, (QList<unsigned>{kCancel, kOk}));
    QCOMPARE(camera->recording, recording);
    QCOMPARE(camera->autoCaptureOn, timeLapse);
    if (timeLapse) {
      const int taken = imageCount(images);
      QVERIFY(QTest::qWaitFor([&] { return imageCount(images) > taken; }, kWaitMs));
    }

    // OK to each, asked once and in order, ends both and closes.
    const int before = answers.boxes().size();
    for (int i = 0; i < questions.size(); ++i)
      answers.pressButton(i < questions.size() - (unsaved ? 1 : 0) ? kOk : kNo);
    // The images still being saved are written first; the window then
    // closes without asking again.
    window->close();
    QVERIFY(QTest::qWaitFor([&] { return !window->isVisible(); }, kWaitMs));
    QCOMPARE(texts(before), questions);
    QVERIFY(savesEnd());
    if (recording) QVERIFY(QFileInfo(videos + QStringLiteral("/0001.mp4")).size() > 0);
    if (timeLapse) {
      const int taken = imageCount(images);
      QVERIFY2(taken < 10, qPrintable(QString::number(taken)));
      for (const QString& name : QDir(images).entryList({QStringLiteral("*.png")}, QDir::Files))
        QVERIFY2(!QImage(images + QLatin1Char('/') + name).isNull(), qPrintable(name));
    }
    qApp->removeEventFilter(window.get());
    window.reset();
    QVERIFY(sim::RemoveDevice(device));
  }

 private:
  EmulatedLibraries libraries_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppClose)
#include "test_app_close.moc"
