// The capture thread of a video device node, and the node's record.
//
// `v4l2_device` is what enumeration learnt of one node (its formats, frame
// sizes and frame intervals, at most ten of each) and what setup holds
// while it streams (descriptor, format in force, mapped driver buffers).
// `SCamLinux` sets the node up for one frame size of its capture format,
// streams through the mapped buffers, converts each YUYV frame to 24-bit
// RGB and leaves the newest in a one-frame mailbox for the GUI thread.
//
// The node is driven only through the call table of v4l2calls.h.  Each
// resource is released once: the descriptor becomes -1 and a buffer's
// entry is cleared when it is unmapped, whichever of stop, a failed start
// or destruction comes first.
#ifndef NELVA_CAMERA_SCAMLINUX_H
#define NELVA_CAMERA_SCAMLINUX_H

#include <linux/videodev2.h>

#include <QImage>
#include <QMutex>
#include <QSize>
#include <QThread>
#include <atomic>
#include <cstdint>

// Ten of each: formats of a node, sizes of a format, intervals of a size,
// mapped buffers.
constexpr int kV4l2TableSize = 10;

struct v4l2_size_entry {
  struct v4l2_frmsizeenum size;
  uint64_t intervalCount;
  struct v4l2_frmivalenum intervals[kV4l2TableSize];
};

struct v4l2_format_entry {
  struct v4l2_fmtdesc format;
  uint64_t sizeCount;
  v4l2_size_entry sizes[kV4l2TableSize];
};

struct v4l2_buffer_map {
  void* start;
  uint32_t length;
};

struct v4l2_device {
  char path[256];
  int fd;
  v4l2_format_entry formats[kV4l2TableSize];
  uint32_t formatCount;
  struct v4l2_format currentFormat;  // the driver's answer to the last setup
  v4l2_buffer_map buffers[kV4l2TableSize];
  int bufferCount;
};

// Fills the record's format table from the node (opened and closed again):
// 0, or -1 when the node does not open.
int enum_device(v4l2_device* device);

// The format frames are captured in: the first YUYV format listed, when it
// has a discrete size; otherwise -1 and the device does not start.
int captureFormatIndex(const v4l2_device& device);

class SCamLinux : public QThread {
  Q_OBJECT

 public:
  // How long the thread waits for a frame before it looks at its running
  // flag again, milliseconds.
  static constexpr int kPollTimeoutMs = 200;

  // Sets the node up for the first size of its capture format.
  explicit SCamLinux(v4l2_device* device);
  // Stops streaming and releases the node.
  ~SCamLinux() override;

  // Starts the thread; false, with nothing started, when the node is not
  // set up.
  bool startRunning();
  // Ends streaming, waits for the thread and releases the node.
  void stopRunning();
  // Sets the node up again for that size (stop first): 0 or -1.
  int setPreviewResolution(int width, int height);
  // The size the driver reports now (VIDIOC_G_FMT); (0, 0) when it fails.
  QSize getPreviewResolution();
  // The size frames are delivered in: the driver's answer to the setup.
  QSize currentSize() const;
  bool isSetUp() const;

  // The newest frame not yet taken (a null image when none waits).
  QImage takeFrame();

  // YUYV to R, G, B bytes: each four input bytes Y0 U Y1 V give the pixels
  // (Y0, U, V) and (Y1, U, V); rows of `width` pixels, `inStride` and
  // `outStride` bytes apart.  The buffer form equals the pixel form for
  // every input.
  static void convert_yuv_to_rgb_pixel(int y, int u, int v, uint8_t* rgb);
  static void convert_yuv_to_rgb_buffer(const uint8_t* yuyv, int inStride, uint8_t* rgb,
                                        int outStride, int width, int height);

 signals:
  // A frame waits in the mailbox; emitted only when it was empty.
  void frameReceived();
  // The node went away while streaming; the thread has ended.
  void deviceLost();

 protected:
  void run() override;
  // Runs the capture loop on the calling thread, as the thread of
  // startRunning runs it, until the node fails or stopRunning is called
  // from elsewhere; nothing when the node is not set up.  For a subclass
  // that drives the node without a thread of its own (the fuzz target,
  // which would otherwise start one for every input).
  void runOnCallingThread();

 private:
  enum class FrameResult { Frame, Nothing, Lost };

  int setup_device(const v4l2_format& format);
  int start_capture();
  void stop_capture();
  void close_device();
  FrameResult get_frame();
  void unget_frame();
  v4l2_format formatFor(int width, int height, uint32_t field) const;

  v4l2_device* device_;
  int lastIndex_ = 0;  // the buffer last dequeued, -1 after a failed dequeue
  const uint8_t* frameStart_ = nullptr;
  uint32_t frameLength_ = 0;
  std::atomic<bool> running_{false};
  QMutex mailboxLock_;
  QImage mailbox_;  // guarded by mailboxLock_
};

#endif  // NELVA_CAMERA_SCAMLINUX_H
