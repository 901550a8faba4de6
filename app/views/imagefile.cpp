// Reading an opened image file: what its decode allocates, from its header
// through the libraries Qt's readers decode with, then the decode (Qt's
// reader, libjpeg's that can be stopped, or the TIFF fallback).
#include "views/imagefile.h"

#include <tiffio.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixelFormat>
#include <algorithm>
#include <limits>
#include <new>

#include "shell/main.h"
#include "shell/maploader.h"
#include "views/filestructure.h"
#include "views/jpegdecode.h"
#include "views/picturedevice.h"
#include "views/stoppablefile.h"
#include "views/tiffdirectory.h"
#include "views/tifimage.h"

namespace {

constexpr qint64 kMaxBytes = std::numeric_limits<qint64>::max();

qint64 saturatingAdd(qint64 a, qint64 b) { return a > kMaxBytes - b ? kMaxBytes : a + b; }

qint64 saturatingMultiply(qint64 a, qint64 b) {
  return a > 0 && b > kMaxBytes / a ? kMaxBytes : a * b;
}

// What nelva shows: content of another type is not decoded.
bool isShownType(const QByteArray& type) {
  return type == "bmp" || type == "png" || type == "jpeg" || type == "tiff";
}
bool isShownSuffix(const QString& suffix) {
  for (const char* shown : {"bmp", "png", "jpg", "jpeg", "tif", "tiff"})
    if (suffix.compare(QLatin1String(shown), Qt::CaseInsensitive) == 0) return true;
  return false;
}

int quietTiffExt(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The buffers libtiff decodes the first directory with: one strip or tile
// decoded, one for each sample of a planar file, and for compressed data
// the largest strip or tile as read from the file; -1 when libtiff cannot
// read the directory.
qint64 tiffWorkingBytes(const QString& path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, quietTiffExt, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quietTiffExt, nullptr);
  // "m": read, without mapping the file; strips are chopped as Qt's
  // reader sees them.
  TIFF* tiff = TIFFOpenExt(QFile::encodeName(path).constData(), "rm", options);
  TIFFOpenOptionsFree(options);
  if (!tiff) return -1;
  const qint64 unit =
      TIFFIsTiled(tiff) ? qint64(TIFFTileSize64(tiff)) : qint64(TIFFStripSize64(tiff));
  uint16_t planar = PLANARCONFIG_CONTIG, samples = 1, compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  // Uncompressed data is read straight into the decoded buffer.
  qint64 raw = 0;
  if (compression != COMPRESSION_NONE) {
    const uint32_t units = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (uint32_t i = 0; i < units; ++i)
      raw = std::max(raw, qint64(std::min<uint64_t>(TIFFGetStrileByteCount(tiff, i), kMaxBytes)));
  }
  TIFFClose(tiff);
  if (unit <= 0) return -1;
  return saturatingAdd(planar == PLANARCONFIG_SEPARATE ? saturatingMultiply(unit, samples) : unit,
                       raw);
}

// What the reader of `type` allocates for an image of `format` and `size`
// from the file at path, whose content `device` gives: the image and the
// decoder's working buffers.  A buffer the libraries cannot tell is
// counted as large as the image.
qint64 decodeBytes(const QString& path, QIODevice& device, const QByteArray& type,
                   QImage::Format format, QSize size) {
  const qint64 image = decodedImageBytes(format, size.width(), size.height());
  qint64 working = 0;
  if (type == "jpeg") {
    // Read from the start, and left where Qt's reader, which has read the
    // header, goes on.
    const qint64 kept = device.pos();
    working = device.seek(0) ? jpegWorkingBytes(device) : -1;
    if (!device.seek(kept)) working = -1;
  }
  if (type == "tiff") working = tiffWorkingBytes(path);
  return saturatingAdd(image, working < 0 ? image : working);
}

// The picture of the file Qt's `reader` knows as `type`, from `device`:
// a JPEG through the decode that a stop ends, any other through Qt.
QImage decodePicture(QImageReader& reader, QIODevice& device, const QByteArray& type,
                     const std::atomic<bool>* stop) {
  if (type == "jpeg") {
    const qint64 kept = device.pos();
    bool decoded = false;
    QImage image = device.seek(0) ? decodeJpeg(device, stop, &decoded) : QImage();
    if (decoded) return image;
    device.seek(kept);
  }
  return reader.read();
}

// Whole megabytes, never fewer than `bytes`.
qint64 megabytesUp(qint64 bytes) { return bytes / 1000000 + (bytes % 1000000 ? 1 : 0); }

}  // namespace

qint64 decodedImageBytes(QImage::Format format, qint64 width, qint64 height) {
  if (width <= 0 || height <= 0) return 0;
  const qint64 bits =
      format == QImage::Format_Invalid ? 64 : qint64(QImage::toPixelFormat(format).bitsPerPixel());
  const qint64 rowBits = saturatingMultiply(width, bits);
  if (rowBits == kMaxBytes) return kMaxBytes;
  return saturatingMultiply((rowBits + 31) / 32 * 4, height);
}

