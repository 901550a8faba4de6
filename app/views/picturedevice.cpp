// The picture of a PNG or JPEG file, found from its chunk and segment
// headers.
#include "views/picturedevice.h"

#include <algorithm>
#include <cstring>

namespace {

using filestructure::Container;

// The ancillary PNG chunks that say how the picture is shown; each is a
// few bytes, and libpng reads it into a fixed field.
bool isShowingChunk(const filestructure::PngChunk& chunk) {
  for (const char* shown : {"tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "bKGD", "pHYs", "oFFs"})
    if (chunk.is(shown)) return true;
  return false;
}

// A chunk libpng refuses, and which therefore passes: a critical one
// (IHDR, PLTE, IDAT, IEND and any it does not know) or a name that is
// not four letters.
bool isRefusedIfUnknownChunk(const filestructure::PngChunk& chunk) {
  for (const char c : chunk.type)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return true;
  return chunk.type[0] >= 'A' && chunk.type[0] <= 'Z';
}

// The JPEG segments libjpeg needs to decode: every frame, table and
// arithmetic conditioning marker (0xC0..0xCF), the scans, quantisation
// tables, line count, restart interval, hierarchical markers, JFIF (APP0,
// its density) and Adobe (APP14, its colour transform), and the markers
// without a length.
bool isPictureSegment(const filestructure::JpegMarker& marker) {
  const unsigned char code = marker.code;
  return marker.length == 0 || (code >= 0xC0 && code <= 0xCF) || (code >= 0xDA && code <= 0xDF) ||
         code == 0xE0 || code == 0xEE;
}

constexpr unsigned char kJpegApp2 = 0xE2;
constexpr char kIccSignature[] = "ICC_PROFILE";  // with its NUL: 12 bytes
constexpr qint64 kIccHeader = 14;                // the signature, the part's number and count

// The size of the profile a PNG's iCCP chunk holds once inflated, when it
// is at most `most`; -1 otherwise.  A keyword of 1 to 79 bytes, its NUL,
// the compression method (0: zlib), then the compressed profile.
qint64 pngProfileBytes(const filestructure::Bytes& bytes, const filestructure::PngChunk& chunk,
                       qint64 most) {
  char keyword[81];
  const qint64 head = std::min<qint64>(chunk.length, sizeof keyword);
  if (!bytes.read(chunk.dataAt(), keyword, head)) return -1;
  const void* nul = std::memchr(keyword, 0, size_t(head));
  if (!nul) return -1;
  const qint64 skip = static_cast<const char*>(nul) - keyword + 2;
  if (skip > head || keyword[skip - 1] != 0) return -1;
  // Only counted: a profile that claims gigabytes costs nothing to find
  // out.
  qint64 inflated = 0;
  const auto unpacked =
      filestructure::unpack(bytes, chunk.dataAt() + skip, chunk.length - skip,
                            filestructure::Packing::kZlib, most, nullptr, &inflated);
  return unpacked == filestructure::Unpacked::kWhole ? inflated : -1;
}

}  // namespace

PictureDevice::PictureDevice(QIODevice* file) : file_(file) {
  const filestructure::Bytes bytes(*file);
  kind_ = filestructure::containerOf(bytes);
  if (kind_ == Container::kPng) {
    scanPng(bytes);
  } else if (kind_ == Container::kJpeg) {
    scanJpeg(bytes, true);
    // Parts of a profile are scattered among the segments: when they add
    // up to more than the bound, the file is scanned again without them.
    if (profile_ > kMaxProfileBytes) {
      ranges_.clear();
      size_ = 0;
      profile_ = 0;
      scanJpeg(bytes, false);
    }
  } else {
    kind_ = Container::kOther;
  }
  ranges_.shrink_to_fit();
  open(QIODevice::ReadOnly);
}

qint64 PictureDevice::heldBytes() const {
  return profile_ * 3 + qint64(ranges_.capacity() * sizeof(Range));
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

void PictureDevice::scanPng(const filestructure::Bytes& bytes) {
  keep(0, 8);
  bool profileSeen = false;
  filestructure::walkPng(bytes, [&](const filestructure::PngChunk& chunk) {
    bool pass = isRefusedIfUnknownChunk(chunk) || isShowingChunk(chunk);
    // libpng takes the first profile only.
    if (!pass && chunk.is("iCCP") && !profileSeen) {
      profileSeen = true;
      const qint64 profile = pngProfileBytes(bytes, chunk, kMaxProfileBytes);
      pass = profile >= 0;
      if (pass) profile_ = profile;
    }
    if (pass) keep(chunk.at, std::min(chunk.end(), bytes.size()) - chunk.at);
    return true;
  });
}

void PictureDevice::scanJpeg(const filestructure::Bytes& bytes, bool profile) {
  scans_ = filestructure::walkJpeg(bytes, [&](const filestructure::JpegMarker& marker) {
    bool pass = isPictureSegment(marker);
    if (profile && marker.code == kJpegApp2 && marker.dataLength() > kIccHeader) {
      char signature[sizeof kIccSignature];
      if (bytes.read(marker.dataAt(), signature, sizeof signature) &&
          std::memcmp(signature, kIccSignature, sizeof signature) == 0) {
        pass = true;
        profile_ += marker.dataLength() - kIccHeader;
      }
    }
    // Past the bound no reader is given the file: the rest is not walked.
    if (marker.scan > filestructure::kMaxJpegScans) return false;
    if (pass) keep(marker.at, marker.end - marker.at);
    return true;
  });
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
