// The cameras' USB vendor protocol: request codes, the scrambling of
// register requests and the device authentication run at open.
//
// The camera side of this protocol lives in the cameras' firmware; the
// library's tests answer it with emulated cameras (tests/usbsim), which
// include this header so both ends agree on the constants that are ours to
// choose: the ready byte of the authentication poll, the two request-code
// ranges of the challenge and the answer, and the answer-mixing routine.
#ifndef ZECAM_DEVICE_USB_PROTOCOL_H
#define ZECAM_DEVICE_USB_PROTOCOL_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace zecam::usbproto {

// Vendor request codes (bRequest).
enum Request : uint8_t {
  kReqLegacyInit = 1,
  kReqReadReg = 10,
  kReqWriteReg = 11,
  kReqWheelPosition = 12,
  kReqWheelCommand = 13,
  kReqHwGeneration = 16,
  kReqAuthPoll = 22,
  kReqLegacyFini = 23,
  kReqFwVersion = 30,
  kReqHwVersion = 31,
  kReqDefectBlock = 32,
  kReqWriteHwBulk = 34,
  kReqResetHw = 37,
  kReqWriteSensorReg = 38,
  kReqBoardTemperature = 40,
  kReqFlush = 42,
  kReqResetDevice = 48,
  kReqSpiWrite = 49,
  kReqSpiRead = 50,
  kReqFlashErase = 51,
  kReqSpiStatus = 52,
  kReqSpiMode = 53,
  kReqFeedPipe = 54,
  kReqGuideState = 129,
  kReqGuidePulse = 130,  // + direction 0..3
  kReqNewOpen = 135,
  kReqNewClose = 136,
  kReqPause = 137,
  kReqNewStart = 138,
  kReqNewStop = 139,
  kReqSetHeartbeat = 146,
  kReqGetHeartbeat = 147,
  kReqSetEventHw = 148,
  kReqGetEventHw = 149,
  kReqIspGamma = 217,
  kReqWriteRegBulk = 218,
  kReqUartRead = 235,
  kReqUartWrite = 236,
  kReqLed = 237,
  kReqEepromWrite = 238,
  kReqEepromRead = 239,
  kReqReboot = 254,
};

// bmRequestType of vendor requests to the device.
constexpr uint8_t kTypeVendorOut = 0x40;
constexpr uint8_t kTypeVendorIn = 0xC0;

// Devices with bcdDevice at or above this speak the new protocol
// (requests 135 to 139, plain register writes).
constexpr uint16_t kNewProtocolRevision = 256;

// Register pairs whose address is this are pauses of `value` milliseconds.
constexpr uint16_t kPauseAddress = 0xFFFF;

// The scramble word R of a session: the session word rotated right by four
// bits within 16 bits.  Register requests XOR it into index and value.
constexpr uint16_t ScrambleWord(uint16_t session) {
  return static_cast<uint16_t>((session >> 4) | (session << 12));
}

// --- Authentication -------------------------------------------------------
//
// 1. The host polls request 22 (IN, 2 bytes, value = session word) until the
//    camera answers with kAuthReadyByte in the first byte.
// 2. The host sends a 16-byte challenge OUT with a request code from
//    [kChallengeFirst, kChallengeLast] and reads the 16-byte answer IN with a
//    code from [kAnswerFirst, kAnswerLast] other than kAnswerSkipped.  The
//    answer must equal MixChallenge(challenge).

constexpr uint8_t kAuthReadyByte = 0xA5;
constexpr uint8_t kChallengeFirst = 0xC0;
constexpr uint8_t kChallengeLast = 0xC7;
constexpr uint8_t kAnswerFirst = 0xD0;
constexpr uint8_t kAnswerLast = 0xD7;
constexpr uint8_t kAnswerSkipped = 0xD3;
constexpr size_t kChallengeBytes = 16;

using Challenge = std::array<uint8_t, kChallengeBytes>;

// The expected answer to a challenge: a running sum of the bytes, two
// mixing passes over a 32-byte work area that combine each byte with the
// sum, a mask, its index and the byte 16 places further, then the two
// 8-byte halves of the result are exchanged.
constexpr Challenge MixChallenge(const Challenge& in) {
  constexpr uint8_t kMaskA = 0x5C;
  constexpr uint8_t kMaskB = 0xE3;
  uint8_t sum = 0;
  for (uint8_t b : in) sum = static_cast<uint8_t>(sum + b);
  uint8_t work[32] = {};
  for (size_t i = 0; i < 16; ++i) {
    work[i] = in[i];
    work[i + 16] = static_cast<uint8_t>(in[15 - i] ^ kMaskA);
  }
  for (size_t i = 0; i < 16; ++i) {
    const uint8_t x = static_cast<uint8_t>(work[i] ^ (sum + i) ^ kMaskA);
    work[i] = static_cast<uint8_t>(((x << 3) | (x >> 5)) + work[i + 16]);
  }
  for (size_t i = 0; i < 16; ++i) {
    const uint8_t x = static_cast<uint8_t>(work[i] + sum * 3 + i);
    work[i] = static_cast<uint8_t>(x ^ kMaskB ^ work[31 - i]);
    sum = static_cast<uint8_t>(sum ^ work[i]);
  }
  Challenge out{};
  for (size_t i = 0; i < 8; ++i) {
    out[i] = work[i + 8];
    out[i + 8] = work[i];
  }
  return out;
}

// --- FPGA programming over SPI ------------------------------------------------
//
// With the FPGA flash selected (request 53, mode 1) request 49 carries an SPI
// command byte and up to 16 data bytes, request 50 with index 1 reads the
// reply (its first byte echoes the command) and request 52 with index 1 or 3
// reads the channel status.

enum SpiOp : uint8_t {
  kSpiReadReady = 0x0B,   // 32-bit reply, bit 0 set while not ready
  kSpiFinish = 0x0C,
  kSpiReadId = 0x0F,      // 32-bit device id
  kSpiRelease = 0x23,
  kSpiCheckFirst = 0xA8,  // section check with the first 128 bits of section 6
  kSpiCheckSecond = 0xAA, // the same for section 7
  kSpiStart = 0xAE,       // one data byte: the programming action
  kSpiPrepare = 0xB8,
  kSpiStatusCheck = 0xBC, // 16-bit reply, 0 when the FPGA is sound
  kSpiErrorStatus = 0xD8, // 64-bit reply after a failed unit
  kSpiUnit = 0xEE,        // one 128-bit data unit
  kSpiReadFlags = 0xF2,   // 128-bit device flags
};

// A status byte with this value, or with bit 2 or 3 set, reports a failure.
constexpr uint8_t kSpiStatusBad = 0x99;
constexpr uint8_t kSpiStatusFailBits = 0x0C;
// Bit of the first flag byte (0xF2) asking for the section checks.
constexpr uint8_t kSpiFlagSectionChecks = 0x01;
// Reply byte of a section check that passed.
constexpr uint8_t kSpiCheckPassed = 1;
// Bit of the first byte of the ready read (0x0B) set while the FPGA cannot be
// programmed.
constexpr uint8_t kSpiNotReady = 0x01;

// --- Filter wheel ------------------------------------------------------------
//
// Request 12 answers four bytes: the current position and the slot count, or
// 0xFF, 0xFF before the wheel has found its home; then kWheelAnswerValid and
// a zero byte.  Any other third byte is a fault of the wheel.
constexpr uint8_t kWheelAnswerValid = 0x5A;

}  // namespace zecam::usbproto

#endif  // ZECAM_DEVICE_USB_PROTOCOL_H
