// The built-in model table.
//
// The library knows the cameras it can drive from one table filled at load,
// one row per USB identity of a model (every camera model registers a USB 3
// row and a "(USB2.0)" row; the filter wheel registers one).  Enumeration and
// open match attached devices against the rows, first match wins, so the
// registration order matters.  Rows never move or change after load, so the
// public records handed out stay valid for the life of the process.
#ifndef ZECAM_API_MODEL_TABLE_H
#define ZECAM_API_MODEL_TABLE_H

#include <cstddef>
#include <cstdint>

#include "api/zecam.h"

namespace zecam {

class BaseImpl;
class Implcfg;

constexpr uint16_t kVendorId = 0x0547;
constexpr size_t kModelTableRows = 1024;

// Capability bits of VexocamModelV2::flag as the library tests them.
enum ModelFlag : uint64_t {
  kModelMono = 1ull << 4,
  kModelBinSkip = 1ull << 5,
  kModelUsb3 = 1ull << 6,
  kModelTecTarget = 1ull << 7,
  kModelUsb2 = 1ull << 8,
  kModelSensorTemp = 1ull << 10,
  kModelHighFullwell = 1ull << 11,
  kModelRaw10 = 1ull << 12,
  kModelRaw12 = 1ull << 13,
  kModelRaw14 = 1ull << 14,
  kModelRaw16 = 1ull << 15,
  kModelFan = 1ull << 16,
  kModelTecOnOff = 1ull << 17,
  kModelTrigSoft = 1ull << 19,
  kModelTrigExt = 1ull << 20,
  kModelTrigCount = 1ull << 21,
  kModelBlackLevel = 1ull << 22,
  kModelAutoFocus = 1ull << 23,
  kModelBit24 = 1ull << 24,
  kModelFrameMemory = 1ull << 25,
  kModelCg = 1ull << 26,
  // Bits 32 and 33: the four-phase mosaics of pixel formats 9 (8 bits) and
  // 10 (12 bits), converted to RGGB before anything else sees a frame.
  kModelFourPhase8 = 1ull << 32,
  kModelFourPhase12 = 1ull << 33,
  kModelFourPhase = kModelFourPhase8 | kModelFourPhase12,
  kModelCgHdr = 1ull << 35,
  kModelBit36 = 1ull << 36,
  kModelFocusRange = 1ull << 37,
  kModelPreciseFrameRate = 1ull << 38,
  kModelHeat = 1ull << 39,
  kModelLowNoise = 1ull << 40,
  kModelLevelRangeHw = 1ull << 41,
  kModelEvent = 1ull << 42,
  kModelLightSource = 1ull << 43,
  kModelFilterWheel = 1ull << 44,
  // Bits 45 and 46: a network camera (no grab thread, no USB transport).
  kModelGige = 3ull << 45,
};

// One entry of a model's resolution list.
struct ResolutionEntry {
  uint32_t width;
  uint32_t height;
  uint32_t fps;        // frame-rate figure; 0 reads as 25
  uint32_t pixel_num;  // pixel size factor numerator (binned modes 2 or 3)
  uint32_t pixel_den;
};

// One resolution of a network camera as the camera describes it: what its
// device needs beyond the public width and height.
struct GigeResolutionDetail {
  uint32_t width;
  uint32_t height;
  uint32_t attr;
  uint32_t scale_num;
  uint32_t scale_den;
};

// Creates the camera object of a row: (id text, configuration, public record).
using ModelFactory = BaseImpl* (*)(const char* id, Implcfg* cfg, const VexocamModelV2* model);

struct ModelDesc {
  ModelFactory factory;
  VexocamModelV2 pub;
  uint16_t pid[3];
  const char* class_name;
  const ResolutionEntry* res_table;
  const ResolutionEntry* still_res_table;
  uint32_t max_width;
  uint32_t max_height;
  uint32_t default_res;
  uint8_t curve_supported;
  uint8_t high_depth_default;
  uint8_t default_low_noise;
  uint8_t option_byte;
  uint8_t default_denoise;
  uint8_t default_cg;
  uint8_t default_speed;
  uint16_t default_sharpening;
  uint16_t default_fan;
  int32_t default_tec_target;  // 0.1 degrees Celsius
  double color_matrix[9];
  int32_t init_wb_gain[3];
  uint16_t gain_min;
  uint16_t gain_max;
  uint16_t gain_default;
  uint32_t heat_max;
  uint16_t light_source_count;
  // Automatic exposure evaluates a frame whose recorded exposure does not
  // match the current one only at every this many frames after a hand-over
  // (0: never); devices that record no exposure rely on it alone.
  int32_t ae_frame_interval;
  // Network-camera rows only: the camera's own values for its device.
  uint8_t gige_ext_a;
  uint8_t gige_ext_b;
  uint16_t gige_ext16[3];
  uint8_t gige_block[72];
  uint32_t gige_aux4;
  const GigeResolutionDetail* gige_res;  // pub.preview entries
  VexocamModel old;
};

// Takes the first free row and fills the fields derived from the arguments;
// returns the row index or -1 when the table is full.
int RegisterModel(const char* name, bool usb2_row, uint64_t flags, uint32_t preview,
                  const ResolutionEntry* res);

// Fills the table with every built-in model in their fixed order.  Runs once
// at load.
void RegisterAllModels();

// Registers the row of a network camera found at run time (on the manager
// thread, while other threads may read the table): a row equal to
// `candidate` in every field is reused; otherwise the candidate, with its
// own copies of the name and of `details` (candidate.pub.preview entries),
// fills the first free row, which becomes visible to readers only when it
// is complete.  Returns the row's public record, or null when the table is
// full.
const VexocamModelV2* RegisterGigeModel(const ModelDesc& candidate,
                                        const GigeResolutionDetail* details);

// Rows in use; a row below this count is complete (acquire).
ModelDesc& ModelRow(size_t index);
size_t ModelRowCount();

// The row whose public record is `model`, or null.
const ModelDesc* ModelRowOf(const VexocamModelV2* model);

// Vendor 0 counts as a wildcard; product id 0 never matches.
bool ModelMatchesDevice(uint16_t vid, uint16_t pid, const ModelDesc& row);

// The first row matching the device, or null.
const ModelDesc* FindModelRow(uint16_t vid, uint16_t pid);

// Cuts `text` where `suffix` begins when it is longer than the suffix and
// ends with it.
void StripSuffix(char* text, const char* suffix);
// Copies at most `size` - 1 characters of `src` and strips "(USB2.0)" then
// "(USB3.0)".
void StripUsbSuffixes(char* dst, size_t size, const char* src);

// 0 equal; -8 equal apart from "@WBRGB"; -7 equal apart from that and the
// USB suffixes; -6 different (also for names of 64 characters or more).
int ComparePresetNames(const char* a, const char* b);

}  // namespace zecam

#endif  // ZECAM_API_MODEL_TABLE_H
