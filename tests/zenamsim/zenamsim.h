// zenamsim: emulated network cameras for the network-camera library.
//
// No network camera exists on the build and test machines, and the library
// has no discovery of its own.  A test that links the library's objects
// plugs emulated cameras into its registry; the library's exported
// functions then list, open and stream them like real ones:
//
//   auto camera = zenam::sim::Plug(zenam::sim::CameraConfig{});   // event 1
//   HVexonam h = Vexonam_Open(camera->Id().c_str());
//   Vexonam_StartPullModeWithCallback(h, context);   // event 4 per frame
//
// An emulated camera has the device record and parameter table that
// CameraConfig describes.  While it streams, a thread of its own renders a
// moving B, G, R pattern (PatternPixel) at the configured frame rate and
// raises, on the same thread, the events a test asks for with RaiseEvent.
// The frame size follows parameter 39 at each open.  Every function is
// thread-safe.
#ifndef ZENAM_TESTS_ZENAMSIM_H
#define ZENAM_TESTS_ZENAMSIM_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "network_camera.h"

namespace zenam::sim {

struct CameraConfig {
  std::string id = "sim-1";
  std::string name = "Emulated network camera";
  uint32_t flag = VEXONAM_FLAG_WB_RGBGAIN | VEXONAM_FLAG_WB_ROI;
  // Parameter table; DefaultTable() unless a test changes it.  The entry of
  // parameter 39 is set from `resolutions`.
  std::array<VexonamParaRange, VEXONAM_PARA_MAX> table;
  // The frame sizes; a list of more than 64 is reported with its whole
  // count, of which the library's record holds the first 64.
  std::vector<std::pair<int, int>> resolutions = {{640, 480}, {321, 240}};
  int fps = 50;  // frames a second while streaming
  int appearMs = 0;  // the drop-in library announces the camera after this

  CameraConfig();
};

// A camera with exposure, gain, colour, white balance by gains and region,
// flips, light frequency, bin/skip, sharpness and denoise.
std::array<VexonamParaRange, VEXONAM_PARA_MAX> DefaultTable();

struct Bgr {
  uint8_t b, g, r;
};
// Pixel (x, y) of the frame with pattern shift `shift`; frame n of a stream
// is drawn with shift (3 n) mod 256, so the pattern moves from frame to
// frame.  Blue runs along x, green along y, red is 64 + blue / 2.
Bgr PatternPixel(int x, int y, int shift);

class EmulatedCamera : public NetworkCamera {
 public:
  explicit EmulatedCamera(CameraConfig config);
  ~EmulatedCamera() override;

  const std::string& Id() const;
  // Queues an event for the streaming connection's thread; false when the
  // camera does not stream.
  bool RaiseEvent(unsigned event, unsigned value);
  bool Streaming() const;
  // Frames delivered since the camera was made.
  int64_t FramesSent() const;
  // The current value of a parameter (0 for one it lacks).
  int32_t Value(int32_t id) const;
  // Sets a parameter as the camera itself would (automatic exposure
  // moving the exposure time), without the journal.
  void SetValue(int32_t id, int32_t value);
  // Every write of a parameter through a connection, in order, refused
  // ones included: (id, value).
  std::vector<std::pair<int32_t, int32_t>> Journal() const;
  void ClearJournal();
  // From now on, opens (Connect) or pull-mode starts are refused.
  void RefuseOpen(bool refuse);
  void RefuseStart(bool refuse);

  // NetworkCamera
  VexonamDevice Device() const override;
  int32_t Resolutions(VexonamResolutionList* list) const override;
  std::unique_ptr<CameraConnection> Connect() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Makes a camera and adds it to the library's registry (event 1).
std::shared_ptr<EmulatedCamera> Plug(CameraConfig config);
// Removes it from the registry (event 1); an open connection streams on
// until it is closed.
void Unplug(const std::string& id);

// The cameras of a devices file (README.md); false with a message naming
// the camera and the key in `error` for a text that is not such a file.
bool ParseDevices(const std::string& text, std::vector<CameraConfig>* cameras, std::string* error);

}  // namespace zenam::sim

#endif  // ZENAM_TESTS_ZENAMSIM_H
