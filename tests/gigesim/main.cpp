// gigesim: serves the cameras of a cameras file until SIGTERM.
//
//   gigesim [--discovery-port N] [--journal F] [--netns] cameras.json
//
// --netns serves netns-run's wire from inside its namespace (netns-run
// passes it); without it every socket is on a loopback address.
// Prints "gigesim: discovery <port>" and one "gigesim: <name> <ip>
// ctrl=<port> data=<port>" line per camera once every socket is bound.  A
// bad file or a socket that cannot be bound: one line on stderr, exit 2.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gigesim.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: gigesim [--discovery-port N] [--journal F] [--netns] cameras.json\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  zecam::gigesim::EmulatorOptions options;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--discovery-port" && i + 1 < argc) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return Usage();
      options.discovery_port = static_cast<uint16_t>(port);
    } else if (arg == "--journal" && i + 1 < argc) {
      options.journal_path = argv[++i];
    } else if (arg == "--netns") {
      options.namespace_wire = true;
    } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
      file = arg;
    } else {
      return Usage();
    }
  }
  if (file.empty()) return Usage();

  std::vector<zecam::gigesim::CameraConfig> cameras;
  std::string error;
  if (!zecam::gigesim::LoadCamerasFile(file, &cameras, &error)) {
    std::fprintf(stderr, "gigesim: %s: %s\n", file.c_str(), error.c_str());
    return 2;
  }
  // SIGTERM and SIGINT end the service; they are taken synchronously below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  zecam::gigesim::Emulator emulator(options);
  if (emulator.discovery_port() == 0) return 2;
  for (const auto& camera : cameras)
    if (!emulator.AddCamera(camera, &error)) {
      std::fprintf(stderr, "gigesim: %s: %s\n", camera.name.c_str(), error.c_str());
      return 2;
    }
  emulator.Start();
  std::printf("gigesim: discovery %u\n", emulator.discovery_port());
  for (const auto& camera : cameras)
    std::printf("gigesim: %s %s ctrl=%u data=%u\n", camera.name.c_str(), camera.ip.c_str(),
                emulator.ctrlport(camera.name), emulator.dataport(camera.name));
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  emulator.Stop();
  return 0;
}
