/*
 * zecam_probe: loads a libzecam.so by path, as the application does, and
 * runs a few library-wide calls named on the command line, printing one
 * result line per call.  Tests use it to observe load-time behaviour (log
 * discovery, flag word, model table) in a fresh process.
 *
 *   zecam_probe <library> [flag | models | level <n> | logfile <path> | hotplug | unload |
 *                          wait <ms>]...
 *
 * "hotplug" registers a hot-plug callback; "unload" closes the library;
 * "wait" lets the process live on for a while.
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef uint32_t (*GetFlagFn)(void);
typedef int32_t (*IntFn)(int);
typedef int32_t (*PathFn)(const char*);
typedef const void** (*AllModelFn)(void);
typedef void (*HotPlugFn)(void (*)(void*), void*);

static void IgnorePlugEvents(void* context) { (void)context; }

static void* Bind(void* lib, const char* name) {
  void* fn = dlsym(lib, name);
  if (!fn) {
    fprintf(stderr, "missing %s\n", name);
    exit(3);
  }
  return fn;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <library> [commands]\n", argv[0]);
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "flag") == 0) {
      printf("flag=0x%x\n", ((GetFlagFn)Bind(lib, "DllgetPrivateFlag"))());
    } else if (strcmp(argv[i], "models") == 0) {
      const void** list = ((AllModelFn)Bind(lib, "Zecam_all_Model"))();
      int n = 0;
      while (list[n]) ++n;
      printf("models=%d\n", n);
    } else if (strcmp(argv[i], "level") == 0 && i + 1 < argc) {
      printf("level=0x%x\n", (uint32_t)((IntFn)Bind(lib, "Zecam_log_Level"))(atoi(argv[++i])));
    } else if (strcmp(argv[i], "logfile") == 0 && i + 1 < argc) {
      printf("logfile=0x%x\n", (uint32_t)((PathFn)Bind(lib, "Zecam_log_File"))(argv[++i]));
    } else if (strcmp(argv[i], "hotplug") == 0) {
      ((HotPlugFn)Bind(lib, "Zecam_HotPlug"))(IgnorePlugEvents, NULL);
      printf("hotplug\n");
    } else if (strcmp(argv[i], "unload") == 0) {
      printf("unload=%d\n", dlclose(lib));
      lib = NULL;
    } else if (strcmp(argv[i], "wait") == 0 && i + 1 < argc) {
      usleep((useconds_t)atoi(argv[++i]) * 1000u);
    } else {
      fprintf(stderr, "unknown command %s\n", argv[i]);
      return 2;
    }
  }
  fflush(stdout);
  return 0;
}
