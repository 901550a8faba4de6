// The firmware update file reader: every read is bounded by the buffer it
// reads, and offsets and lengths from the file are added in 64 bits.

#include "api/update_file.h"

#include <nettle/md5.h>

#include <cstring>
#include <limits>
#include <utility>

namespace zecam {

namespace {

// The keystream's character table and constants.
constexpr char kKeyTable[] = "k7Qm2ZxR9vLs4TbNw0PcYe6JhGu1DfAo8SiKq3MnVt5XgBr+Hl/WjEyCdF_pUzIa";
// 64 characters plus the terminating NUL. Both lookups in UpdateKeystreamByte stay within 0 to 63,
// so the NUL never enters the keystream.
static_assert(sizeof(kKeyTable) == 65, "the keystream table has 64 entries");
constexpr uint32_t kKeyMultiplier = 0x9E3779B1u;
constexpr uint8_t kKeyOffset = 0x5C;

// Assembled byte by byte, so `p` needs no alignment and the host's byte order does not matter. The
// casts come before the shifts to keep the top byte out of a signed int.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool IsSeparator(char c) { return c == ':' || c == ' ' || c == '\t'; }

// Runs of separators collapse, so "MODEL:  A B" gives three tokens. A blank or separator-only line
// gives none, which ParseUpdateHeader takes as the end of the header.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    size_t end = i;
    while (end < line.size() && !IsSeparator(line[end])) ++end;
    if (end > i) tokens.push_back(line.substr(i, end - i));
    i = end;
  }
  return tokens;
}

// Only the token is folded to upper case, so `name` must be passed in upper case.
bool SameName(const std::string& token, const char* name) {
  if (token.size() != std::strlen(name)) return false;
  for (size_t i = 0; i < token.size(); ++i) {
    char c = token[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != name[i]) return false;
  }
  return true;
}

// A whole decimal number of at most `max`.
std::optional<uint64_t> Decimal(const std::string& text, uint64_t max) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    // Tests value * 10 + digit <= max without overflowing. With max 4294967295 and value
    // 429496729, digit 5 passes (limit 429496729) and digit 6 is refused (limit 429496728). `max`
    // must be at least 9, or the subtraction could wrap.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated 32-bit numbers, between `least` and `most` of them.
std::optional<std::vector<uint32_t>> DottedNumbers(const std::string& text, size_t least,
                                                   size_t most) {
  std::vector<uint32_t> numbers;
  size_t start = 0;
  // Each pass takes the text up to the next dot. A leading, trailing or doubled dot yields an
  // empty part, which Decimal refuses, so "1." and "1..2" both fail.
  while (true) {
    const size_t dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? dot : dot - start);
    const std::optional<uint64_t> n = Decimal(part, std::numeric_limits<uint32_t>::max());
    if (!n || numbers.size() == most) return std::nullopt;
    numbers.push_back(uint32_t(*n));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (numbers.size() < least) return std::nullopt;
  return numbers;
}

// A FIRMWARE or FPGA line's section, when its version and numbers parse and
// it lies inside the payload.
std::optional<UpdateSection> SectionOf(const std::vector<std::string>& tokens, size_t least_parts,
                                       size_t most_parts, uint64_t payload_size) {
  // Reads tokens 1 to 3 unchecked; the caller must have made sure that the line has four tokens.
  const auto version = DottedNumbers(tokens[1], least_parts, most_parts);
  const auto offset = Decimal(tokens[2], std::numeric_limits<uint64_t>::max());
  const auto length = Decimal(tokens[3], std::numeric_limits<uint64_t>::max());
  if (!version || !offset || !length) return std::nullopt;
  // 1024 + offset + length <= payload size, without wrapping.
  if (payload_size < kUpdateSectionBase) return std::nullopt;
  const uint64_t room = payload_size - kUpdateSectionBase;
  // Subtracting keeps huge values from the file from wrapping. For a payload of 5000 bytes room is
  // 3976, so at offset 3000 a length of 976 fits and 977 is refused.
  if (*offset > room || *length > room - *offset) return std::nullopt;
  UpdateSection section;
  section.offset = *offset;
  section.length = *length;
  // The array holds four numbers, so `most_parts` must not exceed 4. Parts the line leaves out
  // stay 0.
  for (size_t i = 0; i < version->size(); ++i) section.version[i] = (*version)[i];
  return section;
}

}  // namespace

