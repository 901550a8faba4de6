// Thread creation with its failure seam.

#include "api/thread_launch.h"

#include <utility>

#include "api/failure_seam.h"

namespace zecam {
namespace {

FailureSeam g_launch_seam;

}  // namespace

bool LaunchThread(std::thread& thread, std::function<void()> body) {
  return g_launch_seam.Pass() && StartThread(thread, std::move(body));
}

void FailThreadLaunchAfterForTesting(int successes) { g_launch_seam.FailAfter(successes); }

}  // namespace zecam
