// Which files the application's settings are read from, and when none of
// them can be.
#include "shell/settingsfile.h"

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

#include "shell/main.h"
#include "shell/regularfile.h"

namespace {

// Says once a run why a file was not read.
void reportOnce(const QString& path, const char* consequence) {
  static QSet<QString> reported;
  if (reported.contains(path)) return;
  reported.insert(path);
  qWarning().noquote()
      << QStringLiteral("%1: not a regular file; %2").arg(path, QString::fromLatin1(consequence));
}

// The settings of a run that may not use the user's file.
QString privateFile() {
  static QTemporaryDir folder;
  return folder.filePath(QString::fromUtf8(get__CFG_NAME()) + QStringLiteral(".conf"));
}

// How long a write waits for another writer of the file (a second nelva
// syncing its settings) before it gives up.
constexpr int kLockWaitMs = 10000;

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
  const QString organisation = QString::fromUtf8(get__APP_ORG_NAME());
  const QString application = QString::fromUtf8(get__CFG_NAME());
  const QString appFile =
      QLatin1Char('/') + organisation + QLatin1Char('/') + application + QStringLiteral(".conf");
  const QString orgFile = QLatin1Char('/') + organisation + QStringLiteral(".conf");
  // The folders as Qt finds them: the user's first, then the system's.
  QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
  const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  folders.removeAll(user);

  const QString userFile = user + appFile;
  for (const QString& path : {userFile, userFile + QStringLiteral(".lock")}) {
    if (isRegularFileOrAbsent(path)) continue;
    reportOnce(path, "this run's settings are neither read from it nor kept");
    return std::make_unique<QSettings>(privateFile(), QSettings::IniFormat);
  }
  QStringList fallbacks{user + orgFile};
  for (const QString& folder : qAsConst(folders)) fallbacks << folder + appFile << folder + orgFile;
  for (const QString& path : qAsConst(fallbacks)) {
    if (isRegularFileOrAbsent(path)) continue;
    reportOnce(path, "left out of the settings");
    return std::make_unique<QSettings>(userFile, QSettings::IniFormat);
  }
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation,
                                     application);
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
