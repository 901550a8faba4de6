/*
 * zecam_stream: streams one camera through the library's exported functions,
 * as the application does, with nothing linked but the loader.
 *
 *   zecam_stream <library> <log file> <frames>
 *
 * It enumerates the cameras, opens the first one, starts pull mode with an
 * event callback, waits for event 4 and pulls <frames> images as RGB24,
 * then closes the camera.  The library logs at debug level into <log
 * file>.  For each image it prints "frame <seq> <width> <height>
 * <checked> <mismatched>": the pixels it compared with the emulated
 * camera's synthetic scene (the middle of every colour bar of the upper
 * two thirds, away from the bar edges that demosaicing blends) and how many
 * of them differ by more than a small tolerance.  It ends with "closed"
 * and exit code 0, or a line naming the step that failed and a non-zero
 * code.
 */
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zecam_loaded.h"

enum { kEventImage = 4, kTolerance = 24 };

static atomic_uint g_images;

static void OnEvent(uint32_t event, void* context) {
  (void)context;
  if (event == kEventImage) atomic_fetch_add(&g_images, 1);
}

/* The scene's 8-bit colour at (x, y) of frame f in a w x h window. */
static void Scene(uint32_t f, uint32_t x, uint32_t y, uint32_t w, uint32_t h, int rgb[3]) {
  const uint32_t p = f % 64;
  const uint32_t X = x + 2 * (p < 32 ? p : 64 - p);
  if (y < h - h / 3) {
    const uint32_t b = (X * 8 / w) % 8;
    rgb[0] = (b == 0 || b == 1 || b == 4 || b == 5) ? 200 : 16;
    rgb[1] = b < 4 ? 200 : 16;
    rgb[2] = b % 2 == 0 ? 200 : 16;
  } else {
    const uint32_t g = X * 256 / (w + 64);
    rgb[0] = rgb[1] = rgb[2] = (int)(g < 255 ? g : 255);
  }
}

/* Compares the middle of each bar with the scene.  The library's default
 * image has its rows bottom-up, as a device-independent bitmap, and its
 * channels in RGB order. */
static void Compare(const uint8_t* image, uint32_t seq, uint32_t w, uint32_t h, int* checked,
                    int* mismatched) {
  const size_t stride = ((size_t)w * 24 + 31) / 32 * 4;
  *checked = *mismatched = 0;
  for (uint32_t y = h / 8; y < h - h / 3 - h / 8; y += h / 16) {
    for (uint32_t x = 8; x + 8 < w; x += 7) {
      int here[3], left[3], right[3];
      Scene(seq, x, y, w, h, here);
      Scene(seq, x - 8, y, w, h, left);
      Scene(seq, x + 8, y, w, h, right);
      if (memcmp(here, left, sizeof here) || memcmp(here, right, sizeof here)) continue;
      const uint8_t* px = image + (h - 1 - y) * stride + 3 * (size_t)x;
      for (int c = 0; c < 3; ++c) {
        if (abs(px[c] - here[c]) > kTolerance) {
          ++*mismatched;
          break;
        }
      }
      ++*checked;
    }
  }
}

int main(int argc, char** argv) {
  void* lib = LoadLibraryArg(argc, argv, 3, "<library> <log file> <frames>");
  const int frames = atoi(argv[3]);
  LogToFile(lib, argv[2]);

  static DeviceV2 list[kMaxCameras];
  const DeviceV2* camera = FirstCamera(lib, list);
  printf("camera %s %s\n", camera->model->name, camera->id);
  HZecam h = OpenCamera(lib, camera->id);
  HRESULT hr = ((StartFn)Bind(lib, "Zecam_StartPullModeWithCallback"))(h, OnEvent, NULL);
  if (hr < 0) {
    printf("start failed 0x%08x\n", (unsigned)hr);
    return 6;
  }
  const PullFn pull = (PullFn)Bind(lib, "Zecam_PullImageV2");
  uint8_t* image = NULL;
  int pulled = 0;
  for (int waited_ms = 0; pulled < frames && waited_ms < 60000;) {
    if (atomic_load(&g_images) == 0) {
      usleep(1000);
      ++waited_ms;
      continue;
    }
    atomic_fetch_sub(&g_images, 1);
    FrameInfoV2 info;
    memset(&info, 0, sizeof info);
    if (!image) {
      /* The largest image any camera of the table delivers at 24 bits. */
      image = malloc((size_t)8192 * 6000 * 3);
      if (!image) return 7;
    }
    hr = pull(h, image, 24, &info);
    if (hr < 0) {
      printf("pull failed 0x%08x\n", (unsigned)hr);
      continue;
    }
    int checked = 0, mismatched = 0;
    Compare(image, info.seq, info.width, info.height, &checked, &mismatched);
    printf("frame %u %u %u %d %d\n", info.seq, info.width, info.height, checked, mismatched);
    ++pulled;
  }
  free(image);
  ((CloseFn)Bind(lib, "Zecam_Close"))(h);
  printf("closed\n");
  return pulled == frames ? 0 : 8;
}
