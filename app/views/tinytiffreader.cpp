// The TIFF reader: the frames' tags and strip data, on the structure
// filestructure.h walks.
#include "views/tinytiffreader.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "views/filestructure.h"

namespace {

// Reads the frames of a classic TIFF held by a QIODevice and hands out their tags and raw strip
// bytes without decoding them. Opening checks the header and reads the first directory; each
// further read follows the offset the previous directory left in nextIfd and replaces the one
// frame the reader holds. Strip sizes and data are then taken from that current frame, so they
// must be fetched before the next frame is read. Failures set an error flag and text in the
// reader, which later calls may overwrite.
const char kNoMoreImages[] = "no more images in TIF file";
const char kMixedSampleSizes[] =
    "this library does not support different sample sizes in a single frame";
const char kShortStrip[] = "TINYTIFFReader was unable to read all necessary data from the strip!";
const char kNotRecognized[] = "TIFF format not recognized";
const char kDirectoryOutside[] = "an image file directory lies outside the TIF file";
const char kStripOutside[] = "a strip lies outside the TIF file";

enum : uint16_t { kByte = 1, kRational = 5 };

// One entry's values: none (a type without an array, or an array that
// would lie outside the file) or count unsigned numbers; a rational keeps
// its first numerator and the quotient.
struct EntryValues {
  bool hasArray = false;
  std::vector<uint32_t> values;
  float rational = 0.0f;
};

// The tags storeEntry keeps in the frame.
bool isFrameTag(uint16_t tag) {
  for (uint16_t kept : {256, 257, 258, 259, 262, 266, 270, 273, 274, 277, 278,
                        279, 282, 283, 284, 296, 322, 323, 324, 325, 339})
    if (tag == kept) return true;
  return false;
}

}  // namespace

// The reader owns its device. The members are initialised in declaration order, and tiff is built
// from bytes, so bytes must stay declared before it.
struct TinyTIFFReaderFile {
  explicit TinyTIFFReaderFile(QIODevice* file) : device(file), bytes(*file), tiff(bytes) {}

  std::unique_ptr<QIODevice> device;
  filestructure::Bytes bytes;
  filestructure::Tiff tiff;
  bool error = false;
  char lastError[1024] = {};
  quint64 nextIfd = 0;
  std::set<quint64> readIfds;  // directories read, so a loop ends
  TinyTIFFReaderFrame frame;

  void raise(const char* text) {
    error = true;
    std::snprintf(lastError, sizeof lastError, "%s", text);
  }
  EntryValues readValues(const filestructure::Tiff::Entry& entry) const;
  void storeEntry(uint16_t tag, const EntryValues& entry);
};

EntryValues TinyTIFFReaderFile::readValues(const filestructure::Tiff::Entry& entry) const {
  EntryValues values;
  // Types 1 to 5 (byte, ASCII, short, long, rational) are read as arrays; hasArray stays false
  // here, so storeEntry ignores such an entry for strip lists and the description.
  if (entry.type < kByte || entry.type > kRational) {
    // Other types give their value field as a single value.
    values.values.push_back(uint32_t(tiff.number(entry.field, 4)));
  } else if (entry.type == kRational) {
    // An array that stays zero unless all of it lies in the file; only the
    // first rational is a field's value.
    values.hasArray = true;
    const qint64 at = tiff.valuesAt(entry);
    unsigned char pair[8];
    // The whole array must lie in the file although only 8 bytes are read. The reader opens
    // classic TIFF only, whose counts have 32 bits, so count * 8 cannot overflow 64 bits.
    if (entry.count > 0 && bytes.holds(at, qint64(entry.count) * 8) && bytes.read(at, pair, 8)) {
      const uint64_t numerator = tiff.number(pair, 4), denominator = tiff.number(pair + 4, 4);
      values.values.push_back(uint32_t(numerator));
      // 720000/10000 gives 72.0; a zero denominator gives 0 instead of a division by zero.
      values.rational = denominator == 0 ? 0.0f : float(double(numerator) / double(denominator));
    }
  } else {
    std::vector<quint64> numbers;
    values.hasArray = tiff.numbers(entry, entry.count, &numbers);
    values.values.assign(numbers.begin(), numbers.end());
  }
  return values;
}

