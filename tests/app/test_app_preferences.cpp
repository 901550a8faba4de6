// The preferences end to end: the window built as exe_main builds it over
// the built libraries (no camera), its settings in a temporary folder
// holding two calibrations.  The option action opens the dialog; edits
// made as a user makes them on every page and confirmed reach the
// measurement list, the tool bar and the generated file names at once and
// the settings file at the close; the program started again on that file
// (a new text table and window, as exe_main makes them) shows them again,
// in the German the edits chose, and a second language chosen there
// (Japanese) shows at the next start.  The same edits cancelled change
// nothing, in memory or in the file.  The program itself starts and stays
// up with any stored language, one outside the table too.
//
// Runs on a virtual X display (its ctest command starts xvfb-run).  With
// NELVA_TEST_SHOTS set it leaves prefs-save.png, prefs-lang.png,
// prefs-columns.png, prefs-shapes.png, prefs-calib.png and the settings
// file of the accepted close, NELVA.conf, there.
#include <QAction>
#include <QDate>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <memory>

#include "camera_test_support.h"
#include "emulated_window.h"
#include "language_test_support.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "modal_answers.h"
#include "prefs_test_support.h"
#include "sanitizer_options.h"

using namespace nelva::test;

namespace {

constexpr unsigned kOk = 0x80;

// Two stored calibrations, as an earlier run left them.
void storeCalibrations(QSettings& settings) {
  settings.beginWriteArray(QStringLiteral("Calibration"));
  const Calibration stored[] = {{QStringLiteral("4X"), 1.25e6, eUnitMicrometre},
                                {QStringLiteral("10X"), 3.125e6, eUnitMicrometre}};
  for (int i = 0; i < 2; ++i) {
    settings.setArrayIndex(i);
    settings.setValue(QStringLiteral("Magnification"), stored[i].magnification);
    settings.setValue(QStringLiteral("Resolution"), stored[i].resolution);
    settings.setValue(QStringLiteral("Unit"), stored[i].unit);
  }
  settings.endArray();
}

QStringList magnifications(const VxMeasureBar& bar) {
  auto* list = bar.findChild<QComboBox*>(QStringLiteral("magnify"));
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  return entries;
}

// The entry of Japanese in the language table.
constexpr int kJapanese = 7;

// One start of the program: its text table, filled by its window from the
// stored language.
struct Start {
  bool close() {
    const bool closed = window->close();
    qApp->removeEventFilter(window.get());
    return closed;
  }
  ~Start() {
    if (window) qApp->removeEventFilter(window.get());
  }

  StartupTexts texts;
  std::unique_ptr<MainWindow> window = showMainWindow();
};

// Opens the dialog as a user does, through the option action.
void openPreferences(MainWindow& window) { window.optionAction->trigger(); }

// Leaves a picture of each page, in page order.
void shootPages(VxSetDlg& dialog) {
  const char* const names[] = {"prefs-save", "prefs-lang", "prefs-columns", "prefs-shapes",
                               "prefs-calib"};
  for (int id = 0; id < 5; ++id) {
    showPage(dialog, id);
    QApplication::processEvents();
    if (id != 1) {
      QVERIFY(saveTestShot(dialog, QString::fromLatin1(names[id])));
      continue;
    }
    // The names scroll: the page as shown, and beside it the whole list.
    const QString shots = qEnvironmentVariable("NELVA_TEST_SHOTS");
    if (shots.isEmpty()) continue;
    const QPixmap page = dialog.grab();
    const QPixmap names19 = dialog.langPanel()->findChild<QScrollArea*>()->widget()->grab();
    QPixmap both(page.width() + 10 + names19.width(), qMax(page.height(), names19.height()));
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, page);
    painter.drawPixmap(page.width() + 10, 0, names19);
    painter.end();
    QVERIFY(QDir().mkpath(shots));
    QVERIFY(both.save(QDir(shots).filePath(QStringLiteral("prefs-lang.png"))));
  }
}

}  // namespace

