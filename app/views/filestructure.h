// The structure of the image files nelva opens, walked one way for every
// reader of it: TIFF directories and their entries (classic and BigTIFF,
// either byte order), PNG chunks and JPEG segments with their scans; and
// the one place where a compressed part of such a file is unpacked.
//
// A file is outside input.  Every offset and count it holds is checked
// against the bytes there before it is used; a walk reads only headers, in
// file order, from blocks read ahead (millions of chunks are one pass over
// the file, with nothing copied); nothing a file claims is allocated by
// the walk; unpacking stops at the limit its caller gives, at what that
// part can hold.  A walk that meets a header it cannot read ends there:
// what it visited is what the file holds.
//
//   filestructure::Bytes bytes(file);
//   filestructure::walkPng(bytes, [&](const filestructure::PngChunk& chunk) {
//     return !chunk.is("IDAT");   // false ends the walk
//   });
#ifndef NELVA_VIEWS_FILESTRUCTURE_H
#define NELVA_VIEWS_FILESTRUCTURE_H

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace filestructure {

// A window of a seekable device, read at offsets from the window's start.
// Reads of a few bytes are served from one block of the device read
// ahead.  The device is the caller's and outlives every window of it;
// windows of one device share its block, and are used on one thread.
class Bytes {
 public:
  // The whole device, as large as it is now.
  explicit Bytes(QIODevice& device);
  // [at, at + size) of this window, cut to it.
  Bytes part(qint64 at, qint64 size) const;

  qint64 size() const { return size_; }
  // Whether [at, at + count) lies in the window.
  bool holds(qint64 at, qint64 count) const {
    return at >= 0 && count >= 0 && at <= size_ && count <= size_ - at;
  }
  // Exactly `count` bytes at `at`; false when they do not all lie in the
  // window or the device does not give them.
  bool read(qint64 at, void* out, qint64 count) const;
  // The same as an array, empty when not read.
  QByteArray read(qint64 at, qint64 count) const;

 private:
  struct Device;
  Bytes(std::shared_ptr<Device> device, qint64 base, qint64 size)
      : device_(std::move(device)), base_(base), size_(size) {}

  std::shared_ptr<Device> device_;
  qint64 base_ = 0;
  qint64 size_ = 0;
};

enum class Container { kOther, kTiff, kPng, kJpeg };
// What the bytes' first bytes say they are: a TIFF byte-order mark, the
// PNG signature, a JPEG start of image.
Container containerOf(const Bytes& bytes);

// --- TIFF --------------------------------------------------------------------------------------

class Tiff {
 public:
  // The most entries a directory may have: a classic directory's count
  // holds no more, and libtiff reads no larger one.
  static constexpr quint64 kMaxEntries = 0xFFFF;
  // The most directories a chain is followed for; no multi-page file
  // comes near it, and each one costs a walker a remembered offset.
  static constexpr int kMaxDirectories = 1 << 16;

  struct Entry {
    quint16 tag = 0;
    quint16 type = 0;
    quint64 count = 0;
    qint64 fieldAt = 0;           // where its value field lies
    unsigned char field[8] = {};  // the value field (4 bytes; 8 in BigTIFF)
  };

  // Reads the header: classic (42) or BigTIFF (43), "II" or "MM".
  explicit Tiff(const Bytes& bytes);

  bool isTiff() const { return first_ >= 0; }
  bool isBig() const { return big_; }
  // The first directory's offset (0: none).
  quint64 firstDirectory() const { return quint64(std::max<qint64>(first_, 0)); }

  // Calls visit(entry) for each entry of the directory at `offset`, in
  // order, until visit returns false.  False, with nothing visited, when
  // the directory's entry table does not lie in the file or it counts
  // more than kMaxEntries.  *next receives the next directory's offset, 0
  // when there is none or it cannot be read.
  bool directory(quint64 offset, const std::function<bool(const Entry&)>& visit,
                 quint64* next = nullptr) const;
  // The directory after the one at `offset`, read without its entries; 0
  // when there is none or it cannot be read.
  quint64 nextDirectory(quint64 offset) const;

  // The bytes of one value of a TIFF type; 0 for a type TIFF does not
  // define.
  static int typeBytes(quint16 type);
  // Where the entry's values begin: its value field when they fit in it,
  // else the offset the field holds; -1 for a type without a size or
  // values larger than any file.  Not checked against the file.
  qint64 valuesAt(const Entry& entry) const;
  // The entry's values as unsigned numbers of its type's size; false when
  // the type has no size, they are more than `most` or they do not all lie
  // in the file.
  bool numbers(const Entry& entry, quint64 most, std::vector<quint64>* out) const;
  // The first value when it lies in the value field (0 without one).
  quint64 inlineNumber(const Entry& entry) const;
  // `width` bytes in the file's byte order.
  quint64 number(const unsigned char* at, int width) const;

 private:
  Bytes bytes_;
  qint64 first_ = -1;
  bool big_ = false;
  bool little_ = true;
};

// --- PNG ---------------------------------------------------------------------------------------

struct PngChunk {
  qint64 at = 0;      // its length field
  qint64 length = 0;  // its data's
  char type[4] = {};

  bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
  qint64 dataAt() const { return at + 8; }
  // Past its CRC.
  qint64 end() const { return at + 12 + length; }
};

// Calls visit(chunk) for each chunk after the signature, in order, until
// visit returns false, IEND has been visited, or a chunk header does not
// lie in the file or claims more than 2^31 - 1 bytes (which libpng
// refuses).  A chunk whose data runs past the file's end is the last
// visited.
void walkPng(const Bytes& bytes, const std::function<bool(const PngChunk&)>& visit);

// --- JPEG --------------------------------------------------------------------------------------

// More scans than any camera or editor writes.  A progressive decoder
// visits every block of the image in each scan, so a small file of tens of
// thousands of empty scans kept libjpeg at work for minutes;
// libjpeg-turbo's guidance for hostile files is to refuse progressive
// images of more scans than a bound, and its own fuzzing takes 500.
// libjpeg's standard progression writes 10 (6 for grey), encoders that
// search for the smallest file a few dozen.
constexpr int kMaxJpegScans = 500;

struct JpegMarker {
  unsigned char code = 0;
  qint64 at = 0;      // its 0xFF
  qint64 length = 0;  // its segment's length field (which counts itself); 0 without one
  // Where what follows begins: past the segment and, for a scan, past its
  // entropy-coded data; at most the file's end.
  qint64 end = 0;
  // The segment lies in the file whole.
  bool whole = true;
  // A scan's number, from 1; 0 for other markers.
  int scan = 0;

  qint64 dataAt() const { return at + 4; }
  qint64 dataLength() const { return std::max<qint64>(length - 2, 0); }
};

// Calls visit(marker) for each marker from the start of image on, in
// order, until visit returns false, the end of image has been visited, or
// the structure breaks off (a segment that runs past the file's end is the
// last visited; one whose length is below 2 is not visited).  Bytes
// between segments are passed over to the next marker, as libjpeg passes
// them, and so are fill bytes.  Returns the scans visited.
int walkJpeg(const Bytes& bytes, const std::function<bool(const JpegMarker&)>& visit);

// --- Unpacking ---------------------------------------------------------------------------------

enum class Packing { kStored, kZlib };
enum class Unpacked {
  kWhole,     // all of it, within the limit
  kDamaged,   // a damaged or cut stream, or bytes that could not be read
  kTooLarge,  // more than the limit: nothing past it was handed over
  kTaken,     // the taker wanted no more
};

// Hands what the bytes [at, at + length) hold, unpacked as `packing`
// says, to take(data, size) piece by piece (a null taker only counts it),
// until there is no more or take returns false.  Never more than `limit`
// bytes come out; *unpacked, when given, receives how many did.
Unpacked unpack(const Bytes& bytes, qint64 at, qint64 length, Packing packing, qint64 limit,
                const std::function<bool(const char*, qint64)>& take, qint64* unpacked = nullptr);

}  // namespace filestructure

#endif  // NELVA_VIEWS_FILESTRUCTURE_H
