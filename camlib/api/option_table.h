// The table of numbered options.
//
// Every option code is one row: its name (the word of its log line), how
// the setter logs the value, the capability gate of each direction and the
// put and get handlers.  `put_Option` and `get_Option` (options.cpp) decode
// the code, apply the filter-wheel rule, find the row and run it in a fixed
// order:
//
//   put: log line, gate (E_NOTIMPL), handler
//   get: gate (E_NOTIMPL), null pointer (E_POINTER), handler
//
// Everything an option checks after its gate (ranges, the unchanged case,
// refusal while streaming, the order the option's own rules give) is the
// handler's; an option that checks its range before its capability keeps
// the capability test in its handler too.  A direction without a handler
// answers the row's fixed refusal, and a code without a row is unknown
// (E_INVALIDARG).  New rows go into kOptionRows (option_table.cpp) in code
// order; nothing else needs to change.
#ifndef ZECAM_API_OPTION_TABLE_H
#define ZECAM_API_OPTION_TABLE_H

#include <cstdint>

#include "api/hresult.h"
#include "api/vexocam_option.h"

namespace zecam {

class BaseImpl;

// How the setter logs a row (tag "putOption", debug class).
enum class OptionLog : uint8_t {
  kSigned,    // "%s: NAME = %d"
  kHex,       // "%s: NAME = 0x%08x"
  kUnsigned,  // "%s: NAME = %u"
  kByte,      // "%s: NAME = %hhu"
  kNameOnly,  // "%s: NAME"
  kTight,     // "%s: NAME= %d"
  // Families: the entry or type is the code's low 24 bits.
  kEntryTight,  // "%s: NAME= %u, %u" (entry, value)
  kEntry,       // "%s: NAME = %u, %u" (entry, value)
  kEventType,   // "%s: NAME, type = 0x%x, value = %d"
  kNone,        // no line, or one the handler writes itself
};

// A capability gate: the model has any of `any` (0: not tested), none of
// `none`, and `test` (when set) passes.
struct OptionGate {
  uint64_t any = 0;
  uint64_t none = 0;
  bool (*test)(BaseImpl& cam) = nullptr;

  bool Passes(BaseImpl& cam, uint64_t model_flags) const;
};

using OptionPut = HRESULT (*)(BaseImpl& cam, uint32_t code, int32_t value);
using OptionGet = HRESULT (*)(BaseImpl& cam, uint32_t code, int32_t* value);

struct OptionRow {
  // The plain code, or a family's mark when `family` is set.
  uint32_t code;
  const char* name;
  OptionPut put;  // null: put answers `putRefusal`
  OptionGet get;  // null: get answers `getRefusal`
  OptionLog log = OptionLog::kSigned;
  OptionGate putGate{};
  OptionGate getGate{};
  HRESULT putRefusal = E_NOTIMPL;
  HRESULT getRefusal = E_NOTIMPL;
  bool family = false;
  // The getter runs with a null pointer and does its own checking.
  bool getTakesNull = false;

  // Builders for the table's rows: a copy with one field changed.
  template <typename Field>
  constexpr OptionRow With(Field OptionRow::*field, Field value) const {
    OptionRow r = *this;
    r.*field = value;
    return r;
  }
  constexpr OptionRow Log(OptionLog how) const { return With(&OptionRow::log, how); }
  constexpr OptionRow Gate(OptionGate gate) const { return PutGate(gate).GetGate(gate); }
  constexpr OptionRow PutGate(OptionGate gate) const { return With(&OptionRow::putGate, gate); }
  constexpr OptionRow GetGate(OptionGate gate) const { return With(&OptionRow::getGate, gate); }
  constexpr OptionRow PutRefusal(HRESULT hr) const {
    return With(&OptionRow::put, OptionPut{nullptr}).With(&OptionRow::putRefusal, hr);
  }
  constexpr OptionRow GetRefusal(HRESULT hr) const {
    return With(&OptionRow::get, OptionGet{nullptr}).With(&OptionRow::getRefusal, hr);
  }
  constexpr OptionRow Family() const { return With(&OptionRow::family, true); }
  constexpr OptionRow GetTakesNull() const { return With(&OptionRow::getTakesNull, true); }
};

// The row of `code`, or null for an unknown code.
const OptionRow* FindOptionRow(uint32_t code);

// Writes the setter's log line of `row` for `code` and `value` (debug
// class).
void LogOptionPut(const OptionRow& row, uint32_t code, int32_t value);

}  // namespace zecam

#endif  // ZECAM_API_OPTION_TABLE_H
