// How long the window's thread went without turning its event loop: the
// longest gap between the ticks of a 1 ms timer on the GUI thread, taken
// while a benchmark's work runs there and the loop turns after it.
//
//   zecam::bench::StallWatch watch([&](zecam::bench::StallWatch& w, qint64 ns) {
//     if (done()) w.finishAfter(std::chrono::milliseconds(300));
//   });
//   watch.run(std::chrono::seconds(60), [&] { startTheWork(); });
//   const double stall_ms = watch.longestMs();
#ifndef ZECAM_BENCH_STALL_WATCH_H
#define ZECAM_BENCH_STALL_WATCH_H

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace zecam::bench {

class StallWatch {
 public:
  // `tick` runs at every tick with the nanoseconds since run() began.
  using Tick = std::function<void(StallWatch&, qint64 ns)>;
  explicit StallWatch(Tick tick = {}) : tick_(std::move(tick)) {
    heartbeat_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, (now - last_) / 1e6);
      last_ = now;
      if (tick_) tick_(*this, now);
    });
  }

  // Starts the clock and the ticks, calls `start`, and turns the event loop
  // until the time finishAfter gives has passed or, at the latest, `bound`.
  void run(std::chrono::milliseconds bound, const std::function<void()>& start = {}) {
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop_, &QEventLoop::quit);
    finishing_ = false;
    clock_.start();
    last_ = 0;
    heartbeat_.start(1);
    limit.start(static_cast<int>(bound.count()));
    if (start) start();
    loop_.exec();
    heartbeat_.stop();
  }

  // Ends run() `delay` from now; later calls change nothing.
  void finishAfter(std::chrono::milliseconds delay) {
    if (finishing_) return;
    finishing_ = true;
    QTimer::singleShot(static_cast<int>(delay.count()), &loop_, &QEventLoop::quit);
  }

  // The longest gap so far, in milliseconds (from run()'s start to the
  // first tick included).
  double longestMs() const { return longest_; }
  qint64 elapsedNs() const { return clock_.nsecsElapsed(); }

 private:
  Tick tick_;
  QElapsedTimer clock_;
  QEventLoop loop_;
  QTimer heartbeat_;
  qint64 last_ = 0;
  double longest_ = 0;
  bool finishing_ = false;
};

}  // namespace zecam::bench

#endif  // ZECAM_BENCH_STALL_WATCH_H
