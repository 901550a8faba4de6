// The application-level keys of the settings file (NELVA.conf of the
// organisation's folder), outside every camera group.
//
// `readAppSettings` and `writeAppSettings` work on a settings object the
// caller opened, so the main window reads once at construction and writes
// once at an accepted close, and a test or fuzz target can read any file.
// Reading never fails: an absent key gives its default, a value out of its
// range is brought into it, and a damaged array gives what it holds of use
// (always 25 shape defaults and one column state per measurement column).
#ifndef NELVA_SHELL_APPSETTINGS_H
#define NELVA_SHELL_APPSETTINGS_H

#include <QList>
#include <QString>
#include <QVariantMap>

#include "camera/vxcameratypes.h"
#include "measure/vxshapetypes.h"
#include "shell/vxsavepanel.h"

class QLocale;
class QSettings;

struct AppSettings {
  QString defaultWorkDir;
  QString defaultImgFmt;
  int triggerShowMode = 0;
  int calibrationIndex = 1;
  bool withLayer = true;
  int panelWidth = 320;
  SSParam saveParam;
  IOParam ioParam = {};
  QString language;
  QList<bool> measureStates;                // one per measurement column
  QList<tagShapeProperty> shapeProperties;  // kinds 0 to 24
  QList<Calibration> calibrations;
  // The "Calibration" entries without a usable resolution, key by key as
  // the file held them: not offered, written back after the others.
  QList<QVariantMap> unusableCalibrations;
};

// The number of shape kinds with a stored default pen.
constexpr int kStoredShapeDefaults = 25;

// The language code for a locale: its language file's code, "en" for a
// language without one.
QString languageForLocale(const QLocale& locale);

// Reads the application keys; the locale names the language on a first
// start.
AppSettings readAppSettings(QSettings& file, const QLocale& locale);
// Writes them; `calibrationIndex` is the tool bar's selection at the time.
void writeAppSettings(QSettings& file, const AppSettings& settings);

#endif  // NELVA_SHELL_APPSETTINGS_H
