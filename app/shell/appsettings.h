// The application-level keys of the settings file (NELVA.conf of the
// organisation's folder), outside every camera group.
//
// `readAppSettings` and `writeAppSettings` work on a settings object the
// caller opened, so the main window reads once at construction and writes
// (through changeApplicationSettings) whenever the user confirms a change,
// and a test or fuzz target can read any file.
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
  // The "Calibration" entries with a value out of its bounds, key by key as
  // the file held them: shown set aside, never used to measure, written
  // back after the others.
  QList<QVariantMap> unusableCalibrations;
};

// The bounds of a usable calibration's resolution, in pixels per metre: a
// pixel of 1000 km to one of a picometre.
constexpr double kLeastResolution = 1e-6;
constexpr double kGreatestResolution = 1e12;

// Why the keys of a stored calibration entry cannot be used: the first key
// out of its bounds as "<key>=<value>" (the resolution a finite number
// within the bounds above, the unit one of eUnit); empty when they can,
// and then the calibration is in `usable`, the entry's other keys with it.
QString calibrationFault(const QVariantMap& keys, Calibration* usable = nullptr);

// The number of shape kinds with a stored default pen.
constexpr int kStoredShapeDefaults = 25;

// The language code for a locale: its language file's code, "en" for a
// language without one.
QString languageForLocale(const QLocale& locale);

// Reads the application keys; the locale names the language on a first
// start.  Every calibration entry is read whatever it is named ("0",
// "abc", "2147483648", "x%2Fy"): numbered ones in their order, then the
// others by name, each with every key it holds; "CalibrationIndex" names
// the entry of that number, so the chosen calibration stays chosen
// wherever it comes in the list (none when it was set aside).  Written
// back, the usable ones are numbered from 1 in that order with their
// other keys, the set-aside ones after them.
AppSettings readAppSettings(QSettings& file, const QLocale& locale);
// Writes them; `calibrationIndex` is the tool bar's selection at the time.
void writeAppSettings(QSettings& file, const AppSettings& settings);

#endif  // NELVA_SHELL_APPSETTINGS_H
