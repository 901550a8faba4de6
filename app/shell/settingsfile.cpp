// Which files the application's settings are read from, and when none of
// them can be.
#include "shell/settingsfile.h"

#include <fcntl.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <new>

#include "shell/main.h"
#include "shell/regularfile.h"

namespace {

// How long a write waits for another writer of the file (a second nelva
// syncing its settings) before it gives up.
constexpr int kLockWaitMs = 10000;

// Says once a run why a file was not read.
void reportOnce(const QString& path, const QString& why) {
  static QSet<QString> reported;
  if (reported.contains(path)) return;
  reported.insert(path);
  qWarning().noquote() << QStringLiteral("%1: %2").arg(path, why);
}

// The most a settings file may hold.  The application writes its own keys
// and a group of about 45 keys for each camera: a thousand lines and some
// 30 KB for twenty cameras and fifty calibrations.  Qt reads every key of
// the file into memory and writes the file whole at each change, and a
// camera's close changes each of its 46 keys on its own: at these bounds
// a write takes some 10 to 15 ms, a camera's close well under a second.
constexpr qint64 kMaxSettingsBytes = 256 * 1024;
constexpr int kMaxSettingsLines = 5000;

// Why the regular file at `path` cannot be a settings file, or nothing
// when it can (or cannot be read, which Qt reads as empty): more than a
// settings file may hold, or a value Qt's reading fails on.  Qt reads a
// value it stored as "@Variant(...)" through the count it holds, and one
// that claims more than memory holds ends the reading, and with it the
// program, with std::bad_alloc: the file is read whole here first, as Qt
// reads it.
QString refusalOf(const QString& path) {
  QByteArray bytes;
  QString refusal;
  if (!readRegularFile(path, kMaxSettingsBytes, &bytes, &refusal)) return refusal;
  // Qt ends a line at either.
  if (bytes.count('\n') + bytes.count('\r') > kMaxSettingsLines)
    return QStringLiteral("more than %1 lines").arg(kMaxSettingsLines);
  try {
    QSettings(path, QSettings::IniFormat).allKeys();
  } catch (const std::bad_alloc&) {
    return QStringLiteral("a value that claims more than memory holds");
  }
  return QString();
}

// The most copies of refused files kept beside the user's file.
constexpr int kKeptCopies = 100;

// Moves the user's file, which cannot be a settings file, out of the way
// under the file's lock (a writer of another run may be renaming its new
// file into place): to "<file>.broken", or ".broken.1" and on when that
// is taken, kept whole for the user to look into.  The name it was kept
// as; empty when it was not moved.
QString setAside(const QString& path) {
  QLockFile lock(path + QStringLiteral(".lock"));
  // Replaced meanwhile by a file that can be read, or gone: left alone.
  if (!lock.tryLock(kLockWaitMs) || refusalOf(path).isEmpty()) return QString();
  for (int copy = 0; copy < kKeptCopies; ++copy) {
    const QString kept = path + QStringLiteral(".broken") +
                         (copy == 0 ? QString() : QStringLiteral(".%1").arg(copy));
    if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                    QFile::encodeName(kept).constData(), RENAME_NOREPLACE) == 0)
      return kept;
    if (errno != EEXIST) break;
  }
  return QString();
}

// Set when the user's file could not be a settings file at start and
// could not be moved out of the way.
bool g_userFileRefused = false;

const QString kNotUsed = QStringLiteral("this run's settings are neither read from it nor kept");

// "/<organisation>/NELVA.conf", below a configuration folder.
QString applicationFile() {
  return QLatin1Char('/') + QString::fromUtf8(get__APP_ORG_NAME()) + QLatin1Char('/') +
         QString::fromUtf8(get__CFG_NAME()) + QStringLiteral(".conf");
}

// The application's file in the user's configuration folder.
QString userSettingsFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         applicationFile();
}

// The settings of a run that may not use the user's file.
QString privateFile() {
  static QTemporaryDir folder;
  return folder.filePath(QString::fromUtf8(get__CFG_NAME()) + QStringLiteral(".conf"));
}

