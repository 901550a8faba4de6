// A calibration made, used and kept in the whole window, as a user makes
// it on a virtual X display:
// 1. a generated 1000 x 800 image opened at 100 %; the bar's calibration
//    action shows the calibration line and the dialog; the line's ends
//    dragged to (100, 300) and (500, 300) make 400 pixels; "10X", 100
//    micrometres: 4000000 pixels per metre; Apply, OK;
// 2. the bar lists and selects "10X" in micrometres, the line is gone, the
//    tools are back; a line of 200 pixels lists 50 micrometres; the image
//    is saved with its layer;
// 3. the status bar's resolution, double-clicked, takes a typed 2000000:
//    the line lists 100 micrometres;
// 4. the preferences' calibration page renames the calibration "20X" at
//    2000000: the bar shows "20X" selected;
// 5. the settings file keeps it for the next window.
// NELVA_TEST_SHOTS names the folder that receives calib-dialog.png,
// calibrated.png, calib-read.png, calib-prefs.png and NELVA.conf;
// otherwise a temporary folder does.
#define QTEST_QPA_MOUSE_HANDLING  // drags reach the widget under the mouse
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "camera_test_support.h"
#include "emulated_window.h"
#include "measure/vxcalibmanagerpanel.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxreadcalibdlg.h"
#include "measure/vxshape.h"
#include "modal_answers.h"
#include "prefs_test_support.h"
#include "save_test_support.h"
#include "shell/vxtabwidget.h"
#include "views/vxpresentview.h"
#include "views/vxwidget.h"

using namespace nelva::test;

namespace {

constexpr unsigned kNo = 0x01;
constexpr int kCalibrationPage = 4;

// A picture with something to lay a line over: bands of grey and a scale
// of black ticks every 100 pixels along row 300.
QImage generatedPicture() {
  QImage image(1000, 800, QImage::Format_RGB888);
  image.fill(QColor(235, 235, 225));
  QPainter painter(&image);
  for (int y = 0; y < 800; y += 160) painter.fillRect(0, y, 1000, 80, QColor(200, 210, 220));
  painter.setPen(QPen(Qt::black, 2));
  for (int x = 0; x <= 1000; x += 100) painter.drawLine(x, 280, x, 320);
  painter.drawLine(0, 300, 1000, 300);
  return image;
}

QComboBox* magnifyList(const MainWindow& window) { return window.measureBar->magnifyCombo(); }
QStringList magnifications(const MainWindow& window) {
  QStringList entries;
  for (int i = 0; i < magnifyList(window)->count(); ++i) entries << magnifyList(window)->itemText(i);
  return entries;
}

// The widget point that the widget takes for the image point.
QPoint onScreen(const VxPresentWidget& widget, QPointF image) {
  const QPointF centre((widget.width() - 1) / 2.0, (widget.height() - 1) / 2.0);
  const QPoint guess =
      (centre + (image - widget.centerToImageCrood()) * widget.getScale()).toPoint();
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      if (widget.mapToImageCoord(guess + QPoint(dx, dy)) == image) return guess + QPoint(dx, dy);
  return guess;
}


}  // namespace

class TestCalibrationWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
    shots_ = qEnvironmentVariable("NELVA_TEST_SHOTS");
    if (shots_.isEmpty()) {
      QVERIFY(temporary_.isValid());
      shots_ = temporary_.path();
    }
    QVERIFY(QDir().mkpath(shots_));
    applicationSettings().clear();
  }

  void aCalibrationIsMadeUsedAndKept() {
    // The image is saved where it was opened from.
    const QString picture = QDir(shots_).filePath(QStringLiteral("calibrated.png"));
    QFile::remove(picture);
    QVERIFY(generatedPicture().save(picture));
    auto window = showMainWindow();
    QVERIFY(window);
    // Maximised, as a window manager would have it.
    window->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    ModalAnswers answers;

    // --- 1. The calibration on the opened image ---------------------------------------------
    answers.answerFile(picture);
    window->openAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isReadingImages(), 30000);
    auto* view = qobject_cast<VxImageView*>(window->currentView());
    QVERIFY(view);
    view->updateScale(100);
    QCOMPARE(view->getScale(), 1.0);
    VxPresentWidget& widget = *view->paintWidget();
    VxMeasureManager* manager = view->getMManager();
    QApplication::processEvents();

    QVERIFY(window->measureBar->calibrationAction()->isEnabled());
    window->measureBar->calibrationAction()->trigger();
    QPointer<VxCalibrationDlg> dialog = window->calibrationDlg;
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
    VxShape* line = manager->calibrationShape();
    QVERIFY(line);
    QVERIFY(!window->measureBar->toolsEnabled());
    QVERIFY(!window->measureBar->calibrationAction()->isEnabled());
    const QPointF ends[] = {{100, 300}, {500, 300}};
    for (int end = 0; end < 2; ++end) {
      const QPoint from = onScreen(widget, line->getPt(end));
      const QPoint to = onScreen(widget, ends[end]);
      QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, from);
      QTest::mouseMove(&widget, (from + to) / 2);
      QTest::mouseMove(&widget, to);
      QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, to);
    }
    QCOMPARE(line->getPt(0), ends[0]);
    QCOMPARE(line->getPt(1), ends[1]);
    widget.repaint();
    QTRY_COMPARE(dialog->pixelLengthEdit()->text(), QStringLiteral("400.00"));

    QTest::keyClicks(dialog->magnificationBox()->lineEdit(), QStringLiteral("10X"));
    QTest::keyClicks(dialog->actualLengthEdit(), QStringLiteral("100"));
    chooseEntry(dialog->unitBox(), 1);
    QCOMPARE(dialog->unitBox()->currentText(), QString::fromUtf8("Micrometer (µm)"));
    QCOMPARE(dialog->resolutionEdit()->text(), QStringLiteral("4000000.00"));
    QApplication::processEvents();
    shootScreen(*window, QStringLiteral("calib-dialog"));
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    QCOMPARE(manager->resolution(), 4e6);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    // On disk at once: a crash from here on keeps it.
    {
      QSettings settings = applicationSettings();
      QCOMPARE(settings.value(QStringLiteral("CalibrationIndex")).toInt(), 1);
      QCOMPARE(settings.beginReadArray(QStringLiteral("Calibration")), 1);
      settings.setArrayIndex(0);
      QCOMPARE(settings.value(QStringLiteral("Magnification")).toString(), QStringLiteral("10X"));
      QCOMPARE(settings.value(QStringLiteral("Resolution")).toDouble(), 4e6);
      settings.endArray();
    }

    // --- 2. The calibration in force ----------------------------------------------------------
    QCOMPARE(magnifications(*window), QStringList({"NA", "10X"}));
    QCOMPARE(magnifyList(*window)->currentText(), QStringLiteral("10X"));
    QCOMPARE(window->measureBar->getUnitIndex(), int(eUnitMicrometre));
    QCOMPARE(window->measureBar->unitCombo()->currentText(), QString::fromUtf8("Micrometer(µm)"));
    QVERIFY(!manager->calibrationShape());
    QVERIFY(window->measureBar->toolsEnabled());
    window->measureBar->toolAction(eActLine)->trigger();
    const QPoint a = onScreen(widget, {100, 100});
    const QPoint b = onScreen(widget, {300, 100});
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(&widget, b);
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, b);
    QCOMPARE(window->measureInfo->shapeItemCount(), 1);
    QCOMPARE(QString::number(window->measureInfo->getShapeItem(0).length, 'f', 2),
             QStringLiteral("50.00"));
    // Saved with its layer (the bar's default), in place.
    QVERIFY(window->saveAction->isEnabled());
    window->saveAction->trigger();
    QVERIFY(nelva::test::savesEnd());
    QVERIFY(answers.boxes().isEmpty());
    QVERIFY(!window->saveAction->isEnabled());
    double stored = 0;
    const QList<VxShape*> layer = VxExiv2Manager::sharedInstance().load(picture, stored);
    QCOMPARE(stored, 4e6);
    QCOMPARE(layer.size(), 1);
    qDeleteAll(layer);

    // --- 3. Another resolution for this image ------------------------------------------------
    answers.act([this](QDialog& d) {
      auto* choice = qobject_cast<VxReadCalibDlg*>(&d);
      QVERIFY(choice);
      QCOMPARE(choice->magnificationBox()->currentIndex(), 0);
      QCOMPARE(choice->resolutionEdit()->text(), QStringLiteral("4000000.00"));
      choice->resolutionEdit()->selectAll();
      QTest::keyClicks(choice->resolutionEdit(), QStringLiteral("2000000"));
      QVERIFY(saveTestShot(*choice, QStringLiteral("calib-read")));
      QTest::mouseClick(choice->okButton(), Qt::LeftButton);
    });
    QTest::mouseDClick(window->resolutionItem, Qt::LeftButton);
    QCOMPARE(answers.dialogs().last(), QStringLiteral("VxReadCalibDlg"));
    QCOMPARE(manager->resolution(), 2e6);
    QCOMPARE(QString::number(window->measureInfo->getShapeItem(0).length, 'f', 2),
             QStringLiteral("100.00"));

    // --- 4. The stored calibration edited ----------------------------------------------------
    answers.act([](QDialog& d) {
      auto& preferences = static_cast<VxSetDlg&>(d);
      showPage(preferences, kCalibrationPage);
      QTableWidget* table = preferences.calibPanel()->table();
      QCOMPARE(table->rowCount(), 1);
      QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                        table->visualItemRect(table->item(0, 0)).center());
      QTest::mouseClick(preferences.calibPanel()->editButton(), Qt::LeftButton);
      QCOMPARE(table->item(0, 0)->text(), QStringLiteral("20X"));
      QCOMPARE(table->item(0, 1)->text(), QStringLiteral("2000000.00"));
      QVERIFY(saveTestShot(preferences, QStringLiteral("calib-prefs")));
      QTest::mouseClick(preferences.okButton(), Qt::LeftButton);
    });
    answers.act([](QDialog& d) {
      auto* editor = qobject_cast<VxCalibEditDlg*>(&d);
      QVERIFY(editor);
      editor->magnificationBox()->lineEdit()->selectAll();
      QTest::keyClicks(editor->magnificationBox()->lineEdit(), QStringLiteral("20X"));
      editor->resolutionEdit()->selectAll();
      QTest::keyClicks(editor->resolutionEdit(), QStringLiteral("2000000"));
      QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    });
    window->optionAction->trigger();
    QCOMPARE(magnifications(*window), QStringList({"NA", "20X"}));
    QCOMPARE(magnifyList(*window)->currentText(), QStringLiteral("20X"));

    // --- 5. Kept for the next window ---------------------------------------------------------
    answers.pressButton(kNo);  // the measured image is not saved again
    QVERIFY(window->close());
    qApp->removeEventFilter(window.get());
    window.reset();
    {
      QSettings settings = applicationSettings();
      QCOMPARE(settings.value(QStringLiteral("CalibrationIndex")).toInt(), 1);
      QCOMPARE(settings.beginReadArray(QStringLiteral("Calibration")), 1);
      settings.setArrayIndex(0);
      QCOMPARE(settings.value(QStringLiteral("Magnification")).toString(), QStringLiteral("20X"));
      QCOMPARE(settings.value(QStringLiteral("Resolution")).toDouble(), 2e6);
      QCOMPARE(settings.value(QStringLiteral("Unit")).toInt(), int(eUnitMicrometre));
      settings.endArray();
      const QString copy = QDir(shots_).filePath(QStringLiteral("NELVA.conf"));
      QFile::remove(copy);
      QVERIFY(QFile::copy(settings.fileName(), copy));
    }
    window = showMainWindow();
    QVERIFY(window);
    QCOMPARE(magnifications(*window), QStringList({"NA", "20X"}));
    QCOMPARE(magnifyList(*window)->currentText(), QStringLiteral("20X"));
    qApp->removeEventFilter(window.get());
  }

 private:
  // The screen where the window stands, the dialogs over it included.
  void shootScreen(MainWindow& window, const QString& name) {
    const QRect frame = window.frameGeometry();
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(),
                                                                frame.width(), frame.height());
    if (shot.isNull()) shot = window.grab();
    QVERIFY(shot.save(QDir(shots_).filePath(name + QStringLiteral(".png"))));
  }

  EmulatedLibraries libraries_;
  QTemporaryDir temporary_;
  QString shots_;
};

NELVA_DISPLAY_TEST_MAIN(TestCalibrationWindow)
#include "test_calibration_window.moc"
