// Register data of the 4128 x 2808 Sony CMOS sensor, shared by the
// cameras that carry it (QM15 and QM18 on the V4 FPGA; QM16, QM17 and QM19
// on the older ones).
//
// Tables are flat (register, value) lists of sensor registers with 8-bit
// values, in the order the sensor takes them; a camera sends them as bulk
// triples, bulk pairs or one request per pair.  The line lengths and the
// sensor's own line words follow the speed level, the USB link, the sample
// width and the readout mode (the resolution index).
#ifndef ZECAM_DEVICE_QM15_SENSOR_TABLES_H
#define ZECAM_DEVICE_QM15_SENSOR_TABLES_H

#include <cstddef>
#include <cstdint>

namespace zecam::sensor4128 {

// A table: `words` entries, two per register.
struct SensorTable {
  const uint16_t* data;
  size_t words;
  size_t pairs() const { return words / 2; }
};

// Full frame of the sensor.
constexpr uint16_t kFullWidth = 4128;
constexpr uint16_t kFullHeight = 2808;

// Start table A (readout clocking) and B (out of standby, defaults).
SensorTable StartTableA();
SensorTable StartTableB();
// The sensor's common set-up table (227 registers).  Its first 145 are the
// V4 cameras' set-up table.
SensorTable CommonTable();
constexpr size_t kV4SetupPairs = 145;
// The readout mode of resolution `index` (0 to 3; the full frame follows
// the sample width), without the FPGA's mode register; empty for other
// indexes.
SensorTable ModeTable(uint32_t index, bool wide);

// Readout windows of the resolutions.
struct Window {
  uint16_t width, height;
};
constexpr Window kWindows[4] = {{4128, 2808}, {4096, 2160}, {2048, 1080}, {1360, 720}};

// Line length in clocks for speed `level` (0 to 2; above: 736) on a USB 2
// or USB 3 link at resolution `index` (3 and above share a column).
int32_t LineLength(uint16_t level, bool usb2, bool wide, uint32_t index);
// The sensor's line word (registers 0x3084 to 0x30AD) for line length
// `line_length` at resolution `index`.
uint16_t SensorLineWord(uint32_t index, bool wide, int32_t line_length);

}  // namespace zecam::sensor4128

#endif  // ZECAM_DEVICE_QM15_SENSOR_TABLES_H
