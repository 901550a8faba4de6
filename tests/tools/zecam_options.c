/*
 * zecam_options: the numbered options of one camera through the library's
 * exported functions, as a caller that loads the library by path sees them.
 *
 *   zecam_options <library> <log file> <folder>
 *
 * It opens the first camera at preview index 2 and checks option results
 * while it is stopped (among them the device's features and the option
 * families), while it streams RGB24 in pull mode (frame-rate limit,
 * software trigger, refused output format and thread options, byte order,
 * rotation, black level) and after a stop (bit depth and 48-bit output,
 * then a new start).  Then it opens the camera again with the settings file
 * <folder>/cam.ini and writes its settings there.  Every check prints
 * "ok <what>" or "FAIL <what>: ..."; the frame-rate check also prints
 * "framerate <images> <milliseconds>" for the images it counted and pulled.
 * The program ends with "done <failures>" and exit code 0 when nothing
 * failed.
 */
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tool_checks.h"
#include "zecam_loaded.h"

typedef HRESULT (*HandleFn)(HZecam h);
typedef HRESULT (*IndexFn)(HZecam h, uint32_t index);
typedef HRESULT (*TriggerFn)(HZecam h, uint16_t count);
typedef HRESULT (*PutOptionFn)(HZecam h, uint32_t code, int32_t value);
typedef HRESULT (*GetOptionFn)(HZecam h, uint32_t code, int32_t* value);

enum { kEventImage = 4 };

#define E_INVALIDARG ((HRESULT)0x80070057u)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)

static atomic_uint g_images;

static PutOptionFn put_option;
static GetOptionFn get_option;
static PullFn pull;
static HZecam cam;
static uint8_t* image;

static void OnEvent(uint32_t event, void* context) {
  (void)context;
  if (event == kEventImage) atomic_fetch_add(&g_images, 1);
}

/* The longest wait for an image.  Only a camera that stopped sending
 * reaches it; a sanitized build on a busy machine can take several seconds
 * for the first image after a start. */
enum { kImageWaitMs = 30000 };

static void Put(uint32_t code, int32_t value, HRESULT want) {
  char what[64];
  snprintf(what, sizeof what, "put(%u, %d)", (unsigned)code, (int)value);
  Check(what, (uint32_t)put_option(cam, code, value), (uint32_t)want);
}

/* A get that answers `want` without a value. */
static void GetFails(uint32_t code, HRESULT want) {
  char what[64];
  int32_t value = 0;
  snprintf(what, sizeof what, "get(0x%x) refused", (unsigned)code);
  Check(what, (uint32_t)get_option(cam, code, &value), (uint32_t)want);
}

static void Get(uint32_t code, int32_t want) {
  char what[64];
  int32_t value = 0;
  snprintf(what, sizeof what, "get(%u) result", (unsigned)code);
  Check(what, (uint32_t)get_option(cam, code, &value), 0);
  snprintf(what, sizeof what, "get(%u)", (unsigned)code);
  Check(what, value, want);
}

/* Pulls every announced image as `bits` for `ms` milliseconds; the images
 * pulled.  `info` receives the last one's information. */
static int PullFor(int ms, int32_t bits, FrameInfoV2* info) {
  int pulled = 0;
  for (const int64_t until = NowMs() + ms; NowMs() < until;) {
    if (atomic_load(&g_images) == 0) {
      usleep(1000);
      continue;
    }
    atomic_fetch_sub(&g_images, 1);
    FrameInfoV2 got;
    memset(&got, 0, sizeof got);
    const HRESULT hr = pull(cam, image, bits, &got);
    if (hr < 0) {
      printf("FAIL pull: 0x%08x\n", (unsigned)hr);
      ++g_failures;
      continue;
    }
    if (info) *info = got;
    ++pulled;
  }
  return pulled;
}

/* Pulls the next image as RGB24 and copies the three bytes of the red
 * bar's pixel in its middle row (the sixth of eight bars); 1 when an image
 * came. */
