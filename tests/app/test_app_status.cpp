// What the window tells the user, through the window as the program builds
// it on an emulated QM01:
// - the frame-rate item shows no rate once the frames stop (trigger mode);
// - a quick save and a finished recording say where their files went, and
//   the message goes again;
// - the time-lapse dialog previews the name the first picture really gets,
//   and a series continues the numbers of the files in the folder;
// - the timed capture's status shows its limit;
// - the dark-field capture shows its progress and that it is done.
//
// Runs on a virtual X display (its ctest command starts xvfb-run).
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <memory>

#include "camera/vxcamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "modal_answers.h"
#include "panel_test_support.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxdfcpanel.h"
#include "save_test_support.h"
#include "shell/vxautocapturedlg.h"
#include "shell/vxsavepanel.h"

using namespace nelva::test;

namespace {

QString savedMessage(const QString& path) {
  return g_ml->format("ids_savedto", {QDir::toNativeSeparators(path)});
}

// The files of a folder, by name.
QStringList filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files, QDir::Name);
}

}  // namespace

class TestAppStatus : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
  }
  void init() {
    applicationSettings().clear();
    plugQM01(7);
    window_ = showMainWindow();
    QVERIFY(window_);
    QTest::mouseClick(entryLabel(*window_, 0), Qt::LeftButton);
    camera_ = window_->ctrlPanel->camera;
    QVERIFY(camera_);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->frameTotal >= 2, 30000);
  }
  void cleanup() {
    if (window_) qApp->removeEventFilter(window_.get());
    window_.reset();
    sim::RemoveAllDevices();
  }

  void theFrameRateGoesWhenTheFramesStop() {
    const QString rate = g_ml->value("ids_framerate");
    QTRY_VERIFY_WITH_TIMEOUT(window_->fpsItem->text().startsWith(rate), 20000);
    // No trigger comes: no frame.
    clickButton(requireControl<QRadioButton>(*window_->ctrlPanel->capturePanel, "triggerMode"));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->fpsItem->text().contains(rate), 20000);
    QVERIFY(window_->fpsItem->text().startsWith(g_ml->value("ids_frame")));
  }

  void aQuickSaveAndARecordingSayWhereTheyWent() {
    QTemporaryDir folder;
    window_->saveParam.imagePath = folder.path();
    window_->saveParam.videoPath = folder.path();
    window_->quickSaveAction->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(folder.path()).size(), 1, 30000);
    QVERIFY(nelva::test::savesEnd());
    const QString picture = folder.filePath(filesIn(folder.path()).at(0));
    QCOMPARE(window_->statusBar()->currentMessage(), savedMessage(picture));

    QPushButton* record = nullptr;
    for (QPushButton* button : window_->ctrlPanel->findChildren<QPushButton*>())
      if (button->text() == g_ml->value("ids_reco") && button->isVisible()) record = button;
    QVERIFY(record);
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(camera_->recording);
    const uint32_t first = camera_->frameTotal;
    QTRY_VERIFY_WITH_TIMEOUT(camera_->frameTotal >= first + 3, 30000);
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(!camera_->recording);
    QCOMPARE(window_->statusBar()->currentMessage(), savedMessage(camera_->videoPath));
    QVERIFY(QFileInfo::exists(camera_->videoPath));
    // A message, not the state of things: it goes again.
    QTRY_VERIFY_WITH_TIMEOUT(window_->statusBar()->currentMessage().isEmpty(), 30000);
  }

  void aTimeLapseContinuesTheNumbersItPreviews() {
    QTemporaryDir folder;
    QImage earlier(8, 8, QImage::Format_RGB888);
    earlier.fill(Qt::gray);
    QVERIFY(earlier.save(folder.filePath(QStringLiteral("0001.jpg"))));
    window_->saveParam.imagePath = folder.path();
    window_->saveParam.imageType = 0;
    ModalAnswers answers;
    const QString preview = startTimeLapse(answers, 2);
    QVERIFY(camera_->autoCaptureOn);
    QTRY_VERIFY_WITH_TIMEOUT(!camera_->autoCaptureOn, 60000);
    QVERIFY(nelva::test::savesEnd());
    QCOMPARE(preview, folder.filePath(QStringLiteral("0002.jpg")));
    QCOMPARE(filesIn(folder.path()), (QStringList{"0001.jpg", "0002.jpg", "0003.jpg"}));
  }

  void theTimedCaptureShowsItsLimit() {
    QTemporaryDir folder;
    window_->saveParam.imagePath = folder.path();
    ModalAnswers answers;
    startTimeLapse(answers, 4);
    QVERIFY(camera_->autoCaptureOn);
    // "Timed capture: 1/4; 00:00:01" while it runs.
    const QRegularExpression withLimit(QRegularExpression::escape(g_ml->value("ids_dspz")) +
                                       QStringLiteral(": [1-4]/4; \\d\\d:\\d\\d:\\d\\d$"));
    QTRY_VERIFY2_WITH_TIMEOUT(withLimit.match(window_->autoCapItem->text()).hasMatch(),
                              qPrintable(window_->autoCapItem->text()), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!camera_->autoCaptureOn, 60000);
  }

  void theDarkFieldCaptureShowsProgressAndItsEnd() {
    VxDfcPanel* panel = window_->ctrlPanel->dfcPanel;
    if (panel->isCollapse()) panel->changePanelStatus();
    auto* progress = requireControl<QLabel>(*panel, "dfcProgress");
    requireControl<QSpinBox>(*panel, "dfcFrames")->setValue(20);
    clickButton(requireControl<QPushButton>(*panel, "dfcCapture"));
    QTRY_VERIFY2_WITH_TIMEOUT(
        QRegularExpression(QStringLiteral("^\\d+ / 20$")).match(progress->text()).hasMatch(),
        qPrintable(progress->text()), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(progress->text(), g_ml->value("ids_dfcdone"), 30000);
    QVERIFY(progress->isVisible());
    QVERIFY(requireControl<QCheckBox>(*panel, "dfcEnable")->isEnabled());
  }

 private:
  // Starts a time-lapse of `count` pictures a second apart from the tool
  // bar, the dialog answered; the file name the dialog previewed.
  QString startTimeLapse(ModalAnswers& answers, int count) {
    QString preview;
    answers.act([&](QDialog& dialog) {
      auto* form = qobject_cast<VxAutoCaptureDlg*>(&dialog);
      QVERIFY(form);
      preview = requireControl<QLabel>(*form->savePanel(), "example")->text();
      form->intervalButton()->setChecked(true);
      form->intervalBox()->setValue(1);
      form->countCheck()->setChecked(true);
      form->countBox()->setValue(count);
      dialog.accept();
    });
    window_->autoCapAction->trigger();
    return preview;
  }

  EmulatedLibraries libraries_;
  std::unique_ptr<MainWindow> window_;
  VxCamera* camera_ = nullptr;
};

NELVA_DISPLAY_TEST_MAIN(TestAppStatus)
#include "test_app_status.moc"
