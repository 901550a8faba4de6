// The codes of the numbered options (`put_Option` / `get_Option`).
//
// A code is an unsigned 32-bit number.  Plain codes are 1 to 85 and 0x1001;
// three families carry their mark in the top byte and an entry index or an
// event type in the low 24 bits; 0x80000015 is the black level in sensor
// units.  Each name is the word the setter writes into the log.
//
// The enumeration is scoped and lives in the library's namespace only: the
// public C header carries none of these names, which (RAW, FAN, CG) would
// collide with names in callers' code.
#ifndef ZECAM_API_VEXOCAM_OPTION_H
#define ZECAM_API_VEXOCAM_OPTION_H

#include <cstdint>

namespace zecam {

enum class VexocamOption : uint32_t {
  NOFRAME_TIMEOUT = 1,
  THREAD_PRIORITY = 2,
  RAW = 4,
  HISTOGRAM = 5,
  BITDEPTH = 6,
  FAN = 7,
  TEC = 8,
  LINEAR = 9,
  CURVE = 10,
  TRIGGER = 11,
  RGB = 12,
  COLORMATIX = 13,
  WBGAIN = 14,
  TECTARGET = 15,
  AUTOEXP_POLICY = 16,
  FRAMERATE = 17,
  DEMOSAIC = 18,
  DEMOSAIC_VIDEO = 19,
  DEMOSAIC_STILL = 20,
  BLACKLEVEL = 21,
  MULTITHREAD = 22,
  BINNING = 23,
  ROTATE = 24,
  CG = 25,
  PIXEL_FORMAT = 26,
  FFC_STATUS = 27,
  DDR_DEPTH = 28,
  DFC_STATUS = 29,
  SHARPENING = 30,
  FACTORY = 31,
  TEC_VOLTAGE = 32,
  TEC_VOLTAGE_MAX = 33,
  DEVICE_RESET = 34,
  UPSIDE_DOWN = 35,
  FOCUSPOS = 36,
  AFMODE = 37,
  AFZONE = 38,
  AF_STATUS = 39,
  TESTPATTERN = 40,
  AUTOEXP_THRESHOLD = 41,
  BYTEORDER = 42,
  NOPACKET_TIMEOUT = 43,
  PRECISE_FRAMERATE_MAX = 44,
  PRECISE_FRAMERATE = 45,
  BANDWIDTH = 46,
  RELOAD = 47,
  CALLBACK_THREAD = 48,
  FRONTEND_DEQUE_LENGTH = 49,
  PRECISE_FRAMERATE_MIN = 50,
  SEQUENCER_ONOFF = 51,
  SEQUENCER_NUMBER = 52,
  DENOISE = 53,
  HEAT_MAX = 54,
  HEAT = 55,
  LOW_NOISE = 56,
  DEVICE_CMD34 = 57,
  GLOBAL_RESET_MODE = 58,
  OPEN_STATUS = 59,
  FLUSH = 61,
  FRAMES_PENDING = 62,
  DUMP_CFG = 63,
  DEFECT_PIXEL = 64,
  BACKEND_DEQUE_LENGTH = 65,
  LIGHTSOURCE_MAX = 66,
  LIGHTSOURCE = 67,
  HEARTBEAT = 68,
  FRONTEND_DEQUE_CURRENT = 69,
  BACKEND_DEQUE_CURRENT = 70,
  USB_PACKET_COUNT = 71,
  FILTERWHEEL_SLOT = 72,
  FILTERWHEEL_POSITION = 73,
  AUTOEXPOSURE_PERCENT = 74,
  ANTI_SHUTTER_EFFECT = 75,
  DEVICE_CMD4132 = 76,
  DEVICE_CMD4133 = 77,
  EXPOSURE_PRE_DELAY = 78,
  EXPOSURE_POST_DELAY = 79,
  ENGINE_STAT80 = 80,
  AUTOEXPO_TRIGGER = 81,
  LINE_PRE_DELAY = 82,
  LINE_POST_DELAY = 83,
  TEC_VOLTAGE_RANGE = 84,
  HIGH_FULLWELL = 85,
  DIGITAL_GAIN = 0x1001,
  // Families: the mark plus an index (sequencer entries) or a type
  // (hardware events) in the low 24 bits.
  SEQUENCER_EXPOTIME = 0x01000000,
  SEQUENCER_EXPOGAIN = 0x02000000,
  EVENT_HARDWARE = 0x04000000,
  // BLACKLEVEL in sensor units, never scaled.
  BLACKLEVEL_SENSOR = 0x80000015,
};

constexpr uint32_t OptionCode(VexocamOption option) { return static_cast<uint32_t>(option); }

// The top byte of a code: a family mark, 0x80 for the sensor-unit black
// level, 0 for plain codes.
constexpr uint32_t OptionMark(uint32_t code) { return code & 0xFF000000u; }
constexpr uint32_t OptionFamilyIndex(uint32_t code) { return code & 0x00FFFFFFu; }

}  // namespace zecam

#endif  // ZECAM_API_VEXOCAM_OPTION_H
