// The first TIFF directory's cost, from its entry table.
#include "views/tiffdirectory.h"

#include <QIODevice>
#include <limits>
#include <vector>

namespace {

constexpr qint64 kMaxBytes = std::numeric_limits<qint64>::max();
// libtiff's entry as it holds it (tag, type, count, value) beside the
// entry as read.
constexpr qint64 kHeldEntry = 24;
// The widest value libtiff keeps of any type: offsets and counts of
// strips and tiles as 64 bits, rationals as doubles.
constexpr qint64 kHeldValue = 8;

qint64 saturatingAdd(qint64 a, qint64 b) { return a > kMaxBytes - b ? kMaxBytes : a + b; }

// The bytes of one value of a TIFF type; an unknown type as the widest.
qint64 typeBytes(quint16 type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:  // BYTE, ASCII, SBYTE, UNDEFINED
      return 1;
    case 3:
    case 8:  // SHORT, SSHORT
      return 2;
    case 4:
    case 9:
    case 11:
    case 13:  // LONG, SLONG, FLOAT, IFD
      return 4;
    default:  // RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8, IFD8, unknown
      return 8;
  }
}

class Bytes {
 public:
  explicit Bytes(bool little) : little_(little) {}
  quint64 get(const unsigned char* at, int n) const {
    quint64 value = 0;
    for (int i = 0; i < n; ++i) value |= quint64(at[little_ ? i : n - 1 - i]) << (8 * i);
    return value;
  }

 private:
  bool little_;
};

bool readAt(QIODevice* file, qint64 at, void* data, qint64 length) {
  return file->seek(at) && file->read(static_cast<char*>(data), length) == length;
}

}  // namespace

TiffDirectory readTiffDirectory(QIODevice* file) {
  TiffDirectory directory;
  unsigned char header[16];
  if (!readAt(file, 0, header, 8)) return directory;
  const bool little = header[0] == 'I' && header[1] == 'I';
  if (!little && !(header[0] == 'M' && header[1] == 'M')) return directory;
  const Bytes bytes(little);
  const quint64 version = bytes.get(header + 2, 2);
  const bool big = version == 43;
  if (!big && version != 42) return directory;
  quint64 offset = bytes.get(header + 4, 4);
  if (big) {
    if (!readAt(file, 8, header + 8, 8)) return directory;
    offset = bytes.get(header + 8, 8);
  }
  const int countSize = big ? 8 : 2, entrySize = big ? 20 : 12;
  unsigned char countBytes[8];
  if (offset > quint64(kMaxBytes) || !readAt(file, qint64(offset), countBytes, countSize))
    return directory;
  const quint64 count = bytes.get(countBytes, countSize);
  // libtiff reads no directory of more entries than a classic one holds.
  if (count > 0xFFFF) return directory;
  directory.bytes = qint64(count) * (entrySize + kHeldEntry);
  std::vector<unsigned char> table(size_t(count) * size_t(entrySize));
  if (!readAt(file, qint64(offset) + countSize, table.data(), qint64(table.size())))
    return directory;
  for (quint64 i = 0; i < count; ++i) {
    const unsigned char* entry = table.data() + i * size_t(entrySize);
    const quint16 tag = quint16(bytes.get(entry, 2));
    const quint16 type = quint16(bytes.get(entry + 2, 2));
    const quint64 values = bytes.get(entry + 4, big ? 8 : 4);
    const qint64 each = typeBytes(type) + kHeldValue;
    directory.bytes = saturatingAdd(
        directory.bytes, values > quint64(kMaxBytes / each) ? kMaxBytes : qint64(values) * each);
    if ((tag == 256 || tag == 257) && values >= 1 && (type == 3 || type == 4)) {
      const qint64 value = qint64(bytes.get(entry + 4 + (big ? 8 : 4), type == 3 ? 2 : 4));
      (tag == 256 ? directory.width : directory.height) = value;
    }
  }
  return directory;
}
