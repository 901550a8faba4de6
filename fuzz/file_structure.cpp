// Fuzz target: the one walker of TIFF, PNG and JPEG structure on every
// input, whatever its first bytes say: each directory of a TIFF chain with
// its entries and their values, each PNG chunk with what its compressed
// ones unpack to, each JPEG marker with its scans.  What a walk visits
// lies in the input and in file order, values come as many as counted,
// and unpacking never hands over more than its limit.

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "views/filestructure.h"

namespace {

using filestructure::Bytes;

// Small enough that a stream past it is met often.
constexpr qint64 kUnpackLimit = 1 << 20;

void walkTiff(const Bytes& bytes) {
  const filestructure::Tiff tiff(bytes);
  if (!tiff.isTiff()) return;
  const qint64 field = tiff.isBig() ? 8 : 4;
  std::set<quint64> seen;
  for (quint64 at = tiff.firstDirectory(); at != 0 && seen.size() < 64 && seen.insert(at).second;) {
    quint64 next = 0;
    tiff.directory(
        at,
        [&](const filestructure::Tiff::Entry& entry) {
          if (!bytes.holds(entry.fieldAt, field)) __builtin_trap();
          std::vector<quint64> values;
          if (tiff.numbers(entry, 1 << 16, &values)) {
            if (values.size() != entry.count) __builtin_trap();
            if (!values.empty() &&
                entry.count * filestructure::Tiff::typeBytes(entry.type) <= quint64(field) &&
                values.front() != tiff.inlineNumber(entry))
              __builtin_trap();
          }
          return true;
        },
        &next);
    if (next != tiff.nextDirectory(at)) __builtin_trap();
    at = next;
  }
}

void walkPng(const Bytes& bytes) {
  qint64 after = 8;
  filestructure::walkPng(bytes, [&](const filestructure::PngChunk& chunk) {
    if (chunk.at != after || !bytes.holds(chunk.at, 8)) __builtin_trap();
    after = chunk.end();
    if (chunk.is("zTXt") || chunk.is("iTXt") || chunk.is("iCCP") || chunk.is("IDAT")) {
      qint64 unpacked = 0, handed = 0;
      const auto result = filestructure::unpack(
          bytes, chunk.dataAt(), chunk.length, filestructure::Packing::kZlib, kUnpackLimit,
          [&](const char*, qint64 size) {
            handed += size;
            return true;
          },
          &unpacked);
      if (unpacked > kUnpackLimit || handed != unpacked) __builtin_trap();
      if (result == filestructure::Unpacked::kTaken) __builtin_trap();
    }
    return true;
  });
}

void walkJpeg(const Bytes& bytes) {
  qint64 after = 0;
  int scans = 0;
  const int counted = filestructure::walkJpeg(bytes, [&](const filestructure::JpegMarker& marker) {
    if (marker.at < after || marker.end > bytes.size() || marker.end < marker.at + 2)
      __builtin_trap();
    if ((marker.code == 0xDA) != (marker.scan > 0)) __builtin_trap();
    if (marker.scan > 0 && marker.scan != ++scans) __builtin_trap();
    if (marker.whole != bytes.holds(marker.at, 2 + marker.length)) __builtin_trap();
    after = marker.end;
    return true;
  });
  if (counted != scans) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  QBuffer file(&input);
  file.open(QIODevice::ReadOnly);
  const Bytes bytes(file);
  walkTiff(bytes);
  walkPng(bytes);
  walkJpeg(bytes);
  // A part of the input is walked as the input itself is.
  if (size > 16) walkTiff(bytes.part(6, bytes.size()));
  return 0;
}
