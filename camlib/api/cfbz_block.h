// The configuration block a camera keeps in its EEPROM.
//
// A camera opened with the "eeprom" source keeps its settings tree in its
// own EEPROM user area: the tree's INI text, bzip2-compressed, behind a
// 12-byte header (`CfbzHeader`: the bytes 'C', 'F', 'B', 'Z', then the
// compressed length L and the text length T, little-endian 32-bit).  The
// block comes from the camera and is checked field by field before anything
// in it is used; the writer never makes a block the reader would refuse.
// Reader and writer share this one codec.
#ifndef ZECAM_API_CFBZ_BLOCK_H
#define ZECAM_API_CFBZ_BLOCK_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zecam {

constexpr uint32_t kCfbzHeaderBytes = 12;
// The largest L and T a block may have.
constexpr uint32_t kCfbzMaxLength = 65535;

struct CfbzHeader {
  uint32_t packed_length = 0;  // L: bzip2 bytes after the header
  uint32_t text_length = 0;    // T: bytes of the INI text
};

// The header in the first kCfbzHeaderBytes of `bytes`: none, with the reason
// in `why`, for a wrong magic or a length of 0 or above kCfbzMaxLength.
std::optional<CfbzHeader> ReadCfbzHeader(const uint8_t* bytes, std::string* why);

// The INI text of the L bytes `data` that follow `header`: none, with the
// reason, unless they decompress to exactly T bytes.
std::optional<std::string> UnpackCfbzText(const CfbzHeader& header, const uint8_t* data,
                                          std::string* why);

// The whole block (header and data) holding `text`: none, with the reason,
// for an empty text, a text or compressed stream longer than
// kCfbzMaxLength, or a compressor failure.
std::optional<std::vector<uint8_t>> PackCfbzBlock(const std::string& text, std::string* why);

}  // namespace zecam

#endif  // ZECAM_API_CFBZ_BLOCK_H
