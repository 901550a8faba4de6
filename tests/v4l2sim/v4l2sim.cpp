// The emulated V4L2 capture driver behind the video-device call table.
#include "v4l2sim.h"

#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "camera/v4l2calls.h"

namespace v4l2sim {

namespace {

using Clock = std::chrono::steady_clock;

// Emulates a capture driver inside the process: a Bus swaps the program's video call table for
// static functions that find the object through this pointer. Each of them takes the bus mutex,
// looks up the descriptor and works on the node behind it. No thread produces frames; a due time
// decides when one is ready, and DQBUF draws it into the buffer at that moment. Callers go through
// S_FMT, REQBUFS, mmap, QBUF and STREAMON before they poll and dequeue. Waits release the mutex,
// and unplugging or STREAMOFF wakes them through changed_.
Bus* g_bus = nullptr;

// Where QUERYBUF places buffer i in the node's mapping space.
constexpr uint32_t kOffsetShift = 20;
// The index a faulty record names.
constexpr uint32_t kBadIndex = 11;

std::string requestName(unsigned long request) {
  switch (request) {
// The # operator takes the argument unexpanded, so the journal shows the constant's name and not
// its number.
#define NAME(r) \
  case r:       \
    return #r;
    NAME(VIDIOC_QUERYCAP)
    NAME(VIDIOC_ENUM_FMT)
    NAME(VIDIOC_ENUM_FRAMESIZES)
    NAME(VIDIOC_ENUM_FRAMEINTERVALS)
    NAME(VIDIOC_CROPCAP)
    NAME(VIDIOC_S_CROP)
    NAME(VIDIOC_S_FMT)
    NAME(VIDIOC_G_FMT)
    NAME(VIDIOC_REQBUFS)
    NAME(VIDIOC_QUERYBUF)
    NAME(VIDIOC_QBUF)
    NAME(VIDIOC_DQBUF)
    NAME(VIDIOC_STREAMON)
    NAME(VIDIOC_STREAMOFF)
    NAME(VIDIOC_QUERYCTRL)
    NAME(VIDIOC_G_CTRL)
    NAME(VIDIOC_S_CTRL)
#undef NAME
    default: {
      char text[32];
      snprintf(text, sizeof text, "0x%lx", request);
      return text;
    }
  }
}

// The fixed eight digits keep control ids the same length in the journal, so a prefix given to
// count() can name one id exactly.
std::string hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// The step stays at the struct's default of 1, and the current value starts at the default value.
Control makeControl(uint32_t id, int32_t minimum, int32_t maximum, int32_t def) {
  Control c;
  c.id = id;
  c.minimum = minimum;
  c.maximum = maximum;
  c.defaultValue = def;
  c.value = def;
  return c;
}

}  // namespace

// Holds a buffer's memory for the caller, even after the node has dropped the buffer. Mapping the
// same buffer again gives the same address, so count tells how many unmaps are still owed.
struct Bus::Mapping {
  std::shared_ptr<std::vector<uint8_t>> memory;
  int count = 0;
};

// Owned jointly by the bus's path map and the open descriptors, so it outlives an unplug; `gone`
// then tells the descriptors. The bus mutex guards all of it.
struct Bus::Node {
  NodeConfig config;
  bool gone = false;
  v4l2_format format{};
  std::vector<std::shared_ptr<std::vector<uint8_t>>> buffers;
  // Indices into buffers, filled from the front. An index appears at most once, and the queue must
  // be emptied whenever buffers is.
  std::deque<uint32_t> queue;
  bool streaming = false;
  // Has a meaning only while streaming; STREAMON sets it.
  Clock::time_point nextDue;
  uint64_t frameNumber = 0;
  std::deque<FrameFault> faults;
  std::map<uint32_t, Control> controls;

