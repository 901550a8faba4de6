// The main window as coordinator, on the in-process camera library: tools
// and keys reaching the current view's measurement manager, the list kept
// in step, calibrations, the CSV export, time-lapse capture, frames of a
// multiple trigger, the trigger options, the warnings and the about box.
#include <errno.h>
#include <fitsio.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextCodec>
#include <algorithm>
#include <cmath>
#include <vector>

#include "camera/vxcamera.h"
#include "camera_test_support.h"
#include "csv_reader.h"
#include "fake_camera_library.h"
#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxreadcalibdlg.h"
#include "measure/vxscalebardlg.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "panels/vxcamlistpanel.h"
#include "save_test_support.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxautocapturedlg.h"
#include "shell/vxmessagebox.h"
#include "shell/vxtabwidget.h"
#include "shell/vxtriggeroptiondlg.h"
#include "views/vxpresentview.h"
#include "views/vxproview.h"

using nelva::test::applicationSettings;
using nelva::test::readCsv;
using nelva::test::FakeCameraLibrary;
using nelva::test::ModalAnswers;

namespace {

// Button codes as the tests hand them to ModalAnswers::pressButton and read them back from
// ShownBox::codes and defaultCode. They have to match the codes the program's own message boxes
// use, because a box's button is also looked up by the same number (see button(kCalibrateAnyway)
// below).
constexpr unsigned kNo = 0x01;
constexpr unsigned kYes = 0x02;
constexpr unsigned kCalibrateAnyway = 0x10;
constexpr unsigned kCancel = 0x40;
constexpr unsigned kOk = 0x80;

// A main window together with the fake camera library it runs on and a text table loaded in
// English for expected strings. Tests that compare with w.texts take the wording from that table,
// so a changed translation file does not break them.
struct Window {
  Window() {
    g_zoomcnt = 13;
    window.reset(new MainWindow(nullptr));
    texts.init(QStringLiteral("en"), nelva::test::programFolder());
  }
  // The window is deleted while the fake library and the texts still exist, because its teardown
  // may still reach the camera it opened.
  ~Window() { window.reset(); }
  // Through this operator w-> means the MainWindow, while w. means the fixture itself:
  // w->currentView() asks the window, w.lib, w.texts and w.window are the members below.
  MainWindow* operator->() const { return window.get(); }
  MainWindow& operator*() const { return *window; }

  // Opens the fake library's camera through the dock.
  VxCamera* openCamera() {
    // value(0) gives a default entry instead of asserting when the list is empty. A failed opening
    // therefore shows as a null camera, which the tests check with QVERIFY.
    const VXCamList entry = window->ctrlPanel->camListPanel->getCamList().value(0);
    // The list's own signal is emitted, so the camera opens by the route a click in the dock
    // takes. The slots run before emit returns, which is why the camera can be read on the next
    // line.
    emit window->ctrlPanel->camListPanel->camClicked(entry);
    return window->ctrlPanel->camera;
  }

  // The same, its live image of 2016 x 1342 below its full resolution of
  // 6064 x 4040.
  VxCamera* openCameraBelowFullResolution() {
    VxCamera* camera = openCamera();
    if (!camera) return nullptr;
    // The fields of the opened camera object are overwritten directly and no resolution change is
    // asked of the library. The header must agree with one of the smaller entries: 2016 x 1342 is
    // the last of the three, well below the 6064 x 4040 at the front.
    camera->resList = {QSize(6064, 4040), QSize(3032, 2020), QSize(2016, 1342)};
    camera->frameHeader.biWidth = 2016;
    camera->frameHeader.biHeight = 1342;
    return camera;
  }

  // Members are constructed in this order and destroyed in reverse. The library has to come before
  // the window, which the constructor body creates after both other members exist.
  FakeCameraLibrary lib;
  MapLoader texts;
  std::unique_ptr<MainWindow> window;
};

// Format_RGB888 takes 3 bytes per pixel and QImage pads each row to a multiple of 4 bytes. A width
// of 32 gives 96 bytes and no padding, so the test about padded rows builds its own image of 641
// pixels instead.
QImage picture(int w, int h, QColor colour = QColor(90, 140, 30)) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(colour);
  return image;
}

// A still of `resolution` pixels per metre (0: none), as a file with a
// layer opens.
VxImageView* addStill(MainWindow& window, int w = 640, int h = 480, double resolution = 0.0) {
  VxImageView* view = window.createImageView(false);
  // The last argument makes the new tab the current one. The tests depend on it, since tools, list
  // and calibration work on the current view; where a view must stay in the background, addViewTab
  // is called with false.
  window.addViewTab(view, QString(), w, h, resolution, true);
  view->present(picture(w, h));
  return view;
}

// Adds a finished line through the manager, which reports it so that a row appears in the list.
// The name is set before addShape because the row takes the name the shape has at that moment.
// Without a name argument the shape keeps the name it gets elsewhere; the test is isNull, so an
// empty but non-null string would be set.
VxShape* addLine(VxView* view, QPointF a, QPointF b, const QString& name = QString()) {
  VxShape* shape = VxShapeFactory::createShape(eArbLine);
  shape->setPt(0, a);
  shape->setPt(1, b);
  if (!name.isNull()) shape->setName(name);
  view->getMManager()->addShape(shape);
  return shape;
}

// Lines of lengths 1 to 700 pixels, as a layer opened brings them.
QList<VxShape*> lines(int count) {
  QList<VxShape*> shapes;
  for (int i = 0; i < count; ++i) {
    VxShape* shape = VxShapeFactory::createShape(eArbLine);
    // The start row repeats after 500 shapes and the length after 700, so shape 699 is 700 pixels
    // long and shape 700 is 1 pixel long again. However many are made, x stays at most 710 and y
    // at most 509, inside the 800 x 600 stills of the large-layer tests.
    const QPointF from(10, 10 + i % 500);
    shape->setPt(0, from);
    shape->setPt(1, from + QPointF(1 + i % 700, 0));
    shapes << shape;
  }
  return shapes;
}

// Collects the shape index stored in each row, in row order. A list in step with the manager gives
// 0, 1, 2 and so on; a gap or a repeat means that a row would edit the wrong shape.
QList<int> rowIndexes(const VxMeasureInfo& list) {
  QList<int> indexes;
  for (const tagShapeItem& item : list.getShapeItems()) indexes << item.index;
  return indexes;
}


// A file that cannot be opened reads as empty, so a missing file fails the comparison that follows
// instead of stopping the test.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads one colour plane of a three-axis FITS image, with the plane number as the third
// coordinate. FITS coordinates start at 1, not 0. The cfitsio calls share one status and do
// nothing once it is non-zero, so a single check at the end covers opening, reading and closing.
// Any error returns an empty vector, which the caller notices by its size.
std::vector<unsigned char> readFitsPlane(const QString& path, int plane, long count) {
  std::vector<unsigned char> values(static_cast<size_t>(count));
  fitsfile* file = nullptr;
  int status = 0;
  fits_open_diskfile(&file, path.toUtf8().constData(), READONLY, &status);
  long first[3] = {1, 1, plane};
  fits_read_pix(file, TBYTE, first, count, nullptr, values.data(), nullptr, &status);
  if (file) fits_close_file(file, &status);
  if (status != 0) values.clear();
  return values;
}

}  // namespace

// Qt Test runs each private slot as a test, with init before it, and takes the rows for a
// data-driven test from the slot of the same name ending in _data. The tests share no window: each
// builds its own Window, acts on it through slots, signals and widgets, and answers modal dialogs
// in advance through ModalAnswers, since a modal call would otherwise block the test.
class TestMainWindowCoordination : public QObject {
  Q_OBJECT

 private slots:
  // Settings outlast a window: a calibration stored in one test would be loaded by the next
  // MainWindow. Clearing them before each test, and each data row, makes the expected counts and
  // list positions start from nothing.
  void init() { applicationSettings().clear(); }

  // --- Tools, keys and the list ---------------------------------------------------------------

