// The shipped libzenam.so, loaded as the application loads it: exactly its
// 21 functions are exported, it finds no network camera, and a program that
// only loads it records a video that players read.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "video_probe.h"
#include "zenam.h"

namespace {

// A set, so the order here is free and a name listed twice would count once, which the size check
// of 21 below catches.
const std::set<std::string> kExports = {
    "Vexonam_Enum",      "Vexonam_Init",        "Vexonam_Fini",
    "Vexonam_Close",     "Vexonam_CloseVideo",  "Vexonam_OpenVideo",
    "Vexonam_WriteVideo", "Vexonam_Open",        "Vexonam_StartPullModeWithCallback",
    "Vexonam_Stop",      "Vexonam_get_Para",    "Vexonam_put_Para",
    "Vexonam_get_Device", "Vexonam_get_Size",    "Vexonam_get_Resolution",
    "Vexonam_PullImage", "Vexonam_PriFlag",     "Vexonam_Record",
    "MJPGDecoderOpen",   "MJPGDecoderDecode",   "MJPGDecoderClose",
};

// Runs nm through the shell and parses its text. When nm can't be started the set stays empty, so
// the comparison with kExports fails instead of passing unnoticed.
std::set<std::string> DefinedFunctions() {
  std::set<std::string> names;
  FILE* nm = popen("nm -D --defined-only '" ZENAM_LIBRARY_PATH "'", "r");
  if (!nm) return names;
  char line[512];
  while (fgets(line, sizeof line, nm)) {
    char type = 0;
    char name[400] = {};
    // A line such as "0000a1b0 T Vexonam_Enum" gives two conversions, as %*s skips the address
    // without counting. T is a global function and W a weak one; data symbols are left out. The
    // width 399 leaves room for the terminator in name.
    if (sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'W')) {
      names.insert(name);
    }
  }
  pclose(nm);
  return names;
}

TEST(ZenamExports, ExactlyTheTwentyOneFunctions) {
  EXPECT_EQ(21u, kExports.size());
  // Equality of the sets fails for a missing export as well as for an extra one.
  EXPECT_EQ(kExports, DefinedFunctions());
}

TEST(ZenamExports, TheShippedLibraryFindsNoCamera) {
  void* lib = dlopen(ZENAM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  // decltype only takes the signature from zenam.h; the function called is the one dlsym finds in
  // the loaded library.
  auto enumerate = reinterpret_cast<decltype(&Vexonam_Enum)>(dlsym(lib, "Vexonam_Enum"));
  auto open = reinterpret_cast<decltype(&Vexonam_Open)>(dlsym(lib, "Vexonam_Open"));
  ASSERT_NE(nullptr, enumerate);
  ASSERT_NE(nullptr, open);
  VexonamDevice list[VEXONAM_MAX];
  EXPECT_EQ(0, enumerate(list, VEXONAM_MAX));
  EXPECT_EQ(nullptr, open("sim-1"));
  // The caller allocates the array, so a changed struct size would shift every element after the
  // first.
  EXPECT_EQ(sizeof(VexonamDevice), 1672u);
}

TEST(ZenamExports, AProgramLoadingTheLibraryRecordsThirtyFrames) {
  char pattern[] = "/tmp/zenam-exports-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string video = folder + "/record.mp4";
  const std::string command =
      std::string(ZENAM_RECORD_PATH) + " '" + ZENAM_LIBRARY_PATH + "' '" + video + "'";
  ASSERT_EQ(0, std::system(command.c_str())) << command;
  const auto facts = zenam::test::ProbeVideo(video);
  EXPECT_EQ("h264", facts.codec);
  // An odd width: a recording rounded to 640 or 642 fails here.
  EXPECT_EQ(641, facts.width);
  EXPECT_EQ(480, facts.height);
  EXPECT_EQ(30, facts.frames);
  const auto probe = zenam::test::Ffprobe(video);
  if (!probe.empty()) {
    EXPECT_EQ("h264", probe.at("codec_name"));
    EXPECT_EQ("641", probe.at("width"));
    EXPECT_EQ("480", probe.at("height"));
    EXPECT_EQ("30", probe.at("nb_read_frames"));
  }
  // Reached even when a value above differs, as EXPECT continues where ASSERT returns.
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
