// The application-level keys of the settings file: first-start defaults,
// the locale rule, ranges, damaged values and arrays written over longer
// ones.
#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>
#include <climits>
#include <limits>

#include "nelva_test.h"
#include "shell/appsettings.h"
#include "shell/vxutils.h"

namespace {

// A settings file of its own in the test's temporary folder.
class SettingsFile {
 public:
  // The file does not exist until something is stored under this path, so a read() on a new object
  // sees an empty settings file, as on a first start.
  SettingsFile() : path_(folder_.filePath(QStringLiteral("NELVA.conf"))) {}
  // Returned by value without a copy, since QSettings cannot be copied. In a chain such as
  // open().setValue(...) the temporary is destroyed at the end of the statement, and its
  // destructor saves the change.
  QSettings open() const { return QSettings(path_, QSettings::IniFormat); }
  // The locale is fixed to US English so that the language found in a file without "SettingLang"
  // is "en" on whatever machine the test runs.
  AppSettings read() const {
    QSettings file(path_, QSettings::IniFormat);
    return readAppSettings(file, QLocale(QLocale::English, QLocale::UnitedStates));
  }
  // The local QSettings is destroyed on return and saves then, so bytes() called afterwards finds
  // the new content on the disk.
  void write(const AppSettings& s) const {
    QSettings file(path_, QSettings::IniFormat);
    writeAppSettings(file, s);
  }
  // The raw text of the file, for checks that a value read through QSettings could not make, such
  // as the exact spelling of a line. A file that cannot be opened gives an empty array.
  QByteArray bytes() const {
    QFile file(path_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

 private:
  // Must stay declared before path_: members are initialised in the order of declaration, and
  // path_ is built from this folder. The folder and the file in it are removed when the object
  // goes.
  QTemporaryDir folder_;
  QString path_;
};

// Sets just the three values the tests compare; the other members of Calibration keep what its own
// initialisation gives them.
Calibration calibration(const char* name, double resolution, int unit) {
  Calibration c;
  c.magnification = QString::fromLatin1(name);
  c.resolution = resolution;
  c.unit = unit;
  return c;
}

}  // namespace

// Each test makes its own SettingsFile, so no test and no data row sees what another one stored.
// Most follow the same path: put raw keys into the file through QSettings or as bytes, read them
// as AppSettings, and often write that back and read it again to show that nothing is lost or
// moved on the way.
class TestAppSettings : public QObject {
  Q_OBJECT

