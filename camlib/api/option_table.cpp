// The rows of the option table, the look-up of a code and the setter's log
// line.

#include "api/option_table.h"

#include <iterator>

#include "api/baseimpl.h"
#include "api/log.h"
#include "api/model_table.h"
#include "api/option_handlers.h"
#include "pipeline/pixel_format.h"

namespace zecam {
namespace {

using namespace options;

// A format above 8 bits (10, 12, 14, 16 bits or the 12-bit mosaic).
constexpr OptionGate kWideModel{kModelWideDepths};
// Colour models only.
constexpr OptionGate kColourModel{0, kModelMono};
constexpr OptionGate kFanModel{kModelFan};
constexpr OptionGate kTecModel{kModelTecOnOff};
constexpr OptionGate kBlackLevelModel{kModelBlackLevel};
constexpr OptionGate kCgModel{kModelCg};
// The frame-memory depth: any of bits 2 to 4.
constexpr OptionGate kDdrModel{0x1C};
constexpr OptionGate kToneCurveModel{0, 0, HasToneCurves};

constexpr OptionRow Row(VexocamOption code, const char* name, OptionPut put, OptionGet get) {
  return OptionRow{OptionCode(code), name, put, get};
}
#define ZECAM_OPTION(name, put, get) Row(VexocamOption::name, #name, put, get)

// In code order; plain codes first, then the families and the sensor-unit
// black level.
constexpr OptionRow kOptionRows[] = {
    ZECAM_OPTION(NOFRAME_TIMEOUT, PutNoframeTimeout, GetNoframeTimeout),
    ZECAM_OPTION(THREAD_PRIORITY, PutThreadPriority, GetThreadPriority),
    ZECAM_OPTION(RAW, PutRaw, GetRaw),
    ZECAM_OPTION(HISTOGRAM, PutHistogram, GetHistogram),
    ZECAM_OPTION(BITDEPTH, PutBitDepth, GetBitDepth).Gate(kWideModel),
    ZECAM_OPTION(FAN, PutFan, GetFan).GetGate(kFanModel),
    ZECAM_OPTION(TEC, PutTec, GetTec).GetGate(kTecModel),
    ZECAM_OPTION(LINEAR, PutLinear, GetLinear),
    ZECAM_OPTION(CURVE, PutCurve, GetCurve).GetGate(kToneCurveModel),
    ZECAM_OPTION(TRIGGER, PutTrigger, GetTrigger),
    ZECAM_OPTION(RGB, PutRgb, GetRgb),
    ZECAM_OPTION(COLORMATIX, PutColorMatrix, GetColorMatrix).Gate(kColourModel),
    ZECAM_OPTION(WBGAIN, PutWbGain, GetWbGain).Gate(kColourModel),
    ZECAM_OPTION(TECTARGET, PutTecTarget, GetTecTarget).GetGate(kTecModel),
    ZECAM_OPTION(AUTOEXP_POLICY, PutAePolicy, GetAePolicy),
    ZECAM_OPTION(FRAMERATE, PutFrameRate, GetFrameRate),
    ZECAM_OPTION(DEMOSAIC, PutDemosaic, GetDemosaic).Gate(kColourModel),
    ZECAM_OPTION(DEMOSAIC_VIDEO, PutDemosaic, GetDemosaic).Gate(kColourModel),
    ZECAM_OPTION(DEMOSAIC_STILL, PutDemosaic, GetDemosaic).Gate(kColourModel),
    // The setter tests the unchanged case before the gate.
    ZECAM_OPTION(BLACKLEVEL, PutBlackLevel, GetBlackLevel).GetGate(kBlackLevelModel),
    ZECAM_OPTION(MULTITHREAD, PutMultiThread, GetMultiThread),
    ZECAM_OPTION(BINNING, PutBinning, GetBinning).Log(OptionLog::kHex),
    ZECAM_OPTION(ROTATE, PutRotate, GetRotate),
    ZECAM_OPTION(CG, PutCg, GetCg).Gate(kCgModel),
    ZECAM_OPTION(PIXEL_FORMAT, PutPixelFormat, GetPixelFormat),
    ZECAM_OPTION(FFC_STATUS, PutFfcStatus, GetFfcStatus).Log(OptionLog::kNone),
    ZECAM_OPTION(DDR_DEPTH, PutDdrDepth, GetDdrDepth).PutGate(kDdrModel),
    ZECAM_OPTION(DFC_STATUS, PutDfcStatus, GetDfcStatus).Log(OptionLog::kNone),
    ZECAM_OPTION(SHARPENING, PutSharpening, GetSharpening),
    Row(VexocamOption::BLACKLEVEL_SENSOR, "BLACKLEVEL", PutBlackLevelSensor, GetBlackLevelSensor)
        .Log(OptionLog::kTight)
        .GetGate(kBlackLevelModel),
};

#undef ZECAM_OPTION

bool IsFamilyMark(uint32_t mark) {
  return mark == OptionCode(VexocamOption::SEQUENCER_EXPOTIME) ||
         mark == OptionCode(VexocamOption::SEQUENCER_EXPOGAIN) ||
         mark == OptionCode(VexocamOption::EVENT_HARDWARE);
}

}  // namespace

bool OptionGate::Passes(BaseImpl& cam, uint64_t model_flags) const {
  if (any != 0 && !(model_flags & any)) return false;
  if (model_flags & none) return false;
  return test == nullptr || test(cam);
}

const OptionRow* FindOptionRow(uint32_t code) {
  const uint32_t mark = OptionMark(code);
  for (const OptionRow& row : kOptionRows) {
    if (row.family ? mark == row.code && IsFamilyMark(mark) : code == row.code) return &row;
  }
  return nullptr;
}

HRESULT OptionWithoutRow(uint32_t code) {
  const bool plain = code >= 1 && code <= kLastPlainOption && code != 3 && code != 60;
  const bool known = plain || code == OptionCode(VexocamOption::DIGITAL_GAIN) ||
                     IsFamilyMark(OptionMark(code));
  return known ? E_NOTIMPL : E_INVALIDARG;
}

void LogOptionPut(const OptionRow& row, int32_t value) {
  if (!FlagSet(kLogDebugMask)) return;
  constexpr const char* kTag = "putOption";
  switch (row.log) {
    case OptionLog::kSigned:
      LogPrintf("%s: %s = %d", kTag, row.name, value);
      break;
    case OptionLog::kHex:
      LogPrintf("%s: %s = 0x%08x", kTag, row.name, static_cast<unsigned>(value));
      break;
    case OptionLog::kUnsigned:
      LogPrintf("%s: %s = %u", kTag, row.name, static_cast<unsigned>(value));
      break;
    case OptionLog::kByte:
      LogPrintf("%s: %s = %hhu", kTag, row.name, static_cast<unsigned char>(value));
      break;
    case OptionLog::kNameOnly:
      LogPrintf("%s: %s", kTag, row.name);
      break;
    case OptionLog::kTight:
      LogPrintf("%s: %s= %d", kTag, row.name, value);
      break;
    case OptionLog::kNone:
      break;
  }
}

}  // namespace zecam
