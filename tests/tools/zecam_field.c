/*
 * zecam_field: the camera's defect table, its production date and the
 * flat-field and dark-field files of one camera through the library's
 * exported functions, as a caller that loads the library by path sees them.
 *
 *   zecam_field <library> <folder>
 *
 * It opens the first camera at preview index 2 and streams RGB24 in pull
 * mode with automatic exposure off (10 ms, no flicker).  It is meant for a
 * QM01 whose defect table's list 2 names the two hot pixels (1850, 300) and
 * (1901, 501) of its frames and whose information block is dated 15 January
 * 2023; <folder> is empty and receives the files.  It checks the
 * production date, the hot pixels with defect repair off and on, a flat
 * field captured and exported over an older file, imported by a camera
 * opened anew, and a truncated copy refused.  Every check prints "ok
 * <what>" or "FAIL <what>: ..."; the program ends with "done <failures>" and
 * exit code 0 when nothing failed.
 */
#include <dirent.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tool_checks.h"
#include "zecam_loaded.h"

typedef HRESULT (*HandleFn)(HZecam h);
typedef HRESULT (*IntFn)(HZecam h, int32_t value);
typedef HRESULT (*U32Fn)(HZecam h, uint32_t value);
typedef HRESULT (*OptionFn)(HZecam h, uint32_t code, int32_t value);
typedef HRESULT (*OptionOutFn)(HZecam h, uint32_t code, int32_t* value);
typedef HRESULT (*TextFn)(HZecam h, char* text);
typedef HRESULT (*PathFn)(HZecam h, const char* path);

enum { kEventImage = 4, kEventFfcDone = 9, kResolution = 2 };
enum { kWidth = 2016, kHeight = 1342 };
enum { kOptionFfcStatus = 27, kOptionDefectPixel = 64 };
static const uint32_t kHot[2][2] = {{1850, 300}, {1901, 501}};

#define E_INVALIDARG ((HRESULT)0x80070057u)

static atomic_uint g_images;
static atomic_uint g_ffc_events;
static void* lib;
static HZecam cam;
static PullFn pull;
static uint8_t* image;
static char folder[512];

static void OnEvent(uint32_t event, void* context) {
  (void)context;
  if (event == kEventImage) atomic_fetch_add(&g_images, 1);
  if (event == kEventFfcDone) atomic_fetch_add(&g_ffc_events, 1);
}

/* Pulls the next image that arrives within ten seconds into `image`. */
static HRESULT PullNext(void) {
  FrameInfoV2 info;
  return PullAnnounced(&g_images, 10000, pull, cam, image, 24, &info);
}

/* Pulls enough images that the last was processed after a change. */
static void PullImages(const char* what, int n) {
  for (int i = 0; i < n; ++i) {
    char text[96];
    snprintf(text, sizeof text, "%s image %d", what, i);
    const HRESULT hr = PullNext();
    if (hr != 0) {
      CheckHr(text, hr, 0);
      return;
    }
  }
}

/* The brightest sample of the pixel at raw (x, y) less that of the pixel
 * six columns right (rows of the image run bottom up). */
static int Spike(uint32_t x, uint32_t y) {
  const size_t stride = ((size_t)kWidth * 24 + 31) / 32 * 4;
  const uint8_t* row = image + (size_t)(kHeight - 1 - y) * stride;
  int a = 0, b = 0;
  for (int c = 0; c < 3; ++c) {
    if (row[3 * x + c] > a) a = row[3 * x + c];
    if (row[3 * (x + 6) + c] > b) b = row[3 * (x + 6) + c];
  }
  return a - b;
}

static int OpenAndStart(void) {
  DeviceV2 list[kMaxCameras];
  if (((EnumFn)Bind(lib, "Zecam_EnumV2"))(list) == 0) {
    printf("FAIL no camera\n");
    return 0;
  }
  cam = ((OpenFn)Bind(lib, "Zecam_Open"))(NULL);
  if (!cam) {
    printf("FAIL open\n");
    return 0;
  }
  atomic_store(&g_images, 0);
  CheckHr("put_eSize(2)", ((U32Fn)Bind(lib, "Zecam_put_eSize"))(cam, kResolution), 0);
  CheckHr("put_AutoExpoEnable(0)", ((IntFn)Bind(lib, "Zecam_put_AutoExpoEnable"))(cam, 0), 0);
  CheckHr("put_ExpoTime(10000)", ((U32Fn)Bind(lib, "Zecam_put_ExpoTime"))(cam, 10000), 0);
  CheckHr("put_HZ(2)", ((IntFn)Bind(lib, "Zecam_put_HZ"))(cam, 2), 0);
  CheckHr("queue lengths", SetToolQueues(lib, cam), 0);
  const HRESULT hr = ((StartFn)Bind(lib, "Zecam_StartPullModeWithCallback"))(cam, OnEvent, NULL);
  CheckHr("start", hr, 0);
  return hr == 0;
}

static void Close(void) { ((CloseFn)Bind(lib, "Zecam_Close"))(cam); }

static void Path(char* out, size_t size, const char* name) {
  snprintf(out, size, "%s/%s", folder, name);
}

static long long FileSize(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? (long long)st.st_size : -1;
}

static unsigned char* ReadFile(const char* path, long long* size) {
  *size = FileSize(path);
  FILE* f = fopen(path, "rb");
  if (!f || *size < 0) {
    if (f) fclose(f);
    return NULL;
  }
  unsigned char* data = malloc((size_t)*size + 1);
  if (data && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
    free(data);
    data = NULL;
  }
  fclose(f);
  return data;
}

