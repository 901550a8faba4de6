// The exported names of the built libzecam.so, loaded as the application
// loads it: exactly the 175 "Zecam_" and 21 "Dll" functions and nothing
// else, and every name the application binds from the export prefix.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>

namespace {

// The library is compared with this list in both directions, so adding or removing an export means
// changing the list, and the totals checked in TheListHas175ZecamAnd21DllNames with it. The order
// of the entries has no effect, because the set sorts them.
const std::set<std::string> kExports = {
    "Zecam_AbbOnce",
    "Zecam_AbbOnePush",
    "Zecam_AwbInit",
    "Zecam_AwbOnce",
    "Zecam_AwbOnePush",
    "Zecam_Close",
    "Zecam_DfcExport",
    "Zecam_DfcImport",
    "Zecam_DfcOnce",
    "Zecam_DfcOnePush",
    "Zecam_Enum",
    "Zecam_EnumV2",
    "Zecam_EnumWithName",
    "Zecam_FfcExport",
    "Zecam_FfcImport",
    "Zecam_FfcOnce",
    "Zecam_FfcOnePush",
    "Zecam_Flush",
    "Zecam_GetHistogram",
    "Zecam_HotPlug",
    "Zecam_IoControl",
    "Zecam_LevelRangeAuto",
    "Zecam_Open",
    "Zecam_OpenByIndex",
    "Zecam_Pause",
    "Zecam_PullImage",
    "Zecam_PullImageV2",
    "Zecam_PullImageV3",
    "Zecam_PullImageWithRowPitch",
    "Zecam_PullImageWithRowPitchV2",
    "Zecam_PullStillImage",
    "Zecam_PullStillImageV2",
    "Zecam_PullStillImageWithRowPitch",
    "Zecam_PullStillImageWithRowPitchV2",
    "Zecam_Replug",
    "Zecam_ST4PlusGuide",
    "Zecam_ST4PlusGuideState",
    "Zecam_Snap",
    "Zecam_SnapN",
    "Zecam_SnapR",
    "Zecam_StartPullModeWithCallback",
    "Zecam_StartPushMode",
    "Zecam_StartPushModeV2",
    "Zecam_StartPushModeV3",
    "Zecam_Stop",
    "Zecam_Trigger",
    "Zecam_TriggerSync",
    "Zecam_Update",
    "Zecam_Version",
    "Zecam_all_Model",
    "Zecam_calc_ClarityFactor",
    "Zecam_calc_ClarityFactorV2",
    "Zecam_deBayer",
    "Zecam_deBayerV2",
    "Zecam_feed_Pipe",
    "Zecam_get_ABBAuxRect",
    "Zecam_get_AEAuxRect",
    "Zecam_get_AWBAuxRect",
    "Zecam_get_AfParam",
    "Zecam_get_AutoExpoEnable",
    "Zecam_get_AutoExpoTarget",
    "Zecam_get_BlackBalance",
    "Zecam_get_Brightness",
    "Zecam_get_Chrome",
    "Zecam_get_Contrast",
    "Zecam_get_ExpTimeRange",
    "Zecam_get_ExpoAGain",
    "Zecam_get_ExpoAGainRange",
    "Zecam_get_ExpoTime",
    "Zecam_get_FanMaxSpeed",
    "Zecam_get_Field",
    "Zecam_get_FinalSize",
    "Zecam_get_FpgaVersion",
    "Zecam_get_FrameRate",
    "Zecam_get_FwVersion",
    "Zecam_get_Gamma",
    "Zecam_get_HFlip",
    "Zecam_get_HZ",
    "Zecam_get_Hue",
    "Zecam_get_HwVersion",
    "Zecam_get_LevelRange",
    "Zecam_get_LevelRangeV2",
    "Zecam_get_MaxAutoExpoTimeAGain",
    "Zecam_get_MaxBitDepth",
    "Zecam_get_MaxSpeed",
    "Zecam_get_MinAutoExpoTimeAGain",
    "Zecam_get_Mode",
    "Zecam_get_Model",
    "Zecam_get_MonoMode",
    "Zecam_get_Name",
    "Zecam_get_Negative",
    "Zecam_get_Option",
    "Zecam_get_PixelSize",
    "Zecam_get_ProductionDate",
    "Zecam_get_RawFormat",
    "Zecam_get_RealExpoTime",
    "Zecam_get_RealTime",
    "Zecam_get_Resolution",
    "Zecam_get_ResolutionNumber",
    "Zecam_get_ResolutionRatio",
    "Zecam_get_Revision",
    "Zecam_get_Roi",
    "Zecam_get_RoiMode",
    "Zecam_get_Saturation",
    "Zecam_get_SerialNumber",
    "Zecam_get_Size",
    "Zecam_get_Speed",
    "Zecam_get_StillResolution",
    "Zecam_get_StillResolutionNumber",
    "Zecam_get_TempTint",
    "Zecam_get_Temperature",
    "Zecam_get_VFlip",
    "Zecam_get_VignetAmountInt",
    "Zecam_get_VignetEnable",
    "Zecam_get_VignetMidPointInt",
    "Zecam_get_WhiteBalanceGain",
    "Zecam_get_eSize",
    "Zecam_log_File",
    "Zecam_log_Level",
    "Zecam_put_ABBAuxRect",
    "Zecam_put_AEAuxRect",
    "Zecam_put_AWBAuxRect",
    "Zecam_put_AutoExpoEnable",
    "Zecam_put_AutoExpoTarget",
    "Zecam_put_BlackBalance",
    "Zecam_put_Brightness",
    "Zecam_put_Chrome",
    "Zecam_put_ChromeCallback",
    "Zecam_put_ColorMatrix",
    "Zecam_put_Contrast",
    "Zecam_put_Curve",
    "Zecam_put_Demosaic",
    "Zecam_put_ExpoAGain",
    "Zecam_put_ExpoCallback",
    "Zecam_put_ExpoTime",
    "Zecam_put_Gamma",
    "Zecam_put_HFlip",
    "Zecam_put_HZ",
    "Zecam_put_Hue",
    "Zecam_put_InitWBGain",
    "Zecam_put_LEDState",
    "Zecam_put_LevelRange",
    "Zecam_put_LevelRangeV2",
    "Zecam_put_Linear",
    "Zecam_put_MaxAutoExpoTimeAGain",
    "Zecam_put_MinAutoExpoTimeAGain",
    "Zecam_put_Mode",
    "Zecam_put_Name",
    "Zecam_put_Negative",
    "Zecam_put_Option",
    "Zecam_put_RealTime",
    "Zecam_put_Roi",
    "Zecam_put_RoiMode",
    "Zecam_put_RoiN",
    "Zecam_put_Saturation",
    "Zecam_put_Size",
    "Zecam_put_Speed",
    "Zecam_put_TempTint",
    "Zecam_put_Temperature",
    "Zecam_put_VFlip",
    "Zecam_put_VignetAmountInt",
    "Zecam_put_VignetEnable",
    "Zecam_put_VignetMidPointInt",
    "Zecam_put_WhiteBalanceGain",
    "Zecam_put_eSize",
    "Zecam_query_Model",
    "Zecam_query_Name",
    "Zecam_read_EEPROM",
    "Zecam_read_Pipe",
    "Zecam_read_UART",
    "Zecam_rwc_Flash",
    "Zecam_set_Name",
    "Zecam_write_EEPROM",
    "Zecam_write_Pipe",
    "Zecam_write_UART",
    "DllAppName",
    "DllAwbOnce",
    "DllCamName",
    "DllCompany",
    "DllEnumCamera",
    "DllEnumV2",
    "DllGetDefAE",
    "DllGigeEnable",
    "DllMmgrName",
    "DllOpen",
    "DllPrefix",
    "DllPullImageWithRowPitchV2",
    "DllReplug",
    "DllRwcFlash",
    "DllStartPullModeWithCallback",
    "DllVenReq",
    "DllVersion",
    "DllgetName",
    "DllgetPrivateFlag",
    "DllputName",
    "DllputPrivateFlag",
};

// The endings the application resolves after the export prefix.
const char* const kApplicationEndings[] = {
    "_Open",
    "_Close",
    "_EnumV2",
    "_StartPullModeWithCallback",
    "_PullImage",
    "_PullImageV2",
    "_PullStillImage",
    "_PullStillImageV2",
    "_Stop",
    "_Snap",
    "_put_Size",
    "_get_Size",
    "_put_eSize",
    "_get_eSize",
    "_get_ResolutionRatio",
    "_get_AutoExpoEnable",
    "_put_AutoExpoEnable",
    "_get_AutoExpoTarget",
    "_put_AutoExpoTarget",
    "_get_ExpoTime",
    "_put_ExpoTime",
    "_get_ExpTimeRange",
    "_get_ExpoAGain",
    "_put_ExpoAGain",
    "_get_ExpoAGainRange",
    "_AwbOnce",
    "_put_TempTint",
    "_get_TempTint",
    "_put_Hue",
    "_get_Hue",
    "_put_Saturation",
    "_get_Saturation",
    "_put_Brightness",
    "_get_Brightness",
    "_get_Contrast",
    "_put_Contrast",
    "_get_Gamma",
    "_put_Gamma",
    "_get_Chrome",
    "_put_Chrome",
    "_get_VFlip",
    "_put_VFlip",
    "_get_HFlip",
    "_put_HFlip",
    "_put_Speed",
    "_get_Speed",
    "_get_MaxSpeed",
    "_get_FanMaxSpeed",
    "_get_MaxBitDepth",
    "_put_HZ",
    "_get_HZ",
    "_put_Mode",
    "_get_Mode",
    "_put_AWBAuxRect",
    "_get_AWBAuxRect",
    "_put_AEAuxRect",
    "_get_AEAuxRect",
    "_put_Temperature",
    "_get_Temperature",
    "_put_LevelRange",
    "_get_LevelRange",
    "_LevelRangeAuto",
    "_GetHistogram",
    "_put_Option",
    "_get_Option",
    "_put_Roi",
    "_get_Roi",
    "_Trigger",
    "_IoControl",
    "_HotPlug",
    "_get_FrameRate",
    "_get_AfParam",
};

// The functions the library's dynamic symbol table defines.
std::set<std::string> DefinedFunctions() {
  // Runs nm on the library and keeps the function names from its output. An empty set means that
  // nothing could be read, which the caller has to treat as a failure of its own.
  std::set<std::string> names;
  // ZECAM_LIBRARY_PATH must be a string literal, since it is joined to its neighbours at compile
  // time. The single quotes keep a path with spaces in one piece for the shell. The --defined-only
  // option leaves out the symbols the library merely imports.
  FILE* nm = popen("nm -D --defined-only '" ZECAM_LIBRARY_PATH "'", "r");
  if (nm == nullptr) return names;
  char line[512];
  while (fgets(line, sizeof line, nm)) {
    char type = 0;
    char name[400] = {};
    // A line such as "0000000000012340 T Zecam_Open" yields 'T' and "Zecam_Open". The address is
    // skipped by %*s and not counted, hence 2 conversions. The width 399 leaves room for the
    // terminator in name[400]. T marks a global function and W a weak symbol; data symbols carry
    // other letters and are passed over.
    if (sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'W'))
      names.insert(name);
  }
  // Waits for the command to finish. Its exit status is not used: if nm cannot be run, there are
  // no lines to parse and the set comes back empty.
  pclose(nm);
  return names;
}

