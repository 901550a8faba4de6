// Cameras QM07 to QM12 on the emulated bus, for their tests: the models in
// the family fixture's terms, and the journal lines of the words they send
// as bulk triples (request 34), bulk pairs (218) and single sensor writes
// (38).
#ifndef ZECAM_TESTS_QH04_TEST_SUPPORT_H
#define ZECAM_TESTS_QH04_TEST_SUPPORT_H

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/qm07.h"
#include "device/qm08.h"
#include "device/qm09_family.h"
#include "pipeline/raw_frame.h"
#include "qm02_family_test_support.h"
#include "register_journal.h"

namespace zecam::test {

inline const FamilyModel kQM07Model{"QM07",          "QH04", 0x146F, CreateQM07, Unopened<ImplQM07>,
                                    Generation::kV3, false};
inline const FamilyModel kQM08Model{
    "QM08", "QH04", 0x1302, CreateQM08, Unopened<ImplQM08>, Generation::kPlain, false};
inline const FamilyModel kQM09Model{"QM09",          "QH05", 0x13DA, CreateQM09, Unopened<ImplQM09>,
                                    Generation::kV3, false};
inline const FamilyModel kQM10Model{
    "QM10", "QH05", 0x12B7, CreateQM10, Unopened<ImplQM10>, Generation::kPlain, false};
inline const FamilyModel kQM11Model{"QM11",          "QH06", 0x1428, CreateQM11, Unopened<ImplQM11>,
                                    Generation::kV3, true};
inline const FamilyModel kQM12Model{
    "QM12", "QH06", 0x12BF, CreateQM12, Unopened<ImplQM12>, Generation::kPlain, true};

// Pixel formats: 8-bit, 12-bit (QM08), 16-bit.
constexpr uint8_t kFormat16 = 4;

// A sensor register written by its own address: a bulk triple (34) or the
// sensor write request (38).
inline std::string SensorLine(int reg, int value, int request) {
  char text[48];
  std::snprintf(text, sizeof text, "sensor %04x=%04x r%d\n", reg, value, request);
  return text;
}
inline std::string T(int reg, int value) { return SensorLine(reg, value, 34); }
inline std::string S38(int reg, int value) { return SensorLine(reg, value, 38); }
// An FPGA register in a triple.
inline std::string F34(int reg, int value) { return Fpga(reg, value, 34); }

// A relay word {0x1000 + bank, (reg << 8) | value} as the request carries it.
inline std::string RelayWord(int bank, int word, int request) {
  return Relay(bank, word >> 8, word & 0xFF, request);
}

inline int CountLines(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Reads two frames of `width` x `height` (`bytes` with the trailer) of
// a camera that streams, and checks their trailers: the sequence 20 bytes
// and the time counter 12 bytes before the end, the time stamp the
// counter / `divisor`.
inline void ReadTwoFrames(PlBase& pl, int width, int height, uint32_t bytes, double divisor) {
  std::vector<uint8_t> buffer(bytes + 4096);
  RunFlag running{1};
  RawFrame frames[2];
  for (RawFrame& frame : frames) {
    frame.data = buffer.data();
    frame.capacity = buffer.size();
    frame.pixel_format = pl.pixelFormat;
    ASSERT_EQ(pl.PlbReadFrame(frame, width, height, nullptr, &running), 1);
    ASSERT_EQ(frame.size, bytes);
    uint64_t counter = 0;
    uint32_t sequence = 0;
    std::memcpy(&counter, buffer.data() + bytes - 12, sizeof counter);
    std::memcpy(&sequence, buffer.data() + bytes - 20, sizeof sequence);
    EXPECT_EQ(frame.sequence, sequence);
    EXPECT_EQ(frame.timestamp, static_cast<uint64_t>(counter / divisor));
  }
  EXPECT_EQ(frames[1].sequence, frames[0].sequence + 1);
}

class QH04CameraTest : public FamilyCameraTest {
 protected:
  // The conversion-gain setting and the low-noise state the pipeline gives.
  void SetCg(int setting) {
    for (uint32_t* flags : ProcFlags()) {
      *flags &= ~uint32_t{kProcCgBit0 | kProcCgBit1};
      if (setting & 1) *flags |= kProcCgBit0;
      if (setting & 2) *flags |= kProcCgBit1;
    }
  }
  void SetLowNoise(bool on) {
    for (uint32_t* flags : ProcFlags())
      *flags = on ? (*flags | kProcLowNoise) : (*flags & ~uint32_t{kProcLowNoise});
  }
  // Plugs the camera as `config` describes and builds it with its factory.
  void OpenConfigured(const FamilyModel& model, usbsim::DeviceConfig config) {
    cam_.reset();
    usbsim::RemoveAllDevices();
    config.model = model.class_name;
    id_ = usbsim::PlugUnpaced(kBus, kAddress, config);
    ASSERT_NE(id_, usbsim::kNoDevice);
    const std::string id = usbsim::CameraId(kBus, kAddress, model.pid);
    cam_.reset(model.factory(id.c_str(), new Implcfg(model.display_name, ""), &Row(model).pub));
  }
  std::string WritesOf(const std::function<void()>& action) {
    usbsim::ClearJournal(id_);
    action();
    return Writes(id_);
  }

 private:
  std::vector<uint32_t*> ProcFlags() {
    std::vector<uint32_t*> flags;
    if (Pl().Engine8()) flags.push_back(&Pl().Engine8()->settings.procFlags);
    if (Pl().Engine16()) flags.push_back(&Pl().Engine16()->settings.procFlags);
    return flags;
  }
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_QH04_TEST_SUPPORT_H
