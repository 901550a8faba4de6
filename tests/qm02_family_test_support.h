// Cameras of the 5440 x 3648 family (QM02 to QM06) on the emulated bus, for
// the tests of the family and of each generation: the five models, a
// fixture that plugs an unpaced camera and builds it with its model's
// factory, and the journal lines of the writes the models share.
#ifndef ZECAM_TESTS_QM02_FAMILY_TEST_SUPPORT_H
#define ZECAM_TESTS_QM02_FAMILY_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/implcfg.h"
#include "api/model_table.h"
#include "camera_plug.h"
#include "device/model_factories.h"
#include "device/qm02.h"
#include "device/qm03.h"
#include "device/qm04.h"
#include "model_camera_test.h"
#include "pipeline/pl_exposure.h"
#include "register_journal.h"
#include "usbsim.h"

namespace zecam::test {

enum class Generation { kV3, kV2, kPlain };

struct FamilyModel {
  const char* class_name;
  const char* display_name;
  uint16_t pid;  // USB 3 row; the USB 2 row is one more
  ModelFactory factory;
  UnopenedCamera unopened;
  Generation generation;
  bool mono;
};

inline const FamilyModel kQM02Model{"QM02",          "QH02", 0x11E6, CreateQM02, Unopened<ImplQM02>,
                                    Generation::kV3, false};
inline const FamilyModel kQM03Model{"QM03",          "QH02", 0x11A2, CreateQM03, Unopened<ImplQM03>,
                                    Generation::kV2, false};
inline const FamilyModel kQM04Model{
    "QM04", "QH02", 0x1112, CreateQM04, Unopened<ImplQM04>, Generation::kPlain, false};
inline const FamilyModel kQM05Model{"QM05",          "QH03", 0x11EC, CreateQM05, Unopened<ImplQM05>,
                                    Generation::kV3, true};
inline const FamilyModel kQM06Model{"QM06",          "QH03", 0x11A0, CreateQM06, Unopened<ImplQM06>,
                                    Generation::kV2, true};
inline const FamilyModel* const kFamilyModels[] = {&kQM02Model, &kQM03Model, &kQM04Model,
                                                   &kQM05Model, &kQM06Model};

// Pixel formats of the family: 8-bit and 12-bit samples.
constexpr uint8_t kFormat8 = 0;
constexpr uint8_t kFormat12 = 2;

// The journal line of a write of sensor register `reg` through the relay
// register 0x1000, and of FPGA register `reg`, as single writes.
inline std::string S(int reg, int value) { return Relay(0, reg, value, 11); }
inline std::string F(int reg, int value) { return Fpga(reg, value, 11); }

// Shutter line and frame length, as the family writes them.
inline std::string ShutterWords(uint32_t shutter, uint32_t frame_lines) {
  return S(0x0B, shutter & 0xFF) + S(0x0C, (shutter >> 8) & 0xFF) +
         F(0x4000, static_cast<int>(frame_lines >> 16)) +
         F(0x5000, static_cast<int>(frame_lines & 0xFFFF));
}

// The 27 start-up pairs, in the banks they go to.
inline std::string StartupPairs() {
  static const int kPairs[][2] = {
      {0, 0x5837}, {0, 0x5A2B}, {3, 0x1211}, {3, 0x5500}, {3, 0x8100}, {5, 0x2E02}, {5, 0x300B},
      {5, 0x310B}, {5, 0x320B}, {5, 0x330B}, {5, 0x340B}, {5, 0x350B}, {5, 0x3F1D}, {5, 0x411D},
      {5, 0x4500}, {5, 0x4902}, {5, 0x4B00}, {5, 0x5502}, {5, 0x6305}, {5, 0xA400}, {5, 0xA507},
      {5, 0xAA00}, {5, 0xD116}, {5, 0xD215}, {5, 0xD314}, {6, 0x5C01}, {6, 0x5E01}};
  std::string text;
  for (const auto& pair : kPairs) text += Relay(pair[0], pair[1] >> 8, pair[1] & 0xFF, 11);
  return text;
}

// The trigger count of V2 and the plain map: stopped, then the count.
inline std::string TriggerCount(int count) { return F(0x0A00, 0) + F(0x0A00, count); }

// The sensor's start: out of standby, running.
inline std::string StartList() { return S(0x00, 0x02) + S(0x00, 0x00) + S(0x01, 0x11); }

// The readout-mode words (sensor 0x03 to 0x07).
inline std::string ModeWords(int r3, int r4, int r5, int r6, int r7) {
  return S(0x03, r3) + S(0x04, r4) + S(0x05, r5) + S(0x06, r6) + S(0x07, r7);
}

class FamilyCameraTest : public ModelCameraTest<FamilyModel> {
 protected:
  void Open(const FamilyModel& model, bool usb2 = false, const char* params = "") {
    Build(model, usb2, std::nullopt, params);
  }

  // Opens `model` unless the camera open is of that model and row already.
  void OpenOnce(const FamilyModel& model, bool usb2 = false) {
    if (cam_ && opened_ == &model && opened_usb2_ == usb2) return;
    Open(model, usb2);
    opened_ = &model;
    opened_usb2_ = usb2;
  }

  CQM02Family& Family() { return *dynamic_cast<CQM02Family*>(cam_.get()); }
  // The height of the window last placed in the full mode (V3 and V2).
  void SetFullFrameHeight(uint16_t lines) {
    if (auto* v3 = dynamic_cast<CQM02FamilyV3*>(cam_.get())) v3->fullFrameHeight = lines;
    if (auto* v2 = dynamic_cast<CQM02FamilyV2*>(cam_.get())) v2->fullFrameHeight = lines;
  }

  const FamilyModel* opened_ = nullptr;
  bool opened_usb2_ = false;
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_QM02_FAMILY_TEST_SUPPORT_H
