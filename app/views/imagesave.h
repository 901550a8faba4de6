// Writing an image file, whole or not at all (shell/filereplacement.h).
//
// A name whose extension is exactly "fits" gets the pixels alone as FITS
// (views/cfits.h); any other goes through Qt's writer of its extension at
// quality 100 and, when an encoded measurement layer is given, gets the
// layer stored into the new file before it takes the target's place
// (VxExiv2Manager).
//
// A grey image -- every pixel's red, green and blue alike, as in a mono
// camera's frames, or an image that is grey already -- is written as one
// channel: grey PNG and TIFF, one-component JPEG, a FITS image of two axes;
// at 16 bits where the image has them and the type takes them (PNG, TIFF,
// FITS), else at 8.  Any other image is written as it is, and as 8-bit RGB
// planes for FITS.  What is drawn into the pixels (the watermark, burnt
// shapes) is the caller's.  Any thread; the names' types are asked on the
// GUI thread.
#ifndef NELVA_VIEWS_IMAGESAVE_H
#define NELVA_VIEWS_IMAGESAVE_H

#include <QByteArray>
#include <QImage>
#include <QString>

#include "shell/filereplacement.h"

// What a file of a name's type can hold.
enum class SaveKind {
  kUnwritable,  // nothing: no writer takes the name
  kPixels,      // the pixels alone: FITS, and Qt's types whose files keep no layer (BMP, ...)
  kLayer,       // the pixels and the measurement layer: PNG, JPEG, TIFF
};

// The kind of the name's type, by the text after its last ".": exactly
// "fits" for FITS, any other as Qt's writers name their types.
SaveKind saveKindOf(const QString& path);

// Whether the name is saved as FITS: the text after its last "." is
// exactly "fits" (a FITS file holds the pixels alone).
bool isFitsName(const QString& path);

// The image as a file of the name's type takes it: one grey channel for a
// grey image (see above), else the image itself.
QImage writtenForm(const QImage& image, const QString& path);

// Writes the image to `path` in place of any file of that name, with the
// encoded layer (measure/vxmeasurelayer.h) when one is given; a FITS file
// takes none.
WriteResult saveImageFile(const QImage& image, const QString& path,
                          const QByteArray& layer = QByteArray());

#endif  // NELVA_VIEWS_IMAGESAVE_H