  void eachToolSetsItsDrawingMode() {
    Window w;
    VxImageView* view = addStill(*w);
    VxMeasureManager* manager = view->getMManager();
    // The position is the tool's action number and the value the drawing mode it must set. The two
    // numberings differ: action 0 sets mode 1, action 4 sets mode 9 and action 13 sets mode 5. A
    // tool inserted in the middle of the action enum shifts every later entry here.
    const QList<int> modes = {1,  10, 11, 12, 9,  8,  6,  7,  13, 14, 25, 26,
                              21, 5,  2,  3,  15, 16, 17, 19, 20, 18, 4,  22};
    for (int act = 0; act < modes.size(); ++act) {
      // Back to no mode before each click, so a tool that does nothing is caught instead of
      // passing on the mode left by the one before.
      manager->setMeasureMode(eModeNone);
      w->onShapeClicked(eActType(act));
      QCOMPARE(int(manager->measureMode()), modes.at(act));
    }
    ModalAnswers answers;
    // Action numbers beyond the 24 drawing tools, and -1, must leave the mode alone and open no
    // dialog. 28 to 31 are not in this list because they move the selected shape, which the next
    // test covers.
    for (int act : {24, 25, 26, 27, 33, -1}) {
      manager->setMeasureMode(eModeNone);
      w->onShapeClicked(eActType(act));
      QCOMPARE(int(manager->measureMode()), int(eModeNone));
    }
    QVERIFY(answers.dialogs().isEmpty());
  }

  void keysMoveAndDeleteTheSelectedShape() {
    Window w;
    VxImageView* view = addStill(*w);
    VxShape* line = addLine(view, {100, 100}, {200, 100});
    const QList<QPair<int, QPointF>> moves = {
        {28, {-1, 0}}, {29, {1, 0}}, {30, {0, -1}}, {31, {0, 1}}};
    for (const auto& move : moves) {
      // Read again before each move because the moves add up. One pixel left, right, up and down
      // brings the line back to (100, 100) at the end, so comparing with the start alone would
      // miss a pair of exchanged keys. The y axis points down, hence -1 for up.
      const QPointF before = line->getPt(0);
      w->onShapeClicked(eActType(move.first));
      QCOMPARE(line->getPt(0) - before, move.second);
    }
    ModalAnswers answers;
    answers.pressButton(kCancel);
    w->onShapeClicked(eActDelete);
    QCOMPARE(view->getMManager()->getShapeListRef().size(), 1);
    answers.pressButton(kOk);
    w->onShapeClicked(eActDelete);
    QVERIFY(view->getMManager()->getShapeListRef().isEmpty());
    QCOMPARE(answers.boxes().size(), 2);
    // The codes are compared in the order the box lists them, Cancel before OK. OK is the default
    // here, unlike the calibration question, where Cancel is.
    QCOMPARE(answers.boxes()[1].codes, (QList<unsigned>{kCancel, kOk}));
    QCOMPARE(answers.boxes()[1].defaultCode, kOk);
    QCOMPARE(w->measureInfo->shapeItemCount(), 0);
    QVERIFY(!w->measureBar->listButtonsEnabled());
  }

  void withoutAViewNoToolAsksOrActs() {
    Window w;
    ModalAnswers answers;
    // The slots are called directly instead of through the bar's buttons, so it is their own
    // handling of a missing current view that is tested. The range takes in the drawing tools as
    // well as the four move actions.
    for (int act = 0; act <= 32; ++act) w->onShapeClicked(eActType(act));
    w->onDeleteAllClicked();
    w->onScaleBarClicked();
    w->onCalibrationClicked();
    w->onRecvTableMsg(eMsgCurrent, 0);
    QVERIFY(answers.dialogs().isEmpty());
    QVERIFY(!w->calibrationDlg);
  }

  void deleteAllAsksFirst() {
    Window w;
    VxImageView* view = addStill(*w);
    addLine(view, {10, 10}, {60, 10});
    addLine(view, {10, 20}, {60, 20});
    ModalAnswers answers;
    // Answers are queued and each dialog that opens uses up the next one. The first delete-all
    // meets Cancel and keeps both lines, the second meets OK and removes them.
    answers.pressButton(kCancel);
    answers.pressButton(kOk);
    w->onDeleteAllClicked();
    QCOMPARE(view->getMManager()->getShapeListRef().size(), 2);
    w->onDeleteAllClicked();
    QVERIFY(view->getMManager()->getShapeListRef().isEmpty());
    QCOMPARE(answers.boxes()[0].text, MapLoader::text("ids_deleteallitem"));
  }

  void theManagersMessagesKeepTheListInStep() {
    Window w;
    VxImageView* view = addStill(*w);
    VxMeasureManager* manager = view->getMManager();
    // 4: added, with the shape's index.
    VxShape* a = addLine(view, {10, 10}, {60, 10}, QStringLiteral("a"));
    VxShape* b = addLine(view, {10, 20}, {90, 20}, QStringLiteral("b"));
    QCOMPARE(rowIndexes(*w->measureInfo), (QList<int>{0, 1}));
    QVERIFY(w->measureBar->listButtonsEnabled());
    // 1 with 0: every row; with -1 only the selected, visible, unlocked.
    a->setName(QStringLiteral("a2"));
    b->setName(QStringLiteral("b2"));
    // Only b is left focused, so an update with -1 may refresh row 1 and must leave row 0 with its
    // old name. That stale "a" is what tells the partial update from the full one.
    a->setFocused(false);
    b->setFocused(true);
    emit view->customMeasureMsg(eMsgUpdate, -1);
    QCOMPARE(w->measureInfo->getShapeItem(0).name, QStringLiteral("a"));
    QCOMPARE(w->measureInfo->getShapeItem(1).name, QStringLiteral("b2"));
    emit view->customMeasureMsg(eMsgUpdate, 0);
    QCOMPARE(w->measureInfo->getShapeItem(0).name, QStringLiteral("a2"));
    // 3: the bar's select tool.
    w->measureBar->toolAction(eActLine)->trigger();
    QCOMPARE(w->measureBar->checkedTool(), 5);
    emit view->customMeasureMsg(eMsgSelectMode, -1);
    QCOMPARE(w->measureBar->checkedTool(), int(eActSelect));
    // 6: the current shape's row alone; 7: a row toggled in (Ctrl).
    manager->setCurShape(b);
    emit view->customMeasureMsg(eMsgCurrent, -1);
    QCOMPARE(w->measureInfo->chosenRows(), QList<int>{1});
    emit view->customMeasureMsg(eMsgAppended, 0);
    // chosenRows keeps the order in which rows were chosen: row 1 first, then row 0 toggled in.
    // Toggling row 1 again takes it out and leaves row 0.
    QCOMPARE(w->measureInfo->chosenRows(), (QList<int>{1, 0}));
    emit view->customMeasureMsg(eMsgAppended, 1);
    QCOMPARE(w->measureInfo->chosenRows(), QList<int>{0});
    // 5: removed.
    emit view->customMeasureMsg(eMsgRemoved, 0);
    QCOMPARE(w->measureInfo->shapeItemCount(), 1);
    emit view->customMeasureMsg(eMsgRemoved, -1);
    QCOMPARE(w->measureInfo->shapeItemCount(), 0);
    QVERIFY(!w->measureBar->listButtonsEnabled());
    // Another view's messages are not about these rows.
    VxImageView* other = w->createImageView(false);
    // Added with false as the last argument, so the first view stays current and the message below
    // comes from a view whose shapes are not the ones listed.
    w->addViewTab(other, QString(), 64, 48, 0.0, false);
    emit other->customMeasureMsg(eMsgAdded, 0);
    QCOMPARE(w->measureInfo->shapeItemCount(), 0);
  }

  void aRowAddedForTheCurrentShapeCarriesItsIndex() {
    Window w;
    VxImageView* view = addStill(*w);
    addLine(view, {10, 10}, {60, 10});
    VxShape* second = addLine(view, {10, 20}, {60, 20});
    // Row 1 is taken from the list only; the shape stays in the manager. The index 99 passed below
    // fits no shape, so the new row must take its index from the current shape, which stands at
    // position 1.
    w->measureInfo->rmShapeItem(1);
    view->getMManager()->setCurShape(second);
    w->addMMInfoItem(99);
    QCOMPARE(rowIndexes(*w->measureInfo), (QList<int>{0, 1}));
    QCOMPARE(w->measureInfo->getShapeItem(1).name, second->name());
  }

