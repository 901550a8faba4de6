// The trace line of the exported functions.

#include "api/api_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "api/log.h"

namespace zecam {

void ApiTrace(const char* internal_name, const char* format, ...) {
  if (!FlagSet(kLogDebugMask) || internal_name == nullptr || format == nullptr) return;
  const char* name_part = strchr(internal_name, '_');
  if (name_part == nullptr) return;
  char args[kTraceArgumentBytes];
  va_list list;
  va_start(list, format);
  vsnprintf(args, sizeof args, format, list);  // cuts, and always terminates
  va_end(list);
  LogPrintf("%s%s: arg = (%s)", kExportPrefix, name_part, args);
}

}  // namespace zecam
