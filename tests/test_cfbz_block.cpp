// The camera-stored configuration block: its header, the round trip of the
// codec, the blocks the reader refuses and the ones the writer never makes.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/cfbz_block.h"
#include "cfbz_test_support.h"

namespace zecam {
namespace {

using test::BlockLe32;
using test::BlockOf;
using test::BlockWithLengths;
using test::HostileBlock;
using test::Junk;

// Reader of a whole block in memory: the text, or the reason it was refused.
std::optional<std::string> Read(const std::vector<uint8_t>& block, std::string* why) {
  if (block.size() < kCfbzHeaderBytes) {
    *why = "short";
    return std::nullopt;
  }
  const std::optional<CfbzHeader> header = ReadCfbzHeader(block.data(), why);
  if (!header) return std::nullopt;
  if (block.size() < kCfbzHeaderBytes + header->packed_length) {
    *why = "short";
    return std::nullopt;
  }
  return UnpackCfbzText(*header, block.data() + kCfbzHeaderBytes, why);
}

TEST(CfbzBlock, RoundTrip) {
  const std::string text = "PreviewSize=1\n";
  const std::vector<uint8_t> block = BlockOf(text);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "CFBZ");
  EXPECT_EQ(BlockLe32(block, 4), block.size() - kCfbzHeaderBytes);
  EXPECT_EQ(BlockLe32(block, 8), text.size());
  EXPECT_EQ(std::string(block.begin() + 12, block.begin() + 15), "BZh") << "a bzip2 stream";
  std::string why;
  EXPECT_EQ(Read(block, &why), text) << why;
}

TEST(CfbzBlock, LongestTextRoundTrips) {
  // Compressible text of exactly the largest length.
  std::string text;
  while (text.size() < kCfbzMaxLength) text += "Key" + std::to_string(text.size() % 97) + "=1\n";
  text.resize(kCfbzMaxLength);
  std::string why;
  const std::optional<std::vector<uint8_t>> block = PackCfbzBlock(text, &why);
  ASSERT_TRUE(block) << why;
  EXPECT_EQ(Read(*block, &why), text) << why;
}

struct RefusedBlock {
  const char* name;
  std::vector<uint8_t> block;
  const char* reason;  // a part of the reason given
};

void PrintTo(const RefusedBlock& c, std::ostream* os) { *os << c.name; }

class CfbzRefused : public testing::TestWithParam<RefusedBlock> {};

TEST_P(CfbzRefused, IsNotRead) {
  std::string why;
  EXPECT_FALSE(Read(GetParam().block, &why));
  EXPECT_NE(why.find(GetParam().reason), std::string::npos) << why;
}

std::vector<uint8_t> WithMagic(const char* magic) {
  std::vector<uint8_t> block = BlockOf("Gamma=90\n");
  std::copy(magic, magic + 4, block.begin());
  return block;
}

std::vector<uint8_t> Truncated() {
  // The stream is cut short; the header still claims all of it and the
  // rest of the EEPROM is erased.
  std::vector<uint8_t> block = BlockOf("Gamma=90\nContrast=5\n");
  std::fill(block.begin() + 20, block.end(), 0xFF);
  return block;
}

const std::string kText = "PreviewSize=1\n";
const uint32_t kPacked = static_cast<uint32_t>(BlockOf(kText).size() - kCfbzHeaderBytes);

INSTANTIATE_TEST_SUITE_P(
    Table, CfbzRefused,
    testing::Values(
        RefusedBlock{"WrongMagic", WithMagic("CFBY"), "wrong magic"},
        RefusedBlock{"ErasedEeprom", std::vector<uint8_t>(64, 0xFF), "wrong magic"},
        RefusedBlock{"LengthZero", BlockWithLengths(kText, 0, 14), "bad lengths"},
        RefusedBlock{"TextLengthZero", BlockWithLengths(kText, kPacked, 0), "bad lengths"},
        RefusedBlock{"TextLength70000", BlockWithLengths(kText, kPacked, 70000), "bad lengths"},
        RefusedBlock{"Length65536", HostileBlock(65536, 14, 64), "bad lengths"},
        RefusedBlock{"TextOneLonger", BlockWithLengths(kText, kPacked, 15), "differs"},
        RefusedBlock{"TextOneShorter", BlockWithLengths(kText, kPacked, 13), "differs"},
        RefusedBlock{"Truncated", Truncated(), "decompress"},
        RefusedBlock{"HostileLengths", HostileBlock(65535, 65535, 65535), "decompress"}),
    [](const auto& info) { return info.param.name; });

TEST(CfbzBlock, WriterRefusesWhatTheReaderWould) {
  std::string why;
  EXPECT_FALSE(PackCfbzBlock("", &why));
  EXPECT_NE(why.find("empty"), std::string::npos);
  EXPECT_FALSE(PackCfbzBlock(std::string(kCfbzMaxLength + 1, 'a'), &why));
  EXPECT_NE(why.find("65536 bytes"), std::string::npos) << why;
  // Text that does not compress: its stream is longer than the text.
  const std::vector<uint8_t> noise = Junk(kCfbzMaxLength);
  EXPECT_FALSE(PackCfbzBlock(std::string(noise.begin(), noise.end()), &why));
  EXPECT_NE(why.find("compressed to"), std::string::npos) << why;
}

}  // namespace
}  // namespace zecam