// Copies the file at `from`, if there is one, into the new file `device`.
WriteResult copyInto(const QString& from, QIODevice& device) {
  QFile file(from);
  if (!file.exists()) return WriteResult();
  if (!file.open(QIODevice::ReadOnly)) return WriteResult::failure(file.errorString());
  while (!file.atEnd()) {
    const QByteArray chunk = file.read(1 << 16);
    if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
      return WriteResult::failure(file.errorString());
    // A failed write is the device's own error, which the caller reports.
    if (device.write(chunk) != chunk.size()) return WriteResult();
  }
  return WriteResult();
}

}  // namespace

std::unique_ptr<QSettings> openApplicationSettings() {
  const QString userFile = userSettingsFile();
  if (g_userFileRefused) return std::make_unique<QSettings>(privateFile(), QSettings::IniFormat);
  for (const QString& path : {userFile, userFile + QStringLiteral(".lock")}) {
    if (isRegularFileOrAbsent(path)) continue;
    reportOnce(path, QStringLiteral("not a regular file; ") + kNotUsed);
    return std::make_unique<QSettings>(privateFile(), QSettings::IniFormat);
  }
  // The fallbacks as Qt finds them: the organisation's file beside the
  // user's, then both files in each system folder.
  const QString organisation = QString::fromUtf8(get__APP_ORG_NAME());
  const QString appFile = applicationFile();
  const QString orgFile = QLatin1Char('/') + organisation + QStringLiteral(".conf");
  QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
  const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  folders.removeAll(user);
  QStringList fallbacks{user + orgFile};
  for (const QString& folder : qAsConst(folders)) fallbacks << folder + appFile << folder + orgFile;
  for (const QString& path : qAsConst(fallbacks)) {
    const QString refusal =
        isRegularFileOrAbsent(path) ? refusalOf(path) : QStringLiteral("not a regular file");
    if (refusal.isEmpty()) continue;
    reportOnce(path, refusal + QStringLiteral("; left out of the settings"));
    return std::make_unique<QSettings>(userFile, QSettings::IniFormat);
  }
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation,
                                     QString::fromUtf8(get__CFG_NAME()));
}

void boundApplicationSettings() {
  g_userFileRefused = false;
  const QString userFile = userSettingsFile();
  // Of another kind, the file or its lock keeps the run off the file
  // (openApplicationSettings): a lock that is a FIFO would hold the lock
  // taken here for good.
  if (!isRegularFileOrAbsent(userFile) ||
      !isRegularFileOrAbsent(userFile + QStringLiteral(".lock")))
    return;
  const QString refusal = refusalOf(userFile);
  if (refusal.isEmpty()) return;
  const QString kept = setAside(userFile);
  if (!kept.isEmpty()) {
    reportOnce(userFile,
               QStringLiteral("%1; kept as %2, the settings start afresh").arg(refusal, kept));
  } else if (!refusalOf(userFile).isEmpty()) {
    reportOnce(userFile, refusal + QStringLiteral("; ") + kNotUsed);
    g_userFileRefused = true;
  }
}

WriteResult changeApplicationSettings(const std::function<void(QSettings&)>& change) {
  const QString path = openApplicationSettings()->fileName();
  if (!QDir().mkpath(QFileInfo(path).path())) return WriteResult::systemError(EACCES);
  QLockFile lock(path + QStringLiteral(".lock"));
  if (!lock.tryLock(kLockWaitMs)) return WriteResult::systemError(EWOULDBLOCK);
  return replaceFile(path, [&](const QString& temporary) {
    const WriteResult copied =
        writeNewFile(temporary, [&](QIODevice& device) { return copyInto(path, device); });
    if (!copied) return copied;
    QSettings copy(temporary, QSettings::IniFormat);
    change(copy);
    copy.sync();
    // A damaged line of the old file (FormatError) is what Qt reads of it
    // anyway; only a write that did not happen fails.
    if (copy.status() == QSettings::AccessError) return WriteResult::systemError(EIO);
    return WriteResult();
  });
}
