// Qt's catalogues for the language table's codes, and their installation.
#include "shell/qttranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include "shell/maploader.h"

namespace {

// The codes whose Qt locale is not the code itself.
struct LocaleNames {
  const char* code;
  QStringList locales;
};

const QList<LocaleNames>& namedOtherwise() {
  static const QList<LocaleNames> names = {
      {"en", {}},
      {"pt", {QStringLiteral("pt_PT"), QStringLiteral("pt_BR")}},
      {"ptbr", {QStringLiteral("pt_BR")}},
      {"hans", {QStringLiteral("zh_CN")}},
      {"hant", {QStringLiteral("zh_TW")}},
  };
  return names;
}

}  // namespace

QStringList qtCatalogueLocales(const QString& code) {
  if (!MapLoader::isLanguageCode(code)) return {};
  for (const LocaleNames& names : namedOtherwise())
    if (code == QLatin1String(names.code)) return names.locales;
  return {code};
}

QString qtTranslationsFolder() { return QLibraryInfo::location(QLibraryInfo::TranslationsPath); }

int installQtTranslations(const QString& code, QObject* owner, const QString& folder) {
  const QStringList locales = qtCatalogueLocales(code);
  int installed = 0;
  // Qt asks the catalogue installed last first: the best one goes last.
  for (auto locale = locales.crbegin(); locale != locales.crend(); ++locale) {
    // Only the exact file: QTranslator would otherwise fall back to any
    // shorter name down to "qt.qm".
    const QString path = QDir(folder).filePath(QStringLiteral("qt_%1.qm").arg(*locale));
    if (!QFileInfo(path).isFile()) continue;
    auto* catalogue = new QTranslator(owner);
    if (catalogue->load(path) && QCoreApplication::installTranslator(catalogue))
      ++installed;
    else
      delete catalogue;
  }
  return installed;
}
