// Opening a camera from its id string.
//
// An id names a USB camera as enumeration lists it ("vx-<bus>-<address>-
// <vid>-<pid>") or a GigE camera ("~" and the name the GigE manager knows).
// A leading "$" or "@" picks another set of default open parameters, and
// parameters of the caller's own may follow the name after a ";".  The
// model row of the vendor and product id builds the camera through its
// factory, which owns the configuration object made from the parameters.
#ifndef ZECAM_API_OPEN_H
#define ZECAM_API_OPEN_H

#include <string>
#include <string_view>

namespace zecam {

class BaseImpl;

// Default open parameters without a prefix, and with "$" and "@".
constexpr char kOpenDefaults[] = "wb=temptint;ae=true";
constexpr char kOpenDefaultsDollar[] = "wb=rgb;ae=false";
constexpr char kOpenDefaultsAt[] = "wb=rgb;ae=true";

struct OpenRequest {
  std::string name;    // the camera name, prefix and parameters removed
  std::string params;  // the prefix's defaults, then the id's text from its first ";" on
};

// Splits an id into camera name and open parameters.
OpenRequest SplitOpenId(std::string_view id);

// Opens the camera an id names: the camera object, or null for an empty,
// malformed or unknown id, a model the library cannot build, or a camera
// that does not open.
BaseImpl* OpenInternal(const char* id);

// Opens the first enumerated device (a filter wheel included), with the
// defaults of `prefix` ('$', '@', or 0 for none); null when none is there.
BaseImpl* OpenFirst(char prefix);

}  // namespace zecam

#endif  // ZECAM_API_OPEN_H
