// The video node's enumeration, setup and capture thread, and the YUYV to
// RGB conversion.
#include "camera/scamlinux.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "camera/v4l2calls.h"
#include "camera/yuyvrgb.h"

namespace {

// Frame sizes beyond this are taken for a driver's mistake.
constexpr uint32_t kLargestSide = 16384;
// Buffers asked of the driver, and the fewest that can stream.
constexpr uint32_t kBuffersRequested = 4;
constexpr uint32_t kFewestBuffers = 2;
// A dequeue that failed for another reason than the node's loss is tried
// again after this pause, so that a driver in trouble costs no full core.
constexpr int kFailedDequeuePauseMs = 10;

// The system's entry in the table already repeats a call that a signal interrupted, so no caller
// here retries on EINTR.
int xioctl(int fd, unsigned long request, void* arg) { return v4l2Calls().ioctl(fd, request, arg); }

// The bytes from one row's start to the next: the driver's figure, at least
// a packed row.
uint32_t rowStride(const v4l2_pix_format& pix) { return std::max(pix.bytesperline, pix.width * 2); }

// --- Conversion -------------------------------------------------------------

uint8_t clampByte(int value) { return uint8_t(std::min(255, std::max(0, value))); }

// The sum may leave 0 to 255 and is cut toward zero: y 255 with v 255 gives 429, which clampByte
// brings to 255.
int redOf(int y, int v) { return int(y + 1.370705 * (v - 128)); }
int greenOf(int y, int u, int v) { return int(y - 0.698001 * (v - 128) - 0.337633 * (u - 128)); }
int blueOf(int y, int u) { return int(y + 1.732446 * (u - 128)); }

}  // namespace

// --- Enumeration --------------------------------------------------------------

int enum_device(v4l2_device* device) {
  device->fd = -1;
  device->formatCount = 0;
  const int fd = v4l2Calls().open(device->path, O_RDWR);
  if (fd < 0) return -1;
  for (uint32_t index = 0; index < kV4l2TableSize; ++index) {
    // The slot follows the count, not the driver's index: a refused index leaves the slot to be
    // cleared and used again, so the table has no gaps. The count never passes the index, which
    // keeps the slot inside the table.
    v4l2_format_entry& entry = device->formats[device->formatCount];
    memset(&entry, 0, sizeof entry);
    entry.format.index = index;
    entry.format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd, VIDIOC_ENUM_FMT, &entry.format) != 0) continue;
    ++device->formatCount;
    for (uint32_t sizeIndex = 0; sizeIndex < kV4l2TableSize; ++sizeIndex) {
      v4l2_size_entry& size = entry.sizes[entry.sizeCount];
      memset(&size, 0, sizeof size);
      size.size.index = sizeIndex;
      size.size.pixel_format = entry.format.pixelformat;
      if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size.size) != 0) continue;
      // A stepwise or continuous answer describes a range and has no further entries. Leaving
      // before the count rises means a format with ranges alone keeps sizeCount 0, which
      // captureFormatIndex answers with -1.
      if (size.size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
      ++entry.sizeCount;
      for (uint32_t ivalIndex = 0; ivalIndex < kV4l2TableSize; ++ivalIndex) {
        v4l2_frmivalenum& interval = size.intervals[size.intervalCount];
        memset(&interval, 0, sizeof interval);
        interval.index = ivalIndex;
        interval.pixel_format = entry.format.pixelformat;
        interval.width = size.size.discrete.width;
        interval.height = size.size.discrete.height;
        if (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0) continue;
        // The size itself is already counted, so it stays usable with no intervals listed.
        if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
        ++size.intervalCount;
      }
    }
  }
  v4l2Calls().close(fd);
  return 0;
}

int captureFormatIndex(const v4l2_device& device) {
  const uint32_t count = std::min<uint32_t>(device.formatCount, kV4l2TableSize);
  for (uint32_t i = 0; i < count; ++i) {
    const v4l2_format_entry& entry = device.formats[i];
    if (entry.format.pixelformat != V4L2_PIX_FMT_YUYV) continue;
    return entry.sizeCount > 0 ? int(i) : -1;
  }
  return -1;
}

