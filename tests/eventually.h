// Waiting in a test for something another thread makes happen.
//
// A test that waits for a thread of the library or the emulator waits in
// real time, bounded by one generous patience: on an idle machine the wait
// ends within milliseconds, and a loaded CI machine never runs out of it.
#ifndef ZECAM_TESTS_EVENTUALLY_H
#define ZECAM_TESTS_EVENTUALLY_H

#include <chrono>
#include <thread>

namespace zecam::test {

// How long a test waits for something that happens within milliseconds on
// an idle machine.
constexpr std::chrono::seconds kPatience{60};

// Waits, in real time up to kPatience, until `done` holds.
template <typename Done>
bool Eventually(Done done) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace zecam::test

#endif  // ZECAM_TESTS_EVENTUALLY_H
