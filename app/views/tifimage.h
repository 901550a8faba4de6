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
// UnknownType), would take more than the open's budget by its own header
// or by its JPEG stream (TooLarge), has a JPEG stream of more scans than
// any encoder writes (TooManyScans), or has no readable frame or no JPEG
// stream in its strips (Damaged).  The file is read through `stop`
// (stoppablefile.h).
QImage loadTifImage(const QString& path, ImageRefusal* refusal = nullptr,
                    qint64 budget = kImageOpenBudget, const std::atomic<bool>* stop = nullptr);

// The first frame's strips of an open reader (which stays the caller's)
// as one JPEG stream, with the size the stream claims and what decoding it
// allocates, the stream included.  Nothing is decoded: empty bytes, with
// the refusal set, when the frame or the stream would take more than the
// budget, or the strips cannot be read or claim more bytes than the file
// holds (strips that share their bytes), which is refused before anything
// is allocated for them, or the stream holds more than
// filestructure::kMaxJpegScans scans.
struct TifJpegStream {
  QByteArray bytes;
  QSize claimed;
  qint64 decodeBytes = 0;
};
TifJpegStream readTifJpegStream(TinyTIFFReaderFile* reader, ImageRefusal* refusal,
                                qint64 budget = kImageOpenBudget);
// The stream decoded; a null image (Damaged) when it is no JPEG picture
// or `stop` was set (jpegdecode.h).
QImage decodeTifJpegStream(const TifJpegStream& stream, ImageRefusal* refusal,
                           const std::atomic<bool>* stop = nullptr);

#endif  // NELVA_VIEWS_TIFIMAGE_H
