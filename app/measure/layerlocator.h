// Finding the measurement layer in an image file through the file's own
// structure, where the layer writer (vxexiv2manager.h) puts it: the value
// of the MakerNote entry (0x927C) of the EXIF directory that IFD0's entry
// 0x8769 points to, in a TIFF file itself, in a JPEG's first "Exif" APP1
// segment, or in a PNG's EXIF profile (an eXIf chunk, or a text chunk
// "Raw profile type exif"/"APP1" of hex digits, compressed or not).
//
// Exiv2's own read cannot be asked: it skips an entry of 2^28 bytes or
// more without an error, so a large layer looked like none, the file
// opened without its shapes and the next save wrote it without them.  Here
// a layer whose place is there but cannot be read whole (a cut entry, an
// EXIF directory or segment that is not all there, a damaged profile) is
// told apart from no layer, and the open refuses the file.
//
// A maker note of another program (one that does not begin with the
// layer identifier) is no layer.  Nothing read is trusted: the structure is
// walked by filestructure.h, every offset and count is checked against
// what the file holds, and nothing larger than the budget is allocated.
// A compressed profile is unpacked only as far as the EXIF an open can
// take a layer from, and its text is never held.  Thread-safe.
#ifndef NELVA_MEASURE_LAYERLOCATOR_H
#define NELVA_MEASURE_LAYERLOCATOR_H

#include <QByteArray>
#include <QString>
#include <atomic>

class QIODevice;

namespace vxlayer {

struct StoredLayer {
  enum State {
    kNone,        // the file keeps no layer
    kFound,       // value holds the layer's bytes
    kUnreadable,  // a layer or its EXIF is there but cannot be read whole
  };
  State state = kNone;
  QByteArray value;
};

// The layer of the image file at path.  The value, and a PNG profile's
// EXIF while it is decoded, take at most `budget` bytes; a layer that needs
// more cannot be read.  Once `stop` is set the file's reads fail
// (stoppablefile.h).
StoredLayer readStoredLayer(const QString& path, qint64 budget,
                            const std::atomic<bool>* stop = nullptr);
// The same from an open, seekable device (a file's content).
StoredLayer readStoredLayer(QIODevice& file, qint64 budget);

}  // namespace vxlayer

#endif  // NELVA_MEASURE_LAYERLOCATOR_H
