// The system's calls behind the video-device seam.
#include "camera/v4l2calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace {

int systemOpen(const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); }

int systemClose(int fd) { return ::close(fd); }

// A signal may interrupt an ioctl: it is repeated, as every V4L2 client does.
int systemIoctl(int fd, unsigned long request, void* arg) {
  int result;
  do {
    result = ::ioctl(fd, request, arg);
  } while (result == -1 && errno == EINTR);
  return result;
}

void* systemMmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return ::mmap(addr, length, prot, flags, fd, offset);
}

int systemMunmap(void* addr, size_t length) { return ::munmap(addr, length); }

int systemPoll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  return ::poll(fds, count, timeoutMs);
}

const V4l2Calls kSystemCalls{systemOpen, systemClose,  systemIoctl,
                             systemMmap, systemMunmap, systemPoll};

}  // namespace

const V4l2Calls& v4l2SystemCalls() { return kSystemCalls; }

V4l2Calls& v4l2Calls() {
  static V4l2Calls calls = kSystemCalls;
  return calls;
}
