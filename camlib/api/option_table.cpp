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
// On the FAN row this gates the getter only. PutFan is called whatever the model's fan flag says,
// so the setter's answer on a model without the flag is the handler's to give.
constexpr OptionGate kFanModel{kModelFan};
// Gates the getters of four rows, but on TEC_VOLTAGE_MAX only the setter. That row's getter runs
// without a gate.
constexpr OptionGate kTecModel{kModelTecOnOff};
constexpr OptionGate kBlackLevelModel{kModelBlackLevel};
constexpr OptionGate kCgModel{kModelCg};
// The frame-memory depth: any of bits 2 to 4.
constexpr OptionGate kDdrModel{0x1C};
// Both masks are 0, so neither flag test can refuse and HasToneCurves alone decides.
constexpr OptionGate kToneCurveModel{0, 0, HasToneCurves};
constexpr OptionGate kFocusModel{kModelFocusRange};
constexpr OptionGate kAutoFocusModel{kModelAutoFocus};
// Which direction is gated differs by row: the getters of the two limits, but the setters of
// PRECISE_FRAMERATE and BANDWIDTH, whose getters answer on models without the flag too.
constexpr OptionGate kPreciseModel{kModelPreciseFrameRate};
// HEAT_MAX has no setter, and put_Option looks for the handler before it tests the gate. Putting
// it therefore answers E_INVALIDARG with or without this flag.
constexpr OptionGate kHeatModel{kModelHeat};
constexpr OptionGate kLowNoiseModel{kModelLowNoise};
// Either flag is enough, because OptionGate::Passes asks only for some overlap with the mask.
constexpr OptionGate kTriggerModel{kModelTrigSoft | kModelTrigExt};
constexpr OptionGate kEventModel{kModelEvent};
constexpr OptionGate kLightModel{kModelLightSource};
constexpr OptionGate kHighFullwellModel{kModelHighFullwell};

// What the device says it has.
bool ExtControl(BaseImpl& cam) { return cam.dev->HasExtControl(); }
// The probes that read `cam.dev` do so without a null test, so the device must be set before an
// option gated by one of them is put or got. A model with the filter-wheel flag doesn't get this
// far: all codes but the two wheel ones are refused before the look-up.
bool Reload(BaseImpl& cam) { return cam.dev->HasReload(); }
bool Denoise(BaseImpl& cam) { return cam.dev->HasDenoise(); }
bool AePercent(BaseImpl& cam) { return cam.dev->HasAePercent(); }
bool AntiShutter(BaseImpl& cam) { return cam.dev->HasAntiShutter(); }
bool Delays(BaseImpl& cam) { return cam.dev->HasDelays(); }
// Asks the configuration object, not the device, so `cam.configuration` must be set here.
bool ConfigTree(BaseImpl& cam) { return cam.configuration->HasTree(); }
// Tests the pointer itself, so put_Option and get_Option reach the wheel handlers only while
// `cam.wheel` is not null; otherwise they answer E_NOTIMPL.
bool Wheel(BaseImpl& cam) { return cam.wheel != nullptr; }
constexpr OptionGate kExtControlDevice{0, 0, ExtControl};
// The gate holds the function, not its answer: the table is a compile-time constant, while the
// device can be asked only at run time. The question is put again on each gated call.
constexpr OptionGate kReloadDevice{0, 0, Reload};
constexpr OptionGate kDenoiseDevice{0, 0, Denoise};
constexpr OptionGate kAePercentDevice{0, 0, AePercent};
constexpr OptionGate kAntiShutterDevice{0, 0, AntiShutter};
constexpr OptionGate kDelayDevice{0, 0, Delays};
constexpr OptionGate kConfigTree{0, 0, ConfigTree};
constexpr OptionGate kWheelDevice{0, 0, Wheel};

// Sets only what every row must state. The rest keeps OptionRow's defaults: a signed log line,
// open gates, E_NOTIMPL refusals and no family. The builders chained after it each return a
// changed copy, so a later call on the same field wins.
constexpr OptionRow Row(VexocamOption code, const char* name, OptionPut put, OptionGet get) {
  // Filled by position, so the first four members of OptionRow must stay in the order code, name,
  // put, get.
  return OptionRow{OptionCode(code), name, put, get};
}
// Takes the enumerator and the logged word from one token, so the two can't drift apart. A row
// that logs another word has to call Row directly, as BLACKLEVEL_SENSOR does to log "BLACKLEVEL".
#define ZECAM_OPTION(name, put, get) Row(VexocamOption::name, #name, put, get)