// --- Conversion -----------------------------------------------------------------

void SCamLinux::convert_yuv_to_rgb_pixel(int y, int u, int v, uint8_t* rgb) {
  // Chroma 128 is neutral and leaves y in all three channels. With y 100, u 128 and v 228 the
  // result is red 237, green 30, blue 100.
  rgb[0] = clampByte(redOf(y, v));
  rgb[1] = clampByte(greenOf(y, u, v));
  rgb[2] = clampByte(blueOf(y, u));
}

void SCamLinux::convert_yuv_to_rgb_buffer(const uint8_t* yuyv, int inStride, uint8_t* rgb,
                                          int outStride, int width, int height) {
  convertYuyvToRgb(fastestYuyvForm(), yuyv, inStride, rgb, outStride, width, height);
}

// --- Capture thread ---------------------------------------------------------------

SCamLinux::SCamLinux(v4l2_device* device) : device_(device) {
  // These fields are cleared first because setup_device begins with close_device, which would
  // otherwise unmap and close whatever the record happened to hold. The format table must already
  // be filled by enum_device, and the record must outlive this object, whose destructor still uses
  // it.
  device_->fd = -1;
  device_->bufferCount = 0;
  memset(device_->buffers, 0, sizeof device_->buffers);
  const int index = captureFormatIndex(*device_);
  // Without a capture format the object exists but isSetUp stays false, so startRunning refuses.
  if (index < 0) return;
  const v4l2_frmsize_discrete& first = device_->formats[index].sizes[0].size.discrete;
  setup_device(formatFor(int(first.width), int(first.height), V4L2_FIELD_INTERLACED));
}

SCamLinux::~SCamLinux() {
  // The order matters: the flag ends the loop, stopping the stream wakes a waiting poll, and only
  // after wait() may the buffers go, since the thread reads the mappings without a lock.
  running_ = false;
  stop_capture();
  wait();
  close_device();
}

v4l2_format SCamLinux::formatFor(int width, int height, uint32_t field) const {
  v4l2_format format;
  memset(&format, 0, sizeof format);
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = uint32_t(width);
  format.fmt.pix.height = uint32_t(height);
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  format.fmt.pix.field = field;
  return format;
}

int SCamLinux::setup_device(const v4l2_format& format) {
  // Releasing first lets the setup be repeated for another size. The capture thread must not be
  // running.
  close_device();
  device_->currentFormat = format;
  device_->fd = v4l2Calls().open(device_->path, O_RDWR);
  if (device_->fd < 0) {
    device_->fd = -1;
    return -1;
  }
  v4l2_cropcap cropcap;
  memset(&cropcap, 0, sizeof cropcap);
  cropcap.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(device_->fd, VIDIOC_CROPCAP, &cropcap) != 0) {
    close_device();
    return -1;
  }
  v4l2_crop crop;
  memset(&crop, 0, sizeof crop);
  crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  crop.c = cropcap.defrect;
  // Cropping is optional for a driver, so a refusal here does not end the setup.
  xioctl(device_->fd, VIDIOC_S_CROP, &crop);

  // The driver may adjust what was asked: its answer is what it streams.
  v4l2_format answer = format;
  if (xioctl(device_->fd, VIDIOC_S_FMT, &answer) != 0) {
    close_device();
    return -1;
  }
  device_->currentFormat = answer;
  const v4l2_pix_format& pix = answer.fmt.pix;
  // The limits keep the later arithmetic within int: the largest stride is 65536 bytes, and 16384
  // such rows make 1073741824 bytes.
  if (answer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || pix.pixelformat != V4L2_PIX_FMT_YUYV ||
      pix.width == 0 || pix.height == 0 || pix.width > kLargestSide || pix.height > kLargestSide ||
      pix.bytesperline > 4 * kLargestSide) {
    close_device();
    return -1;
  }

  v4l2_requestbuffers request;
  memset(&request, 0, sizeof request);
  request.count = kBuffersRequested;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (xioctl(device_->fd, VIDIOC_REQBUFS, &request) != 0 || request.count < kFewestBuffers) {
    close_device();
    return -1;
  }
  // The driver may grant another number than was asked. Buffers beyond the table are neither
  // mapped nor queued.
  const uint32_t count = std::min<uint32_t>(request.count, kV4l2TableSize);
  for (uint32_t i = 0; i < count; ++i) {
    v4l2_buffer buffer;
    memset(&buffer, 0, sizeof buffer);
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (xioctl(device_->fd, VIDIOC_QUERYBUF, &buffer) != 0) {
      close_device();
      return -1;
    }
    void* start = v4l2Calls().mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED,
                                   device_->fd, off_t(buffer.m.offset));
    if (start == MAP_FAILED) {
      close_device();
      return -1;
    }
    device_->buffers[i] = {start, buffer.length};
    // The count rises only after a mapping succeeds, so a failure at buffer 2 makes close_device
    // unmap exactly buffers 0 and 1.
    device_->bufferCount = int(i + 1);
  }
  return 0;
}

