// The configuration object: open parameters, typed access to the settings
// tree, loading and writing back its source.

#include <bzlib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/eeprom_area.h"
#include "api/implcfg.h"
#include "api/regular_file.h"
#include "cfbz_test_support.h"
#include "device_node.h"
#include "export_test_support.h"
#include "file_text.h"
#include "temp_dir.h"

namespace zecam {
namespace {

namespace fs = std::filesystem;

// Takes Implcfg through its whole life: a parameter string picks a source, the source fills the
// settings tree, getters and puts work on the tree, and dump, DumpAtStop or WriteFile write it
// back. File sources live in a TempDir, while MemoryEeprom plays the camera's memory behind reader
// and writer callbacks. Refusals are checked by the values left in the tree and by the log lines,
// so the log is emptied before the object under test is built. The hooks that fail a replacement
// step or act before a rename are global, so a test that sets one has to clear it again.
void WriteAll(const fs::path& path, const std::string& text) {
  // The stream is a temporary that closes at the end of the statement, so the caller can stat,
  // chmod or load the full text at once. An existing file is truncated and refilled in place.
  std::ofstream(path, std::ios::binary) << text;
}

using test::TempDir;

using test::FolderEntries;
using test::InodeOf;

// One parameter string and the state expected right after construction. A kind of 0 means that no
// source was picked; tree tells whether a settings tree exists, which is not the same thing.
struct ParamCase {
  const char* params;
  char kind;
  const char* path;
  bool tree;
  uint8_t wb_temptint, ae_default, update_fw, god_mode, zero_copy;
  int32_t cpu_latency;
};

// A null params is one of the rows, and streaming a null char pointer is undefined, so it is
// printed as a word.
void PrintTo(const ParamCase& c, std::ostream* os) {
  *os << '"' << (c.params ? c.params : "(null)") << '"';
}

class ParamStringTest : public testing::TestWithParam<ParamCase> {};

TEST_P(ParamStringTest, ParsesFlagsAndSource) {
  const ParamCase& c = GetParam();
  Implcfg cfg("QH01", c.params);
  EXPECT_EQ(cfg.source_kind, c.kind);
  EXPECT_EQ(cfg.source_path, c.path);
  // A kind alone does not make a tree: ini and json need a path, and updatefw suppresses the tree
  // even for eeprom.
  EXPECT_EQ(cfg.HasTree(), c.tree);
  // The last known value wins: "wb=rgb;wb=temptint" ends at 1, while an unknown value leaves the
  // earlier one standing.
  EXPECT_EQ(cfg.wb_temptint, c.wb_temptint);
  // Unlike wb, ae goes one way: after "ae=false" a later "ae=true" does not bring the 1 back.
  EXPECT_EQ(cfg.ae_default, c.ae_default);
  EXPECT_EQ(cfg.update_fw, c.update_fw);
  EXPECT_EQ(cfg.god_mode, c.god_mode);
  // Any number other than 0 becomes 1, as " 12x" and "-3" show. Text without leading digits reads
  // as 0, so "zerocopy=" turns the flag off.
  EXPECT_EQ(cfg.zero_copy, c.zero_copy);
  // The number is read up to the first character that does not belong to it, so "25us" gives 25,
  // and a value too large for 32 bits stops at 2147483647.
  EXPECT_EQ(cfg.cpu_latency, c.cpu_latency);
  // The table has no columns for these three because none of its strings may change them.
  EXPECT_EQ(cfg.raw_mode, 0);
  EXPECT_EQ(cfg.still_capture_flag, 1);
  EXPECT_STREQ(cfg.model_name, "QH01");
}

// A path that never exists, so file sources load nothing.
#define NOFILE "/nonexistent-zecam-dir/cfg"

// An entry with a second '=' is ignored as a whole, which is why "ini=/a=b" picks no source. Names
// and values are case sensitive, so "WB=rgb" and "ae=FALSE" do nothing. A flag such as god needs
// its '=' but no value. Among several sources the later one wins, yet a bare "eeprom" keeps the
// address an earlier entry gave: "eeprom=12;eeprom" stays at 12.
INSTANTIATE_TEST_SUITE_P(
    Table, ParamStringTest,
    testing::Values(
        // kind, path, tree, wb, ae, updatefw, god, zerocopy, cpulatency
        ParamCase{nullptr, 0, "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"", 0, "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"wb=temptint;ae=true", 0, "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"eeprom", 'e', "", true, 1, 1, 0, 0, 1, 0},
        ParamCase{"eeprom=256", 'e', "256", true, 1, 1, 0, 0, 1, 0},
        ParamCase{"eeprom=12;eeprom", 'e', "12", true, 1, 1, 0, 0, 1, 0},
        ParamCase{"ini", 'i', "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"json", 'j', "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"ini=" NOFILE, 'i', NOFILE, true, 1, 1, 0, 0, 1, 0},
        ParamCase{"json=/a.json;ini=" NOFILE, 'i', NOFILE, true, 1, 1, 0, 0, 1, 0},
        ParamCase{"json=" NOFILE ";updatefw=", 'j', NOFILE, false, 1, 1, 1, 0, 1, 0},
        ParamCase{"eeprom;updatefw=1", 'e', "", false, 1, 1, 1, 0, 1, 0},
        ParamCase{"ae=false;ae=true", 0, "", false, 1, 0, 0, 0, 1, 0},
        ParamCase{"ae=FALSE", 0, "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"wb=rgb", 0, "", false, 0, 1, 0, 0, 1, 0},
        ParamCase{"wb=rgb;wb=unknown", 0, "", false, 0, 1, 0, 0, 1, 0},
        ParamCase{"wb=rgb;wb=temptint", 0, "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"wb=rgb;ae=false;wb=temptint;ae=true", 0, "", false, 1, 0, 0, 0, 1, 0},
        ParamCase{"god=", 0, "", false, 1, 1, 0, 1, 1, 0},
        ParamCase{"god", 0, "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"updatefw", 0, "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"wb=rgb=x;ae=false=1;god==", 0, "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"ini=/a=b", 0, "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{";;=;", 0, "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"zerocopy=0", 0, "", false, 1, 1, 0, 0, 0, 0},
        ParamCase{"zerocopy=abc", 0, "", false, 1, 1, 0, 0, 0, 0},
        ParamCase{"zerocopy=", 0, "", false, 1, 1, 0, 0, 0, 0},
        ParamCase{"zerocopy= 12x", 0, "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"zerocopy=-3", 0, "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"zerocopy=0;zerocopy=1", 0, "", false, 1, 1, 0, 0, 1, 0},
        ParamCase{"cpulatency=-1", 0, "", false, 1, 1, 0, 0, 1, -1},
        ParamCase{"cpulatency=25us", 0, "", false, 1, 1, 0, 0, 1, 25},
        ParamCase{"cpulatency=99999999999", 0, "", false, 1, 1, 0, 0, 1, 2147483647},
        ParamCase{"unknown=1;WB=rgb", 0, "", false, 1, 1, 0, 0, 1, 0}));

TEST(Implcfg, WithoutTreeGettersAnswerDefaultsAndPutsDoNothing) {
  // "ini" without a path picks the kind but makes no tree, so the put below has nowhere to store
  // its value.
  Implcfg cfg("QH01", "ini");
  cfg.PutInt("Gamma", 50);
  EXPECT_EQ(cfg.Get<int32_t>("Gamma", 100, 20, 180), 100);
  EXPECT_EQ(cfg.GetIntOr("Gamma", -5), -5);
  EXPECT_FALSE(cfg.Find<int32_t>("Gamma"));
  EXPECT_EQ(cfg.dump(nullptr), E_INVALIDARG);
  // The two writers report the missing tree differently, dump with E_INVALIDARG and WriteFile with
  // E_NOTIMPL.
  EXPECT_EQ(cfg.WriteFile("/tmp/never-written.ini"), E_NOTIMPL);
}

// One stored text and what five getters make of it. The ranges and defaults differ, so a wrong
// clamp and a wrong fallback give different numbers.
struct GetterCase {
  const char* stored;  // null: key absent
  int32_t get_int;     // Get<int32_t>("K", 100, 20, 180)
  uint32_t get_u32;    // Get<uint32_t>("K", 7, 5, 1000)
  uint16_t get_u16;    // Get<uint16_t>("K", 9, 10, 60000)
  uint8_t get_u8;      // Get<uint8_t>("K", 3, 1, 200)
  int32_t get_or;      // GetIntOr("K", -9)
};

void PrintTo(const GetterCase& c, std::ostream* os) {
  *os << '"' << (c.stored ? c.stored : "(absent)") << '"';
}

class GetterTest : public testing::TestWithParam<GetterCase> {};

TEST_P(GetterTest, ClampsOrFallsBack) {
  const GetterCase& c = GetParam();
  // "eeprom" gives an empty tree at once, with no file and no device involved.
  Implcfg cfg("QH01", "eeprom");
  if (c.stored) cfg.LoadIniText(std::string("K=") + c.stored + "\n", "test");
  // The text is first parsed for the type and then clamped to the limits: "7" becomes 20 here and
  // 10 for the 16-bit getter, "900" becomes 180.
  EXPECT_EQ(cfg.Get<int32_t>("K", 100, 20, 180), c.get_int);
  EXPECT_EQ(cfg.Get<uint32_t>("K", 7, 5, 1000), c.get_u32);
  EXPECT_EQ(cfg.Get<uint16_t>("K", 9, 10, 60000), c.get_u16);
  // A number that does not fit the type counts as unparsable and gives the default, not the limit:
  // 900 gives 3 here, not 200.
  EXPECT_EQ(cfg.Get<uint8_t>("K", 3, 1, 200), c.get_u8);
  // GetIntOr has no limits, so only absent or unparsable text gives -9.
  EXPECT_EQ(cfg.GetIntOr("K", -9), c.get_or);
}

// Rows near the type limits separate the two stages. 4294967295 fits 32 unsigned bits and is
// clamped to 1000, but the signed getter falls back to 100. One more, 4294967296, fits none of the
// types and gives the default in every column.
INSTANTIATE_TEST_SUITE_P(
    Table, GetterTest,
    testing::Values(
        // Absent: defaults unclamped, even outside the range (9 < 10).
        GetterCase{nullptr, 100, 7, 9, 3, -9}, GetterCase{"7", 20, 7, 10, 7, 7},
        GetterCase{"900", 180, 900, 900, 3, 900},  // 900 does not fit 8 bits
        GetterCase{"0", 20, 5, 10, 1, 0}, GetterCase{" 42 ", 42, 42, 42, 42, 42},
        GetterCase{"+42", 42, 42, 42, 42, 42},
        // Negative text through an unsigned getter is unparsable.
        GetterCase{"-1", 20, 7, 9, 3, -1}, GetterCase{"-0", 20, 7, 9, 3, 0},
        GetterCase{"12abc", 100, 7, 9, 3, -9}, GetterCase{"1.5", 100, 7, 9, 3, -9},
        GetterCase{"0x10", 100, 7, 9, 3, -9}, GetterCase{"", 100, 7, 9, 3, -9},
        GetterCase{"4294967295", 100, 1000, 9, 3, -9}, GetterCase{"4294967296", 100, 7, 9, 3, -9},
        GetterCase{"65536", 180, 1000, 9, 3, 65536},
        GetterCase{"-2147483648", 20, 7, 9, 3, -2147483647 - 1}));

TEST(Implcfg, EightBitValuesAreStoredAsDecimalNumbers) {
  TempDir dir;
  Implcfg cfg("QH01", "eeprom");
  // uint8_t is a character type to C++ streams, so a careless write would store the raw byte 200
  // instead of the digits "200".
  cfg.PutU8("Cg", 200);
  cfg.PutU8("Zero", 0);
  cfg.PutInt("Neg", -300);
  // The largest unsigned value must not come out as -1.
  cfg.PutU32("Big", 4294967295u);
  cfg.PutU16("Mid", 65535);
  ASSERT_EQ(cfg.WriteFile((dir / "out.ini").c_str()), S_OK);
  const std::string text = test::ReadFile(dir / "out.ini");
  EXPECT_NE(text.find("Cg=200"), std::string::npos) << text;
  EXPECT_NE(text.find("Zero=0"), std::string::npos) << text;
  EXPECT_NE(text.find("Neg=-300"), std::string::npos) << text;
  EXPECT_NE(text.find("Big=4294967295"), std::string::npos) << text;
  EXPECT_NE(text.find("Mid=65535"), std::string::npos) << text;
  EXPECT_EQ(cfg.Get<uint8_t>("Cg", 0, 0, 255), 200);
  EXPECT_EQ(*cfg.Find<uint8_t>("Zero"), 0);
}

TEST(Implcfg, PutReplacesAnEarlierValue) {
  Implcfg cfg("QH01", "eeprom");
  cfg.PutInt("Gamma", 1);
  cfg.PutInt("Gamma", 2);
  EXPECT_EQ(cfg.GetIntOr("Gamma", 0), 2);
}

TEST(Implcfg, PutHexAndPutPrecise) {
  Implcfg cfg("QH01", "eeprom");
  const uint8_t bytes[] = {0x1F, 0xA0};
  cfg.PutHex("pgt", bytes, sizeof bytes);
  // A null pointer is accepted even with a length of 5 and gives the same bare "x" as an empty
  // array.
  cfg.PutHex("empty", nullptr, 5);
  cfg.PutHex("none", bytes, 0);
  // The first argument is the value, the second the number in the key, and the third picks the
  // letter: 1 writes PreciseA2, 0 writes PreciseB2.
  cfg.PutPrecise(5, 2, 1);
  cfg.PutPrecise(6, 2, 0);
  // The number in the key is unsigned; printed as signed it would end in -1.
  cfg.PutPrecise(7, 4294967295u, 1);
  TempDir dir;
  ASSERT_EQ(cfg.WriteFile((dir / "out.ini").c_str()), S_OK);
  const std::string text = test::ReadFile(dir / "out.ini");
  // Searching with the line end included proves that nothing follows the digits, which matters
  // most for the two bare "x" values.
  EXPECT_NE(text.find("pgt=x1fa0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("empty=x\n"), std::string::npos) << text;
  EXPECT_NE(text.find("none=x\n"), std::string::npos) << text;
  EXPECT_EQ(cfg.Get<uint32_t>("PreciseA2", 0, 0, 100), 5u);
  EXPECT_EQ(cfg.Get<uint32_t>("PreciseB2", 0, 0, 100), 6u);
  EXPECT_EQ(cfg.Get<uint32_t>("PreciseA4294967295", 0, 0, 100), 7u);
}

TEST(Implcfg, LoadsIniAndJsonFiles) {
  TempDir dir;
  // The blanks around '=' are dropped, and a key inside a section is reached by a dotted path, as
  // is a nested JSON object.
  WriteAll(dir / "a.ini", "Gamma=120\nCg = 2\n[Section]\nInner=5\n");
  WriteAll(dir / "a.json", "{\"Gamma\": \"130\", \"Nested\": {\"Inner\": \"6\"}}");
  // The source need not come first in the parameter string.
  Implcfg ini("QH01", ("wb=rgb;ini=" + (dir / "a.ini").string()).c_str());
  EXPECT_EQ(ini.Get<int32_t>("Gamma", 100, 20, 180), 120);
  EXPECT_EQ(ini.Get<uint8_t>("Cg", 0, 0, 3), 2);
  EXPECT_EQ(ini.GetIntOr("Section.Inner", 0), 5);
  Implcfg json("QH01", ("json=" + (dir / "a.json").string()).c_str());
  EXPECT_EQ(json.Get<int32_t>("Gamma", 100, 20, 180), 130);
  EXPECT_EQ(json.GetIntOr("Nested.Inner", 0), 6);
}

TEST(Implcfg, MissingFileGivesAnEmptyTreeThatDumpCreates) {
  TempDir dir;
  const fs::path file = dir / "new.json";
  Implcfg cfg("QH01", ("json=" + file.string()).c_str());
  // A missing file is no refusal: the tree exists, is empty and can be written back.
  ASSERT_TRUE(cfg.HasTree());
  EXPECT_EQ(cfg.Get<int32_t>("Gamma", 100, 20, 180), 100);
  cfg.PutInt("Gamma", 90);
  ASSERT_EQ(cfg.dump(nullptr), S_OK);
  // There was no old file to keep, so no copy may appear.
  EXPECT_FALSE(fs::exists(file.string() + ".broken"));
  Implcfg again("QH01", ("json=" + file.string()).c_str());
  EXPECT_EQ(again.Get<int32_t>("Gamma", 100, 20, 180), 90);
}

TEST(Implcfg, BrokenIniFileIsKeptBeforeTheWriteBack) {
  TempDir dir;
  const fs::path file = dir / "broken.ini";
  // The parse fails as a whole on the second line, so even the valid Gamma=120 before it is not
  // taken over.
  const std::string user_text = "Gamma=120\n[unterminated\nContrast=5\n";
  WriteAll(file, user_text);
  Implcfg cfg("QH01", ("ini=" + file.string()).c_str());
  ASSERT_TRUE(cfg.HasTree());
  EXPECT_EQ(cfg.Get<int32_t>("Gamma", 100, 20, 180), 100);  // the tree is empty

  cfg.PutInt("Gamma", 80);
  ASSERT_EQ(cfg.dump(nullptr), S_OK);
  EXPECT_EQ(test::ReadFile(file.string() + ".broken"), user_text);
  // The new file holds the tree and nothing else; Contrast survives only in the kept copy.
  EXPECT_EQ(test::ReadFile(file), "Gamma=80\n");

  // Once kept, later write-backs only replace the file.
  WriteAll(file.string() + ".broken", "kept");
  ASSERT_EQ(cfg.dump(nullptr), S_OK);
  EXPECT_EQ(test::ReadFile(file.string() + ".broken"), "kept");
}

// Every refusal keeps the refused file by renaming it (the same file, not
// a copy): the newest as .broken, the earlier ones moved on, the oldest
// beyond kKeptCopies dropped.  The new file keeps the refused one's
// permission bits.
TEST(Implcfg, EachRefusedFileIsRenamedAsideAndEarlierCopiesStay) {
  TempDir dir;
  const fs::path file = dir / "cam.ini";
  const auto refused_text = [](int round) { return "[unterminated " + std::to_string(round); };
  // Runs kKeptCopies + 1 refusals, one more than there is room for, so exactly the file of round 0
  // falls out.
  for (int round = 0; round <= kKeptCopies; ++round) {
    // Removing first gives the round a file of its own; WriteAll alone would refill the one the
    // last dump put there.
    fs::remove(file);
    WriteAll(file, refused_text(round));
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    // A rename keeps the inode and a copy does not, so this number tells later how the file was
    // kept.
    const ino_t refused = InodeOf(file);
    Implcfg cfg("QH01", ("ini=" + file.string()).c_str());
    cfg.PutInt("Gamma", round);
    ASSERT_EQ(cfg.dump(nullptr), S_OK) << round;
    EXPECT_EQ(InodeOf(file.string() + ".broken"), refused) << round;
    EXPECT_EQ(test::ReadFile(file), "Gamma=" + std::to_string(round) + "\n");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  }
  std::vector<std::string> expected = {"cam.ini", "cam.ini.broken"};
  EXPECT_EQ(test::ReadFile(file.string() + ".broken"), refused_text(kKeptCopies));
  // The newest refusal is .broken and number i is i rounds older. Were kKeptCopies 3, .broken
  // would hold round 3, .broken.1 round 2 and .broken.2 round 1.
  for (int i = 1; i < kKeptCopies; ++i) {
    const std::string name = "cam.ini.broken." + std::to_string(i);
    EXPECT_EQ(test::ReadFile(dir / name.c_str()), refused_text(kKeptCopies - i)) << name;
    expected.push_back(name);
  }
  // The whole folder is compared, so a leftover temporary file would also fail here.
  EXPECT_EQ(FolderEntries(dir.path()), expected) << "the first refused file was dropped";
}

// A sparse settings file of 4 GiB is refused unread and kept without a
// byte of it being read or written again.
TEST(Implcfg, AHugeSparseFileIsKeptWhole) {
  TempDir dir;
  const fs::path file = dir / "huge.ini";
  WriteAll(file, "");
  // Growing the file leaves a hole that takes no disk space. The cast comes before the shift
  // because 4 << 30 does not fit an int.
  fs::resize_file(file, uintmax_t{4} << 30);
  const ino_t refused = InodeOf(file);
  Implcfg cfg("QH01", ("ini=" + file.string()).c_str());
  cfg.PutInt("Gamma", 80);
  ASSERT_EQ(cfg.dump(nullptr), S_OK);
  EXPECT_EQ(InodeOf(file.string() + ".broken"), refused);
  EXPECT_EQ(fs::file_size(file.string() + ".broken"), uintmax_t{4} << 30);
  EXPECT_EQ(test::ReadFile(file), "Gamma=80\n");
}

TEST(Implcfg, BrokenFileThatCannotBeKeptIsNotOverwritten) {
  TempDir dir;
  const fs::path file = dir / "broken.json";
  WriteAll(file, "{ not json");
  Implcfg cfg("QH01", ("json=" + file.string()).c_str());
  // A folder in the way of the backup copy.
  fs::create_directories(file.string() + ".broken");
  // With a file inside, the folder cannot be removed or replaced as an empty one could.
  WriteAll(fs::path(file.string() + ".broken") / "x", "x");
  cfg.PutInt("Gamma", 80);
  // If the refused file cannot be kept, the write is given up, because the user's text would
  // otherwise be lost.
  EXPECT_EQ(cfg.dump(nullptr), E_INVALIDARG);
  EXPECT_EQ(test::ReadFile(file), "{ not json");
}

TEST(Implcfg, DumpErrors) {
  // A missing folder looks like a missing file at load time, so the tree exists; only the write
  // finds that nothing can be created there.
  Implcfg no_folder("QH01", "json=/nonexistent-zecam-dir/x.json");
  ASSERT_TRUE(no_folder.HasTree());
  EXPECT_EQ(no_folder.dump(nullptr), E_INVALIDARG);
  Implcfg none("QH01", "wb=rgb");
  EXPECT_EQ(none.dump(nullptr), E_INVALIDARG);
}

TEST(Implcfg, WriteFileChoosesJsonByExtension) {
  TempDir dir;
  Implcfg cfg("QH01", "eeprom");
  cfg.PutInt("Gamma", 80);
  // The extension is compared without regard to case, and any JSON text of the tree starts with a
  // brace. A name without an extension gets INI.
  ASSERT_EQ(cfg.WriteFile((dir / "a.JsOn").c_str()), S_OK);
  EXPECT_EQ(test::ReadFile(dir / "a.JsOn").substr(0, 1), "{");
  ASSERT_EQ(cfg.WriteFile((dir / "noext").c_str()), S_OK);
  EXPECT_EQ(test::ReadFile(dir / "noext"), "Gamma=80\n");
  // The same kind of failure that dump reports as E_INVALIDARG is E_FAIL here.
  EXPECT_EQ(cfg.WriteFile((dir / "missing" / "a.ini").c_str()), E_FAIL);
}

TEST(Implcfg, DumpToEepromWritesACompressedBlock) {
  Implcfg cfg("QH01", "eeprom=300");
  cfg.PutU32("PreviewSize", 1);
  uint32_t address = 0;
  std::vector<uint8_t> block;
  // The writer answers the number of bytes it took, as a device would. Data is copied into block
  // because the pointer is used only during the call.
  const EepromWriter writer = [&](uint32_t a, const uint8_t* data, uint32_t n) {
    address = a;
    block.assign(data, data + n);
    return static_cast<HRESULT>(n);
  };
  const HRESULT hr = cfg.dump(writer);
  // The block is 4 bytes of magic, the compressed length, the text length and then the bzip2 data,
  // so anything up to 12 bytes has no content. Stopping here also keeps the reads below inside the
  // vector.
  ASSERT_GT(block.size(), 12u);
  EXPECT_EQ(hr, S_OK) << "a result, never a count";
  EXPECT_EQ(address, 300u);
  EXPECT_EQ(memcmp(block.data(), "CFBZ", 4), 0);
  auto le32 = [&](size_t at) {
    // The top byte is made unsigned before the shift; a byte of 128 or more shifted by 24 as an
    // int would reach the sign bit.
    return block[at] | block[at + 1] << 8 | block[at + 2] << 16 | uint32_t(block[at + 3]) << 24;
  };
  const std::string text = "PreviewSize=1\n";
  EXPECT_EQ(le32(4), block.size() - 12);
  EXPECT_EQ(le32(8), text.size());
  std::vector<char> out(text.size());
  // Goes in as the room available and comes back as the bytes written. The room is exactly the
  // expected text, so longer output would make the call fail.
  unsigned out_len = out.size();
  ASSERT_EQ(
      BZ2_bzBuffToBuffDecompress(out.data(), &out_len, reinterpret_cast<char*>(block.data() + 12),
                                 block.size() - 12, 0, 0),
      BZ_OK);
  EXPECT_EQ(std::string(out.data(), out_len), text);

  // The same text read back fills a fresh tree.
  Implcfg next("QH01", "eeprom=300");
  next.LoadIniText(text, "init");
  EXPECT_EQ(next.Get<uint32_t>("PreviewSize", 0, 0, 3), 1u);
}

TEST(Implcfg, DumpToEepromOfAnEmptyTreeFails) {
  // The tree exists but holds nothing; the failure comes before the writer is called, so an old
  // block in the device stays.
  Implcfg cfg("QH01", "eeprom");
  bool called = false;
  EXPECT_EQ(cfg.dump_to_eeprom([&](uint32_t, const uint8_t*, uint32_t) {
    called = true;
    return S_OK;
  }),
            E_FAIL);
  EXPECT_FALSE(called);
}

// --- Settings files named by the caller --------------------------------------------------------

// JSON of `levels` nested objects, the innermost holding Gamma:
// {"a":{"a":...{"Gamma":"120"}...}}.
std::string NestedJson(size_t levels) {
  std::string text;
  // Starts at 1 because the innermost object is itself a level: 2 levels give
  // {"a":{"Gamma":"120"}}. Levels must be at least 1, since levels - 1 below would wrap at 0.
  for (size_t i = 1; i < levels; ++i) text += "{\"a\":";
  text += "{\"Gamma\":\"120\"}";
  text.append(levels - 1, '}');
  return text;
}

// The key of Gamma in NestedJson(levels).
std::string NestedKey(size_t levels) {
  std::string key;
  // Matches the wrappers of NestedJson one to one, so 3 levels give "a.a.Gamma".
  for (size_t i = 1; i < levels; ++i) key += "a.";
  return key + "Gamma";
}

// INI text of exactly `bytes` bytes: Gamma, then comment lines.
std::string IniOfSize(size_t bytes) {
  std::string text = "Gamma=120\n";
  while (text.size() < bytes) {
    // Lines are 80 bytes with their line end, and the last is cut to what is left. The first line
    // is 10 bytes, so a smaller request still gives 10.
    const size_t line = std::min<size_t>(bytes - text.size(), 80);
    text += ';';
    text.append(line - 1, 'x');
    // When a single byte is left the line is a lone ';', which must not be overwritten by the line
    // end.
    if (line > 1) text.back() = '\n';
  }
  return text;
}

// Makes the settings file of a case in `dir` and answers its path.
using MakeSource = std::string (*)(const TempDir& dir);

std::string WriteSource(const TempDir& dir, const char* name, const std::string& text) {
  const fs::path path = dir / name;
  WriteAll(path, text);
  return path.string();
}

struct AcceptedCase {
  const char* name;
  char kind;
  // A plain function pointer, so the lambdas in the tables cannot capture and get the folder as
  // their argument.
  MakeSource make;
  std::string key;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

class AcceptedSource : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedSource, IsLoaded) {
  const AcceptedCase& c = GetParam();
  TempDir dir;
  const std::string path = c.make(dir);
  Implcfg cfg("QH01", (std::string(c.kind == 'j' ? "json=" : "ini=") + path).c_str());
  // The fallback of -1 cannot be mistaken for the stored 120, so a refused file fails here.
  EXPECT_EQ(cfg.GetIntOr(c.key.c_str(), -1), 120);
}

// The size and depth rows sit exactly on the limits, 64 levels and 1048576 bytes; the table of
// refusals below starts one step further on.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedSource,
    testing::Values(
        AcceptedCase{"JsonOf64Levels", 'j',
                     [](const TempDir& d) { return WriteSource(d, "a.json", NestedJson(64)); },
                     NestedKey(64)},
        // Brackets inside strings, escaped quotes included, are no nesting.
        AcceptedCase{"BracketsInStrings", 'j',
                     [](const TempDir& d) {
                       // If the 100 brackets in the string were counted, they would pass the limit
                       // of 64 levels. The second string opens with an escaped quote, which must
                       // not be taken for its end.
                       return WriteSource(d, "a.json",
                                          "{\"s\":\"" + std::string(100, '[') +
                                              "\",\"t\":\"\\\"{{{{\",\"Gamma\":\"120\"}");
                     },
                     "Gamma"},
        AcceptedCase{"IniOfOneMiB", 'i',
                     [](const TempDir& d) { return WriteSource(d, "a.ini", IniOfSize(1 << 20)); },
                     "Gamma"},
        AcceptedCase{"LinkToARegularFile", 'i',
                     [](const TempDir& d) {
                       // The link is followed, so it is the target's kind that decides.
                       const std::string target = WriteSource(d, "a.ini", "Gamma=120\n");
                       fs::create_symlink(target, d / "link.ini");
                       return (d / "link.ini").string();
                     },
                     "Gamma"}),
    [](const auto& info) { return info.param.name; });

struct RefusedCase {
  const char* name;
  char kind;
  MakeSource make;
  const char* logged;  // the reason in the log line
  bool kept;           // a regular file: kept as .broken by the write-back
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedSource : public testing::TestWithParam<RefusedCase> {};

// A refused settings file leaves the defaults, with one log line; a regular
// file is kept before the write-back replaces it, anything else is never
// written.
TEST_P(RefusedSource, LeavesTheDefaults) {
  const RefusedCase& c = GetParam();
  TempDir dir;
  const std::string path = c.make(dir);
  if (path.empty()) GTEST_SKIP() << test::kNoDeviceNode;
  // Only a regular file is read here: reading the zero device would not end, and opening the FIFO
  // would wait for a writer.
  const std::string before = c.kept ? test::ReadFile(path) : "";
  // Empties the log, so the lines counted below come from this one construction.
  test::TraceLog::Get().Take();
  Implcfg cfg("QH01", (std::string(c.kind == 'j' ? "json=" : "ini=") + path).c_str());
  ASSERT_TRUE(cfg.HasTree());
  EXPECT_EQ(cfg.GetIntOr("Gamma", -1), -1) << "the tree is empty";
  // The key at the depth of a 65-level file shows that no part of a deep tree was loaded either.
  EXPECT_EQ(cfg.GetIntOr(NestedKey(65).c_str(), -1), -1);
  const std::string line = std::string("Implcfg: ex = ") + c.logged + ", " + c.kind + ", " + path;
  size_t lines = 0;
  for (const std::string& message : test::TraceLog::Get().Take())
    if (message.find("Implcfg: ex = ") != std::string::npos) {
      ++lines;
      EXPECT_NE(message.find(line), std::string::npos) << message;
    }
  // A refusal reported twice, or not at all, fails here.
  EXPECT_EQ(lines, 1u);

  cfg.PutInt("Gamma", 80);
  if (c.kept) {
    ASSERT_EQ(cfg.dump(nullptr), S_OK);
    EXPECT_TRUE(test::ReadFile(path + ".broken") == before) << "kept unchanged";
    // A second object reads the replacement, which proves that it parses and is no longer refused.
    Implcfg again("QH01", (std::string(c.kind == 'j' ? "json=" : "ini=") + path).c_str());
    EXPECT_EQ(again.GetIntOr("Gamma", -1), 80);
  } else {
    struct stat st_before {};
    // lstat looks at a link itself, so a link swapped for a regular file would be noticed, not
    // only a change of its target.
    lstat(path.c_str(), &st_before);
    EXPECT_EQ(cfg.dump(nullptr), E_INVALIDARG) << "never written";
    EXPECT_FALSE(fs::exists(path + ".broken"));
    struct stat st_after {};
    ASSERT_EQ(lstat(path.c_str(), &st_after), 0);
    EXPECT_EQ(st_after.st_mode, st_before.st_mode);
    // The same inode and mode together show that the node was neither replaced nor altered.
    EXPECT_EQ(st_after.st_ino, st_before.st_ino);
  }
}

// The edge rows lie one step past the accepted ones: 1048577 bytes and 65 levels. Several rows
// have the kind wrong rather than the content and must be refused before anything is read. The
// function at the end makes the test names, so the name fields have to be unique and free of
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedSource,
    testing::Values(
        // Empty where no device node can be made.
        RefusedCase{"Device", 'i',
                    [](const TempDir& d) {
                      const std::string path = (d / "zero.ini").string();
                      return test::MakeZeroDeviceNode(path) ? path : "";
                    },
                    "not a regular file", false},
        RefusedCase{"LinkToADevice", 'i',
                    [](const TempDir& d) {
                      // An empty path tells the test to skip, so no link is made when its target
                      // could not be.
                      if (!test::MakeZeroDeviceNode((d / "zero").string())) return std::string();
                      fs::create_symlink(d / "zero", d / "zero.ini");
                      return (d / "zero.ini").string();
                    },
                    "not a regular file", false},
        // A FIFO without a writer would block the open for ever.
        RefusedCase{"Fifo", 'j',
                    [](const TempDir& d) {
                      const std::string path = (d / "fifo.json").string();
                      // EXPECT rather than ASSERT: a fatal assertion returns without a value,
                      // which a lambda that answers a string cannot do.
                      EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
                      return path;
                    },
                    "not a regular file", false},
        RefusedCase{"Folder", 'i',
                    [](const TempDir& d) {
                      fs::create_directories(d / "folder.ini");
                      return (d / "folder.ini").string();
                    },
                    "not a regular file", false},
        RefusedCase{
            "IniAboveOneMiB", 'i',
            [](const TempDir& d) { return WriteSource(d, "big.ini", IniOfSize((1 << 20) + 1)); },
            "larger than 1048576 bytes", true},
        RefusedCase{"JsonOf65Levels", 'j',
                    [](const TempDir& d) { return WriteSource(d, "deep.json", NestedJson(65)); },
                    "nested deeper than 64 levels", true},
        // Deep enough to overflow the stack of a recursive parser.
        RefusedCase{
            "JsonOf100000Levels", 'j',
            [](const TempDir& d) { return WriteSource(d, "deep.json", NestedJson(100000)); },
            "nested deeper than 64 levels", true},
        RefusedCase{
            "JsonOf100000Brackets", 'j',
            [](const TempDir& d) { return WriteSource(d, "deep.json", std::string(100000, '[')); },
            "nested deeper than 64 levels", true},
        RefusedCase{"IniOf2MiB", 'i',
                    [](const TempDir& d) { return WriteSource(d, "big.ini", IniOfSize(2 << 20)); },
                    "larger than 1048576 bytes", true}),
    [](const auto& info) { return info.param.name; });

TEST(Implcfg, BinaryJunkOpensWithTheDefaultsAndIsKept) {
  TempDir dir;
  const std::vector<uint8_t> junk = test::Junk(4096, 7);
  const std::string original(junk.begin(), junk.end());
  for (const char* name : {"junk.ini", "junk.json"}) {
    const std::string path = WriteSource(dir, name, original);
    // Index 5 is the first letter after "junk.", so it tells ini from json.
    const std::string kind = name[5] == 'i' ? "ini=" : "json=";
    Implcfg cfg("QH01", (kind + path).c_str());
    ASSERT_TRUE(cfg.HasTree());
    EXPECT_EQ(cfg.GetIntOr("Gamma", -1), -1);
    cfg.PutInt("Gamma", 80);
    ASSERT_EQ(cfg.dump(nullptr), S_OK) << name;
    // Compared inside EXPECT_TRUE so that a failure does not print 4096 bytes of junk.
    EXPECT_TRUE(test::ReadFile(path + ".broken") == original) << name;
    EXPECT_EQ(Implcfg("QH01", (kind + path).c_str()).GetIntOr("Gamma", -1), 80) << name;
  }
}

TEST(Implcfg, IniSyntaxErrorInBlockClearsTheTree) {
  Implcfg cfg("QH01", "eeprom");
  cfg.PutInt("Gamma", 80);
  // The second line fails the whole text. Neither the 90 read before the error nor the 80 put
  // earlier remains, but the tree itself does.
  cfg.LoadIniText("Gamma=90\n[bad\n", "init");
  EXPECT_EQ(cfg.GetIntOr("Gamma", -1), -1);
  EXPECT_TRUE(cfg.HasTree());
}

TEST(Implcfg, SourceAddress) {
  // Without a number the block starts at address 0.
  EXPECT_EQ(Implcfg("QH01", "eeprom").SourceAddress(), 0u);
  EXPECT_EQ(Implcfg("QH01", "eeprom=4096").SourceAddress(), 4096u);
}

// --- The camera-stored block ---------------------------------------------------------------

// The EEPROM as the camera instance reaches it: caller addresses count from
// the end of the name block.
class MemoryEeprom {
 public:
  // Filled with 0xFF like erased memory, so a fresh object holds no block.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kEepromBytes, 0xFF);
  // Counts calls of the writer, including those answered without storing anything.
  int writes = 0;
  std::optional<HRESULT> write_answer;  // answered in place of writing
  bool reads_fail = false;

  // The callback holds a pointer to this object and must not be used after it is gone.
  EepromReader Reader() {
    return [this](uint32_t address, uint8_t* data, uint32_t n) -> HRESULT {
      if (reads_fail) return E_DEVICE_IO;
      const uint32_t at = EepromDeviceAddress(address);
      // The start is tested first so that the subtraction cannot wrap, and n is compared with what
      // remains because a sum of address and length could overflow.
      if (at >= bytes.size() || n > bytes.size() - at) return E_INVALIDARG;
      std::copy_n(bytes.begin() + at, n, data);
      return static_cast<HRESULT>(n);
    };
  }
  EepromWriter Writer() {
    return [this](uint32_t address, const uint8_t* data, uint32_t n) -> HRESULT {
      ++writes;
      // A preset answer comes after the count and before the store, so the call is seen but the
      // bytes stay as they were.
      if (write_answer) return *write_answer;
      const uint32_t at = EepromDeviceAddress(address);
      if (at >= bytes.size() || n > bytes.size() - at) return E_INVALIDARG;
      std::copy_n(data, n, bytes.begin() + at);
      return static_cast<HRESULT>(n);
    };
  }
  // Places bytes directly, without counting a write. There is no bounds check: the block must fit
  // from its address.
  void Put(uint32_t address, const std::vector<uint8_t>& block) {
    std::copy(block.begin(), block.end(), bytes.begin() + EepromDeviceAddress(address));
  }
  // The tree of the block at `address`, read as the next open would.
  int32_t GammaOfBlockAt(uint32_t address) {
    Implcfg next("QH01", ("eeprom=" + std::to_string(address)).c_str());
    next.LoadEepromBlock(Reader());
    // A block that is missing or refused shows as -1.
    return next.GetIntOr("Gamma", -1);
  }
};

// The log check in RejectedBlock spells out ", e, 300", so the two have to change together.
constexpr uint32_t kBlockAddress = 300;

struct BlockCase {
  const char* name;
  // A std::function and not a plain pointer, because the result of Holding carries its block
  // along.
  std::function<void(MemoryEeprom&)> prepare;
  const char* logged;  // in the "init" line
  bool kept;           // left by the write-back at stop
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class RejectedBlock : public testing::TestWithParam<BlockCase> {};

// Every rejection is logged and leaves the defaults.  Bytes that do not
// decompress are replaced by the next write-back; a block that could not be
// read or whose text does not parse is kept at stop and replaced only on
// request.
TEST_P(RejectedBlock, LeavesTheDefaults) {
  const BlockCase& c = GetParam();
  MemoryEeprom eeprom;
  c.prepare(eeprom);
  const std::vector<uint8_t> before = eeprom.bytes;
  test::TraceLog::Get().Take();
  Implcfg cfg("QH01", ("eeprom=" + std::to_string(kBlockAddress)).c_str());
  cfg.LoadEepromBlock(eeprom.Reader());
  EXPECT_EQ(cfg.GetIntOr("Gamma", -1), -1);
  bool logged = false;
  // One single line has to carry the prefix, the reason and the source; parts spread over several
  // lines do not count.
  for (const std::string& line : test::TraceLog::Get().Take())
    logged |= line.find(std::string("init: ")) != std::string::npos &&
              line.find(c.logged) != std::string::npos &&
              line.find(", e, 300") != std::string::npos;
  EXPECT_TRUE(logged) << c.logged;

  // Reading works again from here, otherwise the check at the end could not load the new block.
  eeprom.reads_fail = false;
  cfg.PutInt("Gamma", 80);
  if (c.kept) {
    // S_FALSE is a success code that says nothing was written. Even with a changed tree, the stop
    // must not overwrite settings that may only have been unreadable for the moment.
    EXPECT_EQ(cfg.DumpAtStop(eeprom.Writer()), S_FALSE);
    EXPECT_EQ(eeprom.writes, 0);
    EXPECT_TRUE(eeprom.bytes == before) << "kept";
    ASSERT_EQ(cfg.dump(eeprom.Writer()), S_OK) << "a requested write replaces it";
  } else {
    ASSERT_EQ(cfg.DumpAtStop(eeprom.Writer()), S_OK);
  }
  EXPECT_EQ(eeprom.GammaOfBlockAt(kBlockAddress), 80);
}

std::function<void(MemoryEeprom&)> Holding(std::vector<uint8_t> block) {
  // The block is captured by value because the case runs long after this call has returned.
  return [block](MemoryEeprom& e) { e.Put(kBlockAddress, block); };
}

const std::string kBlockText = "Gamma=90\n";
// The true compressed length, which is the block without its header. It depends on kBlockText, so
// it must stay below it: globals of one file are initialised in order.
const uint32_t kBlockPacked =
    static_cast<uint32_t>(test::BlockOf(kBlockText).size() - kCfbzHeaderBytes);

// kBlockText has 9 bytes, so text lengths of 10 and 8 miss by one in either direction, and 70000
// lies above the 65535 that a text may have. The rows marked as kept are those where the stored
// settings could still be of use: a failed read and a text that unpacks but does not parse.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedBlock,
    testing::Values(
        BlockCase{"Erased", [](MemoryEeprom&) {}, "wrong magic", false},
        BlockCase{"LengthZero", Holding(test::BlockWithLengths(kBlockText, 0, 9)), "bad lengths",
                  false},
        BlockCase{"TextLength70000",
                  Holding(test::BlockWithLengths(kBlockText, kBlockPacked, 70000)), "bad lengths",
                  false},
        BlockCase{"TextOneLonger", Holding(test::BlockWithLengths(kBlockText, kBlockPacked, 10)),
                  "differs", false},
        BlockCase{"TextOneShorter", Holding(test::BlockWithLengths(kBlockText, kBlockPacked, 8)),
                  "differs", false},
        BlockCase{"Truncated",
                  [](MemoryEeprom& e) {
                    std::vector<uint8_t> block = test::BlockOf(kBlockText);
                    // The header still promises the full length, so the reader gets 0xFF from the
                    // erased memory in place of the last 8 bytes.
                    block.resize(block.size() - 8);
                    e.Put(kBlockAddress, block);
                  },
                  "decompress", false},
        BlockCase{"Junk", Holding(test::HostileBlock(1000, 5000, 1000)), "decompress", false},
        // The largest lengths run past the last byte of the EEPROM from here.
        BlockCase{"HostileLengths", Holding(test::HostileBlock(65535, 65535, 1000)),
                  "runs past the end", false},
        BlockCase{"IniSyntaxError", Holding(test::BlockOf("Gamma=90\n[unterminated\n")),
                  "ex = ", true},
        BlockCase{"ReadFails",
                  [](MemoryEeprom& e) {
                    e.Put(kBlockAddress, test::BlockOf(kBlockText));
                    e.reads_fail = true;
                  },
                  "not read", true}),
    [](const auto& info) { return info.param.name; });

TEST(ImplcfgBlock, IsReadAndWrittenAtStopOnlyWhenItChanges) {
  MemoryEeprom eeprom;
  Implcfg writer("QH01", "eeprom=300");
  writer.PutInt("Gamma", 90);
  writer.PutInt("Contrast", 5);
  ASSERT_EQ(writer.dump_to_eeprom(eeprom.Writer()), S_OK);
  // Restarts the count, so the preparation above does not disturb the checks.
  eeprom.writes = 0;

  Implcfg cfg("QH01", "eeprom=300");
  cfg.LoadEepromBlock(eeprom.Reader());
  EXPECT_EQ(cfg.GetIntOr("Gamma", -1), 90);
  EXPECT_EQ(cfg.GetIntOr("Contrast", -1), 5);
  EXPECT_EQ(cfg.DumpAtStop(eeprom.Writer()), S_FALSE) << "as read";
  cfg.PutInt("Gamma", 90);
  // What counts is the content and not whether a put was called, which spares the device needless
  // writes.
  EXPECT_EQ(cfg.DumpAtStop(eeprom.Writer()), S_FALSE) << "the same value again";
  EXPECT_EQ(eeprom.writes, 0);
  cfg.PutInt("Gamma", 91);
  EXPECT_EQ(cfg.DumpAtStop(eeprom.Writer()), S_OK);
  // A successful write becomes the new reference, so a second stop finds nothing to do.
  EXPECT_EQ(cfg.DumpAtStop(eeprom.Writer()), S_FALSE) << "as last written";
  EXPECT_EQ(eeprom.writes, 1);
  EXPECT_EQ(cfg.dump(eeprom.Writer()), S_OK) << "a request always writes";
  EXPECT_EQ(eeprom.writes, 2);
  EXPECT_EQ(eeprom.GammaOfBlockAt(300), 91);
}

// What the writer callback answers and what dump_to_eeprom must make of it.
struct WriteAnswerCase {
  const char* name;
  int32_t answer_less_size;        // the writer answers size minus this...
  std::optional<HRESULT> failure;  // ...or this failure
  HRESULT result;
};

void PrintTo(const WriteAnswerCase& c, std::ostream* os) { *os << c.name; }

class BlockWriteAnswer : public testing::TestWithParam<WriteAnswerCase> {};

// Success only when all 12 + L bytes went out; never a count.
TEST_P(BlockWriteAnswer, IsAResult) {
  const WriteAnswerCase& c = GetParam();
  Implcfg cfg("QH01", "eeprom");
  cfg.PutInt("Gamma", 90);
  uint32_t sent = 0;
  const HRESULT hr = cfg.dump_to_eeprom([&](uint32_t, const uint8_t*, uint32_t n) -> HRESULT {
    sent = n;
    // A failure is answered as it stands, although the bytes were offered.
    if (c.failure) return *c.failure;
    return static_cast<HRESULT>(n) - c.answer_less_size;
  });
  EXPECT_EQ(hr, c.result);
  // The last call offered the whole block, header included, and not a part of it.
  EXPECT_EQ(sent, test::BlockOf(kBlockText).size());
  if (Failed(hr)) {
    MemoryEeprom eeprom;
    // A failed write must not be taken for the stored state. If it were, the stop would see no
    // change, answer S_FALSE and lose the settings.
    EXPECT_EQ(cfg.DumpAtStop(eeprom.Writer()), S_OK) << "after a failed write the stop writes";
  }
}

// S_OK has the value 0, so as a count it means that no byte went out; the row named Zero therefore
// expects E_FAIL. One byte too many is a failure just like one too few, while a device failure is
// passed on unchanged.
INSTANTIATE_TEST_SUITE_P(Table, BlockWriteAnswer,
                         testing::Values(WriteAnswerCase{"AllBytes", 0, std::nullopt, S_OK},
                                         WriteAnswerCase{"OneShort", 1, std::nullopt, E_FAIL},
                                         WriteAnswerCase{"OneMore", -1, std::nullopt, E_FAIL},
                                         WriteAnswerCase{"DeviceFailure", 0, E_DEVICE_IO,
                                                         E_DEVICE_IO},
                                         WriteAnswerCase{"Zero", 0, S_OK, E_FAIL}),
                         [](const auto& info) { return info.param.name; });

// Nothing is sent for a block the reader would refuse or the EEPROM cannot
// hold from its address.
TEST(ImplcfgBlock, WriterLimits) {
  const size_t block_bytes = test::BlockOf(kBlockText).size();
  // The highest address at which the block ends on the last byte of the EEPROM. The name block is
  // subtracted because caller addresses start behind it.
  const uint32_t last_fit =
      kEepromBytes - kEepromNameBlockBytes - static_cast<uint32_t>(block_bytes);
  struct Case {
    std::string params;
    size_t keys;  // Gamma, then as many keys of 64 characters
    HRESULT result;
  };
  // The first two rows differ by one byte of address, which pins the limit from both sides.
  const Case cases[] = {
      {"eeprom=" + std::to_string(last_fit), 0, S_OK},
      {"eeprom=" + std::to_string(last_fit + 1), 0, E_FAIL},
      {"eeprom=2147483648", 0, E_FAIL},  // the device's own address space
      {"eeprom", 1200, E_FAIL},          // a text above 65535 bytes
  };
  for (const Case& c : cases) {
    Implcfg cfg("QH01", c.params.c_str());
    cfg.PutInt("Gamma", 90);
    // The 1200 lines take 64 to 67 bytes each, 79290 together, which is well above the 65535 bytes
    // allowed for the text.
    for (size_t i = 0; i < c.keys; ++i)
      cfg.PutInt((std::string(60, 'k') + std::to_string(i)).c_str(), 1);
    MemoryEeprom eeprom;
    EXPECT_EQ(cfg.dump_to_eeprom(eeprom.Writer()), c.result) << c.params << " " << c.keys;
    // A refusal must come before the writer is called; a block sent in part would destroy the old
    // one.
    EXPECT_EQ(eeprom.writes, c.result == S_OK ? 1 : 0) << c.params << " " << c.keys;
  }
}

// --- Replacing settings files -----------------------------------------------------------------

TEST(ImplcfgReplace, KeepsPermissionBitsAndWritesThroughALink) {
  TempDir dir;
  const fs::path real = dir / "real.ini";
  WriteAll(real, "Gamma=100\n");
  // Gives the file a mode of its own, so the check below can tell kept bits from those of a newly
  // created file.
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  struct stat old {};
  ASSERT_EQ(stat(real.c_str(), &old), 0);
  // The target is relative and is resolved from the folder of the link, not from the working
  // directory.
  fs::create_symlink("real.ini", dir / "link.ini");

  Implcfg cfg("QH01", ("ini=" + (dir / "link.ini").string()).c_str());
  EXPECT_EQ(cfg.GetIntOr("Gamma", -1), 100);
  cfg.PutInt("Gamma", 80);
  ASSERT_EQ(cfg.dump(nullptr), S_OK);
  EXPECT_TRUE(fs::is_symlink(dir / "link.ini")) << "the link stays";
  EXPECT_EQ(test::ReadFile(real), "Gamma=80\n");
  struct stat now {};
  ASSERT_EQ(stat(real.c_str(), &now), 0);
  // The mask drops the file type and leaves the permission bits.
  EXPECT_EQ(now.st_mode & 07777, 0640u);
  // A new inode shows that the text was written to another file first; writing in place would keep
  // the old number and expose a half-written file.
  EXPECT_NE(now.st_ino, old.st_ino) << "renamed into place";
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"link.ini", "real.ini"}));
}

// A failure at any step of the replacement leaves the old file as it was
// and no new file next to it.
TEST(ImplcfgReplace, FailureAtAnyStepLeavesTheOldFile) {
  TempDir dir;
  const fs::path file = dir / "cam.json";
  Implcfg cfg("QH01", ("json=" + file.string()).c_str());
  cfg.PutInt("Gamma", 80);
  ASSERT_EQ(cfg.dump(nullptr), S_OK);
  const std::string old_text = test::ReadFile(file);
  // Changes the tree, so a write that slipped through would show as a different text.
  for (const char* key : {"Contrast", "Hue", "Saturation"}) cfg.PutInt(key, 7);
  // Arms the failure at steps 0 to 4 in turn, and anew for either writer. The value -1 disarms it
  // before the folder is examined.
  for (int step = 0; step < 5; ++step) {
    FailFileReplaceStepAfterForTesting(step);
    EXPECT_EQ(cfg.dump(nullptr), E_INVALIDARG) << step;
    FailFileReplaceStepAfterForTesting(step);
    EXPECT_EQ(cfg.WriteFile(file.c_str()), E_FAIL) << step;
    FailFileReplaceStepAfterForTesting(-1);
    EXPECT_TRUE(test::ReadFile(file) == old_text) << step;
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"cam.json"}) << step;
  }
  ASSERT_EQ(cfg.dump(nullptr), S_OK) << "disarmed, it goes through";
  EXPECT_EQ(Implcfg("QH01", ("json=" + file.string()).c_str()).GetIntOr("Hue", -1), 7);
}

// A failure at any step of a write that keeps a refused file aside leaves
// the refused file where it was and no copy of it.
TEST(ImplcfgReplace, FailureAtAnyStepOfAKeepingWriteLeavesTheRefusedFile) {
  TempDir dir;
  const fs::path file = dir / "cam.ini";
  WriteAll(file, "[unterminated\n");
  Implcfg cfg("QH01", ("ini=" + file.string()).c_str());
  cfg.PutInt("Gamma", 80);
  // The same object tries again after each failure, so it has to remember that its file was
  // refused. The final dump still makes the .broken copy.
  for (int step = 0; step < 5; ++step) {
    FailFileReplaceStepAfterForTesting(step);
    EXPECT_EQ(cfg.dump(nullptr), E_INVALIDARG) << step;
    FailFileReplaceStepAfterForTesting(-1);
    EXPECT_EQ(test::ReadFile(file), "[unterminated\n") << step;
    // Neither a .broken copy nor a temporary file may remain.
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"cam.ini"}) << step;
  }
  ASSERT_EQ(cfg.dump(nullptr), S_OK);
  EXPECT_EQ(test::ReadFile(file.string() + ".broken"), "[unterminated\n");
}

TEST(ImplcfgReplace, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  fs::create_directories(dir / "folder.ini");
  // The answer is the reason as text, and an empty one means success.
  EXPECT_EQ(ReplaceRegularFile((dir / "folder.ini").string(), "x"), "not a regular file");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(ReplaceRegularFile((dir / "fifo").string(), "x"), "not a regular file");
  // The kind is judged at the end of the link, so a link does not hide a FIFO.
  fs::create_symlink("fifo", dir / "fifo.ini");
  EXPECT_EQ(ReplaceRegularFile((dir / "fifo.ini").string(), "x"), "not a regular file");
  EXPECT_TRUE(fs::is_symlink(dir / "fifo.ini"));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  fs::create_symlink("loop.ini", dir / "loop.ini");
  // A link to itself cannot be resolved. Only the failure is pinned here, not its wording.
  EXPECT_NE(ReplaceRegularFile((dir / "loop.ini").string(), "x"), "");
  EXPECT_EQ(FolderEntries(dir.path()),
            (std::vector<std::string>{"fifo", "fifo.ini", "folder.ini", "loop.ini"}));
}

// A path that changes kind after it was looked at: between the check and
// a rename a FIFO takes the place of what was there (a regular file, or
// nothing), of the refused file about to be kept, or of a kept copy's
// place.  Nothing lands on the FIFO, which stays, and every regular file
// not swapped away is where it was.
struct ChangedKindCase {
  const char* name;
  bool file_there;  // "cam.ini" holds "old"
  bool older_copy;  // "cam.ini.broken" holds "older"
  // With kKept the old file is moved to .broken first; with kDropped the new file simply takes its
  // place.
  Replaced replaced;
  const char* when;                  // the rename onto this name...
  const char* swapped;               // ...finds this name made a FIFO since its check
  std::vector<std::string> entries;  // the folder afterwards
};

void PrintTo(const ChangedKindCase& c, std::ostream* os) { *os << c.name; }

// The hook is told only the destination of the rename, so what to swap and when has to reach it
// through globals.
std::string g_swap_when, g_swap_path;

void SwapInAFifo(const std::string& destination) {
  // The hook sees the other renames of the same replacement too and lets them pass.
  if (destination != g_swap_when) return;
  // Cleared so that the swap happens once, and so that the test can see that it happened.
  g_swap_when.clear();
  // The result is ignored because in some rows nothing exists at this path yet.
  unlink(g_swap_path.c_str());
  mkfifo(g_swap_path.c_str(), 0600);
}

class ChangedKind : public testing::TestWithParam<ChangedKindCase> {
 protected:
  // Runs even after a failed assertion, so the hook cannot reach into later tests.
  void TearDown() override { SetBeforeRenameHookForTesting(nullptr); }
};

TEST_P(ChangedKind, NothingLandsOnWhatIsNoLongerARegularFile) {
  const ChangedKindCase& c = GetParam();
  TempDir dir;
  const fs::path file = dir / "cam.ini";
  if (c.file_there) WriteAll(file, "old");
  if (c.older_copy) WriteAll(dir / "cam.ini.broken", "older");
  g_swap_when = (dir / c.when).string();
  g_swap_path = (dir / c.swapped).string();
  SetBeforeRenameHookForTesting(SwapInAFifo);
  EXPECT_EQ(ReplaceRegularFile(file.string(), "new", c.replaced), "not a regular file");
  EXPECT_TRUE(g_swap_when.empty()) << "the hook ran";
  EXPECT_TRUE(fs::is_fifo(dir / c.swapped));
  EXPECT_EQ(FolderEntries(dir.path()), c.entries);
  // Where cam.ini itself was swapped, its text went with the unlink and there is nothing left to
  // compare.
  if (c.file_there && std::string(c.swapped) != "cam.ini") {
    EXPECT_EQ(test::ReadFile(file), "old");
  }
  // No row swaps this copy away, so its text must still be under its own name, even where it was
  // about to be moved on.
  if (c.older_copy) {
    EXPECT_EQ(test::ReadFile(dir / "cam.ini.broken"), "older");
  }
}

// The rows that keep a file cover both ends of a rename: in one the source cam.ini turns into a
// FIFO, in the others the destination does. With an older copy present, that copy moves to
// .broken.1 before .broken is used again, so the failure comes while cam.ini has not been touched.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangedKind,
    testing::Values(
        ChangedKindCase{
            "RegularFile", true, false, Replaced::kDropped, "cam.ini", "cam.ini", {"cam.ini"}},
        ChangedKindCase{
            "Nothing", false, false, Replaced::kDropped, "cam.ini", "cam.ini", {"cam.ini"}},
        ChangedKindCase{"RefusedFileAboutToBeKept",
                        true,
                        false,
                        Replaced::kKept,
                        "cam.ini.broken",
                        "cam.ini",
                        {"cam.ini"}},
        ChangedKindCase{"KeptCopysPlace",
                        true,
                        false,
                        Replaced::kKept,
                        "cam.ini.broken",
                        "cam.ini.broken",
                        {"cam.ini", "cam.ini.broken"}},
        ChangedKindCase{"OlderCopysPlace",
                        true,
                        true,
                        Replaced::kKept,
                        "cam.ini.broken.1",
                        "cam.ini.broken.1",
                        {"cam.ini", "cam.ini.broken", "cam.ini.broken.1"}}),
    [](const auto& info) { return info.param.name; });

