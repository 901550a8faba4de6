// The emulated device: control requests, register file and bulk data.

#include "device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/usb_protocol.h"
#include "microscope_scenes.h"

namespace zecam::usbsim {
namespace {

namespace proto = zecam::usbproto;

// Plays the device's side of the USB traffic: Control answers setup packets, BulkIn delivers
// frames and event packets, and BulkOut loops written bytes back. Vendor requests only change
// state such as registers, run flags and the scramble word; the next frame read looks at that
// state to decide whether a frame may start. Nothing here sleeps: callers pass in the time and get
// back a due or wake time to act on. Entry points such as Control and BulkIn take mu_ and the
// helpers below them rely on it being held, so a helper must not call a locking method.
constexpr uint16_t kRelayFirst = 0x1000, kRelayLast = 0x10FF;
constexpr uint16_t kHwBulkFpgaTarget = 0x02BA;
// The legacy init value that leaves a frame under way untouched; other values drop it.
constexpr uint16_t kLegacyRunValue = 3;
// A trigger count with this value is not counted down, so frames go on until the register is
// written again.
constexpr uint16_t kContinuous = 0xFFFF;
// Position reads until a wheel command takes effect: the first still shows the old position, the
// second the new one.
constexpr int kWheelMovePolls = 2;
// The status byte of a wheel in fault (any byte but the valid one).
constexpr uint8_t kWheelFaultStatus = 0xE1;

bool IsIn(const libusb_control_setup& setup) { return (setup.bmRequestType & 0x80) != 0; }

// The bytes 34 12 give 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Writes the low byte first: 0x1234 in 4 bytes becomes 34 12 00 00. bytes may be at most 8, the
// width of value.
void PutLe(uint8_t* p, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Register answers go out high byte first, 0x1234 as 12 34, the opposite order to the words in
// bulk register writes.
std::vector<uint8_t> HighFirst(uint16_t value) {
  return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// Index into halted_. Unknown endpoints would share slot 2 with the pipe-out endpoint, so callers
// check the endpoint before they ask.
size_t EndpointSlot(uint8_t endpoint) {
  switch (endpoint) {
    case kFrameEndpoint:
      return 0;
    case kEventEndpoint:
      return 1;
    default:
      return 2;
  }
}

}  // namespace

EmuDevice::EmuDevice(DeviceId id, const DeviceConfig& config, const ModelSpec* spec)
    : id_(id),
      config_(config),
      spec_(spec),
      fpga_(65536),
      sensor_(65536),
      eeprom_(kEepromBytes, 0xFF),
      defect_(kDefectAreaBytes, 0),
      flash_(config),
      epoch_(Clock::now()) {
  // A configured image that is too long is cut. A short one leaves the rest of the EEPROM at 0xFF
  // and, below, the rest of the defect area at 0.
  std::copy_n(config.eeprom.begin(), std::min<size_t>(config.eeprom.size(), kEepromBytes),
              eeprom_.begin());
  std::copy_n(config.defect.begin(), std::min<size_t>(config.defect.size(), kDefectAreaBytes),
              defect_.begin());
  // Specimen scenes need the sensor layout and the resolution list, so a device without a spec
  // gets none even when the config names a scene.
  if (spec_ && !config.scene.empty()) {
    std::vector<std::array<uint32_t, 2>> resolutions;
    for (size_t i = 0; i < spec_->res_count; ++i)
      resolutions.push_back({spec_->res[i].width, spec_->res[i].height});
    specimens_ = std::make_unique<SpecimenScenes>(config, spec_->layout, std::move(resolutions));
  }
}

uint16_t EmuDevice::vid() const { return spec_ ? kCameraVendorId : config_.vid; }

uint16_t EmuDevice::pid() const {
  if (!spec_) return config_.pid;
  // A camera on USB 2 counts its product id up by one if its model has a separate USB 2 row:
  // 0x12E4 becomes 0x12E5.
  return static_cast<uint16_t>(spec_->pid + (config_.usb2 && spec_->has_usb2_row ? 1 : 0));
}

// --- Descriptors ----------------------------------------------------------

std::vector<uint8_t> EmuDevice::DeviceDescriptor() const {
  const uint16_t bcd_usb = usb3() ? 0x0300 : 0x0200;
  const uint16_t bcd_device = spec_ ? config_.bcd_device : 0x0100;
  // Multiplied into the three string indices below, so a device without a spec reports 0 for them,
  // which means no string.
  const uint8_t strings = spec_ ? 1 : 0;
  // The packet size of endpoint 0 is an exponent on USB 3, where 9 stands for 512 bytes, and a
  // plain 64 on USB 2.
  return {18,
          LIBUSB_DT_DEVICE,
          static_cast<uint8_t>(bcd_usb),
          static_cast<uint8_t>(bcd_usb >> 8),
          0,  // class per interface
          0,
          0,
          static_cast<uint8_t>(usb3() ? 9 : 64),
          static_cast<uint8_t>(vid()),
          static_cast<uint8_t>(vid() >> 8),
          static_cast<uint8_t>(pid()),
          static_cast<uint8_t>(pid() >> 8),
          static_cast<uint8_t>(bcd_device),
          static_cast<uint8_t>(bcd_device >> 8),
          static_cast<uint8_t>(strings * 1),
          static_cast<uint8_t>(strings * 2),
          static_cast<uint8_t>(strings * 3),
          1};
}

std::vector<uint8_t> EmuDevice::ConfigDescriptor() const {
  const uint16_t packet = static_cast<uint16_t>(MaxPacket());
  // The total length at bytes 2 and 3 stays 0 until the endpoints are appended. The 3 in the
  // interface part must match the number of endpoints in the loop below.
  std::vector<uint8_t> out = {9, LIBUSB_DT_CONFIG,    0, 0, 1, 1,    0, 0x80, 100,
                              9, LIBUSB_DT_INTERFACE, 0, 0, 3, 0xFF, 0, 0,    0};
  for (uint8_t endpoint : {kFrameEndpoint, kEventEndpoint, kPipeOutEndpoint}) {
    out.insert(out.end(), {7, LIBUSB_DT_ENDPOINT, endpoint, LIBUSB_TRANSFER_TYPE_BULK,
                           static_cast<uint8_t>(packet), static_cast<uint8_t>(packet >> 8), 0});
  }
  // Two headers of 9 bytes and three endpoints of 7 make 39, written low byte first.
  out[2] = static_cast<uint8_t>(out.size());
  out[3] = static_cast<uint8_t>(out.size() >> 8);
  return out;
}

std::string EmuDevice::StringText(uint8_t index) const {
  if (!spec_) return {};
  switch (index) {
    case 1:
      return "zecam";
    case 2:
      return spec_->class_name;
    case 3:
      return config_.serial.empty()
                 ? "SIM" + std::to_string(config_.bus) + "-" + std::to_string(config_.address)
                 : config_.serial;
    default:
      return {};
  }
}

std::vector<uint8_t> EmuDevice::StringDescriptor(uint8_t index) const {
  // Index 0 asks for the language list, here the single entry 0x0409, US English.
  if (index == 0)
    return spec_ ? std::vector<uint8_t>{4, LIBUSB_DT_STRING, 0x09, 0x04} : std::vector<uint8_t>{};
  const std::string text = StringText(index);
  if (text.empty()) return {};
  // Each character takes two bytes as UTF-16, low byte first: "zecam" gives a length of 2 + 10 =
  // 12. The length is one byte, so a text may have at most 126 characters.
  std::vector<uint8_t> out = {static_cast<uint8_t>(2 + 2 * text.size()), LIBUSB_DT_STRING};
  for (char c : text) out.insert(out.end(), {static_cast<uint8_t>(c), 0});
  return out;
}

// --- Journal and faults ---------------------------------------------------

void EmuDevice::Record(JournalKind kind, uint8_t request_type, uint8_t request, uint16_t value,
                       uint16_t index, uint32_t length) {
  journal_.push_back({kind, request_type, request, value, index, length});
}

// Finds the first fault, in order of injection, that fits this request or bulk block, copies it to
// out and uses up one of its counts. An address or value of -1 means that the request has none.
bool EmuDevice::TakeFault(bool bulk, uint8_t endpoint, int request, uint32_t block, Fault* out,
                          int address, int value) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    const Fault& f = it->fault;
    // These kinds describe a lasting condition. HasFault asks for them where they matter, and they
    // stay until ClearFaults.
    if (f.kind == FaultKind::kWrongAuthAnswer || f.kind == FaultKind::kNeverReady ||
        f.kind == FaultKind::kAuthNeverReady || f.kind == FaultKind::kBadWheelStatus)
      continue;
    // Endpoint 0 in a fault marks it as one for control requests.
    const bool is_bulk = f.endpoint != 0;
    if (bulk != is_bulk) continue;
    if (bulk && (f.endpoint != endpoint || f.block != block)) continue;
    if (!bulk && f.request != kAnyRequest && f.request != request) continue;
    // A negative address or value in the fault matches anything. A fault that names one passes
    // over requests without it, which arrive here as -1.
    if (f.address >= 0 && f.address != address) continue;
    if (f.value >= 0 && f.value != value) continue;
    *out = f;
    // A count of 1 is erased after one hit; a count that starts at 0 is not counted down and lasts
    // until ClearFaults. The copy to out has to come first, as erasing the slot ends f.
    if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
    return true;
  }
  return false;
}

bool EmuDevice::HasFault(FaultKind kind) const {
  return std::any_of(faults_.begin(), faults_.end(),
                     [kind](const FaultSlot& s) { return s.fault.kind == kind; });
}

void EmuDevice::InjectFault(const Fault& fault, Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (fault.kind == FaultKind::kSilence) {
    // Silence is a deadline for the device and not a queued fault. The later end wins, so 100 ms
    // injected during a silence of 500 ms does not shorten it.
    silent_until_ = std::max(silent_until_, now + std::chrono::milliseconds(fault.ms));
    return;
  }
  faults_.push_back({fault, fault.count});
}

void EmuDevice::ClearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
  silent_until_ = {};
  // Held answers compare this count with the one they were given, which is how they learn of their
  // release.
  ++fault_clears_;
}

