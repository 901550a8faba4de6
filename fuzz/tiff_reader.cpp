// Fuzz target: a TIFF file through the reader as the fallback decode uses
// it (frames counted, the first frame's strips read), then along its whole
// IFD chain.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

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
  return 0;
}
