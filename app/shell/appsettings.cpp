// The application-level keys of the settings file: defaults, ranges and
// arrays.
#include "shell/appsettings.h"

#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QVector>
#include <algorithm>

#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxutils.h"

namespace {

// The trigger I/O keys, in file order, and the field of each.
struct IoKey {
  const char* key;
  int IOParam::*field;
};

const IoKey kIoKeys[] = {
    {"DebouncerTime_ISO", &IOParam::debouncerTimeIso},
    {"DebouncerTime_G0", &IOParam::debouncerTimeG0},
    {"TriggerDelay", &IOParam::triggerDelay},
    {"StrobeDelayTime", &IOParam::strobeDelayTime},
    {"StrobeDuration", &IOParam::strobeDuration},
    {"CounterValue", &IOParam::counterValue},
    {"UserValue", &IOParam::userValue},
};

// The keys of a calibration entry for itself.
const char* const kCalibrationKeys[] = {"Magnification", "Resolution", "Unit"};

bool isCalibrationKey(const QString& name) {
  return std::any_of(std::begin(kCalibrationKeys), std::end(kCalibrationKeys),
                     [&name](const char* key) { return name == QLatin1String(key); });
}

// The keys of the calibration array's entries that Qt can read, without
// the array's name.  Listed from the whole file: Qt reads a section of
// the file only once a key is asked for in it, and lists the keys of a
// group only from the sections named like the group, not from
// "[Calibration\\9]".  A key that names an empty group, as an escaped "/"
// beside a "\\" or a doubled "\\" makes ("5%2F\\Resolution"), is listed as
// it stands, but every access drops the empty group, so its value reads as
// another key's or as none: such keys are left in the file as they stand,
// neither read nor removed, and so are the array's keys outside every
// entry but its "size".
QStringList calibrationEntryKeys(QSettings& file) {
  const QString prefix = QStringLiteral("Calibration/");
  QStringList keys;
  for (const QString& key : file.allKeys()) {
    if (!key.startsWith(prefix)) continue;
    const QString inArray = key.mid(prefix.size());
    const int slash = inArray.indexOf(QLatin1Char('/'));
    if (slash > 0 && !inArray.endsWith(QLatin1Char('/')) && !inArray.contains(QLatin1String("//")))
      keys << inArray;
  }
  return keys;
}

// The entries of the calibration array as the file holds them, whatever
// its "size" says (a damaged or hand-edited size neither costs anything
// nor hides an entry) and whatever they are named: numbered ones first,
// in their order, then the others by name; each with its keys.  An entry
// is the group that holds a calibration key itself ("x%2Fy\\Resolution" is
// one of the group "x/y"); any other key belongs to the deepest entry
// above it ("5\\Note" to the entry "5"), or when there is none, to the
// entry of its first group, which then holds no calibration key.  One
// pass over the array's keys: a file of many entries costs no more than
// reading it.
struct StoredEntry {
  QString group;
  bool numbered = false;
  qlonglong number = 0;
  QVariantMap keys;
};

QList<StoredEntry> storedCalibrations(QSettings& file) {
  const QStringList keys = calibrationEntryKeys(file);
  file.beginGroup(QStringLiteral("Calibration"));
  // The entries' groups, and how deep they lie (their separators), so that
  // a key deep in groups is looked up at the depths of entries only.
  QSet<QString> entryGroups;
  QSet<int> entryDepths;
  for (const QString& key : keys) {
    const int slash = key.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0 || !isCalibrationKey(key.mid(slash + 1))) continue;
    entryGroups.insert(key.left(slash));
    entryDepths.insert(key.leftRef(slash).count(QLatin1Char('/')));
  }
  QMap<QString, QVariantMap> groups;
  QVector<int> slashes;
  for (const QString& key : keys) {
    slashes.clear();
    for (int at = 0; (at = key.indexOf(QLatin1Char('/'), at)) >= 0; ++at) slashes << at;
    int end = slashes.first();
    for (int depth = slashes.size() - 1; depth >= 0; --depth) {
      if (entryDepths.contains(depth) && entryGroups.contains(key.left(slashes.at(depth)))) {
        end = slashes.at(depth);
        break;
      }
    }
    groups[key.left(end)].insert(key.mid(end + 1), file.value(key));
  }
  file.endGroup();
  QList<StoredEntry> entries;
  for (auto group = groups.begin(); group != groups.end(); ++group) {
    StoredEntry entry;
    entry.group = group.key();
    entry.number = entry.group.toLongLong(&entry.numbered);
    entry.keys = group.value();
    entries << entry;
  }
  std::sort(entries.begin(), entries.end(), [](const StoredEntry& a, const StoredEntry& b) {
    if (a.numbered != b.numbered) return a.numbered;
    if (a.numbered && a.number != b.number) return a.number < b.number;
    return a.group < b.group;
  });
  return entries;
}