// In code order; plain codes first, then the families and the sensor-unit
// black level.  A null handler answers the direction's fixed refusal
// (E_NOTIMPL unless the row names another).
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
    ZECAM_OPTION(FACTORY, PutFactory, nullptr),
    ZECAM_OPTION(TEC_VOLTAGE, nullptr, GetTecVoltage).GetGate(kTecModel),
    // The setter logs after its unchanged test.
    ZECAM_OPTION(TEC_VOLTAGE_MAX, PutTecVoltageMax, GetTecVoltageMax)
        .PutGate(kTecModel)
        .Log(OptionLog::kNone),
    ZECAM_OPTION(DEVICE_RESET, PutDeviceReset, nullptr).Log(OptionLog::kNameOnly),
    ZECAM_OPTION(UPSIDE_DOWN, PutUpsideDown, GetUpsideDown),
    ZECAM_OPTION(FOCUSPOS, PutFocusPos, GetFocusPos).Gate(kFocusModel),
    ZECAM_OPTION(AFMODE, PutAfMode, GetAfMode).Gate(kAutoFocusModel),
    ZECAM_OPTION(AFZONE, PutAfZone, GetAfZone).Gate(kAutoFocusModel),
    ZECAM_OPTION(AF_STATUS, nullptr, GetAfStatus).GetGate(kAutoFocusModel),
    ZECAM_OPTION(TESTPATTERN, PutTestPattern, GetTestPattern),
    ZECAM_OPTION(AUTOEXP_THRESHOLD, PutAeThreshold, GetAeThreshold),
    // A monochrome camera answers the setter at once, without a line.
    ZECAM_OPTION(BYTEORDER, PutByteOrder, GetByteOrder).GetGate(kColourModel).Log(OptionLog::kNone),
    ZECAM_OPTION(NOPACKET_TIMEOUT, PutNopacketTimeout, GetNopacketTimeout),
    ZECAM_OPTION(PRECISE_FRAMERATE_MAX, nullptr, GetPreciseFrameRateMax).GetGate(kPreciseModel),
    ZECAM_OPTION(PRECISE_FRAMERATE, PutPreciseFrameRate, GetPreciseFrameRate)
        .PutGate(kPreciseModel),
    ZECAM_OPTION(BANDWIDTH, PutBandwidth, GetBandwidth).PutGate(kPreciseModel),
    ZECAM_OPTION(RELOAD, PutReload, GetReload).Gate(kReloadDevice).Log(OptionLog::kNameOnly),
    ZECAM_OPTION(CALLBACK_THREAD, PutCallbackThread, GetCallbackThread),
    ZECAM_OPTION(FRONTEND_DEQUE_LENGTH, PutFrontendLength, GetFrontendLength),
    ZECAM_OPTION(PRECISE_FRAMERATE_MIN, nullptr, GetPreciseFrameRateMin).GetGate(kPreciseModel),
    ZECAM_OPTION(SEQUENCER_ONOFF, PutSequencerOnOff, GetSequencerOnOff).Gate(kExtControlDevice),
    // The setter checks the range before the capability.
    ZECAM_OPTION(SEQUENCER_NUMBER, PutSequencerNumber, GetSequencerNumber)
        .GetGate(kExtControlDevice),
    ZECAM_OPTION(DENOISE, PutDenoise, GetDenoise).GetGate(kDenoiseDevice),
    ZECAM_OPTION(HEAT_MAX, nullptr, GetHeatMax).PutRefusal(E_INVALIDARG).GetGate(kHeatModel),
    ZECAM_OPTION(HEAT, PutHeat, GetHeat).Gate(kHeatModel),
    ZECAM_OPTION(LOW_NOISE, PutLowNoise, GetLowNoise).Gate(kLowNoiseModel),
    ZECAM_OPTION(DEVICE_CMD34, nullptr, GetCmd34),
    ZECAM_OPTION(GLOBAL_RESET_MODE, PutGlobalResetMode, GetGlobalResetMode)
        .Gate(kTriggerModel)
        .GetTakesNull(),
    ZECAM_OPTION(OPEN_STATUS, nullptr, GetOpenStatus).PutRefusal(E_INVALIDARG),
    ZECAM_OPTION(FLUSH, PutFlush, nullptr).GetRefusal(E_INVALIDARG),
    ZECAM_OPTION(FRAMES_PENDING, nullptr, GetFramesPending).PutRefusal(E_INVALIDARG),
    ZECAM_OPTION(DUMP_CFG, PutDumpCfg, GetDumpCfg).Gate(kConfigTree),
    ZECAM_OPTION(DEFECT_PIXEL, PutDefectPixel, GetDefectPixel),
    ZECAM_OPTION(BACKEND_DEQUE_LENGTH, PutBackendLength, nullptr).GetRefusal(E_INVALIDARG),
    ZECAM_OPTION(LIGHTSOURCE_MAX, nullptr, GetLightSourceMax).GetGate(kLightModel),
    ZECAM_OPTION(LIGHTSOURCE, PutLightSource, GetLightSource).PutGate(kLightModel),
    ZECAM_OPTION(HEARTBEAT, PutHeartbeat, GetHeartbeat).Gate(kEventModel),
    ZECAM_OPTION(FRONTEND_DEQUE_CURRENT, nullptr, GetFrontendCurrent),
    ZECAM_OPTION(BACKEND_DEQUE_CURRENT, nullptr, GetBackendCurrent),
    ZECAM_OPTION(USB_PACKET_COUNT, nullptr, GetUsbPacketCount),
    // Only the filter wheel has them; it writes lines of its own.
    ZECAM_OPTION(FILTERWHEEL_SLOT, PutWheelSlot, GetWheelSlot)
        .Gate(kWheelDevice)
        .Log(OptionLog::kNone),
    ZECAM_OPTION(FILTERWHEEL_POSITION, PutWheelPosition, GetWheelPosition)
        .Gate(kWheelDevice)
        .Log(OptionLog::kNone),
    ZECAM_OPTION(AUTOEXPOSURE_PERCENT, PutAePercent, GetAePercent)
        .Gate(kAePercentDevice)
        .Log(OptionLog::kByte),
    ZECAM_OPTION(ANTI_SHUTTER_EFFECT, PutAntiShutter, GetAntiShutter).Gate(kAntiShutterDevice),
    ZECAM_OPTION(DEVICE_CMD4132, nullptr, GetCmd4132),
    ZECAM_OPTION(DEVICE_CMD4133, nullptr, GetCmd4133),
    ZECAM_OPTION(EXPOSURE_PRE_DELAY, PutDelay, GetDelay)
        .Gate(kDelayDevice)
        .Log(OptionLog::kUnsigned),
    ZECAM_OPTION(EXPOSURE_POST_DELAY, PutDelay, GetDelay)
        .Gate(kDelayDevice)
        .Log(OptionLog::kUnsigned),
    ZECAM_OPTION(ENGINE_STAT80, nullptr, GetEngineStat),
    ZECAM_OPTION(AUTOEXPO_TRIGGER, PutAeTrigger, GetAeTrigger),
    ZECAM_OPTION(LINE_PRE_DELAY, PutDelay, GetDelay).Gate(kDelayDevice).Log(OptionLog::kUnsigned),
    ZECAM_OPTION(LINE_POST_DELAY, PutDelay, GetDelay).Gate(kDelayDevice).Log(OptionLog::kUnsigned),
    ZECAM_OPTION(TEC_VOLTAGE_RANGE, nullptr, GetTecVoltageRange)
        .PutRefusal(E_INVALIDARG)
        .GetGate(kTecModel),
    // The setter tests the second capability only for a change.
    ZECAM_OPTION(HIGH_FULLWELL, PutHighFullwell, GetHighFullwell).Gate(kHighFullwellModel),
    ZECAM_OPTION(DIGITAL_GAIN, PutDigitalGain, GetDigitalGain),
    // The setters check entry and value before the capability.
    ZECAM_OPTION(SEQUENCER_EXPOTIME, PutSequencerExpoTime, GetSequencerExpoTime)
        .Family()
        .GetGate(kExtControlDevice)
        .Log(OptionLog::kEntryTight),
    ZECAM_OPTION(SEQUENCER_EXPOGAIN, PutSequencerExpoGain, GetSequencerExpoGain)
        .Family()
        .GetGate(kExtControlDevice)
        .Log(OptionLog::kEntry),
    ZECAM_OPTION(EVENT_HARDWARE, PutEventHardware, GetEventHardware)
        .Family()
        .Gate(kEventModel)
        .Log(OptionLog::kEventType),
    Row(VexocamOption::BLACKLEVEL_SENSOR, "BLACKLEVEL", PutBlackLevelSensor, GetBlackLevelSensor)
        .Log(OptionLog::kTight)
        .GetGate(kBlackLevelModel),
};

