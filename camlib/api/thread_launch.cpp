// Thread creation with its failure seam.

#include "api/thread_launch.h"

#include <system_error>
#include <utility>

#include "api/failure_seam.h"

namespace zecam {
namespace {

FailureSeam g_launch_seam;

}  // namespace

bool LaunchThread(std::thread& thread, std::function<void()> body) {
  if (!g_launch_seam.Pass()) return false;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void FailThreadLaunchAfterForTesting(int successes) { g_launch_seam.FailAfter(successes); }

}  // namespace zecam
