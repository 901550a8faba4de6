// The shared free functions: shape names, colours and units, the column
// titles, the CSV cells and lines, full-width digits, the settings access,
// the time and exposure helpers, frame flips and swaps, and the save-name
// extension check.
#include <QElapsedTimer>
#include <climits>
#include <cstdint>
#include <vector>

#include "nelva_test.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxutils.h"

namespace {

// Every key's text is "<key>", so a result names the key it came from.
void fillWithKeyNames(MapLoader& texts) {
  // Holds the keys that the expected results below refer to. A test that expects the text of a
  // further key needs that key added here.
  const char* keys[] = {
      "ids_rect",     "ids_ellipse",   "ids_polygon",    "ids_line",       "ids_hline",
      "ids_vline",    "ids_arrow",     "ids_point",      "ids_angle",      "ids_angle3p",
      "ids_angle4p",  "ids_parallel",  "ids_line4",      "ids_vertical",   "ids_vertical3p",
      "ids_vertical4p", "ids_circle",  "ids_circle2",    "ids_circle3",    "ids_curve",
      "ids_annulus",  "ids_twocircles", "ids_twocircle2p", "ids_arc",      "ids_text",
      "ids_scalebar", "ids_calibrate", "ids_abbrum",     "ids_label",      "ids_sheet2",
      "ids_sheet7",   "ids_sheet8",    "ids_sheet3",     "ids_perimeter",  "ids_sheet4",
      "ids_sheet5",   "ids_sheet9",    "ids_width",      "ids_layer0",     "ids_lock",
      "ids_type",     "ids_name",      "ids_linewidth",  "ids_linecolor",  "ids_linestyle",
  };
  // The key ids_rect, for example, gets the text "<ids_rect>".
  for (const char* key : keys) texts.insert(key, QStringLiteral("<%1>").arg(key), false);
}

// Splits one CSV line as RFC 4180 reads it.
QStringList readCsvLine(const QString& line) {
  // Walks the line once with a single state, inside or outside quotes. Commas and line breaks
  // inside quotes are ordinary text, which lets the tests count cells the way a spreadsheet would.
  QStringList cells;
  QString cell;
  bool quoted = false;
  for (int i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      // Has to be tested before the closing quote: inside quotes, two quotes in a row stand for
      // one, and the second is skipped so that it does not end the cell.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells << cell;
      cell.clear();
    } else {
      cell += c;
    }
  }
  // No comma follows the last cell, so it is added here. Twelve separating commas therefore give
  // thirteen cells, and an empty line gives one empty cell.
  return cells << cell;
}

// Uses the same format, scope and names as the settings tests below, so it returns the path they
// write to. Asking for the path does not create the file.
QString settingsFile() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Halvorn", "NELVA").fileName();
}

}  // namespace

// The functions under test find their texts through the global g_ml. A test that builds a
// MapLoader of its own must set g_ml back to texts_ before it returns, because its local object
// dies there and later tests expect the key names.
class TestVxUtils : public QObject {
  Q_OBJECT

 private slots:
  // Runs once, before the first test and before any data function, some of which already call the
  // functions under test.
  void initTestCase() { fillWithKeyNames(texts_); }

