// Saving an image file through a new file beside its target.
#include "views/imagesave.h"

#include <errno.h>

#include <QFile>
#include <QIODevice>
#include <QImageWriter>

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

WriteResult writeFits(const QImage& image, const QString& path) {
  // The rows of a QImage are padded to 4 bytes; the writer is told so.
  QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  int error = 0;
  if (!CFits::io().write(QFile::encodeName(path).constData(), rgb.width(), rgb.height(), rgb.bits(),
                         3, 8, rgb.bytesPerLine(), &error))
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

WriteResult saveImageFile(const QImage& image, const QString& path, const MeasureLayer* layer) {
  if (image.isNull()) return WriteResult::systemError(ENODATA);
  if (isFitsName(path))
    return replaceFile(path, [&](const QString& temporary) { return writeFits(image, temporary); });
  const QByteArray format = extensionOf(path).toLatin1();
  return replaceFile(path, [&](const QString& temporary) {
    WriteResult written = writeEncoded(image, temporary, format);
    if (written && layer)
      written = VxExiv2Manager::sharedInstance().save(temporary, layer->resolution, layer->shapes);
    return written;
  });
}