 private slots:
  // Reads a file that does not exist yet, so each value here comes from the reader and none from
  // storage.
  void aFirstStartGivesTheDefaults() {
    SettingsFile file;
    const AppSettings s = file.read();
    QCOMPARE(s.defaultWorkDir, QDir::homePath());
    QCOMPARE(s.defaultImgFmt, QStringLiteral("*.jpg"));
    QCOMPARE(s.triggerShowMode, 0);
    // The index counts from 1 and has this default even though the list of calibrations is still
    // empty; 0 would mean that none is chosen.
    QCOMPARE(s.calibrationIndex, 1);
    QCOMPARE(s.withLayer, true);
    QCOMPARE(s.panelWidth, 320);
    QCOMPARE(s.saveParam.imagePath,
             QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QCOMPARE(s.saveParam.videoPath,
             QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    QCOMPARE(s.saveParam.imageRules, 4);
    QCOMPARE(s.saveParam.videoRules, 4);
    QCOMPARE(s.language, QStringLiteral("en"));
    QCOMPARE(s.measureStates.size(), 19);
    QVERIFY(!s.measureStates.contains(false));
    // One entry for each shape type, with type i at position i. The reader gives all 25 without
    // any being stored, so code may index the list by type.
    QCOMPARE(s.shapeProperties.size(), 25);
    for (int i = 0; i < 25; ++i) {
      const tagShapeProperty& p = s.shapeProperties.at(i);
      QCOMPARE(p.type, i);
      // The default colour depends on the shape type, unlike the width and the style, which are 0
      // for all of them.
      QCOMPARE(p.color, getDefColor(eShapeType(i)));
      QCOMPARE(p.width, 0);
      QCOMPARE(int(p.style), 0);
      QVERIFY(p.name.isEmpty());
    }
    QVERIFY(s.calibrations.isEmpty());
  }

  // Chinese and Portuguese are split by country, the other rows go by the language alone. Dutch
  // stands for a language without a translation and falls back to English.
  void theLanguageOfALocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("code");
    QTest::newRow("German") << "de_DE" << "de";
    QTest::newRow("Chinese, Hong Kong") << "zh_HK" << "hant";
    QTest::newRow("Chinese, Taiwan") << "zh_TW" << "hant";
    QTest::newRow("Chinese, Macau") << "zh_MO" << "hant";
    QTest::newRow("Chinese, China") << "zh_CN" << "hans";
    QTest::newRow("Portuguese, Brazil") << "pt_BR" << "ptbr";
    QTest::newRow("Portuguese, Portugal") << "pt_PT" << "pt";
    QTest::newRow("Dutch") << "nl_NL" << "en";
    QTest::newRow("Ukrainian") << "uk_UA" << "uk";
    QTest::newRow("English") << "en_GB" << "en";
  }
  void theLanguageOfALocale() {
    QFETCH(QString, locale);
    QFETCH(QString, code);
    QCOMPARE(languageForLocale(QLocale(locale)), code);
    // On a first start the locale names the language.
    SettingsFile file;
    // An empty file opened directly rather than through read(), because read() would pass its
    // fixed US English locale instead of the row's.
    QSettings settings = file.open();
    QCOMPARE(readAppSettings(settings, QLocale(locale)).language, code);
  }

  // The stored text must equal a shipped code as a whole, case included: "de.xml" is not cut down
  // to "de", and "DE" is not lowered to it. This keeps a path or a file name in the settings from
  // being used as a language code.
  void onlyTheCodeOfAShippedLanguageIsTaken_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("read");
    QTest::newRow("shipped") << "de" << "de";
    QTest::newRow("shipped, two letters more") << "ptbr" << "ptbr";
    QTest::newRow("unknown") << "xx" << "en";
    QTest::newRow("another case") << "DE" << "en";
    QTest::newRow("a path") << "../../../../etc/passwd" << "en";
    QTest::newRow("a file name") << "de.xml" << "en";
  }
  void onlyTheCodeOfAShippedLanguageIsTaken() {
    QFETCH(QString, stored);
    QFETCH(QString, read);
    SettingsFile file;
    // The temporary is gone before the next line, so the value is saved when read() opens the file
    // again.
    file.open().setValue("SettingLang", stored);
    QCOMPARE(file.read().language, read);
  }

  // The range is 320 to 640. A value outside goes to the nearer bound, so 900 gives 640 and not
  // the default 320.
  void thePanelWidthIsBroughtIntoItsRange_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("read");
    QTest::newRow("below") << 100 << 320;
    QTest::newRow("above") << 900 << 640;
    QTest::newRow("inside") << 455 << 455;
  }
  void thePanelWidthIsBroughtIntoItsRange() {
    QFETCH(int, stored);
    QFETCH(int, read);
    SettingsFile file;
    file.open().setValue("PanelWidth", stored);
    QCOMPARE(file.read().panelWidth, read);
  }

  void everythingWrittenReadsBack() {
    SettingsFile file;
    // Starts from the defaults and not from an empty AppSettings, so that measureStates has its 19
    // and shapeProperties its 25 entries and the indexed changes below are within the lists.
    AppSettings s = file.read();
    s.defaultWorkDir = QStringLiteral("/data/slides");
    s.defaultImgFmt = QStringLiteral("*.tif");
    s.triggerShowMode = 2;
    s.calibrationIndex = 2;
    s.withLayer = false;
    s.panelWidth = 700;  // written as it is
    s.saveParam.imagePrefix = QStringLiteral("cam_");
    s.saveParam.videoType = 1;
    s.ioParam.triggerDelay = 15;
    s.ioParam.userValue = 7;
    s.language = QStringLiteral("fr");
    s.measureStates[3] = false;
    s.shapeProperties[4].color = QColor(1, 2, 3);
    s.shapeProperties[4].width = 5;
    s.shapeProperties[4].style = ePenDashDot;
    s.calibrations = {calibration("10X", 1.5e6, 2), calibration("40X", 6e6, 3)};
    file.write(s);
    // The raw key still holds 700: the writer stores the width unchanged, and bringing it into
    // range is left to the reader, which gives 640 below.
    QCOMPARE(file.open().value("PanelWidth").toInt(), 700);

    const AppSettings back = file.read();
    QCOMPARE(back.defaultWorkDir, s.defaultWorkDir);
    QCOMPARE(back.defaultImgFmt, s.defaultImgFmt);
    QCOMPARE(back.triggerShowMode, 2);
    // Two calibrations were written as entries 1 and 2, so the index 2 still names the second one.
    QCOMPARE(back.calibrationIndex, 2);
    QCOMPARE(back.withLayer, false);
    QCOMPARE(back.panelWidth, 640);
    QCOMPARE(back.saveParam.imagePrefix, QStringLiteral("cam_"));
    QCOMPARE(back.saveParam.videoType, 1);
    QCOMPARE(back.ioParam.triggerDelay, 15);
    QCOMPARE(back.ioParam.userValue, 7);
    QCOMPARE(back.language, QStringLiteral("fr"));
    QCOMPARE(back.measureStates, s.measureStates);
    QCOMPARE(back.shapeProperties[4].color, QColor(1, 2, 3));
    QCOMPARE(back.shapeProperties[4].width, 5);
    QCOMPARE(int(back.shapeProperties[4].style), int(ePenDashDot));
    QCOMPARE(back.calibrations.size(), 2);
    QCOMPARE(back.calibrations[1].magnification, QStringLiteral("40X"));
    QCOMPARE(back.calibrations[1].resolution, 6e6);
    QCOMPARE(back.calibrations[1].unit, 3);
  }