#undef ZECAM_OPTION

// Second condition for a family match in FindOptionRow. A new family needs its mark here as well
// as Family() on its row; with Family() alone the row is never found and its codes answer
// E_INVALIDARG.
bool IsFamilyMark(uint32_t mark) {
  return mark == OptionCode(VexocamOption::SEQUENCER_EXPOTIME) ||
         mark == OptionCode(VexocamOption::SEQUENCER_EXPOGAIN) ||
         mark == OptionCode(VexocamOption::EVENT_HARDWARE);
}

}  // namespace

// Runs the cheap flag tests first and calls `test` last, so a probe runs only for a model whose
// flags already pass. A default gate has nothing to test and passes every model. With kDdrModel
// (0x1C), flags 0x08 leave 0x08 and pass, while flags 0x03 leave 0 and are refused.
bool OptionGate::Passes(BaseImpl& cam, uint64_t model_flags) const {
  // The test for 0 is needed: an empty mask overlaps with nothing, so without it every gate that
  // leaves `any` unset would refuse all models.
  if (any != 0 && !(model_flags & any)) return false;
  // One shared bit is enough to refuse; an empty `none` never does.
  if (model_flags & none) return false;
  return test == nullptr || test(cam);
}

// Scans the table from the top and returns the first match, so a second row with the same code
// would never be reached. The row lives as long as the program, and the caller must not free it.
const OptionRow* FindOptionRow(uint32_t code) {
  const uint32_t mark = OptionMark(code);
  for (const OptionRow& row : kOptionRows) {
    // A family row matches on the mark alone, so all its entries share one row and the handler
    // gets the full code to tell them apart. A plain row needs the whole code to be equal, so a
    // plain code with extra bits set is not taken for that option.
    if (row.family ? mark == row.code && IsFamilyMark(mark) : code == row.code) return &row;
  }
  // put_Option and get_Option turn this into E_INVALIDARG.
  return nullptr;
}

