// Fuzz target: a video device node whose driver answers as the input
// scripts, through enumeration, the node's setup, the controls, a
// resolution change, streaming and stop.
//
// The input is a list of 17-byte records, a kind byte and 16 bytes of
// answer; each call the device code makes takes the next record of its
// kind, and answers like a plain working driver once its kind has none
// left (one YUYV format of 8 x 6 and 4 x 3, the buffers asked for,
// full frames, no controls).  Poll ends streaming with POLLERR after a few
// calls.  The harness traps on a descriptor closed twice or not open, a
// mapping unmapped twice or not mapped, and on anything left open or
// mapped when the device objects are gone.
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "camera/scamlinux.h"
#include "camera/v4l2calls.h"
#include "camera/vxscmoslinux.h"

namespace {

enum Kind : uint8_t {
  kOpen,
  kEnumFormat,
  kEnumSize,
  kEnumInterval,
  kCropCap,
  kSetFormat,
  kRequestBuffers,
  kQueryBuffer,
  kMap,
  kQueueBuffer,
  kStreamOn,
  kPoll,
  kDequeue,
  kQueryControl,
  kGetControl,
  kOtherIoctl,
  kGetFormat,
  kKinds
};

constexpr size_t kRecord = 17;
constexpr int kPollLimit = 12;
// Frames are small: every path of the capture code is reached by a frame of
// a few pixels, and the input rate is what finds faults.  A larger mapping
// fails as a driver's would.
constexpr uint32_t kWidth = 8, kHeight = 6;
constexpr size_t kLargestMapping = size_t(16) << 10;

struct Answer {
  uint8_t b[16];
  uint16_t u16(int at) const { return uint16_t(b[at] | b[at + 1] << 8); }
  uint32_t u32(int at) const { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; }
  int32_t i32(int at) const { return int32_t(u32(at)); }
};

struct Driver {
  std::mutex lock;
  std::deque<Answer> answers[kKinds];
  std::set<int> open;
  std::map<void*, size_t> mapped;
  int nextFd = 3;
  int polls = 0;
  uint32_t fourcc[16] = {};
  uint32_t formatIndex = 0;
  v4l2_format format{};
  std::deque<uint32_t> queued;
  uint32_t buffers = 0;

