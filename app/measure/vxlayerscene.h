// A layer's shapes as a thread paints them, and their picture at one view.
//
// A scene holds copies of a measurement manager's shapes in list order,
// the calibration line's under them, and the picture of them at a view:
// the pixels that painting every shape whole, in list order, onto a
// transparent device of the view's size at the view's transform, clip and
// window values gives (paintWhole).  Edits of the list (inserts, removals,
// changed shapes) and a new view keep the picture so, costing what changed:
//   - at a new view (a zoom, a pan, another size, unit or language) the
//     picture is painted anew, in horizontal bands on the global pool's
//     threads: each band's thread paints, in order and whole, the shapes
//     that reach into its band onto a device of the view's size and keeps
//     its band's rows, which are what one device painted whole holds there;
//   - after edits, the rectangles where the shapes they touched reached
//     before and reach now are painted again the same way: the shapes that
//     reach into them, in order and whole, onto a clean device of the
//     view's size, give their pixels.
// Where a shape reaches is its paint bounds (VxShape::paintBounds) at the
// view, two device pixels wider for antialiasing.
//
// A scene belongs to one thread at a time (the kept picture hands it on,
// vxkeptlayer.h); its copies are its own, and the threads it paints bands
// on only read them.
#ifndef NELVA_MEASURE_VXLAYERSCENE_H
#define NELVA_MEASURE_VXLAYERSCENE_H

#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QTransform>
#include <functional>
#include <memory>
#include <vector>

#include "shell/vxappcontext.h"

class VxShape;

class VxLayerScene {
 public:
  // What a picture is painted at: a device of `pixels` at `ratio`, the
  // painter's world transform, clip (painter coordinates) and hints, the
  // shapes' m_offset and the window's values.
  struct View {
    QSize pixels;
    qreal ratio = 1.0;
    QTransform transform;
    QRect clip;
    QPainter::RenderHints hints;
    QPointF offset;
    VxPaintValues values;

    // Painting at both gives the same pixels.
    bool sameAs(const View& other) const;
    // Image pixels to device pixels (the offset, then the transform).
    QTransform imageToDevice() const;
    // What the painter reaches, in painter coordinates: the device within
    // the clip.
    QRectF area() const;
  };

  // One change of the list, in the order they happened.  A shape is known
  // by a token (its original's address) while it is in the list.
  struct Edit {
    enum class Kind {
      kInsert,       // copy at index
      kRemove,       // the shape at index
      kReplace,      // the shape of token is now copy
      kClear,        // no shapes
      kCalibration,  // the calibration line is copy (none: null)
    };
    Kind kind;
    int index = -1;
    const void* token = nullptr;
    std::unique_ptr<VxShape> copy;
  };
  using Edits = std::vector<Edit>;

  VxLayerScene();
  ~VxLayerScene();
  VxLayerScene(const VxLayerScene&) = delete;
  VxLayerScene& operator=(const VxLayerScene&) = delete;

  void apply(Edits edits);
  // Brings the picture to `view`: false when `stop` said so between shapes
  // (a newer view waits), the picture then as it was before.
  bool showAt(const View& view, const std::function<bool()>& stop = {});
  // The picture, at view(); null before the first showAt.
  const QImage& picture() const { return picture_; }
  const View& view() const { return view_; }
  int shapeCount() const { return int(entries_.size()); }
  // Copies of the shapes in list order, without the calibration line; the
  // caller's.
  QList<VxShape*> copies() const;

  // Every shape whole, in list order, the calibration line first, onto a
  // painter at its transform, under the window's values of this thread:
  // what a scene's picture holds.
  static void paintWhole(QPainter& painter, VxShape* calibration, const QList<VxShape*>& shapes);

 private:
  struct Entry;
  using Entries = std::vector<Entry*>;

  // Every entry, the calibration line's first.
  Entries inOrder() const;
  void forget(Entry* entry);
  // Computes the reach of the entries at view_ on the global pool's
  // threads.
  void reachAll(const Entries& entries);
  void paintAll(const std::function<bool()>& stop, bool* stopped);
  void repaint(const QRegion& region);

  std::vector<std::unique_ptr<Entry>> entries_;
  std::unique_ptr<Entry> calibration_;
  QHash<const void*, Entry*> byToken_;
  View view_;
  bool shown_ = false;  // the picture is at view_
  // Where the picture no longer shows the shapes as they are, and the
  // entries whose reach is still to be found and repainted.
  QRegion dirty_;
  Entries fresh_;
  QImage picture_;
};

#endif  // NELVA_MEASURE_VXLAYERSCENE_H
