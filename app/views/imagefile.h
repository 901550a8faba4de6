// Reading an image file the user opens.  The size the file claims is
// checked before anything is decoded, so no file makes the program take
// more memory than the largest image it shows; a file that gives no image
// says why, in words the main window shows with its name.
#ifndef NELVA_VIEWS_IMAGEFILE_H
#define NELVA_VIEWS_IMAGEFILE_H

#include <QImage>
#include <QString>

// The largest image opened, in pixels: nine full frames of the largest
// camera (QM19, 8176 x 5616), a 3 x 3 mosaic of them, about 413 million
// pixels, 1.65 GB as the 32-bit pixels Qt's readers decode to.  No camera
// image comes near it.
constexpr qint64 kMaxImagePixels = qint64(8176) * 5616 * 9;

// Whether an image of that many columns and rows is more than the largest.
bool exceedsImageLimit(qint64 width, qint64 height);

// Why a file gave no image.
struct ImageRefusal {
  enum Reason { None, Unreadable, UnknownType, Damaged, TooLarge };
  Reason reason = None;
  qint64 width = 0;  // TooLarge: the size the file claims
  qint64 height = 0;

  // The reason in the user's language, as "cannot be opened: <reason>"
  // ends.
  QString text() const;
};

// The image of a regular, readable file: Qt's reader, and for TIFF files
// whose strips Qt cannot decode the fallback of tifimage.h.  A null image
// with *refusal filled when there is none.
QImage readImageFile(const QString& path, ImageRefusal* refusal);

#endif  // NELVA_VIEWS_IMAGEFILE_H
