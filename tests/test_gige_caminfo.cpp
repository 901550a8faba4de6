// The camera-information block of network cameras: its layout (a golden
// block both ends must agree on), unpacking of short or inconsistent
// blocks, and the acceptance steps with their refusals and corrections.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/gige_caminfo.h"
#include "gigesim.h"

namespace zecam::gige {
namespace {

using gigesim::BlockFields;
using gigesim::WriteBlock;

// Takes the bytes as uint8_t in a braced list, so a constant outside 0 to 255 is a narrowing error
// at compile time rather than a silently cut byte in the golden block.
void Append(std::vector<uint8_t>* out, std::initializer_list<uint8_t> bytes) {
  out->insert(out->end(), bytes);
}
void Zeros(std::vector<uint8_t>* out, size_t n) { out->insert(out->end(), n, 0); }

// A small camera, byte by byte in wire order.
std::vector<uint8_t> GoldenBlock() {
  // The order of the appends is the layout itself: the block carries no tags or offsets, so
  // inserting or widening one field moves all that follow it. Wider numbers are written low byte
  // first.
  std::vector<uint8_t> b;
  Append(&b, {0x01});                                // ver
  // A text is a capacity byte, a length byte and then as many bytes as the capacity says, so this
  // name takes 2 + 3 = 5 bytes. An empty text with capacity 0 still takes its two leading bytes.
  Append(&b, {0x03, 0x03, 'c', 'a', 'm'});           // name: capacity 3, "cam"
  Append(&b, {0x00, 0x00});                          // sn
  Append(&b, {0x00, 0x00});                          // dispname
  Append(&b, {0x02, 0x02, '2', '6'});                // pdate
  Append(&b, {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC});  // mac
  Append(&b, {0x07});                                // netflag
  Append(&b, {127, 0, 0, 2});                        // ip
  // An address field is 16 bytes wide whatever the family. IPv4 fills the first 4, and these 12
  // zeros pad the rest.
  Zeros(&b, 12);
  Zeros(&b, 32);                                     // ipAux1, ipAux2
  Append(&b, {0x01, 0, 0, 0, 0, 0, 0, 0});           // flag: sensor kind 1
  Append(&b, {0, 0, 0, 0});                          // optflag
  // 2.0f is 0x40000000 as an IEEE single, so low byte first it reads 00 00 00 40.
  Append(&b, {0, 0, 0, 0x40, 0, 0, 0, 0x40});        // xpixsz, ypixsz: 2.0
  Append(&b, {0x00, 0x01, 0x00, 0x05, 0x01});        // ioctrol, bayer, hdrkind, extA, extB
  Append(&b, {1, 0, 2, 0, 3, 0});                    // ext16
  // Each byte holds its own offset, so a copy that starts one byte early or late shows up as
  // shifted values instead of passing unnoticed.
  for (uint8_t i = 0; i < 72; ++i) b.push_back(i);   // extblock
  Append(&b, {0x34, 0x12, 0x35, 0x12});              // ctrlport 0x1234, dataport 0x1235
  // Lists start with a 16-bit length in bytes and an 8-bit count of entries. The two must agree:
  // here 3 entries of 4 bytes make 12.
  Append(&b, {12, 0, 3});                            // flashlen: 12 bytes, 3 entries
  for (int i = 0; i < 3; ++i) Append(&b, {0, 4, 0, 0});
  Append(&b, {0, 4, 0, 0});                          // flashblock 1024
  Append(&b, {0, 0, 1, 0});                          // eeprom 65536
  Append(&b, {0x04, 0x04, 'G', 'M', '0', '1'});      // model
  Append(&b, {0x00, 0x00});                          // product
  Append(&b, {0x01, 0x01, '1'});                     // fwver
  Append(&b, {0x00, 0x00, 0x00, 0x00});              // hwver, fpgaver
  Append(&b, {2, 0, 2, 0, 2, 0, 2, 0});              // roifactor
  Append(&b, {4, 0, 4, 0});                          // roimin
  Zeros(&b, 12);                                     // vminmargin, sensorclock, vminmax
  Zeros(&b, 8 + 4 + 4);                              // aux1, aux2, aux3
  Append(&b, {9, 0, 0, 0});                          // aux4
  // A pair is a 16-bit key and a signed 16-bit value, 4 bytes in all, so two pairs give the length
  // 8. FF FF is the value -1.
  Append(&b, {8, 0, 2, 1, 0, 5, 0, 2, 0, 0xFF, 0xFF});  // pairs: (1, 5), (2, -1)
  Append(&b, {32, 0, 1});                            // res: one
  // One entry is eight 32-bit words. 80 02 is 0x0280 = 640 and E0 01 is 0x01E0 = 480, followed by
  // attr, scaleNum and scaleDen, each 1. These 20 bytes and the 12 zeros below make up the 32
  // announced.
  Append(&b, {0x80, 2, 0, 0, 0xE0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  Zeros(&b, 12);
  Append(&b, {32, 0, 2});                            // para: two
  Append(&b, {15, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0});
  Append(&b, {12, 0, 0, 0, 100, 0, 0, 0, 0x40, 6, 0, 0, 100, 0, 0, 0});
  Append(&b, {0x58, 0x57});                          // trailer
  return b;
}

BlockFields GoldenFields() {
  // Describes the same camera as GoldenBlock, so the two must be changed together. Fields not set
  // here, such as ver and the trailer, rely on BlockFields' defaults coming out as the bytes 01
  // and 58 57.
  BlockFields f;
  f.name = "cam";
  f.pdate = "26";
  f.mac = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
  f.netflag = 7;
  f.ips[0] = {127, 0, 0, 2};
  f.flag = 1;
  f.xpixsz = f.ypixsz = 2.0f;
  f.bayer = 1;
  f.extA = 5;
  f.extB = 1;
  f.ext16 = {1, 2, 3};
  for (uint8_t i = 0; i < 72; ++i) f.extblock[i] = i;
  f.ctrlport = 0x1234;
  f.dataport = 0x1235;
  f.flashlen = {1024, 1024, 1024};
  f.flashblock = 1024;
  f.eeprom = 65536;
  f.model = "GM01";
  f.fwver = "1";
  f.roifactor = {2, 2, 2, 2};
  f.roimin = {4, 4};
  f.aux4 = 9;
  f.pairs = {{1, 5}, {2, -1}};
  f.res = {{640, 480, 1, 1, 1, 0, 0, 0}};
  f.para = {{15, 0, 2, 1}, {12, 100, 1600, 100}};
  return f;
}

TEST(GigeCamInfo, GoldenBlockPinsTheLayoutForBothEnds) {
  // Pins the emulator's writer to bytes typed by hand. A round trip alone would still pass if
  // writer and reader shared the same mistake.
  EXPECT_EQ(WriteBlock(GoldenFields()), GoldenBlock());

  const std::vector<uint8_t> golden = GoldenBlock();
  GCamInfo info;
  // On success the unpacker returns the number of bytes it used. Comparing that with the whole
  // size shows that no field was skipped and nothing was left over behind the trailer.
  ASSERT_EQ(UnpackCamInfo(golden.data(), golden.size(), AF_INET, &info),
            static_cast<int>(golden.size()));
  EXPECT_EQ(info.name, "cam");
  EXPECT_EQ(info.pdate, "26");
  EXPECT_EQ(info.ip, "127.0.0.2");
  EXPECT_EQ(info.ipAux1, "");
  EXPECT_EQ(info.netflag, 7);
  EXPECT_EQ(info.ctrlport, 0x1234);
  EXPECT_EQ(info.dataport, 0x1235);
  EXPECT_EQ(info.flashlen, (std::vector<uint32_t>{1024, 1024, 1024}));
  EXPECT_EQ(info.eeprom, 65536u);
  EXPECT_EQ(info.model, "GM01");
  EXPECT_EQ(info.fwver, "1");
  EXPECT_EQ(info.aux4, 9u);
  ASSERT_EQ(info.pairs.size(), 2u);
  // The bytes FF FF must come back sign-extended; read as unsigned they would be 65535.
  EXPECT_EQ(info.pairs[1].value, -1);
  ASSERT_EQ(info.res.size(), 1u);
  EXPECT_EQ(info.res[0].width, 640u);
  EXPECT_EQ(info.res[0].height, 480u);
  ASSERT_NE(info.FindPara(12), nullptr);
  EXPECT_EQ(info.FindPara(12)->max, 1600);
  // hsize is not stored in the block but follows from hdrkind: 0 gives 16 here, and 1 gives 18 in
  // the round trip below.
  EXPECT_EQ(info.hsize, 16);
  EXPECT_FLOAT_EQ(info.xpixsz, 2.0f);
}

TEST(GigeCamInfo, EveryPrefixOfABlockIsIncomplete) {
  const std::vector<uint8_t> golden = GoldenBlock();
  // Cuts the block at each possible length from 0 to one byte short, so the bounds check of each
  // field is hit, inside its bytes as well as at its edges. Even a missing last trailer byte makes
  // the result -1.
  for (size_t n = 0; n < golden.size(); ++n) {
    GCamInfo info;
    EXPECT_EQ(UnpackCamInfo(golden.data(), n, AF_INET, &info), -1) << n;
  }
}

// Every field set to a value of its own survives writing and reading.
TEST(GigeCamInfo, AllFieldsRoundTrip) {
  // Neighbouring numbers of the same width differ, such as vminmargin 11, sensorclock 12 and
  // vminmax 13, so two fields read in the wrong order fail the test. A new field needs a value
  // here and a check below.
  BlockFields f;
  f.ver = 1;
  f.name = "name";
  f.sn = "SN42";
  f.dispname = "Disp";
  f.pdate = "2026-12-18";
  f.mac = {1, 2, 3, 4, 5, 6};
  f.netflag = 3;
  f.ips[0] = {10, 0, 0, 7};
  f.ips[1] = {10, 0, 0, 8};
  f.ips[2] = {10, 0, 0, 9};
  // All eight bytes differ, so a wrong byte order or swapped 32-bit halves cannot give the same
  // number.
  f.flag = 0x0123456789ABCDEFull;
  f.optflag = 0xDEADBEEF;
  // 3.75 and 1.5 are exact in binary, which is why the checks below may compare the floats with
  // EXPECT_EQ.
  f.xpixsz = 3.75f;
  f.ypixsz = 1.5f;
  f.ioctrol = 4;
  f.bayer = 2;
  f.hdrkind = 1;
  f.extA = 9;
  f.extB = 1;
  f.ext16 = {100, 200, 300};
  f.extblock.fill(0x5A);
  f.ctrlport = 4000;
  f.dataport = 4001;
  f.flashlen = {2048, 4096, 8192, 1024};
  f.flashblock = 4096;
  f.eeprom = 1;
  f.model = "M";
  f.product = "P";
  f.fwver = "fw";
  f.hwver = "hw";
  f.fpgaver = "fpga";
  f.roifactor = {2, 4, 6, 8};
  f.roimin = {16, 32};
  f.vminmargin = 11;
  f.sensorclock = 12;
  f.vminmax = 13;
  f.aux1 = 0x1122334455667788ull;
  f.aux2 = 21;
  f.aux3 = 22;
  f.aux4 = 23;
  f.pairs = {{7, 70}, {8, -80}};
  f.res = {{1920, 1080, 5, 1, 1, 6, 7, 8}, {960, 540, 9, 2, 1, 10, 11, 12}};
  f.para = {{15, 0, 3, 1}, {4124, 0, 10, 5}, {12, -5, 5, 0}};
  // Not the trailer of a valid block, yet unpacking succeeds and just hands it on. Refusing a
  // wrong trailer is left to AcceptCamInfo, which answers "bad magic".
  f.trailer = {0x12, 0x34};
  const std::vector<uint8_t> block = WriteBlock(f);

  GCamInfo i;
  ASSERT_EQ(UnpackCamInfo(block.data(), block.size(), AF_INET, &i), static_cast<int>(block.size()));
  EXPECT_EQ(i.ver, 1);
  EXPECT_EQ(i.name, "name");
  EXPECT_EQ(i.sn, "SN42");
  EXPECT_EQ(i.dispname, "Disp");
  EXPECT_EQ(i.pdate, "2026-12-18");
  EXPECT_EQ(i.mac, f.mac);
  EXPECT_EQ(i.netflag, 3);
  EXPECT_EQ(i.ip, "10.0.0.7");
  EXPECT_EQ(i.ipAux1, "10.0.0.8");
  EXPECT_EQ(i.ipAux2, "10.0.0.9");
  EXPECT_EQ(i.flag, f.flag);
  EXPECT_EQ(i.optflag, f.optflag);
  EXPECT_EQ(i.xpixsz, 3.75f);
  EXPECT_EQ(i.ypixsz, 1.5f);
  EXPECT_EQ(i.ioctrol, 4);
  EXPECT_EQ(i.bayer, 2);
  EXPECT_EQ(i.hdrkind, 1);
  EXPECT_EQ(i.hsize, 18);
  EXPECT_EQ(i.extA, 9);
  EXPECT_EQ(i.extB, 1);
  EXPECT_EQ(i.ext16, f.ext16);
  EXPECT_EQ(i.extblock, f.extblock);
  EXPECT_EQ(i.ctrlport, 4000);
  EXPECT_EQ(i.dataport, 4001);
  EXPECT_EQ(i.flashlen, f.flashlen);
  EXPECT_EQ(i.flashblock, 4096u);
  EXPECT_EQ(i.eeprom, 1u);
  EXPECT_EQ(i.model, "M");
  EXPECT_EQ(i.product, "P");
  EXPECT_EQ(i.fwver, "fw");
  EXPECT_EQ(i.hwver, "hw");
  EXPECT_EQ(i.fpgaver, "fpga");
  EXPECT_EQ(i.roifactor, f.roifactor);
  EXPECT_EQ(i.roimin, f.roimin);
  EXPECT_EQ(i.vminmargin, 11u);
  EXPECT_EQ(i.sensorclock, 12u);
  EXPECT_EQ(i.vminmax, 13u);
  EXPECT_EQ(i.aux1, f.aux1);
  EXPECT_EQ(i.aux2, 21u);
  EXPECT_EQ(i.aux3, 22u);
  EXPECT_EQ(i.aux4, 23u);
  ASSERT_EQ(i.pairs.size(), 2u);
  EXPECT_EQ(i.pairs[1].key, 8);
  EXPECT_EQ(i.pairs[1].value, -80);
  ASSERT_EQ(i.res.size(), 2u);
  EXPECT_EQ(i.res[1].width, 960u);
  EXPECT_EQ(i.res[1].attr, 9u);
  EXPECT_EQ(i.res[1].scaleNum, 2u);
  // The last three words of a resolution entry, those at index 5 to 7 in BlockFields::res, arrive
  // together as extra.
  EXPECT_EQ(i.res[1].extra, (std::array<uint32_t, 3>{10, 11, 12}));
  ASSERT_EQ(i.para.size(), 3u);
  EXPECT_EQ(i.para[2].code, 12u);
  EXPECT_EQ(i.para[2].min, -5);
  EXPECT_EQ(i.trailer, f.trailer);
}

TEST(GigeCamInfo, AListWhoseLengthIsNotItsCountTimesTheElementIsRefused) {
  // flashlen claims 8 bytes for 3 entries: the next field would be read
  // from inside the list.
  std::vector<uint8_t> block = GoldenBlock();
  // Sums the sizes of the fields ahead of the list, in block order: ver 1, name 5, sn 2 and so on
  // up to the 4 bytes of the two ports, which gives offset 176. The 48 covers the three 16-byte
  // addresses.
  const size_t flashlen = 1 + 5 + 2 + 2 + 4 + 6 + 1 + 48 + 8 + 4 + 8 + 5 + 6 + 72 + 4;
  // Guards the sum above: if the golden block changes and the offset no longer meets the length
  // byte, the test stops here instead of damaging some other field and passing for the wrong
  // reason.
  ASSERT_EQ(block[flashlen], 12);
  block[flashlen] = 8;
  GCamInfo info;
  EXPECT_EQ(UnpackCamInfo(block.data(), block.size(), AF_INET, &info), -1);
}

TEST(GigeCamInfo, ReadLpStringChecksCapacityAndLength) {
  std::string text;
  // Capacity 3 with length 2: the text is "ab", but the result is 2 + 3 = 5, because the unused
  // byte 'x' belongs to the field and the next one starts behind it.
  const uint8_t fits[] = {3, 2, 'a', 'b', 'x'};
  EXPECT_EQ(ReadLpString(&text, fits, sizeof fits), 5);
  EXPECT_EQ(text, "ab");
  const uint8_t longer_than_capacity[] = {1, 2, 'a', 'b'};
  EXPECT_EQ(ReadLpString(&text, longer_than_capacity, sizeof longer_than_capacity), -1);
  // Here the length 2 would fit, but the capacity 8 reaches past the 4 bytes given, so the
  // capacity has to be checked against the buffer too.
  const uint8_t name_past_end[] = {8, 2, 'a', 'b'};
  EXPECT_EQ(ReadLpString(&text, name_past_end, sizeof name_past_end), -1);
  // A single byte cannot hold both the capacity and the length.
  EXPECT_EQ(ReadLpString(&text, fits, 1), -1);
}

// A valid colour camera the acceptance rows change one thing of.
BlockFields Valid() {
  // Must pass each acceptance step as it stands. If it broke one itself, rows would be refused for
  // that reason instead of the one they test.
  BlockFields f;
  f.name = "gm";
  f.sn = "SN1";
  f.mac = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
  f.ips[0] = {127, 0, 0, 3};
  f.flag = 1;
  f.bayer = 1;
  f.ctrlport = 4660;
  f.dataport = 4661;
  // Three areas is the smallest number accepted; the row that removes one is refused.
  f.flashlen = {1024, 2048, 4096};
  f.flashblock = 4096;
  f.model = "GM01";
  f.roifactor = {2, 2, 2, 2};
  f.roimin = {4, 4};
  // The values 0 and -1 do not get the camera refused. They are there for the test of the
  // defaults, which expects these two pairs to be dropped.
  f.pairs = {{1, 5}, {2, 0}, {3, -1}, {4, 7}};
  f.res = {{640, 480, 1, 1, 1, 1, 1, 0}, {320, 240, 1, 2, 1, 1, 1, 0}};
  f.para = {{15, 0, 2, 1}, {12, 100, 1600, 100}};
  return f;
}

struct Row {
  // Printed when a row fails, since all rows share the same checks.
  const char* what;
  std::function<void(BlockFields&)> change;
  bool accepted;
  const char* refusal;  // "" when dropped without a line
};

TEST(GigeCamInfo, AcceptanceStepsAndRefusals) {
  // Limits are tried close to the edge where it matters: a name of 62 bytes passes and one of 63
  // is refused. For areas, 20000 x 20000 is 400000000, above 2^28 = 268435456, while 65536 x 65536
  // is 2^32, which would be 0 in 32-bit arithmetic and look small.
  const Row rows[] = {
      {"valid", [](BlockFields&) {}, true, ""},
      {"texts with spare room", [](BlockFields& f) { f.text_capacity = 40; }, true, ""},
      {"version 2", [](BlockFields& f) { f.ver = 2; }, false, ""},
      {"bad trailer", [](BlockFields& f) { f.trailer = {0x58, 0x58}; }, false, "bad magic"},
      {"no model", [](BlockFields& f) { f.model.clear(); }, false, ""},
      {"no resolution", [](BlockFields& f) { f.res.clear(); }, false, ""},
      {"no parameter", [](BlockFields& f) { f.para.clear(); }, false, ""},
      {"header kind 2 (after the summary)", [](BlockFields& f) { f.hdrkind = 2; }, false, ""},
      {"control character in a name", [](BlockFields& f) { f.name = "g\nm"; }, false,
       "bad text, name"},
      {"NUL in a model", [](BlockFields& f) { f.model = std::string("G\0M", 3); }, false,
       "bad text, model"},
      {"63-byte name", [](BlockFields& f) { f.name = std::string(63, 'n'); }, false,
       "name too long, 63"},
      {"62-byte name", [](BlockFields& f) { f.name = std::string(62, 'n'); }, true, ""},
      {"no sensor kind", [](BlockFields& f) { f.flag = 0; }, false, "sensor flag missing"},
      {"two sensor kinds", [](BlockFields& f) { f.flag = 3; }, false, "sensor flag conflict"},
      {"first resolution scaled", [](BlockFields& f) { f.res[0][3] = 2; }, false, "bad res"},
      {"second larger", [](BlockFields& f) { f.res[1][0] = 800; f.res[1][1] = 600; }, false,
       "bad res"},
      {"scaleNum below scaleDen", [](BlockFields& f) { f.res[1][3] = 1; f.res[1][4] = 2; },
       false, "bad res"},
      {"zero scaleDen", [](BlockFields& f) { f.res[1][4] = 0; }, false, "bad res"},
      {"area without attr", [](BlockFields& f) { f.res[1][2] = 0; }, false, "bad res"},
      {"side over 65535", [](BlockFields& f) { f.res[0][0] = 65536; f.res[0][1] = 1; }, false,
       "bad res"},
      {"area over 2^28", [](BlockFields& f) { f.res[0][0] = 20000; f.res[0][1] = 20000; }, false,
       "bad res"},
      {"area wrapping 32 bits", [](BlockFields& f) { f.res[0][0] = 65536; f.res[0][1] = 65536; },
       false, "bad res"},
      {"17 resolutions",
       [](BlockFields& f) { f.res.resize(17, {320, 240, 1, 2, 1, 1, 1, 0}); }, false,
       "too many res, 17"},
      {"I/O lines without ioctrol", [](BlockFields& f) { f.flag |= 1ull << 20 | 1ull << 19; },
       false, "bad ioctrol"},
      {"I/O lines without software trigger",
       [](BlockFields& f) { f.flag |= 1ull << 20; f.ioctrol = 2; }, false,
       "no trigger software"},
      {"ioctrol without I/O lines", [](BlockFields& f) { f.ioctrol = 3; }, false,
       "bad ioctrol, 3"},
      {"single trigger without software trigger", [](BlockFields& f) { f.flag |= 1ull << 21; },
       false, "bad trigger single"},
      {"colour camera with mono bayer", [](BlockFields& f) { f.bayer = 4; }, false,
       "color camera use MONO bayer"},
      {"para min over max", [](BlockFields& f) { f.para[1] = {12, 200, 100, 150}; }, false,
       "para range error, 12"},
      {"para def over max", [](BlockFields& f) { f.para[1] = {12, 0, 100, 150}; }, false,
       "para range error, 12"},
      {"odd roifactor", [](BlockFields& f) { f.roifactor[0] = 3; }, false,
       "roifactor error, [3, 2, 2, 2]"},
      {"odd roimin", [](BlockFields& f) { f.roimin = {5, 4}; }, false, "roimin error, [5, 4]"},
      {"two flash areas", [](BlockFields& f) { f.flashlen.pop_back(); }, false,
       "mandatory flash (sensor, defect pixel, user)"},
      {"flash area of 1000", [](BlockFields& f) { f.flashlen[1] = 1000; }, false,
       "flash length error, 1000"},
      {"flash block of 1000", [](BlockFields& f) { f.flashblock = 1000; }, false,
       "bad flash block, 1000\n"},
      {"fan not from 0", [](BlockFields& f) { f.para.push_back({4124, 1, 10, 5}); }, false,
       "para bad range, [1, 10]"},
      {"heat without range", [](BlockFields& f) { f.para.push_back({32, 0, 0, 0}); }, false,
       "para bad range, [0, 0]"},
      {"timing words missing", [](BlockFields& f) { f.flag |= 1ull << 38; f.vminmax = 0; },
       false, "bad vminmargin(0), sensorclock(0) or vminmax(0)"},
      {"timing camera with a zero divisor",
       [](BlockFields& f) {
         f.flag |= 1ull << 38;
         // The three timing words must not be 0 once bit 38 is set, or the camera is refused for
         // them first and the divisor is not what gets tested.
         f.vminmargin = f.sensorclock = f.vminmax = 1;
         // Index 6 is the second of the three extra words. The last one, index 7, is 0 in Valid
         // and does not prevent acceptance, as the next row shows.
         f.res[1][6] = 0;
       },
       false, "bad res divisor, 1"},
      {"timing camera needs no speed",
       [](BlockFields& f) {
         f.flag |= 1ull << 38;
         f.vminmargin = f.sensorclock = f.vminmax = 1;
         // The first parameter is code 15, the speed. Code 12 stays, because an empty parameter
         // list would be dropped whatever the flags. The same removal without bit 38 is refused in
         // the row after this one.
         f.para.erase(f.para.begin());
       },
       true, ""},
      {"no speed", [](BlockFields& f) { f.para.erase(f.para.begin()); }, false, "speed missing"},
      {"speed not from 0", [](BlockFields& f) { f.para[0] = {15, 1, 2, 1}; }, false,
       "speed range error, [1, 2]"},
      {"control port 0", [](BlockFields& f) { f.ctrlport = 0; }, false,
       "bad port, ctrl = 0, data = 4661"},
      {"data port 0", [](BlockFields& f) { f.dataport = 0; }, false,
       "bad port, ctrl = 4660, data = 0"},
      {"aux3 over 64 KiB", [](BlockFields& f) { f.aux3 = 65537; }, false, "bad aux3, 65537"},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row, so that no change carries over into the next.
    BlockFields f = Valid();
    row.change(f);
    const std::vector<uint8_t> block = WriteBlock(f);
    GCamInfo info;
    // Starts with a text no row expects, so the comparison below also proves that AcceptCamInfo
    // clears the string when it accepts a camera or drops it without a line.
    std::string refusal = "unset";
    EXPECT_EQ(AcceptCamInfo(block.data(), block.size(), AF_INET, "127.0.0.9", &info, &refusal),
              row.accepted)
        << row.what;
    EXPECT_EQ(refusal, row.refusal) << row.what;
  }
}

TEST(GigeCamInfo, AnEmptyPayloadIsDroppedWithoutReadingIt) {
  GCamInfo info;
  std::string refusal;
  // A null pointer with length 0 must be turned away by the length alone, before even the version
  // byte is looked at.
  EXPECT_FALSE(AcceptCamInfo(nullptr, 0, AF_INET, "127.0.0.9", &info, &refusal));
  EXPECT_EQ(refusal, "");
}

TEST(GigeCamInfo, AcceptanceFillsDefaultsAndForcesMonochrome) {
  BlockFields f = Valid();
  // With the name, serial number and address all empty, the defaults depend on each other: the
  // address comes from the one passed in, and the name then takes that address.
  f.name.clear();
  f.sn.clear();
  f.ips[0] = {};
  f.flag |= 1u << 4;  // monochrome
  f.bayer = 2;
  f.optflag = 1;
  const std::vector<uint8_t> block = WriteBlock(f);
  GCamInfo info;
  std::string refusal;
  ASSERT_TRUE(AcceptCamInfo(block.data(), block.size(), AF_INET, "127.0.0.9", &info, &refusal));
  EXPECT_EQ(info.ip, "127.0.0.9");
  EXPECT_EQ(info.name, "127.0.0.9");
  // Built from the six MAC bytes as twelve upper-case hex digits without separators.
  EXPECT_EQ(info.sn, "001122AABBCC");
  EXPECT_EQ(info.bayer, kBayerMono);
  EXPECT_EQ(info.optflag & 1, 0u);
  EXPECT_NE(info.flag & kFlagBit45, 0u);
  // Pairs without a positive value are left out, the others keep order.
  ASSERT_EQ(info.pairs.size(), 2u);
  // Of the values 5, 0, -1 and 7 under keys 1 to 4, just 5 and 7 are positive, which leaves keys 1
  // and 4.
  EXPECT_EQ(info.pairs[0].key, 1);
  EXPECT_EQ(info.pairs[1].key, 4);
}

TEST(GigeCamInfo, WithoutMacTheSerialNumberIsTheName) {
  BlockFields f = Valid();
  f.sn.clear();
  // An all-zero MAC counts as none. Otherwise the serial number would become twelve zeros, the
  // same for each such camera, instead of falling back to the name.
  f.mac = {};
  f.flag |= 1ull << 46;
  const std::vector<uint8_t> block = WriteBlock(f);
  GCamInfo info;
  std::string refusal;
  ASSERT_TRUE(AcceptCamInfo(block.data(), block.size(), AF_INET, "127.0.0.9", &info, &refusal));
  EXPECT_EQ(info.sn, "gm");
  EXPECT_EQ(info.ip, "127.0.0.3");
  // Bit 46 set: bit 45 is not added.
  EXPECT_EQ(info.flag & kFlagBit45, 0u);
}

}  // namespace
}  // namespace zecam::gige
