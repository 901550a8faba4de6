// The pure parts of the camera model framework and of opening a camera:
// bit-depth scale, raw frame size, the counting trailer, the device id and
// the split of an open id into camera name and parameters.

#include <gtest/gtest.h>

#include <vector>

#include "api/model_table.h"
#include "api/open.h"
#include "device/model_framework.h"
#include "device/usb_id.h"
#include "pipeline/raw_frame.h"

namespace zecam {
namespace {

// Checks helpers whose results depend on their arguments alone, so no camera or bus is set up. One
// group sizes a raw frame and reads the sequence number and time stamp from its trailer; the other
// takes apart the text that names a camera. SplitOpenId separates the name from the parameters,
// and ParseUsbId accepts a bare name without prefix or parameters. Most cases sit in tables, with
// the failing input printed as the message.
TEST(BitDepthScale, FirstWideDepthFromTenBitsUpWins) {
  struct Case {
    uint64_t flags;
    uint32_t scale;
  };
  // The scale is 2 to the power of (bits - 8), so 10 bits give 4 and 14 bits give 64. With several
  // depths flagged the smallest decides: 10 and 12 together still give 4.
  const Case cases[] = {
      {0, 1},
      {kModelRaw10, 4},
      {kModelRaw12, 16},
      {kModelRaw14, 64},
      {kModelRaw16, 256},
      {kModelRaw10 | kModelRaw12, 4},
      {kModelRaw12 | kModelRaw16, 16},
      {kModelRaw14 | kModelRaw16 | kModelUsb3, 64},
      {1ull << 33, 1},  // the packed 12-bit mosaic is no sample depth of its own
  };
  for (const Case& c : cases) EXPECT_EQ(BitDepthScale(c.flags), c.scale) << std::hex << c.flags;
}

TEST(RawFrameBytes, RegionOrFrameTimesSampleBytesPlusTrailer) {
  // The four numbers are edges, not a size: left, top, right, bottom. A region replaces the frame
  // size passed beside it, so format 0 gives 100 * 50 + 68 = 5068.
  const Rect roi{100, 10, 200, 60};  // 100 x 50
  EXPECT_EQ(RawFrameBytes(&roi, 6064, 4040, 2, 68), 10068u) << "12-bit: two bytes a sample";
  EXPECT_EQ(RawFrameBytes(&roi, 6064, 4040, 0, 68), 5068u);
  EXPECT_EQ(RawFrameBytes(&roi, 6064, 4040, 10, 4), 10004u) << "format 10 is wide";
  EXPECT_EQ(RawFrameBytes(nullptr, 6064, 4040, 3, 68), 6064u * 4040u * 2u + 68u);
  EXPECT_EQ(RawFrameBytes(nullptr, 6064, 4040, 9, 20), 6064u * 4040u + 20u);
}

TEST(RawFrameBytes, NegativeOrOversizedFramesHaveNoSize) {
  const Rect inverted{200, 10, 100, 60};
  EXPECT_EQ(RawFrameBytes(&inverted, 6064, 4040, 0, 68), 0u);
  // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits; adding the trailer would then give a
  // believable 68 instead of the refusal value 0.
  const Rect huge{0, 0, 65536, 65536};
  EXPECT_EQ(RawFrameBytes(&huge, 0, 0, 1, 68), 0u) << "beyond 32 bits";
  EXPECT_EQ(RawFrameBytes(nullptr, -4, 4, 0, 68), 0u);
}

// A frame of `payload` bytes followed by a 68-byte trailer with `sequence`
// and `counter` in their places.
std::vector<uint8_t> FrameWithTrailer(size_t payload, uint32_t sequence, uint64_t counter) {
  std::vector<uint8_t> bytes(payload + 68, 0xEE);
  uint8_t* end = bytes.data() + bytes.size();
  // Both numbers are stored low byte first and placed from the end of the frame: the sequence 20
  // bytes before it, the counter 12 bytes before it. The bytes around them stay 0xEE, so a wrong
  // offset shows up in the value.
  for (int i = 0; i < 4; ++i) end[-20 + i] = static_cast<uint8_t>(sequence >> (8 * i));
  for (int i = 0; i < 8; ++i) end[-12 + i] = static_cast<uint8_t>(counter >> (8 * i));
  return bytes;
}

TEST(CountingTrailer, SequenceAndTimeStampByDivisor) {
  struct Case {
    double divisor;
    uint64_t timestamp;
  };
  // The time stamp is the counter divided by the divisor, as a whole number: 1800000000 / 180 =
  // 10000000, and 1800000000 / 118.8 = 15151515.15 becomes 15151515.
  const Case cases[] = {{180.0, 10000000}, {100.0, 18000000}, {118.8, 15151515}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = FrameWithTrailer(32, 0xA1B2C3D4u, 1800000000u);
    RawFrame frame;
    frame.data = bytes.data();
    frame.capacity = bytes.size();
    // A bit set beforehand shows that the reader adds its two valid bits and does not assign the
    // whole field: 0x8000 becomes 0x8003.
    frame.flags = 0x8000;
    ReadCountingTrailer(frame, bytes.size(), c.divisor);
    EXPECT_EQ(frame.sequence, 0xA1B2C3D4u);
    EXPECT_EQ(frame.timestamp, c.timestamp) << c.divisor;
    EXPECT_EQ(frame.flags, 0x8003u) << "sequence and time stamp valid, other flags kept";
  }
}

TEST(CountingTrailer, ReadsTheEndOfTheFrameNotOfTheBuffer) {
  std::vector<uint8_t> bytes = FrameWithTrailer(16, 7, 180u * 5u);
  bytes.resize(bytes.size() + 100, 0x55);  // a larger buffer behind the frame
  RawFrame frame;
  frame.data = bytes.data();
  frame.capacity = bytes.size();
  // The frame has 84 bytes in a buffer of 184. Counting back from the capacity would read the 0x55
  // filler as the sequence.
  ReadCountingTrailer(frame, 16 + 68, 180.0);
  EXPECT_EQ(frame.sequence, 7u);
  EXPECT_EQ(frame.timestamp, 5u);
}

TEST(CountingTrailer, FrameShorterThanTheTrailerOrBeyondTheBufferIsLeftAlone) {
  std::vector<uint8_t> bytes(100, 0xFF);
  RawFrame frame;
  frame.data = bytes.data();
  frame.capacity = bytes.size();
  // 60 bytes cannot hold the 68-byte trailer, and 101 exceeds the capacity of 100. Reading in
  // either case would bring 0xFF bytes into the sequence.
  ReadCountingTrailer(frame, 60, 180.0);
  ReadCountingTrailer(frame, 101, 180.0);
  EXPECT_EQ(frame.flags, 0u);
  EXPECT_EQ(frame.sequence, 0u);
}

TEST(UsbId, ReadsFourNumbers) {
  UsbId id;
  // The numbers are decimal, so 1351 and 4836 are the 0x0547 and 0x12E4 of the model table.
  ASSERT_TRUE(ParseUsbId("vx-2-5-1351-4836", &id));
  EXPECT_EQ(id.bus, 2);
  EXPECT_EQ(id.address, 5);
  EXPECT_EQ(id.vid, 1351);
  EXPECT_EQ(id.pid, 4836);
  ASSERT_TRUE(ParseUsbId("vx-255-127-65535-0", &id));
  EXPECT_EQ(id.vid, 65535);
  EXPECT_EQ(id.pid, 0);
  ASSERT_TRUE(ParseUsbId("vx-002-05-01351-004836", &id)) << "leading zeros";
  EXPECT_EQ(id.pid, 4836);
}

TEST(UsbId, RefusesAnythingElse) {
  const char* const bad[] = {
      "",
      "vx-",
      "vx-2-5",
      "vx-2-5-1351",
      "vx-2-5-1351-4836-1",  // a fifth number
      "vx-2-5-1351-4836x",   // trailing junk
      "vx-2-5-1351-4836 ",   // trailing space
      "vx-2-5-1351-4836;",   // parameters are not part of the id
      "vx-2-5-1351-70372",   // 70372 would wrap to 4836
      "vx-2-5-1351-65536",
      "vx-2-5-99999999999999999999-4836",
      "vx-2-5--1351-4836",  // a sign
      "vx-2-5-+1351-4836",
      "vx- 2-5-1351-4836",
      "vx--2-5-1351-4836",
      "VX-2-5-1351-4836",
      "xx-2-5-1351-4836",
      "vx-2-5-0x547-4836",
      "~cam1",
  };
  for (const char* text : bad) {
    // Starts from nines so that a parser storing fields as it goes, before it has seen the whole
    // text, is caught.
    UsbId id{9, 9, 9, 9};
    EXPECT_FALSE(ParseUsbId(text, &id)) << text;
    EXPECT_EQ(id.bus, 9) << "not written for " << text;
  }
}

TEST(SplitOpenId, PrefixChoosesTheDefaultsAndTheTailFollows) {
  struct Case {
    const char* id;
    const char* name;
    const char* params;
  };
  // The name ends at the first semicolon, and the rest is appended to the defaults unchanged. A
  // key may therefore occur twice, as in wb=rgb;ae=false;wb=temptint, with the caller's value
  // last. The tilde is no prefix and stays in the name.
  const Case cases[] = {
      {"vx-2-5-1351-4836", "vx-2-5-1351-4836", "wb=temptint;ae=true"},
      {"$vx-2-5-1351-4836", "vx-2-5-1351-4836", "wb=rgb;ae=false"},
      {"@vx-2-5-1351-4836", "vx-2-5-1351-4836", "wb=rgb;ae=true"},
      {"vx-2-5-1351-4836;ini=/tmp/a.ini", "vx-2-5-1351-4836", "wb=temptint;ae=true;ini=/tmp/a.ini"},
      {"@vx-2-5-1351-4836;eeprom=", "vx-2-5-1351-4836", "wb=rgb;ae=true;eeprom="},
      {"$vx-1-2-3-4;a=1;b=2", "vx-1-2-3-4", "wb=rgb;ae=false;a=1;b=2"},
      {"$;wb=temptint", "", "wb=rgb;ae=false;wb=temptint"},
      {"~cam1;ae=false", "~cam1", "wb=temptint;ae=true;ae=false"},
      {"x$vx", "x$vx", "wb=temptint;ae=true"},  // a prefix only counts first
      {"$", "", "wb=rgb;ae=false"},
  };
  for (const Case& c : cases) {
    const OpenRequest r = SplitOpenId(c.id);
    EXPECT_EQ(r.name, c.name) << c.id;
    EXPECT_EQ(r.params, c.params) << c.id;
  }
}

}  // namespace
}  // namespace zecam
