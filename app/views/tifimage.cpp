// The TIFF fallback decode.
#include "views/tifimage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <limits>

#include "views/tinytiffreader.h"

QImage loadTifImage(const QString& path, ImageRefusal* refusal) {
  ImageRefusal kept;
  ImageRefusal& why = refusal ? *refusal : kept;
  TinyTIFFReaderFile* reader = TinyTIFFReader_open(QFile::encodeName(path).constData());
  if (!reader) {
    why = {ImageRefusal::UnknownType};
    return QImage();
  }
  const TifJpegStream stream = readTifJpegStream(reader, &why);
  TinyTIFFReader_close(reader);
  return stream.bytes.isEmpty() ? QImage() : decodeTifJpegStream(stream, &why);
}

TifJpegStream readTifJpegStream(TinyTIFFReaderFile* reader, ImageRefusal* refusal) {
  ImageRefusal kept;
  ImageRefusal& why = refusal ? *refusal : kept;
  why = {ImageRefusal::Damaged};
  const TinyTIFFReaderFrame* frame = TinyTIFFReader_frame(reader);
  if (!frame || TinyTIFFReader_countFrames(reader) == 0) return {};
  // The header's size first: nothing of a frame that large is read.
  if (exceedsImageLimit(frame->width, frame->height)) {
    why = {ImageRefusal::TooLarge, frame->width, frame->height};
    return {};
  }
  // The strips lie inside the file, so the size is at most the file's.
  const uint64_t size = TinyTIFFReader_getFrameDataSize(reader);
  if (size == 0 || size >= uint64_t(std::numeric_limits<int>::max())) return {};
  TifJpegStream stream{QByteArray(int(size), Qt::Uninitialized), QSize()};
  if (!TinyTIFFReader_getFrameData(reader, reinterpret_cast<uint8_t*>(stream.bytes.data())))
    return {};
  // The JPEG stream claims its own size, which need not be the header's.
  QBuffer buffer(&stream.bytes);
  buffer.open(QIODevice::ReadOnly);
  stream.claimed = QImageReader(&buffer, "jpg").size();
  if (exceedsImageLimit(stream.claimed.width(), stream.claimed.height())) {
    why = {ImageRefusal::TooLarge, stream.claimed.width(), stream.claimed.height()};
    return {};
  }
  why = ImageRefusal();
  return stream;
}

QImage decodeTifJpegStream(const TifJpegStream& stream, ImageRefusal* refusal) {
  QByteArray bytes = stream.bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  const QImage image = QImageReader(&buffer, "jpg").read();
  if (refusal) *refusal = image.isNull() ? ImageRefusal{ImageRefusal::Damaged} : ImageRefusal();
  return image;
}
