// Open parameters, the settings tree and its typed access.

#include "api/implcfg.h"

#include <algorithm>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "api/cfbz_block.h"
#include "api/eeprom_area.h"
#include "api/log.h"
#include "api/regular_file.h"

namespace zecam {

namespace pt = boost::property_tree;

// Turns the open parameters into flags and a settings source, and keeps the settings in a property
// tree loaded from and written back to that source. Construction parses the string and then reads
// an INI or JSON file at once; for a camera block it makes an empty tree, which LoadEepromBlock
// fills later. Getters and putters exchange text with the tree under mutex_ and convert numbers
// outside it. Write-backs also render the text under mutex_ but do their I/O after releasing it.
// What loading found is remembered in source_broken_, block_kept_ and block_text_, which decide
// how a later write treats the old content.
struct Implcfg::Tree {
  pt::ptree root;
};

namespace {

// Stored values are decimal text.  The whole text, apart from white space
// around it, must be one number that fits T; a sign on an unsigned type, a
// fraction or trailing letters make the value unparsable.  8-bit values are
// numbers too, never characters.
template <typename T>
struct DecimalTranslator {
  using internal_type = std::string;
  using external_type = T;

  boost::optional<T> get_value(const std::string& text) const {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
    // std::from_chars accepts no plus sign, so one is stepped over here.
    if (begin < end && *begin == '+') ++begin;
    if (begin == end || !(std::isdigit(static_cast<unsigned char>(*begin)) || *begin == '-'))
      return boost::none;
    T value{};
    const auto [ptr, ec] = std::from_chars(begin, end, value, 10);
    // "12a" and "4.5" stop before the end, and "300" for an 8-bit type is out of range; each gives
    // no value rather than a partial one.
    if (ec != std::errc() || ptr != end) return boost::none;
    return value;
  }

  boost::optional<std::string> put_value(T value) const {
    return std::to_string(
        static_cast<std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>(value));
  }
};

// Leading decimal number of a text, as the C library's conversion reads it:
// white space and a sign allowed, stops at the first other character, 0
// without digits; limited to the 32-bit range.
int32_t LeadingInt(const std::string& text) {
  // "12ms" gives 12, "abc" gives 0 and "99999999999" gives 2147483647.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool EndsWithJson(const std::string& name) {
  // Only the text after the last dot counts, so "a.JSON" matches and "a.json.bak" does not.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".json";
}

// Settings files are small text files; anything larger is refused unread.
constexpr size_t kMaxSettingsFileBytes = size_t{1} << 20;
// JSON nested deeper than this is refused before it is parsed: the parser
// and the tree recurse once per level.
constexpr size_t kMaxJsonDepth = 64;

// Whether objects and arrays of JSON text nest deeper than `limit`;
// brackets inside strings do not count.
bool JsonDeeperThan(const std::string& text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      // The depth is unsigned, so a stray closing bracket must not lower it below zero; rejecting
      // such text is left to the parser.
      --depth;
    }
  }
  return false;
}

// Parses settings text of kind 'i' (INI, also the camera block's text) or
// 'j' (JSON) into `root`, within the limits of a settings file: an empty
// answer, or the reason it was refused or did not parse (`root` is then
// empty).
std::string ParseSettings(const std::string& text, char kind, pt::ptree* root) {
  if (text.size() > kMaxSettingsFileBytes)
    return "larger than " + std::to_string(kMaxSettingsFileBytes) + " bytes";
  if (kind == 'j' && JsonDeeperThan(text, kMaxJsonDepth))
    return "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  try {
    std::istringstream in(text);
    if (kind == 'j')
      pt::read_json(in, *root);
    else
      pt::read_ini(in, *root);
  } catch (const std::exception& e) {
    // Drops whatever was in the tree, so a caller never goes on with half a file.
    root->clear();
    return e.what();
  }
  return {};
}

// The tree as INI or JSON text; none, with the reason, when it cannot be
// written so.
std::optional<std::string> TextOf(const pt::ptree& root, bool json, std::string* why) {
  // The INI writer throws on trees it cannot express, such as the deeper nesting that a JSON file
  // can bring in, so a failure here is an ordinary result and not a crash.
  try {
    std::ostringstream out;
    if (json)
      pt::write_json(out, root, true);
    else
      pt::write_ini(out, root);
    return out.str();
  } catch (const std::exception& e) {
    *why = e.what();
    return std::nullopt;
  }
}

}  // namespace

