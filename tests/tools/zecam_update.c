/*
 * zecam_update: a firmware update through the library's exported functions,
 * as a caller that loads the library by path sees it.
 *
 *   zecam_update <library> <firmware> <fpga> <good file> <refused file>...
 *
 * It updates the first camera with each refused file (each must answer
 * 0x80070057 with no progress report and leave both flashes as they were),
 * then with the good file (0, progress that only rises and ends at 100),
 * and reads both flashes back through raw vendor requests: request 53
 * selects the flash, request 50 reads it page by page.  They must hold the
 * firmware and FPGA sections, the last page of each filled up with 0xFF.
 * Every check prints "ok <what>" or "FAIL <what>: ..."; the program ends
 * with "done <failures>" and exit code 0 when nothing failed.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tool_checks.h"
#include "zecam_loaded.h"

typedef void (*ProgressFn)(uint32_t percent, void* context);
typedef HRESULT (*UpdateFn)(const char* id, const char* path, ProgressFn progress, void* context);
typedef HRESULT (*VenReqFn)(HZecam h, uint32_t scramble, uint32_t request, uint32_t direction,
                            uint32_t value, uint32_t index, void* data, uint16_t length,
                            uint32_t* transferred);

#define E_INVALIDARG ((HRESULT)0x80070057u)

enum { kPage = 4096, kReqSpiRead = 50, kReqSpiMode = 53 };

static void* lib;
static char camera_id[64];

typedef struct {
  uint32_t count;
  uint32_t last;
  int falls; /* reports lower than the one before */
} Reports;

static void OnProgress(uint32_t percent, void* context) {
  Reports* r = (Reports*)context;
  if (r->count > 0 && percent < r->last) ++r->falls;
  r->last = percent;
  ++r->count;
}

static uint8_t* ReadFile(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    printf("cannot read %s\n", path);
    exit(2);
  }
  fseek(f, 0, SEEK_END);
  *size = (size_t)ftell(f);
  fseek(f, 0, SEEK_SET);
  uint8_t* bytes = malloc(*size + 1);
  if (!bytes || fread(bytes, 1, *size, f) != *size) exit(2);
  fclose(f);
  return bytes;
}

/* `length` bytes of flash `which` rounded up to whole pages, read through
 * raw vendor requests. */
static uint8_t* ReadFlash(int which, size_t length) {
  const size_t pages = (length + kPage - 1) / kPage;
  uint8_t* bytes = calloc(pages ? pages : 1, kPage);
  if (!bytes) exit(2);
  HZecam cam = OpenCamera(lib, camera_id);
  const VenReqFn venreq = (VenReqFn)Bind(lib, "DllVenReq");
  CheckHr("request 53 selects the flash", venreq(cam, 0, kReqSpiMode, 0, 0, (uint32_t)which, NULL, 0, NULL), 0);
  for (size_t p = 0; p < pages; ++p) {
    uint32_t got = 0;
    const HRESULT hr =
        venreq(cam, 0, kReqSpiRead, 1, 0, (uint32_t)(p * 16), bytes + p * kPage, kPage, &got);
    if (hr != 0 || got != kPage) {
      printf("FAIL page %zu of flash %d: hr 0x%08x, %u bytes\n", p, which, (unsigned)hr, got);
      ++g_failures;
    }
  }
  venreq(cam, 0, kReqSpiMode, 0, 0, 0, NULL, 0, NULL);
  ((CloseFn)Bind(lib, "Zecam_Close"))(cam);
  return bytes;
}

/* The flash holds `section`, its last page filled up with 0xFF. */
static void CheckFlash(const char* what, int which, const uint8_t* section, size_t length) {
  const size_t padded = (length + kPage - 1) / kPage * kPage;
  uint8_t* flash = ReadFlash(which, length);
  size_t differ = memcmp(flash, section, length) != 0;
  for (size_t i = length; i < padded; ++i) differ += flash[i] != 0xFF;
  Check(what, (long long)differ, 0);
  free(flash);
}

int main(int argc, char** argv) {
  lib = LoadLibraryArg(argc, argv, 4,
                       "<library> <firmware> <fpga> <good file> <refused file>...");
  static DeviceV2 list[kMaxCameras];
  memcpy(camera_id, FirstCamera(lib, list)->id, sizeof camera_id);
  const UpdateFn update = (UpdateFn)Bind(lib, "Zecam_Update");

  size_t firmware_size = 0, fpga_size = 0;
  uint8_t* firmware = ReadFile(argv[2], &firmware_size);
  uint8_t* fpga = ReadFile(argv[3], &fpga_size);
  uint8_t* firmware_before = ReadFlash(0, firmware_size);
  uint8_t* fpga_before = ReadFlash(1, fpga_size);

  char what[512];
  for (int i = 5; i < argc; ++i) {
    Reports reports = {0, 0, 0};
    snprintf(what, sizeof what, "%s is refused", argv[i]);
    CheckHr(what, update(camera_id, argv[i], OnProgress, &reports), E_INVALIDARG);
    snprintf(what, sizeof what, "%s reports no progress", argv[i]);
    Check(what, reports.count, 0);
  }
  CheckFlash("the firmware flash is unchanged", 0, firmware_before, firmware_size);
  CheckFlash("the FPGA flash is unchanged", 1, fpga_before, fpga_size);

  Reports reports = {0, 0, 0};
  CheckHr("the good file", update(camera_id, argv[4], OnProgress, &reports), 0);
  Check("progress was reported", reports.count > 1, 1);
  Check("progress never fell", reports.falls, 0);
  Check("progress ended at 100", reports.last, 100);
  CheckFlash("the firmware flash holds the firmware", 0, firmware, firmware_size);
  CheckFlash("the FPGA flash holds the FPGA image", 1, fpga, fpga_size);

  free(firmware_before);
  free(fpga_before);
  free(firmware);
  free(fpga);
  printf("done %d\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