  void theListsMessagesReachTheManager() {
    Window w;
    VxImageView* view = addStill(*w);
    VxMeasureManager* manager = view->getMManager();
    QList<VxShape*> shapes;
    for (int i = 0; i < 7; ++i) shapes << addLine(view, {10, 10.0 + 10 * i}, {60, 10.0 + 10 * i});
    // Looks at the shapes themselves, not at the list, so the checks show that a message reached
    // the manager and did not merely change the highlighted rows.
    auto focused = [&] {
      QList<int> rows;
      for (int i = 0; i < shapes.size(); ++i)
        if (shapes.at(i)->isFocused()) rows << i;
      return rows;
    };
    w->onRecvTableMsg(eMsgCurrent, 3);
    QCOMPARE(focused(), QList<int>{3});
    w->onRecvTableMsg(eMsgAppended, 5);
    QCOMPARE(focused(), (QList<int>{3, 5}));
    // A range message packs two rows into one number, the last in the upper 16 bits and the first
    // in the lower 16. (5 << 16) | 2 chooses rows 2 to 5 and replaces the earlier choice of 3 and
    // 5.
    w->onRecvTableMsg(eMsgRange, (5 << 16) | 2);
    QCOMPARE(focused(), (QList<int>{2, 3, 4, 5}));
    // -1 is nothing, not rows 65535 to 65535 (which kept the current one).
    manager->setCurShape(shapes.at(6));
    w->onRecvTableMsg(eMsgRange, -1);
    QCOMPARE(focused(), QList<int>{});
    // 1: an edited row goes back to its shape.
    tagShapeItem row = w->measureInfo->getShapeItem(4);
    row.name = QStringLiteral("edited");
    w->measureInfo->updateShapeItem(row);
    w->onRecvTableMsg(eMsgUpdate, 4);
    QCOMPARE(manager->getShapeListRef().at(4)->name(), QStringLiteral("edited"));
  }

  void aDialogEditAfterARemovalReachesTheShapeOfItsRow() {
    Window w;
    VxImageView* view = addStill(*w);
    VxMeasureManager* manager = view->getMManager();
    for (const char* name : {"a", "b", "c"})
      addLine(view, {10, 10}, {60, 10}, QString::fromLatin1(name));
    // Renames a row the way a user does, by a double click and the dialog that opens. The answer
    // has to be queued before the slot is invoked, because the slot returns only after the modal
    // dialog has closed. Each call has its own ModalAnswers, so no answer is left over for the
    // next one.
    auto renameRow = [&](int row, const QString& name) {
      ModalAnswers answers;
      answers.act([name](QDialog& dialog) {
        auto& info = static_cast<InfoDialog&>(dialog);
        info.nameEdit()->setText(name);
        info.okButton()->click();
      });
      QMetaObject::invokeMethod(w->measureInfo, "onCellDoubleClicked",
                                Q_ARG(QModelIndex, w->measureInfo->table()->model()->index(row, 3)));
    };
    auto names = [&] {
      QStringList result;
      for (VxShape* shape : manager->getShapeListRef()) result << shape->name();
      return result;
    };
    // Removing the middle shape moves "c" from position 2 to 1. The rows must be renumbered with
    // it: if the row of "c" kept index 2, the rename below would miss its shape.
    manager->choseShape(1, false);
    manager->rmShape();
    QCOMPARE(rowIndexes(*w->measureInfo), (QList<int>{0, 1}));
    renameRow(1, QStringLiteral("c2"));
    QCOMPARE(names(), (QStringList{"a", "c2"}));
    QCOMPARE(w->measureInfo->getShapeItem(1).name, QStringLiteral("c2"));
    // The removal undone puts "b" back at row 1.
    manager->undo();
    manager->undo();
    QCOMPARE(names(), (QStringList{"a", "b", "c"}));
    QCOMPARE(rowIndexes(*w->measureInfo), (QList<int>{0, 1, 2}));
    renameRow(1, QStringLiteral("b2"));
    QCOMPARE(names(), (QStringList{"a", "b2", "c"}));
  }

