// Walking TIFF, PNG and JPEG structure, and unpacking their parts.
#include "views/filestructure.h"

#include <zlib.h>

#include <QIODevice>
#include <limits>

namespace filestructure {
namespace {

// Reads the layout of TIFF, PNG and JPEG data through Bytes, a bounded window on a QIODevice, and
// hands what it finds to callbacks. Windows made by part() share one Device and its block read
// ahead, so runs of small header reads cost few device reads. containerOf tells the formats apart
// by their first bytes; Tiff, walkPng and walkJpeg then go through entries, chunks or segments
// until the callback returns false or the data ends. unpack delivers the content of one part block
// by block, stored or inflated, within a size limit.
constexpr qint64 kBlock = 1 << 16;
// Reads up to this size come from the block read ahead.
constexpr qint64 kSmallRead = 4096;

}  // namespace

// --- Bytes -------------------------------------------------------------------------------------

struct Bytes::Device {
  // Held by reference, so the QIODevice must outlive every Bytes that shares this Device.
  QIODevice& io;
  qint64 size;
  std::vector<char> block;
  qint64 blockAt = 0;

  bool readDirect(qint64 at, char* out, qint64 count) {
    return io.seek(at) && io.read(out, count) == count;
  }
  // Expects at + count to lie within size, which Bytes::read establishes through holds(); the copy
  // at the end relies on it.
  bool read(qint64 at, char* out, qint64 count) {
    if (count > kSmallRead) return readDirect(at, out, count);
    const qint64 held = qint64(block.size());
    // A new block starts at the wanted offset, not on a boundary, which suits walks that go
    // forward. In a large file a read at 100 loads 100 to 65635: 8 bytes at 65628 then come from
    // memory, while 8 bytes at 65629 load a new block.
    if (at < blockAt || at + count > blockAt + held) {
      block.resize(size_t(std::min(kBlock, size - at)));
      blockAt = at;
      if (!readDirect(at, block.data(), qint64(block.size()))) {
        // After a failed read the content of the block is unknown. Emptied, it cannot answer a
        // later request.
        block.clear();
        return false;
      }
    }
    std::memcpy(out, block.data() + (at - blockAt), size_t(count));
    return true;
  }
};

Bytes::Bytes(QIODevice& device)
    : device_(std::make_shared<Device>(Device{device, device.size(), {}, 0})),
      size_(device_->size) {}

Bytes Bytes::part(qint64 at, qint64 size) const {
  at = std::clamp<qint64>(at, 0, size_);
  // Values out of range are cut, not refused: part(90, 50) of 100 bytes is the last 10. Offsets
  // into the result count from its own start, and base_ carries its place in the device.
  return Bytes(device_, base_ + at, std::clamp<qint64>(size, 0, size_ - at));
}

bool Bytes::read(qint64 at, void* out, qint64 count) const {
  if (!holds(at, count)) return false;
  return count == 0 || device_->read(base_ + at, static_cast<char*>(out), count);
}

QByteArray Bytes::read(qint64 at, qint64 count) const {
  if (!holds(at, count) || count > std::numeric_limits<int>::max()) return QByteArray();
  QByteArray bytes(int(count), Qt::Uninitialized);
  return read(at, bytes.data(), count) ? bytes : QByteArray();
}

Container containerOf(const Bytes& bytes) {
  unsigned char head[8] = {};
  // Data shorter than 8 bytes is read as far as it goes; the rest of head stays zero.
  if (!bytes.read(0, head, std::min<qint64>(8, bytes.size()))) return Container::kOther;
  if (bytes.size() >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return Container::kPng;
  if (bytes.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8) return Container::kJpeg;
  // The byte order mark alone decides here. The version number is left to the Tiff constructor.
  if (bytes.size() >= 2 && (std::memcmp(head, "II", 2) == 0 || std::memcmp(head, "MM", 2) == 0))
    return Container::kTiff;
  return Container::kOther;
}

// --- TIFF --------------------------------------------------------------------------------------

Tiff::Tiff(const Bytes& bytes) : bytes_(bytes) {
  unsigned char head[16];
  if (!bytes.read(0, head, 8)) return;
  if (std::memcmp(head, "II", 2) == 0)
    little_ = true;
  else if (std::memcmp(head, "MM", 2) == 0)
    little_ = false;
  else
    return;
  // number() depends on little_, so the byte order has to be settled before this call. After "II"
  // the bytes 2A 00 give 42, the classic form with a 4-byte offset.
  const quint64 version = number(head + 2, 2);
  if (version == 42) {
    first_ = qint64(number(head + 4, 4));
  } else if (version == 43 && number(head + 4, 2) == 8 && number(head + 6, 2) == 0 &&
             bytes.read(8, head + 8, 8)) {
    // BigTIFF: offsets of 8 bytes, then the first directory's.
    const quint64 first = number(head + 8, 8);
    // Tested before the cast, since a larger value would not fit the signed offset.
    if (first > quint64(std::numeric_limits<qint64>::max())) return;
    big_ = true;
    first_ = qint64(first);
  }
}

quint64 Tiff::number(const unsigned char* at, int width) const {
  quint64 value = 0;
  // i counts from the least significant byte, which stands first in little-endian data and last
  // otherwise: the bytes 01 02 give 513 or 258.
  for (int i = 0; i < width; ++i) value |= quint64(at[little_ ? i : width - 1 - i]) << (8 * i);
  return value;
}

int Tiff::typeBytes(quint16 type) {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
    case 16:  // LONG8
    case 17:  // SLONG8
    case 18:  // IFD8
      return 8;
    default:
      return 0;
  }
}

bool Tiff::directory(quint64 offset, const std::function<bool(const Entry&)>& visit,
                     quint64* next) const {
  // Cleared first, so that a directory that cannot be read looks like the end of the chain to
  // nextDirectory.
  if (next) *next = 0;
  const int countBytes = big_ ? 8 : 2, entryBytes = big_ ? 20 : 12, fieldBytes = big_ ? 8 : 4;
  unsigned char head[8];
  if (offset > quint64(bytes_.size()) || !bytes_.read(qint64(offset), head, countBytes))
    return false;
  const quint64 count = number(head, countBytes);
  const qint64 table = qint64(offset) + countBytes;
  // The count comes from the file, so it is limited before it is multiplied, and the whole table
  // must be present before the first entry is visited.
  if (count > kMaxEntries || !bytes_.holds(table, qint64(count) * entryBytes)) return false;
  for (quint64 i = 0; i < count && visit; ++i) {
    const qint64 at = table + qint64(i) * entryBytes;
    unsigned char bytes[20];
    if (!bytes_.read(at, bytes, entryBytes)) return false;
    Entry entry;
    entry.tag = quint16(number(bytes, 2));
    entry.type = quint16(number(bytes + 2, 2));
    entry.count = number(bytes + 4, fieldBytes);
    entry.fieldAt = at + 4 + fieldBytes;
    std::memcpy(entry.field, bytes + 4 + fieldBytes, size_t(fieldBytes));
    // Stopping early is not a failure, and the link is still read, as its place depends only on
    // the count. A classic directory at 8 with 3 entries has its table at 10 and its link at 10 +
    // 36 = 46.
    if (!visit(entry)) break;
  }
  if (next && bytes_.read(table + qint64(count) * entryBytes, head, fieldBytes))
    *next = number(head, fieldBytes);
  return true;
}

quint64 Tiff::nextDirectory(quint64 offset) const {
  quint64 next = 0;
  directory(offset, nullptr, &next);
  return next;
}

qint64 Tiff::valuesAt(const Entry& entry) const {
  const int width = typeBytes(entry.type);
  // The unknown type is tested first, as its width of 0 must not become a divisor. Dividing the
  // maximum keeps the product in the next step from overflowing.
  if (width == 0 || entry.count > quint64(std::numeric_limits<qint64>::max() / width)) return -1;
  // Values that fit the entry's field are stored in it; otherwise the field holds their offset.
  // Two SHORTs take 4 bytes and stay in a classic entry, while three take 6 and lie elsewhere.
  if (qint64(entry.count) * width <= (big_ ? 8 : 4)) return entry.fieldAt;
  const quint64 at = number(entry.field, big_ ? 8 : 4);
  return at > quint64(std::numeric_limits<qint64>::max()) ? -1 : qint64(at);
}

bool Tiff::numbers(const Entry& entry, quint64 most, std::vector<quint64>* out) const {
  const int width = typeBytes(entry.type);
  const qint64 at = valuesAt(entry);
  // These tests come before reserve, so a count from the file cannot demand more memory than the
  // caller's limit allows.
  if (width == 0 || at < 0 || entry.count > most || !bytes_.holds(at, qint64(entry.count) * width))
    return false;
  out->clear();
  out->reserve(size_t(entry.count));
  // Read a block at a time, never a copy of all of them.
  unsigned char block[kSmallRead];
  // The widths 1, 2, 4 and 8 divide 4096, so no value is split between blocks: 3000 LONGs come as
  // 1024, 1024 and 952.
  const qint64 perBlock = kSmallRead / width;
  for (quint64 done = 0; done < entry.count;) {
    const qint64 n = std::min<qint64>(perBlock, qint64(entry.count - done));
    if (!bytes_.read(at + qint64(done) * width, block, n * width)) return false;
    for (qint64 i = 0; i < n; ++i) out->push_back(number(block + i * width, width));
    done += quint64(n);
  }
  return true;
}

quint64 Tiff::inlineNumber(const Entry& entry) const {
  const int width = typeBytes(entry.type);
  // The answer is also 0 for an unknown type, an empty entry or a type wider than the field, such
  // as DOUBLE in a classic file, so 0 need not be a stored value.
  return width > 0 && entry.count >= 1 && width <= (big_ ? 8 : 4) ? number(entry.field, width) : 0;
}

// --- PNG ---------------------------------------------------------------------------------------

void walkPng(const Bytes& bytes, const std::function<bool(const PngChunk&)>& visit) {
  // The walk begins behind the 8-byte signature without checking it; containerOf does that.
  for (qint64 at = 8; at <= bytes.size() - 8;) {
    unsigned char head[8];
    if (!bytes.read(at, head, 8)) return;
    const quint32 length =
        quint32(head[0]) << 24 | quint32(head[1]) << 16 | quint32(head[2]) << 8 | head[3];
    if (length > 0x7FFFFFFFu) return;
    PngChunk chunk;
    chunk.at = at;
    chunk.length = length;
    std::memcpy(chunk.type, head + 4, 4);
    // Only the chunk's head has been read here. Its length may reach past the end of the data, and
    // visit still gets to see it.
    if (!visit(chunk) || chunk.is("IEND")) return;
    at = chunk.end();
  }
}

// --- JPEG --------------------------------------------------------------------------------------

namespace {

// Where the entropy-coded data (or the bytes between segments) that begin
// at `at` end: the offset of the next marker, or -1 when the file ends
// first.  Stuffed zeros and restart markers belong to the data; fill bytes
// are looked past.
qint64 markerAfter(const Bytes& bytes, qint64 at) {
  std::vector<char> block(static_cast<size_t>(kBlock + 1));
  while (at < bytes.size()) {
    // One byte more than is searched: what follows a 0xFF at the end.
    const qint64 n = std::min(kBlock + 1, bytes.size() - at);
    if (!bytes.read(at, block.data(), n)) return -1;
    const qint64 searched = std::min(kBlock, n);
    for (qint64 i = 0; i < searched;) {
      const void* found = std::memchr(block.data() + i, 0xFF, size_t(searched - i));
      if (!found) break;
      i = static_cast<const char*>(found) - block.data();
      if (i + 1 >= n) return -1;  // the file ends with 0xFF
      const auto next = static_cast<unsigned char>(block[size_t(i + 1)]);
      if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) return at + i;
      // A second 0xFF may itself begin the marker, so only one byte is passed: in FF FF D9 the
      // marker is at 1. A stuffed zero or a restart code is passed together with its 0xFF.
      i += next == 0xFF ? 1 : 2;
    }
    at += searched;
  }
  return -1;
}

// The ends of the image, restart markers and the temporary marker stand
// alone, without a length.
bool standsAlone(unsigned char code) {
  return code == 0xD8 || code == 0xD9 || code == 0x01 || (code >= 0xD0 && code <= 0xD7);
}

}  // namespace