// The names in `a` that are not in `b`; names found only in `b` are ignored. {x, y, z} minus {y,
// w} gives {x, z}. Swapping the arguments therefore answers the opposite question, and
// LibraryExportsExactlyTheList asks both.
std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  // set_difference needs both ranges sorted by the same order, which std::set guarantees. Its
  // output is ascending too, so the end is the right insertion hint each time.
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

// Puts a space before each name, so the text can directly follow a label ending in a colon:
// "missing:" becomes "missing: A B". An empty set gives an empty string.
std::string Join(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += " " + n;
  return out;
}

TEST(ExportNames, TheListHas175ZecamAnd21DllNames) {
  // rfind with position 0 can match only at the start of the name, which makes it a prefix test
  // that does not search the rest of the string.
  const auto zecam = std::count_if(kExports.begin(), kExports.end(),
                                   [](const std::string& n) { return n.rfind("Zecam_", 0) == 0; });
  EXPECT_EQ(zecam, 175);
  // The Dll names are counted as the remainder, 196 - 175 = 21. A name entered twice is stored
  // once in the set, so it does not raise the total.
  EXPECT_EQ(kExports.size(), 196u);
}

TEST(ExportNames, LibraryExportsExactlyTheList) {
  const std::set<std::string> defined = DefinedFunctions();
  // Stops here when nm delivered nothing; otherwise the test would go on to report all 196 names
  // as missing and hide the real cause.
  ASSERT_FALSE(defined.empty()) << "nm found no functions";
  // The two differences are checked separately and without stopping, so one run names both the
  // surplus and the missing exports.
  EXPECT_EQ(Minus(defined, kExports), std::set<std::string>{})
      << "unexpected:" << Join(Minus(defined, kExports));
  const std::set<std::string> missing = Minus(kExports, defined);
  EXPECT_EQ(missing, std::set<std::string>{}) << "missing:" << Join(missing);
}

