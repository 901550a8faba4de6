// The camera-information block of a network camera.
//
// A camera answers a discovery request with this block: who it is (names,
// serial number, addresses), what it can do (capability flags, resolutions,
// the settings it supports with their ranges, flash areas) and how it
// streams (ports, packet header kind).  The block is outside input, so it is
// read defensively: `UnpackCamInfo` only reads what is there and refuses a
// block that is short anywhere, and `AcceptCamInfo` then decides, step by
// step, whether the library takes the camera at all, correcting the few
// fields that have a safe default.  A refused camera is simply not added; it
// is examined again at its next reply.
#ifndef ZECAM_DEVICE_GIGE_CAMINFO_H
#define ZECAM_DEVICE_GIGE_CAMINFO_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zecam::gige {

// One resolution (32 bytes on the wire).  Word 5 and 6 (extra[0], extra[1])
// divide timing values on cameras with flag bit 38.
struct GResolution {
  uint32_t width = 0, height = 0;
  uint32_t attr = 0;
  uint32_t scaleNum = 0, scaleDen = 0;
  std::array<uint32_t, 3> extra{};
};

// One supported setting with its range (16 bytes on the wire): its code is
// the command code that changes it.
struct GPara {
  uint32_t code = 0;
  int32_t min = 0, max = 0, def = 0;
};

// A key and a value the camera passes on unchanged.
struct GPair {
  uint16_t key = 0;
  int16_t value = 0;
};

// The block's 44 fields in wire order, the address fields as text.
struct GCamInfo {
  uint8_t ver = 0;
  std::string name, sn, dispname, pdate;
  std::array<uint8_t, 6> mac{};
  uint8_t netflag = 0;
  std::string ip, ipAux1, ipAux2;
  uint64_t flag = 0;
  uint32_t optflag = 0;
  float xpixsz = 0, ypixsz = 0;
  uint8_t ioctrol = 0;
  uint8_t bayer = 0;  // 4: monochrome
  uint8_t hdrkind = 0;
  uint8_t extA = 0, extB = 0;
  std::array<uint16_t, 3> ext16{};
  std::array<uint8_t, 72> extblock{};
  uint16_t ctrlport = 0, dataport = 0;
  std::vector<uint32_t> flashlen;  // sensor, defect-pixel and user areas first
  uint32_t flashblock = 0;
  uint32_t eeprom = 0;
  std::string model, product, fwver, hwver, fpgaver;
  std::array<uint16_t, 4> roifactor{};
  std::array<uint16_t, 2> roimin{};
  uint32_t vminmargin = 0, sensorclock = 0, vminmax = 0;
  uint64_t aux1 = 0;
  uint32_t aux2 = 0, aux3 = 0, aux4 = 0;
  std::vector<GPair> pairs;
  std::vector<GResolution> res;  // largest first
  std::vector<GPara> para;
  std::array<uint8_t, 2> trailer{};

  // Stream packet header size from hdrkind: 16, 18 or 0 (unknown kind).
  int hsize = 0;

  // The entry of setting `code`, or null when the camera lacks it.
  const GPara* FindPara(uint32_t code) const;
};

// Capability flag bits the validation reads.
enum GCamFlag : uint64_t {
  kFlagSensorKinds = 0x7,  // bits 0 to 2: exactly one names the sensor kind
  kFlagMono = uint64_t{1} << 4,
  kFlagTriggerSoftware = uint64_t{1} << 19,
  kFlagIoLines = uint64_t{1} << 20,
  kFlagTriggerSingle = uint64_t{1} << 21,
  kFlagTimingWords = uint64_t{1} << 38,  // timing from vminmargin, sensorclock, vminmax
  kFlagBit45 = uint64_t{1} << 45,
  kFlagBit46 = uint64_t{1} << 46,
};
constexpr uint8_t kBayerMono = 4;

// Reads one text field (capacity byte, length byte, capacity bytes) into
// `text`.  Returns the field's size, or -1 when fewer than 2 bytes remain,
// the length exceeds the capacity, or the capacity runs past `length`.
int ReadLpString(std::string* text, const uint8_t* data, size_t length);

// Fills `info` from a block (a discovery reply from byte 4).  `family` is
// the receiving adapter's address family (AF_INET or AF_INET6), which the
// three address fields are converted with.  Returns the bytes consumed, or
// -1 when the block ends early anywhere or a list's byte length is not its
// count times the element size.
int UnpackCamInfo(const uint8_t* payload, size_t length, int family, GCamInfo* info);

// Unpacks and validates a discovery reply's block, filling the defaults
// (address, name and serial number from `source_ip` and the MAC) and
// forcing the monochrome fields.  Returns true when the camera is taken.
// On refusal `refusal` holds the failure line's text (without the tag), or
// stays empty for the steps that drop a camera without a line.  Every line
// is also written to the log ("gige_unpack", "gige_fix").
bool AcceptCamInfo(const uint8_t* payload, size_t length, int family, const std::string& source_ip,
                   GCamInfo* info, std::string* refusal);

}  // namespace zecam::gige

#endif  // ZECAM_DEVICE_GIGE_CAMINFO_H