  void shapeKindTables_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");      // null: none
    QTest::addColumn<QString>("fullName");  // null: none
    QTest::addColumn<QString>("prefix");    // null: none
    QTest::addColumn<QString>("color");     // empty: invalid
    // The position in this list is the eShapeType value, so a new kind has to be inserted at its
    // enum position. Kind 24 has a full name and a colour but no short name or prefix, kinds 25
    // and 26 are lines without a full name or colour, and kind 27 has nothing.
    const QList<std::tuple<const char*, const char*, const char*, const char*>> rows = {
        {"rect", "rect", "R", "blue"},
        {"ellipse", "ellipse", "E", "darkred"},
        {"polygon", "polygon", "Py", "darkgreen"},
        {"line", "hline", "L", "pink"},
        {"line", "vline", "L", "deeppink"},
        {"line", "line", "L", "red"},
        {"arrow", "arrow", "Ao", "brown"},
        {"point", "point", "Pt", "green"},
        {"angle", "angle3p", "A", "yellow"},
        {"angle", "angle4p", "A", "gold"},
        {"parallel", "parallel", "P", "orangered"},
        {"line4", "line4", "P", "lightblue"},
        {"vertical", "vertical3p", "V", "orangered"},
        {"vertical", "vertical4p", "V", "lightblue"},
        {"circle", "circle", "C", "green"},
        {"circle", "circle2", "C", "lime"},
        {"circle", "circle3", "C", "forestgreen"},
        {"curve", "curve", "Cv", "black"},
        {"annulus", "annulus", "An", "purple"},
        {"twocircles", "twocircles", "Tc", "darkblue"},
        {"twocircles", "twocircle2p", "Tc", "mediumblue"},
        {"arc", "arc", "Ar", "purple"},
        {"text", "text", "T", "red"},
        {"scalebar", "scalebar", "S", "red"},
        {nullptr, "calibrate", nullptr, "red"},
        {"line", nullptr, "L", nullptr},
        {"line", nullptr, "L", nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    // Returns a null string, not an empty one, for a missing word, because the test tells the two
    // apart.
    auto keyText = [](const char* word) {
      return word ? QStringLiteral("<ids_%1>").arg(word) : QString();
    };
    for (int kind = 0; kind < rows.size(); ++kind) {
      const auto& [name, fullName, prefix, color] = rows[kind];
      QTest::newRow(qPrintable(QString::number(kind)))
          << kind << keyText(name) << keyText(fullName)
          << (prefix ? QString::fromLatin1(prefix) : QString()) << QString::fromLatin1(color);
    }
    // A value below the enum must give null texts and an invalid colour instead of reading outside
    // a table.
    QTest::newRow("-1") << -1 << QString() << QString() << QString() << QString();
  }
  void shapeKindTables() {
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, fullName);
    QFETCH(QString, prefix);
    QFETCH(QString, color);
    const auto type = eShapeType(kind);
    QCOMPARE(typeToString(type), name);
    // A null QString compares equal to an empty one, so the line above alone would accept an empty
    // text where none is expected.
    QCOMPARE(typeToString(type).isNull(), name.isNull());
    QCOMPARE(typeToStringFull(type), fullName);
    QCOMPARE(typeToStringFull(type).isNull(), fullName.isNull());
    QCOMPARE(typeToShortString(type), prefix);
    QCOMPARE(typeToShortString(type).isNull(), prefix.isNull());
    const QColor pen = getDefColor(type);
    // Checked first because an invalid colour has no name to compare with.
    QCOMPARE(pen.isValid(), !color.isEmpty());
    if (!color.isEmpty()) QCOMPARE(pen, QColor(color));
  }

  void unitsAndTheirRatios() {
    // The position is the eUnit value. Only the micrometre takes its text from the translations.
    // Position 7 lies past the last unit and falls back to px, as -1 does.
    const QStringList names = {"px", "nm", "<ids_abbrum>", "mm", "cm", "m", "inch", "px"};
    for (int unit = 0; unit < names.size(); ++unit)
      QCOMPARE(getUnitStr(eUnit(unit)), names[unit]);
    QCOMPARE(getUnitStr(eUnit(-1)), QStringLiteral("px"));

    // The first argument is in pixels per metre and the result is the size of one pixel in the
    // unit: 1e6 pixels per metre are 1000 per millimetre, so one pixel is 0.001 mm.
    QCOMPARE(px2UnitRatio(1e6, eUnitMillimetre), 0.001);
    // The divisions in their own order, exact to the last bit.
    const double res = 3.0;
    QCOMPARE(px2UnitRatio(res, eUnitNanometre), 1 / (res / 1e9));
    QCOMPARE(px2UnitRatio(res, eUnitMicrometre), 1 / (res / 1e6));
    QCOMPARE(px2UnitRatio(res, eUnitMillimetre), 1 / (res / 1000));
    QCOMPARE(px2UnitRatio(res, eUnitCentimetre), 1 / (res / 100));
    QCOMPARE(px2UnitRatio(res, eUnitMetre), 1 / res);
    // One inch is 0.0254 m, so 3 pixels per metre are 0.0762 pixels per inch and one pixel is
    // about 13.12 inches.
    QCOMPARE(px2UnitRatio(res, eUnitInch), 1 / (0.0254 * res));
    // Pixels need no resolution, so even 0 or a negative one gives 1, and so does a value outside
    // the enum.
    for (double any : {0.0, -5.0, 1e9}) {
      QCOMPARE(px2UnitRatio(any, eUnitPixel), 1.0);
      QCOMPARE(px2UnitRatio(any, eUnit(7)), 1.0);
    }
    // A resolution of 0 is divided by as it is and gives infinity. Callers that print or store the
    // result need a resolution first.
    QVERIFY(std::isinf(px2UnitRatio(0.0, eUnitMetre)));
  }

