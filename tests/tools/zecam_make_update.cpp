// Writes firmware update files for tests and for trying an update by hand:
//   zecam_make_update -o OUT [--model NAME]... [--hardware LO HI]
//                     [--firmware FILE] [--fpga FILE] [--spi]
//   zecam_make_update --fpga-image OUT BLOCKS UNITS
// The second form writes an FPGA image for the SPI programming channel.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/update_file_builder.h"

namespace {

// Turns command-line arguments into the parts of an update file and writes the built bytes to
// disk. The argument loop fills one parts object, reading section files as it meets them; the
// output is built only after the whole line has parsed. The FPGA image form returns from inside
// the loop and never touches those parts. Exit codes are 2 for bad usage, 1 for a failed read or
// write and 0 for success.
int Usage() {
  std::fprintf(stderr,
               "usage: zecam_make_update -o OUT [--model NAME]... [--hardware LO HI]\n"
               "                         [--firmware FILE] [--fpga FILE] [--spi]\n"
               "       zecam_make_update --fpga-image OUT BLOCKS UNITS\n");
  return 2;
}

bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file doesn't set badbit, so an empty file succeeds with no bytes.
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Flushing here brings out buffered write errors before the result is taken; a failed open also
  // ends as false.
  return bool(out.flush());
}

bool Number(const char* text, uint32_t most, uint32_t* value) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  // Refuses empty text and trailing characters such as "12x"; overflow yields ULONG_MAX, which
  // exceeds both limits used here.
  if (end == text || *end != '\0' || n > most) return false;
  *value = uint32_t(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  zecam::test::UpdateFileParts parts;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const int left = argc - i - 1;
    // Both conditions together mean argc is exactly 5, so argv[2] to argv[4] exist.
    if (arg == "--fpga-image" && left == 3 && i == 1) {
      uint32_t blocks = 0, units = 0;
      if (!Number(argv[3], 0xFFFF, &blocks) || !Number(argv[4], 0x3FFFFF, &units)) return Usage();
      // Widened to 64 bits because the largest accepted arguments overflow 32; 1024 blocks of
      // 16384 units reach the limit exactly and pass.
      if (uint64_t(blocks) * units * 16 > (256u << 20)) return Usage();
      return WriteFile(argv[2], zecam::test::BuildSpiImage(blocks, units)) ? 0 : 1;
    } else if (arg == "-o" && left >= 1) {
      out = argv[++i];
    } else if (arg == "--model" && left >= 1) {
      parts.models.push_back(argv[++i]);
    } else if (arg == "--hardware" && left >= 2) {
      parts.hardware = std::string(argv[i + 1]) + " " + argv[i + 2];
      i += 2;
    } else if ((arg == "--firmware" || arg == "--fpga") && left >= 1) {
      auto& section = arg == "--firmware" ? parts.firmware : parts.fpga;
      // A repeated option replaces the earlier section's bytes.
      if (!ReadFile(argv[++i], &section)) {
        std::fprintf(stderr, "zecam_make_update: cannot read %s\n", argv[i]);
        return 1;
      }
    } else if (arg == "--spi") {
      parts.spi = true;
    } else {
      return Usage();
    }
  }
  if (out.empty()) return Usage();
  if (!WriteFile(out, zecam::test::BuildUpdateFile(parts))) {
    std::fprintf(stderr, "zecam_make_update: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
