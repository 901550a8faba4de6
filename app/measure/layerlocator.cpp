// The layer's place in TIFF, JPEG and PNG files, on the structure
// filestructure.h walks.
#include "measure/layerlocator.h"

#include <QBuffer>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "measure/vxmeasurelayer.h"
#include "views/filestructure.h"
#include "views/stoppablefile.h"

namespace vxlayer {
namespace {

using filestructure::Bytes;
using filestructure::Tiff;

constexpr quint16 kExifPointerTag = 0x8769;
constexpr quint16 kMakerNoteTag = 0x927C;
constexpr quint16 kUndefinedType = 7;
// The layer identifier's length: what tells a layer from another note.
constexpr qint64 kIdentifier = 16;
const QByteArray kExifHeader("Exif\0\0", 6);

// The EXIF a raw profile may unpack to is what an open could take a layer
// from.  A layer's shapes cost the open at least four bytes for each byte
// of their records (at least 1,024 bytes a shape, for records of 201 to
// 297 bytes, and a path's point far more than its 8), within the open's
// budget.  Only a text comes near a byte for a byte, and a layer of texts
// past a quarter of the budget (25,000 of 10,000 characters) is no
// measurement anyone makes.
constexpr qint64 kLeastShapeBytesPerStoredByte = 4;
// What an EXIF block holds beside the layer: a few kilobytes of tags, and
// perhaps a thumbnail.
constexpr qint64 kExifBesideLayer = 16 << 20;
// What of a raw profile's text may come before its hex digits: its name
// and length.
constexpr qint64 kRawProfileHead = 4096;

StoredLayer none() { return {}; }
StoredLayer unreadable() { return {StoredLayer::kUnreadable, QByteArray()}; }

// The entry of `tag` in the directory at `offset` into *found (none when
// the directory has none); false when the directory is not all there.
bool findEntry(const Tiff& tiff, quint64 offset, quint16 tag, std::optional<Tiff::Entry>* found) {
  found->reset();
  return tiff.directory(offset, [&](const Tiff::Entry& entry) {
    if (entry.tag == tag) found->emplace(entry);
    return !found->has_value();
  });
}

// The layer stored in the EXIF of a TIFF structure.  `strict`: a header or
// first directory that cannot be read is EXIF that cannot be read (the
// structure is an EXIF block); else it is no layer (a TIFF file's own
// damage is its pixel reader's to tell).
StoredLayer tiffLayer(const Bytes& bytes, qint64 budget, bool strict) {
  // An EXIF block too short for a header holds no directory.
  if (bytes.size() < 8) return none();
  const Tiff tiff(bytes);
  std::optional<Tiff::Entry> pointer, note;
  if (!tiff.isTiff() || !findEntry(tiff, tiff.firstDirectory(), kExifPointerTag, &pointer))
    return strict ? unreadable() : none();
  if (!pointer) return none();
  if (!findEntry(tiff, tiff.inlineNumber(*pointer), kMakerNoteTag, &note)) return unreadable();
  // The writer stores the layer as undefined bytes, the identifier first:
  // a shorter note is another program's.
  if (!note || note->type != kUndefinedType || note->count < quint64(kIdentifier)) return none();
  const qint64 at = tiff.valuesAt(*note);
  // Too little of it to tell a layer from another program's note.
  if (!bytes.holds(at, kIdentifier)) return unreadable();
  if (bytes.read(at, kIdentifier) != layerIdentifier()) return none();
  const qint64 length = qint64(note->count);
  if (!bytes.holds(at, length) || length > budget) return unreadable();
  StoredLayer found{StoredLayer::kFound, bytes.read(at, length)};
  if (found.value.size() != length) return unreadable();
  return found;
}

// The layer in an EXIF block, which may begin with the "Exif\0\0" header.
StoredLayer exifBlockLayer(const Bytes& block, qint64 budget) {
  const bool headed = block.read(0, kExifHeader.size()) == kExifHeader;
  return tiffLayer(headed ? block.part(kExifHeader.size(), block.size()) : block, budget, true);
}

// --- JPEG --------------------------------------------------------------------------------------

StoredLayer jpegLayer(const Bytes& bytes, qint64 budget) {
  StoredLayer layer;
  filestructure::walkJpeg(bytes, [&](const filestructure::JpegMarker& marker) {
    // The picture data begins, or the image ends: no EXIF before it.
    if (marker.code == 0xDA || marker.code == 0xD9) return false;
    if (marker.code == 0xE1) {
      const qint64 seen = std::min({marker.dataLength(), qint64(kExifHeader.size()),
                                    std::max<qint64>(0, bytes.size() - marker.dataAt())});
      const QByteArray start = bytes.read(marker.dataAt(), seen);
      if (start == kExifHeader) {
        // A cut segment: its EXIF cannot be read whole.
        layer = marker.whole
                    ? exifBlockLayer(bytes.part(marker.dataAt(), marker.dataLength()), budget)
                    : unreadable();
        return false;
      }
      if (!marker.whole && kExifHeader.startsWith(start)) {
        layer = unreadable();
        return false;
      }
    }
    // A cut segment of another kind is the pixel reader's to report.
    return marker.whole;
  });
  return layer;
}

// --- PNG ---------------------------------------------------------------------------------------

// A raw profile's text is "\n<name>\n<length>\n" and the hex digits of
// that many bytes, lines broken anywhere.  Where the digits begin in the
// start of the text (`whole`: all of it), with the length they claim; -1
// when the start holds no name and length.
qint64 rawProfileDigits(const QByteArray& start, bool whole, qint64* claimed) {
  const auto isSpace = [](char c) { return c == '\n' || c == ' ' || c == '\r'; };
  int at = 0;
  while (at < start.size() && isSpace(start[at])) ++at;
  while (at < start.size() && start[at] != '\n') ++at;  // the profile's name
  while (at < start.size() && isSpace(start[at])) ++at;
  const int digits = at;
  *claimed = 0;
  // Past any EXIF an open takes, the length stops growing.
  for (; at < start.size() && start[at] >= '0' && start[at] <= '9'; ++at)
    *claimed = std::min<qint64>(*claimed * 10 + (start[at] - '0'), qint64(1) << 50);
  return at > digits && (at < start.size() || whole) ? at : -1;
}

// A byte of a raw profile's text: a hex digit's value, or what else it is.
constexpr signed char kLineBreak = -1, kNoDigit = -2;
constexpr signed char hexValue(int c) {
  if (c >= '0' && c <= '9') return static_cast<signed char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<signed char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<signed char>(c - 'A' + 10);
  return c == '\n' || c == '\r' || c == ' ' ? kLineBreak : kNoDigit;
}
constexpr std::array<signed char, 256> kHexValues = [] {
  std::array<signed char, 256> values{};
  for (int c = 0; c < 256; ++c) values[size_t(c)] = hexValue(c);
  return values;
}();

// The hex digits of a raw profile, taken piece by piece as its text is
// unpacked, after the first `skip` bytes of it (its name and length): the
// text itself is never held, and a digit costs a look-up.  What follows
// the claimed bytes is passed over.
class RawProfileBytes {
 public:
  RawProfileBytes(qint64 claimed, qint64 skip)
      : bytes_(int(claimed), Qt::Uninitialized), skip_(skip) {}
  // False once the text holds what is neither a hex digit nor a break.
  bool take(const char* data, qint64 size) {
    const qint64 skipped = std::min(skip_, size);
    skip_ -= skipped;
    char* out = bytes_.data();
    const qint64 claimed = bytes_.size();
    for (qint64 i = skipped; i < size && filled_ < claimed; ++i) {
      const signed char nibble = kHexValues[static_cast<unsigned char>(data[i])];
      if (nibble == kLineBreak) continue;
      if (nibble == kNoDigit) return false;
      if (high_ < 0) {
        high_ = nibble;
      } else {
        out[filled_++] = char(high_ << 4 | nibble);
        high_ = -1;
      }
    }
    return true;
  }
  bool complete() const { return filled_ == bytes_.size(); }
  QByteArray bytes() { return std::move(bytes_); }

