// The picture of a PNG or JPEG file, found from its chunk and segment
// headers.
#include "views/picturedevice.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qint64 kBlock = 1 << 16;

quint32 bigEndian32(const unsigned char* bytes) {
  return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
}

// The ancillary PNG chunks that say how the picture is shown; each is a
// few bytes, and libpng reads it into a fixed field.
bool isShowingChunk(const char* type) {
  for (const char* shown : {"tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "bKGD", "pHYs", "oFFs"})
    if (std::memcmp(type, shown, 4) == 0) return true;
  return false;
}

// A chunk libpng refuses, and which therefore passes: a critical one
// (IHDR, PLTE, IDAT, IEND and any it does not know) or a name that is
// not four letters.
bool isRefusedIfUnknownChunk(const char* type) {
  for (int i = 0; i < 4; ++i) {
    const char c = type[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return true;
  }
  return type[0] >= 'A' && type[0] <= 'Z';
}

// The JPEG segments libjpeg needs to decode: every frame, table and
// arithmetic conditioning marker (0xC0..0xCF), the scans, quantisation
// tables, line count, restart interval, hierarchical markers, JFIF (APP0,
// its density) and Adobe (APP14, its colour transform).
bool isPictureSegment(unsigned char marker) {
  return (marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xDA && marker <= 0xDF) ||
         marker == 0xE0 || marker == 0xEE;
}

constexpr unsigned char kJpegApp2 = 0xE2;
constexpr char kIccSignature[] = "ICC_PROFILE";  // with its NUL: 12 bytes
constexpr qint64 kIccHeader = 14;                // the signature, the part's number and count

}  // namespace

PictureDevice::PictureDevice(QIODevice* file) : file_(file), fileSize_(file->size()) {
  char head[8];
  if (readAt(0, head, 8) && std::memcmp(head, kPngSignature, 8) == 0) {
    kind_ = Png;
    scanPng();
  } else if (readAt(0, head, 2) && std::memcmp(head, "\xFF\xD8", 2) == 0) {
    kind_ = Jpeg;
    scanJpeg();
    // Parts of a profile are scattered among the segments: when they add
    // up to more than the bound, the file is scanned again without them.
    if (profile_ > kMaxProfileBytes) {
      ranges_.clear();
      size_ = 0;
      profile_ = -1;
      scanJpeg();
      profile_ = 0;
    }
  }
  ranges_.shrink_to_fit();
  open(QIODevice::ReadOnly);
}

qint64 PictureDevice::heldBytes() const {
  return profile_ * 3 + qint64(ranges_.capacity() * sizeof(Range));
}

bool PictureDevice::readAt(qint64 at, char* data, qint64 length) {
  return at >= 0 && length <= fileSize_ - at && file_->seek(at) &&
         file_->read(data, length) == length;
}

void PictureDevice::keep(qint64 at, qint64 length) {
  if (length <= 0) return;
  if (!ranges_.empty() && ranges_.back().at + ranges_.back().length == at) {
    ranges_.back().length += length;
  } else {
    ranges_.push_back({at, length, size_});
  }
  size_ += length;
}

void PictureDevice::scanPng() {
  keep(0, 8);
  bool profileSeen = false;
  for (qint64 at = 8; at <= fileSize_ - 8;) {
    unsigned char head[8];
    if (!readAt(at, reinterpret_cast<char*>(head), 8)) break;
    const quint32 length = bigEndian32(head);
    // libpng refuses a length beyond 31 bits.
    if (length > 0x7FFFFFFFu) break;
    const char* type = reinterpret_cast<const char*>(head + 4);
    const qint64 whole = 12 + qint64(length);
    bool pass = isRefusedIfUnknownChunk(type) || isShowingChunk(type);
    // libpng takes the first profile only.
    if (!pass && std::memcmp(type, "iCCP", 4) == 0 && !profileSeen) {
      profileSeen = true;
      qint64 bytes = 0;
      pass = pngProfileFits(at + 8, length, &bytes);
      if (pass) profile_ = bytes;
    }
    if (pass) keep(at, std::min(whole, fileSize_ - at));
    if (std::memcmp(type, "IEND", 4) == 0) break;
    at += whole;
  }
}

bool PictureDevice::pngProfileFits(qint64 at, qint64 length, qint64* bytes) {
  // A keyword of 1 to 79 bytes, its NUL, the compression method (0: zlib),
  // then the compressed profile.
  char keyword[81];
  const qint64 head = std::min<qint64>(length, sizeof keyword);
  if (!readAt(at, keyword, head)) return false;
  const void* nul = std::memchr(keyword, 0, size_t(head));
  if (!nul) return false;
  const qint64 skip = static_cast<const char*>(nul) - keyword + 2;
  if (skip > head || keyword[skip - 1] != 0) return false;

  std::vector<char> in(kBlock), out(kBlock);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  qint64 left = length - skip;
  qint64 from = at + skip;
  int status = Z_OK;
  while (status == Z_OK && left > 0) {
    const qint64 n = std::min(left, kBlock);
    if (!readAt(from, in.data(), n)) break;
    from += n;
    left -= n;
    stream.next_in = reinterpret_cast<Bytef*>(in.data());
    stream.avail_in = uInt(n);
    // Inflated into one scratch block again and again: only the count is
    // kept, so a profile that claims gigabytes costs nothing to find out.
    // A full scratch block may leave more to come out of this input.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = uInt(out.size());
      status = inflate(&stream, Z_NO_FLUSH);
    } while (status == Z_OK && stream.avail_out == 0 &&
             qint64(stream.total_out) <= kMaxProfileBytes);
    if (status == Z_BUF_ERROR) status = Z_OK;  // all input taken, none pending
    if (qint64(stream.total_out) > kMaxProfileBytes) break;
  }
  *bytes = qint64(stream.total_out);
  inflateEnd(&stream);
  return status == Z_STREAM_END && *bytes <= kMaxProfileBytes;
}

void PictureDevice::scanJpeg() {
  keep(0, 2);
  for (qint64 at = 2; at <= fileSize_ - 2;) {
    unsigned char marker[2];
    if (!readAt(at, reinterpret_cast<char*>(marker), 2)) break;
    if (marker[0] != 0xFF || marker[1] == 0x00) {
      // Bytes between segments, which libjpeg passes over to the next
      // marker.
      at = entropyEnd(at);
      if (at < 0) break;
      continue;
    }
    if (marker[1] == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    const unsigned char type = marker[1];
    // Markers without a length: the ends of the image, restart markers,
    // and the temporary marker.
    if (type == 0xD8 || type == 0xD9 || type == 0x01 || (type >= 0xD0 && type <= 0xD7)) {
      keep(at, 2);
      if (type == 0xD9) break;
      at += 2;
      continue;
    }
    unsigned char size[2];
    if (!readAt(at + 2, reinterpret_cast<char*>(size), 2)) break;
    const qint64 length = qint64(size[0]) << 8 | size[1];
    if (length < 2) break;
    const qint64 end = std::min(at + 2 + length, fileSize_);
    bool pass = isPictureSegment(type);
    if (type == kJpegApp2 && profile_ >= 0 && length - 2 > kIccHeader) {
      char signature[sizeof kIccSignature];
      if (readAt(at + 4, signature, sizeof signature) &&
          std::memcmp(signature, kIccSignature, sizeof signature) == 0) {
        pass = true;
        profile_ += length - 2 - kIccHeader;
      }
    }
    if (pass) keep(at, end - at);
    if (end == fileSize_) break;
    at = end;
    if (type == 0xDA) {
      // The scan's entropy-coded data, restart markers included, up to the
      // next marker.
      const qint64 next = entropyEnd(at);
      keep(at, (next < 0 ? fileSize_ : next) - at);
      if (next < 0) break;
      at = next;
    }
  }
}

qint64 PictureDevice::entropyEnd(qint64 at) {
  std::vector<char> block(kBlock + 1);
  while (at < fileSize_) {
    // One byte more than is searched: what follows a 0xFF at the end.
    const qint64 n = std::min(kBlock + 1, fileSize_ - at);
    if (!readAt(at, block.data(), n)) return -1;
    const qint64 searched = std::min(kBlock, n);
    for (qint64 i = 0; i < searched;) {
      const void* found = std::memchr(block.data() + i, 0xFF, size_t(searched - i));
      if (!found) break;
      i = static_cast<const char*>(found) - block.data();
      if (i + 1 >= n) return -1;  // the file ends with 0xFF
      const auto next = static_cast<unsigned char>(block[size_t(i + 1)]);
      // A stuffed zero or a restart marker belongs to the data; a fill
      // byte is looked past.
      if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) return at + i;
      i += next == 0xFF ? 1 : 2;
    }
    at += searched;
  }
  return -1;
}

qint64 PictureDevice::readData(char* data, qint64 maxSize) {
  const qint64 from = pos();
  // The range that holds `from`: the last that starts at or before it.
  auto range = std::upper_bound(ranges_.begin(), ranges_.end(), from,
                                [](qint64 at, const Range& r) { return at < r.start; });
  if (range == ranges_.begin()) return 0;
  --range;
  qint64 done = 0;
  for (; range != ranges_.end() && done < maxSize; ++range) {
    const qint64 offset = from + done - range->start;
    if (offset >= range->length) continue;
    const qint64 n = std::min(maxSize - done, range->length - offset);
    if (!file_->seek(range->at + offset)) break;
    const qint64 got = file_->read(data + done, n);
    if (got <= 0) break;
    done += got;
    if (got < n) break;
  }
  return done;
}
