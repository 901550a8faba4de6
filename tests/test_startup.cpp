// Library start-up: the flag word, log levels, log discovery beside the
// library file, the banner and the machine-fact parsers.
//
// Log discovery happens once per process at load, so those tests copy the
// built libzecam.so into a fresh folder and load it in a child process
// (tools/zecam_probe.c).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "api/hresult.h"
#include "api/log.h"
#include "api/processor_features.h"
#include "api/startup.h"
#include "api/zecam.h"
#include "file_text.h"

namespace zecam {
namespace {

using test::ReadFile;

// The temporary stream is closed at the end of the statement, so the text is on disk before a
// child process looks for it. Existing contents are replaced, and empty text still creates the
// file, which is all that discovery needs.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A folder holding a private copy of the library, removed at the end.
class LibraryCopy {
 public:
  // mkdtemp fills in the X's in place, so the template has to be a writable array. Both streams
  // close when the constructor returns, so the copy is complete before Run can load it.
  LibraryCopy() {
    char tmpl[] = "/tmp/zecam-startup-XXXXXX";
    dir_ = mkdtemp(tmpl);
    lib_ = dir_ + "/libzecam.so";
    std::ifstream src(ZECAM_LIBRARY_PATH, std::ios::binary);
    std::ofstream dst(lib_, std::ios::binary);
    dst << src.rdbuf();
  }
  // Logs and links made during the test go with the folder; rm removes a link itself, not its
  // target.
  ~LibraryCopy() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Path(const char* name) const { return dir_ + "/" + name; }

  // Loads the copy in a new process and runs `commands`; returns its output.
  // `environment` ("NAME=value ...") goes before the command.
  std::string Run(const std::string& commands, const std::string& environment = "") const {
    // The shell splits `commands` into separate probe arguments and reads a leading NAME=value as
    // a variable for this one command, so neither may be quoted here. Only the library path is.
    const std::string cmd =
        environment + " " + std::string(ZECAM_PROBE_PATH) + " '" + lib_ + "' " + commands;
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    // pclose waits for the child to exit, so whatever it logs while unloading is in the file
    // before a test reads it. A crash or non-zero exit fails the test here, but the output is
    // still returned.
    EXPECT_EQ(0, pclose(p)) << cmd;
    return out;
  }

 private:
  std::string dir_;
  std::string lib_;
};

// The newlines are dropped, and a final one adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LogDiscovery, DebugLogGetsTheBannerAndTheOtherNamesStayUntouched) {
  LibraryCopy lib;
  // Two candidate names exist at once, so the test also shows which is chosen: the debug log is
  // emptied and written, the plain one is left as it was.
  WriteFile(lib.Path("libzecam.debug.log"), "old contents\n");
  WriteFile(lib.Path("libzecam.log"), "keep me\n");
  const std::string out = lib.Run("flag models");
  EXPECT_NE(std::string::npos, out.find("models=43"));
  unsigned flag = 0;
  // sscanf matches from the start of the output, so `flag` must be the first probe command.
  ASSERT_EQ(1, sscanf(out.c_str(), "flag=0x%x", &flag));
  EXPECT_EQ(0x6000u, flag & 0x6000u);
  // Masking with the wall-clock bit as well proves that it is clear, which goes with the time
  // stamps expected below.
  EXPECT_EQ(kFlagLogDebug, flag & (kLogLevelBits | kFlagWallClock));

  const std::vector<std::string> lines = Lines(ReadFile(lib.Path("libzecam.debug.log")));
  ASSERT_GE(lines.size(), 4u);
  // Hours may have any number of digits here, unlike the wall-clock form with four digits and a T.
  // The group captures the text after the second bracket.
  const std::regex boot_stamp(R"(^\[\d+:\d\d:\d\d\.\d{3}\]\[\d+\](.*)$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, boot_stamp)) << lines[0];
  EXPECT_EQ("sdk: 53.22149.20230223", m[1].str());
  const std::string text = ReadFile(lib.Path("libzecam.debug.log"));
  EXPECT_NE(std::string::npos, text.find("]arch: x64, linux "));
  EXPECT_NE(std::string::npos, text.find("]log: debug\n"));
  EXPECT_NE(std::string::npos, text.find(", simd = true, ipp = true\n"));
  EXPECT_EQ(std::string::npos, text.find("old contents"));
  EXPECT_EQ("keep me\n", ReadFile(lib.Path("libzecam.log")));
}

TEST(LogDiscovery, LlogUsesWallClockStampsAndVerboseLevel) {
  LibraryCopy lib;
  WriteFile(lib.Path("libzecam.llog"), "");
  // `flag` runs before `logfile`, so the word read back is the one discovery left.
  const std::string out = lib.Run("flag logfile " + lib.Path("other.log"));
  unsigned flag = 0;
  ASSERT_EQ(1, sscanf(out.c_str(), "flag=0x%x", &flag));
  EXPECT_EQ(kFlagLogVerbose | kFlagWallClock, flag & (kLogLevelBits | kFlagWallClock));
  // A file was found at load, so an explicit one is refused.
  EXPECT_NE(std::string::npos, out.find("logfile=0x8000ffff"));

  const std::vector<std::string> lines = Lines(ReadFile(lib.Path("libzecam.llog")));
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(R"(^\[\d{4}T\d\d:\d\d:\d\d\.\d{3}\]\[\d+\]sdk: .*$)")))
      << lines[0];
  EXPECT_NE(std::string::npos, ReadFile(lib.Path("libzecam.llog")).find("log: verbose"));
}

