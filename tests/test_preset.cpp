// Presets of the pipeline controller and the camera instance's preset
// interface on cameras built in the test: the capture record, the list
// operations and where they store the list, a stored list that fails its
// checks, lists the configuration cannot hold, the limits and the order of
// an applied preset, the defaults preset, and the settings keys the apply
// writes.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "api/implcfg.h"
#include "camera_test_support.h"
#include "pipeline/pl_engine_settings.h"
#include "pipeline/preset_blob.h"
#include "preset_test_support.h"
#include "temp_dir.h"

namespace zecam::test {
namespace {

namespace pf = preset_field;

// Flags for a model with a fan, a settable TEC target and a TEC switch, the three controls whose
// record fields the capture and apply tests push out of range.
constexpr uint64_t kThermal = kModelFan | kModelTecTarget | kModelTecOnOff;

// --- Capture --------------------------------------------------------------------------------

TEST(PresetCapture, DeviceFieldsAreLimitedAsStored) {
  TestModel model(kFormat0 | kThermal, 64, 48);  // no black level (bit 22)
  Rig rig(model.desc);
  // Builds the engine. The fields below are then written straight into the controller, past its
  // setters, so it is the capture itself that has to limit them.
  rig.pl.PlbNew(nullptr);
  rig.pl.fanSpeed = 9;  // the model's maximum is 2
  rig.pl.blackLevel = 7;
  const struct {
    int32_t target;
    int32_t stored;
  } targets[] = {{-500, -300}, {450, 400}, {-123, -123}};
  // The stored target stays within -300 to 400: -500 becomes -300, 450 becomes 400 and -123 passes
  // unchanged. The rig is shared by the three rounds, so the fan and black level set above hold
  // for each of them.
  for (const auto& t : targets) {
    rig.pl.tecTarget = t.target;
    PresetRecord r;
    rig.pl.PlbCapturePreset(&r);
    EXPECT_EQ(PresetGet<int32_t>(r, pf::kTecTarget), t.stored) << t.target;
    EXPECT_EQ(r[pf::kFan], 2);
    // The controller holds 7, but a model without the black level flag records 0.
    EXPECT_EQ(PresetGet<uint16_t>(r, pf::kBlackLevel), 0);
    // The capture leaves the name empty. Naming the record is a separate step, which add_Preset
    // takes care of.
    EXPECT_EQ(r[pf::kName], 0);
  }
}

TEST(PresetCapture, TheEnginePartIsThePresetStateWithTheFormat) {
  TestModel model(kFormat0 | kModelBlackLevel, 64, 48);
  Rig rig(model.desc);
  rig.pl.PlbNew(nullptr);
  PL_SetContrastGamma(rig.pl.engine8.get(), 33, 140);
  rig.pl.blackLevel = 21;
  // The fake camera answers the global reset query with success and mode 3, which the record keeps
  // as 1.
  rig.cam.global_reset_read = S_OK;
  rig.cam.global_reset_mode = 3;
  PresetRecord r;
  rig.pl.PlbCapturePreset(&r);
  PlSettings state{};
  PL_GetPresetState(rig.pl.engine8.get(), &state);
  // The format in the record comes from the controller and not from the engine's own state, so it
  // is merged in here before the comparison. The old format bits are cleared first, then
  // pixelFormat goes in from bit 16 up; format 2, for instance, gives 0x20000.
  state.procFlags = (state.procFlags & ~kPresetFormatMask) | uint32_t{rig.pl.pixelFormat} << 16;
  const PlSettings engine = PresetEngine(r);
  // Compares the raw bytes of the whole structure, any padding included, so a field added to
  // PlSettings is covered without a change here.
  EXPECT_EQ(std::memcmp(&engine, &state, sizeof state), 0);
  EXPECT_EQ(engine.contrast, 33);
  EXPECT_EQ(r[pf::kLightFrequency], state.lightFrequency);
  EXPECT_EQ(PresetGet<uint16_t>(r, pf::kBlackLevel), 21);
  EXPECT_EQ(r[pf::kGlobalResetMode], 1);
  EXPECT_EQ(PresetGet<uint32_t>(r, pf::kAeTimeLimit), 350000u);
}

// PlbNew is not called, so the controller has no engine to ask. The capture must still succeed and
// fill in what the controller knows by itself.
TEST(PresetCapture, WithoutAnEngineOnlyTheTailAndTheFormat) {
  TestModel model(kFormat0 | Bit(13), 64, 48);
  Rig rig(model.desc);
  rig.pl.pixelFormat = 2;
  rig.pl.speed = 1;
  PresetRecord r;
  rig.pl.PlbCapturePreset(&r);
  // Walks the engine part up to the speed field and expects zeros, except in the four bytes of
  // procFlags. Those still carry the pixel format, checked below as 2 << 16.
  for (size_t i = pf::kEngine; i < pf::kSpeed; ++i) {
    if (i >= pf::kProcFlags && i < pf::kProcFlags + 4) continue;
    ASSERT_EQ(r[i], 0) << i;
  }
  EXPECT_EQ(PresetGet<uint32_t>(r, pf::kProcFlags), 2u << 16);
  EXPECT_EQ(r[pf::kSpeed], 1);
  // Nothing set the binning here, yet the record holds 1, the value that the apply also puts in
  // place of 0.
  EXPECT_EQ(r[pf::kBinning], 1);
}

// --- The interface's operations ---------------------------------------------------------------

class PresetCamera : public ::testing::Test {
 protected:
  // A camera whose settings live in <folder>/cam.ini, with `fill` put into
  // the configuration before the camera reads it.
  void Open(const char* extra = "", const std::function<void(Implcfg&)>& fill = nullptr) {
    // The extra parameters go in front of the ini path, so a non-empty value has to end with its
    // own semicolon, as in "wb=rgb;".
    const std::string params = std::string(extra) + "ini=" + (dir_ / "cam.ini").string();
    Implcfg* cfg = NewConfig(params.c_str());
    if (fill) fill(*cfg);
    cam_ = MakeCamera<FakeCamera>(model_.desc, cfg);
    // A failed ASSERT returns from this helper alone, not from the test that called it; the caller
    // would go on with whatever camera was made.
    ASSERT_TRUE(cam_->pl->HasEngine());
  }
  // Reads a key from the camera's configuration. The "<absent>" text keeps a missing key apart
  // from one stored with an empty value.
  std::string Stored(const char* key) {
    return cam_->configuration->FindText(key).value_or("<absent>");
  }
  // Calls go through the preset interface type, as a client's would, and not through the fake
  // camera class.
  IVexocamPreset& api() { return *cam_; }

