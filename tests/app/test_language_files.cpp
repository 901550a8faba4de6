// The shipped language files: the build puts each one beside the program,
// every code of the language table has its file and every file names a
// code of the table, and each file, read alone with the program's own
// loader, holds exactly English's keys, none of them empty, with English's
// format markers.
//
// A key English gained and a translation still lacks fails here by name, so
// a gap shows until the translation catches up.
#include <QDir>
#include <QSet>

#include "nelva_test.h"
#include "shell/main.h"
#include "shell/maploader.h"

using namespace nelva::test;

namespace {

QString sourceFolder() { return QStringLiteral(NELVA_LANGUAGE_SOURCES); }

QStringList shippedFiles() {
  return QDir(sourceFolder()).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
}

// Collects the warnings logged while it lives (the loader's line about a
// file that does not parse).
class WarningLog {
 public:
  WarningLog() {
    lines_.clear();
    previous_ = qInstallMessageHandler(&WarningLog::record);
  }
  ~WarningLog() { qInstallMessageHandler(previous_); }
  QStringList lines() const { return lines_; }

 private:
  static void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) lines_ << message;
  }
  QtMessageHandler previous_ = nullptr;
  static inline QStringList lines_;
};

QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The markers in a text the program shows as it stands, never filling it:
// Qt's "%1", printf's conversions and "%%", which the user would see
// verbatim.  (A lone "%" or "100 % des" is ordinary text.)  The format
// texts are checked by the loader itself, as the program reads them.
QStringList plainTextMarkers(const QString& text) {
  static const QRegularExpression marker(
      QStringLiteral("%(%|[1-9][0-9]?|[-+#0]*[0-9]{0,2}(\\.[0-9]{0,2})?[diouxXeEfFgGcsp])"));
  QStringList found;
  for (auto match = marker.globalMatch(text); match.hasNext();) found << match.next().captured();
  return found;
}

}  // namespace

class TestLanguageFiles : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    english_.loadXML(programFolder() + QStringLiteral("/i18n/en.xml"), false);
    QVERIFY(english_.keys().size() > 200);
  }

  void everyLanguageOfTheTableShipsAndNoOther() {
    QSet<QString> codes;
    for (const LanguageEntry& entry : g_langarr) codes << QString::fromLatin1(entry.code);
    QSet<QString> files;
    for (const QString& name : shippedFiles()) files << QFileInfo(name).completeBaseName();
    QStringList faults;
    for (const QString& code : codes - files) faults << code + QStringLiteral(": no file");
    for (const QString& file : files - codes)
      faults << file + QStringLiteral(".xml: no language of the table");
    faults.sort();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  }

  void theBuildPutsEachBesideTheProgram() {
    QStringList faults;
    for (const QString& name : shippedFiles()) {
      const QString copy = programFolder() + QStringLiteral("/i18n/") + name;
      if (!QFileInfo(copy).isFile())
        faults << name + QStringLiteral(": not beside the program");
      else if (contentOf(copy) != contentOf(sourceFolder() + QLatin1Char('/') + name))
        faults << name + QStringLiteral(": the copy beside the program differs");
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  }

  void eachHoldsEnglishsKeysWithTheirMarkers_data() {
    QTest::addColumn<QString>("path");
    for (const QString& name : shippedFiles())
      if (name != QLatin1String("en.xml"))
        QTest::newRow(qPrintable(name)) << programFolder() + QStringLiteral("/i18n/") + name;
  }

  void eachHoldsEnglishsKeysWithTheirMarkers() {
    QFETCH(QString, path);
    QStringList faults;
    MapLoader translated;
    {
      WarningLog warnings;
      translated.loadXML(path, false);
      faults << warnings.lines();
    }
    const QByteArray raw = contentOf(path);
    const QStringList englishKeys = english_.keys();
    const QStringList keys = translated.keys();
    const QSet<QString> present(keys.begin(), keys.end());
    for (const QString& key : englishKeys) {
      const QByteArray utf8 = key.toUtf8();
      const char* signature = MapLoader::formatSignature(key);
      if (!present.contains(key)) {
        // The loader drops a format text whose conversions are not the
        // callers': name that apart from a key the file lacks.
        const bool named = signature && (raw.contains("id=\"" + utf8 + "\"") ||
                                         raw.contains("id='" + utf8 + "'"));
        faults << key + (named ? QStringLiteral(": its conversions are not English's \"") +
                                     english_.value(utf8.constData()) + QLatin1Char('"')
                               : QStringLiteral(": missing"));
        continue;
      }
      const QString& text = translated.value(utf8.constData());
      if (text.trimmed().isEmpty()) {
        faults << key + QStringLiteral(": empty");
      } else if (!signature) {
        const QStringList markers = plainTextMarkers(text);
        const QStringList englishMarkers = plainTextMarkers(english_.value(utf8.constData()));
        const auto listed = [](const QStringList& found) {
          return found.isEmpty() ? QStringLiteral("none") : found.join(QLatin1Char(' '));
        };
        if (markers != englishMarkers)
          faults << key + QStringLiteral(": markers ") + listed(markers) +
                        QStringLiteral(", English's ") + listed(englishMarkers);
      }
    }
    const QSet<QString> expected(englishKeys.begin(), englishKeys.end());
    for (const QString& key : present - expected)
      faults << key + QStringLiteral(": not one of English's keys");
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 fault(s):\n").arg(faults.size()) +
                                          faults.join(QLatin1Char('\n'))));
  }

 private:
  MapLoader english_;
};

NELVA_TEST_MAIN(TestLanguageFiles)
#include "test_language_files.moc"
