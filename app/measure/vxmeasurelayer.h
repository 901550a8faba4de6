// The measurement layer's bytes: the shapes of an image and its resolution
// as stored in the value of a saved file's "Exif.Photo.MakerNote".
//
// The value is a 16-byte layer identifier, a 16-byte data identifier, the
// MD5 digest of what follows it, an int32 total (data length + 36) and the
// data: a 156-byte header (resolution, record count) and one record per
// shape, a 197-byte record header (code, two points, pen, colour, label
// offset) and a body that depends on the kind.  Numbers are little-endian;
// points are int32 pairs of image pixels, truncated toward zero.  Cross
// lines are not stored.
//
// Decoding is a pure function of the bytes and trusts none of them: it
// stops at the first record that does not fit, skips records it does not
// know by their length, and clamps or refuses values no image can hold.
// Before any shape is made the records are walked once, allocating
// nothing: a layer of more shapes than kMaxShapes, or with a path or a
// text longer than a shape may hold, is refused whole, and what its
// shapes would take in memory is known (survey).  A record's claim of
// points or characters is judged by its own numbers, so that a cut file
// that claims too many is refused as a whole one is.
#ifndef NELVA_MEASURE_VXMEASURELAYER_H
#define NELVA_MEASURE_VXMEASURELAYER_H

#include <QByteArray>
#include <QList>
#include <functional>

#include "measure/vxshapetypes.h"

class VxShape;

namespace vxlayer {

// The first 16 bytes of every layer value.
QByteArray layerIdentifier();

// The length of a shape's record; 0 for a kind that is not stored.
int recordLength(const VxShape& shape);

// The whole value for the shapes in list order and the resolution (pixels
// per metre, 0: none).
QByteArray encode(const QList<VxShape*>& shapes, double resolution);

// Makes a shape of a kind, or null for a kind it cannot make.
using ShapeMaker = std::function<VxShape*(eShapeType)>;

// The most shapes a layer may bring into a view.  Opening is linear in the
// count, but the view draws every shape with its labels at each repaint
// (about 70 us a rectangle): half a million keeps a view of them usable,
// and no measurement made by hand comes near it.
constexpr int kMaxShapes = 500000;

// What a value holds.  A layer of any but kLayer has none of its shapes
// decoded.
enum class Content {
  kNoLayer,        // no layer at all
  kLayer,          // a layer: its shapes are decoded
  kTooManyShapes,  // more than kMaxShapes shapes
  kTooManyPoints,  // a polygon or curve of more than VxPathShape::kMostPoints points
  kTextTooLong,    // a text of more than VxText::kMostUnits UTF-16 units
};

// What a value holds and, for a layer, what its decoded shapes take in
// memory: each shape with what its list row, labels and handles hold, each
// point with its handle and the copy a drag keeps, each character.
struct Survey {
  Content content = Content::kNoLayer;
  qint64 bytes = 0;
};
Survey survey(const QByteArray& value);

// The shapes stored in a value, new objects the caller owns.  content tells
// what the value is; resolution receives the layer's resolution (finite and
// above 0, else 0) unless it is no layer.
QList<VxShape*> decode(const QByteArray& value, double& resolution, Content* content = nullptr,
                       const ShapeMaker& make = ShapeMaker());

}  // namespace vxlayer

#endif  // NELVA_MEASURE_VXMEASURELAYER_H