TEST(LogDiscovery, GodLlogIsTheLastChoice) {
  LibraryCopy lib;
  WriteFile(lib.Path("libzecam.god.llog"), "");
  const std::string out = lib.Run("flag");
  unsigned flag = 0;
  ASSERT_EQ(1, sscanf(out.c_str(), "flag=0x%x", &flag));
  // 0x38000 is bits 15, 16 and 17. Equality under the mask means that no other level bit is set.
  EXPECT_EQ(0x38000u, flag & (kLogLevelBits | kFlagWallClock | kFlagGod));
}

TEST(LogDiscovery, WithoutALogFileNothingIsWrittenUntilOneIsOpened) {
  LibraryCopy lib;
  const std::string explicit_log = lib.Path("explicit.txt");
  // The same path is opened twice: the first call succeeds, the second is refused because a log is
  // already open.
  const std::string out = lib.Run("level 3 logfile " + explicit_log + " logfile " + explicit_log);
  EXPECT_NE(std::string::npos, out.find("level=0x0\n"));
  EXPECT_NE(std::string::npos, out.find("logfile=0x0\n"));
  EXPECT_NE(std::string::npos, out.find("logfile=0x8000ffff\n"));
  // The banner went nowhere; lines after the open do appear, with wall-clock
  // stamps (the unload line, at the verbose level set first).
  const std::string text = ReadFile(explicit_log);
  EXPECT_EQ(std::string::npos, text.find("sdk: "));
  EXPECT_TRUE(
      std::regex_search(text, std::regex(R"(^\[\d{4}T\d\d:\d\d:\d\d\.\d{3}\]\[\d+\]gige_fini)")))
      << text;
}

TEST(LogDiscovery, SymbolicLinksAreNotFollowed) {
  LibraryCopy lib;
  const std::string victim = lib.Path("victim.txt");
  WriteFile(victim, "precious\n");
  // Following the link would empty victim.txt or put the banner in it. The regular error log
  // beside it must receive the banner instead.
  ASSERT_EQ(0, symlink(victim.c_str(), lib.Path("libzecam.debug.log").c_str()));
  WriteFile(lib.Path("libzecam.error.log"), "");
  const std::string out = lib.Run("flag");
  EXPECT_EQ("precious\n", ReadFile(victim));
  EXPECT_NE(std::string::npos, ReadFile(lib.Path("libzecam.error.log")).find("sdk: "));
}

TEST(LogDiscovery, LogFileErrorsFollowTheSystemError) {
  LibraryCopy lib;
  // No log was found at load, so the call gets as far as opening the path. The missing folder then
  // gives 0x80070057, not the 0x8000ffff of a log already open.
  const std::string out = lib.Run("logfile /nonexistent-dir/x.log");
  EXPECT_NE(std::string::npos, out.find("logfile=0x80070057"));
}

// The notification thread runs library code: unloading stops it before the
// code goes away.  The emulated bus stands in for the system's libusb.
TEST(Unload, StopsHotPlugNotification) {
  LibraryCopy lib;
  const std::string out =
      lib.Run("hotplug unload wait 600", std::string("LD_LIBRARY_PATH=") + ZECAM_USBSIM_DIR);
  // The wait keeps the process alive after the unload, so a thread still running library code
  // would have time to crash it. Run checks the exit status, and the exact match rules out further
  // output.
  EXPECT_EQ(out, "hotplug\nunload=0\n");
}

// Only the last ending is replaced, so "libzecam.so.1" keeps its ".so"; a name without a dot gets
// the ending appended.
TEST(LogPath, EndingReplacesTheTextAfterTheLastDot) {
  EXPECT_EQ("/opt/x/libzecam.debug.log", LogPathFor("/opt/x/libzecam.so", "debug.log"));
  EXPECT_EQ("/opt/x/libzecam.so.log", LogPathFor("/opt/x/libzecam.so.1", "log"));
  EXPECT_EQ("/opt/x/libzecam.llog", LogPathFor("/opt/x/libzecam", "llog"));
}