// The colour of a stored value.  Qt stores a colour with its kind first and
// takes any byte there back; a damaged file may so give a kind outside
// Qt's list, which even a copy of the colour then reads.  The kind is
// looked at in the value's bytes before the colour is taken, and an
// unknown one reads as no colour.
QColor storedColor(const QVariant& value) {
  if (value.userType() == QMetaType::QColor) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_0);
    out << value;
    // The variant's type (4 bytes) and null flag (1), then the kind.
    constexpr int kKindAt = 5;
    const int kind = bytes.size() > kKindAt ? qint8(bytes.at(kKindAt)) : -1;
    if (kind < QColor::Invalid || kind > QColor::ExtendedRgb) return QColor();
  }
  return value.value<QColor>();
}

}  // namespace

QString calibrationFault(const QVariantMap& keys, Calibration* usable) {
  const auto fault = [&keys](const char* key) {
    return QStringLiteral("%1=%2").arg(QLatin1String(key), keys.value(key).toString());
  };
  bool ok = false;
  const double resolution = keys.value(QStringLiteral("Resolution")).toDouble(&ok);
  // Written as !(in bounds): a NaN is out of them too.
  if (!ok || !(resolution >= kLeastResolution && resolution <= kGreatestResolution))
    return fault("Resolution");
  // No unit is a calibration in pixels, as it always was read.
  int unit = eUnitPixel;
  if (keys.contains(QStringLiteral("Unit"))) {
    unit = keys.value(QStringLiteral("Unit")).toInt(&ok);
    if (!ok || unit < eUnitPixel || unit > eUnitInch) return fault("Unit");
  }
  if (usable) {
    usable->magnification = keys.value(QStringLiteral("Magnification")).toString();
    usable->resolution = resolution;
    usable->unit = unit;
    usable->otherKeys = keys;
    for (const char* key : kCalibrationKeys) usable->otherKeys.remove(QLatin1String(key));
  }
  return QString();
}

QString languageForLocale(const QLocale& locale) {
  switch (locale.language()) {
    case QLocale::Bulgarian: return QStringLiteral("bg");
    case QLocale::Catalan: return QStringLiteral("ca");
    case QLocale::Chinese: {
      const QLocale::Country country = locale.country();
      const bool traditional = country == QLocale::Taiwan || country == QLocale::HongKong ||
                               country == QLocale::Macau;
      return traditional ? QStringLiteral("hant") : QStringLiteral("hans");
    }
    case QLocale::French: return QStringLiteral("fr");
    case QLocale::German: return QStringLiteral("de");
    case QLocale::Indonesian: return QStringLiteral("id");
    case QLocale::Italian: return QStringLiteral("it");
    case QLocale::Japanese: return QStringLiteral("ja");
    case QLocale::Korean: return QStringLiteral("ko");
    case QLocale::Polish: return QStringLiteral("pl");
    case QLocale::Portuguese:
      return locale.country() == QLocale::Brazil ? QStringLiteral("ptbr") : QStringLiteral("pt");
    case QLocale::Russian: return QStringLiteral("ru");
    case QLocale::Spanish: return QStringLiteral("es");
    case QLocale::Thai: return QStringLiteral("th");
    case QLocale::Turkish: return QStringLiteral("tr");
    case QLocale::Ukrainian: return QStringLiteral("uk");
    default: return QStringLiteral("en");
  }
}

