// Saving an image file through a new file beside its target.
#include "views/imagesave.h"

#include <errno.h>

#include <QFile>
#include <QIODevice>
#include <QImageWriter>
#include <QStringList>

#include "measure/vxexiv2manager.h"
#include "shell/maploader.h"
#include "views/cfits.h"

namespace {

// The extension as the writers see it: the text after the last ".",
// compared case-sensitively.
QString extensionOf(const QString& path) {
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : path.mid(dot + 1);
}

// Qt's writer of a type chooses it by the lower-case name.
QByteArray writerFormat(const QString& path) { return extensionOf(path).toLower().toLatin1(); }

// The types whose files take 16-bit grey samples.
bool takesSixteenBits(const QString& path) {
  static const QStringList kSixteen = {QStringLiteral("png"), QStringLiteral("tif"),
                                       QStringLiteral("tiff")};
  return isFitsName(path) || kSixteen.contains(QString::fromLatin1(writerFormat(path)));
}

// Whether every pixel's three colour samples are alike.  A pixel takes
// kStep samples of type Sample, its three colour ones first in any order.
template <typename Sample, int kStep>
bool allGrey(const QImage& image) {
  const int width = image.width();
  for (int y = 0; y < image.height(); ++y) {
    const auto* sample = reinterpret_cast<const Sample*>(image.constScanLine(y));
    // The differences of a row gathered first: one test a row.
    Sample differs = 0;
    for (int x = 0; x < width; ++x, sample += kStep)
      differs |= Sample((sample[0] ^ sample[1]) | (sample[0] ^ sample[2]));
    if (differs != 0) return false;
  }
  return true;
}

// The first colour sample of every pixel as a grey image of `format`,
// with the image's resolution and texts.
template <typename Sample, int kStep>
QImage firstChannel(const QImage& image, QImage::Format format) {
  QImage grey(image.size(), format);
  if (grey.isNull()) return QImage();
  const int width = image.width();
  for (int y = 0; y < image.height(); ++y) {
    const auto* sample = reinterpret_cast<const Sample*>(image.constScanLine(y));
    auto* out = reinterpret_cast<Sample*>(grey.scanLine(y));
    for (int x = 0; x < width; ++x, sample += kStep) out[x] = sample[0];
  }
  grey.setDotsPerMeterX(image.dotsPerMeterX());
  grey.setDotsPerMeterY(image.dotsPerMeterY());
  for (const QString& key : image.textKeys()) grey.setText(key, image.text(key));
  return grey;
}

template <typename Sample, int kStep>
QImage greyOrNull(const QImage& image, QImage::Format format) {
  return allGrey<Sample, kStep>(image) ? firstChannel<Sample, kStep>(image, format) : QImage();
}

// The one grey channel of a grey image in the depth it has: Grayscale8 or
// Grayscale16; null for an image with colour, with transparency or of a
// format that is not plain RGB.
QImage greyChannel(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
      return image;
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
      return greyOrNull<uchar, 3>(image, QImage::Format_Grayscale8);
    case QImage::Format_RGB32:
    case QImage::Format_RGBX8888:
      return greyOrNull<uchar, 4>(image, QImage::Format_Grayscale8);
    case QImage::Format_RGBX64:
      return greyOrNull<quint16, 4>(image, QImage::Format_Grayscale16);
    default:
      return QImage();
  }
}

// Writes the image's written form (writtenForm) as FITS.
WriteResult writeFits(const QImage& form, const QString& path) {
  const bool mono =
      form.format() == QImage::Format_Grayscale8 || form.format() == QImage::Format_Grayscale16;
  const QImage pixels = mono ? form : form.convertToFormat(QImage::Format_RGB888);
  if (pixels.isNull()) return WriteResult::systemError(ENOMEM);
  const int depth = pixels.format() == QImage::Format_Grayscale16 ? CFits::kUnsigned16 : 8;
  int error = 0;
  // The rows of a QImage are padded to 4 bytes; the writer is told so.
  if (!CFits::io().write(QFile::encodeName(path).constData(), pixels.width(), pixels.height(),
                         const_cast<uchar*>(pixels.constBits()), mono ? 1 : 3, depth,
                         pixels.bytesPerLine(), &error))
    return WriteResult::systemError(error);
  return WriteResult();
}

WriteResult writeEncoded(const QImage& image, const QString& path, const QByteArray& format) {
  return writeNewFile(path, [&](QIODevice& file) {
    QImageWriter writer(&file, format);
    writer.setQuality(100);
    // A failure of the file itself is reported by writeNewFile; without
    // one, no writer could put the image into this type.
    if (!writer.write(image)) return WriteResult::failure(MapLoader::text("ids_saveimagetype"));
    return WriteResult();
  });
}

}  // namespace

bool isFitsName(const QString& path) { return extensionOf(path) == QLatin1String("fits"); }

SaveKind saveKindOf(const QString& path) {
  if (isFitsName(path)) return SaveKind::kPixels;
  const QByteArray format = writerFormat(path);
  if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
    return SaveKind::kUnwritable;
  static const QList<QByteArray> kLayered = {"png", "jpg", "jpeg", "tif", "tiff"};
  return kLayered.contains(format) ? SaveKind::kLayer : SaveKind::kPixels;
}

QImage writtenForm(const QImage& image, const QString& path) {
  const QImage grey = greyChannel(image);
  if (grey.isNull()) return image;
  if (grey.format() == QImage::Format_Grayscale16 && !takesSixteenBits(path))
    return grey.convertToFormat(QImage::Format_Grayscale8);
  return grey;
}

WriteResult saveImageFile(const QImage& image, const QString& path, const QByteArray& layer) {
  if (image.isNull()) return WriteResult::systemError(ENODATA);
  const QImage form = writtenForm(image, path);
  if (isFitsName(path))
    return replaceFile(path, [&](const QString& temporary) { return writeFits(form, temporary); });
  const QByteArray format = extensionOf(path).toLatin1();
  return replaceFile(path, [&](const QString& temporary) {
    WriteResult written = writeEncoded(form, temporary, format);
    if (written && !layer.isEmpty())
      written = VxExiv2Manager::sharedInstance().save(temporary, layer);
    return written;
  });
}
