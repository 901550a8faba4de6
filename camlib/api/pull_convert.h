// Copying a finished image into a caller's buffer at the bit count the
// caller asks for.
//
// The pipeline produces one output format (RGB24, RGB48, RGB32, grey 8,
// grey 16 or RGB64); a pull may ask for another bit count of the same
// sample width.  Source rows are padded to 4 bytes; the caller chooses the
// row pitch of the destination.
#ifndef ZECAM_API_PULL_CONVERT_H
#define ZECAM_API_PULL_CONVERT_H

#include <cstddef>
#include <cstdint>

namespace zecam {

// Copies a `width` x `height` image of output format `format` into `dst`
// as `bits` per pixel with rows of `dst_pitch` bytes.  The combinations are
// those CheckBits allows (8, 24, 32 from byte formats; 16, 48, 64 from
// 16-bit formats); false for any other.  Widening three byte channels to
// four adds a zero byte; the fourth sample is otherwise not written (grey
// to four channels, RGB48 to RGB64), and neither is the row padding.
bool ConvertPulledImage(const uint8_t* src, uint32_t format, int32_t width, int32_t height,
                        uint8_t* dst, int32_t bits, size_t dst_pitch);

}  // namespace zecam

#endif  // ZECAM_API_PULL_CONVERT_H
