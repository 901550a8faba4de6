// The UI text table and its language files.
#include "shell/maploader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <iterator>

#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/regularfile.h"

namespace {

struct FormatKey {
  const char* key;
  const char* signature;
};

const FormatKey kFormatKeys[] = {
    {"ids_videocalibratemax1", "iiii"},
    {"ids_videozoomfloat", "f"},
    {"ids_bits", "i"},
    {"ids_savefilefail2", "ss"},
    {"ids_savedto", "s"},
    {"ids_calibratedlgmagnificationexists", "s"},
    {"ids_exptimeoutofrange", "ss"},
    {"ids_openimagefail", "ss"},
    {"ids_promptsavenamed", "s"},
    {"ids_quitrecording", "s"},
    {"ids_quittimelapse", "s"},
    {"ids_calibsetaside", "s"},
    {"ids_imagetoolarge", "iiii"},
    {"ids_imagenoroom", "iii"},
    {"ids_layertoomanyshapes", "i"},
    {"ids_layertoomanypoints", "i"},
    {"ids_layertextoolong", "i"},
    {"ids_layertoolarge", "ii"},
};

// The one text whose literal \r\n pairs are line breaks.
const char kLineBreakKey[] = "ids_videocalibratemax1";

// A language file is a few dozen kilobytes.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

// The format needs four levels (root, section, dialog group, entry), and a
// section may stand inside other elements: four times that is plenty.  The
// document tree is built and torn down recursively, and some ten thousand
// levels overflow the stack.
constexpr int kMaxDepth = 16;

void warnNotALanguageFile(const QString& name, qint64 line, qint64 column, const QString& why) {
  qWarning().noquote() << QStringLiteral("%1:%2:%3: not a language file: %4")
                              .arg(name)
                              .arg(line)
                              .arg(column)
                              .arg(why.simplified());
}

// Whether the document tree may be built from the content: it must be
// well-formed and no deeper than the format needs.  The stream reader
// keeps its own stack of open elements, so any depth is safe to scan.
bool scansAsLanguageFile(const QByteArray& content, const QString& name) {
  QXmlStreamReader reader(content);
  int depth = 0;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement && ++depth > kMaxDepth) {
      warnNotALanguageFile(name, reader.lineNumber(), reader.columnNumber(),
                           QStringLiteral("nested deeper than %1 elements").arg(kMaxDepth));
      return false;
    }
    if (token == QXmlStreamReader::EndElement) --depth;
  }
  if (!reader.hasError()) return true;
  warnNotALanguageFile(name, reader.lineNumber(), reader.columnNumber(), reader.errorString());
  return false;
}

QList<QDomElement> childElements(const QDomElement& parent, const QString& name) {
  QList<QDomElement> children;
  for (QDomElement child = parent.firstChildElement(name); !child.isNull();
       child = child.nextSiblingElement(name))
    children.append(child);
  return children;
}

}  // namespace

namespace {

quint64 g_textsGeneration = 0;
thread_local const MapLoader::Table* t_table = nullptr;
thread_local quint64 t_generation = 0;

const QString& find(const MapLoader::Table& table, const char* key) {
  static const QString empty;
  const auto found = table.constFind(QString::fromUtf8(key));
  return found == table.constEnd() ? empty : *found;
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
  QByteArray content;
  QString refusal;
  if (!readRegularFile(path, kMaxFileBytes, &content, &refusal)) {
    if (!refusal.isEmpty())
      qWarning().noquote() << QStringLiteral("%1: not a language file: %2").arg(path, refusal);
    return;
  }
  loadXML(content, path, onlyIfAbsent);
}

void MapLoader::loadXML(const QByteArray& content, const QString& name, bool onlyIfAbsent) {
  if (!scansAsLanguageFile(content, name)) return;
  QDomDocument document;
  QString error;
  int line = 0;
  int column = 0;
  if (!document.setContent(content, &error, &line, &column)) {
    warnNotALanguageFile(name, line, column, error);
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
  ++g_textsGeneration;
}

const QString& MapLoader::value(const char* key) const { return find(table_, key); }

quint64 MapLoader::generation() { return t_table ? t_generation : g_textsGeneration; }

MapLoader::ThisThread::ThisThread(const Table& table, quint64 generation)
    : previous_(t_table), previousGeneration_(t_generation) {
  t_table = &table;
  t_generation = generation;
}

MapLoader::ThisThread::~ThisThread() {
  t_table = previous_;
  t_generation = previousGeneration_;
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
  if (t_table) return find(*t_table, key);
  return g_ml ? g_ml->value(key) : empty;
}
