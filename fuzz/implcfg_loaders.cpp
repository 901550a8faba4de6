// Fuzz target: the INI and JSON loaders of the configuration object and the
// typed getters over whatever tree they produce.  Bit 0 of the first byte
// picks the loader (0 INI, 1 JSON).  Without bit 1 the rest is the file's
// content; with it the rest is the path that the open parameters name, so an
// input can name whatever a caller may (a device, a folder, a link), and the
// path "FIFO" names a FIFO without a writer that the harness makes.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/implcfg.h"

namespace {

const std::string& TempBase() {
  static const std::string base = "/tmp/zecam_fuzz_cfg_" + std::to_string(getpid());
  return base;
}

// A FIFO nobody writes to, made once and removed at exit.
char g_fifo[64];

const char* Fifo() {
  if (g_fifo[0] == '\0') {
    snprintf(g_fifo, sizeof g_fifo, "%s.fifo", TempBase().c_str());
    mkfifo(g_fifo, 0600);
    std::atexit([] { unlink(g_fifo); });
  }
  return g_fifo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool json = data[0] & 1;
  const bool names_path = data[0] & 2;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string path;
  if (names_path) {
    path = rest == "FIFO" ? Fifo() : rest;
  } else {
    path = TempBase() + (json ? ".json" : ".ini");
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    fwrite(rest.data(), 1, rest.size(), f);
    fclose(f);
  }

  zecam::Implcfg cfg("fuzz", ((json ? "json=" : "ini=") + path).c_str());
  for (const char* key : {"Gamma", "a", "a.b", "", "PreviewSize"}) {
    (void)cfg.Get<int32_t>(key, 1, 0, 10);
    (void)cfg.Get<uint32_t>(key, 1, 0, 10);
    (void)cfg.Get<uint16_t>(key, 1, 0, 10);
    (void)cfg.Get<uint8_t>(key, 1, 0, 10);
    (void)cfg.Find<int16_t>(key);
  }
  // The block loader takes the same text as INI.
  cfg.LoadIniText(rest, "fuzz");
  (void)cfg.GetIntOr("Gamma", 0);
  if (!names_path) remove(path.c_str());
  return 0;
}
