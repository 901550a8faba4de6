// The memory floor of a kernel: the least time its own bytes take to move.
//
// A kernel that reads its input once and writes its output once can be no
// faster than a pass that does only that: every input read once and the
// output written once, with the stores the kernel uses (through the caches,
// or past them where the kernel streams its output), on as many threads as
// the kernel runs on.  The floor goes through the bytes in blocks, each
// input's share of a block read before the block's output is written, the
// threads taking blocks in turn as the kernel's bands are taken.  An
// in-place kernel's output is one of its inputs: the floor writes back what
// it read there, so the kernel's data stays as it was.
//
// Raced against the kernel as its peer (peer_compare.h), the ratio is the
// floor's time over the kernel's: 1.0 is a kernel at the floor, 0.5 one
// that takes twice as long as moving its bytes.  Rows of such races are
// named "<kernel>_floor_over_own".
//
// Use:
//   zecam::bench::FloorPlan plan;
//   plan.inputs = {{mosaic, mosaic_bytes}};
//   plan.output = {image, image_bytes};
//   plan.stores = zecam::bench::FloorStores::kPastCaches;
//   plan.threads = 4;
//   auto floor = std::make_shared<zecam::bench::MemoryFloor>(plan);
//   pair.peer.run = [floor] { floor->Run(); };
#ifndef ZECAM_BENCH_MEMORY_FLOOR_H
#define ZECAM_BENCH_MEMORY_FLOOR_H

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zecam::bench {

// How the kernel stores its output.
enum class FloorStores { kCached, kPastCaches };

struct FloorInput {
  const void* data = nullptr;
  size_t bytes = 0;
};

struct FloorOutput {
  void* data = nullptr;
  size_t bytes = 0;
};

struct FloorPlan {
  std::vector<FloorInput> inputs;  // each read once
  FloorOutput output;              // written once; may be one of the inputs
  FloorStores stores = FloorStores::kCached;
  unsigned threads = 1;  // the calling thread and threads - 1 helpers
};

class MemoryFloor {
 public:
  explicit MemoryFloor(FloorPlan plan) : plan_(std::move(plan)) {
    size_t largest = plan_.output.bytes;
    for (const FloorInput& in : plan_.inputs) largest = std::max(largest, in.bytes);
    blocks_ = std::max<size_t>(1, largest / kBlockBytes);
    for (size_t i = 0; i < plan_.inputs.size(); ++i)
      if (plan_.inputs[i].data == plan_.output.data && plan_.inputs[i].bytes == plan_.output.bytes)
        in_place_ = static_cast<int>(i);
    for (unsigned i = 1; i < std::max(plan_.threads, 1u); ++i)
      helpers_.emplace_back([this] { Help(); });
  }

  ~MemoryFloor() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }

  MemoryFloor(const MemoryFloor&) = delete;
  MemoryFloor& operator=(const MemoryFloor&) = delete;

  // One pass over the bytes on the plan's threads; returns when every
  // thread is done and its stores are visible.
  void Run() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      next_.store(0, std::memory_order_relaxed);
      finished_ = 0;
      ++generation_;
    }
    wake_.notify_all();
    Work();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return finished_ == helpers_.size(); });
  }

 private:
  // A block holds about this many bytes of the largest span: small enough
  // that the threads share the bytes evenly, large enough that taking a
  // block costs nothing.
  static constexpr size_t kBlockBytes = 256 * 1024;

  void Help() {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
      }
      Work();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++finished_;
      }
      done_.notify_one();
    }
  }

  void Work() {
    __m128i fold = _mm_setzero_si128();
    for (size_t b = next_.fetch_add(1); b < blocks_; b = next_.fetch_add(1)) fold = Block(b, fold);
    _mm_sfence();
    sink_.fetch_xor(static_cast<uint64_t>(_mm_cvtsi128_si64(fold)), std::memory_order_relaxed);
  }

  // Byte `b` x bytes / blocks, on a cache line so that no two threads
  // share one.
  size_t Edge(size_t bytes, size_t b) const {
    return b >= blocks_ ? bytes : (bytes / blocks_ * b) & ~size_t{63};
  }

  __m128i Block(size_t b, __m128i fold) const {
    for (size_t i = 0; i < plan_.inputs.size(); ++i) {
      if (static_cast<int>(i) == in_place_) continue;
      const FloorInput& in = plan_.inputs[i];
      const size_t from = Edge(in.bytes, b);
      fold = Read(static_cast<const uint8_t*>(in.data) + from, Edge(in.bytes, b + 1) - from, fold);
    }
    const size_t from = Edge(plan_.output.bytes, b);
    auto* out = static_cast<uint8_t*>(plan_.output.data) + from;
    return Write(out, Edge(plan_.output.bytes, b + 1) - from, fold);
  }

  static __m128i Read(const uint8_t* p, size_t n, __m128i fold) {
    __m128i other = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
      fold = _mm_xor_si128(fold, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
      other = _mm_xor_si128(other, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)));
    }
    uint8_t last = 0;
    for (; i < n; ++i) last ^= p[i];
    return _mm_xor_si128(_mm_xor_si128(fold, other), _mm_cvtsi32_si128(last));
  }

  // The output's bytes: in place, what was there; else the fold of what
  // was read, so that no store can be left out.
  __m128i Write(uint8_t* p, size_t n, __m128i fold) const {
    const bool in_place = in_place_ >= 0;
    const bool past_caches = plan_.stores == FloorStores::kPastCaches;
    size_t i = 0;
    // Uncached stores need 16-byte aligned targets: plain ones up to there.
    const size_t head =
        past_caches ? std::min(n, (16 - reinterpret_cast<uintptr_t>(p) % 16) % 16) : 0;
    for (; i < head; ++i) p[i] = in_place ? p[i] : static_cast<uint8_t>(_mm_cvtsi128_si32(fold));
    for (; i + 16 <= n; i += 16) {
      auto* at = reinterpret_cast<__m128i*>(p + i);
      __m128i v = fold;
      if (in_place) {
        v = _mm_loadu_si128(at);
        fold = _mm_xor_si128(fold, v);
      }
      if (past_caches) {
        _mm_stream_si128(at, v);
      } else {
        _mm_storeu_si128(at, v);
      }
    }
    for (; i < n; ++i) p[i] = in_place ? p[i] : static_cast<uint8_t>(_mm_cvtsi128_si32(fold));
    return fold;
  }

  const FloorPlan plan_;
  size_t blocks_ = 1;
  int in_place_ = -1;  // the input that is the output, if one is
  std::atomic<size_t> next_{0};
  std::atomic<uint64_t> sink_{0};  // keeps the reads from being left out
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  uint64_t generation_ = 0;  // guarded by mutex_
  size_t finished_ = 0;      // guarded by mutex_
  bool stopping_ = false;    // guarded by mutex_
  std::vector<std::thread> helpers_;
};

}  // namespace zecam::bench

#endif  // ZECAM_BENCH_MEMORY_FLOOR_H