  // QSettings does not delete old entries when a shorter array is written over a longer one, so
  // the writer has to. Here five calibrations are replaced by two, and the groups 3, 4 and 5 must
  // be gone.
  void aShorterArrayLeavesNoEntriesOfTheLongerOne() {
    SettingsFile file;
    AppSettings s = file.read();
    for (int i = 0; i < 5; ++i) s.calibrations << calibration("c", 1000.0 * (i + 1), 1);
    file.write(s);
    s.calibrations = s.calibrations.mid(0, 2);
    file.write(s);
    QSettings settings = file.open();
    QCOMPARE(settings.value("Calibration/size").toInt(), 2);
    QCOMPARE(settings.value("Default_Property/size").toInt(), 25);
    for (int i = 3; i <= 5; ++i)
      QVERIFY2(!settings.contains(QStringLiteral("Calibration/%1/Resolution").arg(i)),
               qPrintable(QString::number(i)));
    // The reader does not trust the size key and takes entries beyond it, so a leftover entry
    // would come back here as a third calibration.
    QCOMPARE(file.read().calibrations.size(), 2);
  }

  // A list of 2 states where 19 are expected cannot be matched to the columns, so the writer
  // leaves the stored states alone: the false put in beforehand is still there, and the next read
  // gives 19 states again.
  void columnStatesOfTheWrongCountAreNotWritten() {
    SettingsFile file;
    file.open().setValue("MeasureState_Lock", false);
    AppSettings s = file.read();
    s.measureStates = {true, true};
    file.write(s);
    QCOMPARE(file.open().value("MeasureState_Lock").toBool(), false);
    QCOMPARE(file.read().measureStates.size(), 19);
  }

  // Width runs from 0 to 8 and style from 0 to 4, but they are handled differently: a width beyond
  // its range goes to the nearer bound (900 gives 8), while a style beyond its range goes back to
  // 0 (5 gives 0, not 4). A colour may be stored as a QColor or as text such as "#102030"; what
  // gives no colour is replaced by the shape's own.
  void penValuesOutsideTheEditorsRange_data() {
    QTest::addColumn<QVariant>("width");
    QTest::addColumn<QVariant>("style");
    QTest::addColumn<QVariant>("color");
    QTest::addColumn<int>("readWidth");
    QTest::addColumn<int>("readStyle");
    QTest::addColumn<QColor>("readColor");
    // Type 1, because the rows are stored in group 2: the groups in the file count from 1, the
    // types from 0.
    const QColor own = getDefColor(eShapeType(1));
    QTest::newRow("in range") << QVariant(8) << QVariant(4) << QVariant(QColor(9, 8, 7)) << 8 << 4
                              << QColor(9, 8, 7);
    QTest::newRow("negative") << QVariant(-3) << QVariant(-1) << QVariant("#102030") << 0 << 0
                              << QColor(16, 32, 48);
    QTest::newRow("too large") << QVariant(900) << QVariant(5) << QVariant("no colour") << 8 << 0
                               << own;
    QTest::newRow("text") << QVariant("wide") << QVariant("dash") << QVariant(17) << 0 << 0 << own;
  }
  void penValuesOutsideTheEditorsRange() {
    QFETCH(QVariant, width);
    QFETCH(QVariant, style);
    QFETCH(QVariant, color);
    QFETCH(int, readWidth);
    QFETCH(int, readStyle);
    QFETCH(QColor, readColor);
    SettingsFile file;
    {
      QSettings settings = file.open();
      // Only this one of the 25 groups gets any keys, although the size says 25; the reader fills
      // in the rest.
      settings.setValue("Default_Property/2/DefaultWidth", width);
      settings.setValue("Default_Property/2/DefaultStyle", style);
      settings.setValue("Default_Property/2/DefaultColor", color);
      settings.setValue("Default_Property/size", 25);
    }
    const AppSettings s = file.read();
    QCOMPARE(s.shapeProperties.size(), 25);
    QCOMPARE(s.shapeProperties[1].width, readWidth);
    QCOMPARE(int(s.shapeProperties[1].style), readStyle);
    // Group 2 of the file is position 1 of the list.
    QCOMPARE(s.shapeProperties[1].color, readColor);
  }