// An answer held at count 2 is released once ClearFaults has raised the count to 3.
bool EmuDevice::HoldReleased(uint64_t clears) const {
  std::lock_guard lock(mu_);
  return fault_clears_ > clears;
}

// --- Control requests -----------------------------------------------------

ControlAnswer EmuDevice::Control(const libusb_control_setup& setup, const uint8_t* out_data,
                                 Clock::time_point now) {
  std::lock_guard lock(mu_);
  ControlAnswer answer;
  // The request is carried out now; a silence only postpones when its answer may be delivered.
  answer.due = std::max(now, silent_until_);
  // Recorded before faults and checks, so the journal also shows requests that are stalled or time
  // out.
  Record(JournalKind::kSetup, setup.bmRequestType, setup.bRequest, setup.wValue, setup.wIndex,
         setup.wLength);
  // A single register write names its register and value.
  int address = -1, value = -1;
  if (setup.bRequest == proto::kReqWriteReg || setup.bRequest == proto::kReqWriteSensorReg) {
    // The host sends both words XORed with the scramble word, and the same XOR recovers them.
    // Faults are thus matched against real register numbers.
    address = setup.wIndex ^ scramble_;
    value = setup.wValue ^ scramble_;
  }
  Fault fault;
  // Kinds that return from this switch do so before the request has acted, so a stalled register
  // write leaves the register as it was.
  if (TakeFault(false, 0, setup.bRequest, 0, &fault, address, value)) {
    switch (fault.kind) {
      case FaultKind::kStall:
        answer.status = LIBUSB_TRANSFER_STALL;
        return answer;
      case FaultKind::kTimeout:
        answer.never = true;
        return answer;
      case FaultKind::kOverflow:
        answer.status = LIBUSB_TRANSFER_OVERFLOW;
        return answer;
      case FaultKind::kNoDevice:
        answer.status = LIBUSB_TRANSFER_NO_DEVICE;
        answer.unplug = true;
        return answer;
      case FaultKind::kDelay:
        // Added on top of a silence: with 200 ms of silence left, a delay of 50 ms makes the
        // answer due after 250 ms. The request still takes effect at once.
        answer.due += std::chrono::milliseconds(fault.ms);
        break;
      case FaultKind::kHold:
        answer.held = true;
        // The count at this moment; HoldReleased turns true when a later ClearFaults passes it.
        answer.clears = fault_clears_;
        break;
      default:
        break;
    }
  }
  // Bits 5 and 6 hold the request type. A device without a spec gets no further than standard
  // requests.
  const uint8_t type = setup.bmRequestType & 0x60;
  bool ok = false;
  if (type == LIBUSB_REQUEST_TYPE_STANDARD) {
    ok = Standard(setup, &answer);
  } else if (type == LIBUSB_REQUEST_TYPE_VENDOR && spec_) {
    ok = Vendor(setup, out_data, &answer, now);
  }
  // Handlers may fill in a reply before they refuse, so it is cleared here and the stall carries
  // no data.
  if (!ok) {
    answer.status = LIBUSB_TRANSFER_STALL;
    answer.in_data.clear();
    answer.out_accepted = 0;
    return answer;
  }
  // A vendor answer longer than asked for counts as an overflow: a two-byte register value read
  // with wLength 1 delivers one byte and that status. Descriptors were already cut in Standard and
  // do not get here too long.
  if (IsIn(setup) && answer.in_data.size() > setup.wLength) {
    answer.in_data.resize(setup.wLength);
    answer.status = LIBUSB_TRANSFER_OVERFLOW;
  }
  if (!IsIn(setup)) answer.out_accepted = setup.wLength;
  return answer;
}