Implcfg::Implcfg(const char* name, const char* params) : model_name(name) {
  // Without parameters the flags keep their defaults and there is no tree, so putters do nothing
  // and getters answer their defaults.
  if (params == nullptr || *params == '\0') return;
  Parse(params);
  LoadSource();
}

Implcfg::~Implcfg() = default;

void Implcfg::Parse(const char* params) {
  std::vector<std::string> tokens;
  // Adjacent separators produce empty tokens; these have no value and fall through harmlessly.
  // Splitting yields at least one part, so parts[0] below exists.
  boost::split(tokens, params, boost::is_any_of(";"));
  for (const std::string& token : tokens) {
    std::vector<std::string> parts;
    boost::split(parts, token, boost::is_any_of("="));
    if (parts.size() >= 3) continue;
    const std::string& key = parts[0];
    const bool has_value = parts.size() == 2;

    // Tested before the value check because "eeprom" alone is valid: with an empty path the source
    // address is 0. If several sources are named, the last one sets the kind.
    if (key == "eeprom" || key == "ini" || key == "json") {
      source_kind = key[0];
      if (has_value) source_path = parts[1];
      ZLOG_DEBUG("%s: %c, %s", "parse", source_kind, source_path.c_str());
      continue;
    }
    if (!has_value) continue;
    const std::string& value = parts[1];
    if (key == "wb") {
      if (value == "temptint")
        wb_temptint = 1;
      else if (value == "rgb")
        wb_temptint = 0;
      ZLOG_DEBUG("%s: temptint = %s", "parse", wb_temptint ? "true" : "false");
    } else if (key == "ae") {
      if (value == "false") ae_default = 0;
    } else if (key == "updatefw") {
      // The value itself is not read here or for "god": the key with any value sets the flag.
      update_fw = 1;
    } else if (key == "god") {
      god_mode = 1;
    } else if (key == "zerocopy") {
      zero_copy = LeadingInt(value) != 0 ? 1 : 0;
      ZLOG_DEBUG("%s: zerocopy = %s", "parse", zero_copy ? "true" : "false");
    } else if (key == "cpulatency") {
      cpu_latency = LeadingInt(value);
      ZLOG_DEBUG("%s: cpulatency = %d", "parse", cpu_latency);
    }
  }
}

void Implcfg::LoadSource() {
  // An open for a firmware update gets no tree even when a source is named.
  if (update_fw || source_kind == 0) return;
  ZLOG_DEBUG("%s: %c, %s", "Implcfg", source_kind, source_path.c_str());
  // A file source needs a path, whereas a camera block without one means address 0.
  if (source_kind != 'e' && source_path.empty()) return;

  // The tree exists even when the file is missing or refused, so settings can still be put and the
  // first write-back can create the file.
  auto tree = std::make_unique<Tree>();
  bool broken = false;
  if (source_kind != 'e') {
    const RegularFile file = ReadRegularFile(source_path, kMaxSettingsFileBytes);
    const std::string refusal = file.status == RegularFile::Status::kRead
                                    ? ParseSettings(file.text, source_kind, &tree->root)
                                    : file.error;
    if (!refusal.empty()) {
      ZLOG_ERROR("%s: ex = %s, %c, %s", "Implcfg", refusal.c_str(), source_kind,
                 source_path.c_str());
      // A regular file that is there but was not taken is the user's; a
      // missing one is simply created by the first write-back, and what is
      // not a regular file is never written (see dump).
      broken = file.status != RegularFile::Status::kMissing &&
               file.status != RegularFile::Status::kNotRegular;
    }
  }
  MutexLock lock(mutex_);
  tree_ = std::move(tree);
  source_broken_ = broken;
  has_tree_ = true;
}