  // A stored colour of a kind Qt does not know (a damaged byte) reads as
  // the kind's own colour; nothing reads the unknown kind.
  void aColourOfAnUnknownKindGivesTheOwnColour() {
    SettingsFile file;
    {
      // Written as bytes because setValue can store only what Qt is able to write itself. The
      // block closes the file, so the text is on the disk before it is read.
      QFile out(file.open().fileName());
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write("[Default_Property]\n"
                "2\\DefaultColor=@Variant(\\0\\0\\0\\x43\\n1\\xff\\xff\\xff\\xff0\\0\\\\0\\0\\0\\0)\n"
                "3\\DefaultColor=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n"
                "size=25\n");
    }
    const AppSettings s = file.read();
    QCOMPARE(s.shapeProperties[1].color, getDefColor(eShapeType(1)));
    // The entry next to the damaged one keeps its stored blue, so one unreadable value does not
    // cost the rest of the section.
    QCOMPARE(s.shapeProperties[2].color, QColor(Qt::blue));
  }

  void calibrationsWithoutAUsableResolutionAreDropped() {
    SettingsFile file;
    {
      QSettings settings = file.open();
      // Five values that are not a positive finite number, then one that is; only the last entry,
      // "m5", may end up in the list.
      const QVariant resolutions[] = {QVariant(std::numeric_limits<double>::quiet_NaN()),
                                      QVariant(std::numeric_limits<double>::infinity()),
                                      QVariant(-5.0),
                                      QVariant(0.0),
                                      QVariant("abc"),
                                      QVariant(2500.0)};
      // setArrayIndex counts from 0 but the groups in the file from 1, so "m0" is stored in group
      // 1 and "m5" in group 6.
      settings.beginWriteArray("Calibration");
      for (int i = 0; i < 6; ++i) {
        settings.setArrayIndex(i);
        settings.setValue("Magnification", QStringLiteral("m%1").arg(i));
        settings.setValue("Resolution", resolutions[i]);
      }
      settings.endArray();
    }
    AppSettings s = file.read();
    QCOMPARE(s.calibrations.size(), 1);
    QCOMPARE(s.calibrations[0].magnification, QStringLiteral("m5"));
    QCOMPARE(s.calibrations[0].resolution, 2500.0);
    // Written back, the unusable ones keep their text, after the others.
    s.calibrations << calibration("new", 800.0, 1);
    file.write(s);
    const QByteArray bytes = file.bytes();
    QSettings settings = file.open();
    // Two usable entries, "m5" and "new", and the five set aside. The size covers both kinds.
    QCOMPARE(settings.value("Calibration/size").toInt(), 7);
    QCOMPARE(settings.value("Calibration/2/Magnification").toString(), QStringLiteral("new"));
    // The set-aside entries follow the two usable ones in their old order: "m0" becomes entry 3
    // and "m4" entry 7.
    for (int i = 0; i < 5; ++i) {
      const QString entry = QStringLiteral("Calibration/%1/").arg(i + 3);
      QCOMPARE(settings.value(entry + "Magnification").toString(), QStringLiteral("m%1").arg(i));
    }
    // The text is looked up in the file itself, to show that the value was kept as it was and not
    // turned into a number such as 0.
    QVERIFY(bytes.contains("Resolution=abc"));
    QCOMPARE(file.read().calibrations.size(), 2);
  }

