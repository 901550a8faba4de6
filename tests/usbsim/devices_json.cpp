// The devices file: a JSON array of flat objects, one per device
// (flat_json.h).  An unknown key or a value out of range is an error naming
// the device and the key, so a typo in a test's topology fails loudly
// instead of plugging in a different bus.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <variant>

#include "flat_json.h"
#include "model_specs.h"
#include "usbsim.h"

namespace zecam::usbsim {
namespace {

using flatjson::Member;
using flatjson::Object;

// Reads the image file of a device's memory area (`what`), at most `limit`
// bytes.
bool ReadImage(const std::string& path, const char* what, size_t limit, const char* limit_text,
               std::vector<uint8_t>* out, std::string* error) {
  // Only regular files: a device node or a pipe could block or never end.
  std::error_code ec;
  std::ifstream file;
  // With an error code passed in, a failing check counts as "not a regular file", so a missing
  // path and a directory both end in the same "cannot read" message.
  if (std::filesystem::is_regular_file(path, ec)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    *error = std::string("cannot read the ") + what + " image " + path;
    return false;
  }
  // One byte more than the limit is requested, so an oversized file shows without being read
  // whole. For the EEPROM's 65536 the buffer is 65537: a file of exactly 65536 bytes passes, and
  // one more byte fails.
  out->resize(limit + 1);
  file.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(out->size()));
  // A shorter file keeps its own length; nothing is padded here.
  out->resize(static_cast<size_t>(file.gcount()));
  if (out->size() > limit) {
    *error = std::string("the ") + what + " image " + path + " is larger than " + limit_text;
    return false;
  }
  return true;
}

// Checks run from cheap to costly: key names, required keys, single values, rules between keys,
// and only then the image files. After a failure *config may be half filled, so the caller must
// discard it.
bool ToConfig(const Object& object, size_t index, DeviceConfig* config, std::string* error) {
  // Each key read below must also be listed here, or the loop rejects it as unknown before it is
  // looked at.
  static const char* const kKeys[] = {"model",  "vid",    "pid",    "bus",     "address",
                                      "usb2",   "bcdDevice", "fpga", "serial", "eeprom",
                                      "fps",    "light",  "defects", "hot",    "scene",
                                      "step",   "planes"};
  for (const auto& [key, value] : object) {
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
      *error = "device " + std::to_string(index) + ": unknown key \"" + key + "\"";
      return false;
    }
  }
  const Member m(object, "device", index, error);
  // When both are missing, the message names "bus".
  if (!m.Has("bus") || !m.Has("address")) return m.Fail(m.Has("bus") ? "address" : "bus", "given");
  uint32_t bus = 0, address = 0, vid = 0, pid = 0, bcd = 256, fpga = 0;
  double fps = 0, light = 0;
  std::string eeprom_path, defects_path;
  if (!m.Text("model", &config->model) || !m.Integer("bus", 0, 255, &bus) ||
      !m.Integer("address", 0, 255, &address) || !m.Integer("vid", 0, 0xFFFF, &vid) ||
      !m.Integer("pid", 0, 0xFFFF, &pid) || !m.Flag("usb2", &config->usb2) ||
      !m.Integer("bcdDevice", 0, 0xFFFF, &bcd) || !m.Integer("fpga", 0, 0xFFFF, &fpga) ||
      !m.Text("serial", &config->serial) || !m.Text("eeprom", &eeprom_path) ||
      !m.Number("fps", &fps) || !m.Number("light", &light) ||
      !m.Text("defects", &defects_path) || !m.Pixels("hot", &config->hot) ||
      !m.Text("scene", &config->scene))
    return false;
  // An empty scene passes. The two checks after it rely on the scene having been read already:
  // "step" needs "slide", "planes" needs "focus".
  if (!config->scene.empty() && config->scene != "slide" && config->scene != "focus")
    return m.Fail("scene", "\"slide\" or \"focus\"");
  if (m.Has("step") && config->scene != "slide") return m.Fail("step", "given with the slide scene");
  if (m.Has("planes") && config->scene != "focus")
    return m.Fail("planes", "given with the focus scene");
  uint32_t step = 0, planes = 0;
  if (!m.Integer("step", 2, 4096, &step) || !m.Integer("planes", 2, 64, &planes)) return false;
  // The range alone lets odd values through: 3 lies within 2 to 4096 and is refused here.
  if (m.Has("step") && step % 2 != 0) return m.Fail("step", "even (the colour filter's phase)");
  if (m.Has("step")) config->step = step;
  if (m.Has("planes")) config->planes = planes;
  // The presence of the key decides, not its text: an empty "model" still counts as a camera and
  // must pass the model lookup.
  const bool foreign = !m.Has("model");
  if (foreign && (!m.Has("vid") || !m.Has("pid")))
    return m.Fail("model", "given (or \"vid\" and \"pid\" for a foreign device)");
  if (!foreign && (m.Has("vid") || m.Has("pid")))
    return m.Fail("vid", "left out for a camera (its model gives the ids)");
  if (!foreign && !FindModelSpec(config->model))
    return m.Fail("model", "one of QM01 ... QM21 or FILTERWHEEL");
  // The ranges asked for above (255 and 0xFFFF) fit the narrower fields, so these casts lose
  // nothing.
  config->bus = static_cast<uint8_t>(bus);
  config->address = static_cast<uint8_t>(address);
  config->vid = static_cast<uint16_t>(vid);
  config->pid = static_cast<uint16_t>(pid);
  config->bcd_device = static_cast<uint16_t>(bcd);
  // Copied only when the key was given, so that the zero start values above do not replace the
  // defaults of DeviceConfig.
  if (m.Has("fpga")) config->fpga = static_cast<uint16_t>(fpga);
  if (m.Has("fps")) config->fps = fps;
  if (m.Has("light")) config->light = light;
  // ReadImage does not know which device it works for, so its message gets the device prefix here.
  // A failed EEPROM image ends the test before the defect file is opened.
  if ((!eeprom_path.empty() &&
       !ReadImage(eeprom_path, "EEPROM", 65536, "64 KiB", &config->eeprom, error)) ||
      (!defects_path.empty() && !ReadImage(defects_path, "defect area", kDefectAreaBytes,
                                           "128 KiB and 32 bytes", &config->defect, error))) {
    *error = "device " + std::to_string(index) + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace

// All or nothing: *out is replaced only after each object has been accepted, and keeps its old
// contents on failure. `error` may be null.
bool ParseDevicesJson(const std::string& text, std::vector<DeviceConfig>* out, std::string* error) {
  // The code below writes through `error` without checking it, so a null pointer is redirected to
  // a local string.
  std::string scratch;
  if (!error) error = &scratch;
  std::vector<Object> objects;
  if (!flatjson::ParseArray(text, &objects, error)) return false;
  std::vector<DeviceConfig> configs(objects.size());
  for (size_t i = 0; i < objects.size(); ++i)
    if (!ToConfig(objects[i], i, &configs[i], error)) return false;
  *out = std::move(configs);
  return true;
}

}  // namespace zecam::usbsim
