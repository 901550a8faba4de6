// One open network camera: the handle behind HVexonam.
//
// It owns the connection, keeps the newest frame for the pull, raises the
// camera's events through the event gate and records into a video writer.
// Calls come from the application's thread; frames and events arrive on the
// connection's thread.
#ifndef ZENAM_OPEN_CAMERA_H
#define ZENAM_OPEN_CAMERA_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "api/thread_annotations.h"
#include "network_camera.h"
#include "video_writer.h"

namespace zenam {

class OpenCamera final : public CameraSink {
 public:
  OpenCamera(std::shared_ptr<NetworkCamera> camera, std::unique_ptr<CameraConnection> connection);
  ~OpenCamera();
  OpenCamera(const OpenCamera&) = delete;
  OpenCamera& operator=(const OpenCamera&) = delete;

  // Stops streaming and finishes the recording; afterwards the camera
  // raises no event and answers VEXONAM_E_UNEXPECTED.  Does nothing on the
  // connection's own thread (from inside the callback), where it would wait
  // for itself; Start, Stop and Record answer VEXONAM_E_WRONG_THREAD there.
  void Close();
  // True on the connection's thread while it delivers to this camera.
  bool DeliveringOnThisThread() const;

  VexonamDevice Device() const;
  void Size(int32_t* width, int32_t* height) const;
  int32_t Start(void* context);
  int32_t Stop();
  int32_t Pull(void* buffer, int32_t bits, int32_t* width, int32_t* height);
  int32_t GetPara(int32_t id, int32_t* value);
  int32_t PutPara(int32_t id, int32_t value);
  int32_t Record(const char* path);

  // CameraSink, on the connection's thread.
  void OnFrame(const uint8_t* bgr, int width, int height, size_t rowBytes) override;
  void OnEvent(unsigned event, unsigned value) override;

 private:
  void StopStreaming() ZECAM_REQUIRES(control_);
  std::shared_ptr<VideoWriter> SwapWriter(std::shared_ptr<VideoWriter> writer)
      ZECAM_EXCLUDES(frame_);

  const std::shared_ptr<NetworkCamera> camera_;
  const std::unique_ptr<CameraConnection> connection_;
  const int width_;
  const int height_;
  const size_t rowBytes_;

  // Serialises the application's calls that change the state.
  mutable zecam::Mutex control_;
  bool closed_ ZECAM_GUARDED_BY(control_) = false;
  std::atomic<bool> closedFlag_{false};  // closed_, for the calls without the lock
  bool streaming_ ZECAM_GUARDED_BY(control_) = false;

  // Shared with the connection's thread.
  mutable zecam::Mutex frame_;
  void* context_ ZECAM_GUARDED_BY(frame_) = nullptr;
  std::vector<uint8_t> newest_ ZECAM_GUARDED_BY(frame_);  // B, G, R, rows of rowBytes_
  bool fresh_ ZECAM_GUARDED_BY(frame_) = false;
  std::shared_ptr<VideoWriter> writer_ ZECAM_GUARDED_BY(frame_);
  std::chrono::steady_clock::time_point recordStart_ ZECAM_GUARDED_BY(frame_);
};

}  // namespace zenam

#endif  // ZENAM_OPEN_CAMERA_H
