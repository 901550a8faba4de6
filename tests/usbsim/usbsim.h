// Control interface of the emulated USB bus.
//
// The emulator is a drop-in libusb-1.0 (libusb-1.0.so.0) whose bus holds
// emulated cameras and filter wheels instead of real hardware.  Programs that
// only speak libusb see the devices listed in the JSON file named by
// USBSIM_DEVICES; tests link the same library and use this interface to plug
// and unplug devices at run time, inject faults, look into the register file
// and read the journal of everything the host sent.
//
// Every function is thread-safe.  Device ids stay unique for the life of the
// process (a removed device's id is never reused).
#ifndef ZECAM_TESTS_USBSIM_USBSIM_H
#define ZECAM_TESTS_USBSIM_USBSIM_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene.h"

namespace zecam::usbsim {

using DeviceId = uint32_t;
constexpr DeviceId kNoDevice = 0;

// What to plug in.  A camera or the filter wheel is selected by `model`
// ("QM01" ... "QM21", "FILTERWHEEL"); an empty model makes a foreign device
// with the given vid and pid that answers no vendor request.
// Bytes of the defect area (vendor request 32).
constexpr uint32_t kDefectAreaBytes = 0x20000 + 32;

struct DeviceConfig {
  std::string model;
  uint16_t vid = 0;  // foreign devices only
  uint16_t pid = 0;  // foreign devices only
  uint8_t bus = 1;
  uint8_t address = 1;
  bool usb2 = false;                 // the "(USB2.0)" identity (product id + 1)
  uint16_t bcd_device = 256;         // below 256: the legacy protocol
  std::optional<uint16_t> fpga;      // FPGA version word; the model's default when unset
  std::string serial;                // iSerialNumber text; derived from bus/address when empty
  std::vector<uint8_t> eeprom;       // initial EEPROM bytes (at most 64 KiB), rest erased (0xFF)
  std::vector<uint8_t> defect;       // initial defect-area bytes (request 32), rest 0
  // Hot pixels: [x, y] of the frame, at the largest sample in every frame.
  std::vector<std::array<uint32_t, 2>> hot;
  std::optional<double> fps;         // unset: the model's figure; 0: unpaced
  // The sensor's response to its exposure (README.md): every sample is
  // scaled by light x (exposure / model default) x (gain / 100 %).  Unset:
  // the scene as it is, whatever the exposure.
  std::optional<double> light;
  // What the sensor sees (README.md): empty for the drifting bars, "slide"
  // for a specimen the window pans over, "focus" for a specimen swept
  // through focus.  `step` (slide: pixels a frame, even) and `planes`
  // (focus: planes of the sweep) are their parameters; unset: the defaults.
  std::string scene;
  std::optional<uint32_t> step;
  std::optional<uint32_t> planes;
  // Initial contents of the firmware and FPGA flashes from address 0 (at
  // most 16 MiB each); the rest is erased (0xFF).
  std::vector<uint8_t> firmware_flash;
  std::vector<uint8_t> fpga_flash;
  // The FPGA's SPI programming channel (README.md).
  struct Spi {
    uint32_t device_id = 0x0F8101CF;     // answer of 0x0F
    uint8_t flags = 0;                   // first byte of the 0xF2 answer
    uint8_t check_answer = 1;            // answer of 0xA8 and 0xAA
    bool not_ready = false;              // bit 0 of the 0x0B answer
    std::optional<uint32_t> bad_after;   // status 0x99 once this many units came
  } spi;
  std::string fw_version = "3.1.4";  // answers of requests 30 and 31
  std::string hw_version = "1.2";
  uint8_t hw_generation = 0;  // answer of request 16
};

// Adds a device to the bus and raises a hot-plug arrival.  Returns kNoDevice
// (and writes `error` when given) for an unknown model or a bus/address that
// is taken.
DeviceId AddDevice(const DeviceConfig& config, std::string* error = nullptr);
// Removes a device: its transfers end with NO_DEVICE, later requests fail
// with NO_DEVICE and a departure is raised.  False when the id is not attached.
bool RemoveDevice(DeviceId id);
void RemoveAllDevices();
std::vector<DeviceId> AttachedDevices();

// Replaces the bus with the devices of a JSON file (the USBSIM_DEVICES
// format, see README.md).  On error the bus is left empty and `error` says why.
bool LoadDevicesFile(const std::string& path, std::string* error);
// Parses the JSON text of a devices file.
bool ParseDevicesJson(const std::string& text, std::vector<DeviceConfig>* out, std::string* error);

// --- Faults ---------------------------------------------------------------

enum class FaultKind {
  kStall,            // control: STALL; bulk: STALL and the endpoint halts until clear_halt
  kTimeout,          // no answer: the transfer ends TIMED_OUT after its own time-out
  kNoDevice,         // the device is unplugged at that moment (departure raised)
  kShortPacket,      // bulk: block `block` of the next frame arrives with `length` bytes
                     // and the rest of that frame is dropped
  kOverflow,         // the transfer ends OVERFLOW
  kSilence,          // nothing is answered for `ms` from now (control and bulk)
  kDelay,            // each matching answer arrives `ms` late
  kWrongAuthAnswer,  // the authentication answer has one byte changed
  kNeverReady,       // the FPGA ready register never shows the ready value
  kAuthNeverReady,   // the authentication poll (request 22) never answers ready
  kBadWheelStatus,   // the filter wheel's position answer carries a faulty status byte
  kHold,             // control: the answer waits, whatever the transfer's time-out,
                     // until ClearFaults (the request itself takes effect at once)
};

// Which traffic a fault applies to.
constexpr int kAnyRequest = -1;

struct Fault {
  FaultKind kind = FaultKind::kStall;
  // Control faults: bRequest to match (kAnyRequest: every request).  Bulk
  // faults: set `endpoint` (0x81 frames, 0x82 events) instead.
  int request = kAnyRequest;
  uint8_t endpoint = 0;  // non-zero: a bulk fault on this endpoint
  uint32_t block = 0;    // bulk: the transfer index within the frame (0-based)
  uint32_t length = 0;   // kShortPacket: bytes delivered
  uint32_t ms = 0;       // kSilence, kDelay
  int count = 1;         // how many matching events it hits; -1: forever
  // Control faults on the single register writes (11, 38): only the write
  // of this register (and value, when not -1) matches; -1: any.
  int address = -1;
  int value = -1;
};

void InjectFault(DeviceId id, const Fault& fault);
void ClearFaults(DeviceId id);

// --- Journal --------------------------------------------------------------

enum class JournalKind {
  kSetup,        // a control setup packet as received
  kFpgaWrite,    // decoded FPGA register write (requests 11, 218, 34 target 0x02BA)
  kSensorWrite,  // decoded sensor register write (relay, request 38, 34 sensor targets)
  kPause,        // a pause triple of request 34
  kStrayTriple,  // a triple of request 34 to a target the model's FPGA does not relay
};

struct JournalEntry {
  JournalKind kind;
  // kSetup: request_type, request, value, index, length.
  // kFpgaWrite / kSensorWrite: address in `index`, value in `value`, the
  //   carrying request in `request`.
  // kPause: milliseconds in `value`.
  // kStrayTriple: target in `length`, register in `index`, value in `value`.
  uint8_t request_type = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint32_t length = 0;
};

std::vector<JournalEntry> Journal(DeviceId id);
void ClearJournal(DeviceId id);
// One line per entry, e.g. "setup c0 0a 1234 5678 2", "fpga 0a00=ffff r11",
// "sensor 0501=29 r11", "pause 10".
std::string FormatJournal(const std::vector<JournalEntry>& entries);

// --- State inspection and stimuli -------------------------------------------

uint16_t FpgaRegister(DeviceId id, uint16_t address);
uint16_t SensorRegister(DeviceId id, uint16_t address);
void SetFpgaRegister(DeviceId id, uint16_t address, uint16_t value);
uint16_t SessionWord(DeviceId id);
bool Authenticated(DeviceId id);
std::vector<uint8_t> Eeprom(DeviceId id);
// The frames started on endpoint 0x81 so far.
uint64_t FramesSent(DeviceId id);
// While held, no new frame starts; the frame in progress completes.  With
// the frames then read, FramesSent is the exact count of frames the host was
// sent, whether or not their trailers carry a sequence number.
void HoldFrames(DeviceId id, bool hold = true);
// Temperature word of the FPGA temperature register (0.1 degree Celsius) and
// the board sensor of request 40 (degrees Celsius).
void SetTemperature(DeviceId id, int16_t tenths, double board_celsius);
// Flash contents (mode 0: firmware, 1: FPGA) and the image received by the
// SPI programming engine.  A removed device answers with its flash as it
// left, so a test can plug a half-written camera back in.
std::vector<uint8_t> Flash(DeviceId id, int which, uint32_t offset, uint32_t length);
std::vector<uint8_t> SpiProgrammedImage(DeviceId id);
// The SPI command bytes received (request 49 with at most 17 bytes), oldest
// first.
std::vector<uint8_t> SpiCommands(DeviceId id);
// Queues bytes on the event pipe (bulk IN 0x82).
void QueuePipeData(DeviceId id, const std::vector<uint8_t>& bytes);
// LED state of request 237: (index, state, period) of the last request.
struct LedState {
  uint8_t index = 0, state = 0;
  uint16_t period = 0;
};
LedState Led(DeviceId id);

// --- Synthetic scene --------------------------------------------------------

// The scene of tests/scene (see README.md).
using scene::kMaxSceneShift;
using scene::SceneColour;
using scene::SceneFrames;
using scene::SceneSample;
using scene::SceneShift;

// The slide and focus scenes, for a window of `width` x `height`.
constexpr uint32_t kDefaultFocusPlanes = 8;
// The slide's step a frame: `step`, or the width / 32 rounded down to even
// (at least 2).
uint32_t SlideStep(uint32_t width, std::optional<uint32_t> step);
// The slide's window of frame `frame` in the specimen: [x, y] of its
// top-left corner.  The window follows three rows half a frame height
// apart, each one frame width long (right, left, right), moving `step`
// pixels a frame along the path and back again.
std::array<uint32_t, 2> SlideOrigin(uint64_t frame, uint32_t width, uint32_t height,
                                    uint32_t step);
// The focus plane of frame `frame`: 0, 1, ... planes - 1, planes - 2, ... 1,
// and again.
uint32_t FocusPlane(uint64_t frame, uint32_t planes);
// The pictures the colour filter samples, as R, G, B bytes in rows of
// 3 x width bytes: the slide's specimen (2 x 2 windows: 2 x width by
// 2 x height), the focus scene's all-in-focus reference and the picture of
// focus plane `plane` (one window each).
std::vector<uint8_t> SlideSpecimen(uint32_t width, uint32_t height);
std::vector<uint8_t> FocusReference(uint32_t width, uint32_t height, uint32_t planes);
std::vector<uint8_t> FocusPlanePicture(uint32_t width, uint32_t height, uint32_t planes,
                                       uint32_t plane);

}  // namespace zecam::usbsim

#endif  // ZECAM_TESTS_USBSIM_USBSIM_H
