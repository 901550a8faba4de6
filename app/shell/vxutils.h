// Free functions the shell, the camera layer, the panels and the
// measurement layer share:
// - measurement texts: shape kind names and colours, units and their
//   factors, the measurement list's column titles, the CSV cells and lines
//   of the measurement export, and full-width characters in typed numbers;
// - settings access: one integer of a named group of the settings file;
// - time, exposure and frame helpers, and the save-name extension check.
// Stateless; GUI thread.
#ifndef NELVA_SHELL_VXUTILS_H
#define NELVA_SHELL_VXUTILS_H

#include <QColor>
#include <QPointF>
#include <QString>
#include <QStringList>

#include "measure/vxshapetypes.h"

// Translated name of a shape kind: short (the list and the CSV) and full
// (the shape defaults).  Null for a kind without one.
QString typeToString(eShapeType type);
QString typeToStringFull(eShapeType type);
// Untranslated prefix of a kind's generated shape names ("R", "Py", ...).
QString typeToShortString(eShapeType type);
// A kind's default pen colour; invalid for the cross lines and beyond.
QColor getDefColor(eShapeType type);

QString getUnitStr(eUnit unit);
// The length of one pixel in the unit, for a resolution in pixels per metre.
double px2UnitRatio(double resolution, eUnit unit);
// The length units of the unit lists, nanometre to inch (entry i is eUnit
// i + 1): each unit's translated name, `gap`, and its abbreviation in
// parentheses.
QStringList lengthUnitNames(const QString& gap);

// The 12 titles of the measured values: translated, or the untranslated
// names the settings keys use.
QStringList getMeasureList(bool translated);
// The 19 column titles of the measurement list, in the same two forms.
QStringList getInfoList(bool translated);
// Type, name and the measured values: the titles of the CSV header.
QStringList getExportHeader(bool translated);
// The CSV header line without its line end: the translated titles of the
// cells of formatShapeItem (all but the label), each of a measured value
// with its unit in brackets: a position or a length in the length unit
// ("Center [nm]", "Length [nm]"; "[px]" for an uncalibrated image), the
// area in its square ("Area [nm²]"), the angle in degrees ("Angle [°]").
QString formatExportHeader(eUnit unit);
// The editor kind of a translated title (the property editor's
// kinds): 0 visibility, 1 lock, 2 label choice, 3 pen width, 4 colour,
// 5 pen style, 6 string, 7 text, 8 number, 9 point.
int itemType(const QString& title);

// CSV cells.  Texts follow RFC 4180: quoted when they hold a comma, a quote
// or a line break, quotes doubled.  A point (0, 0) and a negative value (a
// value the shape does not have) give an empty cell.
QString string2String(const QString& text);
QString point2String(const QPointF& point);
QString double2String(const double& value);
// One CSV line without its line end: kind, name, text, centre, start, end,
// diameter, perimeter, area, length, angle, distance, width.
QString formatShapeItem(const tagShapeItem& item);

// The text with full-width ASCII forms (U+FF01 to U+FF5E) and the
// ideographic space turned into ASCII, so typed numbers parse.
QString singleByteCharSet(const QString& text);

// One stored integer setting: its default, minimum and maximum.
struct stParam {
  long long val;
  long long min;
  long long max;
};

// One integer of a group of the application's settings file; group and key
// are UTF-8 ("/" nests groups).  Reading gives `def` for a missing key and 0
// for a text that is no number, then at or above `max` gives `max`,
// otherwise below `min` gives `min`.
void cfgWrite(const char* group, const char* key, long long value);
long long cfgRead(const char* group, const char* key, long long def, long long min,
                  long long max);
long long cfgRead(const char* group, const char* key, stParam* param);

// Splits microseconds into hours (not wrapped at 24), minutes, seconds,
// milliseconds and the microseconds left.
void formatTime(unsigned long us, unsigned int& h, unsigned int& m, unsigned int& s,
                unsigned int& ms, unsigned int& usRest);

// The exposure scale whose steps are powers of two seconds.  powExpTime:
// *v steps become trunc(2^step s in µs), also returned unrounded;
// logExpTime: *v µs become trunc(log2 seconds), also returned.  Times below
// 1 µs count as 1 µs; results beyond `long` are clamped.
double powExpTime(long* v);
double logExpTime(long* v);

// Sleeps the calling thread.
void delay(unsigned long ms);
// The sleep of `delay` in microseconds, computed without wrapping.
unsigned long long delayMicroseconds(unsigned long ms);

// In-place flips of 24-bit frames whose rows are padded to 4 bytes.
void vFlipData(void* buf, int width, int height);
void hFlipData(void* buf, int width, int height);
// Swaps the first and third byte of each 3-byte group of one unpadded run;
// returns the first offset not processed.
int bgr2rgb(void* buf, int byteCount);
// The same for every pixel of a frame whose rows are padded to 4 bytes.
void bgr2rgb(void* buf, int width, int height);

// Whether an image is written in the type of the path's extension ("jpg",
// "jpeg", "png", "tiff", "tif" by Qt's writer, "fits" by the FITS writer,
// exactly).  Another extension sets `filter` to "*.<ext>"; a file name
// without one (or with only a leading ".") leaves it.
bool saveSupportFormat(QString path, QString& filter);

#endif  // NELVA_SHELL_VXUTILS_H
