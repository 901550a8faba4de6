// The library's one clock and sleep facility.
//
// Every wait of the library (FPGA ready polls, hot-plug debounce, frame
// time-outs, temperature caches, bounded handshakes) measures time and
// sleeps through these functions, never through the system directly.  That
// gives unit tests a single seam: they can make library time run a fixed
// factor faster than real time, so a 2000 ms path completes in a few real
// milliseconds while keeping its order of events, or hold it still and move
// it by hand.  The shipped library never changes it; nothing outside the
// internal build can reach it.
#ifndef ZECAM_API_CLOCK_H
#define ZECAM_API_CLOCK_H

#include <chrono>
#include <cstdint>

namespace zecam::clk {

// Monotonic library time since an arbitrary start.
int64_t NowUs();
int64_t NowMs();

// Sleeps for `ms` of library time; 0 yields the processor once.
void SleepMs(int64_t ms);

// Converts an interval of library time into real time, for time-outs handed
// to code outside the library (libusb, condition variables).
int64_t RealMs(int64_t ms);
std::chrono::microseconds RealDuration(int64_t ms);

// Real steady-clock point `ms` of library time from now, for
// condition_variable::wait_until.
std::chrono::steady_clock::time_point Deadline(int64_t ms);

// Test seam: library time runs `factor` times faster than real time from
// now on (1 restores real time).  Time stays continuous across changes.
void SetSpeedupForTesting(unsigned factor);
// Test seam: library time stands still from now on and moves only by
// AdvanceForTesting, so a test knows the exact library time of everything
// that happens meanwhile however slowly the machine runs.  Sleeps and
// time-outs still take the real time of the current factor.  The next
// SetSpeedupForTesting lets time run again.
void FreezeForTesting();
// Moves library time `ms` forward at once (frozen or not).
void AdvanceForTesting(int64_t ms);
// Test seam: library time stands still, and every sleep of the calling
// thread moves it forward by the sleep's length at once instead of waiting.
// A poll loop on that thread then makes exactly the attempts its pauses
// allow, however slowly the machine runs.  Sleeps of other threads are
// unchanged.  The next SetSpeedupForTesting on the same thread ends it.
void StepSleepsOfThisThreadForTesting();

}  // namespace zecam::clk

#endif  // ZECAM_API_CLOCK_H