  bool next(Kind kind, Answer& answer) {
    if (answers[kind].empty()) return false;
    answer = answers[kind].front();
    answers[kind].pop_front();
    return true;
  }
};

Driver* g_driver = nullptr;

[[noreturn]] void misuse() { __builtin_trap(); }

// The errno of an answer's status byte: 0 for success.
int status(const Answer& a) {
  switch (a.b[0]) {
    case 1:
      return EINVAL;
    case 2:
      return ENODEV;
    case 3:
      return EIO;
    case 4:
      return EAGAIN;
    default:
      return 0;
  }
}

int fakeOpen(const char*, int) {
  Driver& d = *g_driver;
  std::lock_guard<std::mutex> lock(d.lock);
  Answer a;
  if (d.next(kOpen, a) && a.b[0] == 1) {
    errno = ENOENT;
    return -1;
  }
  const int fd = d.nextFd++;
  d.open.insert(fd);
  return fd;
}

int fakeClose(int fd) {
  Driver& d = *g_driver;
  std::lock_guard<std::mutex> lock(d.lock);
  if (!d.open.erase(fd)) misuse();
  return 0;
}

int answerIoctl(Driver& d, unsigned long request, void* arg) {
  Answer a{};
  switch (request) {
    case VIDIOC_ENUM_FMT: {
      auto* f = static_cast<v4l2_fmtdesc*>(arg);
      if (d.next(kEnumFormat, a)) {
        if (status(a)) return status(a);
        f->pixelformat = a.b[1] == 0   ? V4L2_PIX_FMT_YUYV
                         : a.b[1] == 1 ? V4L2_PIX_FMT_MJPEG
                                       : v4l2_fourcc('X', 'Y', 'Z', a.b[1]);
        return 0;
      }
      if (f->index != 0) return EINVAL;
      f->pixelformat = V4L2_PIX_FMT_YUYV;
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* s = static_cast<v4l2_frmsizeenum*>(arg);
      if (d.next(kEnumSize, a)) {
        if (status(a)) return status(a);
        s->type = a.b[1] == 1   ? V4L2_FRMSIZE_TYPE_STEPWISE
                  : a.b[1] == 2 ? V4L2_FRMSIZE_TYPE_CONTINUOUS
                                : V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete = {a.u16(2) ? a.u16(2) : kWidth, a.u16(4) ? a.u16(4) : kHeight};
        return 0;
      }
      if (s->index > 1) return EINVAL;
      s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      s->discrete = s->index == 0 ? v4l2_frmsize_discrete{kWidth, kHeight}
                                  : v4l2_frmsize_discrete{kWidth / 2, kHeight / 2};
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* i = static_cast<v4l2_frmivalenum*>(arg);
      if (d.next(kEnumInterval, a)) {
        if (status(a)) return status(a);
        i->type = a.b[1] == 1 ? V4L2_FRMIVAL_TYPE_STEPWISE : V4L2_FRMIVAL_TYPE_DISCRETE;
        i->discrete = {1, 30};
        return 0;
      }
      if (i->index != 0) return EINVAL;
      i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      i->discrete = {1, 30};
      return 0;
    }
    case VIDIOC_CROPCAP:
      return d.next(kCropCap, a) ? status(a) : 0;
    case VIDIOC_S_CROP:
      return 0;
    case VIDIOC_S_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      v4l2_pix_format& pix = f->fmt.pix;
      if (d.next(kSetFormat, a)) {
        if (status(a)) return status(a);
        if (a.b[1] == 1) pix.pixelformat = V4L2_PIX_FMT_MJPEG;
        if (a.b[1] == 2) pix.width = pix.height = 0;
        if (a.b[1] == 3) pix.width = pix.height = 20000;
        if (a.u16(2)) pix.width = a.u16(2);
        if (a.u16(4)) pix.height = a.u16(4);
        pix.bytesperline = a.u16(6) ? a.u16(6) : pix.width * 2;
        if (a.b[8] == 1) f->type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
      } else {
        pix.bytesperline = pix.width * 2;
      }
      pix.sizeimage = pix.bytesperline * pix.height;
      d.format = *f;
      return 0;
    }
    case VIDIOC_G_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (d.next(kGetFormat, a) && status(a)) return status(a);
      *f = d.format;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<v4l2_requestbuffers*>(arg);
      if (d.next(kRequestBuffers, a)) {
        if (status(a)) return status(a);
        if (a.b[1]) r->count = a.b[1] % 16;
      }
      d.buffers = r->count;
      d.queued.clear();
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      b->length = d.format.fmt.pix.sizeimage;
      b->m.offset = b->index * 4096;
      if (d.next(kQueryBuffer, a)) {
        if (status(a)) return status(a);
        if (a.u32(1)) b->length = a.u32(1);
      }
      return 0;
    }
    case VIDIOC_QBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (d.next(kQueueBuffer, a) && status(a)) return status(a);
      if (b->index >= d.buffers) return EINVAL;
      d.queued.push_back(b->index);
      return 0;
    }
    case VIDIOC_DQBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      const bool scripted = d.next(kDequeue, a);
      if (scripted && status(a)) return status(a);
      if (d.queued.empty()) return EAGAIN;
      b->index = d.queued.front();
      d.queued.pop_front();
      b->bytesused = d.format.fmt.pix.sizeimage;
      if (scripted) {
        if (a.b[1] != 0xFF && a.b[1] != 0) b->index = a.b[1];
        if (a.u32(2)) b->bytesused = a.u32(2);
      }
      return 0;
    }
    case VIDIOC_STREAMON:
      return d.next(kStreamOn, a) ? status(a) : 0;
    case VIDIOC_STREAMOFF:
      d.queued.clear();
      return 0;
    case VIDIOC_QUERYCTRL: {
      auto* q = static_cast<v4l2_queryctrl*>(arg);
      if (!d.next(kQueryControl, a) || status(a)) return a.b[0] ? status(a) : EINVAL;
      q->minimum = a.i32(1);
      q->maximum = a.i32(5);
      q->default_value = a.i32(9);
      q->flags = a.b[13] == 1 ? V4L2_CTRL_FLAG_DISABLED : 0;
      return 0;
    }
    case VIDIOC_G_CTRL: {
      auto* c = static_cast<v4l2_control*>(arg);
      if (!d.next(kGetControl, a) || status(a)) return a.b[0] ? status(a) : EINVAL;
      c->value = a.i32(1);
      return 0;
    }
    default:
      return d.next(kOtherIoctl, a) ? status(a) : 0;
  }
}

