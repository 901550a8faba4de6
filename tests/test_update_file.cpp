// The firmware update file reader: digest, keystream, header lines, section
// bounds and the SPI FPGA image, each against files built by the tests'
// update file builder and then damaged one fault at a time.

#include "api/update_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/hresult.h"
#include "api/zecam.h"
#include "temp_dir.h"
#include "tools/update_file_builder.h"

namespace zecam {
namespace {

using test::BuildSpiImage;
using test::BuildUpdateFile;
using test::PatchSpiImageCrc;
using test::UpdateFileFromText;
using test::UpdateFileParts;

// Each byte gives two lowercase digits, high half first, so 0xd4 becomes "d4". The pinned digests
// and keystream are written in this form.
std::string Hex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 15];
  }
  return hex;
}

// The pattern is i * 31 + seed cut to eight bits: seed 1 gives 1, 32, 63 and so on. Because 31 is
// odd, the bytes repeat only after 256, so data read from a slightly wrong offset does not compare
// equal. Different seeds keep the firmware and FPGA sections apart.
std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 31 + seed);
  return bytes;
}

// The lengths run from 0 to 80 bytes. Only the 80-character text exceeds one 64-byte MD5 block, so
// it alone covers carrying the state over a full block of data.
TEST(UpdateFileDigest, Rfc1321Vectors) {
  const struct {
    const char* text;
    const char* digest;
  } kVectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : kVectors) {
    const Md5Digest d = Md5Of(reinterpret_cast<const uint8_t*>(v.text), std::strlen(v.text));
    EXPECT_EQ(Hex(d.data(), d.size()), v.digest) << '"' << v.text << '"';
  }
}

// 0x2189 is the published check value of this CRC for the nine digits. An empty input must return
// the start value 0 without touching the pointer, which is null here.
TEST(UpdateFileDigest, Crc16Kermit) {
  const char* text = "123456789";
  EXPECT_EQ(Crc16Kermit(reinterpret_cast<const uint8_t*>(text), 9), 0x2189);
  EXPECT_EQ(Crc16Kermit(nullptr, 0), 0);
}

// The keystream must match every update file ever produced: pinned.
TEST(UpdateFileKeystream, FirstBytesArePinned) {
  uint8_t stream[128];
  for (size_t i = 0; i < 128; ++i) stream[i] = UpdateKeystreamByte(i);
  EXPECT_EQ(Hex(stream, 128),
            "5c9478914361ce1bf0e647a66857b63b80c661c33e9bc754b70675f1279dfe48"
            "9a0577d05680186fda34aaf253b2134bc936f7da21ab36949d72a3002ef815e5"
            "d0278f223cd339a87f75d431fbc824ac1349d23789e878a70075fa62b30a6dd7"
            "0992e45fa5346fdc2587dc41dc2184dc5aa9644cb22485e32a811c73980b9a76");
  // 5000 bytes go well past the 128 pinned ones. Scrambling is its own inverse, so a second pass
  // restores the plain bytes. The inequality after the first pass matters: a scramble that did
  // nothing would also pass the round trip.
  std::vector<uint8_t> payload = Bytes(5000, 9);
  const std::vector<uint8_t> plain = payload;
  ScrambleUpdatePayload(payload.data(), payload.size());
  EXPECT_NE(payload, plain);
  ScrambleUpdatePayload(payload.data(), payload.size());
  EXPECT_EQ(payload, plain);
}