 private:
  QByteArray bytes_;
  qint64 skip_;
  qint64 filled_ = 0;
  int high_ = -1;
};

// Where the first NUL at or after `from` and before `end` lies; -1 when
// there is none.
qint64 nulAfter(const Bytes& bytes, qint64 from, qint64 end) {
  char block[256];
  for (qint64 at = from; at < end; at += qint64(sizeof block)) {
    const qint64 n = std::min<qint64>(sizeof block, end - at);
    if (!bytes.read(at, block, n)) return -1;
    if (const void* nul = std::memchr(block, 0, size_t(n)))
      return at + (static_cast<const char*>(nul) - block);
  }
  return -1;
}

// The layer in a text chunk that is an EXIF profile, whole in the file.
// The profile is unpacked no further than the EXIF block an open can take
// a layer from.
StoredLayer textChunkLayer(const Bytes& bytes, const filestructure::PngChunk& chunk,
                           qint64 budget) {
  const qint64 end = chunk.dataAt() + chunk.length;
  const qint64 keywordEnd = nulAfter(bytes, chunk.dataAt(), end);
  if (keywordEnd < 0) return unreadable();
  qint64 at = keywordEnd + 1;
  bool compressed = false;
  if (chunk.is("zTXt")) {
    compressed = true;
    ++at;  // the compression method
  } else if (chunk.is("iTXt")) {
    char flag;
    if (at + 2 > end || !bytes.read(at, &flag, 1)) return unreadable();
    compressed = flag != 0;
    at += 2;
    for (int field = 0; field < 2; ++field) {  // language, translated keyword
      const qint64 nul = nulAfter(bytes, at, end);
      if (nul < 0) return unreadable();
      at = nul + 1;
    }
  }
  if (at > end) return unreadable();
  const auto packing = compressed ? filestructure::Packing::kZlib : filestructure::Packing::kStored;
  // The name and the length first: a profile that claims more EXIF than an
  // open can take a layer from is refused without unpacking more of it.
  QByteArray start;
  const auto head = filestructure::unpack(
      bytes, at, end - at, packing, std::numeric_limits<qint64>::max(),
      [&start](const char* data, qint64 size) {
        start.append(data, int(std::min(size, kRawProfileHead - start.size())));
        return start.size() < kRawProfileHead;
      });
  qint64 claimed = 0;
  const qint64 digits = rawProfileDigits(start, head == filestructure::Unpacked::kWhole, &claimed);
  const qint64 most = std::min(budget, budget / kLeastShapeBytesPerStoredByte + kExifBesideLayer);
  if (digits < 0 || claimed > most) return unreadable();
  // Two digits a byte, lines as short as eight digits broken by two bytes,
  // and what may follow the digits.
  RawProfileBytes profile(claimed, digits);
  const auto unpacked = filestructure::unpack(
      bytes, at, end - at, packing, digits + claimed * 5 / 2 + kRawProfileHead,
      [&profile](const char* data, qint64 size) { return profile.take(data, size); });
  if (unpacked != filestructure::Unpacked::kWhole || !profile.complete()) return unreadable();
  QByteArray block = profile.bytes();
  QBuffer buffer(&block);
  buffer.open(QIODevice::ReadOnly);
  return exifBlockLayer(Bytes(buffer), budget - block.size());
}

// Whether a text chunk beginning with `start` holds an EXIF profile; one
// cut before its keyword ends may.
bool isExifProfile(const QByteArray& start, bool cut) {
  static const QByteArray kKeywords[] = {"Raw profile type exif", "Raw profile type APP1"};
  const int end = start.indexOf('\0');
  for (const QByteArray& keyword : kKeywords)
    if (end >= 0 ? start.left(end) == keyword : cut && keyword.startsWith(start)) return true;
  return false;
}

StoredLayer pngLayer(const Bytes& bytes, qint64 budget) {
  // A keyword is at most 79 bytes and its end.
  constexpr qint64 kKeyword = 80;
  StoredLayer layer;
  filestructure::walkPng(bytes, [&](const filestructure::PngChunk& chunk) {
    const bool held = bytes.holds(chunk.dataAt(), chunk.length);
    const bool text = chunk.is("tEXt") || chunk.is("zTXt") || chunk.is("iTXt");
    bool exif = chunk.is("eXIf");
    if (text) {
      const qint64 seen =
          std::min({chunk.length, kKeyword, std::max<qint64>(0, bytes.size() - chunk.dataAt())});
      exif = isExifProfile(bytes.read(chunk.dataAt(), seen), !held);
    }
    // A cut chunk of another kind is the pixel reader's to report.
    if (!exif) return held;
    if (!held)
      layer = unreadable();
    else if (text)
      layer = textChunkLayer(bytes, chunk, budget);
    else
      layer = exifBlockLayer(bytes.part(chunk.dataAt(), chunk.length), budget);
    return false;
  });
  return layer;
}

}  // namespace

StoredLayer readStoredLayer(QIODevice& file, qint64 budget) {
  const Bytes bytes(file);
  switch (filestructure::containerOf(bytes)) {
    case filestructure::Container::kTiff:
      return tiffLayer(bytes, budget, false);
    case filestructure::Container::kJpeg:
      return jpegLayer(bytes, budget);
    case filestructure::Container::kPng:
      return pngLayer(bytes, budget);
    case filestructure::Container::kOther:
      break;
  }
  return none();
}

StoredLayer readStoredLayer(const QString& path, qint64 budget, const std::atomic<bool>* stop) {
  // Not a regular file: the open refuses it for that.
  StoppableFile file(path, stop);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return none();
  return readStoredLayer(file, budget);
}

}  // namespace vxlayer
