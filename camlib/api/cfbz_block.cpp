// The EEPROM configuration block: header checks and the bzip2 codec.

#include "api/cfbz_block.h"

#include <bzlib.h>

#include <cstring>

namespace zecam {
namespace {

constexpr uint8_t kMagic[4] = {'C', 'F', 'B', 'Z'};
// bzip2's block size 9 (900,000-byte blocks), quiet, default work factor.
constexpr int kBlockSize = 9;
constexpr int kWorkFactor = 30;

uint32_t GetLe32(const uint8_t* p) {
  // Each byte is promoted to int before its shift. Only the top byte can reach the sign bit, so it
  // alone is made unsigned first. The bytes 34 12 00 00 (hex) give 0x1234.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool LengthAccepted(uint32_t length) { return length >= 1 && length <= kCfbzMaxLength; }

}  // namespace

// The caller must supply at least kCfbzHeaderBytes readable bytes, as no size is passed to check.
// The reason is written only on failure.
std::optional<CfbzHeader> ReadCfbzHeader(const uint8_t* bytes, std::string* why) {
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
    *why = "no block (wrong magic)";
    return std::nullopt;
  }
  CfbzHeader header;
  header.packed_length = GetLe32(bytes + 4);
  header.text_length = GetLe32(bytes + 8);
  if (!LengthAccepted(header.packed_length) || !LengthAccepted(header.text_length)) {
    *why = "bad lengths, L = " + std::to_string(header.packed_length) +
           ", T = " + std::to_string(header.text_length);
    return std::nullopt;
  }
  return header;
}

// The lengths are not checked again here: the header must have passed ReadCfbzHeader, and data
// must hold packed_length bytes.
std::optional<std::string> UnpackCfbzText(const CfbzHeader& header, const uint8_t* data,
                                          std::string* why) {
  // One byte more than T tells a longer text from one of exactly T bytes.
  std::string text(header.text_length + 1, '\0');
  unsigned produced = header.text_length + 1;
  // The decompressor takes its input as char* but does not write it.
  const int rc = BZ2_bzBuffToBuffDecompress(text.data(), &produced,
                                            const_cast<char*>(reinterpret_cast<const char*>(data)),
                                            header.packed_length, 0, 0);
  // A full buffer passes this test so that it is reported below as a wrong length, not as a broken
  // stream.
  if (rc != BZ_OK && rc != BZ_OUTBUFF_FULL) {
    *why = "does not decompress (bzip2 " + std::to_string(rc) + ")";
    return std::nullopt;
  }
  // With T = 100 the buffer holds 101 bytes: a text of 99 or 101 bytes ends with BZ_OK but the
  // wrong count, and one of 102 fills the buffer.
  if (rc == BZ_OUTBUFF_FULL || produced != header.text_length) {
    *why = "text length differs from T = " + std::to_string(header.text_length);
    return std::nullopt;
  }
  text.resize(produced);
  return text;
}

std::optional<std::vector<uint8_t>> PackCfbzBlock(const std::string& text, std::string* why) {
  if (text.empty()) {
    *why = "empty text";
    return std::nullopt;
  }
  // Checked before the size is narrowed to unsigned; the limit also keeps the multiplication by 11
  // below from overflowing.
  if (text.size() > kCfbzMaxLength) {
    *why = "text of " + std::to_string(text.size()) + " bytes, above " +
           std::to_string(kCfbzMaxLength);
    return std::nullopt;
  }
  const auto text_length = static_cast<unsigned>(text.size());
  // Room for text that grows when compressed: 100 bytes get 1134, and 65535 get 73112. As that
  // exceeds kCfbzMaxLength, the result is checked again after compression.
  unsigned packed = text_length * 11 / 10 + 1024;
  std::vector<uint8_t> block(kCfbzHeaderBytes + packed, 0);
  const int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(block.data() + kCfbzHeaderBytes),
                                          &packed, const_cast<char*>(text.data()), text_length,
                                          kBlockSize, 0, kWorkFactor);
  if (rc != BZ_OK) {
    *why = "does not compress (bzip2 " + std::to_string(rc) + ")";
    return std::nullopt;
  }
  if (packed > kCfbzMaxLength) {
    *why = "compressed to " + std::to_string(packed) + " bytes, above " +
           std::to_string(kCfbzMaxLength);
    return std::nullopt;
  }
  // The compressor has replaced the capacity in packed with the real stream length, so the unused
  // tail can go and the header can be filled in.
  block.resize(kCfbzHeaderBytes + packed);
  std::memcpy(block.data(), kMagic, sizeof kMagic);
  PutLe32(block.data() + 4, packed);
  PutLe32(block.data() + 8, text_length);
  return block;
}

}  // namespace zecam
