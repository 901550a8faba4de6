// Builds firmware update files and SPI FPGA images for tests and for the
// zecam_make_update tool: the digest, the scrambled payload and the text
// header the library reads, from the format constants it shares.
#ifndef ZECAM_TESTS_TOOLS_UPDATE_FILE_BUILDER_H
#define ZECAM_TESTS_TOOLS_UPDATE_FILE_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace zecam::test {

struct UpdateFileParts {
  std::vector<std::string> models;  // one MODEL line naming them all
  std::string hardware;             // "LO HI", or empty for no HARDWARE line
  std::vector<uint8_t> firmware;    // empty: no FIRMWARE line
  std::vector<uint8_t> fpga;        // empty: no FPGA line
  bool spi = false;                 // adds "MPFSPI 1"
  std::string firmware_version = "1.2.3.4";
  std::string fpga_version = "5.6";
};

// The header text the parts give (without its NUL).
std::string UpdateHeaderText(const UpdateFileParts& parts);

// A whole file from a header text and the section area that follows the
// 1024-byte header area; the text must fit in that area.
std::vector<uint8_t> UpdateFileFromText(const std::string& header, const std::vector<uint8_t>& sections);

// A whole file from the parts: firmware at section offset 0, the FPGA
// image right behind it.
std::vector<uint8_t> BuildUpdateFile(const UpdateFileParts& parts);

// Re-digests a file after a test changed its payload.
void RedigestUpdateFile(std::vector<uint8_t>* file);

// An SPI FPGA image of `blocks` data blocks of `units` 16-byte units each,
// with target id 0xF8101CF, mask 0xFFF0FFF and a right CRC.
std::vector<uint8_t> BuildSpiImage(uint32_t blocks, uint32_t units);

// Writes the CRC of the image's first N - 2 bytes at N - 2.
void PatchSpiImageCrc(std::vector<uint8_t>* image);

// Byte offsets of an SPI image as built above.
constexpr uint32_t kSpiImageTable = 64;        // the section table, 3 entries
constexpr uint32_t kSpiImageCounts = 96;       // section 5
constexpr uint32_t kSpiImageSections = 3;

// Offset of section 8 in an image of `blocks` blocks.
uint32_t SpiImageDataOffset(uint32_t blocks);

}  // namespace zecam::test

#endif  // ZECAM_TESTS_TOOLS_UPDATE_FILE_BUILDER_H