bool EmuDevice::Standard(const libusb_control_setup& setup, ControlAnswer* answer) const {
  switch (setup.bRequest) {
    case LIBUSB_REQUEST_GET_DESCRIPTOR: {
      if (!IsIn(setup)) return false;
      // The high byte of wValue is the descriptor type and the low byte the index, so 0x0302 asks
      // for string 2.
      const uint8_t kind = static_cast<uint8_t>(setup.wValue >> 8);
      const uint8_t index = static_cast<uint8_t>(setup.wValue);
      if (kind == LIBUSB_DT_DEVICE)
        answer->in_data = DeviceDescriptor();
      else if (kind == LIBUSB_DT_CONFIG && index == 0)
        answer->in_data = ConfigDescriptor();
      else if (kind == LIBUSB_DT_STRING)
        answer->in_data = StringDescriptor(index);
      // Empty stands for an unknown type or a string the device does not have; the request is then
      // stalled.
      if (answer->in_data.empty()) return false;
      // A descriptor longer than asked for is cut, as devices do.
      if (answer->in_data.size() > setup.wLength) answer->in_data.resize(setup.wLength);
      return true;
    }
    case LIBUSB_REQUEST_GET_STATUS:
      answer->in_data = {0, 0};
      return IsIn(setup);
    case LIBUSB_REQUEST_SET_CONFIGURATION:
    case LIBUSB_REQUEST_SET_INTERFACE:
    case LIBUSB_REQUEST_CLEAR_FEATURE:
      // Accepted without changing any state. A halted endpoint is freed by ClearHalt or PowerUp.
      return !IsIn(setup);
    default:
      return false;
  }
}

