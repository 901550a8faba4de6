// A file's measurement layer made ready for a view on the thread that
// reads the file: found (layerlocator.h), surveyed, and decoded into
// shapes there only when the layer keeps to the limits of a shape and
// layer and its shapes fit the open's budget, so that the GUI thread only
// takes them over.
#ifndef NELVA_MEASURE_OPENEDLAYER_H
#define NELVA_MEASURE_OPENEDLAYER_H

#include <QList>
#include <QString>
#include <atomic>

#include "measure/vxshape.h"

namespace vxlayer {

class OpenedLayer {
 public:
  // Every state but kNone and kShapes refuses the file: opened without its
  // layer, the image could be saved over it.
  enum State {
    kNone,           // no layer
    kShapes,         // a layer: its shapes (perhaps none) and resolution
    kTooManyShapes,  // more than kMaxShapes shapes
    kTooManyPoints,  // a path of more than VxPathShape::kMostPoints points
    kTextTooLong,    // a text of more than VxText::kMostUnits units
    kTooLarge,       // its shapes would take more than the budget
    kUnreadable,     // a layer there that cannot be read
  };
  OpenedLayer() = default;
  OpenedLayer(const OpenedLayer&) = delete;
  OpenedLayer& operator=(const OpenedLayer&) = delete;
  // Deletes the shapes not taken.
  ~OpenedLayer();

  State state() const { return state_; }
  // The layer's resolution (pixels per metre, 0: none); kShapes only.
  double resolution() const { return resolution_; }
  // What the shapes take in memory (kShapes), or what reading them would
  // have taken, the layer's bytes with them (kTooLarge).
  qint64 bytes() const { return bytes_; }
  int shapeCount() const { return shapes_.size(); }
  // The shapes, which the caller then owns (moved to the GUI thread).
  QList<VxShape*> takeShapes();

  // Reads the layer of the file at path within `budget` bytes, the
  // layer's own bytes and its shapes together, the shapes made with the
  // pens of `pens`, the file read through `stop` (layerlocator.h).
  void read(const QString& path, qint64 budget, const VxShape::PenTable& pens,
            const std::atomic<bool>* stop = nullptr);

 private:
  State state_ = kNone;
  double resolution_ = 0;
  qint64 bytes_ = 0;
  QList<VxShape*> shapes_;
};

}  // namespace vxlayer

#endif  // NELVA_MEASURE_OPENEDLAYER_H
