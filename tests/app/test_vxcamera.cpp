// The camera base on its own: the neutral answers of a back-end that
// overrides nothing, the exposure slider's scale, the per-camera settings,
// the status-bar texts and the frame copy.
#include <QSignalSpy>
#include <climits>
#include <thread>

#include "camera/vxcamera.h"
#include "camera_test_support.h"
#include "nelva_test.h"
#include "shell/maploader.h"
#include "view_test_support.h"

using nelva::test::applicationSettings;

namespace {

// A back-end with a thermometer.
class ThermometerCamera : public VxCamera {
 public:
  // The default is the reading the base gives for a camera without a sensor, so tempInfo stays
  // empty until a test puts another number here.
  float reading = -999.0f;
  float getTemp() const override { return reading; }
};

// Every slot distinct, inside its range [slot, slot + 1000].
CameraParam distinctParams() {
  // The value is slot * 3 + 1 and the range is slot to slot + 1000, so slot 5 holds 16 in 5..1005.
  // Two slots swapped on the way to the settings or back would therefore show as a wrong number.
  CameraParam set;
  for (int slot = 0; slot < eParamCount; ++slot)
    set[slot] = {slot * 3 + 1, slot, slot + 1000, true};
  return set;
}

}  // namespace

// Each test makes its own camera, so what the tests share is the text table, filled once, and the
// application settings, which init() empties.
class VxCameraTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once, before the first test. The expected status-bar strings below are built from these
  // words, so a changed word here must be changed there too.
  void initTestCase() {
    texts.insert(QStringLiteral("ids_framerate"), QStringLiteral("Frame rate"), false);
    texts.insert(QStringLiteral("ids_frame"), QStringLiteral("Frames"), false);
    texts.insert(QStringLiteral("ids_dspz"), QStringLiteral("Timed capture"), false);
    texts.insert(QStringLiteral("ids_record"), QStringLiteral("Recording"), false);
    texts.insert(QStringLiteral("ids_stemp"), QStringLiteral("Temperature"), false);
    texts.insert(QStringLiteral("ids_ucelsius"), QStringLiteral("\u00b0C"), false);
  }

  // Qt Test calls this before each test and each data row. The row without a stored value in
  // storedValuesAreClampedToTheSlot depends on it: a value left by the row before would be loaded
  // in place of the slot's own 120.
  void init() { applicationSettings().clear(); }

  // The answers a back-end inherits when it overrides nothing. openDevice gives 1, which is not
  // success: an opened USB camera answers 0. The reading of -999 counts as no thermometer, which
  // is why tempInfo is empty even with its label asked for.
  void aBackEndThatOverridesNothingIsNeutral() {
    VxCamera camera;
    QCOMPARE(camera.camType(), 0);
    QVERIFY(camera.displayName().isEmpty());
    QCOMPARE(camera.openDevice(), 1);
    QVERIFY(!camera.isWBSupp());
    QVERIFY(!camera.isWBROISupp());
    QVERIFY(!camera.isEXPROISupp());
    QCOMPARE(camera.getResolutionRatio(3), 1.0);
    QCOMPARE(camera.getTemp(), -999.0f);
    QVERIFY(camera.tempInfo(true).isEmpty());
    QVERIFY(camera.loadParamsCfg() == nullptr);
    QVERIFY(!camera.isProcessing());
    QVERIFY(camera.recordInfo().isEmpty());
    QVERIFY(camera.autoCapInfo().isEmpty());
    // The header is a Windows BITMAPINFOHEADER, whose size is 40 bytes, set up for 24 bits a
    // pixel. The width stays 0 as no device has given a frame size yet.
    QCOMPARE(camera.frameHeader.biSize, 40u);
    QCOMPARE(camera.frameHeader.biPlanes, 1);
    QCOMPARE(camera.frameHeader.biBitCount, 24);
    QCOMPARE(camera.frameHeader.biWidth, 0);
    QCOMPARE(camera.currentParams[eParamExpoTime].val, 0LL);
    QVERIFY(!camera.currentParams[eParamExpoTime].supported);
    // The rectangles start with distinct values, so that a base that cleared or set them would be
    // noticed: getRects has to leave both alone when there are no regions.
    QRect exposure(1, 2, 3, 4), whiteBalance(5, 6, 7, 8);
    camera.getRects(exposure, whiteBalance);
    QCOMPARE(exposure, QRect(1, 2, 3, 4));
  }

  // No rate before the first frame, after a restart, or once frames stop.
  void theFrameRateShowsWhileFramesArrive() {
    VxCamera camera;
    QCOMPARE(camera.fpsInfo(), QStringLiteral("Frames: 0"));
    // One decimal is shown, so 9.96 comes out as 10.0. The total is above the signed 32-bit
    // maximum of 2147483647 and would turn negative if it were counted or printed as a signed int.
    camera.frameRate = 9.96f;
    camera.frameTotal = 4000000000u;
    camera.noteFrame();
    QCOMPARE(camera.fpsInfo(), QStringLiteral("Frame rate: 10.0, Frames: 4000000000"));
    // No more frames are noted from here on, so the rate has to drop out of the text by the
    // passing of time alone, while the total stays.
    QTRY_COMPARE_WITH_TIMEOUT(camera.fpsInfo(), QStringLiteral("Frames: 4000000000"), 20000);
    // The new frame makes the rate current again, so the restart itself has to remove it as well
    // as the total; otherwise the old rate would be shown beside a count of 0.
    camera.noteFrame();
    camera.restartFrameCount();
    QCOMPARE(camera.fpsInfo(), QStringLiteral("Frames: 0"));
  }

  // The Part's figures for 100 us .. 1 s.
  void theSliderScaleOfOneMillisecondToOneSecond() {
    VxCamera camera;
    int first = 0, last = 0;
    // The call also keeps the range in the camera: real2Slider and slider2Real take just a time or
    // a position, so they have to come after it.
    camera.getExpSliderRange(100, 1000000, &first, &last);
    // The figures follow a cube: time = position³ / 1000 here. The top is 1000, as 1000³ / 1000 =
    // 1000000. The bottom comes from the cube root of 100 * 1000, which is 46.4 and is taken up to
    // 47.
    QCOMPARE(first, 47);
    QCOMPARE(last, 1000);
    // The cube root of 10000 * 1000 is 215.4, cut to 215, and 215³ / 1000 is 9938. A time set
    // through the slider and read back may thus differ a little from the one asked for.
    QCOMPARE(camera.real2Slider(10000), 215);
    QCOMPARE(camera.slider2Real(215), 9938L);
    QCOMPARE(camera.slider2Real(48), 110L);
    QCOMPARE(camera.real2Slider(100), 47);
    // Times outside the range land on the nearer end of the slider: 50 us on the first position, 5
    // s on the last.
    QCOMPARE(camera.real2Slider(50), 47);
    QCOMPARE(camera.real2Slider(5000000), 1000);
    // The ends give the exact limits, not the cube: 47³ / 1000 would be 103, but the first
    // position has to reach the camera's real minimum of 100.
    QCOMPARE(camera.slider2Real(47), 100L);
    QCOMPARE(camera.slider2Real(1000), 1000000L);
  }

  void everyRangeGivesAUsableSlider_data() {
    QTest::addColumn<long>("minimum");
    QTest::addColumn<long>("maximum");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    // The last position is the maximum in thousands, at least 1 and at most INT_MAX, and the first
    // is held to be no larger. So 500 gives 0, raised to 1, and a minimum of 2000000 over a
    // maximum of 1000000 is pulled down to 1000. With a 64-bit long, LONG_MAX / 1000 is beyond int
    // and is capped.
    QTest::newRow("a library that answers nothing") << 0L << 0L << 1 << 1;
    QTest::newRow("maximum below 1 ms") << 100L << 500L << 1 << 1;
    QTest::newRow("minimum equal to a large maximum") << 1000000L << 1000000L << 1000 << 1000;
    QTest::newRow("minimum above the maximum") << 2000000L << 1000000L << 1000 << 1000;
    QTest::newRow("a maximum beyond int") << 1L << LONG_MAX << INT_MAX << INT_MAX;
    QTest::newRow("negative times") << -5000L << -1000L << 0 << 1;
  }
  // No division by zero, first <= last, and both mappings stay in range.
  void everyRangeGivesAUsableSlider() {
    QFETCH(long, minimum);
    QFETCH(long, maximum);
    QFETCH(int, first);
    QFETCH(int, last);
    VxCamera camera;
    int sliderMin = -1, sliderMax = -1;
    camera._expSliderRange(minimum, maximum, &sliderMin, &sliderMax);
    QCOMPARE(sliderMin, first);
    QCOMPARE(sliderMax, last);
    // Besides the two limits these are times far outside most of the ranges. LONG_MAX and LONG_MIN
    // would overflow a careless product or difference before any clamping took place.
    for (long t : {minimum, maximum, 0L, 1000L, LONG_MAX, LONG_MIN}) {
      const int position = camera.real2Slider(t);
      QVERIFY(position >= sliderMin && position <= sliderMax);
    }
    // Added as long long, because in the row where both ends are INT_MAX the sum does not fit an
    // int.
    const int middle = static_cast<int>((static_cast<long long>(sliderMin) + sliderMax) / 2);
    // 0 and INT_MAX may lie off the slider; slider2Real still has to answer with a time inside the
    // range.
    for (int position : {sliderMin, sliderMax, middle, 0, INT_MAX}) {
      const long t = camera.slider2Real(position);
      // With the minimum above the maximum no time satisfies both bounds, so for that row it is
      // enough that the mapping returns.
      if (minimum <= maximum)
        QVERIFY2(t >= minimum && t <= maximum, qPrintable(QString::number(t)));
    }
  }

  void theWidestResolution_data() {
    QTest::addColumn<QList<QSize>>("list");
    QTest::addColumn<QSize>("widest");
    // Two entries are 3840 wide. The expected one is the first of them in the list, which is also
    // the taller.
    QTest::newRow("the Part's list")
        << QList<QSize>{{1920, 1080}, {3840, 2160}, {3840, 2000}} << QSize(3840, 2160);
    // An empty list gives 0 x 0, which differs from a default QSize of -1 x -1.
    QTest::newRow("empty") << QList<QSize>{} << QSize(0, 0);
    QTest::newRow("widest last") << QList<QSize>{{640, 480}, {800, 600}} << QSize(800, 600);
  }
  void theWidestResolution() {
    QFETCH(QList<QSize>, list);
    QFETCH(QSize, widest);
    VxCamera camera;
    camera.resList = list;
    QCOMPARE(camera.getMaxRes(), widest);
  }

  void theStoredKeysInTheirOrders() {
    // The order in which the 34 keys are written. It holds the same keys as the loading order
    // below but not in the same places: ExposureComp is 24th here and fifth there, and VFlip comes
    // before HFlip here but after it there.
    const QStringList saved = {"AutoExposureEnable",
                               "AutoExposureTarget",
                               "ExposureTime",
                               "ExposureAGain",
                               "Hue",
                               "Saturation",
                               "Brightness",
                               "Contrast",
                               "Gamma",
                               "MonochromeEnable",
                               "FrameSpeed",
                               "PowerFrequency",
                               "VFlip",
                               "HFlip",
                               "BinSkip",
                               "WhiteBalanceTemp",
                               "WhiteBalanceTint",
                               "WhiteBalanceR",
                               "WhiteBalanceG",
                               "WhiteBalanceB",
                               "BitDepth",
                               "PreviewResolution",
                               "SnapResolution",
                               "ExposureComp",
                               "AutoWhiteBalance",
                               "Denoise",
                               "Sharpnesss",
                               "TecSwitch",
                               "TargetTempture",
                               "FanSpeedValue",
                               "TriggerSwitch",
                               "TriggerSource",
                               "TriggerNumber",
                               "ConversionGain"};
    const QStringList loaded = {"AutoExposureEnable",
                                "AutoExposureTarget",
                                "ExposureTime",
                                "ExposureAGain",
                                "ExposureComp",
                                "AutoWhiteBalance",
                                "WhiteBalanceTemp",
                                "WhiteBalanceTint",
                                "WhiteBalanceR",
                                "WhiteBalanceG",
                                "WhiteBalanceB",
                                "Hue",
                                "Saturation",
                                "Brightness",
                                "Contrast",
                                "Gamma",
                                "MonochromeEnable",
                                "HFlip",
                                "VFlip",
                                "PowerFrequency",
                                "BinSkip",
                                "FrameSpeed",
                                "BitDepth",
                                "PreviewResolution",
                                "SnapResolution",
                                "Denoise",
                                "Sharpnesss",
                                "TecSwitch",
                                "TargetTempture",
                                "FanSpeedValue",
                                "TriggerSwitch",
                                "TriggerSource",
                                "TriggerNumber",
                                "ConversionGain"};
    QCOMPARE(VxCamera::paramKeys(false), saved);
    QCOMPARE(VxCamera::paramKeys(true), loaded);
    // The slot behind each key. The numbers are not contiguous, 6 and 34 being skipped, so a slot
    // can't be had by counting keys.
    const QList<QPair<QString, int>> table = {{"PreviewResolution", 0},
                                              {"SnapResolution", 1},
                                              {"AutoExposureEnable", 2},
                                              {"AutoExposureTarget", 3},
                                              {"ExposureComp", 4},
                                              {"ExposureTime", 5},
                                              {"ExposureAGain", 7},
                                              {"WhiteBalanceTemp", 8},
                                              {"WhiteBalanceTint", 9},
                                              {"AutoWhiteBalance", 10},
                                              {"WhiteBalanceR", 11},
                                              {"WhiteBalanceG", 12},
                                              {"WhiteBalanceB", 13},
                                              {"Sharpnesss", 14},
                                              {"Denoise", 15},
                                              {"Saturation", 16},
                                              {"Gamma", 17},
                                              {"Contrast", 18},
                                              {"Hue", 19},
                                              {"Brightness", 20},
                                              {"PowerFrequency", 21},
                                              {"BitDepth", 22},
                                              {"FrameSpeed", 23},
                                              {"HFlip", 24},
                                              {"VFlip", 25},
                                              {"MonochromeEnable", 26},
                                              {"BinSkip", 27},
                                              {"TecSwitch", 28},
                                              {"TargetTempture", 29},
                                              {"FanSpeedValue", 30},
                                              {"TriggerSwitch", 31},
                                              {"TriggerSource", 32},
                                              {"TriggerNumber", 33},
                                              {"ConversionGain", 35}};
    for (const auto& [key, slot] : table) QCOMPARE(VxCamera::paramSlot(key), slot);
    // The stored spelling has three s at the end; the ordinary one is no key and gives -1.
    // Respelling the key would leave values already stored under it unfound.
    QCOMPARE(VxCamera::paramSlot(QStringLiteral("Sharpness")), -1);
  }

  // Stored and read back: every key holds its slot's value; slots 6, 34,
  // 36, 37 and 38 are never stored.
  void theSettingsRoundTrip() {
    VxCamera camera;
    camera.currentParams = distinctParams();
    camera.saveParams("QH01");
    QSettings settings = applicationSettings();
    settings.beginGroup(QStringLiteral("QH01"));
    // childKeys does not return the keys in the order they were written, so both lists are sorted
    // and this compares the set of keys, not their order.
    QStringList keys = settings.childKeys();
    keys.sort();
    QStringList expected = VxCamera::paramKeys(false);
    expected.sort();
    QCOMPARE(keys, expected);
    for (const QString& key : keys)
      QCOMPARE(settings.value(key).toLongLong(), VxCamera::paramSlot(key) * 3 + 1LL);
    settings.endGroup();

    // The range of 0..100000 is wide enough that clamping changes nothing: the largest stored
    // value is 35 * 3 + 1 = 106. The starting value of 0 is one that distinctParams never gives,
    // so an untouched slot can be told from a loaded one.
    CameraParam read;
    for (int slot = 0; slot < eParamCount; ++slot) read[slot] = {0, 0, 100000, false};
    camera.loadParams("QH01", &read);
    for (int slot = 0; slot < eParamCount; ++slot) {
      const bool stored = slot != 6 && slot != 34 && slot < 36;
      QCOMPARE(read[slot].val, stored ? slot * 3 + 1LL : 0LL);
      QCOMPARE(read[slot].min, 0LL);  // ranges and flags are the set's own
      QVERIFY(!read[slot].supported);
    }
  }

  void storedValuesAreClampedToTheSlot_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<long long>("loaded");
    // The slot below allows 16..220 and holds 120 before loading. A stored 300 is cut to 220, a 3
    // is raised to 16, and text that is no number reads as 0 and ends at 16 too.
    QTest::newRow("above the maximum") << QVariant(300) << 220LL;
    QTest::newRow("below the minimum") << QVariant(3) << 16LL;
    QTest::newRow("inside") << QVariant(77) << 77LL;
    QTest::newRow("no number: 0, raised to the minimum") << QVariant(QStringLiteral("abc")) << 16LL;
    QTest::newRow("missing: the slot's own value, clamped") << QVariant() << 120LL;
  }
  void storedValuesAreClampedToTheSlot() {
    QFETCH(QVariant, stored);
    QFETCH(long long, loaded);
    // An invalid QVariant stands for a key that was never written, so nothing is stored for that
    // row.
    if (stored.isValid()) {
      QSettings settings = applicationSettings();
      settings.setValue(QStringLiteral("QH01/AutoExposureTarget"), stored);
    }
    VxCamera camera;
    CameraParam set;
    set[eParamAutoExpoTarget] = {120, 16, 220, true};
    camera.loadParams("QH01", &set);
    QCOMPARE(set[eParamAutoExpoTarget].val, loaded);
    // A null set is allowed. There is nothing to compare afterwards; the check is that the call
    // returns.
    camera.loadParams("QH01", nullptr);
  }

  void theTimedCaptureText_data() {
    QTest::addColumn<QList<int>>("nsNT");
    QTest::addColumn<QString>("text");
    // The four numbers are the captures made, the seconds passed, the number wanted and the total
    // time. 75 s reads 00:01:15. The total is shown in hours and minutes only, so 2 h 5 min 59 s
    // reads 02:05. Zero or a negative number means no limit.
    QTest::newRow("N = 10, no total time")
        << QList<int>{3, 75, 10, -1} << "Timed capture: 3/10; 00:01:15";
    QTest::newRow("no limit") << QList<int>{3, 75, 0, -1} << "Timed capture: 3; 00:01:15";
    QTest::newRow("a total time wins over N")
        << QList<int>{3, 75, 10, 2 * 3600 + 5 * 60 + 59} << "Timed capture: 3; 00:01:15/02:05";
    QTest::newRow("hours are not wrapped")
        << QList<int>{1, 100 * 3600 + 1, -1, 0} << "Timed capture: 1; 100:00:01";
  }
  void theTimedCaptureText() {
    QFETCH(QList<int>, nsNT);
    QFETCH(QString, text);
    QCOMPARE(VxCamera::autoCapText(nsNT[0], nsNT[1], nsNT[2], nsNT[3]), text);
  }

  // The series' limits are the main window's capture settings.
  void theTimedCaptureTextWhileOn() {
    // Stands in for the main window, whose capture settings the camera asks for. The text follows
    // a change of the limits without a new series, so they are read at each call and not kept from
    // the start.
    struct Limits : nelva::test::FakeAppContext {
      int count = 10;
      int seconds = -1;
      int getCaptureNum() const override { return count; }
      int getCaptureTotalTime() const override { return seconds; }
    } limits;
    VxCamera camera;
    camera.autoCapCount = 3;
    camera.autoCapSeconds = 75;
    // The counters are set already, yet the text has to stay empty until the series is on.
    QVERIFY(camera.autoCapInfo().isEmpty());
    camera.autoCaptureOn = true;
    QCOMPARE(camera.autoCapInfo(), QStringLiteral("Timed capture: 3/10; 00:01:15"));
    limits.count = 0;
    limits.seconds = 300;
    QCOMPARE(camera.autoCapInfo(), QStringLiteral("Timed capture: 3; 00:01:15/00:05"));
  }

  void theRecordingTime() {
    QCOMPARE(VxCamera::recordText(QTime(10, 0, 0), QTime(10, 1, 5)),
             QStringLiteral("Recording: 00:01:05"));
    // Past midnight the time of day starts again; the recording goes on.
    QCOMPARE(VxCamera::recordText(QTime(23, 59, 30), QTime(0, 0, 35)),
             QStringLiteral("Recording: 00:01:05"));
    VxCamera camera;
    // The start is put 65 s back. The last digit is left out of the comparison, so the test still
    // holds if up to four seconds pass before the text is made.
    camera.recordStart = QTime::currentTime().addSecs(-65);
    QVERIFY(camera.recordInfo().isEmpty());
    camera.recording = true;
    QVERIFY(camera.recordInfo().startsWith(QStringLiteral("Recording: 00:01:0")));
  }

  void theTemperatureText() {
    ThermometerCamera camera;
    QVERIFY(camera.tempInfo(false).isEmpty());
    // Any reading other than the neutral one is shown with two decimals. The argument decides only
    // whether the label goes in front.
    camera.reading = -12.3f;
    QCOMPARE(camera.tempInfo(true), QStringLiteral("Temperature: -12.30\u00b0C"));
    QCOMPARE(camera.tempInfo(false), QStringLiteral("-12.30\u00b0C"));
  }

  void aFailedStreamIsEventZeroWithThree() {
    VxCamera camera;
    QSignalSpy events(&camera, &VxCamera::sendEvent);
    camera.onEventUsbError();
    QCOMPARE(events.count(), 1);
    QCOMPARE(events[0][0].value<eEvent>(), eEvtError);
    QCOMPARE(events[0][1].toInt(), 3);
  }

  // sendEvent may be emitted on another thread: eEvent is a registered type.
  void eventsCrossThreads() {
    VxCamera camera;
    // A queued signal copies its arguments, and Qt needs the type registered to do so; without
    // that the connection would not deliver the event.
    QVERIFY(QMetaType::type("eEvent") != QMetaType::UnknownType);
    QObject receiver;
    QList<QPair<int, int>> got;
    QThread* receiverThread = nullptr;
    // The receiver lives in the test's thread, so the queued lambda runs there. The list is
    // therefore written and read by one thread and needs no lock.
    connect(
        &camera, &VxCamera::sendEvent, &receiver,
        [&](eEvent event, int value) {
          got.append({event, value});
          receiverThread = QThread::currentThread();
        },
        Qt::QueuedConnection);
    std::thread emitter([&] { emit camera.sendEvent(eEvtTriggerDone, 7); });
    // After the join the event is only queued; it is delivered once the wait below runs the event
    // loop.
    emitter.join();
    QTRY_COMPARE(got.size(), 1);
    QCOMPARE(got[0], qMakePair(31, 7));
    QCOMPARE(receiverThread, QThread::currentThread());
  }

  // Rows of 5 pixels take 15 bytes padded to 16; the copy owns its pixels.
  void aFrameBecomesADeepCopy() {
    // The padding byte of each row keeps the value 0xEE. Rows read without regard to it would be
    // shifted by one byte and show the wrong colours from the second row on.
    QByteArray frame(16 * 2, char(0xEE));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x) {
        frame[y * 16 + x * 3 + 0] = char(10 * x);
        frame[y * 16 + x * 3 + 1] = char(100 + y);
        frame[y * 16 + x * 3 + 2] = char(200);
      }
    const QImage image = VxCamera::createImage(frame.constData(), 5, 2, QImage::Format_RGB888);
    // The source is cleared before the image is looked at, so an image that still pointed into it
    // would read as black.
    frame.fill(0);
    QCOMPARE(image.size(), QSize(5, 2));
    QCOMPARE(image.format(), QImage::Format_RGB888);
    // Pixel (4, 1) was written as 10 * 4, 100 + 1 and 200. It is the last one of the second row,
    // where a wrong stride shows.
    QCOMPARE(image.pixel(4, 1), qRgb(40, 101, 200));
    QCOMPARE(image.pixel(0, 0), qRgb(0, 100, 200));
    // No buffer or no width gives a null image, which a caller can test for.
    QVERIFY(VxCamera::createImage(nullptr, 5, 2, QImage::Format_RGB888).isNull());
    QVERIFY(VxCamera::createImage(frame.constData(), 0, 2, QImage::Format_RGB888).isNull());
  }

 private:
  MapLoader texts;
};

NELVA_TEST_MAIN(VxCameraTest)
#include "test_vxcamera.moc"
