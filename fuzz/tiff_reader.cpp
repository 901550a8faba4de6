// Fuzz target: a TIFF file through the reader as the fallback decode uses
// it (frames counted, the first frame's strips read), then along its whole
// IFD chain; then the fallback's own checks, which must refuse any frame
// or JPEG stream whose decode would take more than the open's budget
// before anything is decoded, and strips that add up to more than the file
// before anything is allocated for them.  What they let through is decoded
// when it is small: a picture at the budget takes Qt seconds and
// gigabytes, which the checks bound but which no run of a fuzzer should
// spend.

#include <QBuffer>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "views/imagefile.h"
#include "views/tifimage.h"
#include "views/tinytiffreader.h"

namespace {

// The input as a device the reader takes over.
QIODevice* deviceOf(const uint8_t* data, size_t size) {
  auto* buffer = new QBuffer;
  buffer->setData(reinterpret_cast<const char*>(data), int(size));
  buffer->open(QIODevice::ReadOnly);
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TinyTIFFReaderFile* reader = TinyTIFFReader_openDevice(deviceOf(data, size));
  if (!reader) return 0;
  TinyTIFFReader_countFrames(reader);
  do {
    // Every strip lies inside the file, but strips that share their bytes
    // add up to more than it holds; such a frame is not read.
    const uint64_t frameSize = TinyTIFFReader_getFrameDataSize(reader);
    if (frameSize > TinyTIFFReader_getFileSize(reader)) continue;
    std::vector<uint8_t> frame(frameSize);
    TinyTIFFReader_getFrameData(reader, frame.data());
  } while (TinyTIFFReader_readNextFrame(reader));
  TinyTIFFReader_close(reader);

  reader = TinyTIFFReader_openDevice(deviceOf(data, size));
  if (!reader) return 0;
  ImageRefusal refusal;
  const TifJpegStream stream = readTifJpegStream(reader, &refusal);
  TinyTIFFReader_close(reader);
  if (stream.bytes.isEmpty() == (refusal.reason == ImageRefusal::None)) __builtin_trap();
  if (uint64_t(stream.bytes.size()) > size) __builtin_trap();
  if (stream.decodeBytes > kImageOpenBudget) __builtin_trap();
  if (refusal.reason == ImageRefusal::TooLarge && refusal.bytes <= kImageOpenBudget)
    __builtin_trap();
  if (stream.bytes.isEmpty() || stream.decodeBytes > 4 << 20) return 0;
  const QImage image = decodeTifJpegStream(stream, &refusal);
  if (image.isNull() == (refusal.reason == ImageRefusal::None)) __builtin_trap();
  return 0;
}