// put_Option calls this before the refusal, the gate and the handler, so a line shows what was
// asked for, not that it took effect. An unknown code has no row and leaves no line here.
void LogOptionPut(const OptionRow& row, uint32_t code, int32_t value) {
  if (!FlagSet(kLogDebugMask)) return;
  constexpr const char* kTag = "putOption";
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new OptionLog value missing here.
  switch (row.log) {
    case OptionLog::kSigned:
      LogPrintf("%s: %s = %d", kTag, row.name, value);
      break;
    case OptionLog::kHex:
      // The cast gives %x the unsigned type it expects; a negative value shows its two's
      // complement bits, -1 as 0xffffffff.
      LogPrintf("%s: %s = 0x%08x", kTag, row.name, static_cast<unsigned>(value));
      break;
    case OptionLog::kUnsigned:
      // A negative value appears as a large number: -1 prints as 4294967295.
      LogPrintf("%s: %s = %u", kTag, row.name, static_cast<unsigned>(value));
      break;
    case OptionLog::kByte:
      // Only the low byte is printed, so 300 shows as 44. The handler still gets the full value.
      LogPrintf("%s: %s = %hhu", kTag, row.name, static_cast<unsigned char>(value));
      break;
    case OptionLog::kNameOnly:
      LogPrintf("%s: %s", kTag, row.name);
      break;
    case OptionLog::kTight:
      // The missing space is what tells this line from the plain option's, as both rows are named
      // BLACKLEVEL: "BLACKLEVEL= 5" comes from the sensor row, "BLACKLEVEL = 5" from the other.
      LogPrintf("%s: %s= %d", kTag, row.name, value);
      break;
    case OptionLog::kEntryTight:
      // The entry has to come from the caller's `code`, since the row holds only the family's
      // mark. Entry 3 with value 1000 gives "putOption: SEQUENCER_EXPOTIME= 3, 1000".
      LogPrintf("%s: %s= %u, %u", kTag, row.name, OptionFamilyIndex(code),
                static_cast<unsigned>(value));
      break;
    case OptionLog::kEntry:
      LogPrintf("%s: %s = %u, %u", kTag, row.name, OptionFamilyIndex(code),
                static_cast<unsigned>(value));
      break;
    case OptionLog::kEventType:
      // Unlike the two sequencer families, the value is printed signed here, so -1 stays -1.
      LogPrintf("%s: %s, type = 0x%x, value = %d", kTag, row.name, OptionFamilyIndex(code), value);
      break;
    case OptionLog::kNone:
      break;
  }
}

}  // namespace zecam
