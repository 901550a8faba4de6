// The cameras file: a JSON array of camera objects.
//
// Every key is checked: an unknown key, a value of the wrong type or out of
// range is an error naming the camera and the key, so a typo in a test's
// set-up fails loudly instead of serving a different camera.

#include <arpa/inet.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "gigesim.h"

namespace zecam::gigesim {
namespace {

namespace pt = boost::property_tree;

// Thrown by the helpers below and caught in ParseCamerasJson, which puts the camera's name in
// front: "cam1: faults.loss: not a fraction from 0 to 1".
struct Failure {
  std::string key, reason;
};

// The property tree stores array elements as children with empty keys, so one named child means an
// object. An empty array has neither children nor data and so looks like an empty text; both pass
// as an empty list.
bool IsList(const pt::ptree& node) {
  for (const auto& child : node)
    if (!child.first.empty()) return false;
  return !node.empty() || node.data().empty();
}

int64_t Integer(const pt::ptree& node, const std::string& key, int64_t lo, int64_t hi) {
  if (!node.empty()) throw Failure{key, "not a number"};
  const std::string& text = node.data();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  // The tree keeps scalars as text, so a quoted number is read like a bare one. Base 0 accepts
  // prefixes: "0x10" is 16 and "010" is 8.
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || errno != 0) throw Failure{key, "not an integer"};
  if (v < lo || v > hi)
    throw Failure{key, "out of range " + std::to_string(lo) + " to " + std::to_string(hi)};
  return v;
}

double Fraction(const pt::ptree& node, const std::string& key) {
  if (!node.empty()) throw Failure{key, "not a number"};
  char* end = nullptr;
  const double v = std::strtod(node.data().c_str(), &end);
  // The range test is written as a negation so that NaN, which fails both comparisons, is refused
  // as well.
  if (node.data().empty() || *end != '\0' || !(v >= 0 && v <= 1))
    throw Failure{key, "not a fraction from 0 to 1"};
  return v;
}

bool Bool(const pt::ptree& node, const std::string& key) {
  if (node.empty() && node.data() == "true") return true;
  if (node.empty() && node.data() == "false") return false;
  throw Failure{key, "not true or false"};
}

std::string Text(const pt::ptree& node, const std::string& key) {
  if (!node.empty()) throw Failure{key, "not a text"};
  return node.data();
}

template <typename T>
std::vector<T> Integers(const pt::ptree& node, const std::string& key, int64_t lo, int64_t hi) {
  if (!IsList(node)) throw Failure{key, "not a list"};
  std::vector<T> out;
  // The cast to T does not check anything, so the caller's lo and hi must lie within T's range.
  for (const auto& child : node) out.push_back(static_cast<T>(Integer(child.second, key, lo, hi)));
  return out;
}

constexpr int64_t kU32 = std::numeric_limits<uint32_t>::max();

Faults ParseFaults(const pt::ptree& node) {
  // Keys that are absent keep the defaults of Faults. The prefix "faults." goes into each error
  // key, so the message points into the nested object.
  Faults f;
  for (const auto& [key, value] : node) {
    const std::string k = "faults." + key;
    if (key == "seed") f.seed = static_cast<uint32_t>(Integer(value, k, 0, kU32));
    else if (key == "loss") f.loss = Fraction(value, k);
    else if (key == "reorder") f.reorder = Fraction(value, k);
    else if (key == "duplicate") f.duplicate = Fraction(value, k);
    else if (key == "oversize") f.oversize = Fraction(value, k);
    else if (key == "ignore_resend") f.ignore_resend = Bool(value, k);
    else if (key == "drop_commands") {
      for (uint32_t code : Integers<uint32_t>(value, k, 0, kU32)) f.drop_commands.insert(code);
    } else if (key == "wrong_seq") {
      for (uint32_t code : Integers<uint32_t>(value, k, 0, kU32)) f.wrong_seq.insert(code);
    } else if (key == "reply_delay_ms") f.reply_delay_ms = static_cast<uint32_t>(Integer(value, k, 0, 60000));
    else if (key == "silent_after_ms") f.silent_after_ms = static_cast<uint32_t>(Integer(value, k, 0, kU32));
    else if (key == "vanish_after_ms") f.vanish_after_ms = static_cast<uint32_t>(Integer(value, k, 0, kU32));
    else throw Failure{k, "unknown key"};
  }
  return f;
}

CameraConfig ParseCamera(const pt::ptree& node) {
  CameraConfig c;
  bool have_name = false, have_ip = false;
  for (const auto& [key, value] : node) {
    if (key == "name") {
      c.name = Text(value, key);
      // An empty name counts as missing, as the emulator finds its cameras by name.
      have_name = !c.name.empty();
    } else if (key == "ip") {
      c.ip = Text(value, key);
      in_addr addr;
      // PlaceOf also answers kElsewhere for text that is no address, so the syntax is checked
      // first to give the more exact message.
      if (inet_pton(AF_INET, c.ip.c_str(), &addr) != 1) throw Failure{key, "not an IPv4 address"};
      if (PlaceOf(c.ip) == AddressPlace::kElsewhere) throw Failure{key, c.ip + kAddressRule};
      have_ip = true;
    } else if (key == "ctrlport") c.ctrlport = static_cast<uint16_t>(Integer(value, key, 0, 65535));
    else if (key == "dataport") c.dataport = static_cast<uint16_t>(Integer(value, key, 0, 65535));
    else if (key == "resolutions") {
      if (!IsList(value) || value.empty()) throw Failure{key, "not a list of [width, height]"};
      // A given list replaces the default resolutions instead of extending them.
      c.resolutions.clear();
      for (const auto& item : value) {
        const auto wh = Integers<uint32_t>(item.second, key, 1, 65535);
        if (wh.size() != 2) throw Failure{key, "not a list of [width, height]"};
        c.resolutions.push_back({wh[0], wh[1]});
      }
      if (c.resolutions.size() > 16) throw Failure{key, "more than 16"};
    } else if (key == "mono") {
      // "mono" and "bayer" set the same field with opposite meaning, so when both are present the
      // later one decides.
      c.layout = Bool(value, key) ? scene::SensorLayout::kMono : scene::SensorLayout::kRGGB;
    } else if (key == "bayer") {
      c.layout = Bool(value, key) ? scene::SensorLayout::kRGGB : scene::SensorLayout::kMono;
    } else if (key == "bits") {
      c.bits = static_cast<uint32_t>(Integer(value, key, 8, 12));
      // The range check lets 9, 10 and 11 through, so they are refused here.
      if (c.bits != 8 && c.bits != 12) throw Failure{key, "not 8 or 12"};
    } else if (key == "hdrkind") c.hdrkind = static_cast<uint8_t>(Integer(value, key, 0, 255));
    else if (key == "fps") c.fps = static_cast<uint32_t>(Integer(value, key, 0, 1000));
    else if (key == "rate") c.rate = static_cast<uint32_t>(Integer(value, key, 0, 100000));
    else if (key == "trailer") c.trailer = static_cast<uint32_t>(Integer(value, key, 0, 64));
    else if (key == "faults") c.faults = ParseFaults(value);
    else if (key == "model") c.model = Text(value, key);
    else if (key == "product") c.product = Text(value, key);
    else if (key == "dispname") c.dispname = Text(value, key);
    else if (key == "sn") c.sn = Text(value, key);
    else if (key == "mac") {
      const std::string text = Text(value, key);
      unsigned m[6];
      char tail;
      // The seventh conversion catches trailing text. "00:11:22:33:44:55" converts six items and
      // passes; with ":66" added, the tail character makes it seven and the value is refused.
      if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &m[0], &m[1], &m[2], &m[3], &m[4],
                      &m[5], &tail) != 6)
        throw Failure{key, "not six hexadecimal bytes a:b:c:d:e:f"};
      for (int i = 0; i < 6; ++i) c.mac[i] = static_cast<uint8_t>(m[i]);
    } else if (key == "flag") c.flag = static_cast<uint64_t>(Integer(value, key, 0, std::numeric_limits<int64_t>::max()));
    else if (key == "optflag") c.optflag = static_cast<uint32_t>(Integer(value, key, 0, kU32));
    else if (key == "ioctrol") c.ioctrol = static_cast<uint8_t>(Integer(value, key, 0, 255));
    else if (key == "paras") {
      c.paras.clear();
      for (const auto& [code_text, range] : value) {
        const std::string k = "paras." + code_text;
        pt::ptree code_node;
        // The parameter code is an object key, not a value. Wrapping it in a node lets Integer
        // parse it with the same checks, so a key such as "0x10" works.
        code_node.data() = code_text;
        const auto code = static_cast<uint32_t>(Integer(code_node, k, 0, kU32));
        const auto v = Integers<int32_t>(range, k, std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max());
        if (v.size() != 3) throw Failure{k, "not [min, max, def]"};
        c.paras[code] = {v[0], v[1], v[2]};
      }
    } else if (key == "flash") {
      // The position in this list is the flash area's number, and each value is that area's size
      // in bytes, 16 MiB at most.
      c.flash = Integers<uint32_t>(value, key, 0, 16 << 20);
    } else if (key == "flashblock") c.flashblock = static_cast<uint32_t>(Integer(value, key, 0, kU32));
    else if (key == "eeprom") c.eeprom = static_cast<uint32_t>(Integer(value, key, 0, 1 << 20));
    else throw Failure{key, "unknown key"};
  }
  // Checked after the loop because the keys may come in any order.
  if (!have_name) throw Failure{"name", "missing"};
  if (!have_ip) throw Failure{"ip", "missing"};
  return c;
}

}  // namespace

