// The level range: per channel, an input band [low, high] stretched over
// the whole output range.
//
// The engine holds four low/high pairs (channels 0 to 2 act on output
// samples 0 to 2 whatever the byte order, so with B,G,R output channel 0 is
// blue; channel 3 acts on grey output) and one table per pair.  The tables
// reach frames through their publication (pl_tables.h).  On models whose
// device has a level-range unit of its own the engine only keeps the values:
// the device applies them and no table is built.
//
// The controller's side (manual, automatic and device levels, the stored
// keys) is in plbase_level_range.cpp.
#ifndef ZECAM_PIPELINE_LEVEL_RANGE_H
#define ZECAM_PIPELINE_LEVEL_RANGE_H

#include <cstdint>

#include "pipeline/pl_engine.h"

namespace zecam {

// Every pair whose low is not below its high becomes 0 and 255.
void NormalizeLevelPairs(uint8_t low[4], uint8_t high[4]);

// One level table for the pair (`low`, `high`): for every input v,
// max(0, v - low x 2^(bits - 8)) x 255 / (high - low), truncated and
// limited to 2^bits - 1.  The factor 255 is the same at every depth, so at
// 16 bits an input of high x 256 gives 65,280 and larger inputs keep rising
// to the maximum.  `table` has `entries` entries; a pair with low >= high is
// taken as 0 and 255.
template <typename T>
void BuildLevelTable(uint8_t low, uint8_t high, int bits, T* table, size_t entries);

// Stores the four pairs (a pair with low >= high as 0 and 255) and, unless
// the model has hardware levels, rebuilds and publishes the tables.  1, or
// 0 without an engine.
template <typename T>
int PL_SetLevelRange(PlEngine<T>* engine, const uint8_t low[4], const uint8_t high[4]);

// Builds the tables from the engine's present pairs and publishes them.
template <typename T>
void PL_BuildLevelTables(PlEngine<T>& engine);

// The automatic level points of one normalised 256-bin histogram (each bin
// the share of the frame's pixels).  Low: walking up from bin 0 with a
// running share, the first bin after the share closest to 0.6 %; 0 when
// the walk never stops.  High: the same walking down from bin 255, the
// first bin below; 255 when it never stops.  A found low point is never 0
// and a found high point never 255.
uint8_t HistogramLowPoint(const float histogram[256]);
uint8_t HistogramHighPoint(const float histogram[256]);

// Automatic levels: the smallest low point and the largest high point of
// the four present histograms, set on every channel.
template <typename T>
void PL_AutoLevelRange(PlEngine<T>& engine);

// Automatic levels as a caller asks for them: at once when every frame
// counts its histogram (the tables are the latest frame's), otherwise from
// the histogram of the next frame, which is counted for it
// (PL_AutoLevelRangeDue).
template <typename T>
void PL_RequestAutoLevelRange(PlEngine<T>& engine);

// On the thread that processes frames, once the frame's histograms are
// normalised: sets the levels a caller asked for and clears the request.
template <typename T>
void PL_AutoLevelRangeDue(PlEngine<T>& engine);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_LEVEL_RANGE_H