void TinyTIFFReaderFile::storeEntry(uint16_t tag, const EntryValues& entry) {
  // Single-valued tags take the first value; an entry that yielded none stores 0 over the frame's
  // default.
  const uint32_t value = entry.values.empty() ? 0 : entry.values.front();
  TinyTIFFReaderFrame& f = frame;
  switch (tag) {
    case 256:
      f.width = value;
      break;
    case 257:
      f.imageLength = value;
      break;
    case 258:
      f.bitsPerSample = value;
      // 8, 8, 8 passes; 8, 8, 16 keeps 8 and raises the error, but the rest of the directory is
      // still read.
      if (entry.hasArray && std::any_of(entry.values.begin(), entry.values.end(),
                                        [value](uint32_t v) { return v != value; }))
        raise(kMixedSampleSizes);
      break;
    case 259:
      f.compression = uint16_t(value);
      break;
    case 262:
      f.photometricInterpretation = value;
      break;
    case 266:
      f.fillOrder = uint8_t(value);
      break;
    case 270:
      if (entry.hasArray) {
        f.description.clear();
        for (uint32_t c : entry.values) f.description.push_back(char(c));
      }
      break;
    case 273:
    case 279:
      if (entry.hasArray) (tag == 273 ? f.stripOffsets : f.stripByteCounts) = entry.values;
      break;
    case 274:
      f.orientation = uint8_t(value);
      break;
    case 277:
      f.samplesPerPixel = uint16_t(value);
      break;
    case 278:
      f.rowsPerStrip = value;
      break;
    case 282:
      f.xResolution = entry.rational;
      break;
    case 283:
      f.yResolution = entry.rational;
      break;
    case 284:
      f.planarConfiguration = uint16_t(value);
      break;
    case 296:
      f.resolutionUnit = uint16_t(value);
      break;
    case 322:
    case 323:
    case 324:
    case 325:
      // Tile tags only mark the frame as tiled; their values are not kept.
      f.isTiled = true;
      break;
    case 339:
      f.sampleFormat = uint16_t(value);
      break;
    default:
      break;
  }
}

bool TinyTIFFReader_readNextFrame(TinyTIFFReaderFile* r) {
  if (!r) return false;
  // Reset before any check, so a failed call leaves a default frame and not the previous one's
  // strips.
  r->frame = TinyTIFFReaderFrame();
  const quint64 ifd = r->nextIfd;
  // The insert comes last, so only offsets that pass the other checks are recorded. With
  // directories chained 8, 200, 8, the third call finds 8 already present and ends there.
  if (ifd == 0 || ifd + 2 >= uint64_t(r->bytes.size()) ||
      r->readIfds.size() >= size_t(filestructure::Tiff::kMaxDirectories) ||
      !r->readIfds.insert(ifd).second) {
    r->raise(kNoMoreImages);
    return false;
  }
  // The values of a tag the frame keeps are read once, at its first entry
  // (later duplicates are ignored, as libtiff ignores them); others are
  // not read at all.  Else thousands of entries pointing at the same
  // data would each read all of it.
  std::set<uint16_t> read;
  // The walk also stores the following directory's offset in nextIfd, which is where the next call
  // starts.
  const bool whole = r->tiff.directory(
      ifd,
      [r, &read](const filestructure::Tiff::Entry& entry) {
        if (isFrameTag(entry.tag) && read.insert(entry.tag).second)
          r->storeEntry(entry.tag, r->readValues(entry));
        return true;
      },
      &r->nextIfd);
  if (!whole) {
    r->raise(kDirectoryOutside);
    return false;
  }
  TinyTIFFReaderFrame& f = r->frame;
  f.height = f.imageLength;
  const bool offsets = !f.stripOffsets.empty(), counts = !f.stripByteCounts.empty();
  if (offsets && counts) {
    // The shorter list decides, so an index below stripCount is valid in both: 10 offsets with 9
    // counts give 9 strips.
    f.stripCount = uint32_t(std::min(f.stripOffsets.size(), f.stripByteCounts.size()));
  } else if (offsets || counts) {
    f.stripCount = uint32_t(offsets ? f.stripOffsets.size() : f.stripByteCounts.size());
  }
  return true;
}

