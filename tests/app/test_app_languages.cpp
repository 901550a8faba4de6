// The window in every language of the language table: built and shown as
// exe_main does it, its language stored in the settings and read by the
// window's own start-up from the language files beside the program, the
// built libraries on the emulated bus with a QM01.  The camera is opened,
// every panel of the dock expanded, and each dialog the tool bars and the
// preferences reach is opened and closed, Qt's file dialog of the open
// button among them, on a folder of a picture and a large stack; shapes of
// five kinds are put on the live image, calibrated in nanometres so that
// their coordinates have seven digits, and the measurement list and each
// row's property dialog are looked at; the
// question about an unsaved image when the window closes is answered.  A
// case fails where
// - a text is cut: the dock's panels at its 320 px (the column must not
//   have to grow for a language), the tool bars, the status bar, the
//   measurement list and every dialog, the file dialog's columns with
//   what the folder holds (tests/app/text_fit.h);
// - a character cannot be drawn: every text shown, in the font of its
//   widget, and every text of the language's table in the application's
//   font (tests/app/glyph_check.h), so a script without a font fails;
// - Qt's own texts stay English in a language Qt has a catalogue for (all
//   but Indonesian and Thai): the file dialog's title, labels and buttons,
//   and its column heads (which may share a word with English, but not
//   all of them).
// One case per language, one window per case: `test_app_languages
// theWindowShowsEveryTextWhole:de` runs German alone.
//
// Runs on a virtual X display (its ctest commands start xvfb-run).  With
// NELVA_TEST_SHOTS set it leaves, for each language code, <code>-window.png
// (the window with the live camera), <code>-dock.png (the whole column of
// expanded panels), <code>-measures.png (the window with the measurement
// list) and <code>-dialogs.png (every dialog it opened) there.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <functional>
#include <memory>

#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "emulated_window.h"
#include "glyph_check.h"
#include "language_test_support.h"
#include "measure/vxcalibmanagerpanel.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureeditors.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasureitem.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "modal_answers.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxpanel.h"
#include "prefs_test_support.h"
#include "text_fit.h"
#include "views/vxpresentview.h"

using namespace nelva::test;

namespace {

constexpr unsigned kNo = 0x01;
constexpr unsigned kYes = 0x02;
constexpr unsigned kCalibrateAnyway = 0x10;
constexpr int kDockWidth = 320;

bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 60000) QTest::qWait(20);
  return done();
}

// What one language's window got wrong, and the pictures of what it showed.
class Findings {
 public:
  explicit Findings(QString code) : code_(std::move(code)) {}

  // Looks at a widget as shown: texts cut, characters without a glyph.
  void inspect(QWidget& widget, const QString& where, bool cut = true) {
    QApplication::processEvents();
    if (cut) add(where, cutTexts(widget));
    add(where, undrawnTexts(widget));
  }
  void add(const QString& where, const QStringList& faults) {
    for (const QString& fault : faults) faults_ << where + QStringLiteral(": ") + fault;
  }
  // Keeps a picture of a dialog for the language's sheet.
  void keep(QWidget& widget, const QString& caption) { sheet_.append({caption, widget.grab()}); }

  const QStringList& faults() const { return faults_; }

  // <code>-dialogs.png: the kept pictures in rows, each under its caption.
  bool saveSheet() const {
    const QString folder = qEnvironmentVariable("NELVA_TEST_SHOTS");
    if (folder.isEmpty() || sheet_.isEmpty()) return true;
    constexpr int kWidth = 1900;
    constexpr int kGap = 12;
    constexpr int kCaption = 20;
    QList<QPoint> places;
    QPoint at(0, 0);
    int rowHeight = 0;
    for (const auto& [caption, picture] : sheet_) {
      if (at.x() > 0 && at.x() + picture.width() > kWidth) at = QPoint(0, at.y() + rowHeight + kGap);
      if (at.x() == 0) rowHeight = 0;
      places << at;
      rowHeight = qMax(rowHeight, kCaption + picture.height());
      at.rx() += picture.width() + kGap;
    }
    QPixmap sheet(kWidth, places.last().y() + rowHeight);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int i = 0; i < sheet_.size(); ++i) {
      painter.drawText(places[i] + QPoint(2, kCaption - 6), sheet_[i].first);
      painter.drawPixmap(places[i] + QPoint(0, kCaption), sheet_[i].second);
    }
    painter.end();
    return QDir().mkpath(folder) &&
           sheet.save(QDir(folder).filePath(code_ + QStringLiteral("-dialogs.png")));
  }

 private:
  QString code_;
  QStringList faults_;
  QList<QPair<QString, QPixmap>> sheet_;
};

