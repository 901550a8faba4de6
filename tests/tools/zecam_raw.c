/*
 * zecam_raw: software binning and raw stills of one camera through the
 * library's exported functions, as a caller that loads the library by path
 * sees them.
 *
 *   zecam_raw <library> <log file>
 *
 * It opens the first camera at preview index 2 (2016 x 1342 on a QM01) and
 * checks the raw format code, then sets BINNING 2 and checks the final
 * size, a pulled image's size and information, and, in push mode, the
 * header of a video image and of a raw still (snap mode 1): its code, bits
 * and size.  A raw still without binning follows.  Every check prints "ok
 * <what>" or "FAIL <what>: ..."; the program ends with "done <failures>"
 * and exit code 0 when nothing failed.
 */
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tool_checks.h"
#include "zecam_loaded.h"

typedef void (*PushFn)(const void* image, const ImageHeader* header, int still, void* context);
typedef HRESULT (*HandleFn)(HZecam h);
typedef HRESULT (*IndexFn)(HZecam h, uint32_t index);
typedef HRESULT (*SnapRFn)(HZecam h, uint32_t index, uint32_t count);
typedef HRESULT (*StartPushFn)(HZecam h, PushFn callback, void* context);
typedef HRESULT (*PutOptionFn)(HZecam h, uint32_t code, int32_t value);
typedef HRESULT (*SizeFn)(HZecam h, int32_t* width, int32_t* height);
typedef HRESULT (*RawFormatFn)(HZecam h, uint32_t* fourcc, uint32_t* bits);

enum { kEventImage = 4, kBinning = 23, kPreview = 2 };
#define RGGB 0x42474752u

static atomic_uint g_images;

/* The first video and still headers a push stream delivered. */
static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static ImageHeader g_video, g_still;
static int g_have_video, g_have_still;
static uint32_t g_still_sum; /* the raw still's first 1024 bytes, summed */

static void OnEvent(uint32_t event, void* context) {
  (void)context;
  if (event == kEventImage) atomic_fetch_add(&g_images, 1);
}

static void OnImage(const void* image, const ImageHeader* header, int still, void* context) {
  (void)context;
  if (!image || !header) return;
  pthread_mutex_lock(&g_mutex);
  if (still && !g_have_still) {
    g_still = *header;
    g_have_still = 1;
    g_still_sum = 0;
    const size_t n = header->biSizeImage < 1024 ? header->biSizeImage : 1024;
    for (size_t i = 0; i < n; ++i) g_still_sum += ((const uint8_t*)image)[i];
  } else if (!still && !g_have_video) {
    g_video = *header;
    g_have_video = 1;
  }
  pthread_mutex_unlock(&g_mutex);
}

/* Waits up to `ms` for a header of the kind `still`; 1 when one came. */
static int WaitHeader(int still, int ms, ImageHeader* out) {
  for (const int64_t until = NowMs() + ms; NowMs() < until; usleep(1000)) {
    pthread_mutex_lock(&g_mutex);
    const int have = still ? g_have_still : g_have_video;
    if (have) *out = still ? g_still : g_video;
    pthread_mutex_unlock(&g_mutex);
    if (have) return 1;
  }
  return 0;
}

static void ForgetHeaders(void) {
  pthread_mutex_lock(&g_mutex);
  g_have_video = g_have_still = 0;
  pthread_mutex_unlock(&g_mutex);
}

/* A raw still of the preview in push mode: its header's code, bits and
 * size, for an image of `width` x `height`. */
