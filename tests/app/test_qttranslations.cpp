// Qt's own texts in the language of the application: the catalogues each
// code of the language table names, that the system's translations folder
// (filled by scripts/install-deps) has one for every language Qt
// translates, that they speak while their owner lives and go with it, the
// Portuguese gaps filled from the Brazilian catalogue, and a folder without
// catalogues leaving Qt English.
#include <QTemporaryDir>
#include <QTranslator>

#include "nelva_test.h"
#include "shell/main.h"
#include "shell/qttranslations.h"

namespace {

// Texts of Qt's file dialog, as Qt's sources write them.
const char kDialog[] = "QFileDialog";
const char kLookIn[] = "Look in:";
const char kFileName[] = "File &name:";

QString shown(const char* source) { return QCoreApplication::translate(kDialog, source); }

// One of the system's catalogues, read alone.
class Catalogue {
 public:
  explicit Catalogue(const QString& locale) {
    loaded_ = translator_.load(QStringLiteral("qt_") + locale, qtTranslationsFolder());
  }
  bool loaded() const { return loaded_; }
  QString text(const char* source) const { return translator_.translate(kDialog, source); }

 private:
  QTranslator translator_;
  bool loaded_ = false;
};

}  // namespace

class QtTranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  void eachCodeNamesQtsLocales_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("locales");
    QTest::newRow("English: Qt's own") << "en" << QStringList();
    QTest::newRow("German") << "de" << QStringList{"de"};
    QTest::newRow("Japanese") << "ja" << QStringList{"ja"};
    QTest::newRow("Portuguese, then Brazil's") << "pt" << QStringList{"pt_PT", "pt_BR"};
    QTest::newRow("Portuguese (Brazil)") << "ptbr" << QStringList{"pt_BR"};
    QTest::newRow("Simplified Chinese") << "hans" << QStringList{"zh_CN"};
    QTest::newRow("Traditional Chinese") << "hant" << QStringList{"zh_TW"};
    QTest::newRow("Thai") << "th" << QStringList{"th"};
    QTest::newRow("not a code of the table") << "xx" << QStringList();
    QTest::newRow("a path") << "../de" << QStringList();
    QTest::newRow("empty") << "" << QStringList();
  }
  void eachCodeNamesQtsLocales() {
    QFETCH(QString, code);
    QFETCH(QStringList, locales);
    QCOMPARE(qtCatalogueLocales(code), locales);
  }

  // Qt has catalogues for every language of the table but Indonesian and
  // Thai; English needs none.
  void theSystemHoldsTheCataloguesOfEveryLanguageQtTranslates() {
    QStringList faults;
    for (const LanguageEntry& entry : g_langarr) {
      const QString code = QString::fromLatin1(entry.code);
      const bool untranslated = code == "en" || code == "id" || code == "th";
      QObject owner;
      const int installed = installQtTranslations(code, &owner);
      if (untranslated && installed != 0)
        faults << code + QStringLiteral(": %1 catalogue(s) for Qt's own English").arg(installed);
      if (!untranslated && installed == 0)
        faults << code + QStringLiteral(": no catalogue in ") + qtTranslationsFolder();
      if (!untranslated && shown(kLookIn) == QLatin1String(kLookIn))
        faults << code + QStringLiteral(": Qt's file dialog stays English");
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  }

  void qtSpeaksTheLanguageWhileTheOwnerLives() {
    QCOMPARE(shown(kLookIn), QString(kLookIn));
    const Catalogue german(QStringLiteral("de"));
    QVERIFY(german.loaded());
    {
      QObject owner;
      QCOMPARE(installQtTranslations(QStringLiteral("de"), &owner), 1);
      QCOMPARE(shown(kLookIn), german.text(kLookIn));
      QVERIFY(shown(kLookIn) != QLatin1String(kLookIn));
    }
    QCOMPARE(shown(kLookIn), QString(kLookIn));
  }

  // The European catalogue speaks first; the Brazilian one fills the texts
  // it lacks.
  void portugueseGapsAreFilledFromBrazilsCatalogue() {
    const Catalogue european(QStringLiteral("pt_PT"));
    const Catalogue brazilian(QStringLiteral("pt_BR"));
    QVERIFY(european.loaded() && brazilian.loaded());
    QObject owner;
    QCOMPARE(installQtTranslations(QStringLiteral("pt"), &owner), 2);
    for (const char* source : {kLookIn, kFileName}) {
      const QString expected =
          european.text(source).isEmpty() ? brazilian.text(source) : european.text(source);
      QVERIFY(!expected.isEmpty());
      QCOMPARE(shown(source), expected);
    }
    // Both catalogues name the file differently: the European one wins.
    QVERIFY(european.text(kFileName) != brazilian.text(kFileName));
  }

  // Only a language's own catalogue counts: QTranslator alone would fall
  // back from a missing "qt_th" to a "qt.qm" beside it.
  void aFolderWithoutTheLanguagesCatalogueLeavesQtEnglish() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QFile::copy(QDir(qtTranslationsFolder()).filePath(QStringLiteral("qtbase_de.qm")),
                        folder.filePath(QStringLiteral("qt.qm"))));
    for (const char* code : {"th", "de"}) {
      QObject owner;
      QCOMPARE(installQtTranslations(QString::fromLatin1(code), &owner, folder.path()), 0);
      QCOMPARE(shown(kLookIn), QString(kLookIn));
    }
  }
};

NELVA_TEST_MAIN(QtTranslationsTest)
#include "test_qttranslations.moc"