static int PullOne(int ms, int32_t bits, FrameInfoV2* info);
static int RedBarPixel(uint8_t bytes[3]) {
  FrameInfoV2 info;
  memset(&info, 0, sizeof info);
  if (!PullOne(kImageWaitMs, 24, &info) || info.width == 0) return 0;
  const size_t stride = ((size_t)info.width * 3 + 3) / 4 * 4;
  memcpy(bytes, image + stride * (info.height / 2) + (size_t)info.width * 11 / 16 * 3, 3);
  return 1;
}

/* Waits up to `ms` for the next image and pulls it; 1 when one came. */
static int PullOne(int ms, int32_t bits, FrameInfoV2* info) {
  return PullAnnounced(&g_images, ms, pull, cam, image, bits, info) >= 0;
}

int main(int argc, char** argv) {
  void* lib = LoadLibraryArg(argc, argv, 3, "<library> <log file> <folder>");
  LogToFile(lib, argv[2]);
  put_option = (PutOptionFn)Bind(lib, "Zecam_put_Option");
  get_option = (GetOptionFn)Bind(lib, "Zecam_get_Option");
  pull = (PullFn)Bind(lib, "Zecam_PullImageV2");
  const StartFn start = (StartFn)Bind(lib, "Zecam_StartPullModeWithCallback");
  const HandleFn stop = (HandleFn)Bind(lib, "Zecam_Stop");
  const TriggerFn trigger = (TriggerFn)Bind(lib, "Zecam_Trigger");

  static DeviceV2 list[kMaxCameras];
  cam = OpenCamera(lib, FirstCamera(lib, list)->id);
  Check("put_eSize(2)", ((IndexFn)Bind(lib, "Zecam_put_eSize"))(cam, 2), 0);
  /* Room for any image of the preview size, 48 bits, either orientation. */
  image = malloc((size_t)2016 * 1342 * 6 + 4096);
  if (!image) return 7;

  /* Stopped. */
  Put(1, 500, 0);
  Put(1, 500, 1);
  Get(1, 500);
  Put(1, 499, E_INVALIDARG);
  Put(0, 1, E_INVALIDARG);
  Put(3, 1, E_INVALIDARG);
  Put(23, 0x81, 1);
  Get(23, 1);
  Put(23, 0x42, E_NOTIMPL);
  Put(4, 1, 0);
  Put(23, 0x42, 0);
  Get(23, 0x42);
  Put(23, 1, 0);
  Put(4, 0, 0);
  Put(1, 0, 0);
  Put(11, 2, E_NOTIMPL);
  Put(11, 3, E_NOTIMPL);
  Put(10, 1, E_NOTIMPL);
  Put(21, -1, E_INVALIDARG);
  Put(0x80000015u, 65541, E_INVALIDARG);
  /* The heater of an open camera, features it lacks, codes of no option. */
  Get(59, 0);
  Get(54, 4);
  Put(55, 2, 0);
  Get(55, 2);
  Put(55, 5, E_INVALIDARG);
  Put(53, 50, E_NOTIMPL);
  GetFails(66, E_NOTIMPL);
  GetFails(63, E_NOTIMPL);
  Put(0x04004005u, 1, E_NOTIMPL);
  Put(0x01000001u, 20000, E_NOTIMPL);
  Put(0x1001, 1, E_NOTIMPL);
  Put(80, 1, E_NOTIMPL);
  Put(0x01000100u, 20000, E_INVALIDARG);
  Put(0x05000001u, 0, E_INVALIDARG);
  GetFails(65, E_INVALIDARG);
  Put(84, 1, E_INVALIDARG);
  Put(65, 5, 0);

  /* Streaming RGB24. */
  Check("start", start(cam, OnEvent, NULL), 0);
  Check("first image", PullOne(kImageWaitMs, 24, NULL), 1);
  Put(17, 10, 0);
  PullFor(300, 24, NULL); /* what the limit met on its way */
  atomic_store(&g_images, 0);
  const int64_t counted_from = NowMs();
  const int limited = PullFor(3000, 24, NULL);
  printf("framerate %d %lld\n", limited, (long long)(NowMs() - counted_from));
  Put(17, 0, 0);

  /* A restart discards the images waiting to be pulled; their events were
   * all raised before the option returns. */
  Put(11, 1, 0);
  atomic_store(&g_images, 0);
  Check("no image in trigger mode", PullFor(1000, 24, NULL), 0);
  Check("trigger", trigger(cam, 1), 0);
  /* A sanitized build on a busy machine may take seconds for the image: the
   * wait ends when it comes. */
  Check("one image after the trigger", PullOne(kImageWaitMs, 24, NULL), 1);
  Check("no second image", PullFor(500, 24, NULL), 0);
  Put(11, 0, 0);
  atomic_store(&g_images, 0);
  Check("video mode again", PullOne(kImageWaitMs, 24, NULL), 1);

  Put(12, 1, E_UNEXPECTED);
  Put(48, 1, E_UNEXPECTED);
  Put(65, 4, E_UNEXPECTED);

  /* Red and blue change places in the pulled pixels. */
  uint8_t before[3] = {0}, after[3] = {0};
  atomic_store(&g_images, 0);
  Check("image before the byte order", RedBarPixel(before), 1);
  Check("red bar: first byte above third", before[0] > before[2], 1);
  Put(42, 1, 0);
  atomic_store(&g_images, 0);
  Check("image after the byte order", RedBarPixel(after), 1);
  Check("red bar: first byte below third", after[0] < after[2], 1);
  Check("images keep coming after the byte order", PullOne(kImageWaitMs, 24, NULL), 1);
  Put(42, 0, 0);

  Put(24, 90, 0);
  atomic_store(&g_images, 0);
  FrameInfoV2 info;
  memset(&info, 0, sizeof info);
  Check("image after the rotation", PullOne(kImageWaitMs, 24, &info), 1);
  Check("rotated width", info.width, 1342);
  Check("rotated height", info.height, 2016);
  Check("images keep coming", PullOne(kImageWaitMs, 24, NULL), 1);
  Put(21, 31, 0);
  Get(21, 31);

  /* Stopped: 14-bit samples, 48-bit output. */
  Check("stop", stop(cam), 0);
  Put(6, 1, 0);
  Put(12, 1, 0);
  Get(26, 3);
  atomic_store(&g_images, 0);
  Check("start again", start(cam, OnEvent, NULL), 0);
  int got48 = 0;
  for (const int64_t until = NowMs() + kImageWaitMs; !got48 && NowMs() < until;) {
    if (atomic_load(&g_images) == 0) {
      usleep(1000);
      continue;
    }
    Check("24-bit pull of 48-bit output", (uint32_t)pull(cam, image, 24, NULL),
          (uint32_t)E_INVALIDARG);
    memset(&info, 0, sizeof info);
    const HRESULT hr = pull(cam, image, 48, &info);
    Check("48-bit pull", hr, 0);
    if (hr < 0) break;
    got48 = 1;
    uint16_t highest = 0;
    const size_t samples = (size_t)info.width * info.height * 3;
    for (size_t i = 0; i < samples; ++i) {
      uint16_t s;
      memcpy(&s, image + 2 * i, 2);
      if (s > highest) highest = s;
    }
    Check("48-bit samples above 255", highest > 255, 1);
  }
  Check("48-bit image", got48, 1);

  const CloseFn close = (CloseFn)Bind(lib, "Zecam_Close");
  close(cam);

  /* Opened with a settings file: the write-back switch, and the settings
   * written now. */
  char path[512], with_file[sizeof path + sizeof list[0].id + 8];
  snprintf(path, sizeof path, "%s/cam.ini", argv[3]);
  snprintf(with_file, sizeof with_file, "%s;ini=%s", list[0].id, path);
  cam = ((OpenFn)Bind(lib, "Zecam_Open"))(with_file);
  Check("open with a settings file", cam != NULL, 1);
  if (cam) {
    Put(63, 1, 1);
    Put(63, 2, E_INVALIDARG);
    Put(63, -1, 0);
    FILE* f = fopen(path, "r");
    Check("settings file written", f != NULL, 1);
    int gamma = 0;
    char line[256];
    while (f && fgets(line, sizeof line, f))
      if (strncmp(line, "Gamma=", 6) == 0) gamma = 1;
    if (f) fclose(f);
    Check("settings file has Gamma", gamma, 1);
    close(cam);
  }
  free(image);
  printf("done %d\n", g_failures);
  return g_failures == 0 ? 0 : 8;
}