AppSettings readAppSettings(QSettings& file, const QLocale& locale) {
  AppSettings s;
  s.defaultWorkDir = file.value("DefaultWorkDir", QDir::homePath()).toString();
  s.defaultImgFmt = file.value("DefaultImgFmt", QStringLiteral("*.jpg")).toString();
  s.triggerShowMode = file.value("Trigger_ShowMode", 0).toInt();
  s.calibrationIndex = file.value("CalibrationIndex", 1).toInt();
  s.withLayer = file.value("MeasureWithLayer", true).toBool();
  s.panelWidth = std::clamp(file.value("PanelWidth", DpiScale(320)).toInt(), DpiScale(320),
                            DpiScale(640));

  SSParam& p = s.saveParam;
  p.imagePath = file.value("SavePath_Image",
                           QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
                    .toString();
  p.imageSubPath = file.value("SaveSubPath_Image", 0).toInt();
  p.imagePrefix = file.value("SavePrefix_Image", QString()).toString();
  p.imageRules = file.value("SaveRules_Image", 4).toInt();
  p.imageType = file.value("SaveType_Image", 0).toInt();
  p.videoPath = file.value("SavePath_Video",
                           QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
                    .toString();
  p.videoSubPath = file.value("SaveSubPath_Video", 0).toInt();
  p.videoPrefix = file.value("SavePrefix_Video", QString()).toString();
  p.videoRules = file.value("SaveRules_Video", 4).toInt();
  p.videoType = file.value("SaveType_Video", 0).toInt();

  for (const IoKey& io : kIoKeys) s.ioParam.*io.field = file.value(io.key, 0).toInt();

  // The code names a file beside the program: only a code of the language
  // table is taken, anything else reads as English.
  s.language = file.value("SettingLang", QString()).toString();
  if (s.language.isEmpty())
    s.language = languageForLocale(locale);
  else if (!MapLoader::isLanguageCode(s.language))
    s.language = QStringLiteral("en");

  for (const QString& name : getInfoList(false))
    s.measureStates << file.value(QStringLiteral("MeasureState_") + name, true).toBool();

  // Pens as the property editor offers them: width 0 to 8, one of the five
  // styles; a value that is no colour gives the kind's own.
  file.beginReadArray("Default_Property");
  for (int i = 0; i < kStoredShapeDefaults; ++i) {
    file.setArrayIndex(i);
    tagShapeProperty property;
    property.type = i;
    const QColor color = storedColor(file.value("DefaultColor", getDefColor(eShapeType(i))));
    property.color = color.isValid() ? color : getDefColor(eShapeType(i));
    property.width = std::clamp(file.value("DefaultWidth", 0).toInt(), 0, 8);
    const int style = file.value("DefaultStyle", 0).toInt();
    property.style = style >= ePenSolid && style <= ePenDashDotDot ? ePenStyle(style) : ePenSolid;
    s.shapeProperties << property;
  }
  file.endArray();

  // A calibration out of its bounds would scale every length by nonsense
  // (or by nothing): it is not offered, but its keys are kept as they
  // stand and written back after the others, so a slip of the hand loses
  // nothing.
  const qlonglong chosen = s.calibrationIndex;
  int chosenPosition = -1;
  for (const StoredEntry& entry : storedCalibrations(file)) {
    Calibration c;
    const bool usable = calibrationFault(entry.keys, &c).isEmpty();
    if (entry.numbered && entry.number == chosen && chosenPosition < 0)
      chosenPosition = usable ? s.calibrations.size() + 1 : 0;
    if (usable)
      s.calibrations << c;
    else
      s.unusableCalibrations << entry.keys;
  }
  // No entry of that number: a position, which the tool bar brings into
  // its list.
  if (chosenPosition >= 0) s.calibrationIndex = chosenPosition;
  return s;
}

void writeAppSettings(QSettings& file, const AppSettings& s) {
  file.setValue("DefaultWorkDir", s.defaultWorkDir);
  file.setValue("DefaultImgFmt", s.defaultImgFmt);
  file.setValue("Trigger_ShowMode", s.triggerShowMode);
  file.setValue("CalibrationIndex", s.calibrationIndex);
  file.setValue("MeasureWithLayer", s.withLayer);
  file.setValue("PanelWidth", s.panelWidth);

  const SSParam& p = s.saveParam;
  file.setValue("SavePath_Image", p.imagePath);
  file.setValue("SaveSubPath_Image", p.imageSubPath);
  file.setValue("SavePrefix_Image", p.imagePrefix);
  file.setValue("SaveRules_Image", p.imageRules);
  file.setValue("SaveType_Image", p.imageType);
  file.setValue("SavePath_Video", p.videoPath);
  file.setValue("SaveSubPath_Video", p.videoSubPath);
  file.setValue("SavePrefix_Video", p.videoPrefix);
  file.setValue("SaveRules_Video", p.videoRules);
  file.setValue("SaveType_Video", p.videoType);

  for (const IoKey& io : kIoKeys) file.setValue(io.key, s.ioParam.*io.field);

  file.setValue("SettingLang", s.language);

  const QStringList names = getInfoList(false);
  if (!s.measureStates.isEmpty() && s.measureStates.size() == names.size()) {
    for (int i = 0; i < names.size(); ++i)
      file.setValue(QStringLiteral("MeasureState_") + names.at(i), s.measureStates.at(i));
  }

  file.beginWriteArray("Default_Property");
  file.remove(QString());
  for (int i = 0; i < s.shapeProperties.size(); ++i) {
    file.setArrayIndex(i);
    const tagShapeProperty& property = s.shapeProperties.at(i);
    file.setValue("DefaultColor", property.color);
    file.setValue("DefaultWidth", property.width);
    file.setValue("DefaultStyle", int(property.style));
  }
  file.endArray();

  // The keys Qt cannot read stay as they stand (calibrationEntryKeys); the
  // array's writing replaces its size.
  const QStringList stored = calibrationEntryKeys(file);
  file.beginGroup(QStringLiteral("Calibration"));
  for (const QString& key : stored) file.remove(key);
  file.endGroup();
  file.beginWriteArray("Calibration");
  for (int i = 0; i < s.calibrations.size(); ++i) {
    file.setArrayIndex(i);
    const Calibration& c = s.calibrations.at(i);
    for (auto key = c.otherKeys.begin(); key != c.otherKeys.end(); ++key)
      file.setValue(key.key(), key.value());
    file.setValue("Magnification", c.magnification);
    file.setValue("Resolution", c.resolution);
    file.setValue("Unit", c.unit);
  }
  for (int i = 0; i < s.unusableCalibrations.size(); ++i) {
    file.setArrayIndex(s.calibrations.size() + i);
    const QVariantMap& keys = s.unusableCalibrations.at(i);
    for (auto key = keys.begin(); key != keys.end(); ++key) file.setValue(key.key(), key.value());
  }
  file.endArray();
}
