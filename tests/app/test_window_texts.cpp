// The measured values and the file dialog's columns whole in every unit and
// language, and the units named where values leave the window.  A window
// per case, built in its language as nelva builds it, over the in-process
// camera library; an opened picture of one micrometre a pixel carries the
// shapes, far from its origin, so that nanometres give seven-digit
// coordinates.
// - the measurement list and each row's property dialog show every value
//   whole, in each unit of the unit box (tests/app/text_fit.h);
// - the list stays whole as it fills with shapes while shown and as the
//   unit changes under it, and so does the property dialog it reuses;
// - the open dialog names its types as the save dialog does, and its
//   columns show what the folder holds whole;
// - the CSV header names the unit of each measured column, in each unit.
//
// With NELVA_TEST_SHOTS set, <language>-<unit>-list.png and
// <language>-<unit>-property.png (the window with the list, the rectangle's
// property dialog) and <language>-open.png (the open dialog) are left there.
#include <QFileDialog>
#include <QFileSystemModel>
#include <QScreen>
#include <memory>

#include "camera_test_support.h"
#include "csv_reader.h"
#include "fake_camera_library.h"
#include "language_test_support.h"
#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "text_fit.h"
#include "views/vxpresentview.h"

using nelva::test::applicationSettings;
using nelva::test::cutTexts;
using nelva::test::FakeCameraLibrary;
using nelva::test::ModalAnswers;
using nelva::test::readCsv;
using nelva::test::shippedText;
using nelva::test::StartupTexts;

namespace {

// One micrometre a pixel.
constexpr double kResolution = 1e6;
constexpr int kPictureSide = 2000;

struct UnitCase {
  eUnit unit;
  const char* tag;
};
const UnitCase kUnits[] = {
    {eUnitPixel, "px"},      {eUnitNanometre, "nm"},  {eUnitMicrometre, "um"},
    {eUnitMillimetre, "mm"}, {eUnitCentimetre, "cm"}, {eUnitMetre, "m"},
    {eUnitInch, "inch"},
};

using Points = QList<QPointF>;

// In nanometres the rectangle's centre is (1336000.00, 1574000.00), its
// area 502656000000.00 nm².
const QList<QPair<eShapeType, Points>> kShapes = {
    {eRect, {{1000, 1200}, {1672, 1948}}},
    {eArbLine, {{100, 100}, {1900.5, 1300.25}}},
    {eCircle, {{1500, 1600}, {1900, 1750}}},
    {eAnnulus, {{1400, 1300}, {1700, 1500}, {1900, 1350}}},
    {eAngle, {{1500, 1500}, {1700, 1500}, {1600, 1300}}},
};

void addShape(VxMeasureManager& manager, eShapeType kind, const Points& points) {
  VxShape* shape = VxShapeFactory::createShape(kind);
  for (int i = 0; i < points.size(); ++i) shape->setPt(i, points.at(i));
  manager.addShape(shape);
}

// A window built in a language as nelva builds it, shown, with the
// measurement list open.
class Window {
 public:
  explicit Window(const QString& language) {
    applicationSettings().clear();
    applicationSettings().setValue(QStringLiteral("SettingLang"), language);
    g_zoomcnt = 13;
    window_.reset(new MainWindow(nullptr));
    window_->resize(1600, 1000);
    window_->show();
    window_->setInfoWidgetHidden(false);
  }
  ~Window() { window_.reset(); }
  MainWindow* operator->() const { return window_.get(); }
  MainWindow& operator*() const { return *window_; }

  // A still picture of one micrometre a pixel, measured in `unit`.
  VxImageView* openPicture(eUnit unit) {
    VxImageView* view = window_->createImageView(false);
    window_->addViewTab(view, QStringLiteral("slide %1.png").arg(++pictures_), kPictureSide,
                        kPictureSide, kResolution, true);
    QImage picture(kPictureSide, kPictureSide, QImage::Format_RGB888);
    picture.fill(QColor(235, 238, 240));
    view->present(picture);
    window_->measureBar->setUnitIndex(unit);
    return view;
  }