int walkJpeg(const Bytes& bytes, const std::function<bool(const JpegMarker&)>& visit) {
  unsigned char head[4];
  if (!bytes.read(0, head, 2) || head[0] != 0xFF || head[1] != 0xD8) return 0;
  int scans = 0;
  JpegMarker marker;
  marker.code = 0xD8;
  marker.end = 2;
  if (!visit(marker)) return 0;
  for (qint64 at = 2; at <= bytes.size() - 2;) {
    if (!bytes.read(at, head, 2)) break;
    if (head[0] != 0xFF || head[1] == 0x00) {
      at = markerAfter(bytes, at);
      if (at < 0) break;
      continue;
    }
    if (head[1] == 0xFF) {
      ++at;
      continue;
    }
    marker = JpegMarker();
    marker.code = head[1];
    marker.at = at;
    if (standsAlone(marker.code)) {
      marker.end = at + 2;
    } else {
      if (!bytes.read(at + 2, head + 2, 2)) break;
      marker.length = qint64(head[2]) << 8 | head[3];
      // The length counts its own two bytes but not the marker's two, so less than 2 cannot be
      // right. A length of 16 at offset 20 ends the segment at 38.
      if (marker.length < 2) break;
      marker.whole = bytes.holds(at, 2 + marker.length);
      marker.end = std::min(at + 2 + marker.length, bytes.size());
      if (marker.code == 0xDA) {
        marker.scan = ++scans;
        // Compressed data follows the scan header without a length of its own, so its end has to
        // be searched for. With a cut header or no further marker, the scan takes the rest of the
        // data.
        const qint64 next = marker.whole ? markerAfter(bytes, marker.end) : -1;
        marker.end = next < 0 ? bytes.size() : next;
      }
    }
    if (!visit(marker) || marker.code == 0xD9 || marker.end >= bytes.size()) break;
    at = marker.end;
  }
  return scans;
}

