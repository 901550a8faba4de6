// The shared free functions: measurement texts and CSV cells, settings
// access, time, exposure and frame helpers.
#include "shell/vxutils.h"

#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/settingsfile.h"

namespace {

// Turns shape kinds, measured values and settings into texts and numbers, and changes image frames
// in place. Static tables drive the texts: kShapeKinds answers the name, prefix and colour lookups
// by index, and kMeasures sets the order of the measured columns in the title lists and the CSV
// header. formatExportHeader and formatShapeItem build the header and the lines of one CSV table,
// so they must agree cell by cell. The settings calls open the settings file anew each time. The
// flips and the per-frame bgr2rgb take their row stride from rowBytes, so they expect rows padded
// to 4 bytes.
QString uiTextOrNull(const char* key) { return key ? MapLoader::text(key) : QString(); }

// Everything the program knows of a shape kind by its number.
struct ShapeKind {
  const char* shortKey;  // null: no name
  const char* fullKey;
  const char* prefix;
  const char* color;  // null: no default pen
};
// The row index is the eShapeType number. A new kind must be entered at its own number, and
// reordering the rows would give shapes the names, prefixes and colours of other kinds.
const ShapeKind kShapeKinds[] = {
    {"ids_rect", "ids_rect", "R", "blue"},
    {"ids_ellipse", "ids_ellipse", "E", "darkred"},
    {"ids_polygon", "ids_polygon", "Py", "darkgreen"},
    {"ids_line", "ids_hline", "L", "pink"},
    {"ids_line", "ids_vline", "L", "deeppink"},
    {"ids_line", "ids_line", "L", "red"},
    {"ids_arrow", "ids_arrow", "Ao", "brown"},
    {"ids_point", "ids_point", "Pt", "green"},
    {"ids_angle", "ids_angle3p", "A", "yellow"},
    {"ids_angle", "ids_angle4p", "A", "gold"},
    {"ids_parallel", "ids_parallel", "P", "orangered"},
    {"ids_line4", "ids_line4", "P", "lightblue"},
    {"ids_vertical", "ids_vertical3p", "V", "orangered"},
    {"ids_vertical", "ids_vertical4p", "V", "lightblue"},
    {"ids_circle", "ids_circle", "C", "green"},
    {"ids_circle", "ids_circle2", "C", "lime"},
    {"ids_circle", "ids_circle3", "C", "forestgreen"},
    {"ids_curve", "ids_curve", "Cv", "black"},
    {"ids_annulus", "ids_annulus", "An", "purple"},
    {"ids_twocircles", "ids_twocircles", "Tc", "darkblue"},
    {"ids_twocircles", "ids_twocircle2p", "Tc", "mediumblue"},
    {"ids_arc", "ids_arc", "Ar", "purple"},
    {"ids_text", "ids_text", "T", "red"},
    {"ids_scalebar", "ids_scalebar", "S", "red"},
    {nullptr, "ids_calibrate", nullptr, "red"},
    {"ids_line", nullptr, "L", nullptr},
    {"ids_line", nullptr, "L", nullptr},
};

// The range is checked here once, so the lookups below only test for null. A number below 0 or
// past the last row gives null, which they turn into a null text or an invalid colour.
const ShapeKind* shapeKind(eShapeType type) {
  const int index = type;
  return index >= 0 && index < int(std::size(kShapeKinds)) ? &kShapeKinds[index] : nullptr;
}

// What a column's values are, for the unit the CSV header gives them.
enum class Dimension {
  kChoice,  // the label choice: not exported
  kPlain,   // a text: no unit
  kLength,  // a length or a position: the length unit
  kArea,    // its square
  kAngle,   // degrees
};

// The measured values: translated key, untranslated name, dimension.
struct Measure {
  const char* key;
  const char* name;
  Dimension dimension = Dimension::kPlain;
};
// The row order is shared: formatExportHeader finds a title by its row index, and formatShapeItem
// writes its cells in this order without the label. A row moved or added here needs the matching
// change there.
const Measure kMeasures[] = {
    {"ids_label", "Label", Dimension::kChoice},
    {"ids_text", "Text", Dimension::kPlain},
    {"ids_sheet2", "Center", Dimension::kLength},
    {"ids_sheet7", "Start", Dimension::kLength},
    {"ids_sheet8", "End", Dimension::kLength},
    {"ids_sheet3", "Diameter", Dimension::kLength},
    {"ids_perimeter", "Perimeter", Dimension::kLength},
    {"ids_sheet4", "Area", Dimension::kArea},
    {"ids_sheet5", "Length", Dimension::kLength},
    {"ids_angle", "Angle", Dimension::kAngle},
    {"ids_sheet9", "Distance", Dimension::kLength},
    {"ids_width", "Width", Dimension::kLength},
};
const Measure kLeadingColumns[] = {
    {"ids_layer0", "Visible"}, {"ids_lock", "Lock"}, {"ids_type", "Type"}, {"ids_name", "Name"}};
const Measure kPenColumns[] = {
    {"ids_linewidth", "LineWidth"}, {"ids_linecolor", "LineColor"}, {"ids_linestyle", "LineStyle"}};

// N is deduced from the array, so a table can grow without a count to keep in step. Titles are
// appended, which lets getInfoList chain three tables into one list.
template <size_t N>
void appendTitles(QStringList& titles, const Measure (&columns)[N], bool translated) {
  for (const Measure& column : columns)
    titles << (translated ? MapLoader::text(column.key) : QString::fromLatin1(column.name));
}

long clampToLong(double value) {
  // 2^63 is the first double above LONG_MAX.
  if (std::isnan(value)) return 0;
  // Casting a double outside the range of long is undefined, so both ends are tested before the
  // cast.
  if (value >= 9223372036854775808.0) return LONG_MAX;
  // -2^63 is a valid long and passes on to the cast, hence < here where the upper test has >=.
  if (value < -9223372036854775808.0) return LONG_MIN;
  return static_cast<long>(value);
}

// The width is widened before the multiplication so that the product is not formed in int. Width 5
// needs 15 bytes: (120 + 31) / 32 = 4 words, which makes 16 bytes, one of them padding.
size_t rowBytes(int width) { return ((size_t(width) * 24 + 31) / 32) * 4; }

void swapOuterBytes(uint8_t* pixel) { std::swap(pixel[0], pixel[2]); }

}  // namespace

