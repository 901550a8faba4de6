// A small reader of flat JSON descriptions, shared by the emulators'
// devices files.
//
// Only what those files need is accepted: one array of objects whose
// members are strings, numbers, booleans or lists of [x, y] number pairs.
// Anything else is an error with the offset where it was found, so a typo in
// a test's description fails loudly instead of describing something else.
#ifndef ZECAM_TESTS_USBSIM_FLAT_JSON_H
#define ZECAM_TESTS_USBSIM_FLAT_JSON_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace zecam::flatjson {

using Points = std::vector<std::array<double, 2>>;
using Value = std::variant<double, std::string, bool, Points>;
using Object = std::map<std::string, Value>;

// The objects of the array `text`; false with `error` set when it is not
// such an array.
bool ParseArray(const std::string& text, std::vector<Object>* out, std::string* error);

// Reads members of one object (the `item`-th of its file, named `what` in
// messages); each reader leaves its output when the key is missing and
// answers false with `error` set on a value of the wrong kind.
class Member {
 public:
  Member(const Object& object, const char* what, size_t item, std::string* error)
      : object_(object), what_(what), item_(item), error_(error) {}

  bool Has(const char* key) const { return object_.count(key) != 0; }
  bool Integer(const char* key, double low, double high, uint32_t* out) const;
  // A whole number from `low` to `high`, signed.
  bool Signed(const char* key, double low, double high, int32_t* out) const;
  bool Number(const char* key, double* out) const;
  bool Text(const char* key, std::string* out) const;
  bool Flag(const char* key, bool* out) const;
  // Pixel positions: pairs of integers from 0 to 65535.
  bool Pixels(const char* key, std::vector<std::array<uint32_t, 2>>* out) const;
  bool Fail(const char* key, const std::string& what) const;
  // "<what> <item>: unknown key ..." for the first key not in the list.
  bool OnlyKeys(const std::vector<std::string>& keys) const;

 private:
  bool Whole(const char* key, double low, double high, double* out) const;

  const Object& object_;
  const char* what_;
  size_t item_;
  std::string* error_;
};

}  // namespace zecam::flatjson

#endif  // ZECAM_TESTS_USBSIM_FLAT_JSON_H
