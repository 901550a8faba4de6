// Measuring in the main window end to end, on a virtual display: opened
// images at 100 %, shapes drawn with the measurement bar's tools and the
// mouse on the view as users draw them (dragged or clicked point by
// point), edited by their handles, in the measurement list and its
// property dialog, the list exported as CSV through the bar, a layer
// saved and opened again, and the keys of undo, redo and delete.
//
// With NELVA_TEST_SHOTS set, the CSV and these pictures are left there:
// measure-window.png (the window with the list), measure-bar-menu.png (the
// line tool's list of variants open), measure-property.png (the property
// dialog of the line), drawn-by-drag.png (a rectangle and a line drawn by
// dragging), keep-drawn.png (the question about a shape half drawn),
// reopened-layer.png (the list of a reopened layer) and save-failed.png
// (the message of a save the disk had no room for).
#include <errno.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QUndoStack>
#include <memory>

#include "csv_reader.h"
#include "fake_camera_library.h"
#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/texteditdialog.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureeditors.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasureitem.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "save_test_support.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxmessagebox.h"
#include "shell/vxtabwidget.h"
#include "views/imagesave.h"
#include "views/vxpresentview.h"
#include "views/vxwidget.h"

using nelva::test::encodedSize;
using nelva::test::entriesOf;
using nelva::test::FakeCameraLibrary;
using nelva::test::fileBytes;
using nelva::test::ModalAnswers;
using nelva::test::noisePicture;
using nelva::test::readCsv;

namespace {

enum Column { kVisible = 0, kName = 3, kLineWidth = 16 };

// The message box's go-on button.
constexpr unsigned kContinue = 0x10;

using Points = QList<QPointF>;

bool savePicture(const QPixmap& picture, const QString& folder, const QString& name) {
  return picture.save(QDir(folder).filePath(name));
}

// The paint widget of a still view at 100 %, driven as a user's mouse
// drives it: positions are image pixels, turned into the widget points the
// view maps back to them.  Moves are sent with the buttons held, as the
// platform reports a drag.
class Pointer {
 public:
  explicit Pointer(VxWidget* canvas) : canvas_(canvas) {}

  QPoint at(QPointF image) const {
    const QPointF centre((canvas_->width() - 1) / 2.0, (canvas_->height() - 1) / 2.0);
    const QPoint near =
        (centre + canvas_->getScale() * (image - canvas_->centerToImageCrood())).toPoint();
    for (int dy : {0, -1, 1})
      for (int dx : {0, -1, 1})
        if (canvas_->mapToImageCoord(near + QPoint(dx, dy)) == image) return near + QPoint(dx, dy);
    return near;
  }
  void press(QPointF p, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(canvas_, button, Qt::NoModifier, at(p));
    held_ = button;
  }
  void release(QPointF p) {
    QTest::mouseRelease(canvas_, held_, Qt::NoModifier, at(p));
    held_ = Qt::NoButton;
  }
  void moveTo(QPointF p) {
    const QPoint local = at(p);
    QMouseEvent event(QEvent::MouseMove, local, canvas_->mapToGlobal(local), Qt::NoButton, held_,
                      Qt::NoModifier);
    QApplication::sendEvent(canvas_, &event);
  }
  void click(QPointF p) {
    press(p);
    release(p);
  }
  // A press, a drag through the middle, a release.
  void drag(QPointF from, QPointF to) {
    press(from);
    moveTo((from + to) / 2);
    moveTo(to);
    release(to);
  }
  // The pointer moved to each point and clicked there.
  void clickAt(QPointF p) {
    moveTo(p);
    click(p);
  }

 private:
  VxWidget* canvas_;
  Qt::MouseButton held_ = Qt::NoButton;
};

// Picks a tool of the bar, a variant from its list when it is one.
void pickTool(VxMeasureBar* bar, eActType type) {
  VxAction* tool = bar->toolAction(type);
  QVERIFY(tool);
  if (tool->type() == type && tool->variants().isEmpty()) {
    tool->trigger();
    return;
  }
  for (VxAction* variant : tool->variants())
    if (variant->type() == type) variant->trigger();
  QCOMPARE(tool->type(), type);
}

// Answers the text dialog of a new text box.
void answerText(ModalAnswers& answers, const QString& text) {
  answers.act([text](QDialog& dialog) {
    auto* ask = qobject_cast<TextEditDialog*>(&dialog);
    QVERIFY(ask);
    ask->textEdit()->setPlainText(text);
    ask->okButton()->click();
  });
}

}  // namespace

class TestMeasureWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    texts_.init(QStringLiteral("en"), nelva::test::programFolder());
    temporary_.reset(new QTemporaryDir);
    QVERIFY(temporary_->isValid());
    folder_ = qEnvironmentVariable("NELVA_TEST_SHOTS");
    if (folder_.isEmpty()) folder_ = temporary_->path();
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
    VxImageView* view = openPicture(QStringLiteral("measure-image.png"));
    QVERIFY(view);
    QVERIFY(bar->toolsEnabled());
    Pointer mouse(view->paintWidget());
    auto draw = [&mouse](QPointF a, QPointF b) {
      mouse.click(a);
      mouse.clickAt(b);
    };
    VxMeasureManager* manager = view->getMManager();

    // A rectangle.
    bar->toolAction(eActRect)->trigger();
    QCOMPARE(manager->measureMode(), eModeRect);
    draw({10, 10}, {30, 20});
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
    draw({50, 50}, {150, 60});
    QCOMPARE(manager->getShapeListRef().size(), 2);

    // A circle.
    bar->toolAction(eActCircle)->trigger();
    draw({300, 300}, {303, 304});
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

    // The line is drawn one screen pixel wide at every zoom (width 0), and
    // the list says so by name, not as a width of 0.
    QCOMPARE(manager->getShapeListRef().at(1)->penWidth(), 0);
    auto* listWidth = qobject_cast<QSpinBox*>(list->cellEditor(1, kLineWidth)->editor());
    QVERIFY(listWidth);
    QCOMPARE(listWidth->text(), MapLoader::text("ids_hairline"));

    // The line's row double-clicked: the dialog tells the same, and the
    // pen width is set to 3.
    {
      ModalAnswers answers;
      answers.act([this](QDialog& dialog) {
        auto* info = qobject_cast<InfoDialog*>(&dialog);
        QVERIFY(info);
        QCOMPARE(info->nameEdit()->text(), QStringLiteral("L1"));
        QCOMPARE(info->penWidthEditor()->text(), MapLoader::text("ids_hairline"));
        QVERIFY(!info->penWidthEditor()->text().contains(QLatin1Char('0')));
        QVERIFY(savePicture(info->grab(), folder_, QStringLiteral("measure-property-hairline.png")));
        info->penWidthEditor()->setValue(3);
        QCOMPARE(info->penWidthEditor()->text(), QStringLiteral("3"));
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

  // The save dialogs list their types by name and pattern, and a name
  // typed without an extension takes the chosen type's: a picture as PNG,
  // one as FITS (written without a question about its type), the list as
  // CSV.
  void theSaveDialogsNameTheirTypesAndAddTheExtension() {
    MainWindow& w = *window_;
    auto capture = [&w](const QString& title) {
      VxImageView* view = w.createImageView(true);
      w.addViewTab(view, title, 64, 48, 0.0, true);
      QImage picture(64, 48, QImage::Format_RGB888);
      picture.fill(QColor(20, 90, 160));
      view->present(picture);
      return view;
    };
    const QDir folder(temporary_->path());
    capture(QStringLiteral("capture 1"));
    {
      ModalAnswers answers;
      answers.answerFile(folder.filePath("shot"), QStringLiteral("PNG image (*.png)"));
      w.onSaveImage();
      QVERIFY(nelva::test::savesEnd());
      QCOMPARE(answers.fileRequests().size(), 1);
      const QStringList types = answers.fileRequests()[0].filter.split(";;");
      QCOMPARE(types,
               (QStringList{"PNG image (*.png)", "JPEG image (*.jpg *.jpeg)",
                            "TIFF image (*.tif *.tiff)", "FITS image (*.fits)",
                            "All supported images (*.png *.jpg *.jpeg *.tif *.tiff *.fits)"}));
      QVERIFY(answers.boxes().isEmpty());
    }
    QCOMPARE(QImageReader(folder.filePath("shot.png")).format(), QByteArray("png"));
    QVERIFY(!QFileInfo::exists(folder.filePath("shot")));

    capture(QStringLiteral("capture 2"));
    {
      ModalAnswers answers;
      answers.answerFile(folder.filePath("m31.fits"));
      w.onSaveImage();
      QVERIFY(nelva::test::savesEnd());
      QVERIFY(answers.boxes().isEmpty());
    }
    QFile fits(folder.filePath("m31.fits"));
    QVERIFY(fits.open(QIODevice::ReadOnly));
    QVERIFY(fits.read(30).startsWith("SIMPLE  ="));

    {
      ModalAnswers answers;
      answers.answerFile(folder.filePath("meas"));
      w.measureBar->exportAction()->trigger();
      QCOMPARE(answers.fileRequests().size(), 1);
      QCOMPARE(answers.fileRequests()[0].filter, QStringLiteral("CSV (*.csv)"));
    }
    QVERIFY(QFileInfo(folder.filePath("meas.csv")).isFile());
    QVERIFY(!QFileInfo::exists(folder.filePath("meas")));
  }

  // A save that fails part-way -- here at a file-size limit, as on a full
  // disk -- keeps the file it would have replaced.  A small earlier picture
  // of each type is saved over by a larger capture with a line on it, the
  // writes failing while the image is encoded or, with the layer, only
  // while the layer is stored after it.  The earlier bytes stay, nothing
  // is left beside them, the box names the file and the reason, and the
  // tab keeps its unsaved work; once there is room the same save succeeds.
  void aSaveThatFailsKeepsTheFileItWouldReplace_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withLayer");
    QTest::addColumn<bool>("failsAtTheLayer");
    QTest::newRow("png") << "old.png" << false << false;
    QTest::newRow("jpeg") << "old.jpg" << false << false;
    QTest::newRow("tiff") << "old.tif" << false << false;
    QTest::newRow("fits") << "old.fits" << false << false;
    QTest::newRow("png with the layer") << "old.png" << true << false;
    QTest::newRow("png, at its layer") << "old.png" << true << true;
    QTest::newRow("jpeg, at its layer") << "old.jpg" << true << true;
    QTest::newRow("tiff, at its layer") << "old.tif" << true << true;
  }
  void aSaveThatFailsKeepsTheFileItWouldReplace() {
    QFETCH(QString, name);
    QFETCH(bool, withLayer);
    QFETCH(bool, failsAtTheLayer);
    MainWindow& w = *window_;
    const bool layerBefore = w.withLayer();
    w.setWithLayer(withLayer);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(name);
    QImage earlier(64, 48, QImage::Format_RGB888);
    earlier.fill(QColor(200, 30, 30));
    QVERIFY(saveImageFile(earlier, path));
    const QByteArray before = fileBytes(path);

    VxImageView* view = w.createImageView(true);
    w.addViewTab(view, QStringLiteral("capture %1").arg(QTest::currentDataTag()), 400, 300, 0.0,
                 true);
    view->present(noisePicture(400, 300));
    VxShape* line = VxShapeFactory::createShape(eArbLine);
    line->setPt(0, QPointF(20, 20));
    line->setPt(1, QPointF(300, 200));
    view->getMManager()->addShape(line);
    // The image alone fits under the limit that fails its layer.
    const rlim_t limit =
        failsAtTheLayer
            ? rlim_t(encodedSize(view->getCurImage(), QFileInfo(name).suffix().toLatin1()) + 16)
            : 4096;
    // FITS keeps no shapes: the user is told so first, and goes on.
    const bool leavesTheLineOut = name.endsWith(QStringLiteral(".fits"));
    ModalAnswers answers;
    answers.answerFile(path);
    if (leavesTheLineOut) answers.pressButton(kContinue);
    QPixmap shown;
    answers.act([&shown](QDialog& box) {
      shown = box.grab();
      box.accept();
    });
    {
      // The limit holds until the save has ended on its thread.
      nelva::test::FileSizeLimit full(limit);
      w.onSaveImage();
      QVERIFY(nelva::test::savesEnd());
    }
    const int questions = leavesTheLineOut ? 1 : 0;
    // The box as the user reads it, once.
    if (QTest::currentDataTag() == QByteArray("png"))
      QVERIFY(savePicture(shown, folder_, QStringLiteral("save-failed.png")));
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(entriesOf(folder.path()), QStringList{name});
    QCOMPARE(answers.boxes().size(), questions + 1);
    QCOMPARE(answers.boxes()[questions].text,
             g_ml->format("ids_savefilefail2", {path, qt_error_string(EFBIG)}));
    QVERIFY(answers.boxes()[questions].text.contains(QStringLiteral("File too large")));
    QVERIFY(w.saveAction->isEnabled());
    QVERIFY(view->saveEnabled());
    QCOMPARE(view->getMManager()->getShapeListRef().size(), 1);

    answers.answerFile(path);
    if (leavesTheLineOut) answers.pressButton(kContinue);
    w.onSaveImage();
    QVERIFY(nelva::test::savesEnd());
    QCOMPARE(answers.boxes().size(), 2 * questions + 1);
    QCOMPARE(entriesOf(folder.path()), QStringList{name});
    if (leavesTheLineOut) {
      // The pixels alone: the line is still to be saved, as the tab says.
      QVERIFY(fileBytes(path).size() > 400 * 300 * 3);
      QVERIFY(view->saveEnabled());
      QVERIFY(w.tabWidget->tabText(w.tabWidget->indexOf(view)).endsWith(QLatin1Char('*')));
    } else {
      QVERIFY(!view->saveEnabled());
      QCOMPARE(QImage(path).size(), QSize(400, 300));
    }
    double resolution = 0;
    const QList<VxShape*> kept = VxExiv2Manager::sharedInstance().load(path, resolution);
    QCOMPARE(kept.size(), withLayer ? 1 : 0);
    qDeleteAll(kept);
    w.setWithLayer(layerBefore);
  }

  // Every kind drawn both ways users draw: the two-point kinds by a
  // press, a drag and a release as by two clicks, the kinds of more points
  // by their clicks whether the first one was dragged or not.  Each shape
  // is finished where its last point was fixed, and picking another tool
  // keeps it without a question.
  void everyKindIsDrawnByADragOrByClicks_data() {
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("points");
    const QList<QPair<eActType, int>> kinds = {
        {eActArrow, 2},    {eActLine, 2},         {eActHLine, 2},      {eActVLine, 2},
        {eActRect, 2},     {eActEllipse, 2},      {eActCircle, 2},     {eAct2PtCircle, 2},
        {eActText, 2},     {eActPoint, 1},        {eActAngle, 3},      {eAct4PtAngle, 4},
        {eActParallel, 4}, {eActTwoParallels, 8}, {eActVertical, 3},   {eAct4PtVertical, 4},
        {eActArc, 3},      {eAct3PtCircle, 3},    {eActTwoCircles, 4}, {eAct3PtTwoCircles, 6},
        {eActAnnulus, 3},  {eActPolygon, 5}};
    for (const auto& [tool, points] : kinds)
      QTest::newRow(qPrintable(QStringLiteral("tool %1").arg(int(tool)))) << int(tool) << points;
  }
  void everyKindIsDrawnByADragOrByClicks() {
    QFETCH(int, tool);
    QFETCH(int, points);
    const Points at = {{100, 100}, {220, 140}, {180, 260}, {90, 230},
                       {60, 160},  {140, 60},  {300, 90},  {320, 250}};
    VxImageView* view = openPicture(QStringLiteral("gesture-%1.png").arg(tool), 400, 400);
    QVERIFY(view);
    VxMeasureManager* manager = view->getMManager();
    VxMeasureBar* bar = window_->measureBar;
    Pointer mouse(view->paintWidget());
    const bool polygon = tool == eActPolygon;

    for (const bool dragged : {false, true}) {
      ModalAnswers answers;
      if (tool == eActText) answerText(answers, QStringLiteral("note"));
      pickTool(bar, eActType(tool));
      if (dragged && points > 1) {
        mouse.drag(at[0], at[1]);
        // A two-point shape ends at the release; the others wait for the
        // click that fixes their second point.
        const bool ended = points == 2;
        QCOMPARE(manager->interactionState(), ended ? 0 : 1);
        if (!ended) {
          QCOMPARE(manager->drawnPointCount(), 1);
          mouse.click(at[1]);
        }
      } else if (dragged) {
        mouse.drag(at[0], at[1]);  // a point stays where it was pressed
      } else {
        mouse.click(at[0]);
        if (points > 1) mouse.clickAt(at[1]);
      }
      for (int i = 2; i < points; ++i) mouse.clickAt(at[i]);
      if (polygon) {
        mouse.moveTo(at[points]);
        mouse.click(at[points]);  // the last vertex
        mouse.press(at[points], Qt::RightButton);
        mouse.release(at[points]);
      }
      QCOMPARE(manager->interactionState(), 0);
      VxShape* shape = manager->curShape();
      QVERIFY(shape);
      const Points drawn = shape->points();
      mouse.moveTo({390, 390});  // the finished shape no longer follows
      QCOMPARE(shape->points(), drawn);
      pickTool(bar, eActSelect);
      QCOMPARE(answers.boxes().size(), 0);

      // The points fixed, as the kind keeps them.
      std::unique_ptr<VxShape> expected(
          VxShapeFactory::createShape(manager->getShapeListRef().constFirst()->kind()));
      const int fixed = polygon ? points + 1 : points;
      for (int i = 0; i < fixed; ++i) expected->setPt(i, at[i]);
      QCOMPARE(drawn, expected->points());
      QCOMPARE(manager->getShapeListRef().size(), dragged ? 2 : 1);
      if (tool == eActText) QCOMPARE(shape->getText(), QStringLiteral("note"));
    }
    QCOMPARE(window_->measureInfo->shapeItemCount(), 2);
    if (tool == eActRect) {
      pickTool(bar, eActLine);
      mouse.drag({40, 300}, {200, 330});
      pickTool(bar, eActSelect);
      QApplication::processEvents();
      QVERIFY(savePicture(view->grab(), folder_, QStringLiteral("drawn-by-drag.png")));
    }
  }

  // A tool picked while a shape is half drawn: a shape with all its points
  // (the last one following the pointer) is kept or discarded as the user
  // answers, a shape of fewer points than its kind has goes, and a polygon
  // keeps its vertices.
  void aToolPickedWhileDrawingAsksAboutAShapeItCouldKeep_data() {
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<int>("answer");  // 0 no question, 1 keep, 2 discard, 3 closed
    QTest::addColumn<int>("kept");    // points of the shape kept, 0: none
    QTest::newRow("rectangle kept") << int(eActRect) << 1 << true << 1 << 2;
    QTest::newRow("line discarded") << int(eActLine) << 1 << true << 2 << 0;
    QTest::newRow("box closed keeps") << int(eActEllipse) << 1 << true << 3 << 2;
    QTest::newRow("line of one point") << int(eActLine) << 1 << false << 0 << 0;
    QTest::newRow("angle kept") << int(eActAngle) << 2 << true << 1 << 3;
    QTest::newRow("angle short of a point") << int(eAct4PtAngle) << 2 << true << 0 << 0;
    QTest::newRow("polygon") << int(eActPolygon) << 3 << true << 0 << 3;
  }
  void aToolPickedWhileDrawingAsksAboutAShapeItCouldKeep() {
    QFETCH(int, tool);
    QFETCH(int, clicks);
    QFETCH(bool, moved);
    QFETCH(int, answer);
    QFETCH(int, kept);
    const Points at = {{50, 50}, {150, 90}, {120, 170}, {40, 140}};
    VxImageView* view =
        openPicture(QStringLiteral("half-drawn-%1.png").arg(QTest::currentDataTag()), 300, 300);
    QVERIFY(view);
    VxMeasureManager* manager = view->getMManager();
    Pointer mouse(view->paintWidget());
    pickTool(window_->measureBar, eActType(tool));
    mouse.click(at[0]);
    for (int i = 1; i < clicks; ++i) mouse.clickAt(at[i]);
    if (moved) mouse.moveTo(at[clicks]);
    QCOMPARE(manager->interactionState(), 1);

    ModalAnswers answers;
    const bool shot = answer == 1 && tool == eActRect;
    answers.act([&](QDialog& dialog) {
      auto* box = qobject_cast<VxMessageBox*>(&dialog);
      QVERIFY(box);
      if (shot) QVERIFY(savePicture(box->grab(), folder_, QStringLiteral("keep-drawn.png")));
      if (answer == 3) dialog.close();
      if (answer < 3) box->button(answer == 1 ? 0x02 : 0x01)->click();
    });
    pickTool(window_->measureBar, eActSelect);
    QCOMPARE(manager->measureMode(), eModeSelect);
    QCOMPARE(manager->interactionState(), 0);
    QCOMPARE(answers.boxes().size(), answer == 0 ? 0 : 1);
    if (answer != 0) {
      const ModalAnswers::ShownBox& box = answers.boxes().constFirst();
      QCOMPARE(box.text, texts_.value("ids_drawnunfinished"));
      QCOMPARE(box.buttonTexts,
               (QStringList{texts_.value("ids_keepshape"), texts_.value("ids_discardshape")}));
      QCOMPARE(box.defaultShown, 0x02u);
    }
    const QList<VxShape*> shapes = manager->getShapeListRef();
    QCOMPARE(shapes.size(), kept > 0 ? 1 : 0);
    QCOMPARE(window_->measureInfo->shapeItemCount(), shapes.size());
    QCOMPARE(manager->undoStack()->count(), shapes.size());
    if (kept > 0) {
      QCOMPARE(shapes.constFirst()->pointCount(), kept);
      QCOMPARE(shapes.constFirst()->getPt(kept - 1), at[kept - 1]);
    }
  }

  // The names of a layer's shapes come back with it: the stored layer has
  // none, so each gets the name it had when drawn, by kind and order.
  void aReopenedLayerNamesItsShapesAsWhenDrawn() {
    VxImageView* view = openPicture(QStringLiteral("named.png"));
    QVERIFY(view);
    VxMeasureBar* bar = window_->measureBar;
    Pointer mouse(view->paintWidget());
    const QList<QPair<eActType, Points>> drawn = {
        {eActRect, {{10, 10}, {60, 40}}},      {eActLine, {{100, 100}, {200, 150}}},
        {eActHLine, {{100, 300}, {300, 300}}}, {eActAngle, {{400, 100}, {500, 100}, {450, 200}}},
        {eActRect, {{300, 400}, {350, 450}}},  {eActVLine, {{600, 100}, {600, 300}}}};
    for (const auto& [tool, points] : drawn) {
      pickTool(bar, tool);
      mouse.click(points[0]);
      for (int i = 1; i < points.size(); ++i) mouse.clickAt(points[i]);
    }
    pickTool(bar, eActSelect);
    const QStringList names = {"R1", "L1", "L2", "A1", "R2", "L3"};
    auto listedNames = [this] {
      QStringList listed;
      for (const tagShapeItem& item : window_->measureInfo->getShapeItems()) listed << item.name;
      return listed;
    };
    QCOMPARE(listedNames(), names);

    {
      // Saved over the file it came from, without a question.
      ModalAnswers answers;
      window_->onSaveImage();
      QVERIFY(nelva::test::savesEnd());
      QCOMPARE(answers.fileRequests().size(), 0);
    }
    // Opened again as another file: the layer's shapes, named as before.
    const QString copy = QDir(temporary_->path()).filePath(QStringLiteral("named-copy.png"));
    QVERIFY(QFile::copy(view->filePath(), copy));
    VxImageView* reopened = openFile(copy);
    QVERIFY(reopened);
    QCOMPARE(reopened->getMManager()->getShapeListRef().size(), names.size());
    QCOMPARE(listedNames(), names);
    QApplication::processEvents();
    QVERIFY(savePicture(window_->grab(), folder_, QStringLiteral("reopened-layer.png")));
    // The next rectangle is the third.
    Pointer again(reopened->paintWidget());
    pickTool(bar, eActRect);
    again.drag({500, 400}, {560, 450});
    QCOMPARE(reopened->getMManager()->curShape()->name(), QStringLiteral("R3"));
  }

  // A rectangle at the image's top, resized by its corner, is then dragged
  // from its new edge, where its label (kept inside the image) lies over
  // it: the outline drags the shape, by one undo step.  Gestures that
  // change nothing record nothing.
  void aResizedShapeIsDraggedFromItsNewEdge() {
    VxImageView* view = openPicture(QStringLiteral("resized.png"));
    QVERIFY(view);
    VxMeasureManager* manager = view->getMManager();
    QUndoStack* stack = manager->undoStack();
    Pointer mouse(view->paintWidget());
    pickTool(window_->measureBar, eActRect);
    mouse.click({10, 10});
    mouse.clickAt({30, 20});
    pickTool(window_->measureBar, eActSelect);
    VxShape* rect = manager->curShape();
    QVERIFY(rect);
    view->paintWidget()->repaint();  // its handles, where a press finds them
    const int steps = stack->count();
    mouse.drag({30, 20}, {40, 30});
    QCOMPARE(rect->points(), (Points{{10, 10}, {40, 30}}));
    QCOMPARE(stack->count(), steps + 1);
    view->paintWidget()->repaint();
    QVERIFY(rect->getLabelUpdateRect().contains(QPointF(40, 25)));

    mouse.drag({40, 25}, {50, 25});
    QCOMPARE(rect->points(), (Points{{20, 10}, {50, 30}}));
    QCOMPARE(stack->count(), steps + 2);

    // The label pushed up against the image's top, a drag on empty image.
    const QRectF label = rect->getLabelUpdateRect();
    QCOMPARE(label.top(), 0.0);
    const QPointF onLabel(qRound(label.right()) - 3, qRound(label.bottom()) - 3);
    QVERIFY(!rect->isMoved(onLabel) && rect->isLabelMoved(onLabel));
    const QPointF offset = rect->labelOffset();
    mouse.drag(onLabel, onLabel - QPointF(0, 10));
    QCOMPARE(rect->labelOffset(), offset);
    mouse.drag({300, 300}, {320, 300});
    QCOMPARE(rect->points(), (Points{{20, 10}, {50, 30}}));
    QCOMPARE(stack->count(), steps + 2);
    QCOMPARE(stack->index(), steps + 2);
  }

  // The platform's keys and Ctrl+Y: a redo brings the rectangle back as
  // the one selection of the canvas and the list alike, and Delete asks
  // and deletes it.
  void theStandardKeysRedoAndDelete_data() {
    QTest::addColumn<QKeySequence>("redo");
    QTest::newRow("Ctrl+Y") << QKeySequence(Qt::CTRL + Qt::Key_Y);
    QTest::newRow("Ctrl+Shift+Z") << QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z);
    QTest::newRow("the platform's") << QKeySequence(QKeySequence::Redo);
  }
  void theStandardKeysRedoAndDelete() {
    QFETCH(QKeySequence, redo);
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // A picture of its own for each row.
    static int rows = 0;
    VxImageView* view = openPicture(QStringLiteral("keys-%1.png").arg(++rows));
    QVERIFY(view);
    VxMeasureManager* manager = view->getMManager();
    VxWidget* canvas = view->paintWidget();
    Pointer mouse(canvas);
    pickTool(window_->measureBar, eActLine);
    mouse.drag({50, 50}, {150, 60});
    pickTool(window_->measureBar, eActRect);
    mouse.drag({200, 200}, {260, 240});
    pickTool(window_->measureBar, eActSelect);
    VxMeasureInfo* list = window_->measureInfo;
    QCOMPARE(list->shapeItemCount(), 2);
    const auto shown = [&] {
      QStringList chosen;
      for (VxShape* shape : manager->getShapeListRef())
        if (shape->isFocused()) chosen << QStringLiteral("canvas:") + shape->name();
      for (const QModelIndex& row : list->table()->selectionModel()->selectedRows())
        chosen << QStringLiteral("list:") + list->getShapeItem(row.row()).name;
      return chosen;
    };

    QTest::keySequence(canvas, QKeySequence::Undo);
    QCOMPARE(list->shapeItemCount(), 1);
    QCOMPARE(shown(), (QStringList{"canvas:L1", "list:L1"}));
    QTest::keySequence(canvas, redo);
    QCOMPARE(list->shapeItemCount(), 2);
    QCOMPARE(shown(), (QStringList{"canvas:R1", "list:R1"}));

    ModalAnswers answers;
    answers.pressButton(0x80);
    QTest::keyClick(canvas, Qt::Key_Delete);
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().at(0).text, texts_.value("ids_deleteitem"));
    QCOMPARE(manager->getShapeListRef().size(), 1);
    QCOMPARE(list->shapeItemCount(), 1);
    QCOMPARE(list->getShapeItem(0).name, QStringLiteral("L1"));
  }

 private:
  // Opens a new picture of that name and size from the folder at 100 %;
  // null when it did not open.
  VxImageView* openPicture(const QString& name, int width = 800, int height = 600) {
    const QString path = QDir(temporary_->path()).filePath(name);
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(QColor(235, 238, 240));
    if (!picture.save(path)) return nullptr;
    return openFile(path);
  }
  VxImageView* openFile(const QString& path) {
    {
      ModalAnswers answers;
      answers.answerFile(path);
      window_->onOpenImage();
      if (!QTest::qWaitFor([this] { return !window_->isReadingImages(); }, 30000)) return nullptr;
    }
    auto* view = qobject_cast<VxImageView*>(window_->currentView());
    if (!view || view->filePath() != path) return nullptr;
    view->setScale(1.0);
    return view;
  }

  MapLoader texts_;
  FakeCameraLibrary lib_;
  std::unique_ptr<QTemporaryDir> temporary_;
  QString folder_;
  std::unique_ptr<MainWindow> window_;
};

NELVA_TEST_MAIN(TestMeasureWindow)
#include "test_measure_window.moc"