Md5Digest Md5Of(const uint8_t* data, size_t size) {
  md5_ctx context;
  md5_init(&context);
  md5_update(&context, size, data);
  Md5Digest digest;
  md5_digest(&context, digest.size(), digest.data());
  return digest;
}

// Depends on the index alone, so a byte can be unscrambled without its predecessors. At index 0
// both lookups hit entry 0 and cancel, and the product and block number are 0, which leaves just
// kKeyOffset.
uint8_t UpdateKeystreamByte(size_t index) {
  const size_t i = index % 64;
  const uint8_t mixed = uint8_t((uint32_t(index) * kKeyMultiplier) >> 24);
  // The outer modulo turns the 64 that i = 0 would give into 0; i = 1 pairs with entry 63. The
  // last term is the low byte of the number of the 64-byte block.
  return uint8_t(kKeyTable[i] ^ kKeyTable[(64 - i) % 64] ^ mixed ^ kKeyOffset ^
                 uint8_t(index >> 6));
}

void ScrambleUpdatePayload(uint8_t* payload, size_t size) {
  for (size_t i = 0; i < size; ++i) payload[i] ^= UpdateKeystreamByte(i);
}

uint16_t Crc16Kermit(const uint8_t* data, size_t size) {
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // Works from the low bit up, hence the reversed polynomial. For the single byte 0x80, seven
    // plain shifts bring the set bit to the bottom and the eighth step gives 0x8408.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
  }
  return crc;
}

// The minor number counts only between equal majors, and both compare as numbers: 1.9 < 1.10 <
// 2.0.
bool operator<(const HardwareVersion& a, const HardwareVersion& b) {
  return a.major != b.major ? a.major < b.major : a.minor < b.minor;
}

bool UpdateHeader::ChecksHardware() const {
  return hardware_low.major != 0 || hardware_low.minor != 0 || hardware_high.major != 0 ||
         hardware_high.minor != 0;
}

// Unlike the header's keywords, model names are compared with their case. An empty list accepts no
// model.
bool UpdateHeader::Accepts(const std::string& model) const {
  for (const std::string& name : models) {
    if (name == "*" || name == model) return true;
  }
  return false;
}

// Both ends belong to the range: 1.2 to 1.5 accepts 1.2 and 1.5.
bool UpdateHeader::HardwareInRange(const HardwareVersion& version) const {
  return !ChecksHardware() || (!(version < hardware_low) && !(hardware_high < version));
}

std::optional<HardwareVersion> ParseHardwareVersion(const std::string& text) {
  const auto numbers = DottedNumbers(text, 2, 2);
  if (!numbers) return std::nullopt;
  return HardwareVersion{(*numbers)[0], (*numbers)[1]};
}

std::optional<UpdateHeader> ParseUpdateHeader(const uint8_t* payload, size_t size,
                                              std::string* why) {
  // An empty payload may come without a buffer at all.
  const void* nul = size != 0 ? std::memchr(payload, 0, size) : nullptr;
  if (nul == nullptr) {
    *why = "the header text has no end";
    return std::nullopt;
  }
  const std::string text(reinterpret_cast<const char*>(payload),
                         size_t(static_cast<const uint8_t*>(nul) - payload));
  std::vector<std::string> lines;
  // A final newline adds an empty last line, so a text of one line and its newline counts as two
  // lines in the check below.
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }

  UpdateHeader header;
  int counted = 0;
  // A `break` in this loop ends the header at that line: what was read before stays, later lines
  // are ignored, and the count below decides whether it was enough. Lines with an unknown name are
  // skipped.
  for (const std::string& line : lines) {
    const std::vector<std::string> tokens = Tokens(line);
    if (tokens.empty()) break;
    const std::string& name = tokens[0];
    if (SameName(name, "MPFSPI")) {
      if (tokens.size() < 2) break;
      header.fpga_through_spi = tokens[1] == "1";
    } else if (SameName(name, "HARDWARE")) {
      if (tokens.size() < 3) break;
      const auto low = ParseHardwareVersion(tokens[1]);
      const auto high = ParseHardwareVersion(tokens[2]);
      // A range that cannot be read must not turn into "no check".
      if (!low || !high) {
        *why = "the hardware range does not parse";
        return std::nullopt;
      }
      header.hardware_low = *low;
      header.hardware_high = *high;
    } else if (SameName(name, "MODEL")) {
      if (tokens.size() < 2) break;
      // Models of several MODEL lines add up, but each line counts once however many names it
      // holds.
      header.models.insert(header.models.end(), tokens.begin() + 1, tokens.end());
      ++counted;
    } else if (SameName(name, "FIRMWARE") || SameName(name, "FPGA")) {
      if (tokens.size() != 4) break;
      const bool firmware = SameName(name, "FIRMWARE");
      // A firmware version has three or four parts, an FPGA version exactly two. A repeated line
      // replaces the earlier section.
      const auto section = SectionOf(tokens, firmware ? 3 : 2, firmware ? 4 : 2, size);
      if (!section) break;
      (firmware ? header.firmware : header.fpga) = *section;
      ++counted;
    }
  }
  // Two MODEL lines, or two sections without a model, also reach the count of two; ReadUpdateFile
  // therefore checks for a model and a section separately.
  if (lines.size() < 2 || counted < 2) {
    *why = "the header names fewer than two models and sections";
    return std::nullopt;
  }
  return header;
}

