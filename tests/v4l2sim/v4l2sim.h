// Emulated video device nodes behind the video-device call table.
//
// A `v4l2sim::Bus` puts its own open, close, ioctl, mmap, munmap and poll
// in the table of app/camera/v4l2calls.h for its lifetime (one bus at a
// time) and answers them like a V4L2 capture driver for the nodes added to
// it: formats with their frame sizes and intervals, integer controls, a
// format set by S_FMT (adjusted to the nearest listed size), buffers in
// driver memory mapped into the caller, paced YUYV frames of a moving
// pattern, poll.  Every call is written to a journal.
//
// Faults: a node that disappears (calls then fail with ENODEV, poll answers
// POLLERR, mappings stay valid until unmapped), dequeued records with an
// index out of range or fewer bytes than a frame, a driver that grants
// fewer buffers, a failing mmap.  Closing or unmapping what is not open is
// an error, counted by `misuse()`.  See README.md.
#ifndef NELVA_TESTS_V4L2SIM_V4L2SIM_H
#define NELVA_TESTS_V4L2SIM_V4L2SIM_H

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace v4l2sim {

struct FrameSize {
  enum Type { Discrete, Stepwise, Continuous };
  Type type = Discrete;
  uint32_t width = 0;
  uint32_t height = 0;
  // Frame intervals in seconds as numerator/denominator pairs; a
  // non-discrete size lists none.
  std::vector<std::pair<uint32_t, uint32_t>> intervals = {{1, 30}};
  // A stepwise interval range instead of the discrete list.
  bool stepwiseIntervals = false;
};

struct Format {
  uint32_t fourcc = V4L2_PIX_FMT_YUYV;
  std::string description = "YUYV 4:2:2";
  std::vector<FrameSize> sizes;
};

struct Control {
  uint32_t id = 0;
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t step = 1;
  int32_t defaultValue = 0;
  int32_t value = 0;
};

// What one dequeued record does wrong.
enum class FrameFault { IndexOutOfRange, ShortBytes };

struct NodeConfig {
  std::string path = "/dev/video0";
  std::string card = "Emulated camera";
  std::vector<Format> formats;
  std::vector<Control> controls;
  uint32_t buffersGranted = 4;  // REQBUFS answers at most this many
  bool failMmap = false;
  // S_FMT answers this size whatever was asked (0 x 0: the nearest listed).
  uint32_t forcedWidth = 0;
  uint32_t forcedHeight = 0;
  std::chrono::milliseconds framePeriod{10};
};

// A node with the usual layout: YUYV 640 x 480 and 320 x 240, and the
// controls of a simple webcam (exposure in 100 µs, gain, flips, ...).
NodeConfig webcam(const std::string& path);
// The usual controls, each removable by id.
std::vector<Control> webcamControls();

class Bus {
 public:
  Bus();
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  void addNode(const NodeConfig& config);
  // The node disappears: it no longer opens, its descriptors fail.
  void removeNode(const std::string& path);
  std::vector<std::string> nodePaths() const;

  // The next dequeued records of the node do these things wrong.
  void queueFaults(const std::string& path, const std::vector<FrameFault>& faults);
  // A control as the driver's own automatic changes it.
  void setControl(const std::string& path, uint32_t id, int32_t value);
  int32_t control(const std::string& path, uint32_t id) const;

  // The journal: one line a call, e.g. "open /dev/video0 = 100",
  // "ioctl 100 VIDIOC_S_CTRL 0x009a0902=156", "close 100".
  std::vector<std::string> journal() const;
  // Lines that begin with `prefix`.
  int count(const std::string& prefix) const;
  void clearJournal();
  // Closing, unmapping or using what is not open or mapped.
  int misuse() const;
  // Descriptors open and mappings held now.
  int openDescriptors() const;
  int mappings() const;
  // Frames handed out by DQBUF, and poll calls, of all nodes.
  uint64_t framesDequeued() const;
  uint64_t polls() const;

  // The pattern's frame n: at pixel (x, y), with x0 = x rounded down to
  // even, Y = (x + y + 2n) mod 256, U = (x0 / 4 + n) mod 256,
  // V = (y / 2 + 2n) mod 256.
  static void pattern(uint8_t* yuyv, uint32_t width, uint32_t height, uint32_t stride, uint64_t n);

 private:
  struct Node;
  struct Descriptor;
  struct Mapping;

  // The calls of the table.
  static int callOpen(const char* path, int flags);
  static int callClose(int fd);
  static int callIoctl(int fd, unsigned long request, void* arg);
  static void* callMmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
  static int callMunmap(void* addr, size_t length);
  static int callPoll(struct pollfd* fds, nfds_t count, int timeoutMs);

  int ioctlLocked(std::unique_lock<std::mutex>& lock, Descriptor& d, unsigned long request,
                  void* arg);
  void log(const std::string& line);
  std::shared_ptr<Node> findNode(const std::string& path) const;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::map<int, std::shared_ptr<Descriptor>> descriptors_;
  std::map<void*, std::shared_ptr<Mapping>> mappings_;
  std::vector<std::string> journal_;
  int nextFd_ = 100;
  int misuse_ = 0;
  uint64_t framesDequeued_ = 0;
  uint64_t polls_ = 0;
};

}  // namespace v4l2sim

#endif  // NELVA_TESTS_V4L2SIM_V4L2SIM_H
