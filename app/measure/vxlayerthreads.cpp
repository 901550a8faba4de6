// The layers' threads and the hand-over of their tasks.
#include "measure/vxlayerthreads.h"

#include <QCoreApplication>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#ifdef __linux__
#include <sched.h>
#endif

QThreadPool* layerThreads() {
  static QThreadPool* threads = [] {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(2);
    qAddPostRoutine([] {
      threads->waitForDone();
      delete threads;
      threads = nullptr;
    });
    return pool;
  }();
  return threads;
}

bool startOn(QThreadPool* pool, std::function<void()> task) {
  if (!pool) return false;
  struct Handed {
    std::mutex mutex;
    std::function<void()> task;
  };
  auto handed = std::make_shared<Handed>();
  {
    const std::lock_guard<std::mutex> lock(handed->mutex);
    handed->task = std::move(task);
  }
  pool->start([handed] {
    std::function<void()> task;
    {
      const std::lock_guard<std::mutex> lock(handed->mutex);
      task = std::move(handed->task);
    }
    task();
  });
  return true;
}

void runTogether(const std::vector<std::function<void()>>& tasks) {
  struct Together {
    std::mutex mutex;
    std::condition_variable ended;
    size_t left = 0;
  };
  auto together = std::make_shared<Together>();
  together->left = tasks.size();
  for (const std::function<void()>& task : tasks) {
    const bool started = startOn(QThreadPool::globalInstance(), [together, &task] {
      task();
      const std::lock_guard<std::mutex> lock(together->mutex);
      if (--together->left == 0) together->ended.notify_all();
    });
    if (!started) {
      task();
      const std::lock_guard<std::mutex> lock(together->mutex);
      --together->left;
    }
  }
  std::unique_lock<std::mutex> lock(together->mutex);
  together->ended.wait(lock, [&together] { return together->left == 0; });
}

int poolThreads() {
  int threads = QThreadPool::globalInstance()->maxThreadCount();
#ifdef __linux__
  cpu_set_t processors;
  CPU_ZERO(&processors);
  if (sched_getaffinity(0, sizeof processors, &processors) == 0)
    threads = std::min(threads, CPU_COUNT(&processors));
#endif
  return threads;
}
