// The USB back-end's controls on a camera library inside the test process:
// the value slots (library calls, events and their order, the slot kept,
// the guards), levels and histogram, the preview and snap resolution with
// the stream's restart on the camera's own thread and what happens
// meanwhile, and the two regions through flips, read-back, storing and
// loading.
//
// One log holds the library's calls and what the camera tells the dock
// ("event 4 150", "levels ...", "auxRectChanged"), in the order they
// happened.
#include <QElapsedTimer>
#include <QSettings>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "nelva_test.h"

using nelva::test::applicationSettings;
using nelva::test::FakeCameraLibrary;
using nelva::test::kFailure;

namespace {

// Turns the four channel levels into text while the signal is being handled, so the log needs no
// pointer afterwards. Exactly v[0] to v[3] are read. The result has the shape "1,2,3,4", the same
// as in the expected "put_LevelRange" lines.
QString levelText(const ushort* v) {
  return QStringLiteral("%1,%2,%3,%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

// A USB camera whose finished recordings are logged with the library's
// calls.  `closing` is set when it starts closing or going, before the
// camera's own close runs.
class RecordingCamera : public VxUCamera {
 public:
  // The handlers are connected without a receiver object, so Qt runs them directly inside the
  // emit. Each note therefore lands in the log at the moment of the signal, between the library
  // calls around it. That is what lets the tests compare the order of events and calls in one
  // list.
  explicit RecordingCamera(const VexocamDeviceV2& device) : VxUCamera(device) {
    QObject::connect(this, &VxCamera::sendEvent, [](eEvent event, int value) {
      FakeCameraLibrary::current().note(QStringLiteral("event %1 %2").arg(event).arg(value));
    });
    QObject::connect(this, &VxCamera::histLevelChanged, [](ushort* low, ushort* high) {
      FakeCameraLibrary::current().note(
          QStringLiteral("levels %1 %2").arg(levelText(low), levelText(high)));
    });
    QObject::connect(this, &VxCamera::auxRectChanged,
                     [] { FakeCameraLibrary::current().note(QStringLiteral("auxRectChanged")); });
  }
  // This body runs before the base class destructor. The flag has to be set here because a
  // closeDevice() call made from the base destructor no longer reaches the override below.
  ~RecordingCamera() override { closing = true; }
  // Stands in for finishing a recording: it leaves a line in the log and clears the flag, so a
  // test can set `recording` by hand without a real recording behind it.
  void stopRec() override {
    FakeCameraLibrary::current().note(QStringLiteral("stopRec"));
    recording = false;
  }
  // The flag comes first because the base close may wait for a held library call, and
  // ReleaseOnClose lets that call go only after seeing the flag.
  void closeDevice() override {
    closing = true;
    VxUCamera::closeDevice();
  }

  // Atomic because the GUI thread writes it while the thread of ReleaseOnClose polls it.
  std::atomic<bool> closing{false};
};

// Releases the library's held call once the camera starts closing, from a
// thread of its own: the GUI thread waits in the close.
class ReleaseOnClose {
 public:
  // Both references are used on the new thread. It looks at the camera until it has read `closing`
  // as true and from then on touches only the library, which must outlive this object.
  ReleaseOnClose(FakeCameraLibrary& lib, const RecordingCamera& camera)
      : thread_([&lib, &camera] {
          while (!camera.closing) std::this_thread::yield();
          lib.release();
        }) {}
  // Joining waits until the flag has been seen and the call released. The scope holding this
  // object must therefore close or delete the camera, otherwise the join waits forever.
  ~ReleaseOnClose() { thread_.join(); }

 private:
  std::thread thread_;
};

// The calls logged after the last "Close" (all of them without one).
QStringList afterClose(const QStringList& log) {
  // lastIndexOf() gives -1 when nothing matches, so the cut then starts at 0. For a log of "Stop",
  // "Close", "x" it gives 1, and the result is the list from index 2, just "x".
  return log.mid(log.lastIndexOf(QStringLiteral("Close")) + 1);
}

// One row of the slot table: what is done to an open camera, the log it
// leaves, and a slot with the value it then holds (-1: none checked).
struct SlotCase {
  // The row's name goes into the failure message, since all rows run inside a single test
  // function.
  const char* name;
  // Called after the log of the opening has been cleared, so `log` lists what this action alone
  // causes.
  std::function<void(RecordingCamera&)> act;
  QStringList log;
  int slot = -1;
  long long stored = 0;
};

// QRect corners are inclusive: 100 to 199 and 50 to 149 make 100 x 100 pixels. The library is
// given exclusive right and bottom edges, so without flips the same region is passed as "100 50
// 200 150".
const QRect kRegion(QPoint(100, 50), QPoint(199, 149));

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// test of the same name, which then runs once per row. init() and cleanup() surround every such
// run, so each row gets its own library.
class VxUCameraControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // Closing a camera stores its regions. Without this, a test expecting the default regions
    // could start from those left by the test before it.
    applicationSettings().clear();
    lib = std::make_unique<FakeCameraLibrary>();
    VexocamModelV2& m = lib->model;
    // Three previews and three stills: with equal counts the snap index is independent of the
    // preview index. theSnapResolution lowers the number of stills to get the other case.
    m.maxspeed = 3;
    m.preview = 3;
    m.still = 3;
    // The first entry is the largest frame, and the frame buffer is expected to stay sized for it
    // whatever resolution is in use.
    m.res[0] = {6064, 4040};
    m.res[1] = {3024, 2012};
    m.res[2] = {2016, 1342};
    // The frame size the library reports does not follow the resolution index. A test that changes
    // the resolution and cares about the size sets width and height itself. 1920 x 1080 is also
    // the base for all the region numbers below.
    lib->width = 1920;
    lib->height = 1080;
  }
  // The cameras are locals of the test functions and are gone by now. Their signal handlers write
  // to the current library, so the library must not be destroyed before them.
  void cleanup() { lib.reset(); }

  // --- Value slots ---------------------------------------------------------------------

  void theSlotTable() {
    // The cooler and the fan are not offered by the opened camera, as the rows "no cooler" and "no
    // fan" show. Rows that need them mark the slot as supported after opening.
    const auto offer = [](RecordingCamera& c, eCamParam slot) {
      c.currentParams[slot].supported = true;
    };
    const QList<SlotCase> cases = {
        {"automatic exposure on", [](RecordingCamera& c) { c.onAutoExpStateChanged(2); },
         {"put_AutoExpoEnable 1"}, eParamAutoExpo, 1},
        // Its last step's event may still be queued (and is dropped now): the
        // values the library holds are taken when the switch goes off.
        {"automatic exposure off keeps the exposure it left",
         [](RecordingCamera& c) {
           // Changed behind the camera's back, after opening. The expected 12345 and 250 can
           // therefore come only from a fresh read, not from what the camera already held.
           FakeCameraLibrary::current().values[QStringLiteral("ExpoTime")] = 12345;
           FakeCameraLibrary::current().values[QStringLiteral("ExpoAGain")] = 250;
           // The argument is a check box state: 0 is off and 2 is on. The values read back are
           // announced with events 9 and 10, while a gain or time set by the user is announced
           // with 7 and 6.
           c.onAutoExpStateChanged(0);
         },
         {"put_AutoExpoEnable 0", "get_ExpoAGain", "event 9 250", "get_ExpoTime", "event 10 12345"},
         eParamExpoTime, 12345},
        {"target", [](RecordingCamera& c) { c.onExpTgtValueChanged(150); },
         {"event 4 150", "put_AutoExpoTarget 150"}, eParamAutoExpoTarget, 150},
        {"exposure time", [](RecordingCamera& c) { c.onExpTimeValueChanged(20000); },
         {"event 6 20000", "put_ExpoTime 20000"}, eParamExpoTime, 20000},
        {"gain", [](RecordingCamera& c) { c.onExpGainValueChanged(300); },
         {"event 7 300", "put_ExpoAGain 300"}, eParamExpoGain, 300},
        {"exposure defaults", [](RecordingCamera& c) { c.onExpDftClicked(); }, {}},
        {"white balance once", [](RecordingCamera& c) { c.onWBClicked(); }, {"AwbOnce"}},
        {"white balance defaults", [](RecordingCamera& c) { c.onWBDftClicked(); },
         {"put_TempTint 6503 1000", "event 14 1000", "event 15 6503", "event 32 2"}},
        {"temperature keeps the tint read",
         [](RecordingCamera& c) {
           // The library takes temperature and tint in one call, so changing one means reading the
           // other first. The 900 planted here must come back in "put_TempTint 7000 900", and only
           // the changed half is announced.
           FakeCameraLibrary::current().values[QStringLiteral("Tint")] = 900;
           c.onWBTempValueChanged(7000);
         },
         {"get_TempTint", "put_TempTint 7000 900", "event 15 7000"}, eParamWbTemp, 7000},
        {"tint keeps the temperature read",
         [](RecordingCamera& c) {
           // The mirror case: the temperature of 5000 is read and passed on unchanged beside the
           // new tint.
           FakeCameraLibrary::current().values[QStringLiteral("Temp")] = 5000;
           c.onWBTintValueChanged(1200);
         },
         {"get_TempTint", "put_TempTint 5000 1200", "event 14 1200"}, eParamWbTint, 1200},
        {"gains are no setting here",
         [](RecordingCamera& c) {
           // All three slots run in one row, so a library call or an event from any of them makes
           // the log differ from the empty list.
           c.onWBRValueChanged(5);
           c.onWBGValueChanged(5);
           c.onWBBValueChanged(5);
         },
         {}},
        {"colour defaults", [](RecordingCamera& c) { c.onColorDftClicked(); },
         {"put_Hue 0", "event 19 0", "put_Saturation 128", "event 20 128", "put_Brightness 0",
          "event 23 0", "put_Contrast 0", "event 22 0", "put_Gamma 100", "event 21 100",
          "event 32 3"}},
        {"hue", [](RecordingCamera& c) { c.onHueValueChanged(45); }, {"put_Hue 45", "event 19 45"},
         eParamHue, 45},
        {"saturation", [](RecordingCamera& c) { c.onSatValueChanged(200); },
         {"put_Saturation 200", "event 20 200"}, eParamSaturation, 200},
        {"brightness", [](RecordingCamera& c) { c.onBriValueChanged(-10); },
         {"put_Brightness -10", "event 23 -10"}, eParamBrightness, -10},
        {"contrast", [](RecordingCamera& c) { c.onContrastValueChanged(20); },
         {"put_Contrast 20", "event 22 20"}, eParamContrast, 20},
        {"gamma", [](RecordingCamera& c) { c.onGammaValueChanged(150); },
         {"put_Gamma 150", "event 21 150"}, eParamGamma, 150},
        {"sharpness keeps the option's upper half",
         [](RecordingCamera& c) {
           // Sharpness takes the lower 16 bits of the option, and the rest must survive the write.
           // 0x00050000 is 327680, and with 300 added the library gets 327980, while the slot
           // keeps the plain 300.
           FakeCameraLibrary::current().values[QStringLiteral("Option 30")] = 0x00050000;
           c.onSharpnessValueChanged(300);
         },
         {"get_Option 30", "put_Option 30 327980", "event 29 300"}, eParamSharpness, 300},
        {"sharpness over a failing read",
         [](RecordingCamera& c) {
           // When the read fails the upper half counts as 0, so the value is still written, as a
           // bare 300.
           FakeCameraLibrary::current().results[QStringLiteral("get_Option 30")] = kFailure;
           c.onSharpnessValueChanged(300);
         },
         {"get_Option 30", "put_Option 30 300", "event 29 300"}, eParamSharpness, 300},
        {"sharpness not offered",
         [](RecordingCamera& c) {
           // Withdrawn after opening. The slot has to give up before its read, since even a
           // "get_Option 30" would show up in the log.
           c.currentParams[eParamSharpness].supported = false;
           c.onSharpnessValueChanged(300);
         },
         {}, eParamSharpness, 0},
        {"denoise", [](RecordingCamera& c) { c.onDenoiseValueChanged(40); },
         {"put_Option 53 40", "event 30 40"}, eParamDenoise, 40},
        {"sharpness and denoise defaults",
         [](RecordingCamera& c) {
           // Two different defaults, so that mixing up the two controls would show. The upper half
           // of option 30 is empty in this row, hence the plain 7 in the write.
           c.defaultParams[eParamSharpness].val = 7;
           c.defaultParams[eParamDenoise].val = 9;
           c.onMiscDftClicked();
         },
         {"get_Option 30", "put_Option 30 7", "event 29 7", "put_Option 53 9", "event 30 9"},
         eParamDenoise, 9},
        {"defaults of an unoffered denoise",
         [](RecordingCamera& c) {
           // The two defaults are guarded separately: sharpness is still reset to its default of
           // 0, and denoise leaves no trace.
           c.currentParams[eParamDenoise].supported = false;
           c.onMiscDftClicked();
         },
         {"get_Option 30", "put_Option 30 0", "event 29 0"}},
        {"light frequency", [](RecordingCamera& c) { c.onLightFrequencyClicked(1, true); },
         {"put_HZ 1"}, eParamPowerFrequency, 1},
        {"no light frequency", [](RecordingCamera& c) { c.onLightFrequencyClicked(-1); }, {},
         eParamPowerFrequency, 2},
        {"frame speed", [](RecordingCamera& c) { c.onFrameSpeedLevelChanged(2); },
         {"put_Speed 2"}, eParamFrameSpeed, 2},
        {"grey chosen", [](RecordingCamera& c) { c.onColorModeClicked(1, true); },
         {"put_Chrome 0", "event 24 0"}, eParamChrome, 0},
        {"colour chosen", [](RecordingCamera& c) { c.onColorModeClicked(0, false); },
         {"put_Chrome 1", "event 24 1"}, eParamChrome, 1},
        {"skipping", [](RecordingCamera& c) { c.onSubsampleClicked(1, true); }, {"put_Mode 1"},
         eParamBinSkip, 1},
        {"no sampling", [](RecordingCamera& c) { c.onSubsampleClicked(-1); }, {}},
        {"bit depth", [](RecordingCamera& c) { c.onBitdepthClicked(1); }, {"put_Option 6 1"},
         eParamBitDepth, 1},
        {"no bit depth", [](RecordingCamera& c) { c.onBitdepthClicked(-1); }, {}},
        {"conversion gain", [](RecordingCamera& c) { c.onGainClicked(1); }, {"put_Option 25 1"},
         eParamConversionGain, 1},
        {"no conversion gain", [](RecordingCamera& c) { c.onGainClicked(-1); }, {}},
        {"vertical flip", [](RecordingCamera& c) { c.onVFlipClicked(true); },
         {"put_VFlip 1", "get_Size", "get_AEAuxRect", "get_AWBAuxRect", "auxRectChanged"},
         eParamVFlip, 1},
        {"horizontal flip", [](RecordingCamera& c) { c.onHFlipClicked(true); },
         {"put_HFlip 1", "get_Size", "get_AEAuxRect", "get_AWBAuxRect", "auxRectChanged"},
         eParamHFlip, 1},
        {"cooler on", [offer](RecordingCamera& c) {
           offer(c, eParamTecSwitch);
           // Degrees become tenths: -5 is passed and kept as -50. The switch is written before the
           // target.
           c.onTecStatusChanged(true, -5);
         },
         {"put_Option 8 1", "put_Temperature -50"}, eParamTecTarget, -50},
        {"cooler off only switches", [offer](RecordingCamera& c) {
           offer(c, eParamTecSwitch);
           // Starts from a cooler that is on, so that switching off is a real change. The 7 passed
           // with it must not reach the library as a target.
           c.currentParams[eParamTecSwitch].val = 1;
           c.onTecStatusChanged(false, 7);
         },
         {"put_Option 8 0"}, eParamTecSwitch, 0},
        {"no cooler", [](RecordingCamera& c) { c.onTecStatusChanged(true, -5); }, {},
         eParamTecTarget, 0},
        {"cooling target", [offer](RecordingCamera& c) {
           offer(c, eParamTecSwitch);
           // The target alone is written, 10 degrees as 100 tenths, without touching the switch.
           c.onTecTempChanged(10);
         },
         {"put_Temperature 100"}, eParamTecTarget, 100},
        {"fan", [offer](RecordingCamera& c) {
           offer(c, eParamFanSpeed);
           c.onFanSpeedLevelChanged(2);
         },
         {"put_Option 7 2"}, eParamFanSpeed, 2},
        {"no fan", [](RecordingCamera& c) { c.onFanSpeedLevelChanged(2); }, {}, eParamFanSpeed,
         0},
        {"focus", [](RecordingCamera& c) {
           // The fields are the value, the lower limit, the upper limit and whether the control is
           // offered. Both focus rows use the range 0 to 1000.
           c.currentParams[eParamFocusPosition] = {0, 0, 1000, true};
           c.onFocusValueChanged(500);
         },
         {"put_Option 36 500"}, eParamFocusPosition, 500},
        {"focus outside its range", [](RecordingCamera& c) {
           c.currentParams[eParamFocusPosition] = {0, 0, 1000, true};
           // One past the upper limit: the value is refused, not clamped, so nothing is written
           // and the slot stays at 0.
           c.onFocusValueChanged(1001);
         },
         {}, eParamFocusPosition, 0},
        {"light source", [](RecordingCamera& c) {
           c.currentParams[eParamLightSource] = {0, 0, 5, true};
           c.onLightValueChanged(3);
         },
         {"put_Option 67 3"}, eParamLightSource, 3},
        {"light switched on and off", [](RecordingCamera& c) {
           // The light is off at the start but its slot remembers 4. Switching on sends that kept
           // value, switching off sends 0.
           c.currentParams[eParamLightSource] = {4, 0, 5, true};
           c.setLightStatus(true);
           c.setLightStatus(false);
         },
         {"put_Option 67 4", "put_Option 67 0"}},
    };
    for (const SlotCase& row : cases) {
      // Each row starts from the same state. The close of the previous row stored its regions, and
      // a row may have planted values or forced a failure that would otherwise leak into the next
      // opening.
      applicationSettings().clear();
      lib->calls.clear();
      lib->results.clear();
      lib->values.clear();
      RecordingCamera camera(lib->device());
      QCOMPARE(camera.openDevice(), 0);
      // Drops the calls made by opening, which are not the row's concern.
      lib->calls.clear();
      row.act(camera);
      // The whole list is compared, so a missing, extra or misplaced line fails the row. A failed
      // QVERIFY2 leaves the function, which means the rows after it are not run.
      QVERIFY2(lib->calls == row.log,
               qPrintable(QStringLiteral("%1: %2").arg(row.name, lib->calls.join(" | "))));
      // Rows that leave out the last two fields keep -1 and skip this check. Indexing with it
      // would reach before the first slot.
      if (row.slot >= 0)
        QVERIFY2(camera.currentParams[row.slot].val == row.stored,
                 qPrintable(QStringLiteral("%1: slot %2 holds %3")
                                .arg(row.name)
                                .arg(row.slot)
                                .arg(camera.currentParams[row.slot].val)));
      camera.closeDevice();
    }
  }

  // Without a device only the focus and the light source act: they keep
  // the value and the library refuses the null handle.
  void slotsOfAClosedCamera() {
    RecordingCamera camera(lib->device());
    // The controls are marked as offered by hand, with a valid range. A slot that stays silent
    // below then does so for want of a device and not because its control is missing.
    camera.currentParams[eParamFocusPosition] = {0, 0, 1000, true};
    camera.currentParams[eParamLightSource] = {0, 0, 5, true};
    for (int slot : {eParamSharpness, eParamDenoise, eParamTecSwitch, eParamFanSpeed})
      camera.currentParams[slot].supported = true;
    camera.onAutoExpStateChanged(2);
    camera.onExpTgtValueChanged(150);
    camera.onExpTimeValueChanged(1000);
    camera.onExpGainValueChanged(300);
    camera.onWBClicked();
    camera.onWBDftClicked();
    camera.onWBTempValueChanged(5000);
    camera.onWBTintValueChanged(900);
    camera.onColorDftClicked();
    camera.onHueValueChanged(4);
    camera.onSharpnessValueChanged(4);
    camera.onDenoiseValueChanged(4);
    camera.onMiscDftClicked();
    camera.onLightFrequencyClicked(1);
    camera.onFrameSpeedLevelChanged(1);
    camera.onColorModeClicked(1, true);
    camera.onSubsampleClicked(1);
    camera.onBitdepthClicked(1);
    camera.onGainClicked(1);
    camera.onVFlipClicked(true);
    camera.onHFlipClicked(true);
    camera.onTecStatusChanged(true, 3);
    camera.onTecTempChanged(3);
    camera.onFanSpeedLevelChanged(1);
    camera.setLightStatus(true);
    camera.installHistCb(nullptr, nullptr);
    camera.onHistDftClicked();
    camera.onHistAutoClicked();
    camera.onCurHistChanneltIndexChanged(1);
    camera.onCurPreviewResIndexChanged(1);
    camera.onCurSnapResIndexChanged(1);
    camera.onAuxRectChanged(kRegion, eAuxRectWhiteBalance);
    camera.onPanelHideStatusChanged(1);
    // The log holds events as well as library calls, so an empty list shows that none of the slots
    // above told the dock anything either.
    QCOMPARE(lib->calls, QStringList());
    QCOMPARE(camera.currentParams[eParamHue].val, 0LL);
    QCOMPARE(camera.getResolutionRatio(0), 1.0);

    // setLightStatus(true) above was silent without a device, whereas these two slots act. The log
    // was empty until here, so it now holds just their two calls.
    camera.onFocusValueChanged(500);
    camera.onLightValueChanged(3);
    QCOMPARE(lib->calls, QStringList({"put_Option 36 500", "put_Option 67 3"}));
    QCOMPARE(camera.currentParams[eParamFocusPosition].val, 500LL);
    QCOMPARE(camera.currentParams[eParamLightSource].val, 3LL);
  }

  // The automatic-exposure region is drawn only while automatic exposure
  // runs; without a live view the switch goes to the library alone.
  void theExposureRegionFollowsAutomaticExposure() {
    RecordingCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    // Switched off first, so the slot is at 0. If the next call took any state other than 0 as on,
    // the slot would change to 1 and the last check would notice.
    camera.onAutoExpStateChanged(0);
    QCOMPARE(lib->values.value(QStringLiteral("AutoExpoEnable")), 0LL);
    camera.onAutoExpStateChanged(1);  // partially checked is not on
    QCOMPARE(camera.currentParams[eParamAutoExpo].val, 0LL);
    camera.closeDevice();
  }

  // --- Levels, histogram, ratio ----------------------------------------------------------

  void levelsAndTheHistogram() {
    RecordingCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    // Returns the log of one action. Only the calls are cleared: values and forced failures set
    // between two uses stay in force for the following ones.
    const auto logOf = [this](const std::function<void()>& act) {
      lib->calls.clear();
      act();
      return lib->calls;
    };
    // Does nothing when called, as only its presence matters. With a callback, option 5 is
    // switched on before the histogram is asked for. Without one, the option is switched off and
    // the library is given null.
    const VxCamera::HistogramCallback callback = [](const float*, const float*, const float*,
                                                    const float*, void*) {};
    QCOMPARE(logOf([&] { camera.installHistCb(callback, &camera); }),
             QStringList({"put_Option 5 1", "GetHistogram callback"}));
    QCOMPARE(logOf([&] { camera.installHistCb(nullptr, nullptr); }),
             QStringList({"put_Option 5 0", "GetHistogram null"}));
    ushort low[4] = {1, 2, 3, 4};
    ushort high[4] = {200, 201, 202, 203};
    QCOMPARE(logOf([&] { camera.onLevelChanged(low, high); }),
             QStringList({"put_LevelRange 1,2,3,4 200,201,202,203"}));
    // Both arrays are needed: with one missing, nothing is passed on at all.
    QCOMPARE(logOf([&] { camera.onLevelChanged(nullptr, high); }), QStringList());
    // The defaults go to the dock first and then to the library. The automatic levels below go the
    // other way: the library finds them, they are read back, and the dock is told without another
    // write.
    QCOMPARE(logOf([&] { camera.onHistDftClicked(); }),
             QStringList({"levels 0,0,0,0 255,255,255,255",
                          "put_LevelRange 0,0,0,0 255,255,255,255"}));
    // Eight different numbers, so that swapped channels or swapped ends would show. The copy
    // relies on the library keeping its levels in the same layout, four low values followed by
    // four high ones.
    const uint16_t found[2][4] = {{10, 11, 12, 13}, {240, 241, 242, 243}};
    std::memcpy(lib->levels, found, sizeof found);
    QCOMPARE(logOf([&] { camera.onHistAutoClicked(); }),
             QStringList({"LevelRangeAuto", "get_LevelRange", "levels 10,11,12,13 240,241,242,243"}));
    // With the read failing, the dock gets the full range from 0 to 255 and not the levels found a
    // moment ago. Nothing is written to the library.
    lib->results[QStringLiteral("get_LevelRange")] = kFailure;
    QCOMPARE(logOf([&] { camera.onHistAutoClicked(); }),
             QStringList({"LevelRangeAuto", "get_LevelRange", "levels 0,0,0,0 255,255,255,255"}));

    // A grey picture has only the grey channel.
    lib->values[QStringLiteral("Chrome")] = 0;
    QCOMPARE(logOf([&] { camera.onCurHistChanneltIndexChanged(2); }),
             QStringList({"get_Chrome", "event 25 2"}));
    lib->values[QStringLiteral("Chrome")] = 1;
    // The same index 2 now gives 4 instead of 2. The camera asks the library for the colour mode
    // at each change of channel, so a value altered behind its back counts at once.
    QCOMPARE(logOf([&] { camera.onCurHistChanneltIndexChanged(2); }),
             QStringList({"get_Chrome", "event 25 4"}));
    // An index of -1 means that nothing is selected. It is turned away before the colour mode is
    // even read.
    QCOMPARE(logOf([&] { camera.onCurHistChanneltIndexChanged(-1); }), QStringList());

    // Status 2 makes the camera read the frame size and both regions again and tell the dock. The
    // unknown status 9 is ignored.
    QCOMPARE(logOf([&] { camera.onPanelHideStatusChanged(2); }),
             QStringList({"get_Size", "get_AEAuxRect", "get_AWBAuxRect", "auxRectChanged"}));
    QCOMPARE(logOf([&] { camera.onPanelHideStatusChanged(9); }), QStringList());
    camera.closeDevice();
  }

  void theResolutionRatio() {
    RecordingCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    // The ratio is the second value divided by the first, and the first is 1 unless a test sets
    // it. Here that is 2 / 1, and for index 2 below it is 3 / 2 = 1.5.
    lib->values[QStringLiteral("Ratio 1")] = 2;
    QCOMPARE(camera.getResolutionRatio(1), 2.0);
    lib->values[QStringLiteral("RatioNum 2")] = 2;
    lib->values[QStringLiteral("Ratio 2")] = 3;
    QCOMPARE(camera.getResolutionRatio(2), 1.5);
    // A first value of 0 or below, a failing call and an index beyond the
    // list give 1.
    lib->values[QStringLiteral("RatioNum 1")] = 0;
    QCOMPARE(camera.getResolutionRatio(1), 1.0);
    // Dividing would give 2 / -2 = -1, a negative scale. The fallback of 1 replaces it.
    lib->values[QStringLiteral("RatioNum 1")] = -2;
    QCOMPARE(camera.getResolutionRatio(1), 1.0);
    lib->calls.clear();
    // The model has three previews, so 3 is the first index beyond the list. It is rejected
    // without asking the library.
    QCOMPARE(camera.getResolutionRatio(3), 1.0);
    QCOMPARE(lib->calls, QStringList());
    lib->results[QStringLiteral("get_ResolutionRatio")] = kFailure;
    QCOMPARE(camera.getResolutionRatio(0), 1.0);
    camera.closeDevice();
  }

  // --- Resolution ------------------------------------------------------------------------

  void aNewPreviewResolution_data() {
    // The modes differ in a single line, the value of option 17 written just before the start. In
    // trigger mode it is 0. In video mode it depends on the frame: 35 for 3024 x 2012 here, and 50
    // for 1920 x 1080 in whileTheStreamRestarts.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("limit");
    QTest::newRow("video mode") << 0 << "worker put_Option 17 35";
    QTest::newRow("trigger mode") << 1 << "worker put_Option 17 0";
  }
  // The stop, the size and the start run on the camera's thread; the slot
  // returns before them, and the new size is taken up when they are done.
  void aNewPreviewResolution() {
    QFETCH(int, mode);
    QFETCH(QString, limit);
    // The camera takes its starting index from the library. Beginning at 2 makes the move to 1 a
    // real change, since choosing the current index again does nothing.
    lib->values[QStringLiteral("eSize")] = 2;
    RecordingCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    camera.captureMode = mode;
    // The counters and the buffer are given leftovers on purpose, so that the checks below can
    // tell a reset from values that were 0 anyway.
    camera.frameTotal = 40;
    camera.pulledFrames = 30;
    std::memset(camera.frameBuffer, 0xAB, camera.bufferBytes());
    // The library reports the new size from here on, before the change is asked for. The camera
    // must still show 1920 after the slot returns, because it takes the new size up only at the
    // end of the restart.
    lib->width = 3024;
    lib->height = 2012;
    lib->calls.clear();
    QElapsedTimer sinceChange;
    sinceChange.start();
    camera.onCurPreviewResIndexChanged(1);
    QVERIFY(camera.restarting());
    QCOMPARE(camera.currentParams[eParamPreviewRes].val, 1LL);
    QCOMPARE(camera.currentParams[eParamSnapRes].val, 0LL);  // the lists match
    // No frame is claimed while none comes; the old size holds until then.
    QCOMPARE(camera.frameTotal, 0u);
    QCOMPARE(camera.pulledFrames, 0);
    QCOMPARE(camera.frameHeader.biWidth, 1920);

    // Waits with the event loop running. The end of the restart is delivered to the GUI thread as
    // a queued event, so a plain blocking wait would never see it.
    QTRY_VERIFY_WITH_TIMEOUT(!camera.restarting(), 20000);
    // Lines with "worker" ran on the camera's own thread. The dock hears event 35 before the stop.
    // After the start, the GUI thread takes up the size and the regions, and event 26 comes last.
    QCOMPARE(lib->log(), QStringList({"event 35 0", "worker Stop", "worker put_eSize 1",
                                      "worker get_Size", limit,
                                      "worker StartPullModeWithCallback", "get_Size",
                                      "get_AEAuxRect", "get_AWBAuxRect", "auxRectChanged",
                                      "event 26 0"}));
    QCOMPARE(camera.frameHeader.biWidth, 3024);
    QCOMPARE(camera.frameHeader.biHeight, 2012);
    // Three bytes a pixel: 3024 x 3 = 9072 bytes a row. That is already a multiple of 4, so the
    // row needs no padding.
    QCOMPARE(camera.frameHeader.biSizeImage, 9072u * 2012u);
    // sinceChange was started just before the change. A frame timer still running from the opening
    // would be the older one and show more time.
    QVERIFY(camera.frameTimer.elapsed() <= sinceChange.elapsed());  // restarted
    // Still sized for the largest frame, now cleared.
    QCOMPARE(camera.bufferBytes(), VxUCamera::frameBytes(6064, 4040));
    const QByteArray cleared(int(camera.bufferBytes()), '\0');
    QVERIFY(std::memcmp(camera.frameBuffer, cleared.constData(), camera.bufferBytes()) == 0);

    // The same index again, or none, does nothing.
    lib->calls.clear();
    camera.onCurPreviewResIndexChanged(1);
    camera.onCurPreviewResIndexChanged(-1);
    QVERIFY(!camera.restarting());
    QCOMPARE(lib->calls, QStringList());
    camera.closeDevice();
  }

  // While the library's stop is held the GUI thread is free and calls
  // nothing: the stopped stream's frames are dropped, what the user does is
  // kept and done in order once the stream runs, and a further resolution
  // is taken up when the running change ends.
  void whileTheStreamRestarts() {
    lib->values[QStringLiteral("eSize")] = 2;
    // The library gives the temperature in tenths, so 215 reads as 21.5 degrees.
    lib->values[QStringLiteral("Temperature")] = 215;
    RecordingCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    QCOMPARE(camera.getTemp(), 21.5f);
    // One frame lies ready to be pulled. It serves as a probe: if the late frame event below were
    // handled, the list would be empty at the end.
    lib->frames << FakeCameraLibrary::Frame{1920, 1080, {1, 2, 3}};
    lib->hold(QStringLiteral("Stop"));
    lib->calls.clear();
    camera.onCurPreviewResIndexChanged(1);
    // Waits until the worker really sits inside the held stop. Without this, the steps below might
    // run before the stop had begun.
    QVERIFY(lib->waitHeld());

    bool answered = false;
    // A timer of 0 ms fires only from a running event loop, so its answer shows that the GUI
    // thread is not blocked while the worker is.
    QTimer::singleShot(0, [&answered] { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
    emit camera.eventOccurred(4, 0);  // a frame of the stopped stream
    camera.onExpTimeValueChanged(500);
    camera.onHueValueChanged(-20);
    camera.onCurPreviewResIndexChanged(0);  // and yet another resolution
    // The slot shows the latest wish at once, although the stream is still being stopped for the
    // previous one.
    QCOMPARE(camera.currentParams[eParamPreviewRes].val, 0LL);
    // The same value as before, with no library call in the log: during the restart the last
    // reading is given.
    QCOMPARE(camera.getTemp(), 21.5f);
    QCOMPARE(lib->log(), QStringList({"event 35 0", "worker Stop"}));

    lib->release();
    QTRY_VERIFY_WITH_TIMEOUT(!camera.restarting(), 20000);
    // The first change runs through to its start before the second begins with a stop of its own.
    // The dock sees both as one, with a single event 35 and a single event 26. The kept exposure
    // time and hue follow after that, in the order they were set.
    QCOMPARE(lib->log(),
             QStringList({"event 35 0", "worker Stop", "worker put_eSize 1", "worker get_Size",
                          "worker put_Option 17 50", "worker StartPullModeWithCallback",
                          "worker Stop", "worker put_eSize 0", "worker get_Size",
                          "worker put_Option 17 50", "worker StartPullModeWithCallback", "get_Size",
                          "get_AEAuxRect", "get_AWBAuxRect", "auxRectChanged", "event 26 0",
                          "event 6 500", "put_ExpoTime 500", "put_Hue -20", "event 19 -20"}));
    QCOMPARE(camera.currentParams[eParamExpoTime].val, 500LL);
    QCOMPARE(lib->frames.size(), 1);  // not pulled
    camera.closeDevice();
  }

  // Closing, or deleting the camera, while the library's stop is held:
  // the close waits for the stop, and nothing reaches the library after
  // the close or the dock after the camera.
  void closingWhileTheStreamRestarts_data() {
    QTest::addColumn<bool>("deleted");
    QTest::newRow("closed") << false;
    QTest::newRow("deleted") << true;
  }
  void closingWhileTheStreamRestarts() {
    QFETCH(bool, deleted);
    lib->values[QStringLiteral("eSize")] = 2;
    auto camera = std::make_unique<RecordingCamera>(lib->device());
    QCOMPARE(camera->openDevice(), 0);
    lib->hold(QStringLiteral("Stop"));
    camera->onCurPreviewResIndexChanged(1);
    QVERIFY(lib->waitHeld());
    // Kept for the time after the restart, which never comes here. It must be dropped by the close
    // and not carried out on the way.
    camera->onExpTimeValueChanged(500);
    lib->calls.clear();
    {
      // The GUI thread blocks in the close and cannot release the stop itself, so this thread
      // does. The inner block makes sure it has been joined before the log is examined.
      const ReleaseOnClose releaser(*lib, *camera);
      if (deleted)
        camera.reset();
      else
        camera->closeDevice();
    }
    // The outcome the restart left queued goes with the restart.
    QCoreApplication::processEvents();
    const QStringList log = lib->log();
    // Deleting the camera must close the library once, just as an explicit close does.
    QCOMPARE(log.count(QStringLiteral("Close")), 1);
    QCOMPARE(afterClose(log), QStringList());
    QVERIFY(!log.contains(QStringLiteral("put_ExpoTime 500")));
    QVERIFY(!log.contains(QStringLiteral("event 26 0")));
    if (camera) QVERIFY(!camera->handle);
  }

  void theSnapResolution() {
    lib->values[QStringLiteral("eSize")] = 2;
    RecordingCamera matching(lib->device());
    QCOMPARE(matching.openDevice(), 0);
    // With equal counts the snap index starts at 0 although the preview index is 2. An index of -1
    // changes nothing.
    matching.onCurSnapResIndexChanged(0);
    QCOMPARE(matching.currentParams[eParamSnapRes].val, 0LL);
    matching.onCurSnapResIndexChanged(-1);
    QCOMPARE(matching.currentParams[eParamSnapRes].val, 0LL);
    matching.closeDevice();

    // A model with fewer stills than previews: the snap index follows the
    // preview index and the snap list is not the user's.
    lib->model.still = 2;
    // Built after the model was changed, since the device description is taken from the library at
    // this point.
    RecordingCamera following(lib->device());
    QCOMPARE(following.openDevice(), 0);
    QCOMPARE(following.currentParams[eParamSnapRes].val, 2LL);
    following.onCurSnapResIndexChanged(0);
    QCOMPARE(following.currentParams[eParamSnapRes].val, 2LL);
    // The snap index follows at once, before the restart is done. The close right after it may
    // therefore meet a restart still under way.
    following.onCurPreviewResIndexChanged(1);
    QCOMPARE(following.currentParams[eParamSnapRes].val, 1LL);
    following.closeDevice();
  }

  // Each row lets a later step fail, and its log stops at that step with event 0 as the last line.
  // No row reaches the reading of the regions or event 26.
  void aFailingStepStopsTheChange_data() {
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("log");
    const QString stopped = QStringLiteral("event 35 0");
    QTest::newRow("stop") << "Stop" << QStringList({stopped, "worker Stop", "event 0 1"});
    QTest::newRow("size") << "put_eSize"
                          << QStringList({stopped, "worker Stop", "worker put_eSize 1", "event 0 1"});
    QTest::newRow("size read") << "get_Size"
                               << QStringList({stopped, "worker Stop", "worker put_eSize 1",
                                               "worker get_Size", "event 0 1"});
    QTest::newRow("start") << "StartPullModeWithCallback"
                           << QStringList({stopped, "worker Stop", "worker put_eSize 1",
                                           "worker get_Size", "worker put_Option 17 35",
                                           "worker StartPullModeWithCallback", "event 0 1"});
  }
  // A failing step ends the change: the dock is told and closes the camera;
  // what the user did meanwhile is dropped.
  void aFailingStepStopsTheChange() {
    QFETCH(QString, failing);
    QFETCH(QStringList, log);
    lib->values[QStringLiteral("eSize")] = 2;
    RecordingCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    lib->width = 3024;
    lib->height = 2012;
    // Set after the opening, so that the failure hits the change and not the opening.
    lib->results[failing] = kFailure;
    lib->calls.clear();
    camera.onCurPreviewResIndexChanged(1);
    // Made while the change is under way. No expected log contains it, since the kept actions are
    // dropped when a step fails.
    camera.onExpTimeValueChanged(500);
    QTRY_VERIFY_WITH_TIMEOUT(!camera.restarting(), 20000);
    QCOMPARE(lib->log(), log);
    // Nothing is rolled back: the dock closes the camera.
    QCOMPARE(camera.currentParams[eParamPreviewRes].val, 1LL);
    // Lets the library work again, so that the close is not disturbed by the forced failure.
    lib->results.clear();
    camera.closeDevice();
  }

  // A recording cannot continue at another frame size: it is finished
  // before the stream stops.
  void aRecordingEndsBeforeTheChange() {
    lib->values[QStringLiteral("eSize")] = 2;
    RecordingCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    camera.recording = true;
    lib->calls.clear();
    camera.onCurPreviewResIndexChanged(1);
    // Already true when the slot returns: the recording is finished within the call and not on the
    // worker.
    QVERIFY(!camera.recording);
    QTRY_VERIFY_WITH_TIMEOUT(!camera.restarting(), 20000);
    QCOMPARE(lib->log().mid(0, 3), QStringList({"stopRec", "event 35 0", "worker Stop"}));
    lib->calls.clear();
    // The second change finds no recording, so stopRec() must not be called again.
    camera.onCurPreviewResIndexChanged(2);
    QTRY_VERIFY_WITH_TIMEOUT(!camera.restarting(), 20000);
    QVERIFY(!lib->log().contains(QStringLiteral("stopRec")));
    camera.closeDevice();
  }

  // --- Regions ---------------------------------------------------------------------------

  void regionsStartInTheMiddle() {
    RecordingCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    // The default region is 320 x 240, centred: (1920 - 320) / 2 = 800 and (1080 - 240) / 2 = 420.
    // The inclusive far corner is 1119, 659, which the library receives as 1120, 660.
    const QRect middle(QPoint(800, 420), QPoint(1119, 659));
    QRect exposure, whiteBalance;
    camera.getRects(exposure, whiteBalance);
    QCOMPARE(exposure, middle);
    QCOMPARE(whiteBalance, middle);
    QCOMPARE(lib->callsOf({"put_AWBAuxRect", "put_AEAuxRect"}),
             QStringList({"put_AWBAuxRect 800 420 1120 660", "put_AEAuxRect 800 420 1120 660"}));
    camera.closeDevice();
    QSettings settings = applicationSettings();
    settings.beginGroup(QStringLiteral("QH01"));
    // The settings keep the inclusive corners, 1119 and 659, and not the exclusive edges passed to
    // the library.
    QCOMPARE(settings.value(QStringLiteral("WBRectLeftP")).toInt(), 800);
    QCOMPARE(settings.value(QStringLiteral("WBRectRightP")).toInt(), 1119);
    QCOMPARE(settings.value(QStringLiteral("ExpRectBottomP")).toInt(), 659);
  }

  // A region passed to the library, read back, stored and loaded again is
  // the same region, whatever the flips.
  void regionsComeBackUnderEveryFlip_data() {
    // A flip mirrors the region within the frame and swaps its edges. Horizontally, left is 1920 -
    // 200 = 1720 and right is 1920 - 100 = 1820. Vertically, top is 1080 - 150 = 930 and bottom is
    // 1080 - 50 = 1030.
    QTest::addColumn<bool>("hflip");
    QTest::addColumn<bool>("vflip");
    QTest::addColumn<QString>("passed");
    QTest::newRow("none") << false << false << "100 50 200 150";
    QTest::newRow("horizontal") << true << false << "1720 50 1820 150";
    QTest::newRow("vertical") << false << true << "100 930 200 1030";
    QTest::newRow("both") << true << true << "1720 930 1820 1030";
  }
  void regionsComeBackUnderEveryFlip() {
    QFETCH(bool, hflip);
    QFETCH(bool, vflip);
    QFETCH(QString, passed);
    // Mirrored in the same way: 1920 - 700 = 1220 and 1920 - 300 = 1620 across, 1080 - 500 = 580
    // and 1080 - 200 = 880 down. Unlike the other region it is not square, so width and height
    // cannot be confused unnoticed.
    const QRect exposure(QPoint(300, 200), QPoint(699, 499));
    {
      RecordingCamera camera(lib->device());
      QCOMPARE(camera.openDevice(), 0);
      camera.onHFlipClicked(hflip);
      camera.onVFlipClicked(vflip);
      lib->calls.clear();
      camera.onAuxRectChanged(kRegion, eAuxRectWhiteBalance);
      camera.onAuxRectChanged(exposure, eAuxRectExposure);
      // A type that names neither region is ignored, and the list below has no third call.
      camera.onAuxRectChanged(QRect(0, 0, 50, 50), eAuxRectType(3));  // no such region
      QCOMPARE(lib->callsOf({"put_AWBAuxRect", "put_AEAuxRect"}),
               QStringList({"put_AWBAuxRect " + passed,
                            QStringLiteral("put_AEAuxRect %1").arg(
                                hflip ? (vflip ? "1220 580 1620 880" : "1220 200 1620 500")
                                      : (vflip ? "300 580 700 880" : "300 200 700 500"))}));
      // Makes the camera take the regions from the library again. The comparison then covers the
      // way there and back, not just the values handed in.
      camera.reCalAuxRect();
      QRect e, w;
      camera.getRects(e, w);
      QCOMPARE(w, kRegion);
      QCOMPARE(e, exposure);
      camera.closeDevice();
    }
    QSettings settings = applicationSettings();
    settings.beginGroup(QStringLiteral("QH01"));
    // What is stored is the region as the user sees it, without the flips. These numbers are the
    // same for all four rows.
    QCOMPARE(settings.value(QStringLiteral("WBRectLeftP")).toInt(), 100);
    QCOMPARE(settings.value(QStringLiteral("WBRectTopP")).toInt(), 50);
    QCOMPARE(settings.value(QStringLiteral("WBRectRightP")).toInt(), 199);
    QCOMPARE(settings.value(QStringLiteral("WBRectBottomP")).toInt(), 149);
    QCOMPARE(settings.value(QStringLiteral("ExpRectRightP")).toInt(), 699);
    settings.endGroup();

    lib->calls.clear();
    RecordingCamera reopened(lib->device());
    QCOMPARE(reopened.openDevice(), 0);
    // The second camera passes the mirrored edges again, so the flips must be known before the
    // stored regions are sent.
    QCOMPARE(lib->callsOf({"put_AWBAuxRect"}), QStringList({"put_AWBAuxRect " + passed}));
    QRect e, w;
    reopened.getRects(e, w);
    QCOMPARE(w, kRegion);
    QCOMPARE(e, exposure);
    reopened.closeDevice();
  }

  // A failing read-back leaves no region (and none is stored).
  void aRegionTheLibraryDoesNotTell() {
    RecordingCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    lib->results[QStringLiteral("get_AWBAuxRect")] = kFailure;
    // Any flip makes the camera read both regions again, and here one of the reads fails. The
    // exposure region keeps its numbers because it is centred: mirrored, its left edge is 1920 -
    // 1120 = 800 once more.
    camera.onHFlipClicked(true);
    QRect e, w;
    camera.getRects(e, w);
    QVERIFY(w.isEmpty());
    QCOMPARE(e, QRect(QPoint(800, 420), QPoint(1119, 659)));
    // Emptied just before the close, so whatever is found afterwards was written by the close
    // itself.
    applicationSettings().clear();
    camera.closeDevice();
    QSettings settings = applicationSettings();
    settings.beginGroup(QStringLiteral("QH01"));
    QVERIFY(!settings.contains(QStringLiteral("WBRectLeftP")));
    QVERIFY(settings.contains(QStringLiteral("ExpRectLeftP")));
  }

  void storedRegionsOutsideTheFrame_data() {
    QTest::addColumn<QList<int>>("stored");  // left, top, right, bottom
    QTest::addColumn<QRect>("loaded");
    QTest::newRow("inside") << QList<int>{10, 20, 400, 300} << QRect(QPoint(10, 20), QPoint(400, 300));
    QTest::newRow("one pixel") << QList<int>{5, 5, 5, 5} << QRect(QPoint(5, 5), QPoint(5, 5));
    // Edges beyond the frame are pulled back to its first and last pixel, here 0, 0 and 1919,
    // 1079.
    QTest::newRow("beyond the edges") << QList<int>{-50, -7, 5000, 3000}
                                      << QRect(QPoint(0, 0), QPoint(1919, 1079));
    // A left edge beyond the right one, or a top below the bottom, leaves no usable region, and
    // the centred default is taken instead. Equal edges are valid: they are the single pixel of
    // the row above.
    QTest::newRow("inverted") << QList<int>{500, 20, 100, 300}
                              << QRect(QPoint(800, 420), QPoint(1119, 659));
    QTest::newRow("upside down") << QList<int>{10, 300, 400, 20}
                                 << QRect(QPoint(800, 420), QPoint(1119, 659));
  }
  void storedRegionsOutsideTheFrame() {
    QFETCH(QList<int>, stored);
    QFETCH(QRect, loaded);
    {
      QSettings settings = applicationSettings();
      settings.beginGroup(QStringLiteral("QH01"));
      // In the same order as the numbers in the `stored` column, since the loop pairs them by
      // index.
      const char* keys[] = {"ExpRectLeftP", "ExpRectTopP", "ExpRectRightP", "ExpRectBottomP"};
      for (int i = 0; i < 4; ++i) settings.setValue(QString::fromLatin1(keys[i]), stored[i]);
      // Only this one edge of the white balance region is stored, and it is not a number. The
      // three missing edges each fall back to the default, which gives the mixed region checked at
      // the end.
      settings.setValue(QStringLiteral("WBRectLeftP"), QStringLiteral("abc"));
    }
    RecordingCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    QRect e, w;
    camera.getRects(e, w);
    QCOMPARE(e, loaded);
    // A left edge that is no number reads as 0.
    QCOMPARE(w, QRect(QPoint(0, 420), QPoint(1119, 659)));
    camera.closeDevice();
  }

  // A frame smaller than the default region is covered whole.
  void aSmallFrame() {
    // Smaller than 320 x 240 both ways. Centring the default would start at (200 - 320) / 2 = -60,
    // outside the picture, so the region shrinks to the whole frame.
    lib->width = 200;
    lib->height = 100;
    RecordingCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    QRect e, w;
    camera.getRects(e, w);
    QCOMPARE(e, QRect(0, 0, 200, 100));
    camera.closeDevice();
  }

 private:
  // Made anew by init() for every run, so no recorded call, planted value or forced failure passes
  // from one test to the next.
  std::unique_ptr<FakeCameraLibrary> lib;
};

// The test class has Q_OBJECT and is declared in a source file, so the moc output must be included
// at the end, after the class is complete.
NELVA_TEST_MAIN(VxUCameraControlsTest)
#include "test_vxucamera_controls.moc"
