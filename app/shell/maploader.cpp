// The UI text table and its language files.
#include "shell/maploader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <iterator>

#include "shell/main.h"
#include "shell/mainwindow.h"

namespace {

struct FormatKey {
  const char* key;
  const char* signature;
};

const FormatKey kFormatKeys[] = {
    {"ids_videocalibratemax1", "iiii"},
    {"ids_videozoomfloat", "f"},
    {"ids_bits", "i"},
    {"ids_savefilefail2", "s"},
    {"ids_savedto", "s"},
    {"ids_calibratedlgmagnificationexists", "s"},
    {"ids_exptimeoutofrange", "ss"},
};

// The one text whose literal \r\n pairs are line breaks.
const char kLineBreakKey[] = "ids_videocalibratemax1";

QList<QDomElement> childElements(const QDomElement& parent, const QString& name) {
  QList<QDomElement> children;
  for (QDomElement child = parent.firstChildElement(name); !child.isNull();
       child = child.nextSiblingElement(name))
    children.append(child);
  return children;
}

}  // namespace

MapLoader::MapLoader() { g_ml = this; }

MapLoader::~MapLoader() {
  if (g_ml == this) g_ml = nullptr;
}

void MapLoader::init() {
  init(g_mw ? g_mw->language : QString(), QCoreApplication::applicationDirPath());
}

void MapLoader::init(const QString& language, const QString& programFolder) {
  QDir folder(programFolder);
  if (QFileInfo(folder.filePath(QStringLiteral("i18n"))).isDir())
    folder.setPath(folder.filePath(QStringLiteral("i18n")));
  // A code from the settings file names a file only when it is one of the
  // table's, so it cannot reach outside the folder.
  const bool english = language == QLatin1String("en") || !isLanguageCode(language);
  if (!english) loadXML(folder.filePath(language + QStringLiteral(".xml")), false);
  loadXML(folder.filePath(QStringLiteral("en.xml")), !english);
}

void MapLoader::loadXML(const QString& path, bool onlyIfAbsent) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray content = file.readAll();
  file.close();
  loadXML(content, path, onlyIfAbsent);
}

void MapLoader::loadXML(const QByteArray& content, const QString& name, bool onlyIfAbsent) {
  QDomDocument document;
  QString error;
  int line = 0;
  int column = 0;
  if (!document.setContent(content, &error, &line, &column)) {
    qWarning().noquote() << QStringLiteral("%1:%2:%3: not a language file: %4")
                                .arg(name)
                                .arg(line)
                                .arg(column)
                                .arg(error.simplified());
    return;
  }
  const QString str = QStringLiteral("str");
  const QString id = QStringLiteral("id");
  const QString val = QStringLiteral("val");
  for (const char* section : {"all", "string", "dialog", "menu"}) {
    const QDomElement element =
        document.elementsByTagName(QLatin1String(section)).item(0).toElement();
    if (element.isNull()) continue;
    // Children in document order: "str" entries and, in "dialog", groups.
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
      if (child.tagName() == str) {
        insert(child.attribute(id), child.attribute(val), onlyIfAbsent);
      } else if (child.tagName() == QLatin1String("dlg") &&
                 qstrcmp(section, "dialog") == 0) {
        const QString dialog = child.attribute(id);
        for (const QDomElement& entry : childElements(child, str))
          insert(dialog + QLatin1Char('.') + entry.attribute(id), entry.attribute(val),
                 onlyIfAbsent);
      }
    }
  }
}

void MapLoader::insert(const QString& key, const QString& text, bool onlyIfAbsent) {
  if (onlyIfAbsent && table_.contains(key)) return;
  const char* signature = formatSignature(key);
  if (signature && !isCheckedFormat(text, signature)) return;
  table_.insert(key, text);
}

const QString& MapLoader::value(const char* key) const {
  static const QString empty;
  const auto found = table_.constFind(QString::fromUtf8(key));
  return found == table_.constEnd() ? empty : *found;
}

QString MapLoader::format(const char* key, const QList<FormatArg>& args) const {
  QString text = value(key);
  if (qstrcmp(key, kLineBreakKey) == 0)
    text.replace(QStringLiteral("\\r\\n"), QStringLiteral("\n"));
  return formatChecked(text, args);
}

const char* MapLoader::formatSignature(const QString& key) {
  for (const FormatKey& format : kFormatKeys)
    if (key == QLatin1String(format.key)) return format.signature;
  return nullptr;
}

bool MapLoader::isLanguageCode(const QString& code) {
  for (int i = 0; i < int(std::size(g_langarr)); ++i)
    if (code == QLatin1String(g_langarr[i].code)) return true;
  return false;
}

const QString& MapLoader::text(const char* key) {
  static const QString empty;
  return g_ml ? g_ml->value(key) : empty;
}