TEST(LogLevel, RewritesOnlyTheLevelBits) {
  // The steps build on each other: S_FALSE means the level was already in force, and a refused
  // level leaves the previous one. After 3, both 4 and -1 keep verbose.
  struct Step {
    int level;
    HRESULT expected;
    uint32_t level_bits_after;
  } steps[] = {
      {0, S_FALSE, 0},
      {2, S_OK, kFlagLogDebug},
      {2, S_FALSE, kFlagLogDebug},
      {1, S_OK, kFlagLogError},
      {3, S_OK, kFlagLogVerbose},
      {4, E_INVALIDARG, kFlagLogVerbose},
      {-1, E_INVALIDARG, kFlagLogVerbose},
      {0, S_OK, 0},
      {0, S_FALSE, 0},
  };
  const uint32_t saved = DllgetPrivateFlag();
  // Starting from level 0 makes the first step a repeat, hence its S_FALSE. The table-dump bit is
  // set as a witness that level changes leave other bits alone.
  DllputPrivateFlag(kFlagTableDump, kLogLevelBits);
  for (const Step& s : steps) {
    EXPECT_EQ(s.expected, Zecam_log_Level(s.level)) << s.level;
    EXPECT_EQ(s.level_bits_after, DllgetPrivateFlag() & kLogLevelBits) << s.level;
    EXPECT_TRUE(DllgetPrivateFlag() & kFlagTableDump);
  }
  // Setting the saved bits and clearing all others restores the word exactly; it is shared by the
  // whole process, so later tests depend on this.
  DllputPrivateFlag(saved, ~saved);
  EXPECT_EQ(saved, DllgetPrivateFlag());
}

TEST(PrivateFlag, PutSetsThenClears) {
  const uint32_t saved = DllgetPrivateFlag();
  EXPECT_EQ(0x6000u, saved & 0x6000u);
  // The first argument holds bits to set, the second bits to clear. The result is (old & ~clear) |
  // set, so a bit named in both ends up set.
  EXPECT_EQ(S_OK, DllputPrivateFlag(0, 0x6000));
  EXPECT_EQ(0u, DllgetPrivateFlag() & 0x6000u);
  DllputPrivateFlag(0x10000, 0x10000);  // set wins over clear
  EXPECT_TRUE(DllgetPrivateFlag() & 0x10000);
  DllputPrivateFlag(saved, ~saved);
}

TEST(KernelRelease, ParsesAndDecidesZeroCopy) {
  struct Case {
    const char* release;
    bool parsed;
    int v[3];
    bool zero_copy;
  } cases[] = {
      {"4.5.0", true, {4, 5, 0}, false},   {"4.6.0", true, {4, 6, 0}, true},
      {"5.0.0", true, {5, 0, 0}, true},    {"6.1.0-18-amd64", true, {6, 1, 0}, true},
      {"3.19.8", true, {3, 19, 8}, false}, {"6.1", false, {6, 1, 0}, false},
      {"", false, {0, 0, 0}, false},       {"linux", false, {0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    // The nines show that the parser writes all three numbers even when it fails: "6.1" is refused
    // but leaves 6, 1, 0.
    int v[3] = {9, 9, 9};
    EXPECT_EQ(c.parsed, ParseKernelRelease(c.release, v)) << c.release;
    EXPECT_EQ(c.v[0], v[0]) << c.release;
    EXPECT_EQ(c.v[1], v[1]) << c.release;
    EXPECT_EQ(c.v[2], v[2]) << c.release;
    // Zero copy starts at 4.6.0, compared from the major number down, so 5.0.0 qualifies despite
    // its smaller minor number. It is asked only of releases that parsed.
    if (c.parsed) {
      EXPECT_EQ(c.zero_copy, KernelSupportsZeroCopy(v)) << c.release;
    }
  }
}

TEST(CpuInfo, CacheSizeFromTheKernelsText) {
  // Units are binary: 32768K is 32768 * 1024 bytes, or 32 << 20. Zero stands for unusable text,
  // including a space before the unit, extra letters after it, a sign, or a number too large to
  // hold.
  struct Case {
    const char* text;
    size_t bytes;
  } cases[] = {
      {"32768K\n", size_t{32} << 20},
      {"1M", size_t{1} << 20},
      {"512", 512},
      {"2G\n", size_t{2} << 30},
      {"", 0},
      {"K", 0},
      {"12 K", 0},
      {"4KB", 0},
      {"0K", 0},
      {"-1K", 0},
      {"99999999999999999999G", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes, ParseCacheSize(c.text)) << c.text;
  EXPECT_EQ(0u, ParseCacheSize(nullptr));
}

TEST(CpuInfo, ModelNameFromOddInputs) {
  // The name ends at the next colon or line end, so "A: B" gives "A". Blanks after the first colon
  // are dropped, inner ones stay, and the first matching line wins.
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"processor\t: 0\nmodel name\t: Fancy CPU @ 3.0GHz\n", "Fancy CPU @ 3.0GHz"},
      {"model name : A: B\n", "A"},
      {"model name:    \n", ""},
      {"model name\n", ""},
      {"processor : 0\n", ""},
      {"", ""},
      {"model name : no newline", "no newline"},
      {"model name : first\nmodel name : second\n", "first"},
  };
  for (const Case& c : cases) {
    // The extra byte takes in the terminating zero, so even the empty text gives a buffer of
    // non-zero size. Mode "r" only reads, which makes casting away const harmless.
    FILE* f = fmemopen(const_cast<char*>(c.text), strlen(c.text) + 1, "r");
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(c.name, CpuModelName(f)) << c.text;
    fclose(f);
  }
}

}  // namespace
}  // namespace zecam
