// What the emulator knows of each camera model: one descriptor row per model.
//
// The emulated cameras are one engine driven by these rows.  A row holds the
// USB identity, the FPGA's ready and version registers, the registers that
// decide whether frames flow and how large they are, the frame trailer and
// the sensor's colour layout; everything else the engine does is common.
// Adding detail for a model means adding a field here, not a code path.
#ifndef ZECAM_TESTS_USBSIM_MODEL_SPECS_H
#define ZECAM_TESTS_USBSIM_MODEL_SPECS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "scene.h"

namespace zecam::usbsim {

constexpr uint16_t kCameraVendorId = 0x0547;

using SensorLayout = scene::SensorLayout;

struct ResolutionSpec {
  uint16_t width, height;
  uint16_t fps;        // the model's frame-rate figure for this size
  uint8_t width_unit;  // units of the window width register at this size
};

// What a sensor's registers say of its exposure: the time in microseconds
// and the analog gain in percent; false while they are not programmed.
// `fpga` and `sensor` are the two 64 Ki register files.
using ExposureReader = bool (*)(const uint16_t* fpga, const uint16_t* sensor, double* time_us,
                                double* gain_percent);

struct ModelSpec {
  const char* class_name;
  uint16_t pid;  // USB 3 identity; the USB 2 identity is pid + 1
  bool has_usb2_row;
  SensorLayout layout;
  uint8_t wide_bits;  // sample depth of the wide pixel format
  // FPGA ready poll and version.
  uint16_t ready_register, ready_value;
  uint16_t version_register;
  uint16_t default_fpga;
  uint16_t temperature_register;
  // Frames run while the trigger register is non-zero (0xFFFF continuous, n
  // frames); 0 here: the model's frames follow `run_sensor_register`.
  uint16_t trigger_register;
  // Window: width register in units (per resolution), height in lines; the
  // wide register holds 1 for samples wider than 8 bits.
  uint16_t width_register, height_register, wide_register;
  // Trailer bytes; below `trailer_version` (0: never) the older size applies.
  uint16_t trailer_bytes;
  uint16_t trailer_old_bytes;
  uint16_t trailer_version;
  const ResolutionSpec* res;  // largest first
  size_t res_count;
  // Time counter ticks per microsecond of the 68-byte trailer.
  double ticks_per_us = 180.0;
  // The exposure decoder of models whose sensor responds to its exposure
  // (devices key "light"), and the model's default exposure time; models
  // without one show the scene as it is.
  ExposureReader read_exposure = nullptr;
  uint32_t default_exposure_us = 0;
  // Non-zero: the width unit is that of the resolution whose index this
  // register holds (the readout mode the host selected), not of the one
  // whose height the window has.
  uint16_t mode_register = 0;
  // Non-zero: the one triple target (request 34) the FPGA relays to the
  // sensor; a triple to any other target reaches nothing and is journaled as
  // stray.  0: every target but the FPGA's is the sensor.
  uint16_t sensor_target = 0;
  // Models without a trigger register: frames run while this sensor
  // register holds `run_value` (the sensor streaming) and the host has not
  // stopped them with legacy request 1, value 0, since it last sent a
  // non-zero value.
  uint16_t run_sensor_register = 0;
  uint16_t run_value = 0;
  // Bulk register pairs (request 218) address the sensor, not the FPGA.
  bool bulk_pairs_to_sensor = false;
  // Below this FPGA version (0: never) the width register counts 8 pixels.
  uint16_t narrow_width_below = 0;
};

// The row of a class name, or null.
const ModelSpec* FindModelSpec(const std::string& class_name);
// The row whose USB 3 or USB 2 identity is `pid`, or null.
const ModelSpec* FindModelSpecByPid(uint16_t pid);
bool IsFilterWheel(const ModelSpec& spec);
// The trailer size for an FPGA version.
uint16_t TrailerBytes(const ModelSpec& spec, uint16_t fpga_version);
// The resolution entry that best describes a window: the exact size, else
// the smallest entry containing it, else the first.
const ResolutionSpec& ResolutionForWindow(const ModelSpec& spec, uint32_t width, uint32_t height);
// The resolution entry whose height is `height`, or the first.
const ResolutionSpec& ResolutionForHeight(const ModelSpec& spec, uint32_t height);
// The resolution entry of index `mode`, or the first.
const ResolutionSpec& ResolutionForMode(const ModelSpec& spec, uint32_t mode);

}  // namespace zecam::usbsim

#endif  // ZECAM_TESTS_USBSIM_MODEL_SPECS_H