static int EntriesIn(const char* path) {
  DIR* dir = opendir(path);
  if (!dir) return -1;
  int n = 0;
  for (struct dirent* e; (e = readdir(dir)) != NULL;)
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++n;
  closedir(dir);
  return n;
}

static void DefectsAndDate(void) {
  char date[16];
  memset(date, 0, sizeof date);
  CheckHr("get_ProductionDate", ((TextFn)Bind(lib, "Zecam_get_ProductionDate"))(cam, date), 0);
  Check("production date 20230115", strcmp(date, "20230115"), 0);

  const OptionFn put_option = (OptionFn)Bind(lib, "Zecam_put_Option");
  CheckHr("defect pixels off", put_option(cam, kOptionDefectPixel, 0), 0);
  PullImages("repair off", kImagesBeforeAChange + 1);
  for (int i = 0; i < 2; ++i) {
    char what[64];
    snprintf(what, sizeof what, "hot pixel %d spikes", i);
    Check(what, Spike(kHot[i][0], kHot[i][1]) > 80, 1);
  }
  CheckHr("defect pixels on", put_option(cam, kOptionDefectPixel, 1), 0);
  PullImages("repair on", kImagesBeforeAChange + 1);
  for (int i = 0; i < 2; ++i) {
    char what[64];
    snprintf(what, sizeof what, "hot pixel %d matches its neighbours", i);
    Check(what, Spike(kHot[i][0], kHot[i][1]) < 20, 1);
  }
}

static void FlatField(char* flat, size_t size) {
  CheckHr("FfcOnce", ((HandleFn)Bind(lib, "Zecam_FfcOnce"))(cam), 0);
  for (int i = 0; i < 30 && atomic_load(&g_ffc_events) == 0; ++i) PullImages("capture", 1);
  Check("flat-field event", atomic_load(&g_ffc_events) >= 1, 1);
  int32_t status = -1;
  CheckHr("get_Option(FFC_STATUS)",
          ((OptionOutFn)Bind(lib, "Zecam_get_Option"))(cam, kOptionFfcStatus, &status), 0);
  Check("FFC_STATUS after the capture", status, 2);

  Path(flat, size, "flat.ffc");
  FILE* older = fopen(flat, "wb");
  if (older) {
    fputs("an older file", older);
    fclose(older);
  }
  struct stat before, after;
  memset(&before, 0, sizeof before);
  memset(&after, 0, sizeof after);
  stat(flat, &before);
  CheckHr("FfcExport", ((PathFn)Bind(lib, "Zecam_FfcExport"))(cam, flat), 0);
  Check("file size", FileSize(flat), 25 + (long long)kWidth * kHeight * 4);
  stat(flat, &after);
  Check("a new inode", after.st_ino != before.st_ino, 1);
  Check("nothing else in the folder", EntriesIn(folder), 1);
  long long n = 0;
  unsigned char* data = ReadFile(flat, &n);
  static const unsigned char kTag[16] = {0x16, 0x97, 0x9B, 0x49, 0x41, 0xA2, 0xE8, 0x4E,
                                         0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5, 0x17};
  Check("flat-field tag", data && n >= 16 && memcmp(data, kTag, 16) == 0, 1);
  free(data);
}

static void ImportAgain(const char* flat) {
  CheckHr("FfcImport", ((PathFn)Bind(lib, "Zecam_FfcImport"))(cam, flat), 0);
  CheckHr("FfcImport again", ((PathFn)Bind(lib, "Zecam_FfcImport"))(cam, flat), 1);
  long long n = 0;
  unsigned char* data = ReadFile(flat, &n);
  char cut[600];
  Path(cut, sizeof cut, "cut.ffc");
  FILE* f = fopen(cut, "wb");
  if (f && data && n > 1) fwrite(data, 1, (size_t)n - 1, f);
  if (f) fclose(f);
  CheckHr("DfcImport of a truncated copy", ((PathFn)Bind(lib, "Zecam_DfcImport"))(cam, cut),
          E_INVALIDARG);
  CheckHr("FfcImport of a truncated copy", ((PathFn)Bind(lib, "Zecam_FfcImport"))(cam, cut),
          E_INVALIDARG);
  char again[600];
  Path(again, sizeof again, "again.ffc");
  CheckHr("FfcExport again", ((PathFn)Bind(lib, "Zecam_FfcExport"))(cam, again), 0);
  long long m = 0;
  unsigned char* second = ReadFile(again, &m);
  Check("the new export is byte-identical",
        data && second && n == m && memcmp(data, second, (size_t)n) == 0, 1);
  free(data);
  free(second);
}

int main(int argc, char** argv) {
  lib = LoadLibraryArg(argc, argv, 2, "<library> <folder>");
  snprintf(folder, sizeof folder, "%s", argv[2]);
  pull = (PullFn)Bind(lib, "Zecam_PullImageV2");
  image = malloc(((size_t)kWidth * 24 + 31) / 32 * 4 * kHeight);
  if (!image) return 7;

  char flat[600];
  if (!OpenAndStart()) return 5;
  DefectsAndDate();
  FlatField(flat, sizeof flat);
  Close();

  if (!OpenAndStart()) return 6;
  ImportAgain(flat);
  Close();

  free(image);
  printf("done %d\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
