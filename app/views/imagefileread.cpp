// Reading an image file for a tab: its layer, then its pixels.
#include "views/imagefileread.h"

#include <algorithm>
#include <new>

#include "measure/vxannotationshapes.h"
#include "measure/vxmeasurelayer.h"
#include "measure/vxpathshapes.h"
#include "shell/main.h"
#include "shell/maploader.h"

void ImageFileRead::read(const QString& path, qint64 held, qint64 shared,
                         const VxShape::PenTable& pens, const std::atomic<bool>* stop) {
  held_ = held;
  shared_ = shared;
  try {
    // The layer first, the pixels within what it leaves: its shapes are
    // held beside the images open.
    layer.read(path, std::clamp<qint64>(shared - held, 0, kImageOpenBudget), pens, stop);
    const auto state = layer.state();
    if (state == vxlayer::OpenedLayer::kNone || state == vxlayer::OpenedLayer::kShapes)
      image = openImageFile(path, &refusal, held + layer.bytes(), shared, stop);
  } catch (const std::bad_alloc&) {
    refusal = {ImageRefusal::OutOfMemory};
  }
}

QString ImageFileRead::refusalText() const {
  const auto format = [](const char* key, const QList<FormatArg>& values) {
    return g_ml ? g_ml->format(key, values) : QString();
  };
  switch (layer.state()) {
    case vxlayer::OpenedLayer::kNone:
    case vxlayer::OpenedLayer::kShapes:
      break;
    case vxlayer::OpenedLayer::kTooManyShapes:
      return format("ids_layertoomanyshapes", {vxlayer::kMaxShapes});
    case vxlayer::OpenedLayer::kTooManyPoints:
      return format("ids_layertoomanypoints", {VxPathShape::kMostPoints});
    case vxlayer::OpenedLayer::kTextTooLong:
      return format("ids_layertextoolong", {VxText::kMostUnits});
    case vxlayer::OpenedLayer::kTooLarge: {
      // More than any open may take, or than the images open leave.
      const qint64 bytes = layer.bytes();
      if (bytes > kImageOpenBudget)
        return format("ids_layertoolarge",
                      {(bytes + 999999) / 1000000, kImageOpenBudget / 1000000});
      ImageRefusal noRoom{ImageRefusal::NoRoom};
      noRoom.bytes = bytes;
      noRoom.left = std::max<qint64>(0, shared_ - held_);
      noRoom.shared = shared_;
      return noRoom.text();
    }
    case vxlayer::OpenedLayer::kUnreadable:
      return MapLoader::text("ids_layerunreadable");
  }
  return image.isNull() ? refusal.text() : QString();
}