QString typeToString(eShapeType type) {
  const ShapeKind* kind = shapeKind(type);
  return kind ? uiTextOrNull(kind->shortKey) : QString();
}

QString typeToStringFull(eShapeType type) {
  const ShapeKind* kind = shapeKind(type);
  return kind ? uiTextOrNull(kind->fullKey) : QString();
}

QString typeToShortString(eShapeType type) {
  const ShapeKind* kind = shapeKind(type);
  return kind && kind->prefix ? QString::fromLatin1(kind->prefix) : QString();
}

QColor getDefColor(eShapeType type) {
  const ShapeKind* kind = shapeKind(type);
  QColor color;
  if (kind && kind->color) color.setNamedColor(QString::fromLatin1(kind->color));
  return color;
}

QString getUnitStr(eUnit unit) {
  switch (unit) {
    case eUnitNanometre:
      return QStringLiteral("nm");
    case eUnitMicrometre:
      return MapLoader::text("ids_abbrum");
    case eUnitMillimetre:
      return QStringLiteral("mm");
    case eUnitCentimetre:
      return QStringLiteral("cm");
    case eUnitMetre:
      return QStringLiteral("m");
    case eUnitInch:
      return QStringLiteral("inch");
    default:
      return QStringLiteral("px");
  }
}

// The resolution is turned into pixels per unit and then inverted: at 4000 pixels per metre a
// millimetre has 4 pixels, so the result is 0.25. A unit without a case gives 1, matching the "px"
// that getUnitStr returns by default.
double px2UnitRatio(double resolution, eUnit unit) {
  switch (unit) {
    case eUnitNanometre:
      return 1 / (resolution / 1e9);
    case eUnitMicrometre:
      return 1 / (resolution / 1e6);
    case eUnitMillimetre:
      return 1 / (resolution / 1000);
    case eUnitCentimetre:
      return 1 / (resolution / 100);
    case eUnitMetre:
      return 1 / resolution;
    case eUnitInch:
      return 1 / (0.0254 * resolution);
    default:
      return 1.0;
  }
}

