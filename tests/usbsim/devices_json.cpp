// The devices file: a JSON array of flat objects, one per device.
//
// Only what the format needs is accepted: objects of string, number and
// boolean members, and lists of [x, y] number pairs, inside one array.  Anything else, an unknown key or a
// value out of range is an error naming the device and the key, so a typo
// in a test's topology fails loudly instead of plugging in a different bus.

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

#include "model_specs.h"
#include "usbsim.h"

namespace zecam::usbsim {
namespace {

using Points = std::vector<std::array<double, 2>>;
using Value = std::variant<double, std::string, bool, Points>;
using Object = std::map<std::string, Value>;

class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  bool ParseArray(std::vector<Object>* out, std::string* error) {
    Skip();
    if (!Eat('[')) return Fail("expected '[' at the start", error);
    Skip();
    if (Eat(']')) return End(error);
    for (;;) {
      Object object;
      if (!ParseObject(&object, error)) return false;
      out->push_back(std::move(object));
      Skip();
      if (Eat(']')) return End(error);
      if (!Eat(',')) return Fail("expected ',' or ']' after a device", error);
      Skip();
    }
  }

 private:
  bool End(std::string* error) {
    Skip();
    return pos_ == text_.size() || Fail("unexpected text after the array", error);
  }

  bool ParseObject(Object* out, std::string* error) {
    if (!Eat('{')) return Fail("expected '{'", error);
    Skip();
    if (Eat('}')) return true;
    for (;;) {
      std::string key;
      Skip();
      if (!ParseString(&key, error)) return false;
      Skip();
      if (!Eat(':')) return Fail("expected ':'", error);
      Skip();
      Value value;
      if (!ParseValue(&value, error)) return false;
      if (!out->emplace(key, std::move(value)).second)
        return Fail("duplicate key \"" + key + "\"", error);
      Skip();
      if (Eat('}')) return true;
      if (!Eat(',')) return Fail("expected ',' or '}'", error);
    }
  }

  bool ParseNumber(double* out, std::string* error) {
    const char* begin = text_.c_str() + pos_;
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(number)) return Fail("expected a value", error);
    pos_ += static_cast<size_t>(end - begin);
    *out = number;
    return true;
  }

  // [[x, y], ...]
  bool ParsePoints(Points* out, std::string* error) {
    Skip();
    if (Eat(']')) return true;
    for (;;) {
      std::array<double, 2> point{};
      Skip();
      if (!Eat('[')) return Fail("expected '[' of a pair", error);
      Skip();
      if (!ParseNumber(&point[0], error)) return false;
      Skip();
      if (!Eat(',')) return Fail("expected ',' in a pair", error);
      Skip();
      if (!ParseNumber(&point[1], error)) return false;
      Skip();
      if (!Eat(']')) return Fail("expected ']' after a pair", error);
      out->push_back(point);
      Skip();
      if (Eat(']')) return true;
      if (!Eat(',')) return Fail("expected ',' or ']' in a list of pairs", error);
    }
  }

  bool ParseValue(Value* out, std::string* error) {
    if (Eat('[')) {
      Points points;
      if (!ParsePoints(&points, error)) return false;
      *out = std::move(points);
      return true;
    }
    if (pos_ < text_.size() && text_[pos_] == '"') {
      std::string s;
      if (!ParseString(&s, error)) return false;
      *out = std::move(s);
      return true;
    }
    if (text_.compare(pos_, 4, "true") == 0) {
      pos_ += 4;
      *out = true;
      return true;
    }
    if (text_.compare(pos_, 5, "false") == 0) {
      pos_ += 5;
      *out = false;
      return true;
    }
    double number = 0;
    if (!ParseNumber(&number, error)) return false;
    *out = number;
    return true;
  }

  bool ParseString(std::string* out, std::string* error) {
    if (!Eat('"')) return Fail("expected a string", error);
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c == '\\') {
        if (pos_ >= text_.size()) break;
        c = text_[pos_++];
        if (c != '"' && c != '\\' && c != '/') return Fail("unsupported escape", error);
      }
      out->push_back(c);
    }
    return Eat('"') || Fail("unterminated string", error);
  }

  void Skip() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool Eat(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Fail(const std::string& what, std::string* error) {
    if (error) *error = what + " (offset " + std::to_string(pos_) + ")";
    return false;
  }

  const std::string& text_;
  size_t pos_ = 0;
};

// Reads one member into a device; false with `error` set on a bad value.
class Member {
 public:
  Member(const Object& object, size_t device, std::string* error)
      : object_(object), device_(device), error_(error) {}

  bool Has(const char* key) const { return object_.count(key) != 0; }

