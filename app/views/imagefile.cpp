// Reading an opened image file: what its decode allocates, from its header
// through the libraries Qt's readers decode with, then Qt's reader or the
// TIFF fallback.
#include "views/imagefile.h"

#include <tiffio.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixelFormat>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <new>

// jpeglib.h wants FILE declared first.
#include <jpeglib.h>

#include "shell/main.h"
#include "shell/maploader.h"
#include "views/picturedevice.h"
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

// libjpeg reports a fatal error by jumping back to the header read.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf exit;
};

[[noreturn]] void leaveJpeg(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->exit, 1);
}
void quietJpeg(j_common_ptr) {}

qint64 roundUp(qint64 value, qint64 step) {
  return step > 0 ? (value + step - 1) / step * step : value;
}

// The header read from the source `attach` sets; see jpegWorkingBytes.
// Nothing between the jump's setting and its use has a destructor.
template <typename Attach>
qint64 jpegHeaderWorkingBytes(Attach attach) {
  jpeg_decompress_struct info{};
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = leaveJpeg;
  error.manager.output_message = quietJpeg;
  volatile qint64 bytes = -1;
  if (setjmp(error.exit) == 0) {
    jpeg_create_decompress(&info);
    attach(&info);
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
      qint64 coefficients = 0;
      // The coefficient buffer libjpeg keeps for such streams, in blocks
      // rounded up to whole sampling units per component.
      if (jpeg_has_multiple_scans(&info)) {
        for (int c = 0; c < info.num_components; ++c) {
          const jpeg_component_info& component = info.comp_info[c];
          const qint64 blocks =
              saturatingMultiply(roundUp(component.width_in_blocks, component.h_samp_factor),
                                 roundUp(component.height_in_blocks, component.v_samp_factor));
          coefficients =
              saturatingAdd(coefficients, saturatingMultiply(blocks, qint64(sizeof(JBLOCK))));
        }
      }
      bytes = coefficients;
    }
  }
  jpeg_destroy_decompress(&info);
  return bytes;
}

qint64 jpegFileWorkingBytes(const QString& path) {
  FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!file) return -1;
  const qint64 bytes =
      jpegHeaderWorkingBytes([file](j_decompress_ptr info) { jpeg_stdio_src(info, file); });
  std::fclose(file);
  return bytes;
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

// What Qt's reader of `type` allocates for an image of `format` and
// `size`: the image and the decoder's working buffers.  A buffer the
// libraries cannot tell is counted as large as the image.
qint64 qtDecodeBytes(const QString& path, const QByteArray& type, QImage::Format format,
                     QSize size) {
  const qint64 image = decodedImageBytes(format, size.width(), size.height());
  qint64 working = 0;
  if (type == "jpeg") working = jpegFileWorkingBytes(path);
  if (type == "tiff") working = tiffWorkingBytes(path);
  return saturatingAdd(image, working < 0 ? image : working);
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

qint64 jpegWorkingBytes(const QByteArray& stream) {
  return jpegHeaderWorkingBytes([&stream](j_decompress_ptr info) {
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(stream.constData()),
                 static_cast<unsigned long>(stream.size()));
  });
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

QImage readChecked(const QString& path, ImageRefusal& why, qint64 budget) {
  // A folder, a device or a pipe is no image file, and reading a pipe would
  // wait for a writer for good.
  const QFileInfo info(path);
  QFile file(path);
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
    why.reason = ImageRefusal::Unreadable;
    return QImage();
  }
  // Qt's PNG and JPEG readers see the picture alone; other files are
  // read as they are.
  PictureDevice picture(&file);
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
    const TiffDirectory directory =
        header.open(QIODevice::ReadOnly) ? readTiffDirectory(&header) : TiffDirectory();
    metadata = saturatingMultiply(directory.bytes, 2);
    if (metadata > budget) {
      why = {ImageRefusal::TooLarge, directory.width, directory.height, metadata};
      return QImage();
    }
  }
  const QSize claimed = known ? reader.size() : QSize();
  if (claimed.width() > 0 && claimed.height() > 0) {
    const qint64 bytes =
        saturatingAdd(qtDecodeBytes(path, type, reader.imageFormat(), claimed), metadata);
    if (bytes > budget) {
      why = {ImageRefusal::TooLarge, claimed.width(), claimed.height(), bytes};
      return QImage();
    }
    const QImage image = reader.read();
    if (!image.isNull()) return image;
  }
  // Qt knows no such content, or could not decode it: a JPEG stream in a
  // TIFF file is the fallback's.
  QImage image = loadTifImage(path, &why, budget);
  // Content nobody reads in a file named as a type that is shown (an empty
  // or cut "x.png") is a damaged file, not a file of another type.
  if (image.isNull() && why.reason == ImageRefusal::UnknownType &&
      (known || isShownSuffix(info.suffix())))
    why.reason = ImageRefusal::Damaged;
  return image;
}

}  // namespace

QImage readImageFile(const QString& path, ImageRefusal* refusal, qint64 budget) {
  ImageRefusal kept;
  ImageRefusal& why = refusal ? *refusal : kept;
  why = ImageRefusal();
  // A reader's library that throws, on a damaged file or when an
  // allocation fails, refuses the file like any other failure.
  try {
    return readChecked(path, why, budget);
  } catch (const std::bad_alloc&) {
    why = {ImageRefusal::OutOfMemory};
  } catch (...) {
    why = {ImageRefusal::Damaged};
  }
  return QImage();
}

QImage openImageFile(const QString& path, ImageRefusal* refusal, qint64 held, qint64 shared) {
  ImageRefusal kept;
  ImageRefusal& why = refusal ? *refusal : kept;
  const qint64 left = std::max<qint64>(0, shared - held);
  QImage image = readImageFile(path, &why, std::min(kImageOpenBudget, left));
  // Over what the other images leave, though one open may take it.
  if (why.reason == ImageRefusal::TooLarge && why.bytes <= kImageOpenBudget) {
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
