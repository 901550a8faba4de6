// gigesim: emulated network cameras on loopback addresses.
//
// There is no camera network on the build and test machines.  Each
// emulated camera binds its own address (127.0.0.N needs no set-up on
// Linux) and speaks the camera side of the network-camera protocol: it
// answers discovery with its information block from its own address,
// answers open requests and commands on its control port (keeping a
// register per setting, flash areas, an EEPROM and a UART loop-back),
// pushes its temperature every second and events on demand, and streams
// the shared synthetic scene on its data port.  Every datagram in and out is
// journalled; seeded faults drop, reorder, duplicate or delay traffic.
//
// One `Emulator` serves any number of cameras on one thread.  Tests use it
// in-process through this interface; `gigesim` (main.cpp) serves a cameras
// file to other programs.  README.md describes the file and the protocol.
#ifndef ZECAM_TESTS_GIGESIM_GIGESIM_H
#define ZECAM_TESTS_GIGESIM_GIGESIM_H

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scene.h"

namespace zecam::gigesim {

struct Resolution {
  uint32_t width = 0, height = 0;
};

struct ParaRange {
  int32_t min = 0, max = 0, def = 0;
};

// Seeded faults.  Fractions apply to first sends of stream packets; codes
// name commands; times count from the first start message.
struct Faults {
  uint32_t seed = 1;
  double loss = 0, reorder = 0, duplicate = 0, oversize = 0;
  bool ignore_resend = false;
  std::set<uint32_t> drop_commands;  // never answered
  std::set<uint32_t> wrong_seq;      // answered with another sequence number
  uint32_t reply_delay_ms = 0;
  std::optional<uint32_t> silent_after_ms;  // nothing answered from then on
  std::optional<uint32_t> vanish_after_ms;  // every socket closed from then on
};

// Where a camera may sit.  The emulator serves only this machine: a
// loopback address, or an address of netns-run's wire inside the private
// namespace that script makes (its end gv1 holds the cameras; 10.77.0.1 is
// the host's end, gv0).
enum class AddressPlace {
  kLoopback,       // 127.0.0.1 to 127.255.255.254
  kNamespaceWire,  // 10.77.0.2 to 10.77.0.254
  kElsewhere,      // refused, as is what is no IPv4 address
};
AddressPlace PlaceOf(const std::string& ip);
// The refusal of an address for a camera, in the terms of the cameras file.
extern const char* const kAddressRule;
// Whether the process's network namespace has no interface but lo, gv0 and
// gv1 (netns-run's); else false and the first other interface's name.
bool InNetnsRunNamespace(std::string* stranger);

// One camera: its sockets, its stream and the fields of its block.
struct CameraConfig {
  std::string name;
  std::string ip;             // 127.0.0.N in tests (see AddressPlace)
  uint16_t ctrlport = 0;      // 0: any free port
  uint16_t dataport = 0;
  std::vector<Resolution> resolutions{{640, 480}, {320, 240}};
  scene::SensorLayout layout = scene::SensorLayout::kRGGB;  // "mono" or "bayer"
  uint32_t bits = 8;          // 8 or 12: wide samples are 16-bit
  uint8_t hdrkind = 0;        // 0: 16-byte stream headers, 1: 18
  uint32_t fps = 30;          // 0: unpaced
  uint32_t rate = 1000;       // Mbit/s the packets of a frame spread at; 0 unpaced
  // Frame trailer bytes: frame number (u32) and time (u64) from 12 bytes;
  // from 24 bytes also the items 2 (u32 at 12), 5 (u32 at 16), 3 and 4 (i16
  // at 20 and 22) of the frame number (TrailerItemsOf).
  uint32_t trailer = 16;
  Faults faults;
  // Block fields.
  std::string model = "GM01", product = "GM01 Camera", dispname, sn;
  std::array<uint8_t, 6> mac{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
  uint64_t flag = 0;          // 0: derived (sensor kind 1, mono bit from layout)
  uint32_t optflag = 0;
  uint8_t ioctrol = 0;
  std::map<uint32_t, ParaRange> paras{{15, {0, 2, 1}}, {12, {100, 1600, 100}},
                                      {11, {100, 5000000, 20000}}};
  std::vector<uint32_t> flash{65536, 65536, 65536};
  uint32_t flashblock = 4096;
  uint32_t eeprom = 65536;    // bytes; 0: none
  // Trailer items as (key, bytes before the end of the frame); empty: where
  // the emulator writes them (TrailerPairsOf).
  std::vector<std::pair<uint16_t, int16_t>> pairs;
};

// The block's fields the writer takes beyond a camera's configuration:
// everything of the wire layout, for tests that pin or vary each field.
struct BlockFields {
  uint8_t ver = 1;
  std::string name, sn, dispname, pdate;
  std::array<uint8_t, 6> mac{};
  uint8_t netflag = 0;
  std::array<std::array<uint8_t, 16>, 3> ips{};  // ip, ipAux1, ipAux2 (raw)
  uint64_t flag = 0;
  uint32_t optflag = 0;
  float xpixsz = 0, ypixsz = 0;
  uint8_t ioctrol = 0, bayer = 0, hdrkind = 0, extA = 0, extB = 0;
  std::array<uint16_t, 3> ext16{};
  std::array<uint8_t, 72> extblock{};
  uint16_t ctrlport = 0, dataport = 0;
  std::vector<uint32_t> flashlen;
  uint32_t flashblock = 0, eeprom = 0;
  std::string model, product, fwver, hwver, fpgaver;
  std::array<uint16_t, 4> roifactor{};
  std::array<uint16_t, 2> roimin{};
  uint32_t vminmargin = 0, sensorclock = 0, vminmax = 0;
  uint64_t aux1 = 0;
  uint32_t aux2 = 0, aux3 = 0, aux4 = 0;
  std::vector<std::pair<uint16_t, int16_t>> pairs;
  // width, height, attr, scaleNum, scaleDen and three further words.
  std::vector<std::array<uint32_t, 8>> res;
  // code, min, max, def.
  std::vector<std::array<int32_t, 4>> para;
  std::array<uint8_t, 2> trailer{0x58, 0x57};
  // Text capacities: 0 means the text's own length.
  uint8_t text_capacity = 0;
};

// The further trailer items of frame `fno` (trailers of 24 bytes or more).
struct TrailerItems {
  uint32_t item2 = 0, item5 = 0;
  int16_t item3 = 0, item4 = 0;
};
TrailerItems TrailerItemsOf(uint32_t fno);
// The pairs that locate a trailer of `trailer` bytes: the frame number and
// time from 12 bytes, the further items from 24.
std::vector<std::pair<uint16_t, int16_t>> TrailerPairsOf(uint32_t trailer);

// The block fields of a configured camera, with its bound ports.
BlockFields BlockOf(const CameraConfig& camera, uint16_t ctrlport, uint16_t dataport);
// The camera-information block (a discovery reply from byte 4).
std::vector<uint8_t> WriteBlock(const BlockFields& fields);

// One journalled datagram.
struct JournalEntry {
  int64_t t_ms = 0;           // emulator time
  std::string camera;
  std::string socket;         // "discovery", "ctrl", "data"
  bool out = false;           // sent by the camera
  std::string from, to;       // "ip:port" of sender and receiver
  char kind = 0;              // byte 3 as a letter ('?' when not "XW")
  uint32_t len = 0;
  uint32_t seq = 0, code = 0;  // commands and replies
  std::array<uint32_t, 4> p{};
  uint32_t fno = 0, pno = 0, tot = 0;  // stream packets, "A", "L", "D"
  std::vector<uint8_t> bytes;          // the datagram
};
std::string FormatJournalLine(const JournalEntry& entry);

// Fault and traffic counters of one camera.
struct Counters {
  uint64_t commands = 0, replies = 0, dropped_commands = 0, wrong_seq = 0;
  uint64_t notifications = 0, events = 0, acks_good = 0, acks_bad = 0;
  uint64_t packets = 0, lost = 0, reordered = 0, duplicated = 0, oversized = 0, resent = 0;
  uint64_t frames = 0;
};

struct EmulatorOptions {
  uint16_t discovery_port = 59018;  // 0: any free port
  std::string journal_path;         // a JSON line per datagram when set
  // Emulator time in ms; tests hand in the library's clock so that the
  // camera's timers follow the library's test seam.
  std::function<int64_t()> now_ms;
  uint32_t notify_period_ms = 1000;  // 0: no temperature notifications
  // Serving inside netns-run's namespace: cameras may sit on its wire and
  // discovery takes broadcasts from any of the namespace's interfaces.
  // Refused (no discovery port) where the process sees any interface but
  // lo, gv0 and gv1.  Otherwise discovery binds only loopback addresses.
  bool namespace_wire = false;
};

class Emulator {
 public:
  explicit Emulator(EmulatorOptions options = {});
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Binds a camera's sockets; false (and `error`) when the name is taken,
  // the address is not one this emulator may serve (AddressPlace) or it
  // cannot be bound.  Cameras serve once Start ran.
  bool AddCamera(const CameraConfig& camera, std::string* error);
  void Start();
  void Stop();