void SCamLinux::close_device() {
  for (int i = 0; i < device_->bufferCount && i < kV4l2TableSize; ++i) {
    v4l2_buffer_map& map = device_->buffers[i];
    if (map.start) v4l2Calls().munmap(map.start, map.length);
    map = {nullptr, 0};
  }
  device_->bufferCount = 0;
  if (device_->fd >= 0) v4l2Calls().close(device_->fd);
  device_->fd = -1;
}

bool SCamLinux::isSetUp() const {
  return device_->fd >= 0 && device_->bufferCount >= int(kFewestBuffers);
}

QSize SCamLinux::currentSize() const {
  return QSize(int(device_->currentFormat.fmt.pix.width),
               int(device_->currentFormat.fmt.pix.height));
}

int SCamLinux::setPreviewResolution(int width, int height) {
  // Success does not promise the size asked for, as the driver may adjust it; currentSize tells
  // what will be delivered.
  return setup_device(formatFor(width, height, V4L2_FIELD_ANY));
}

QSize SCamLinux::getPreviewResolution() {
  v4l2_format format;
  memset(&format, 0, sizeof format);
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // After stopRunning the descriptor is -1, the call fails and the answer is (0, 0).
  if (xioctl(device_->fd, VIDIOC_G_FMT, &format) != 0) return QSize(0, 0);
  return QSize(int(format.fmt.pix.width), int(format.fmt.pix.height));
}

bool SCamLinux::startRunning() {
  // stopRunning releases the node, so a new start needs setPreviewResolution before it.
  if (!isSetUp() || isRunning()) return false;
  // Set before the thread starts; otherwise run() could find the flag false and leave at once.
  running_ = true;
  start(QThread::InheritPriority);
  return true;
}

void SCamLinux::runOnCallingThread() {
  if (!isSetUp() || isRunning()) return;
  running_ = true;
  run();
}

void SCamLinux::stopRunning() {
  running_ = false;
  stop_capture();
  wait();
  close_device();
  // Emptied only after the thread has ended, so nothing can refill it. An image left here would
  // also keep the first frame of the next run from being signalled.
  QMutexLocker lock(&mailboxLock_);
  mailbox_ = QImage();
}