  // The entries that exist decide, not the size key: each of these sizes would hide some or all of
  // the three calibrations from a reader that went by it.
  void aDamagedArraySizeLosesNoCalibration_data() {
    QTest::addColumn<QVariant>("size");
    QTest::newRow("negative") << QVariant(-5);
    QTest::newRow("zero") << QVariant(0);
    QTest::newRow("below the entries") << QVariant(1);
    QTest::newRow("no number") << QVariant("many");
  }
  void aDamagedArraySizeLosesNoCalibration() {
    QFETCH(QVariant, size);
    SettingsFile file;
    {
      QSettings settings = file.open();
      for (int i = 1; i <= 3; ++i) {
        // Stored as a number on purpose; it must read back as text, so the third one is "30".
        settings.setValue(QStringLiteral("Calibration/%1/Magnification").arg(i), i * 10);
        settings.setValue(QStringLiteral("Calibration/%1/Resolution").arg(i), 1000.0 * i);
      }
      settings.setValue("Calibration/size", size);
    }
    const AppSettings s = file.read();
    QCOMPARE(s.calibrations.size(), 3);
    QCOMPARE(s.calibrations[2].magnification, QStringLiteral("30"));
    // Writing puts the size right: whatever it was before, it is now the 3 entries that are there.
    file.write(s);
    QCOMPARE(file.open().value("Calibration/size").toInt(), 3);
    QCOMPARE(file.read().calibrations.size(), 3);
  }

  // The size is the greatest int, so a reader that counted up to it would run through two thousand
  // million empty entries. Only entries 1 and 3 exist, and the gap between them leaves no empty
  // place in the list: "40X" comes at position 1. The shape list keeps its fixed 25 whatever its
  // size key says.
  void anArraySizeAboveItsEntriesReadsOnlyThose() {
    SettingsFile file;
    {
      QSettings settings = file.open();
      settings.setValue("Calibration/1/Magnification", "10X");
      settings.setValue("Calibration/1/Resolution", 1500.0);
      settings.setValue("Calibration/3/Magnification", "40X");
      settings.setValue("Calibration/3/Resolution", 6000.0);
      settings.setValue("Calibration/size", 2147483647);
      settings.setValue("Default_Property/size", 2147483647);
    }
    const AppSettings s = file.read();
    QCOMPARE(s.calibrations.size(), 2);
    QCOMPARE(s.calibrations[1].magnification, QStringLiteral("40X"));
    QCOMPARE(s.shapeProperties.size(), 25);
  }