QStringList lengthUnitNames(const QString& gap) {
  const auto entry = [&gap](const char* name, const QString& abbreviation) {
    return MapLoader::text(name) + gap + QLatin1Char('(') + abbreviation + QLatin1Char(')');
  };
  return {entry("ids_nm", QStringLiteral("nm")), entry("ids_um", MapLoader::text("ids_abbrum")),
          entry("ids_mm", QStringLiteral("mm")), entry("ids_cm", QStringLiteral("cm")),
          entry("ids_m", QStringLiteral("m")),   entry("ids_in", QStringLiteral("in"))};
}

QStringList getMeasureList(bool translated) {
  QStringList titles;
  appendTitles(titles, kMeasures, translated);
  return titles;
}

QStringList getInfoList(bool translated) {
  QStringList titles;
  appendTitles(titles, kLeadingColumns, translated);
  appendTitles(titles, kMeasures, translated);
  appendTitles(titles, kPenColumns, translated);
  return titles;
}

QStringList getExportHeader(bool translated) {
  QStringList titles;
  if (translated)
    titles << MapLoader::text("ids_type") << MapLoader::text("ids_name");
  else
    titles << QStringLiteral("Type") << QStringLiteral("Name");
  return titles + getMeasureList(translated);
}

QString formatExportHeader(eUnit unit) {
  const QString length = getUnitStr(unit);
  // Type and name, then the measured values in their table's order.
  const QStringList titles = getExportHeader(true);
  QStringList cells = {string2String(titles.at(0)), string2String(titles.at(1))};
  for (size_t i = 0; i < std::size(kMeasures); ++i) {
    QString symbol;
    switch (kMeasures[i].dimension) {
      // This continue belongs to the for loop, not the switch. The label gets no cell, yet i still
      // advances, so the later titles stay aligned.
      case Dimension::kChoice: continue;
      case Dimension::kPlain: break;
      case Dimension::kLength: symbol = length; break;
      case Dimension::kArea: symbol = length + QChar(0x00B2); break;  // ²
      case Dimension::kAngle: symbol = QChar(0x00B0); break;          // °
    }
    // Type and name come first in titles, so row i of kMeasures has its title at i + 2: the
    // centre, row 2, is found at index 4.
    QString title = titles.at(int(i) + 2);
    if (!symbol.isEmpty()) title += QStringLiteral(" [") + symbol + QLatin1Char(']');
    cells << string2String(title);
  }
  return cells.join(QLatin1Char(','));
}

int itemType(const QString& title) {
  static const struct {
    const char* key;
    int kind;
  } kKinds[] = {
      {"ids_layer0", 0},    {"ids_lock", 1},      {"ids_label", 2},     {"ids_linewidth", 3},
      {"ids_linecolor", 4}, {"ids_linestyle", 5}, {"ids_text", 7},      {"ids_type", 6},
      {"ids_name", 6},      {"ids_sheet2", 9},    {"ids_sheet7", 9},    {"ids_sheet8", 9},
  };
  // The first matching row decides, should two keys have the same translation. A title without a
  // row, such as the diameter's, falls through to 8.
  for (const auto& entry : kKinds)
    if (title == MapLoader::text(entry.key)) return entry.kind;
  return 8;
}

