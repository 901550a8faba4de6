// Reading a file's layer for a view: found, surveyed, then decoded.
#include "measure/openedlayer.h"

#include "measure/layerlocator.h"
#include "measure/vxmeasurelayer.h"
#include "measure/vxmeasuremanager.h"

namespace vxlayer {
namespace {

// What a layer's content makes of the open, short of its budget.
OpenedLayer::State stateOf(Content content) {
  switch (content) {
    case Content::kNoLayer:
      return OpenedLayer::kNone;
    case Content::kLayer:
      return OpenedLayer::kShapes;
    case Content::kTooManyShapes:
      return OpenedLayer::kTooManyShapes;
    case Content::kTooManyPoints:
      return OpenedLayer::kTooManyPoints;
    case Content::kTextTooLong:
      return OpenedLayer::kTextTooLong;
  }
  return OpenedLayer::kUnreadable;
}

}  // namespace

OpenedLayer::~OpenedLayer() { qDeleteAll(shapes_); }

QList<VxShape*> OpenedLayer::takeShapes() {
  QList<VxShape*> taken;
  taken.swap(shapes_);
  return taken;
}

void OpenedLayer::read(const QString& path, qint64 budget, const VxShape::PenTable& pens,
                       const std::atomic<bool>* stop) {
  qDeleteAll(takeShapes());
  state_ = kNone;
  resolution_ = 0;
  bytes_ = 0;
  StoredLayer stored = readStoredLayer(path, budget, stop);
  if (stored.state == StoredLayer::kUnreadable) {
    state_ = kUnreadable;
    return;
  }
  // Nothing is made before the layer is known to keep to its limits and
  // to fit the budget beside its own bytes, which it is decoded from.
  const Survey surveyed = survey(stored.value);
  if (stateOf(surveyed.content) != kShapes) {
    state_ = stateOf(surveyed.content);
    return;
  }
  if (surveyed.bytes > budget - stored.value.size()) {
    state_ = kTooLarge;
    bytes_ = stored.value.size() + surveyed.bytes;
    return;
  }
  {
    const VxShape::PenTable::Use use(pens);
    shapes_ = decode(stored.value, resolution_);
  }
  stored.value.clear();
  VxMeasureManager::nameInListOrder(shapes_);
  state_ = kShapes;
  bytes_ = surveyed.bytes;
}

}  // namespace vxlayer