  bool Integer(const char* key, double low, double high, uint32_t* out) const {
    const auto it = object_.find(key);
    if (it == object_.end()) return true;
    const double* v = std::get_if<double>(&it->second);
    if (!v || *v != std::floor(*v) || *v < low || *v > high)
      return Fail(key, "an integer from " + std::to_string(static_cast<long>(low)) + " to " +
                           std::to_string(static_cast<long>(high)));
    *out = static_cast<uint32_t>(*v);
    return true;
  }

  bool Number(const char* key, double* out) const {
    const auto it = object_.find(key);
    if (it == object_.end()) return true;
    const double* v = std::get_if<double>(&it->second);
    if (!v || *v < 0) return Fail(key, "a number not below 0");
    *out = *v;
    return true;
  }

  bool Text(const char* key, std::string* out) const {
    const auto it = object_.find(key);
    if (it == object_.end()) return true;
    const std::string* v = std::get_if<std::string>(&it->second);
    if (!v) return Fail(key, "a string");
    *out = *v;
    return true;
  }

  bool Flag(const char* key, bool* out) const {
    const auto it = object_.find(key);
    if (it == object_.end()) return true;
    const bool* v = std::get_if<bool>(&it->second);
    if (!v) return Fail(key, "true or false");
    *out = *v;
    return true;
  }

  // Pixel positions: pairs of integers from 0 to 65535.
  bool Pixels(const char* key, std::vector<std::array<uint32_t, 2>>* out) const {
    const auto it = object_.find(key);
    if (it == object_.end()) return true;
    const Points* v = std::get_if<Points>(&it->second);
    if (!v) return Fail(key, "a list of [x, y] pairs");
    for (const auto& [x, y] : *v) {
      if (x != std::floor(x) || y != std::floor(y) || x < 0 || y < 0 || x > 65535 || y > 65535)
        return Fail(key, "a list of [x, y] pairs of integers from 0 to 65535");
      out->push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
    }
    return true;
  }

  bool Fail(const char* key, const std::string& what) const {
    if (error_) *error_ = "device " + std::to_string(device_) + ": \"" + key + "\" must be " + what;
    return false;
  }

 private:
  const Object& object_;
  size_t device_;
  std::string* error_;
};

// Reads the image file of a device's memory area (`what`), at most `limit`
// bytes.
bool ReadImage(const std::string& path, const char* what, size_t limit, const char* limit_text,
               std::vector<uint8_t>* out, std::string* error) {
  // Only regular files: a device node or a pipe could block or never end.
  std::error_code ec;
  std::ifstream file;
  if (std::filesystem::is_regular_file(path, ec)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    *error = std::string("cannot read the ") + what + " image " + path;
    return false;
  }
  out->resize(limit + 1);
  file.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(out->size()));
  out->resize(static_cast<size_t>(file.gcount()));
  if (out->size() > limit) {
    *error = std::string("the ") + what + " image " + path + " is larger than " + limit_text;
    return false;
  }
  return true;
}

bool ToConfig(const Object& object, size_t index, DeviceConfig* config, std::string* error) {
  static const char* const kKeys[] = {"model",  "vid",    "pid",    "bus",     "address",
                                      "usb2",   "bcdDevice", "fpga", "serial", "eeprom",
                                      "fps",    "light",  "defects", "hot"};
  for (const auto& [key, value] : object) {
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
      *error = "device " + std::to_string(index) + ": unknown key \"" + key + "\"";
      return false;
    }
  }
  const Member m(object, index, error);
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
      !m.Text("defects", &defects_path) || !m.Pixels("hot", &config->hot))
    return false;
  const bool foreign = !m.Has("model");
  if (foreign && (!m.Has("vid") || !m.Has("pid")))
    return m.Fail("model", "given (or \"vid\" and \"pid\" for a foreign device)");
  if (!foreign && (m.Has("vid") || m.Has("pid")))
    return m.Fail("vid", "left out for a camera (its model gives the ids)");
  if (!foreign && !FindModelSpec(config->model))
    return m.Fail("model", "one of QM01 ... QM21 or FILTERWHEEL");
  config->bus = static_cast<uint8_t>(bus);
  config->address = static_cast<uint8_t>(address);
  config->vid = static_cast<uint16_t>(vid);
  config->pid = static_cast<uint16_t>(pid);
  config->bcd_device = static_cast<uint16_t>(bcd);
  if (m.Has("fpga")) config->fpga = static_cast<uint16_t>(fpga);
  if (m.Has("fps")) config->fps = fps;
  if (m.Has("light")) config->light = light;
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

bool ParseDevicesJson(const std::string& text, std::vector<DeviceConfig>* out, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  std::vector<Object> objects;
  if (!Parser(text).ParseArray(&objects, error)) return false;
  std::vector<DeviceConfig> configs(objects.size());
  for (size_t i = 0; i < objects.size(); ++i)
    if (!ToConfig(objects[i], i, &configs[i], error)) return false;
  *out = std::move(configs);
  return true;
}

}  // namespace zecam::usbsim