 private:
  FakeCameraLibrary lib_;
  StartupTexts texts_;
  int pictures_ = 0;
  std::unique_ptr<MainWindow> window_;
};

// Double-clicks a row of the list and hands its property dialog to `look`.
void lookAtProperties(MainWindow& window, int row, const std::function<void(InfoDialog&)>& look) {
  ModalAnswers answers;
  answers.act([&look](QDialog& dialog) {
    auto* properties = qobject_cast<InfoDialog*>(&dialog);
    QVERIFY(properties);
    look(*properties);
  });
  InfoTable* table = window.measureInfo->table();
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                     table->visualRect(table->model()->index(row, 3)).center());
  QCOMPARE(answers.dialogs(), QStringList{"InfoDialog"});
}

// The texts of a property dialog that are cut, and the rows of its table
// that do not lie whole within its table and the dialog.
QStringList cutTextsOf(InfoDialog& dialog) {
  QStringList cut = cutTexts(dialog);
  InfoTable* table = dialog.table();
  for (int row = 0; row < table->rowCount(); ++row) {
    QWidget* editor = table->cellWidget(row, 0);
    if (table->isRowHidden(row) || !editor) continue;
    const QRect inDialog(editor->mapTo(&dialog, QPoint(0, 0)), editor->size());
    if (!table->viewport()->rect().contains(editor->geometry()) ||
        !dialog.rect().contains(inDialog))
      cut << QStringLiteral("row %1 is not in sight whole").arg(row);
  }
  return cut;
}

QStringList cutTextsOfEveryRow(MainWindow& window, const QString& where) {
  QStringList cut;
  for (int row = 0; row < window.measureInfo->shapeItemCount(); ++row)
    lookAtProperties(window, row, [&](InfoDialog& dialog) {
      for (const QString& text : cutTextsOf(dialog))
        cut << QStringLiteral("%1, properties of row %2: %3").arg(where).arg(row).arg(text);
    });
  return cut;
}

QStringList cutTextsOfTheList(MainWindow& window, const QString& where) {
  QStringList cut;
  for (const QString& text : cutTexts(*window.measureInfo))
    cut << where + QStringLiteral(": ") + text;
  return cut;
}

// One row per language, named by its code.
void languageRows(std::initializer_list<const char*> codes) {
  QTest::addColumn<QString>("language");
  for (const char* code : codes) QTest::newRow(code) << QString::fromLatin1(code);
}

}  // namespace

class TestWindowTexts : public QObject {
  Q_OBJECT

