// Every handle export of the table, called with a null handle: what it
// answers, and the trace line it writes at debug level before that.  The
// rows come from the table the exports are generated from, so a new row is
// tested as soon as it exists.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "api/hresult.h"
#include "api/zecam.h"
#include "export_test_support.h"

namespace zecam::test {
namespace {

// Calls `fn` with a null handle and zero or null for every other argument,
// and checks the null-handle answer for its result type.
template <typename Result, typename... Args>
void CallWithNullHandle(Result (*fn)(HZecam, Args...), const char* name) {
  if constexpr (std::is_void_v<Result>) {
    fn(nullptr, Args{}...);
  } else if constexpr (std::is_pointer_v<Result>) {
    EXPECT_EQ(fn(nullptr, Args{}...), nullptr) << name;
  } else {
    EXPECT_EQ(fn(nullptr, Args{}...), E_INVALIDARG) << name;
  }
}

enum class Trace { kNone, kOwn, kOther };

struct Row {
  const char* name;
  // kOwn: "<trace>: arg = (...)" with one value per conversion of `format`;
  // kOther: one line of another export (the shape or alias it goes
  // through); kNone: no line.
  Trace trace;
  const char* trace_name;
  const char* format;
  void (*call)();
};

#define ZX_ROW(export_name, kind, trace_name, format) \
  {#export_name, kind, trace_name, format, [] { CallWithNullHandle(&export_name, #export_name); }},
#define ZECAM_FORWARD(op, format, ...) ZX_ROW(Zecam_##op, Trace::kOwn, "Zecam_" #op, format)
#define ZECAM_FORWARD_QUIET(op, ...) ZX_ROW(Zecam_##op, Trace::kNone, nullptr, nullptr)
#define ZECAM_COMPANION(op, ...) ZX_ROW(Zecam_##op, Trace::kNone, nullptr, nullptr)
#define ZECAM_OWN(result, op, format, ...) ZX_ROW(Zecam_##op, Trace::kOwn, "Zecam_" #op, format)
#define ZECAM_OWN_QUIET(result, name, ...) ZX_ROW(name, Trace::kNone, nullptr, nullptr)
#define ZECAM_ALIAS(name, target, ...) ZX_ROW(name, Trace::kOther, #target, nullptr)
#define ZECAM_SHARED(name, ...) ZX_ROW(name, Trace::kOther, nullptr, nullptr)

const Row kRows[] = {
#include "api/exports.def"
};

int Conversions(const std::string& format) {
  int n = 0;
  for (char c : format) n += c == '%';
  return n;
}

int Values(const std::string& text) {
  int n = 1;
  for (size_t at = text.find(", "); at != std::string::npos; at = text.find(", ", at + 2)) ++n;
  return n;
}

TEST(ExportTable, HoldsEveryHandleExportOnce) {
  std::vector<std::string> names;
  for (const Row& row : kRows) names.push_back(row.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(names.size(), 160u);
}

TEST(ExportTable, NullHandleIsRefusedAndTracedFirst) {
  TraceLog& log = TraceLog::Get();
  log.Take();
  for (const Row& row : kRows) {
    row.call();
    const std::vector<std::string> lines = log.Take();
    if (row.trace == Trace::kNone) {
      EXPECT_TRUE(lines.empty()) << row.name << " wrote " << lines.front();
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << row.name;
    const std::string& line = lines.front();
    const size_t open = line.find(": arg = (");
    ASSERT_NE(open, std::string::npos) << line;
    if (row.trace_name) {
      EXPECT_EQ(line.substr(0, open), row.trace_name) << row.name;
    }
    const std::string args = line.substr(open + 9, line.size() - open - 10);
    EXPECT_EQ(args.rfind("(nil)", 0), 0u) << line;  // the handle comes first
    if (row.format) {
      EXPECT_EQ(Values(args), Conversions(row.format)) << line;
    }
  }
}

}  // namespace
}  // namespace zecam::test
