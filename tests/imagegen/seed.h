// Seeds for the generator's random streams: every stream (specimen layer,
// path, frame noise) gets its own seed mixed from the scan's seed and a
// stream number, so one stream never shifts another.
#ifndef IMAGEGEN_SEED_H
#define IMAGEGEN_SEED_H

#include <cstdint>

namespace imagegen {

// SplitMix64 of seed and stream: well-spread 64-bit seeds from small ones.
inline uint64_t mixSeed(uint64_t seed, uint64_t stream) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ull * (stream + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z != 0 ? z : 1;  // cv::RNG takes 0 as "any seed"
}

}  // namespace imagegen

#endif  // IMAGEGEN_SEED_H