static void RawStill(void* lib, HZecam cam, int32_t width, int32_t height) {
  const StartPushFn push = (StartPushFn)Bind(lib, "Zecam_StartPushMode");
  const SnapRFn snap = (SnapRFn)Bind(lib, "Zecam_SnapR");
  const HandleFn stop = (HandleFn)Bind(lib, "Zecam_Stop");
  ForgetHeaders();
  Check("push start", push(cam, OnImage, NULL), 0);
  ImageHeader h;
  memset(&h, 0, sizeof h);
  Check("video image", WaitHeader(0, 10000, &h), 1);
  Check("video width", h.biWidth, width);
  Check("video height", h.biHeight, height);
  Check("video code", h.biCompression, 0);
  Check("video bits", h.biBitCount, 24);
  Check("snap raw", snap(cam, 0xFFFFFFFFu, 1), 0);
  memset(&h, 0, sizeof h);
  Check("raw still", WaitHeader(1, 10000, &h), 1);
  Check("raw still code RGGB", h.biCompression, RGGB);
  Check("raw still bits", h.biBitCount, 8);
  Check("raw still width", h.biWidth, width);
  Check("raw still height", h.biHeight, height);
  Check("raw still size", h.biSizeImage, (long long)width * height);
  pthread_mutex_lock(&g_mutex);
  const uint32_t sum = g_still_sum;
  pthread_mutex_unlock(&g_mutex);
  Check("raw still has samples", sum > 0, 1);
  Check("stop", stop(cam), 0);
}

int main(int argc, char** argv) {
  void* lib = LoadLibraryArg(argc, argv, 2, "<library> <log file>");
  LogToFile(lib, argv[2]);
  const PutOptionFn put_option = (PutOptionFn)Bind(lib, "Zecam_put_Option");
  const PullFn pull = (PullFn)Bind(lib, "Zecam_PullImageV2");
  const StartFn start = (StartFn)Bind(lib, "Zecam_StartPullModeWithCallback");
  const HandleFn stop = (HandleFn)Bind(lib, "Zecam_Stop");
  const SizeFn final_size = (SizeFn)Bind(lib, "Zecam_get_FinalSize");
  const RawFormatFn raw_format = (RawFormatFn)Bind(lib, "Zecam_get_RawFormat");

  static DeviceV2 list[kMaxCameras];
  HZecam cam = OpenCamera(lib, FirstCamera(lib, list)->id);
  Check("put_eSize(2)", ((IndexFn)Bind(lib, "Zecam_put_eSize"))(cam, kPreview), 0);
  uint8_t* image = malloc((size_t)2016 * 1342 * 3 + 4096);
  if (!image) return 7;

  uint32_t fourcc = 0, bits = 0;
  Check("raw format", raw_format(cam, &fourcc, &bits), 0);
  Check("raw format code RGGB", fourcc, RGGB);
  Check("raw format bits", bits, 8);

  /* Binning by 2, averaged: 2016 x 1342 becomes 1008 x 670 (671 made
   * even). */
  Check("binning 2", put_option(cam, kBinning, 0x82), 0);
  int32_t w = 0, h = 0;
  Check("final size", final_size(cam, &w, &h), 0);
  Check("final width", w, 1008);
  Check("final height", h, 670);
  Check("pull start", start(cam, OnEvent, NULL), 0);
  FrameInfoV2 info;
  memset(&info, 0, sizeof info);
  int pulled = 0;
  for (const int64_t until = NowMs() + 10000; !pulled && NowMs() < until; usleep(1000)) {
    if (atomic_load(&g_images) == 0) continue;
    atomic_fetch_sub(&g_images, 1);
    pulled = pull(cam, image, 24, &info) == 0;
  }
  Check("binned image pulled", pulled, 1);
  Check("binned image width", info.width, 1008);
  Check("binned image height", info.height, 670);
  fourcc = bits = 0;
  Check("raw format while streaming", raw_format(cam, &fourcc, &bits), 0);
  Check("raw format code while streaming", fourcc, RGGB);
  Check("stop", stop(cam), 0);

  RawStill(lib, cam, 1008, 670);
  Check("no binning", put_option(cam, kBinning, 1), 0);
  RawStill(lib, cam, 2016, 1342);

  ((CloseFn)Bind(lib, "Zecam_Close"))(cam);
  free(image);
  printf("done %d\n", g_failures);
  return g_failures == 0 ? 0 : 8;
}