class TestAppPreferences : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(libraries_.bind());
    libraries_.loadTexts();
  }

  void init() {
    pictures_.reset(new QTemporaryDir);
    applicationSettings().clear();
    QSettings settings = applicationSettings();
    settings.setValue(QStringLiteral("SettingLang"), QStringLiteral("en"));
    settings.setValue(QStringLiteral("SavePath_Image"), pictures_->path());
    storeCalibrations(settings);
  }

  void confirmedEditsApplyAndAreStored() {
    auto window = showMainWindow();
    QVERIFY(window);
    QCOMPARE(magnifications(*window->measureBar), QStringList({"NA", "4X", "10X"}));

    ModalAnswers answers;
    answers.act([](QDialog& d) {
      auto& dialog = static_cast<VxSetDlg&>(d);
      QVERIFY(dialog.isVisible());
      editEveryPage(dialog, false);
      shootPages(dialog);
      QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    openPreferences(*window);
    QCOMPARE(answers.dialogs(), QStringList({"VxSetDlg"}));

    // At once: the list's columns, the tool bar's calibrations, the names.
    QList<bool> states = QVector<bool>(19, true).toList();
    states[kNameColumn] = false;
    QCOMPARE(window->measureInfo->shapeItemStates(), states);
    QCOMPARE(magnifications(*window->measureBar), QStringList({"NA", "4X", "10X"}));
    QCOMPARE(window->calibrations.size(), 2);
    const QString day = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
    const QString name = window->getSaveFileName(false);
    QVERIFY2(name.startsWith(pictures_->filePath(day + QStringLiteral("/cap_"))), qPrintable(name));
    QCOMPARE(window->language, QStringLiteral("de"));

    // At the accepted close: the file.
    QVERIFY(window->close());
    qApp->removeEventFilter(window.get());
    window.reset();
    {
      QSettings settings = applicationSettings();
      QCOMPARE(settings.value(QStringLiteral("SettingLang")).toString(), QStringLiteral("de"));
      QCOMPARE(settings.value(QStringLiteral("MeasureState_Name")).toBool(), false);
      QCOMPARE(settings.value(QStringLiteral("MeasureState_Lock")).toBool(), true);
      QCOMPARE(settings.value(QStringLiteral("Default_Property/size")).toInt(), 25);
      // Arrays count their entries from 1: type 5 is entry 6.
      QCOMPARE(settings.value(QStringLiteral("Default_Property/6/DefaultWidth")).toInt(),
               kEditedWidth);
      QCOMPARE(settings.value(QStringLiteral("Default_Property/6/DefaultStyle")).toInt(),
               int(kEditedStyle));
      QCOMPARE(settings.value(QStringLiteral("Default_Property/6/DefaultColor")).value<QColor>(),
               QColor(QStringLiteral("blue")));
      QCOMPARE(settings.value(QStringLiteral("Default_Property/5/DefaultWidth")).toInt(), 0);
      QCOMPARE(settings.value(QStringLiteral("Calibration/size")).toInt(), 2);
      QCOMPARE(settings.value(QStringLiteral("SavePrefix_Image")).toString(),
               QStringLiteral("cap_"));
      QCOMPARE(settings.value(QStringLiteral("SaveSubPath_Image")).toInt(), 1);
      const QString shots = qEnvironmentVariable("NELVA_TEST_SHOTS");
      if (!shots.isEmpty()) {
        QFile::remove(QDir(shots).filePath(QStringLiteral("NELVA.conf")));
        QVERIFY(QFile::copy(settings.fileName(), QDir(shots).filePath("NELVA.conf")));
      }
    }

    // The program started again on the same file shows all of it, in
    // German.
    auto german = std::make_unique<Start>();
    QVERIFY(german->window);
    QCOMPARE(german->window->optionAction->text(), shippedText("de", "ids_option"));
    QVERIFY(german->window->optionAction->text() != QStringLiteral("Options"));
    answers.act([](QDialog& d) {
      auto& dialog = static_cast<VxSetDlg&>(d);
      QCOMPARE(dialog.windowTitle(), shippedText("de", "ids_option"));
      QCOMPARE(dialog.pageButtons()->button(0)->text(), shippedText("de", "ids_save"));
      QCOMPARE(dialog.langPanel()->getLanguage(), QStringLiteral("de"));
      QVERIFY(dialog.langPanel()->buttons().at(4)->isChecked());
      const SSParam save = dialog.savePanel()->getParams();
      QCOMPARE(save.imagePrefix, QStringLiteral("cap_"));
      QCOMPARE(save.imageSubPath, 1);
      QCOMPARE(dialog.optionPanel()->getStates().at(kNameColumn), false);
      const PropTreeItem* pen = dialog.shapeSetPanel()->row(kEditedShape);
      QCOMPARE(pen->getWidth(), kEditedWidth);
      QCOMPARE(pen->getColor(), QColor(QStringLiteral("blue")));
      QCOMPARE(pen->getStyle(), kEditedStyle);
      QCOMPARE(dialog.calibPanel()->calibrations().size(), 2);
      QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    });
    openPreferences(*german->window);
    QCOMPARE(answers.unanswered(), 0);

    // A second language chosen there, in another script, and the program
    // started again: Japanese, with the rest kept.
    answers.act([](QDialog& d) {
      auto& dialog = static_cast<VxSetDlg&>(d);
      showPage(dialog, 1);
      QRadioButton* japanese = dialog.langPanel()->buttons().at(kJapanese);
      QTest::mouseClick(japanese, Qt::LeftButton, Qt::NoModifier,
                        QPoint(8, japanese->height() / 2));
      QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    openPreferences(*german->window);
    QCOMPARE(german->window->language, QStringLiteral("ja"));
    // Until the program starts again it stays German.
    QCOMPARE(german->window->optionAction->text(), shippedText("de", "ids_option"));
    QVERIFY(german->close());
    german.reset();
    Start japanese;
    QVERIFY(japanese.window);
    QCOMPARE(japanese.window->language, QStringLiteral("ja"));
    QCOMPARE(japanese.window->optionAction->text(), shippedText("ja", "ids_option"));
    answers.act([](QDialog& d) {
      auto& dialog = static_cast<VxSetDlg&>(d);
      QCOMPARE(dialog.pageButtons()->button(1)->text(), shippedText("ja", "ids_misclang"));
      QVERIFY(dialog.langPanel()->buttons().at(kJapanese)->isChecked());
      QCOMPARE(dialog.savePanel()->getParams().imagePrefix, QStringLiteral("cap_"));
      QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    });
    openPreferences(*japanese.window);
    QCOMPARE(answers.unanswered(), 0);
  }

  void cancelledEditsChangeNothing() {
    auto window = showMainWindow();
    QVERIFY(window);
    const QString language = window->language;
    const QList<bool> states = window->measureInfo->shapeItemStates();

    ModalAnswers answers;
    answers.act([](QDialog& d) {
      auto& dialog = static_cast<VxSetDlg&>(d);
      editEveryPage(dialog, true);
      QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    });
    answers.pressButton(kOk);  // Clear the calibrations: yes
    openPreferences(*window);
    QCOMPARE(answers.unanswered(), 0);
    QCOMPARE(window->language, language);
    QCOMPARE(window->measureStates, states);
    QCOMPARE(window->measureInfo->shapeItemStates(), states);
    QCOMPARE(window->saveParam.imagePrefix, QString());
    QCOMPARE(window->shapeProperty(eShapeType(kEditedShape)).width, 0);
    QCOMPARE(window->calibrations.size(), 2);
    QCOMPARE(magnifications(*window->measureBar), QStringList({"NA", "4X", "10X"}));
    QVERIFY(window->getSaveFileName(false).startsWith(pictures_->path() + "/0"));

    QVERIFY(window->close());
    qApp->removeEventFilter(window.get());
    window.reset();
    QSettings settings = applicationSettings();
    QCOMPARE(settings.value(QStringLiteral("SettingLang")).toString(), language);
    QCOMPARE(settings.value(QStringLiteral("MeasureState_Name")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("Default_Property/6/DefaultWidth")).toInt(), 0);
    QCOMPARE(settings.value(QStringLiteral("Calibration/size")).toInt(), 2);
    QCOMPARE(settings.value(QStringLiteral("SavePrefix_Image")).toString(), QString());
    QCOMPARE(settings.value(QStringLiteral("SaveSubPath_Image")).toInt(), 0);
  }

  // nelva itself, its language files beside it, with each stored language.
  void theProgramStartsWithAnyStoredLanguage() {
    QStringList codes;
    for (const LanguageEntry& entry : g_langarr) codes << QString::fromLatin1(entry.code);
    codes << QStringLiteral("../x") << QStringLiteral("../../etc/passwd");
    // A few at a time: each is a whole program under the sanitizers.
    constexpr int kAtOnce = 7;
    for (int first = 0; first < codes.size(); first += kAtOnce) {
      std::vector<std::unique_ptr<QTemporaryDir>> homes;
      std::vector<std::unique_ptr<QProcess>> runs;
      const QStringList batch = codes.mid(first, kAtOnce);
      for (const QString& code : batch) {
        homes.emplace_back(new QTemporaryDir);
        const QString home = homes.back()->path();
        {
          QSettings settings(home + QStringLiteral("/Halvorn/NELVA.conf"), QSettings::IniFormat);
          settings.setValue(QStringLiteral("SettingLang"), code);
        }
        QFile suppressions(home + QStringLiteral("/lsan.supp"));
        QVERIFY(suppressions.open(QIODevice::WriteOnly));
        suppressions.write(NELVA_TEST_LSAN_SUPPRESSIONS);
        suppressions.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(USBSIM_DIR));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), NELVA_TEST_ASAN_OPTIONS);
        environment.insert(QStringLiteral("LSAN_OPTIONS"),
                           QStringLiteral("suppressions=") + home + QStringLiteral("/lsan.supp"));
        runs.emplace_back(new QProcess);
        runs.back()->setProcessEnvironment(environment);
        runs.back()->setProcessChannelMode(QProcess::MergedChannels);
        runs.back()->start(QStringLiteral(NELVA_PATH), QStringList());
      }
      for (auto& run : runs) QVERIFY(run->waitForStarted(10000));
      // Up means past the window's construction, in the event loop: a
      // program that fails ends long before.
      QTest::qWait(6000);
      for (int i = 0; i < int(runs.size()); ++i) {
        QProcess& run = *runs[i];
        const bool up = run.state() == QProcess::Running;
        const QString output = QString::fromLocal8Bit(run.readAll());
        run.kill();
        run.waitForFinished(10000);
        QVERIFY2(up, qPrintable(batch.at(i) + QStringLiteral(": ended, ") + output));
      }
    }
  }

 private:
  EmulatedLibraries libraries_;
  std::unique_ptr<QTemporaryDir> pictures_;
};

NELVA_DISPLAY_TEST_MAIN(TestAppPreferences)
#include "test_app_preferences.moc"