// The full path with two models, a hardware range and both sections. The test sets no versions, so
// the expected ones come from the builder. An FPGA version has two numbers, and the other two
// places read as 0.
TEST(UpdateFileReader, BuiltFileReadsBack) {
  UpdateFileParts parts;
  parts.models = {"QH01", "QM01"};
  parts.hardware = "1.0 1.5";
  parts.firmware = Bytes(70000, 1);
  parts.fpga = Bytes(5000, 2);
  const std::vector<uint8_t> file = BuildUpdateFile(parts);
  // The header text is hidden in the file.
  const std::string bytes(file.begin(), file.end());
  EXPECT_EQ(bytes.find("MODEL"), std::string::npos);
  std::string why;
  const auto read = ReadUpdateFile(file, &why);
  ASSERT_TRUE(read) << why;
  const UpdateHeader& h = read->header;
  EXPECT_EQ(h.models, (std::vector<std::string>{"QH01", "QM01"}));
  // Model names match exactly, case included, although the keywords of the header lines are read
  // in either case.
  EXPECT_TRUE(h.Accepts("QM01"));
  EXPECT_FALSE(h.Accepts("QM02"));
  EXPECT_FALSE(h.Accepts("qm01"));
  EXPECT_FALSE(h.fpga_through_spi);
  EXPECT_EQ(h.firmware.version, (std::array<uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(h.fpga.version, (std::array<uint32_t, 4>{5, 6, 0, 0}));
  // The lengths are asserted before the memcmp calls below, which read 70000 and 5000 bytes from
  // the sections and would run past a shorter one.
  ASSERT_EQ(h.firmware.length, parts.firmware.size());
  ASSERT_EQ(h.fpga.length, parts.fpga.size());
  EXPECT_EQ(0, std::memcmp(read->SectionData(h.firmware), parts.firmware.data(), 70000));
  EXPECT_EQ(0, std::memcmp(read->SectionData(h.fpga), parts.fpga.data(), 5000));
  // Both ends of the range 1.0 to 1.5 are included. The major number decides first: 0.9 is below
  // 1.0 although its minor number is larger.
  EXPECT_TRUE(h.HardwareInRange({1, 0}));
  EXPECT_TRUE(h.HardwareInRange({1, 5}));
  EXPECT_FALSE(h.HardwareInRange({1, 6}));
  EXPECT_FALSE(h.HardwareInRange({0, 9}));
}

// A file from a header text over a 4096-byte section area.
std::vector<uint8_t> FileOf(const std::string& text) {
  return UpdateFileFromText(text, Bytes(4096, 5));
}

struct ReaderCase {
  const char* name;
  std::vector<uint8_t> file;
  bool accepted;
  const char* why;  // part of the reason of a refusal
};

// The file is a 16-byte digest, 1024 bytes of header and then the sections, so byte 2000 is byte
// 960 of the section area. The firmware claims only the first 100 bytes there: the digest has to
// cover the whole payload, not just the bytes a section uses.
std::vector<uint8_t> FlippedPayloadByte() {
  std::vector<uint8_t> file = FileOf("MODEL QM01\nFIRMWARE 1.0.0 0 100\n");
  file[2000] ^= 1;
  return file;
}

// The replaced text is exactly 28 characters, so the payload keeps its 5120 bytes. The letters
// after it run through the header area and beyond without a NUL. The digest is renewed last, over
// the finished bytes, so that the refusal comes from the header and not from the digest.
std::vector<uint8_t> WithoutNul() {
  std::string text(1024 + 4096, 'A');
  text.replace(0, 28, "MODEL QM01\nFIRMWARE 1.0.0 0 ");
  std::vector<uint8_t> file(16 + text.size());
  std::memcpy(file.data() + 16, text.data(), text.size());
  ScrambleUpdatePayload(file.data() + 16, text.size());
  test::RedigestUpdateFile(&file);
  return file;
}

// 1040 bytes are the digest and the header area with no section byte after them. The digest is
// made to match, leaving the length as the fault under test.
std::vector<uint8_t> Exactly1040Bytes() {
  std::vector<uint8_t> file(1040, 0);
  test::RedigestUpdateFile(&file);
  return file;
}

std::vector<uint8_t> Truncated() {
  std::vector<uint8_t> file = FileOf("MODEL QM01\nFIRMWARE 1.0.0 0 100\n");
  file.resize(file.size() - 1);
  return file;
}

// Parsing stops at the first bad line, and what counted before it decides. With only a MODEL line
// counted, the file is refused as having fewer than two lines. With MODEL and FPGA counted, the
// same bad FIRMWARE line merely ends the parsing and the file is accepted. Two MODEL lines are
// enough lines but hold no section.
std::vector<ReaderCase> ReaderCases() {
  // Sections are measured against the 4096-byte area: offset 0 with length 4096 just fits, offset
  // 1 ends one byte past it. Offset 18446744073709551615 plus 2 wraps to 1 in 64 bits, so a plain
  // sum would look in bounds. The last case brings a real area of 16777217 bytes, one over 16 MiB,
  // so the bounds hold and only the flash limit can refuse it.
  return {
      {"Exactly1040Bytes", Exactly1040Bytes(), false, "too short"},
      {"FlippedPayloadByte", FlippedPayloadByte(), false, "digest"},
      {"Truncated", Truncated(), false, "digest"},
      {"ModelAndFirmware", FileOf("MODEL QM01\nFIRMWARE 1.0.0 0 4096\n"), true, ""},
      {"ModelLinesOnly", FileOf("MODEL QM01\nMODEL QM02\n"), false, "no section"},
      {"FirmwarePastPayloadOneCounted", FileOf("MODEL QM01\nFIRMWARE 1.0.0 1 4096\n"), false,
       "fewer than two"},
      {"FirmwarePastPayloadEndsParsing",
       FileOf("MODEL QM01\nFPGA 1.0 0 16\nFIRMWARE 1.0.0 1 4096\nMODEL QM02\n"), true, ""},
      {"FiveTokenFirmwareLine", FileOf("MODEL QM01\nFIRMWARE 1.0.0 0 16 7\n"), false,
       "fewer than two"},
      {"OffsetAtThe32BitTop", FileOf("MODEL QM01\nFIRMWARE 1.0.0 4294967295 1\n"), false,
       "fewer than two"},
      {"OffsetPlusLengthWraps",
       FileOf("MODEL QM01\nFIRMWARE 1.0.0 18446744073709551615 2\n"), false, "fewer than two"},
      {"NumberPast64Bits", FileOf("MODEL QM01\nFIRMWARE 1.0.0 0 18446744073709551616\n"), false,
       "fewer than two"},
      {"NoNul", WithoutNul(), false, "no end"},
      {"OneLine", FileOf("MODEL QM01 FIRMWARE"), false, "fewer than two"},
      {"EmptyLineEndsParsing", FileOf("MODEL QM01\n\nFIRMWARE 1.0.0 0 16\n"), false,
       "fewer than two"},
      {"NamesAreCaseBlind", FileOf("model: QM01\nfirmware\t1.0.0:0 16\n"), true, ""},
      {"UnknownLinesSkipped", FileOf("COMMENT x\nMODEL QM01\nFIRMWARE 1.0.0.7 0 16\n"), true,
       ""},
      {"BadFirmwareVersion", FileOf("MODEL QM01\nFIRMWARE 1.0 0 16\n"), false,
       "fewer than two"},
      {"BadFpgaVersion", FileOf("MODEL QM01\nFPGA 1.0.0 0 16\n"), false, "fewer than two"},
      {"UnparsableHardware", FileOf("HARDWARE 1 2\nMODEL QM01\nFIRMWARE 1.0.0 0 16\n"), false,
       "hardware"},
      {"NoModel", FileOf("FPGA 1.0 0 16\nFIRMWARE 1.0.0 0 16\n"), false, "no model"},
      {"FlashSectionOver16MiB",
       UpdateFileFromText("MODEL QM01\nFIRMWARE 1.0.0 0 16777217\n",
                          std::vector<uint8_t>(16777217)),
       false, "larger than the flash"},
  };
}

class UpdateFileTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(UpdateFileTable, Reads) {
  const ReaderCase& c = GetParam();
  std::string why;
  const auto read = ReadUpdateFile(c.file, &why);
  EXPECT_EQ(bool(read), c.accepted) << why;
  // Matching the reason keeps a case from passing because some other check refused it first.
  if (!c.accepted) {
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

// GoogleTest builds the test names from these, so each case name must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, UpdateFileTable, ::testing::ValuesIn(ReaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Names from several MODEL lines are joined in file order, and "*" accepts whatever model is asked
// for. Without a HARDWARE line there is no hardware check.
TEST(UpdateFileReader, ModelLinesAddUp) {
  std::string why;
  const auto read =
      ReadUpdateFile(FileOf("MODEL QM01 QM02\nMODEL *\nFIRMWARE 1.0.0 0 16\n"), &why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(read->header.models, (std::vector<std::string>{"QM01", "QM02", "*"}));
  EXPECT_TRUE(read->header.Accepts("anything"));
  EXPECT_FALSE(read->header.ChecksHardware());
}

// With size 0 there is no byte to look at, so the null pointer must not be read. The result is the
// same refusal as for a header without a NUL.
TEST(UpdateFileReader, EmptyHeaderAreaWithoutABuffer) {
  std::string why;
  EXPECT_FALSE(ParseUpdateHeader(nullptr, 0, &why));
  EXPECT_NE(why.find("no end"), std::string::npos) << why;
}

// 4095 + 1 is exactly the 4096 bytes present; 4096 + 1 is one too many.
TEST(UpdateFileReader, SectionEndingAtThePayloadEnd) {
  std::string why;
  EXPECT_TRUE(ReadUpdateFile(FileOf("MODEL QM01\nFIRMWARE 1.0.0 4095 1\n"), &why)) << why;
  EXPECT_FALSE(ReadUpdateFile(FileOf("MODEL QM01\nFIRMWARE 1.0.0 4096 1\n"), &why));
}

// A version is exactly two decimal numbers, each within 32 bits; 4294967296 is the first value
// that no longer fits.
TEST(UpdateFileReader, HardwareVersions) {
  EXPECT_TRUE(ParseHardwareVersion("1.6"));
  EXPECT_FALSE(ParseHardwareVersion("1"));
  EXPECT_FALSE(ParseHardwareVersion("1.6.0"));
  EXPECT_FALSE(ParseHardwareVersion("1.x"));
  EXPECT_FALSE(ParseHardwareVersion("4294967296.0"));
  UpdateHeader h;
  EXPECT_TRUE(h.HardwareInRange({99, 99}));  // 0.0 to 0.0: no check
}

// SPI images: each bound the engine reads is checked when the file is read.
struct ImageCase {
  const char* name;
  void (*damage)(std::vector<uint8_t>* image);
  // Set where the fault lies behind the CRC check: the CRC is renewed after the damage, or the
  // stale one would be reported instead.
  bool patch_crc;
  // Part of the expected reason; empty means the image must be accepted.
  const char* why;
};

// Lowest byte first: 0xFFFFFFF0 is stored as F0 FF FF FF. The image must already hold at + 4
// bytes, as nothing here grows it.
void PutLe32(std::vector<uint8_t>* image, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*image)[at + i] = uint8_t(v >> (8 * i));
}

// The image ends in its two CRC bytes: changing back() damages the stored value, while size() - 3
// is the last byte it covers. The two length cases leave the CRC stale on purpose, since a bad
// length has to be reported before a CRC over that length is tried.
const ImageCase kImageCases[] = {
    {"Sound", [](std::vector<uint8_t>*) {}, false, ""},
    {"SecondCharacterFive", [](std::vector<uint8_t>* i) { (*i)[1] = '5'; }, true, ""},
    {"UnknownCode", [](std::vector<uint8_t>* i) { (*i)[0] = 'X'; }, true, "code"},
    {"CrcOffByOneBit", [](std::vector<uint8_t>* i) { i->back() ^= 1; }, false, "CRC"},
    {"DataByteChanged", [](std::vector<uint8_t>* i) { (*i)[i->size() - 3] ^= 0x80; }, false, "CRC"},
    {"LengthOne", [](std::vector<uint8_t>* i) { PutLe32(i, 25, 1); }, false, "length"},
    {"LengthPastSection",
     [](std::vector<uint8_t>* i) { PutLe32(i, 25, uint32_t(i->size() + 1)); }, false, "length"},
    {"TableAtZero", [](std::vector<uint8_t>* i) { (*i)[24] = 0; }, true, "table"},
    {"TablePastImage", [](std::vector<uint8_t>* i) { (*i)[test::kSpiImageTable - 1] = 255; },
     true, "table"},
    {"NoCountSection", [](std::vector<uint8_t>* i) { (*i)[test::kSpiImageTable] = 4; }, true,
     "section"},
    {"DataSectionPastImage",
     [](std::vector<uint8_t>* i) { PutLe32(i, test::kSpiImageTable + 10, 0xFFFFFFF0u); }, true,
     "section"},
    {"BlockCountsPastImage",
     [](std::vector<uint8_t>* i) {
       (*i)[55] = 0xFF;
       (*i)[56] = 0xFF;
     },
     true, "past the image"},
    {"UnitsPastImage",
     [](std::vector<uint8_t>* i) { (*i)[test::kSpiImageCounts + 2] |= 0x10; }, true,
     "units run past"},
};

class SpiImageTable : public ::testing::TestWithParam<ImageCase> {};

TEST_P(SpiImageTable, Reads) {
  const ImageCase& c = GetParam();
  std::vector<uint8_t> image = BuildSpiImage(3, 5);
  c.damage(&image);
  if (c.patch_crc) PatchSpiImageCrc(&image);
  std::string why;
  const auto read = ReadSpiImage(image.data(), image.size(), &why);
  const bool sound = c.why[0] == '\0';
  EXPECT_EQ(bool(read), sound) << why;
  if (!sound) {
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, SpiImageTable, ::testing::ValuesIn(kImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 0x2ABCD is 175053, more than 16 bits hold, so a count cut to 16 bits would show up here. Blocks
// are numbered from 1 and block 0 has no count. Section 0 gives offset 0, whereas section 6 gives
// none.
TEST(SpiImage, FieldsAndUnitCounts) {
  const std::vector<uint8_t> image = BuildSpiImage(4, 0x2ABCD);
  std::string why;
  const auto read = ReadSpiImage(image.data(), image.size(), &why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(read->length, image.size());
  EXPECT_EQ(read->target_id, 0xF8101CFu);
  EXPECT_EQ(read->id_mask, 0xFFF0FFFu);
  EXPECT_EQ(read->block_count, 4);
  for (uint32_t block = 1; block <= 4; ++block) EXPECT_EQ(read->BlockUnits(block), 0x2ABCDu);
  EXPECT_FALSE(read->BlockUnits(0));
  EXPECT_EQ(read->SectionOffset(kSpiDataSection), test::SpiImageDataOffset(4));
  EXPECT_EQ(read->SectionOffset(0), 0u);
  EXPECT_FALSE(read->SectionOffset(6));
}

TEST(UpdateFileReader, SpiImageIsCheckedWithTheFile) {
  UpdateFileParts parts;
  parts.models = {"QM01"};
  parts.spi = true;
  parts.fpga = BuildSpiImage(2, 3);
  std::string why;
  EXPECT_TRUE(ReadUpdateFile(BuildUpdateFile(parts), &why)) << why;
  // The damage is done before the file is built, so the file's digest matches and the image's own
  // CRC has to catch it.
  parts.fpga.back() ^= 1;
  EXPECT_FALSE(ReadUpdateFile(BuildUpdateFile(parts), &why));
  EXPECT_NE(why.find("CRC"), std::string::npos) << why;
  // Through flash pages the same bytes are not an SPI image.
  parts.spi = false;
  EXPECT_TRUE(ReadUpdateFile(BuildUpdateFile(parts), &why)) << why;
}

// Binary mode keeps newline bytes as they are. The stream closes on return, so the whole file is
// written before anything reads it.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// File faults are refused without a crash or a read of a huge file; the
// emulated-camera tests show that nothing reaches a camera.
TEST(UpdateExport, FileFaultsAreRefusedBeforeTheCamera) {
  test::TempDir dir;
  UpdateFileParts parts;
  parts.models = {"QM01"};
  parts.firmware = Bytes(5000, 3);
  const std::vector<uint8_t> good = BuildUpdateFile(parts);
  std::vector<uint8_t> flipped = good;
  flipped[3000] ^= 4;
  WriteBytes(dir / "flipped.upd", flipped);
  WriteBytes(dir / "truncated.upd", std::vector<uint8_t>(good.begin(), good.end() - 1));
  // Just the digest and the header area, without a section byte.
  WriteBytes(dir / "short.upd", std::vector<uint8_t>(good.begin(), good.begin() + 1040));
  {
    // Sparse: refused from its size, never read.
    std::ofstream huge(dir / "huge.upd", std::ios::binary);
    // One byte written at the limit makes the size the limit plus one, the smallest that is too
    // large. The enclosing block closes the stream before the size is looked at.
    huge.seekp(std::streamoff(kUpdateLargestFile));
    huge.put('\0');
  }
  const char* id = "vx-9-9-9-9";
  for (const char* name : {"flipped.upd", "truncated.upd", "short.upd", "huge.upd", "missing.upd"}) {
    EXPECT_EQ(Zecam_Update(id, (dir / name).c_str(), nullptr, nullptr), E_INVALIDARG) << name;
  }
  // A directory exists but has no contents to read as a file, so it must be refused in the same
  // way.
  EXPECT_EQ(Zecam_Update(id, dir.path().c_str(), nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace zecam
