// The TIFF fallback decode.
#include "views/tifimage.h"

#include <QByteArray>
#include <QFile>
#include <limits>

#include "views/tinytiffreader.h"

QImage loadTifImage(const QString& path) {
  TinyTIFFReaderFile* reader = TinyTIFFReader_open(QFile::encodeName(path).constData());
  if (!reader) return QImage();
  QImage image;
  const uint64_t size =
      TinyTIFFReader_countFrames(reader) > 0 ? TinyTIFFReader_getFrameDataSize(reader) : 0;
  // The strips lie inside the file, so the size is at most the file's.
  if (size > 0 && size < uint64_t(std::numeric_limits<int>::max())) {
    QByteArray data(int(size), Qt::Uninitialized);
    if (TinyTIFFReader_getFrameData(reader, reinterpret_cast<uint8_t*>(data.data())))
      image = QImage::fromData(data, "JPG");
  }
  TinyTIFFReader_close(reader);
  return image;
}
