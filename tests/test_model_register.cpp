// RegisterModel on rows of its own.  It adds rows to the process-wide
// table, so it lives apart from the tests that count the built-in rows.

#include <gtest/gtest.h>

#include "api/model_table.h"

namespace zecam {
namespace {

TEST(ModelTable, RegisterModelReworksFlags) {
  // A throw-away row at the end of the table: USB 2 rows trade bit 6 for
  // bit 8 only when bit 6 is set, and the implied bits follow.
  static const ResolutionEntry res[] = {{64, 32, 0, 1, 1}};
  const int plain = RegisterModel("TEST-A", true, 0x2 | (1ull << 25) | (1ull << 35), 1, res);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(0x2 | (1ull << 25) | (1ull << 24) | (1ull << 35) | (1ull << 26) | (1ull << 36),
            ModelRow(plain).pub.flag);
  const int usb = RegisterModel("TEST-B", true, kModelUsb3, 1, res);
  EXPECT_EQ(kModelUsb2, ModelRow(usb).pub.flag);
  EXPECT_EQ(64u, ModelRow(usb).pub.res[0].width);
}

}  // namespace
}  // namespace zecam