  // A double click on another shape's row makes it the one chosen row, in
  // the list as on the image: the row chosen before does not stay chosen,
  // so the next Ctrl-click adds to the double-clicked row alone.
  void aDoubleClickedRowIsTheOnlyChosenRow() {
    Window w;
    // The window is shown with the list visible because the clicks below are real mouse events at
    // cell positions, and visualRect needs a laid-out table to give a usable position.
    w->resize(1200, 900);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(&*w));
    w->setInfoWidgetHidden(false);
    VxImageView* view = addStill(*w, 400, 300);
    QList<VxShape*> lines;
    for (int i = 0; i < 3; ++i)
      lines << addLine(view, {50, 50.0 + 60 * i}, {300, 50.0 + 60 * i}, QString("L%1").arg(i));
    QApplication::processEvents();
    InfoTable* table = w->measureInfo->table();
    const auto cell = [table](int row) {
      return table->visualRect(table->model()->index(row, 3)).center();
    };
    // Clicks a row as a user would. The table holds a single click back with a timer, so the
    // helper checks that the timer is running and then calls the timer's slot itself instead of
    // waiting. For a Ctrl-click the key is sent to the list as well as given as the modifier of
    // the mouse event.
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
      if (modifiers) QTest::keyPress(w->measureInfo, Qt::Key_Control);
      QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, cell(row));
      QVERIFY(table->singleClickTimer()->isActive());
      QMetaObject::invokeMethod(table, "onSingleClicked");
      if (modifiers) QTest::keyRelease(w->measureInfo, Qt::Key_Control);
    };
    // Sorted because selectedRows promises no particular order. chosenRows is compared unsorted,
    // as there the order has a meaning.
    const auto highlighted = [table] {
      QList<int> rows;
      for (const QModelIndex& index : table->selectionModel()->selectedRows()) rows << index.row();
      std::sort(rows.begin(), rows.end());
      return rows;
    };
    const auto focused = [&lines] {
      QList<int> rows;
      for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i)->isFocused()) rows << i;
      return rows;
    };

    click(0, Qt::NoModifier);
    QCOMPARE(highlighted(), QList<int>{0});
    ModalAnswers answers;
    answers.act([](QDialog& dialog) { static_cast<InfoDialog&>(dialog).okButton()->click(); });
    // The double click opens the modal dialog, which the queued answer closes with OK, so the call
    // returns with the selection already settled. Row 0 was chosen before and must be gone from
    // all three places: the list's own record, the highlighting and the shapes' focus.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell(1));
    QCOMPARE(answers.dialogs(), QStringList{"InfoDialog"});
    QCOMPARE(w->measureInfo->chosenRows(), QList<int>{1});
    QCOMPARE(highlighted(), QList<int>{1});
    QCOMPARE(focused(), QList<int>{1});
    // Had row 0 stayed chosen somewhere, the Ctrl-click would give 0, 1, 2 here instead of 1, 2.
    click(2, Qt::ControlModifier);
    QCOMPARE(highlighted(), (QList<int>{1, 2}));
    QCOMPARE(focused(), (QList<int>{1, 2}));
  }

  // --- Calibration ----------------------------------------------------------------------------

  void aCameraBelowItsLargestResolutionIsToldSo() {
    Window w;
    QVERIFY(w.openCameraBelowFullResolution());
    VxView* live = w->currentView();
    QVERIFY(live && live->type() == eLiveView);
    // At 100 % the question about a zoomed view does not come up, which leaves the resolution
    // warning as the one box to be answered.
    live->updateScale(100);
    ModalAnswers answers;
    answers.pressButton(kCancel);
    w->onCalibrationClicked();
    QCOMPARE(answers.boxes().size(), 1);
    const ModalAnswers::ShownBox& box = answers.boxes()[0];
    for (const char* number : {"2016", "1342", "6064", "4040"})
      QVERIFY2(box.text.contains(QLatin1String(number)), qPrintable(box.text));
    QVERIFY(box.text.contains(QLatin1Char('\n')));
    // The text must have real line breaks. The literal searched for is the four characters
    // backslash, r, backslash, n, which would be shown to the user if the escapes of the text
    // table were not converted.
    QVERIFY(!box.text.contains(QLatin1String("\\r\\n")));
    QCOMPARE(box.codes, (QList<unsigned>{kCalibrateAnyway, kCancel}));
    QCOMPARE(box.buttonTexts,
             (QStringList{w.texts.value("ids_calibrateanyway"), w.texts.value("ids_cancel")}));
    QCOMPARE(box.defaultShown, kCancel);
    QVERIFY(!w->calibrationDlg);
    QVERIFY(!live->getMManager()->calibrationShape());
    // Closed without a button: as Cancel.
    answers.closeWindow();
    w->onCalibrationClicked();
    QVERIFY(!w->calibrationDlg);
    answers.pressButton(kCalibrateAnyway);
    w->onCalibrationClicked();
    QVERIFY(w->calibrationDlg);
    QVERIFY(live->getMManager()->calibrationShape());
    // While the calibration line is on the image the drawing tools are off. The tests below check
    // that each way of ending the dialog brings them back.
    QVERIFY(!w->measureBar->toolsEnabled());
    QVERIFY(!w->calibrationDlg->canApply());
  }

  // A stitching or depth-of-field result has the pixel scale of the frames
  // it was made of: a calibration applies to it as to a still image.  OK
  // applies it as Apply does, so the image on screen reads in the
  // calibration's unit whether Apply was clicked first or not.
  void aCalibrationAppliesToAResultTab_data() {
    QTest::addColumn<int>("kind");  // eViewType of the calibrated tab
    QTest::addColumn<bool>("stitch");
    QTest::addColumn<bool>("applyFirst");
    QTest::newRow("stitching, Apply then OK") << int(eResultView) << true << true;
    QTest::newRow("stitching, OK alone") << int(eResultView) << true << false;
    QTest::newRow("depth of field, Apply then OK") << int(eResultView) << false << true;
    QTest::newRow("depth of field, OK alone") << int(eResultView) << false << false;
    QTest::newRow("still image, OK alone") << int(eStillView) << false << false;
  }
  void aCalibrationAppliesToAResultTab() {
    QFETCH(int, kind);
    QFETCH(bool, stitch);
    QFETCH(bool, applyFirst);
    Window w;
    QVERIFY(w.openCameraBelowFullResolution());
    VxView* result = nullptr;
    if (kind == eStillView) {
      // The still has the size of the live frames, 2016 x 1342, so it meets the same warning about
      // the camera's largest resolution as the two result kinds do.
      result = addStill(*w, 2016, 1342);
    } else {
      // Both branches are cast to VxView* because the conditional operator needs one common type
      // for the stitch view and the depth-of-field view.
      result = stitch ? static_cast<VxView*>(w->createStitchView())
                      : static_cast<VxView*>(w->createEdfView(ePOS(0)));
      w->addViewTab(result, MapLoader::text(stitch ? "ids_stitch" : "ids_edf"), 2016, 1342, 0.0,
                    true);
    }
    QCOMPARE(w->currentView(), result);
    result->updateScale(100);
    addLine(result, {100, 100}, {500, 100});
    ModalAnswers answers;
    // This answer runs inside the modal call, when the box is already open. It saves a picture of
    // the box and then clicks the button itself, where pressButton would only do the click.
    answers.act([](QDialog& dialog) {
      auto* box = qobject_cast<VxMessageBox*>(&dialog);
      QVERIFY(box && box->button(kCalibrateAnyway));
      QVERIFY(nelva::test::saveTestShot(*box, QStringLiteral("calibrate-anyway")));
      box->button(kCalibrateAnyway)->click();
    });
    w->onCalibrationClicked();
    QCOMPARE(answers.boxes().size(), 1);
    // A QPointer, because the dialog is deleted after OK and the pointer then becomes null by
    // itself. The deletion comes later than the click, hence the QTRY_VERIFY further down.
    QPointer<VxCalibrationDlg> dialog = w->calibrationDlg;
    if (stitch && applyFirst)
      QVERIFY(nelva::test::saveTestShot(*dialog, QStringLiteral("calibrate-result")));
    QVERIFY(dialog && dialog->canApply());
    // The signal stands for the user dragging the line to 400 pixels. With an actual length of 100
    // µm that is 4 pixels per µm, or 4,000,000 pixels per metre, the 4e6 expected below.
    emit result->getMManager()->calibrationLengthChanged(400);
    QTest::keyClicks(dialog->magnificationBox()->lineEdit(), QStringLiteral("10x"));
    QTest::keyClicks(dialog->actualLengthEdit(), QStringLiteral("100"));
    // The dialog's unit box starts one unit later than the enum, so an entry's index is the unit's
    // value minus one.
    dialog->unitBox()->setCurrentIndex(eUnitMicrometre - 1);
    QCOMPARE(dialog->resolution(), 4e6);
    const QString applied =
        w.texts.value("ids_res") + ": 4000000.00 " + w.texts.value("IDD_CALIBRATE.pm");
    if (applyFirst) {
      QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
      QCOMPARE(result->getMManager()->resolution(), 4e6);
      QCOMPARE(w->resolutionItem->text(), applied);
    }
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    // One entry whether or not Apply came first: Apply sets the resolution, and it is OK that
    // stores the calibration.
    QCOMPARE(w->calibrations.size(), 1);
    QCOMPARE(result->getMManager()->resolution(), 4e6);
    QCOMPARE(w->resolutionItem->text(), applied);
    // The line reads in micrometres: 400 px at 4 px/µm.
    QCOMPARE(w->getUnit(), eUnitMicrometre);
    QCOMPARE(w->measureInfo->getShapeItem(0).length, 100.0);
  }

  void aZoomedViewAsksFirst() {
    Window w;
    VxImageView* view = addStill(*w, 2000, 1500);
    // A scale of 50 % is what raises the question here; without a camera the resolution warning
    // does not appear. Answering No has to leave no trace: no dialog, no line on the image, and
    // the tools still on.
    view->updateScale(50);
    ModalAnswers answers;
    answers.pressButton(kNo);
    w->onCalibrationClicked();
    QCOMPARE(answers.boxes().size(), 1);
    QVERIFY2(answers.boxes()[0].text.contains(QLatin1String("50%")),
             qPrintable(answers.boxes()[0].text));
    QCOMPARE(answers.boxes()[0].codes, (QList<unsigned>{kYes, kNo}));
    QVERIFY(!w->calibrationDlg);
    QVERIFY(!view->getMManager()->calibrationShape());
    QVERIFY(w->measureBar->toolsEnabled());
  }

  void theDialogStandsOverTheViewsMiddle() {
    Window w;
    VxImageView* view = addStill(*w);
    view->updateScale(100);
    w->resize(900, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(&*w));
    w->onCalibrationClicked();
    QVERIFY(w->calibrationDlg);
    QVERIFY(w->calibrationDlg->isVisible());
    // The dialog must not be modal, since the user adjusts the calibration line on the image while
    // it is open.
    QVERIFY(!w->calibrationDlg->isModal());
    QVERIFY(w->calibrationDlg->canApply());
    // The dialog's top edge stands on the middle line of the view and its width is centred on it.
    // For a view 801 wide and a dialog 300 wide, x is 800 / 2 - 150 = 250. The divisions are
    // whole-number ones, so the expression has to be kept as it is to match to the pixel.
    const QPoint expected = view->mapToGlobal(
        QPoint((view->width() - 1) / 2 - w->calibrationDlg->width() / 2, (view->height() - 1) / 2));
    QCOMPARE(w->calibrationDlg->pos(), expected);
    // The manager's line length reaches the dialog.
    emit view->getMManager()->calibrationLengthChanged(123.5);
    QCOMPARE(w->calibrationDlg->lineLength(), 123.5);
  }

  void aCompletedCalibrationIsListedSelectedAndApplied() {
    Window w;
    VxImageView* view = addStill(*w);
    view->updateScale(100);
    addLine(view, {100, 100}, {200, 100});
    w->onCalibrationClicked();
    QVERIFY(w->calibrationDlg);
    // The dialog's two reports do different things. calibrationApply sets the view's resolution
    // and leaves the calibration open; calibrationComplete takes the line away, turns the tools
    // on, stores the calibration and selects it.
    emit w->calibrationDlg->calibrationApply(1e6);
    QCOMPARE(view->getMManager()->resolution(), 1e6);
    emit w->calibrationDlg->calibrationComplete(
        Calibration{QStringLiteral("10x"), 1e6, eUnitMillimetre});
    QVERIFY(!view->getMManager()->calibrationShape());
    QVERIFY(w->measureBar->toolsEnabled());
    QCOMPARE(w->calibrations.size(), 1);
    QCOMPARE(w->calibrations[0].magnification, QStringLiteral("10x"));
    // Entry 0 of the magnification list is "NA", so the first stored calibration stands at 1.
    QCOMPARE(w->measureBar->getMagnifyIndex(), 1);
    QCOMPARE(w->measureBar->getUnitIndex(), int(eUnitMillimetre));
    QCOMPARE(w->getCurCalibration().resolution, 1e6);
    // The rows were recomputed in the new unit: 100 px are 0.1 mm.
    QCOMPARE(w->measureInfo->getShapeItem(0).length, 0.1);
    // "NA" chosen again: pixels whatever the unit list shows.
    w->measureBar->setMagnifyIndex(0);
    QCOMPARE(w->getCurCalibration().magnification, QString());
    // A live view added with resolution 0 while "NA" is chosen has nothing to convert with, so the
    // unit in effect is the pixel even though the unit list still shows millimetres.
    VxView* live = w->createVideoView();
    w->addViewTab(live, QStringLiteral("live"), 640, 480, 0.0, true);
    QCOMPARE(w->getUnit(), eUnitPixel);
  }

  void anUnnamedCalibrationIsNotStored() {
    Window w;
    VxImageView* view = addStill(*w);
    view->updateScale(100);
    w->onCalibrationClicked();
    // An empty magnification gives the calibration no name to be listed under. The calibration
    // still ends as usual, with the line gone and the tools on; storing and selecting are what is
    // left out.
    emit w->calibrationDlg->calibrationComplete(Calibration{QString(), 5e5, eUnitMicrometre});
    QVERIFY(w->calibrations.isEmpty());
    QCOMPARE(w->measureBar->getMagnifyIndex(), 0);
    QVERIFY(w->measureBar->toolsEnabled());
    QVERIFY(!view->getMManager()->calibrationShape());
  }

  void theReportsReachTheViewCalibrationStartedOn() {
    Window w;
    VxImageView* first = addStill(*w);
    first->updateScale(100);
    w->onCalibrationClicked();
    QPointer<VxCalibrationDlg> dialog = w->calibrationDlg;
    // The new tab becomes current while the dialog is still open. The reports must go to the view
    // the calibration started on, not to whichever is current when they arrive.
    VxImageView* second = addStill(*w);
    QCOMPARE(w->currentView(), second);
    emit dialog->calibrationApply(2e6);
    QCOMPARE(first->getMManager()->resolution(), 2e6);
    QCOMPARE(second->getMManager()->resolution(), 0.0);
    emit dialog->calibrationComplete(Calibration{QStringLiteral("4x"), 2e6, eUnitMicrometre});
    QVERIFY(!first->getMManager()->calibrationShape());
    QVERIFY(!second->getMManager()->calibrationShape());
    QCOMPARE(w->calibrations.size(), 1);

    // The view closed meanwhile: only the tools come back.
    VxImageView* third = addStill(*w);
    third->updateScale(100);
    w->onCalibrationClicked();
    dialog = w->calibrationDlg;
    QVERIFY(!w->measureBar->toolsEnabled());
    // removeTab does not delete the page, so the view is deleted separately. The reports below
    // then arrive for a view that no longer exists: they must not touch it, must not fall back to
    // the current one, and the "20x" entry is not stored.
    w->tabWidget->removeTab(w->tabWidget->indexOf(third));
    delete third;
    emit dialog->calibrationApply(3e6);
    emit dialog->calibrationComplete(Calibration{QStringLiteral("20x"), 3e6, eUnitMicrometre});
    QVERIFY(w->measureBar->toolsEnabled());
    QCOMPARE(w->calibrations.size(), 1);
    QCOMPARE(second->getMManager()->resolution(), 0.0);
  }

  // The dialog is modeless: the user may change tabs while it is open, but
  // no second calibration starts until it ends.
  void anOpenCalibrationKeepsEveryTabsToolsOff() {
    Window w;
    VxImageView* first = addStill(*w);
    first->updateScale(100);
    w->measureBar->calibrationClicked();
    QPointer<VxCalibrationDlg> dialog = w->calibrationDlg;
    QVERIFY(dialog);
    VxImageView* second = addStill(*w);
    second->updateScale(100);
    QCOMPARE(w->currentView(), second);
    // The bar and its tools are switched separately: a new tab enables the bar as usual, while the
    // open calibration keeps the tools off.
    QVERIFY(w->measureBar->isEnabled());
    QVERIFY(!w->measureBar->toolsEnabled());
    w->measureBar->calibrationClicked();
    QVERIFY(w->calibrationDlg == dialog);
    QVERIFY(!second->getMManager()->calibrationShape());
    // Changing tabs sets the bar up afresh for the view that becomes current, so the tools must
    // still be off after going away and coming back.
    w->tabWidget->setCurrentWidget(first);
    w->tabWidget->setCurrentWidget(second);
    QVERIFY(!w->measureBar->toolsEnabled());

    // The dialog ends as the user ends it: the line measured, named, OK.
    emit first->getMManager()->calibrationLengthChanged(200.0);
    dialog->magnificationBox()->setEditText(QStringLiteral("10X"));
    dialog->unitBox()->setCurrentIndex(1);  // micrometres
    dialog->actualLengthEdit()->setText(QStringLiteral("50"));
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    // An object deleted with deleteLater goes only when its deferred-delete event is handled. The
    // event is sent here by hand, so the null checks can follow at once without waiting in an
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!dialog);
    QVERIFY(!w->calibrationDlg);
    QVERIFY(!first->getMManager()->calibrationShape());
    QVERIFY(!second->getMManager()->calibrationShape());
    QVERIFY(w->measureBar->toolsEnabled());
    w->tabWidget->setCurrentWidget(first);
    QVERIFY(w->measureBar->toolsEnabled());
    QCOMPARE(w->calibrations.size(), 1);
    QCOMPARE(w->getCurCalibration().resolution, 4e6);

    // A new calibration may start now; the calibration survives a restart.
    w->measureBar->calibrationClicked();
    QVERIFY(w->calibrationDlg);
    // Closing the dialog without OK ends the calibration as well: the line goes, and the number of
    // stored calibrations stays at 1.
    w->calibrationDlg->close();
    QVERIFY(!w->calibrationDlg);
    QVERIFY(!first->getMManager()->calibrationShape());
    QCOMPARE(w->calibrations.size(), 1);
    ModalAnswers answers;
    // One No for each open tab, enough for a question about each of them when the window closes.
    for (int i = 0; i < w->tabWidget->count(); ++i) answers.pressButton(kNo);
    QVERIFY(w->close());
    // The new window is constructed before reset deletes the old one. What it reads back must
    // therefore be in the settings by the time close() has returned, not written in the old
    // window's destructor.
    w.window.reset(new MainWindow(nullptr));
    QCOMPARE(w->calibrations.size(), 1);
    QCOMPARE(w->calibrations[0].magnification, QStringLiteral("10X"));
    QCOMPARE(w->calibrations[0].resolution, 4e6);
    QCOMPARE(w->calibrations[0].unit, int(eUnitMicrometre));
    QCOMPARE(w->measureBar->getMagnifyIndex(), 1);
  }

  void theResolutionLabelChoosesAStoredCalibration() {
    Window w;
    w->addCalibration(Calibration{QStringLiteral("40x"), 4e6, eUnitMicrometre});
    VxImageView* view = addStill(*w);
    ModalAnswers answers;
    answers.act([](QDialog& dialog) {
      auto* choice = qobject_cast<VxReadCalibDlg*>(&dialog);
      QVERIFY(choice);
      // The stored calibration is at index 1 of the dialog's box, as in the measuring bar.
      choice->magnificationBox()->setCurrentIndex(1);
      dialog.accept();
    });
    w->onResLabelDoubleClicked();
    QCOMPARE(view->getMManager()->resolution(), 4e6);
    QCOMPARE(w->resolutionItem->text(), view->getCanvResInfo());
    answers.act([](QDialog& dialog) { dialog.reject(); });
    // A value no stored calibration has, so a rejected dialog that still applied 4e6 would be
    // noticed.
    view->getMManager()->setResolution(1.0);
    w->onResLabelDoubleClicked();
    QCOMPARE(view->getMManager()->resolution(), 1.0);
  }

  void theScaleBarDialogKnowsTheResolution() {
    Window w;
    VxImageView* view = addStill(*w);
    ModalAnswers answers;
    // Starts as the opposite of what is expected, so the check fails if the dialog never opens and
    // the answer never runs. The second half does the same with false left over from the first.
    bool unitOffered = true;
    answers.act([&](QDialog& dialog) {
      auto* bar = qobject_cast<VxScaleBarDlg*>(&dialog);
      QVERIFY(bar);
      unitOffered = bar->unitBox() != nullptr;
      dialog.reject();
    });
    // A drawing mode is set beforehand to show that opening the scale bar dialog puts the manager
    // back to selecting, even when the dialog is then rejected.
    view->getMManager()->setMeasureMode(eModeLine);
    w->onScaleBarClicked();
    QVERIFY(!unitOffered);
    QCOMPARE(view->getMManager()->measureMode(), eModeSelect);
    view->getMManager()->setResolution(1e6);
    answers.act([&](QDialog& dialog) {
      unitOffered = qobject_cast<VxScaleBarDlg*>(&dialog)->unitBox() != nullptr;
      dialog.reject();
    });
    w->onScaleBarClicked();
    QVERIFY(unitOffered);
  }

  // A unit change rewrites every row of a large layer: those in view at
  // once, the others a batch at a time, and an export right after it
  // writes every row in the new unit.
  void aUnitChangeRewritesEveryRowOfALargeLayer() {
    Window w;
    QTemporaryDir folder;
    VxImageView* view = addStill(*w, 800, 600, 1e6);
    constexpr int kShapes = 20000;
    view->getMManager()->addExifShapes(lines(kShapes));
    // The rows arrive in batches through the event loop, so the test waits for the full count
    // before it changes the unit.
    QTRY_COMPARE_WITH_TIMEOUT(w->measureInfo->shapeItemCount(), kShapes, 60000);
    // Repeats the lengths made by lines(). At 1e6 pixels per metre one pixel is 1 µm or 1000 nm:
    // row 705 is 6 pixels long, so 6 µm and later 6000 nm.
    const auto lengthIn = [](int row, double perPixel) { return (1 + row % 700) * perPixel; };
    w->measureBar->setUnitIndex(eUnitMicrometre);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const QList<tagShapeItem> items = w->measureInfo->getShapeItems();
          for (int row = 0; row < items.size(); ++row)
            if (std::abs(items[row].length - lengthIn(row, 1.0)) > 1e-6) return false;
          return true;
        }(),
        60000);

    // No waiting between this change and the export: most rows still hold micrometres then, and
    // the export has to bring them up to date before it writes. The file is checked first and the
    // list after it.
    w->measureBar->setUnitIndex(eUnitNanometre);
    const QString path = folder.filePath(QStringLiteral("nm.csv"));
    ModalAnswers answers;
    answers.answerFile(path);
    w->onExportClicked();
    const QList<QStringList> rows = readCsv(QString::fromUtf8(readAll(path)));
    QCOMPARE(rows.size(), kShapes + 1);
    for (int row = 0; row < kShapes; ++row)
      QCOMPARE(rows[row + 1].at(9), QString::number(lengthIn(row, 1000.0), 'f', 2));
    const QList<tagShapeItem> items = w->measureInfo->getShapeItems();
    for (int row = 0; row < kShapes; ++row)
      QVERIFY(std::abs(items[row].length - lengthIn(row, 1000.0)) < 1e-6);
  }

  // Undoing "delete all" on a large layer lists every shape again, in
  // order, its last current; redo and undo once more keep list and shapes
  // in step.
  void undoingDeleteAllOfALargeLayerListsItAgain() {
    Window w;
    VxImageView* view = addStill(*w, 800, 600);
    VxMeasureManager* manager = view->getMManager();
    constexpr int kShapes = 20000;
    manager->addExifShapes(lines(kShapes));
    QTRY_COMPARE_WITH_TIMEOUT(w->measureInfo->shapeItemCount(), kShapes, 60000);
    // Keeps the shape pointers themselves. Undo has to bring back the same objects in the same
    // order, as other undo steps and the list may refer to them; equal copies would fail the
    // comparison.
    const QList<VxShape*> shapes = manager->getShapeListRef();
    const auto listedInOrder = [&] {
      const QList<tagShapeItem> items = w->measureInfo->getShapeItems();
      if (items.size() != kShapes || manager->getShapeListRef() != shapes) return false;
      for (int row = 0; row < kShapes; ++row)
        if (items[row].index != row || items[row].name != shapes[row]->name()) return false;
      return w->measureInfo->table()->currentRow() == kShapes - 1;
    };
    for (int round = 0; round < 2; ++round) {
      manager->rmAllShapes();
      QCOMPARE(w->measureInfo->shapeItemCount(), 0);
      QVERIFY(manager->getShapeListRef().isEmpty());
      manager->undo();
      // The current shape is right as soon as undo returns, while the rows follow in batches. That
      // is why this line compares at once and the next one waits.
      QCOMPARE(manager->curShape(), shapes.last());
      QTRY_VERIFY_WITH_TIMEOUT(listedInOrder(), 60000);
      manager->redo();
      QCOMPARE(w->measureInfo->shapeItemCount(), 0);
      manager->undo();
      QTRY_VERIFY_WITH_TIMEOUT(listedInOrder(), 60000);
    }
  }

  // --- CSV export -----------------------------------------------------------------------------

  void theExportIsUtf8WithVisibleRowsOnly() {
    Window w;
    QTemporaryDir folder;
    // A locale without the characters of the names.
    QTextCodec* locale = QTextCodec::codecForLocale();
    // The locale codec applies to the whole process. With US-ASCII, an export that wrote through
    // the locale would lose the µ and the é; it is put back right after the export so that later
    // tests are not affected.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("US-ASCII"));
    w->addCalibration(Calibration{QStringLiteral("10x"), 1e6, eUnitMillimetre});
    VxImageView* view = addStill(*w, 800, 600, 1e6);
    VxShape* hidden = addLine(view, {10, 10}, {210, 10});
    addLine(view, {10, 20}, {110, 20}, QStringLiteral("a,b"));
    addLine(view, {10, 30}, {310, 30}, QStringLiteral("µm é"));
    // The hidden line is 200 pixels long and would show up as a row with 0.20. Leaving it out
    // makes "a,b" the first data row although it is the second shape.
    view->getMManager()->setVisible(hidden, false);
    view->getMManager()->updateAll();

    const QString path = folder.filePath(QStringLiteral("measure.csv"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The old content is longer than the new file will be. If the export wrote over it without
    // cutting it off, x characters would follow the last row and the check for a final line break
    // would fail.
    old.write(QByteArray(4096, 'x'));
    old.close();
    ModalAnswers answers;
    answers.answerFile(path);
    w->onExportClicked();
    QTextCodec::setCodecForLocale(locale);

    QCOMPARE(answers.fileRequests().size(), 1);
    const VxModal::FileRequest& request = answers.fileRequests()[0];
    QCOMPARE(request.kind, VxModal::FileRequest::SaveFile);
    QCOMPARE(request.filter, QStringLiteral("CSV (*.csv)"));
    QCOMPARE(request.selectedFilter, QStringLiteral("CSV (*.csv)"));
    QVERIFY(!(request.options & QFileDialog::HideNameFilterDetails));
    const QByteArray bytes = readAll(path);
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith('\n'));
    const QList<QStringList> rows = readCsv(QString::fromUtf8(bytes));
    QCOMPARE(rows.size(), 3);
    for (const QStringList& row : rows) QCOMPARE(row.size(), 13);
    QCOMPARE(rows[0].at(1), MapLoader::text("ids_name"));
    QCOMPARE(rows[1].at(1), QStringLiteral("a,b"));
    // 100 pixels at 1e6 pixels per metre are 0.0001 m, which is 0.10 mm with two decimals. Column
    // 9 holds the length.
    QCOMPARE(rows[1].at(9), QStringLiteral("0.10"));
    QCOMPARE(rows[2].at(1), QStringLiteral("µm é"));
    QCOMPARE(rows[2].at(9), QStringLiteral("0.30"));
    // A successful export makes its folder the default for the next file dialog. The failing
    // export below must leave the folder as it was.
    QCOMPARE(w->defaultWorkDir(), folder.path());
    QVERIFY(answers.boxes().isEmpty());
  }

  // An export that cannot replace the earlier file keeps it as it was,
  // leaves nothing beside it and names the file and the reason.
  void anUnwritableExportSaysSoAndKeepsTheEarlierFile_data() {
    QTest::addColumn<QString>("earlier");  // what stands at the name
    QTest::addColumn<int>("reason");
    // The reason is the errno value whose system text must appear in the message. The full disk is
    // imitated by a file size limit, which reports EFBIG and not ENOSPC.
    QTest::newRow("a folder in its place") << "folder" << EISDIR;
    QTest::newRow("no room on the disk") << "file" << EFBIG;
    QTest::newRow("a write-protected file") << "protected" << EACCES;
  }
  void anUnwritableExportSaysSoAndKeepsTheEarlierFile() {
    QFETCH(QString, earlier);
    QFETCH(int, reason);
    if (earlier == QLatin1String("protected") && ::geteuid() == 0) QSKIP("root writes any file");
    Window w;
    QTemporaryDir folder;
    VxImageView* view = addStill(*w);
    addLine(view, {10, 20}, {110, 20});
    const QString target = folder.filePath(QStringLiteral("taken.csv"));
    if (earlier == QLatin1String("folder")) {
      // A target that is a folder cannot be replaced by a file.
      QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
    } else {
      QFile file(target);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("earlier,export\n");
      file.close();
      if (earlier == QLatin1String("protected")) QVERIFY(file.setPermissions(QFile::ReadOwner));
    }
    ModalAnswers answers;
    answers.answerFile(target);
    const QString before = w->defaultWorkDir();
    {
      // The header alone is more than the limit.
      nelva::test::FileSizeLimit full(reason == EFBIG ? 16 : RLIM_INFINITY);
      // The limit holds only within these braces. For the other two rows it is RLIM_INFINITY, so
      // they fail for their own reasons.
      w->onExportClicked();
    }
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes()[0].text,
             g_ml->format("ids_savefilefail2", {target, qt_error_string(reason)}));
    if (earlier == QLatin1String("folder"))
      QVERIFY(QFileInfo(target + QStringLiteral("/inside")).isDir());
    else
      QCOMPARE(readAll(target), QByteArray("earlier,export\n"));
    // A single entry means that no temporary file was left beside the target, whichever step of
    // the export failed.
    QCOMPARE(nelva::test::entriesOf(folder.path()), QStringList{"taken.csv"});
    QCOMPARE(w->defaultWorkDir(), before);
    // Cancelled: nothing written, nothing said.
    w->onExportClicked();
    QCOMPARE(answers.boxes().size(), 1);
  }

  // --- Time-lapse -----------------------------------------------------------------------------

  void aTimeLapseRunStartsFromTheDialogAndStopsWithTheDock() {
    Window w;
    VxCamera* camera = w.openCamera();
    QVERIFY(camera);
    QTemporaryDir folder;
    ModalAnswers answers;
    // Runs while the dialog is open and fills it in: a PNG series into the temporary folder, one
    // picture a second, three in all. The window's getters are read afterwards to see that these
    // values were taken over.
    answers.act([&](QDialog& dialog) {
      auto* autoCap = qobject_cast<VxAutoCaptureDlg*>(&dialog);
      QVERIFY(autoCap);
      SSParam params = autoCap->savePanel()->getParams();
      params.imagePath = folder.path();
      params.imageType = 1;
      autoCap->savePanel()->setParams(params);
      autoCap->intervalButton()->setChecked(true);
      autoCap->intervalBox()->setValue(1);
      autoCap->countCheck()->setChecked(true);
      autoCap->countBox()->setValue(3);
      dialog.accept();
    });
    w->onAutoCap();
    QVERIFY(camera->autoCaptureOn);
    QCOMPARE(w->autoCapAction->toolTip(), MapLoader::text("ids_videostoptimelapse"));
    QCOMPARE(w->saveParam.imagePath, folder.path());
    QCOMPARE(w->saveParam.imageType, 1);
    QCOMPARE(w->getCaptureTime(), 1.0);
    QCOMPARE(w->getCaptureNum(), 3);
    // -1 stands for a limit that was not switched on; the count was the one chosen here.
    QCOMPARE(w->getCaptureTotalTime(), -1);
    QCOMPARE(w->getCaptureCompTime(), -1);
    // Names count 0001, 0002 ... until the run ends.
    QCOMPARE(QFileInfo(w->getCaptureName()).fileName(), QStringLiteral("0001.png"));
    // The OEM panel cannot take over a running capture.
    w->setCapOem(true);
    QVERIFY(!w->capOem);
    // The dock reports the end of the run. The window has to stop the camera, put the button's
    // text back and start the file numbers at 0001 again.
    emit w->ctrlPanel->autoCaptureFinished();
    QVERIFY(!camera->autoCaptureOn);
    QCOMPARE(w->autoCapAction->toolTip(), MapLoader::text("ids_videostarttimelapse"));
    QCOMPARE(QFileInfo(w->getCaptureName()).fileName(), QStringLiteral("0001.png"));

    // A dialog that is not accepted starts nothing.
    answers.act([](QDialog& dialog) { dialog.reject(); });
    w->onAutoCap();
    QVERIFY(!camera->autoCaptureOn);
    QCOMPARE(w->autoCapAction->toolTip(), MapLoader::text("ids_videostarttimelapse"));
    // Boxes switched off: no interval, no limit.
    w->autoCaptureDlg->everyFrameButton()->setChecked(true);
    w->autoCaptureDlg->countCheck()->setChecked(false);
    QCOMPARE(w->getCaptureTime(), 0.0);
    QCOMPARE(w->getCaptureNum(), 0);
  }

  // --- Multiple trigger -----------------------------------------------------------------------

  void triggeredFramesGoLiveToNewTabsOrToFiles() {
    Window w;
    QVERIFY(w.openCamera());
    VxView* live = w->videoView();
    QVERIFY(live);
    // 0: the live view, also with another tab current.
    addStill(*w);
    w->triggerShowMode = eTriggerShowLive;
    w->onMultiTrigger(picture(32, 24, Qt::red));
    QCOMPARE(w->tabWidget->count(), 2);
    // 1: a new tab, titled with the next number.
    w->triggerShowMode = eTriggerShowTab;
    // Taken before the trigger, because the new tab uses the next number and raises the count.
    const int before = w->viewCount;
    w->onMultiTrigger(picture(32, 24, Qt::blue));
    QCOMPARE(w->tabWidget->count(), 3);
    QCOMPARE(w->tabWidget->tabText(2), QStringLiteral("%1*").arg(before + 1));
    QCOMPARE(w->currentView()->type(), eStillView);

    // 2: one file each, under a date-time rule within one second.
    QTemporaryDir folder;
    SSParam params;
    params.imagePath = folder.path();
    params.imageRules = 1;
    params.imageType = 1;
    w->triggerOptionDlg->savePanel()->setParams(params);
    w->triggerShowMode = eTriggerShowSave;
    // Three frames arrive within a moment, so a name made of date and time alone would be the same
    // for each. Three files in the folder show that none replaced another.
    for (int i = 0; i < 3; ++i) w->onMultiTrigger(picture(32, 24, Qt::green));
    QVERIFY(nelva::test::savesEnd());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 3);
  }

  void aTriggeredFitsFrameHasItsRowsUnpadded() {
    Window w;
    QTemporaryDir folder;
    SSParam params;
    params.imagePath = folder.path();
    params.imageType = 3;
    w->triggerOptionDlg->savePanel()->setParams(params);
    w->triggerShowMode = eTriggerShowSave;
    // 641 pixels of 3 bytes: rows padded by one byte in the image.
    QImage image(641, 3, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x % 256, 7, 200));
    // Guards the premise of the test: 641 x 3 = 1923 bytes per row are padded to 1924. If the
    // padding were written to the file, each row would be shifted by one more byte, which the
    // rising red values would reveal.
    QVERIFY(image.bytesPerLine() != 641 * 3);
    w->onMultiTrigger(image);
    QVERIFY(nelva::test::savesEnd());
    const QString path = folder.filePath(QStringLiteral("0001.fits"));
    QVERIFY(QFileInfo::exists(path));
    // Pixels in one colour plane, 641 columns by 3 rows. The 3 is the number of rows here, not the
    // bytes per pixel.
    const long count = 641 * 3;
    const std::vector<unsigned char> red = readFitsPlane(path, 1, count);
    const std::vector<unsigned char> green = readFitsPlane(path, 2, count);
    const std::vector<unsigned char> blue = readFitsPlane(path, 3, count);
    QCOMPARE(long(red.size()), count);
    QCOMPARE(long(green.size()), count);
    QCOMPARE(long(blue.size()), count);
    // FITS rows run bottom-up or top-down, each the same here.
    for (long i = 0; i < count; ++i) {
      // i % 641 is the column, whatever the row. Red repeats after 256 columns, so column 640
      // holds 128.
      QCOMPARE(int(red[size_t(i)]), int((i % 641) % 256));
      QCOMPARE(int(green[size_t(i)]), 7);
      QCOMPARE(int(blue[size_t(i)]), 200);
    }
  }

  void aTriggeredFrameWithoutANameWarns() {
    Window w;
    QTemporaryDir folder;
    // A base folder below a file cannot be made.
    const QString file = folder.filePath(QStringLiteral("plain"));
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    SSParam params;
    params.imagePath = file + QStringLiteral("/below");
    w->triggerOptionDlg->savePanel()->setParams(params);
    w->triggerShowMode = eTriggerShowSave;
    ModalAnswers answers;
    w->onMultiTrigger(picture(8, 8));
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes()[0].text, QStringLiteral("Failed to make path"));
  }

  // A time-lapse capture or a triggered frame the disk has no room for
  // leaves no file, neither its own nor a part of one, and the status bar
  // names the file and the reason; the next one with room is written.
  void aGeneratedSaveWithoutRoomLeavesNothingAndSaysWhy_data() {
    QTest::addColumn<bool>("timeLapse");
    QTest::addColumn<int>("type");  // of the save panel: jpg, png, tif, fits
    QTest::addColumn<QString>("name");
    QTest::newRow("time-lapse png") << true << 1 << "0001.png";
    QTest::newRow("time-lapse fits") << true << 3 << "0001.fits";
    QTest::newRow("triggered jpeg") << false << 0 << "0001.jpg";
    QTest::newRow("triggered tiff") << false << 2 << "0001.tif";
  }
  void aGeneratedSaveWithoutRoomLeavesNothingAndSaysWhy() {
    QFETCH(bool, timeLapse);
    QFETCH(int, type);
    QFETCH(QString, name);
    Window w;
    VxCamera* camera = w.openCamera();
    QVERIFY(camera);
    QTemporaryDir folder;
    SSParam params;
    params.imagePath = folder.path();
    params.imageType = type;
    if (timeLapse) {
      w->autoCaptureDlg->savePanel()->setParams(params);
    } else {
      w->triggerOptionDlg->savePanel()->setParams(params);
      w->triggerShowMode = eTriggerShowSave;
    }
    // Noise, because a plain picture would be compressed to less than the limit of 4096 bytes and
    // the save would succeed.
    const QImage frame = nelva::test::noisePicture(400, 300);
    // The two kinds of frame come in by different routes, a time-lapse frame as the camera's
    // signal and a triggered one by a call to the window, and each takes its folder and type from
    // its own dialog's save panel.
    auto capture = [&] {
      if (timeLapse)
        emit camera->imageAutoCaptured(frame);
      else
        w->onMultiTrigger(frame);
    };
    {
      nelva::test::FileSizeLimit full(4096);
      capture();
      // The wait stays inside the braces: saving goes on after capture() returns, and the limit
      // must still hold when the file is written.
      QVERIFY(nelva::test::savesEnd());
    }
    QCOMPARE(nelva::test::entriesOf(folder.path()), QStringList());
    // The message shows the path with the platform's separators, so the expected one is converted
    // too.
    const QString path = QDir::toNativeSeparators(folder.filePath(name));
    QCOMPARE(w->statusBar()->currentMessage(),
             g_ml->format("ids_savefilefail2", {path, qt_error_string(EFBIG)}));
    capture();
    QVERIFY(nelva::test::savesEnd());
    QCOMPARE(nelva::test::entriesOf(folder.path()).size(), 1);
  }

  // --- Trigger options, warnings, about -------------------------------------------------------

  void theTriggerOptionsAreTakenBackOnlyWhenAccepted() {
    Window w;
    w->triggerShowMode = eTriggerShowTab;
    w->saveParam.imagePrefix = QStringLiteral("kept");
    ModalAnswers answers;
    answers.act([](QDialog& dialog) {
      auto* options = qobject_cast<VxTriggerOptionDlg*>(&dialog);
      QVERIFY(options);
      // The dialog is filled from the window's values each time it opens. The change made next is
      // thrown away by reject, so the window must still show the tab mode afterwards.
      QCOMPARE(options->getTriggerShowMode(), int(eTriggerShowTab));
      QCOMPARE(options->savePanel()->getParams().imagePrefix, QStringLiteral("kept"));
      options->setTriggerShowMode(eTriggerShowSave);
      dialog.reject();
    });
    w->onOpenTriggerOptionDlg();
    QCOMPARE(w->triggerShowMode, int(eTriggerShowTab));
    answers.act([](QDialog& dialog) {
      auto* options = qobject_cast<VxTriggerOptionDlg*>(&dialog);
      options->setTriggerShowMode(eTriggerShowSave);
      // The current parameters are read, changed in one field and set again, so the other fields
      // go back as they were.
      SSParam params = options->savePanel()->getParams();
      params.imagePrefix = QStringLiteral("new");
      options->savePanel()->setParams(params);
      IOParam io = options->getIOParam();
      io.triggerDelay = 42;
      options->setIOParam(io);
      dialog.accept();
    });
    w->onOpenTriggerOptionDlg();
    QCOMPARE(w->triggerShowMode, int(eTriggerShowSave));
    QCOMPARE(w->saveParam.imagePrefix, QStringLiteral("new"));
    QCOMPARE(w->ioParam.triggerDelay, 42);
  }

  void onlyAnOpenLibraryCameraWithIOLinesOffersThem() {
    for (unsigned lines : {0u, 2u}) {
      Window w;
      // Set in the fake library before the camera is opened. 0 and 2 lines are tried, each with a
      // window of its own.
      w.lib.model.ioctrol = lines;
      bool offered = true;
      ModalAnswers answers;
      auto look = [&](QDialog& dialog) {
        offered = qobject_cast<VxTriggerOptionDlg*>(&dialog)->isIOSupp();
        dialog.reject();
      };
      // An answer serves one dialog, so the same function is queued again for the second opening.
      answers.act(look);
      w->onOpenTriggerOptionDlg();
      QVERIFY(!offered);  // no camera
      QVERIFY(w.openCamera());
      answers.act(look);
      w->onOpenTriggerOptionDlg();
      QCOMPARE(offered, lines != 0);
    }
  }

  void theTriggerTimeWarningShowsTheLimits() {
    Window w;
    QVERIFY(w.openCamera());
    w->ctrlPanel->camera->currentParams[eParamTriggerExpoTime].min = 1500;
    // The limits are in microseconds: 1500 reads as 1ms500µs, and 3,723,000,000 is 3723 seconds,
    // that is 3600 + 120 + 3 or 1h2m3s. The LL suffix marks a value beyond the range of a 32-bit
    // int.
    w->ctrlPanel->camera->currentParams[eParamTriggerExpoTime].max = 3723000000LL;
    ModalAnswers answers;
    w->handleWarning(eWarnTriggerTimeRange);
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes()[0].text,
             QStringLiteral("The exposure time must lie between 1ms500µs and 1h2m3s."));
    QCOMPARE(answers.boxes()[0].codes, QList<unsigned>{kOk});
  }

  void theAboutBoxNamesTheProgramItsBuildAndVersion() {
    Window w;
    ModalAnswers answers;
    w->onOpenAbout();
    QCOMPARE(answers.boxes().size(), 1);
    const QString text = answers.boxes()[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("<p>Halvorn NELVA<p>Built: ")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral(__DATE__)));
    QVERIFY(text.contains(QStringLiteral("<p>Version: Linux x64 2.1.22149.20230223")));
    const QString domain = QString::fromUtf8(get__APP_ORG_DOMAIN());
    // arg() replaces both places marked %1 with the domain, once as the link's target and once as
    // its text.
    QVERIFY(text.endsWith(QStringLiteral("<p><a href = %1 >%1</a>").arg(domain)));
    QCOMPARE(answers.boxes()[0].codes, QList<unsigned>{kOk});
  }
};

// The class has Q_OBJECT in a .cpp file, so the moc file is included after the class; without it
// the test slots would have no meta-object and the program would not link.
NELVA_TEST_MAIN(TestMainWindowCoordination)
#include "test_mainwindow_coordination.moc"
