// The memory floor of a kernel: the least time its own bytes take to move.
//
// A kernel that reads its input once and writes its output once can be no
// faster than a pass that does only that: every input read once and the
// output written once, with the stores the kernel uses (through the caches,
// or past them where the kernel streams its output), on as many threads as
// the kernel runs on.  The floor goes through the bytes in blocks, the
// threads taking blocks in turn as the kernel's bands are taken, and
// through a block a vector at a time of every input and of the output
// alike, each in its share: every stream is in flight at once, as in a
// kernel's loop over its rows.  It moves the bytes in the widest vectors the processor
// has, whatever the kernels' form is capped at (run_context.h): the floor
// is the memory's, not a form's.  An in-place kernel's output is one of its
// inputs: the floor writes back what it read there, so the kernel's data
// stays as it was.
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
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/processor_features.h"
#include "pipeline/kernel_form.h"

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
  // Each read once; 4 at most, 3 apart from the output.
  std::vector<FloorInput> inputs;
  FloorOutput output;                         // written once; may be one of the inputs
  FloorStores stores = FloorStores::kCached;  // an in-place output's: cached
  unsigned threads = 1;                       // the calling thread and threads - 1 helpers
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace detail {

#define ZECAM_FLOOR_INLINE __attribute__((always_inline)) inline
#define ZECAM_FLOOR_INLINE_LAMBDA __attribute__((always_inline))

// kBytes-byte vectors of words in the compiler's generic vector type, so
// that one source gives the loops of every width inside a function built
// for it.  They pass only between always-inlined helpers, so the warnings
// about passing vectors to functions built for other processors do not
// apply.
template <size_t kBytes, typename Word = long long>
struct FloorLanes {
  typedef Word V __attribute__((vector_size(kBytes)));

  static ZECAM_FLOOR_INLINE V Load(const uint8_t* p) {
    V v;
    std::memcpy(&v, p, kBytes);
    return v;
  }
  static ZECAM_FLOOR_INLINE void Store(uint8_t* p, V v) { std::memcpy(p, &v, kBytes); }
  // `p` on 16 bytes: past the caches in 16-byte parts, which the write
  // combining joins into whole lines as it does a wider store's.
  static ZECAM_FLOOR_INLINE void Stream(uint8_t* p, V v) {
    auto* at = reinterpret_cast<__m128i*>(p);
    if constexpr (kBytes == 16) {
      _mm_stream_si128(at, reinterpret_cast<__m128i>(v));
    } else if constexpr (kBytes == 32) {
      _mm_stream_si128(at, reinterpret_cast<__m128i>(__builtin_shufflevector(v, v, 0, 1)));
      _mm_stream_si128(at + 1, reinterpret_cast<__m128i>(__builtin_shufflevector(v, v, 2, 3)));
    } else {
      _mm_stream_si128(at, reinterpret_cast<__m128i>(__builtin_shufflevector(v, v, 0, 1)));
      _mm_stream_si128(at + 1, reinterpret_cast<__m128i>(__builtin_shufflevector(v, v, 2, 3)));
      _mm_stream_si128(at + 2, reinterpret_cast<__m128i>(__builtin_shufflevector(v, v, 4, 5)));
      _mm_stream_si128(at + 3, reinterpret_cast<__m128i>(__builtin_shufflevector(v, v, 6, 7)));
    }
  }
  static ZECAM_FLOOR_INLINE uint64_t Fold(V v) {
    uint64_t folded = 0;
    for (size_t i = 0; i < kBytes / 8; ++i) folded ^= static_cast<uint64_t>(v[i]);
    return folded;
  }
};

}  // namespace detail

class MemoryFloor {
 public:
  explicit MemoryFloor(FloorPlan plan) : plan_(std::move(plan)) {
    if (plan_.inputs.size() > kMaxInputs) throw std::length_error("a floor reads 4 inputs at most");
    for (size_t i = 0; i < plan_.inputs.size(); ++i)
      if (plan_.inputs[i].data == plan_.output.data && plan_.inputs[i].bytes == plan_.output.bytes)
        in_place_ = static_cast<int>(i);
    if (plan_.inputs.size() - (in_place_ >= 0) >= kMaxInputs)
      throw std::length_error("a floor reads 3 inputs at most apart from its output");
    size_t largest = plan_.output.bytes;
    for (const FloorInput& in : plan_.inputs) largest = std::max(largest, in.bytes);
    blocks_ = std::max<size_t>(1, largest / kBlockBytes);
    const KernelForm widest = WidestAvailableKernelForm();
    block_ = widest >= KernelForm::kAvx512 ? &MemoryFloor::BlockAvx512
             : widest >= KernelForm::kAvx2 ? &MemoryFloor::BlockAvx2
                                           : &MemoryFloor::BlockSse2;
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
  static constexpr size_t kMaxInputs = 4;
  // Vectors of the smallest span a unit.
  static constexpr size_t kUnitVectors = 4;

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
    uint64_t fold = 0;
    for (size_t b = next_.fetch_add(1); b < blocks_; b = next_.fetch_add(1))
      fold ^= (this->*block_)(b);
    _mm_sfence();
    sink_.fetch_xor(fold, std::memory_order_relaxed);
  }

