// The network back-end against the network-camera library's own objects
// with emulated cameras (tests/zenamsim): the binding's network entries
// point at the library's functions in this program, and the library's
// events reach the camera under test as the dock hands them on.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

#include "camera/vxlibloader.h"
#include "camera/vxncamera.h"
#include "camera_test_support.h"
#include "frames_test_support.h"
#include "nelva_test.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxctrlpanel.h"
#include "shell/main.h"
#include "video_probe.h"
#include "views/vxpresentview.h"
#include "zenamsim.h"

namespace sim = zenam::sim;
using nelva::test::applicationSettings;
using nelva::test::EventLog;
using nelva::test::Events;
using nelva::test::FrameContext;

namespace {

// The camera the library's events go to, as the dock's notifyEvent does.
std::mutex gTargetLock;
// Guarded by gTargetLock. Null except while a Routed object lives, and events that come in then
// are dropped.
VxCamera* gTarget = nullptr;

// The one callback given to the library, in initTestCase. The lock is held across the emit, so
// ~Routed cannot return while an emission is under way and the camera stays valid until it is
// done.
void eventCallback(unsigned event, unsigned value, void*, VexonamEventExtra*) {
  std::lock_guard<std::mutex> hold(gTargetLock);
  // List events concern the set of cameras and not one of them, so they are filtered out here; the
  // camera list test calls the dock's notifyEvent itself.
  if (gTarget && event != VEXONAM_EVENT_LIST) emit gTarget->eventOccurred(event, value);
}

// Routes the library's events to one camera for the life of the object.
struct Routed {
  // Declare it after the camera it routes to: locals are destroyed in reverse order, so the target
  // is cleared before the camera goes. There is one target, so a second Routed would replace the
  // first.
  explicit Routed(VxCamera& camera) {
    std::lock_guard<std::mutex> hold(gTargetLock);
    gTarget = &camera;
  }
  ~Routed() {
    std::lock_guard<std::mutex> hold(gTargetLock);
    gTarget = nullptr;
  }
};

// The library's record of the one plugged camera.
VexonamDevice enumerateOne() {
  // Gives an empty record unless exactly one camera is plugged, so a test plugs its camera before
  // it calls this.
  VexonamDevice list[VEXONAM_MAX];
  const int count = g_lib->Vexonam_Enum(list, VEXONAM_MAX);
  return count == 1 ? list[0] : VexonamDevice{};
}

// A live view that keeps a copy of each frame handed to it.
class RecordingView : public VxVideoView {
 public:
  // The copy is stored before the count goes up, so a test that has seen frames grow finds that
  // frame, or a later one, in last.
  void present(void* data, int width, int height) override {
    last = VxCamera::createImage(data, width, height, QImage::Format_RGB888);
    ++frames;
    VxVideoView::present(data, width, height);
  }
  QImage last;
  int frames = 0;
};

// A network camera whose frames are counted.
class CountingCamera : public VxNCamera {
 public:
  using VxNCamera::VxNCamera;
  // Counts the image event before the base class handles it, so the count grows whether the frame
  // then goes to a view or to a processing engine.
  void onEventCome(uint event, uint value) override {
    if (event == VEXONAM_EVENT_IMAGE) ++frameEvents;
    VxNCamera::onEventCome(event, value);
  }
  int frameEvents = 0;
};

using Journal = std::vector<std::pair<int32_t, int32_t>>;

}  // namespace

// Lets QTest carry a Journal through addColumn and QFETCH, which keep their values in a QVariant.
// A Journal lists the writes to the camera in order, each as a pair of parameter id and value. The
// macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Journal)

class VxNCameraTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
// The name list expands BIND once per entry and each expansion stores the address of the function
// linked into this program. The second macro argument is not needed here.
#define BIND(name, called) loader.name = &::name;
    VX_VEXONAM_NAMES(BIND)