bool EmuDevice::Vendor(const libusb_control_setup& setup, const uint8_t* out, ControlAnswer* answer,
                       Clock::time_point now) {
  const bool in = IsIn(setup);
  const uint16_t value = setup.wValue, index = setup.wIndex, length = setup.wLength;
  const uint8_t request = setup.bRequest;
  std::vector<uint8_t>& reply = answer->in_data;
  // Register writes come as OUT without data, or in the legacy form as IN
  // with a one-byte answer.
  const auto write_form = [&] {
    // The IN form needs room for its answer byte, and the OUT form must carry no data. On false
    // the caller refuses the request before it touches a register.
    if (in) reply = {0};
    return in ? length >= 1 : length == 0;
  };

  // The whole range of request numbers is handled alike. The mixed result is stored, and a later
  // request from the answer range reads it back.
  if (request >= proto::kChallengeFirst && request <= proto::kChallengeLast) {
    if (in || length != proto::kChallengeBytes) return false;
    proto::Challenge challenge;
    std::copy_n(out, challenge.size(), challenge.begin());
    const proto::Challenge mixed = proto::MixChallenge(challenge);
    std::copy(mixed.begin(), mixed.end(), auth_answer_.begin());
    // Set when a challenge arrives, not when its answer is read. A new poll or a power-up clears
    // it again.
    authenticated_ = true;
    return true;
  }
  if (request >= proto::kAnswerFirst && request <= proto::kAnswerLast &&
      request != proto::kAnswerSkipped) {
    if (!in) return false;
    reply.assign(auth_answer_.begin(), auth_answer_.end());
    // Flips a single bit, so the answer keeps its length and differs in one byte.
    if (HasFault(FaultKind::kWrongAuthAnswer)) reply[5] ^= 0x40;
    return true;
  }
  // For other models these two request numbers fall through to the switch below.
  if (IsFilterWheel(*spec_) &&
      (request == proto::kReqWheelPosition || request == proto::kReqWheelCommand))
    return Wheel(setup, answer);

  switch (request) {
    case proto::kReqLegacyInit:
      if (in) return false;
      legacy_value_ = value;
      legacy_stopped_ = value == 0;
      // Rewriting the run value lets the current frame finish. Another value drops it, so the next
      // read begins a frame at its first byte.
      if (value != kLegacyRunValue) DropFrame();
      return true;
    case proto::kReqLegacyFini:
      legacy_value_ = 0;
      DropFrame();
      if (in) reply = {0, 0};
      return true;
    case proto::kReqReadReg:
      if (!in) return false;
      // The register number arrives scrambled, but the value goes back plain.
      reply = HighFirst(ReadFpga(static_cast<uint16_t>(index ^ scramble_)));
      return true;
    case proto::kReqWriteReg:
      if (!write_form()) return false;
      WriteFpga(static_cast<uint16_t>(index ^ scramble_), static_cast<uint16_t>(value ^ scramble_),
                request);
      return true;
    case proto::kReqWriteSensorReg:
      if (!write_form()) return false;
      WriteSensor(static_cast<uint16_t>(index ^ scramble_),
                  static_cast<uint16_t>(value ^ scramble_), request);
      return true;
    case proto::kReqFlush:
      if (!write_form()) return false;
      DropFrame();
      return true;
    case proto::kReqHwGeneration:
      reply = {config_.hw_generation};
      return in;
    case proto::kReqAuthPoll:
      if (!in) return false;
      // A poll opens a new session: the scramble word derived from its value applies to later
      // single register accesses, and the previous authentication lapses.
      session_ = value;
      scramble_ = proto::ScrambleWord(value);
      authenticated_ = false;
      reply = {HasFault(FaultKind::kAuthNeverReady) ? uint8_t{0} : proto::kAuthReadyByte, 0};
      return true;
    case proto::kReqFwVersion:
    case proto::kReqHwVersion: {
      if (!in) return false;
      const std::string& text =
          request == proto::kReqFwVersion ? config_.fw_version : config_.hw_version;
      reply.assign(text.begin(), text.begin() + std::min<size_t>(text.size(), 16));
      return true;
    }
    case proto::kReqDefectBlock: {
      if (!in) return false;
      // value is the low half and index the high half, so value 0x0010 with index 0x0001 addresses
      // byte 0x10010.
      const uint32_t address = value | (uint32_t{index} << 16);
      // Clamping both ends makes a read across the end short and one beyond it empty, rather than
      // an error.
      const uint32_t begin = std::min<uint32_t>(address, kDefectAreaBytes);
      const uint32_t end = std::min<uint32_t>(begin + length, kDefectAreaBytes);
      reply.assign(defect_.begin() + begin, defect_.begin() + end);
      return true;
    }
    case proto::kReqWriteHwBulk: {
      if (in || length % 6 != 0) return false;
      for (uint32_t i = 0; i < length; i += 6) {
        // Each triple holds target, register and value, low byte first. Unlike single writes these
        // are not scrambled.
        const uint16_t target = Le16(out + i), reg = Le16(out + i + 2), val = Le16(out + i + 4);
        // A pause is only noted in the journal; the device does not wait. It is tested first so
        // that the marker does not reach a register.
        if (target == proto::kPauseAddress && reg == proto::kPauseAddress) {
          Record(JournalKind::kPause, 0, request, val, 0, 0);
        } else if (target == kHwBulkFpgaTarget) {
          // The same path as a single write, so relay and trigger registers work in bulk as well.
          WriteFpga(reg, val, request);
        } else if (spec_->sensor_target != 0 && target != spec_->sensor_target) {
          // Written to no register, only journaled, so a test can see it. A model with
          // sensor_target 0 sends other targets to the sensor.
          Record(JournalKind::kStrayTriple, 0, request, val, reg, target);
        } else {
          WriteSensor(reg, val, request);
        }
      }
      return true;
    }
    case proto::kReqWriteRegBulk:
      if (in || length % 4 != 0) return false;
      for (uint32_t i = 0; i < length; i += 4) {
        // The model decides where the four-byte pairs go; the data itself names no target.
        if (spec_->bulk_pairs_to_sensor)
          WriteSensor(Le16(out + i), Le16(out + i + 2), request);
        else
          WriteFpga(Le16(out + i), Le16(out + i + 2), request);
      }
      return true;
    case proto::kReqResetHw:
    case 254:  // reboot: the FPGA reloads its image
      if (in) return false;
      // Clears both register files but keeps the session and the authentication, which PowerUp
      // also resets.
      ResetFpga();
      return true;
    case proto::kReqResetDevice:
      if (in) return false;
      PowerUp();
      return true;
    case proto::kReqBoardTemperature: {
      if (!in) return false;
      // The reading sits in the upper 11 bits in steps of 1/8 degree: 25.5 gives 204, shifted by 5
      // that is 0x1980. Going through uint16_t keeps the sign bits of negative values: -1 gives
      // 0xFF00.
      const auto eighths = static_cast<int16_t>(std::lround(board_celsius_ * 8));
      reply = HighFirst(static_cast<uint16_t>(static_cast<uint16_t>(eighths) << 5));
      return true;
    }
    case proto::kReqSpiWrite:
      if (in) return false;
      // The length alone tells the two uses apart: up to 17 bytes is an SPI command, more is page
      // data with the page in index.
      if (length > 17)
        flash_.WritePage(index, out, length);
      else
        flash_.SpiCommand(out, length);
      return true;
    case proto::kReqSpiRead:
      if (!in) return false;
      // Index 1 with at most 32 bytes fetches the reply to an SPI command; other combinations read
      // a page.
      reply =
          (index == 1 && length <= 32) ? flash_.SpiReply(length) : flash_.ReadPage(index, length);
      return true;
    case proto::kReqFlashErase:
      if (!in) return false;
      flash_.EraseSector(static_cast<uint8_t>(index));
      reply = {0};
      return true;
    case proto::kReqSpiStatus:
      if (!in) return false;
      reply = {index == 0 ? flash_.PollBusy() : flash_.SpiStatus()};
      return true;
    case proto::kReqSpiMode:
      if (in) return false;
      // The mode may come in either word; index wins unless it is 0.
      flash_.SetMode(static_cast<uint8_t>(index != 0 ? index : value));
      return true;
    case proto::kReqFeedPipe: {
      if (in) return false;
      std::vector<uint8_t> packet(8);
      // The packet is a running count followed by the value, each in 4 bytes, low byte first. A
      // first feed of 5 gives 01 00 00 00 05 00 00 00.
      PutLe(packet.data(), ++pipe_feeds_, 4);
      PutLe(packet.data() + 4, value, 4);
      pipe_packets_.push_back(std::move(packet));
      return true;
    }
    case proto::kReqGuideState:
      reply = {static_cast<uint8_t>(now < guide_until_ ? 1 : 0)};
      return in;
    case proto::kReqGuidePulse:
    case proto::kReqGuidePulse + 1:
    case proto::kReqGuidePulse + 2:
    case proto::kReqGuidePulse + 3:
      if (in) return false;
      // value counts steps of 30 ms and index adds single ones, so 2 and 15 last 75 ms. The four
      // pulse requests share this one deadline, and a new pulse replaces the old.
      guide_until_ = now + std::chrono::milliseconds(uint32_t{value} * 30 + index);
      return true;
    case proto::kReqGuidePulse + 4:  // stop: the running pulse ends now
      if (in) return false;
      guide_until_ = now;
      return true;
    case proto::kReqNewOpen:
      return !in;
    case proto::kReqNewClose:
    case proto::kReqNewStop:
      if (in) return false;
      started_ = false;
      // Without this a restarted stream would go on in the middle of the old frame.
      DropFrame();
      return true;
    case proto::kReqPause:
      if (in) return false;
      // Looked at between frames, so a frame already under way is still sent to its end.
      paused_ = index != 0;
      return true;
    case proto::kReqNewStart:
      if (in) return false;
      started_ = true;
      return true;
    case proto::kReqSetHeartbeat:
      if (in) return false;
      heartbeat_ = value;
      return true;
    case proto::kReqGetHeartbeat:
      reply = HighFirst(heartbeat_);
      return in;
    case proto::kReqSetEventHw:
      if (in) return false;
      // The unscrambled index is cut to one byte, so settings whose numbers differ only in the
      // high byte share a slot.
      event_settings_[static_cast<uint8_t>(index ^ scramble_)] =
          static_cast<uint8_t>((value ^ scramble_) & 0xFF);
      return true;
    case proto::kReqGetEventHw:
      // Answers 1 for any setting that is not zero, not the stored byte.
      reply = {static_cast<uint8_t>(
          event_settings_[static_cast<uint8_t>(index ^ scramble_)] != 0 ? 1 : 0)};
      return in;
    case proto::kReqIspGamma:
      // The table's size is checked and its contents are ignored.
      return !in && length == 2048;
    case proto::kReqUartRead: {
      if (!in) return false;
      // The UART loops back: bytes written by the host are read in the same order and removed as
      // they go. A read may return fewer bytes than asked for, or none.
      const size_t n = std::min<size_t>(length, uart_.size());
      reply.assign(uart_.begin(), uart_.begin() + n);
      uart_.erase(uart_.begin(), uart_.begin() + n);
      return true;
    }
    case proto::kReqUartWrite:
      if (in) return false;
      uart_.insert(uart_.end(), out, out + length);
      return true;
    case proto::kReqLed:
      if (in) return false;
      led_ = {static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index), value};
      return true;
    case proto::kReqEepromWrite: {
      if (in) return false;
      const size_t n = std::min<size_t>(length, kEepromBytes - value);
      std::copy_n(out, n, eeprom_.begin() + value);
      // Bytes past the end of the EEPROM are not taken.
      answer->out_accepted = static_cast<uint32_t>(n);
      return true;
    }
    case proto::kReqEepromRead: {
      if (!in) return false;
      const size_t n = std::min<size_t>(length, kEepromBytes - value);
      reply.assign(eeprom_.begin() + value, eeprom_.begin() + value + n);
      return true;
    }
    default:
      return false;
  }
}

