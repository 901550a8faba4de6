// Cameras QM13, QM14, QM15 and QM18 on the emulated bus: the models, a
// fixture that plugs an unpaced camera (with the FPGA version and link it
// is given) and builds it with its model's factory, and the journal lines
// of their writes: single register writes (request 11), bulk triples
// (request 34) and bulk pairs (request 218).
#ifndef ZECAM_TESTS_SENSOR_MODELS_TEST_SUPPORT_H
#define ZECAM_TESTS_SENSOR_MODELS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/implcfg.h"
#include "api/model_table.h"
#include "camera_plug.h"
#include "device/model_factories.h"
#include "device/qm13_qm14.h"
#include "device/qm15_qm18.h"
#include "model_camera_test.h"
#include "pipeline/pl_exposure.h"
#include "register_journal.h"
#include "usbsim.h"

namespace zecam::test {

struct SensorModel {
  const char* class_name;
  const char* display_name;
  uint16_t pid;  // USB 3 row; the USB 2 row is one more
  ModelFactory factory;
  UnopenedCamera unopened;
  bool v4;
  bool mono;
};

inline const SensorModel kQM13{"QM13", "QH07", 0x1445, CreateQM13, Unopened<ImplQM13>, true, true};
inline const SensorModel kQM14{"QM14", "QH07", 0x11D2, CreateQM14, Unopened<ImplQM14>, false, true};
inline const SensorModel kQM15{"QM15", "QH08", 0x1433, CreateQM15, Unopened<ImplQM15>, true, false};
inline const SensorModel kQM18{"QM18", "QH09", 0x143F, CreateQM18, Unopened<ImplQM18>, true, true};
inline const SensorModel* const kSensorModels[] = {&kQM13, &kQM14, &kQM15, &kQM18};

constexpr uint8_t kFormat8 = 0;
// A format of samples wider than 8 bits (12 bits; the sequences ask only
// whether the samples are wide).
constexpr uint8_t kFormatWide = 2;

// Journal lines: FPGA register and relayed sensor word (bank 0) as single
// writes, bulk triples and bulk pairs; a sensor register of a triple.
inline std::string F(int reg, int value) { return Fpga(reg, value, 11); }
inline std::string S(int reg, int value) { return Relay(0, reg, value, 11); }
inline std::string F3(int reg, int value) { return Fpga(reg, value, 34); }
inline std::string S3(int reg, int value) { return Relay(0, reg, value, 34); }
inline std::string FP(int reg, int value) { return Fpga(reg, value, 218); }
inline std::string SP(int reg, int value) { return Relay(0, reg, value, 218); }
inline std::string Sensor3(int reg, int value) {
  char text[48];
  std::snprintf(text, sizeof text, "sensor %04x=%04x r34\n", reg, value);
  return text;
}
inline std::string Sensor38(int reg, int value) {
  char text[48];
  std::snprintf(text, sizeof text, "sensor %04x=%04x r38\n", reg, value);
  return text;
}
inline std::string Pause3(int ms) { return "pause " + std::to_string(ms) + "\n"; }

inline size_t CountOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class SensorModelTest : public ModelCameraTest<SensorModel> {
 protected:
  void Open(const SensorModel& model, bool usb2 = false,
            std::optional<uint16_t> fpga = std::nullopt, const char* params = "") {
    Build(model, usb2, fpga, params);
    ASSERT_NE(cam_, nullptr) << model.class_name;
  }
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_SENSOR_MODELS_TEST_SUPPORT_H
