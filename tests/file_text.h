// Reading a whole file in a test: logs, written settings, device writes.
#ifndef ZECAM_TESTS_FILE_TEXT_H
#define ZECAM_TESTS_FILE_TEXT_H

#include <fstream>
#include <sstream>
#include <string>

namespace zecam::test {

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zecam::test

#endif  // ZECAM_TESTS_FILE_TEXT_H
