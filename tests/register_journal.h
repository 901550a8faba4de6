// The register traffic of an emulated camera as journal text, for golden
// journals of the camera models.
//
// `Writes` is what the camera's registers were sent: the FPGA and sensor
// writes in order (a relay write shows as its FPGA word and the sensor
// register it reached).  `Traffic` adds the requests that sequences put
// between the writes and that change what the camera sends: the frame
// flush ("flush") and the legacy start and stop ("legacy <value>").
// `Fpga` and `Relay` are the lines one write leaves; `HoldsInOrder` and
// `EndsWith` check a journal for them.
#ifndef ZECAM_TESTS_REGISTER_JOURNAL_H
#define ZECAM_TESTS_REGISTER_JOURNAL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "device/usb_protocol.h"
#include "usbsim.h"

namespace zecam::test {

inline std::string Writes(usbsim::DeviceId id) {
  std::vector<usbsim::JournalEntry> writes;
  for (const usbsim::JournalEntry& e : usbsim::Journal(id))
    if (e.kind != usbsim::JournalKind::kSetup) writes.push_back(e);
  return usbsim::FormatJournal(writes);
}

inline std::string Traffic(usbsim::DeviceId id) {
  std::string text;
  for (const usbsim::JournalEntry& e : usbsim::Journal(id)) {
    if (e.kind != usbsim::JournalKind::kSetup) {
      text += usbsim::FormatJournal({e});
    } else if (e.request == usbproto::kReqFlush) {
      text += "flush\n";
    } else if (e.request == usbproto::kReqLegacyInit) {
      text += "legacy " + std::to_string(e.value) + "\n";
    }
  }
  return text;
}

// The journal lines of one relay write: the FPGA relay register of `bank`
// and the sensor register it reaches.
inline std::string Relay(int bank, int reg, int value, int request) {
  char text[96];
  std::snprintf(text, sizeof text, "fpga %04x=%04x r%d\nsensor %04x=%04x r%d\n", 0x1000 + bank,
                reg << 8 | value, request, bank << 8 | reg, value, request);
  return text;
}

inline std::string Fpga(int reg, int value, int request) {
  char text[48];
  std::snprintf(text, sizeof text, "fpga %04x=%04x r%d\n", reg, value, request);
  return text;
}

inline bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether `text` holds `pieces` in this order (each after the end of the
// one before); names the first piece that is missing.
inline testing::AssertionResult HoldsInOrder(const std::string& text,
                                             std::initializer_list<std::string> pieces) {
  size_t at = 0;
  int n = 0;
  for (const std::string& piece : pieces) {
    const size_t found = text.find(piece, at);
    if (found == std::string::npos)
      return testing::AssertionFailure() << "piece " << n << " missing after offset " << at << ":\n"
                                         << piece << "in:\n"
                                         << text;
    at = found + piece.size();
    ++n;
  }
  return testing::AssertionSuccess();
}

}  // namespace zecam::test

#endif  // ZECAM_TESTS_REGISTER_JOURNAL_H
