// The first TIFF directory's cost, from its entry table.
#include "views/tiffdirectory.h"

#include <limits>

#include "views/filestructure.h"

namespace {

constexpr qint64 kMaxBytes = std::numeric_limits<qint64>::max();
// libtiff's entry as it holds it (tag, type, count, value) beside the
// entry as read.
constexpr qint64 kHeldEntry = 24;
// The widest value libtiff keeps of any type: offsets and counts of
// strips and tiles as 64 bits, rationals as doubles.
constexpr qint64 kHeldValue = 8;

}  // namespace

qint64 tiffDirectoryBytes(QIODevice& file) {
  const filestructure::Tiff tiff{filestructure::Bytes(file)};
  if (!tiff.isTiff()) return 0;
  const qint64 entryBytes = tiff.isBig() ? 20 : 12;
  qint64 bytes = 0;
  tiff.directory(tiff.firstDirectory(), [&](const filestructure::Tiff::Entry& entry) {
    // A type TIFF does not define is counted as the widest.
    const int size = filestructure::Tiff::typeBytes(entry.type);
    const qint64 each = (size > 0 ? size : 8) + kHeldValue;
    const qint64 values =
        entry.count > quint64(kMaxBytes / each) ? kMaxBytes : qint64(entry.count) * each;
    const qint64 held = entryBytes + kHeldEntry;
    bytes = bytes > kMaxBytes - held - values ? kMaxBytes : bytes + held + values;
    return true;
  });
  return bytes;
}
