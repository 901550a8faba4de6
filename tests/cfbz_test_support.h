// Camera-stored configuration blocks for the tests: well-formed ones made
// by the library's own codec, and the damaged forms a camera may hold.
#ifndef ZECAM_TESTS_CFBZ_TEST_SUPPORT_H
#define ZECAM_TESTS_CFBZ_TEST_SUPPORT_H

#include <bzlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/cfbz_block.h"

namespace zecam::test {

inline uint32_t BlockLe32(const std::vector<uint8_t>& block, size_t at) {
  return block[at] | block[at + 1] << 8 | block[at + 2] << 16 |
         static_cast<uint32_t>(block[at + 3]) << 24;
}

inline void SetBlockLe32(std::vector<uint8_t>& block, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The block of `text` as the library writes it.
inline std::vector<uint8_t> BlockOf(const std::string& text) {
  std::string why;
  return PackCfbzBlock(text, &why).value();
}

// bzip2 of `text` (block size 9, work factor 30) behind a header whose
// lengths the caller chooses.
inline std::vector<uint8_t> BlockWithLengths(const std::string& text, uint32_t packed,
                                             uint32_t text_length) {
  std::vector<uint8_t> block = BlockOf(text);
  SetBlockLe32(block, 4, packed);
  SetBlockLe32(block, 8, text_length);
  return block;
}

// Bytes that are no bzip2 stream, from a fixed seed.
inline std::vector<uint8_t> Junk(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

// A header claiming `packed` and `text_length` followed by junk.
inline std::vector<uint8_t> HostileBlock(uint32_t packed, uint32_t text_length, size_t junk) {
  std::vector<uint8_t> block = {'C', 'F', 'B', 'Z', 0, 0, 0, 0, 0, 0, 0, 0};
  SetBlockLe32(block, 4, packed);
  SetBlockLe32(block, 8, text_length);
  const std::vector<uint8_t> tail = Junk(junk);
  block.insert(block.end(), tail.begin(), tail.end());
  return block;
}

}  // namespace zecam::test

#endif  // ZECAM_TESTS_CFBZ_TEST_SUPPORT_H
