// A folder of the test's own under the system's temporary folder, removed
// with everything in it when the test ends.
#ifndef ZECAM_TESTS_TEMP_DIR_H
#define ZECAM_TESTS_TEMP_DIR_H

#include <unistd.h>

#include <filesystem>
#include <string>

namespace zecam::test {

class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("zecam_test_" + std::to_string(getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const char* name) const { return path_ / name; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_TEMP_DIR_H
