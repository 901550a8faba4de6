// The USB back-end's trigger operation on a camera library inside the test
// process: the calls of the mode switches in order, single, counted and
// endless requests on cameras that count frames and on cameras that
// trigger from a timer, a failing timed trigger, the source, time and frame
// count, and the thirteen I/O-line calls.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <memory>

#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "nelva_test.h"

using nelva::test::applicationSettings;
using nelva::test::EventLog;
using nelva::test::FakeCameraLibrary;

namespace {

// Capability bits for the model's flag. kSoftware and kExternal let the camera accept software and
// external triggers, and kNoCount marks one that cannot count frames itself, so VxUCamera has to
// pace a sequence with its own timer.
constexpr uint64_t kSoftware = 0x80000;
constexpr uint64_t kExternal = 0x100000;
constexpr uint64_t kNoCount = 0x200000;

// Counts the logged Trigger calls whatever their argument, so a stop request's "Trigger 0" counts
// as well. The count runs from the last time lib->calls was cleared.
int triggerCalls(const FakeCameraLibrary& lib) {
  return lib.callsOf({QStringLiteral("Trigger")}).size();
}

}  // namespace

// The fake library logs each call as text, name first and then the arguments. A test opens the
// camera, clears the log so that the opening calls drop out, makes one request and compares the
// whole log, which checks the order of the calls as well as their values.
class VxUCameraTriggerTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before every test function and every data row, so no setting or logged call
  // carries over. The model's first resolution and the library's frame size have to agree, here 64
  // x 48.
  void init() {
    applicationSettings().clear();
    lib = std::make_unique<FakeCameraLibrary>();
    VexocamModelV2& m = lib->model;
    m.preview = 1;
    m.still = 1;
    m.res[0] = {64, 48};
    lib->width = 64;
    lib->height = 48;
  }
  // The camera goes first because it was built on the library's device and must not outlive it.
  void cleanup() {
    camera.reset();
    lib.reset();
  }

  void theModeSwitches_data() {
    QTest::addColumn<qulonglong>("flags");
    QTest::addColumn<uint>("ioLines");
    // 0 is the software trigger; the other values are external sources.
    QTest::addColumn<qlonglong>("source");
    QTest::addColumn<QStringList>("toTrigger");
    // Option 17 carries the frame rate limit in video mode. Trigger mode sets it to 0 and turns
    // auto exposure off before option 11 selects the trigger, 1 for software and 2 for external.
    const QStringList common = {"put_Option 17 0", "put_AutoExpoEnable 0"};
    QTest::newRow("software only") << qulonglong(kSoftware | kNoCount) << 0u << 0LL
                                   << (common + QStringList{"put_Option 11 1"});
    QTest::newRow("external without lines") << qulonglong(kSoftware | kExternal) << 0u << 1LL
                                            << (common + QStringList{"put_Option 11 2"});
    QStringList io = common + QStringList{"put_Option 11 2"};
    // Without a main window the I/O settings are all 0, on line 0.
    for (int type : {4, 8, 10, 38, 12, 20, 22, 32, 40, 34, 36, 16, 30})
      io << QStringLiteral("IoControl 0 %1 0").arg(type);
    // Type 14 takes the trigger source and type 18 the frame count, which theModeSwitches sets to
    // 2 and 4. Only this row sends the trigger's exposure time during the switch; the other two
    // rows send none.
    io << "IoControl 0 14 2"
       << "IoControl 0 18 4"
       << "put_ExpoTime 30000";
    QTest::newRow("external with lines") << qulonglong(kSoftware | kExternal) << 2u << 2LL << io;
  }
  void theModeSwitches() {
    QFETCH(qulonglong, flags);
    QFETCH(uint, ioLines);
    QFETCH(qlonglong, source);
    QFETCH(QStringList, toTrigger);
    open(flags, ioLines);
    // Set after opening, so that the values under test are the ones in force. The two exposure
    // times differ, 30000 for the trigger and 12000 for video, so the log shows which one was
    // sent.
    camera->currentParams[eParamTriggerSource].val = source;
    camera->currentParams[eParamTriggerNumber].val = 4;
    camera->currentParams[eParamTriggerExpoTime].val = 30000;
    camera->currentParams[eParamExpoTime].val = 12000;
    camera->currentParams[eParamAutoExpo].val = 1;
    lib->calls.clear();
    // False leaves video for trigger mode, which captureMode records as 1; true goes back to 0.
    camera->onCaptureModeChanged(false);
    QCOMPARE(lib->calls, toTrigger);
    QCOMPARE(camera->captureMode, 1);
    lib->calls.clear();
    camera->onCaptureModeChanged(true);
    // The way back restores the limit for 64 * 48 = 3072 pixels, switches the trigger off with
    // option 11 = 0 and only then sends the video exposure time. Auto exposure comes last because
    // it was on before the switch.
    QCOMPARE(
        lib->calls,
        (QStringList{QStringLiteral("put_Option 17 %1").arg(VxUCamera::frameRateLimit(64 * 48)),
                     "put_Option 11 0", "put_ExpoTime 12000", "put_AutoExpoEnable 1"}));
    QCOMPARE(camera->captureMode, 0);
  }

  // With neither trigger bit set, both the mode switch and the request must return before they
  // reach the library.
  void aCameraWithoutTriggerIgnoresTheMode() {
    open(0, 0);
    lib->calls.clear();
    camera->onCaptureModeChanged(false);
    camera->onEventTrigger(eTriggerSingle);
    QVERIFY(lib->calls.isEmpty());
  }

  // The type is the number of an eTriggerType. A loop is sent as the count 65535, which a real
  // frame count can never be because onTriggerNumberChanged stops at 65534. A stop sends no
  // exposure time.
  void requestsOfACountingCamera_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("single") << 1 << QStringList{"put_ExpoTime 30000", "Trigger 1"};
    QTest::newRow("sequence of 10") << 2 << QStringList{"put_ExpoTime 30000", "Trigger 10"};
    QTest::newRow("loop") << 3 << QStringList{"put_ExpoTime 30000", "Trigger 65535"};
    QTest::newRow("stop") << 0 << QStringList{"Trigger 0"};
  }
  void requestsOfACountingCamera() {
    QFETCH(int, type);
    QFETCH(QStringList, calls);
    openInTriggerMode(kSoftware, 30000);
    camera->currentParams[eParamTriggerNumber].val = 10;
    lib->calls.clear();
    camera->onEventTrigger(static_cast<eTriggerType>(type));
    QCOMPARE(lib->calls, calls);
    // A counting camera gets its whole count in one call, so no timer may run; 0 means there is
    // none.
    QCOMPARE(camera->triggerTimer, 0);
    QCOMPARE(camera->triggerKind, type);
  }

  void requestsAreIgnoredWithoutATriggerTime() {
    openInTriggerMode(kSoftware, 30000);
    // Written directly, past the range of 10 to 1000000 that openInTriggerMode sets, to stand for
    // a time that was never given.
    camera->currentParams[eParamTriggerExpoTime].val = 0;
    lib->calls.clear();
    camera->onEventTrigger(eTriggerSingle);
    QVERIFY(lib->calls.isEmpty());
  }

  // A camera that cannot count: one trigger at once, one per tick of
  // exposure + 500 ms, until the sequence's frames are in; then event 31
  // once and no further trigger.
  void aTimedSequence() {
    // 1000 µs is 1 ms, so the timer should tick every 501 ms.
    openInTriggerMode(kSoftware | kNoCount, 1000);
    camera->onTriggerNumberChanged(3);
    EventLog log(*camera);
    lib->calls.clear();
    QElapsedTimer clock;
    clock.start();
    camera->onEventTrigger(eTriggerSequence);
    QCOMPARE(lib->calls, (QStringList{"put_ExpoTime 1000", "Trigger 1"}));
    QVERIFY(camera->triggerTimer != 0);
    QList<qint64> times{clock.elapsed()};
    for (int frame = 1; frame <= 3; ++frame) {
      // The frame is queued before event 4 reports it, since the camera fetches it while handling
      // the event. Arriving frames, not sent triggers, are what ends the sequence.
      lib->frames << FakeCameraLibrary::Frame{64, 48, {1, 2, 3}};
      camera->onEventCome(4, 0);
      if (frame == 3) break;
      // The request sent the first trigger, so after frame 1 the log must reach 2 and after frame
      // 2 it must reach 3. The 20 s are only an upper limit for a slow machine.
      QTRY_COMPARE_WITH_TIMEOUT(triggerCalls(*lib), frame + 1, 20000);
      times << clock.elapsed();
    }
    QCOMPARE(log.events.count({eEvtTriggerDone, 0}), 1);
    QCOMPARE(camera->triggerTimer, 0);
    // Only a lower bound is checked, and 450 instead of 501 leaves room for a timer that fires
    // early and for the first time being read after its trigger.
    for (int i = 1; i < times.size(); ++i) QVERIFY(times.at(i) - times.at(i - 1) >= 450);
    // Longer than one tick of 501 ms, so a timer left running would add a fourth trigger.
    QTest::qWait(700);
    QCOMPARE(triggerCalls(*lib), 3);
  }

  void theTimerTicksHalfASecondAfterTheExposure() {
    // 200000 µs is 200 ms, which makes a tick of 700 ms. The bound of 650 below allows for an
    // early timer yet would catch a tick that left out the exposure.
    openInTriggerMode(kSoftware | kNoCount, 200000);
    lib->calls.clear();
    QElapsedTimer clock;
    clock.start();
    camera->onEventTrigger(eTriggerLoop);
    QTRY_COMPARE_WITH_TIMEOUT(triggerCalls(*lib), 2, 20000);
    QVERIFY(clock.elapsed() >= 650);
    camera->onEventTrigger(eTriggerStop);
    QCOMPARE(camera->triggerTimer, 0);
    QCOMPARE(lib->calls.last(), QStringLiteral("Trigger 0"));
  }

  void aFailingTimedTriggerEndsTheRun() {
    openInTriggerMode(kSoftware | kNoCount, 1000);
    EventLog log(*camera);
    camera->onEventTrigger(eTriggerLoop);
    // Set after the first trigger has gone through, so the failure meets the timer's call and not
    // the request itself.
    lib->results[QStringLiteral("Trigger")] = nelva::test::kFailure;
    QTRY_COMPARE_WITH_TIMEOUT(log.events.count({eEvtTriggerDone, 0}), 1, 20000);
    QCOMPARE(camera->triggerTimer, 0);
    const int calls = triggerCalls(*lib);
    QTest::qWait(700);
    QCOMPARE(triggerCalls(*lib), calls);
    QCOMPARE(log.events.count({eEvtTriggerDone, 0}), 1);
  }

  void closingStopsTheTimer() {
    openInTriggerMode(kSoftware | kNoCount, 1000);
    camera->onEventTrigger(eTriggerLoop);
    camera->closeDevice();
    QCOMPARE(camera->triggerTimer, 0);
    // Cleared after closing, so that only triggers from a surviving timer could be counted.
    lib->calls.clear();
    QTest::qWait(700);
    QCOMPARE(triggerCalls(*lib), 0);
  }

  // With source 0 the time is stored unchecked, even 5 below the minimum of 10, because it is sent
  // with the next request. With source 1 it has to go out at once, so 2000000 above the maximum of
  // 1000000 raises a warning and leaves 30000 in place.
  void theTriggerTime_data() {
    QTest::addColumn<qlonglong>("source");
    QTest::addColumn<qulonglong>("time");
    QTest::addColumn<qlonglong>("kept");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("warnings");
    QTest::newRow("software: stored, applied at the request")
        << 0LL << 50000ULL << 50000LL << QStringList() << 0;
    QTest::newRow("software below the range: stored") << 0LL << 5ULL << 5LL << QStringList() << 0;
    QTest::newRow("external: applied")
        << 1LL << 50000ULL << 50000LL << QStringList{"put_ExpoTime 50000"} << 0;
    QTest::newRow("external out of range: warned, kept")
        << 1LL << 2000000ULL << 30000LL << QStringList() << 1;
  }
  void theTriggerTime() {
    QFETCH(qlonglong, source);
    QFETCH(qulonglong, time);
    QFETCH(qlonglong, kept);
    QFETCH(QStringList, calls);
    QFETCH(int, warnings);
    openInTriggerMode(kSoftware | kExternal, 30000);
    camera->currentParams[eParamTriggerSource].val = source;
    EventLog log(*camera);
    lib->calls.clear();
    camera->onTriggerTimeChanged(time);
    QCOMPARE(camera->currentParams[eParamTriggerExpoTime].val, kept);
    QCOMPARE(lib->callsOf({QStringLiteral("put_")}), calls);
    QCOMPARE(log.events.count({eEvtWarning, 0}), warnings);
  }

  void theSourceWithoutLines() {
    openInTriggerMode(kSoftware | kExternal, 30000);
    lib->calls.clear();
    camera->onTriggerSourceChanged(1);
    camera->onTriggerSourceChanged(0);
    QCOMPARE(lib->calls, (QStringList{"put_Option 11 2", "put_Option 11 1"}));
    QCOMPARE(camera->currentParams[eParamTriggerSource].val, 0LL);
  }

  void theSourceWithLinesInExternalMode() {
    open(kSoftware | kExternal, 2);
    camera->onCaptureModeChanged(false);  // external: option 11 = 2
    lib->calls.clear();
    // The camera reads option 11 back first. It is 2 here, so the new source goes straight to type
    // 14, and the run becomes a sequence.
    camera->onTriggerSourceChanged(3);
    QCOMPARE(lib->calls, (QStringList{"get_Option 11", "IoControl 0 14 3"}));
    QCOMPARE(camera->triggerKind, int(eTriggerSequence));
  }

  void theFrameCount() {
    openInTriggerMode(kSoftware | kExternal, 30000);
    camera->currentParams[eParamTriggerSource].val = 1;
    lib->calls.clear();
    // 70000 is cut to 65534, one below the value that means endless. An external source has the
    // count sent at once, even on this camera without I/O lines.
    camera->onTriggerNumberChanged(70000);
    QCOMPARE(camera->currentParams[eParamTriggerNumber].val, 65534LL);
    QCOMPARE(lib->calls, QStringList{"IoControl 0 18 65534"});
    camera->currentParams[eParamTriggerSource].val = 0;  // software: kept only
    lib->calls.clear();
    camera->onTriggerNumberChanged(0);
    QCOMPARE(camera->currentParams[eParamTriggerNumber].val, 1LL);
    QVERIFY(lib->calls.isEmpty());
  }

  // Thirteen calls in order; line 2 takes the GPIO0 debouncer, a GPIO mode
  // of 3 is sent as 1.
  void theIoLines() {
    open(kSoftware | kExternal, 2);
    // The delays, the duration, the user value and the counter value equal the type number of
    // their own call, so a mixed-up pair stands out in the log.
    IOParam p;
    p.lineSelect = 2;
    p.gpioMode = 3;
    p.outputInverter = 1;
    p.inputActivation = 1;
    p.debouncerTimeIso = 111;
    p.debouncerTimeG0 = 500;
    p.triggerDelay = 16;
    p.outputMode = 2;
    p.strobeDelayMode = 1;
    p.strobeDelayTime = 36;
    p.strobeDuration = 38;
    p.userValue = 40;
    p.counterSource = 1;
    p.counterValue = 22;
    p.pulseSource = 3;
    lib->calls.clear();
    camera->setIOControl(p);
    QCOMPARE(lib->calls, (QStringList{"IoControl 2 4 1", "IoControl 2 8 1", "IoControl 2 10 1",
                                      "IoControl 0 38 38", "IoControl 2 12 500", "IoControl 2 20 1",
                                      "IoControl 0 22 22", "IoControl 2 32 2", "IoControl 0 40 40",
                                      "IoControl 0 34 1", "IoControl 0 36 36", "IoControl 0 16 16",
                                      "IoControl 2 30 3"}));
    p.lineSelect = 1;
    lib->calls.clear();
    camera->setIOControl(p);
    QCOMPARE(lib->calls.at(4), QStringLiteral("IoControl 1 12 111"));
    lib->calls.clear();
    camera->resetCounter();
    QCOMPARE(lib->calls, QStringList{"IoControl 0 24 0"});
  }

  void noIoCallsWithoutLines() {
    open(kSoftware | kExternal, 0);
    lib->calls.clear();
    camera->setIOControl(IOParam{});
    QVERIFY(lib->calls.isEmpty());
  }

 private:
  // The model has to be filled in before the camera is built from lib->device(). A failing
  // QCOMPARE returns from this helper only, and the calling test runs on.
  void open(uint64_t flags, uint32_t ioLines) {
    lib->model.flag = flags;
    lib->model.ioctrol = ioLines;
    camera = std::make_unique<VxUCamera>(lib->device());
    QCOMPARE(camera->openDevice(), 0);
  }
  // An open camera in trigger mode with a trigger time range of 10 µs to
  // 1 s and the given time.
  void openInTriggerMode(uint64_t flags, long long time) {
    open(flags, 0);
    // Written after open() so that this range replaces whatever opening left there; the order is
    // value, minimum, maximum. The mode switch that follows logs calls of its own, which tests
    // clear before comparing.
    camera->currentParams[eParamTriggerExpoTime] = {time, 10, 1000000, true};
    camera->onCaptureModeChanged(false);
  }

  // Declared before the camera so that it is also destroyed after it.
  std::unique_ptr<FakeCameraLibrary> lib;
  std::unique_ptr<VxUCamera> camera;
};

NELVA_TEST_MAIN(VxUCameraTriggerTest)
#include "test_vxucamera_trigger.moc"
