// The lists of file types the open and save dialogs offer, as readable
// entries ("PNG image (*.png)"), and the extension a typed name without one
// takes.
//
// The settings keep the chosen image type as its pattern ("*.png"), the
// way they always have: an entry is looked up by its pattern when a dialog
// opens and turned back into it when the dialog closes.
#ifndef NELVA_SHELL_FILETYPES_H
#define NELVA_SHELL_FILETYPES_H

#include <QList>
#include <QString>
#include <QStringList>

struct FileType {
  QString name;          // translated: "PNG image"
  QStringList patterns;  // "*.tif", "*.tiff"

  // "PNG image (*.png)": what a file dialog lists.
  QString entry() const;
};

// What an image is saved as: PNG, JPEG, TIFF, FITS, then all of them.
QList<FileType> imageSaveTypes();
// What an image is opened from: all of them first (a dialog starts with
// the first entry), then BMP, PNG, JPEG, TIFF and FITS.
QList<FileType> imageOpenTypes();
// The measurement export's one type.
FileType csvType();

// The entries of a dialog's list, joined by ";;".
QString nameFilters(const QList<FileType>& types);
// The entry of the type that `chosen` names: its entry or one of its
// patterns; the first type's entry for anything else.
QString entryOf(const QList<FileType>& types, const QString& chosen);
// The first pattern a dialog entry names: "*.tif" for "TIFF image (*.tif
// *.tiff)", the entry itself for a bare pattern ("*.csv").
QString entryPattern(const QString& entry);
// The extension of a plain pattern: "png" for "*.png", empty for any other.
QString patternExtension(const QString& pattern);
// The path with the extension appended when its file name has none (no dot
// after its first character): "meas" with "csv" is "meas.csv"; a name with
// an extension is kept as typed, and so is any name for an empty one.
QString withExtension(const QString& path, const QString& extension);

#endif  // NELVA_SHELL_FILETYPES_H
