// The fallback decode of a TIFF file that Qt's reader cannot decode: the
// strips of its first frame taken as one JPEG stream.
#ifndef NELVA_VIEWS_TIFIMAGE_H
#define NELVA_VIEWS_TIFIMAGE_H

#include <QImage>
#include <QString>

// The image, or a null image when the file has no readable frame or its
// strips are no JPEG stream.
QImage loadTifImage(const QString& path);

#endif  // NELVA_VIEWS_TIFIMAGE_H
