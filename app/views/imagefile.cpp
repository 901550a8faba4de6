// Reading an opened image file.
#include "views/imagefile.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "shell/main.h"
#include "shell/maploader.h"
#include "views/tifimage.h"

bool exceedsImageLimit(qint64 width, qint64 height) {
  return width > 0 && height > 0 && width > kMaxImagePixels / height;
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
      return g_ml ? g_ml->format("ids_imagetoolarge", {width, height, kMaxImagePixels / 1000000})
                  : QString();
    case None:
      break;
  }
  return QString();
}

QImage readImageFile(const QString& path, ImageRefusal* refusal) {
  ImageRefusal kept;
  ImageRefusal& why = refusal ? *refusal : kept;
  why = ImageRefusal();
  // A folder, a device or a pipe is no image file, and reading a pipe would
  // wait for a writer for good.
  const QFileInfo info(path);
  QFile file(path);
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
    why.reason = ImageRefusal::Unreadable;
    return QImage();
  }
  QImageReader reader(&file);
  const bool known = reader.canRead();
  if (known) {
    const QSize claimed = reader.size();
    if (exceedsImageLimit(claimed.width(), claimed.height())) {
      why = {ImageRefusal::TooLarge, claimed.width(), claimed.height()};
      return QImage();
    }
    const QImage image = reader.read();
    if (!image.isNull()) return image;
  }
  // Qt knows no such content, or could not decode it: a JPEG stream in a
  // TIFF file is the fallback's.
  QImage image = loadTifImage(path, &why);
  // Content nobody reads in a file named as a type that is shown (an empty
  // or cut "x.png") is a damaged file, not a file of another type.
  const bool namedAsShown =
      QImageReader::supportedImageFormats().contains(info.suffix().toLower().toLatin1());
  if (image.isNull() && why.reason == ImageRefusal::UnknownType && (known || namedAsShown))
    why.reason = ImageRefusal::Damaged;
  return image;
}
