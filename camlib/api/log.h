// The private flag word and the library log.
//
// One process-wide 32-bit word switches the log classes and some engine
// options.  It is read on every log site without a lock, so it is a relaxed
// atomic.  The log is one text file, open or not; a line is written with one
// formatted write and flushed at once, so a crash keeps what came before it.
#ifndef ZECAM_API_LOG_H
#define ZECAM_API_LOG_H

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

namespace zecam {

enum PrivateFlagBits : uint32_t {
  kFlagLogError = 0x100,
  kFlagLogDebug = 0x200,
  kFlagTableDump = 0x1000,  // log data tables eight values a line
  kFlagIpp = 0x2000,        // pipeline may use the IPP layer
  kFlagSimd = 0x4000,       // pipeline may use its SIMD kernels
  kFlagLogVerbose = 0x8000,
  kFlagGod = 0x10000,        // detail lines, request tracing, clear session word
  kFlagWallClock = 0x20000,  // wall-clock stamps in log lines
};

constexpr uint32_t kLogLevelBits = kFlagLogError | kFlagLogDebug | kFlagLogVerbose;
// A site of each class writes when any bit of its mask is set.
constexpr uint32_t kLogErrorMask = 0x8300;
constexpr uint32_t kLogDebugMask = 0x8200;
constexpr uint32_t kLogVerboseMask = 0x8000;

extern std::atomic<uint32_t> g_private_flag;

inline uint32_t PrivateFlag() { return g_private_flag.load(std::memory_order_relaxed); }
inline bool FlagSet(uint32_t bits) { return (PrivateFlag() & bits) != 0; }

// Formats one line and writes it when a log file is open.  Callers test
// their class first (the macros below do).  Messages are cut at 1023 bytes.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWriteLine(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

bool LogFileOpen();

// Load-time discovery of a log file beside the library file at `own_path`
// (the real path of the library).  Returns true when one was opened.
bool OpenLogBeside(const std::string& own_path);

// The name tried for `ending` beside `own_path`: the text after the last
// "." replaced, or "." + ending appended when there is none.
std::string LogPathFor(const std::string& own_path, const char* ending);

}  // namespace zecam

#define ZLOG_CLASS(mask, ...)                                   \
  do {                                                          \
    if (::zecam::FlagSet(mask)) ::zecam::LogPrintf(__VA_ARGS__); \
  } while (0)

// Failures.
#define ZLOG_ERROR(...) ZLOG_CLASS(::zecam::kLogErrorMask, __VA_ARGS__)
// Step entry/exit and other trace lines.
#define ZLOG_DEBUG(...) ZLOG_CLASS(::zecam::kLogDebugMask, __VA_ARGS__)
// Per-frame and per-packet lines.
#define ZLOG_VERBOSE(...) ZLOG_CLASS(::zecam::kLogVerboseMask, __VA_ARGS__)

#endif  // ZECAM_API_LOG_H
