// A camera library inside the test process, for unit tests of the camera
// back-end.
//
// FakeCameraLibrary owns a VXLibLoader whose camera entries point at
// functions of this file and makes it `g_lib` while it lives (one at a
// time).  Every call is logged in order ("put_eSize 2", "get_Option 30",
// "Close"); every answer comes from fields a test sets: the model record the
// device record points at, device values read by getters and written by
// setters, scripted results, frames and a still to pull.  `Zecam_Open`
// answers a handle (or null when `openable` is false); a call with any other
// handle answers 0x80070057 like the library.
//
// Values live in `values` under the entry's name without "get_"/"put_"
// ("eSize", "Hue", "AutoExpoEnable"), options under "Option <code>" and I/O
// readings under "Io <type>"; the resolution ratios under "RatioNum <index>"
// and "Ratio <index>" (numerator and denominator, 1 unless set).  A result scripted in `results` under the
// entry ("get_Size") or the entry with its code ("get_Option 6",
// "IoControl 13") is answered without effect.
//
// The network-camera entries the main window calls (Vexonam_Init, _PriFlag,
// _Fini, _Enum) are logged too ("Vexonam_PriFlag 0 1"); they find no
// camera.
//
// Calls may come from other threads than the test's (a camera's restart
// thread): they are logged with "worker " in front ("worker Stop"), and
// the log is read whole with `log()`.  `hold(entry)` makes the next call
// of that entry wait, on its thread, until `release()`; `waitHeld` waits
// for it to arrive.  Fields other than the log are the test's to set
// before and read after such calls.
#ifndef NELVA_TESTS_APP_FAKE_CAMERA_LIBRARY_H
#define NELVA_TESTS_APP_FAKE_CAMERA_LIBRARY_H

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "camera/vxlibloader.h"

namespace nelva::test {

constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001);
constexpr HRESULT kFailure = static_cast<HRESULT>(0x80004005);
constexpr HRESULT kNoFrame = static_cast<HRESULT>(0x8000000A);
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057);

class FakeCameraLibrary {
 public:
  // A frame or still to pull: every pixel R, G, B.
  struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t rgb[3] = {0, 0, 0};
  };

  FakeCameraLibrary();
  ~FakeCameraLibrary();
  FakeCameraLibrary(const FakeCameraLibrary&) = delete;
  FakeCameraLibrary& operator=(const FakeCameraLibrary&) = delete;

  // The library of the running test.
  static FakeCameraLibrary& current();

  // A device record of the model, as enumeration gives it.
  VexocamDeviceV2 device(const char* displayName = "QH01") const;
  HZecam handle() const { return reinterpret_cast<HZecam>(const_cast<FakeCameraLibrary*>(this)); }

  // The logged calls whose text starts with one of the prefixes (all calls
  // for none), in order.
  QStringList callsOf(const QStringList& prefixes = {}) const;

  // Logs `call`; a result scripted under `entry` or `key` is returned.  A
  // held entry waits for `release()` first.
  std::optional<HRESULT> enter(const QString& call, const QString& entry,
                               const QString& key = QString());
  // The calls so far, taken whole while other threads may call.
  QStringList log() const;
  // Logs a line of the test's own between the calls (what a camera told
  // the dock, say).
  void note(const QString& line);

  // The next call of `entry` ("Stop") waits until `release()`.
  void hold(const QString& entry);
  // True once the held call has arrived (and waits), within `ms`.
  bool waitHeld(int ms = 20000);
  void release();
  long long value(const QString& name, long long fallback = 0) const {
    return values.value(name, fallback);
  }

  VXLibLoader loader;
  VexocamModelV2 model{};
  // The devices enumeration lists; empty: one, `device()`.
  QList<VexocamDeviceV2> enumerated;
  bool openable = true;
  QStringList calls;
  QMap<QString, HRESULT> results;
  QMap<QString, long long> values;
  // Answers of the range getters, the two counts and the focus.
  uint32_t expoRange[3] = {100, 1000000, 10000};  // minimum, maximum, default
  uint16_t gainRange[3] = {100, 1600, 100};
  HRESULT maxBitDepth = 12;
  HRESULT fanMaxSpeed = 1;
  VexocamAfParam focus{};
  // get_Size; scripted to fail, the back-end falls back to the model.
  int32_t width = 0;
  int32_t height = 0;
  // get_FrameRate: frames and milliseconds of the interval, the total.
  uint32_t rate[3] = {0, 0, 0};
  // Pulled front first; none left answers 0x8000000A.
  QList<Frame> frames;
  std::optional<Frame> still;
  // The two regions ("AWBAuxRect", "AEAuxRect") and the level range.
  QMap<QString, VexocamRect> rects;
  uint16_t levels[2][4] = {{0, 0, 0, 0}, {255, 255, 255, 255}};
  // What StartPullModeWithCallback and AwbOnce were given.
  VexocamEventCallback eventCallback = nullptr;
  void* eventContext = nullptr;

 private:
  const std::thread::id testThread_ = std::this_thread::get_id();
  mutable std::mutex mutex_;  // guards `calls` and the hold
  std::condition_variable holdChanged_;
  QString heldEntry_;   // the entry to hold; empty for none
  bool holding_ = false;  // a call of it waits
};

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_FAKE_CAMERA_LIBRARY_H
