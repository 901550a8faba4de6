// The file types of the open and save dialogs.
#include "shell/filetypes.h"

#include "shell/maploader.h"

// Pairs translated names with patterns to make the dialogs' type lists, and converts between the
// forms a type takes. A list goes through nameFilters into one string for a dialog. entryOf turns
// a stored pattern or entry into a listed entry, and entryPattern turns an entry back into its
// first pattern. patternExtension and withExtension then complete a typed name.
QString FileType::entry() const {
  return QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
}

namespace {

FileType bmpType() { return {MapLoader::text("ids_bmpimage"), {QStringLiteral("*.bmp")}}; }

// PNG, JPEG, TIFF, FITS: the types both dialogs know.
QList<FileType> imageTypes() {
  return {
      {MapLoader::text("ids_pngimage"), {QStringLiteral("*.png")}},
      {MapLoader::text("ids_jpegimage"), {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}},
      {MapLoader::text("ids_tiffimage"), {QStringLiteral("*.tif"), QStringLiteral("*.tiff")}},
      {MapLoader::text("ids_fitsimage"), {QStringLiteral("*.fits")}},
  };
}

FileType allSupported(const QList<FileType>& types) {
  QStringList patterns;
  for (const FileType& type : types) patterns << type.patterns;
  return {MapLoader::text("ids_allsupported"), patterns};
}

}  // namespace

QList<FileType> imageSaveTypes() {
  QList<FileType> types = imageTypes();
  types.append(allSupported(types));
  return types;
}

QList<FileType> imageOpenTypes() {
  QList<FileType> types = imageTypes();
  // BMP goes in before the combined type is built, so that "*.bmp" is among its patterns.
  types.prepend(bmpType());
  types.prepend(allSupported(types));
  return types;
}

FileType csvType() { return {MapLoader::text("ids_csvfile"), {QStringLiteral("*.csv")}}; }

QString nameFilters(const QList<FileType>& types) {
  QStringList entries;
  for (const FileType& type : types) entries << type.entry();
  return entries.join(QStringLiteral(";;"));
}

QString entryOf(const QList<FileType>& types, const QString& chosen) {
  // The first match wins: imageSaveTypes has the combined type last, so "*.png" finds the PNG
  // entry.
  for (const FileType& type : types)
    if (type.entry() == chosen || type.patterns.contains(chosen)) return type.entry();
  return types.isEmpty() ? QString() : types.constFirst().entry();
}

QString entryPattern(const QString& entry) {
  const int open = entry.lastIndexOf(QLatin1Char('('));
  const int close = entry.lastIndexOf(QLatin1Char(')'));
  // Searching from the end keeps parentheses within a translated name out of the patterns.
  const QString patterns =
      open >= 0 && close > open ? entry.mid(open + 1, close - open - 1) : entry;
  return patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
}

QString patternExtension(const QString& pattern) {
  const QString extension = pattern.mid(2);
  // "*.*" and "*.tar.gz" both give an empty extension.
  if (!pattern.startsWith(QLatin1String("*.")) || extension.contains(QLatin1Char('*')) ||
      extension.contains(QLatin1Char('.')))
    return QString();
  return extension;
}

QString withExtension(const QString& path, const QString& extension) {
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  // A leading dot doesn't count, so ".meas" becomes ".meas.csv", while "meas." stays.
  if (extension.isEmpty() || name.isEmpty() || name.lastIndexOf(QLatin1Char('.')) > 0) return path;
  return path + QLatin1Char('.') + extension;
}