  // Null if the node lacks the format: the enumerations then fail, while S_FMT falls back to the
  // first format.
  const Format* findFormat(uint32_t fourcc) const {
    for (const Format& f : config.formats)
      if (f.fourcc == fourcc) return &f;
    return nullptr;
  }
  bool frameReady(Clock::time_point now) const {
    return streaming && !queue.empty() && now >= nextDue;
  }
};

// Several descriptors may share a node, so format, buffers and streaming belong to the node and
// not to the one who opened it.
struct Bus::Descriptor {
  int fd = -1;
  std::shared_ptr<Node> node;
};

// --- Layout helpers -----------------------------------------------------------------

std::vector<Control> webcamControls() {
  // The numbers are minimum, maximum and default; S_CTRL refuses values outside the first two. The
  // exposure default of 156 is 15.6 ms in units of 100 µs.
  return {makeControl(V4L2_CID_EXPOSURE_AUTO, 0, 3, V4L2_EXPOSURE_APERTURE_PRIORITY),
          makeControl(V4L2_CID_EXPOSURE_ABSOLUTE, 1, 10000, 156),
          makeControl(V4L2_CID_GAIN, 0, 100, 32),
          makeControl(V4L2_CID_BRIGHTNESS, -64, 64, 0),
          makeControl(V4L2_CID_CONTRAST, 0, 64, 32),
          makeControl(V4L2_CID_SATURATION, 0, 128, 64),
          makeControl(V4L2_CID_HUE, -40, 40, 0),
          makeControl(V4L2_CID_GAMMA, 72, 500, 100),
          makeControl(V4L2_CID_SHARPNESS, 0, 6, 3),
          makeControl(V4L2_CID_AUTO_WHITE_BALANCE, 0, 1, 1),
          makeControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 6500, 4600),
          makeControl(V4L2_CID_POWER_LINE_FREQUENCY, 0, 2, 1),
          makeControl(V4L2_CID_BACKLIGHT_COMPENSATION, 0, 1, 0),
          makeControl(V4L2_CID_HFLIP, 0, 1, 0),
          makeControl(V4L2_CID_VFLIP, 0, 1, 0)};
}

NodeConfig webcam(const std::string& path) {
  NodeConfig config;
  config.path = path;
  Format yuyv;
  FrameSize large;
  large.width = 640;
  large.height = 480;
  large.intervals = {{1, 30}, {1, 15}};
  FrameSize small;
  small.width = 320;
  small.height = 240;
  // The order matters: the first size is the node's format until S_FMT. The small size keeps the
  // struct's single interval of 1/30 s.
  yuyv.sizes = {large, small};
  config.formats = {yuyv};
  config.controls = webcamControls();
  return config;
}

// Each pair of pixels takes four bytes, Y U Y V, and shares its U and V. For x = 2, y = 1, n = 3
// the bytes are 9, 3, 10 and 6.
void Bus::pattern(uint8_t* yuyv, uint32_t width, uint32_t height, uint32_t stride, uint64_t n) {
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = yuyv + size_t(y) * stride;
    for (uint32_t x = 0; x + 1 < width + 1; x += 2) {
      uint8_t* p = row + size_t(x) * 2;
      p[0] = uint8_t(x + y + 2 * n);
      p[1] = uint8_t(x / 4 + n);
      // With an odd width the last pixel has no partner and gets only Y and U, so the row ends at
      // width * 2 bytes.
      if (x + 1 < width) {
        p[2] = uint8_t(x + 1 + y + 2 * n);
        p[3] = uint8_t(y / 2 + 2 * n);
      }
    }
  }
}

// --- The bus ------------------------------------------------------------------------------

Bus::Bus() {
  // Set before the table is switched, since the table's functions dereference it at once.
  g_bus = this;
  v4l2Calls() = V4l2Calls{callOpen, callClose, callIoctl, callMmap, callMunmap, callPoll};
}

Bus::~Bus() {
  // The reverse order of the constructor: the system calls return first, so a later call through
  // the table does not meet the null pointer.
  v4l2Calls() = v4l2SystemCalls();
  g_bus = nullptr;
}

// Adding a path again replaces the map's entry, while descriptors already open keep the node they
// were opened on.
void Bus::addNode(const NodeConfig& config) {
  std::lock_guard<std::mutex> lock(lock_);
  auto node = std::make_shared<Node>();
  node->config = config;
  for (const Control& c : config.controls) node->controls[c.id] = c;
  // Until S_FMT the node has its first format at its first size.
  node->format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (!config.formats.empty()) {
    const Format& f = config.formats.front();
    node->format.fmt.pix.pixelformat = f.fourcc;
    if (!f.sizes.empty()) {
      node->format.fmt.pix.width = f.sizes.front().width;
      node->format.fmt.pix.height = f.sizes.front().height;
    }
  }
  // Two bytes a pixel, whatever the fourcc: 640 x 480 gives 1280 bytes a line and 614400 a frame.
  v4l2_pix_format& pix = node->format.fmt.pix;
  pix.bytesperline = pix.width * 2;
  pix.sizeimage = pix.bytesperline * pix.height;
  nodes_[config.path] = node;
}

