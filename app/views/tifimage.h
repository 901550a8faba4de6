// The fallback decode of a TIFF file that Qt's reader cannot decode: the
// strips of its first frame taken as one JPEG stream.
#ifndef NELVA_VIEWS_TIFIMAGE_H
#define NELVA_VIEWS_TIFIMAGE_H

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "views/imagefile.h"

struct TinyTIFFReaderFile;

// The image, or a null image when the file has no TIFF header (refusal:
// UnknownType), claims more pixels than the largest image in its own
// header or in its JPEG stream (TooLarge), or has no readable frame or no
// JPEG stream in its strips (Damaged).
QImage loadTifImage(const QString& path, ImageRefusal* refusal = nullptr);

// The first frame's strips of an open reader (which stays the caller's)
// as one JPEG stream, with the size the stream claims.  Nothing is decoded:
// empty bytes, with the refusal set, when the frame or the stream claims
// more than the largest image or the strips cannot be read.
struct TifJpegStream {
  QByteArray bytes;
  QSize claimed;
};
TifJpegStream readTifJpegStream(TinyTIFFReaderFile* reader, ImageRefusal* refusal);
// The stream decoded; a null image (Damaged) when it is no JPEG picture.
QImage decodeTifJpegStream(const TifJpegStream& stream, ImageRefusal* refusal);

#endif  // NELVA_VIEWS_TIFIMAGE_H
