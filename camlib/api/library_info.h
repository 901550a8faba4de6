// What the library says about itself without a camera: version, export
// prefix, maker and product names, the default automatic-exposure limits,
// and the calling program's name that the caller may hand in.
#ifndef ZECAM_API_LIBRARY_INFO_H
#define ZECAM_API_LIBRARY_INFO_H

#include <cstdint>
#include <string>

namespace zecam {

constexpr char kCompanyName[] = "Halvorn";
constexpr char kProductName[] = "ZeCam";
// Default limits of automatic exposure.
constexpr uint32_t kDefaultAeMaxTimeUs = 350000;
constexpr uint16_t kDefaultAeMaxGainPercent = 500;

// The name last given with DllAppName; empty when none is kept.
std::string CallerAppName();

}  // namespace zecam

#endif  // ZECAM_API_LIBRARY_INFO_H