QString nameOf(const QWidget& widget) {
  return QString::fromLatin1(widget.metaObject()->className());
}

// The texts of the language's table that the application's font cannot draw.
QStringList undrawnTableTexts(const MapLoader& texts) {
  QStringList undrawn;
  for (const QString& key : texts.keys()) {
    const QString& text = texts.value(key.toUtf8().constData());
    const QStringList missing = missingGlyphs(text, QApplication::font());
    if (!missing.isEmpty())
      undrawn << key + QStringLiteral(" \"") + text + QStringLiteral("\": no glyph for ") +
                     missing.join(QLatin1Char(' '));
  }
  return undrawn;
}

void expandEveryPanel(VxCtrlPanel& dock) {
  for (VxPanel* panel : qAsConst(dock.shownPanels))
    if (panel->isCollapse()) panel->changePanelStatus();
}

// The dock's panels at 320 px, as each panel's own test sets it: no text
// may be cut.  Each panel gets its width back afterwards.
void inspectDock(VxCtrlPanel& dock, Findings& findings, const QString& stage) {
  for (VxPanel* panel : qAsConst(dock.shownPanels)) {
    const int minimum = panel->minimumWidth();
    const int maximum = panel->maximumWidth();
    panel->setFixedWidth(kDockWidth);
    findings.inspect(*panel, stage + QLatin1Char(' ') + nameOf(*panel));
    panel->setMinimumWidth(minimum);
    panel->setMaximumWidth(maximum);
  }
  QApplication::processEvents();
}

// Qt's own texts of a file dialog by their place: its title, its labels,
// its buttons and its column heads.
QMap<QString, QString> qtTexts(QDialog& dialog) {
  QApplication::processEvents();
  QMap<QString, QString> texts;
  texts.insert(QStringLiteral("title"), dialog.windowTitle());
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (label->isVisible() && !label->objectName().isEmpty() && !label->text().isEmpty())
      texts.insert(QStringLiteral("label ") + label->objectName(), label->text());
  for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>())
    for (QAbstractButton* button : box->buttons())
      if (button->isVisible())
        texts.insert(QStringLiteral("button %1").arg(int(box->buttonRole(button))), button->text());
  for (QHeaderView* header : dialog.findChildren<QHeaderView*>())
    if (header->isVisible() && header->orientation() == Qt::Horizontal)
      for (int column = 0; column < header->count(); ++column)
        texts.insert(QStringLiteral("column %1").arg(column),
                     header->model()->headerData(column, Qt::Horizontal).toString());
  return texts;
}

// The places of a translated file dialog that still show the English
// dialog's text.  A column head may be English's word too (German "Name"),
// but not every one of them.
QStringList englishQtTexts(QDialog& dialog, const QMap<QString, QString>& english) {
  const QMap<QString, QString> shown = qtTexts(dialog);
  QStringList faults;
  QStringList columns;
  int columnCount = 0;
  for (auto text = english.begin(); text != english.end(); ++text) {
    const bool same = shown.value(text.key()) == text.value();
    if (text.key().startsWith(QLatin1String("column "))) {
      ++columnCount;
      if (same) columns << text.value();
    } else if (same) {
      faults << text.key() + QStringLiteral(" \"") + text.value() + QStringLiteral("\" is English");
    }
  }
  if (columnCount > 0 && columns.size() == columnCount)
    faults << QStringLiteral("every column head is English: ") + columns.join(QStringLiteral(", "));
  return faults;
}

// Qt ships no catalogue for Indonesian and Thai; English needs none.
bool qtHasCatalogue(const QString& code) {
  return code != QLatin1String("en") && code != QLatin1String("id") &&
         code != QLatin1String("th");
}

}  // namespace