TEST(ExportNames, ApplicationBindsEveryNameFromThePrefix) {
  // RTLD_NOW resolves the library's undefined functions while loading, so an unresolved one fails
  // here and not at a later call. RTLD_LOCAL keeps its symbols out of the global scope, so the
  // names below are looked up through the handle.
  void* lib = dlopen(ZECAM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // dlsym returns an untyped address, so the signature is supplied by the cast. The pointer is
  // checked before it is called, as a missing symbol yields null.
  auto prefix = reinterpret_cast<const char* (*)()>(dlsym(lib, "DllPrefix"));
  ASSERT_NE(prefix, nullptr);
  // Fatal, because the names in the loop are built on this prefix: "Zecam" and "_Open" give
  // "Zecam_Open". With another prefix each of them would fail.
  ASSERT_STREQ(prefix(), "Zecam");
  // This name is looked up as it stands, without the prefix, so the loop below does not cover it.
  EXPECT_NE(dlsym(lib, "DllputPrivateFlag"), nullptr);
  for (const char* ending : kApplicationEndings) {
    const std::string name = std::string(prefix()) + ending;
    // Checks the ending against the list above and then against the loaded library, so a misspelt
    // ending can be told from an export the library lacks.
    EXPECT_EQ(kExports.count(name), 1u) << name;
    EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
  }
}

}  // namespace
