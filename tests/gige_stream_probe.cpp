// gige_stream_probe: a network camera streamed by a program that loads the
// shipped library, until the camera vanishes.
//
//   gige_stream_probe LIBRARY NAME SECONDS [--no-timing 1]
//
// Loads LIBRARY with dlopen and calls DllGigeEnable, which must answer 0
// and call back once within 5 s.  Zecam_EnumV2 must not list the camera.
// Zecam_Open("~NAME") is then streamed in pull mode (RAW, 8-bit samples)
// for SECONDS: every image must show more than one level and a sequence
// number above its predecessor's, by one at 29 frames a second or more.
// The camera is meant to vanish after that (its faults): exactly one event
// 0x81 must come within 6 s of the last image, no 0x80 and no image after
// it; Zecam_Stop and Zecam_Close must each return within one second.
// --no-timing 1 leaves the rates, the gaps and the time bounds to release
// builds on a quiet machine.  Prints what it saw; exit 0 when all holds, 1 otherwise.

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/zecam.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kOptionRaw = 4;
constexpr uint32_t kEventImage = 4;
constexpr uint32_t kEventError = 0x80;
constexpr uint32_t kEventGone = 0x81;

std::atomic<int> g_callbacks{0};
std::atomic<int> g_gone{0};
std::atomic<int> g_errors{0};
std::atomic<int64_t> g_goneAt{0};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

void OnCamera(void*) { ++g_callbacks; }

void OnEvent(uint32_t event, void*) {
  if (event == kEventGone) {
    if (g_gone++ == 0) g_goneAt = NowMs();
  } else if (event == kEventError) {
    ++g_errors;
  }
}

template <typename F>
F Symbol(void* library, const char* name) {
  void* p = dlsym(library, name);
  if (!p) {
    std::fprintf(stderr, "gige_stream_probe: %s missing\n", name);
    std::exit(1);
  }
  return reinterpret_cast<F>(p);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: gige_stream_probe LIBRARY NAME SECONDS [--no-timing 1]\n");
    return 2;
  }
  const std::string name = argv[2];
  const int seconds = std::atoi(argv[3]);
  bool timing = true;
  for (int i = 4; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--no-timing") == 0) timing = std::atoi(argv[i + 1]) == 0;

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "gige_stream_probe: %s\n", dlerror());
    return 1;
  }
  auto enable = Symbol<HRESULT (*)(VexocamGigeCallback, void*)>(library, "DllGigeEnable");
  auto enumerate = Symbol<unsigned (*)(VexocamDeviceV2*)>(library, "Zecam_EnumV2");
  auto open = Symbol<HZecam (*)(const char*)>(library, "Zecam_Open");
  auto put_option = Symbol<HRESULT (*)(HZecam, uint32_t, int32_t)>(library, "Zecam_put_Option");
  auto start = Symbol<HRESULT (*)(HZecam, VexocamEventCallback, void*)>(
      library, "Zecam_StartPullModeWithCallback");
  auto pull = Symbol<HRESULT (*)(HZecam, void*, int32_t, int32_t, int32_t, VexocamFrameInfoV3*)>(
      library, "Zecam_PullImageV3");
  auto stop = Symbol<HRESULT (*)(HZecam)>(library, "Zecam_Stop");
  auto close = Symbol<void (*)(HZecam)>(library, "Zecam_Close");

  bool ok = true;
  const HRESULT enabled = enable(OnCamera, nullptr);
  std::printf("DllGigeEnable = 0x%08x\n", static_cast<unsigned>(enabled));
  if (enabled != 0) return 1;
  const int64_t wait_until = NowMs() + 5000;
  while (g_callbacks.load() < 1 && NowMs() < wait_until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::printf("callbacks: %d\n", g_callbacks.load());
  ok = ok && g_callbacks.load() == 1;

  static VexocamDeviceV2 list[ZECAM_MAX];
  const unsigned listed = enumerate(list);
  for (unsigned i = 0; i < listed; ++i)
    if (list[i].id[0] == '~') {
      std::printf("listed: %s\n", list[i].id);
      ok = false;
    }
  std::printf("enumerated: %u\n", listed);

  HZecam h = open(("~" + name).c_str());
  if (!h) {
    std::printf("open ~%s failed\n", name.c_str());
    return 1;
  }
  put_option(h, kOptionRaw, 1);
  if (start(h, OnEvent, nullptr) < 0) {
    std::printf("start failed\n");
    return 1;
  }

  std::vector<uint8_t> image(64u << 20);
  uint64_t frames = 0, gaps = 0, backwards = 0, flat = 0, after_gone = 0;
  uint32_t last_seq = 0;
  int64_t first_ms = 0, last_ms = 0, measured_frames = 0;
  const int64_t began = NowMs();
  const int64_t give_up = began + (seconds + 20) * int64_t{1000};
  while (NowMs() < give_up) {
    if (g_gone.load() > 0 && NowMs() > g_goneAt.load() + 1000) break;
    VexocamFrameInfoV3 info{};
    if (pull(h, image.data(), 0, 8, 0, &info) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const int64_t now = NowMs();
    if (g_gone.load() > 0) ++after_gone;
    const size_t bytes = size_t{info.width} * info.height;
    const auto [lo, hi] = std::minmax_element(image.begin(), image.begin() + bytes);
    if (*lo == *hi) ++flat;
    if (frames > 0 && info.seq != last_seq + 1) ++gaps;
    if (frames > 0 && info.seq <= last_seq) ++backwards;
    last_seq = info.seq;
    ++frames;
    last_ms = now;
    if (now - began <= seconds * int64_t{1000}) {
      if (first_ms == 0) first_ms = now;
      ++measured_frames;
    }
  }
  const double fps = last_ms > first_ms && measured_frames > 1
                         ? (measured_frames - 1) * 1000.0 /
                               (std::min(last_ms, began + seconds * int64_t{1000}) - first_ms)
                         : 0;
  std::printf("frames: %llu, gaps: %llu, flat: %llu, fps over %d s: %.1f\n",
              static_cast<unsigned long long>(frames), static_cast<unsigned long long>(gaps),
              static_cast<unsigned long long>(flat), seconds, fps);
  const int64_t gone_after = g_gone.load() > 0 ? g_goneAt.load() - last_ms : -1;
  std::printf("0x81: %d (%lld ms after the last image), 0x80: %d, images after: %llu\n",
              g_gone.load(), static_cast<long long>(gone_after), g_errors.load(),
              static_cast<unsigned long long>(after_gone));
  ok = ok && frames > 0 && backwards == 0 && flat == 0 && g_gone.load() == 1 &&
       g_errors.load() == 0 && after_gone == 0;
  // A machine too slow for the stream loses frames: gaps count with the rate.
  if (timing) ok = ok && gaps == 0 && fps >= 29 && gone_after >= 0 && gone_after <= 6000;

  const Clock::time_point t0 = Clock::now();
  stop(h);
  const Clock::time_point t1 = Clock::now();
  close(h);
  const Clock::time_point t2 = Clock::now();
  const auto ms = [](Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::printf("stop: %lld ms, close: %lld ms\n", ms(t1 - t0), ms(t2 - t1));
  if (timing) ok = ok && ms(t1 - t0) < 1000 && ms(t2 - t1) < 1000;
  std::printf("%s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
