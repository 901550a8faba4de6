// The network cameras the library knows.
//
// The library has no discovery protocol of its own, so in the shipped
// library the registry stays empty and enumeration finds nothing.  Tests,
// which link the library's objects, add emulated cameras here
// (tests/zenamsim); each change raises VEXONAM_EVENT_LIST.
#ifndef ZENAM_CAMERA_REGISTRY_H
#define ZENAM_CAMERA_REGISTRY_H

#include <memory>
#include <string>
#include <vector>

#include "network_camera.h"

namespace zenam {

// Adds a camera, or replaces the one of the same id.
void AddCamera(std::shared_ptr<NetworkCamera> camera);
// False when no camera has that id.
bool RemoveCamera(const std::string& id);
// The cameras in the order they were added.
std::vector<std::shared_ptr<NetworkCamera>> Cameras();
// Null when no camera has that id.
std::shared_ptr<NetworkCamera> FindCamera(const std::string& id);

}  // namespace zenam

#endif  // ZENAM_CAMERA_REGISTRY_H
