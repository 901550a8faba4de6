// The layer's place in TIFF, JPEG and PNG files, read entry by entry.
#include "measure/layerlocator.h"

#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "measure/vxmeasurelayer.h"

namespace vxlayer {
namespace {

constexpr quint16 kExifPointerTag = 0x8769;
constexpr quint16 kMakerNoteTag = 0x927C;
constexpr quint16 kUndefinedType = 7;
// The layer identifier's length: what tells a layer from another note.
constexpr qint64 kIdentifier = 16;
const char kExifHeader[] = "Exif\0\0";
constexpr qint64 kExifHeaderSize = 6;

StoredLayer none() { return {}; }
StoredLayer unreadable() { return {StoredLayer::kUnreadable, QByteArray()}; }

// A window [base, base + size) of the device, read with every offset
// checked.
class Span {
 public:
  Span(QIODevice& device, qint64 base, qint64 size) : device_(device), base_(base), size_(size) {}
  qint64 size() const { return size_; }
  bool holds(qint64 at, qint64 count) const {
    return at >= 0 && count >= 0 && at <= size_ && count <= size_ - at;
  }
  bool read(qint64 at, qint64 count, char* out) const {
    if (!holds(at, count) || !device_.seek(base_ + at)) return false;
    return device_.read(out, count) == count;
  }
  QByteArray read(qint64 at, qint64 count) const {
    QByteArray bytes(int(count), Qt::Uninitialized);
    return read(at, count, bytes.data()) ? bytes : QByteArray();
  }

 private:
  QIODevice& device_;
  qint64 base_;
  qint64 size_;
};

class TiffReader {
 public:
  explicit TiffReader(const Span& span) : span_(span) {}

  // Whether the span begins with a classic TIFF header; the first
  // directory's offset then.
  bool header(quint32* first) {
    char bytes[8];
    if (!span_.read(0, 8, bytes)) return false;
    if (std::memcmp(bytes, "II", 2) == 0)
      big_ = false;
    else if (std::memcmp(bytes, "MM", 2) == 0)
      big_ = true;
    else
      return false;
    if (u16(bytes + 2) != 42) return false;
    *first = u32(bytes + 4);
    return true;
  }

  struct Entry {
    bool found = false;
    quint16 type = 0;
    quint32 count = 0;
    quint32 value = 0;  // the offset of a value longer than 4 bytes
  };
  // The entry of `tag` in the directory at `offset`; false when the
  // directory is not all there.
  bool find(quint32 offset, quint16 tag, Entry* entry) {
    char countBytes[2];
    if (!span_.read(offset, 2, countBytes)) return false;
    const qint64 count = u16(countBytes);
    const QByteArray entries = span_.read(qint64(offset) + 2, count * 12);
    if (entries.size() != count * 12) return false;
    *entry = Entry();
    for (qint64 i = 0; i < count; ++i) {
      const char* e = entries.constData() + 12 * i;
      if (u16(e) != tag) continue;
      *entry = {true, u16(e + 2), u32(e + 4), u32(e + 8)};
      return true;
    }
    return true;
  }

  // The layer stored in the EXIF of this TIFF structure.  `strict`: a
  // header or first directory that cannot be read is EXIF that cannot be
  // read (the structure is an EXIF block); else it is no layer (a TIFF
  // file's own damage is its pixel reader's to tell).
  StoredLayer layer(qint64 budget, bool strict) {
    // An EXIF block too short for a header holds no directory.
    if (span_.size() < 8) return none();
    quint32 first = 0;
    Entry pointer;
    if (!header(&first) || !find(first, kExifPointerTag, &pointer))
      return strict ? unreadable() : none();
    if (!pointer.found) return none();
    Entry note;
    if (!find(pointer.value, kMakerNoteTag, &note)) return unreadable();
    // The writer stores the layer as undefined bytes, the identifier first:
    // a shorter note is another program's.
    if (!note.found || note.type != kUndefinedType || note.count < kIdentifier) return none();
    const qint64 at = note.value, length = note.count;
    // Too little of it to tell a layer from another program's note.
    if (!span_.holds(at, kIdentifier)) return unreadable();
    if (span_.read(at, kIdentifier) != layerIdentifier()) return none();
    if (!span_.holds(at, length) || length > budget) return unreadable();
    StoredLayer found{StoredLayer::kFound, span_.read(at, length)};
    if (found.value.size() != length) return unreadable();
    return found;
  }