// --- Unpacking ---------------------------------------------------------------------------------

Unpacked unpack(const Bytes& bytes, qint64 at, qint64 length, Packing packing, qint64 limit,
                const std::function<bool(const char*, qint64)>& take, qint64* unpacked) {
  qint64 total = 0;
  const auto hand = [&](const char* data, qint64 n) {
    // Written as a subtraction so that no sum can overflow. With a limit of 100000 the first block
    // of 65536 passes; a second exceeds the 34464 left and is refused before take sees it.
    if (n > limit - total) return Unpacked::kTooLarge;
    total += n;
    return n == 0 || !take || take(data, n) ? Unpacked::kWhole : Unpacked::kTaken;
  };
  std::vector<char> in(static_cast<size_t>(kBlock));
  // Damage is the starting assumption, so a break that sets no other result reports it.
  Unpacked result = Unpacked::kDamaged;
  if (!bytes.holds(at, length)) {
    // Nothing of a part that is not all there.
  } else if (packing == Packing::kStored) {
    result = Unpacked::kWhole;
    for (qint64 done = 0; done < length && result == Unpacked::kWhole;) {
      const qint64 n = std::min(kBlock, length - done);
      if (!bytes.read(at + done, in.data(), n)) {
        result = Unpacked::kDamaged;
        break;
      }
      done += n;
      result = hand(in.data(), n);
    }
  } else {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return Unpacked::kDamaged;
    std::vector<char> out(static_cast<size_t>(kBlock));
    for (qint64 left = length;;) {
      if (stream.avail_in == 0) {
        if (left == 0) break;  // cut before the stream's end
        const qint64 n = std::min(left, kBlock);
        // at + length - left is the first byte not yet fed to zlib: a part of 100000 bytes is read
        // at its start and then 65536 further on.
        if (!bytes.read(at + length - left, in.data(), n)) break;
        left -= n;
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = uInt(n);
      }
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = uInt(out.size());
      const int status = inflate(&stream, Z_NO_FLUSH);
      // Z_BUF_ERROR only says that this call could make no progress, which more input may cure, so
      // it does not end the loop here.
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
      const Unpacked handed = hand(out.data(), qint64(out.size()) - stream.avail_out);
      // The end of the stream decides, not the end of the input, so bytes behind it are ignored.
      // The verdict of hand is kept even then: a last block over the limit still gives kTooLarge.
      if (handed != Unpacked::kWhole || status == Z_STREAM_END) {
        result = handed;
        break;
      }
      // No progress with input left: nothing more can come out.
      if (status == Z_BUF_ERROR && stream.avail_in != 0) break;
    }
    // The loop is left by break and not by return, so that zlib's state is released here on each
    // of those paths.
    inflateEnd(&stream);
  }
  if (unpacked) *unpacked = total;
  return result;
}

}  // namespace filestructure
