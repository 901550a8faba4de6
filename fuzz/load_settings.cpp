// Fuzz target: a settings file (NELVA.conf) read for its application keys.
// Whatever the file holds, reading ends quickly and gives 25 shape defaults
// with widths and styles in their ranges, one state per measurement column
// and only calibrations with a usable resolution.

#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shell/appsettings.h"
#include "shell/vxutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("NELVA.conf"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  QSettings file(path, QSettings::IniFormat);
  const AppSettings s = readAppSettings(file, QLocale::c());
  if (s.shapeProperties.size() != kStoredShapeDefaults) abort();
  if (s.measureStates.size() != getInfoList(false).size()) abort();
  for (const tagShapeProperty& p : s.shapeProperties)
    if (p.width < 0 || p.width > 8 || p.style < 0 || p.style > 4 || !p.color.isValid()) abort();
  for (const Calibration& c : s.calibrations)
    if (!std::isfinite(c.resolution) || c.resolution <= 0) abort();
  if (s.panelWidth < 320 || s.panelWidth > 640 || s.language.isEmpty()) abort();
  return 0;
}
