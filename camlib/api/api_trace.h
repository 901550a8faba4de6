// The trace line of the exported functions.
//
// With debug or verbose logging on, an export writes one line naming itself
// and its arguments before it does anything else (a call with a null handle
// is traced too): "Zecam_put_ExpoTime: arg = (0x5581..., 20000)".  Exports
// carry internal names beginning "Vexocam_"; the line shows the export
// prefix followed by the part of that name from its first "_" on.
#ifndef ZECAM_API_API_TRACE_H
#define ZECAM_API_API_TRACE_H

#include <cstddef>
#include <type_traits>

namespace zecam {

// The prefix of every exported function name.
constexpr char kExportPrefix[] = "Zecam";

// The argument text is formatted into this many bytes, terminator included;
// the line then goes through the log's own 1024-byte message.  Longer texts
// are cut, never overflowed.
constexpr size_t kTraceArgumentBytes = 2048;

// Writes the trace line of the export with `internal_name` when the flag word
// has a bit of the debug mask (0x8200).  `format` and the arguments give the
// argument text.  A name without "_" writes nothing.
void ApiTrace(const char* internal_name, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A text argument as "%s" shows it: a null text reads "(null)" (the C
// library is not asked to print a null string).
inline const char* TraceText(const char* text) { return text != nullptr ? text : "(null)"; }

// An export argument in the form its trace format expects: texts through
// TraceText, other pointers (function pointers and opaque handles included)
// as "%p" takes them, numbers unchanged.
template <typename T>
auto TraceArg(T value) {
  if constexpr (std::is_pointer_v<T>) {
    using Pointee = std::remove_pointer_t<T>;
    if constexpr (std::is_same_v<std::remove_cv_t<Pointee>, char>) {
      return TraceText(value);
    } else if constexpr (std::is_function_v<Pointee>) {
      return reinterpret_cast<const void*>(value);
    } else {
      return static_cast<const void*>(value);
    }
  } else {
    return value;
  }
}

}  // namespace zecam

#endif  // ZECAM_API_API_TRACE_H
