// The USB back-end on a camera library inside the test process (call log,
// scripted model and answers): the parameter set, open and close, the
// library's events and the frames.
#include <QPointer>
#include <QSignalSpy>
#include <cstring>
#include <memory>
#include <thread>

#include "camera/vxucamera.h"
#include "camera_test_support.h"
#include "fake_camera_library.h"
#include "nelva_test.h"
#include "shell/maploader.h"

using nelva::test::applicationSettings;
using nelva::test::EventLog;
using nelva::test::Events;
using nelva::test::FakeCameraLibrary;
using nelva::test::kFailure;
using nelva::test::kNotImplemented;
using nelva::test::ObservedCamera;

// Each row builds a new FakeCameraLibrary whose model, values and results script the answers, and
// whose calls list records what the camera asked. Tests of the parameter set put the library's
// handle into the camera directly, so the log holds only the loading; the others go through
// openDevice() and closeDevice(). Events are mostly fed to onEventCome() by hand, which makes
// their effects visible at once.
class VxUCameraTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // fpsInfo() and displayName() build their strings from these texts. Fixed wording here keeps
    // the comparisons independent of any language file.
    texts.insert(QStringLiteral("ids_framerate"), QStringLiteral("Frame rate"), false);
    texts.insert(QStringLiteral("ids_frame"), QStringLiteral("Frames"), false);
    texts.insert(QStringLiteral("ids_video"), QStringLiteral("Video"), false);
  }

  void init() {
    // closeDevice() stores settings and openDevice() loads them, so anything left by an earlier
    // row would change the values of the next one.
    applicationSettings().clear();
    lib = std::make_unique<FakeCameraLibrary>();
    VexocamModelV2& m = lib->model;
    m.maxspeed = 3;
    m.preview = 3;
    m.still = 3;
    m.res[0] = {6064, 4040};
    m.res[1] = {3024, 2012};
    m.res[2] = {2016, 1342};
    // By default the library does not tell the frame size, and the camera falls back to the
    // model's resolution for the chosen index. theLibrarysSizeWins() removes this entry to test
    // the other way.
    lib->results[QStringLiteral("get_Size")] = kNotImplemented;
  }
  void cleanup() { lib.reset(); }

  // --- The parameter set ------------------------------------------------------------

  void theDeviceIsAskedInOrder() {
    // These flags and the I/O lines switch on the optional queries. The list below is compared as
    // a whole, so a getter that is added, dropped or moved in loadParamsCfg() has to be changed
    // here too.
    lib->model.flag = 0x20 | 0x80 | 0x20000 | 0x10000 | (3ULL << 19) | (1ULL << 37) | (1ULL << 43);
    lib->model.ioctrol = 2;
    VxUCamera camera(lib->device());
    camera.handle = lib->handle();
    // The caller owns the set that loadParamsCfg() returns, so the tests hold it in a unique_ptr
    // or delete it.
    std::unique_ptr<CameraParam> set(camera.loadParamsCfg());
    QCOMPARE(lib->calls,
             QStringList({"get_eSize", "get_ExpTimeRange", "get_ExpoAGainRange", "get_MaxBitDepth",
                          "get_Option 6", "get_Chrome", "get_Mode", "get_Option 8", "get_Option 15",
                          "get_Option 7", "get_FanMaxSpeed", "IoControl 0 13 0", "get_AfParam",
                          "get_Option 66", "get_Option 67", "get_Option 30", "get_Option 53",
                          "get_Option 36"}));
  }

  void theBuiltSetOfAColourCamera() {
    lib->values[QStringLiteral("eSize")] = 2;
    lib->values[QStringLiteral("Option 6")] = 1;
    lib->values[QStringLiteral("Chrome")] = 1;
    VxUCamera camera(lib->device());
    // Without a handle there is no device to ask, and the result is null instead of a set of
    // defaults.
    QVERIFY(camera.loadParamsCfg() == nullptr);  // no handle
    camera.handle = lib->handle();
    std::unique_ptr<CameraParam> set(camera.loadParamsCfg());
    const CameraParam& p = *set;
    QCOMPARE(p[eParamPreviewRes].val, 2LL);
    QCOMPARE(p[eParamPreviewRes].max, 2LL);  // count - 1
    QCOMPARE(p[eParamSnapRes].max, 2LL);
    // Preview and still offer the same number of sizes, so there is no separate snap choice: the
    // slot has a maximum but is not supported, and stillMatchesPreview is set.
    QVERIFY(!p[eParamSnapRes].supported);
    QCOMPARE(p[eParamExpoTime].val, 10000LL);
    QCOMPARE(p[eParamExpoTime].min, 100LL);
    QCOMPARE(p[eParamExpoTime].max, 1000000LL);
    QCOMPARE(p[eParamExpoGain].max, 1600LL);
    QCOMPARE(p[eParamBitDepth].val, 1LL);
    QCOMPARE(p[eParamBitDepth].max, 12LL);
    QVERIFY(p[eParamBitDepth].supported);
    QCOMPARE(p[eParamChrome].val, 1LL);
    QCOMPARE(p[eParamFrameSpeed].val, 3LL);
    QCOMPARE(p[eParamFrameSpeed].max, 3LL);
    QCOMPARE(p[eParamAutoExpoTarget].val, 120LL);
    QVERIFY(p[eParamUnnamed6].supported);
    QVERIFY(p[eParamSharpness].supported);
    QVERIFY(p[eParamDenoise].supported);
    // This model has no flags and no I/O lines, and its two size lists agree, so none of these
    // slots may be offered. The slot number is the failure message, since the loop would otherwise
    // not tell which one failed.
    for (int slot : {eParamBinSkip, eParamTecSwitch, eParamTecTarget, eParamFanSpeed,
                     eParamTriggerExpoTime, eParamTriggerSource, eParamModelFlags,
                     eParamConversionGain, eParamFocusPosition, eParamFocusMode, eParamLightSource})
      QVERIFY2(!p[slot].supported, qPrintable(QString::number(slot)));
    QVERIFY(p[eParamTriggerNumber].supported);  // flag 0x200000 clear
    QVERIFY(camera.stillMatchesPreview);
    // The default set holds the device's values, the current one the same
    // with the model's flags.
    QCOMPARE(camera.defaultParams[eParamPreviewRes].val, 2LL);
    QCOMPARE(camera.currentParams[eParamExpoTime].val, 10000LL);
  }

  void aMonochromeCameraOffersNoColour() {
    lib->model.flag = 0x10;
    lib->values[QStringLiteral("Chrome")] = 1;
    VxUCamera camera(lib->device());
    QVERIFY(!camera.isWBSupp());  // no handle
    QCOMPARE(camera.openDevice(), 0);
    // The slot numbers are those seen in the setParams() test: 26 chrome, 19 hue, 16 saturation,
    // 20 brightness, 8 and 9 temperature and tint.
    for (int slot : {26, 19, 16, 20, 8, 9}) QVERIFY(!camera.currentParams[slot].supported);
    // The value read from the device is kept although the slot is not offered. The support flag,
    // not the value, decides what is applied.
    QCOMPARE(camera.currentParams[eParamChrome].val, 1LL);
    QVERIFY(!camera.isWBSupp());
    QVERIFY(camera.isWBROISupp());
    QVERIFY(camera.isEXPROISupp());
    // Nothing of the colour slots reaches the device.
    QVERIFY(
        lib->callsOf({"put_Hue", "put_Saturation", "put_Brightness", "put_Chrome", "put_TempTint"})
            .isEmpty());
    camera.closeDevice();

    // The same library now describes a model without the monochrome flag. The second camera has to
    // offer white balance again, which shows that the answer comes from the model.
    lib->model.flag = 0;
    VxUCamera colour(lib->device());
    QCOMPARE(colour.openDevice(), 0);
    QVERIFY(colour.isWBSupp());
    colour.closeDevice();
  }

  void theSnapIndexFollowsWhenTheListsDiffer() {
    lib->values[QStringLiteral("eSize")] = 2;
    // Two still sizes against three preview sizes make the lists differ, and the snap slot then
    // counts its own list: its maximum is 2 - 1 = 1.
    lib->model.still = 2;
    VxUCamera camera(lib->device());
    camera.handle = lib->handle();
    // Only the camera's own members are checked here, so the returned set is deleted at once.
    delete camera.loadParamsCfg();
    QVERIFY(!camera.stillMatchesPreview);
    QCOMPARE(camera.currentParams[eParamSnapRes].val, 2LL);
    QCOMPARE(camera.currentParams[eParamSnapRes].max, 1LL);
  }

  void theTriggerSource_data() {
    QTest::addColumn<int>("kinds");
    QTest::addColumn<int>("ioLines");
    QTest::addColumn<HRESULT>("ioResult");
    QTest::addColumn<long long>("value");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<long long>("maximum");
    // Kinds is shifted to bits 19 and 20 of the flags: 1 is software, 2 external, 3 both. The
    // numbers match the trigger panel: software is 5 with I/O lines and 0 without, external 0 or
    // 1. A single kind fixes the value and leaves nothing to choose; only with both kinds and I/O
    // lines is the source read from the device.
    QTest::newRow("software, I/O lines") << 1 << 2 << 0 << 5LL << false << 5LL;
    QTest::newRow("software") << 1 << 0 << 0 << 0LL << false << 1LL;
    QTest::newRow("external, I/O lines") << 2 << 2 << 0 << 0LL << false << 5LL;
    QTest::newRow("external") << 2 << 0 << 0 << 1LL << false << 1LL;
    QTest::newRow("both, I/O lines") << 3 << 2 << 0 << 3LL << true << 5LL;
    QTest::newRow("both, I/O read fails") << 3 << 2 << kFailure << 0LL << true << 5LL;
    QTest::newRow("both") << 3 << 0 << 0 << 0LL << true << 1LL;
    QTest::newRow("none") << 0 << 2 << 0 << 0LL << false << 5LL;
  }
  void theTriggerSource() {
    QFETCH(int, kinds);
    QFETCH(int, ioLines);
    QFETCH(HRESULT, ioResult);
    QFETCH(long long, value);
    QFETCH(bool, supported);
    QFETCH(long long, maximum);
    lib->model.flag = static_cast<uint64_t>(kinds) << 19;
    lib->model.ioctrol = static_cast<uint32_t>(ioLines);
    // The device answers 3, a value that no single kind produces, so finding it in the slot proves
    // that it was read. When the read fails the slot stays at 0.
    lib->values[QStringLiteral("Io 13")] = 3;
    if (ioResult) lib->results[QStringLiteral("IoControl 13")] = ioResult;
    VxUCamera camera(lib->device());
    camera.handle = lib->handle();
    std::unique_ptr<CameraParam> set(camera.loadParamsCfg());
    const CameraParamSlot& source = (*set)[eParamTriggerSource];
    QCOMPARE(source.val, value);
    QCOMPARE(source.supported, supported);
    QCOMPARE(source.max, maximum);
    // The trigger exposure takes the exposure range when there is a trigger.
    const CameraParamSlot& exposure = (*set)[eParamTriggerExpoTime];
    QCOMPARE(exposure.supported, kinds != 0);
    QCOMPARE(exposure.max, kinds != 0 ? 1000000LL : 0LL);
    QCOMPARE(exposure.val, kinds != 0 ? 10000LL : 0LL);
    // The slot is marked as supported by the presence of I/O lines, while its value in the current
    // set is the model's flag word itself.
    QCOMPARE((*set)[eParamModelFlags].supported, ioLines != 0);
    QCOMPARE(camera.currentParams[eParamModelFlags].val, static_cast<long long>(lib->model.flag));
  }

  // A camera that reports a TEC target of -5.0 degrees opens with it.
  void aNegativeTecTargetStaysNegative() {
    lib->model.flag = 0x80 | 0x20000;
    lib->values[QStringLiteral("Option 15")] = -50;
    lib->values[QStringLiteral("Option 8")] = 1;
    VxUCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    QCOMPARE(camera.currentParams[eParamTecTarget].val, -50LL);
    QCOMPARE(camera.currentParams[eParamTecSwitch].val, 1LL);
    // The value passes through loading, the check against the slot's range and the write back to
    // the device. Treated as unsigned anywhere on that way, -50 would arrive as a huge positive
    // number.
    QVERIFY(lib->calls.contains(QStringLiteral("put_Option 15 -50")));
    camera.closeDevice();
  }

  void theConversionGain_data() {
    QTest::addColumn<qulonglong>("flags");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<long long>("value");
    QTest::addColumn<long long>("maximum");
    // The four rows cover each combination of the two flags. 0x4000000 decides the value, 1 with
    // it and 0 without; 0x800000000 decides the maximum, 2 with it and 1 without.
    QTest::newRow("none") << 0ULL << false << 0LL << 1LL;
    QTest::newRow("two levels") << 0x4000000ULL << true << 1LL << 1LL;
    QTest::newRow("three levels") << 0x800000000ULL << true << 0LL << 2LL;
    // A three-level model carries both flags (the library's option needs
    // the first): "HDR" is offered, the high gain stays the value.
    QTest::newRow("both flags: three levels from the high gain")
        << 0x804000000ULL << true << 1LL << 2LL;
  }
  void theConversionGain() {
    QFETCH(qulonglong, flags);
    QFETCH(bool, supported);
    QFETCH(long long, value);
    QFETCH(long long, maximum);
    lib->model.flag = flags;
    VxUCamera camera(lib->device());
    camera.handle = lib->handle();
    std::unique_ptr<CameraParam> set(camera.loadParamsCfg());
    QCOMPARE((*set)[eParamConversionGain].supported, supported);
    QCOMPARE((*set)[eParamConversionGain].val, value);
    QCOMPARE((*set)[eParamConversionGain].max, maximum);
  }

  // Only "not implemented" tells a missing feature; other failures keep the
  // built values.
  void notImplementedIsToldApartFromFailure_data() {
    QTest::addColumn<HRESULT>("bitDepthResult");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<long long>("value");
    QTest::addColumn<long long>("maximum");
    // The switch is read with option 6 and its maximum with get_MaxBitDepth, so a failed read of
    // the option loses the value but still leaves 12 as the maximum. Only "not implemented"
    // withdraws the slot and leaves 1.
    QTest::newRow("read") << 0 << true << 1LL << 12LL;
    QTest::newRow("not implemented") << kNotImplemented << false << 0LL << 1LL;
    QTest::newRow("another failure") << kFailure << true << 0LL << 12LL;
  }
  void notImplementedIsToldApartFromFailure() {
    QFETCH(HRESULT, bitDepthResult);
    QFETCH(bool, supported);
    QFETCH(long long, value);
    QFETCH(long long, maximum);
    lib->values[QStringLiteral("Option 6")] = 1;
    if (bitDepthResult) lib->results[QStringLiteral("get_Option 6")] = bitDepthResult;
    VxUCamera camera(lib->device());
    camera.handle = lib->handle();
    std::unique_ptr<CameraParam> set(camera.loadParamsCfg());
    QCOMPARE((*set)[eParamBitDepth].supported, supported);
    QCOMPARE((*set)[eParamBitDepth].val, value);
    QCOMPARE((*set)[eParamBitDepth].max, maximum);
  }

  void failingGettersKeepTheBuiltValues() {
    lib->model.flag = 0x10000;
    for (const char* entry : {"get_eSize", "get_ExpTimeRange", "get_ExpoAGainRange", "get_Chrome",
                              "get_Option", "get_FanMaxSpeed", "get_MaxBitDepth"})
      lib->results[QString::fromLatin1(entry)] = kFailure;
    // The script would answer 2, so a preview index of 0 below shows that the value of a failed
    // call is not taken over.
    lib->values[QStringLiteral("eSize")] = 2;
    VxUCamera camera(lib->device());
    camera.handle = lib->handle();
    std::unique_ptr<CameraParam> set(camera.loadParamsCfg());
    const CameraParam& p = *set;
    QCOMPARE(p[eParamPreviewRes].val, 0LL);
    QVERIFY(p[eParamExpoTime].supported);
    QCOMPARE(p[eParamExpoTime].max, 0LL);
    QVERIFY(p[eParamExpoGain].supported);
    QCOMPARE(p[eParamBitDepth].max, 1LL);  // a failed depth query is no maximum
    QCOMPARE(p[eParamFanSpeed].max, 1LL);  // nor a failed fan query
    QVERIFY(p[eParamFanSpeed].supported);
    // Sharpness and noise reduction need a successful read to be offered at all, unlike exposure,
    // gain and fan, which stay supported when their query fails.
    QVERIFY(!p[eParamSharpness].supported);
    QVERIFY(!p[eParamDenoise].supported);
  }

  void focusAndLightSource() {
    lib->model.flag = (1ULL << 23) | (1ULL << 43);
    // The three focus numbers arrive as maximum, minimum and default. The returned set takes the
    // default of 300, while the current position of 450 comes from option 36.
    lib->focus.value[0] = 900;
    lib->focus.value[1] = 100;
    lib->focus.value[2] = 300;
    lib->values[QStringLiteral("Option 36")] = 450;
    lib->values[QStringLiteral("Option 67")] = 2;
    // Option 66 being "not implemented" does not withdraw the light source. Its value of 2 comes
    // from option 67.
    lib->results[QStringLiteral("get_Option 66")] = kNotImplemented;
    VxUCamera camera(lib->device());
    camera.handle = lib->handle();
    std::unique_ptr<CameraParam> set(camera.loadParamsCfg());
    QCOMPARE((*set)[eParamFocusPosition].val, 300LL);
    QCOMPARE((*set)[eParamFocusPosition].min, 100LL);
    QCOMPARE((*set)[eParamFocusPosition].max, 900LL);
    QCOMPARE(camera.currentParams[eParamFocusPosition].val, 450LL);  // option 36
    QVERIFY(camera.currentParams[eParamFocusMode].supported);
    QCOMPARE(camera.currentParams[eParamFocusMode].max, 3LL);
    QVERIFY((*set)[eParamLightSource].supported);
    QCOMPARE((*set)[eParamLightSource].val, 2LL);
    QCOMPARE((*set)[eParamLightSource].max, 0LL);
  }

  void storedSettingsMeetTheirSlots_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("slot");
    QTest::addColumn<long long>("loaded");
    // A stored number outside its slot is moved to the nearest end: index 3 of three sizes becomes
    // 2, a target of 300 becomes 220, and -999 becomes -300. The bit depth is cut to 1 because the
    // setting is a switch, although the library reports a maximum of 12.
    QTest::newRow("a preview index equal to the count") << "PreviewResolution" << 3 << 0 << 2LL;
    QTest::newRow("a snap index equal to the count") << "SnapResolution" << 3 << 1 << 2LL;
    QTest::newRow("a bit depth above the switch") << "BitDepth" << 5 << 22 << 1LL;
    QTest::newRow("the bit-depth switch on") << "BitDepth" << 1 << 22 << 1LL;
    QTest::newRow("a target above its maximum") << "AutoExposureTarget" << 300 << 3 << 220LL;
    // The key is spelled as it is stored. A corrected spelling would name a different setting, and
    // the stored value would not be found.
    QTest::newRow("a TEC target far below") << "TargetTempture" << -999 << 29 << -300LL;
  }
  void storedSettingsMeetTheirSlots() {
    QFETCH(QString, key);
    QFETCH(int, stored);
    QFETCH(int, slot);
    QFETCH(long long, loaded);
    lib->model.flag = 0x80;
    // Written before openDevice(), which loads the group named after the device's display name,
    // here QH01.
    cfgWrite("QH01", key.toUtf8().constData(), stored);
    VxUCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    QCOMPARE(camera.currentParams[slot].val, loaded);
    camera.closeDevice();
  }

  // --- Frame-rate limit and the order of the settings --------------------------------

  void theFrameRateLimitBySensorSize_data() {
    QTest::addColumn<long long>("pixels");
    QTest::addColumn<int>("limit");
    // Each bound belongs to the lower rate: from 15,200,000 pixels the limit is 15, from
    // 12,000,000 it is 25, from 4,920,320 it is 35, and below that 50. Every bound is tested
    // together with the number just under it. openDevice() sends the limit as option 17.
    QTest::newRow("5472 x 3648") << 19961856LL << 15;
    QTest::newRow("15,200,000") << 15200000LL << 15;
    QTest::newRow("15,199,999") << 15199999LL << 25;
    QTest::newRow("4000 x 3000") << 12000000LL << 25;
    QTest::newRow("11,999,999") << 11999999LL << 35;
    QTest::newRow("2592 x 1944") << 5038848LL << 35;
    QTest::newRow("4,920,320") << 4920320LL << 35;
    QTest::newRow("4,920,319") << 4920319LL << 50;
    QTest::newRow("none") << 0LL << 50;
  }
  void theFrameRateLimitBySensorSize() {
    QFETCH(long long, pixels);
    QFETCH(int, limit);
    QCOMPARE(VxUCamera::frameRateLimit(pixels), limit);
  }

  void setParamsAppliesTheOfferedSlotsInOrder() {
    lib->model.flag = 0x20 | 0x80 | 0x20000 | 0x10000 | 0x4000000;
    lib->values[QStringLiteral("Option 30")] = 0x00050000;
    VxUCamera camera(lib->device());
    camera.handle = lib->handle();
    auto* set = new CameraParam;
    // Every slot gets its own number plus 100 as its value, so the log shows which slot each call
    // took: "put_Hue 119" is slot 19. Only the sharpness and the TEC target are set apart
    // afterwards.
    for (int slot = 0; slot < eParamCount; ++slot) (*set)[slot] = {slot + 100, 0, 1000, true};
    (*set)[eParamSharpness].val = 300;
    (*set)[eParamTecTarget].val = -50;
    camera.setParams(set);  // deletes it (LSan)
    // The order is part of the check, with the frame size going first. Temperature and tint share
    // one call, and option 30 is read before it is written because the sharpness fills only part
    // of it.
    QCOMPARE(lib->calls, QStringList({"put_eSize 100",          "put_AutoExpoEnable 102",
                                      "put_AutoExpoTarget 103", "put_ExpoTime 105",
                                      "put_ExpoAGain 107",      "put_Hue 119",
                                      "put_Saturation 116",     "put_Brightness 120",
                                      "put_Contrast 118",       "put_Gamma 117",
                                      "put_Speed 123",          "put_HFlip 124",
                                      "put_VFlip 125",          "put_HZ 121",
                                      "put_Mode 127",           "put_Chrome 126",
                                      "put_Option 6 122",       "put_Option 8 128",
                                      "put_Option 15 -50",      "put_Option 7 130",
                                      "put_Option 25 135",      "put_TempTint 108 109",
                                      "get_Option 30",          "put_Option 30 327980",
                                      "put_Option 53 115"}));
    // The read 0x00050000 keeps its upper half, and the sharpness of 300, which is 0x012C, goes
    // into the lower: 327680 + 300 = 327980.
    QCOMPARE(327980, 0x0005012C);

    // An unoffered slot is not applied; white balance needs both slots.
    lib->calls.clear();
    // A new set is needed because setParams() has deleted the first one. Its other slots are not
    // supported by default, so the temperature has no tint beside it and put_TempTint must not be
    // called.
    set = new CameraParam;
    (*set)[eParamHue] = {5, -180, 180, true};
    (*set)[eParamWbTemp] = {6503, 2000, 15000, true};
    camera.setParams(set);
    QCOMPARE(lib->calls, QStringList({"put_Hue 5"}));
    // Null has to be accepted as "nothing to apply". The handle is then taken out again, which
    // leaves the destructor no device to close.
    camera.setParams(nullptr);
    camera.handle = nullptr;
  }

  // --- Open and close --------------------------------------------------------------------

  void openingStreamsAtTheModelsSize() {
    lib->values[QStringLiteral("eSize")] = 2;
    VxUCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    QCOMPARE(camera.handle, lib->handle());
    // The size is chosen and asked for before option 17, since the rate limit depends on the
    // pixels: 2016 x 1342 = 2705472 gives 50. The stream starts only after both are set.
    QCOMPARE(lib->callsOf(
                 {"Open", "put_eSize", "get_Size", "put_Option 17", "StartPullModeWithCallback"}),
             QStringList({"Open vx-1-1-1351-4836", "put_eSize 2", "get_Size", "put_Option 17 50",
                          "StartPullModeWithCallback",
                          // The stored regions are placed on the frame.
                          "get_Size", "get_Size", "get_Size"}));
    // The library does not tell the size: the model's resolution of index 2.
    QCOMPARE(camera.frameHeader.biWidth, 2016);
    QCOMPARE(camera.frameHeader.biHeight, 1342);
    // A row of 2016 pixels takes 2016 x 3 = 6048 bytes. That is already a multiple of four, so no
    // padding is added.
    QCOMPARE(camera.frameHeader.biSizeImage, 6048u * 1342u);
    QVERIFY(camera.frameBuffer != nullptr);
    // The library calls a static function and hands back the context pointer, which is the only
    // way for the callback to find its camera object.
    QVERIFY(lib->eventCallback == &VxUCamera::vexoCamCallback);
    QCOMPARE(lib->eventContext, static_cast<void*>(&camera));
    QCOMPARE(camera.resList, (QList<QSize>{{6064, 4040}, {3024, 2012}, {2016, 1342}}));
    QCOMPARE(camera.getMaxRes(), QSize(6064, 4040));
    QVERIFY(camera.frameTimer.isValid());
    QCOMPARE(camera.displayName(), QStringLiteral("Video[QH01]"));
    QCOMPARE(camera.camType(), 1);
    camera.closeDevice();
  }

  void theLibrarysSizeWins() {
    // Now get_Size succeeds with 4000 x 3000, a size that is in no model entry. Both the header
    // and the rate limit have to follow it: 12000000 pixels give option 17 the value 25.
    lib->results.remove(QStringLiteral("get_Size"));
    lib->width = 4000;
    lib->height = 3000;
    VxUCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    QCOMPARE(camera.frameHeader.biWidth, 4000);
    QVERIFY(lib->calls.contains(QStringLiteral("put_Option 17 25")));
    camera.closeDevice();
  }

  void aCameraThatDoesNotOpen() {
    lib->openable = false;
    VxUCamera camera(lib->device());
    // A failed open returns 1 and stops there: no further call, no handle, and no settings written
    // for a camera that was never read.
    QCOMPARE(camera.openDevice(), 1);
    QCOMPARE(lib->calls, QStringList({"Open vx-1-1-1351-4836"}));
    QVERIFY(camera.handle == nullptr);
    QVERIFY(applicationSettings().allKeys().isEmpty());
  }

  // Pull mode refused: its result, a handle left open, no events handled.
  void aStreamThatDoesNotStart() {
    lib->results[QStringLiteral("StartPullModeWithCallback")] = static_cast<HRESULT>(0x8000FFFF);
    ObservedCamera camera(lib->device());
    // The library's result is passed on unchanged as an int. The handle stays open, so the caller
    // still has to call closeDevice().
    QCOMPARE(camera.openDevice(), static_cast<int>(0x8000FFFF));
    QVERIFY(camera.handle != nullptr);
    emit camera.eventOccurred(4, 0);
    // The event loop is run once, because a queued handler would otherwise not have had a chance
    // to show up in eventThreads.
    QCoreApplication::processEvents();
    QVERIFY(camera.eventThreads.isEmpty());
    QCOMPARE(camera.resList.size(), 3);
    camera.closeDevice();
  }

  // Read back, stored, then closed without a separate stop.
  void closingReadsBackStoresAndCloses() {
    ObservedCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    // A running recording and counters other than zero are set up, so that closing can be seen to
    // stop the one and reset the others.
    camera.recording = true;
    camera.frameTotal = 9;
    camera.pulledFrames = 4;
    // The calls of the opening are dropped. The new answers below stand for values that changed in
    // the device while it was open, and closing has to read them back before it stores.
    lib->calls.clear();
    lib->values[QStringLiteral("Hue")] = 45;
    lib->values[QStringLiteral("Temp")] = 5000;
    lib->values[QStringLiteral("Tint")] = 900;
    lib->results[QStringLiteral("get_Gamma")] = kFailure;
    camera.currentParams[eParamGamma].val = 150;
    camera.closeDevice();
    QCOMPARE(camera.stopRecCalls, 1);
    // Everything is read while the handle is still valid, so "Close" has to come last. No stop
    // call is expected before it.
    QCOMPARE(lib->calls,
             QStringList({"get_AutoExpoEnable", "get_AutoExpoTarget", "get_ExpoAGain",
                          "get_TempTint", "get_Hue", "get_Saturation", "get_Brightness",
                          "get_Contrast", "get_Gamma", "get_Speed", "get_HZ", "get_VFlip",
                          "get_HFlip", "get_Chrome", "get_Mode",
                          // The regions are read back and stored (the size is not
                          // told here: nothing is written).
                          "get_Size", "get_AEAuxRect", "get_AWBAuxRect", "get_Size", "Close"}));
    QVERIFY(camera.handle == nullptr);
    QVERIFY(camera.frameBuffer == nullptr);
    QCOMPARE(camera.frameTotal, 0u);
    QCOMPARE(camera.pulledFrames, 0);
    QSettings settings = applicationSettings();
    settings.beginGroup(QStringLiteral("QH01"));
    // All settings are written in one group. The count changes with every setting that is added or
    // removed.
    QCOMPARE(settings.childKeys().size(), 34);
    QCOMPARE(settings.value(QStringLiteral("Hue")).toInt(), 45);
    QCOMPARE(settings.value(QStringLiteral("WhiteBalanceTemp")).toInt(), 5000);
    QCOMPARE(settings.value(QStringLiteral("WhiteBalanceTint")).toInt(), 900);
    QCOMPARE(settings.value(QStringLiteral("Gamma")).toInt(), 150);  // a failed read keeps it
    settings.endGroup();

    lib->calls.clear();
    // With the handle gone a second close returns at once. It neither calls the library nor reads
    // anything back.
    camera.closeDevice();  // closed: nothing
    QVERIFY(lib->calls.isEmpty());
  }

  void deletingAnOpenCameraClosesItsDevice() {
    auto camera = std::make_unique<VxUCamera>(lib->device());
    QCOMPARE(camera->openDevice(), 0);
    lib->calls.clear();
    camera.reset();
    // The destructor only releases the device. It reads nothing back and stores nothing, so
    // settings are kept only if closeDevice() is called before the camera is deleted.
    QCOMPARE(lib->calls, QStringList({"Close"}));
    QVERIFY(applicationSettings().allKeys().isEmpty());
  }

  // The display name fills its 64 bytes without a terminating zero.
  void aDisplayNameIsReadWithinItsBytes() {
    VexocamDeviceV2 record = lib->device();
    std::memset(record.displayname, 'N', sizeof record.displayname);
    std::memset(record.id, 'i', sizeof record.id);
    VxUCamera camera(record);
    // The name has no ending zero, so it has to be read by its length of 64 bytes; reading on to a
    // zero would run into the fields behind it.
    QCOMPARE(camera.settingsGroup(), QByteArray(64, 'N'));
    QCOMPARE(camera.displayName(), QStringLiteral("Video[%1]").arg(QString(64, 'N')));
    // The id is handed to the library as a C string. The camera's copy therefore gives up its last
    // byte for the ending zero, and 63 characters are left.
    QCOMPARE(strnlen(camera.device.id, sizeof camera.device.id), size_t(63));
    QCOMPARE(camera.openDevice(), 0);
    QVERIFY(lib->calls.contains(QStringLiteral("Open ") + QString(63, 'i')));
    camera.closeDevice();
    QCOMPARE(applicationSettings().childGroups(), QStringList({QString(64, 'N')}));
  }

  void theResolutionListHoldsAtMostSixteen() {
    // The model claims 40 sizes, but its record has room for 16. The list has to stop there, and
    // its last entry is 100 + 15 = 115 wide.
    lib->model.preview = 40;
    for (uint32_t i = 0; i < 16; ++i) lib->model.res[i] = {100 + i, 50};
    VxUCamera camera(lib->device());
    camera.initResList();
    QCOMPARE(camera.resList.size(), 16);
    QCOMPARE(camera.resList.last(), QSize(115, 50));
    // A stored index beyond the record has no size to fall back to.
    cfgWrite("QH01", "PreviewResolution", 30);
    QCOMPARE(camera.openDevice(), 0);
    QCOMPARE(camera.currentParams[eParamPreviewRes].val, 30LL);
    QCOMPARE(camera.frameHeader.biWidth, 0);
    QVERIFY(camera.frameBuffer != nullptr);  // the largest resolution fits
    camera.closeDevice();
  }

  // --- Events -----------------------------------------------------------------------------

  // The callbacks come from a library thread; their work runs on the GUI thread.
  void callbacksReachTheGuiThread() {
    ObservedCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    EventLog log(camera);
    // A real second thread plays the library. It is joined before any check, so what follows does
    // not depend on timing.
    std::thread library([&] {
      VxUCamera::vexoCamCallback(2, lib->eventContext);
      VxUCamera::whiteBalanceCallback(4800, 1200, &camera);
    });
    library.join();
    // Both callbacks have returned, yet nothing has been handled: they only queue their work. The
    // values change once QTRY_COMPARE lets the event loop run.
    QVERIFY(camera.eventThreads.isEmpty());
    QCOMPARE(camera.currentParams[eParamWbTemp].val, 6503LL);
    QTRY_COMPARE(log.events.size(), 4);
    QCOMPARE(camera.eventThreads, QList<QThread*>({QThread::currentThread()}));
    // Each pair reports tint (14) before temperature (15). The first comes from the event, which
    // reads the device; the second carries the numbers given to the white-balance callback, and
    // only that one changes the stored values.
    QCOMPARE(log.events, (Events{{14, 1000}, {15, 6503}, {14, 1200}, {15, 4800}}));
    QCOMPARE(camera.currentParams[eParamWbTemp].val, 4800LL);
    QCOMPARE(camera.currentParams[eParamWbTint].val, 1200LL);
    camera.closeDevice();
  }

  void temperatureAndTintEvents_data() {
    QTest::addColumn<HRESULT>("result");
    QTest::addColumn<Events>("events");
    QTest::newRow("read") << 0 << Events{{14, 800}, {15, 3000}};
    // When the device cannot be asked, the event still reports, using the camera's current tint of
    // 1000 and temperature of 6503.
    QTest::newRow("the query fails") << kFailure << Events{{14, 1000}, {15, 6503}};
  }
  void temperatureAndTintEvents() {
    QFETCH(HRESULT, result);
    QFETCH(Events, events);
    VxUCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    lib->values[QStringLiteral("Temp")] = 3000;
    lib->values[QStringLiteral("Tint")] = 800;
    if (result) lib->results[QStringLiteral("get_TempTint")] = result;
    EventLog log(camera);
    camera.onEventCome(2, 0);
    QCOMPARE(log.events, events);
    QCOMPARE(camera.currentParams[eParamWbTemp].val, 6503LL);  // not changed here
    camera.closeDevice();
  }

  void exposureEvents_data() {
    QTest::addColumn<int>("autoExposure");
    QTest::addColumn<int>("captureMode");
    QTest::addColumn<HRESULT>("gainResult");
    QTest::addColumn<Events>("events");
    // The event counts only with automatic exposure in video mode, where the camera itself changes
    // gain (9) and time (10). The two are read independently, so a missing gain does not hold back
    // the time.
    QTest::newRow("automatic, video") << 1 << 0 << 0 << Events{{9, 250}, {10, 33000}};
    QTest::newRow("manual") << 0 << 0 << 0 << Events{};
    QTest::newRow("trigger mode") << 1 << 1 << 0 << Events{};
    QTest::newRow("no gain read") << 1 << 0 << kNotImplemented << Events{{10, 33000}};
  }
  void exposureEvents() {
    QFETCH(int, autoExposure);
    QFETCH(int, captureMode);
    QFETCH(HRESULT, gainResult);
    QFETCH(Events, events);
    VxUCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    // Set after openDevice(), which fills the current parameters and would replace a value given
    // earlier.
    camera.currentParams[eParamAutoExpo].val = autoExposure;
    camera.captureMode = captureMode;
    lib->values[QStringLiteral("ExpoAGain")] = 250;
    lib->values[QStringLiteral("ExpoTime")] = 33000;
    if (gainResult) lib->results[QStringLiteral("get_ExpoAGain")] = gainResult;
    EventLog log(camera);
    camera.onEventCome(1, 0);
    QCOMPARE(log.events, events);
    // The reported time is also stored as the current one. In the rows without events it stays at
    // the 10000 read on opening.
    QCOMPARE(camera.currentParams[eParamExpoTime].val, events.isEmpty() ? 10000LL : 33000LL);
    camera.closeDevice();
  }

  // Event 0x80 ends in the dock, which closes and deletes the camera inside
  // the emit: the camera must touch nothing afterwards (ASan).
  void anErrorEventLetsTheDockDeleteTheCamera() {
    auto* camera = new VxUCamera(lib->device());
    QCOMPARE(camera->openDevice(), 0);
    QList<QPair<int, int>> events;
    QObject dock;
    // The dock object lives in the same thread, so the lambda runs inside the emit and the camera
    // is gone when the signal returns. The single recorded event also shows that closing sends no
    // second one.
    connect(camera, &VxCamera::sendEvent, &dock, [&](eEvent event, int value) {
      events.append({event, value});
      if (event == eEvtError) {
        camera->closeDevice();
        delete camera;
      }
    });
    QPointer<VxUCamera> watch(camera);
    camera->onEventCome(0x80, 0);
    // The QPointer turns null when its object is destroyed, which proves that the deletion
    // happened during the call.
    QVERIFY(watch.isNull());
    QCOMPARE(events, (Events{{0, 3}}));
  }

  void otherEventsAndAClosedCameraAreIgnored() {
    VxUCamera camera(lib->device());
    EventLog log(camera);
    // A frame event can still be waiting when the camera is closed. Without a handle it must not
    // reach the library.
    camera.onEventCome(4, 0);  // no handle
    QVERIFY(lib->calls.isEmpty());
    QCOMPARE(camera.openDevice(), 0);
    lib->calls.clear();
    for (uint event : {0u, 3u, 0x81u, 0x82u, 0xFFFFu}) camera.onEventCome(event, 0);
    QVERIFY(lib->calls.isEmpty());
    QVERIFY(log.events.isEmpty());
    camera.closeDevice();
  }

  void framesAreCounted_data() {
    QTest::addColumn<QList<uint>>("rate");
    QTest::addColumn<HRESULT>("rateResult");
    QTest::addColumn<float>("frameRate");
    QTest::addColumn<uint>("total");
    // The library gives frames, milliseconds and a total: 4 frames in 400 ms are 4 x 1000 / 400 =
    // 10 per second. An interval of 0 must give 0 and not a division by zero. A failed query
    // leaves the earlier rate of 25 and a total of 0.
    QTest::newRow("4 frames in 400 ms") << QList<uint>{4, 400, 77} << 0 << 10.0f << 77u;
    QTest::newRow("a zero interval") << QList<uint>{4, 0, 77} << 0 << 0.0f << 77u;
    QTest::newRow("no figures: the last ones stay")
        << QList<uint>{4, 400, 77} << kFailure << 25.0f << 0u;
  }
  void framesAreCounted() {
    QFETCH(QList<uint>, rate);
    QFETCH(HRESULT, rateResult);
    QFETCH(float, frameRate);
    QFETCH(uint, total);
    lib->values[QStringLiteral("eSize")] = 2;
    VxUCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    // Before any frame has been measured the text leaves out the rate and shows only the count.
    QCOMPARE(camera.fpsInfo(), QStringLiteral("Frames: 0"));
    lib->rate[0] = rate[0];
    lib->rate[1] = rate[1];
    lib->rate[2] = rate[2];
    if (rateResult) lib->results[QStringLiteral("get_FrameRate")] = rateResult;
    lib->frames << FakeCameraLibrary::Frame{2016, 1342, {200, 16, 30}};
    lib->calls.clear();
    camera.onEventCome(4, 0);
    QCOMPARE(lib->calls, QStringList({"PullImage 24", "get_FrameRate"}));
    QCOMPARE(camera.frameRate, frameRate);
    QCOMPARE(camera.frameTotal, total);
    QCOMPARE(camera.pulledFrames, 1);
    QVERIFY(camera.averageFrameRate >= 0.0f);
    // This is the last pixel of the last row: row 1341 of 6048 bytes each, then pixel 2015 of 3
    // bytes. It is right only if the whole frame was written with the expected row length.
    const uint8_t* last = camera.frameBuffer + 1341 * 6048 + 2015 * 3;
    QCOMPARE(int(last[0]), 200);
    QCOMPARE(int(last[2]), 30);
    // No frame ready: the event is dropped.
    lib->calls.clear();
    // The script holds one frame, so this pull finds none. The rate must not be asked for and the
    // count must not move.
    camera.onEventCome(4, 0);
    QCOMPARE(lib->calls, QStringList({"PullImage 24"}));
    QCOMPARE(camera.pulledFrames, 1);
    camera.closeDevice();
  }

  // A frame of another size than the header is not used (the buffer holds
  // the largest, so a larger one does not overflow it either).
  void aFrameOfAnotherSizeIsDropped() {
    lib->model.res[0] = {64, 48};
    lib->model.res[1] = {48, 36};
    lib->model.res[2] = {32, 24};
    // Index 2 makes the header 32 x 24, while the buffer is made for 64 x 48. The first frame is
    // larger than the header, and the second is short by a single row.
    lib->values[QStringLiteral("eSize")] = 2;
    VxUCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    QSignalSpy triggered(&camera, &VxCamera::multiTriggerd);
    // In this mode an accepted frame would be sent out as an image, so the silent signal below
    // shows that the frames were dropped early enough.
    camera.captureMode = 1;
    camera.triggerKind = eTriggerSequence;
    lib->frames << FakeCameraLibrary::Frame{64, 48, {1, 2, 3}}
                << FakeCameraLibrary::Frame{32, 23, {1, 2, 3}};
    lib->calls.clear();
    camera.onEventCome(4, 0);
    camera.onEventCome(4, 0);
    QCOMPARE(lib->calls, QStringList({"PullImage 24", "PullImage 24"}));
    QCOMPARE(camera.pulledFrames, 0);
    QCOMPARE(triggered.count(), 0);
    camera.closeDevice();
  }

  void framesOfATriggerSequence_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<long long>("source");
    QTest::addColumn<int>("triggered");
    QTest::addColumn<int>("done");
    // Five frames arrive for a sequence of three. Each is passed on as an image, but the end
    // (event 31) is reported once, and only for the software source. A loop reports no end, while
    // single and stop report one for every frame.
    QTest::newRow("sequence of 3, software source") << 2 << 0LL << 5 << 1;
    QTest::newRow("sequence of 3, external source") << 2 << 1LL << 5 << 0;
    QTest::newRow("loop") << 3 << 0LL << 0 << 0;
    QTest::newRow("single") << 1 << 0LL << 0 << 5;
    QTest::newRow("stop") << 0 << 0LL << 0 << 5;
  }
  void framesOfATriggerSequence() {
    QFETCH(int, kind);
    QFETCH(long long, source);
    QFETCH(int, triggered);
    QFETCH(int, done);
    lib->model.res[0] = {64, 48};
    lib->rate[0] = 10;
    lib->rate[1] = 1000;
    lib->rate[2] = 5;
    VxUCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    QSignalSpy images(&camera, &VxCamera::multiTriggerd);
    EventLog log(camera);
    camera.captureMode = 1;
    camera.triggerKind = kind;
    camera.currentParams[eParamTriggerSource].val = source;
    camera.currentParams[eParamTriggerNumber].val = 3;
    // The interval of 100 seconds never runs out during the test. The timer is there only to see
    // whether the camera stops it.
    camera.triggerTimer = camera.startTimer(100000);
    for (int i = 0; i < 5; ++i) {
      lib->frames << FakeCameraLibrary::Frame{64, 48, {uint8_t(i), 20, 30}};
      camera.onEventCome(4, 0);
    }
    QCOMPARE(images.count(), triggered);
    if (triggered) {
      const QImage first = images[0][0].value<QImage>();
      QCOMPARE(first.size(), QSize(64, 48));
      // The frame's bytes 0, 20, 30 have to come out as red, green and blue. The last pixel also
      // checks the row length.
      QCOMPARE(first.pixel(63, 47), qRgb(0, 20, 30));
    }
    QCOMPARE(log.events.count(QPair<int, int>(31, 0)), done);
    // Only a finished software sequence stops the timer; the other rows leave it running for
    // stopTimer() below.
    QCOMPARE(camera.triggerTimer == 0, kind == 2 && source == 0);
    // The software sequence's progress shows in the frame-rate text.
    if (kind == 2 && source == 0)
      QCOMPARE(camera.fpsInfo(), QStringLiteral("Frame rate: 5 / 3, 10.0, Frames: 5"));
    else
      QCOMPARE(camera.fpsInfo(), QStringLiteral("Frame rate: 10.0, Frames: 5"));
    camera.stopTimer();
    camera.closeDevice();
  }

  void stillImages_data() {
    QTest::addColumn<long long>("snapIndex");
    QTest::addColumn<HRESULT>("sizeResult");
    QTest::addColumn<QStringList>("calls");
    // A still image takes two calls: the first passes no buffer and only asks for the size, the
    // second fetches the pixels. If the first fails there is no size to allocate, and the second
    // must not happen.
    QTest::newRow("another index")
        << 1LL << 0 << QStringList{"PullStillImage null 24", "PullStillImage buffer 24"};
    QTest::newRow("the size query fails")
        << 1LL << kFailure << QStringList{"PullStillImage null 24"};
  }
  void stillImages() {
    QFETCH(long long, snapIndex);
    QFETCH(HRESULT, sizeResult);
    QFETCH(QStringList, calls);
    VxUCamera camera(lib->device());
    QCOMPARE(camera.openDevice(), 0);
    camera.currentParams[eParamSnapRes].val = snapIndex;
    // 302 x 201 is none of the model's sizes, so the right size can come only from the library's
    // answer.
    lib->still = FakeCameraLibrary::Frame{302, 201, {9, 9, 9}};
    if (sizeResult) lib->results[QStringLiteral("PullStillImage")] = sizeResult;
    lib->calls.clear();
    camera.onEventCome(5, 0);
    QCOMPARE(lib->calls, calls);
    camera.closeDevice();
  }

  void theTemperature_data() {
    QTest::addColumn<int>("tenths");
    QTest::addColumn<HRESULT>("result");
    QTest::addColumn<float>("degrees");
    // The library gives tenths of a degree, so -123 is -12.3. The value -999 means "no reading",
    // both for a closed camera and for one without a thermometer.
    QTest::newRow("-123") << -123 << 0 << -12.3f;
    QTest::newRow("415") << 415 << 0 << 41.5f;
    QTest::newRow("no thermometer") << 0 << kNotImplemented << -999.0f;
  }
  void theTemperature() {
    QFETCH(int, tenths);
    QFETCH(HRESULT, result);
    QFETCH(float, degrees);
    VxUCamera camera(lib->device());
    QCOMPARE(camera.getTemp(), -999.0f);  // no handle
    QCOMPARE(camera.openDevice(), 0);
    lib->values[QStringLiteral("Temperature")] = tenths;
    if (result) lib->results[QStringLiteral("get_Temperature")] = result;
    QCOMPARE(camera.getTemp(), degrees);
    camera.closeDevice();
  }

 private:
  MapLoader texts;
  // Made anew for each row and released in cleanup(), after the test's cameras are gone. They use
  // its handle and calls up to their destructor, so it has to outlive them.
  std::unique_ptr<FakeCameraLibrary> lib;
};

NELVA_TEST_MAIN(VxUCameraTest)
#include "test_vxucamera.moc"
