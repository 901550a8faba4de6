/*
 * zenam_record: loads a libzenam.so by path, as the application does, and
 * records a video of 30 frames, 641 x 480 pixels, 40 ms apart: a red left
 * half and a blue right half, rows padded to 4 bytes with 0xFF.
 *
 *   zenam_record <library> <file.mp4>
 *
 * Exit 0 when every call succeeded.
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zenam.h"

typedef HVexonamVideo (*OpenFn)(int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                                uint32_t);
typedef int32_t (*WriteFn)(HVexonamVideo, const void*, uint32_t);
typedef int32_t (*CloseFn)(HVexonamVideo);

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: zenam_record <library> <file.mp4>\n");
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "zenam_record: %s\n", dlerror());
    return 1;
  }
  OpenFn open = (OpenFn)dlsym(lib, "Vexonam_OpenVideo");
  WriteFn write = (WriteFn)dlsym(lib, "Vexonam_WriteVideo");
  CloseFn close = (CloseFn)dlsym(lib, "Vexonam_CloseVideo");
  if (!open || !write || !close) {
    fprintf(stderr, "zenam_record: the writer functions are missing\n");
    return 1;
  }
  enum { kWidth = 641, kHeight = 480, kRow = (kWidth * 3 + 3) & ~3 };
  unsigned char* frame = malloc((size_t)kRow * kHeight);
  memset(frame, 0xFF, (size_t)kRow * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = frame + (size_t)y * kRow + 3 * x;
      p[0] = x < kWidth / 2 ? 255 : 0;
      p[1] = 0;
      p[2] = x < kWidth / 2 ? 0 : 255;
    }
  }
  HVexonamVideo video = open(kWidth, kHeight, 25, VEXONAM_VIDEO_BITRATE, VEXONAM_VIDEO_KEYINT,
                             argv[2], 0);
  int failed = video == NULL;
  for (int i = 0; i < 30 && !failed; ++i) failed = write(video, frame, 40u * i) != 0;
  if (video && close(video) != 0) failed = 1;
  free(frame);
  if (failed) fprintf(stderr, "zenam_record: recording failed\n");
  return failed;
}
