// What the library needs of a network camera.
//
// A `NetworkCamera` is one camera that a discovery found: its device record,
// its frame sizes and a way to connect.  A `CameraConnection` is one open
// session with it, which streams frames and events to a `CameraSink` on a
// thread of its own.  The library implements the sink for every open handle
// (open_camera.h); the cameras come from the registry (camera_registry.h).
#ifndef ZENAM_NETWORK_CAMERA_H
#define ZENAM_NETWORK_CAMERA_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zenam.h"

namespace zenam {

// Where a streaming connection delivers, on the connection's own thread.
class CameraSink {
 public:
  // One frame: B, G, R bytes, rows of `rowBytes`.
  virtual void OnFrame(const uint8_t* bgr, int width, int height, size_t rowBytes) = 0;
  // VEXONAM_EVENT_PARA, VEXONAM_EVENT_ERROR and the like.
  virtual void OnEvent(unsigned event, unsigned value) = 0;

 protected:
  ~CameraSink() = default;
};

class CameraConnection {
 public:
  // Stops streaming first.
  virtual ~CameraConnection() = default;

  // The frame size, fixed for the life of the connection.
  virtual void Size(int* width, int* height) const = 0;
  // The frame rate the camera streams at (0 when it does not tell).
  virtual int Fps() const = 0;
  // Starts streaming into `sink`.
  virtual int32_t Start(CameraSink* sink) = 0;
  // Stops streaming: when it returns, no call of the sink runs any more.
  virtual void Stop() = 0;

  // Numbered parameters, with the result codes of zenam.h.
  virtual int32_t GetPara(int32_t id, int32_t* value) = 0;
  virtual int32_t PutPara(int32_t id, int32_t value) = 0;
};

class NetworkCamera {
 public:
  virtual ~NetworkCamera() = default;

  virtual VexonamDevice Device() const = 0;
  // Fills the list (at most 64 sizes) and returns the count.
  virtual int32_t Resolutions(VexonamResolutionList* list) const = 0;
  // Null when the camera cannot be opened (already open, unreachable).
  virtual std::unique_ptr<CameraConnection> Connect() = 0;
};

}  // namespace zenam

#endif  // ZENAM_NETWORK_CAMERA_H
