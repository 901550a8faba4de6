// The stored preset list: the blob of the current layout written and read
// back, the texts the reader refuses, the widening of the older layouts and
// what a damaged record becomes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pipeline/preset_blob.h"
#include "preset_test_support.h"

namespace zecam::test {
namespace {

namespace pf = preset_field;

// Turns a record into the byte vector BlobOf takes, which also lets a case use records of a wrong
// length.
std::vector<uint8_t> Bytes(const PresetRecord& r) { return {r.begin(), r.end()}; }

TEST(PresetBlob, TwoPresetsAreIdentifierNameRecordsAndCrc) {
  const std::vector<PresetRecord> list = {PatternRecord("day", 1), PatternRecord("night", 2)};
  const auto blob = SerializePresets(list, "QH01");
  ASSERT_TRUE(blob);
  const std::string text = HexOf(*blob);
  // The blob is 16 bytes of identifier, 64 of name, two records of 344 and a 4-byte checksum, 772
  // in all. That makes 1544 hex digits after the "x" mark.
  ASSERT_EQ(text.size(), 1u + 1544u);
  // The mark and the 32 digits of the identifier. These characters are the stored format, so a
  // change here would make existing lists unreadable.
  EXPECT_EQ(text.substr(0, 33), "xf3ea1c26570d154eaba1838b13719cd1");
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef", 1), std::string::npos);
  EXPECT_STREQ(reinterpret_cast<const char*>(blob->data() + 16), "QH01");
  // The header takes 80 bytes, so the second record starts at 80 + 344 = 424.
  EXPECT_EQ(std::memcmp(blob->data() + 80 + 344, list[1].data(), 344), 0);
  // The checksum covers everything in front of it, header and records, which is 768 bytes here.
  const uint32_t crc = static_cast<uint32_t>(crc32(0L, blob->data(), 80 + 2 * 344));
  uint32_t stored = 0;
  // Copied out byte by byte, since the blob gives no promise of alignment for a direct read.
  std::memcpy(&stored, blob->data() + 80 + 2 * 344, 4);
  EXPECT_EQ(stored, crc);

  const PresetBlobRead read = ReadPresetBlob(text, "QH01");
  EXPECT_EQ(read.refusal, "");
  EXPECT_EQ(read.records, list);
}

TEST(PresetBlob, AnEmptyListReadsFromTheMarkAlone) {
  // Both the mark without digits and a fully empty text are an empty list and not a refusal.
  for (const char* text : {"x", ""}) {
    const PresetBlobRead read = ReadPresetBlob(text, "QH01");
    EXPECT_EQ(read.refusal, "") << text;
    EXPECT_TRUE(read.records.empty()) << text;
  }
}

// Every refusal gives an empty list and says why.
TEST(PresetBlob, RefusedTexts) {
  const std::vector<std::vector<uint8_t>> two = {Bytes(PatternRecord("a")),
                                                 Bytes(PatternRecord("b"))};
  // The starting point for the cases: a list of two records that passes every check.
  const std::string valid = HexOf(BlobOf(kPresetBlobId, "QH01", 64, two));
  std::vector<uint8_t> longer_record = two[0];
  longer_record.push_back(0);
  std::vector<uint8_t> shorter_record = two[0];
  shorter_record.pop_back();
  static const uint8_t kUnknownId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::string non_hex = valid;
  // Digit 200 lies in byte 99, inside the first record, well past the header.
  non_hex[200] = 'g';
  // Each case differs from the valid text in one respect. Apart from the first, the blobs are
  // built with a matching checksum, so a wrong name, length or identifier must be caught by its
  // own check. A record one byte longer makes 689 bytes of records, which is no multiple of 344.
  // The 100 zeros are 50 bytes, less than any layout's header and checksum.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"bad checksum", HexOf(BlobOf(kPresetBlobId, "QH01", 64, two, true))},
      {"USB suffix on the name", HexOf(BlobOf(kPresetBlobId, "QH01(USB2.0)", 64, two))},
      {"white-balance suffix on the name", HexOf(BlobOf(kPresetBlobId, "QH01@WBRGB", 64, two))},
      {"another camera", HexOf(BlobOf(kPresetBlobId, "QH02", 64, two))},
      {"one byte longer", HexOf(BlobOf(kPresetBlobId, "QH01", 64, {two[0], longer_record}))},
      {"one byte shorter", HexOf(BlobOf(kPresetBlobId, "QH01", 64, {two[0], shorter_record}))},
      {"unknown identifier", HexOf(BlobOf(kUnknownId, "QH01", 64, two))},
      {"odd length", valid.substr(0, valid.size() - 1)},
      {"not hex", non_hex},
      {"too short", "x" + std::string(100, '0')},
  };
  // Shows first that the unchanged text is read, so the refusals below come from the changes.
  ASSERT_EQ(ReadPresetBlob(valid, "QH01").records.size(), 2u);
  for (const auto& c : cases) {
    const PresetBlobRead read = ReadPresetBlob(c.text, "QH01");
    EXPECT_TRUE(read.records.empty()) << c.name;
    EXPECT_NE(read.refusal, "") << c.name;
  }
}

// The current layout's header is longer than the older ones': a blob cut
// below its own header and checksum is refused before its name is read
// (the decoded bytes are exactly the blob, so a read past it is caught),
// and an empty list of either layout at its exact length is taken.
TEST(PresetBlob, ABlobShorterThanItsOwnHeaderAndChecksumIsRefused) {
  const std::vector<uint8_t> current = BlobOf(kPresetBlobId, "QH01", 64, {});
  static const uint8_t kOlderId[16] = {0x17, 0xb9, 0x2e, 0xe6, 0x4c, 0x50, 0x6f, 0x4a,
                                       0xb9, 0x23, 0xc1, 0x22, 0x6c, 0xcd, 0x06, 0x58};
  const std::vector<uint8_t> older = BlobOf(kOlderId, "QH01", 32, {});
  // An empty list is 16 + 64 + 4 = 84 bytes in the current layout and 16 + 32 + 4 = 52 in the
  // older ones, whose name field is half as long.
  ASSERT_EQ(current.size(), 84u);
  ASSERT_EQ(older.size(), 52u);
  // Keeps the first size bytes and encodes them again, so the text itself stays well-formed hex.
  const auto cut = [](const std::vector<uint8_t>& blob, size_t size) {
    return HexOf(std::vector<uint8_t>(blob.begin(), blob.begin() + static_cast<ptrdiff_t>(size)));
  };
  // The 52-byte cut of the current layout is the telling one: it would be a complete empty list in
  // an older layout, so the minimum has to follow from the identifier. The cuts to 83 and 51 bytes
  // are one short of the limit.
  const struct {
    const std::vector<uint8_t>& blob;
    size_t size;
  } refused[] = {{current, 16}, {current, 52}, {current, 83}, {older, 20}, {older, 51}};
  for (const auto& c : refused) {
    const PresetBlobRead read = ReadPresetBlob(cut(c.blob, c.size), "QH01");
    EXPECT_TRUE(read.records.empty()) << c.size;
    // The exact message matters, because a cut blob would fail its checksum too. It shows that the
    // length was checked first.
    EXPECT_EQ(read.refusal, "too short, " + std::to_string(c.size) + " bytes") << c.size;
  }
  EXPECT_EQ(ReadPresetBlob(HexOf(current), "QH01").refusal, "");
  EXPECT_EQ(ReadPresetBlob(HexOf(older), "QH01").refusal, "");
}

// A stored name that fills its field has no terminator; it is read to the
// field's end and is not the set's name of 63 characters.
TEST(PresetBlob, ASetNameFillingItsFieldIsRefused) {
  // BlobOf fills the whole 64-byte field, leaving no room for a terminator. A reader that cut the
  // name at 63 characters would wrongly find it equal to the name passed below.
  const std::string filled(64, 'Q');
  const std::string text = HexOf(BlobOf(kPresetBlobId, filled.c_str(), 64, {}));
  EXPECT_NE(ReadPresetBlob(text, filled.substr(0, 63).c_str()).refusal, "");
}

// A name without its terminator and non-finite vignetting values cost only
// themselves: the name ends at 127 characters and the values take their
// defaults, the rest of the record and the list are kept.
TEST(PresetBlob, DamagedFieldsTakeTheirDefaults) {
  PresetRecord damaged = PatternRecord("");
  // Overwrites all 128 bytes of the name field, terminator included.
  std::memset(damaged.data(), 'n', kPresetNameBytes);
  PresetPut(damaged, pf::kVignetAmount, std::numeric_limits<double>::quiet_NaN());
  PresetPut(damaged, pf::kVignetMidPoint, -std::numeric_limits<double>::infinity());
  const PresetRecord intact = PatternRecord("intact", 9);
  // The checksum is computed over the damaged bytes, so the list passes its checks and the reader
  // has to mend the fields themselves.
  const std::string text =
      HexOf(BlobOf(kPresetBlobId, "QH01", 64, {Bytes(damaged), Bytes(intact)}));
  const PresetBlobRead read = ReadPresetBlob(text, "QH01");
  ASSERT_EQ(read.records.size(), 2u) << read.refusal;
  const PresetRecord& r = read.records[0];
  EXPECT_EQ(std::strlen(PresetNameOf(r)), 127u);
  EXPECT_EQ(PresetGet<double>(r, pf::kVignetAmount), 0.0);
  EXPECT_EQ(PresetGet<double>(r, pf::kVignetMidPoint), 0.125);
  // A field next to the damaged ones is carried over as stored, and the second record comes back
  // unchanged.
  EXPECT_EQ(PresetGet<uint32_t>(r, pf::kProcFlags), PresetGet<uint32_t>(damaged, pf::kProcFlags));
  EXPECT_EQ(read.records[1], intact);
}

// --- Older layouts --------------------------------------------------------------------------

struct ByteRun {
  int from, to, at;
};

// One older layout, with what the reader is expected to make of it. Old bytes that no run covers
// are dropped, and current bytes that no run or default fills stay zero.
struct OldRow {
  uint8_t id[16];
  int record_bytes;
  std::vector<ByteRun> runs;
  bool ae;      // aePolicy 1, aeThreshold 5
  bool limits;  // binning 1, 350,000 us and gain 500
};

// Ordered from the largest record to the smallest. The identifier selects the layout, since size
// alone does not: the two layouts of 272 bytes differ in whether offsets 254 and 255 are carried
// over. The last test picks a row by index, so new rows must not shift the ones here.
const std::vector<OldRow>& OldRows() {
  static const std::vector<OldRow> rows = {
      {{0x17, 0xb9, 0x2e, 0xe6, 0x4c, 0x50, 0x6f, 0x4a, 0xb9, 0x23, 0xc1, 0x22, 0x6c, 0xcd, 0x06,
        0x58},
       328,
       {{0, 327, 0}},
       false,
       false},
      {{0xb8, 0x06, 0x42, 0xc6, 0xe1, 0x1d, 0x4e, 0x4b, 0x9a, 0x24, 0x28, 0xd5, 0xf7, 0x35, 0xc0,
        0x4b},
       328,
       {{0, 327, 0}},
       false,
       false},
      {{0xbf, 0x4f, 0x5e, 0x47, 0x1b, 0x29, 0x1c, 0x45, 0x8a, 0xf3, 0xbc, 0x4f, 0x26, 0xad, 0xaf,
        0xa8},
       320,
       {{0, 319, 0}},
       false,
       false},
      {{0x4d, 0x12, 0x21, 0xe9, 0x59, 0xdb, 0xf4, 0x4b, 0x80, 0x73, 0x3b, 0x83, 0x45, 0xaf, 0x01,
        0x56},
       320,
       {{0, 269, 0}, {280, 307, 280}, {313, 313, 313}},
       true,
       false},
      {{0x38, 0xeb, 0xad, 0xff, 0xa4, 0x63, 0x38, 0x4d, 0x89, 0x14, 0x1d, 0xbd, 0x46, 0x9d, 0x32,
        0xcb},
       312,
       {{0, 269, 0}, {280, 307, 280}},
       true,
       false},
      {{0x2a, 0xec, 0x8d, 0x95, 0x7c, 0x2d, 0x85, 0x4d, 0xb4, 0xb5, 0xb7, 0x01, 0xcb, 0xc1, 0x45,
        0x5d},
       304,
       {{0, 269, 0}, {272, 277, 280}, {278, 279, 286}, {280, 299, 288}},
       true,
       false},
      {{0xcd, 0xa8, 0x84, 0xae, 0x7a, 0x51, 0x12, 0x40, 0x85, 0x12, 0x80, 0xe7, 0xca, 0xa4, 0x32,
        0x25},
       304,
       {{0, 269, 0}, {272, 277, 280}, {278, 279, 286}, {280, 299, 288}},
       true,
       false},
      {{0xc5, 0xf5, 0x7d, 0x7b, 0xf3, 0xd0, 0x55, 0x4e, 0xbb, 0x74, 0xb8, 0xad, 0x97, 0xee, 0xb2,
        0x88},
       288,
       {{0, 263, 0}, {264, 268, 280}, {270, 271, 286}, {272, 283, 288}},
       true,
       true},
      {{0x03, 0x86, 0xa7, 0x33, 0x01, 0x4f, 0x53, 0x47, 0x8c, 0xff, 0x79, 0x82, 0xb7, 0x93, 0xb1,
        0xaf},
       272,
       {{0, 247, 0}, {248, 252, 280}, {254, 255, 286}, {256, 267, 288}},
       true,
       true},
      {{0x31, 0xff, 0xa4, 0xda, 0x3f, 0xf6, 0xd8, 0x4b, 0x80, 0x3f, 0x0a, 0xdd, 0xb3, 0x09, 0x14,
        0x16},
       272,
       {{0, 247, 0}, {248, 252, 280}, {256, 267, 288}},
       true,
       true},
      {{0x26, 0x26, 0xea, 0xf3, 0xa5, 0x2c, 0x00, 0x41, 0x88, 0xb4, 0x05, 0x33, 0x9a, 0xca, 0x7d,
        0x57},
       264,
       {{0, 247, 0}, {248, 252, 280}, {256, 259, 288}},
       true,
       true},
      {{0x6a, 0xfc, 0x10, 0xb5, 0x35, 0xd2, 0xe2, 0x45, 0x85, 0xe4, 0xe5, 0xe5, 0xeb, 0x39, 0x7f,
        0x15},
       256,
       {{0, 247, 0}, {248, 250, 280}},
       true,
       true},
      {{0x5e, 0x00, 0xdf, 0x46, 0x10, 0x5a, 0x6d, 0x49, 0xa8, 0xdb, 0x3d, 0x6e, 0xdc, 0x00, 0x74,
        0x2d},
       248,
       {{0, 239, 0}, {240, 242, 280}},
       true,
       true},
  };
  return rows;
}

// An old record: a name, then every byte a function of its offset that no
// two nearby offsets share, vignetting values left zero.
std::vector<uint8_t> OldRecord(int bytes) {
  std::vector<uint8_t> r(static_cast<size_t>(bytes));
  // Starts behind "old" and its terminator. In a 304-byte record, offset 272 holds 272 * 7 + 3 =
  // 1907, or 115 as a byte, and offset 280 holds 171, so a run copied without its shift gives a
  // wrong value.
  for (int i = 4; i < bytes; ++i) r[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
  std::memcpy(r.data(), "old", 4);
  // Ends the name field properly, so the reader has no damage to mend and the record can be
  // compared byte for byte.
  r[127] = 0;
  // Pattern bytes could form a non-finite double, which the reader would replace by a default.
  // Zeros avoid that.
  for (int i = 224; i < 240 && i < bytes; ++i) r[static_cast<size_t>(i)] = 0;
  return r;
}

TEST(PresetBlobWidening, EveryOlderLayoutIsWidenedToTheCurrentOffsets) {
  for (const OldRow& row : OldRows()) {
    const std::vector<uint8_t> old = OldRecord(row.record_bytes);
    const std::vector<uint8_t> blob = BlobOf(row.id, "QH01", 32, {old, old});
    // 52 bytes of header and checksum plus the two records, 708 bytes for a 328-byte layout.
    EXPECT_EQ(blob.size(), 52u + 2u * static_cast<size_t>(row.record_bytes));
    const PresetBlobRead read = ReadPresetBlob(HexOf(blob), "QH01");
    ASSERT_EQ(read.records.size(), 2u) << row.record_bytes << ": " << read.refusal;
    // The second record is the one compared, so stepping through the blob by the wrong record size
    // would show too.
    const PresetRecord& r = read.records[1];

    // Starts from zeros, so bytes the old layout did not have must come back as zero unless a
    // default below fills them.
    PresetRecord expected{};
    for (const ByteRun& run : row.runs)
      for (int i = run.from; i <= run.to; ++i)
        expected[static_cast<size_t>(run.at + i - run.from)] = old[static_cast<size_t>(i)];
    // Layouts without these fields get the same values that an apply uses in place of out-of-range
    // ones.
    if (row.ae) {
      expected[pf::kAePolicy] = 1;
      PresetPut<uint32_t>(expected, pf::kAeThreshold, 5);
    }
    // The oldest layouts also lack the binning and the exposure limits, where a zero would not be
    // a usable setting.
    if (row.limits) {
      expected[pf::kBinning] = 1;
      PresetPut<uint32_t>(expected, pf::kAeTimeLimit, 350000);
      PresetPut<uint32_t>(expected, pf::kAeGainLimit, 500);
    }
    // Compared one byte at a time, so a failure names the layout and the offset.
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(r[i], expected[i]) << "layout of " << row.record_bytes << " bytes, id "
                                   << int{row.id[0]} << ", offset " << i;
  }
}

TEST(PresetBlobWidening, AnOlderLayoutWithADamagedChecksumIsRefused) {
  // The 288-byte layout. Its checksum has to be verified before the widening, just as in the
  // current layout.
  const OldRow& row = OldRows()[7];
  const std::vector<uint8_t> blob = BlobOf(row.id, "QH01", 32, {OldRecord(288)}, true);
  EXPECT_NE(ReadPresetBlob(HexOf(blob), "QH01").refusal, "");
}

}  // namespace
}  // namespace zecam::test
