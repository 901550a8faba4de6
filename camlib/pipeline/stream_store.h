// Copying a block of an image into memory past the caches.
//
// A band finishes a strip of the image in its own scratch, which stays in
// the cache, and then stores it into the work image.  When the image is
// larger than the last-level cache nothing reads those lines before they
// would have left it, and ordinary stores would first read every line they
// write: uncached stores write the lines without reading them.
#ifndef ZECAM_PIPELINE_STREAM_STORE_H
#define ZECAM_PIPELINE_STREAM_STORE_H

#include <cstddef>

namespace zecam {

// Copies `bytes` bytes from `src` to `dst` (the blocks do not overlap),
// past the caches when `past_caches`; ends with a store fence, so that the
// bytes are in place for any thread that synchronises with the caller
// afterwards.
void StoreBlock(void* dst, const void* src, size_t bytes, bool past_caches);

// Copies `rows` rows of `row_bytes` bytes from `src` to `dst`, both with
// rows `pitch` bytes apart; the bytes between a row's end and the next row
// (an image's row padding) are left as they were.
void StoreRows(void* dst, const void* src, int rows, size_t pitch, size_t row_bytes,
               bool past_caches);

// Whether an image of `bytes` bytes is larger than the last-level cache
// (false when its size is unknown).
bool LargerThanLastLevelCache(size_t bytes);

}  // namespace zecam

#endif  // ZECAM_PIPELINE_STREAM_STORE_H
