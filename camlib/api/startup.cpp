// Load-time start-up and unload of the library.

#include "api/startup.h"

#include <dlfcn.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/gige_enable.h"
#include "api/hotplug.h"
#include "api/log.h"
#include "api/model_table.h"
#include "api/processor_features.h"
#include "pipeline/color_tables.h"

namespace zecam {

// Gathers facts about the machine once, while the loader brings the library in, into one shared
// record that Startup() hands out read-only. The load hook fills the colour tables, runs
// LibraryStartup and registers the models last. Within LibraryStartup the log is opened first and
// the banner written last, because the banner prints the flags and facts set in between. The
// parsers at the end keep no state, so they can be called at any time.
const char kLibraryVersion[] = "53.22149.20230223";

namespace {

StartupFacts g_facts;

// Passes dladdr the address of an object in this library, so the answer is the file holding this
// code, not the host program. An empty result makes LibraryStartup skip opening a log.
std::string OwnLibraryPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&g_facts), &info) || !info.dli_fname) return {};
  char real[PATH_MAX];
  if (!realpath(info.dli_fname, real)) return {};
  return real;
}

// The size of the highest data or unified cache level of processor 0, from
// the kernel's description, else from the C library.
size_t LastLevelCacheBytes() {
  int best_level = 0;
  size_t best = 0;
  for (int index = 0; index < 16; ++index) {
    const std::string dir =
        "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
    char level[16] = {}, type[32] = {}, size[32] = {};
    const auto read = [&dir](const char* name, char* text, int bytes) {
      FILE* file = fopen((dir + name).c_str(), "r");
      if (!file) return false;
      const bool got = fgets(text, bytes, file) != nullptr;
      fclose(file);
      return got;
    };
    // A missing level file marks the end of the cache list, while an entry lacking only its type
    // or size is skipped.
    if (!read("level", level, sizeof level)) break;
    if (!read("type", type, sizeof type) || !read("size", size, sizeof size)) continue;
    // fgets keeps the newline, so only the 11 letters of the word are compared.
    if (std::strncmp(type, "Instruction", 11) == 0) continue;
    const int l = std::atoi(level);
    const size_t bytes = ParseCacheSize(size);
    if (l > best_level && bytes) {
      best_level = l;
      best = bytes;
    }
  }
  if (best) return best;
  // sysconf may give 0 or -1 when the size is unknown; both become 0.
  const long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
  return l3 > 0 ? static_cast<size_t>(l3) : 0;
}

void ReadCpuFeatures() {
  __builtin_cpu_init();
  g_facts.ssse3 = __builtin_cpu_supports("ssse3");
  g_facts.sse41 = ProcessorHasSse41();
  g_facts.avx2 = ProcessorHasAvx2();
  g_facts.avx512 = ProcessorHasAvx512();
  g_facts.last_level_cache = LastLevelCacheBytes();
}

// Tests the most detailed flag first, so that one is named when several are set.
const char* LevelName() {
  if (FlagSet(kFlagLogVerbose)) return "verbose";
  if (FlagSet(kFlagLogDebug)) return "debug";
  if (FlagSet(kFlagLogError)) return "error";
  return "none";
}

// Without a log file the banner goes nowhere: nothing is read for it then.
void WriteBanner() {
  if (!LogFileOpen()) return;
  LogPrintf("sdk: %s", kLibraryVersion);
  if (FILE* cpuinfo = fopen("/proc/cpuinfo", "r")) {
    const std::string name = CpuModelName(cpuinfo);
    fclose(cpuinfo);
    if (!name.empty()) LogPrintf("cpu: %s", name.c_str());
  }
  LogPrintf("arch: x64, linux %d.%d.%d, zerocopy = %s", g_facts.kernel[0], g_facts.kernel[1],
            g_facts.kernel[2], g_facts.zero_copy ? "support" : "not support");
  LogPrintf("log: %s", LevelName());
  LogPrintf("cpu = %u, simd = %s, ipp = %s", g_facts.cpu_count,
            FlagSet(kFlagSimd) ? "true" : "false", FlagSet(kFlagIpp) ? "true" : "false");
}

void LibraryStartup() {
  const std::string own = OwnLibraryPath();
  if (!own.empty()) OpenLogBeside(own);
  ReadCpuFeatures();
  g_private_flag.fetch_or(kFlagSimd | kFlagIpp, std::memory_order_relaxed);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  g_facts.cpu_count = online > 0 ? static_cast<unsigned>(online) : 1;
  utsname uts{};
  // When the release does not parse in full, zero_copy keeps its default of false.
  if (uname(&uts) == 0 && ParseKernelRelease(uts.release, g_facts.kernel))
    g_facts.zero_copy = KernelSupportsZeroCopy(g_facts.kernel);
  WriteBanner();
}

__attribute__((constructor)) void LibraryInit() {
  InitLumaTables();
  InitYuvTables();
  LibraryStartup();
  RegisterAllModels();
}

__attribute__((destructor)) void LibraryFini() {
  HotPlugStop();
  ZLOG_DEBUG("%s", "gige_fini");
  GigeFini();
}

}  // namespace

const StartupFacts& Startup() { return g_facts; }

bool ParseKernelRelease(const char* release, int version[3]) {
  version[0] = version[1] = version[2] = 0;
  // "5.15.0-91" gives 5, 15, 0 and true; "5.15" converts only two numbers, so it gives false.
  return sscanf(release, "%d.%d.%d", &version[0], &version[1], &version[2]) == 3;
}

bool KernelSupportsZeroCopy(const int version[3]) {
  // The patch number is ignored: 4.5.9 fails, 4.6.0 and 5.0.0 pass.
  return version[0] > 4 || (version[0] == 4 && version[1] > 5);
}

size_t ParseCacheSize(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || value == 0) return 0;
  unsigned shift = 0;
  switch (*end) {
    case 'K':
      shift = 10;
      break;
    case 'M':
      shift = 20;
      break;
    case 'G':
      shift = 30;
      break;
    default:
      break;
  }
  if (shift) ++end;
  // Accepts the newline fgets leaves: "32768K\n" becomes 32768 << 10 = 33554432, while "32KB"
  // gives 0.
  if (*end != '\0' && *end != '\n') return 0;
  // Checked before shifting, since the shift would silently drop high bits.
  if (value > (SIZE_MAX >> shift)) return 0;
  return static_cast<size_t>(value) << shift;
}

}  // namespace zecam
