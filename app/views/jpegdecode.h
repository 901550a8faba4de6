// libjpeg on a JPEG stream nelva opens, read from a device: what its
// header makes libjpeg keep beside the pixels, and the decode itself.
//
// The decode gives the image Qt's JPEG reader gives of grey and colour
// streams (8-bit grey as Grayscale8, colour as RGB32, the density as dots
// per metre, an ICC profile as the colour space), and unlike Qt's reader
// it can be stopped: once its flag is set it ends at its next block of
// input or its next row.  Qt's reader decodes a stream whose input fails
// to its last row (libjpeg fills what is missing), so the 1.65 GB mosaic
// kept a window that went waiting for seconds.  Streams of other colour
// models (CMYK, YCCK) are left to Qt's reader.
#ifndef NELVA_VIEWS_JPEGDECODE_H
#define NELVA_VIEWS_JPEGDECODE_H

#include <QImage>
#include <atomic>

class QIODevice;

// The bytes libjpeg keeps beyond the pixels to decode the stream read from
// `stream`'s position: the coefficients of the whole image when the stream
// is progressive or its first scan holds fewer than all its components,
// else 0; -1 when libjpeg finds no frame in the header.
qint64 jpegWorkingBytes(QIODevice& stream);

// The image of the stream read from `stream`'s position; a null image when
// it is damaged beyond a picture, the image cannot be allocated or `stop`
// was set.  *decoded is false, with a null image, for a stream of a colour
// model left to Qt's reader.
QImage decodeJpeg(QIODevice& stream, const std::atomic<bool>* stop, bool* decoded);

#endif  // NELVA_VIEWS_JPEGDECODE_H
