/*
 * zecam_ae: automatic exposure of one camera as an application sees it,
 * through the library's exported functions with nothing linked but the
 * loader.
 *
 *   zecam_ae <library> <images>
 *
 * It enumerates the cameras, opens the first one by its id, selects
 * resolution 2, starts pull mode with an event callback and pulls RGB24
 * images, at most <images>, until event 13 (automatic exposure stable) is
 * followed by the images begun before it that the queues may still hold
 * and one more, taken with the stable exposure.  It prints "first13 <n>":
 * the image events raised before the first event 13 (-1 when none came),
 * "mean <m>": the
 * mean of (R + 2G + B) / 4 over the centre window (40 % to 60 % of width
 * and height) of the last image pulled, and "closed", and ends with code 0;
 * a failed step prints its name and ends with a non-zero code.
 */
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "image_mean.h"
#include "zecam_loaded.h"

typedef HRESULT (*SizeFn)(HZecam h, uint32_t index);

enum { kEventImage = 4, kEventStable = 13, kResolution = 2 };

static atomic_int g_images;       /* image events not pulled yet */
static atomic_int g_image_count;  /* image events raised */
static atomic_int g_first13 = -1; /* image events raised before the first 13 */

static void OnEvent(uint32_t event, void* context) {
  (void)context;
  if (event == kEventImage) {
    atomic_fetch_add(&g_images, 1);
    atomic_fetch_add(&g_image_count, 1);
  } else if (event == kEventStable) {
    int none = -1;
    atomic_compare_exchange_strong(&g_first13, &none, atomic_load(&g_image_count));
  }
}

int main(int argc, char** argv) {
  void* lib = LoadLibraryArg(argc, argv, 2, "<library> <images>");
  const int limit = atoi(argv[2]);
  static DeviceV2 list[kMaxCameras];
  HZecam h = OpenCamera(lib, FirstCamera(lib, list)->id);
  HRESULT hr = ((SizeFn)Bind(lib, "Zecam_put_eSize"))(h, kResolution);
  if (hr < 0) {
    printf("size failed 0x%08x\n", (unsigned)hr);
    return 6;
  }
  hr = SetToolQueues(lib, h);
  if (hr < 0) {
    printf("queue lengths failed 0x%08x\n", (unsigned)hr);
    return 6;
  }
  hr = ((StartFn)Bind(lib, "Zecam_StartPullModeWithCallback"))(h, OnEvent, NULL);
  if (hr < 0) {
    printf("start failed 0x%08x\n", (unsigned)hr);
    return 6;
  }
  const PullFn pull = (PullFn)Bind(lib, "Zecam_PullImageV2");
  const Resolution size = list[0].model->res[kResolution];
  uint8_t* image = malloc(((size_t)size.width * 24 + 31) / 32 * 4 * size.height);
  if (!image) return 7;
  int pulled = 0, after_stable = 0;
  double mean = 0;
  for (int waited_ms = 0;
       pulled < limit && after_stable <= kImagesBeforeAChange && waited_ms < 60000;) {
    if (atomic_load(&g_images) == 0) {
      usleep(1000);
      ++waited_ms;
      continue;
    }
    atomic_fetch_sub(&g_images, 1);
    FrameInfoV2 info;
    memset(&info, 0, sizeof info);
    hr = pull(h, image, 24, &info);
    if (hr < 0) {
      printf("pull failed 0x%08x\n", (unsigned)hr);
      continue;
    }
    ++pulled;
    mean = CentreMean(image, info.width, info.height);
    if (atomic_load(&g_first13) >= 0) ++after_stable;
  }
  printf("first13 %d\n", atomic_load(&g_first13));
  printf("mean %.1f\n", mean);
  free(image);
  ((CloseFn)Bind(lib, "Zecam_Close"))(h);
  printf("closed\n");
  return 0;
}