  // Each entry beside a usable one numbered 7: kept whatever its name,
  // used when its values are within their bounds, else set aside with the
  // key that is not; written back, every entry is there, numbered from 1.
  void storedCalibrationEntries_data() {
    // The first rows vary the group's name, with values that are in order: a name that is zero,
    // negative, beyond an int or no number at all does not make the entry unusable. The other rows
    // vary the values around their bounds, which are 1e-6 to 1e12 for the resolution and 0 to 6
    // for the unit.
    QTest::addColumn<QString>("group");
    QTest::addColumn<QVariant>("resolution");
    QTest::addColumn<QVariant>("unit");  // invalid: no Unit key
    QTest::addColumn<QString>("fault");  // empty: usable
    const QVariant none;
    QTest::newRow("index 0") << "0" << QVariant(5.0) << QVariant(2) << "";
    QTest::newRow("index abc") << "abc" << QVariant(5.0) << QVariant(2) << "";
    QTest::newRow("index 2147483648") << "2147483648" << QVariant(5.0) << QVariant(2) << "";
    QTest::newRow("index -1") << "-1" << QVariant(5.0) << QVariant(2) << "";
    // An entry without a unit is usable and counts in pixels, whereas one without a resolution,
    // further down, is set aside.
    QTest::newRow("no unit: pixels") << "1" << QVariant(5.0) << none << "";
    QTest::newRow("unit 0") << "1" << QVariant(5.0) << QVariant(0) << "";
    QTest::newRow("the greatest resolution") << "1" << QVariant(1e12) << QVariant(6) << "";
    QTest::newRow("the least resolution") << "1" << QVariant(1e-6) << QVariant(1) << "";
    QTest::newRow("resolution 1e+308") << "1" << QVariant(1e308) << QVariant(2)
                                       << "Resolution=1e+308";
    QTest::newRow("resolution 1e-9") << "1" << QVariant(1e-9) << QVariant(2) << "Resolution=1e-09";
    QTest::newRow("resolution inf") << "1" << QVariant(std::numeric_limits<double>::infinity())
                                    << QVariant(2) << "Resolution=inf";
    QTest::newRow("resolution nan") << "1" << QVariant(std::numeric_limits<double>::quiet_NaN())
                                    << QVariant(2) << "Resolution=nan";
    QTest::newRow("resolution 0") << "1" << QVariant(0.0) << QVariant(2) << "Resolution=0";
    QTest::newRow("no resolution") << "1" << none << QVariant(2) << "Resolution=";
    QTest::newRow("unit -2147483648") << "1" << QVariant(5.0) << QVariant(INT_MIN) << "Unit=-2147483648";
    QTest::newRow("unit 7") << "1" << QVariant(5.0) << QVariant(7) << "Unit=7";
    // One more than the greatest int, stored as text; it must be reported as written and not wrap
    // round to some other number.
    QTest::newRow("unit 2147483648") << "1" << QVariant(5.0) << QVariant("2147483648")
                                     << "Unit=2147483648";
    // Not rounded to unit 2 or 3: a unit must be a whole number.
    QTest::newRow("unit 2.5") << "1" << QVariant(5.0) << QVariant("2.5") << "Unit=2.5";
  }
  void storedCalibrationEntries() {
    QFETCH(QString, group);
    QFETCH(QVariant, resolution);
    QFETCH(QVariant, unit);
    QFETCH(QString, fault);
    SettingsFile file;
    {
      QSettings settings = file.open();
      settings.setValue("Calibration/7/Magnification", "fixed");
      settings.setValue("Calibration/7/Resolution", 1000.0);
      settings.setValue("Calibration/7/Unit", 1);
      const QString entry = QStringLiteral("Calibration/%1/").arg(group);
      settings.setValue(entry + "Magnification", "entry");
      // An invalid QVariant stands for a key that is absent, so nothing is stored for it; storing
      // it would create the key.
      if (resolution.isValid()) settings.setValue(entry + "Resolution", resolution);
      if (unit.isValid()) settings.setValue(entry + "Unit", unit);
    }
    // Numbered entries in their order, named ones after them.
    const bool entryFirst = fault.isEmpty() && group != QStringLiteral("abc") && group.toLongLong() < 7;
    AppSettings s = file.read();
    // Whatever the row, no entry disappears: it is in one list or the other.
    QCOMPARE(s.calibrations.size() + s.unusableCalibrations.size(), 2);
    if (fault.isEmpty()) {
      QCOMPARE(s.calibrations.size(), 2);
      const Calibration& c = s.calibrations.at(entryFirst ? 0 : 1);
      QCOMPARE(c.magnification, QStringLiteral("entry"));
      QCOMPARE(c.resolution, resolution.toDouble());
      QCOMPARE(c.unit, unit.isValid() ? unit.toInt() : int(eUnitPixel));
    } else {
      QCOMPARE(s.calibrations.size(), 1);
      QCOMPARE(calibrationFault(s.unusableCalibrations.at(0)), fault);
    }
    // What the reader lets through must also pass calibrationFault with the values as they were
    // read, so that the two agree on what is usable.
    for (const Calibration& c : s.calibrations) QVERIFY(calibrationFault({
        {"Magnification", c.magnification}, {"Resolution", c.resolution}, {"Unit", c.unit}})
                                                            .isEmpty());

    file.write(s);
    QSettings settings = file.open();
    settings.beginGroup("Calibration");
    // The old groups, 7 and the row's own, must be gone: anything left over would show up here as
    // a further group.
    QCOMPARE(settings.childGroups(), (QStringList{"1", "2"}));
    // Needed before the full key is read below, which would otherwise be looked up inside the
    // "Calibration" group.
    settings.endGroup();
    const AppSettings back = file.read();
    QCOMPARE(back.calibrations.size(), s.calibrations.size());
    QCOMPARE(back.unusableCalibrations.size(), s.unusableCalibrations.size());
    if (!fault.isEmpty()) QCOMPARE(calibrationFault(back.unusableCalibrations.at(0)), fault);
    // Entry 2 is the fixed one only if the row's entry came before it. In all other cases it is
    // the row's: later by number, later by name, or set aside and so written after the usable
    // ones.
    QCOMPARE(settings.value("Calibration/2/Magnification").toString(),
             QString::fromLatin1(entryFirst ? "fixed" : "entry"));
  }