void Bus::removeNode(const std::string& path) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return;
  // Descriptors share this node and see the flag, while erasing the path makes later opens fail
  // with ENOENT.
  it->second->gone = true;
  nodes_.erase(it);
  log("unplug " + path);
  // A poll or DQBUF may be asleep on this node; without the wake it would notice the unplug only
  // at its own deadline.
  changed_.notify_all();
}

std::vector<std::string> Bus::nodePaths() const {
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<std::string> paths;
  for (const auto& entry : nodes_) paths.push_back(entry.first);
  return paths;
}

// Appended to faults still pending; each record DQBUF hands out uses up one. An unknown path is
// ignored.
void Bus::queueFaults(const std::string& path, const std::vector<FrameFault>& faults) {
  std::lock_guard<std::mutex> lock(lock_);
  if (auto node = findNode(path))
    node->faults.insert(node->faults.end(), faults.begin(), faults.end());
}

// Skips the range check of S_CTRL and leaves no journal line, so a test can tell this change from
// one made by the program.
void Bus::setControl(const std::string& path, uint32_t id, int32_t value) {
  std::lock_guard<std::mutex> lock(lock_);
  if (auto node = findNode(path)) node->controls[id].value = value;
}

// Answers 0 for an unknown or removed node and for an unknown control too, so 0 alone does not
// prove that the control exists.
int32_t Bus::control(const std::string& path, uint32_t id) const {
  std::lock_guard<std::mutex> lock(lock_);
  auto node = findNode(path);
  if (!node) return 0;
  auto it = node->controls.find(id);
  return it == node->controls.end() ? 0 : it->second.value;
}

std::vector<std::string> Bus::journal() const {
  std::lock_guard<std::mutex> lock(lock_);
  return journal_;
}

int Bus::count(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(lock_);
  return int(std::count_if(journal_.begin(), journal_.end(), [&prefix](const std::string& line) {
    // A line shorter than the prefix does not match. "ioctl 100 VIDIOC_S_CTRL" counts the control
    // writes on descriptor 100, failed ones included.
    return line.compare(0, prefix.size(), prefix) == 0;
  }));
}

void Bus::clearJournal() {
  std::lock_guard<std::mutex> lock(lock_);
  journal_.clear();
}

int Bus::misuse() const {
  std::lock_guard<std::mutex> lock(lock_);
  return misuse_;
}

int Bus::openDescriptors() const {
  std::lock_guard<std::mutex> lock(lock_);
  return int(descriptors_.size());
}

int Bus::mappings() const {
  std::lock_guard<std::mutex> lock(lock_);
  int total = 0;
  // A buffer mapped twice counts as two, although it has one entry.
  for (const auto& entry : mappings_) total += entry.second->count;
  return total;
}

uint64_t Bus::framesDequeued() const {
  std::lock_guard<std::mutex> lock(lock_);
  return framesDequeued_;
}

uint64_t Bus::polls() const {
  std::lock_guard<std::mutex> lock(lock_);
  return polls_;
}

// The caller must hold lock_. It is not recursive, so this must not lock it again, and the public
// methods that lock cannot be called from the calls below.
std::shared_ptr<Bus::Node> Bus::findNode(const std::string& path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : it->second;
}

// Also needs lock_ held by the caller.
void Bus::log(const std::string& line) { journal_.push_back(line); }

// --- The calls --------------------------------------------------------------------------

int Bus::callOpen(const char* path, int) {
  Bus& bus = *g_bus;
  std::lock_guard<std::mutex> lock(bus.lock_);
  auto node = bus.findNode(path ? path : "");
  if (!node) {
    bus.log(std::string("open ") + (path ? path : "(null)") + " = ENOENT");
    errno = ENOENT;
    return -1;
  }
  auto d = std::make_shared<Descriptor>();
  // Numbers only go up and are not reused, so a stale descriptor gets EBADF and does not reach a
  // node opened later. They are not kernel descriptors and work only through the table.
  d->fd = bus.nextFd_++;
  d->node = node;
  bus.descriptors_[d->fd] = d;
  bus.log(std::string("open ") + path + " = " + std::to_string(d->fd));
  return d->fd;
}

