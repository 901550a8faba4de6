// The wire protocol of network (GigE) cameras.
//
// Cameras and the library talk in UDP datagrams of at most 1500 bytes that
// all begin with "XW", a byte that only acknowledgements look at, and a
// kind letter.  Integers are little-endian, addresses raw in network order.
// This header holds what both ends must agree on (the library and the
// emulated cameras of tests/gigesim include it), as usb_protocol.h does for
// USB cameras: kinds, ports, sizes, command codes and the request forms.
#ifndef ZECAM_DEVICE_GIGE_PROTOCOL_H
#define ZECAM_DEVICE_GIGE_PROTOCOL_H

#include <cstddef>
#include <cstdint>

namespace zecam::gige {

constexpr uint8_t kMagic0 = 0x58;  // 'X'
constexpr uint8_t kMagic1 = 0x57;  // 'W'

// Byte 3 of every message.
enum GMsgType : uint8_t {
  kMsgDiscovery = 0x42,     // 'B' request (broadcast) and reply (with the block)
  kMsgOpen = 0x4F,          // 'O' open request and reply
  kMsgCommand = 0x50,       // 'P' command request
  kMsgReply = 0x52,         // 'R' command reply
  kMsgNotification = 0x4E,  // 'N' a value the camera pushes
  kMsgEvent = 0x45,         // 'E' a camera event
  kMsgAck = 0x41,           // 'A' acknowledgement (also: stream frames sent)
  // Stream plane.
  kMsgStart = 0x53,    // 'S' start streaming
  kMsgStop = 0x54,     // 'T' stop streaming
  kMsgResend = 0x4C,   // 'L' send packets again
  kMsgDropped = 0x44,  // 'D' frames the camera no longer holds
};

constexpr uint16_t kDiscoveryPort = 59018;
constexpr size_t kMaxDatagram = 1500;
// Every message the library sends that is shorter is padded with zeros.
constexpr size_t kMinMessage = 30;
constexpr size_t kDiscoveryRequestSize = 30;

// Smallest datagram of each kind the library reads.
constexpr size_t kMinReply = 28;         // command reply and notification
constexpr size_t kMinEvent = 16;
constexpr size_t kMinControl = 12;      // below: only open replies are read

// Command request layout.
constexpr size_t kSeqOffset = 4;
constexpr size_t kCodeOffset = 8;
constexpr size_t kParamOffset = 12;     // p1; p2 at 16, p3 at 20, p4 at 24
constexpr size_t kPlainRequestSize = 28;
constexpr size_t kPayloadOffset = 12;   // a request's payload, a reply's values
constexpr size_t kMaxPayload = kMaxDatagram - kPayloadOffset;  // 1488

// The fixed long forms.  Flash writes and EEPROM writes carry their address
// (p1 at 12), their length (p2 at 16) and their data from byte 20.
constexpr size_t kFlashFormSize = 1044;
constexpr size_t kLongFormSize = 1300;
constexpr size_t kWriteDataOffset = 20;
constexpr size_t kMaxWriteData = 1024;

// Command codes the channel treats specially.
constexpr uint32_t kCodeSetName = 2;
constexpr uint32_t kCodeFlashForm = 5;
constexpr uint32_t kCodeCmd34 = 34;
constexpr uint32_t kCodeTemperature = 4131;
constexpr uint32_t kCodeCmd4132 = 4132;
constexpr uint32_t kCodeCmd4133 = 4133;
constexpr uint32_t kCodeCmd4148 = 4148;
constexpr uint32_t kCodeUartWrite = 8303;
constexpr uint32_t kCodeUartRead = 8304;
// Flash commands of area a are the base + a * kFlashAreaStep.
constexpr uint32_t kCodeFlashRead = 0x4004;
constexpr uint32_t kCodeFlashWrite = 0x4005;
constexpr uint32_t kCodeFlashErase = 0x4006;
constexpr uint32_t kCodeFlashBusy = 0x4007;
constexpr uint32_t kFlashAreaStep = 0x10000;
constexpr uint32_t kFlashAreaMask = 0xFF00FFFFu;
constexpr uint32_t kCodeLongForm = 0x4008;
constexpr uint32_t kCodeEepromRead = 0x4010;
constexpr uint32_t kCodeEepromWrite = 0x4011;
constexpr uint32_t kCodeOpen = 0x10000000;
// Codes from here to kLocalFirst - 1 are no commands at all.
constexpr uint32_t kCodeNoCommandFirst = 0x20000000;
// Local codes switch the stream receiver and are never sent.
constexpr uint32_t kLocalFirst = 0x40000000;
constexpr uint32_t kLocalWaitPercent = 0x40000001;
constexpr uint32_t kLocalFlush = 0x40000002;
constexpr uint32_t kLocalPause = 0x40000003;

// Camera notification sent every second: the temperature.
constexpr uint32_t kNotifyTemperature = kCodeTemperature;

inline bool IsFlashWrite(uint32_t code) { return (code & kFlashAreaMask) == kCodeFlashWrite; }

// Stream packet payload sizes and the class the start message names.
constexpr uint32_t kPayloadSmall = 1408;
constexpr uint32_t kPayloadMedium = 4000;
constexpr uint32_t kPayloadJumbo = 8000;

inline uint8_t PayloadClass(uint32_t payload_size) {
  return payload_size < kPayloadMedium ? 1 : payload_size < kPayloadJumbo ? 2 : 0;
}
inline uint32_t PayloadOfClass(uint8_t size_class) {
  return size_class == 1 ? kPayloadSmall : size_class == 2 ? kPayloadMedium : kPayloadJumbo;
}

// Stream packet header size of a header kind: 16, 18 (two leading bytes),
// or 0 for a kind the library does not know.
inline int HeaderSize(uint8_t hdrkind) { return hdrkind == 0 ? 16 : hdrkind == 1 ? 18 : 0; }

// Camera-information block element sizes and limits.
constexpr size_t kResolutionSize = 32;
constexpr size_t kParaSize = 16;
constexpr size_t kPairSize = 4;
constexpr size_t kFlashLenSize = 4;
constexpr size_t kExtBlockSize = 72;
constexpr size_t kAddressSize = 16;
constexpr size_t kMaxResolutions = 16;
// A name must leave room for "~" and a terminator in a 64-byte id.
constexpr size_t kMaxNameLength = 62;
constexpr uint32_t kMaxAux3 = 64 * 1024;
constexpr uint64_t kMaxFrameArea = uint64_t{1} << 28;

// Little-endian access.
inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t GetLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t GetLe64(const uint8_t* p) { return GetLe32(p) | uint64_t{GetLe32(p + 4)} << 32; }
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLe64(uint8_t* p, uint64_t v) {
  PutLe32(p, static_cast<uint32_t>(v));
  PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline bool HasMagic(const uint8_t* p, size_t n) { return n >= 2 && p[0] == kMagic0 && p[1] == kMagic1; }

}  // namespace zecam::gige

#endif  // ZECAM_DEVICE_GIGE_PROTOCOL_H
