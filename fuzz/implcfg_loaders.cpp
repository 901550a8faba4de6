// Fuzz target: the INI and JSON loaders of the configuration object and the
// typed getters over whatever tree they produce.  The first byte picks the
// loader (even: INI, odd: JSON); the rest is the file content.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "api/implcfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool json = data[0] & 1;
  static const std::string path =
      "/tmp/zecam_fuzz_cfg_" + std::to_string(getpid()) + (json ? ".json" : ".ini");
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);

  zecam::Implcfg cfg("fuzz", ((json ? "json=" : "ini=") + path).c_str());
  for (const char* key : {"Gamma", "a", "a.b", "", "PreviewSize"}) {
    (void)cfg.Get<int32_t>(key, 1, 0, 10);
    (void)cfg.Get<uint32_t>(key, 1, 0, 10);
    (void)cfg.Get<uint16_t>(key, 1, 0, 10);
    (void)cfg.Get<uint8_t>(key, 1, 0, 10);
    (void)cfg.Find<int16_t>(key);
  }
  // The block loader takes the same text as INI.
  cfg.LoadIniText(std::string(reinterpret_cast<const char*>(data + 1), size - 1), "fuzz");
  (void)cfg.GetIntOr("Gamma", 0);
  remove(path.c_str());
  return 0;
}