int Bus::callClose(int fd) {
  Bus& bus = *g_bus;
  std::lock_guard<std::mutex> lock(bus.lock_);
  auto it = bus.descriptors_.find(fd);
  if (it == bus.descriptors_.end()) {
    bus.log("close " + std::to_string(fd) + " EBADF");
    ++bus.misuse_;
    errno = EBADF;
    return -1;
  }
  // Copied before the erase, because the descriptor may be the last owner of an unplugged node.
  std::shared_ptr<Node> node = it->second->node;
  bus.descriptors_.erase(it);
  bus.log("close " + std::to_string(fd));
  // The last descriptor of a node releases its streaming state; mapped
  // memory lives on until unmapped.
  for (const auto& entry : bus.descriptors_)
    if (entry.second->node == node) return 0;
  // Format, controls, pending faults and the frame number stay for the next open.
  node->streaming = false;
  node->queue.clear();
  node->buffers.clear();
  return 0;
}

int Bus::callIoctl(int fd, unsigned long request, void* arg) {
  Bus& bus = *g_bus;
  std::unique_lock<std::mutex> lock(bus.lock_);
  auto it = bus.descriptors_.find(fd);
  if (it == bus.descriptors_.end()) {
    bus.log("ioctl " + std::to_string(fd) + " " + requestName(request) + " EBADF");
    errno = EBADF;
    return -1;
  }
  // A copy, since DQBUF releases the lock while it waits and another thread may close the
  // descriptor meanwhile.
  std::shared_ptr<Descriptor> d = it->second;
  const int error = bus.ioctlLocked(lock, *d, request, arg);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

// Answers one ioctl with the lock held; returns 0 or an errno value.
int Bus::ioctlLocked(std::unique_lock<std::mutex>& lock, Descriptor& d, unsigned long request,
                     void* arg) {
  Node& node = *d.node;
  // Cases append details to this line. A failure is logged at once with its errno name, a success
  // at the end, so a DQBUF that blocks shows up when it finishes and not when it starts.
  std::string line = "ioctl " + std::to_string(d.fd) + " " + requestName(request);
  const auto fail = [this, &line](int error, const char* name) {
    log(line + " " + name);
    return error;
  };
  if (node.gone) return fail(ENODEV, "ENODEV");
  const NodeConfig& config = node.config;
  switch (request) {
    case VIDIOC_ENUM_FMT: {
      auto* f = static_cast<v4l2_fmtdesc*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= config.formats.size())
        return fail(EINVAL, "EINVAL");
      const Format& format = config.formats[f->index];
      f->pixelformat = format.fourcc;
      f->flags = format.fourcc == V4L2_PIX_FMT_YUYV ? 0 : V4L2_FMT_FLAG_COMPRESSED;
      snprintf(reinterpret_cast<char*>(f->description), sizeof f->description, "%s",
               format.description.c_str());
      break;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* s = static_cast<v4l2_frmsizeenum*>(arg);
      const Format* format = node.findFormat(s->pixel_format);
      if (!format || s->index >= format->sizes.size()) return fail(EINVAL, "EINVAL");
      const FrameSize& size = format->sizes[s->index];
      if (size.type == FrameSize::Discrete) {
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete = {size.width, size.height};
      } else {
        s->type = size.type == FrameSize::Stepwise ? V4L2_FRMSIZE_TYPE_STEPWISE
                                                   : V4L2_FRMSIZE_TYPE_CONTINUOUS;
        // Minimum, maximum and step, first for the width and then for the height; the configured
        // size acts as the maximum.
        s->stepwise = {16, size.width, 16, 16, size.height, 16};
      }
      break;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* i = static_cast<v4l2_frmivalenum*>(arg);
      const Format* format = node.findFormat(i->pixel_format);
      // Only discrete sizes can match, so asking for intervals of any other size ends in EINVAL.
      const FrameSize* size = nullptr;
      if (format)
        for (const FrameSize& s : format->sizes)
          if (s.type == FrameSize::Discrete && s.width == i->width && s.height == i->height)
            size = &s;
      if (!size) return fail(EINVAL, "EINVAL");
      if (size->stepwiseIntervals) {
        if (i->index != 0) return fail(EINVAL, "EINVAL");
        i->type = V4L2_FRMIVAL_TYPE_STEPWISE;
        // Minimum, maximum and step: from 1/60 s to 1 s in steps of 1/60 s. A range is one answer,
        // hence index 0 only.
        i->stepwise = {{1, 60}, {1, 1}, {1, 60}};
        break;
      }
      if (i->index >= size->intervals.size()) return fail(EINVAL, "EINVAL");
      i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      i->discrete = {size->intervals[i->index].first, size->intervals[i->index].second};
      break;
    }
    case VIDIOC_CROPCAP: {
      auto* c = static_cast<v4l2_cropcap*>(arg);
      c->bounds = {0, 0, node.format.fmt.pix.width, node.format.fmt.pix.height};
      c->defrect = c->bounds;
      c->pixelaspect = {1, 1};
      break;
    }
    // Accepted and journaled, but the frame does not change.
    case VIDIOC_S_CROP:
      break;
    case VIDIOC_S_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || config.formats.empty())
        return fail(EINVAL, "EINVAL");
      // Existing buffers have the old format's size, so it must not change under them. REQBUFS
      // with a count of 0 frees them first.
      if (!node.buffers.empty()) return fail(EBUSY, "EBUSY");
      const Format* format = node.findFormat(f->fmt.pix.pixelformat);
      // An unknown pixel format is not an error; the caller has to read back what it was given.
      if (!format) format = &config.formats.front();
      v4l2_pix_format pix{};
      pix.pixelformat = format->fourcc;
      pix.width = f->fmt.pix.width;
      pix.height = f->fmt.pix.height;
      // The nearest listed size, as drivers adjust.
      long best = -1;
      // Distance is the sum of both differences. A request for 400 x 300 is 420 away from 640 x
      // 480 and 140 from 320 x 240, so the smaller wins. The first of equals is kept, and with no
      // discrete size listed the requested one stands.
      for (const FrameSize& s : format->sizes) {
        if (s.type != FrameSize::Discrete) continue;
        const long distance = labs(long(s.width) - long(f->fmt.pix.width)) +
                              labs(long(s.height) - long(f->fmt.pix.height));
        if (best < 0 || distance < best) {
          best = distance;
          pix.width = s.width;
          pix.height = s.height;
        }
      }
      if (config.forcedWidth && config.forcedHeight) {
        pix.width = config.forcedWidth;
        pix.height = config.forcedHeight;
      }
      pix.field = V4L2_FIELD_NONE;
      pix.bytesperline = pix.width * 2;
      pix.sizeimage = pix.bytesperline * pix.height;
      pix.colorspace = V4L2_COLORSPACE_SRGB;
      // The node and the caller get the same adjusted format, which then fixes the size of buffers
      // and frames.
      node.format.fmt.pix = pix;
      f->fmt.pix = pix;
      line += " " + std::to_string(pix.width) + "x" + std::to_string(pix.height);
      break;
    }
    case VIDIOC_G_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL, "EINVAL");
      *f = node.format;
      break;
    }
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<v4l2_requestbuffers*>(arg);
      if (r->memory != V4L2_MEMORY_MMAP || r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return fail(EINVAL, "EINVAL");
      if (node.streaming) return fail(EBUSY, "EBUSY");
      // The queued indices refer to the buffers dropped next. Memory the caller still has mapped
      // survives through its Mapping.
      node.queue.clear();
      node.buffers.clear();
      // Asking for 8 with 4 granted answers 4, and the caller must use the count it reads back.
      r->count = std::min(r->count, config.buffersGranted);
      for (uint32_t i = 0; i < r->count; ++i)
        node.buffers.push_back(
            std::make_shared<std::vector<uint8_t>>(node.format.fmt.pix.sizeimage, uint8_t(0)));
      line += " " + std::to_string(r->count);
      break;
    }
    case VIDIOC_QUERYBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= node.buffers.size()) return fail(EINVAL, "EINVAL");
      b->length = uint32_t(node.buffers[b->index]->size());
      // Buffer 2 gets offset 2097152, which mmap shifts back to 2. The offset is only a token for
      // the index, so a buffer larger than the 1 MiB spacing does not overlap the next.
      b->m.offset = b->index << kOffsetShift;
      break;
    }
    case VIDIOC_QBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= node.buffers.size()) return fail(EINVAL, "EINVAL");
      // A buffer already queued is refused; otherwise two dequeues could hand the same memory out
      // twice.
      if (std::find(node.queue.begin(), node.queue.end(), b->index) != node.queue.end())
        return fail(EINVAL, "EINVAL");
      node.queue.push_back(b->index);
      line += " " + std::to_string(b->index);
      break;
    }
    case VIDIOC_DQBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (!node.streaming) return fail(EINVAL, "EINVAL");
      // Without a queued buffer no frame can arrive, so this answers at once and does not block.
      if (node.queue.empty()) return fail(EAGAIN, "EAGAIN");
      // A blocking dequeue waits for the frame's time.
      std::shared_ptr<Node> keep = d.node;
      // The wait gives up the lock, so anything may have changed on return. The predicate ends it
      // early on unplug or STREAMOFF.
      changed_.wait_until(lock, node.nextDue, [&node] { return node.gone || !node.streaming; });
      if (node.gone) return fail(ENODEV, "ENODEV");
      // Checked again because another thread may have stopped the stream or taken the last buffer
      // during the wait.
      if (!node.streaming || node.queue.empty()) return fail(EINVAL, "EINVAL");
      const uint32_t index = node.queue.front();
      std::vector<uint8_t>& memory = *node.buffers[index];
      const v4l2_pix_format& pix = node.format.fmt.pix;
      // Drawn straight into the memory the caller has mapped, so the caller must not use a buffer
      // while it is queued.
      pattern(memory.data(), pix.width, pix.height, pix.bytesperline, node.frameNumber);
      // Nothing the caller put in the record survives; the fields not set below read as zero.
      memset(b, 0, sizeof *b);
      b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b->memory = V4L2_MEMORY_MMAP;
      b->index = index;
      b->bytesused = pix.sizeimage;
      b->sequence = uint32_t(node.frameNumber);
      b->length = uint32_t(memory.size());
      bool stillQueued = false;
      // One fault goes with one record: ShortBytes reports 307200 of 614400 bytes, though the
      // whole frame was drawn.
      if (!node.faults.empty()) {
        const FrameFault fault = node.faults.front();
        node.faults.pop_front();
        if (fault == FrameFault::ShortBytes) b->bytesused = pix.sizeimage / 2;
        if (fault == FrameFault::IndexOutOfRange) {
          b->index = kBadIndex;
          // The caller never learns the real index and could not queue the buffer again, so it
          // stays at the front for the next frame.
          stillQueued = true;
        }
      }
      if (!stillQueued) node.queue.pop_front();
      ++node.frameNumber;
      ++framesDequeued_;
      // Keeps the pace without building up a backlog. With a period of 10 ms and a frame due at
      // 100, a dequeue at 103 sets 110, while one at 135 sets 135.
      node.nextDue = std::max(node.nextDue + config.framePeriod, Clock::now());
      line += " " + std::to_string(b->index) + " " + std::to_string(b->bytesused);
      break;
    }
    case VIDIOC_STREAMON:
      // Buffers must exist but need not be queued yet. The frame number is not reset, so sequences
      // continue across restarts.
      if (node.buffers.empty()) return fail(EINVAL, "EINVAL");
      node.streaming = true;
      node.nextDue = Clock::now() + config.framePeriod;
      break;
    case VIDIOC_STREAMOFF:
      node.streaming = false;
      // Every buffer returns to the caller, who must queue them again before frames can flow after
      // a restart.
      node.queue.clear();
      changed_.notify_all();
      break;
    case VIDIOC_QUERYCTRL: {
      auto* q = static_cast<v4l2_queryctrl*>(arg);
      auto c = node.controls.find(q->id);
      // Added before the lookup, so that a failed query also names its control.
      line += " " + hex(q->id);
      if (c == node.controls.end()) return fail(EINVAL, "EINVAL");
      q->type = V4L2_CTRL_TYPE_INTEGER;
      q->minimum = c->second.minimum;
      q->maximum = c->second.maximum;
      q->step = c->second.step;
      q->default_value = c->second.defaultValue;
      q->flags = 0;
      break;
    }
    case VIDIOC_G_CTRL: {
      auto* c = static_cast<v4l2_control*>(arg);
      auto found = node.controls.find(c->id);
      line += " " + hex(c->id);
      if (found == node.controls.end()) return fail(EINVAL, "EINVAL");
      c->value = found->second.value;
      break;
    }
    case VIDIOC_S_CTRL: {
      auto* c = static_cast<v4l2_control*>(arg);
      auto found = node.controls.find(c->id);
      line += " " + hex(c->id) + "=" + std::to_string(c->value);
      if (found == node.controls.end()) return fail(EINVAL, "EINVAL");
      // Both limits are allowed, and the step is not checked: a hue range of -40 to 40 takes -40
      // and refuses -41.
      if (c->value < found->second.minimum || c->value > found->second.maximum)
        return fail(ERANGE, "ERANGE");
      found->second.value = c->value;
      break;
    }
    default:
      // The errno by which the kernel reports a request that a driver does not implement.
      return fail(ENOTTY, "ENOTTY");
  }
  log(line);
  return 0;
}

