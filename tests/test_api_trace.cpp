// The trace line of the exports: its text, the level that switches it on,
// names without "_" and argument texts longer than the line.  One log file
// per process, so this program holds one test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_trace.h"
#include "api/hresult.h"
#include "api/log.h"
#include "api/zecam.h"
#include "export_test_support.h"

namespace zecam {
namespace {

TEST(ApiTrace, LineNamesTheExportAndItsArguments) {
  test::TraceLog& log = test::TraceLog::Get();
  log.Take();

  ASSERT_EQ(S_OK, Zecam_log_Level(1));  // errors only: no trace
  ApiTrace("Vexocam_put_ExpoTime", "%p, %u", nullptr, 20000u);
  ASSERT_EQ(S_OK, Zecam_log_Level(2));
  ApiTrace("Vexocam_put_ExpoTime", "%p, %u", reinterpret_cast<void*>(0x1234), 20000u);
  ApiTrace("DllRwcFlash", "%p", nullptr);  // no "_": never traced
  ApiTrace("Vexocam_set_Name", "%p, %s", reinterpret_cast<void*>(0x10),
           std::string(3000, 'x').c_str());
  Zecam_HotPlug(nullptr, reinterpret_cast<void*>(0x20));

  const std::vector<std::string> lines = log.Take();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Zecam_put_ExpoTime: arg = (0x1234, 20000)");
  // Cut to the log's 1023 bytes, the closing bracket with it.
  EXPECT_EQ(lines[1].size(), 1023u);
  EXPECT_EQ(lines[1].rfind("Zecam_set_Name: arg = (0x10, xxx", 0), 0u);
  EXPECT_EQ(lines[2], "Zecam_HotPlug: arg = ((nil), 0x20)");
}

}  // namespace
}  // namespace zecam
