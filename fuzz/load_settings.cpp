// Fuzz target: the settings file (NELVA.conf) as the window opens it from
// the user's configuration folder, read for its application keys.  An
// input whose first line is "#kind=<k>" lays the folder out first and is
// written back as at a close: "fifo", "device" (a link to /dev/zero) or
// "folder" in place of the file, "fifo-lock" in place of its lock file,
// "fifo-fallback" in place of the organisation's file beside it; the rest
// is the file's content wherever a file is written.  Whatever the file
// holds or is, reading and writing end quickly; reading gives 25 shape
// defaults with widths and styles in their ranges, one state per
// measurement column and only calibrations within their bounds; a file
// beyond the bounds of a settings file is kept aside byte for byte, as at
// the window's start; and a file of another kind is still that kind
// afterwards.  A plain file with calibration entries is written back and
// read again: every entry is still there in its order with all its keys,
// usable or set aside as before, the array's keys outside its entries
// are left as they were, and the chosen calibration is the same one.

#include <sys/stat.h>

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "shell/appsettings.h"
#include "shell/settingsfile.h"
#include "shell/vxutils.h"

// An allocation that cannot be made fails as it does without the
// sanitizer, Qt then throwing std::bad_alloc: a stored value may claim
// more than memory holds.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// The configuration folders, set before Qt first looks for them.
QTemporaryDir& Folders() {
  static QTemporaryDir folders;
  static const bool set = [] {
    qputenv("XDG_CONFIG_HOME", folders.filePath("user").toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", folders.filePath("system").toLocal8Bit());
    return true;
  }();
  (void)set;
  return folders;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void Clear(const QString& path) {
  if (!QFile::remove(path)) QDir(path).removeRecursively();
}

bool IsFifo(const QString& path) {
  struct stat status;
  return stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// The stored form of the keys and their values: a NaN among them
// compares equal to itself.
QByteArray Bytes(const QVariantMap& keys) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << keys;
  return bytes;
}

// Whether a key of the calibration array (without the array's name) is
// one of an entry, which Qt can read: in a group, naming no empty one.
bool IsEntryKey(const QString& key) {
  return key.indexOf(QLatin1Char('/')) > 0 && !key.endsWith(QLatin1Char('/')) &&
         !key.contains(QLatin1String("//"));
}

// The keys of the calibration array outside its entries: those that name
// an empty group, which Qt lists but gives no value of, and those without
// a group.  Not those Qt removes with a key above them (its "size", or a
// key of an entry), as its writing of the array removes them.  Looked at
// in the settings object: Qt writes some of those it cannot read under
// other names.
QStringList KeysBesideTheCalibrations(QSettings& stored) {
  const QString prefix = QStringLiteral("Calibration/");
  QStringList inArray;
  for (const QString& key : stored.allKeys())
    if (key.startsWith(prefix)) inArray << key.mid(prefix.size());
  const QSet<QString> entryKeys = [&] {
    QSet<QString> keys{QStringLiteral("size")};
    for (const QString& key : inArray)
      if (IsEntryKey(key)) keys.insert(key);
    return keys;
  }();
  QStringList keys;
  for (const QString& key : inArray) {
    if (entryKeys.contains(key)) continue;
    bool below = false;
    for (int at = key.indexOf(QLatin1Char('/')); at > 0 && !below;
         at = key.indexOf(QLatin1Char('/'), at + 1))
      below = entryKeys.contains(key.left(at));
    if (!below) keys << key;
  }
  return keys;
}

void Check(const AppSettings& s) {
  if (s.shapeProperties.size() != kStoredShapeDefaults) abort();
  if (s.measureStates.size() != getInfoList(false).size()) abort();
  for (const tagShapeProperty& p : s.shapeProperties)
    if (p.width < 0 || p.width > 8 || p.style < 0 || p.style > 4 || !p.color.isValid()) abort();
  for (const Calibration& c : s.calibrations)
    if (!(c.resolution >= kLeastResolution && c.resolution <= kGreatestResolution) ||
        c.unit < eUnitPixel || c.unit > eUnitInch)
      abort();
  for (const QVariantMap& keys : s.unusableCalibrations)
    if (calibrationFault(keys).isEmpty()) abort();
  if (s.panelWidth < 320 || s.panelWidth > 640 || s.language.isEmpty()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QtMessageHandler installed = qInstallMessageHandler(quiet);
  (void)installed;
  const QString user = Folders().filePath(QStringLiteral("user"));
  const QString file = user + QStringLiteral("/Halvorn/NELVA.conf");
  const QString lock = file + QStringLiteral(".lock");
  const QString fallback = user + QStringLiteral("/Halvorn.conf");
  for (const QString& path : {file, lock, fallback, file + QStringLiteral(".broken")}) Clear(path);
  QDir().mkpath(user + QStringLiteral("/Halvorn"));

  QByteArray content(reinterpret_cast<const char*>(data), int(size));
  QByteArray kind;
  if (content.startsWith("#kind=")) {
    const int end = content.indexOf('\n');
    kind = content.mid(6, end < 0 ? -1 : end - 6).trimmed();
    content = end < 0 ? QByteArray() : content.mid(end + 1);
  }
  // What takes the place of which file; an unknown kind lays out nothing.
  const bool fifo = kind == "fifo" || kind == "fifo-lock" || kind == "fifo-fallback";
  QString hostile;
  if (kind == "fifo" || kind == "device" || kind == "folder") hostile = file;
  if (kind == "fifo-lock") hostile = lock;
  if (kind == "fifo-fallback") hostile = fallback;
  if (hostile != file) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) abort();
    out.write(content);
  }
  if (kind == "device") {
    if (!QFile::link(QStringLiteral("/dev/zero"), file)) abort();
  } else if (kind == "folder") {
    if (!QDir().mkdir(file)) abort();
  } else if (fifo) {
    if (mkfifo(QFile::encodeName(hostile).constData(), 0600) != 0) abort();
  }

  // As the window reads it: a file beyond the bounds of one kept aside.
  boundApplicationSettings();
  QFile kept(file + QStringLiteral(".broken"));
  if (kind.isEmpty() && kept.open(QIODevice::ReadOnly) && kept.readAll() != content) abort();
  const AppSettings s = readAppSettings(*openApplicationSettings(), QLocale::c());
  Check(s);
  if (kind.isEmpty() && (!s.calibrations.isEmpty() || !s.unusableCalibrations.isEmpty())) {
    {
      const std::unique_ptr<QSettings> settings = openApplicationSettings();
      const QStringList beside = KeysBesideTheCalibrations(*settings);
      writeAppSettings(*settings, s);
      // The keys beside the entries as they stood.
      if (KeysBesideTheCalibrations(*settings) != beside) abort();
    }
    const AppSettings back = readAppSettings(*openApplicationSettings(), QLocale::c());
    Check(back);
    // Every entry back as it was read, with all its keys, in its order.
    if (back.calibrations.size() != s.calibrations.size() ||
        back.unusableCalibrations.size() != s.unusableCalibrations.size())
      abort();
    for (int i = 0; i < s.calibrations.size(); ++i) {
      const Calibration& a = s.calibrations.at(i);
      const Calibration& b = back.calibrations.at(i);
      if (a.magnification != b.magnification || a.resolution != b.resolution || a.unit != b.unit ||
          Bytes(a.otherKeys) != Bytes(b.otherKeys))
        abort();
    }
    for (int i = 0; i < s.unusableCalibrations.size(); ++i)
      if (Bytes(s.unusableCalibrations.at(i)) != Bytes(back.unusableCalibrations.at(i))) abort();
    const int chosen = s.calibrationIndex;
    if (chosen >= 1 && chosen <= s.calibrations.size() && back.calibrationIndex != chosen) abort();
  }
  // The write-back syncs the file to disk: only where the layout is
  // hostile, so plain contents are fuzzed at full speed.
  if (!kind.isEmpty()) writeAppSettings(*openApplicationSettings(), s);
  if (fifo && !IsFifo(hostile)) abort();
  if (kind == "device" && !QFileInfo(file).isSymLink()) abort();
  if (kind == "folder" && !QFileInfo(file).isDir()) abort();
  return 0;
}
