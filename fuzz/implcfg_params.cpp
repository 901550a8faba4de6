// Fuzz target: the open-parameter string of a camera id.

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/implcfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string params(reinterpret_cast<const char*>(data), size);
  // File sources would make the input touch the file system: keep the
  // parser's path handling but point every source at one missing file.
  for (const char* key : {"ini=", "json="}) {
    for (size_t at = params.find(key); at != std::string::npos; at = params.find(key, at + 1))
      params.insert(at + std::char_traits<char>::length(key), "/nonexistent-zecam/");
  }
  zecam::Implcfg cfg("fuzz", params.c_str());
  cfg.PutU8("k", 1);
  (void)cfg.Get<uint8_t>("k", 0, 0, 255);
  return 0;
}
