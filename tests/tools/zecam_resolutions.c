/*
 * zecam_resolutions: streams one camera at each of its resolutions through
 * the library's exported functions, as the application does, with nothing
 * linked but the loader; then snaps a still while the first resolution
 * streams.
 *
 *   zecam_resolutions <library> <camera id> <settle ms> <measure ms> [still]
 *
 * It opens the camera by id and prints "temperature <hresult> <tenths>".
 * For each resolution it starts pull mode with an event callback (RGB24
 * images), pulls and drops images for <settle ms>, then pulls for <measure
 * ms> (each phase takes one image at least) and prints "res <index> <width> <height> frames <n> fps
 * <rate> wrongsize <n> gaps <n> errors <n>": images of another size than the resolution's, and gaps
 * between consecutive images.  A gap is told by the emulated camera's synthetic scene: its colour
 * bars drift by exactly two columns from one frame to the next, so the first bar edge of two
 * consecutive images lies two columns apart.  Then it stops the stream.
 *
 * With [still], it streams the first resolution, snaps resolution [still]
 * once an image arrived and prints "still <width> <height> <ms>" (the time
 * from the snap to event 5) or "still none", and "after <width> <height>"
 * for the next image.  It ends with "closed" and exit code 0, or a line
 * naming the step that failed and a non-zero code.
 */
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "zecam_loaded.h"

typedef HRESULT (*HandleFn)(HZecam h);
typedef HRESULT (*IndexFn)(HZecam h, uint32_t index);
typedef HRESULT (*TemperatureFn)(HZecam h, int16_t* tenths);

enum { kEventImage = 4, kEventStill = 5, kEventError = 0x80 };

static atomic_uint g_images, g_stills, g_errors;

static void OnEvent(uint32_t event, void* context) {
  (void)context;
  if (event == kEventImage) atomic_fetch_add(&g_images, 1);
  if (event == kEventStill) atomic_fetch_add(&g_stills, 1);
  if (event >= kEventError && event < 0x100) atomic_fetch_add(&g_errors, 1);
}

static double NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Takes one image event, waiting up to `ms`; 0 when none came. */
static int TakeImage(double ms) {
  const double end = NowMs() + ms;
  while (atomic_load(&g_images) == 0) {
    if (NowMs() > end) return 0;
    usleep(200);
  }
  atomic_fetch_sub(&g_images, 1);
  return 1;
}

/* The column of the first colour-bar edge in a row a quarter down the image
 * (rows are stored bottom-up): the first pixel that differs from the first
 * bar's colour (taken clear of the border) by more than a few levels.  The
 * edge lies at least an eighth of the width less the largest drift (64)
 * from the left. */
static int BarEdge(const uint8_t* image, uint32_t w, uint32_t h) {
  const size_t stride = ((size_t)w * 24 + 31) / 32 * 4;
  const uint8_t* row = image + (size_t)(h - 1 - h / 4) * stride;
  const uint8_t* bar = row + 3 * 8;
  for (uint32_t x = 9; x < w / 2; ++x) {
    for (int c = 0; c < 3; ++c) {
      if (abs(row[3 * x + c] - bar[c]) > 8) return (int)x;
    }
  }
  return -1;
}

typedef struct {
  void* lib;
  HZecam h;
  PullFn pull;
  uint8_t* image;
} Camera;

/* Pulls for `ms`, and at least one image (waiting up to a minute for it):
 * counts images, those of another size, gaps. */
static void Measure(Camera* cam, uint32_t w, uint32_t h, double ms, unsigned* frames,
                    unsigned* wrong, unsigned* gaps) {
  *frames = *wrong = *gaps = 0;
  int last_edge = -1;
  const double end = NowMs() + ms;
  while (NowMs() < end || *frames == 0) {
    if (!TakeImage(*frames == 0 ? 60000 : end - NowMs())) break;
    FrameInfoV2 info;
    memset(&info, 0, sizeof info);
    if (cam->pull(cam->h, cam->image, 24, &info) < 0) continue;
    ++*frames;
    if (info.width != w || info.height != h) {
      ++*wrong;
      last_edge = -1;
      continue;
    }
    const int edge = BarEdge(cam->image, w, h);
    if (last_edge >= 0 && abs(edge - last_edge) != 2) ++*gaps;
    last_edge = edge;
  }
}