void* Bus::callMmap(void*, size_t length, int, int, int fd, off_t offset) {
  Bus& bus = *g_bus;
  std::lock_guard<std::mutex> lock(bus.lock_);
  const std::string line = "mmap " + std::to_string(fd) + " " + std::to_string(offset);
  auto it = bus.descriptors_.find(fd);
  if (it == bus.descriptors_.end()) {
    bus.log(line + " EBADF");
    errno = EBADF;
    return MAP_FAILED;
  }
  Node& node = *it->second->node;
  // Undoes the shift of QUERYBUF; bits below it are ignored.
  const size_t index = size_t(offset) >> kOffsetShift;
  if (node.gone) {
    bus.log(line + " ENODEV");
    errno = ENODEV;
    return MAP_FAILED;
  }
  // A length shorter than the buffer is accepted, a longer one would reach past its memory.
  if (node.config.failMmap || index >= node.buffers.size() ||
      length > node.buffers[index]->size()) {
    bus.log(line + " EINVAL");
    errno = EINVAL;
    return MAP_FAILED;
  }
  std::shared_ptr<std::vector<uint8_t>> memory = node.buffers[index];
  void* address = memory->data();
  // No kernel mapping is made: the address is the vector's own data, so it also serves as the key
  // that munmap looks up.
  auto& mapping = bus.mappings_[address];
  if (!mapping) mapping = std::make_shared<Mapping>();
  mapping->memory = memory;
  ++mapping->count;
  bus.log(line);
  return address;
}

