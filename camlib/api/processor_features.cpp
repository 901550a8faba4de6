// The processor's name from the kernel's description of it.

#include "api/processor_features.h"

#include <cstring>

namespace zecam {

std::string CpuModelName(FILE* cpuinfo) {
  char line[256];
  while (fgets(line, sizeof line, cpuinfo)) {
    if (strncmp(line, "model name", 10) != 0) continue;
    const char* colon = strchr(line, ':');
    if (!colon) return {};
    const char* start = colon + 1;
    while (*start == ' ' || *start == '\t') ++start;
    const size_t length = strcspn(start, ":\n");
    return std::string(start, length);
  }
  return {};
}

}  // namespace zecam