  uint16_t discovery_port() const;
  uint16_t ctrlport(const std::string& camera) const;
  uint16_t dataport(const std::string& camera) const;

  // The C++-only controls.
  void SetBlock(const std::string& camera, std::vector<uint8_t> block);  // malformed blocks
  void SendEvent(const std::string& camera, uint32_t event, uint32_t value);
  void SendNotification(const std::string& camera, uint32_t code, int32_t value);
  void SetSilent(const std::string& camera, bool silent);  // answers nothing
  void Vanish(const std::string& camera);                  // closes every socket
  void SetFaults(const std::string& camera, const Faults& faults);
  bool Silent(const std::string& camera) const;
  bool Vanished(const std::string& camera) const;

  // State.
  std::vector<JournalEntry> Journal(const std::string& camera = "") const;
  void ClearJournal();
  Counters CountersOf(const std::string& camera) const;
  int32_t Register(const std::string& camera, uint32_t code) const;
  void SetRegister(const std::string& camera, uint32_t code, int32_t value);
  std::vector<uint8_t> Eeprom(const std::string& camera) const;
  std::vector<uint8_t> Flash(const std::string& camera, uint32_t area) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The cameras file: a JSON array of camera objects (README.md).  On error
// returns false with "<camera>: <key>: <reason>" in `error`.
bool ParseCamerasJson(const std::string& text, std::vector<CameraConfig>* cameras,
                      std::string* error);
bool LoadCamerasFile(const std::string& path, std::vector<CameraConfig>* cameras,
                     std::string* error);

}  // namespace zecam::gigesim

#endif  // ZECAM_TESTS_GIGESIM_GIGESIM_H
