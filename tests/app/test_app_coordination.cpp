// The main window's coordination end to end: the window built and shown
// as exe_main does it, the built libraries on the emulated bus with a QM01
// at 10 frames a second at preview resolution 2 (2016 x 1342).
//
// - It opens at least 1000 x 800 on a 1920 x 1080 display.
// - Time-lapse: a run started from the tool bar's action with the dialog
//   answered (every second, three PNG images) saves 0001.png to 0003.png
//   and is ended by the dock; a second run continues the numbers there:
//   0004.png.
// - Measurement: a quick-saved frame reopened as a still view, three lines
//   of 100, 200 (hidden) and 300 pixels, the last named "a,b", calibrated
//   through the calibration action ("10x", 1e6 pixels per metre, mm) and
//   exported as CSV: a header and two rows of 13 cells, 0.10 and 0.30 mm.
// - At the close the settings file holds the calibration, selected.
//
// Runs on a virtual X display (its ctest command starts xvfb-run).  With
// NELVA_TEST_SHOTS set, the settings file, the saved folders, measure.csv
// and about.png are left there; otherwise in a temporary folder.
#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "modal_answers.h"
#include "save_test_support.h"
#include "shell/vxautocapturedlg.h"
#include "shell/vxtabwidget.h"
#include "timelapse_form.h"
#include "views/vxpresentview.h"

using namespace nelva::test;

namespace {

constexpr unsigned kNo = 0x01;
constexpr unsigned kYes = 0x02;
constexpr unsigned kCalibrateAnyway = 0x10;  // the box's own button, as the window numbers it

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QTest::qWait(20);
  return done();
}

// Answers the time-lapse dialog: every second, three images, PNG files
// numbered in `folder`.
void answerTimeLapse(ModalAnswers& answers, const QString& folder) {
  answers.act([folder](QDialog& dialog) {
    auto* form = qobject_cast<VxAutoCaptureDlg*>(&dialog);
    QVERIFY(form);
    fillTimeLapse(*form, folder, 3);
    dialog.accept();
  });
}

VxShape* addLine(VxView* view, double y, double length, const QString& name = QString()) {
  VxShape* shape = VxShapeFactory::createShape(eArbLine);
  shape->setPt(0, QPointF(100, y));
  shape->setPt(1, QPointF(100 + length, y));
  if (!name.isNull()) shape->setName(name);
  view->getMManager()->addShape(shape);
  return shape;
}

