// Burning shapes and the watermark into images; the layer in the file's
// metadata.
#include "measure/vxexiv2manager.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QPainter>
#include <cstring>
#include <exception>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <vector>

#include "measure/layerlocator.h"
#include "measure/vxmeasurelayer.h"
#include "measure/vxshape.h"
#include "shell/maploader.h"
#include "views/imagefile.h"

namespace {

const char kLayerKey[] = "Exif.Photo.MakerNote";

// Exiv2 reports through exceptions; its log stays muted.  Set once: files
// are read and written on several threads.
void muteExiv2Log() {
  static std::once_flag once;
  std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// The layer value stored in a file, read as an open reads it; empty when
// there is none or it cannot be read.
QByteArray readLayerValue(const QString& path) {
  const vxlayer::StoredLayer stored = vxlayer::readStoredLayer(path, kImageOpenBudget);
  return stored.state == vxlayer::StoredLayer::kFound ? stored.value : QByteArray();
}

// The file the layer is written into.  Exiv2 builds the new content in
// memory and hands it to transfer(), whose own copy drops the error of its
// last flush: a full disk would leave a cut file that counts as written.
// This copy checks every write, and the system's error of a failing call
// is kept in *systemError for the message.
class CheckedFileIo : public Exiv2::FileIo {
 public:
  CheckedFileIo(const std::string& path, int* systemError)
      : FileIo(path), systemError_(systemError) {}

  using FileIo::open;
  int open() override {
    const int result = FileIo::open();
    if (result != 0) *systemError_ = errno;
    return result;
  }

  void transfer(Exiv2::BasicIo& source) override {
    close();
    if (source.open() != 0) fail(EIO);
    const int fd = ::open(path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) fail(errno, &source);
    std::vector<Exiv2::byte> chunk(1 << 16);
    for (;;) {
      const long count = source.read(chunk.data(), long(chunk.size()));
      if (count <= 0) break;
      for (long done = 0; done < count;) {
        const ssize_t written = ::write(fd, chunk.data() + done, size_t(count - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
          const int error = written < 0 ? errno : EIO;
          ::close(fd);
          fail(error, &source);
        }
        done += written;
      }
    }
    const bool sourceFailed = source.error() != 0;
    source.close();
    if (::close(fd) != 0 && errno != EINTR) fail(errno);
    if (sourceFailed) fail(EIO);
  }

 private:
  [[noreturn]] void fail(int error, Exiv2::BasicIo* source = nullptr) {
    if (source) source->close();
    *systemError_ = error;
    throw Exiv2::Error(Exiv2::kerTransferFailed, path(), std::strerror(error));
  }

  int* systemError_;
};

// Why a file of this type holds no layer.
WriteResult noLayerInThisType() {
  return WriteResult::failure(MapLoader::text("ids_savelayertype"));
}

}  // namespace

VxExiv2Manager& VxExiv2Manager::sharedInstance() {
  static VxExiv2Manager* instance = new VxExiv2Manager;
  return *instance;
}

WriteResult VxExiv2Manager::save(const QString& path, const double& resolution,
                                 QList<VxShape*> shapes) {
  return save(path, layerValue(resolution, shapes));
}

QByteArray VxExiv2Manager::layerValue(double resolution, const QList<VxShape*>& shapes) {
  // Nothing to keep: the file gets no layer.
  if (shapes.isEmpty() && !(resolution > 0)) return QByteArray();
  return vxlayer::encode(shapes, resolution);
}

WriteResult VxExiv2Manager::save(const QString& path, const QByteArray& value) {
  if (value.isEmpty()) return WriteResult();
  muteExiv2Log();
  int systemError = 0;
  try {
    // This Exiv2 takes its file as a std::auto_ptr, which only has to be
    // named here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::BasicIo::AutoPtr file(
        new CheckedFileIo(std::string(QFile::encodeName(path).constData()), &systemError));
#pragma GCC diagnostic pop
    auto image = Exiv2::ImageFactory::open(file);
    if (!image.get()) return noLayerInThisType();
    Exiv2::DataValue data(Exiv2::undefined);
    data.read(reinterpret_cast<const Exiv2::byte*>(value.constData()), long(value.size()),
              Exiv2::littleEndian);
    Exiv2::ExifData exif;
    exif.add(Exiv2::ExifKey(kLayerKey), &data);
    // The file was just written by Qt and has no metadata of its own.
    image->setExifData(exif);
    image->writeMetadata();
  } catch (const Exiv2::AnyError& error) {
    if (systemError != 0) return WriteResult::systemError(systemError);
    switch (error.code()) {
      case Exiv2::kerFileContainsUnknownImageType:
      case Exiv2::kerUnsupportedImageType:
      case Exiv2::kerWritingImageFormatUnsupported:
      case Exiv2::kerInvalidSettingForImage:
      case Exiv2::kerTooLargeJpegSegment:
        return noLayerInThisType();
      default:
        return WriteResult::failure(QString::fromLocal8Bit(error.what()));
    }
  } catch (const std::exception& error) {
    return WriteResult::failure(QString::fromLocal8Bit(error.what()));
  }
  // Some formats drop a block they cannot hold without an error, and Exiv2
  // writes an entry its own read would skip: what counts is that an open
  // finds the layer whole.
  if (readLayerValue(path) != value) return noLayerInThisType();
  return WriteResult();
}

QList<VxShape*> VxExiv2Manager::load(const QString& path, double& resolution,
                                     vxlayer::OpenedLayer::State* state) {
  vxlayer::OpenedLayer layer;
  layer.read(path, kImageOpenBudget, VxShape::PenTable());
  if (state) *state = layer.state();
  if (layer.state() != vxlayer::OpenedLayer::kShapes) return {};
  resolution = layer.resolution();
  return layer.takeShapes();
}

void VxExiv2Manager::burn(QList<VxShape*> shapes, QImage& image) {
  if (shapes.isEmpty() || image.isNull()) return;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  VxShape::m_offset = QPointF(0, 0);
  for (VxShape* shape : shapes) {
    shape->setFocused(false);
    if (shape->kind() != eCalibrationLine) shape->paintShape(painter);
  }
}

void VxExiv2Manager::burnWatermark(const QString& text, QImage& image) {
  if (text.isEmpty() || image.isNull()) return;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(Qt::darkGreen));
  QFont font = painter.font();
  font.setWeight(75);
  font.setPixelSize(20);
  painter.setFont(font);
  painter.drawText(QRect(QPoint(0, 0), QPoint(image.width() - 20, image.height() - 20)),
                   Qt::AlignRight | Qt::AlignBottom, text);
}
