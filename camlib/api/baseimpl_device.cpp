// Device controls and identity of the camera instance: opening the device,
// cooling, LED, guide port, I/O lines, focus parameters, reset and reboot,
// raw vendor requests, versions, serial number, production date, names and
// ids.
//
// Operations that need the device first make sure it is open; a device that
// failed to open keeps answering its open error.  Missing features answer
// E_NOTIMPL before anything else is looked at.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "api/baseimpl.h"
#include "api/clock.h"
#include "api/indexed_key.h"
#include "api/io_table.h"
#include "api/log.h"
#include "device/cio.h"
#include "device/usb.h"
#include "pipeline/plbase.h"

namespace zecam {
namespace {

// get_FpgaVersion formats with kVersionBytes as its bound, so callers must pass version buffers of
// at least that size.
static_assert(kVersionBytes > kVersionTextMax,
              "a version text and its NUL fit the caller's buffer");

constexpr int64_t kRebootDelayMs = 30;
constexpr uint32_t kGuideStop = 4;
constexpr uint32_t kIoTriggerSource = 14;
constexpr uint32_t kIoTriggerSourceSoftware = 5;
constexpr uint8_t kTriggerModeSoftware = 1;

// The common course of the cooling setters: the feature, then (while
// streaming) nothing to do for an unchanged value, then the device.
template <typename Set>
HRESULT CoolingSetting(BaseImpl& cam, uint64_t feature, bool unchanged, Set set) {
  // `unchanged` was worked out by the caller before any open, from the value the pipeline holds.
  // It ends the call only while streaming: with no stream running, a repeated value is still sent
  // to the device. Range checks inside `set` come last, so a device that fails to open gives its
  // open error even for a bad value.
  if (!(cam.modelFlags & feature)) return E_NOTIMPL;
  if (cam.running.load() && unchanged) return S_FALSE;
  if (const HRESULT open = cam.EnsureDeviceOpen(); Failed(open)) return open;
  return set();
}

// Every table row of `type` must contain `value`.
bool IoValueInRange(uint32_t type, int32_t value) {
  // The comparison is unsigned, so -1 is tested as 4294967295. A type without a row passes,
  // because no row contradicts it.
  const auto v = static_cast<uint32_t>(value);
  return std::all_of(IoRestoreTable.begin(), IoRestoreTable.end(), [&](const IoRestoreEntry& e) {
    return e.type != type || (v >= e.minimum && v <= e.maximum);
  });
}

const IoRestoreEntry* IoTableRow(uint32_t type) {
  // The first row of the type wins, and null means the table has none; the caller must test for
  // that.
  for (const IoRestoreEntry& e : IoRestoreTable)
    if (e.type == type) return &e;
  return nullptr;
}

}  // namespace

// --- Opening ---------------------------------------------------------------------------------

HRESULT BaseImpl::EnsureDeviceOpen() {
  // USB cameras read their frames on the grab thread and hand the open no
  // frame hooks.  A network camera has no grab thread: its device fills
  // front buffers on its own thread, and they take the road of a grabbed
  // frame from there.
  if (!(modelFlags & kModelGige) || dev->HrOpen != E_UNEXPECTED) {
    // Empty hooks also go to a network camera once its HrOpen reads anything but E_UNEXPECTED; the
    // real ones below are built only while it still has that value.
    pl->PlbOpen(FrameBufferHook{}, FrameDoneHook{});
    return dev->HrOpen;
  }
  // Both hooks capture this instance, so it must outlive the device's use of them. A null return
  // means no free buffer of the current binning was available, and then no frame information is
  // filled in.
  FrameBufferHook take = [this](gige::GPkt**, uint32_t) -> FrameRec* {
    FrameRec* rec = FrontQueuePopFree(dev->binning);
    if (rec) pl->PlbFillFrameInfo(rec->raw);
    return rec;
  };
  FrameDoneHook done = [this](FrameRec* rec, uint8_t ok) {
    // A frame that failed goes back to the free buffers instead of the queue; otherwise its record
    // would be lost to later frames.
    if (!ok) {
      FrontQueueReturnFree(rec);
      return;
    }
    // Stale frames may be dropped only with trigger mode 0. With realtimeMode 1, trigger mode 0
    // passes true, while trigger mode 1 passes false, so triggered frames are kept. The
    // millisecond stamp is cut to 32 bits and wraps after about 49 days.
    const bool drop_stale = realtimeMode.load() != 0 || configuration->god_mode;
    FrontQueuePush(rec, drop_stale && !dev->trigger_mode, static_cast<uint32_t>(clk::NowMs()));
  };
  pl->PlbOpen(std::move(take), std::move(done));
  return dev->HrOpen;
}

void BaseImpl::OpenDevice() {
  // The open result is only logged here. FirstOpen runs after a failed open too, and is left out
  // only when update_fw is set.
  const HRESULT hr = EnsureDeviceOpen();
  ZLOG_DEBUG("%s: HrOpen = 0x%08x", "FirstOpen", static_cast<unsigned>(hr));
  if (!configuration->update_fw) FirstOpen();
}

// --- Cooling -----------------------------------------------------------------------------------

HRESULT BaseImpl::get_Fan(uint16_t* speed) {
  if (!(modelFlags & kModelFan)) return E_NOTIMPL;
  if (speed == nullptr) return E_POINTER;
  *speed = pl->fanSpeed;
  return S_OK;
}

HRESULT BaseImpl::put_Fan(int32_t speed) {
  // The speed is narrowed to 16 bits only after the range check, so a negative or too large value
  // is refused rather than wrapped.
  return CoolingSetting(*this, kModelFan, speed == pl->fanSpeed, [&] {
    if (speed < 0 || static_cast<uint32_t>(speed) > modelDesc.pub.maxfanspeed) return E_INVALIDARG;
    return pl->put_Fan(static_cast<uint16_t>(speed));
  });
}

HRESULT BaseImpl::get_FanMaxSpeed() {
  if (!(modelFlags & kModelFan)) return E_NOTIMPL;
  // The speed itself is the return value, so a non-negative result is a number and not a status.
  return static_cast<HRESULT>(modelDesc.pub.maxfanspeed);
}

HRESULT BaseImpl::get_TEC(int32_t* on) {
  // A model that can switch its cooler but has no target temperature reports 0 here, whatever the
  // pipeline holds.
  if (!(modelFlags & kModelTecOnOff)) return E_NOTIMPL;
  if (on == nullptr) return E_POINTER;
  *on = (modelFlags & kModelTecTarget) ? static_cast<int32_t>(pl->tec) : 0;
  return S_OK;
}

HRESULT BaseImpl::put_TEC(int32_t on) {
  // Any nonzero `on` counts as 1, and the held state is reduced the same way: 5 against a held 1
  // is unchanged and gives S_FALSE while streaming.
  const uint32_t value = on != 0 ? 1 : 0;
  return CoolingSetting(*this, kModelTecOnOff, value == (pl->tec != 0 ? 1u : 0u),
                        [&] { return pl->put_TEC(value); });
}

HRESULT BaseImpl::get_TECTarget(int32_t* target) {
  if (!(modelFlags & kModelTecOnOff)) return E_NOTIMPL;
  if (target == nullptr) return E_POINTER;
  if (usb) {
    // Only E_NOTIMPL falls through to the target held by the pipeline; any other answer, errors
    // included, goes to the caller as it is.
    const HRESULT hr = usb->GetTECTarget(target);
    if (hr != E_NOTIMPL) return hr;
  }
  *target = pl->tecTarget;
  return S_OK;
}

HRESULT BaseImpl::put_TECTarget(int32_t target) {
  return CoolingSetting(*this, kModelTecOnOff, target == pl->tecTarget,
                        [&] { return pl->put_TECTarget(target); });
}

HRESULT BaseImpl::put_Temperature(int16_t target) { return put_TECTarget(target); }

// --- LED, guide port, focus, reset
// ----------------------------------------------------------------

HRESULT BaseImpl::put_LEDState(uint16_t led, uint16_t state, uint16_t period) {
  if (const HRESULT open = EnsureDeviceOpen(); Failed(open)) return open;
  return dev->SetLEDState(led, state, period);
}

HRESULT BaseImpl::GuideWithChecks(uint32_t direction, uint32_t duration_ms) {
  // Direction 4 stops a pulse and takes any duration.
  if (direction > kGuideStop || (direction < kGuideStop && duration_ms == 0)) return E_INVALIDARG;
  // The arguments are checked first, so a bad pulse never causes the device to be opened.
  if (const HRESULT open = EnsureDeviceOpen(); Failed(open)) return open;
  return dev->St4Guide(direction, duration_ms);
}

HRESULT BaseImpl::GuidePortState() { return dev->St4GuideState(); }

// Neither the argument check nor the open of GuideWithChecks happens here; both are left to the
// caller.
HRESULT BaseImpl::GuideWithoutChecks(uint32_t direction, uint32_t duration_ms) {
  return dev->St4Guide(direction, duration_ms);
}

// Returns 1 for idle and 0 otherwise. Neither is a failure code, so callers must compare the
// value; a nonzero error from the state query also reads as not idle.
HRESULT BaseImpl::GuidePortIdle() { return dev->St4GuideState() == 0 ? 1 : 0; }

HRESULT BaseImpl::get_AfParam(VexocamAfParam* param) {
  if (!(modelFlags & kModelFocusRange)) return E_NOTIMPL;
  if (param == nullptr) return E_POINTER;
  pl->PlbGetAfParam(param->value);
  return S_OK;
}

HRESULT BaseImpl::reset_Device() { return dev->ResetDevice(); }

HRESULT BaseImpl::reboot_Device() {
  if (usb == nullptr) return E_NOTIMPL;
  // This blocks the calling thread, but only after the USB check, so other cameras are answered at
  // once.
  clk::SleepMs(kRebootDelayMs);
  return usb->VenReq({0, usbproto::kReqReboot, 0, 0}, nullptr, 0, nullptr);
}

HRESULT BaseImpl::DllVenReq(uint8_t scramble, uint8_t request, uint8_t direction, uint16_t value,
                            uint16_t index, void* data, uint16_t length, uint32_t* transferred) {
  if (usb == nullptr) return E_NOTIMPL;
  // The transfer reads or fills `length` bytes at `data`.
  if (data == nullptr && length != 0) return E_POINTER;
  if (scramble) {
    // One word masks both fields, and the same XOR restores them: with 0x00FF, 0x1234 becomes
    // 0x12CB. Request, direction and data stay as given.
    const uint16_t r = usb->ScrambleWord();
    value ^= r;
    index ^= r;
  }
  return usb->VenReq({direction, request, value, index}, data, length, transferred);
}

// --- I/O lines -----------------------------------------------------------------------------------

HRESULT BaseImpl::IoControl(uint32_t line, uint32_t type, int32_t value, int32_t* result) {
  if (modelDesc.pub.ioctrol == 0 || io == nullptr) return E_NOTIMPL;
  if (type >= 41 && type <= 46 && !dev->HasExtControl()) return E_NOTIMPL;
  if (type >= 47 && type <= 54 && !io->HasIoControl(line, type, value, result)) return E_NOTIMPL;
  if (line >= modelDesc.pub.ioctrol) return E_INVALIDARG;
  if (IsIoGetCode(type)) line = 0;

  // Odd types read and answer through `result`, so they need the pointer and skip the value checks
  // and the saving below. Even types write `value`.
  if (type & 1) {
    if (result == nullptr) return E_POINTER;
    return io->IoControl(line, type, value, result);
  }

  ZLOG_DEBUG("%s: ioLineNumber = %u, nType = %u, outVal = %d", "IoControl", line, type, value);
  if (!IoValueInRange(type, value)) return E_INVALIDARG;
  if (type == kIoTriggerSource) {
    // Trigger mode 0 refuses every source and mode 1 takes only source 5; other modes accept
    // whatever the table allows.
    const uint8_t mode = dev->trigger_mode;
    if (mode == 0) return E_INVALIDARG;
    if (mode == kTriggerModeSoftware && value != static_cast<int32_t>(kIoTriggerSourceSoftware))
      return E_INVALIDARG;
  }
  // These three types are also bounded by the longest exposure time, which is asked for on each
  // call rather than taken from the table.
  if (type == 16 || type == 36 || type == 38) {
    uint32_t max_time = 0;
    if (const HRESULT hr = get_ExpTimeRange(nullptr, &max_time, nullptr); Failed(hr)) return hr;
    if (static_cast<uint32_t>(value) > max_time) return E_INVALIDARG;
  }
  const HRESULT hr = io->IoControl(line, type, value, result);
  const IoRestoreEntry* row = IoTableRow(type);
  // Only a value the device accepted is saved, and only if its row is enabled. A failed write
  // leaves the earlier saved value in place.
  if (Succeeded(hr) && configuration->HasTree() && row && row->enabled) {
    configuration->PutInt(IoKey(line, type).text, value);
  }
  return hr;
}

// --- Identity ------------------------------------------------------------------------------------

HRESULT BaseImpl::get_Revision(uint16_t* revision) {
  if (revision == nullptr) return E_POINTER;
  *revision = dev->GetRevision();
  return S_OK;
}

HRESULT BaseImpl::get_FwVersion(char* version) {
  if (version == nullptr) return E_POINTER;
  return dev->GetFwVersion(version);
}

HRESULT BaseImpl::get_HwVersion(char* version) {
  if (version == nullptr) return E_POINTER;
  return dev->GetHwVersion(version);
}

HRESULT BaseImpl::get_FpgaVersion(char* version) {
  if (version == nullptr) return E_POINTER;
  if (usb == nullptr) return dev->GetFpgaVersion(version);
  uint16_t word = 0;
  const HRESULT hr = usb->ReadFpgaVersion(&word);
  // The high byte is the major number: 0x0203 gives "2.3". On failure the caller's buffer is left
  // untouched.
  if (Succeeded(hr))
    std::snprintf(version, kVersionBytes, "%hu.%hu", static_cast<unsigned short>(word >> 8),
                  static_cast<unsigned short>(word & 0xFF));
  return hr;
}

HRESULT BaseImpl::get_SerialNumber(char* serial) {
  if (serial == nullptr) return E_POINTER;
  // One byte shorter than the caller's buffer, which leaves room for the NUL added below.
  uint8_t block[kSerialNumberBytes - 1];
  if (const HRESULT hr = pl->PlbGetInfoBlock(block); Failed(hr)) return hr;
  std::memcpy(serial, block, sizeof block);
  serial[sizeof block] = '\0';
  return S_OK;
}

HRESULT BaseImpl::get_ProductionDate(char* date) {
  if (date == nullptr) return E_POINTER;
  if (modelFlags & kModelGige) return dev->GetProductionDate(date);
  // The information block carries the date as YYMMDD from its third
  // character on.
  uint8_t block[32];
  if (const HRESULT hr = pl->PlbGetInfoBlock(block); Failed(hr)) return hr;
  date[0] = '2';
  date[1] = '0';
  // The fixed "20" and six characters give 20YYMMDD, so the caller's buffer needs nine bytes with
  // the NUL.
  std::memcpy(date + 2, block + 2, 6);
  date[8] = '\0';
  return S_OK;
}

HRESULT BaseImpl::get_ModelName(char* name) {
  if (name == nullptr) return E_POINTER;
  // A longer name is cut to fit with its NUL, and a missing one becomes an empty text, since %s
  // must not be given null.
  std::snprintf(name, kModelNameBytes, "%s", modelDesc.pub.name ? modelDesc.pub.name : "");
  return S_OK;
}

HRESULT BaseImpl::get_ModelFlags(uint64_t* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = modelFlags;
  return S_OK;
}

HRESULT BaseImpl::query_VidPid(uint16_t* vid, uint16_t* pid) {
  if (usb == nullptr) return E_NOTIMPL;
  // Either pointer may be null when the caller wants just the other id.
  if (vid) *vid = usb->Vid();
  if (pid) *pid = usb->Pid();
  return S_OK;
}

// The transport would cut a longer name to the block's 63 characters.
HRESULT BaseImpl::set_Name(const char* name) {
  if (name == nullptr) return E_POINTER;
  // The scan stops one character past the limit, so an overlong text is never read to its end. A
  // name of exactly kNameMax characters passes.
  if (strnlen(name, kNameMax + 1) > kNameMax) return E_INVALIDARG;
  return dev->SetName(name);
}

HRESULT BaseImpl::query_Name(char* name) { return dev->QueryName(name); }

// The pointer leads into this instance: it is valid only while the instance lives and must not be
// freed.
const VexocamModelV2* BaseImpl::query_Model() { return &modelDesc.pub; }

// The sense is inverted against query_Feature3: 0 means the bit is set, 1 that it is clear.
HRESULT BaseImpl::query_NoFeature4() { return dev->HasFeatureBit4() ? 0 : 1; }
HRESULT BaseImpl::query_Feature3() { return dev->HasFeatureBit3() ? 1 : 0; }

HRESULT BaseImpl::put_CfgFlag(int32_t flag) {
  // Only the low eight bits are kept, so 256 is stored as 0.
  configuration->still_capture_flag = static_cast<uint8_t>(flag);
  return S_OK;
}

}  // namespace zecam