  void columnTitles() {
    // True asks for the translated titles and false for the fixed English ones. Both lists follow
    // the same order, so a column can be looked up by position in either.
    const QStringList measures = {"<ids_label>",  "<ids_text>",      "<ids_sheet2>",
                                  "<ids_sheet7>", "<ids_sheet8>",    "<ids_sheet3>",
                                  "<ids_perimeter>", "<ids_sheet4>", "<ids_sheet5>",
                                  "<ids_angle>",  "<ids_sheet9>",    "<ids_width>"};
    const QStringList names = {"Label",     "Text", "Center", "Start", "End",      "Diameter",
                               "Perimeter", "Area", "Length", "Angle", "Distance", "Width"};
    QCOMPARE(getMeasureList(true), measures);
    QCOMPARE(getMeasureList(false), names);
    // The info list puts four columns before the twelve measures and three after them, 19 in all.
    // The export header has only type and name in front, 14 in all.
    QCOMPARE(getInfoList(true),
             QStringList({"<ids_layer0>", "<ids_lock>", "<ids_type>", "<ids_name>"}) + measures +
                 QStringList({"<ids_linewidth>", "<ids_linecolor>", "<ids_linestyle>"}));
    QCOMPARE(getInfoList(false), QStringList({"Visible", "Lock", "Type", "Name"}) + names +
                                     QStringList({"LineWidth", "LineColor", "LineStyle"}));
    QCOMPARE(getExportHeader(true), QStringList({"<ids_type>", "<ids_name>"}) + measures);
    QCOMPARE(getExportHeader(false), QStringList({"Type", "Name"}) + names);
  }

