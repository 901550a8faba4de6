// The system calls of the video-device code, as one table.
//
// Every open, close, ioctl, mmap, munmap and poll that the video-device
// layer makes goes through the table returned by `v4l2Calls()`, which holds
// the system's own calls unless a test has put emulated device nodes in
// their place (tests/v4l2sim).  Nothing else reads or changes it.
#ifndef NELVA_CAMERA_V4L2CALLS_H
#define NELVA_CAMERA_V4L2CALLS_H

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

struct V4l2Calls {
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  void* (*mmap)(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
  int (*munmap)(void* addr, size_t length);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
};

// The table in use.  Replace it only while no device object exists.
V4l2Calls& v4l2Calls();
// The system's own calls.
const V4l2Calls& v4l2SystemCalls();

#endif  // NELVA_CAMERA_V4L2CALLS_H
