/*
 * What the tool programs that load the library by path (as the application
 * does) declare of its exported interface: the records they read and the
 * function types they resolve, and Bind, which resolves one name or ends
 * the program with code 3.  LoadLibraryArg, FirstCamera and OpenCamera
 * are the steps every such program starts with; each ends the program with
 * its own code (2, 4, 5) when the step fails.  SetToolQueues fixes the
 * queue lengths that kImagesBeforeAChange counts on.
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
typedef HRESULT (*LogFileFn)(const char* path);
typedef HRESULT (*LogLevelFn)(int level);

enum { kMaxCameras = 128 };

static inline void* Bind(void* lib, const char* name) {
  void* fn = dlsym(lib, name);
  if (!fn) {
    printf("missing %s\n", name);
    exit(3);
  }
  return fn;
}

/* The library argv[1] names, loaded; ends the program with code 2 when
 * fewer than `args` arguments follow the program's name (printing `usage`,
 * the arguments) or the library does not load. */
static inline void* LoadLibraryArg(int argc, char** argv, int args, const char* usage) {
  if (argc < args + 1) {
    fprintf(stderr, "usage: %s %s\n", argv[0], usage);
    exit(2);
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    printf("dlopen: %s\n", dlerror());
    exit(2);
  }
  return lib;
}

/* The queue lengths a tool streams with (the library's own defaults, set
 * by SetToolQueues before the start so that the count below holds), and
 * the images begun before a change that a pull-mode stream may still
 * deliver after it: one in each front-buffer record and back-end buffer,
 * and the frame the camera began before the library took a record for it.
 * The image pulled after those shows the change. */
enum {
  kToolFrontendLength = 4,
  kToolBackendLength = 3,
  kImagesBeforeAChange = kToolFrontendLength + kToolBackendLength + 1
};

/* Sets the queue lengths above (the back end's cannot be read back); a
 * failing result of either, else 0. */
static inline HRESULT SetToolQueues(void* lib, HZecam cam) {
  typedef HRESULT (*PutOptionFn)(HZecam h, uint32_t code, int32_t value);
  const PutOptionFn put = (PutOptionFn)Bind(lib, "Zecam_put_Option");
  const HRESULT front = put(cam, 49, kToolFrontendLength);
  const HRESULT back = put(cam, 65, kToolBackendLength);
  return front < 0 ? front : back < 0 ? back : 0;
}

/* Sends the library's log to `path` at level 2. */
static inline void LogToFile(void* lib, const char* path) {
  ((LogFileFn)Bind(lib, "Zecam_log_File"))(path);
  ((LogLevelFn)Bind(lib, "Zecam_log_Level"))(2);
}

/* Enumerates the cameras into `list` (kMaxCameras entries) and answers the
 * first; ends the program with code 4 when there is none. */
static inline const DeviceV2* FirstCamera(void* lib, DeviceV2* list) {
  if (((EnumFn)Bind(lib, "Zecam_EnumV2"))(list) == 0) {
    printf("no camera\n");
    exit(4);
  }
  return &list[0];
}

/* Opens the camera of `id`; ends the program with code 5 when it does not
 * open. */
static inline HZecam OpenCamera(void* lib, const char* id) {
  HZecam h = ((OpenFn)Bind(lib, "Zecam_Open"))(id);
  if (!h) {
    printf("open failed\n");
    exit(5);
  }
  return h;
}

#endif /* ZECAM_TESTS_TOOLS_ZECAM_LOADED_H */
