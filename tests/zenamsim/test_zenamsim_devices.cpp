// The devices file of the emulated network cameras, and the drop-in
// library that announces its cameras as a discovery would.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "eventually.h"
#include "zenam.h"
#include "zenamsim.h"

namespace {

using zecam::test::Eventually;
using zenam::sim::CameraConfig;
using zenam::sim::ParseDevices;

TEST(ZenamsimDevices, AFileDescribesEachCamera) {
  std::vector<CameraConfig> cameras;
  std::string error;
  // The second camera has only an id, so a value leaking over from the first one would show in the
  // comparison with the defaults below.
  ASSERT_TRUE(ParseDevices(R"([
      {"id": "net-1", "name": "Bench camera", "flags": 2112, "fps": 25, "appear_ms": 500,
       "resolutions": [[641, 480], [320, 240]], "17.min": 0, "17.max": 1, "36.off": true,
       "1.def": 20000},
      {"id": "net-2"}])",
                           &cameras, &error))
      << error;
  ASSERT_EQ(2u, cameras.size());
  const CameraConfig& a = cameras[0];
  EXPECT_EQ("net-1", a.id);
  EXPECT_EQ("Bench camera", a.name);
  EXPECT_EQ(2112u, a.flag);
  EXPECT_EQ(25, a.fps);
  EXPECT_EQ(500, a.appearMs);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{641, 480}, {320, 240}}), a.resolutions);
  // Entry 17 was given a min and a max, and either of them is enough to make it available.
  EXPECT_EQ(0, a.table[VEXONAM_PARA_LOWLIGHT].unavailable);
  EXPECT_EQ(1, a.table[VEXONAM_PARA_LOWLIGHT].max);
  EXPECT_EQ(1, a.table[VEXONAM_PARA_VFLIP].unavailable);
  // Only def was given, so min keeps its default; 20000 passes the final check because it lies
  // within the entry's range.
  EXPECT_EQ(20000, a.table[VEXONAM_PARA_EXPOTIME].def);
  EXPECT_EQ(100, a.table[VEXONAM_PARA_EXPOTIME].min);  // the default table's
  // A camera with only its id has the defaults.
  const CameraConfig plain;
  // Compared with a default CameraConfig and not with literal numbers, so the test holds when the
  // defaults change.
  EXPECT_EQ(plain.resolutions, cameras[1].resolutions);
  EXPECT_EQ(plain.flag, cameras[1].flag);
  EXPECT_EQ(0, cameras[1].appearMs);
}

TEST(ZenamsimDevices, BadFilesAreRefusedWithTheirReason) {
  // The reason is a part of the expected message, searched for anywhere in it, so a case may leave
  // out the camera's number.
  struct Case {
    const char* text;
    const char* reason;
  };
  // Parameter ids end at 63, so "64.min" is no parameter key and falls under the unknown keys.
  // "2.min": 600 is a valid number by itself and fails only in the check of the finished table.
  const Case cases[] = {
      {"", "expected '['"},
      {R"({"id": "a"})", "expected '['"},
      {R"([{"name": "a"}])", "camera 0: \"id\" must be given"},
      {R"([{"id": "a", "colour": 1}])", "camera 0: unknown key \"colour\""},
      {R"([{"id": "a", "64.min": 1}])", "unknown key \"64.min\""},
      {R"([{"id": "a"}, {"id": "a"}])", "camera 1: \"id\""},
      {R"([{"id": "a", "resolutions": []}])", "\"resolutions\" must be not empty"},
      {R"([{"id": "a", "resolutions": [[0, 480]]}])", "\"resolutions\" must be"},
      {R"([{"id": "a", "fps": 0}])", "\"fps\" must be"},
      {R"([{"id": "a", "2.min": 600}])", "parameter 2 needs min <= def <= max"},
      {R"([{"id": "a", "2.min": 1.5}])", "\"2.min\" must be an integer"},
      {R"([{"id": ""}])", "\"id\" must be 1 to 127 bytes"},
  };
  for (const Case& c : cases) {
    // Starts with one element so that a change would show: ParseDevices replaces the list only
    // after every camera has been accepted.
    std::vector<CameraConfig> cameras(1);
    std::string error;
    EXPECT_FALSE(ParseDevices(c.text, &cameras, &error)) << c.text;
    EXPECT_NE(std::string::npos, error.find(c.reason)) << c.text << " gave " << error;
    EXPECT_EQ(1u, cameras.size()) << "a refused file changes nothing";
  }
}