bool EmuDevice::Wheel(const libusb_control_setup& setup, ControlAnswer* answer) {
  const bool in = IsIn(setup);
  if (setup.bRequest == proto::kReqWheelPosition) {
    if (!in) return false;
    // Movement advances with position reads, not with time. A command sets two polls; the read
    // that brings them to 0 already reports the target.
    if (wheel_moving_polls_ > 0 && --wheel_moving_polls_ == 0) wheel_position_ = wheel_target_;
    // A negative position means that the wheel does not know where it is, reported as 0xFF for
    // both position and slot count.
    if (wheel_position_ < 0) {
      answer->in_data = {0xFF, 0xFF, proto::kWheelAnswerValid, 0};
    } else {
      answer->in_data = {static_cast<uint8_t>(wheel_position_), static_cast<uint8_t>(wheel_slots_),
                         proto::kWheelAnswerValid, 0};
    }
    if (HasFault(FaultKind::kBadWheelStatus)) answer->in_data[2] = kWheelFaultStatus;
    return true;
  }
  if (in) answer->in_data = {0};
  const uint16_t command = static_cast<uint16_t>(setup.wIndex ^ scramble_);
  const uint16_t argument = static_cast<uint16_t>(setup.wValue ^ scramble_);
  // Commands are journaled as FPGA writes with the command in place of the address, even those
  // refused below.
  Record(JournalKind::kFpgaWrite, 0, setup.bRequest, argument, command, 0);
  switch (command) {
    case 1:  // home
      wheel_target_ = 0;
      wheel_moving_polls_ = kWheelMovePolls;
      return true;
    case 2:  // move
      // Slots count from 0, so with 7 slots 6 is the last valid argument.
      if (argument >= wheel_slots_) return false;
      wheel_target_ = argument;
      wheel_moving_polls_ = kWheelMovePolls;
      return true;
    case 3:
      wheel_direction_ = argument;
      return true;
    case 4:
      wheel_slots_ = argument;
      return true;
    default:
      return false;
  }
}

// --- Register file --------------------------------------------------------

uint16_t EmuDevice::ReadFpga(uint16_t address) {
  // This register and the two below are computed on each read, and what was written to them is
  // ignored. A register number of 0 in the spec means that the model has none, hence the second
  // test.
  if (address == spec_->ready_register && spec_->ready_register != 0)
    return HasFault(FaultKind::kNeverReady) ? 0 : spec_->ready_value;
  if (address == spec_->version_register && spec_->version_register != 0)
    return config_.fpga.value_or(spec_->default_fpga);
  if (address == spec_->temperature_register && spec_->temperature_register != 0)
    return static_cast<uint16_t>(temperature_tenths_);
  return fpga_[address];
}

