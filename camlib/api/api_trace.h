// The trace line of the exported functions.
//
// With debug or verbose logging on, an export writes one line naming itself
// and its arguments before it does anything else (a call with a null handle
// is traced too): "Zecam_put_ExpoTime: arg = (0x5581..., 20000)".  Exports
// carry internal names beginning "Vexocam_"; the line shows the export
// prefix followed by the part of that name from its first "_" on.
#ifndef ZECAM_API_API_TRACE_H
#define ZECAM_API_API_TRACE_H

namespace zecam {

// The prefix of every exported function name.
constexpr char kExportPrefix[] = "Zecam";

// Writes the trace line of the export with `internal_name` when the flag word
// has a bit of the debug mask (0x8200).  `format` and the arguments give the
// argument text (cut at 2047 bytes; the line itself at the log's 1023).  A
// name without "_" writes nothing.
void ApiTrace(const char* internal_name, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace zecam

#endif  // ZECAM_API_API_TRACE_H
