// Reads CSV text as the export writes it, for the tests that check it.
#ifndef NELVA_TESTS_APP_CSV_READER_H
#define NELVA_TESTS_APP_CSV_READER_H

#include <QList>
#include <QString>
#include <QStringList>

namespace nelva::test {

// A CSV text split by RFC 4180: quoted cells may hold commas, quotes
// (doubled) and line breaks.
inline QList<QStringList> readCsv(const QString& text) {
  QList<QStringList> rows;
  QStringList row;
  QString cell;
  bool quoted = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (quoted) {
      if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
        cell += c;
        ++i;
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char(',')) {
      row << cell;
      cell.clear();
    } else if (c == QLatin1Char('\n')) {
      rows << (row << cell);
      row.clear();
      cell.clear();
    } else {
      cell += c;
    }
  }
  if (!cell.isEmpty() || !row.isEmpty()) rows << (row << cell);
  return rows;
}

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_CSV_READER_H