void EmuDevice::WriteFpga(uint16_t address, uint16_t value, uint8_t request) {
  Record(JournalKind::kFpgaWrite, 0, request, value, address, 0);
  fpga_[address] = value;
  // Writing 0x5678 to 0x1034 selects bank 0x34 and sets sensor register 0x3456 to 0x78. The
  // journal gets both the FPGA and the sensor write.
  if (address >= kRelayFirst && address <= kRelayLast) {
    // Relay: the high byte of the value is the sensor register within the bank.
    const uint16_t bank = address & 0xFF;
    WriteSensor(static_cast<uint16_t>((bank << 8) | (value >> 8)), value & 0xFF, request);
  }
  // Writing the trigger register reloads the count of frames to send; it does not add to what is
  // left.
  if (spec_->trigger_register != 0 && address == spec_->trigger_register)
    trigger_remaining_ = value;
}

void EmuDevice::WriteSensor(uint16_t address, uint16_t value, uint8_t request) {
  Record(JournalKind::kSensorWrite, 0, request, value, address, 0);
  sensor_[address] = value;
}

// Abandons the current frame. The next frame read then asks RunCondition again and starts a new
// frame at byte 0.
void EmuDevice::DropFrame() {
  frame_active_ = false;
  zlp_pending_ = false;
}

void EmuDevice::ResetFpga() {
  std::fill(fpga_.begin(), fpga_.end(), 0);
  std::fill(sensor_.begin(), sensor_.end(), 0);
  trigger_remaining_ = 0;
  paused_ = false;
  DropFrame();
}

// Returns to the state after plugging in, except for what outlives a reset here: EEPROM, flash,
// journal and injected faults.
void EmuDevice::PowerUp() {
  ResetFpga();
  // With a scramble word of 0 the XOR changes nothing, so register numbers are plain until the
  // next poll.
  session_ = scramble_ = 0;
  authenticated_ = false;
  legacy_value_ = 0;
  legacy_stopped_ = false;
  started_ = false;
  halted_ = {};
  uart_.clear();
  pipe_packets_.clear();
}

void EmuDevice::PortReset() {
  std::lock_guard lock(mu_);
  PowerUp();
}

bool EmuDevice::ClearHalt(uint8_t endpoint) {
  std::lock_guard lock(mu_);
  if (endpoint != kFrameEndpoint && endpoint != kEventEndpoint && endpoint != kPipeOutEndpoint)
    return false;
  halted_[EndpointSlot(endpoint)] = false;
  return true;
}

// --- Bulk data ------------------------------------------------------------

bool EmuDevice::RunCondition() const {
  if (!spec_ || IsFilterWheel(*spec_) || paused_) return false;
  // The device revision picks the protocol: newer ones run between the start and stop requests,
  // older ones while the legacy value is not 0.
  const bool on = config_.bcd_device >= proto::kNewProtocolRevision ? started_ : legacy_value_ != 0;
  // Models with a trigger register run on the remaining count. The others need their run register
  // in the sensor to hold the run value.
  if (spec_->trigger_register != 0) return on && trigger_remaining_ != 0;
  return on && sensor_[spec_->run_sensor_register] == spec_->run_value && !legacy_stopped_;
}

double EmuDevice::FramePeriodSeconds(uint32_t width, uint32_t height) const {
  // A configured rate beats the one in the resolution table. A rate of 0 gives a period of 0, so
  // frames come as fast as they are read.
  const double fps = config_.fps.value_or(ResolutionForWindow(*spec_, width, height).fps);
  return fps > 0 ? 1.0 / fps : 0.0;
}

void EmuDevice::StartFrame(Clock::time_point now) {
  // Geometry and depth are read once here, so register writes during a frame show in the next one.
  // A height or width of 0 falls back to the model's first resolution.
  const uint16_t height_reg = fpga_[spec_->height_register];
  const uint32_t height = height_reg != 0 ? height_reg : spec_->res[0].height;
  const uint16_t width_reg = fpga_[spec_->width_register];
  const ResolutionSpec& unit_source = spec_->mode_register != 0
                                          ? ResolutionForMode(*spec_, fpga_[spec_->mode_register])
                                          : ResolutionForHeight(*spec_, height);
  const uint16_t fpga_version = config_.fpga.value_or(spec_->default_fpga);
  // The width register counts blocks of pixels. FPGA versions below the model's limit use blocks
  // of 8, so 80 means 640 pixels.
  const uint32_t unit = fpga_version < spec_->narrow_width_below ? 8 : unit_source.width_unit;
  const uint32_t width = width_reg != 0 ? uint32_t{width_reg} * unit : spec_->res[0].width;
  const uint32_t bits = fpga_[spec_->wide_register] != 0 ? spec_->wide_bits : 8;
  // The scene is kept as long as size and depth stay the same and is built anew otherwise.
  if (!scene_ || scene_->width() != width || scene_->height() != height || scene_->bits() != bits)
  {
    scene_ = specimens_ ? specimens_->Frames(width, height, bits)
                        : std::make_unique<SceneFrames>(spec_->layout, bits, width, height);
    // Belongs to the scene object, so it has to be set again on each new one.
    scene_->SetHotPixels(config_.hot);
  }
  UpdateResponse(bits);

  const uint16_t trailer = TrailerBytes(*spec_, config_.fpga.value_or(spec_->default_fpga));
  trailer_.assign(trailer, 0);
  frame_number_ = frames_sent_++;
  // In a trailer of this size the frame number is at offset 48 and the time since plugging, in the
  // model's ticks, at offset 56. Other sizes stay zero.
  if (trailer == 68) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - epoch_).count();
    PutLe(&trailer_[trailer - 20], frame_number_, 4);
    PutLe(&trailer_[trailer - 12], static_cast<uint64_t>(us * spec_->ticks_per_us), 8);
  }
  frame_bytes_ = scene_->payload_bytes() + trailer;
  frame_pos_ = 0;
  frame_block_ = 0;
  frame_active_ = true;
  zlp_pending_ = false;
  // Counted at the start of a frame: a trigger of 2 yields two frames, and the last one still runs
  // to its end.
  if (spec_->trigger_register != 0 && trigger_remaining_ != kContinuous) --trigger_remaining_;

  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(FramePeriodSeconds(width, height)));
  // A late reader does not get a burst to catch up. At 40 ms per frame, one due at 100 but started
  // at 130 puts the next at 170, not 140.
  next_frame_at_ = std::max(now, next_frame_at_) + period;
}