  // An entry as a file written by hand or by another program holds it:
  // read with every key it holds, usable or set aside as its calibration
  // keys say, and written back (renumbered, after a usable "7") with the
  // same keys and values, read again the same way; an index Qt cannot
  // read a value of (an escaped "/" at its edge) stays in the file as it
  // stands, next to the others.
  void aStoredEntryKeepsItsKeys_data() {
    // The lines are put after the fixed entry 7 in the same section, unless they open a section of
    // their own. In an INI file Qt reads both a backslash and %2F in a key as the separator "/",
    // which is why an index with an escaped slash arrives as a group within a group.
    QTest::addColumn<QByteArray>("lines");   // of the [Calibration] section
    QTest::addColumn<QString>("fault");      // empty: usable
    QTest::addColumn<QVariantMap>("other");  // its keys besides the calibration's
    QTest::addColumn<QByteArray>("kept");    // a line the file keeps as it stands
    const QVariantMap none;
    QTest::newRow("a note")
        << QByteArray("5\\Magnification=5x\n5\\Resolution=500\n5\\Note=by hand\n") << ""
        << QVariantMap{{"Note", "by hand"}} << QByteArray();
    QTest::newRow("a note in a group of its own")
        << QByteArray("5\\Resolution=500\n5\\Notes\\by=me\n5\\Notes\\on=2024\n") << ""
        << QVariantMap{{"Notes/by", "me"}, {"Notes/on", "2024"}} << QByteArray();
    // The key arrives as "x/y/Resolution", and the whole of "x/y" must be taken as the index.
    // Taking "x" alone would leave the entry without a resolution of its own and set it aside.
    QTest::newRow("an index with an escaped slash")
        << QByteArray("x%2Fy\\Magnification=xy\nx%2Fy\\Resolution=500\nx%2Fy\\Unit=2\n") << ""
        << none << QByteArray();
    QTest::newRow("an index with an escaped slash and a note")
        << QByteArray("a%2Fb\\Resolution=500\na%2Fb\\Note=x\n") << ""
        << QVariantMap{{"Note", "x"}} << QByteArray();
    QTest::newRow("a section of its own")
        << QByteArray("[Calibration\\9]\nResolution=500\nNote=x\n") << ""
        << QVariantMap{{"Note", "x"}} << QByteArray();
    QTest::newRow("a section of its own with an escaped slash")
        << QByteArray("[Calibration%2F9]\nResolution=500\n") << "" << none << QByteArray();
    QTest::newRow("a set-aside entry with a note")
        << QByteArray("5\\Magnification=5x\n5\\Resolution=0\n5\\Note=later\n")
        << "Resolution=0" << QVariantMap{{"Note", "later"}} << QByteArray();
    QTest::newRow("a note in a group only")
        << QByteArray("5\\Notes\\by=me\n") << "Resolution=" << QVariantMap{{"Notes/by", "me"}}
        << QByteArray();
    // Two separators in a row leave an empty name between them, so this line is no usable entry,
    // and just 5 and 7 are counted. Qt writes the escaped slash back as a backslash, hence the
    // doubled one in the expected line.
    QTest::newRow("an escaped slash at an index's end")
        << QByteArray("5\\Resolution=500\n6%2F\\Resolution=600\n") << "" << none
        << QByteArray("6\\\\Resolution=600\n");
    QTest::newRow("an escaped slash at an index's start")
        << QByteArray("5\\Resolution=500\n%2F6\\Resolution=600\n") << "" << none
        << QByteArray("\\6\\Resolution=600\n");
    // The expected text begins with a line break so that it matches only a key at the start of a
    // line, and not a "Note" that has been moved into one of the numbered entries.
    QTest::newRow("a key of the array outside its entries")
        << QByteArray("5\\Resolution=500\nNote=about all\n") << "" << none
        << QByteArray("\nNote=about all\n");
    QTest::newRow("an empty key in the array")
        << QByteArray("5\\Resolution=500\n=empty\n") << "" << none << QByteArray("\n=empty\n");
    // The note does not belong to entry 5, although the line begins with 5, so that entry is
    // expected to have no other keys.
    QTest::newRow("an escaped slash beside a note")
        << QByteArray("5\\Resolution=500\n5%2F\\Note=x\n") << "" << none
        << QByteArray("5\\\\Note=x\n");
  }
  void aStoredEntryKeepsItsKeys() {
    QFETCH(QByteArray, lines);
    QFETCH(QString, fault);
    QFETCH(QVariantMap, other);
    QFETCH(QByteArray, kept);
    SettingsFile file;
    {
      QFile out(file.open().fileName());
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write("[Calibration]\n7\\Magnification=fixed\n7\\Resolution=1000\n" + lines);
    }
    // The first pass reads the file as written by hand, the second what write() made of it. The
    // same checks hold for both because renumbering keeps the order: 5 and 7 become 1 and 2.
    for (int pass = 0; pass < 2; ++pass) {
      const AppSettings s = file.read();
      QCOMPARE(s.calibrations.size() + s.unusableCalibrations.size(), 2);
      if (fault.isEmpty()) {
        QCOMPARE(s.calibrations.size(), 2);
        // Numbered ones first, then the others by name.
        const bool numbered = lines.startsWith('5');
        QCOMPARE(s.calibrations.at(numbered ? 1 : 0).magnification, QStringLiteral("fixed"));
        const Calibration& c = s.calibrations.at(numbered ? 0 : 1);
        QCOMPARE(c.resolution, 500.0);
        QCOMPARE(c.otherKeys, other);
      } else {
        QCOMPARE(s.calibrations.size(), 1);
        QCOMPARE(s.calibrations.at(0).magnification, QStringLiteral("fixed"));
        const QVariantMap& keys = s.unusableCalibrations.at(0);
        QCOMPARE(calibrationFault(keys), fault);
        // Compared key by key, since the map of a set-aside entry also holds its calibration keys,
        // such as the Resolution that is at fault.
        for (auto key = other.begin(); key != other.end(); ++key)
          QCOMPARE(keys.value(key.key()), key.value());
      }
      file.write(s);
    }
    // Checked after both passes, so the line has come through two writes.
    if (!kept.isEmpty()) QVERIFY2(file.bytes().contains(kept), file.bytes());
  }

