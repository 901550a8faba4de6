/*
 * What the tool programs that load the library by path (as the application
 * does) declare of its exported interface: the records they read and the
 * function types they resolve, and Bind, which resolves one name or ends
 * the program with code 3.
 */
#ifndef ZECAM_TESTS_TOOLS_ZECAM_LOADED_H
#define ZECAM_TESTS_TOOLS_ZECAM_LOADED_H

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

typedef int32_t HRESULT;
typedef struct ZecamCamera* HZecam;

typedef struct {
  uint32_t width;
  uint32_t height;
} Resolution;

typedef struct {
  const char* name;
  uint64_t flag;
  uint32_t maxspeed, preview, still, maxfanspeed, ioctrol;
  float xpixsz, ypixsz;
  Resolution res[16];
} ModelV2;

typedef struct {
  char displayname[64];
  char id[64];
  const ModelV2* model;
} DeviceV2;

typedef struct {
  uint32_t width, height, flag, seq;
  uint64_t timestamp;
} FrameInfoV2;

/* The image header of push callbacks (a BITMAPINFOHEADER). */
typedef struct {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
} ImageHeader;

typedef unsigned (*EnumFn)(DeviceV2* list);
typedef HZecam (*OpenFn)(const char* id);
typedef void (*EventFn)(uint32_t event, void* context);
typedef HRESULT (*StartFn)(HZecam h, EventFn callback, void* context);
typedef HRESULT (*PullFn)(HZecam h, void* buffer, int32_t bits, FrameInfoV2* info);
typedef void (*CloseFn)(HZecam h);

static inline void* Bind(void* lib, const char* name) {
  void* fn = dlsym(lib, name);
  if (!fn) {
    printf("missing %s\n", name);
    exit(3);
  }
  return fn;
}

#endif /* ZECAM_TESTS_TOOLS_ZECAM_LOADED_H */