// Atomic, because the event is raised on the drop-in's discovery thread while the test polls the
// count.
std::atomic<int> gListEvents{0};
void CountListEvents(unsigned event, unsigned, void*, VexonamEventExtra*) {
  if (event == VEXONAM_EVENT_LIST) ++gListEvents;
}

// The drop-in loaded as the application loads it: its camera appears after
// its time with the list-changed event, and streams.
TEST(ZenamsimDropIn, AnnouncesItsCamerasAndStreamsThem) {
  const std::string file = ::testing::TempDir() + "zenamsim-devices.json";
  std::ofstream(file) << R"([{"id": "net-7", "name": "Drop-in camera", "appear_ms": 300,
                             "resolutions": [[64, 48]]}])";
  // Must come before dlopen, since the drop-in reads the variable in a function that runs while it
  // is being loaded. Once dlopen has returned, the variable can go.
  setenv("ZENAMSIM_DEVICES", file.c_str(), 1);
  void* library = dlopen(ZENAMSIM_DROPIN_PATH, RTLD_NOW | RTLD_LOCAL);
  unsetenv("ZENAMSIM_DEVICES");
  ASSERT_NE(nullptr, library) << dlerror();
  // The functions are looked up through the handle, because RTLD_LOCAL keeps the drop-in's symbols
  // out of the global scope; a direct call to Vexonam_Init would not be bound to it.
  const auto bind = [library](const char* name) { return dlsym(library, name); };
  const auto init = reinterpret_cast<decltype(&Vexonam_Init)>(bind("Vexonam_Init"));
  const auto enumerate = reinterpret_cast<decltype(&Vexonam_Enum)>(bind("Vexonam_Enum"));
  const auto open = reinterpret_cast<decltype(&Vexonam_Open)>(bind("Vexonam_Open"));
  const auto start = reinterpret_cast<decltype(&Vexonam_StartPullModeWithCallback)>(
      bind("Vexonam_StartPullModeWithCallback"));
  const auto close = reinterpret_cast<decltype(&Vexonam_Close)>(bind("Vexonam_Close"));
  const auto fini = reinterpret_cast<decltype(&Vexonam_Fini)>(bind("Vexonam_Fini"));
  ASSERT_TRUE(init && enumerate && open && start && close && fini);
  // This is the mangled name of Plug(CameraConfig) in zenam::sim; finding it would mean that the
  // C++ side is exported too.
  EXPECT_EQ(nullptr, bind("_ZN5zenam3sim4PlugENS0_12CameraConfigE")) << "only the C functions";

  // The discovery starts with the callback.
  usleep(500000);
  VexonamDevice list[VEXONAM_MAX];
  EXPECT_EQ(0, enumerate(list, VEXONAM_MAX)) << "no discovery before Vexonam_Init";
  init(&CountListEvents, nullptr);
  EXPECT_EQ(0, enumerate(list, VEXONAM_MAX)) << "not yet discovered";
  // The 300 ms run from when the discovery thread notices the callback, which it looks for every
  // 20 ms.
  ASSERT_TRUE(Eventually([] { return gListEvents.load() >= 1; }));
  ASSERT_EQ(1, enumerate(list, VEXONAM_MAX));
  EXPECT_STREQ("Drop-in camera", list[0].displayname);
  HVexonam h = open(list[0].id);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(0, start(h, nullptr));
  close(h);
  // The library is not unloaded, so its static discovery object lives until the process exits and
  // joins its thread then.
  fini();
  std::remove(file.c_str());
}

}  // namespace