int main(int argc, char** argv) {
  void* lib =
      LoadLibraryArg(argc, argv, 4, "<library> <camera id> <settle ms> <measure ms> [still]");
  const double settle_ms = atof(argv[3]);
  const double measure_ms = atof(argv[4]);
  const int still = argc > 5 ? atoi(argv[5]) : -1;

  static DeviceV2 list[kMaxCameras];
  const unsigned count = ((EnumFn)Bind(lib, "Zecam_EnumV2"))(list);
  const ModelV2* model = NULL;
  for (unsigned i = 0; i < count; ++i)
    if (strcmp(list[i].id, argv[2]) == 0) model = list[i].model;
  if (!model) {
    printf("no camera %s\n", argv[2]);
    return 4;
  }
  Camera cam = {lib, ((OpenFn)Bind(lib, "Zecam_Open"))(argv[2]),
                (PullFn)Bind(lib, "Zecam_PullImageV2"), NULL};
  if (!cam.h) {
    printf("open failed\n");
    return 5;
  }
  const StartFn start = (StartFn)Bind(lib, "Zecam_StartPullModeWithCallback");
  const HandleFn stop = (HandleFn)Bind(lib, "Zecam_Stop");
  const IndexFn size = (IndexFn)Bind(lib, "Zecam_put_eSize");
  int16_t tenths = 0;
  const HRESULT temperature = ((TemperatureFn)Bind(lib, "Zecam_get_Temperature"))(cam.h, &tenths);
  printf("temperature 0x%08x %d\n", (unsigned)temperature, temperature < 0 ? 0 : tenths);
  cam.image = malloc((size_t)model->res[0].width * model->res[0].height * 3 + 4 * 8192);
  if (!cam.image) return 7;

  for (uint32_t index = 0; index < model->preview; ++index) {
    const uint32_t w = model->res[index].width, h = model->res[index].height;
    atomic_store(&g_images, 0);
    atomic_store(&g_errors, 0);
    HRESULT hr = size(cam.h, index);
    if (hr >= 0) hr = start(cam.h, OnEvent, NULL);
    if (hr < 0) {
      printf("start %u failed 0x%08x\n", index, (unsigned)hr);
      return 6;
    }
    unsigned frames, wrong, gaps;
    Measure(&cam, w, h, settle_ms, &frames, &wrong, &gaps);
    Measure(&cam, w, h, measure_ms, &frames, &wrong, &gaps);
    printf("res %u %u %u frames %u fps %.2f wrongsize %u gaps %u errors %u\n", index, w, h, frames,
           frames * 1000.0 / measure_ms, wrong, gaps, atomic_load(&g_errors));
    fflush(stdout);
    stop(cam.h);
  }

  if (still >= 0) {
    atomic_store(&g_images, 0);
    atomic_store(&g_stills, 0);
    if (size(cam.h, 0) < 0 || start(cam.h, OnEvent, NULL) < 0) {
      printf("start failed\n");
      return 6;
    }
    FrameInfoV2 info;
    if (!TakeImage(60000)) {
      printf("no image\n");
      return 8;
    }
    cam.pull(cam.h, cam.image, 24, &info);
    if (((IndexFn)Bind(lib, "Zecam_Snap"))(cam.h, (uint32_t)still) < 0) {
      printf("snap failed\n");
      return 9;
    }
    const double snapped = NowMs();
    /* Video images keep coming meanwhile; the still waits for its own event. */
    while (atomic_load(&g_stills) == 0 && NowMs() - snapped < 10000) {
      if (atomic_load(&g_images) > 0 && TakeImage(0)) cam.pull(cam.h, cam.image, 24, &info);
      usleep(200);
    }
    if (atomic_load(&g_stills) == 0) {
      printf("still none\n");
    } else {
      const double waited = NowMs() - snapped;
      memset(&info, 0, sizeof info);
      const HRESULT hr = ((PullFn)Bind(lib, "Zecam_PullStillImageV2"))(cam.h, cam.image, 24, &info);
      printf("still %u %u %.0f 0x%08x\n", info.width, info.height, waited, (unsigned)hr);
    }
    atomic_store(&g_images, 0);
    memset(&info, 0, sizeof info);
    if (TakeImage(60000)) cam.pull(cam.h, cam.image, 24, &info);
    printf("after %u %u\n", info.width, info.height);
    stop(cam.h);
  }
  free(cam.image);
  ((CloseFn)Bind(lib, "Zecam_Close"))(cam.h);
  printf("closed\n");
  return 0;
}