std::optional<std::string> Implcfg::FindText(const char* key) const {
  if (!has_tree_) return std::nullopt;
  MutexLock lock(mutex_);
  try {
    // The key is a property-tree path, so a dot in it would name a nested level.
    if (auto text = tree_->root.get_optional<std::string>(key)) return *text;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

template <typename T>
std::optional<T> Implcfg::Find(const char* key) const {
  // FindText returns a copy, so the conversion needs no lock and a put on another thread cannot
  // change the text midway.
  const std::optional<std::string> text = FindText(key);
  if (!text) return std::nullopt;
  if (boost::optional<T> v = DecimalTranslator<T>().get_value(*text)) return *v;
  return std::nullopt;
}

// The template body lives in this source file, so a further value type needs its own line here or
// its callers will not link.
template std::optional<int16_t> Implcfg::Find<int16_t>(const char*) const;
template std::optional<int32_t> Implcfg::Find<int32_t>(const char*) const;
template std::optional<uint8_t> Implcfg::Find<uint8_t>(const char*) const;
template std::optional<uint16_t> Implcfg::Find<uint16_t>(const char*) const;
template std::optional<uint32_t> Implcfg::Find<uint32_t>(const char*) const;

int32_t Implcfg::GetIntOr(const char* key, int32_t def) const {
  return Find<int32_t>(key).value_or(def);
}

void Implcfg::PutText(const char* key, const std::string& text) {
  if (!has_tree_) return;
  MutexLock lock(mutex_);
  try {
    // put replaces the first entry of that key or creates it, along with the levels above it.
    tree_->root.put(key, text);
  } catch (const std::exception& e) {
    ZLOG_ERROR("%s: ex = %s, %s", "put", e.what(), key);
  }
}

void Implcfg::PutInt(const char* key, int32_t value) {
  PutText(key, *DecimalTranslator<int32_t>().put_value(value));
}

void Implcfg::PutU32(const char* key, uint32_t value) {
  PutText(key, *DecimalTranslator<uint32_t>().put_value(value));
}

void Implcfg::PutU16(const char* key, uint16_t value) {
  PutText(key, *DecimalTranslator<uint16_t>().put_value(value));
}

void Implcfg::PutU8(const char* key, uint8_t value) {
  PutText(key, *DecimalTranslator<uint8_t>().put_value(value));
}

std::string Implcfg::HexText(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  // The leading "x" keeps the text from reading as a decimal number, so Find gives none for it.
  // Bytes 0x0A and 0xFF become "x0aff"; null data leaves just "x".
  std::string text = "x";
  if (data != nullptr) {
    text.reserve(1 + 2 * size);
    for (size_t i = 0; i < size; ++i) {
      text += kDigits[data[i] >> 4];
      text += kDigits[data[i] & 0xF];
    }
  }
  return text;
}

void Implcfg::PutHex(const char* key, const uint8_t* data, size_t size) {
  PutText(key, HexText(data, size));
}

void Implcfg::PutPrecise(uint32_t value, uint32_t res_index, int engine16) {
  char key[32];
  // The longest key is 8 letters and 10 digits, which fits the 32 bytes with its terminator.
  snprintf(key, sizeof key, "Precise%s%u", engine16 ? "A" : "B", res_index);
  PutU32(key, value);
}

void Implcfg::PutLevelRange(const uint16_t low[4], const uint16_t high[4]) {
  if (!has_tree_) return;
  const auto pack = [](const uint16_t values[4]) {
    uint32_t word = 0;
    // Channel values 0x10, 0x20, 0x30 and 0x40 pack to 0x40302010. The mask stops a value above
    // 255 from spilling into the next channel's byte.
    for (int c = 0; c < 4; ++c) word |= static_cast<uint32_t>(values[c] & 0xFF) << (8 * c);
    return word;
  };
  PutU32("LevelRangeLow", pack(low));
  PutU32("LevelRangeHigh", pack(high));
}

uint32_t Implcfg::SourceAddress() const {
  // Read as base 10, so text without leading digits gives 0.
  return static_cast<uint32_t>(std::strtoul(source_path.c_str(), nullptr, 10));
}

std::optional<std::string> Implcfg::TreeText(bool json, std::string* why) const {
  return TextOf(tree_->root, json, why);
}

bool Implcfg::PutTextsWithinSource(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  if (!has_tree_) return true;
  // Held from the copy to the swap; otherwise a put from another thread in between would be lost
  // when the copy replaces the tree.
  MutexLock lock(mutex_);
  pt::ptree changed;
  std::string why;
  try {
    changed = tree_->root;
    for (const auto& [key, text] : entries) changed.put(key, text);
  } catch (const std::exception& e) {
    ZLOG_ERROR("%s: ex = %s", "put", e.what());
    return false;
  }
  // Renders the changed copy in the form the write-back would use, so the size checks below
  // measure what would be stored.
  const std::optional<std::string> text = TextOf(changed, source_kind == 'j', &why);
  if (!text) {
    ZLOG_ERROR("%s: ex = %s", "put", why.c_str());
    return false;
  }
  if (source_kind == 'e') {
    const std::optional<std::vector<uint8_t>> block = PackCfbzBlock(*text, &why);
    if (!block) {
      ZLOG_ERROR("%s: the settings would not make a camera block: %s", "put", why.c_str());
      return false;
    }
    if (block->size() > EepromRoom(SourceAddress())) {
      ZLOG_ERROR("%s: a block of %zu bytes would not fit the EEPROM at %s", "put", block->size(),
                 source_path.c_str());
      return false;
    }
  } else if (text->size() > kMaxSettingsFileBytes) {
    ZLOG_ERROR("%s: a settings file of %zu bytes would not be read again", "put", text->size());
    return false;
  }
  // Reached only once every check has passed; the early returns above leave the live tree as it
  // was.
  tree_->root.swap(changed);
  return true;
}

HRESULT Implcfg::WriteTree(const std::string& path, bool json, const char* tag, Replaced replaced) {
  std::string why;
  std::optional<std::string> text;
  {
    // Only the rendering is locked, so settings calls on other threads do not wait for the disk.
    MutexLock lock(mutex_);
    text = TreeText(json, &why);
  }
  if (text) why = ReplaceRegularFile(path, *text, replaced);
  // One string carries the failure of either step, so an empty one means that the text was both
  // rendered and written.
  if (why.empty()) return S_OK;
  ZLOG_ERROR("%s: ex = %s", tag, why.c_str());
  return E_FAIL;
}

HRESULT Implcfg::dump(const EepromWriter& write_eeprom) { return Dump(write_eeprom, false); }

HRESULT Implcfg::DumpAtStop(const EepromWriter& write_eeprom) { return Dump(write_eeprom, true); }

HRESULT Implcfg::Dump(const EepromWriter& write_eeprom, bool at_stop) {
  ZLOG_DEBUG("%s: %c, %s", "dump", source_kind ? source_kind : '0', source_path.c_str());
  if (!has_tree_) return E_INVALIDARG;
  if (source_kind == 'e') return WriteBlock(write_eeprom, at_stop);
  if (source_path.empty() || (source_kind != 'i' && source_kind != 'j')) return E_INVALIDARG;
  // One write-back at a time: the refused source is kept by the first.
  MutexLock writing(write_mutex_);
  bool keep = false;
  {
    MutexLock lock(mutex_);
    keep = source_broken_;
  }
  // A device or FIFO named as the settings file is never written (a write
  // could block for ever or reach a disk): the replacement refuses what is
  // not a regular file at the moment it renames.
  const HRESULT written = WriteTree(source_path, source_kind == 'j', "dump",
                                    keep ? Replaced::kKept : Replaced::kDropped);
  // The E_FAIL of WriteTree becomes E_INVALIDARG, the one failure code this path gives for a file
  // source.
  if (Failed(written)) return E_INVALIDARG;
  if (keep) {
    ZLOG_ERROR("%s: the unreadable %s is kept as %s.broken", "dump", source_path.c_str(),
               source_path.c_str());
    MutexLock lock(mutex_);
    // Cleared only after a successful write. After a failed one the flag stays, so the next
    // attempt still sets the user's file aside; once replaced, the file is the library's own and
    // needs no copy.
    source_broken_ = false;
  }
  return S_OK;
}

HRESULT Implcfg::WriteFile(const char* path) {
  if (!has_tree_) return E_NOTIMPL;
  ZLOG_DEBUG("%s: %s", "dump_to_file", path);
  // The format follows the name given here and not the source kind, so settings from an INI file
  // can be exported as JSON.
  return WriteTree(path, EndsWithJson(path), "dump_to_file", Replaced::kDropped);
}

HRESULT Implcfg::dump_to_eeprom(const EepromWriter& write_eeprom) {
  return WriteBlock(write_eeprom, false);
}

HRESULT Implcfg::WriteBlock(const EepromWriter& write_eeprom, bool at_stop) {
  if (!has_tree_ || !write_eeprom) return E_FAIL;
  std::string text, why;
  {
    MutexLock lock(mutex_);
    std::optional<std::string> ini = TreeText(false, &why);
    if (!ini) {
      ZLOG_ERROR("%s: ex = %s", "dump_to_eeprom", why.c_str());
      return E_FAIL;
    }
    text = std::move(*ini);
    // Both tests apply only at stop; a requested write goes ahead regardless. While block_text_ is
    // empty the second never matches, so a camera whose content is unknown gets the block.
    if (at_stop && block_kept_) {
      ZLOG_ERROR("%s: the block at %s is kept, not replaced at stop", "dump", source_path.c_str());
      return S_FALSE;
    }
    // The EEPROM wears with every write: the stop writes only a change.
    if (at_stop && block_text_ == text) {
      ZLOG_DEBUG("%s: the block is unchanged", "dump");
      return S_FALSE;
    }
  }
  const uint32_t address = SourceAddress();
  const std::optional<std::vector<uint8_t>> block = PackCfbzBlock(text, &why);
  if (!block) {
    ZLOG_ERROR("%s: %s", "dump_to_eeprom", why.c_str());
    return E_FAIL;
  }
  const auto size = static_cast<uint32_t>(block->size());
  // Checked before anything is sent, so a block that is too large leaves the camera's old one
  // whole.
  if (size > EepromRoom(address)) {
    ZLOG_ERROR("%s: a block of %u bytes does not fit the EEPROM at %u", "dump_to_eeprom", size,
               address);
    return E_FAIL;
  }
  // mutex_ is not held during the transfer, so other threads can go on reading and putting
  // settings.
  const HRESULT written = write_eeprom(address, block->data(), size);
  MutexLock lock(mutex_);
  // Success is the exact byte count, not S_OK, so a short write is a failure too.
  if (written != static_cast<HRESULT>(size)) {
    ZLOG_ERROR("%s: 0x%08x, %u bytes at %u", "dump_to_eeprom", static_cast<unsigned>(written), size,
               address);
    // What the camera holds now is not known.
    block_text_.reset();
    return Failed(written) ? written : E_FAIL;
  }
  // Records the text that was sent, not the tree as it is now. A setting changed during the
  // transfer therefore differs from it and is written at the next stop.
  block_text_ = std::move(text);
  block_kept_ = false;
  return S_OK;
}

bool Implcfg::LoadEepromBlock(const EepromReader& read_eeprom) {
  if (!has_tree_ || source_kind != 'e' || !read_eeprom) return false;
  const uint32_t address = SourceAddress();
  // Logs why the block is not taken; `keep` when it may hold settings that
  // could not be read.
  const auto refuse = [&](const std::string& why, bool keep) {
    ZLOG_ERROR("%s: %s, %c, %s", "init", why.c_str(), source_kind, source_path.c_str());
    MutexLock lock(mutex_);
    block_kept_ = keep;
    return false;
  };
  const uint32_t room = EepromRoom(address);
  // Also makes the later subtraction of the header size from the room safe from wrapping.
  if (room < kCfbzHeaderBytes)
    return refuse("no room for a block at " + std::to_string(address), false);
  uint8_t head[kCfbzHeaderBytes];
  HRESULT got = read_eeprom(address, head, kCfbzHeaderBytes);
  // A failed read may hide good settings, so the block is kept at stop. A header that was read but
  // not accepted is not kept, and the stop may write over it.
  if (got != static_cast<HRESULT>(kCfbzHeaderBytes))
    return refuse("header not read (" + std::to_string(got) + ")", true);
  std::string why;
  const std::optional<CfbzHeader> header = ReadCfbzHeader(head, &why);
  if (!header) return refuse(why, false);
  // The length comes from the camera, so it is held against the room left before a buffer of that
  // size is allocated.
  if (header->packed_length > room - kCfbzHeaderBytes)
    return refuse(
        "L = " + std::to_string(header->packed_length) + " runs past the end of the EEPROM", false);
  std::vector<uint8_t> data(header->packed_length, 0);
  got = read_eeprom(address + kCfbzHeaderBytes, data.data(), header->packed_length);
  if (got != static_cast<HRESULT>(header->packed_length))
    return refuse("data not read (" + std::to_string(got) + ")", true);
  const std::optional<std::string> text = UnpackCfbzText(*header, data.data(), &why);
  if (!text) return refuse(why, false);
  // Called before the lock below is taken, because LoadIniText locks mutex_ itself.
  const bool parsed = LoadIniText(*text, "init");
  MutexLock lock(mutex_);
  block_kept_ = !parsed;
  // The stop compares this text with the tree's own rendering, character by character, so equal
  // settings laid out differently count as a change.
  if (parsed) block_text_ = *text;
  return parsed;
}

bool Implcfg::LoadIniText(const std::string& text, const char* tag) {
  if (!has_tree_) return false;
  // Parsing fills a separate tree without the lock, so other threads see the old settings or the
  // new, not a mix.
  pt::ptree parsed;
  const std::string error = ParseSettings(text, 'i', &parsed);
  if (!error.empty())
    ZLOG_ERROR("%s: ex = %s, %c, %s", tag, error.c_str(), source_kind, source_path.c_str());
  MutexLock lock(mutex_);
  // After a syntax error the parsed tree is empty, so this same swap is what empties the settings.
  tree_->root.swap(parsed);
  return error.empty();
}

}  // namespace zecam
