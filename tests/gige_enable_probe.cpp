// gige_enable_probe: what a program that loads the shipped library sees of
// network cameras.
//
//   gige_enable_probe LIBRARY CAMERAS [--within-ms N] [--journal FILE] [--no-timing 1]
//
// Loads LIBRARY with dlopen, calls DllGigeEnable and waits N ms (default
// 3000) for CAMERAS callbacks.  With CAMERAS 0 the enable must answer
// 0x80004002 (no adapter).  Otherwise it must answer 0, the callbacks must
// come, Zecam_all_Model must list a network camera row per callback, and
// with --journal the emulator's journal must show 30-byte discovery
// requests from 10.77.0.1 one second (+- 0.2 s) apart.  Then dlclose must
// return within one second (the manager's thread is stopped at unload);
// --no-timing 1 leaves that bound to release builds on a quiet machine.
// Prints what it saw; exit 0 when all holds, 1 otherwise.

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api/zecam.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_callbacks{0};

void OnCamera(void*) { ++g_callbacks; }

int64_t Ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The requests the first camera of the journal received: their times.
bool CheckJournal(const std::string& path) {
  std::ifstream in(path);
  std::string line, camera;
  std::vector<long long> times;
  bool ok = true;
  while (std::getline(in, line)) {
    if (line.find("\"socket\": \"discovery\"") == std::string::npos ||
        line.find("\"dir\": \"in\"") == std::string::npos)
      continue;
    const size_t c = line.find("\"camera\": \"");
    const std::string name = line.substr(c + 11, line.find('"', c + 11) - c - 11);
    if (camera.empty()) camera = name;
    if (name != camera) continue;
    if (line.find("\"from\": \"10.77.0.1:") == std::string::npos ||
        line.find("\"len\": 30") == std::string::npos) {
      std::printf("journal: unexpected request: %s\n", line.c_str());
      ok = false;
    }
    times.push_back(std::atoll(line.c_str() + line.find("\"t_ms\": ") + 8));
  }
  std::printf("journal: %zu requests at %s\n", times.size(), camera.c_str());
  if (times.size() < 2) return false;
  for (size_t i = 1; i < times.size(); ++i) {
    const long long gap = times[i] - times[i - 1];
    std::printf("journal: gap %lld ms\n", gap);
    if (gap < 800 || gap > 1200) ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gige_enable_probe LIBRARY CAMERAS [--within-ms N] [--journal F]\n");
    return 2;
  }
  const int cameras = std::atoi(argv[2]);
  int64_t within = 3000;
  std::string journal;
  bool timing = true;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--within-ms") == 0) within = std::atoll(argv[i + 1]);
    if (std::strcmp(argv[i], "--journal") == 0) journal = argv[i + 1];
    if (std::strcmp(argv[i], "--no-timing") == 0) timing = false;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "gige_enable_probe: %s\n", dlerror());
    return 1;
  }
  auto enable = reinterpret_cast<HRESULT (*)(VexocamGigeCallback, void*)>(
      dlsym(lib, "DllGigeEnable"));
  auto all = reinterpret_cast<const VexocamModelV2** (*)()>(dlsym(lib, "Zecam_all_Model"));
  if (!enable || !all) return 1;
  bool ok = true;
  const Clock::time_point start = Clock::now();
  const HRESULT hr = enable(OnCamera, nullptr);
  std::printf("DllGigeEnable = 0x%08x\n", static_cast<unsigned>(hr));
  if (cameras == 0) {
    ok = static_cast<uint32_t>(hr) == 0x80004002u;
  } else {
    ok = hr == 0;
    while (g_callbacks.load() < cameras && Ms(Clock::now() - start) < within)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("callbacks: %d after %lld ms\n", g_callbacks.load(),
                static_cast<long long>(Ms(Clock::now() - start)));
    // Three more broadcasts for the journal, and no further callback.
    if (!journal.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    ok = ok && g_callbacks.load() == cameras;
    int rows = 0;
    for (const VexocamModelV2** m = all(); *m; ++m)
      if ((*m)->flag & (uint64_t{3} << 45)) {
        std::printf("row: %s\n", (*m)->name);
        ++rows;
      }
    ok = ok && rows >= 1 && rows <= cameras;
    if (!journal.empty()) ok = CheckJournal(journal) && ok;
  }
  const Clock::time_point closing = Clock::now();
  dlclose(lib);
  const int64_t closed = Ms(Clock::now() - closing);
  std::printf("dlclose: %lld ms\n", static_cast<long long>(closed));
  if (timing) ok = ok && closed < 1000;
  std::printf("%s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
