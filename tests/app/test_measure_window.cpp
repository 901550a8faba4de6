// Measuring in the main window end to end, on a virtual display: an opened
// 800 x 600 image at 100 %, shapes drawn with the measurement bar's tools
// and the mouse on the view, edited in the measurement list and its
// property dialog, and the list exported as CSV through the bar.
//
// With NELVA_TEST_SHOTS set, the CSV and three pictures are left there:
// measure-window.png (the window with the list), measure-bar-menu.png (the
// line tool's list of variants open) and measure-property.png (the property
// dialog of the line).
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

#include "csv_reader.h"
#include "fake_camera_library.h"
#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureeditors.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasureitem.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "views/vxpresentview.h"
#include "views/vxwidget.h"

using nelva::test::FakeCameraLibrary;
using nelva::test::ModalAnswers;
using nelva::test::readCsv;

namespace {

enum Column { kVisible = 0, kName = 3 };


bool savePicture(const QPixmap& picture, const QString& folder, const QString& name) {
  return picture.save(QDir(folder).filePath(name));
}

}  // namespace

class TestMeasureWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    texts_.init(QStringLiteral("en"), nelva::test::programFolder());
    folder_ = qEnvironmentVariable("NELVA_TEST_SHOTS");
    if (folder_.isEmpty()) {
      temporary_.reset(new QTemporaryDir);
      QVERIFY(temporary_->isValid());
      folder_ = temporary_->path();
    }
    QVERIFY(QDir().mkpath(folder_));
    g_zoomcnt = 13;
    window_.reset(new MainWindow(nullptr));
    window_->resize(1600, 1000);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void cleanupTestCase() { window_.reset(); }

  void measureEditAndExport() {
    MainWindow& w = *window_;
    VxMeasureBar* bar = w.measureBar;

    // The picture, opened at 100 %.
    const QString image = QDir(folder_).filePath(QStringLiteral("measure-image.png"));
    QImage picture(800, 600, QImage::Format_RGB888);
    picture.fill(QColor(235, 238, 240));
    QVERIFY(picture.save(image));
    {
      ModalAnswers answers;
      answers.answerFile(image);
      w.onOpenImage();
    }
    auto* view = qobject_cast<VxImageView*>(w.currentView());
    QVERIFY(view);
    view->setScale(1.0);
    QCOMPARE(view->getScale(), 1.0);
    VxWidget* canvas = view->paintWidget();
    QVERIFY(canvas);
    QVERIFY(bar->toolsEnabled());

    // The canvas point that the canvas maps to the image pixel (x, y).
    auto at = [canvas](double x, double y) {
      const QPointF centre((canvas->width() - 1) / 2.0, (canvas->height() - 1) / 2.0);
      const QPoint near =
          (centre + canvas->getScale() * (QPointF(x, y) - canvas->centerToImageCrood())).toPoint();
      for (int dy : {0, -1, 1})
        for (int dx : {0, -1, 1})
          if (canvas->mapToImageCoord(near + QPoint(dx, dy)) == QPointF(x, y))
            return near + QPoint(dx, dy);
      return near;
    };
    auto draw = [&](QPoint a, QPoint b) {
      QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, a);
      QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, a);
      QTest::mouseMove(canvas, b);
      QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, b);
      QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, b);
    };
    VxMeasureManager* manager = view->getMManager();

    // A rectangle.
    bar->toolAction(eActRect)->trigger();
    QCOMPARE(manager->measureMode(), eModeRect);
    draw(at(10, 10), at(30, 20));
    QCOMPARE(manager->getShapeListRef().size(), 1);

    // A horizontal line, chosen in the line tool's list.
    VxAction* lines = bar->toolAction(eActLine);
    QVERIFY(lines && lines->menu());
    QMenu* menu = lines->menu();
    auto* lineButton = qobject_cast<QToolButton*>(bar->widgetForAction(lines));
    QVERIFY(lineButton);
    menu->popup(lineButton->mapToGlobal(QPoint(0, lineButton->height())));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::qWait(50);
    {
      // The bar with its open list below the line tool, each drawn where it
      // stands on the screen.
      const QRect barArea(bar->mapToGlobal(QPoint(0, 0)), bar->size());
      const QRect area = barArea.united(menu->geometry());
      QPixmap shot(area.size());
      shot.fill(Qt::white);
      QPainter painter(&shot);
      painter.drawPixmap(barArea.topLeft() - area.topLeft(), bar->grab());
      painter.drawPixmap(menu->geometry().topLeft() - area.topLeft(), menu->grab());
      painter.end();
      QVERIFY(savePicture(shot, folder_, QStringLiteral("measure-bar-menu.png")));
    }
    QAction* horizontal = nullptr;
    for (VxAction* variant : lines->variants())
      if (variant->type() == eActHLine) horizontal = variant;
    QVERIFY(horizontal);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                      menu->actionGeometry(horizontal).center());
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(lines->type(), eActHLine);
    QCOMPARE(manager->measureMode(), eModeHLine);
    draw(at(50, 50), at(150, 60));
    QCOMPARE(manager->getShapeListRef().size(), 2);

    // A circle.
    bar->toolAction(eActCircle)->trigger();
    draw(at(300, 300), at(303, 304));
    QCOMPARE(manager->getShapeListRef().size(), 3);
    bar->toolAction(eActSelect)->trigger();

    // The list: one row per shape.
    VxMeasureInfo* list = w.measureInfo;
    w.setInfoWidgetHidden(false);
    QApplication::processEvents();
    QCOMPARE(list->shapeItemCount(), 3);
    QCOMPARE(list->getShapeItem(0).name, QStringLiteral("R1"));
    InfoTable* table = list->table();
    auto cellCentre = [table](int row, int column) {
      return table->visualRect(table->model()->index(row, column)).center();
    };
    auto click = [&](int row, int column) {
      QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                        cellCentre(row, column));
      QMetaObject::invokeMethod(table, "onSingleClicked");
    };

    // R1 renamed "a,b": a click chooses the row, the next edits the name.
    click(0, kName);
    click(0, kName);
    auto* name = qobject_cast<InfoBaseItem*>(list->cellEditor(0, kName)->editor());
    QVERIFY(name && name->isEditing());
    name->lineEdit()->selectAll();
    QTest::keyClicks(name->lineEdit(), QStringLiteral("a,b"));
    QTest::keyClick(name->lineEdit(), Qt::Key_Return);
    QCOMPARE(manager->getShapeListRef().at(0)->name(), QStringLiteral("a,b"));

    // The circle hidden with its visible button.
    QTest::mouseClick(list->cellEditor(2, kVisible)->editor(), Qt::LeftButton);
    QVERIFY(!manager->getShapeListRef().at(2)->isVisible());
    QVERIFY(!list->getShapeItem(2).visible);

    // The line's row double-clicked: its pen width set to 3.
    {
      ModalAnswers answers;
      answers.act([this](QDialog& dialog) {
        auto* info = qobject_cast<InfoDialog*>(&dialog);
        QVERIFY(info);
        QCOMPARE(info->nameEdit()->text(), QStringLiteral("L1"));
        info->penWidthEditor()->setValue(3);
        QApplication::processEvents();
        QVERIFY(savePicture(info->grab(), folder_, QStringLiteral("measure-property.png")));
        QTest::mouseClick(info->okButton(), Qt::LeftButton);
      });
      QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(1, kName));
      QCOMPARE(answers.dialogs(), QStringList{"InfoDialog"});
    }
    QCOMPARE(manager->getShapeListRef().at(1)->penWidth(), 3);
    QCOMPARE(list->getShapeItem(1).penWidth, 3);

    QApplication::processEvents();
    QVERIFY(savePicture(w.grab(), folder_, QStringLiteral("measure-window.png")));

    // The bar's export.
    const QString csv = QDir(folder_).filePath(QStringLiteral("measure.csv"));
    QFile::remove(csv);
    {
      ModalAnswers answers;
      answers.answerFile(csv);
      bar->exportAction()->trigger();
      QCOMPARE(answers.fileRequests().size(), 1);
    }
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QStringList> records = readCsv(QString::fromUtf8(file.readAll()));
    QCOMPARE(records.size(), 3);
    for (const QStringList& record : records) QCOMPARE(record.size(), 13);
    // Kind, name, text, centre, start, end, diameter, perimeter, area,
    // length, angle, distance, width.
    const QStringList rect = records.at(1);
    QCOMPARE(rect.at(1), QStringLiteral("a,b"));
    QCOMPARE(rect.mid(2), (QStringList{"", "(20.00,15.00)", "(10.00,10.00)", "(30.00,20.00)", "",
                                        "60.00", "200.00", "20.00", "", "", "10.00"}));
    const QStringList line = records.at(2);
    QCOMPARE(line.at(1), QStringLiteral("L1"));
    QCOMPARE(line.at(3), QStringLiteral("(100.00,50.00)"));
    QCOMPARE(line.at(9), QStringLiteral("100.00"));
  }

 private:
  MapLoader texts_;
  FakeCameraLibrary lib_;
  std::unique_ptr<QTemporaryDir> temporary_;
  QString folder_;
  std::unique_ptr<MainWindow> window_;
};

NELVA_TEST_MAIN(TestMeasureWindow)
#include "test_measure_window.moc"