void EmuDevice::UpdateResponse(uint32_t bits) {
  if (!config_.light.has_value() || spec_->read_exposure == nullptr) {
    scene_->SetResponse(nullptr);
    return;
  }
  double time_us = spec_->default_exposure_us, gain = 100;
  // On failure the function may have changed one of the two values, so both go back to their
  // defaults.
  if (!spec_->read_exposure(fpga_.data(), sensor_.data(), &time_us, &gain)) {
    time_us = spec_->default_exposure_us;
    gain = 100;
  }
  // The default exposure at gain 100 leaves just the configured light as the factor.
  const double factor = *config_.light * (time_us / spec_->default_exposure_us) * (gain / 100.0);
  const double max = bits > 8 ? double((1u << bits) - 1) : 255.0;
  const uint32_t shift = bits > 8 ? bits - 8 : 0;
  // One entry per 8-bit level, scaled to the frame's depth. With 12 bits, level 128 becomes 2048;
  // a factor of 2 makes that 4096, limited to 4095.
  for (uint32_t level = 0; level < 256; ++level)
    response_[level] =
        static_cast<uint16_t>(std::min(max, std::floor(double(level << shift) * factor + 0.5)));
  scene_->SetResponse(response_.data());
}

// Checks run from lasting to passing conditions: a wrong endpoint is an error, a halted one stalls
// even during a silence, and a quiet device makes the caller wait until the given time.
BulkStep EmuDevice::BulkIn(uint8_t endpoint, uint8_t* buffer, uint32_t length,
                           Clock::time_point now) {
  std::lock_guard lock(mu_);
  BulkStep step;
  if (endpoint != kFrameEndpoint && endpoint != kEventEndpoint) {
    step.kind = BulkStep::kDone;
    step.status = LIBUSB_TRANSFER_ERROR;
    return step;
  }
  if (halted_[EndpointSlot(endpoint)]) {
    step.kind = BulkStep::kDone;
    step.status = LIBUSB_TRANSFER_STALL;
    return step;
  }
  // hold_until_ comes from a delay on one endpoint but quiets reads on both.
  const Clock::time_point quiet = std::max(silent_until_, hold_until_);
  if (now < quiet) {
    step.wake = quiet;
    return step;
  }
  return endpoint == kFrameEndpoint ? FrameBulk(buffer, length, now)
                                    : EventBulk(buffer, length, now);
}

// Turns a fault into the outcome of this read. True means that the step is final; false means the
// kind has no effect here and the read goes on normally.
bool EmuDevice::FaultStep(const Fault& fault, uint8_t endpoint, Clock::time_point now,
                          BulkStep* step) {
  step->kind = BulkStep::kDone;
  switch (fault.kind) {
    case FaultKind::kStall:
      // The halt outlasts the fault: later transfers on this endpoint stall until ClearHalt or
      // PowerUp.
      halted_[EndpointSlot(endpoint)] = true;
      step->status = LIBUSB_TRANSFER_STALL;
      return true;
    case FaultKind::kTimeout:
      step->kind = BulkStep::kNever;
      return true;
    case FaultKind::kNoDevice:
      step->status = LIBUSB_TRANSFER_NO_DEVICE;
      step->unplug = true;
      return true;
    case FaultKind::kOverflow:
      step->status = LIBUSB_TRANSFER_OVERFLOW;
      return true;
    case FaultKind::kDelay:
    case FaultKind::kSilence:
      // The fault is already used up, so the read repeated after the wait goes on with the same
      // data.
      hold_until_ = now + std::chrono::milliseconds(fault.ms);
      step->kind = BulkStep::kWait;
      step->wake = hold_until_;
      return true;
    default:
      step->kind = BulkStep::kWait;
      return false;
  }
}

BulkStep EmuDevice::FrameBulk(uint8_t* buffer, uint32_t length, Clock::time_point now) {
  BulkStep step;
  if (!frame_active_) {
    // The step goes back without a wake time, so it takes a WakeAll to make the reader look again.
    if (frames_held_ || !RunCondition()) return step;  // until the host changes something
    if (now < next_frame_at_) {
      step.wake = next_frame_at_;
      return step;
    }
    StartFrame(now);
  }
  Fault fault;
  // Blocks count from 0 within a frame, so a fault for block 0 hits the first read of a frame. The
  // frame must be started before this test.
  if (TakeFault(true, kFrameEndpoint, kAnyRequest, frame_block_, &fault)) {
    if (fault.kind != FaultKind::kShortPacket) {
      // These two lose the rest of the frame. After a timeout or delay it is still there for the
      // next read.
      if (fault.kind == FaultKind::kStall || fault.kind == FaultKind::kOverflow) DropFrame();
      if (fault.kind == FaultKind::kOverflow) step.length = length;
      if (FaultStep(fault, kFrameEndpoint, now, &step)) return step;
    } else {
      const uint64_t left = frame_bytes_ - frame_pos_;
      step.kind = BulkStep::kDone;
      // The smallest of the fault's length, the buffer and what is left of the frame, so neither
      // the buffer nor the frame is overrun.
      step.length = static_cast<uint32_t>(std::min<uint64_t>({fault.length, length, left}));
      const uint64_t payload = scene_->payload_bytes();
      // The inner min keeps the subtraction from wrapping when the position is already in the
      // trailer; the payload part is then 0.
      const uint32_t from_payload = static_cast<uint32_t>(
          std::min<uint64_t>(step.length, payload - std::min(payload, frame_pos_)));
      scene_->Copy(frame_number_, frame_pos_, buffer, from_payload);
      std::memset(buffer + from_payload, 0, step.length - from_payload);
      step.status = LIBUSB_TRANSFER_COMPLETED;
      // The short transfer is the end of this frame; the next read starts another.
      DropFrame();
      return step;
    }
  }

  step.kind = BulkStep::kDone;
  step.status = LIBUSB_TRANSFER_COMPLETED;
  if (zlp_pending_) {
    DropFrame();
    return step;  // the zero-length packet that ends a frame of whole packets
  }
  const uint64_t n = std::min<uint64_t>(length, frame_bytes_ - frame_pos_);
  const uint64_t payload = scene_->payload_bytes();
  // With a payload of 1000, a trailer of 68 and reads of 512, the second read takes 488 payload
  // and 24 trailer bytes. The third starts past the payload and takes the other 44 from trailer
  // offset 24.
  const uint64_t from_payload = frame_pos_ < payload ? std::min(n, payload - frame_pos_) : 0;
  scene_->Copy(frame_number_, frame_pos_, buffer, from_payload);
  if (n > from_payload) {
    // This block reaches into the trailer, which starts where the payload ends.
    const uint64_t trailer_offset = frame_pos_ + from_payload - payload;
    std::memcpy(buffer + from_payload, trailer_.data() + trailer_offset, n - from_payload);
  }
  frame_pos_ += n;
  ++frame_block_;
  step.length = static_cast<uint32_t>(n);
  // A last read that does not fill the buffer is short and ends the frame by itself.
  if (frame_pos_ == frame_bytes_) {
    // A frame ending on a full transfer of whole packets needs a ZLP to end it.
    if (n == length && frame_bytes_ % MaxPacket() == 0)
      zlp_pending_ = true;
    else
      DropFrame();
  }
  return step;
}