int fakeIoctl(int fd, unsigned long request, void* arg) {
  Driver& d = *g_driver;
  std::lock_guard<std::mutex> lock(d.lock);
  if (!d.open.count(fd)) {
    errno = EBADF;
    return -1;
  }
  const int error = answerIoctl(d, request, arg);
  if (error) {
    errno = error;
    return -1;
  }
  return 0;
}

void* fakeMmap(void*, size_t length, int, int, int fd, off_t) {
  Driver& d = *g_driver;
  std::lock_guard<std::mutex> lock(d.lock);
  Answer a{};
  const bool scripted = d.next(kMap, a);
  if (!d.open.count(fd) || (scripted && a.b[0] == 1) || length == 0 || length > kLargestMapping) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  void* memory = malloc(length);
  if (!memory) return MAP_FAILED;
  memset(memory, scripted ? a.b[1] : 0x80, length);
  d.mapped[memory] = length;
  return memory;
}

int fakeMunmap(void* address, size_t length) {
  Driver& d = *g_driver;
  std::lock_guard<std::mutex> lock(d.lock);
  auto it = d.mapped.find(address);
  if (it == d.mapped.end() || it->second != length) misuse();
  free(address);
  d.mapped.erase(it);
  return 0;
}

int fakePoll(pollfd* fds, nfds_t, int) {
  Driver& d = *g_driver;
  std::lock_guard<std::mutex> lock(d.lock);
  fds[0].revents = 0;
  if (++d.polls > kPollLimit) {
    fds[0].revents = POLLERR;
    return 1;
  }
  Answer a{};
  if (d.next(kPoll, a)) {
    switch (a.b[0]) {
      case 1:
        return 0;
      case 2:
        fds[0].revents = POLLERR;
        return 1;
      case 3:
        errno = EINTR;
        return -1;
      case 4:
        fds[0].revents = POLLHUP;
        return 1;
      default:
        break;
    }
  }
  // A wait for nothing but a failure (the pause after a failed dequeue)
  // ends at once, as its time-out would.
  if (!(fds[0].events & POLLIN)) return 0;
  fds[0].revents = POLLIN;
  return 1;
}

// The capture loop runs on the fuzzer's thread: a thread started for every
// input would cost more than the input itself.
struct InlineCapture : SCamLinux {
  using SCamLinux::runOnCallingThread;
  using SCamLinux::SCamLinux;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Driver driver;
  for (size_t at = 0; at + kRecord <= size; at += kRecord) {
    Answer a;
    memcpy(a.b, data + at + 1, sizeof a.b);
    driver.answers[data[at] % kKinds].push_back(a);
  }
  g_driver = &driver;
  const V4l2Calls saved = v4l2Calls();
  v4l2Calls() = V4l2Calls{fakeOpen, fakeClose, fakeIoctl, fakeMmap, fakeMunmap, fakePoll};

  v4l2_device record;
  memset(&record, 0, sizeof record);
  strcpy(record.path, "/dev/video9");
  {
    VXSCMOSLINUX device(&record);
    device.getSupportResolution();
    long minimum = -1, maximum = -1, def = -1;
    device.getDefaultExposureTime(minimum, maximum, def);
    device.setExposureTime(15600);
    device.setExposureTime(def);
    device.getExposureTime();
    device.getPowerFrequency();
    device.isTemptureSupported();
    device.setPreviewResolution(1);
  }
  {
    InlineCapture capture(&record);
    capture.runOnCallingThread();
    capture.takeFrame();
    capture.getPreviewResolution();
    capture.stopRunning();
  }

  v4l2Calls() = saved;
  g_driver = nullptr;
  if (!driver.open.empty() || !driver.mapped.empty()) misuse();
  return 0;
}
