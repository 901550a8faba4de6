// Writing and reading the stored preset list, with the widening of records
// of the older layouts.

#include "pipeline/preset_blob.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "api/model_table.h"

namespace zecam {

// Converts between a list of PresetRecord and the checksummed blob that stores it.
// SerializePresets lays out identifier, set name, records and CRC and returns raw bytes, while
// ReadPresetBlob starts from hex text and checks it step by step. The leading 16 bytes decide the
// layout: the current one is copied record by record, an older one goes through its entry in
// OldLayouts and Widen. Both paths end in SanitizePresetRecord, and both directions share Crc32,
// so a change to the bytes it covers must be made in both.
const uint8_t kPresetBlobId[16] = {0xf3, 0xea, 0x1c, 0x26, 0x57, 0x0d, 0x15, 0x4e,
                                   0xab, 0xa1, 0x83, 0x8b, 0x13, 0x71, 0x9c, 0xd1};

namespace {

// Older layouts name the set in 32 bytes.
constexpr size_t kOldHeaderBytes = 16 + 32;
constexpr size_t kNameField = 64;
constexpr size_t kOldNameField = 32;

// Old bytes [from, to] go to the new record at `at`.
struct ByteRun {
  // Both ends are inclusive, so a run holds to - from + 1 bytes: {272, 277, 280} moves six bytes,
  // old 272 to 277, into new 280 to 285.
  uint16_t from;
  uint16_t to;
  uint16_t at;
};

// What a widened record gets besides its bytes.
enum Fill : uint8_t {
  kFillNothing = 0,
  kFillAe = 1,      // aePolicy 1, aeThreshold 5
  kFillLimits = 2,  // also binning 1 and the automatic-exposure limits
};

struct OldLayout {
  uint8_t id[16];
  // The distance from one record to the next in a blob of this layout. Every run must end below
  // it, or Widen would read into the following record.
  uint16_t record_bytes;
  uint8_t fill;
  std::vector<ByteRun> runs;
};

// Built once, on first use, and kept until the program ends, which lets ReadPresetBlob hold a
// pointer to an entry while it reads.
const std::vector<OldLayout>& OldLayouts() {
  static const std::vector<OldLayout> layouts = {
      {{0x17, 0xb9, 0x2e, 0xe6, 0x4c, 0x50, 0x6f, 0x4a, 0xb9, 0x23, 0xc1, 0x22, 0x6c, 0xcd, 0x06,
        0x58},
       328,
       kFillNothing,
       {{0, 327, 0}}},
      {{0xb8, 0x06, 0x42, 0xc6, 0xe1, 0x1d, 0x4e, 0x4b, 0x9a, 0x24, 0x28, 0xd5, 0xf7, 0x35, 0xc0,
        0x4b},
       328,
       kFillNothing,
       {{0, 327, 0}}},
      {{0xbf, 0x4f, 0x5e, 0x47, 0x1b, 0x29, 0x1c, 0x45, 0x8a, 0xf3, 0xbc, 0x4f, 0x26, 0xad, 0xaf,
        0xa8},
       320,
       kFillNothing,
       {{0, 319, 0}}},
      {{0x4d, 0x12, 0x21, 0xe9, 0x59, 0xdb, 0xf4, 0x4b, 0x80, 0x73, 0x3b, 0x83, 0x45, 0xaf, 0x01,
        0x56},
       320,
       kFillAe,
       {{0, 269, 0}, {280, 307, 280}, {313, 313, 313}}},
      {{0x38, 0xeb, 0xad, 0xff, 0xa4, 0x63, 0x38, 0x4d, 0x89, 0x14, 0x1d, 0xbd, 0x46, 0x9d, 0x32,
        0xcb},
       312,
       kFillAe,
       {{0, 269, 0}, {280, 307, 280}}},
      {{0x2a, 0xec, 0x8d, 0x95, 0x7c, 0x2d, 0x85, 0x4d, 0xb4, 0xb5, 0xb7, 0x01, 0xcb, 0xc1, 0x45,
        0x5d},
       304,
       kFillAe,
       {{0, 269, 0}, {272, 277, 280}, {278, 279, 286}, {280, 299, 288}}},
      {{0xcd, 0xa8, 0x84, 0xae, 0x7a, 0x51, 0x12, 0x40, 0x85, 0x12, 0x80, 0xe7, 0xca, 0xa4, 0x32,
        0x25},
       304,
       kFillAe,
       {{0, 269, 0}, {272, 277, 280}, {278, 279, 286}, {280, 299, 288}}},
      {{0xc5, 0xf5, 0x7d, 0x7b, 0xf3, 0xd0, 0x55, 0x4e, 0xbb, 0x74, 0xb8, 0xad, 0x97, 0xee, 0xb2,
        0x88},
       288,
       kFillLimits,
       {{0, 263, 0}, {264, 268, 280}, {270, 271, 286}, {272, 283, 288}}},
      {{0x03, 0x86, 0xa7, 0x33, 0x01, 0x4f, 0x53, 0x47, 0x8c, 0xff, 0x79, 0x82, 0xb7, 0x93, 0xb1,
        0xaf},
       272,
       kFillLimits,
       {{0, 247, 0}, {248, 252, 280}, {254, 255, 286}, {256, 267, 288}}},
      {{0x31, 0xff, 0xa4, 0xda, 0x3f, 0xf6, 0xd8, 0x4b, 0x80, 0x3f, 0x0a, 0xdd, 0xb3, 0x09, 0x14,
        0x16},
       272,
       kFillLimits,
       {{0, 247, 0}, {248, 252, 280}, {256, 267, 288}}},
      {{0x26, 0x26, 0xea, 0xf3, 0xa5, 0x2c, 0x00, 0x41, 0x88, 0xb4, 0x05, 0x33, 0x9a, 0xca, 0x7d,
        0x57},
       264,
       kFillLimits,
       {{0, 247, 0}, {248, 252, 280}, {256, 259, 288}}},
      {{0x6a, 0xfc, 0x10, 0xb5, 0x35, 0xd2, 0xe2, 0x45, 0x85, 0xe4, 0xe5, 0xe5, 0xeb, 0x39, 0x7f,
        0x15},
       256,
       kFillLimits,
       {{0, 247, 0}, {248, 250, 280}}},
      {{0x5e, 0x00, 0xdf, 0x46, 0x10, 0x5a, 0x6d, 0x49, 0xa8, 0xdb, 0x3d, 0x6e, 0xdc, 0x00, 0x74,
        0x2d},
       248,
       kFillLimits,
       {{0, 239, 0}, {240, 242, 280}}},
  };
  return layouts;
}

PresetRecord Widen(const uint8_t* old, const OldLayout& layout) {
  // Starts from zeros, so bytes of the new record that no run reaches stay 0 unless a fill sets
  // them below.
  PresetRecord record{};
  for (const ByteRun& run : layout.runs)
    std::memcpy(record.data() + run.at, old + run.from, size_t{run.to} - run.from + 1u);
  // Tests both bits, so kFillLimits brings the automatic-exposure policy and threshold too. The
  // fills come after the runs and therefore win over copied bytes.
  if (layout.fill & (kFillAe | kFillLimits)) {
    record[preset_field::kAePolicy] = kAePolicyDefault;
    PresetPut<uint32_t>(record, preset_field::kAeThreshold, kAeThresholdDefault);
  }
  // The runs of these layouts leave offsets 285, 300 and 304 untouched. Without the fill, binning
  // and both limits would be 0; 350000 and 500 are also what put_MaxAutoExpoTimeAGain puts in
  // place of zeros.
  if (layout.fill & kFillLimits) {
    record[preset_field::kBinning] = 1;
    PresetPut<uint32_t>(record, preset_field::kAeTimeLimit, 350000);
    PresetPut<uint32_t>(record, preset_field::kAeGainLimit, 500);
  }
  return record;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of hex text; none when it is not whole pairs of hex digits.
std::optional<std::vector<uint8_t>> DecodeHex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A character that is no hex digit gives -1, so one sign test per digit rejects the whole
    // text; "f3" becomes 15 << 4 | 3 = 243.
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return bytes;
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB at a time.
  while (size > 0) {
    // Chunks of 1 GiB fit zlib's 32-bit length, and passing the running value back in gives the
    // same result as a single pass.
    const uInt chunk = static_cast<uInt>(std::min<size_t>(size, 0x40000000));
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

PresetBlobRead Refused(std::string why) {
  PresetBlobRead read;
  read.refusal = std::move(why);
  return read;
}

}  // namespace

void SanitizePresetRecord(PresetRecord& record) {
  // Cuts a name that fills its field to 127 characters; a shorter one is unchanged.
  record[preset_field::kName + kPresetNameBytes - 1] = 0;
  if (!std::isfinite(PresetGet<double>(record, preset_field::kVignetAmount)))
    PresetPut<double>(record, preset_field::kVignetAmount, 0.0);
  if (!std::isfinite(PresetGet<double>(record, preset_field::kVignetMidPoint)))
    PresetPut<double>(record, preset_field::kVignetMidPoint, kVignetMidPointDefault);
}

std::optional<std::vector<uint8_t>> SerializePresets(const std::vector<PresetRecord>& records,
                                                     const char* set_name) {
  std::vector<uint8_t> blob;
  try {
    // Two records take 80 + 2 * 344 + 4 = 772 bytes. The zero fill also supplies the padding and
    // terminator of the name field.
    blob.assign(static_cast<size_t>(PresetBlobBytes(records.size())), 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
  std::memcpy(blob.data(), kPresetBlobId, sizeof kPresetBlobId);
  std::memcpy(blob.data() + 16, set_name, strnlen(set_name, kNameField - 1));
  uint8_t* at = blob.data() + kPresetBlobHeaderBytes;
  for (const PresetRecord& record : records) {
    std::memcpy(at, record.data(), kPresetRecordSize);
    at += kPresetRecordSize;
  }
  // Must follow the last write to the header and records, since it covers both. By now `at` points
  // to the four bytes kept for the result.
  const uint32_t crc = Crc32(blob.data(), blob.size() - kPresetBlobCrcBytes);
  // Lowest byte first whatever the processor's byte order: 0x11223344 is stored as 44 33 22 11.
  for (size_t i = 0; i < kPresetBlobCrcBytes; ++i) at[i] = static_cast<uint8_t>(crc >> (8 * i));
  return blob;
}

// Each check relies on the ones before it, and the first failure returns a reason with no records.
// Records are built only after the checksum has matched, so a partial list never comes out.
PresetBlobRead ReadPresetBlob(std::string_view text, const char* set_name) {
  if (text.empty() || text == "x") return {};
  // Pairs of digits have even length, so a valid prefix makes the total odd. An even-length text
  // starting with "x" keeps it and fails in DecodeHex; text without the prefix is accepted as
  // well.
  if (text[0] == 'x' && text.size() % 2 == 1) text.remove_prefix(1);
  const std::optional<std::vector<uint8_t>> decoded = DecodeHex(text);
  if (!decoded) return Refused("not hex text");
  const std::vector<uint8_t>& blob = *decoded;
  // The identifier comparison below reads 16 bytes, so they must exist first.
  if (blob.size() < sizeof kPresetBlobId)
    return Refused("too short, " + std::to_string(blob.size()) + " bytes");

  const OldLayout* old = nullptr;
  if (std::memcmp(blob.data(), kPresetBlobId, sizeof kPresetBlobId) != 0) {
    const auto& layouts = OldLayouts();
    const auto found = std::find_if(layouts.begin(), layouts.end(), [&](const OldLayout& l) {
      return std::memcmp(blob.data(), l.id, sizeof l.id) == 0;
    });
    if (found == layouts.end()) return Refused("unknown identifier");
    old = &*found;
  }
  // The smallest blob, one without records, is 84 bytes in the current layout and 52 in an older
  // one. Anything shorter has to be refused before the unsigned subtraction of header and CRC
  // sizes, which would wrap.
  const size_t header = old ? kOldHeaderBytes : kPresetBlobHeaderBytes;
  const size_t record_bytes = old ? old->record_bytes : kPresetRecordSize;
  const size_t name_field = old ? kOldNameField : kNameField;
  // The layouts' headers differ in length: a blob is measured against its
  // own before its name is read.
  if (blob.size() < header + kPresetBlobCrcBytes)
    return Refused("too short, " + std::to_string(blob.size()) + " bytes");

  // The stored name need not end inside its field.
  char name[kNameField + 1] = {};
  // The buffer is zeroed and one byte longer than the larger field, so even 64 name bytes without
  // a terminator leave a valid string.
  std::memcpy(name, blob.data() + 16, name_field);
  if (ComparePresetNames(name, set_name) != 0)
    return Refused(std::string("named \"") + name + "\", not \"" + set_name + "\"");

  // An empty list passes with remainder 0. For 772 bytes in the current layout, 772 - 80 - 4 =
  // 688, which is two records of 344.
  if ((blob.size() - header - kPresetBlobCrcBytes) % record_bytes != 0)
    return Refused("length " + std::to_string(blob.size()) + " is no whole number of records");

  // The offset where the records end and the CRC begins, counted from the start of the blob, so it
  // includes the header.
  const size_t body = blob.size() - kPresetBlobCrcBytes;
  uint32_t stored = 0;
  for (size_t i = 0; i < kPresetBlobCrcBytes; ++i) stored |= uint32_t{blob[body + i]} << (8 * i);
  if (stored != Crc32(blob.data(), body)) return Refused("checksum mismatch");

  PresetBlobRead read;
  const size_t count = (body - header) / record_bytes;
  read.records.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* at = blob.data() + header + i * record_bytes;
    PresetRecord record{};
    if (old)
      record = Widen(at, *old);
    else
      std::memcpy(record.data(), at, kPresetRecordSize);
    // Comes after widening because it uses the offsets of the current layout.
    SanitizePresetRecord(record);
    read.records.push_back(record);
  }
  return read;
}

}  // namespace zecam