  // "CalibrationIndex" names the file's entry of that number, not a place
  // in the list: the same calibration stays chosen however the entries
  // come in the list, and none is once it is set aside.
  void theChosenCalibrationStaysChosen_data() {
    // The file holds abc, 1, 2 and 3, of which 2 has a resolution beyond the bound. The list is
    // therefore 1, 3, abc, and the stored index 3 becomes position 2. A number that no entry has
    // is passed on unchanged, so users of the index must expect it to lie past the end of the
    // list.
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("chosen");  // position in the list, 0: none
    QTest::newRow("a usable entry after one set aside") << 3 << 2;
    QTest::newRow("the set-aside entry") << 2 << 0;
    QTest::newRow("the first") << 1 << 1;
    QTest::newRow("no entry of that number: past the end") << 9 << 9;
  }
  void theChosenCalibrationStaysChosen() {
    QFETCH(int, stored);
    QFETCH(int, chosen);
    SettingsFile file;
    {
      QSettings settings = file.open();
      settings.setValue("CalibrationIndex", stored);
      const std::pair<const char*, double> entries[] = {
          {"abc", 100.0}, {"1", 1000.0}, {"2", 1e308}, {"3", 3000.0}};
      for (const auto& [group, resolution] : entries) {
        settings.setValue(QStringLiteral("Calibration/%1/Magnification").arg(group), group);
        settings.setValue(QStringLiteral("Calibration/%1/Resolution").arg(group), resolution);
      }
    }
    AppSettings s = file.read();
    QCOMPARE(s.calibrations.size(), 3);
    // Entry "3" has moved up to the second place because entry 2 is not in the list.
    QCOMPARE(s.calibrations.at(1).magnification, QStringLiteral("3"));
    QCOMPARE(s.calibrationIndex, chosen);
    // 0 and 9 name no calibration in the list of three, and chosen - 1 below would be outside it.
    if (chosen < 1 || chosen > 3) return;
    const QString name = s.calibrations.at(chosen - 1).magnification;
    // Written back (renumbered) and read again: still that calibration.
    file.write(s);
    // The file now numbers the usable entries in the order of the list, so position and entry
    // number agree: a chosen 2 is entry 2, which is still the calibration called "3".
    const AppSettings back = file.read();
    QCOMPARE(back.calibrationIndex, chosen);
    QCOMPARE(back.calibrations.at(chosen - 1).magnification, name);
  }

  // No array at all and an array of size 0 without entries both give an empty list. With entries
  // present, a size of 0 would not.
  void anEmptyOrMissingCalibrationArray() {
    SettingsFile file;
    QVERIFY(file.read().calibrations.isEmpty());
    file.open().setValue("Calibration/size", 0);
    QVERIFY(file.read().calibrations.isEmpty());
  }
};

// Stands after the class because it needs the complete type; the moc include below is required
// since the Q_OBJECT class is defined in a source file and not in a header.
NELVA_TEST_MAIN(TestAppSettings)
#include "test_appsettings.moc"