class TestAppLanguages : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    plugQM01(12);
    // Qt's file dialog as the open button shows it, before any window
    // brings Qt's catalogues: its English texts.
    ModalAnswers answers;
    answers.showFileDialog();
    answers.act([this](QDialog& dialog) { englishFileDialog_ = qtTexts(dialog); });
    VxModal::getOpenFileName(nullptr, QString(), QDir::tempPath(), QStringLiteral("*.png"));
    QVERIFY(englishFileDialog_.contains(QStringLiteral("title")));
    QVERIFY(englishFileDialog_.contains(QStringLiteral("column 0")));
    // What the open dialog shows: a picture, and a stack whose size (it is
    // sparse: it takes no room) reads long.
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(openFolder_.filePath(QStringLiteral("slide.png"))));
    QFile stack(openFolder_.filePath(QStringLiteral("stack.tif")));
    QVERIFY(stack.open(QIODevice::WriteOnly) && stack.resize(148'060'000));
  }

  void init() {
    pictures_.reset(new QTemporaryDir);
    applicationSettings().clear();
    QSettings settings = applicationSettings();
    settings.setValue(QStringLiteral("SavePath_Image"), pictures_->path());
    settings.setValue(QStringLiteral("DefaultWorkDir"), openFolder_.path());
    // Below full resolution, so that calibrating asks first.
    settings.setValue(QStringLiteral("QH01/PreviewResolution"), 2);
    settings.beginWriteArray(QStringLiteral("Calibration"));
    settings.setArrayIndex(0);
    settings.setValue(QStringLiteral("Magnification"), QStringLiteral("10X"));
    settings.setValue(QStringLiteral("Resolution"), 1e6);
    settings.setValue(QStringLiteral("Unit"), int(eUnitNanometre));
    settings.endArray();
  }

  void theWindowShowsEveryTextWhole_data() {
    QTest::addColumn<QString>("code");
    for (const LanguageEntry& entry : g_langarr)
      QTest::newRow(entry.code) << QString::fromLatin1(entry.code);
  }

  void theWindowShowsEveryTextWhole() {
    QFETCH(QString, code);
    applicationSettings().setValue(QStringLiteral("SettingLang"), code);
    // A table of its own, filled by the window as the program's is.
    StartupTexts startup;
    const MapLoader& texts = startup.table();
    auto window = showMainWindow();
    QVERIFY(window);
    QCOMPARE(window->language, code);
    QVERIFY(!texts.value("ids_option").isEmpty());
    QCOMPARE(window->optionAction->text(), shippedText(code, "ids_option"));
    Findings findings(code);
    findings.add(QStringLiteral("table"), undrawnTableTexts(texts));

    // The dock before a camera opens: the plain capture and exposure
    // panels, which no emulated camera shows (each has a trigger).
    VxCtrlPanel* dock = window->ctrlPanel;
    expandEveryPanel(*dock);
    inspectDock(*dock, findings, QStringLiteral("no camera"));

    // The camera, live, with its panels in video mode and, for the trigger
    // panel, in trigger mode.
    auto* camera = qobject_cast<VxUCamera*>(openEntry(*window, 0));
    QVERIFY(camera);
    QVERIFY(waitFor([&] { return camera->pulledFrames >= 2; }));
    auto* live = qobject_cast<VxVideoView*>(window->currentView());
    QVERIFY(live);
    expandEveryPanel(*dock);
    inspectDock(*dock, findings, QStringLiteral("video mode"));
    for (QToolBar* bar : window->findChildren<QToolBar*>())
      if (bar->isVisible()) findings.inspect(*bar, QStringLiteral("tool bar ") + bar->objectName());
    findings.inspect(*window->statusBar(), QStringLiteral("status bar"));
    findings.inspect(*window, QStringLiteral("window"), false);
    QVERIFY(saveTestShot(*window, code + QStringLiteral("-window")));
    QVERIFY(saveTestShot(*dock->findChild<QScrollArea*>()->widget(), code + QStringLiteral("-dock")));

    ModalAnswers answers;
    // Queues a look at the next dialog, which must be of `kind` (none
    // without a caption), then `then` on it (nothing: it is closed as by
    // its close button).
    const auto expect = [&](const char* kind, const QString& caption,
                            std::function<void(QDialog&)> then = {}) {
      answers.act([&findings, kind, caption, then](QDialog& dialog) {
        QCOMPARE(dialog.metaObject()->className(), kind);
        if (!caption.isEmpty()) {
          findings.inspect(dialog, caption);
          findings.keep(dialog, caption);
        }
        if (then) then(dialog);
      });
    };
    // A radio button or check box takes a click on its box.
    const auto tick = [](QAbstractButton* button) {
      QVERIFY(button);
      QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
    };
    const auto press = [](unsigned code) {
      return [code](QDialog& dialog) {
        QPushButton* button = static_cast<VxMessageBox&>(dialog).button(code);
        QVERIFY(button);
        button->click();
      };
    };

    QPushButton* options = dock->capturePanel->findChild<QPushButton*>("option");
    if (auto* triggerMode = dock->capturePanel->findChild<QRadioButton*>("triggerMode")) {
      tick(triggerMode);
      QVERIFY(triggerMode->isChecked());
      inspectDock(*dock, findings, QStringLiteral("trigger mode"));
      QVERIFY(options && options->isVisible() && options->isEnabled());
      expect("VxTriggerOptionDlg", QStringLiteral("trigger options"));
      QTest::mouseClick(options, Qt::LeftButton);
      tick(dock->capturePanel->findChild<QRadioButton*>("videoMode"));
    }
    if (auto* autoExposure = dock->capturePanel->findChild<QCheckBox*>("autoExposure"))
      if (autoExposure->isChecked()) tick(autoExposure);
    if (auto* exposure = dock->capturePanel->findChild<QPushButton*>("exposureTimeButton")) {
      QVERIFY(exposure->isEnabled());
      expect("VxExpTimeEditDialog", QStringLiteral("exposure time"));
      QTest::mouseClick(exposure, Qt::LeftButton);
    }

    // The main tool bar's: the preferences page by page, with the
    // calibration editor and the question before clearing the
    // calibrations; the about box; time-lapse capture.
    expect("VxSetDlg", QString(), [&](QDialog& d) {
      auto& dialog = static_cast<VxSetDlg&>(d);
      for (int page = 0; page < 5; ++page) {
        showPage(dialog, page);
        findings.inspect(dialog, QStringLiteral("preferences %1").arg(page));
        findings.keep(dialog, QStringLiteral("preferences %1").arg(page));
      }
      QTableWidget* table = dialog.calibPanel()->table();
      QVERIFY(table->rowCount() > 0);
      QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                        table->visualItemRect(table->item(0, 0)).center());
      QTest::mouseClick(dialog.calibPanel()->editButton(), Qt::LeftButton);
      QTest::mouseClick(dialog.calibPanel()->clearButton(), Qt::LeftButton);
      QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    });
    expect("VxCalibEditDlg", QStringLiteral("calibration editor"));
    expect("VxMessageBox", QStringLiteral("clear calibrations"));
    window->optionAction->trigger();
    expect("VxMessageBox", QStringLiteral("about"));
    window->aboutAction->trigger();
    expect("VxAutoCaptureDlg", QStringLiteral("time-lapse"));
    QVERIFY(window->autoCapAction->isEnabled());
    window->autoCapAction->trigger();

    // The measurement bar's: the scale bar, deleting every shape, and
    // calibrating, which asks about the resolution and the zoom first.
    VxMeasureBar* bar = window->measureBar;
    expect("VxScaleBarDlg", QStringLiteral("scale bar"));
    bar->scaleBarAction()->trigger();
    expect("VxMessageBox", QStringLiteral("delete all"));
    bar->deleteAllAction()->trigger();
    expect("VxMessageBox", QStringLiteral("below full resolution"), press(kCalibrateAnyway));
    QVERIFY(live->getScale() != 1.0);
    expect("VxMessageBox", QStringLiteral("zoomed"), press(kYes));
    bar->calibrationAction()->trigger();
    auto* calibration = window->findChild<VxCalibrationDlg*>();
    QVERIFY(calibration);
    QVERIFY(QTest::qWaitForWindowExposed(calibration));
    findings.inspect(*calibration, QStringLiteral("calibration"));
    findings.keep(*calibration, QStringLiteral("calibration"));
    calibration->close();
    QVERIFY(waitFor([&] { return !window->findChild<VxCalibrationDlg*>(); }));
    // Qt's file dialog, as the open button shows it, once its folder is
    // read and the files' details are in (the columns widen to them).
    answers.showFileDialog();
    answers.act([&](QDialog& dialog) {
      QCOMPARE(dialog.metaObject()->className(), "QFileDialog");
      auto* model = dialog.findChild<QFileSystemModel*>();
      QVERIFY(model);
      const QModelIndex stack = model->index(openFolder_.filePath(QStringLiteral("stack.tif")));
      QVERIFY(waitFor([&] {
        return !model->data(stack.siblingAtColumn(1)).toString().isEmpty() &&
               !model->data(stack.siblingAtColumn(2)).toString().isEmpty();
      }));
      // Once they are, the columns widen soon; one that stays cut is found
      // below.
      waitFor([&] { return cutTexts(dialog).isEmpty(); });
      findings.inspect(dialog, QStringLiteral("open"));
      findings.keep(dialog, QStringLiteral("open"));
      if (qtHasCatalogue(code))
        findings.add(QStringLiteral("open"), englishQtTexts(dialog, englishFileDialog_));
    });
    window->openAction->trigger();

    // The measurement list with shapes of five kinds on the live image, and
    // the property dialog of each row.
    VxMeasureManager* manager = live->getMManager();
    const QList<QPair<eShapeType, QList<QPointF>>> shapes = {
        {eRect, {{340, 811.5}, {1620.25, 1210.75}}},
        {eArbLine, {{100, 100}, {1900.5, 1300.25}}},
        {eCircle, {{1000, 600}, {1200, 750}}},
        {eAnnulus, {{400, 300}, {700, 500}, {900, 350}}},
        {eAngle, {{500, 500}, {700, 500}, {600, 300}}},
    };
    for (const auto& [kind, points] : shapes) {
      VxShape* shape = VxShapeFactory::createShape(kind);
      for (int i = 0; i < points.size(); ++i) shape->setPt(i, points.at(i));
      manager->addShape(shape);
    }
    VxMeasureInfo* list = window->measureInfo;
    QVERIFY(waitFor([&] { return list->shapeItemCount() == shapes.size(); }));
    window->setInfoWidgetHidden(false);
    InfoTable* rows = list->table();
    QVERIFY(waitFor([&] { return list->cellEditor(0, 0) && list->cellEditor(shapes.size() - 1, 0); }));
    // The label choices speak the language.
    auto* labels = qobject_cast<LabelItem*>(list->cellEditor(0, 4)->editor());
    QVERIFY(labels && labels->count() > 2);
    QCOMPARE(labels->itemText(0), shippedText(code, "ids_labelnone"));
    QCOMPARE(labels->itemText(1), shippedText(code, "ids_labelall"));
    findings.inspect(*list, QStringLiteral("measurement list"));
    QVERIFY(saveTestShot(*window, code + QStringLiteral("-measures")));
    for (int row = 0; row < shapes.size(); ++row) {
      const QString caption = QStringLiteral("properties of ") + list->getShapeItem(row).name;
      expect("InfoDialog", caption, [&findings, caption, row](QDialog& dialog) {
        // Every row of the shape shows without scrolling.
        InfoTable* table = static_cast<InfoDialog&>(dialog).table();
        for (int r = 0; r < table->rowCount(); ++r)
          if (!table->isRowHidden(r) &&
              !table->viewport()->rect().contains(table->visualRect(table->model()->index(r, 0))))
            findings.add(caption, {QStringLiteral("row %1 is out of sight").arg(r)});
        Q_UNUSED(row);
      });
      QTest::mouseDClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier,
                         rows->visualRect(rows->model()->index(row, 3)).center());
    }

    QCOMPARE(answers.unanswered(), 0);
    QVERIFY(answers.dialogs().size() >= 17);

    // Quitting with an unsaved still: the question names its tab.
    VxImageView* still = window->createImageView(true);
    window->addViewTab(still, QString(), 64, 48, 0.0, false);
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    still->present(picture);
    expect("VxMessageBox", QStringLiteral("quitting"), press(kNo));

    QVERIFY(window->close());
    QCOMPARE(answers.unanswered(), 0);
    QVERIFY(findings.saveSheet());
    qApp->removeEventFilter(window.get());
    window.reset();
    QVERIFY2(findings.faults().isEmpty(),
             qPrintable(QStringLiteral("%1 fault(s) in \"%2\":\n")
                            .arg(findings.faults().size())
                            .arg(code) +
                        findings.faults().join(QLatin1Char('\n'))));
  }

 private:
  EmulatedLibraries libraries_;
  QMap<QString, QString> englishFileDialog_;
  std::unique_ptr<QTemporaryDir> pictures_;
  QTemporaryDir openFolder_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppLanguages)
#include "test_app_languages.moc"