// Reads the CSV with Python's csv module when Python is there: one line
// per row, the cells joined by a tab.
QStringList pythonCsvRows(const QString& path) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) return {};
  QProcess process;
  process.start(python,
                {QStringLiteral("-c"),
                 QStringLiteral("import csv,sys\n"
                                "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                "    for row in csv.reader(f): print('\\t'.join(row))\n"),
                 path});
  if (!process.waitForFinished(30000) || process.exitCode() != 0)
    return {QStringLiteral("(failed)")};
  return QString::fromUtf8(process.readAllStandardOutput())
      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class TestAppCoordination : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
    folder_ = qEnvironmentVariable("NELVA_TEST_SHOTS");
    if (folder_.isEmpty()) folder_ = temporary_.path();
    QVERIFY(QDir().mkpath(folder_));
    // The settings file lands beside the pictures.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_);
    applicationSettings().clear();
    QDir(folder_ + QStringLiteral("/timelapse")).removeRecursively();
    QDir(folder_ + QStringLiteral("/quick")).removeRecursively();
    QFile::remove(folder_ + QStringLiteral("/measure.csv"));
  }

  void theWindowCoordinatesCaptureAndMeasurement() {
    {
      QSettings settings = applicationSettings();
      settings.setValue(QStringLiteral("QH01/PreviewResolution"), 2);
    }
    plugQM01(12);
    auto window = showMainWindow();
    QVERIFY(window);
    QVERIFY2(window->width() >= 1000 && window->height() >= 800,
             qPrintable(QStringLiteral("%1 x %2").arg(window->width()).arg(window->height())));

    ModalAnswers answers;
    VxLabel* label = entryLabel(*window, 0);
    QVERIFY(label);
    QTest::mouseClick(label, Qt::LeftButton);
    auto* camera = qobject_cast<VxUCamera*>(window->ctrlPanel->camera);
    QVERIFY(camera);
    QVERIFY(waitFor([&] { return camera->pulledFrames >= 2; }, 60000));
    QCOMPARE(int(camera->frameHeader.biWidth), 2016);
    QCOMPARE(qAbs(int(camera->frameHeader.biHeight)), 1342);
    QVERIFY(window->autoCapAction->isEnabled());

    // --- Time-lapse -----------------------------------------------------------------------------
    const QDir timelapse(folder_ + QStringLiteral("/timelapse"));
    answerTimeLapse(answers, timelapse.path());
    window->autoCapAction->trigger();
    QVERIFY(camera->autoCaptureOn);
    QCOMPARE(window->autoCapAction->toolTip(), g_ml->value("ids_videostoptimelapse"));
    // The dock ends the run after the third image.
    QVERIFY(waitFor([&] { return !camera->autoCaptureOn; }, 60000));
    QVERIFY(nelva::test::savesEnd());
    QCOMPARE(window->autoCapAction->toolTip(), g_ml->value("ids_videostarttimelapse"));
    QCOMPARE(timelapse.entryList(QDir::Files, QDir::Name),
             (QStringList{"0001.png", "0002.png", "0003.png"}));
    for (const QString& name : timelapse.entryList(QDir::Files)) {
      const QImage image(timelapse.filePath(name));
      QCOMPARE(image.size(), QSize(2016, 1342));
    }
    // A second run continues the numbers of the files there; a click
    // ends it.
    answerTimeLapse(answers, timelapse.path());
    window->autoCapAction->trigger();
    QVERIFY(camera->autoCaptureOn);
    QVERIFY(waitFor([&] { return timelapse.exists(QStringLiteral("0004.png")); }, 30000));

    window->autoCapAction->trigger();
    QVERIFY(!camera->autoCaptureOn);
    QCOMPARE(window->autoCapAction->toolTip(), g_ml->value("ids_videostarttimelapse"));

    // --- A quick-saved frame, measured and calibrated ---------------------------------------
    SSParam quick = window->saveParam;
    quick.imagePath = folder_ + QStringLiteral("/quick");
    quick.imageRules = 4;
    quick.imageType = 1;
    window->saveParam = quick;
    VxView* live = window->videoView();
    QVERIFY(live);
    QSignalSpy quickSaved(live, &VxView::saveEnded);
    QVERIFY(live->saveImage(true, window->withLayer()));
    QTRY_VERIFY_WITH_TIMEOUT(!quickSaved.isEmpty(), 30000);
    QVERIFY(quickSaved.at(0).at(1).toBool());
    const QString saved = quickSaved.at(0).at(0).toString();
    window->onShowImage(QFileInfo(saved));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isReadingImages(), 30000);
    VxView* still = window->currentView();
    QVERIFY(still && still->type() == eStillView);
    addLine(still, 100, 100);
    VxShape* hidden = addLine(still, 200, 200);
    addLine(still, 300, 300, QStringLiteral("a,b"));
    still->getMManager()->setVisible(hidden, false);

    // The camera is below its largest resolution (calibrate anyway) and
    // the still is shown zoomed (yes: calibrate anyway).
    answers.pressButton(kCalibrateAnyway);
    answers.pressButton(kYes);
    const int boxesBefore = answers.boxes().size();
    window->measureBar->calibrationClicked();
    QCOMPARE(answers.boxes().size(), boxesBefore + 2);
    QVERIFY(answers.boxes()[boxesBefore].text.contains(QStringLiteral("6064")));
    QVERIFY(window->calibrationDlg);
    QVERIFY(window->calibrationDlg->isVisible());
    emit still->getMManager()->calibrationLengthChanged(100.0);
    emit window->calibrationDlg->calibrationApply(1e6);
    emit window->calibrationDlg->calibrationComplete(
        Calibration{QStringLiteral("10x"), 1e6, eUnitMillimetre});
    QVERIFY(window->measureBar->toolsEnabled());
    QCOMPARE(window->getUnit(), eUnitMillimetre);

    const QString csv = folder_ + QStringLiteral("/measure.csv");
    answers.answerFile(csv);
    window->measureBar->exportClicked();
    QVERIFY(QFileInfo::exists(csv));
    const QStringList rows = pythonCsvRows(csv);
    if (!rows.isEmpty()) {
      QCOMPARE(rows.size(), 3);
      for (const QString& row : rows) QCOMPARE(row.split(QLatin1Char('\t')).size(), 13);
      const QStringList first = rows[1].split(QLatin1Char('\t'));
      const QStringList second = rows[2].split(QLatin1Char('\t'));
      QCOMPARE(first.at(9), QStringLiteral("0.10"));
      QCOMPARE(second.at(9), QStringLiteral("0.30"));
      QCOMPARE(second.at(1), QStringLiteral("a,b"));
    }

    // --- The about box --------------------------------------------------------------------------
    answers.act([](QDialog& dialog) {
      dialog.adjustSize();
      QVERIFY(saveTestShot(dialog, QStringLiteral("about")));
      dialog.close();
    });
    window->aboutAction->trigger();

    // --- The close stores the calibration ---------------------------------------------------
    // The measured still asks to be saved: no.
    for (int i = 0; i < window->tabWidget->count(); ++i) answers.pressButton(kNo);
    QVERIFY(window->close());
    window.reset();
    QSettings settings = applicationSettings();
    QCOMPARE(settings.value(QStringLiteral("CalibrationIndex")).toInt(), 1);
    QCOMPARE(settings.beginReadArray(QStringLiteral("Calibration")), 1);
    settings.setArrayIndex(0);
    QStringList values;
    for (const QString& key : settings.childKeys()) values << settings.value(key).toString();
    settings.endArray();
    QVERIFY2(values.contains(QStringLiteral("10x")), qPrintable(values.join(QLatin1Char(','))));
  }

 private:
  EmulatedLibraries libraries_;
  QTemporaryDir temporary_;
  QString folder_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppCoordination)
#include "test_app_coordination.moc"
