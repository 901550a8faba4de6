// The TIFF reader: header, IFD chain, tag values and strip data, every
// offset checked against the file's size before it is used.
#include "views/tinytiffreader.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

const char kNoMoreImages[] = "no more images in TIF file";
const char kMixedSampleSizes[] =
    "this library does not support different sample sizes in a single frame";
const char kShortStrip[] = "TINYTIFFReader was unable to read all necessary data from the strip!";
const char kNotRecognized[] = "TIFF format not recognized";
const char kDirectoryOutside[] = "an image file directory lies outside the TIF file";
const char kStripOutside[] = "a strip lies outside the TIF file";

enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// One entry's values: none (a type without an array, or an array that
// would lie outside the file) or count unsigned numbers; a rational keeps
// numerator and denominator pairs.
struct EntryValues {
  bool hasArray = false;
  std::vector<uint32_t> values;
  float rational = 0.0f;
};

}  // namespace

struct TinyTIFFReaderFile {
  FILE* file = nullptr;
  uint64_t size = 0;
  bool bigEndian = false;
  bool error = false;
  char lastError[1024] = {};
  uint32_t firstIfd = 0;
  uint32_t nextIfd = 0;
  std::set<uint32_t> readIfds;  // directories read, so a loop ends
  TinyTIFFReaderFrame frame;

  void raise(const char* text) {
    error = true;
    std::snprintf(lastError, sizeof lastError, "%s", text);
  }
  bool seek(uint64_t offset) {
    return offset <= size && fseeko(file, off_t(offset), SEEK_SET) == 0;
  }
  uint64_t position() const { return uint64_t(ftello(file)); }
  // Values past the end of the file read as 0.
  uint16_t read16() {
    unsigned char b[2] = {};
    if (fread(b, 1, 2, file) != 2) return 0;
    return bigEndian ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[1] << 8 | b[0]);
  }
  uint32_t read32() {
    unsigned char b[4] = {};
    if (fread(b, 1, 4, file) != 4) return 0;
    return bigEndian ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                     : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
  }
  // Whether count items of `width` bytes from offset lie inside the file.
  bool fits(uint64_t offset, uint64_t count, uint64_t width) const {
    return offset <= size && count <= (size - offset) / width;
  }

  EntryValues readValues(uint16_t type, uint32_t count);
  void storeEntry(uint16_t tag, const EntryValues& entry);
};

EntryValues TinyTIFFReaderFile::readValues(uint16_t type, uint32_t count) {
  EntryValues entry;
  auto readArray = [&](uint64_t width, auto readOne) {
    const uint64_t offset = read32();
    if (!fits(offset, count, width) || !seek(offset)) return;
    entry.hasArray = true;
    entry.values.resize(count);
    for (uint32_t& value : entry.values) value = readOne();
  };
  switch (type) {
    case kByte:
    case kAscii:
      if (count > 4) {
        readArray(1, [&] {
          const int c = fgetc(file);
          return uint32_t(c == EOF ? 0 : c);
        });
      } else {
        unsigned char bytes[4] = {};
        if (fread(bytes, 1, 4, file) != 4) break;
        entry.hasArray = true;
        entry.values.assign(bytes, bytes + count);
      }
      break;
    case kShort:
      if (count > 2) {
        readArray(2, [&] { return uint32_t(read16()); });
      } else {
        const uint32_t halves[2] = {read16(), read16()};
        entry.hasArray = true;
        entry.values.assign(halves, halves + count);
      }
      break;
    case kLong:
      if (count <= 1) {
        const uint32_t value = read32();
        entry.hasArray = true;
        if (count == 1) entry.values.push_back(value);
      } else {
        readArray(4, [&] { return read32(); });
      }
      break;
    case kRational: {
      const uint64_t offset = read32();
      if (count == 0 || !fits(offset, count, 8) || !seek(offset)) {
        entry.hasArray = true;  // an array that stays zero
        break;
      }
      // Only the first rational is a field's value.
      const uint32_t numerator = read32(), denominator = read32();
      entry.hasArray = true;
      entry.values.push_back(numerator);
      entry.rational = denominator == 0 ? 0.0f : float(double(numerator) / double(denominator));
      break;
    }
    default:
      entry.values.push_back(read32());
      break;
  }
  return entry;
}

namespace {

// The tags storeEntry keeps in the frame.
bool isFrameTag(uint16_t tag) {
  for (uint16_t kept : {256, 257, 258, 259, 262, 266, 270, 273, 274, 277, 278,
                        279, 282, 283, 284, 296, 322, 323, 324, 325, 339})
    if (tag == kept) return true;
  return false;
}

}  // namespace

