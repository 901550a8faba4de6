// The flag word, log file discovery and the log line format.

#include "api/log.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "api/hresult.h"
#include "api/zecam.h"

namespace zecam {

// Holds the process-wide flag word and the single log file, and turns log calls into stamped
// lines. The file is opened either by OpenLogBeside, which looks for an existing file next to the
// library, or by Zecam_log_File with a caller's path. Both take the same mutex and refuse when a
// file is already open, so the file pointer changes only once, from null to a stream. Writers load
// that pointer without the mutex, while the flag word decides which lines are wanted and how they
// are stamped.
std::atomic<uint32_t> g_private_flag{0};

namespace {

std::mutex g_log_open_lock;        // serialises opening; lines need no lock
std::atomic<FILE*> g_log_file{nullptr};

unsigned KernelThreadId() { return static_cast<unsigned>(syscall(SYS_gettid)); }

// Discovery endings in the order they are tried, with the flag bits each sets.
struct LogEnding {
  const char* ending;
  uint32_t bits;
};
// The first ending that exists and opens wins, so debug.log takes precedence over god.log. The
// llog forms add the wall-clock bit: 0x20200 is kFlagWallClock | kFlagLogDebug.
constexpr LogEnding kLogEndings[] = {
    {"debug.log", 0x200},    {"error.log", 0x100},    {"log", 0x8000},
    {"god.log", 0x18000},    {"debug.llog", 0x20200}, {"error.llog", 0x20100},
    {"llog", 0x28000},       {"god.llog", 0x38000},
};

// Opens an existing file for writing, truncated.  A symbolic link is not
// followed, so a planted link cannot make the library truncate another file.
FILE* OpenExistingNoFollow(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "w");
  // A failed fdopen leaves the descriptor with the caller, so it must be closed here or it leaks.
  if (!f) ::close(fd);
  return f;
}

}  // namespace

bool LogFileOpen() { return g_log_file.load(std::memory_order_acquire) != nullptr; }

void LogWriteLine(const char* format, va_list args) {
  FILE* file = g_log_file.load(std::memory_order_acquire);
  if (!file) return;
  char message[1024];
  // Formatting into a local buffer first lets the whole line go out in one fprintf, which locks
  // the stream, so lines of different threads do not mix.
  vsnprintf(message, sizeof message, format, args);  // cuts long messages
  const unsigned tid = KernelThreadId();
  if (FlagSet(kFlagWallClock)) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    fprintf(file, "[%02d%02dT%02d:%02d:%02d.%03d][%u]%s\n", local.tm_mon + 1, local.tm_mday,
            local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000), tid,
            message);
  } else {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Monotonic milliseconds kept in 32 bits, so the stamp wraps after about 49.7 days. For
    // example, 3725042 ms prints as 1:02:05.042.
    const uint32_t ms = static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                              static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
    fprintf(file, "[%u:%02u:%02u.%03u][%u]%s\n", ms / 3600000u, ms / 60000u % 60u,
            ms / 1000u % 60u, ms % 1000u, tid, message);
  }
  fflush(file);
}

void LogPrintf(const char* format, ...) {
  if (!LogFileOpen()) return;
  va_list args;
  va_start(args, format);
  LogWriteLine(format, args);
  va_end(args);
}

std::string LogPathFor(const std::string& own_path, const char* ending) {
  // Keeps the dot itself: "/opt/libcam.so" with "debug.log" gives "/opt/libcam.debug.log".
  const auto dot = own_path.rfind('.');
  if (dot == std::string::npos) return own_path + "." + ending;
  return own_path.substr(0, dot + 1) + ending;
}

bool OpenLogBeside(const std::string& own_path) {
  std::lock_guard<std::mutex> guard(g_log_open_lock);
  if (LogFileOpen()) return false;
  for (const LogEnding& e : kLogEndings) {
    const std::string path = LogPathFor(own_path, e.ending);
    if (::access(path.c_str(), F_OK) != 0) continue;
    FILE* f = OpenExistingNoFollow(path);
    if (!f) continue;
    uint32_t word = g_private_flag.load(std::memory_order_relaxed);
    // Replaces the level bits but keeps the others: 0x4100 with debug.log becomes 0x4200.
    g_private_flag.store((word & ~kLogLevelBits) | e.bits, std::memory_order_relaxed);
    // Stored after the flags and with release, so a thread that sees the file also sees an
    // initialised stream and the new flag word.
    g_log_file.store(f, std::memory_order_release);
    return true;
  }
  return false;
}

}  // namespace zecam

using namespace zecam;

uint32_t DllgetPrivateFlag(void) { return PrivateFlag(); }

HRESULT DllputPrivateFlag(uint32_t set, uint32_t clear) {
  uint32_t word = g_private_flag.load(std::memory_order_relaxed);
  // A failed exchange reloads word, so changes by other threads are not lost. Set is applied after
  // clear and wins where they overlap: 0x300 with set 0x100 and clear 0x300 gives 0x100.
  while (!g_private_flag.compare_exchange_weak(word, set | (word & ~clear),
                                               std::memory_order_relaxed)) {
  }
  return S_OK;
}

HRESULT Zecam_log_Level(int level) {
  // One bit per level is enough, because the class masks also accept the bits of the more detailed
  // levels.
  static constexpr uint32_t kLevelBits[] = {0, kFlagLogError, kFlagLogDebug, kFlagLogVerbose};
  if (level < 0 || level > 3) return E_INVALIDARG;
  const uint32_t wanted = kLevelBits[level];
  uint32_t word = g_private_flag.load(std::memory_order_relaxed);
  while (!g_private_flag.compare_exchange_weak(word, (word & ~kLogLevelBits) | wanted,
                                               std::memory_order_relaxed)) {
  }
  // After the exchange word still holds the previous value, so S_FALSE means the level was already
  // in force.
  return (word & kLogLevelBits) == wanted ? S_FALSE : S_OK;
}

HRESULT Zecam_log_File(const char* path) {
  std::lock_guard<std::mutex> guard(g_log_open_lock);
  if (LogFileOpen()) return E_UNEXPECTED;
  if (!path) return E_INVALIDARG;
  // Unlike the discovery at load, this creates a missing file.
  FILE* f = fopen(path, "wt");
  if (!f) {
    switch (errno) {
      case ENOENT:
      case EEXIST:
      case EINVAL:
        return E_INVALIDARG;
      case EACCES:
        return E_ACCESSDENIED;
      default:
        return E_FAIL;
    }
  }
  // Only the stamp style changes here; the log level stays as it was.
  g_private_flag.fetch_or(kFlagWallClock, std::memory_order_relaxed);
  g_log_file.store(f, std::memory_order_release);
  return S_OK;
}