QString ImageRefusal::text() const {
  switch (reason) {
    case Unreadable:
      return MapLoader::text("ids_imageunreadable");
    case UnknownType:
      return MapLoader::text("ids_imagetype");
    case Damaged:
      return MapLoader::text("ids_imagedamaged");
    case TooLarge:
      return g_ml ? g_ml->format("ids_imagetoolarge",
                                 {width, height, megabytesUp(bytes), kImageOpenBudget / 1000000})
                  : QString();
    case MetadataTooLarge:
      return g_ml ? g_ml->format("ids_imagemetadatatoolarge",
                                 {megabytesUp(bytes), kImageOpenBudget / 1000000})
                  : QString();
    case TooManyScans:
      return g_ml ? g_ml->format("ids_imagetoomanyscans", {filestructure::kMaxJpegScans})
                  : QString();
    case NoRoom:
      // What is left rounded down, so that it never seems to be enough.
      return g_ml ? g_ml->format("ids_imagenoroom",
                                 {megabytesUp(bytes), left / 1000000, shared / 1000000})
                  : QString();
    case OutOfMemory:
      return MapLoader::text("ids_imagenomemory");
    case None:
      break;
  }
  return QString();
}

namespace {

QImage readChecked(const QString& path, ImageRefusal& why, qint64 budget,
                   const std::atomic<bool>* stop) {
  // A folder, a device or a pipe is no image file, and reading a pipe would
  // wait for a writer for good.
  const QFileInfo info(path);
  StoppableFile file(path, stop);
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
    why.reason = ImageRefusal::Unreadable;
    return QImage();
  }
  // Qt's PNG and JPEG readers see the picture alone; other files are
  // read as they are.
  PictureDevice picture(&file);
  if (picture.hasTooManyScans()) {
    why.reason = ImageRefusal::TooManyScans;
    return QImage();
  }
  if (!picture.isPicture()) file.seek(0);
  QImageReader reader(picture.isPicture() ? static_cast<QIODevice*>(&picture) : &file);
  const QByteArray type = reader.format();
  const bool known = isShownType(type) && reader.canRead();
  // libtiff reads the whole first directory as soon as Qt's reader asks
  // the size, and again where the working buffer is found out: both are
  // counted before either.
  qint64 metadata = picture.heldBytes();
  if (known && type == "tiff") {
    QFile header(path);
    metadata =
        header.open(QIODevice::ReadOnly) ? saturatingMultiply(tiffDirectoryBytes(header), 2) : 0;
    if (metadata > budget) {
      why = {ImageRefusal::MetadataTooLarge, 0, 0, metadata};
      return QImage();
    }
  }
  const QSize claimed = known ? reader.size() : QSize();
  if (claimed.width() > 0 && claimed.height() > 0) {
    QIODevice& content = *reader.device();
    const qint64 bytes =
        saturatingAdd(decodeBytes(path, content, type, reader.imageFormat(), claimed), metadata);
    if (bytes > budget) {
      why = {ImageRefusal::TooLarge, claimed.width(), claimed.height(), bytes};
      return QImage();
    }
    const QImage image = decodePicture(reader, content, type, stop);
    if (!image.isNull()) return image;
  }
  // Qt knows no such content, or could not decode it: a JPEG stream in a
  // TIFF file is the fallback's.
  QImage image = loadTifImage(path, &why, budget, stop);
  // Content nobody reads in a file named as a type that is shown (an empty
  // or cut "x.png") is a damaged file, not a file of another type.
  if (image.isNull() && why.reason == ImageRefusal::UnknownType &&
      (known || isShownSuffix(info.suffix())))
    why.reason = ImageRefusal::Damaged;
  return image;
}

}  // namespace

QImage readImageFile(const QString& path, ImageRefusal* refusal, qint64 budget,
                     const std::atomic<bool>* stop) {
  ImageRefusal kept;
  ImageRefusal& why = refusal ? *refusal : kept;
  why = ImageRefusal();
  // A reader's library that throws, on a damaged file or when an
  // allocation fails, refuses the file like any other failure.
  try {
    return readChecked(path, why, budget, stop);
  } catch (const std::bad_alloc&) {
    why = {ImageRefusal::OutOfMemory};
  } catch (...) {
    why = {ImageRefusal::Damaged};
  }
  return QImage();
}

QImage openImageFile(const QString& path, ImageRefusal* refusal, qint64 held, qint64 shared,
                     const std::atomic<bool>* stop) {
  ImageRefusal kept;
  ImageRefusal& why = refusal ? *refusal : kept;
  const qint64 left = std::max<qint64>(0, shared - held);
  QImage image = readImageFile(path, &why, std::min(kImageOpenBudget, left), stop);
  // Over what the other images leave, though one open may take it.
  if ((why.reason == ImageRefusal::TooLarge || why.reason == ImageRefusal::MetadataTooLarge) &&
      why.bytes <= kImageOpenBudget) {
    why.reason = ImageRefusal::NoRoom;
    why.left = left;
    why.shared = shared;
  }
  return image;
}

qint64 openImagesBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && pageSize > 0 ? saturatingMultiply(pages, pageSize) / 2 : kImageOpenBudget;
}
