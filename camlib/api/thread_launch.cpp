// Thread creation with its failure seam.

#include "api/thread_launch.h"

#include <utility>

#include "api/failure_seam.h"

namespace zecam {
namespace {

// Gates stream thread launches through a shared seam whose refusal stops a launch before any
// thread is created; the observer runs on the launching thread, and only once StartThread has
// succeeded.
FailureSeam g_launch_seam;
std::function<void()> g_launch_observer;

}  // namespace

bool LaunchThread(std::thread& thread, std::function<void()> body) {
  if (!g_launch_seam.Pass() || !StartThread(thread, std::move(body))) return false;
  if (g_launch_observer) g_launch_observer();
  return true;
}

void FailThreadLaunchAfterForTesting(int successes) { g_launch_seam.FailAfter(successes); }

void ObserveThreadLaunchForTesting(std::function<void()> observer) {
  g_launch_observer = std::move(observer);
}

}  // namespace zecam
