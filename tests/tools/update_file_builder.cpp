// Update files and SPI images built the way their producer lays them out.

#include "tools/update_file_builder.h"

#include <cstring>
#include <stdexcept>

#include "api/update_file.h"

namespace zecam::test {

namespace {

// Stores byte by byte, so the result doesn't depend on the host's byte order and p needs no
// alignment; the image header has fields at odd offsets such as 25 and 37.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

std::string UpdateHeaderText(const UpdateFileParts& parts) {
  std::string text;
  if (parts.spi) text += "MPFSPI 1\n";
  if (!parts.hardware.empty()) text += "HARDWARE " + parts.hardware + "\n";
  if (!parts.models.empty()) {
    text += "MODEL";
    for (const std::string& model : parts.models) text += " " + model;
    text += "\n";
  }
  if (!parts.firmware.empty()) {
    text += "FIRMWARE " + parts.firmware_version + " 0 " + std::to_string(parts.firmware.size()) + "\n";
  }
  if (!parts.fpga.empty()) {
    // The offset is the firmware's size, which must match the order BuildUpdateFile joins the
    // sections in: 1000 firmware and 500 FPGA bytes give "1000 500", and without firmware the
    // offset is 0.
    text += "FPGA " + parts.fpga_version + " " + std::to_string(parts.firmware.size()) + " " +
            std::to_string(parts.fpga.size()) + "\n";
  }
  return text;
}

std::vector<uint8_t> UpdateFileFromText(const std::string& header,
                                        const std::vector<uint8_t>& sections) {
  // An exact fit is refused too, so at least one zero byte always ends the text.
  if (header.size() >= kUpdateSectionBase) throw std::length_error("update header too long");
  std::vector<uint8_t> file(kUpdateDigestBytes + kUpdateSectionBase + sections.size(), 0);
  uint8_t* payload = file.data() + kUpdateDigestBytes;
  std::memcpy(payload, header.data(), header.size());
  if (!sections.empty()) std::memcpy(payload + kUpdateSectionBase, sections.data(), sections.size());
  // Scrambling covers the zero padding as well and comes before the digest, which is taken over
  // the scrambled bytes.
  ScrambleUpdatePayload(payload, file.size() - kUpdateDigestBytes);
  RedigestUpdateFile(&file);
  return file;
}

std::vector<uint8_t> BuildUpdateFile(const UpdateFileParts& parts) {
  std::vector<uint8_t> sections = parts.firmware;
  sections.insert(sections.end(), parts.fpga.begin(), parts.fpga.end());
  // The reader wants more than 1040 bytes in all.
  if (sections.empty()) sections.push_back(0);
  return UpdateFileFromText(UpdateHeaderText(parts), sections);
}

// The file must hold at least kUpdateDigestBytes, or the size subtraction wraps.
void RedigestUpdateFile(std::vector<uint8_t>* file) {
  const Md5Digest digest =
      Md5Of(file->data() + kUpdateDigestBytes, file->size() - kUpdateDigestBytes);
  std::memcpy(file->data(), digest.data(), digest.size());
}

uint32_t SpiImageDataOffset(uint32_t blocks) {
  // Rounds 22 bits per block up to whole bytes, then the offset up to a multiple of 4: 3 blocks
  // take 66 bits, so 9 bytes, and 96 + 9 = 105 becomes 108.
  const uint32_t count_bytes = (22 * blocks + 7) / 8;
  return (kSpiImageCounts + count_bytes + 3) & ~3u;
}

std::vector<uint8_t> BuildSpiImage(uint32_t blocks, uint32_t units) {
  const uint32_t data = SpiImageDataOffset(blocks);
  const uint32_t length = data + blocks * units * kSpiUnitBytes + 2;
  std::vector<uint8_t> image(length, 0);
  std::memcpy(image.data(), "Acte", 4);
  image[24] = uint8_t(kSpiImageTable);
  PutLe32(&image[25], length);
  PutLe32(&image[37], 0xF8101CF);
  PutLe32(&image[41], 0xFFF0FFF);
  PutLe16(&image[53], uint16_t(blocks));
  PutLe16(&image[55], uint16_t(blocks));
  PutLe16(&image[57], uint16_t(blocks));
  image[kSpiImageTable - 1] = kSpiImageSections;
  const uint8_t ids[kSpiImageSections] = {kSpiBlockCountSection, kSpiDataSection, 9};
  const uint32_t offsets[kSpiImageSections] = {kSpiImageCounts, data, data};
  for (uint32_t e = 0; e < kSpiImageSections; ++e) {
    // An entry is 9 bytes: the id, the offset and four bytes left zero. Sections 8 and 9 share one
    // offset.
    image[kSpiImageTable + 9 * e] = ids[e];
    PutLe32(&image[kSpiImageTable + 9 * e + 1], offsets[e]);
  }
  // 22-bit unit counts, from bit 0 of section 5's first byte.
  for (uint32_t block = 0; block < blocks; ++block) {
    for (uint32_t b = 0; b < 22; ++b) {
      const uint32_t bit = 22 * block + b;
      // Counts straddle bytes, so bits are ORed in to keep the previous block's: block 1 starts at
      // bit 22, which is bit 6 of byte 98.
      if ((units >> b) & 1) image[kSpiImageCounts + bit / 8] |= uint8_t(1u << (bit % 8));
    }
  }
  for (uint32_t i = data; i < length - 2; ++i) image[i] = uint8_t(i * 7 + 3);
  // Must come last, as the CRC covers every byte written above.
  PatchSpiImageCrc(&image);
  return image;
}

void PatchSpiImageCrc(std::vector<uint8_t>* image) {
  const size_t n = image->size();
  PutLe16(image->data() + n - 2, Crc16Kermit(image->data(), n - 2));
}

}  // namespace zecam::test
