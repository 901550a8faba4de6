// The firmware update file: its digest, scrambling, text header, sections
// and the FPGA image that the SPI programming channel takes.
//
// An update file is a 16-byte MD5 digest followed by a scrambled payload.
// The payload starts with a NUL-terminated text header naming the models the
// file is for, an optional hardware range and the firmware and FPGA
// sections, which lie at 1024 + their offset in the payload.  Everything in
// it is outside input: each reader here checks every bound before it reads
// and answers with the reason of a refusal.  The file builder of the tests
// shares the format constants and the keystream of this header, so the two
// cannot drift apart.
#ifndef ZECAM_API_UPDATE_FILE_H
#define ZECAM_API_UPDATE_FILE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zecam {

constexpr size_t kUpdateDigestBytes = 16;
// A file must be longer than this: the digest and a 1024-byte header area.
constexpr size_t kUpdateShortestRefused = 1040;
// Sections lie at this payload offset plus their own offset.
constexpr uint64_t kUpdateSectionBase = 1024;
// Larger files are refused before they are read.
constexpr uint64_t kUpdateLargestFile = 64ull << 20;
// The flash of a camera holds at most this much per section.
constexpr uint64_t kUpdateLargestFlashSection = 16ull << 20;

using Md5Digest = std::array<uint8_t, kUpdateDigestBytes>;

// The RFC 1321 digest of `size` bytes.
Md5Digest Md5Of(const uint8_t* data, size_t size);

// The keystream byte at `index` of the payload.  It is a file-format
// constant that must match the producer of update files, not a secret.
uint8_t UpdateKeystreamByte(size_t index);

// Scrambles or unscrambles (the same exclusive-or) `size` payload bytes.
void ScrambleUpdatePayload(uint8_t* payload, size_t size);

// CRC-16 of the KERMIT kind: polynomial 0x1021 bit-reversed (0x8408),
// initial value 0, no final exclusive-or.
uint16_t Crc16Kermit(const uint8_t* data, size_t size);

struct UpdateSection {
  uint64_t offset = 0;  // from kUpdateSectionBase in the payload
  uint64_t length = 0;  // 0: the file carries no such section
  std::array<uint32_t, 4> version{};
};

struct HardwareVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
};

bool operator<(const HardwareVersion& a, const HardwareVersion& b);

struct UpdateHeader {
  bool fpga_through_spi = false;            // "MPFSPI 1"
  HardwareVersion hardware_low, hardware_high;  // both 0.0: no check
  std::vector<std::string> models;          // "*" accepts every model
  UpdateSection firmware;
  UpdateSection fpga;

  bool ChecksHardware() const;
  bool Accepts(const std::string& model) const;
  bool HardwareInRange(const HardwareVersion& version) const;
};

// The header of an unscrambled payload: none, with the reason in `why`, when
// the text has no NUL, fewer than two lines, fewer than two counted lines or
// a hardware range that does not parse.
std::optional<UpdateHeader> ParseUpdateHeader(const uint8_t* payload, size_t size,
                                              std::string* why);

// "%u.%u" of a hardware version, or none.
std::optional<HardwareVersion> ParseHardwareVersion(const std::string& text);

// The parts of an FPGA image that the SPI programming engine reads, all
// checked against the image length N when the image is read.
struct SpiImage {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;  // N
  uint32_t target_id = 0;
  uint32_t id_mask = 0;
  uint16_t last_block = 0;    // bytes 53-54
  uint16_t block_count = 0;   // bytes 55-56
  uint16_t update_blocks = 0; // bytes 57-58

  // Offset of the section `id` (0 is the image), or none when the table
  // has no entry for it or the entry lies outside the image.
  std::optional<uint32_t> SectionOffset(uint8_t id) const;
  // The 22-bit unit count of block `block` (from 1) in section 5; none when
  // the count lies outside the image.
  std::optional<uint32_t> BlockUnits(uint32_t block) const;
  // Units of blocks `first` to `last` all lie inside section `id`.
  bool BlocksFit(uint8_t id, uint32_t first, uint32_t last) const;
};

constexpr uint32_t kSpiUnitBytes = 16;
constexpr uint8_t kSpiBlockCountSection = 5;
constexpr uint8_t kSpiDataSection = 8;

// The FPGA image in `size` bytes: none, with the reason, unless its code, its
// length, its section table, sections 5 and 8 with every block of the
// update, and its CRC are right.
std::optional<SpiImage> ReadSpiImage(const uint8_t* bytes, size_t size, std::string* why);

// A whole update file checked: digest, header, sections and (for the SPI
// channel) the FPGA image.  `payload` is unscrambled.
struct UpdateFile {
  std::vector<uint8_t> payload;
  UpdateHeader header;

  const uint8_t* SectionData(const UpdateSection& section) const {
    return payload.data() + kUpdateSectionBase + section.offset;
  }
};

// The update file in `bytes` (digest and scrambled payload): none, with the
// reason, for any fault of the file.
std::optional<UpdateFile> ReadUpdateFile(std::vector<uint8_t> bytes, std::string* why);

}  // namespace zecam

#endif  // ZECAM_API_UPDATE_FILE_H