// On false, `error` is set and `cameras` is not to be used: it may still hold its old content or
// the entries before the bad one.
bool ParseCamerasJson(const std::string& text, std::vector<CameraConfig>* cameras,
                      std::string* error) {
  pt::ptree root;
  try {
    std::istringstream in(text);
    pt::read_json(in, root);
  } catch (const pt::json_parser_error& e) {
    *error = "file: not JSON: " + e.message() + " at line " + std::to_string(e.line());
    return false;
  }
  if (!IsList(root)) {
    *error = "file: not an array of cameras";
    return false;
  }
  cameras->clear();
  size_t index = 0;
  for (const auto& item : root) {
    // The name is read ahead of the real parsing so that an error can say which camera it
    // concerns; an entry without a name appears by its position, as "#0" for the first.
    const std::string name = item.second.get<std::string>("name", "#" + std::to_string(index));
    try {
      // A scalar has no children and would otherwise be reported as a missing name.
      if (item.second.empty()) throw Failure{"camera", "not an object"};
      cameras->push_back(ParseCamera(item.second));
    } catch (const Failure& f) {
      *error = name + ": " + f.key + ": " + f.reason;
      return false;
    } catch (const pt::ptree_error& e) {
      *error = name + ": camera: " + e.what();
      return false;
    }
    // Compares the new camera with the earlier ones only; the bound leaves out the entry just
    // added.
    for (size_t i = 0; i + 1 < cameras->size(); ++i)
      if ((*cameras)[i].name == cameras->back().name) {
        *error = name + ": name: used twice";
        return false;
      }
    ++index;
  }
  return true;
}

bool LoadCamerasFile(const std::string& path, std::vector<CameraConfig>* cameras,
                     std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "file: cannot read " + path;
    return false;
  }
  // Reads the whole file into memory so that files and texts go through the same parser and give
  // the same messages.
  std::ostringstream text;
  text << in.rdbuf();
  return ParseCamerasJson(text.str(), cameras, error);
}

}  // namespace zecam::gigesim