int SCamLinux::start_capture() {
  // Every mapped buffer is handed to the driver before streaming starts, since it can fill only
  // queued ones.
  for (int i = 0; i < device_->bufferCount; ++i) {
    v4l2_buffer buffer;
    memset(&buffer, 0, sizeof buffer);
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = uint32_t(i);
    if (xioctl(device_->fd, VIDIOC_QBUF, &buffer) != 0) return -1;
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  return xioctl(device_->fd, VIDIOC_STREAMON, &type) == 0 ? 0 : -1;
}

void SCamLinux::stop_capture() {
  if (device_->fd < 0) return;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  xioctl(device_->fd, VIDIOC_STREAMOFF, &type);
}

SCamLinux::FrameResult SCamLinux::get_frame() {
  v4l2_buffer buffer;
  memset(&buffer, 0, sizeof buffer);
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  // The node is opened without O_NONBLOCK, so a dequeue with no filled buffer would block; run()
  // therefore polls first.
  if (xioctl(device_->fd, VIDIOC_DQBUF, &buffer) != 0) {
    lastIndex_ = -1;
    return errno == ENODEV ? FrameResult::Lost : FrameResult::Nothing;
  }
  // A buffer the driver names must be one of ours.
  if (buffer.index >= uint32_t(device_->bufferCount)) {
    lastIndex_ = -1;
    return FrameResult::Nothing;
  }
  lastIndex_ = int(buffer.index);
  const v4l2_buffer_map& map = device_->buffers[lastIndex_];
  frameStart_ = static_cast<const uint8_t*>(map.start);
  // The driver's byte count is held to the mapping: 700000 bytes reported for a buffer of 614400
  // count as 614400, so the conversion cannot read past the end.
  frameLength_ = std::min(buffer.bytesused, map.length);
  return FrameResult::Frame;
}

void SCamLinux::unget_frame() {
  // After a failed dequeue there is no buffer to give back. Otherwise call this only when the
  // frame has been converted, because the driver may overwrite a queued buffer.
  if (lastIndex_ < 0) return;
  v4l2_buffer buffer;
  memset(&buffer, 0, sizeof buffer);
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  buffer.index = uint32_t(lastIndex_);
  xioctl(device_->fd, VIDIOC_QBUF, &buffer);
}

QImage SCamLinux::takeFrame() {
  QMutexLocker lock(&mailboxLock_);
  // QImage shares its pixels, so the lock is held only briefly. Emptying the mailbox makes the
  // next stored frame emit frameReceived again.
  QImage frame = mailbox_;
  mailbox_ = QImage();
  return frame;
}

void SCamLinux::run() {
  const v4l2_pix_format pix = device_->currentFormat.fmt.pix;
  const int width = int(pix.width);
  const int height = int(pix.height);
  const uint32_t stride = rowStride(pix);
  // The bytes a whole frame needs, padding included: 640 by 480 with a stride of 1280 needs
  // 614400.
  const uint64_t frameBytes = uint64_t(stride) * pix.height;
  if (start_capture() != 0) {
    // Streaming off also takes back the buffers queued before the failure.
    stop_capture();
    return;
  }
  const int fd = device_->fd;
  while (running_) {
    pollfd waitFor{fd, POLLIN, 0};
    const int ready = v4l2Calls().poll(&waitFor, 1, kPollTimeoutMs);
    // Tested before the poll result, because stopping the stream can make poll report an error,
    // which must not be announced as a lost device.
    if (!running_) break;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    if (ready < 0 || (waitFor.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      // The thread ends with the node still open and mapped; stopRunning or the destructor
      // releases it.
      emit deviceLost();
      return;
    }
    const FrameResult result = get_frame();
    if (result == FrameResult::Lost) {
      emit deviceLost();
      return;
    }
    if (result == FrameResult::Nothing) {
      // The pause waits on the node for nothing but its failure, through
      // the call table like every other wait here, so that a node lost
      // meanwhile ends it and an emulated node sets its length.
      pollfd pause{fd, 0, 0};
      v4l2Calls().poll(&pause, 1, kFailedDequeuePauseMs);
      continue;
    }
    // A frame shorter than the format says is dropped.
    if (frameLength_ >= frameBytes) {
      // A new image for each frame leaves those already taken by the GUI thread untouched. If it
      // cannot be allocated, the frame is skipped.
      QImage image(width, height, QImage::Format_RGB888);
      if (!image.isNull()) {
        convert_yuv_to_rgb_buffer(frameStart_, int(stride), image.bits(), image.bytesPerLine(),
                                  width, height);
        bool wasEmpty;
        {
          QMutexLocker lock(&mailboxLock_);
          wasEmpty = mailbox_.isNull();
          mailbox_ = image;
        }
        // Emitted outside the lock, so a directly connected slot may call takeFrame without a
        // deadlock. Three frames stored before one is taken give one signal, and the third image
        // is the one delivered.
        if (wasEmpty) emit frameReceived();
      }
    }
    // Dropped frames reach this too; without it each would cost the driver a buffer until none
    // were left to fill.
    unget_frame();
  }
}