  CameraModel model_{kThermal | kModelBlackLevel | Bit(13)};
  TempDir dir_;
  // Declared last and therefore destroyed first, before the model and the folder it was opened
  // from.
  std::unique_ptr<FakeCamera> cam_;
};

TEST_F(PresetCamera, Operations) {
  Open();
  // The name field is 128 bytes with its terminator, so 127 characters is the longest name taken.
  // A longer one is refused and not cut.
  const std::string long_name(200, 'n');
  const std::string longest(127, 'l');
  PresetRecord record;
  // The steps run in order on one camera, and each count builds on the steps before it: "day"
  // makes 1, its duplicate is refused with -3 and leaves 1, "Day" differs in case and makes 2, and
  // the 127-character name makes 3. A refused name gives -2 and an index outside the list -1,
  // while null pointers give E_POINTER. Reading a record past the list is the exception, as it
  // succeeds. A new step must be placed with the counts after it in mind.
  const struct {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT result;
    int count;
  } steps[] = {
      {"empty name", [&] { return api().add_Preset("", nullptr); }, -2, 0},
      {"null name", [&] { return api().add_Preset(nullptr, nullptr); }, -2, 0},
      {"200 characters", [&] { return api().add_Preset(long_name.c_str(), nullptr); }, -2, 0},
      {"add", [&] { return api().add_Preset("day", nullptr); }, 0, 1},
      {"duplicate", [&] { return api().add_Preset("day", nullptr); }, -3, 1},
      {"other case", [&] { return api().add_Preset("Day", nullptr); }, 0, 2},
      {"127 characters", [&] { return api().add_Preset(longest.c_str(), nullptr); }, 0, 3},
      {"update past the list", [&] { return api().update_Preset(3, nullptr); }, -1, 3},
      {"update", [&] { return api().update_Preset(1, nullptr); }, 0, 3},
      {"record past the list", [&] { return api().get_Preset(5, &record); }, S_OK, 3},
      {"null record", [&] { return api().get_Preset(0, nullptr); }, E_POINTER, 3},
      {"null name buffer", [&] { return api().get_PresetName(nullptr); }, E_POINTER, 3},
      {"null records with a count", [&] { return api().put_Presets(nullptr, 2); }, E_POINTER, 3},
      {"apply past the list", [&] { return api().apply_Preset(3); }, -1, 3},
      {"apply below the defaults", [&] { return api().apply_Preset(-2); }, -1, 3},
  };
  for (const auto& s : steps) {
    // Leaves a known non-zero pattern in the record before each step. The last round's pattern is
    // still there when the loop ends, which the check below relies on.
    record.fill(0xAB);
    EXPECT_EQ(s.call(), s.result) << s.what;
    EXPECT_EQ(api().get_PresetCount(), s.count) << s.what;
  }
  // Index 5 is past the three presets. The call succeeds and has to overwrite the 0xAB bytes with
  // zeros, so a caller gets an empty record and not its own old data.
  ASSERT_EQ(api().get_Preset(5, &record), S_OK);
  EXPECT_EQ(record, PresetRecord{});
  // Presets keep the order in which they were added, so index 1 is "Day". It was updated with a
  // null record above, which refreshes the values and must not lose the name.
  ASSERT_EQ(api().get_Preset(1, &record), S_OK);
  EXPECT_STREQ(PresetNameOf(record), "Day");
  ASSERT_EQ(api().get_Preset(2, &record), S_OK);
  EXPECT_EQ(PresetNameOf(record), longest);
  char name[64];
  ASSERT_EQ(api().get_PresetName(name), S_OK);
  EXPECT_STREQ(name, "QT42 Camera");

  // The list as stored reads back as it is held.
  const PresetBlobRead stored = ReadPresetBlob(Stored("pgt"), "QT42 Camera");
  EXPECT_EQ(stored.refusal, "");
  EXPECT_EQ(stored.records, cam_->pl->presets);

  // A null pointer is accepted here because the count is 0, and this clears the list. The key
  // stays in the configuration with the bare mark "x", which reads back as an empty list.
  ASSERT_EQ(api().put_Presets(nullptr, 0), 0);
  EXPECT_EQ(api().get_PresetCount(), 0);
  EXPECT_EQ(Stored("pgt"), "x");
}

TEST_F(PresetCamera, ReplacedListsKeepDuplicatesAndLoseDamage) {
  Open();
  // The second record has the same name as the first. add_Preset would refuse that with -3, but a
  // list put as a whole keeps both.
  PresetRecord damaged = PatternRecord("twin");
  PresetPut(damaged, pf::kVignetAmount, std::numeric_limits<double>::infinity());
  // Fills the name field from just after the four letters of "twin" to its end, which removes the
  // terminator. The list has to restore it in the last byte, or reading the name would run on into
  // the fields behind it.
  std::memset(damaged.data() + 4, 'x', kPresetNameBytes - 4);
  const PresetRecord records[] = {PatternRecord("twin"), damaged};
  ASSERT_EQ(api().put_Presets(records, 2), 0);
  ASSERT_EQ(api().get_PresetCount(), 2);
  PresetRecord r;
  api().get_Preset(1, &r);
  EXPECT_EQ(r[kPresetNameBytes - 1], 0);
  EXPECT_EQ(PresetGet<double>(r, pf::kVignetAmount), 0.0);
  // The damaged record applies like any other.
  EXPECT_EQ(api().apply_Preset(1), S_OK);
}

TEST_F(PresetCamera, TheSetNameCarriesTheWhiteBalanceMode) {
  // In RGB white balance mode both the key and the set name inside the blob get the suffix
  // "@WBRGB". The two modes therefore keep separate lists, and the plain key stays absent.
  Open("wb=rgb;");
  ASSERT_EQ(api().add_Preset("a", nullptr), 0);
  EXPECT_EQ(Stored("pgt"), "<absent>");
  // The reader compares the name in the blob with the one it is given, so the suffix has to be
  // passed here as well.
  EXPECT_EQ(ReadPresetBlob(Stored("pgt@WBRGB"), "QT42 Camera@WBRGB").records.size(), 1u);
}

// A stored list that fails its checks opens empty, stays in the tree, and
// is kept aside by the first change that replaces it.
TEST_F(PresetCamera, ARefusedListIsKeptBeforeItIsReplaced) {
  for (const char* mode : {"", "wb=rgb;"}) {
    SCOPED_TRACE(mode);
    const bool rgb = *mode != '\0';
    const std::string key = rgb ? "pgt@WBRGB" : "pgt";
    const std::string set = rgb ? "QT42 Camera@WBRGB" : "QT42 Camera";
    const PresetRecord a = PatternRecord("a");
    // Key, set name and record are all as they should be, and the wrong checksum is the one reason
    // for the refusal.
    const std::string damaged =
        HexOf(BlobOf(kPresetBlobId, set.c_str(), 64, {{a.begin(), a.end()}}, /*bad_crc=*/true));
    // The damaged text is put in before the camera reads its configuration, as if an earlier
    // session had left it there.
    Open(mode, [&](Implcfg& cfg) { cfg.PutTextsWithinSource({{key, damaged}}); });
    EXPECT_EQ(api().get_PresetCount(), 0);
    EXPECT_EQ(Stored(key.c_str()), damaged);
    // The first change moves the damaged text to the "_broken" key and writes a new list with one
    // preset under the usual key.
    ASSERT_EQ(api().add_Preset("b", nullptr), 0);
    EXPECT_EQ(Stored((key + "_broken").c_str()), damaged);
    EXPECT_EQ(ReadPresetBlob(Stored(key.c_str()), set.c_str()).records.size(), 1u);
    // By now the stored list is a valid one, so replacing it again must not overwrite the copy
    // kept aside.
    ASSERT_EQ(api().put_Presets(nullptr, 0), 0);
    EXPECT_EQ(Stored((key + "_broken").c_str()), damaged);
    // Both rounds use the same folder and cam.ini, so the first camera is closed before the second
    // one opens.
    cam_.reset();
  }
}

// A list the configuration's source could not hold is refused whole:
// every later write-back would fail and lose all the other settings.
TEST_F(PresetCamera, AListTheSourceCannotHoldChangesNothing) {
  Open();
  ASSERT_EQ(api().add_Preset("kept", nullptr), 0);
  const std::string before = Stored("pgt");
  // 1600 records are more than a settings file the next open reads.
  std::vector<PresetRecord> many(1600, PatternRecord("many"));
  // The refusal must come before anything is replaced: both the list held in memory and the stored
  // text still show the one preset "kept".
  EXPECT_EQ(api().put_Presets(many.data(), static_cast<uint32_t>(many.size())), -1);
  EXPECT_EQ(api().get_PresetCount(), 1);
  EXPECT_EQ(Stored("pgt"), before);

  // Near the end of the EEPROM the camera block has no room for a list.
  cam_.reset();
  cam_ = MakeCamera<FakeCamera>(model_.desc, NewConfig("eeprom=65280"));
  // A single preset is already too much here. The add is undone as a whole, so the count is 0 and
  // no key is written.
  EXPECT_EQ(api().add_Preset("day", nullptr), -1);
  EXPECT_EQ(api().get_PresetCount(), 0);
  EXPECT_FALSE(cam_->configuration->FindText("pgt"));
  // Putting a list follows the same rule as adding to one, even for one record.
  EXPECT_EQ(api().put_Presets(many.data(), 1), -1);
}

// --- Apply
// ----------------------------------------------------------------------------------------

// A record with every listed field out of range, limited for a model with
// black level (10-bit scale), heater, level-range hardware and the thermal
// controls.
TEST(PresetApply, ValuesAreLimitedToTheModel) {
  TestModel model(
      kFormat0 | kThermal | kModelBlackLevel | kModelRaw10 | kModelHeat | kModelLevelRangeHw, 64,
      48);
  // Each case spoils one field and names the value the apply must use. Most fields go to the
  // nearest limit, such as hue -500 to -180. Others fall back to a default: an AE threshold of 16
  // becomes 5, and a limit or bandwidth of 0 counts as unset and becomes 350000, 500 or 100. In
  // the binning, bit 0x80 marks averaging and is kept while the factor below it is held within 1
  // to 8: 0x8C has factor 12 and becomes 0x88, and 0x80 has factor 0 and becomes 0x81.
  const struct {
    const char* what;
    std::function<void(PresetRecord&)> set;
    std::function<bool(const PresetRecord&)> limited;
  } cases[] = {
      {"aeTarget", [](auto& r) { r[pf::kEngine + offsetof(PlSettings, aeTarget)] = 5; },
       [](auto& r) { return PresetEngine(r).aeTarget == 16; }},
      {"wbTemp",
       [](auto& r) { PresetPut<uint32_t>(r, pf::kEngine + offsetof(PlSettings, wbTemp), 100); },
       [](auto& r) { return PresetEngine(r).wbTemp == 2000; }},
      {"wbTint",
       [](auto& r) { PresetPut<uint32_t>(r, pf::kEngine + offsetof(PlSettings, wbTint), 9000); },
       [](auto& r) { return PresetEngine(r).wbTint == 2500; }},
      {"hue", [](auto& r) { PresetPut<int32_t>(r, pf::kEngine + offsetof(PlSettings, hue), -500); },
       [](auto& r) { return PresetEngine(r).hue == -180; }},
      {"saturation",
       [](auto& r) { PresetPut<int32_t>(r, pf::kEngine + offsetof(PlSettings, saturation), 300); },
       [](auto& r) { return PresetEngine(r).saturation == 255; }},
      {"brightness",
       [](auto& r) { PresetPut<int32_t>(r, pf::kEngine + offsetof(PlSettings, brightness), 90); },
       [](auto& r) { return PresetEngine(r).brightness == 64; }},
      {"contrast",
       [](auto& r) { PresetPut<int32_t>(r, pf::kEngine + offsetof(PlSettings, contrast), -200); },
       [](auto& r) { return PresetEngine(r).contrast == -100; }},
      {"gamma",
       [](auto& r) { PresetPut<int32_t>(r, pf::kEngine + offsetof(PlSettings, gamma), 5); },
       [](auto& r) { return PresetEngine(r).gamma == 20; }},
      {"light frequency",
       [](auto& r) { r[pf::kEngine + offsetof(PlSettings, lightFrequency)] = 9; },
       [](auto& r) { return PresetEngine(r).lightFrequency == 2; }},
      {"aePolicy", [](auto& r) { r[pf::kAePolicy] = 4; },
       [](auto& r) { return PresetEngine(r).aePolicy == 1; }},
      {"aeThreshold", [](auto& r) { PresetPut<uint32_t>(r, pf::kAeThreshold, 16); },
       [](auto& r) { return PresetEngine(r).aeThreshold == 5; }},
      {"fan", [](auto& r) { r[pf::kFan] = 9; }, [](auto& r) { return r[pf::kFan] == 2; }},
      {"fan 0 with the TEC on",
       [](auto& r) {
         // With the TEC on, a stopped fan is not accepted and runs at 2, this model's maximum. A
         // stored speed of 1 is kept with the TEC on, as the test of the setter order relies on.
         r[pf::kFan] = 0;
         r[pf::kTec] = 1;
       },
       [](auto& r) { return r[pf::kFan] == 2; }},
      {"TEC target", [](auto& r) { PresetPut<int32_t>(r, pf::kTecTarget, 401); },
       [](auto& r) { return PresetGet<int32_t>(r, pf::kTecTarget) == 400; }},
      {"time limit 0", [](auto& r) { PresetPut<uint32_t>(r, pf::kAeTimeLimit, 0); },
       [](auto& r) { return PresetGet<uint32_t>(r, pf::kAeTimeLimit) == 350000; }},
      {"gain limit 0", [](auto& r) { PresetPut<uint32_t>(r, pf::kAeGainLimit, 0); },
       [](auto& r) { return PresetGet<uint32_t>(r, pf::kAeGainLimit) == 500; }},
      {"black level", [](auto& r) { PresetPut<uint16_t>(r, pf::kBlackLevel, 5000); },
       [](auto& r) { return PresetGet<uint16_t>(r, pf::kBlackLevel) == 124; }},
      {"averaging binning", [](auto& r) { r[pf::kBinning] = 0x8C; },
       [](auto& r) { return r[pf::kBinning] == 0x88; }},
      {"averaging binning 0", [](auto& r) { r[pf::kBinning] = 0x80; },
       [](auto& r) { return r[pf::kBinning] == 0x81; }},
      {"binning 0", [](auto& r) { r[pf::kBinning] = 0; },
       [](auto& r) { return r[pf::kBinning] == 1; }},
      {"binning 12", [](auto& r) { r[pf::kBinning] = 12; },
       [](auto& r) { return r[pf::kBinning] == 8; }},
      {"bandwidth 0", [](auto& r) { r[pf::kBandwidth] = 0; },
       [](auto& r) { return r[pf::kBandwidth] == 100; }},
      {"bandwidth 101", [](auto& r) { r[pf::kBandwidth] = 101; },
       [](auto& r) { return r[pf::kBandwidth] == 100; }},
      {"heater", [](auto& r) { r[pf::kHeat] = 9; }, [](auto& r) { return r[pf::kHeat] == 4; }},
      {"level-range mode", [](auto& r) { r[pf::kLevelRangeMode] = 5; },
       [](auto& r) { return r[pf::kLevelRangeMode] == 2; }},
      {"speed", [](auto& r) { r[pf::kSpeed] = 200; }, [](auto& r) { return r[pf::kSpeed] == 3; }},
  };
  for (const auto& c : cases) {
    // A new controller for every case, so no list or setting carries over from the one before.
    Rig rig(model.desc);
    rig.pl.PlbNew(nullptr);
    PresetRecord r = PatternRecord("limits");
    // In range, apart from the field under test.
    PlSettings s{};
    // The pattern bytes mean nothing as engine settings, so the engine part is replaced by the
    // defaults.
    PL_DefaultSettings(*rig.pl.engine8, &s);
    PresetPutEngine(r, s);
    r[pf::kFan] = 1;
    r[pf::kBinning] = 1;
    r[pf::kBandwidth] = 50;
    // Has to come after the lines above. Many cases write into the engine part, which
    // PresetPutEngine would otherwise overwrite.
    c.set(r);
    ASSERT_EQ(rig.pl.PlbReplacePresets(&r, 1), 0);
    PresetRecord limited;
    // 0xFF is not a format the model has, so a call that leaves the output unwritten is noticed.
    uint8_t format = 0xFF;
    ASSERT_EQ(rig.pl.PlbPresetToApply(0, &limited, &format), 0) << c.what;
    EXPECT_TRUE(c.limited(limited)) << c.what;
    EXPECT_EQ(format, 0) << c.what;
  }
}

TEST(PresetApply, AFormatTheModelLacksBecomesItsFirst) {
  TestModel model(kFormat0 | Bit(30), 64, 48);  // formats 0 and 8
  Rig rig(model.desc);
  rig.pl.PlbNew(nullptr);
  for (const uint32_t stored : {2u, 12u, 15u, 8u}) {
    PresetRecord r = PatternRecord("format");
    // Replaces all of procFlags, leaving just the format from bit 16 up; 8 becomes 0x80000.
    PresetPut<uint32_t>(r, pf::kProcFlags, stored << 16);
    ASSERT_EQ(rig.pl.PlbReplacePresets(&r, 1), 0);
    PresetRecord limited;
    uint8_t format = 0xFF;
    ASSERT_EQ(rig.pl.PlbPresetToApply(0, &limited, &format), 0);
    // Formats 2, 12 and 15 are missing from this model and become 0, its first. Format 8 is
    // present and stays.
    EXPECT_EQ(format, stored == 8 ? 8 : 0) << stored;
  }
}

TEST(PresetApply, TheDefaultsBlackLevelFollowsTheModel) {
  // The default level is 1 on the 8-bit scale, raised to the model's depth: at 12 bits it is 1 <<
  // 4 = 16. It applies when the model has both USB 3 and a black level; without either of them it
  // is 0.
  const struct {
    uint64_t flags;
    uint16_t level;
  } cases[] = {
      {kFormat0 | kModelUsb3, 0},                     // no black level
      {kFormat0 | kModelUsb3 | kModelBlackLevel, 1},  // 8 bits
      {kFormat0 | kModelUsb3 | kModelBlackLevel | kModelRaw12, 16},
      {kFormat0 | kModelBlackLevel | kModelRaw12, 0},  // USB 2 only
  };
  for (const auto& c : cases) {
    TestModel model(c.flags, 64, 48);
    Rig rig(model.desc);
    rig.pl.PlbNew(nullptr);
    PresetRecord r;
    uint8_t format = 0;
    // Index -1 stands for the built-in defaults, which need no stored list.
    ASSERT_EQ(rig.pl.PlbPresetToApply(-1, &r, &format), 0);
    EXPECT_STREQ(PresetNameOf(r), "default");
    EXPECT_EQ(PresetGet<uint16_t>(r, pf::kBlackLevel), c.level) << c.flags;
    EXPECT_EQ(PresetGet<uint32_t>(r, pf::kTriggerModeTime), 5000000u);
    // The exposure time for video mode is taken from the controller's present one, while the
    // trigger mode gets a fixed value.
    EXPECT_EQ(PresetGet<uint32_t>(r, pf::kVideoModeTime), rig.pl.expoTime);
    EXPECT_EQ(r[pf::kBinning], 1);
    EXPECT_EQ(r[pf::kUsmRadius], 2);
    EXPECT_EQ(PresetEngine(r).aeThreshold, 5u);
  }
}

TEST(PresetApply, NothingWithoutAnEngineOrANamedRecord) {
  TestModel model(kFormat0, 64, 48);
  Rig rig(model.desc);
  PresetRecord r;
  uint8_t format;
  // Even the defaults need an engine, so the call fails until PlbNew has run.
  EXPECT_EQ(rig.pl.PlbPresetToApply(-1, &r, &format), -1);
  rig.pl.PlbNew(nullptr);
  const PresetRecord unnamed = PatternRecord("");
  ASSERT_EQ(rig.pl.PlbReplacePresets(&unnamed, 1), 0);
  // A record without a name counts as an empty slot and is not applied, with the same result as an
  // index past the list. The defaults still work beside it.
  EXPECT_EQ(rig.pl.PlbPresetToApply(0, &r, &format), -1);
  EXPECT_EQ(rig.pl.PlbPresetToApply(1, &r, &format), -1);
  EXPECT_EQ(rig.pl.PlbPresetToApply(-1, &r, &format), 0);
}

// The device settings go through their setters in a fixed order.
TEST(PresetApply, DeviceSettingsInTheirOrder) {
  TestModel model(kFormat0 | kThermal | kModelHeat | kModelLightSource, 64, 48);
  Rig rig(model.desc);
  // Switches on the fake camera's denoise, AE percentage and anti-shutter features, whose setters
  // are among the calls expected below.
  rig.cam.has_denoise = rig.cam.has_ae_percent = rig.cam.has_anti_shutter = true;
  rig.pl.PlbNew(nullptr);
  rig.pl.deviceReady = 1;
  PresetRecord r = PatternRecord("order");
  PlSettings s{};
  PL_DefaultSettings(*rig.pl.engine8, &s);
  s.aePercent = 30;
  s.antiShutter = 1;
  PresetPutEngine(r, s);
  r[pf::kFan] = 1;
  r[pf::kTec] = 1;
  PresetPut<int32_t>(r, pf::kTecTarget, -50);
  r[pf::kHeat] = 3;
  r[pf::kLightSource] = 2;
  // Above the limit on purpose: the setter must receive 100.
  r[pf::kDenoise] = 150;
  r[pf::kBinning] = 1;
  ASSERT_EQ(rig.pl.PlbReplacePresets(&r, 1), 0);
  PresetRecord limited;
  uint8_t format = 0;
  ASSERT_EQ(rig.pl.PlbPresetToApply(0, &limited, &format), 0);
  // Drops the calls made while the rig was set up, so the log holds those of the apply alone.
  rig.cam.calls.clear();
  // Takes the record and format that PlbPresetToApply produced. The limiting happens there, so a
  // raw record should not be passed in directly.
  rig.pl.PlbApplyPreset(limited, format);
  // The order matters as well as the values: the fan is set before the TEC is switched on, and the
  // target follows the switch.
  EXPECT_EQ(rig.cam.Only({"SetFan", "SetTEC(", "SetTECTarget", "SetHeat", "SetLightSource",
                          "SetDenoise", "SetAePercent", "SetAntiShutter"}),
            (std::vector<std::string>{"SetFan(1)", "SetTEC(1)", "SetTECTarget(-50)", "SetHeat(3)",
                                      "SetLightSource(2)", "SetDenoise(100)", "SetAePercent(30)",
                                      "SetAntiShutter(1)"}));
  EXPECT_EQ(rig.pl.tecTarget, -50);
  EXPECT_EQ(rig.pl.heat, 3);
}

TEST_F(PresetCamera, ApplyWritesTheEngineAndItsKeys) {
  Open();
  ASSERT_EQ(cam_->put_Contrast(40), S_OK);
  ASSERT_EQ(cam_->put_Gamma(150), S_OK);
  // Records the state of this moment, contrast 40 and gamma 150. The contrast is then moved to
  // -10, so reading 40 again shows that the preset was applied.
  ASSERT_EQ(api().add_Preset("forty", nullptr), 0);
  ASSERT_EQ(cam_->put_Contrast(-10), S_OK);
  ASSERT_EQ(api().apply_Preset(0), S_OK);
  int32_t contrast = 0, gamma = 0;
  cam_->get_Contrast(&contrast);
  cam_->get_Gamma(&gamma);
  EXPECT_EQ(contrast, 40);
  EXPECT_EQ(gamma, 150);
  // The fallbacks 0 and -1 differ from the expected 40 and 0, so a key that was not written fails
  // the check.
  EXPECT_EQ(cam_->configuration->GetIntOr("Contrast", 0), 40);
  EXPECT_EQ(cam_->configuration->GetIntOr("PixelFormat", -1), 0);
  // Applying does not change the list.
  EXPECT_EQ(api().get_PresetCount(), 1);
}

// The defaults also reset the camera; stopped, nothing restarts.
TEST_F(PresetCamera, TheDefaultsResetTheCamera) {
  Open();
  ASSERT_EQ(cam_->put_eSize(0), S_OK);
  ASSERT_EQ(cam_->put_Roi(16, 16, 64, 48), S_OK);
  // Written directly into the hardware state, so that the reset has something to undo.
  cam_->hw().binning = 3;
  ASSERT_EQ(cam_->put_Contrast(25), S_OK);
  ASSERT_EQ(api().apply_Preset(-1), S_OK);
  // Starts at a value that is not expected back, so a getter that writes nothing is noticed. The
  // contrast below does the same.
  uint32_t index = 9;
  cam_->get_eSize(&index);
  EXPECT_EQ(index, model_.desc.default_res);
  EXPECT_TRUE(cam_->hw().roi.IsEmpty());
  EXPECT_EQ(cam_->hw().binning, 1);
  int32_t contrast = 9;
  cam_->get_Contrast(&contrast);
  EXPECT_EQ(contrast, 0);
  EXPECT_FALSE(cam_->Streaming());
}

// --- Settings keys ------------------------------------------------------------------------------

// What the apply writes through the settings store reads back by its
// rules: RGB gains stored less 128, tone mapping and rotation by their
// values, a mode exposure time left alone without its key.
TEST(PresetSettingsKeys, StoredAndLoadedByTheirRules) {
  TempDir dir;
  const std::string params = "wb=rgb;ini=" + (dir / "cam.ini").string();
  // Declared before the rig that uses it, so it outlives the controller.
  Implcfg cfg("QT99", params.c_str());
  TestModel model(kFormat0 | kModelTrigSoft, 64, 48);
  Rig rig(model.desc, &cfg);
  rig.pl.PlbNew(nullptr);
  PlEngine8& e = *rig.pl.engine8;
  {
    // The gains are written under wbLock, which is released at the end of the block before
    // settingsLock is taken for the save.
    MutexLock lock(e.wbLock);
    e.wbGain[0] = 128;
    e.wbGain[1] = 150;
    e.wbGain[2] = 100;
  }
  {
    MutexLock lock(e.settingsLock);
    PL_SaveSettings(&e);
  }
  // Each gain is stored less 128, so 128 gives 0, 150 gives 22 and 100 gives -28. The fallback 9
  // matches none of them.
  EXPECT_EQ(cfg.GetIntOr("WBGainR", 9), 0);
  EXPECT_EQ(cfg.GetIntOr("WBGainG", 9), 22);
  EXPECT_EQ(cfg.GetIntOr("WBGainB", 9), -28);

  // Values outside the known choices, put in behind the engine's back: tone mapping 7 loads as the
  // second curve and a rotation of 45 as none.
  cfg.PutU32("ToneMapping", 7);
  cfg.PutU32("Rotate", 45);
  // Settings are read when an engine is built, so it is deleted and made again. The reference e
  // belongs to the old engine and must not be used from here on.
  rig.pl.PL_Delete();
  rig.pl.PlbNew(nullptr);
  const uint32_t flags = rig.pl.engine8->settings.procFlags;
  EXPECT_EQ(flags & kProcCurveMask, kProcCurve2);
  EXPECT_EQ(flags & kProcRotateMask, 0u);

  uint32_t time = 1234;
  // Without its key the load reports false and leaves the caller's value as it was.
  EXPECT_FALSE(rig.pl.PlbLoadModeExpoTime(true, &time));
  EXPECT_EQ(time, 1234u);
}

}  // namespace
}  // namespace zecam::test
