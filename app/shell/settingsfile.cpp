// Which files the application's settings are read from, and when none of
// them can be.
#include "shell/settingsfile.h"

#include <QDebug>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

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
