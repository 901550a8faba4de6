// Clang thread-safety annotations and a mutex that carries them.
//
// libstdc++'s std::mutex has no capability attributes, so data guarded by it
// cannot be checked by -Wthread-safety.  `Mutex` wraps it with the
// attributes; `MutexLock` is the scoped holder.  With other compilers the
// macros expand to nothing.
#ifndef ZECAM_API_THREAD_ANNOTATIONS_H
#define ZECAM_API_THREAD_ANNOTATIONS_H

#include <mutex>

#if defined(__clang__)
#define ZECAM_TSA(x) __attribute__((x))
#else
#define ZECAM_TSA(x)
#endif

#define ZECAM_CAPABILITY(x) ZECAM_TSA(capability(x))
#define ZECAM_SCOPED_CAPABILITY ZECAM_TSA(scoped_lockable)
#define ZECAM_GUARDED_BY(x) ZECAM_TSA(guarded_by(x))
#define ZECAM_PT_GUARDED_BY(x) ZECAM_TSA(pt_guarded_by(x))
#define ZECAM_REQUIRES(...) ZECAM_TSA(requires_capability(__VA_ARGS__))
#define ZECAM_EXCLUDES(...) ZECAM_TSA(locks_excluded(__VA_ARGS__))
#define ZECAM_ACQUIRE(...) ZECAM_TSA(acquire_capability(__VA_ARGS__))
#define ZECAM_RELEASE(...) ZECAM_TSA(release_capability(__VA_ARGS__))

namespace zecam {

class ZECAM_CAPABILITY("mutex") Mutex {
 public:
  void lock() ZECAM_ACQUIRE() { m_.lock(); }
  void unlock() ZECAM_RELEASE() { m_.unlock(); }

 private:
  std::mutex m_;
};

class ZECAM_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) ZECAM_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~MutexLock() ZECAM_RELEASE() { m_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
};

}  // namespace zecam

#endif  // ZECAM_API_THREAD_ANNOTATIONS_H
