// The flat JSON reader: a recursive-descent parser of exactly the subset
// the devices files use.
#include "flat_json.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace zecam::flatjson {
namespace {

// Turns a text holding one array of flat objects into maps of typed values, then lets callers pull
// members out with checks on kind and range. The free ParseArray runs a short-lived Parser whose
// methods share one cursor, pos_: they move it forward as text is accepted, and the first failure
// returns false through every level with the offset reached. Member works later on a finished
// object and has no cursor. Its readers look the key up, check which type the variant holds and
// report a mismatch through Fail, while a missing key counts as success and leaves the caller's
// default in place.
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
      // Objects are appended as they are read, so after a later error the vector still holds the
      // ones before it.
      out->push_back(std::move(object));
      Skip();
      if (Eat(']')) return End(error);
      // After a comma another object is required: "[{}, ]" gets past this line and then fails in
      // ParseObject with "expected '{'".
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
      // emplace never replaces an existing member, so a repeated key shows up as second == false.
      // The key is passed as a copy because the message still needs it.
      if (!out->emplace(key, std::move(value)).second)
        return Fail("duplicate key \"" + key + "\"", error);
      Skip();
      if (Eat('}')) return true;
      if (!Eat(',')) return Fail("expected ',' or '}'", error);
    }
  }

  // strtod finds the end of the number itself, and the terminator of c_str() keeps it inside the
  // text. isfinite turns down infinities, NaN and overflow such as 1e999. ParseValue tries numbers
  // last, so an unknown word also ends here as "expected a value".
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
    // ParseValue has already consumed the outer '[', so an immediate ']' means an empty list.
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
      // A pair has exactly two numbers: "[1, 2, 3]" stops here at the second comma.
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
    // Only the four letters are compared; in "truex" the cursor stops at the x, which ParseObject
    // then refuses because it wants ',' or '}'.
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
        // A backslash as the very last character leaves the loop and is reported as an
        // unterminated string.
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
  // The result is false in every case, so callers can write "return Fail(...)" or "test ||
  // Fail(...)". A null error drops the message.
  bool Fail(const std::string& what, std::string* error) {
    if (error) *error = what + " (offset " + std::to_string(pos_) + ")";
    return false;
  }

  // Held by reference, so the text must outlive the parser.
  const std::string& text_;
  size_t pos_ = 0;
};

}  // namespace

bool ParseArray(const std::string& text, std::vector<Object>* out, std::string* error) {
  return Parser(text).ParseArray(out, error);
}

// Shared by Integer and Signed. The limits are inclusive, and a fraction is caught by comparing
// with its floor: 3.5 differs from 3 and is refused.
bool Member::Whole(const char* key, double low, double high, double* out) const {
  const auto it = object_.find(key);
  if (it == object_.end()) return true;
  const double* v = std::get_if<double>(&it->second);
  if (!v || *v != std::floor(*v) || *v < low || *v > high)
    return Fail(key, "an integer from " + std::to_string(static_cast<long>(low)) + " to " +
                         std::to_string(static_cast<long>(high)));
  *out = *v;
  return true;
}

bool Member::Integer(const char* key, double low, double high, uint32_t* out) const {
  // Starting from the current output means a missing key writes the same number back; a double
  // holds each 32-bit integer exactly.
  double v = *out;
  if (!Whole(key, low, high, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool Member::Signed(const char* key, double low, double high, int32_t* out) const {
  double v = *out;
  if (!Whole(key, low, high, &v)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool Member::Number(const char* key, double* out) const {
  const auto it = object_.find(key);
  if (it == object_.end()) return true;
  const double* v = std::get_if<double>(&it->second);
  if (!v || *v < 0) return Fail(key, "a number not below 0");
  *out = *v;
  return true;
}

bool Member::Text(const char* key, std::string* out) const {
  const auto it = object_.find(key);
  if (it == object_.end()) return true;
  const std::string* v = std::get_if<std::string>(&it->second);
  if (!v) return Fail(key, "a string");
  *out = *v;
  return true;
}

bool Member::Flag(const char* key, bool* out) const {
  const auto it = object_.find(key);
  if (it == object_.end()) return true;
  const bool* v = std::get_if<bool>(&it->second);
  if (!v) return Fail(key, "true or false");
  *out = *v;
  return true;
}

bool Member::Pixels(const char* key, std::vector<std::array<uint32_t, 2>>* out) const {
  const auto it = object_.find(key);
  if (it == object_.end()) return true;
  const Points* v = std::get_if<Points>(&it->second);
  if (!v) return Fail(key, "a list of [x, y] pairs");
  // Accepted pairs are appended to what the output already holds, and those before a bad pair stay
  // there.
  for (const auto& [x, y] : *v) {
    if (x != std::floor(x) || y != std::floor(y) || x < 0 || y < 0 || x > 65535 || y > 65535)
      return Fail(key, "a list of [x, y] pairs of integers from 0 to 65535");
    out->push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
  }
  return true;
}

bool Member::Fail(const char* key, const std::string& what) const {
  if (error_)
    *error_ = std::string(what_) + " " + std::to_string(item_) + ": \"" + key + "\" must be " + what;
  return false;
}

// The map is sorted by key, so the unknown key reported is the first in that order, not in the
// file's.
bool Member::OnlyKeys(const std::vector<std::string>& keys) const {
  for (const auto& member : object_) {
    bool known = false;
    for (const std::string& key : keys) known = known || key == member.first;
    if (!known) {
      if (error_)
        *error_ = std::string(what_) + " " + std::to_string(item_) + ": unknown key \"" +
                  member.first + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace zecam::flatjson