 private slots:
  void theListAndThePropertyDialogShowEveryValueWhole_data() {
    languageRows({"en", "de"});
  }
  void theListAndThePropertyDialogShowEveryValueWhole() {
    QFETCH(QString, language);
    Window window(language);
    QStringList cut;
    for (const UnitCase& unit : kUnits) {
      VxImageView* view = window.openPicture(unit.unit);
      for (const auto& [kind, points] : kShapes) addShape(*view->getMManager(), kind, points);
      QTRY_COMPARE(window->measureInfo->shapeItemCount(), kShapes.size());
      QTRY_VERIFY(window->measureInfo->cellEditor(kShapes.size() - 1, 0));
      const QString where = language + QLatin1Char(' ') + QLatin1String(unit.tag);
      cut << cutTextsOfTheList(*window, where);
      QVERIFY(nelva::test::saveTestShot(*window, where + QStringLiteral("-list")));
      cut << cutTextsOfEveryRow(*window, where);
      lookAtProperties(*window, 0, [&where](InfoDialog& dialog) {
        QVERIFY(nelva::test::saveTestShot(dialog, where + QStringLiteral("-property")));
      });
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
  }

  // The list shown while shapes come one by one, each farther out than the
  // last, more than it has room for; then the unit box switched from
  // micrometres to nanometres under it, and the property dialog, made for
  // the first unit, opened again in the second.
  void theListStaysWholeAsItFillsAndAsTheUnitChanges_data() {
    languageRows({"en", "de"});
  }
  void theListStaysWholeAsItFillsAndAsTheUnitChanges() {
    QFETCH(QString, language);
    Window window(language);
    VxImageView* view = window.openPicture(eUnitMicrometre);
    VxMeasureManager* manager = view->getMManager();
    constexpr int kLines = 30;
    for (int i = 0; i < kLines; ++i) {
      const double at = 10 + i * 64;
      addShape(*manager, eArbLine, {{at, at}, {at + 20.25, at + 40.5}});
      QTRY_COMPARE(window->measureInfo->shapeItemCount(), i + 1);
      QApplication::processEvents();
    }
    QStringList cut = cutTextsOfTheList(*window, QStringLiteral("filled"));
    lookAtProperties(*window, kLines - 1, [&cut](InfoDialog& dialog) {
      for (const QString& text : cutTextsOf(dialog))
        cut << QStringLiteral("um properties: ") + text;
    });

    window->measureBar->setUnitIndex(eUnitNanometre);
    QTRY_COMPARE(window->measureInfo->getShapeItem(kLines - 1).end,
                 (QPointF(10 + (kLines - 1) * 64 + 20.25, 10 + (kLines - 1) * 64 + 40.5) * 1000));
    cut << cutTextsOfTheList(*window, QStringLiteral("in nm"));
    lookAtProperties(*window, kLines - 1, [&cut](InfoDialog& dialog) {
      for (const QString& text : cutTextsOf(dialog))
        cut << QStringLiteral("nm properties: ") + text;
    });
    // The first rows, scrolled back into view, get their editors anew.
    window->measureInfo->table()->scrollToTop();
    QTRY_VERIFY(window->measureInfo->cellEditor(0, 0));
    cut << cutTextsOfTheList(*window, QStringLiteral("scrolled to the top"));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
  }

  // A folder of a picture and a large stack (sparse: it takes no room),
  // whose size and type read longer in some languages than Qt's samples.
  void theOpenDialogNamesItsTypesAndShowsItsColumnsWhole_data() {
    languageRows({"en", "de", "fr", "pl", "ru"});
  }
  void theOpenDialogNamesItsTypesAndShowsItsColumnsWhole() {
    QFETCH(QString, language);
    QTemporaryDir folder;
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(folder.filePath(QStringLiteral("slide.png"))));
    QFile stack(folder.filePath(QStringLiteral("stack.tif")));
    QVERIFY(stack.open(QIODevice::WriteOnly) && stack.resize(148'060'000));
    stack.close();

    // The dialog grows up to its screen for its type entries; ctest's
    // virtual display is a desktop's, the offscreen platform's 800 px are
    // too narrow for some languages' entries.
    QVERIFY2(QGuiApplication::primaryScreen()->availableGeometry().width() >= 1000,
             "the open dialog needs a screen of 1000 px or more: run under xvfb-run as ctest does");
    Window window(language);
    window->setDefaultWorkDir(folder.path());
    const auto type = [&language](const char* key, const char* patterns) {
      return shippedText(language, key) + QStringLiteral(" (%1)").arg(QLatin1String(patterns));
    };
    const QStringList types = {
        type("ids_allsupported", "*.bmp *.png *.jpg *.jpeg *.tif *.tiff *.fits"),
        type("ids_bmpimage", "*.bmp"),
        type("ids_pngimage", "*.png"),
        type("ids_jpegimage", "*.jpg *.jpeg"),
        type("ids_tiffimage", "*.tif *.tiff"),
        type("ids_fitsimage", "*.fits"),
    };
    ModalAnswers answers;
    answers.showFileDialog();
    answers.act([&](QDialog& shown) {
      auto* dialog = qobject_cast<QFileDialog*>(&shown);
      QVERIFY(dialog);
      QCOMPARE(dialog->nameFilters(), types);
      QCOMPARE(dialog->selectedNameFilter(), types.constFirst());
      // Once the folder is read and its details are in, nothing is cut.
      auto* model = dialog->findChild<QFileSystemModel*>();
      QVERIFY(model);
      const QModelIndex tif = model->index(folder.filePath(QStringLiteral("stack.tif")));
      QTRY_VERIFY(!model->data(tif.siblingAtColumn(1)).toString().isEmpty() &&
                  !model->data(tif.siblingAtColumn(2)).toString().isEmpty());
      QTRY_VERIFY2(cutTexts(*dialog).isEmpty(), qPrintable(cutTexts(*dialog).join('\n')));
      QVERIFY(nelva::test::saveTestShot(*dialog, language + QStringLiteral("-open")));
    });
    window->openAction->trigger();
    QCOMPARE(answers.fileRequests().size(), 1);
    QCOMPARE(answers.fileRequests()[0].filter.split(QStringLiteral(";;")), types);
    QCOMPARE(answers.dialogs(), QStringList{"QFileDialog"});
  }

