// The camera library inside the test process: one function per bound entry,
// each logging its call and answering from the running FakeCameraLibrary.
#include "fake_camera_library.h"

#include <chrono>
#include <cstring>

#include "shell/main.h"

namespace nelva::test {

namespace {

// Plain functions bound as library entries carry no object, so they reach the running
// FakeCameraLibrary through this pointer. The constructor sets it and the destructor clears it,
// both without a lock, so calls from other threads have to fall within the object's life. In a
// typical entry, enter() logs the call and may answer a scripted result, then the handle is
// checked, then the fields are read or written.
FakeCameraLibrary* gCurrent = nullptr;

FakeCameraLibrary& lib() { return FakeCameraLibrary::current(); }
// The handle is the address of the library object, so a null handle, such as Open answers when
// openable is false, does not match.
bool known(HZecam h) { return gCurrent && h == gCurrent->handle(); }

QString text(const char* entry) { return QString::fromLatin1(entry); }

// A getter of one stored value.
template <typename T>
HRESULT getOne(HZecam h, const char* entry, const char* name, T* out) {
  if (auto r = lib().enter(text(entry), text(entry))) return *r;
  if (!known(h)) return kInvalidArgument;
  if (out) *out = static_cast<T>(lib().value(text(name)));
  return 0;
}

// A setter of one stored value.
template <typename T>
HRESULT putOne(HZecam h, const char* entry, const char* name, T value) {
  const QString call = QStringLiteral("%1 %2").arg(text(entry)).arg(static_cast<long long>(value));
  if (auto r = lib().enter(call, text(entry))) return *r;
  if (!known(h)) return kInvalidArgument;
  lib().values[text(name)] = static_cast<long long>(value);
  return 0;
}

// Writes a frame of one colour in rows padded to 4 bytes.
void fill(void* buffer, const FakeCameraLibrary::Frame& frame) {
  auto* row = static_cast<uint8_t*>(buffer);
  // Rounds the row up to a multiple of 4: a width of 5 gives 15 bytes, 15 + 3 = 18, and clearing
  // the low two bits leaves 16. A width of 4 stays at 12.
  const size_t stride = (frame.width * 3 + 3) & ~size_t(3);
  for (uint32_t y = 0; y < frame.height; ++y, row += stride)
    for (uint32_t x = 0; x < frame.width; ++x) std::memcpy(row + 3 * x, frame.rgb, 3);
}

HZecam Open(const char* id) {
  // The scripted result is dropped because Open answers a handle, not an HRESULT; a test makes it
  // fail with openable. The id is logged but not checked.
  lib().enter(QStringLiteral("Open %1").arg(QString::fromUtf8(id)), text("Open"));
  return lib().openable ? lib().handle() : nullptr;
}
// No closed state is kept: the handle still passes known() afterwards, so a test that cares about
// calls after Close has to look at their order in the log.
void Close(HZecam h) { lib().enter(text("Close"), text("Close")); }
unsigned EnumV2(VexocamDeviceV2 list[ZECAM_MAX]) {
  lib().enter(text("EnumV2"), text("EnumV2"));
  // An empty list stands for one default device, not for no camera.
  if (lib().enumerated.isEmpty()) {
    list[0] = lib().device();
    return 1;
  }
  // The caller's array has room for ZECAM_MAX records, so further entries are left out.
  const int count = qMin(lib().enumerated.size(), ZECAM_MAX);
  for (int i = 0; i < count; ++i) list[i] = lib().enumerated.at(i);
  return unsigned(count);
}
HRESULT StartPullModeWithCallback(HZecam h, VexocamEventCallback callback, void* context) {
  if (auto r = lib().enter(text("StartPullModeWithCallback"), text("StartPullModeWithCallback")))
    return *r;
  if (!known(h)) return kInvalidArgument;
  // Kept for a test to call with eventContext; nothing here raises events by itself, and Stop
  // leaves both fields set.
  lib().eventCallback = callback;
  lib().eventContext = context;
  return 0;
}
HRESULT Stop(HZecam h) {
  if (auto r = lib().enter(text("Stop"), text("Stop"))) return *r;
  return known(h) ? 0 : kInvalidArgument;
}

// Takes one frame per successful call. The bit count is logged but does not change what is
// written.
HRESULT PullImage(HZecam h, void* buffer, int32_t bits, uint32_t* width, uint32_t* height) {
  if (auto r = lib().enter(QStringLiteral("PullImage %1").arg(bits), text("PullImage"))) return *r;
  if (!known(h)) return kInvalidArgument;
  if (lib().frames.isEmpty()) return kNoFrame;
  // The frame leaves the queue even when buffer is null, unlike the still in PullStillImage.
  // Scripted results and wrong handles return earlier and leave the queue whole.
  const FakeCameraLibrary::Frame frame = lib().frames.takeFirst();
  if (buffer) fill(buffer, frame);
  if (width) *width = frame.width;
  if (height) *height = frame.height;
  return 0;
}
// Supports asking for the size first: a call with a null buffer reports width and height and keeps
// the still, a second call with a buffer takes it, and a third answers kNoFrame.
HRESULT PullStillImage(HZecam h, void* buffer, int32_t bits, uint32_t* width, uint32_t* height) {
  const QString call =
      QStringLiteral("PullStillImage %1 %2").arg(buffer ? "buffer" : "null").arg(bits);
  if (auto r = lib().enter(call, text("PullStillImage"))) return *r;
  if (!known(h)) return kInvalidArgument;
  if (!lib().still) return kNoFrame;
  // A copy, because the reset below ends the stored still while its width and height are yet to be
  // written out.
  const FakeCameraLibrary::Frame still = *lib().still;
  if (buffer) {
    fill(buffer, still);
    lib().still.reset();
  }
  if (width) *width = still.width;
  if (height) *height = still.height;
  return 0;
}
// The index is stored under "Snap" like a setter's value. No still appears from this; the test
// puts one in the still field.
HRESULT Snap(HZecam h, uint32_t index) { return putOne(h, "Snap", "Snap", index); }

// Answers the width and height fields, which put_eSize does not change. Both pointers must be
// valid, as they are written without a null check.
HRESULT get_Size(HZecam h, int32_t* width, int32_t* height) {
  if (auto r = lib().enter(text("get_Size"), text("get_Size"))) return *r;
  if (!known(h)) return kInvalidArgument;
  *width = lib().width;
  *height = lib().height;
  return 0;
}
HRESULT put_eSize(HZecam h, uint32_t index) { return putOne(h, "put_eSize", "eSize", index); }
HRESULT get_eSize(HZecam h, uint32_t* index) { return getOne(h, "get_eSize", "eSize", index); }
// With only "Ratio 2" set to 2, index 2 answers 1/2, since the numerator falls back to 1. No key
// is passed to enter(), so a result can be scripted for the entry as a whole but not for one
// index.
HRESULT get_ResolutionRatio(HZecam h, uint32_t index, int32_t* numerator, int32_t* denominator) {
  const QString call = QStringLiteral("get_ResolutionRatio %1").arg(index);
  if (auto r = lib().enter(call, text("get_ResolutionRatio"))) return *r;
  if (!known(h)) return kInvalidArgument;
  *numerator = static_cast<int32_t>(lib().value(QStringLiteral("RatioNum %1").arg(index), 1));
  *denominator = static_cast<int32_t>(lib().value(QStringLiteral("Ratio %1").arg(index), 1));
  return 0;
}

HRESULT get_AutoExpoEnable(HZecam h, int32_t* v) {
  return getOne(h, "get_AutoExpoEnable", "AutoExpoEnable", v);
}
HRESULT put_AutoExpoEnable(HZecam h, int32_t v) {
  return putOne(h, "put_AutoExpoEnable", "AutoExpoEnable", v);
}
HRESULT get_AutoExpoTarget(HZecam h, uint16_t* v) {
  return getOne(h, "get_AutoExpoTarget", "AutoExpoTarget", v);
}
HRESULT put_AutoExpoTarget(HZecam h, uint16_t v) {
  return putOne(h, "put_AutoExpoTarget", "AutoExpoTarget", v);
}
HRESULT get_ExpoTime(HZecam h, uint32_t* v) { return getOne(h, "get_ExpoTime", "ExpoTime", v); }
HRESULT put_ExpoTime(HZecam h, uint32_t v) { return putOne(h, "put_ExpoTime", "ExpoTime", v); }
HRESULT get_ExpoAGain(HZecam h, uint16_t* v) { return getOne(h, "get_ExpoAGain", "ExpoAGain", v); }
HRESULT put_ExpoAGain(HZecam h, uint16_t v) { return putOne(h, "put_ExpoAGain", "ExpoAGain", v); }
// The range is only reported: put_ExpoTime does not clamp to it, so a put of 5 is stored as 5
// although the default minimum is 100.
HRESULT get_ExpTimeRange(HZecam h, uint32_t* min, uint32_t* max, uint32_t* def) {
  if (auto r = lib().enter(text("get_ExpTimeRange"), text("get_ExpTimeRange"))) return *r;
  if (!known(h)) return kInvalidArgument;
  *min = lib().expoRange[0];
  *max = lib().expoRange[1];
  *def = lib().expoRange[2];
  return 0;
}
HRESULT get_ExpoAGainRange(HZecam h, uint16_t* min, uint16_t* max, uint16_t* def) {
  if (auto r = lib().enter(text("get_ExpoAGainRange"), text("get_ExpoAGainRange"))) return *r;
  if (!known(h)) return kInvalidArgument;
  *min = lib().gainRange[0];
  *max = lib().gainRange[1];
  *def = lib().gainRange[2];
  return 0;
}

HRESULT AwbOnce(HZecam h, VexocamTempTintCallback, void*) {
  if (auto r = lib().enter(text("AwbOnce"), text("AwbOnce"))) return *r;
  return known(h) ? 0 : kInvalidArgument;
}
// Logs both numbers in one line but stores them as two values, "Temp" and "Tint", so a test can
// also set either alone.
HRESULT put_TempTint(HZecam h, int32_t temp, int32_t tint) {
  if (auto r = lib().enter(QStringLiteral("put_TempTint %1 %2").arg(temp).arg(tint),
                           text("put_TempTint")))
    return *r;
  if (!known(h)) return kInvalidArgument;
  lib().values[QStringLiteral("Temp")] = temp;
  lib().values[QStringLiteral("Tint")] = tint;
  return 0;
}
// Until something is stored, the answers are 6503 and 1000 rather than the 0 that getOne would
// give.
HRESULT get_TempTint(HZecam h, int32_t* temp, int32_t* tint) {
  if (auto r = lib().enter(text("get_TempTint"), text("get_TempTint"))) return *r;
  if (!known(h)) return kInvalidArgument;
  *temp = static_cast<int32_t>(lib().value(QStringLiteral("Temp"), 6503));
  *tint = static_cast<int32_t>(lib().value(QStringLiteral("Tint"), 1000));
  return 0;
}

HRESULT put_Hue(HZecam h, int32_t v) { return putOne(h, "put_Hue", "Hue", v); }
HRESULT get_Hue(HZecam h, int32_t* v) { return getOne(h, "get_Hue", "Hue", v); }
HRESULT put_Saturation(HZecam h, int32_t v) { return putOne(h, "put_Saturation", "Saturation", v); }
HRESULT get_Saturation(HZecam h, int32_t* v) {
  return getOne(h, "get_Saturation", "Saturation", v);
}
HRESULT put_Brightness(HZecam h, int32_t v) { return putOne(h, "put_Brightness", "Brightness", v); }
HRESULT get_Brightness(HZecam h, int32_t* v) {
  return getOne(h, "get_Brightness", "Brightness", v);
}
HRESULT get_Contrast(HZecam h, int32_t* v) { return getOne(h, "get_Contrast", "Contrast", v); }
HRESULT put_Contrast(HZecam h, int32_t v) { return putOne(h, "put_Contrast", "Contrast", v); }
HRESULT get_Gamma(HZecam h, int32_t* v) { return getOne(h, "get_Gamma", "Gamma", v); }
HRESULT put_Gamma(HZecam h, int32_t v) { return putOne(h, "put_Gamma", "Gamma", v); }
HRESULT get_Chrome(HZecam h, int32_t* v) { return getOne(h, "get_Chrome", "Chrome", v); }
HRESULT put_Chrome(HZecam h, int32_t v) { return putOne(h, "put_Chrome", "Chrome", v); }
HRESULT get_VFlip(HZecam h, int32_t* v) { return getOne(h, "get_VFlip", "VFlip", v); }
HRESULT put_VFlip(HZecam h, int32_t v) { return putOne(h, "put_VFlip", "VFlip", v); }
HRESULT get_HFlip(HZecam h, int32_t* v) { return getOne(h, "get_HFlip", "HFlip", v); }
HRESULT put_HFlip(HZecam h, int32_t v) { return putOne(h, "put_HFlip", "HFlip", v); }
HRESULT put_Speed(HZecam h, uint16_t v) { return putOne(h, "put_Speed", "Speed", v); }
HRESULT get_Speed(HZecam h, uint16_t* v) { return getOne(h, "get_Speed", "Speed", v); }
HRESULT put_HZ(HZecam h, int32_t v) { return putOne(h, "put_HZ", "HZ", v); }
HRESULT get_HZ(HZecam h, int32_t* v) { return getOne(h, "get_HZ", "HZ", v); }
HRESULT put_Mode(HZecam h, int32_t v) { return putOne(h, "put_Mode", "Mode", v); }
HRESULT get_Mode(HZecam h, int32_t* v) { return getOne(h, "get_Mode", "Mode", v); }
// Stored under "TecTarget", not "Temperature", so setting a target does not alter the reading. A
// test sets values["Temperature"] to choose what get_Temperature answers.
HRESULT put_Temperature(HZecam h, int16_t v) {
  return putOne(h, "put_Temperature", "TecTarget", v);
}
HRESULT get_Temperature(HZecam h, int16_t* v) {
  return getOne(h, "get_Temperature", "Temperature", v);
}

// The return value itself carries the number, so there is no out parameter. Failure codes are
// negative as HRESULT, which keeps them apart from a count such as 1.
HRESULT get_FanMaxSpeed(HZecam h) {
  if (auto r = lib().enter(text("get_FanMaxSpeed"), text("get_FanMaxSpeed"))) return *r;
  return known(h) ? lib().fanMaxSpeed : kInvalidArgument;
}
HRESULT get_MaxBitDepth(HZecam h) {
  if (auto r = lib().enter(text("get_MaxBitDepth"), text("get_MaxBitDepth"))) return *r;
  return known(h) ? lib().maxBitDepth : kInvalidArgument;
}

// The rectangle is read for the log line before anything is checked, so it must not be null even
// when a failure is scripted. The edges are stored as given, in any order.
HRESULT putRect(HZecam h, const char* entry, const char* name, const VexocamRect* rect) {
  const QString call = QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(text(entry))
                           .arg(rect->left)
                           .arg(rect->top)
                           .arg(rect->right)
                           .arg(rect->bottom);
  if (auto r = lib().enter(call, text(entry))) return *r;
  if (!known(h)) return kInvalidArgument;
  lib().rects[text(name)] = *rect;
  return 0;
}
// A region that was not put before reads as a default-constructed VexocamRect.
HRESULT getRect(HZecam h, const char* entry, const char* name, VexocamRect* rect) {
  if (auto r = lib().enter(text(entry), text(entry))) return *r;
  if (!known(h)) return kInvalidArgument;
  *rect = lib().rects.value(text(name));
  return 0;
}
HRESULT put_AWBAuxRect(HZecam h, const VexocamRect* r) {
  return putRect(h, "put_AWBAuxRect", "AWBAuxRect", r);
}
HRESULT get_AWBAuxRect(HZecam h, VexocamRect* r) {
  return getRect(h, "get_AWBAuxRect", "AWBAuxRect", r);
}
HRESULT put_AEAuxRect(HZecam h, const VexocamRect* r) {
  return putRect(h, "put_AEAuxRect", "AEAuxRect", r);
}
HRESULT get_AEAuxRect(HZecam h, VexocamRect* r) {
  return getRect(h, "get_AEAuxRect", "AEAuxRect", r);
}

// Joins the four levels without spaces, so each array stays one word in the log: "put_LevelRange
// 0,0,0,0 255,255,255,255".
QString levelText(const uint16_t levels[4]) {
  return QStringLiteral("%1,%2,%3,%4").arg(levels[0]).arg(levels[1]).arg(levels[2]).arg(levels[3]);
}
HRESULT put_LevelRange(HZecam h, const uint16_t low[4], const uint16_t high[4]) {
  const QString call = QStringLiteral("put_LevelRange %1 %2").arg(levelText(low), levelText(high));
  if (auto r = lib().enter(call, text("put_LevelRange"))) return *r;
  if (!known(h)) return kInvalidArgument;
  // The size comes from the stored row, four uint16_t or 8 bytes. An array parameter is really a
  // pointer, so sizeof low would measure the pointer instead.
  std::memcpy(lib().levels[0], low, sizeof lib().levels[0]);
  std::memcpy(lib().levels[1], high, sizeof lib().levels[1]);
  return 0;
}
HRESULT get_LevelRange(HZecam h, uint16_t low[4], uint16_t high[4]) {
  if (auto r = lib().enter(text("get_LevelRange"), text("get_LevelRange"))) return *r;
  if (!known(h)) return kInvalidArgument;
  std::memcpy(low, lib().levels[0], sizeof lib().levels[0]);
  std::memcpy(high, lib().levels[1], sizeof lib().levels[1]);
  return 0;
}
// Logs the call and leaves levels alone; a test that expects new levels afterwards sets them
// itself.
HRESULT LevelRangeAuto(HZecam h) {
  if (auto r = lib().enter(text("LevelRangeAuto"), text("LevelRangeAuto"))) return *r;
  return known(h) ? 0 : kInvalidArgument;
}
// The log tells whether a callback was given, but no histogram is delivered to it.
HRESULT GetHistogram(HZecam h, VexocamHistogramProc callback, void*) {
  const QString call = QStringLiteral("GetHistogram %1").arg(callback ? "callback" : "null");
  if (auto r = lib().enter(call, text("GetHistogram"))) return *r;
  return known(h) ? 0 : kInvalidArgument;
}

// Code 6 with value 1 logs "put_Option 6 1", stores 1 under "Option 6" for get_Option, and can be
// scripted as "put_Option 6" for this code or "put_Option" for all codes.
HRESULT put_Option(HZecam h, uint32_t code, int32_t value) {
  const QString key = QStringLiteral("put_Option %1").arg(code);
  if (auto r = lib().enter(QStringLiteral("%1 %2").arg(key).arg(value), text("put_Option"), key))
    return *r;
  if (!known(h)) return kInvalidArgument;
  lib().values[QStringLiteral("Option %1").arg(code)] = value;
  return 0;
}
HRESULT get_Option(HZecam h, uint32_t code, int32_t* value) {
  const QString key = QStringLiteral("get_Option %1").arg(code);
  if (auto r = lib().enter(key, text("get_Option"), key)) return *r;
  if (!known(h)) return kInvalidArgument;
  *value = static_cast<int32_t>(lib().value(QStringLiteral("Option %1").arg(code)));
  return 0;
}
// Stores the count under "Trigger" and queues no frame.
HRESULT Trigger(HZecam h, uint16_t count) { return putOne(h, "Trigger", "Trigger", count); }
HRESULT IoControl(HZecam h, uint32_t line, uint32_t type, int32_t value, int32_t* out) {
  // The key names the type but not the line, so a scripted result or a stored value applies to
  // every line alike.
  const QString key = QStringLiteral("IoControl %1").arg(type);
  if (auto r = lib().enter(QStringLiteral("IoControl %1 %2 %3").arg(line).arg(type).arg(value),
                           text("IoControl"), key))
    return *r;
  if (!known(h)) return kInvalidArgument;
  // Odd types read and even types write. Each type has its own slot: a write with type 12 goes to
  // "Io 12" and is not seen by a read with type 13, which answers "Io 13" or 0.
  if (type % 2 == 1) {
    if (out) *out = static_cast<int32_t>(lib().value(QStringLiteral("Io %1").arg(type)));
  } else {
    lib().values[QStringLiteral("Io %1").arg(type)] = value;
  }
  return 0;
}
void HotPlug(VexocamHotPlugCallback callback, void*) {
  lib().enter(QStringLiteral("HotPlug %1").arg(callback ? "callback" : "null"), text("HotPlug"));
}
// The network-camera entries the main window calls: logged; no network
// camera is found.
int32_t VexonamInit(VexonamEventCallback callback, void*) {
  // The result of enter() is dropped here and in the three entries below, so scripting does not
  // change their answers, though hold() still stops them.
  lib().enter(QStringLiteral("Vexonam_Init %1").arg(callback ? "callback" : "null"),
              text("Vexonam_Init"));
  return 0;
}
uint32_t VexonamPriFlag(uint32_t value, uint32_t mask) {
  lib().enter(QStringLiteral("Vexonam_PriFlag %1 %2").arg(value).arg(mask), text("Vexonam_PriFlag"));
  return 0;
}
void VexonamFini() { lib().enter(text("Vexonam_Fini"), text("Vexonam_Fini")); }
// Zero is the number of devices found; the caller's list is not written.
int32_t VexonamEnum(VexonamDevice*, int32_t) {
  lib().enter(text("Vexonam_Enum"), text("Vexonam_Enum"));
  return 0;
}
HRESULT get_FrameRate(HZecam h, uint32_t* frames, uint32_t* ms, uint32_t* total) {
  if (auto r = lib().enter(text("get_FrameRate"), text("get_FrameRate"))) return *r;
  if (!known(h)) return kInvalidArgument;
  *frames = lib().rate[0];
  *ms = lib().rate[1];
  *total = lib().rate[2];
  return 0;
}
// Hands out a copy of the whole focus record as the test left it.
HRESULT get_AfParam(HZecam h, VexocamAfParam* param) {
  if (auto r = lib().enter(text("get_AfParam"), text("get_AfParam"))) return *r;
  if (!known(h)) return kInvalidArgument;
  *param = lib().focus;
  return 0;
}

}  // namespace

FakeCameraLibrary::FakeCameraLibrary() {
  // Two libraries at once would share gCurrent and g_lib, and the first one destroyed would cut
  // off the other.
  Q_ASSERT(!gCurrent);
  gCurrent = this;
  // From here on, code that calls through g_lib reaches the functions above.
  g_lib = &loader;
  model.name = "QH01";
// BIND(Open) becomes loader.Zecam_Open = &Open, so each function must bear exactly the ending of
// its loader member, and a signature that differs fails to compile. A new entry needs both a
// function above and a BIND here.
#define BIND(ending) loader.Zecam_##ending = &ending;
  BIND(Open)
  BIND(Close) BIND(EnumV2) BIND(StartPullModeWithCallback) BIND(PullImage) BIND(PullStillImage)
      BIND(Stop) BIND(Snap) BIND(get_Size) BIND(put_eSize) BIND(get_eSize) BIND(get_ResolutionRatio)
          BIND(get_AutoExpoEnable) BIND(put_AutoExpoEnable) BIND(get_AutoExpoTarget) BIND(
              put_AutoExpoTarget) BIND(get_ExpoTime) BIND(put_ExpoTime) BIND(get_ExpTimeRange)
              BIND(get_ExpoAGain) BIND(put_ExpoAGain) BIND(get_ExpoAGainRange) BIND(AwbOnce) BIND(
                  put_TempTint) BIND(get_TempTint) BIND(put_Hue) BIND(get_Hue) BIND(put_Saturation)
                  BIND(get_Saturation) BIND(put_Brightness) BIND(get_Brightness) BIND(get_Contrast)
                      BIND(put_Contrast) BIND(get_Gamma) BIND(put_Gamma) BIND(get_Chrome)
                          BIND(put_Chrome) BIND(get_VFlip) BIND(put_VFlip) BIND(get_HFlip)
                              BIND(put_HFlip) BIND(put_Speed) BIND(get_Speed) BIND(get_FanMaxSpeed)
                                  BIND(get_MaxBitDepth) BIND(put_HZ) BIND(get_HZ) BIND(put_Mode)
                                      BIND(get_Mode) BIND(put_AWBAuxRect) BIND(get_AWBAuxRect)
                                          BIND(put_AEAuxRect) BIND(get_AEAuxRect)
                                              BIND(put_Temperature) BIND(get_Temperature)
                                                  BIND(put_LevelRange) BIND(get_LevelRange)
                                                      BIND(LevelRangeAuto) BIND(GetHistogram)
                                                          BIND(put_Option) BIND(get_Option)
                                                              BIND(Trigger) BIND(IoControl)
                                                                  BIND(HotPlug) BIND(get_FrameRate)
                                                                      BIND(get_AfParam)
#undef BIND
  loader.Vexonam_Init = &VexonamInit;
  loader.Vexonam_PriFlag = &VexonamPriFlag;
  loader.Vexonam_Fini = &VexonamFini;
  loader.Vexonam_Enum = &VexonamEnum;
}

FakeCameraLibrary::~FakeCameraLibrary() {
  // The loader member is destroyed after this body, so threads that may still call the library
  // have to be finished before destruction begins.
  gCurrent = nullptr;
  // The loader clears g_lib itself.
}

// Needs a living library. Q_ASSERT is compiled out of release builds, where a call without one
// would dereference null.
FakeCameraLibrary& FakeCameraLibrary::current() {
  Q_ASSERT(gCurrent);
  return *gCurrent;
}

// The record is zeroed and each copy stops one byte short of its array, so long names are cut but
// stay terminated.
VexocamDeviceV2 FakeCameraLibrary::device(const char* displayName) const {
  VexocamDeviceV2 record{};
  std::strncpy(record.displayname, displayName, sizeof record.displayname - 1);
  std::strncpy(record.id, "vx-1-1-1351-4836", sizeof record.id - 1);
  // Points into this object: later changes to model show through records already handed out, and
  // the records must not outlive the library.
  record.model = &model;
  return record;
}

// Works on a copy of the log, so the lock is not held while filtering. Matching is by plain text:
// "get_Option 3" also finds "get_Option 30", and "Stop" does not find "worker Stop".
QStringList FakeCameraLibrary::callsOf(const QStringList& prefixes) const {
  const QStringList all = log();
  if (prefixes.isEmpty()) return all;
  QStringList out;
  for (const QString& call : all)
    for (const QString& prefix : prefixes)
      if (call.startsWith(prefix)) {
        out << call;
        // A call that matches several prefixes is listed once.
        break;
      }
  return out;
}

// The order is log, hold, scripted result. The optional separates "nothing scripted" from a
// scripted 0: callers test whether it has a value, so a scripted 0 also skips their effect.
std::optional<HRESULT> FakeCameraLibrary::enter(const QString& call, const QString& entry,
                                                const QString& key) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Logged before any wait, so the held call is already in the log when waitHeld() returns.
  calls << (std::this_thread::get_id() == testThread_ ? call : QStringLiteral("worker ") + call);
  if (!heldEntry_.isEmpty() && entry == heldEntry_) {
    // Disarms the hold at once, so one call is held and later calls of the same entry pass.
    heldEntry_.clear();
    holding_ = true;
    holdChanged_.notify_all();
    // Waiting gives up the mutex, so other threads can go on logging and release() can get in. The
    // thread that is to call release() must not make the held call itself, or it would wait here
    // for good.
    holdChanged_.wait(lock, [this] { return !holding_; });
  }
  // The narrower key wins: with "get_Option" scripted to fail and "get_Option 6" to 0, code 6
  // answers 0 and the other codes fail.
  if (!key.isEmpty() && results.contains(key)) return results.value(key);
  if (results.contains(entry)) return results.value(entry);
  return std::nullopt;
}

QStringList FakeCameraLibrary::log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls;
}

// The line is logged as given, without "worker " in front, whichever thread calls.
void FakeCameraLibrary::note(const QString& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls << line;
}

// One entry can be armed at a time; a second hold() replaces the first. A call that already waits
// is not affected.
void FakeCameraLibrary::hold(const QString& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  heldEntry_ = entry;
}

bool FakeCameraLibrary::waitHeld(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns at once if the call is already waiting. On a timeout it answers false and the hold
  // stays armed.
  return holdChanged_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return holding_; });
}

void FakeCameraLibrary::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Also disarms a hold whose call has not arrived, so that a later call does not wait with nobody
  // left to release it.
  heldEntry_.clear();
  holding_ = false;
  holdChanged_.notify_all();
}

}  // namespace nelva::test