QString string2String(const QString& text) {
  if (text.isNull()) return QStringLiteral("");
  static const QRegularExpression kNeedsQuotes(QStringLiteral("[,\"\r\n]"));
  if (!text.contains(kNeedsQuotes)) return text;
  QString quoted = text;
  // Inner quotes are doubled before the outer pair is added; the other way round would double the
  // outer pair as well. The text a"b becomes "a""b".
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString point2String(const QPointF& point) {
  if (point.x() == 0 && point.y() == 0) return QStringLiteral("");
  // The pair contains a comma, so the quotes are part of the format and keep it in one cell: (1.5,
  // 2) becomes "(1.50,2.00)". Passing the result through string2String would quote it a second
  // time.
  return QStringLiteral("\"(%1,%2)\"").arg(point.x(), 0, 'f', 2).arg(point.y(), 0, 'f', 2);
}

QString double2String(const double& value) {
  // A value of -1 leaves the cell empty while 0 gives "0.00", so a measured zero can be told from
  // a missing value.
  if (value < 0) return QStringLiteral("");
  return QStringLiteral("%1").arg(value, 0, 'f', 2);
}

// The 13 cells must stand in the order of formatExportHeader: type, name, then the rows of
// kMeasures without the label. The texts go through string2String so that a comma in a name does
// not shift the cells after it.
QString formatShapeItem(const tagShapeItem& item) {
  const QStringList cells = {
      string2String(typeToString(eShapeType(item.type))),
      string2String(item.name),
      string2String(item.text),
      point2String(item.center),
      point2String(item.start),
      point2String(item.end),
      double2String(item.diameter),
      double2String(item.perimeter),
      double2String(item.area),
      double2String(item.length),
      double2String(item.angle),
      double2String(item.distance),
      double2String(item.width),
  };
  return cells.join(QLatin1Char(','));
}

QString singleByteCharSet(const QString& text) {
  QString result = text;
  for (QChar& c : result) {
    const ushort code = c.unicode();
    // The ideographic space lies outside the full-width block, and the block's fixed offset would
    // not lead to a space, so it has its own case. For the others the offset is enough: U+FF11
    // less 0xFEE0 is 0x31, the digit 1.
    if (code == 0x3000)
      c = QLatin1Char(' ');
    else if (code >= 0xFF01 && code <= 0xFF5E)
      c = QChar(ushort(code - 0xFEE0));
  }
  return result;
}

void cfgWrite(const char* group, const char* key, long long value) {
  // QSettings writes pending changes when it is destroyed, so the new value goes to the file as
  // this pointer leaves the scope.
  const std::unique_ptr<QSettings> settings = openApplicationSettings();
  settings->beginGroup(QString::fromUtf8(group));
  settings->setValue(QString::fromUtf8(key), QVariant(qlonglong(value)));
  settings->endGroup();
}

long long cfgRead(const char* group, const char* key, long long def, long long min,
                  long long max) {
  const std::unique_ptr<QSettings> settings = openApplicationSettings();
  settings->beginGroup(QString::fromUtf8(group));
  const QString name = QString::fromUtf8(key);
  // The limits below apply to the default as well as to a stored value. With a range of 1 to 10, a
  // stored "abc" reads as 0 and comes back as 1.
  long long value = settings->contains(name) ? settings->value(name).toLongLong() : def;
  settings->endGroup();
  // At or above the maximum gives the maximum, so a range whose minimum lies
  // above its maximum gives the maximum from there on and the minimum below.
  if (value >= max)
    value = max;
  else if (value < min)
    value = min;
  return value;
}

long long cfgRead(const char* group, const char* key, stParam* param) {
  // The structure is only read: the value found is returned, and param->val keeps the default.
  return cfgRead(group, key, param->val, param->min, param->max);
}

void formatTime(unsigned long us, unsigned int& h, unsigned int& m, unsigned int& s,
                unsigned int& ms, unsigned int& usRest) {
  // Each step divides what the one before left over: 3723004005 µs gives 1 hour and a rest of
  // 123004005, then 2 minutes, 3 seconds, 4 milliseconds and 5 microseconds.
  h = static_cast<unsigned int>(us / 3600000000UL);
  // The remainder stays below 3600000000, which fits an unsigned 32-bit integer but not a signed
  // one.
  const unsigned int rest = static_cast<unsigned int>(us % 3600000000UL);
  m = rest / 60000000U;
  const unsigned int inMinute = rest % 60000000U;
  s = inMinute / 1000000U;
  const unsigned int inSecond = inMinute - s * 1000000U;
  ms = inSecond / 1000U;
  usRest = inSecond % 1000U;
}

double powExpTime(long* v) {
  // The step is the value's low 32 bits, read as a signed int.
  const int step = static_cast<int32_t>(static_cast<uint32_t>(*v));
  // Step -1 gives 500000 µs. Step -20 gives about 0.95, so *v becomes 0 while the returned value
  // keeps the fraction. From step 44 on the time passes 2^63 and both results are clamped.
  const double us = std::pow(2.0, step) * 1000000.0;
  *v = clampToLong(std::trunc(us));
  return std::min(us, 9223372036854775808.0);
}

double logExpTime(long* v) {
  // The logarithm needs a positive argument, so zero and negative times are raised to 1 first.
  const long us = std::max(*v, 1L);
  const float seconds = static_cast<float>(us) / 1e6f;
  // Dividing the natural logarithm by that of 2 gives log2: 500000 µs is 0.5 s and gives -1. The
  // truncation goes toward zero, so 300000 µs, about -1.74, also becomes step -1, which powExpTime
  // turns into 500000.
  const double step = std::log(static_cast<double>(seconds)) / 0.6931471805599453;
  *v = clampToLong(std::trunc(step));
  return step;
}

unsigned long long delayMicroseconds(unsigned long ms) {
  return static_cast<unsigned long long>(ms) * 1000ULL;
}

void delay(unsigned long ms) {
  std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(ms)));
}