// Scans 9-byte entries, an id followed by a little-endian offset; the byte before the table holds
// their number. The first entry with the id decides. The table itself is not bounds-checked here,
// so ReadSpiImage must have validated it before the first call.
std::optional<uint32_t> SpiImage::SectionOffset(uint8_t id) const {
  if (id == 0) return 0;
  const uint32_t table = bytes[24];
  const uint32_t entries = bytes[table - 1];
  for (uint32_t e = 0; e < entries; ++e) {
    const uint8_t* entry = bytes + table + 9 * e;
    if (entry[0] != id) continue;
    const uint32_t offset = Le32(entry + 1);
    if (offset >= length) return std::nullopt;
    return offset;
  }
  return std::nullopt;
}

std::optional<uint32_t> SpiImage::BlockUnits(uint32_t block) const {
  const auto section = SectionOffset(kSpiBlockCountSection);
  if (!section || block == 0) return std::nullopt;
  // Counts are packed without padding: block 3 starts 44 bits into the section, at bit 4 of its
  // byte 5.
  const uint64_t first_bit = uint64_t(*section) * 8 + 22ull * (block - 1);
  if (first_bit + 22 > uint64_t(length) * 8) return std::nullopt;
  uint32_t units = 0;
  for (uint32_t b = 0; b < 22; ++b) {
    const uint64_t bit = first_bit + b;
    // Bits are taken from the lowest of each byte upwards, and the first one read becomes bit 0 of
    // the count.
    units |= uint32_t((bytes[bit / 8] >> (bit % 8)) & 1) << b;
  }
  return units;
}

bool SpiImage::BlocksFit(uint8_t id, uint32_t first, uint32_t last) const {
  const auto section = SectionOffset(id);
  if (!section) return false;
  uint64_t total = 0;
  // `block != 0` ends the loop when `last` is the largest 32-bit number and the increment wraps.
  // An empty range adds nothing and fits.
  for (uint32_t block = first; block <= last && block != 0; ++block) {
    const auto units = BlockUnits(block);
    if (!units) return false;
    // One block can reach 4194303 * 16 = 67108848 bytes, so the sum is kept in 64 bits.
    total += uint64_t(*units) * kSpiUnitBytes;
  }
  return total <= length - *section;
}

