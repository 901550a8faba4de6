// Fuzz target: an image file's bytes searched for the measurement layer as
// an open does (TIFF directories, JPEG segments, PNG chunks and EXIF
// profiles), then a layer found decoded into shapes.

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>

#include "measure/layerlocator.h"
#include "measure/vxmeasurelayer.h"
#include "measure/vxshape.h"

namespace {

// Shapes carry fonts, which need a GUI application.
void startApplication() {
  static int argc = 1;
  static char name[] = "layer_file";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication application(argc, argv);
}

// Small enough that a claimed size past it is met often.
constexpr qint64 kBudget = 4 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (startApplication(), true);
  (void)started;
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  QBuffer file(&bytes);
  file.open(QIODevice::ReadOnly);
  const vxlayer::StoredLayer stored = vxlayer::readStoredLayer(file, kBudget);
  if (stored.state != vxlayer::StoredLayer::kFound) {
    if (!stored.value.isEmpty()) __builtin_trap();
    return 0;
  }
  // Only a layer is found, never more than the budget.
  if (!stored.value.startsWith(vxlayer::layerIdentifier()) || stored.value.size() > kBudget)
    __builtin_trap();
  double resolution = 0.0;
  const QList<VxShape*> shapes = vxlayer::decode(stored.value, resolution);
  if (shapes.size() > vxlayer::kMaxShapes) __builtin_trap();
  qDeleteAll(shapes);
  return 0;
}
