// An explicitly opened log file: stamps, and messages longer than the line
// buffer.  One log file per process, so this program holds one test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

#include "api/hresult.h"
#include "api/log.h"
#include "api/zecam.h"

namespace zecam {
namespace {

TEST(LogFile, LinesAreStampedAndCutAt1023Bytes) {
  char path[] = "/tmp/zecam-log-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(S_OK, Zecam_log_File(path));
  EXPECT_TRUE(FlagSet(kFlagWallClock));
  EXPECT_EQ(E_UNEXPECTED, Zecam_log_File(path));

  LogPrintf("%s: %d", "short", 7);
  const std::string huge(5000, 'x');
  LogPrintf("%s", huge.c_str());

  std::ifstream in(path);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  std::smatch m;
  const std::regex wall(R"(^\[\d{4}T\d\d:\d\d:\d\d\.\d{3}\]\[\d+\](.*)$)");
  ASSERT_TRUE(std::regex_match(first, m, wall)) << first;
  EXPECT_EQ("short: 7", m[1].str());
  ASSERT_TRUE(std::regex_match(second, m, wall));
  EXPECT_EQ(std::string(1023, 'x'), m[1].str());
  unlink(path);
}

}  // namespace
}  // namespace zecam