  // Where block `b` of a span of `bytes` starts: b / blocks of it, on a
  // cache line so that no two threads share one.
  size_t Edge(size_t bytes, size_t b) const {
    return b >= blocks_ ? bytes : (bytes * b / blocks_) & ~size_t{63};
  }

  __attribute__((target(ZECAM_AVX512_TARGET))) uint64_t BlockAvx512(size_t b) const {
    return BlockOf<64>(b);
  }
  __attribute__((target("avx2"))) uint64_t BlockAvx2(size_t b) const { return BlockOf<32>(b); }
  uint64_t BlockSse2(size_t b) const { return BlockOf<16>(b); }

  // `units` units of `kReads` inputs read apart from the output and of the
  // output, each with its vectors a unit, in loops of a few vectors that
  // stay short enough for many units to be in flight at once.
  template <size_t kBytes, size_t kReads, bool kInPlace, bool kPastCaches>
  static ZECAM_FLOOR_INLINE void Units(const uint8_t* in[], const size_t in_per_unit[],
                                       uint8_t*& out, size_t out_per_unit, size_t units,
                                       typename detail::FloorLanes<kBytes>::V zero,
                                       typename detail::FloorLanes<kBytes>::V& fold) {
    using L = detail::FloorLanes<kBytes>;
    using V = typename L::V;
    const uint8_t* a = kReads > 0 ? in[0] : nullptr;
    const uint8_t* b = kReads > 1 ? in[1] : nullptr;
    const uint8_t* c = kReads > 2 ? in[2] : nullptr;
    const size_t na = kReads > 0 ? in_per_unit[0] : 0, nb = kReads > 1 ? in_per_unit[1] : 0,
                 nc = kReads > 2 ? in_per_unit[2] : 0;
    V f = fold;
    const auto read = [&](const uint8_t*& p, size_t n) ZECAM_FLOOR_INLINE_LAMBDA {
      for (size_t k = 0; k < n; ++k, p += kBytes) f ^= L::Load(p);
    };
    uint8_t* o = out;
    for (size_t u = 0; u < units; ++u) {
      if constexpr (kReads > 0) read(a, na);
      if constexpr (kReads > 1) read(b, nb);
      if constexpr (kReads > 2) read(c, nc);
      for (size_t k = 0; k < out_per_unit; ++k, o += kBytes) {
        if constexpr (kInPlace) {
          L::Store(o, L::Load(o) ^ zero);
        } else if constexpr (kPastCaches) {
          L::Stream(o, f);
        } else {
          L::Store(o, f);
        }
      }
    }
    if constexpr (kReads > 0) in[0] = a;
    if constexpr (kReads > 1) in[1] = b;
    if constexpr (kReads > 2) in[2] = c;
    out = o;
    fold = f;
  }

