// Fuzz target: firmware update files.  Byte 0 picks what the rest is:
//   even  a whole file (digest and scrambled payload), which mostly tests
//         the digest check;
//   odd   a plain payload that the target scrambles and digests first, so
//         the header and section readers see every input; with bit 1 set
//         the CRC of an FPGA image that the header names is made right, so
//         the image reader gets past its CRC too.
// An accepted file must name a model and a section that lie inside it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/update_file.h"

namespace {

// Makes the CRC of the FPGA section's image right when the header names one
// with a usable length.
void PatchFpgaCrc(std::vector<uint8_t>* payload) {
  std::string why;
  const auto header = zecam::ParseUpdateHeader(payload->data(), payload->size(), &why);
  if (!header || header->fpga.length < 29) return;
  uint8_t* image = payload->data() + zecam::kUpdateSectionBase + header->fpga.offset;
  const uint32_t n = uint32_t(image[25]) | uint32_t(image[26]) << 8 |
                     uint32_t(image[27]) << 16 | uint32_t(image[28]) << 24;
  if (n < 2 || n > header->fpga.length) return;
  const uint16_t crc = zecam::Crc16Kermit(image, n - 2);
  image[n - 2] = uint8_t(crc);
  image[n - 1] = uint8_t(crc >> 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> file;
  if ((data[0] & 1) == 0) {
    file.assign(data + 1, data + size);
  } else {
    std::vector<uint8_t> payload(data + 1, data + size);
    if (data[0] & 2) PatchFpgaCrc(&payload);
    zecam::ScrambleUpdatePayload(payload.data(), payload.size());
    const zecam::Md5Digest digest = zecam::Md5Of(payload.data(), payload.size());
    file.assign(digest.begin(), digest.end());
    file.insert(file.end(), payload.begin(), payload.end());
  }
  const size_t file_size = file.size();
  std::string why;
  const auto read = zecam::ReadUpdateFile(std::move(file), &why);
  if (!read) {
    if (why.empty()) std::abort();
    return 0;
  }
  const zecam::UpdateHeader& h = read->header;
  const uint64_t room = file_size - zecam::kUpdateDigestBytes - zecam::kUpdateSectionBase;
  for (const zecam::UpdateSection* s : {&h.firmware, &h.fpga}) {
    if (s->offset > room || s->length > room - s->offset) std::abort();
  }
  if (h.models.empty() || (h.firmware.length == 0 && h.fpga.length == 0)) std::abort();
  return 0;
}