  // A line of 300 pixels, 300 um, exported in each unit of the unit box:
  // the header keeps its words and the order of its columns and names the
  // unit of each measured one, the unit the values are in.  Positions are
  // lengths from the image's corner; an image without a calibration (or
  // the pixel unit) measures in pixels, and says so.
  void theCsvHeaderNamesTheUnitOfEachValue_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("length");
    // Filled by hand: arg() would read "%1²" as the 12th argument.
    const auto english = [](const QString& unit) {
      return QStringLiteral(
                 "Type,Name,Text,Center [u],Start point [u],End point [u],"
                 "Diameter [u],Perimeter [u],Area [u²],Length [u],Angle [°],"
                 "Distance [u],Width [u]")
          .replace(QStringLiteral("[u"), QLatin1Char('[') + unit);
    };
    QTest::newRow("px") << "en" << int(eUnitPixel) << english("px") << "300.00";
    QTest::newRow("nm") << "en" << int(eUnitNanometre) << english("nm") << "300000.00";
    QTest::newRow("um") << "en" << int(eUnitMicrometre) << english("µm") << "300.00";
    QTest::newRow("mm") << "en" << int(eUnitMillimetre) << english("mm") << "0.30";
    QTest::newRow("cm") << "en" << int(eUnitCentimetre) << english("cm") << "0.03";
    QTest::newRow("m") << "en" << int(eUnitMetre) << english("m") << "0.00";
    QTest::newRow("inch") << "en" << int(eUnitInch) << english("inch") << "0.01";
    QTest::newRow("de nm") << "de" << int(eUnitNanometre)
                           << "Typ,Name,Text,Mittelpunkt [nm],Startpunkt [nm],Endpunkt [nm],"
                              "Durchmesser [nm],Umfang [nm],Fläche [nm²],Länge [nm],Winkel [°],"
                              "Abstand [nm],Breite [nm]"
                           << "300000.00";
  }
  void theCsvHeaderNamesTheUnitOfEachValue() {
    QFETCH(QString, language);
    QFETCH(int, unit);
    QFETCH(QString, header);
    QFETCH(QString, length);
    Window window(language);
    VxImageView* view = window.openPicture(eUnit(unit));
    addShape(*view->getMManager(), eArbLine, {{100, 100}, {400, 100}});
    QTRY_COMPARE(window->measureInfo->shapeItemCount(), 1);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("measures.csv"));
    {
      ModalAnswers answers;
      answers.answerFile(path);
      window->measureBar->exportAction()->trigger();
      QCOMPARE(answers.fileRequests().size(), 1);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QStringList> records = readCsv(QString::fromUtf8(file.readAll()));
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).join(QLatin1Char(',')), header);
    QCOMPARE(records.at(1).size(), records.at(0).size());
    QCOMPARE(records.at(1).at(9), length);
  }
};

NELVA_TEST_MAIN(TestWindowTexts)
#include "test_window_texts.moc"