  // Block `b`: the spans advance together, in units of kUnitVectors
  // vectors of the smallest span and as many times more of every other (4
  // at most) as it is larger; what the units leave of each span is moved
  // after them.
  template <size_t kBytes>
  ZECAM_FLOOR_INLINE uint64_t BlockOf(size_t b) const {
    using L = detail::FloorLanes<kBytes>;
    using V = typename L::V;
    // Zero, though the compiler cannot know it: an in-place store of what
    // was just loaded is kept.
    const V zero = V{} + static_cast<long long>(zero_.load(std::memory_order_relaxed));
    const bool in_place = in_place_ >= 0;
    // An in-place output's lines are in the caches once loaded: stored
    // through them.
    const bool past_caches = plan_.stores == FloorStores::kPastCaches && !in_place;
    // The inputs read apart from the output (none past the count), and the
    // output.
    const uint8_t* in[kMaxInputs - 1] = {};
    const uint8_t* in_end[kMaxInputs - 1] = {};
    size_t count = 0;
    for (size_t i = 0; i < plan_.inputs.size(); ++i) {
      if (static_cast<int>(i) == in_place_) continue;
      const FloorInput& input = plan_.inputs[i];
      const auto* data = static_cast<const uint8_t*>(input.data);
      in[count] = data + Edge(input.bytes, b);
      in_end[count] = data + Edge(input.bytes, b + 1);
      ++count;
    }
    auto* data = static_cast<uint8_t*>(plan_.output.data);
    uint8_t* out = data + Edge(plan_.output.bytes, b);
    uint8_t* const out_end = data + Edge(plan_.output.bytes, b + 1);
    uint8_t tail = 0;
    // Uncached stores need 16-byte aligned targets: plain ones up to there.
    if (past_caches)
      for (; out < out_end && reinterpret_cast<uintptr_t>(out) % 16; ++out) *out = tail;
    // Vectors of each span in a unit, and the units the spans hold.
    size_t smallest = static_cast<size_t>(out_end - out);
    for (size_t i = 0; i < count; ++i)
      smallest = std::min(smallest, static_cast<size_t>(in_end[i] - in[i]));
    smallest = std::max(smallest, kBytes);
    const auto per_unit = [&](size_t bytes) {
      return kUnitVectors * std::clamp<size_t>((bytes + smallest / 2) / smallest, 1, 4);
    };
    size_t in_per_unit[kMaxInputs - 1] = {};
    const size_t out_per_unit = per_unit(static_cast<size_t>(out_end - out));
    size_t units = static_cast<size_t>(out_end - out) / kBytes / out_per_unit;
    for (size_t i = 0; i < count; ++i) {
      in_per_unit[i] = per_unit(static_cast<size_t>(in_end[i] - in[i]));
      units = std::min(units, static_cast<size_t>(in_end[i] - in[i]) / kBytes / in_per_unit[i]);
    }
    V fold{};
    const auto units_of = [&](auto reads, auto in_place,
                              auto past_caches) ZECAM_FLOOR_INLINE_LAMBDA {
      Units<kBytes, decltype(reads)::value, decltype(in_place)::value,
            decltype(past_caches)::value>(in, in_per_unit, out, out_per_unit, units, zero, fold);
    };
    const auto with_stores = [&](auto reads) ZECAM_FLOOR_INLINE_LAMBDA {
      using Yes = std::true_type;
      using No = std::false_type;
      if (in_place) return units_of(reads, Yes{}, No{});
      if (past_caches) return units_of(reads, No{}, Yes{});
      units_of(reads, No{}, No{});
    };
    switch (count) {
      case 0:
        with_stores(std::integral_constant<size_t, 0>{});
        break;
      case 1:
        with_stores(std::integral_constant<size_t, 1>{});
        break;
      case 2:
        with_stores(std::integral_constant<size_t, 2>{});
        break;
      default:
        with_stores(std::integral_constant<size_t, 3>{});
        break;
    }
    const auto write_one = [&](uint8_t* at) ZECAM_FLOOR_INLINE_LAMBDA {
      if (in_place) {
        L::Store(at, L::Load(at) ^ zero);
      } else if (past_caches) {
        L::Stream(at, fold);
      } else {
        L::Store(at, fold);
      }
    };
    // What the units left of each span.
    for (size_t i = 0; i < count; ++i) {
      for (; in[i] + kBytes <= in_end[i]; in[i] += kBytes) fold ^= L::Load(in[i]);
      for (; in[i] < in_end[i]; ++in[i]) tail ^= *in[i];
    }
    for (; out + kBytes <= out_end; out += kBytes) write_one(out);
    for (; out < out_end; ++out)
      if (!in_place) *out = tail;
    return L::Fold(fold) ^ tail;
  }

  const FloorPlan plan_;
  size_t blocks_ = 1;
  int in_place_ = -1;  // the input that is the output, if one is
  uint64_t (MemoryFloor::*block_)(size_t) const = nullptr;
  std::atomic<size_t> next_{0};
  std::atomic<uint64_t> zero_{0};
  std::atomic<uint64_t> sink_{0};  // keeps the reads from being left out
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  uint64_t generation_ = 0;  // guarded by mutex_
  size_t finished_ = 0;      // guarded by mutex_
  bool stopping_ = false;    // guarded by mutex_
  std::vector<std::thread> helpers_;
};

#pragma GCC diagnostic pop

}  // namespace zecam::bench

#endif  // ZECAM_BENCH_MEMORY_FLOOR_H