int Bus::callMunmap(void* addr, size_t) {
  Bus& bus = *g_bus;
  std::lock_guard<std::mutex> lock(bus.lock_);
  auto it = bus.mappings_.find(addr);
  if (it == bus.mappings_.end()) {
    bus.log("munmap EINVAL");
    ++bus.misuse_;
    errno = EINVAL;
    return -1;
  }
  // Needs the exact address mmap returned; the length is ignored. If the node has already dropped
  // the buffer, the last unmap frees its memory.
  if (--it->second->count == 0) bus.mappings_.erase(it);
  bus.log("munmap");
  return 0;
}

int Bus::callPoll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  Bus& bus = *g_bus;
  std::unique_lock<std::mutex> lock(bus.lock_);
  // Counted even when the call fails. Polls leave no journal line, so this counter is their only
  // trace.
  ++bus.polls_;
  if (count != 1 || !fds) {
    errno = EINVAL;
    return -1;
  }
  pollfd& p = fds[0];
  p.revents = 0;
  auto it = bus.descriptors_.find(p.fd);
  if (it == bus.descriptors_.end()) {
    // As with poll(2), a closed descriptor is reported in revents and not as a failed call.
    p.revents = POLLNVAL;
    return 1;
  }
  // Keeps the node alive if it is unplugged and closed while the wait below has released the lock.
  std::shared_ptr<Node> node = it->second->node;
  const Clock::time_point deadline = timeoutMs < 0
                                         ? Clock::time_point::max()
                                         : Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (node->gone || !node->streaming) {
      p.revents = POLLERR;
      return 1;
    }
    const Clock::time_point now = Clock::now();
    if ((p.events & POLLIN) && node->frameReady(now)) {
      p.revents = POLLIN | POLLRDNORM;
      return 1;
    }
    // Tested after readiness, so a timeout of 0 still reports a frame that is already due.
    if (now >= deadline) return 0;
    Clock::time_point wake = deadline;
    // With an empty queue the due time is left out: once past, it would end each wait immediately
    // and make the loop spin.
    if (!node->queue.empty()) wake = std::min(wake, node->nextDue);
    // Needs no predicate, since a wake for any reason goes round the loop and tests everything
    // again.
    bus.changed_.wait_until(lock, wake);
  }
}

}  // namespace v4l2sim