 private:
  quint16 u16(const char* p) const {
    return big_ ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
  }
  quint32 u32(const char* p) const {
    return big_ ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
  }

  const Span& span_;
  bool big_ = false;
};

// The layer in an EXIF block held in memory, which may begin with the
// "Exif\0\0" header.
StoredLayer layerInBlock(QByteArray block, qint64 budget) {
  if (block.startsWith(QByteArray(kExifHeader, kExifHeaderSize))) block.remove(0, kExifHeaderSize);
  QBuffer buffer(&block);
  buffer.open(QIODevice::ReadOnly);
  return TiffReader(Span(buffer, 0, block.size())).layer(budget, true);
}

// --- JPEG --------------------------------------------------------------------------------------

StoredLayer jpegLayer(QIODevice& file, qint64 budget) {
  const Span whole(file, 0, file.size());
  qint64 at = 2;  // after SOI
  for (;;) {
    char marker[2];
    if (!whole.read(at, 2, marker) || quint8(marker[0]) != 0xFF) return none();
    const quint8 code = quint8(marker[1]);
    if (code == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // The picture data begins, or the image ends: no EXIF before it.
    if (code == 0xDA || code == 0xD9) return none();
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
      at += 2;
      continue;
    }
    char lengthBytes[2];
    if (!whole.read(at + 2, 2, lengthBytes)) return none();
    const qint64 length = qFromBigEndian<quint16>(lengthBytes);
    if (length < 2) return none();
    const qint64 data = at + 4, size = length - 2;
    if (code == 0xE1) {
      const bool held = whole.holds(data, size);
      const qint64 seen =
          std::min({size, kExifHeaderSize, std::max<qint64>(0, whole.size() - data)});
      const QByteArray start = whole.read(data, seen);
      const QByteArray header(kExifHeader, kExifHeaderSize);
      if (start == header) {
        // A cut segment: its EXIF cannot be read whole.
        if (!held) return unreadable();
        return TiffReader(Span(file, data + kExifHeaderSize, size - kExifHeaderSize))
            .layer(budget, true);
      }
      if (!held && header.startsWith(start)) return unreadable();
    }
    // A cut segment of another kind is the pixel reader's to report.
    if (!whole.holds(data, size)) return none();
    at = data + size;
  }
}

// --- PNG ---------------------------------------------------------------------------------------

// Inflates a zlib stream; false when it is damaged, cut, or would pass
// `limit` bytes.
bool inflateBounded(const QByteArray& in, qint64 limit, QByteArray* out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
  stream.avail_in = uInt(in.size());
  out->clear();
  char chunk[1 << 16];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    const qint64 produced = qint64(sizeof chunk) - stream.avail_out;
    if (out->size() + produced > limit) {
      result = Z_MEM_ERROR;
      break;
    }
    out->append(chunk, int(produced));
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;  // cut
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END;
}

// The bytes of a raw profile's text: "\n<name>\n<length>\n" and the hex
// digits of that many bytes, lines broken anywhere.
bool rawProfileBytes(const QByteArray& text, qint64 budget, QByteArray* out) {
  int at = 0;
  const auto skipSpace = [&] {
    while (at < text.size() && (text[at] == '\n' || text[at] == ' ' || text[at] == '\r')) ++at;
  };
  skipSpace();
  while (at < text.size() && text[at] != '\n') ++at;  // the profile's name
  skipSpace();
  qint64 length = 0;
  bool digits = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    length = length * 10 + (text[at] - '0');
    digits = true;
    if (length > budget) return false;
  }
  if (!digits) return false;
  out->clear();
  out->reserve(int(length));
  int high = -1;
  for (; at < text.size() && out->size() < length; ++at) {
    const char c = text[at];
    int nibble;
    if (c >= '0' && c <= '9')
      nibble = c - '0';
    else if (c >= 'a' && c <= 'f')
      nibble = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      nibble = c - 'A' + 10;
    else if (c == '\n' || c == '\r' || c == ' ')
      continue;
    else
      return false;
    if (high < 0) {
      high = nibble;
    } else {
      out->append(char(high << 4 | nibble));
      high = -1;
    }
  }
  return out->size() == length;
}

bool isExifProfileKeyword(const QByteArray& keyword) {
  return keyword == "Raw profile type exif" || keyword == "Raw profile type APP1";
}

// The layer in the data of a text chunk that is an EXIF profile.
StoredLayer textChunkLayer(const QByteArray& type, const QByteArray& data, qint64 budget) {
  int at = data.indexOf('\0') + 1;
  bool compressed = false;
  if (type == "zTXt") {
    compressed = true;
    ++at;  // the compression method
  } else if (type == "iTXt") {
    if (at + 2 > data.size()) return unreadable();
    compressed = data[at] != 0;
    at += 2;
    for (int field = 0; field < 2; ++field) {  // language, translated keyword
      const int next = data.indexOf('\0', at);
      if (next < 0) return unreadable();
      at = next + 1;
    }
  }
  if (at > data.size()) return unreadable();
  QByteArray text;
  if (!compressed)
    text = data.mid(at);
  else if (!inflateBounded(data.mid(at), budget, &text))
    return unreadable();
  QByteArray block;
  if (!rawProfileBytes(text, budget - text.size(), &block)) return unreadable();
  text.clear();
  return layerInBlock(block, budget - block.size());
}

// Whether a text chunk beginning with `start` holds an EXIF profile; one
// cut before its keyword ends may.
bool isExifProfile(const QByteArray& start, bool cut) {
  const int end = start.indexOf('\0');
  if (end >= 0) return isExifProfileKeyword(start.left(end));
  return cut && (QByteArray("Raw profile type exif").startsWith(start) ||
                 QByteArray("Raw profile type APP1").startsWith(start));
}

StoredLayer pngLayer(QIODevice& file, qint64 budget) {
  // A keyword is at most 79 bytes and its end.
  constexpr qint64 kKeyword = 80;
  const Span whole(file, 0, file.size());
  qint64 at = 8;  // after the signature
  for (;;) {
    char head[8];
    if (!whole.read(at, 8, head)) return none();
    const qint64 length = qFromBigEndian<quint32>(head), data = at + 8;
    const QByteArray type(head + 4, 4);
    if (type == "IEND") return none();
    const bool held = whole.holds(data, length);
    const bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
    bool exif = type == "eXIf";
    if (text) {
      const qint64 seen = std::min({length, kKeyword, std::max<qint64>(0, whole.size() - data)});
      exif = isExifProfile(whole.read(data, seen), !held);
    }
    if (exif) {
      if (!held || length > budget) return unreadable();
      const QByteArray content = whole.read(data, length);
      return text ? textChunkLayer(type, content, budget - length)
                  : layerInBlock(content, budget - length);
    }
    // A cut chunk of another kind is the pixel reader's to report.
    if (!held) return none();
    at = data + length + 4;  // and the CRC
  }
}

}  // namespace

StoredLayer readStoredLayer(QIODevice& file, qint64 budget) {
  char magic[8];
  if (!file.seek(0) || file.read(magic, 8) != 8) return none();
  if (std::memcmp(magic, "II", 2) == 0 || std::memcmp(magic, "MM", 2) == 0)
    return TiffReader(Span(file, 0, file.size())).layer(budget, false);
  if (quint8(magic[0]) == 0xFF && quint8(magic[1]) == 0xD8) return jpegLayer(file, budget);
  if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return pngLayer(file, budget);
  return none();
}

StoredLayer readStoredLayer(const QString& path, qint64 budget) {
  // Not a regular file: the open refuses it for that.
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return none();
  return readStoredLayer(file, budget);
}

}  // namespace vxlayer