#undef BIND
    // The dock lists the camera library's devices too: it has none.
    loader.Zecam_EnumV2 = [](VexocamDeviceV2*) -> unsigned { return 0; };
    // From here on enumerateOne and the code under test call through loader, a member of the test
    // object, so it stays valid until cleanupTestCase resets the pointer.
    g_lib = &loader;
    // Registered once for the whole run; which camera gets the events is chosen in each test by
    // Routed.
    Vexonam_Init(&eventCallback, nullptr);
  }
  void cleanupTestCase() {
    Vexonam_Fini();
    g_lib = nullptr;
  }
  // Settings outlive a camera object: a region or value stored by one test would be read at open
  // by the next, and the check for an empty store after closing would fail.
  void init() { applicationSettings().clear(); }
  void cleanup() {
    // An id can be in the list twice or be unplugged already, as after the camera list test, which
    // plugs sim-1 two times and unplugs it itself.
    for (const std::string& id : plugged) sim::Unplug(id);
    plugged.clear();
  }

  // --- The parameter set ----------------------------------------------------------------

  void theSetComesFromTheDeviceTable() {
    sim::CameraConfig config;
    // An entry reads unavailable, minimum, maximum, default: here available, 50 to 2000000,
    // default 30000, which is what the checks on slot eParamExpoTime expect.
    config.table[VEXONAM_PARA_EXPOTIME] = {0, 50, 2000000, 30000};
    config.table[VEXONAM_PARA_AEXPO] = {0, 0, 1, 0};  // available: slot 2 reads 1 whatever
    // Sharpness unavailable: the library refuses it, the slot keeps the table.
    config.table[VEXONAM_PARA_SHARPNESS] = {1, 0, 9, 7};
    auto camera = plug(config);
    // Both values are set before the open, so that the defaults, taken from the table, and the
    // current values, read from the camera, differ: gain 100 against 250, automatic exposure 1
    // against 0.
    camera->SetValue(VEXONAM_PARA_AGAIN, 250);  // the camera's present gain
    camera->SetValue(VEXONAM_PARA_AEXPO, 0);
    VxNCamera n(enumerateOne());
    QCOMPARE(n.openDevice(), 0);
    const CameraParam& d = n.defaultParams;
    const CameraParam& c = n.currentParams;
    QCOMPARE(d[eParamExpoTime].val, 30000LL);
    QCOMPARE(d[eParamExpoTime].min, 50LL);
    QCOMPARE(d[eParamExpoTime].max, 2000000LL);
    QVERIFY(d[eParamExpoTime].supported);
    QCOMPARE(d[eParamAutoExpo].val, 1LL);
    QCOMPARE(c[eParamAutoExpo].val, 0LL);  // the camera's own value
    QCOMPARE(d[eParamExpoGain].val, 100LL);
    QCOMPARE(c[eParamExpoGain].val, 250LL);
    QVERIFY(!c[eParamSharpness].supported);
    QCOMPARE(c[eParamSharpness].val, 7LL);
    QCOMPARE(c[eParamExpoComp].supported, false);  // id 17 is not in the table
    // The fixed slots.
    QVERIFY(c[eParamUnnamed6].supported);
    QCOMPARE(c[eParamHFlip].max, 1LL);
    QVERIFY(c[eParamHFlip].supported && c[eParamVFlip].supported);
    QVERIFY(!c[eParamFrameSpeed].supported && !c[eParamBitDepth].supported);
    QCOMPARE(c[eParamTriggerNumber].val, 1LL);
    // The trigger slot carries its range of up to 65534 although it is marked unsupported, so a
    // range alone does not say that a parameter can be used.
    QCOMPARE(c[eParamTriggerNumber].max, 65534LL);
    QVERIFY(!c[eParamTriggerNumber].supported);
    n.closeDevice();
    // Parameters are not stored at close.
    QVERIFY(applicationSettings().allKeys().isEmpty());
  }

  void whiteBalanceSupport_data() {
    QTest::addColumn<uint>("flag");
    QTest::addColumn<QList<int>>("available");
    QTest::addColumn<bool>("supported");
    // The flag decides which ids count: 19 to 21 with the gain flag, 12 with the automatic-only
    // flag, 4 or 5 with neither. Each case has a row that meets its rule and a row that offers
    // only ids belonging to the other rules.
    const uint gains = VEXONAM_FLAG_WB_RGBGAIN, autoOnly = VEXONAM_FLAG_WB_AUTO_ONLY;
    QTest::newRow("gains, green only") << gains << QList<int>{20} << true;
    QTest::newRow("gains, none") << gains << QList<int>{4, 5, 12} << false;
    QTest::newRow("temperature") << 0u << QList<int>{4} << true;
    QTest::newRow("tint") << 0u << QList<int>{5} << true;
    QTest::newRow("neither, automatic only") << 0u << QList<int>{12} << false;
    QTest::newRow("automatic flag") << autoOnly << QList<int>{12} << true;
    QTest::newRow("automatic flag, temperature") << autoOnly << QList<int>{4, 5} << false;
  }
  void whiteBalanceSupport() {
    QFETCH(uint, flag);
    QFETCH(QList<int>, available);
    QFETCH(bool, supported);
    sim::CameraConfig config;
    config.flag = flag;
    // Each of the six white-balance ids is set one way or the other, so no default of the emulated
    // table can decide a row.
    for (int id : {4, 5, 12, 19, 20, 21}) config.table[id].unavailable = !available.contains(id);
    plug(config);
    VxNCamera n(enumerateOne());
    QVERIFY(!n.isWBSupp());  // closed
    QCOMPARE(n.openDevice(), 0);
    QCOMPARE(n.isWBSupp(), supported);
    n.closeDevice();
  }

  void saveParamsCfgStoresTheCameraValues() {
    auto camera = plug(sim::CameraConfig{});
    VxNCamera n(enumerateOne());
    QCOMPARE(n.openDevice(), 0);
    // Set on the emulated camera behind the back of n. Finding 42 in the settings shows that
    // saveParamsCfg asks the camera for its values and does not write what currentParams held
    // since the open.
    camera->SetValue(VEXONAM_PARA_HUE, 42);
    n.saveParamsCfg();
    QSettings settings = applicationSettings();
    // The settings group is the camera's display name and the key is the parameter's name.
    QCOMPARE(settings.value(QStringLiteral("Emulated network camera/Hue")).toInt(), 42);
    n.closeDevice();
  }

  // --- Frames -------------------------------------------------------------------------------

  void framesReachTheViewInRgbOrder() {
    sim::CameraConfig config;
    // An odd width makes the rows need padding: 641 * 3 = 1923 bytes, rounded up to 1924. A
    // mistake in the stride would slant the picture, which a width divisible by four would hide.
    config.resolutions = {{641, 480}};
    config.fps = 20;
    plug(config);
    FrameContext context;
    RecordingView view;
    context.view = &view;
    CountingCamera n(enumerateOne());
    // Frames are announced as library events, so without this the view would get none.
    Routed routed(n);
    QCOMPARE(n.openDevice(), 0);
    QCOMPARE(n.frameHeader.biWidth, 641);
    QCOMPARE(n.frameHeader.biHeight, 480);
    QTRY_VERIFY_WITH_TIMEOUT(view.frames >= 2, 30000);
    QVERIFY(n.frameTotal >= 2u);
    QVERIFY(n.frameRate >= 0.0f);

    const QImage image = view.last;
    QCOMPARE(image.size(), QSize(641, 480));
    // The test cannot know which frame it caught. At x = 0 the blue value is the shift itself, and
    // with it PatternPixel can work out the rest of that frame.
    const int shift = qBlue(image.pixel(0, 0));  // blue is x + shift
    // Mismatches are counted and compared once at the end. The steps of 7 and 5 visit 69 rows and
    // 129 columns, 8901 pixels in all. Swapped red and blue would show up here as well.
    int wrong = 0;
    for (int y = 0; y < 480; y += 7)
      for (int x = 0; x < 641; x += 5) {
        const sim::Bgr p = sim::PatternPixel(x, y, shift);
        const QRgb q = image.pixel(x, y);
        wrong += qRed(q) != p.r || qGreen(q) != p.g || qBlue(q) != p.b;
      }
    QCOMPARE(wrong, 0);
    // The last column of every row, next to its padding byte, and the
    // padding itself as the library wrote it.
    for (int y = 0; y < 480; ++y) {
      const sim::Bgr p = sim::PatternPixel(640, y, shift);
      QCOMPARE(qRed(image.pixel(640, y)), int(p.r));
      QCOMPARE(qBlue(image.pixel(640, y)), int(p.b));
    }
    // Rounds 1923 up to a multiple of four: (1923 + 3) & ~3 = 1924. The single padding byte of row
    // y is therefore at y * 1924 + 1923.
    const int stride = (641 * 3 + 3) & ~3;
    for (int y = 0; y < 480; ++y) QCOMPARE(int(n.frameBuffer[y * stride + 641 * 3]), 0);
    n.closeDevice();
    QVERIFY(!n.frameBuffer);
  }

  void aSnapAfterTheViewAndNoFrameWhileClosed() {
    plug(sim::CameraConfig{});
    FrameContext context;
    RecordingView view;
    context.view = &view;
    VxNCamera n(enumerateOne());
    Routed routed(n);
    // A request made while the camera is closed is dropped and not kept for the first frame after
    // the open.
    n.onCaptureImageClicked();
    QVERIFY(!n.snapPending);  // closed
    QCOMPARE(n.openDevice(), 0);
    QImage snapped, shownThen;
    // The view's picture is copied inside the handler, at the moment of the snap. If the snap were
    // sent before the frame was shown, shownThen would still hold the previous frame.
    connect(&n, &VxCamera::imageCaptured, this, [&](QImage image) {
      snapped = image;
      shownThen = view.last;
    });
    QTRY_VERIFY_WITH_TIMEOUT(view.frames >= 1, 30000);
    // The click only marks the request; the picture comes with the next frame, so snapPending is
    // still set straight after the call.
    n.onCaptureImageClicked();
    QVERIFY(n.snapPending);
    QTRY_VERIFY_WITH_TIMEOUT(!snapped.isNull(), 30000);
    // The frame was shown before it was snapped, and the snap is that frame.
    QCOMPARE(snapped, shownThen);
    n.closeDevice();
    // Events are still routed to the closed camera during the wait, so an unchanged count shows
    // that closing itself stops the display.
    const int shown = view.frames;
    QTest::qWait(200);
    QCOMPARE(view.frames, shown);
  }

  // --- Parameter events -------------------------------------------------------------------------

  void parameterEventsReachThePanels_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("event");
    // Pairs of parameter id and the event code the panels should get; -1 marks ids whose change
    // must not be passed on.
    const QList<QPair<int, int>> rows = {
        {1, 10},  {2, 9},   {3, 4},   {4, 15},  {5, 14},  {6, 22},  {7, 19},
        {8, 20},  {9, 23},  {10, 21}, {11, 3},  {12, 12}, {13, 28}, {14, 27},
        {18, 29}, {19, 16}, {20, 17}, {21, 18}, {22, 30}, {17, 5},  {36, -1},
        {39, -1}, {15, -1}, {128, -1}};
    for (const auto& [id, event] : rows) QTest::addRow("id %d", id) << id << event;
  }
  void parameterEventsReachThePanels() {
    QFETCH(int, id);
    QFETCH(int, event);
    sim::CameraConfig config;
    // Id 17 is not in the emulated camera's usual table, so it is made available here for the row
    // that expects event 5.
    config.table[VEXONAM_PARA_LOWLIGHT] = {0, 0, 1, 0};
    config.fps = 5;
    auto camera = plug(config);
    VxNCamera n(enumerateOne());
    Routed routed(n);
    EventLog log(n);
    QCOMPARE(n.openDevice(), 0);
    camera->SetValue(id, 1);
    // The library's event names only the parameter id. The 1 expected in the panel event is the
    // value set on the line above, so the camera under test has to read it back.
    QVERIFY(camera->RaiseEvent(VEXONAM_EVENT_PARA, id));
    if (event >= 0) {
      QTRY_VERIFY_WITH_TIMEOUT(!log.events.isEmpty(), 30000);
      QCOMPARE(log.events, (Events{{event, 1}}));
    } else {
      // Nothing can be waited for when no event is due, so the event loop runs for a fixed time
      // before the log is checked.
      QTest::qWait(100);
      QCOMPARE(log.events, Events{});
    }
    if (id == 1) QCOMPARE(n.currentParams[eParamExpoTime].val, 1LL);
    n.closeDevice();
  }

  void aHeldSliderHoldsParameterEvents() {
    sim::CameraConfig config;
    config.fps = 5;
    auto camera = plug(config);
    VxNCamera n(enumerateOne());
    Routed routed(n);
    EventLog log(n);
    QCOMPARE(n.openDevice(), 0);
    // While a slider is held, a parameter event must change neither the panels nor currentParams,
    // or the slider would move under the user's hand.
    n.onSliderPressed();
    camera->SetValue(VEXONAM_PARA_EXPOTIME, 777);
    QVERIFY(camera->RaiseEvent(VEXONAM_EVENT_PARA, VEXONAM_PARA_EXPOTIME));
    QTest::qWait(300);
    QCOMPARE(log.events, Events{});
    // Still the default exposure time, although the camera already holds 777.
    QCOMPARE(n.currentParams[eParamExpoTime].val, 10000LL);
    n.onSliderReleased();
    // The event raised during the hold is dropped, not postponed, so a new one is needed to bring
    // the value in. A postponed one would put a second entry in the log.
    QVERIFY(camera->RaiseEvent(VEXONAM_EVENT_PARA, VEXONAM_PARA_EXPOTIME));
    QTRY_COMPARE_WITH_TIMEOUT(log.events, (Events{{eEvtExpoTime, 777}}), 30000);
    QCOMPARE(n.currentParams[eParamExpoTime].val, 777LL);
    n.closeDevice();
  }

  void anErrorEventTakesTheBaseErrorPath() {
    auto camera = plug(sim::CameraConfig{});
    VxNCamera n(enumerateOne());
    Routed routed(n);
    EventLog log(n);
    QCOMPARE(n.openDevice(), 0);
    QVERIFY(camera->RaiseEvent(VEXONAM_EVENT_ERROR, 0));
    // The event was raised with value 0, yet the panels are told 3, a value different from the 0
    // they get when a reopen or a start is refused.
    QTRY_COMPARE_WITH_TIMEOUT(log.events, (Events{{eEvtError, 3}}), 30000);
    n.closeDevice();
  }

  // --- Control slots ----------------------------------------------------------------------------

  void valueSlotsWriteTheirParameter_data() {
    // An index into the setters list of valueSlotsWriteTheirParameter. The rows and that list must
    // stay in the same order, or a slot is checked against another one's id.
    QTest::addColumn<int>("slotIndex");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("paramSlot");
    // Exposure time and gain expect the label events here, unlike changes coming from the camera
    // or the default buttons, which send eEvtExpoTime and eEvtGain. A last column of -1 skips the
    // check of currentParams.
    const int rows[][4] = {
        {0, 1, eEvtExpoTimeLabel, eParamExpoTime}, {1, 2, eEvtGainLabel, eParamExpoGain},
        {2, 3, eEvtExpoTarget, eParamAutoExpoTarget}, {3, 5, eEvtTint, eParamWbTint},
        {4, 19, eEvtRedGain, eParamWbRed},          {5, 20, eEvtGreenGain, eParamWbGreen},
        {6, 21, eEvtBlueGain, eParamWbBlue},        {7, 7, eEvtHue, eParamHue},
        {8, 8, eEvtSaturation, eParamSaturation},   {9, 9, eEvtBrightness, eParamBrightness},
        {10, 6, eEvtContrast, eParamContrast},      {11, 10, eEvtGamma, eParamGamma},
        {12, 18, eEvtSharpness, -1},                {13, 22, eEvtDenoise, -1},
    };
    for (const auto& r : rows)
      QTest::addRow("id %d", r[1]) << r[0] << r[1] << r[2] << r[3];
  }
  void valueSlotsWriteTheirParameter() {
    QFETCH(int, slotIndex);
    QFETCH(int, id);
    QFETCH(int, event);
    QFETCH(int, paramSlot);
    using Setter = std::function<void(VxNCamera&, int)>;
    const std::vector<Setter> setters = {
        [](VxNCamera& c, int v) { c.onExpTimeValueChanged(v); },
        [](VxNCamera& c, int v) { c.onExpGainValueChanged(v); },
        [](VxNCamera& c, int v) { c.onExpTgtValueChanged(v); },
        [](VxNCamera& c, int v) { c.onWBTintValueChanged(v); },
        [](VxNCamera& c, int v) { c.onWBRValueChanged(v); },
        [](VxNCamera& c, int v) { c.onWBGValueChanged(v); },
        [](VxNCamera& c, int v) { c.onWBBValueChanged(v); },
        [](VxNCamera& c, int v) { c.onHueValueChanged(v); },
        [](VxNCamera& c, int v) { c.onSatValueChanged(v); },
        [](VxNCamera& c, int v) { c.onBriValueChanged(v); },
        [](VxNCamera& c, int v) { c.onContrastValueChanged(v); },
        [](VxNCamera& c, int v) { c.onGammaValueChanged(v); },
        [](VxNCamera& c, int v) { c.onSharpnessValueChanged(v); },
        [](VxNCamera& c, int v) { c.onDenoiseValueChanged(v); },
    };
    const Setter& set = setters.at(slotIndex);
    auto camera = plug(sim::CameraConfig{});
    VxNCamera n(enumerateOne());
    // Attached before the first call of the setter, so an event sent while the camera is closed
    // would also be in the log and break the comparison below.
    EventLog log(n);
    set(n, 5);  // closed: nothing
    QCOMPARE(n.openDevice(), 0);
    // Opening writes to the camera too, as the reopen test shows with its entry for id 128, so the
    // journal is emptied to leave only what the slot does.
    camera->ClearJournal();
    set(n, 5);
    QCOMPARE(camera->Journal(), (Journal{{id, 5}}));
    QCOMPARE(log.events, (Events{{event, 5}}));
    if (paramSlot >= 0) QCOMPARE(n.currentParams[paramSlot].val, 5LL);
    n.closeDevice();
  }

  void sharpnessAndDenoiseOnlyWhenOffered() {
    sim::CameraConfig config;
    config.table[VEXONAM_PARA_SHARPNESS].unavailable = 1;
    config.table[VEXONAM_PARA_DENOISE].unavailable = 1;
    auto camera = plug(config);
    VxNCamera n(enumerateOne());
    EventLog log(n);
    QCOMPARE(n.openDevice(), 0);
    camera->ClearJournal();
    n.onSharpnessValueChanged(3);
    n.onDenoiseValueChanged(3);
    // The button skips both missing parameters but still asks for a repaint of its group, number
    // 4.
    n.onMiscDftClicked();
    QCOMPARE(camera->Journal(), Journal{});
    QCOMPARE(log.events, (Events{{eEvtRepaint, 4}}));
    n.closeDevice();
  }

  void switchesAndModes() {
    auto camera = plug(sim::CameraConfig{});
    VxNCamera n(enumerateOne());
    EventLog log(n);
    QCOMPARE(n.openDevice(), 0);
    camera->ClearJournal();
    // Qt::Checked has the value 2, while the journal expects 1: the check state is reduced to on
    // or off before it is written.
    n.onAutoExpStateChanged(Qt::Checked);
    n.onAutoExpStateChanged(Qt::Unchecked);
    n.onLowLightCompStateChanged(Qt::Checked);
    // The first argument becomes the value of id 128. The second is false here and true in the
    // later call, and both calls write.
    n.onColorModeClicked(1, false);  // grey
    QCOMPARE(n.currentParams[eParamChrome].val, 1LL);
    n.onColorModeClicked(0, true);
    n.onWBClicked();
    QCOMPARE(camera->Journal(), (Journal{{11, 1}, {11, 0}, {17, 1}, {128, 1}, {128, 0}, {12, 1}}));
    QCOMPARE(n.currentParams[eParamExpoComp].val, 1LL);
    // None of these switches reports back to the panels; only the parameter and the stored value
    // change.
    QCOMPARE(log.events, Events{});
    n.closeDevice();
  }

  void automaticWhiteBalanceAndTemperature() {
    auto camera = plug(sim::CameraConfig{});
    VxNCamera n(enumerateOne());
    EventLog log(n);
    int regions = 0;
    // Connected before the open, so the expected total of one covers the open and the calls that
    // follow it.
    connect(&n, &VxCamera::auxRectChanged, this, [&] { ++regions; });
    QCOMPARE(n.openDevice(), 0);
    camera->ClearJournal();
    // Automatic white balance is off after the open, so setting 0 again must neither write nor
    // tell anyone.
    n.onAWBStateChanged(0);  // the value in force: nothing
    QCOMPARE(camera->Journal(), Journal{});
    QCOMPARE(log.events, Events{});
    n.onWBTempValueChanged(5000);  // manual: written
    n.onAWBStateChanged(1);
    // In automatic mode the camera sets the temperature itself. The slot therefore leaves the
    // camera alone, and the journal has no entry with 4000, but the stored value and the panels
    // still follow.
    n.onWBTempValueChanged(4000);  // automatic: only recorded and told
    QCOMPARE(camera->Journal(), (Journal{{4, 5000}, {12, 1}}));
    QCOMPARE(log.events, (Events{{eEvtTemperature, 5000}, {eEvtAutoWhiteBalance, 1},
                                 {eEvtTemperature, 4000}}));
    QCOMPARE(n.currentParams[eParamWbTemp].val, 4000LL);
    QCOMPARE(regions, 1);
    n.closeDevice();
  }

  void defaultButtons() {
    sim::CameraConfig config;
    // With the gain flag the white-balance button also resets ids 19 to 21. Tint is made
    // unavailable to show that its id 5 is left out of the journal.
    config.flag = VEXONAM_FLAG_WB_RGBGAIN;
    config.table[VEXONAM_PARA_TINT].unavailable = 1;
    auto camera = plug(config);
    VxNCamera n(enumerateOne());
    EventLog log(n);
    QCOMPARE(n.openDevice(), 0);
    n.onAutoExpStateChanged(Qt::Checked);
    // Cleared after automatic exposure is switched on, so that write is not part of the expected
    // list.
    camera->ClearJournal();
    n.onExpDftClicked();  // automatic exposure: the target
    n.onAutoExpStateChanged(Qt::Unchecked);
    n.onExpDftClicked();  // manual: time and gain
    n.onWBDftClicked();
    n.onColorDftClicked();
    n.onMiscDftClicked();
    // The first entry is the exposure target, the one value reset in automatic mode. After {11, 0}
    // the same button writes time and gain instead. Ids 4 and 19 to 21 belong to white balance, 7
    // to 10 and 6 to colour, and the last two to the remaining button.
    const Journal expected = {{3, 120},  {11, 0},  {1, 10000}, {2, 100}, {4, 6503}, {19, 0},
                              {20, 0},   {21, 0},  {7, 0},     {8, 128}, {9, 0},    {6, 0},
                              {10, 100}, {22, 0},  {18, 0}};
    Journal journal = camera->Journal();
    QCOMPARE(journal, expected);
    // Each button ends with one repaint whose value names its group: 1 exposure, 2 white balance,
    // 3 colour, 4 the rest. It comes after the value events of that group.
    QCOMPARE(log.events,
             (Events{{eEvtExpoTarget, 120}, {eEvtRepaint, 1}, {eEvtExpoTime, 10000},
                     {eEvtGain, 100}, {eEvtRepaint, 1}, {eEvtTemperature, 6503},
                     {eEvtRedGain, 0}, {eEvtGreenGain, 0}, {eEvtBlueGain, 0}, {eEvtRepaint, 2},
                     {eEvtHue, 0}, {eEvtSaturation, 128}, {eEvtBrightness, 0}, {eEvtContrast, 0},
                     {eEvtGamma, 100}, {eEvtRepaint, 3}, {eEvtDenoise, 0}, {eEvtSharpness, 0},
                     {eEvtRepaint, 4}}));
    QCOMPARE(n.currentParams[eParamExpoTime].val, 10000LL);
    n.closeDevice();
  }

  void lightFrequency_data() {
    QTest::addColumn<uint>("flag");
    QTest::addColumn<int>("index");
    QTest::addColumn<Journal>("journal");
    QTest::addColumn<Events>("events");
    // With this flag, choosing 50 or 60 Hz is followed by writing automatic exposure again, while
    // DC is not. Without the flag the exposure time is read back and told to the panels.
    const uint back = VEXONAM_FLAG_AE_AFTER_HZ;
    QTest::newRow("50 Hz, exposure read") << 0u << 1 << Journal{{14, 1}}
                                          << Events{{eEvtExpoTime, 10000}};
    QTest::newRow("60 Hz, automatic exposure back") << back << 0 << Journal{{14, 0}, {11, 1}}
                                                    << Events{};
    QTest::newRow("DC") << back << 2 << Journal{{14, 2}} << Events{};
    QTest::newRow("none") << 0u << -1 << Journal{} << Events{};
  }
  void lightFrequency() {
    QFETCH(uint, flag);
    QFETCH(int, index);
    QFETCH(Journal, journal);
    QFETCH(Events, events);
    sim::CameraConfig config;
    config.flag = flag;
    auto camera = plug(config);
    VxNCamera n(enumerateOne());
    EventLog log(n);
    QCOMPARE(n.openDevice(), 0);
    camera->ClearJournal();
    n.onLightFrequencyClicked(index);
    QCOMPARE(camera->Journal(), journal);
    QCOMPARE(log.events, events);
    // The row with -1 has no value to compare, since a negative index changes nothing.
    if (index >= 0) QCOMPARE(n.currentParams[eParamPowerFrequency].val, (long long)index);
    n.closeDevice();
  }

  void flipsUseTheAlternativeIdsWhereTheTableLacksThem() {
    sim::CameraConfig config;
    // Only the vertical flip is missing from the table, so one run covers both ways: vertical goes
    // to the alternative id 129, horizontal keeps its normal id 37.
    config.table[VEXONAM_PARA_VFLIP].unavailable = 1;
    auto camera = plug(config);
    VxNCamera n(enumerateOne());
    QCOMPARE(n.openDevice(), 0);
    camera->ClearJournal();
    n.onVFlipClicked(true);
    n.onHFlipClicked(true);
    // A flip also rewrites the white-balance region, ids 32 to 35, because the region is stored as
    // the unflipped camera sees it. Those writes are removed here; the region has its own test.
    Journal flips = camera->Journal();
    flips.erase(std::remove_if(flips.begin(), flips.end(),
                               [](const auto& put) { return put.first >= 32 && put.first <= 35; }),
                flips.end());
    QCOMPARE(flips, (Journal{{129, 1}, {37, 1}}));
    QCOMPARE(n.currentParams[eParamVFlip].val, 1LL);
    n.closeDevice();
  }

  // --- The white-balance region ----------------------------------------------------------------

  void theRegionIsWrittenMirroredWithInclusiveEdges() {
    auto camera = plug(sim::CameraConfig{});  // 640 x 480
    VxNCamera n(enumerateOne());
    QCOMPARE(n.openDevice(), 0);
    n.onHFlipClicked(true);
    camera->ClearJournal();
    // QRect takes inclusive corners: x from 10 to 109 is 100 wide, y from 20 to 219 is 200 high.
    // Mirrored in the 640 wide picture the left edge becomes 640 - 10 - 100 = 530.
    const QRect region(QPoint(10, 20), QPoint(109, 219));
    n.onAuxRectChanged(region, eAuxRectWhiteBalance);
    QCOMPARE(camera->Journal(), (Journal{{32, 530}, {33, 20}, {34, 100}, {35, 200}}));
    QRect read;
    n.getAuxRect(&read, 2);
    // getAuxRect gives the region as the camera holds it, mirrored, whereas getRects below gives
    // it as the user drew it.
    QCOMPARE(read, QRect(QPoint(530, 20), QPoint(629, 219)));
    n.getAuxRect(&read, 1);
    // Kind 1 has no region here and reads as an empty rectangle, whose width and height are 0.
    QCOMPARE(read, QRect(QPoint(0, 0), QPoint(-1, -1)));
    // Flips on and off never move it.
    for (bool on : {false, true, false}) {
      // Starting with only the horizontal flip on, the three passes change one flip at a time and
      // go through all four combinations, ending where they began. The region is read after each
      // change.
      n.onVFlipClicked(on);
      QRect exposure, whiteBalance;
      n.getRects(exposure, whiteBalance);
      QCOMPARE(whiteBalance, region);
      n.onHFlipClicked(!on);
      n.getRects(exposure, whiteBalance);
      QCOMPARE(whiteBalance, region);
    }
    // The exposure region is no setting of this camera.
    camera->ClearJournal();
    n.onAuxRectChanged(region, eAuxRectExposure);
    QCOMPARE(camera->Journal(), Journal{});
    n.closeDevice();
  }

  void theStoredRegionIsReadAtOpen() {
    plug(sim::CameraConfig{});
    cfgWrite("Emulated network camera", "WBRectLeftP", 100);
    cfgWrite("Emulated network camera", "WBRectRightP", 9999);  // clamped to 640
    VxNCamera n(enumerateOne());
    QCOMPARE(n.openDevice(), 0);
    QRect exposure, whiteBalance;
    n.getRects(exposure, whiteBalance);
    // The right edge 9999 is cut to 640, which is exclusive, so the last column is 639. Top and
    // bottom are not stored and fall back to a quarter and three quarters of the height: 480 / 4 =
    // 120, and 360 - 1 = 359.
    QCOMPARE(whiteBalance, QRect(QPoint(100, 120), QPoint(639, 359)));
    n.closeDevice();
  }

  // --- Resolution change ----------------------------------------------------------------------

  void theSameOrANegativeIndexChangesNothing() {
    auto camera = plug(sim::CameraConfig{});
    VxNCamera n(enumerateOne());
    n.reopenDelayMs = 10;
    QCOMPARE(n.openDevice(), 0);
    QCOMPARE(n.resList, (QList<QSize>{{640, 480}, {321, 240}}));
    camera->ClearJournal();
    n.onCurPreviewResIndexChanged(0);
    // A combo box reports -1 when nothing is selected, for instance while its list is refilled.
    // That must not close the camera.
    n.onCurPreviewResIndexChanged(-1);
    QVERIFY(n.handle);
    QCOMPARE(camera->Journal(), Journal{});
    n.closeDevice();
  }

  void aNewResolutionReopensWithoutBlocking() {
    auto camera = plug(sim::CameraConfig{});
    FrameContext context;
    RecordingView view;
    context.view = &view;
    VxNCamera n(enumerateOne());
    Routed routed(n);
    EventLog log(n);
    // Long enough for the 10 ms timer below to fire while the camera is still closed.
    n.reopenDelayMs = 300;
    QCOMPARE(n.openDevice(), 0);
    camera->ClearJournal();
    n.onCurPreviewResIndexChanged(1);
    // The new size is written while the camera is still open, just before the close.
    QCOMPARE(camera->Journal(), (Journal{{39, 1}}));
    QVERIFY(!n.handle);  // closed at once
    QVERIFY(!camera->Streaming());
    bool tick = false;
    // The timer can only fire if the event loop runs. A wait that blocked inside the slot would
    // keep tick false until the reopen was over.
    QTimer::singleShot(10, this, [&] { tick = true; });
    QTRY_VERIFY(tick);
    QVERIFY(!n.handle);  // still waiting
    QTRY_VERIFY_WITH_TIMEOUT(n.handle, 30000);
    QCOMPARE(n.frameHeader.biWidth, 321);
    QCOMPARE(n.frameHeader.biHeight, 240);
    QCOMPARE(camera->Journal(), (Journal{{39, 1}, {128, 0}}));
    QCOMPARE(n.currentParams[eParamPreviewRes].val, 1LL);
    // Counting restarts after the reopen, so the frame waited for is one of the new size and not
    // left from before.
    view.frames = 0;
    QTRY_VERIFY_WITH_TIMEOUT(view.frames >= 1, 30000);
    QCOMPARE(view.last.size(), QSize(321, 240));
    // The live view took the first frame of the new size in place of the
    // last one of the old.
    QCOMPARE(log.events, (Events{{eEvtPreviewResolution, 0}, {eEvtFrameSize, 0}}));
    QCOMPARE(view.getCanvasSize(), QSize(321, 240));
    n.closeDevice();
  }

  void aRefusedReopenIsAnError() {
    auto camera = plug(sim::CameraConfig{});
    VxNCamera n(enumerateOne());
    EventLog log(n);
    n.reopenDelayMs = 20;
    QCOMPARE(n.openDevice(), 0);
    // Refused only after the first open, so it is the delayed reopen that fails. The log then
    // holds the error alone, with no resolution event.
    camera->RefuseOpen(true);
    n.onCurPreviewResIndexChanged(1);
    QTRY_COMPARE_WITH_TIMEOUT(log.events, (Events{{eEvtError, 0}}), 30000);
    QVERIFY(!n.handle);
    camera->RefuseOpen(false);
    camera->RefuseStart(true);
    log.events.clear();
    // Here the camera opens but its stream does not start, and openDevice returns the library's
    // own error code. If the library will not open the camera at all, the result is 1; success is
    // 0.
    QCOMPARE(n.openDevice(), int(VEXONAM_E_FAIL));
    QCOMPARE(log.events, (Events{{eEvtError, 0}}));
    n.closeDevice();
    camera->RefuseStart(false);
  }

  void aClosedCameraDoesNotReopen() {
    auto camera = plug(sim::CameraConfig{});
    VxNCamera n(enumerateOne());
    n.reopenDelayMs = 20;
    QCOMPARE(n.openDevice(), 0);
    n.onCurPreviewResIndexChanged(1);
    // Closing during the delay must cancel the planned reopen. The wait of 150 ms is well past the
    // 20 ms delay.
    n.closeDevice();  // the dock closes it during the wait
    QTest::qWait(150);
    QVERIFY(!n.handle);
  }

  void anOpenRefusedIsOne() {
    auto camera = plug(sim::CameraConfig{});
    camera->RefuseOpen(true);
    VxNCamera n(enumerateOne());
    QCOMPARE(n.openDevice(), 1);
    QVERIFY(!n.handle);
  }

  void theResolutionListHoldsAtMost64() {
    sim::CameraConfig config;
    config.resolutions.clear();
    // Offers 70 sizes, each different, so the last one kept tells where the list was cut: index 63
    // is 64 + 4 * 63 = 316 wide and 48 + 2 * 63 = 174 high.
    for (int i = 0; i < 70; ++i) config.resolutions.push_back({64 + 4 * i, 48 + 2 * i});
    plug(config);
    VxNCamera n(enumerateOne());
    QCOMPARE(n.openDevice(), 0);
    QCOMPARE(n.resList.size(), 64);
    QCOMPARE(n.resList.last(), QSize(64 + 4 * 63, 48 + 2 * 63));
    n.closeDevice();
  }

  // --- Recording --------------------------------------------------------------------------------

  void recordingIsTheLibrarys() {
    sim::CameraConfig config;
    config.resolutions = {{641, 480}};
    config.fps = 25;
    plug(config);
    QTemporaryDir folder;
    FrameContext context;
    const QString path = folder.filePath(QStringLiteral("net.mp4"));
    // The file name for a recording is taken from this queue. It holds one name, so the later
    // start, after the stop, finds none.
    context.generatedNames.enqueue(path);
    VxNCamera n(enumerateOne());
    Routed routed(n);
    EventLog log(n);
    QList<int> started;
    QStringList stopped;
    connect(&n, &VxCamera::startedRecVideo, this, [&](int flag) { started << flag; });
    connect(&n, &VxCamera::stopedRecVideo, this, [&](int, QString file) { stopped << file; });
    QCOMPARE(n.openDevice(), 0);
    n.onRecordVideoClicked();
    QVERIFY(n.recording);
    // The signal's value is 0 when recording has begun and 1 when the library refused it.
    QCOMPARE(started, QList<int>{0});
    QCOMPARE(log.events, (Events{{eEvtRepaint, 0}}));
    // About 15 frames at 25 per second; the check asks for two, so a slow machine passes as well.
    QTest::qWait(600);
    n.onRecordVideoClicked();
    QVERIFY(!n.recording);
    QCOMPARE(stopped, QStringList{path});
    // Read only after the stop, when the library has finished the file.
    const zenam::test::VideoFacts facts = zenam::test::ProbeVideo(path.toStdString());
    QVERIFY(facts.opened);
    QCOMPARE(facts.width, 641);
    QCOMPARE(facts.height, 480);
    QVERIFY(facts.frames >= 2);
    // No name: nothing starts.
    n.onRecordVideoClicked();
    QVERIFY(!n.recording);
    QCOMPARE(started, QList<int>{0});
    n.closeDevice();
  }

  void aRecordingTheLibraryRefusesDoesNotStart() {
    plug(sim::CameraConfig{});
    FrameContext context;
    context.generatedNames.enqueue(QStringLiteral("/nonexistent-folder/refused.mp4"));
    VxNCamera n(enumerateOne());
    QList<int> started;
    connect(&n, &VxCamera::startedRecVideo, this, [&](int flag) { started << flag; });
    QCOMPARE(n.openDevice(), 0);
    n.onRecordVideoClicked();
    QVERIFY(!n.recording);
    // A refusal is still announced, with 1, while recording stays false. Having no name, by
    // contrast, sends no signal at all.
    QCOMPARE(started, QList<int>{1});
    n.closeDevice();
  }

  void closingEndsTheRecording() {
    plug(sim::CameraConfig{});
    QTemporaryDir folder;
    FrameContext context;
    const QString path = folder.filePath(QStringLiteral("close.mp4"));
    context.generatedNames.enqueue(path);
    VxNCamera n(enumerateOne());
    Routed routed(n);
    QStringList stopped;
    connect(&n, &VxCamera::stopedRecVideo, this, [&](int, QString file) { stopped << file; });
    QCOMPARE(n.openDevice(), 0);
    n.onRecordVideoClicked();
    QTest::qWait(300);
    n.closeDevice();
    // Closing must end the recording the way the button does, with the signal and a file that can
    // be opened.
    QCOMPARE(stopped, QStringList{path});
    QVERIFY(zenam::test::ProbeVideo(path.toStdString()).opened);
  }

  // --- The camera list ---------------------------------------------------------------------

  void aCameraLeavingTheListIsClosed() {
    auto camera = plug(sim::CameraConfig{});
    VxCtrlPanel dock(nullptr);
    // Called directly because eventCallback does not pass list events on.
    dock.notifyEvent(VEXONAM_EVENT_LIST, 0);
    QCOMPARE(dock.netCount, 1);
    const QList<VXCamList> list = dock.camListPanel->getCamList();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].kind, 2);
    // The list shows the same display name that serves as the settings group.
    QCOMPARE(list[0].name, QStringLiteral("Emulated network camera"));
    // Opened as a click does, without the live view the window would add.
    dock.curNDev = dock.netTable[list[0].index];
    auto* n = new VxNCamera(dock.curNDev);
    n->setParent(&dock);
    QCOMPARE(n->openDevice(), 0);
    dock.camera = n;
    // Watches both list changes: the first must cause no error, so the single one counted at the
    // end belongs to the removal.
    QSignalSpy errors(&dock, &VxCtrlPanel::errorOccured);
    // Another camera's arrival leaves it open, also when the library then
    // lists that one first (the open one rejoins behind it).
    sim::Unplug(camera->Id());
    sim::CameraConfig other;
    other.id = "sim-2";
    plug(other);
    plug(sim::CameraConfig{});
    // The dock hears of the change only now, so it never sees a list without sim-1. It has to find
    // the open camera by id: at its old place in the list there is now sim-2.
    dock.notifyEvent(VEXONAM_EVENT_LIST, 0);
    QCOMPARE(dock.netCount, 2);
    QCOMPARE(dock.camera, static_cast<VxCamera*>(n));
    QCOMPARE(QByteArray(dock.curNDev.id), QByteArray("sim-1"));
    sim::Unplug("sim-1");
    dock.notifyEvent(VEXONAM_EVENT_LIST, 0);
    QVERIFY(!dock.camera);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).value<eErrors>(), eErrSurpriseRemoval);
    QVERIFY(!camera->Streaming());
  }

  // --- Closing while processing ------------------------------------------------------------------

  void closingStopsTheEngines_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("stitching") << int(eAdvStitch);
    QTest::newRow("depth of field") << int(eAdvEdf);
  }
  void closingStopsTheEngines() {
    QFETCH(int, mode);
    sim::CameraConfig config;
    config.resolutions = {{320, 240}};
    config.fps = 30;
    plug(config);
    FrameContext context;
    // Held by pointer so the camera can be deleted while the test still runs the event loop.
    auto n = std::make_unique<CountingCamera>(enumerateOne());
    {
      // The inner block ends the routing before the camera is deleted, so the callback has no
      // target left by then.
      Routed routed(*n);
      QCOMPARE(n->openDevice(), 0);
      n->doProcess(eAdvMode(mode));
      QVERIFY(n->isProcessing());
      // Five frame events give the engine real work, so that closing meets it in the middle of
      // processing.
      QTRY_VERIFY_WITH_TIMEOUT(n->frameEvents >= 5, 30000);
      n->closeDevice();
      QVERIFY(!n->isProcessing());
    }
    n.reset();
    // Whatever an engine still had queued must not reach the deleted camera.
    QTest::qWait(200);
  }

 private:
  std::shared_ptr<sim::EmulatedCamera> plug(sim::CameraConfig config) {
    // The id is copied before the configuration is moved away in the next line. A test may ignore
    // the returned pointer: the camera stays plugged until cleanup unplugs it by this id.
    plugged.push_back(config.id);
    return sim::Plug(std::move(config));
  }

  // g_lib points at this member between initTestCase and cleanupTestCase.
  VXLibLoader loader;
  std::vector<std::string> plugged;
};

NELVA_TEST_MAIN(VxNCameraTest)
#include "test_vxncamera.moc"