std::optional<SpiImage> ReadSpiImage(const uint8_t* bytes, size_t size, std::string* why) {
  // Bytes 0 to 58 hold the codes, lengths and block numbers.
  constexpr uint32_t kHeaderBytes = 59;
  auto refuse = [why](const char* reason) {
    *why = reason;
    return std::nullopt;
  };
  // Comes first because the code and the fields below are read at fixed positions up to byte 58.
  if (size < kHeaderBytes) return refuse("the FPGA image is shorter than its header");
  static const char* const kCodes[] = {"Acte", "Desi", "RTG4", "G4M-"};
  bool known = false;
  for (const char* code : kCodes) {
    known |= bytes[0] == code[0] && (bytes[1] == code[1] || bytes[1] == '5') &&
             bytes[2] == code[2] && bytes[3] == code[3];
  }
  if (!known) return refuse("the FPGA image has no known code");
  SpiImage image;
  // The image borrows the caller's buffer, which must outlive it.
  image.bytes = bytes;
  image.length = Le32(bytes + 25);
  // The lower bound also keeps `length - 2` below from wrapping.
  if (image.length < kHeaderBytes || image.length > size) {
    return refuse("the FPGA image length lies outside its section");
  }
  const uint32_t table = bytes[24];
  if (table < 1 || table > image.length) return refuse("the FPGA image has no section table");
  // A table at 60 with 5 entries ends at 105. This and the check for at least 1 are what
  // SectionOffset relies on.
  const uint64_t table_end = uint64_t(table) + 9ull * bytes[table - 1];
  if (table_end > image.length) return refuse("the FPGA section table runs past the image");
  const uint16_t stored_crc = Le16(bytes + image.length - 2);
  // The CRC covers everything but the image's last two bytes, where it is stored.
  if (Crc16Kermit(bytes, image.length - 2) != stored_crc) return refuse("the FPGA image CRC is wrong");
  image.target_id = Le32(bytes + 37);
  image.id_mask = Le32(bytes + 41);
  image.last_block = Le16(bytes + 53);
  image.block_count = Le16(bytes + 55);
  image.update_blocks = Le16(bytes + 57);
  if (!image.SectionOffset(kSpiBlockCountSection) || !image.SectionOffset(kSpiDataSection)) {
    return refuse("the FPGA image lacks its block or data section");
  }
  // Counts lie in ascending order, so if the last one is inside the image, the earlier ones are
  // too.
  if (image.block_count > 0 && !image.BlockUnits(image.block_count)) {
    return refuse("the FPGA block counts run past the image");
  }
  if (!image.BlocksFit(kSpiDataSection, 1, image.block_count)) {
    return refuse("the FPGA data units run past the image");
  }
  return image;
}

std::optional<UpdateFile> ReadUpdateFile(std::vector<uint8_t> bytes, std::string* why) {
  if (bytes.size() <= kUpdateShortestRefused) {
    *why = "the file is too short";
    return std::nullopt;
  }
  if (bytes.size() > kUpdateLargestFile) {
    *why = "the file is too large";
    return std::nullopt;
  }
  const uint8_t* payload = bytes.data() + kUpdateDigestBytes;
  const size_t payload_size = bytes.size() - kUpdateDigestBytes;
  // The digest covers the payload as stored, so it must be compared before unscrambling.
  if (std::memcmp(Md5Of(payload, payload_size).data(), bytes.data(), kUpdateDigestBytes) != 0) {
    *why = "the digest does not match";
    return std::nullopt;
  }
  UpdateFile file;
  file.payload.assign(payload, payload + payload_size);
  // `payload` pointed into this buffer and must not be used from here on; the code below works on
  // `file.payload`.
  bytes = {};
  ScrambleUpdatePayload(file.payload.data(), file.payload.size());
  auto header = ParseUpdateHeader(file.payload.data(), file.payload.size(), why);
  if (!header) return std::nullopt;
  file.header = std::move(*header);
  const UpdateHeader& h = file.header;
  if (h.models.empty()) {
    *why = "the header names no model";
    return std::nullopt;
  }
  if (h.firmware.length == 0 && h.fpga.length == 0) {
    *why = "the file has no section to write";
    return std::nullopt;
  }
  // The flash limit applies to an FPGA section only when it goes into flash; one for the SPI
  // channel is checked as an image below.
  const bool fpga_in_flash = h.fpga.length != 0 && !h.fpga_through_spi;
  if (h.firmware.length > kUpdateLargestFlashSection ||
      (fpga_in_flash && h.fpga.length > kUpdateLargestFlashSection)) {
    *why = "a section is larger than the flash";
    return std::nullopt;
  }
  // Only the verdict is used. The parsed image is dropped, as it would point into `file.payload`;
  // sections are kept as offsets instead.
  if (h.fpga.length != 0 && h.fpga_through_spi &&
      !ReadSpiImage(file.SectionData(h.fpga), size_t(h.fpga.length), why)) {
    return std::nullopt;
  }
  return file;
}

}  // namespace zecam