  void itemTypeOfATitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("kind");
    // Kind 9 is for the three point columns, centre, start and end. Type and name share kind 6,
    // and 8 is the answer for everything else, including unknown and empty titles. The comparison
    // is case sensitive, so "<IDS_NAME>" also gives 8.
    const QList<QPair<const char*, int>> rows = {
        {"<ids_layer0>", 0},    {"<ids_lock>", 1},      {"<ids_label>", 2},
        {"<ids_linewidth>", 3}, {"<ids_linecolor>", 4}, {"<ids_linestyle>", 5},
        {"<ids_type>", 6},      {"<ids_name>", 6},      {"<ids_text>", 7},
        {"<ids_sheet2>", 9},    {"<ids_sheet7>", 9},    {"<ids_sheet8>", 9},
        {"<ids_sheet4>", 8},    {"<ids_angle>", 8},     {"<IDS_NAME>", 8},
        {"unknown", 8},         {"", 8},
    };
    for (const auto& row : rows) QTest::newRow(row.first) << row.first << row.second;
  }
  void itemTypeOfATitle() {
    QFETCH(QString, title);
    QFETCH(int, kind);
    QCOMPARE(itemType(title), kind);
  }

  // Texts equal to an earlier key's text take that key's kind.
  void itemTypeTestsInItsOrder() {
    // Four keys share one text, so the result shows which key is tested first. With the first two
    // renamed, the text (7) and the name (6) are left, and the text wins.
    MapLoader same;
    for (const char* key : {"ids_layer0", "ids_lock", "ids_text", "ids_name"})
      same.insert(key, "Same", false);
    QCOMPARE(itemType("Same"), 0);
    same.insert("ids_layer0", "Visible", false);
    same.insert("ids_lock", "Lock", false);
    QCOMPARE(itemType("Same"), 7);  // the text before the name
    // Done before the local MapLoader goes out of scope.
    g_ml = &texts_;
  }

  // The conversions run while the rows are built, so the test itself only compares the finished
  // cells.
  void csvCells_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("expected");
    QTest::newRow("null text") << string2String(QString()) << "";
    QTest::newRow("plain text") << string2String("Line 1") << "Line 1";
    // A cell is quoted only when it holds a comma, a quote or a line break, and quotes inside it
    // are doubled. Plain text stays bare.
    QTest::newRow("comma") << string2String("a,b") << "\"a,b\"";
    QTest::newRow("quote") << string2String("say \"hi\"") << "\"say \"\"hi\"\"\"";
    QTest::newRow("line break") << string2String("two\nlines") << "\"two\nlines\"";
    QTest::newRow("carriage return") << string2String("a\rb") << "\"a\rb\"";
    // A point always holds a comma of its own and is therefore always quoted.
    QTest::newRow("point") << point2String({12.5, 3}) << "\"(12.50,3.00)\"";
    QTest::newRow("point on an axis") << point2String({0, 1}) << "\"(0.00,1.00)\"";
    QTest::newRow("negative point") << point2String({-1.25, -2}) << "\"(-1.25,-2.00)\"";
    // A point counts as absent only when both coordinates are 0, which is why (0, 1) above still
    // exports. Negative zero equals zero, so it is absent too.
    QTest::newRow("origin") << point2String({0, 0}) << "";
    QTest::newRow("negative zero") << point2String({-0.0, 0.0}) << "";
    QTest::newRow("value") << double2String(2.5) << "2.50";
    QTest::newRow("zero") << double2String(0.0) << "0.00";
    // Two decimals in fixed notation, without an exponent or group separators; .126 rounds to .13.
    QTest::newRow("large") << double2String(123456789.126) << "123456789.13";
    // A negative value means there is no measurement. The sign decides, not the exact value,
    // because -1 may already have been multiplied by a unit ratio: -1 * 0.25 gives -0.25.
    QTest::newRow("absent") << double2String(-1) << "";
    QTest::newRow("absent, scaled") << double2String(-0.25) << "";
  }
  void csvCells() {
    QFETCH(QString, cell);
    QFETCH(QString, expected);
    QCOMPARE(cell, expected);
    // Even a null text must come back as an empty string that is not null.
    QVERIFY(!cell.isNull());
  }

  void aShapeLineReadsBackAsThirteenCells() {
    // The fields not set here, the diameter, perimeter, distance and width, must come out empty
    // like the area of -1.
    tagShapeItem item;
    item.type = eRect;
    item.name = "a,b";
    item.center = QPointF(0, 0);
    item.start = QPointF(1, 2);
    item.end = QPointF(11, 22);
    item.area = -1;
    // Zero is a measured angle and prints as 0.00; only a negative value would leave the cell
    // empty.
    item.angle = 0;
    item.length = 40;
    const QString line = formatShapeItem(item);
    QCOMPARE(line, QStringLiteral("<ids_rect>,\"a,b\",,,\"(1.00,2.00)\",\"(11.00,22.00)\",,,,"
                                  "40.00,0.00,,"));
    const QStringList cells = readCsvLine(line);
    // The two points and the name bring commas of their own, so splitting at every comma would
    // give more than thirteen pieces. Reading the quotes gives the true count.
    QCOMPARE(cells.size(), 13);
    QCOMPARE(cells[1], QStringLiteral("a,b"));
    QCOMPARE(cells[3], QString());  // the centre at (0, 0) exports empty
    QCOMPARE(cells[4], QStringLiteral("(1.00,2.00)"));
    QCOMPARE(cells[8], QString());  // no area
    QCOMPARE(cells[9], QStringLiteral("40.00"));
    QCOMPARE(cells[10], QStringLiteral("0.00"));

    // A translated kind name with a comma or a quote stays one cell too.
    MapLoader quoting;
    quoting.insert("ids_text", "Text, \"boxed\"", false);
    item.type = eText;
    item.text = "line one\nline two";
    // The line break stays inside its quoted cell, so this record spans two physical lines but
    // still has thirteen cells.
    const QStringList textCells = readCsvLine(formatShapeItem(item));
    QCOMPARE(textCells.size(), 13);
    QCOMPARE(textCells[0], QStringLiteral("Text, \"boxed\""));
    QCOMPARE(textCells[2], QStringLiteral("line one\nline two"));
    g_ml = &texts_;
  }

  // The header's titles are cells like any other: a translation holding a
  // comma or a quote stays one cell, its unit inside it.
  void aHeaderTitleWithACommaStaysOneCell() {
    MapLoader quoting;
    quoting.insert("ids_sheet5", "Length, \"total\"", false);
    const QStringList cells = readCsvLine(formatExportHeader(eUnitMillimetre));
    // One fewer than the 14 titles of getExportHeader, because the written lines carry no label
    // column. Length is therefore cell 9 here, matching cell 9 of a shape line, while it is entry
    // 10 in getExportHeader.
    QCOMPARE(cells.size(), 13);
    // The unit is added before the cell is quoted; added afterwards it would land behind the
    // closing quote.
    QCOMPARE(cells[9], QStringLiteral("Length, \"total\" [mm]"));
    g_ml = &texts_;
  }

  void fullWidthCharactersBecomeAscii() {
    QCOMPARE(singleByteCharSet(QString::fromUtf8("\xef\xbc\x91\xef\xbc\x92\xef\xbc\x8e\xef\xbc\x95")),
             QStringLiteral("12.5"));
    // U+3000, U+FF01, U+FF5E, and their neighbours that stay.
    QCOMPARE(singleByteCharSet(QString(QChar(0x3000)) + QChar(0xFF01) + QChar(0xFF5E) +
                               QChar(0xFF00) + QChar(0xFF5F) + QChar(0x3001)),
             QStringLiteral(" !~") + QChar(0xFF00) + QChar(0xFF5F) + QChar(0x3001));
    // Includes accented and other non-ASCII letters, and a character that takes two UTF-16 units,
    // whose halves must not be changed or separated.
    const QString untouched = QString::fromUtf8("ab 1.5 \xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x94\xac");
    QCOMPARE(singleByteCharSet(untouched), untouched);
    QCOMPARE(singleByteCharSet(QString()), QString());
    // A lone surrogate at the end is kept as it is.
    const QString lone = QStringLiteral("1") + QChar(0xD83D);
    QCOMPARE(singleByteCharSet(lone), lone);
  }

  void settingsLiveInTheTemporaryFolder() {
    // Guards the user's own settings: the tests below write and remove keys, which is acceptable
    // only in a folder set aside for the run.
    QVERIFY(settingsFile().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/"));
  }

  void cfgReadDefaultsAndClamps_data() {
    QTest::addColumn<QVariant>("stored");  // invalid: no key
    QTest::addColumn<long long>("def");
    QTest::addColumn<long long>("min");
    QTest::addColumn<long long>("max");
    QTest::addColumn<long long>("result");
    // The default passes through the limits too, so 10 becomes 5.
    QTest::newRow("no key: the default, clamped") << QVariant() << 10LL << 0LL << 5LL << 5LL;
    QTest::newRow("no key: the default") << QVariant() << 3LL << 0LL << 5LL << 3LL;
    // The default stands in only for a missing key. A stored text that is no number reads as 0,
    // which the limits then apply to.
    QTest::newRow("a text that is no number") << QVariant("abc") << 10LL << 0LL << 5LL << 0LL;
    QTest::newRow("below the minimum") << QVariant(-3) << 10LL << 0LL << 5LL << 0LL;
    QTest::newRow("inside") << QVariant(4) << 10LL << 0LL << 5LL << 4LL;
    QTest::newRow("above the maximum") << QVariant(9) << 10LL << 0LL << 5LL << 5LL;
    QTest::newRow("64 bits") << QVariant(qlonglong(1) << 40) << 0LL << 0LL << LLONG_MAX
                             << (1LL << 40);
    // With crossed limits the order of the tests decides. The maximum comes first and includes
    // equality, so 7 and 5 both give 5; 3 passes it and is then raised to the minimum 10.
    // std::clamp is undefined for such limits and cannot take over.
    QTest::newRow("min above max, value above max") << QVariant(7) << 0LL << 10LL << 5LL << 5LL;
    QTest::newRow("min above max, value below max") << QVariant(3) << 0LL << 10LL << 5LL << 10LL;
    QTest::newRow("min above max, value at max") << QVariant(5) << 0LL << 10LL << 5LL << 5LL;
  }
  void cfgReadDefaultsAndClamps() {
    QFETCH(QVariant, stored);
    QFETCH(long long, def);
    QFETCH(long long, min);
    QFETCH(long long, max);
    QFETCH(long long, result);
    {
      // The inner block destroys this object, and so writes its changes, before cfgRead opens the
      // settings. Removing the whole group first clears the value of the row before.
      QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Halvorn", "NELVA");
      settings.remove("Camera A");
      if (stored.isValid()) settings.setValue("Camera A/Gain", stored);
    }
    QCOMPARE(cfgRead("Camera A", "Gain", def, min, max), result);
    // The second form takes the default and the limits from a record, in the order value, minimum,
    // maximum, and must give the same result as the first.
    stParam param{def, min, max};
    QCOMPARE(cfgRead("Camera A", "Gain", &param), result);
    QCOMPARE(param.val, def);  // the record stays
  }

  void cfgWriteStoresA64BitIntegerUnchecked() {
    // Section and key are passed as UTF-8 bytes and must be found again under the decoded names.
    // The value needs more than 32 bits, so a narrower type on the way would change it.
    cfgWrite("Camera \xc3\xbc", "Expo\xc3\x9f", -(1LL << 40));
    // A slash in the section name opens a nested group, which is how the key is read back below.
    cfgWrite("Camera/Nested", "Key", 7);
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Halvorn", "NELVA");
    QCOMPARE(settings.value(QString::fromUtf8("Camera \xc3\xbc/Expo\xc3\x9f")).toLongLong(),
             -(1LL << 40));
    settings.beginGroup("Camera");
    settings.beginGroup("Nested");
    QCOMPARE(settings.value("Key").toLongLong(), 7LL);
    settings.endGroup();
    settings.endGroup();
    // The widest possible limits, so that clamping cannot alter the value.
    QCOMPARE(cfgRead("Camera \xc3\xbc", "Expo\xc3\x9f", 0, LLONG_MIN, LLONG_MAX), -(1LL << 40));
  }

  void formatTimeSplitsMicroseconds() {
    unsigned h, m, s, ms, us;
    // 3723 s are 3600 + 120 + 3, that is 1 h 2 min 3 s, and the remaining 4005 µs are 4 ms and 5
    // µs.
    formatTime(3723004005UL, h, m, s, ms, us);
    QCOMPARE(QList<unsigned>({h, m, s, ms, us}), QList<unsigned>({1, 2, 3, 4, 5}));
    // 90000 s are 25 hours; the hours run on and do not wrap into days.
    formatTime(90000000000UL, h, m, s, ms, us);
    QCOMPARE(QList<unsigned>({h, m, s, ms, us}), QList<unsigned>({25, 0, 0, 0, 0}));
    formatTime(0, h, m, s, ms, us);
    QCOMPARE(QList<unsigned>({h, m, s, ms, us}), QList<unsigned>({0, 0, 0, 0, 0}));
    // One microsecond short of an hour, where every smaller part is at its highest value and
    // nothing may round up.
    formatTime(3599999999UL, h, m, s, ms, us);
    QCOMPARE(QList<unsigned>({h, m, s, ms, us}), QList<unsigned>({0, 59, 59, 999, 999}));
  }

  // powExpTime turns an exponent of two, in seconds, into microseconds, and logExpTime goes the
  // other way. The rows need a long of 64 bits, as on 64-bit Linux.
  void exposureSteps_data() {
    QTest::addColumn<bool>("power");
    QTest::addColumn<long>("in");
    QTest::addColumn<long>("out");
    QTest::newRow("2^3 s") << true << 3L << 8000000L;
    QTest::newRow("2^-1 s") << true << -1L << 500000L;
    QTest::newRow("2^0 s") << true << 0L << 1000000L;
    // The bit at position 32 is dropped and the exponent 3 remains.
    QTest::newRow("low 32 bits only") << true << ((1L << 32) | 3L) << 8000000L;
    QTest::newRow("2^-30 s") << true << -30L << 0L;
    // 2^44 s are about 1.76e19 µs, above LONG_MAX at about 9.22e18. 2^43 s still fit, which agrees
    // with the last row, where LONG_MAX gives 43.
    QTest::newRow("past long: clamped") << true << 44L << LONG_MAX;
    QTest::newRow("far past long: clamped") << true << 2000L << LONG_MAX;
    QTest::newRow("far below: zero") << true << -2000L << 0L;
    QTest::newRow("8 s") << false << 8000000L << 3L;
    // log2(0.7) is about -0.51 and becomes 0, not -1. In the same way 1 µs gives about -19.93 and
    // so -19.
    QTest::newRow("0.7 s truncates toward zero") << false << 700000L << 0L;
    QTest::newRow("0.25 s") << false << 250000L << -2L;
    QTest::newRow("1 us") << false << 1L << -19L;
    // Zero and negative times have no logarithm, so they are raised to 1 µs first.
    QTest::newRow("0 us counts as 1 us") << false << 0L << -19L;
    QTest::newRow("negative counts as 1 us") << false << -5L << -19L;
    QTest::newRow("LONG_MAX us") << false << LONG_MAX << 43L;
  }
  void exposureSteps() {
    QFETCH(bool, power);
    QFETCH(long, in);
    QFETCH(long, out);
    long value = in;
    // Both functions replace the value in place and also return the result before it is cut to a
    // whole number.
    const double returned = power ? powExpTime(&value) : logExpTime(&value);
    QCOMPARE(value, out);
    // 2^2000 is beyond the range of a double, so this also checks that the clamp covers the
    // returned value.
    QVERIFY(std::isfinite(returned));
    // Clamped rows are left out because LONG_MAX has no exact double.
    if (power && out != LONG_MAX) QCOMPARE(std::trunc(returned), double(out));
  }

  void delayComputesIn64Bits() {
    // 4294968 ms is the first whole number of milliseconds whose microseconds pass 2^32; in 32
    // bits the product would wrap to 704.
    QCOMPARE(delayMicroseconds(4294968UL), 4294968000ULL);
    QCOMPARE(delayMicroseconds(0), 0ULL);
    QElapsedTimer clock;
    clock.start();
    delay(2);
    // The argument is in milliseconds, so 2 means at least 2000000 ns. There is no upper bound,
    // since the system may wake the thread late.
    QVERIFY(clock.nsecsElapsed() >= 2000000);
  }

  void verticalFlipSwapsWholeRows() {
    // 5 pixels: 15 bytes, padded to 16.
    std::vector<uint8_t> frame(16 * 3);
    // Each byte holds its own offset, so a moved byte shows where it came from. uint8_t is wide
    // enough for the 48 bytes.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i);
    const std::vector<uint8_t> original = frame;
    vFlipData(frame.data(), 5, 3);
    // Runs over all 16 bytes of a row, so the padding byte must move along with its row.
    for (size_t i = 0; i < 16; ++i) {
      QCOMPARE(frame[i], original[32 + i]);
      QCOMPARE(frame[16 + i], original[16 + i]);  // the middle row stays
      QCOMPARE(frame[32 + i], original[i]);
    }
    vFlipData(frame.data(), 5, 1);  // one row: nothing
    // A null pointer is accepted even when the size is not zero.
    vFlipData(nullptr, 5, 3);
  }

  void horizontalFlipKeepsTheMiddlePixelAndThePadding() {
    // 3 pixels: 9 bytes, padded to 12.
    std::vector<uint8_t> frame = {1, 2, 3, 4, 5, 6, 7, 8, 9, 90, 91, 92,
                                  11, 12, 13, 14, 15, 16, 17, 18, 19, 93, 94, 95};
    // The pixels of a row change places as whole groups of three, so 7, 8, 9 arrives in that order
    // and the colours stay right. With an odd width the middle pixel has no partner.
    hFlipData(frame.data(), 3, 2);
    QCOMPARE(frame, (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3, 90, 91, 92,
                                          17, 18, 19, 14, 15, 16, 11, 12, 13, 93, 94, 95}));
    hFlipData(frame.data(), 3, 0);  // no rows: nothing
    hFlipData(frame.data(), 3, -1);
  }

  void byteOrderSwaps() {
    std::vector<uint8_t> run = {1, 2, 3, 4, 5, 6, 7};
    // This form takes a length in bytes and returns how many it converted. Seven bytes hold two
    // whole pixels, so 6 come back and the seventh stays as it was.
    QCOMPARE(bgr2rgb(run.data(), 7), 6);
    QCOMPARE(run, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 7}));
    // Fewer than three bytes make no pixel, and a negative length counts as none.
    QCOMPARE(bgr2rgb(run.data(), 2), 0);
    QCOMPARE(bgr2rgb(run.data(), -1), 0);

    // Rows of 5 pixels, 15 bytes padded to 16: every pixel of every row
    // swaps, the padding stays.
    std::vector<uint8_t> frame(32);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i);
    // This form takes width and height and steps by the padded row, so the second row starts at
    // byte 16, not 15.
    bgr2rgb(frame.data(), 5, 2);
    for (size_t row = 0; row < 2; ++row) {
      for (size_t x = 0; x < 5; ++x) {
        const size_t at = row * 16 + x * 3;
        // Each byte started out as its own offset, so after the swap the first byte of a pixel
        // holds the offset of the third.
        QCOMPARE(frame[at], uint8_t(at + 2));
        QCOMPARE(frame[at + 1], uint8_t(at + 1));
        QCOMPARE(frame[at + 2], uint8_t(at));
      }
      QCOMPARE(frame[row * 16 + 15], uint8_t(row * 16 + 15));
    }
  }

  void saveExtensionCheck_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("writable");
    // The filter goes in and comes back by reference. It changes only when the function returns
    // false and the name has an extension.
    QTest::addColumn<QString>("filter");  // after the call, from "*.png"
    QTest::newRow("tif") << "/data/a.tif" << true << "*.png";
    QTest::newRow("jpeg") << "a.jpeg" << true << "*.png";
    // The filter takes the extension with its case unchanged, "*.PNG" for a.PNG.
    QTest::newRow("upper case PNG") << "/data/a.PNG" << false << "*.PNG";
    QTest::newRow("fits") << "/data/a.fits" << true << "*.png";
    QTest::newRow("only .png") << ".png" << false << "*.png";
    QTest::newRow("no dot") << "/data/photo" << false << "*.png";
    // Only a dot after the last slash counts, so a dotted folder gives no extension. A dot that
    // starts the file name does not count either.
    QTest::newRow("dot in a folder name") << "/home/u/.config/photo" << false << "*.png";
    QTest::newRow("dotted folder, no extension") << "/data/v1.2/photo" << false << "*.png";
    // The last dot in the name decides, so a hidden file can still have an extension.
    QTest::newRow("hidden file with extension") << "/home/u/.photo.bmp" << false << "*.bmp";
    QTest::newRow("only a leading dot in the name") << "/home/u/.png" << false << "*.png";
    // A dot at the very end does count, with an empty extension, and leaves the filter as "*.".
    QTest::newRow("ends in a dot") << "photo." << false << "*.";
    QTest::newRow("empty") << "" << false << "*.png";
  }
  void saveExtensionCheck() {
    QFETCH(QString, path);
    QFETCH(bool, writable);
    QFETCH(QString, filter);
    // Starts from a known filter, so that a row expecting "*.png" shows it was left alone.
    QString selected = "*.png";
    QCOMPARE(saveSupportFormat(path, selected), writable);
    QCOMPARE(selected, filter);
  }

 private:
  // A member, so that g_ml can point to it for the whole run.
  MapLoader texts_;
};

NELVA_TEST_MAIN(TestVxUtils)
#include "test_vxutils.moc"