void TinyTIFFReaderFile::storeEntry(uint16_t tag, const EntryValues& entry) {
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
  r->frame = TinyTIFFReaderFrame();
  const uint32_t ifd = r->nextIfd;
  if (ifd == 0 || uint64_t(ifd) + 2 >= r->size || r->readIfds.count(ifd)) {
    r->raise(kNoMoreImages);
    return false;
  }
  r->readIfds.insert(ifd);
  r->seek(ifd);
  const uint16_t entries = r->read16();
  // The entries and the next offset must all lie in the file.
  if (!r->fits(uint64_t(ifd) + 2, uint64_t(entries) * 12 + 4, 1)) {
    r->nextIfd = 0;
    r->raise(kDirectoryOutside);
    return false;
  }
  // The values of a tag the frame keeps are read once, at its first entry
  // (later duplicates are ignored, as libtiff ignores them); others are
  // not read at all.  Else thousands of entries pointing at the same
  // data would each read all of it.
  std::set<uint16_t> read;
  for (uint16_t i = 0; i < entries; ++i) {
    const uint64_t entryAt = uint64_t(ifd) + 2 + uint64_t(i) * 12;
    r->seek(entryAt);
    const uint16_t tag = r->read16();
    const uint16_t type = r->read16();
    const uint32_t count = r->read32();
    if (isFrameTag(tag) && read.insert(tag).second) r->storeEntry(tag, r->readValues(type, count));
  }
  TinyTIFFReaderFrame& f = r->frame;
  f.height = f.imageLength;
  const bool offsets = !f.stripOffsets.empty(), counts = !f.stripByteCounts.empty();
  if (offsets && counts) {
    f.stripCount = uint32_t(std::min(f.stripOffsets.size(), f.stripByteCounts.size()));
  } else if (offsets || counts) {
    f.stripCount = uint32_t(offsets ? f.stripOffsets.size() : f.stripByteCounts.size());
  }
  r->seek(uint64_t(ifd) + 2 + uint64_t(entries) * 12);
  r->nextIfd = r->read32();
  return true;
}

TinyTIFFReaderFile* TinyTIFFReader_openStream(FILE* stream) {
  if (!stream) return nullptr;
  auto* r = new TinyTIFFReaderFile;
  r->file = stream;
  if (fseeko(stream, 0, SEEK_END) == 0) r->size = uint64_t(std::max<off_t>(ftello(stream), 0));
  char order[2] = {};
  if (r->size == 0 || !r->seek(0) || fread(order, 1, 2, stream) != 2) {
    TinyTIFFReader_close(r);
    return nullptr;
  }
  if (order[0] == 'I' && order[1] == 'I') {
    r->bigEndian = false;
  } else if (order[0] == 'M' && order[1] == 'M') {
    r->bigEndian = true;
  } else {
    TinyTIFFReader_close(r);
    return nullptr;
  }
  if (r->read16() != 42) {
    TinyTIFFReader_close(r);
    return nullptr;
  }
  r->firstIfd = r->nextIfd = r->read32();
  TinyTIFFReader_readNextFrame(r);
  return r;
}

TinyTIFFReaderFile* TinyTIFFReader_open(const char* path) {
  if (!path) return nullptr;
  return TinyTIFFReader_openStream(std::fopen(path, "rb"));
}

void TinyTIFFReader_close(TinyTIFFReaderFile* r) {
  if (!r) return;
  if (r->file) std::fclose(r->file);
  delete r;
}

bool TinyTIFFReader_wasError(const TinyTIFFReaderFile* r) { return !r || r->error; }

const char* TinyTIFFReader_getLastError(const TinyTIFFReaderFile* r) {
  return r ? r->lastError : "";
}

uint64_t TinyTIFFReader_getFileSize(const TinyTIFFReaderFile* r) { return r ? r->size : 0; }

const TinyTIFFReaderFrame* TinyTIFFReader_frame(const TinyTIFFReaderFile* r) {
  return r ? &r->frame : nullptr;
}

uint32_t TinyTIFFReader_countFrames(TinyTIFFReaderFile* r) {
  if (!r) return 0;
  const uint64_t kept = r->position();
  std::set<uint32_t> visited;
  uint32_t frames = 0;
  for (uint32_t ifd = r->firstIfd; ifd != 0 && ifd < r->size && visited.insert(ifd).second;) {
    ++frames;
    r->seek(ifd);
    const uint16_t entries = r->read16();
    const uint64_t next = uint64_t(ifd) + 2 + uint64_t(entries) * 12;
    if (!r->fits(next, 4, 1)) break;
    r->seek(next);
    ifd = r->read32();
  }
  r->seek(kept);
  return frames;
}

uint64_t TinyTIFFReader_getFrameDataSize(TinyTIFFReaderFile* r) {
  if (!r) return 0;
  const TinyTIFFReaderFrame& f = r->frame;
  if (f.stripCount == 0 || f.stripOffsets.empty() || f.stripByteCounts.empty()) return 0;
  uint64_t total = 0;
  for (uint32_t i = 0; i < f.stripCount; ++i) {
    if (!r->fits(f.stripOffsets[i], f.stripByteCounts[i], 1)) {
      r->raise(kStripOutside);
      return 0;
    }
    total += f.stripByteCounts[i];
  }
  return total;
}

bool TinyTIFFReader_getFrameData(TinyTIFFReaderFile* r, uint8_t* buffer) {
  if (!r) return false;
  const uint64_t kept = r->position();
  r->error = false;
  r->lastError[0] = '\0';
  const TinyTIFFReaderFrame& f = r->frame;
  const uint64_t size = TinyTIFFReader_getFrameDataSize(r);
  if (r->error) return false;
  if (size == 0 || !buffer) {
    r->raise(kNotRecognized);
    return false;
  }
  uint64_t at = 0;
  for (uint32_t i = 0; i < f.stripCount; ++i) {
    const uint32_t bytes = f.stripByteCounts[i];
    if (!r->seek(f.stripOffsets[i]) || std::fread(buffer + at, 1, bytes, r->file) != bytes) {
      r->raise(kShortStrip);
      break;
    }
    at += bytes;
  }
  r->seek(kept);
  return !r->error;
}