// Takes ownership of a non-null device at once: it is deleted with the reader even when the file
// is refused and null is returned.
TinyTIFFReaderFile* TinyTIFFReader_openDevice(QIODevice* device) {
  if (!device) return nullptr;
  auto* r = new TinyTIFFReaderFile(device);
  if (!device->isReadable() || !r->tiff.isTiff() || r->tiff.isBig()) {
    TinyTIFFReader_close(r);
    return nullptr;
  }
  r->nextIfd = r->tiff.firstDirectory();
  // The result is not checked: a file whose first directory fails still yields a reader, with its
  // error set.
  TinyTIFFReader_readNextFrame(r);
  return r;
}

TinyTIFFReaderFile* TinyTIFFReader_open(const char* path) {
  if (!path) return nullptr;
  auto file = std::make_unique<QFile>(QFile::decodeName(path));
  if (!file->open(QIODevice::ReadOnly)) return nullptr;
  return TinyTIFFReader_openDevice(file.release());
}

void TinyTIFFReader_close(TinyTIFFReaderFile* r) { delete r; }

bool TinyTIFFReader_wasError(const TinyTIFFReaderFile* r) { return !r || r->error; }

const char* TinyTIFFReader_getLastError(const TinyTIFFReaderFile* r) {
  return r ? r->lastError : "";
}

uint64_t TinyTIFFReader_getFileSize(const TinyTIFFReaderFile* r) {
  return r ? uint64_t(r->bytes.size()) : 0;
}

const TinyTIFFReaderFrame* TinyTIFFReader_frame(const TinyTIFFReaderFile* r) {
  return r ? &r->frame : nullptr;
}

// Walks the chain from the first directory with its own visited set, so the current frame and
// nextIfd are untouched; a chain 8, 200, 8 counts 2.
uint32_t TinyTIFFReader_countFrames(TinyTIFFReaderFile* r) {
  if (!r) return 0;
  std::set<uint64_t> visited;
  for (uint64_t ifd = r->tiff.firstDirectory();
       ifd != 0 && ifd < uint64_t(r->bytes.size()) &&
       visited.size() < size_t(filestructure::Tiff::kMaxDirectories) && visited.insert(ifd).second;
       ifd = r->tiff.nextDirectory(ifd)) {
  }
  return uint32_t(visited.size());
}

// Returns 0 when there are no strips or one lies outside the file; only the latter raises an
// error. Strips may overlap, so the sum can exceed the file size: 1000 entries for the same 1 MB
// add up to 1000 MB.
uint64_t TinyTIFFReader_getFrameDataSize(TinyTIFFReaderFile* r) {
  if (!r) return 0;
  const TinyTIFFReaderFrame& f = r->frame;
  if (f.stripCount == 0 || f.stripOffsets.empty() || f.stripByteCounts.empty()) return 0;
  uint64_t total = 0;
  for (uint32_t i = 0; i < f.stripCount; ++i) {
    if (!r->bytes.holds(f.stripOffsets[i], f.stripByteCounts[i])) {
      r->raise(kStripOutside);
      return 0;
    }
    total += f.stripByteCounts[i];
  }
  return total;
}

bool TinyTIFFReader_getFrameData(TinyTIFFReaderFile* r, uint8_t* buffer) {
  if (!r) return false;
  // Cleared first, so that the check after the size call sees only an error raised by that call
  // and keeps its text.
  r->error = false;
  r->lastError[0] = '\0';
  const TinyTIFFReaderFrame& f = r->frame;
  const uint64_t size = TinyTIFFReader_getFrameDataSize(r);
  if (r->error) return false;
  if (size == 0 || !buffer) {
    r->raise(kNotRecognized);
    return false;
  }
  // The strips are packed in list order without gaps: sizes 5 and 3 land at 0 and 5. The buffer
  // must hold TinyTIFFReader_getFrameDataSize bytes; after a failed read the remainder is left
  // unwritten.
  uint64_t at = 0;
  for (uint32_t i = 0; i < f.stripCount; ++i) {
    if (!r->bytes.read(f.stripOffsets[i], buffer + at, f.stripByteCounts[i])) {
      r->raise(kShortStrip);
      break;
    }
    at += f.stripByteCounts[i];
  }
  return !r->error;
}
