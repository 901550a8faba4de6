// What the export and trace tests share: the messages the library logs,
// read back from a log file that the test process opens once.
#ifndef ZECAM_TESTS_EXPORT_TEST_SUPPORT_H
#define ZECAM_TESTS_EXPORT_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "api/hresult.h"
#include "api/zecam.h"

namespace zecam::test {

// The library's log of this process at debug level.  Take() returns the
// messages (without their stamps) written since the last Take().
class TraceLog {
 public:
  static TraceLog& Get() {
    static TraceLog log;
    return log;
  }

  std::vector<std::string> Take() {
    std::vector<std::string> out;
    std::ifstream in(path_);
    in.seekg(read_);
    for (std::string line; std::getline(in, line);) {
      const size_t stamps = line.find(']', line.find(']') + 1);
      out.push_back(line.substr(stamps + 1));
    }
    in.clear();
    read_ = in.tellg();
    return out;
  }

  // The messages of Take() that begin with `prefix`.
  std::vector<std::string> TakeStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (std::string& line : Take())
      if (line.rfind(prefix, 0) == 0) out.push_back(std::move(line));
    return out;
  }

  ~TraceLog() { unlink(path_.c_str()); }

 private:
  TraceLog() {
    char path[] = "/tmp/zecam-exports-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    path_ = path;
    EXPECT_EQ(Zecam_log_File(path), S_OK);
    Zecam_log_Level(2);
  }

  std::string path_;
  std::streampos read_ = 0;
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_EXPORT_TEST_SUPPORT_H
