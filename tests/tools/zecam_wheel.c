/*
 * zecam_wheel: the filter wheel through the library's exported functions,
 * as a caller that loads the library by path sees it.
 *
 *   zecam_wheel <library> <wheel id> <camera id>
 *
 * It checks that enumeration lists the wheel under "FILTERWHEEL", opens it
 * by its id and checks its options: the slot count (SLOT, 72) and its
 * limits, moves (POSITION, 73) with the answers while the wheel turns,
 * homing, and that other option codes are not a wheel's.  Then it opens
 * the camera by its id and checks that the wheel options are not a
 * camera's.  Every check prints "ok <what>" or "FAIL <what>: ..."; the
 * program ends with "done <failures>" and exit code 0 when nothing failed.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tool_checks.h"
#include "zecam_loaded.h"

typedef HRESULT (*PutOptionFn)(HZecam h, uint32_t code, int32_t value);
typedef HRESULT (*GetOptionFn)(HZecam h, uint32_t code, int32_t* value);

enum { kSlot = 72, kPosition = 73, kMaxPolls = 10 };

#define E_INVALIDARG ((HRESULT)0x80070057u)
#define E_NOTIMPL ((HRESULT)0x80004001u)

static PutOptionFn put_option;
static GetOptionFn get_option;

static void Put(HZecam h, uint32_t code, int32_t value, HRESULT want) {
  char what[64];
  snprintf(what, sizeof what, "put(%u, %d)", (unsigned)code, (int)value);
  CheckHr(what, put_option(h, code, value), want);
}

/* Polls POSITION until it answers `want`; the polls it took, or -1. */
static int PollUntil(HZecam h, int32_t want) {
  for (int polls = 1; polls <= kMaxPolls; ++polls) {
    int32_t position = -2;
    if (get_option(h, kPosition, &position) != 0) return -1;
    if (position == want) return polls;
    if (position != -1) return -1; /* neither the target nor "moving" */
  }
  return -1;
}

int main(int argc, char** argv) {
  void* lib = LoadLibraryArg(argc, argv, 3, "<library> <wheel id> <camera id>");
  EnumFn enumerate = (EnumFn)Bind(lib, "Zecam_EnumV2");
  OpenFn open = (OpenFn)Bind(lib, "Zecam_Open");
  CloseFn close = (CloseFn)Bind(lib, "Zecam_Close");
  put_option = (PutOptionFn)Bind(lib, "Zecam_put_Option");
  get_option = (GetOptionFn)Bind(lib, "Zecam_get_Option");

  static DeviceV2 list[kMaxCameras];
  const unsigned count = enumerate(list);
  int wheels = 0;
  for (unsigned i = 0; i < count; ++i)
    if (strcmp(list[i].id, argv[2]) == 0 && strcmp(list[i].displayname, "FILTERWHEEL") == 0)
      ++wheels;
  Check("the wheel listed", wheels, 1);

  HZecam wheel = open(argv[2]);
  Check("wheel opens", wheel != NULL, 1);
  if (wheel) {
    int32_t slots = 0;
    CheckHr("get(72) result", get_option(wheel, kSlot, &slots), 0);
    Check("get(72)", slots, 7);
    Put(wheel, kSlot, 5, 0);
    Put(wheel, kPosition, 5, E_INVALIDARG);
    Put(wheel, kSlot, 0, E_INVALIDARG);
    Put(wheel, kSlot, 256, E_INVALIDARG);
    Put(wheel, kPosition, -2, E_INVALIDARG);
    Put(wheel, kPosition, 0x103, 0);
    const int polls = PollUntil(wheel, 3);
    Check("slot 3 reached within 10 polls", polls > 0, 1);
    Put(wheel, kPosition, -1, 0);
    Check("home reached within 10 polls", PollUntil(wheel, 0) > 0, 1);
    Put(wheel, 5, 1, E_NOTIMPL);
    close(wheel);
  }

  HZecam camera = open(argv[3]);
  Check("camera opens", camera != NULL, 1);
  if (camera) {
    int32_t value = 0;
    CheckHr("get(72) on a camera", get_option(camera, kSlot, &value), E_NOTIMPL);
    Put(camera, kPosition, 1, E_NOTIMPL);
    close(camera);
  }
  printf("done %d\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