BulkStep EmuDevice::EventBulk(uint8_t* buffer, uint32_t length, Clock::time_point now) {
  BulkStep step;
  Fault fault;
  if (TakeFault(true, kEventEndpoint, kAnyRequest, pipe_block_, &fault)) {
    // A faulted read counts as a block too. The count runs on across packets, unlike the frame
    // endpoint's, which restarts with each frame.
    ++pipe_block_;
    if (FaultStep(fault, kEventEndpoint, now, &step)) return step;
  }
  if (pipe_packets_.empty()) return step;
  std::vector<uint8_t> packet = std::move(pipe_packets_.front());
  pipe_packets_.pop_front();
  ++pipe_block_;
  step.kind = BulkStep::kDone;
  // One read takes one packet. What does not fit is lost and reported as an overflow, not kept for
  // the next read.
  step.length = static_cast<uint32_t>(std::min<size_t>(length, packet.size()));
  std::memcpy(buffer, packet.data(), step.length);
  if (packet.size() > length) step.status = LIBUSB_TRANSFER_OVERFLOW;
  return step;
}

BulkStep EmuDevice::BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length,
                            Clock::time_point now) {
  std::lock_guard lock(mu_);
  BulkStep step;
  step.kind = BulkStep::kDone;
  if (endpoint != kPipeOutEndpoint || !spec_) {
    step.status = LIBUSB_TRANSFER_ERROR;
    return step;
  }
  if (halted_[EndpointSlot(endpoint)]) {
    step.status = LIBUSB_TRANSFER_STALL;
    return step;
  }
  // Only a silence delays writes; a delay injected on a read endpoint does not.
  if (now < silent_until_) {
    step.kind = BulkStep::kWait;
    step.wake = silent_until_;
    return step;
  }
  // The pipe loops back: what the host writes comes back on the event pipe.
  pipe_packets_.emplace_back(data, data + length);
  step.length = length;
  return step;
}

// --- Inspection -----------------------------------------------------------

std::vector<JournalEntry> EmuDevice::Journal() const {
  std::lock_guard lock(mu_);
  return journal_;
}

void EmuDevice::ClearJournal() {
  std::lock_guard lock(mu_);
  journal_.clear();
}

uint16_t EmuDevice::FpgaRegister(uint16_t address) const {
  std::lock_guard lock(mu_);
  // The stored word, without the computed ready, version and temperature values that the host
  // would read.
  return fpga_[address];
}

uint16_t EmuDevice::SensorRegister(uint16_t address) const {
  std::lock_guard lock(mu_);
  return sensor_[address];
}

// Sets the register behind the host's back: no journal entry and no relay to the sensor, but the
// trigger count follows. spec_ is tested because this can be called on a device without one.
void EmuDevice::SetFpgaRegister(uint16_t address, uint16_t value) {
  std::lock_guard lock(mu_);
  fpga_[address] = value;
  if (spec_ && spec_->trigger_register != 0 && address == spec_->trigger_register)
    trigger_remaining_ = value;
}

uint16_t EmuDevice::SessionWord() const {
  std::lock_guard lock(mu_);
  return session_;
}

bool EmuDevice::Authenticated() const {
  std::lock_guard lock(mu_);
  return authenticated_;
}

std::vector<uint8_t> EmuDevice::Eeprom() const {
  std::lock_guard lock(mu_);
  return eeprom_;
}

uint64_t EmuDevice::FramesSent() const {
  std::lock_guard lock(mu_);
  // Counts frames started, including those dropped before their end.
  return frames_sent_;
}

void EmuDevice::HoldFrames(bool hold) {
  std::lock_guard lock(mu_);
  // Keeps new frames from starting; one already under way is still delivered.
  frames_held_ = hold;
}

void EmuDevice::SetTemperature(int16_t tenths, double board_celsius) {
  std::lock_guard lock(mu_);
  temperature_tenths_ = tenths;
  board_celsius_ = board_celsius;
}

std::vector<uint8_t> EmuDevice::Flash(int which, uint32_t offset, uint32_t length) const {
  std::lock_guard lock(mu_);
  return flash_.Read(which, offset, length);
}

std::vector<uint8_t> EmuDevice::SpiProgrammedImage() const {
  std::lock_guard lock(mu_);
  return flash_.spi_image();
}

std::vector<uint8_t> EmuDevice::SpiCommands() const {
  std::lock_guard lock(mu_);
  return flash_.spi_commands();
}

FlashModel EmuDevice::FlashState() const {
  std::lock_guard lock(mu_);
  // A full copy, which the bus keeps after the device is gone.
  return flash_;
}

void EmuDevice::QueuePipeData(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mu_);
  // The bytes form one packet, so a single event read has to take them whole.
  pipe_packets_.push_back(bytes);
}

LedState EmuDevice::Led() const {
  std::lock_guard lock(mu_);
  return led_;
}

}  // namespace zecam::usbsim
