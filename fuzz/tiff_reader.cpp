// Fuzz target: a TIFF file through the reader as the fallback decode uses
// it (frames counted, the first frame's strips read), then along its whole
// IFD chain; then the fallback's own checks, which must refuse any frame
// or JPEG stream that claims more than the largest image before anything
// is decoded.  What they let through is decoded when it is small: a
// picture at the limit takes Qt seconds and gigabytes, which the checks
// bound but which no run of a fuzzer should spend.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "views/imagefile.h"
#include "views/tifimage.h"
#include "views/tinytiffreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  TinyTIFFReaderFile* reader =
      TinyTIFFReader_openStream(fmemopen(bytes.data(), bytes.size(), "rb"));
  if (!reader) return 0;
  TinyTIFFReader_countFrames(reader);
  do {
    // The strips lie inside the file: their sum is bounded by the file.
    const uint64_t frameSize = TinyTIFFReader_getFrameDataSize(reader);
    if (frameSize > uint64_t(size) * 0xFFFF) __builtin_trap();
    std::vector<uint8_t> frame(frameSize);
    TinyTIFFReader_getFrameData(reader, frame.data());
  } while (TinyTIFFReader_readNextFrame(reader));
  TinyTIFFReader_close(reader);

  reader = TinyTIFFReader_openStream(fmemopen(bytes.data(), bytes.size(), "rb"));
  if (!reader) return 0;
  ImageRefusal refusal;
  const TifJpegStream stream = readTifJpegStream(reader, &refusal);
  TinyTIFFReader_close(reader);
  if (stream.bytes.isEmpty() == (refusal.reason == ImageRefusal::None)) __builtin_trap();
  if (exceedsImageLimit(stream.claimed.width(), stream.claimed.height())) __builtin_trap();
  if (stream.bytes.isEmpty() || qint64(stream.claimed.width()) * stream.claimed.height() > 1 << 20)
    return 0;
  const QImage image = decodeTifJpegStream(stream, &refusal);
  if (image.isNull() == (refusal.reason == ImageRefusal::None)) __builtin_trap();
  return 0;
}
