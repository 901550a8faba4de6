/*
 * A stand-in network-camera library that logs the calls the application
 * makes of it: each call appends a line (its name, and the arguments that
 * matter) to a log the test reads with FakeVexonam_Log.  It exports only the
 * 16 functions the application calls, so it also shows that the five bound
 * but never called may be missing.
 */
#include <stdio.h>
#include <string.h>

#include "zenam.h"

#define FAKE_EXPORT __attribute__((visibility("default")))

static char g_log[4096];

static void Log(const char* line) {
  const size_t used = strlen(g_log);
  snprintf(g_log + used, sizeof g_log - used, "%s\n", line);
}

FAKE_EXPORT const char* FakeVexonam_Log(void) { return g_log; }

int32_t Vexonam_Init(VexonamEventCallback callback, void* context) {
  Log(callback && context ? "Vexonam_Init callback context" : "Vexonam_Init");
  return 0;
}

void Vexonam_Fini(void) { Log("Vexonam_Fini"); }

uint32_t Vexonam_PriFlag(uint32_t value, uint32_t mask) {
  char line[64];
  snprintf(line, sizeof line, "Vexonam_PriFlag %u %u", value, mask);
  Log(line);
  return 0;
}

int32_t Vexonam_Enum(VexonamDevice* list, int32_t capacity) {
  Log("Vexonam_Enum");
  return 0;
}

int32_t Vexonam_get_Resolution(const VexonamDevice* device, VexonamResolutionList* list) {
  Log("Vexonam_get_Resolution");
  return 0;
}

HVexonam Vexonam_Open(const char* id) {
  Log("Vexonam_Open");
  return NULL;
}

void Vexonam_Close(HVexonam h) { Log("Vexonam_Close"); }

int32_t Vexonam_get_Size(HVexonam h, int32_t* width, int32_t* height) {
  Log("Vexonam_get_Size");
  return VEXONAM_E_INVALIDARG;
}

int32_t Vexonam_StartPullModeWithCallback(HVexonam h, void* context) {
  Log("Vexonam_StartPullModeWithCallback");
  return VEXONAM_E_INVALIDARG;
}

int32_t Vexonam_PullImage(HVexonam h, void* buffer, int32_t bits, int32_t* width,
                          int32_t* height) {
  Log("Vexonam_PullImage");
  return VEXONAM_E_INVALIDARG;
}

int32_t Vexonam_get_Para(HVexonam h, int32_t id, int32_t* value) {
  Log("Vexonam_get_Para");
  return VEXONAM_E_INVALIDARG;
}

int32_t Vexonam_put_Para(HVexonam h, int32_t id, int32_t value) {
  Log("Vexonam_put_Para");
  return VEXONAM_E_INVALIDARG;
}

int32_t Vexonam_Record(HVexonam h, const char* path) {
  Log("Vexonam_Record");
  return VEXONAM_E_INVALIDARG;
}

HVexonamVideo Vexonam_OpenVideo(int32_t width, int32_t height, int32_t fps, int32_t bitrate,
                                int32_t keyint, const char* path, uint32_t flags) {
  Log("Vexonam_OpenVideo");
  return NULL;
}

int32_t Vexonam_WriteVideo(HVexonamVideo video, const void* frame, uint32_t milliseconds) {
  Log("Vexonam_WriteVideo");
  return VEXONAM_E_INVALIDARG;
}

int32_t Vexonam_CloseVideo(HVexonamVideo video) {
  Log("Vexonam_CloseVideo");
  return VEXONAM_E_INVALIDARG;
}