void vFlipData(void* buf, int width, int height) {
  if (!buf || width < 1 || height < 2) return;
  const size_t row = rowBytes(width);
  auto* data = static_cast<uint8_t*>(buf);
  std::vector<uint8_t> swap(row);
  // With 5 rows, row 0 trades with 4 and 1 with 3, and the middle one stays. Rows move together
  // with their padding.
  for (int i = 0; i < height / 2; ++i) {
    uint8_t* top = data + row * i;
    uint8_t* bottom = data + row * (height - 1 - i);
    std::memcpy(swap.data(), top, row);
    std::memcpy(top, bottom, row);
    std::memcpy(bottom, swap.data(), row);
  }
}

void hFlipData(void* buf, int width, int height) {
  if (!buf || width < 2 || height < 1) return;
  const size_t row = rowBytes(width);
  auto* data = static_cast<uint8_t*>(buf);
  for (int y = 0; y < height; ++y) {
    uint8_t* line = data + row * y;
    // Whole 3-byte pixels trade places, so the channel order within a pixel is kept. The mirror
    // position counts from the width, not from the row size, which leaves the padding at the end
    // of the row.
    for (int j = 0; j < width / 2; ++j)
      std::swap_ranges(line + 3 * j, line + 3 * j + 3, line + 3 * (width - 1 - j));
  }
}

int bgr2rgb(void* buf, int byteCount) {
  if (!buf || byteCount < 3) return 0;
  auto* data = static_cast<uint8_t*>(buf);
  int offset = 0;
  // For 8 bytes the groups at 0 and 3 are swapped and 6 is returned; the last two bytes stay as
  // they are.
  for (; offset < byteCount - 2; offset += 3) swapOuterBytes(data + offset);
  return offset;
}

void bgr2rgb(void* buf, int width, int height) {
  if (!buf || width < 1 || height < 1) return;
  const size_t row = rowBytes(width);
  auto* data = static_cast<uint8_t*>(buf);
  for (int y = 0; y < height; ++y) {
    uint8_t* line = data + row * y;
    // Starting afresh at each row leaves out the padding. One run over a frame 5 pixels wide would
    // take byte 15 for a pixel and be out of step from the second row on.
    for (int x = 0; x < width; ++x) swapOuterBytes(line + 3 * x);
  }
}

bool saveSupportFormat(QString path, QString& filter) {
  // Only the last part of the path is searched, so a dot in a folder name does not count as an
  // extension. Without a slash lastIndexOf gives -1, and the whole path is the name.
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return false;
  const QString extension = name.mid(dot + 1);
  static const QStringList kWritable = {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("png"), QStringLiteral("tiff"),
                                        QStringLiteral("tif"), QStringLiteral("fits")};
  // The match is exact in case: "photo.PNG" is refused and sets the filter to "*.PNG".
  if (kWritable.contains(extension, Qt::CaseSensitive)) return true;
  filter = QStringLiteral("*.") + extension;
  return false;
}
