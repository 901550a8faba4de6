// The devices file of the emulated network cameras: a JSON array of flat
// objects, one per camera (flat_json.h).
//
//   [{"id": "net-1", "name": "Bench camera", "flags": 2112, "fps": 25,
//     "appear_ms": 500, "resolutions": [[641, 480], [320, 240]],
//     "17.min": 0, "17.max": 1, "36.off": true}]
//
// Parameter entries start from DefaultTable(); "<id>.min", "<id>.max" and
// "<id>.def" give an entry (which makes it available), "<id>.off": true
// takes it away.  An unknown key or a value out of range is an error naming
// the camera and the key.
#include <cstdlib>
#include <set>
#include <string>

#include "flat_json.h"
#include "zenamsim.h"

namespace zenam::sim {
namespace {

using zecam::flatjson::Member;
using zecam::flatjson::Object;

constexpr double kIntMin = -2147483648.0;
constexpr double kIntMax = 2147483647.0;

// "<id>.<field>" of a parameter id below 64: the id and the field.
bool ParameterKey(const std::string& key, int* id, std::string* field) {
  const size_t dot = key.find('.');
  if (dot == std::string::npos || dot == 0 || dot > 2) return false;
  for (size_t i = 0; i < dot; ++i)
    if (key[i] < '0' || key[i] > '9') return false;
  *id = std::atoi(key.substr(0, dot).c_str());
  *field = key.substr(dot + 1);
  return *id < VEXONAM_PARA_MAX &&
         (*field == "min" || *field == "max" || *field == "def" || *field == "off");
}

bool ToConfig(const Object& object, size_t index, std::set<std::string>* ids, CameraConfig* config,
              std::string* error) {
  const Member m(object, "camera", index, error);
  std::vector<std::string> keys = {"id", "name", "flags", "fps", "appear_ms", "resolutions"};
  for (const auto& member : object) {
    int id = 0;
    std::string field;
    if (ParameterKey(member.first, &id, &field)) keys.push_back(member.first);
  }
  if (!m.OnlyKeys(keys)) return false;
  if (!m.Has("id")) return m.Fail("id", "given");
  uint32_t flags = config->flag, fps = 0, appear = 0;
  std::vector<std::array<uint32_t, 2>> sizes;
  if (!m.Text("id", &config->id) || !m.Text("name", &config->name) ||
      !m.Integer("flags", 0, 4294967295.0, &flags) || !m.Integer("fps", 1, 1000, &fps) ||
      !m.Integer("appear_ms", 0, 3600000, &appear) || !m.Pixels("resolutions", &sizes))
    return false;
  if (config->id.empty() || config->id.size() > 127) return m.Fail("id", "1 to 127 bytes");
  if (config->name.size() > 127) return m.Fail("name", "at most 127 bytes");
  if (!ids->insert(config->id).second) return m.Fail("id", "different from the other cameras'");
  config->flag = flags;
  if (m.Has("fps")) config->fps = static_cast<int>(fps);
  config->appearMs = static_cast<int>(appear);
  if (m.Has("resolutions")) {
    config->resolutions.clear();
    for (const auto& [w, h] : sizes) {
      if (w == 0 || h == 0 || w > 8192 || h > 8192)
        return m.Fail("resolutions", "a list of sizes from 1 x 1 to 8192 x 8192");
      config->resolutions.emplace_back(static_cast<int>(w), static_cast<int>(h));
    }
    if (config->resolutions.empty()) return m.Fail("resolutions", "not empty");
  }
  for (const auto& member : object) {
    int id = 0;
    std::string field;
    if (!ParameterKey(member.first, &id, &field)) continue;
    VexonamParaRange& entry = config->table[id];
    const char* key = member.first.c_str();
    if (field == "off") {
      bool off = false;
      if (!m.Flag(key, &off)) return false;
      entry.unavailable = off;
      continue;
    }
    int32_t* target = field == "min" ? &entry.min : field == "max" ? &entry.max : &entry.def;
    if (!m.Signed(key, kIntMin, kIntMax, target)) return false;
    entry.unavailable = 0;
  }
  for (int id = 0; id < VEXONAM_PARA_MAX; ++id) {
    const VexonamParaRange& entry = config->table[id];
    if (!entry.unavailable && (entry.min > entry.max || entry.def < entry.min || entry.def > entry.max)) {
      *error = "camera " + std::to_string(index) + ": parameter " + std::to_string(id) +
               " needs min <= def <= max";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseDevices(const std::string& text, std::vector<CameraConfig>* cameras, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  std::vector<Object> objects;
  if (!zecam::flatjson::ParseArray(text, &objects, error)) return false;
  std::vector<CameraConfig> configs(objects.size());
  std::set<std::string> ids;
  for (size_t i = 0; i < objects.size(); ++i)
    if (!ToConfig(objects[i], i, &ids, &configs[i], error)) return false;
  *cameras = std::move(configs);
  return true;
}

}  // namespace zenam::sim
