// The TIFF fallback decode.
#include "views/tifimage.h"

#include <QBuffer>
#include <QImageReader>
#include <limits>
#include <memory>

#include "views/filestructure.h"
#include "views/jpegdecode.h"
#include "views/stoppablefile.h"
#include "views/tinytiffreader.h"

QImage loadTifImage(const QString& path, ImageRefusal* refusal, qint64 budget,
                    const std::atomic<bool>* stop) {
  ImageRefusal kept;
  ImageRefusal& why = refusal ? *refusal : kept;
  auto file = std::make_unique<StoppableFile>(path, stop);
  // Closed however the read ends: an allocation that fails throws.
  const std::unique_ptr<TinyTIFFReaderFile, void (*)(TinyTIFFReaderFile*)> reader(
      file->open(QIODevice::ReadOnly) ? TinyTIFFReader_openDevice(file.release()) : nullptr,
      TinyTIFFReader_close);
  if (!reader) {
    why = {ImageRefusal::UnknownType};
    return QImage();
  }
  const TifJpegStream stream = readTifJpegStream(reader.get(), &why, budget);
  return stream.bytes.isEmpty() ? QImage() : decodeTifJpegStream(stream, &why, stop);
}

TifJpegStream readTifJpegStream(TinyTIFFReaderFile* reader, ImageRefusal* refusal, qint64 budget) {
  ImageRefusal kept;
  ImageRefusal& why = refusal ? *refusal : kept;
  why = {ImageRefusal::Damaged};
  const TinyTIFFReaderFrame* frame = TinyTIFFReader_frame(reader);
  if (!frame || TinyTIFFReader_countFrames(reader) == 0) return {};
  // The header's size first: nothing of a frame whose picture alone is
  // over the budget is read.
  const qint64 headerBytes = decodedImageBytes(
      frame->samplesPerPixel == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB32, frame->width,
      frame->height);
  if (headerBytes > budget) {
    why = {ImageRefusal::TooLarge, frame->width, frame->height, headerBytes};
    return {};
  }
  // Every strip lies inside the file, but strips that share their bytes
  // add up to more than it holds: no JPEG stream is made of that, and
  // nothing is allocated for it.
  const uint64_t size = TinyTIFFReader_getFrameDataSize(reader);
  if (size == 0 || size > TinyTIFFReader_getFileSize(reader)) return {};
  // The stream is what the decode allocates first, and a QByteArray holds
  // at most INT_MAX bytes.
  if (size > uint64_t(budget) || size > uint64_t(std::numeric_limits<int>::max())) {
    why = {ImageRefusal::TooLarge, frame->width, frame->height, qint64(size)};
    return {};
  }
  TifJpegStream stream{QByteArray(int(size), Qt::Uninitialized), QSize(), qint64(size)};
  if (!TinyTIFFReader_getFrameData(reader, reinterpret_cast<uint8_t*>(stream.bytes.data())))
    return {};
  // libjpeg would visit the whole image in each of its scans.
  QBuffer buffer(&stream.bytes);
  buffer.open(QIODevice::ReadOnly);
  const int scans = filestructure::walkJpeg(
      filestructure::Bytes(buffer),
      [](const filestructure::JpegMarker& m) { return m.scan <= filestructure::kMaxJpegScans; });
  if (scans > filestructure::kMaxJpegScans) {
    why = {ImageRefusal::TooManyScans};
    return {};
  }
  // The JPEG stream claims its own size, which need not be the header's;
  // its decode holds the stream, the pixels and libjpeg's coefficients.
  buffer.seek(0);
  QImageReader jpeg(&buffer, "jpg");
  stream.claimed = jpeg.size();
  if (stream.claimed.isValid()) {
    const qint64 image =
        decodedImageBytes(jpeg.imageFormat(), stream.claimed.width(), stream.claimed.height());
    QBuffer header(&stream.bytes);
    header.open(QIODevice::ReadOnly);
    const qint64 working = jpegWorkingBytes(header);
    stream.decodeBytes += image + (working < 0 ? image : working);
  }
  if (stream.decodeBytes > budget) {
    why = {ImageRefusal::TooLarge, stream.claimed.width(), stream.claimed.height(),
           stream.decodeBytes};
    return {};
  }
  why = ImageRefusal();
  return stream;
}

QImage decodeTifJpegStream(const TifJpegStream& stream, ImageRefusal* refusal,
                           const std::atomic<bool>* stop) {
  QByteArray bytes = stream.bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  bool decoded = false;
  QImage image = decodeJpeg(buffer, stop, &decoded);
  if (!decoded && buffer.seek(0)) image = QImageReader(&buffer, "jpg").read();
  if (refusal) *refusal = image.isNull() ? ImageRefusal{ImageRefusal::Damaged} : ImageRefusal();
  return image;
}