// A writer killed at any moment leaves a file that parses as the tree it
// replaced or the one it wrote.
TEST(ImplcfgReplace, KilledWriterLeavesTheOldOrTheNewTree) {
  TempDir dir;
  const std::string path = (dir / "cam.ini").string();
  constexpr int kKeys = 400;
  const auto fill = [](Implcfg& cfg, int variant) {
    // A value carries both its variant and its key: Key17 is 1000017 in the first tree and 2000017
    // in the second. A file mixed from both would therefore be noticed.
    for (int k = 0; k < kKeys; ++k)
      cfg.PutInt(("Key" + std::to_string(k)).c_str(), variant * 1000000 + k);
  };
  {
    // Puts a complete first tree in place, so there is a valid file to replace from the start.
    Implcfg first("QH01", ("ini=" + path).c_str());
    fill(first, 1);
    ASSERT_EQ(first.dump(nullptr), S_OK);
  }
  // The fixed seed gives the same delays in every run.
  std::mt19937 random(32);
  for (int round = 0; round < 40; ++round) {
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Implcfg cfg("QH01", ("ini=" + path).c_str());
      // The child never leaves this loop, so it cannot return into the test framework; only the
      // signal ends it.
      for (int i = 0;; ++i) {
        // Alternates between the two trees, so each write replaces a different one.
        fill(cfg, 1 + i % 2);
        cfg.dump(nullptr);
        // Tells the parent that the first write is complete. The negation and cast only quiet the
        // warning about an unused result.
        if (i == 0) (void)!write(started[1], "x", 1);
      }
    }
    // Killed after its first write, at a moment of one of the next ones.
    char byte = 0;
    // Blocks until the child has written once, so the delay that follows falls into later writes
    // and not into its start.
    ASSERT_EQ(read(started[0], &byte, 1), 1);
    close(started[0]);
    close(started[1]);
    // Up to 20 milliseconds, so the kill lands at varying points of a write.
    usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone; before that it might still be renaming a file while
    // the parent reads.
    waitpid(child, &status, 0);
    Implcfg read("QH01", ("ini=" + path).c_str());
    const int32_t first_value = read.GetIntOr("Key0", -1);
    // The first key decides which tree this is, and a refused or missing file would give -1.
    ASSERT_TRUE(first_value == 1000000 || first_value == 2000000) << round << ": " << first_value;
    for (int k = 1; k < kKeys; ++k)
      ASSERT_EQ(read.GetIntOr(("Key" + std::to_string(k)).c_str(), -1), first_value + k)
          << round << ", key " << k;
  }
}

}  // namespace
}  // namespace zecam
